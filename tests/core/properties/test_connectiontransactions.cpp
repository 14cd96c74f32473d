/*
 * Checks how a hub's connection transactions nest and what they leave behind, and how writes to
 * device memory reset the properties lying there. An exclusive transaction puts a direct task
 * manager in place of the normal one, while a state transaction clears the device type, stops the
 * normal manager and applies the recorded type when it ends. If one is derived from the other they
 * share a single properties transaction, so the tests count summaries to see that just one was
 * finished. The later tests cover the address ranges mapped per device type and log which values a
 * write drops, and in what order.
 */
#include "properties/properties.h"

#include "core/properties/hubtesthelpers.h"
#include "properties/propertyvalue.h"
#include "properties/taskmanagerdirect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

namespace ZAST_UNITY_ID {

using namespace hubtest;
using core::ITaskManager;
using core::PropertyValue;
using core::VoidResult;
using valuetest::testId;
using Ids = std::set<PropertyId>;
using TaskType = ITaskManager::TaskType;

// Adds two probes to the hub fixture: whether a given manager executes tasks, and whether the
// transaction lock is held.
class ConnectionTransactions : public HubTest {
protected:
    // Runs a task on the manager and tells whether it ran.
    static bool runs(ITaskManager& manager) {
        // Read straight after the task is added, so a task that a stopped manager has not executed
        // by then counts as not run.
        bool ran = false;
        manager.addTaskSimple(range(0x0, 0x3), TaskType::READ_PROPERTY, [&ran] {
            ran = true;
            return VoidResult::createOk();
        });
        return ran;
    }

    // Whether another thread could open a transaction at once.
    bool lockIsFree() {
        // Asks from a second thread because the thread that holds the lock can go on opening
        // transactions, which would hide that it is held. When the lock is free, the probe opens
        // and ends a real transaction, which adds a summary to the hub's list.
        return std::async(std::launch::async, [this] {
                   return hub->tryCreatePropertiesTransaction(std::chrono::nanoseconds(0)).has_value();
               }).get();
    }
};

TEST_F(ConnectionTransactions, ExclusiveRunsEveryTaskOnADirectManagerOfItsOwn) {
    const PropertyId id = testId("CONN_EXCLUSIVE_VALUE");
    addLoaded(id, 9);
    hub->applyDeviceType(TYPE_A);
    auto* normal = hub->getTaskManager();
    const auto finished = hub->summaries.size();
    std::shared_ptr<ITaskManager> own;
    {
        // Held in an optional so that the test can end this handle with reset() at a chosen point,
        // before the block closes.
        std::optional<core::Properties::ConnectionExclusiveTransaction> exclusive =
            hub->createConnectionExclusiveTransaction(true);
        auto* current = hub->getTaskManager();
        ASSERT_NE(current, normal);
        ASSERT_NE(dynamic_cast<core::TaskManagerDirect*>(current), nullptr);
        // Keeps the manager alive beyond the transaction, so that its signal can still be
        // inspected afterwards.
        own = current->getThis();
        EXPECT_EQ(own->getProgressNotifier(), normal->getProgressNotifier());
        // One listener is attached to the finished wild writes of the new manager. It has to be
        // gone after the transaction, even though the manager itself lives on here.
        EXPECT_EQ(own->wildWriteFinishedSignal.num_slots(), 1U);
        EXPECT_TRUE(runs(*current));
        EXPECT_FALSE(runs(*normal)); // paused
        EXPECT_FALSE(lockIsFree());

        const auto& transaction = exclusive->getPropertiesTransaction();
        transaction.touch(id);
        EXPECT_EQ(exclusive->getData()->getProperties(), hub);
        EXPECT_TRUE(exclusive->setNonexclusiveMode(0).isOk());
        // A copy keeps it open.
        const auto copy = *exclusive;
        // The copy is now the last holder, so the manager stays in place and no summary appears
        // until the block ends.
        exclusive.reset();
        EXPECT_EQ(hub->getTaskManager(), current);
        EXPECT_EQ(hub->summaries.size(), finished);
    }
    EXPECT_EQ(hub->getTaskManager(), normal);
    EXPECT_EQ(own->wildWriteFinishedSignal.num_slots(), 0U);
    EXPECT_TRUE(runs(*normal));
    EXPECT_TRUE(lockIsFree());
    ASSERT_EQ(hub->summaries.size(), finished + 2); // its own, and the free-lock probe's
    // The exclusive transaction ended before the probe opened its own, so its summary is the first
    // new one. It carries the change made by touch().
    EXPECT_TRUE(hub->summaries[finished].valueChanged(id));
}

TEST_F(ConnectionTransactions, StateStopsDeviceWorkAndAppliesTheRecordedTypeAtItsEnd) {
    const PropertyId first = testId("CONN_AFTER_1");
    const PropertyId second = testId("CONN_AFTER_2");
    auto* normal = hub->getTaskManager();
    std::vector<std::string> seen;
    for (const auto& id : {first, second}) {
        auto adapter = addLoaded(id, 1);
        // The id is captured by copy because the list the loop runs over is gone by the time the
        // hook is called, at the end of the state transaction.
        adapter->setRefreshHook([&, id](const auto&) {
            // The reads run at once on the exclusive manager, the type applied, the other manager still stopped.
            seen.push_back(id.getIdString() + (hub->getDeviceType() == TYPE_A ? " typed" : "") +
                           (hub->getTaskManager() != normal ? " exclusive" : "") +
                           (runs(*normal) ? " running" : " stopped"));
        });
    }
    // Gives the state transaction a type to clear, which shows later as the step from TYPE_B to
    // none in the list of changes.
    hub->applyDeviceType(TYPE_B);
    {
        const auto transaction = hub->createPropertiesTransaction();
        // Listed against the order of creation and with an id that has no property: the reads must
        // follow the list and pass over the unknown id.
        hub->setPropertiesToTouchAfterConnect({second, testId("CONN_AFTER_UNKNOWN"), first}, transaction);
    }
    const auto finished = hub->summaries.size();
    {
        auto state = hub->createConnectionStateTransactionData();
        EXPECT_EQ(hub->getDeviceType(), std::nullopt);
        // Unlike an exclusive transaction, the state alone leaves the normal manager current and
        // merely stops it.
        EXPECT_EQ(hub->getTaskManager(), normal);
        EXPECT_FALSE(runs(*normal));
        EXPECT_EQ(state->getProperties(), hub);
        EXPECT_EQ(state->getDeviceInterface(), hub->getDeviceInterface());
        {
            const auto exclusive = state->createConnectionExclusiveTransaction();
            const auto& transaction = exclusive.getPropertiesTransaction();
            // There are two views of the type. The one asked with a transaction follows what the
            // state has recorded, while getDeviceType() stays empty until the state ends.
            EXPECT_EQ(hub->getCurrentDeviceType(transaction), std::nullopt);
            state->setCurrentDeviceType(TYPE_A);
            EXPECT_EQ(hub->getCurrentDeviceType(transaction), TYPE_A);
            EXPECT_EQ(state->getCurrentDeviceType(), TYPE_A);
            EXPECT_EQ(hub->getDeviceType(), std::nullopt);
        }
        // The exclusive transaction is over, but the state still holds the whole open, so no
        // property has been read and no summary made.
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ(hub->summaries.size(), finished);
    }
    // The inner exclusive transaction has ended by now, so "exclusive" in these entries shows that
    // the end of the state works under an exclusive manager again. "typed" shows that the type was
    // applied before the reads.
    const std::vector<std::string> expected{second.getIdString() + " typed exclusive stopped",
                                            first.getIdString() + " typed exclusive stopped"};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(hub->getDeviceType(), TYPE_A);
    EXPECT_EQ(hub->deviceTypeChanges, (std::vector<std::optional<DeviceType>>{TYPE_B, std::nullopt, TYPE_A}));
    EXPECT_EQ(hub->getTaskManager(), normal);
    EXPECT_TRUE(runs(*normal));
    // Clearing the type, applying the new one and both reads end up in one summary.
    ASSERT_EQ(hub->summaries.size(), finished + 1);
    EXPECT_TRUE(lastSummary().connectionChanged());
    EXPECT_EQ(lastSummary().getPropertiesValueChanged(), (Ids{first, second}));
}

TEST_F(ConnectionTransactions, ChangedConnectionReports) {
    // Holds the type before the transaction, the type recorded during it, and whether the
    // connection must count as changed.
    struct Case {
        std::optional<DeviceType> before;
        std::optional<DeviceType> recorded;
        bool changed;
    };
    const std::vector<Case> cases{
        {TYPE_A, TYPE_A, true}, // the start cleared it
        {TYPE_A, std::nullopt, true},
        {std::nullopt, TYPE_B, true},
        {std::nullopt, std::nullopt, false},
    };
    for (const auto& [before, recorded, changed] : cases) {
        // A new hub for each row, so that neither the type nor the summaries of one row reach the
        // next.
        auto fresh = TestHub::createInstance();
        fresh->applyDeviceType(before);
        int signals = 0;
        // Connected after the starting type was applied, so only the state transaction can raise
        // the count.
        fresh->transactionFinishedSignal.connect([&](const core::TransactionSummary&) { ++signals; });
        {
            const auto state = fresh->createConnectionStateTransactionData();
            state->setCurrentDeviceType(recorded);
        }
        EXPECT_EQ(fresh->summaries.back().connectionChanged(), changed) << before.has_value() << recorded.has_value();
        // The first row goes from TYPE_A to none and back to TYPE_A, and is reported although both
        // ends are equal. In the last row there is nothing to clear or apply, so no signal is
        // sent.
        EXPECT_EQ(signals, changed ? 1 : 0);
        EXPECT_EQ(fresh->getDeviceType(), recorded);
    }
}

TEST_F(ConnectionTransactions, ExclusiveFirstThenDerivedStateIsOneTransaction) {
    auto* normal = hub->getTaskManager();
    const auto finished = hub->summaries.size();
    std::optional<core::Properties::ConnectionExclusiveTransaction> exclusive =
        hub->createConnectionExclusiveTransaction(false);
    auto* own = hub->getTaskManager();
    auto state = hub->createConnectionStateTransactionDataFromConnectionExclusiveTransaction(*exclusive);
    // Asking again while the state is alive returns the same object rather than a second state.
    EXPECT_EQ(hub->createConnectionStateTransactionDataFromConnectionExclusiveTransaction(*exclusive), state);
    {
        const auto again = state->createConnectionExclusiveTransaction();
        EXPECT_EQ(again.getData(), exclusive->getData());
        EXPECT_EQ(again.getPropertiesTransaction().getData(), exclusive->getPropertiesTransaction().getData());
    }
    state->setCurrentDeviceType(TYPE_A);
    // This was the last pointer to the state, so it ends here and applies the type at once; the
    // exclusive transaction does not keep it alive.
    state.reset();
    // The state's end reused the exclusive transaction, whose manager stays until it ends.
    EXPECT_EQ(hub->getDeviceType(), TYPE_A);
    EXPECT_EQ(hub->getTaskManager(), own);
    EXPECT_FALSE(lockIsFree());
    EXPECT_EQ(hub->summaries.size(), finished);
    // Only now does the shared transaction finish, which brings back the normal manager, adds the
    // one summary and frees the lock.
    exclusive.reset();
    EXPECT_EQ(hub->getTaskManager(), normal);
    ASSERT_EQ(hub->summaries.size(), finished + 1);
    EXPECT_TRUE(lastSummary().connectionChanged());
    EXPECT_TRUE(lockIsFree());
}

TEST_F(ConnectionTransactions, StateFirstThenItsExclusiveIsOneTransaction) {
    auto* normal = hub->getTaskManager();
    const auto finished = hub->summaries.size();
    auto state = hub->createConnectionStateTransactionData();
    std::optional<core::Properties::ConnectionExclusiveTransaction> exclusive =
        state->createConnectionExclusiveTransaction();
    auto* own = hub->getTaskManager();
    EXPECT_NE(own, normal);
    // The lookup also works in this direction: an exclusive transaction made by a state leads back
    // to that state.
    EXPECT_EQ(hub->createConnectionStateTransactionDataFromConnectionExclusiveTransaction(*exclusive), state);
    EXPECT_EQ(state->createConnectionExclusiveTransaction().getData(), exclusive->getData());
    // Ends the manager swap alone. The state goes on holding the lock, and a type recorded after
    // this point is still applied at its end.
    exclusive.reset();
    EXPECT_EQ(hub->getTaskManager(), normal);
    EXPECT_FALSE(lockIsFree());
    state->setCurrentDeviceType(TYPE_B);
    state.reset();
    EXPECT_EQ(hub->getDeviceType(), TYPE_B);
    ASSERT_EQ(hub->summaries.size(), finished + 1);
    EXPECT_TRUE(lastSummary().connectionChanged());
    EXPECT_TRUE(lockIsFree());
}

TEST_F(ConnectionTransactions, TaskResultTransactionIsTheOpenTransaction) {
    // With no transaction open the result is an empty handle, and asking it for the values
    // transaction throws.
    const auto none = hub->getTaskResultTransaction();
    EXPECT_TRUE(none.isEmpty());
    EXPECT_THROW(none.getValuesTransaction(), std::logic_error);
    {
        const auto transaction = hub->createPropertiesTransaction();
        // Refers to the transaction that is already open, as the equal data pointers show, and
        // does not start a second one.
        const auto result = hub->getTaskResultTransaction();
        EXPECT_FALSE(result.isEmpty());
        EXPECT_EQ(result.getTransactionData(), transaction.getData());
        EXPECT_EQ(result.getValuesTransaction().getData(), transaction.getValuesTransaction().getData());
    }
    EXPECT_TRUE(hub->getTaskResultTransaction().isEmpty());
}

using AddressRangeInvalidation = HubTest;

TEST_F(AddressRangeInvalidation, EachRangeIsMappedOnItsOwnForEveryActiveDeviceType) {
    const PropertyId onlyA = testId("MAP_ONLY_A");
    const PropertyId both = testId("MAP_BOTH");
    const PropertyId none = testId("MAP_NO_RANGES");
    auto first = std::make_shared<TestAdapter<int>>(onlyA, activeFor(TYPE_A));
    first->setAddressRanges(core::connection::AddressRanges(std::vector<core::connection::AddressRange>{{0x10, 0x13}, {0x20, 0x23}}));
    hub->addValueAdapter(std::make_shared<PropertyValue<int>>(onlyA, nullptr), first);
    // A fixed status makes this property active for every device type, so it is mapped for TYPE_A
    // and TYPE_B alike, while the first is mapped for TYPE_A only.
    auto second = std::make_shared<TestAdapter<int>>(both, TestAdapter<int>::fixedStatus(Status::READ_ONLY));
    // 0x10 to 0x13 equals a range of the first property, so both share it. 0x22 to 0x25 overlaps
    // 0x20 to 0x23 only in part and is refused for TYPE_A, but it is accepted for TYPE_B, where
    // the first property is not mapped.
    second->setAddressRanges(core::connection::AddressRanges(std::vector<core::connection::AddressRange>{{0x10, 0x13}, {0x22, 0x25}}));
    hub->addValueAdapter(std::make_shared<PropertyValue<int>>(both, nullptr), second);
    hub->addTestProperty<int>(none);

    EXPECT_EQ(hub->getMappedPropertiesInConflict({0x12, 0x12}, TYPE_A), (Ids{onlyA, both}));
    EXPECT_EQ(hub->getMappedPropertiesInConflict({0x21, 0x22}, TYPE_A), Ids{onlyA});
    // The refused range is not reported.
    EXPECT_TRUE(hub->getMappedPropertiesInConflict({0x24, 0x25}, TYPE_A).empty());
    EXPECT_EQ(hub->getMappedPropertiesInConflict({0x24, 0x25}, TYPE_B), Ids{both});
    EXPECT_EQ(hub->getMappedPropertiesInConflict({0x0, 0xFFFFFFFF}, TYPE_B), Ids{both});
    // A device type with nothing mapped gives an empty set, even for the whole address space.
    EXPECT_TRUE(hub->getMappedPropertiesInConflict({0x0, 0xFFFFFFFF}, DeviceType(0xFFFFFFFFU)).empty());

    // Takes the second property out for all types but leaves the first in the entry they shared.
    hub->unmapAdapterAddressRanges(second);
    EXPECT_EQ(hub->getMappedPropertiesInConflict({0x10, 0x13}, TYPE_A), Ids{onlyA});
    EXPECT_TRUE(hub->getMappedPropertiesInConflict({0x0, 0xFFFFFFFF}, TYPE_B).empty());
}

// Sets up four properties with neighbouring, distant and overlapping memory, and logs the internal
// id of each property whose value changes.
class WildWrites : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        // For TYPE_A, low and high touch without overlapping, and partial cuts into both: it
        // shares 0x102 to 0x103 with low and 0x104 to 0x107 with high. It must be added last, or
        // it would be mapped and the others refused.
        for (const auto& [id, first, last] : std::vector<std::tuple<PropertyId, std::uint32_t, std::uint32_t>>{
                 {low, 0x100, 0x103}, {high, 0x104, 0x107}, {apart, 0x200, 0x203}, {partial, 0x102, 0x10B}}) {
            auto adapter = std::make_shared<TestAdapter<int>>(id, activeFor(TYPE_A));
            adapter->setAddressRanges(range(first, last));
            adapter->setRepeatedRead(valuetest::loaded(5));
            hub->addValueAdapter(std::make_shared<PropertyValue<int>>(id, nullptr), adapter);
        }
        // Reports changes of any kind, loads included, so a test has to empty the log before the
        // write it wants to look at.
        hub->getPropertyValues()->propertyValueChangedSignal.connect(
            [this](unsigned long index, const core::PropertyValues::Transaction&) { resets.push_back(index); });
    }

    // Gives all four properties a value, as only a property that has one can be seen to lose it.
    // Needs a device type for which they are active.
    void loadAll() {
        const auto transaction = hub->createPropertiesTransaction();
        for (const auto& id : {low, high, apart, partial}) {
            transaction.touch(id);
        }
        resets.clear();
    }

    // Adds a write task that touches no real memory: the ranges alone decide what is reset, and
    // fails picks the result it reports.
    static void wildWrite(ITaskManager& manager, const core::connection::AddressRanges& ranges, bool fails) {
        manager.addTaskSimple(ranges, TaskType::WRITE_WILD, [fails] {
            return fails ? VoidResult::createError("Write error!", "no acknowledge") : VoidResult::createOk();
        });
    }

    // Keeps the order of the ids given, so comparing the result with the log checks the order of
    // the resets as well.
    std::vector<unsigned long> indexes(const std::vector<PropertyId>& ids) const {
        std::vector<unsigned long> result;
        for (const auto& id : ids) {
            result.push_back(id.getInternalId());
        }
        return result;
    }

    // Made in this order, so they sort so; the last partly overlaps the first two and is refused.
    const PropertyId low = testId("WILD_LOW");
    const PropertyId high = testId("WILD_HIGH");
    const PropertyId apart = testId("WILD_APART");
    const PropertyId partial = testId("WILD_PARTIAL");
    std::vector<unsigned long> resets;
};

TEST_F(WildWrites, NothingIsResetWithoutADeviceType) {
    // Active, and so mapped, for every device type and for none.
    const PropertyId always = testId("WILD_ALWAYS");
    auto adapter = std::make_shared<TestAdapter<int>>(always, TestAdapter<int>::fixedStatus(Status::READ_ONLY));
    adapter->setAddressRanges(range(0x400, 0x403));
    hub->addValueAdapter(std::make_shared<PropertyValue<int>>(always, nullptr), adapter);
    {
        const auto transaction = hub->createPropertiesTransaction();
        transaction.getValuesTransaction().setValue(low, valuetest::loaded(1));
        transaction.getValuesTransaction().setValue(always, valuetest::loaded(1));
        resets.clear();
        // Tries both ways to a reset, the direct call and a finished write, over the whole address
        // space, so that only the missing device type can spare the values.
        hub->invalidateProperties(range(0x0, 0xFFFFFFFF));
        wildWrite(*hub->getTaskManager(), range(0x0, 0xFFFFFFFF), false);
        EXPECT_TRUE(transaction.hasValueResult(low));
    }
    EXPECT_TRUE(resets.empty());

    // During a connection-state transaction the stored type is none as well.
    hub->applyDeviceType(TYPE_A);
    {
        const auto state = hub->createConnectionStateTransactionData();
        state->setCurrentDeviceType(TYPE_A);
        const auto exclusive = state->createConnectionExclusiveTransaction();
        resets.clear(); // the start made the other properties inactive, which dropped their values
        // 0x400 is the first byte of the mapped range, so the address alone would be enough for a
        // reset.
        wildWrite(*hub->getTaskManager(), range(0x400, 0x400), false);
        EXPECT_TRUE(exclusive.getPropertiesTransaction().hasValueResult(always));
    }
    EXPECT_TRUE(resets.empty());
}

TEST_F(WildWrites, WrittenMemoryResetsItsPropertiesInIdOrderWithinTheTransaction) {
    hub->applyDeviceType(TYPE_A);
    loadAll();
    {
        const auto transaction = hub->createPropertiesTransaction();
        // The failing write resets all the same; a write elsewhere and a read reset nothing.
        wildWrite(*hub->getTaskManager(), range(0x106, 0x200), true);
        // The write from 0x106 to 0x200 meets the end of high, the first byte of apart and the
        // tail of partial. It misses low, which ends at 0x103.
        EXPECT_EQ(resets, indexes({high, apart, partial}));
        wildWrite(*hub->getTaskManager(), range(0x300, 0x3FF), false);
        hub->getTaskManager()->addTaskSimple(range(0x100, 0x103), TaskType::READ_WILD,
                                             [] { return VoidResult::createOk(); });
        EXPECT_EQ(resets.size(), 3U);
        EXPECT_TRUE(transaction.hasValueResult(low));
        EXPECT_FALSE(transaction.hasValueResult(high));
    }
    EXPECT_EQ(lastSummary().getPropertiesValueChanged(), (Ids{high, apart, partial}));

    // The exclusive manager invalidates as well.
    loadAll();
    {
        const auto exclusive = hub->createConnectionExclusiveTransaction(false);
        // 0x101 to 0x102 lies inside low and reaches the first byte of partial; high starts at
        // 0x104 and keeps its value.
        wildWrite(*hub->getTaskManager(), range(0x101, 0x102), false);
    }
    EXPECT_EQ(resets, indexes({low, partial}));
    EXPECT_EQ(lastSummary().getPropertiesValueChanged(), (Ids{low, partial}));
}

TEST_F(WildWrites, ARefusedRangeStillResetsItsPropertyUntilTheAdapterGoes) {
    hub->applyDeviceType(TYPE_A);
    loadAll();
    // Refused by the map, so not reported as a conflict...
    EXPECT_EQ(hub->getMappedPropertiesInConflict({0x108, 0x10B}, TYPE_A), Ids{});
    {
        const auto transaction = hub->createPropertiesTransaction();
        // ...but reset by a write to its memory that touches no mapped range.
        wildWrite(*hub->getTaskManager(), range(0x10A, 0x10A), false);
        // 0x10A lies past the end of high at 0x107, so this reset can come only from the refused
        // range, which must therefore be remembered outside the map.
        EXPECT_FALSE(transaction.hasValueResult(partial));
        EXPECT_TRUE(transaction.hasValueResult(high));
    }
    EXPECT_EQ(resets, indexes({partial}));

    hub->removeValueAdapter(partial);
    // The new adapter has the same id but is given no address ranges, so a reset at 0x10A could
    // come only from a leftover of the removed one.
    hub->addValueAdapter(std::make_shared<PropertyValue<int>>(partial, nullptr),
                         std::make_shared<TestAdapter<int>>(partial, activeFor(TYPE_A)));
    resets.clear();
    {
        const auto transaction = hub->createPropertiesTransaction();
        transaction.getValuesTransaction().setValue(partial, valuetest::loaded(1));
        // Setting the value was logged too, so the log is emptied once more right before the
        // write.
        resets.clear();
        wildWrite(*hub->getTaskManager(), range(0x10A, 0x10A), false);
        EXPECT_TRUE(transaction.hasValueResult(partial));
    }
    EXPECT_TRUE(resets.empty());
}

} // namespace
