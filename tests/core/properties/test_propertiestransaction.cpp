/*
 * Checks hub transactions: which lock waits get logged and under which thread label, how a
 * property id leads to an adapter, what a table of operations answers for an own, an equivalent
 * and an unknown id, and what a closed transaction leaves in its summary. The lock tests use a
 * second thread that holds a lock and lets go after a delay, so that the test thread's wait shows
 * up as a log line. The other tests start no threads of their own and rely on adapters that count
 * their reads, which tells a reused value from a reloaded one. Summaries are read after the
 * transaction's scope has ended.
 */
#include "properties/properties.h"

#include "connection/resultdeviceinfo.h"
#include "core/properties/hubtesthelpers.h"
#include "properties/propertyadaptervalue.h"
#include "properties/propertyvalue.h"
#include "support/stubvalidator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace ZAST_UNITY_ID {

using namespace hubtest;
using core::PropertyValue;
using core::RankedValidationResult;
using core::VoidResult;
using testsupport::StubValidator;
using valuetest::testId;
using Ids = std::set<PropertyId>;
using Transaction = core::Properties::PropertiesTransaction;

// Holds a lock on another thread from the moment start() returns until release() or the end.
class Holder {
public:
    // The function passed in runs on the holder's thread: it takes the lock and returns a second
    // function that drops it again.
    explicit Holder(std::function<std::function<void()>()> take) : m_take(std::move(take)) {}
    // Releasing here means a test that leaves early still frees the lock, and no joinable
    // std::thread is destroyed, which would terminate the program.
    ~Holder() { release(); }

    // Works once per holder: m_release hands out its future a single time, and assigning to a
    // thread that is still joinable terminates the program.
    void start() {
        std::promise<void> holding;
        auto taken = holding.get_future();
        m_thread = std::thread([this, &holding] {
            auto drop = m_take();
            holding.set_value();
            m_release.get_future().wait();
            // Dropped on the thread that took it, because a standard mutex may only be unlocked by
            // its owner.
            drop();
        });
        // Without this wait the test thread could reach the lock before the holder has it, and
        // there would be nothing to wait for.
        taken.wait();
    }
    // Returns at once, so the caller can go on to block on the held lock while the timer runs.
    // Like start(), it may be called once per holder.
    void releaseAfter(std::chrono::milliseconds delay) {
        m_delayed = std::thread([this, delay] {
            std::this_thread::sleep_for(delay);
            letGo();
        });
    }
    // Only the thread that made the holder joins its threads.
    void release() {
        // Letting go comes before the joins, as the holding thread ends only after m_release is
        // set. If the delay is still running, the lock is dropped now and the delayed thread later
        // finds the flag already set.
        letGo();
        if (m_delayed.joinable()) {
            m_delayed.join();
        }
        // Once this join returns, the lock is dropped and the holder's thread has written whatever
        // lines it was going to write.
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    void letGo() {
        // Both the delayed thread and release() come through here, and a second set_value on one
        // promise would throw. The atomic exchange lets just the first caller set it.
        if (!m_released.exchange(true)) {
            m_release.set_value();
        }
    }

    std::function<std::function<void()>()> m_take;
    std::promise<void> m_release;
    // The atomic and the this pointers captured by the threads tie a holder to its place: it can
    // be neither copied nor moved.
    std::atomic<bool> m_released{false};
    std::thread m_thread;
    std::thread m_delayed;
};

// Fixture for the lock-wait tests: it supplies the two kinds of holder and the checks that tell a
// required log line from one that a slow machine may add.
class TransactionLocks : public HubTest {
protected:
    void SetUp() override {
        // The base set-up comes first, since the hub and the log used below belong to it.
        HubTest::SetUp();
        log.keepLockWaits = true;
        // The transaction lock lines are written at DEBUG, so a higher level would hide them and
        // the tests would wait for them in vain.
        setPropertiesLogLevel(logging::severityLevel::DEBUG);
        // Drops what the set-up itself logged, so the first check sees lines of the test alone.
        takeLog();
    }

    // A holder of a whole transaction and one of the value lock alone. Neither writes a line of the
    // transaction lock; the transaction holder may write one of the value lock when it is slow.
    Holder holdTransaction() {
        // Returned as a temporary and built directly in the caller's variable, which is why this
        // compiles although Holder cannot be moved.
        return Holder([this] {
            // A std::function must be copyable, so the transaction sits behind a shared pointer.
            // The optional lets reset() end it at a chosen moment instead of when the last copy of
            // the function goes away.
            auto transaction =
                std::make_shared<std::optional<Transaction>>(hub->tryCreatePropertiesTransaction(std::chrono::hours(1)));
            EXPECT_TRUE(transaction->has_value());
            return std::function<void()>([transaction] { transaction->reset(); });
        });
    }
    Holder holdValueLock() {
        return Holder([this] {
            auto values = std::make_shared<std::optional<core::PropertyValues::Transaction>>(
                hub->getPropertyValues()->createTransaction());
            return std::function<void()>([values] { values->reset(); });
        });
    }

    // The lock-wait lines, each with its waited milliseconds replaced by "N" once checked to exceed 1.
    std::vector<std::string> takeWaitLines() {
        // Replacing the number makes lines comparable as whole strings, whatever the real wait
        // was.
        std::vector<std::string> lines;
        for (const auto& line : takeLog()) {
            const auto waited = line.find("waited: ");
            if (waited == std::string::npos) {
                continue;
            }
            // The text "waited: " has 8 characters and the unit "ms" has 2, hence 8 and 10. For a
            // line ending in "waited: 25ms" the length is 12 - 10 = 2 counted from the word, which
            // leaves "25".
            const auto number = line.substr(waited + 8, line.size() - waited - 10);
            EXPECT_GT(std::stol(number), 1) << line;
            EXPECT_TRUE(line.ends_with("ms")) << line;
            lines.push_back(line.substr(0, waited + 8) + "N");
        }
        return lines;
    }

    // Checks the wait lines written since the last call: the required line (none when empty) at most once,
    // every other line one that a thread of the test may write by being slow. Whether the required line came.
    bool checkWaitLines(const std::string& required, const std::vector<std::string>& tolerated) {
        int found = 0;
        for (const auto& line : takeWaitLines()) {
            // With an empty required text the count stays 0, so each line has to be a tolerated
            // one and the return value is false. Callers that pass {} use it only for these
            // checks.
            if (!required.empty() && line == required) {
                ++found;
            } else {
                EXPECT_NE(std::find(tolerated.begin(), tolerated.end(), line), tolerated.end()) << line;
            }
        }
        // An attempt opens one transaction on the test thread, so a second copy of the line would
        // mean that one wait was logged twice.
        EXPECT_LE(found, 1) << required;
        return found == 1;
    }

    // Runs an attempt that makes the test thread wait until a holder lets go after the given delay, until
    // the required line comes: under load the thread may reach the lock only after the holder let go.
    void expectLineOfAWait(const std::function<void(std::chrono::milliseconds)>& attempt, const std::string& required,
                           const std::vector<std::string>& tolerated) {
        // Tries 20, 40, 80, 160, 320 and 640 ms and stops at the first attempt that brings the
        // line. A fast machine pays 20 ms, while a loaded one gets up to 1260 ms of holding in
        // total.
        for (auto delay = std::chrono::milliseconds(20); delay <= std::chrono::milliseconds(640); delay *= 2) {
            attempt(delay);
            // Taking the lines after each attempt also empties the log, so a line cannot be
            // credited to a later attempt.
            if (checkWaitLines(required, tolerated)) {
                return;
            }
        }
        ADD_FAILURE() << "never written: " << required;
    }
};

// These four texts are compared as whole lines after takeWaitLines has put "N" in place of the
// number and unit, so tag, level, wording and label must match exactly.
const std::string TRANSACTION_WAIT_OTHER = "[CORE_PROPERTIES][DEBUG] transaction created - thread: Other waited: N";
const std::string TRANSACTION_WAIT_GUI = "[CORE_PROPERTIES][DEBUG] transaction created - thread: GUI waited: N";
const std::string VALUE_WAIT_OTHER = "[CORE_PROPERTIES][WARNING] lock adapters DELAY! - thread: Other waited: N";
const std::string VALUE_WAIT_GUI = "[CORE_PROPERTIES][WARNING] lock adapters DELAY! - thread: GUI waited: N";

TEST_F(TransactionLocks, WaitsForTheTransactionLockAreLoggedWithTheThreadLabel) {
    for (const bool gui : {false, true}) {
        // The thread label follows this indicator, not the real thread, so both labels can be
        // tested from the one test thread.
        hub->indicator->inGuiThread = gui;
        const std::vector<std::string> slow{gui ? VALUE_WAIT_GUI : VALUE_WAIT_OTHER};
        expectLineOfAWait(
            [this](std::chrono::milliseconds delay) {
                // Each attempt needs its own holder, as a holder can be started and released only
                // once.
                auto holder = holdTransaction();
                holder.start();
                holder.releaseAfter(delay);
                { const auto transaction = hub->createPropertiesTransaction(); }
                // Joins the holder's threads before the log is read, so a late line of theirs
                // falls into this attempt's check and not into the next one.
                holder.release();
            },
            gui ? TRANSACTION_WAIT_GUI : TRANSACTION_WAIT_OTHER, slow);
    }
    // No wait, no line; a thread slowed down on its way to the lock writes its real wait, above 1 ms.
    hub->indicator->inGuiThread = false;
    { const auto transaction = hub->createPropertiesTransaction(); }
    checkWaitLines({}, {TRANSACTION_WAIT_OTHER, VALUE_WAIT_OTHER});
}

// The value lock is a second lock inside the same open: with only that one held, the wait is
// reported by the warning line. The transaction line is tolerated for a slow thread but not
// required.
TEST_F(TransactionLocks, WaitsForTheValueLockAreWarnings) {
    expectLineOfAWait(
        [this](std::chrono::milliseconds delay) {
            auto holder = holdValueLock();
            holder.start();
            holder.releaseAfter(delay);
            { const auto transaction = hub->createPropertiesTransaction(); }
            holder.release();
        },
        VALUE_WAIT_OTHER, {TRANSACTION_WAIT_OTHER});
}

TEST_F(TransactionLocks, TimedOpenGivesUpAndLogsOnlyTheValueLockWait) {
    {
        auto holder = holdTransaction();
        holder.start();
        // The lock is still held, with no release scheduled yet, so 10 ms must run out and the
        // result is empty.
        EXPECT_FALSE(hub->tryCreatePropertiesTransaction(std::chrono::milliseconds(10)).has_value());
        holder.releaseAfter(std::chrono::milliseconds(20));
        // The lock comes free after about 20 ms. The limit of 30 seconds is far above that, so a
        // loaded machine does not turn the success into a timeout.
        EXPECT_TRUE(hub->tryCreatePropertiesTransaction(std::chrono::seconds(30)).has_value());
    }
    // The timed open has waited on the transaction lock twice by now, once in vain and once with
    // success. Leaving the transaction line out of the tolerated list makes the test fail if
    // either wait was logged.
    checkWaitLines({}, {VALUE_WAIT_OTHER});

    expectLineOfAWait(
        [this](std::chrono::milliseconds delay) {
            auto holder = holdValueLock();
            holder.start();
            holder.releaseAfter(delay);
            // The time limit covers the transaction lock alone: with 0 ns allowed and the value
            // lock held for 20 ms or more, the open still waits and succeeds.
            EXPECT_TRUE(hub->tryCreatePropertiesTransaction(std::chrono::nanoseconds(0)).has_value());
            holder.release();
        },
        VALUE_WAIT_OTHER, {});
}

TEST_F(TransactionLocks, ConnectionTransactionsLogOnlyTheValueLockWait) {
    const std::vector<std::function<void()>> opens{
        [this] { const auto exclusive = hub->createConnectionExclusiveTransaction(false); },
        [this] { const auto state = hub->createConnectionStateTransactionData(); },
    };
    // Both ways of opening run through the same two steps: first with the transaction lock held
    // elsewhere, where no transaction line may appear, then with the value lock held, where the
    // warning must come.
    for (const auto& open : opens) {
        auto transactionHolder = holdTransaction();
        transactionHolder.start();
        transactionHolder.releaseAfter(std::chrono::milliseconds(20));
        open();
        // The join has to come before the check, so the holder's own lines are in the log when it
        // is read.
        transactionHolder.release();
        checkWaitLines({}, {VALUE_WAIT_OTHER});

        expectLineOfAWait(
            [this, &open](std::chrono::milliseconds delay) {
                auto valueHolder = holdValueLock();
                valueHolder.start();
                valueHolder.releaseAfter(delay);
                open();
                valueHolder.release();
            },
            VALUE_WAIT_OTHER, {});
    }
}

using TransactionAdapters = HubTest;

TEST_F(TransactionAdapters, FoundByExactIdOrByTheOneRegisteredEquivalent) {
    const PropertyId specific = testId("TX_FIND_SPECIFIC");
    const PropertyId independent = testId("TX_FIND_INDEPENDENT");
    const PropertyId twiceA = testId("TX_FIND_TWICE_A");
    const PropertyId twiceB = testId("TX_FIND_TWICE_B");
    const PropertyId twiceIndependent = testId("TX_FIND_TWICE_INDEPENDENT");
    // The independent id gets no adapter of its own, so it can be reached only through its single
    // registered equivalent.
    PropertyId::registerEquivalentPropertyIds({specific, independent});
    PropertyId::registerEquivalentPropertyIds({twiceA, twiceB, twiceIndependent});
    auto adapter = hub->addTestProperty<int>(specific);
    auto adapterA = hub->addTestProperty<int>(twiceA);
    // This second registration is what makes twiceIndependent ambiguous: with twiceA alone it
    // would be found, just as independent is.
    hub->addTestProperty<int>(twiceB);

    const auto transaction = hub->createPropertiesTransaction();
    EXPECT_EQ(transaction.getPropertyAdapter(specific), adapter.get());
    EXPECT_EQ(transaction.getPropertyAdapter(independent), adapter.get());
    EXPECT_EQ(transaction.getPropertyAdapter(twiceA), adapterA.get()); // the exact id wins
    EXPECT_EQ(transaction.getPropertyAdapter(twiceIndependent), nullptr); // ambiguous
    EXPECT_EQ(transaction.getPropertyAdapter(testId("TX_FIND_NONE")), nullptr);
    // Equivalent ids are not listed.
    EXPECT_EQ(transaction.getAllProperyIds(), (Ids{specific, twiceA, twiceB}));
    EXPECT_EQ(transaction.getProperties(), hub);
}

// An adapter kind that loads 7 and records the value its setValue was handed.
class CopyRecordingAdapter final : public core::PropertyAdapterValue<int> {
public:
    using Transaction = core::PropertyValues::Transaction;

    explicit CopyRecordingAdapter(PropertyId id) : core::PropertyAdapterValue<int>(id, TestAdapter<int>::fixedStatus(Status::READ_WRITE)) {}

    void refreshValue(const Transaction& transaction) override {
        ++refreshCount;
        // Stores under the adapter's own id, so a refresh asked for through an equivalent id ends
        // up in the same value.
        transaction.setValue(getPropertyId(), valuetest::loaded(7));
    }
    VoidResult setValue(const int& value, const Transaction&) override {
        // Only records the value and leaves the store as it is, so a row can see exactly what was
        // handed over.
        lastSetValue = value;
        return VoidResult::createOk();
    }
    // A fixed error differs from both "ok" and the unknown-property error, so the row proves that
    // the answer came from this adapter.
    VoidResult getLastWriteResult() const override { return VoidResult::createError("Write error!", "last"); }

    int refreshCount = 0;
    // -1 means setValue was never called. The rows copy a 7, so the two cannot be confused.
    int lastSetValue = -1;
};

std::string text(bool value) {
    return value ? "true" : "false";
}

// Gives "ok", or both messages joined, such as "Read error! / bad", so a table row can compare a
// result as one string.
std::string text(const VoidResult& result) {
    return result.isOk() ? "ok" : result.getGeneralErrorMessage() + " / " + result.getDetailErrorMessage();
}

// Appends the rank as a number, or "none" without one: a clean result reads "ok rank none", and
// the warning set up in makeWorld reads "Dependency! / rule rank 1".
std::string text(const RankedValidationResult& result) {
    return text(result.getResult()) + " rank " +
           (result.getErrorRank() ? std::to_string(static_cast<int>(*result.getErrorRank())) : "none");
}

// One property under its model-specific id, also reached through an equivalent id, a second registered
// property as the other side of the two-id rows, and a fresh hub for every row.
class TransactionOperations : public HubTest {
protected:
    const PropertyId own = testId("TX_OP_OWN");
    const PropertyId equivalent = testId("TX_OP_EQUIVALENT");
    const PropertyId other = testId("TX_OP_OTHER");
    const PropertyId unknown = testId("TX_OP_UNKNOWN");

    // The hub shares ownership of the adapter and the validator. The pointers here let a row look
    // at their counters and change their answers.
    struct World {
        std::shared_ptr<TestHub> hub;
        std::shared_ptr<CopyRecordingAdapter> adapter;
        std::shared_ptr<StubValidator> validator;
    };

    World makeWorld() {
        // Equivalence is registered on PropertyId and not on a hub, so each new world names the
        // same group again.
        PropertyId::registerEquivalentPropertyIds({own, equivalent});
        World world{TestHub::createInstance(), std::make_shared<CopyRecordingAdapter>(own), nullptr};
        world.hub->addValueAdapter(std::make_shared<PropertyValue<int>>(own, nullptr), world.adapter);
        // Reads 7, the same as the adapter of own, so the two properties compare equal once both
        // are loaded.
        world.hub->addTestProperty<int>(other)->setRepeatedRead(valuetest::loaded(7));
        // Covers both ids, which makes each a validation dependency of the other.
        world.validator = std::make_shared<StubValidator>(Ids{own, other}, world.hub->getPropertyValues());
        world.hub->addPropertyDependencyValidator(world.validator);
        // Kept through the re-validations that value changes cause.
        world.validator->validateAnswer = RankedValidationResult::createWarning("Dependency!", "rule");
        world.validator->setValidationResult(world.validator->validateAnswer);
        world.hub->applyDeviceType(TYPE_A);
        const auto transaction = world.hub->createPropertiesTransaction();
        // Loads only the other property. The own one stays unread, so the rows start from a
        // refresh count of 0 and from no stored value.
        transaction.touch(other);
        return world;
    }
};

TEST_F(TransactionOperations, EveryRowForAnOwnAnEquivalentAndAnUnknownId) {
    using Row = std::function<std::string(const Transaction&, PropertyId, World&)>;
    const std::string unknownText = unknown.getIdString();
    const std::string otherText = other.getIdString();
    // The found text is expected for both the own and the equivalent id, the notFound text for the
    // unknown one. Rows pack several observations into one string, such as "1 true".
    struct Case {
        const char* name;
        Row row;
        std::string found;
        std::string notFound;
    };
    const std::vector<Case> cases{
        {"hasProperty", [](const Transaction& t, PropertyId id, World&) { return text(t.hasProperty(id)); }, "true",
         "false"},
        {"isPropertyActiveForCurrentDevice",
         [](const Transaction& t, PropertyId id, World&) { return text(t.isPropertyActiveForCurrentDevice(id)); },
         "true", "false"},
        {"isPropertyEnabled", [](const Transaction& t, PropertyId id, World&) { return text(t.isPropertyEnabled(id)); },
         "true", "false"},
        {"isPropertyReadable",
         [](const Transaction& t, PropertyId id, World&) { return text(t.isPropertyReadable(id)); }, "true", "false"},
        {"isPropertyWritable",
         [](const Transaction& t, PropertyId id, World&) { return text(t.isPropertyWritable(id)); }, "true", "false"},
        {"getPropertyRequiredVersion",
         [](const Transaction& t, PropertyId id, World&) { return text(t.getPropertyRequiredVersion(id).has_value()); },
         "false", "false"},
        {"getPropertyTypeInfo",
         [](const Transaction& t, PropertyId id, World&) { return std::string(t.getPropertyTypeInfo(id).name()); },
         typeid(int).name(), typeid(void).name()},
        {"touch",
         [](const Transaction& t, PropertyId id, World& w) {
             // The second touch must find the value already there: the count stays at 1, where
             // refreshValue called twice gives 2.
             t.touch(id);
             t.touch(id);
             return std::to_string(w.adapter->refreshCount) + " " + text(t.getValuesTransaction().hasValueResult(w.adapter->getPropertyId()));
         },
         "1 true", "0 false"},
        {"refreshValue",
         [](const Transaction& t, PropertyId id, World& w) {
             t.refreshValue(id);
             t.refreshValue(id);
             return std::to_string(w.adapter->refreshCount);
         },
         "2", "0"},
        {"refreshValueAsync",
         [](const Transaction& t, PropertyId id, World& w) {
             // Waiting for 0 seconds only asks for the state, so the future must be ready when the
             // call returns. For the unknown id it is ready as well, with no read made.
             const bool ready = t.refreshValueAsync(id).wait_for(std::chrono::seconds(0)) == std::future_status::ready;
             return text(ready) + " " + std::to_string(w.adapter->refreshCount);
         },
         "true 1", "true 0"},
        {"invalidateValue",
         [](const Transaction& t, PropertyId id, World& w) {
             t.invalidateValue(id); // nothing loaded yet: nothing to reload
             // Brings the count to 1. The next invalidation then reloads the value and gives the
             // expected 2.
             t.touch(id);
             t.invalidateValue(id);
             return std::to_string(w.adapter->refreshCount);
         },
         "2", "0"},
        {"resetValue",
         [](const Transaction& t, PropertyId id, World& w) {
             // Stored through the adapter's own id, so for the unknown id the value exists too and
             // must survive the reset: "true" there means nothing was touched.
             t.getValuesTransaction().setValue(w.adapter->getPropertyId(), valuetest::loaded(1));
             t.resetValue(id);
             return text(t.getValuesTransaction().hasValueResult(w.adapter->getPropertyId()));
         },
         "false", "true"},
        {"refreshStatus",
         [](const Transaction& t, PropertyId id, World& w) {
             // Setting the function does not change the status by itself. The unknown row shows
             // this, as the adapter stays writable until refreshStatus reaches it.
             w.adapter->setStatusConstraintByValuesFunction(
                 [](const core::PropertyValues::Transaction&) { return Status::READ_ONLY; }, {}, nullptr);
             t.refreshStatus(id);
             return text(w.adapter->isWritable(t.getValuesTransaction()));
         },
         "false", "true"},
        {"hasValueResult",
         [](const Transaction& t, PropertyId id, World& w) {
             const bool before = t.hasValueResult(id);
             // Written under the own id and then asked for under the given one, which shows that
             // an equivalent id sees the same stored value.
             t.getValuesTransaction().setValue(w.adapter->getPropertyId(), valuetest::loaded(1));
             return text(before) + " " + text(t.hasValueResult(id));
         },
         "false true", "false false"},
        {"getPropertyValidationResult",
         [](const Transaction& t, PropertyId id, World& w) {
             t.getValuesTransaction().setValue(w.adapter->getPropertyId(),
                                               valuetest::failed<int>("Read error!", "bad"));
             return text(t.getPropertyValidationResult(id));
         },
         "Read error! / bad", "Unknown property! / " + unknownText},
        {"areValuesEqual",
         [this](const Transaction& t, PropertyId id, World&) {
             // The own property has to be loaded first to hold 7 like the other one. Comparing in
             // both orders also checks the unknown id on either side.
             t.touch(id);
             return text(t.areValuesEqual(id, other)) + " " + text(t.areValuesEqual(other, id));
         },
         "true true", "false false"},
        {"setValueAccording target",
         [this](const Transaction& t, PropertyId id, World& w) {
             // The value 7 that makeWorld loaded for the other property must arrive in setValue.
             // With an unknown target nothing is handed over and lastSetValue stays at -1.
             const auto result = text(t.setValueAccording(id, other));
             return result + " set " + std::to_string(w.adapter->lastSetValue);
         },
         "ok set 7",
         "Unable to set value! / unknown property, target: " + unknownText + ", source: " + otherText + " set -1"},
        {"setValueAccording source",
         [this](const Transaction& t, PropertyId id, World&) { return text(t.setValueAccording(other, id)); }, "ok",
         "Unable to set value! / unknown property, target: " + otherText + ", source: " + unknownText},
        {"validateSourcePropertyValueForWrite target",
         [this](const Transaction& t, PropertyId id, World& w) {
             // The validator is asked once about the value that would be written. Its standing
             // warning does not show in the answer, which is "ok rank none".
             const auto result = text(t.validateSourcePropertyValueForWrite(id, other));
             return result + " asked " + std::to_string(w.validator->whatIfCount);
         },
         "ok rank none asked 1",
         "Invalid value! / unknown property, target: " + unknownText + ", source: " + otherText +
             " rank 0 asked 0"},
        {"validateSourcePropertyValueForWrite source",
         [this](const Transaction& t, PropertyId id, World&) {
             // The adapter's own id is checked, and the source was never loaded.
             return text(t.validateSourcePropertyValueForWrite(other, id));
         },
         "Invalid value! / property: " + own.getIdString() + " value unknown rank 0",
         "Invalid value! / unknown property, target: " + otherText + ", source: " + unknownText + " rank 0"},
        {"getValueDependencyValidationResults",
         [](const Transaction& t, PropertyId id, World&) {
             // Each result ends with a semicolon, so a missing or an extra one changes the text,
             // and an empty string means no results at all.
             std::string all;
             for (const auto& result : t.getValueDependencyValidationResults(id)) {
                 all += text(result) + ";";
             }
             return all;
         },
         "Dependency! / rule rank 1;", ""},
        {"getValidationDependencyPropertyIds",
         [this](const Transaction& t, PropertyId id, World&) {
             // The validator covers both ids, yet the set holds just the other one: a property is
             // not listed as its own dependency.
             const auto& ids = t.getValidationDependencyPropertyIds(id);
             return text(ids == Ids{other}) + " " + text(ids.empty());
         },
         "true false", "false true"},
        {"getValueAsString",
         [](const Transaction& t, PropertyId id, World&) { return "'" + t.getValueAsString(id) + "'"; }, "'7'", "''"},
        {"getLastWriteResult",
         [](const Transaction& t, PropertyId id, World&) { return text(t.getLastWriteResult(id)); },
         "Write error! / last", "Unknown property! / " + unknownText},
    };
    for (const auto& [name, row, found, notFound] : cases) {
        for (const auto& [id, expected] :
             std::vector<std::pair<PropertyId, std::string>>{{own, found}, {equivalent, found}, {unknown, notFound}}) {
            // Rows change values, status and counters, so a shared world would make the expected
            // texts depend on the order of the rows.
            auto world = makeWorld();
            const auto transaction = world.hub->createPropertiesTransaction();
            EXPECT_EQ(row(transaction, id, world), expected) << name << " with " << id.getIdString();
        }
    }
}

TEST_F(TransactionOperations, UnknownIdsShareOneEmptyDependencySet) {
    auto world = makeWorld();
    const auto transaction = world.hub->createPropertiesTransaction();
    // Compares addresses, not contents. The method returns a reference, so the empty set has to be
    // one lasting object and not a temporary built for each call.
    EXPECT_EQ(&transaction.getValidationDependencyPropertyIds(unknown),
              &transaction.getValidationDependencyPropertyIds(testId("TX_OP_UNKNOWN_2")));
    EXPECT_TRUE(transaction.getValueDependencyValidationResults(unknown).empty());
}

TEST_F(TransactionOperations, RequiredVersionOfAListedVersionedId) {
    // The last argument marks the id as versioned. A version comes back only if the id is
    // versioned, registered with the hub and listed in versionedPropertyIds, and each of the other
    // ids below lacks exactly one of these.
    const PropertyId versioned = core::PropertyId::getOrCreatePropertyId("TEST_VALUES_TX_VERSIONED", "", true);
    const PropertyId unlisted = core::PropertyId::getOrCreatePropertyId("TEST_VALUES_TX_VERSIONED_UNLISTED", "", true);
    const PropertyId plain = testId("TX_VERSION_PLAIN");
    for (const auto& id : {versioned, unlisted, plain}) {
        hub->addTestProperty<int>(id);
        hub->versionedPropertyIds.emplace(id, core::Version(2, 0, 1));
    }
    // Leaves this id registered and versioned but no longer listed.
    hub->versionedPropertyIds.erase(unlisted);
    // The reverse case: listed, but without an adapter in the hub.
    hub->versionedPropertyIds.emplace(testId("TX_VERSION_UNREGISTERED"), core::Version(1, 0, 0));
    const auto transaction = hub->createPropertiesTransaction();
    EXPECT_EQ(transaction.getPropertyRequiredVersion(versioned), core::Version(2, 0, 1));
    EXPECT_EQ(transaction.getPropertyRequiredVersion(unlisted), std::nullopt);
    EXPECT_EQ(transaction.getPropertyRequiredVersion(plain), std::nullopt); // not versioned
    EXPECT_EQ(transaction.getPropertyRequiredVersion(testId("TX_VERSION_UNREGISTERED")), std::nullopt);
}

using TransactionBookkeeping = HubTest;

TEST_F(TransactionBookkeeping, AFailureThenASuccessLeavesBoth) {
    const PropertyId id = testId("TX_WRITE_TWICE");
    auto adapter = hub->addTestProperty<int>(id);
    hub->applyDeviceType(TYPE_A);
    {
        const auto transaction = hub->createPropertiesTransaction();
        adapter->setWriteResult(VoidResult::createError("Write error!", "first"));
        // The call itself is ok although the write result is an error. The failure is reported
        // through the transaction's summary.
        ASSERT_TRUE(adapter->setValue(1, transaction.getValuesTransaction()).isOk());
        adapter->setWriteResult(VoidResult::createError("Write error!", "second"));
        ASSERT_TRUE(adapter->setValue(2, transaction.getValuesTransaction()).isOk());
        adapter->setWriteResult(VoidResult::createOk());
        ASSERT_TRUE(adapter->setValue(3, transaction.getValuesTransaction()).isOk());
    }
    // The scope above has closed the transaction, so the summary is complete. The later success
    // does not clear the error, and of two errors for one id the last one stays, which is why
    // toString counts 1.
    EXPECT_EQ(lastSummary().getPropertiesValueWritten(), Ids{id});
    EXPECT_EQ(lastSummary().getPropertiesLastWriteErrors().at(id), VoidResult("Write error!", "second", nullptr));
    EXPECT_TRUE(lastSummary().valueChanged(id));
    EXPECT_EQ(lastSummary().toString(),
              "Value: [" + id.getIdString() + "]\nWritten: [" + id.getIdString() +
                  "]\nwriteErrors: 1, connectionChanged: N");
}

TEST_F(TransactionBookkeeping, TwoDependentsAskingForOnePropertyLoadItOncePerTransaction) {
    const PropertyId source = testId("TX_DEPENDENT_SOURCE");
    const PropertyId first = testId("TX_DEPENDENT_1");
    const PropertyId second = testId("TX_DEPENDENT_2");
    // A value that stays missing would invite a new read with each request, so the count shows
    // whether the transaction remembers that it has already asked.
    auto sourceAdapter = hub->addTestProperty<int>(source); // its reads store nothing, so it stays unloaded
    auto firstAdapter = hub->addTestProperty<int>(first);
    auto secondAdapter = hub->addTestProperty<int>(second);
    // Each validator ties the source to one of the two properties, so both of them have it as a
    // dependency.
    hub->addPropertyDependencyValidator(std::make_shared<StubValidator>(Ids{source, first}, hub->getPropertyValues()));
    hub->addPropertyDependencyValidator(std::make_shared<StubValidator>(Ids{source, second}, hub->getPropertyValues()));
    hub->applyDeviceType(TYPE_A);
    for (int round = 1; round <= 2; ++round) {
        const auto transaction = hub->createPropertiesTransaction();
        firstAdapter->touchDependentProperties(transaction.getValuesTransaction());
        secondAdapter->touchDependentProperties(transaction.getValuesTransaction());
        // Two requests in a transaction add one read, giving 1 after the first round and 2 after
        // the second. The memory must not outlast its transaction, or the second round would stay
        // at 1.
        EXPECT_EQ(sourceAdapter->getRefreshCount(), round);
    }
}

TEST_F(TransactionBookkeeping, GivingUpTheStoreTransactionKeepsItsChanges) {
    const PropertyId early = testId("TX_DROP_EARLY");
    const PropertyId late = testId("TX_DROP_LATE");
    addLoaded(early, 1);
    addLoaded(late, 2);
    {
        const auto transaction = hub->createPropertiesTransaction();
        auto& data = *transaction.getData();
        data.getValuesTransaction()->setValue(early, valuetest::loaded(1));
        // Ends the store transaction while the outer one lives on. The change to the first
        // property must be carried over at this point, as the store transaction opened later knows
        // nothing of it.
        data.setValuesTransaction(std::nullopt);
        EXPECT_THROW(transaction.getValuesTransaction(), std::bad_optional_access);
        data.setValuesTransaction(hub->getPropertyValues()->createTransaction());
        data.getValuesTransaction()->setValue(late, valuetest::loaded(2));
    }
    // Holds the change made before the gap as well as the one made after it.
    EXPECT_EQ(lastSummary().getPropertiesValueChanged(), (Ids{early, late}));
}

using RefreshAsync = HubTest;

TEST_F(RefreshAsync, ReadyWhenTheDirectRefreshReturnsChangedOrNot) {
    const PropertyId same = testId("TX_ASYNC_SAME");
    const PropertyId changes = testId("TX_ASYNC_CHANGES");
    const PropertyId unreadable = testId("TX_ASYNC_UNREADABLE");
    // Its reads give 4 each time, so the refresh in the loop changes nothing. A future that waited
    // for a change signal would never become ready here.
    auto sameAdapter = addLoaded(same, 4);
    auto changingAdapter = hub->addTestProperty<int>(changes);
    changingAdapter->scriptRead(valuetest::loaded(1));
    // The second scripted read differs from the first, so the refresh in the loop does change this
    // value.
    changingAdapter->scriptRead(valuetest::loaded(2));
    hub->addTestProperty<int>(unreadable, TestAdapter<int>::fixedStatus(Status::INACTIVE));
    hub->applyDeviceType(TYPE_A);

    const auto transaction = hub->createPropertiesTransaction();
    transaction.touch(same);
    transaction.touch(changes);
    const auto& values = transaction.getValuesTransaction();
    for (const auto& id : {same, changes, unreadable, testId("TX_ASYNC_UNKNOWN")}) {
        // Null for the id that was never registered, which is why the slot checks below are
        // guarded.
        auto* value = values.getPropertyValue(id);
        const auto slotsBefore = value ? value->valueChangedSignal.num_slots() : 0;
        auto future = transaction.refreshValueAsync(id);
        EXPECT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready) << id.getIdString();
        EXPECT_NO_THROW(future.get());
        if (value) {
            // Guards against a refresh that leaves its own slot connected to the signal: the
            // number must be the same before and after, whether or not the value changed.
            EXPECT_EQ(value->valueChangedSignal.num_slots(), slotsBefore) << id.getIdString();
        }
    }
    // One read from the touch and one from the asynchronous refresh, so an unchanged value was
    // still read again.
    EXPECT_EQ(sameAdapter->getRefreshCount(), 2);
    EXPECT_EQ(transaction.getValuesTransaction().getValue<int>(changes), valuetest::loaded(2));
}

} // namespace
