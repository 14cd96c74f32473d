/*
 * Exercises the typed adapter: when it loads or reloads its cached result, which inputs it
 * requests, and how it validates a candidate before a write. Reads go through touch, which looks
 * at the cached result and the status and may start a refresh; getValue then copies what the store
 * holds. Validation asks the property's own validator first, then requests unloaded inputs of the
 * attached rules, then asks the rules in order. Tests steer this by writing results directly into
 * the store, scripting the adapter's reads and counting refreshes, with one store and one
 * transaction shared per test.
 */
#include "properties/propertyadaptervalue.h"

#include "connection/resultdeviceinfo.h"
#include "core/properties/valuetesthelpers.h"
#include "support/scripteddatalink.h"
#include "support/stubvalidator.h"
#include "support/testadapter.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace ZAST_UNITY_ID {

using core::OptionalResult;
using core::PropertyId;
using core::PropertyValue;
using core::PropertyValues;
using core::RankedValidationResult;
using core::VoidResult;
using testsupport::StubValidator;
using testsupport::TestAdapter;
using valuetest::failed;
using valuetest::loaded;
using valuetest::testId;
using ErrorRank = RankedValidationResult::ErrorRank;
using Status = core::PropertyAdapterBase::Status;

// Plain base information without a device code. It lives at namespace scope because results are
// given its address.
const core::ResultSpecificInfo OTHER_KIND_OF_INFO;
// One past the codes 0 to 7 that the touch test walks through, to cover the first code without an
// entry there.
const core::connection::ResultDeviceInfo CODE_BEYOND_TABLE{8};

// A second adapter kind, to show that the type identity is the value type's.
template <typename T>
class OtherKind final : public core::PropertyAdapterValue<T> {
public:
    using Transaction = PropertyValues::Transaction;
    // Passes no status function, so the adapter stays inactive. The overrides below can be empty
    // because nothing but the type identity is asked of this kind.
    explicit OtherKind(PropertyId id) : core::PropertyAdapterValue<T>(id, nullptr) {}
    void refreshValue(const Transaction&) override {}
    VoidResult setValue(const T&, const Transaction&) override { return VoidResult::createOk(); }
    VoidResult getLastWriteResult() const override { return VoidResult::createOk(); }
};

// Every adapter from makeAdapter reports its touch requests to the same list, so tests that
// compare the list in stages clear it in between.
class TypedAdapterTest : public ::testing::Test {
protected:
    std::shared_ptr<PropertyValue<int>> addValue(PropertyId id, PropertyValue<int>::Validator validator = nullptr) {
        auto value = std::make_shared<PropertyValue<int>>(id, std::move(validator));
        values->addProperty(value);
        return value;
    }

    // Applies the device status at once, so the adapter comes back with the requested status and
    // not at the initial INACTIVE.
    std::shared_ptr<TestAdapter<int>> makeAdapter(PropertyId id, Status status = Status::READ_WRITE) {
        auto adapter = std::make_shared<TestAdapter<int>>(id, TestAdapter<int>::fixedStatus(status));
        adapter->updateStatusDeviceChanged(std::nullopt, transaction);
        adapter->touchRequestSignal.connect([this](unsigned long index) { requests.push_back(index); });
        return adapter;
    }

    // The ids may include the adapter's own. The validator is returned so that a test can script
    // its answer and count how often it was asked.
    std::shared_ptr<StubValidator> attachValidator(TestAdapter<int>& adapter, const std::set<PropertyId>& ids) {
        auto validator = std::make_shared<StubValidator>(ids, values);
        adapter.addDependencyValidator(validator);
        return validator;
    }

    std::shared_ptr<PropertyValues> values = PropertyValues::createInstance();
    PropertyValues::Transaction transaction = values->createTransaction();
    std::vector<unsigned long> requests;
    const PropertyId ownId = testId("TYPED_ADAPTER_OWN");
};

TEST_F(TypedAdapterTest, TypeInfoIsTheValueType) {
    const TestAdapter<unsigned int> testKind(ownId, nullptr);
    const OtherKind<unsigned int> otherKind(ownId);
    const TestAdapter<int> signedKind(ownId, nullptr);
    EXPECT_EQ(testKind.getTypeInfo(), typeid(unsigned int));
    EXPECT_EQ(testKind.getTypeInfo(), otherKind.getTypeInfo());
    // Signed and unsigned integers are different value types, so adapters for them must not be
    // taken for one another.
    EXPECT_NE(testKind.getTypeInfo(), signedKind.getTypeInfo());
    EXPECT_EQ(signedKind.getTypeInfo(), typeid(int));
}

// Touch loads when nothing is cached and retries errors that carry certain device codes. Values
// and other errors stay, so a lasting error does not cause a new read on every access.
TEST_F(TypedAdapterTest, TouchReloadsOnlyWhatMayHaveChanged) {
    struct Case {
        std::string name;
        OptionalResult<int> cached;
        int refreshes;
    };
    std::vector<Case> cases{
        {"nothing", OptionalResult<int>(), 1},
        {"value", loaded(4), 0},
        {"error without info", failed<int>("Read error!", "no info"), 0},
        {"other kind of info", failed<int>("Read error!", "other", &OTHER_KIND_OF_INFO), 0},
        {"code 8", failed<int>("Read error!", "beyond", &CODE_BEYOND_TABLE), 0},
    };
    // Indexed by device code: codes 1, 2, 3 and 7 are retried, while 0, 4, 5 and 6 are kept like a
    // value.
    const int retried[8] = {0, 1, 1, 1, 0, 0, 0, 1};
    for (std::uint32_t code = 0; code < 8; ++code) {
        cases.push_back({"code " + std::to_string(code),
                         failed<int>("Read error!", "device", testsupport::freshDeviceInfo(code)), retried[code]});
    }
    auto value = addValue(ownId);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new adapter per round starts its refresh count at zero; the store entry is shared and
        // overwritten with the case's result.
        auto adapter = makeAdapter(ownId);
        value->setCurrentValue(c.cached);
        adapter->touch(transaction);
        EXPECT_EQ(adapter->getRefreshCount(), c.refreshes);
        // No read is scripted, so a refresh delivers nothing. The unchanged entry shows that touch
        // does not clear the old result before reloading.
        EXPECT_EQ(value->getCurrentValue(), c.cached);
    }
}

TEST_F(TypedAdapterTest, OnALostLinkTouchLoadsWhatIsNotCachedButRetriesNoError) {
    bool lost = true;
    // The query for a lost connection belongs to the store, so the test uses a store of its own,
    // with the transaction taken from it.
    const auto store = PropertyValues::createInstance();
    store->setConnectionLostQuery([&lost] { return lost; });
    auto value = std::make_shared<PropertyValue<int>>(ownId, nullptr);
    store->addProperty(value);
    const auto t = store->createTransaction();
    struct Case {
        std::string name;
        OptionalResult<int> cached;
        int refreshes;
    };
    // Codes 1 and 3 are retried on a working link according to the table in the previous test.
    // Here they are kept, while an empty entry is still loaded.
    const Case cases[] = {
        {"nothing", OptionalResult<int>(), 1},
        {"value", loaded(4), 0},
        {"no response", failed<int>("Read error!", "device", testsupport::freshDeviceInfo(1)), 0},
        {"busy", failed<int>("Read error!", "device", testsupport::freshDeviceInfo(3)), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestAdapter<int> adapter(ownId, TestAdapter<int>::fixedStatus(Status::READ_WRITE));
        adapter.updateStatusDeviceChanged(std::nullopt, t);
        value->setCurrentValue(c.cached);
        adapter.touch(t);
        EXPECT_EQ(adapter.getRefreshCount(), c.refreshes);
    }
}

TEST_F(TypedAdapterTest, NothingLoadsWhileNotReadable) {
    auto value = addValue(ownId);
    for (const Status status : {Status::INACTIVE, Status::WRITE_ONLY}) {
        auto adapter = makeAdapter(ownId, status);
        // Any refresh would store a 1, so a load that ignores the status would show up in the
        // value as well as in the count.
        adapter->setRepeatedRead(loaded(1));
        adapter->touch(transaction);
        adapter->invalidateValue(transaction);
        EXPECT_FALSE(adapter->getValue(transaction).has_value());
        // A stored result is handed out as it is.
        value->setCurrentValue(failed<int>("Read error!", "busy", &core::connection::INFO_DEVICE_IS_BUSY));
        // The stored error is of a kind that touch retries when the adapter is readable; here the
        // status wins and the error is returned unchanged.
        EXPECT_EQ(adapter->getValue(transaction), value->getCurrentValue());
        adapter->invalidateValue(transaction);
        EXPECT_EQ(adapter->getRefreshCount(), 0);
        // The entry is shared by both rounds, and the next one again expects to start with nothing
        // cached.
        value->resetValue();
    }
}

// Checking the status may load constraint sources, and that can change the adapter's own entry.
// The decision uses the result seen at the start: 9 was cached, so no refresh follows even though
// the entry is empty afterwards.
TEST_F(TypedAdapterTest, TouchDecidesOnTheResultCachedWhenItStarted) {
    auto value = addValue(ownId);
    const PropertyId sourceId = testId("TYPED_ADAPTER_SOURCE");
    addValue(sourceId);
    auto source = makeAdapter(sourceId, Status::READ_ONLY);
    auto adapter = makeAdapter(ownId);
    // The constraint leaves the status at READ_WRITE. It is there to make the other adapter a
    // source, which gets touched when the status is queried.
    adapter->setStatusConstraintByValuesFunction(
        [](const PropertyValues::Transaction&) { return Status::READ_WRITE; }, {source}, values);
    // Loading the constraint source drops the cached value of the adapter.
    source->setRefreshHook([this](const PropertyValues::Transaction& passed) { passed.resetValue(ownId); });
    value->setCurrentValue(loaded(9));

    adapter->touch(transaction);
    EXPECT_EQ(source->getRefreshCount(), 1);
    EXPECT_EQ(adapter->getRefreshCount(), 0);
    EXPECT_FALSE(value->getCurrentValue().has_value());
}

// Unlike touch, invalidateValue also reloads good values and errors that touch would keep. With an
// empty entry it does nothing.
TEST_F(TypedAdapterTest, InvalidateReloadsWhateverIsCachedAndKeepsItMeanwhile) {
    const std::vector<std::pair<std::string, OptionalResult<int>>> cases{
        {"value", loaded(4)},
        {"retried error", failed<int>("Read error!", "busy", &core::connection::INFO_DEVICE_IS_BUSY)},
        {"kept error", failed<int>("Read error!", "denied", &core::connection::INFO_ACCESS_DENIED)},
        {"error without info", failed<int>("Read error!", "plain")},
    };
    auto value = addValue(ownId);
    for (const auto& [name, cached] : cases) {
        SCOPED_TRACE(name);
        auto adapter = makeAdapter(ownId);
        value->setCurrentValue(cached);
        // The outer optional tells a hook that never ran from one that ran and found an empty
        // entry.
        std::optional<OptionalResult<int>> seenDuringReload;
        adapter->setRefreshHook([&](const PropertyValues::Transaction& passed) {
            seenDuringReload = passed.getValue<int>(ownId);
        });
        adapter->scriptRead(loaded(11));
        adapter->invalidateValue(transaction);
        EXPECT_EQ(adapter->getRefreshCount(), 1);
        // The old result stays readable until the new one replaces it, so readers see no gap
        // during the reload.
        EXPECT_EQ(seenDuringReload, cached);
        EXPECT_EQ(value->getCurrentValue(), loaded(11));
    }

    value->resetValue();
    auto adapter = makeAdapter(ownId);
    adapter->invalidateValue(transaction);
    // Nothing was cached, so there is nothing out of date to reload. Loading is left to the next
    // touch.
    EXPECT_EQ(adapter->getRefreshCount(), 0);
}

TEST_F(TypedAdapterTest, GetValueTouchesThenCopiesTheCachedResult) {
    auto value = addValue(ownId);
    auto adapter = makeAdapter(ownId);
    // Scripted reads are used up in order, one per refresh: first the error, then 21.
    adapter->scriptRead(failed<int>("Read error!", "no answer", &core::connection::INFO_NO_RESPONSE));
    adapter->scriptRead(loaded(21));
    EXPECT_EQ(adapter->getValue(transaction),
              failed<int>("Read error!", "no answer", &core::connection::INFO_NO_RESPONSE));
    EXPECT_EQ(adapter->getValue(transaction), loaded(21));
    EXPECT_EQ(adapter->getValue(transaction), loaded(21));
    // The first call loads the error, the second retries it and gets 21, and the third finds 21
    // cached and loads nothing.
    EXPECT_EQ(adapter->getRefreshCount(), 2);
}

// An entry of another type is treated like a missing one: it cannot be read, validated against or
// overwritten through the integer adapter.
TEST_F(TypedAdapterTest, MissingOrForeignEntryCountsAsNothingCached) {
    const PropertyId foreignId = testId("TYPED_ADAPTER_FOREIGN");
    // Refuses every string, so validation of the integer 5 can succeed below only if this
    // validator is not consulted.
    auto foreign = std::make_shared<PropertyValue<std::string>>(foreignId, [](const std::string&) {
        return VoidResult::createError("Refused!", "never asked");
    });
    values->addProperty(foreign);
    foreign->setCurrentValue(loaded(std::string("text")));
    const PropertyId missingId = testId("TYPED_ADAPTER_MISSING");

    for (const PropertyId id : {foreignId, missingId}) {
        auto adapter = makeAdapter(id);
        adapter->setRepeatedRead(loaded(1));
        adapter->touch(transaction);
        adapter->touch(transaction);
        // The integer read finds no matching entry to land in, so the second touch again sees
        // nothing cached and loads once more.
        EXPECT_EQ(adapter->getRefreshCount(), 2);
        adapter->invalidateValue(transaction);
        // invalidateValue reloads cached results only, and to this adapter nothing is cached, so
        // the count does not move.
        EXPECT_EQ(adapter->getRefreshCount(), 2);
        EXPECT_FALSE(adapter->getValue(transaction).has_value());
        EXPECT_TRUE(adapter->validateValue(5, transaction).isOk());
    }
    EXPECT_EQ(foreign->getCurrentValue(), loaded(std::string("text")));
}

TEST_F(TypedAdapterTest, TouchDependentPropertiesRequestsUnloadedInputsInOrder) {
    // Created in this order, so their id order is known.
    const PropertyId a = testId("TYPED_ADAPTER_DEP_A");
    const PropertyId b = testId("TYPED_ADAPTER_DEP_B");
    const PropertyId c = testId("TYPED_ADAPTER_DEP_C");
    const PropertyId d = testId("TYPED_ADAPTER_DEP_D");
    addValue(ownId);
    addValue(a);
    auto loadError = addValue(b);
    addValue(c);
    addValue(d);
    // A failed read counts as loaded for this purpose, so this input is not requested even though
    // it holds no value.
    loadError->setCurrentValue(failed<int>("Read error!", "denied", &core::connection::INFO_ACCESS_DENIED));

    auto adapter = makeAdapter(ownId);
    attachValidator(*adapter, {ownId});
    // The order in the braces does not matter: the set sorts by id, so this validator is walked as
    // b, c, d with the adapter's own id skipped.
    attachValidator(*adapter, {d, ownId, c, b});
    attachValidator(*adapter, {a, c});
    adapter->touchDependentProperties(transaction);
    // The first validator adds nothing, the second c and d, the third a and c. The repeated c
    // shows that requests are not merged across validators while the input stays unloaded.
    EXPECT_EQ(requests, (std::vector<unsigned long>{c.getInternalId(), d.getInternalId(), a.getInternalId(),
                                                    c.getInternalId()}));

    // A slot that loads each requested property at once: a later id of the same pass sees it loaded.
    requests.clear();
    // Runs in addition to the recording slot from makeAdapter, so requests are still logged.
    adapter->touchRequestSignal.connect([this](unsigned long index) {
        transaction.setValue(PropertyId(index), loaded(1));
    });
    adapter->touchDependentProperties(transaction);
    // Whether an input is loaded is checked just before its request: c is filled during the second
    // validator's turn, so the third asks for a alone.
    EXPECT_EQ(requests, (std::vector<unsigned long>{c.getInternalId(), d.getInternalId(), a.getInternalId()}));
    adapter->touchDependentProperties(transaction);
    // By now every input holds a result, so the third pass requests nothing and the count stays at
    // three.
    EXPECT_EQ(requests.size(), 3U);
}

// The property's own validator comes first and ends the check when it refuses. No input is
// requested and no rule is asked about a value that cannot be written anyway.
TEST_F(TypedAdapterTest, ValueRefusedByItsOwnValidatorAsksNoRule) {
    const PropertyId inputId = testId("TYPED_ADAPTER_INPUT");
    // The limit itself is allowed: 10 passes and 11 is refused.
    addValue(ownId, [](const int& candidate) {
        return candidate > 10 ? VoidResult::createError("Value out of range!", "above 10",
                                                         &core::connection::INFO_INVALID_DATA)
                              : VoidResult::createOk();
    });
    addValue(inputId);
    auto adapter = makeAdapter(ownId);
    auto validator = attachValidator(*adapter, {ownId, inputId});

    const auto result = adapter->validateValueForWrite(11, transaction);
    EXPECT_EQ(result.getErrorRank(), ErrorRank::ERROR);
    EXPECT_EQ(result.getResult(),
              VoidResult::createError("Value out of range!", "above 10", &core::connection::INFO_INVALID_DATA));
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(validator->whatIfCount, 0);
    EXPECT_EQ(adapter->validateValue(11, transaction), result.getResult());
    EXPECT_TRUE(adapter->validateValue(10, transaction).isOk());
}

// The first warning is remembered while later rules are still asked. An error or a not-ready
// answer replaces it and ends the round.
TEST_F(TypedAdapterTest, ValidateForWriteCombinesTheRulesInAttachOrder) {
    const auto ok = RankedValidationResult::createOk();
    const auto warningA = RankedValidationResult::createWarning("Careful!", "first warning");
    const auto warningB = RankedValidationResult::createWarning("Careful!", "second warning");
    const auto error = RankedValidationResult::createError("Invalid combination!", "refused");
    const auto notReady = RankedValidationResult::createDataForValidationNotReady("input not loaded");
    struct Case {
        std::string name;
        std::vector<RankedValidationResult> answers;
        RankedValidationResult expected;
        // How many rules are asked before the outcome is settled. For a warning, an error and an
        // OK it is 2, as the error stops the round before the third rule.
        int asked;
    };
    const std::vector<Case> cases{
        {"no rule", {}, ok, 0},
        {"all ok", {ok, ok}, ok, 2},
        {"ok then warning", {ok, warningA}, warningA, 2},
        {"two warnings", {warningA, warningB}, warningA, 2},
        {"warning then error", {warningA, error, ok}, error, 2},
        {"error first", {error, warningA}, error, 1},
        {"not ready", {ok, notReady, error}, notReady, 2},
    };
    const PropertyId inputId = testId("TYPED_ADAPTER_INPUT");
    addValue(ownId);
    addValue(inputId);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Validators stay attached to their adapter, so each case needs a new one to start without
        // rules.
        auto adapter = makeAdapter(ownId);
        std::vector<std::string> order;
        // Writes to the same list as the rule hooks below, which makes the order of requests and
        // rule calls comparable.
        adapter->touchRequestSignal.connect([&order](unsigned long) { order.push_back("touch"); });
        std::vector<std::shared_ptr<StubValidator>> validators;
        for (const auto& answer : c.answers) {
            auto validator = attachValidator(*adapter, {ownId, inputId});
            validator->whatIfAnswer = answer;
            validator->whatIfHook = [&order] { order.push_back("rule"); };
            validators.push_back(validator);
        }

        const auto result = adapter->validateValueForWrite(7, transaction);
        EXPECT_EQ(result.getResult(), c.expected.getResult());
        EXPECT_EQ(result.getErrorRank(), c.expected.getErrorRank());
        int asked = 0;
        for (const auto& validator : validators) {
            asked += validator->whatIfCount;
            // Rules after the deciding one were not asked and recorded no call to compare.
            if (validator->whatIfCount > 0) {
                EXPECT_EQ(validator->lastWhatIfId, ownId);
                // The cast throws unless the candidate was passed on as an int, so it checks the
                // type along with the number.
                EXPECT_EQ(std::any_cast<int>(validator->lastWhatIfValue), 7);
                EXPECT_EQ(validator->lastWhatIfData, transaction.getData().get());
            }
        }
        EXPECT_EQ(asked, c.asked);
        // The unloaded input is requested once per rule, before any rule is asked.
        std::vector<std::string> expectedOrder(c.answers.size(), "touch");
        // For a warning, an error and an OK this gives three touch entries followed by two rule
        // entries: requests cover all the rules, even those that are not reached later.
        expectedOrder.insert(expectedOrder.end(), static_cast<std::size_t>(c.asked), "rule");
        EXPECT_EQ(order, expectedOrder);
        requests.clear();
    }
}

// A write checks the status first, then the property's validator, and only then records the value
// and updates the cache.
TEST_F(TypedAdapterTest, TestKindWritesThroughTheChecks) {
    auto value = addValue(ownId, [](const int& candidate) {
        return candidate < 0 ? VoidResult::createError("Value out of range!", "negative") : VoidResult::createOk();
    });
    auto readOnly = makeAdapter(ownId, Status::READ_ONLY);
    const auto refused = readOnly->setValue(1, transaction);
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Unable to write!");
    // The value 1 would pass the validator, so the refusal comes from the status alone, and the
    // detail names the property.
    EXPECT_EQ(refused.getDetailErrorMessage(),
              "adapter in non-writable mode - property: " + ownId.getIdString());

    auto adapter = makeAdapter(ownId);
    EXPECT_EQ(adapter->setValue(-1, transaction).getGeneralErrorMessage(), "Value out of range!");
    EXPECT_TRUE(adapter->setValue(3, transaction).isOk());
    // The refused -1 is absent, so a failed check stops the write before it is recorded.
    EXPECT_EQ(adapter->getWrittenValues(), std::vector<int>{3});
    EXPECT_EQ(value->getCurrentValue(), loaded(3));
}

} // namespace
