/*
 * Exercises the untyped part of a property adapter: how its status is derived, cached, announced
 * and queried, and how it keeps validators and related ids. A status function turns the device
 * type into a device status, an optional constraint computed from other property values narrows
 * it, and queries answer with the combination. The fixture holds one store and one transaction,
 * and adapters built by its helper write their status signals to the same event log as the store's
 * value changes, so tests can compare order as well as content. An adapter starts inactive, so a
 * test that needs an active one first calls updateStatusDeviceChanged or setStatus.
 */
#include "properties/propertyadapterbase.h"

#include "core/properties/valuetesthelpers.h"
#include "support/stubvalidator.h"
#include "support/testadapter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ZAST_UNITY_ID {

using core::PropertyId;
using core::PropertyValue;
using core::PropertyValues;
using core::RankedValidationResult;
using core::VoidResult;
using testsupport::StubValidator;
using valuetest::loaded;
using valuetest::testId;
using Status = core::PropertyAdapterBase::Status;
using Adapter = testsupport::TestAdapter<int>;

// The cast does no range check, which lets the tables below feed in bit patterns outside the four
// named statuses, such as 4, 7 or 0xFFFFFFFF.
Status status(std::uint32_t bits) {
    return static_cast<Status>(bits);
}

// Slots and status functions made here capture the fixture by pointer, so adapters have to stay
// local to a test and die before the fixture does.
class AdapterBaseTest : public ::testing::Test {
protected:
    // The returned value object lets a test write or clear the cached result directly, bypassing
    // the adapter and its status checks.
    std::shared_ptr<PropertyValue<int>> addValue(PropertyId id) {
        auto value = std::make_shared<PropertyValue<int>>(id, nullptr);
        values->addProperty(value);
        return value;
    }

    // An adapter whose status function answers deviceStatus and counts its calls.
    std::shared_ptr<Adapter> makeAdapter(PropertyId id, Status deviceStatus = Status::READ_WRITE) {
        auto adapter = std::make_shared<Adapter>(id, [this, deviceStatus](const std::optional<core::DeviceType>&) {
            ++statusFunctionCalls;
            return deviceStatus;
        });
        // Connected straight after construction, so each later status change of the adapter
        // reaches the log. The index is the property's internal id, which keeps entries of
        // different adapters apart.
        adapter->statusChangedSignal.connect([this](unsigned long index, Status newStatus) {
            events.push_back("status " + std::to_string(index) + " " +
                             std::to_string(static_cast<std::uint32_t>(newStatus)));
        });
        return adapter;
    }

    // Appends to the same log as the status slot, which makes the relative order of a value reset
    // and a status announcement visible. Call it before the changes that a test wants to see.
    void recordValueChanges() {
        values->propertyValueChangedSignal.connect([this](unsigned long index, const PropertyValues::Transaction&) {
            events.push_back("value " + std::to_string(index));
        });
    }

    // Has to build exactly the text that the slot in makeAdapter writes, because events are
    // compared as strings.
    static std::string statusEvent(PropertyId id, Status newStatus) {
        return "status " + std::to_string(id.getInternalId()) + " " +
               std::to_string(static_cast<std::uint32_t>(newStatus));
    }
    static std::string valueEvent(PropertyId id) { return "value " + std::to_string(id.getInternalId()); }

    // Destroyed in reverse order: the transaction goes before the store.
    std::shared_ptr<PropertyValues> values = PropertyValues::createInstance();
    // Initialised from the store, so it must stay declared after it: members are constructed in
    // declaration order.
    PropertyValues::Transaction transaction = values->createTransaction();
    // Shared by the adapters that makeAdapter builds within one test. Adapters constructed
    // directly with their own function do not count here.
    int statusFunctionCalls = 0;
    std::vector<std::string> events;
    const PropertyId ownId = testId("ADAPTER_BASE_OWN");
    const PropertyId sourceId = testId("ADAPTER_BASE_SOURCE");
    const PropertyId otherId = testId("ADAPTER_BASE_OTHER");
};

TEST_F(AdapterBaseTest, NewAdapterIsInactiveAndHasCalledNothing) {
    auto adapter = makeAdapter(ownId);
    EXPECT_EQ(adapter->getPropertyId(), ownId);
    EXPECT_EQ(adapter->getStatus(transaction), Status::INACTIVE);
    // The device status is 0 too: recomputing without a device change keeps 0 and announces nothing.
    adapter->updateStatusValueChanged(transaction);
    EXPECT_EQ(adapter->getStatus(transaction), Status::INACTIVE);
    // Still zero after the recomputation above, because a value change works from the stored
    // device status and does not ask the status function.
    EXPECT_EQ(statusFunctionCalls, 0);
    EXPECT_EQ(adapter->getRefreshCount(), 0);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(adapter->getAddressRanges().getRanges().empty());
    EXPECT_TRUE(adapter->getSourcePropertyIds().empty());
}

TEST_F(AdapterBaseTest, StatusBitTests) {
    // The inner pair holds the expected readable flag first and the writable flag second.
    const std::vector<std::pair<Status, std::pair<bool, bool>>> cases{
        {Status::INACTIVE, {false, false}},
        {Status::READ_ONLY, {true, false}},
        {Status::WRITE_ONLY, {false, true}},
        {Status::READ_WRITE, {true, true}},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(core::PropertyAdapterBase::isReadableStatus(value), expected.first);
        EXPECT_EQ(core::PropertyAdapterBase::isWritableStatus(value), expected.second);
    }
}

// The effective status is the bitwise AND of device status and constraint, or the device status
// alone without a constraint. For example 2 with 3 gives 2, and 1 with 2 gives 0. A constraint
// above 3 counts as inactive instead of being masked: 3 AND 7 would be 3, yet 0 is expected.
TEST_F(AdapterBaseTest, EffectiveStatusCombinesDeviceStatusWithConstraint) {
    struct Case {
        std::uint32_t device;
        std::optional<std::uint32_t> constraint;
        std::uint32_t effective;
    };
    const std::vector<Case> cases{
        {3, std::nullopt, 3}, {2, std::nullopt, 2}, {3, 1, 1}, {3, 2, 2}, {3, 3, 3}, {1, 2, 0},
        {2, 3, 2},            {1, 1, 1},            {3, 0, 0}, {1, 0, 0}, {3, 4, 0}, {3, 7, 0},
        {3, 0xFFFFFFFFU, 0},  {0, 3, 0},
    };
    addValue(ownId);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "device " << c.device << " constraint "
                                        << (c.constraint ? std::to_string(*c.constraint) : "none"));
        auto adapter = makeAdapter(ownId, status(c.device));
        int constraintCalls = 0;
        if (c.constraint) {
            // The source list is empty, so no value change can trigger the constraint and its
            // calls come from the explicit update below.
            adapter->setStatusConstraintByValuesFunction(
                [&constraintCalls, answer = *c.constraint](const PropertyValues::Transaction&) {
                    ++constraintCalls;
                    return status(answer);
                },
                {}, values);
        }
        adapter->updateStatusDeviceChanged(std::nullopt, transaction);
        EXPECT_EQ(adapter->getStatus(transaction), status(c.effective));
        // One device change evaluates the constraint exactly once, even when the device status is
        // already 0, and the getStatus call above adds no evaluation.
        EXPECT_EQ(constraintCalls, c.constraint ? 1 : 0);
    }
}

// The device status is kept apart from the effective one. If a recomputation started from the last
// effective status, the adapter could not come back from INACTIVE as it does at the end.
TEST_F(AdapterBaseTest, ValueChangeRecomputationUsesStoredDeviceStatus) {
    addValue(ownId);
    auto adapter = makeAdapter(ownId, Status::READ_ONLY);
    Status answer = Status::READ_WRITE;
    // The answer is captured by reference, so the test can change what the constraint says between
    // two recomputations.
    adapter->setStatusConstraintByValuesFunction([&answer](const PropertyValues::Transaction&) { return answer; },
                                                 {}, values);
    adapter->updateStatusDeviceChanged(std::nullopt, transaction);
    EXPECT_EQ(adapter->getStatus(transaction), Status::READ_ONLY);
    // READ_ONLY from the device and WRITE_ONLY from the constraint have no bit in common, so the
    // result is INACTIVE.
    answer = Status::WRITE_ONLY;
    adapter->updateStatusValueChanged(transaction);
    EXPECT_EQ(adapter->getStatus(transaction), Status::INACTIVE);
    answer = Status::READ_ONLY;
    adapter->updateStatusValueChanged(transaction);
    EXPECT_EQ(adapter->getStatus(transaction), Status::READ_ONLY);
    // The single call comes from updateStatusDeviceChanged; the two value recomputations add none.
    EXPECT_EQ(statusFunctionCalls, 1);
}

TEST_F(AdapterBaseTest, WithoutStatusFunctionDeviceChangeKeepsEverything) {
    auto value = addValue(ownId);
    auto adapter = std::make_shared<Adapter>(ownId, nullptr);
    // setStatus replaces the effective status directly and leaves the stored device status alone,
    // which the last step of this test relies on.
    adapter->setStatus(Status::READ_WRITE, transaction);
    value->setCurrentValue(loaded(7));
    int announced = 0;
    // Connected after setStatus, so the counter covers just the two device changes that follow.
    adapter->statusChangedSignal.connect([&announced](unsigned long, Status) { ++announced; });

    adapter->updateStatusDeviceChanged(core::DeviceType(0), transaction);
    adapter->updateStatusDeviceChanged(std::nullopt, transaction);
    EXPECT_EQ(adapter->getStatus(transaction), Status::READ_WRITE);
    EXPECT_EQ(value->getCurrentValue(), loaded(7));
    EXPECT_EQ(announced, 0);
    // Without a status function the answer is inactive for a given type and for none, although the
    // current status is READ_WRITE.
    EXPECT_FALSE(adapter->isActiveForDeviceType(core::DeviceType(0)));
    EXPECT_FALSE(adapter->isActiveForDeviceType(std::nullopt));

    // Its device status stayed 0, so a recomputation can only make it inactive.
    adapter->updateStatusValueChanged(transaction);
    EXPECT_EQ(adapter->getStatus(transaction), Status::INACTIVE);
}

TEST_F(AdapterBaseTest, ActiveForDeviceTypeAsksTheStatusFunctionAndChangesNothing) {
    const core::DeviceType active(1);
    // Comparing an empty optional with a device type yields false, so the call without a type
    // falls through to INACTIVE.
    auto adapter = std::make_shared<Adapter>(ownId, [active](const std::optional<core::DeviceType>& type) {
        return type == active ? Status::READ_ONLY : Status::INACTIVE;
    });
    EXPECT_TRUE(adapter->isActiveForDeviceType(active));
    EXPECT_FALSE(adapter->isActiveForDeviceType(core::DeviceType(2)));
    EXPECT_FALSE(adapter->isActiveForDeviceType(std::nullopt));
    // Asking about a device type is a pure question: even after the positive answer the adapter
    // keeps its initial status.
    EXPECT_EQ(adapter->getStatus(transaction), Status::INACTIVE);
}

TEST_F(AdapterBaseTest, SettingTheCurrentStatusDoesNothing) {
    auto value = addValue(ownId);
    recordValueChanges();
    auto adapter = makeAdapter(ownId);
    // A new adapter is already inactive, so this call changes nothing either. The value is stored
    // after it, directly through the store entry.
    adapter->setStatus(Status::INACTIVE, transaction);
    value->setCurrentValue(loaded(3));
    events.clear();
    // A change to a status that is not readable resets the cached value. Repeating the current
    // status must return before that step, or the 3 would be lost.
    adapter->setStatus(Status::INACTIVE, transaction);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(value->getCurrentValue(), loaded(3));
}

// Leaving a readable status clears the cache first and announces second, so a status slot that
// looks at the store no longer finds a value that may not be read.
TEST_F(AdapterBaseTest, StatusThatIsNotReadableResetsTheValueBeforeAnnouncing) {
    struct Case {
        Status next;
        bool resets;
    };
    const std::vector<Case> cases{
        {Status::INACTIVE, true},
        {Status::WRITE_ONLY, true},
        {Status::READ_ONLY, false},
    };
    auto value = addValue(ownId);
    recordValueChanges();
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.next));
        // Each round needs a new adapter at INACTIVE, so that going to READ_WRITE and then to the
        // tested status are both real changes.
        auto adapter = makeAdapter(ownId);
        adapter->setStatus(Status::READ_WRITE, transaction);
        value->setCurrentValue(loaded(5));
        // Drops the entries caused by the preparation, so the log holds just the effects of the
        // next setStatus.
        events.clear();

        adapter->setStatus(c.next, transaction);
        std::vector<std::string> expected;
        // For WRITE_ONLY the log is a value event followed by a status event. For READ_ONLY the
        // status event stands alone and the 5 stays cached.
        if (c.resets) {
            expected.push_back(valueEvent(ownId));
        }
        expected.push_back(statusEvent(ownId, c.next));
        EXPECT_EQ(events, expected);
        EXPECT_EQ(value->getCurrentValue().has_value(), !c.resets);
        EXPECT_EQ(adapter->getStatus(transaction), c.next);
    }
}

// setStatus is re-entered while it resets the value. The outer call must read the status again
// before it announces, or slots would hear WRITE_ONLY last while the adapter is READ_ONLY.
TEST_F(AdapterBaseTest, StatusSignalCarriesTheStatusReadAgain) {
    auto value = addValue(ownId);
    auto adapter = makeAdapter(ownId);
    adapter->setStatus(Status::READ_WRITE, transaction);
    value->setCurrentValue(loaded(5));
    // A store slot that makes the property readable again while its reset is announced.
    values->propertyValueChangedSignal.connect(
        [&adapter, this](unsigned long index, const PropertyValues::Transaction& passed) {
            // Limited to the adapter's own property. The nested status is readable, so it causes
            // no further reset and the recursion ends here.
            if (index == ownId.getInternalId()) {
                adapter->setStatus(Status::READ_ONLY, passed);
            }
        });
    events.clear();

    adapter->setStatus(Status::WRITE_ONLY, transaction);
    // The first entry comes from the nested call and the second from the outer one, which
    // announces what it finds stored instead of the WRITE_ONLY it was given.
    EXPECT_EQ(events, (std::vector<std::string>{statusEvent(ownId, Status::READ_ONLY),
                                                statusEvent(ownId, Status::READ_ONLY)}));
    EXPECT_EQ(adapter->getStatus(transaction), Status::READ_ONLY);
}

TEST_F(AdapterBaseTest, ConstraintFollowsItsSourcesOnly) {
    auto own = addValue(ownId);
    auto source = addValue(sourceId);
    auto other = addValue(otherId);
    // Both source adapters have no status function and stay inactive, so status queries cannot
    // load them. Their values change only through the direct writes below.
    auto sourceAdapter = std::make_shared<Adapter>(sourceId, nullptr);
    auto otherAdapter = std::make_shared<Adapter>(otherId, nullptr);
    auto adapter = makeAdapter(ownId);
    adapter->updateStatusDeviceChanged(std::nullopt, transaction);
    ASSERT_EQ(adapter->getStatus(transaction), Status::READ_WRITE);

    int firstCalls = 0;
    // Holds an address for comparison: the constraint must run on the same transaction data that
    // the fixture's transaction uses.
    const PropertyValues::TransactionData* seen = nullptr;
    adapter->setStatusConstraintByValuesFunction(
        [&](const PropertyValues::Transaction& passed) {
            ++firstCalls;
            seen = passed.getData().get();
            const auto plugged = passed.getValue<int>(sourceId);
            // An unloaded source, a failed read and a value other than 1 all switch the adapter
            // off.
            return plugged && plugged->isOk() && plugged->getValue() == 1 ? Status::READ_WRITE : Status::INACTIVE;
        },
        {sourceAdapter}, values);
    // Installing computes nothing.
    EXPECT_EQ(firstCalls, 0);
    // The source is still empty, so the new constraint would answer INACTIVE. The old status
    // stands until a source changes or an update is requested.
    EXPECT_EQ(adapter->getStatus(transaction), Status::READ_WRITE);

    other->setCurrentValue(loaded(1));
    EXPECT_EQ(firstCalls, 0);
    source->setCurrentValue(loaded(2));
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(seen, transaction.getData().get());
    EXPECT_EQ(adapter->getStatus(transaction), Status::INACTIVE);
    source->setCurrentValue(loaded(1));
    EXPECT_EQ(adapter->getStatus(transaction), Status::READ_WRITE);

    // A second constraint replaces function, sources and subscription.
    int secondCalls = 0;
    adapter->setStatusConstraintByValuesFunction(
        [&secondCalls](const PropertyValues::Transaction&) {
            ++secondCalls;
            return Status::READ_ONLY;
        },
        {otherAdapter}, values);
    source->setCurrentValue(loaded(3));
    // The two calls stem from the source values 2 and 1. The later 3 no longer reaches the first
    // constraint, as its subscription went away with the replacement.
    EXPECT_EQ(firstCalls, 2);
    EXPECT_EQ(secondCalls, 0);
    // Replacing a constraint computes nothing either, so the result of the first one survives
    // until the new source changes.
    EXPECT_EQ(adapter->getStatus(transaction), Status::READ_WRITE);
    other->setCurrentValue(loaded(2));
    EXPECT_EQ(secondCalls, 1);
    EXPECT_EQ(adapter->getStatus(transaction), Status::READ_ONLY);
    // Status queries load the constraint's sources, not the adapter's own value.
    EXPECT_FALSE(own->getCurrentValue().has_value());
}

// The store outlives the adapter, so a subscription holding a shared pointer would keep the
// adapter and its constraint running for as long as the store exists.
TEST_F(AdapterBaseTest, ConstraintSubscriptionDoesNotKeepTheAdapterAlive) {
    auto source = addValue(sourceId);
    addValue(ownId);
    auto sourceAdapter = std::make_shared<Adapter>(sourceId, nullptr);
    auto adapter = makeAdapter(ownId);
    int constraintCalls = 0;
    adapter->setStatusConstraintByValuesFunction(
        [&constraintCalls](const PropertyValues::Transaction&) {
            ++constraintCalls;
            return Status::READ_WRITE;
        },
        {sourceAdapter}, values);
    source->setCurrentValue(loaded(1));
    ASSERT_EQ(constraintCalls, 1);

    std::weak_ptr<Adapter> watcher = adapter;
    adapter.reset();
    // The test held the last owning pointer. An adapter still alive here would mean that the
    // subscription owns it.
    EXPECT_TRUE(watcher.expired());
    events.clear();
    source->setCurrentValue(loaded(2));
    // The source change after the adapter's end must find no slot to run, so the count stays at
    // the one call made earlier.
    EXPECT_EQ(constraintCalls, 1);
    EXPECT_TRUE(events.empty());
}

TEST_F(AdapterBaseTest, QueriesTouchSourcesInOrderAndAnswerFromTheCache) {
    addValue(ownId);
    auto first = addValue(sourceId);
    auto second = addValue(otherId);
    auto firstAdapter = std::make_shared<Adapter>(sourceId, Adapter::fixedStatus(Status::READ_ONLY));
    auto secondAdapter = std::make_shared<Adapter>(otherId, Adapter::fixedStatus(Status::READ_ONLY));
    // Sources must be readable before the queries, because an adapter that is not readable does
    // not refresh and its hook would stay silent.
    firstAdapter->updateStatusDeviceChanged(std::nullopt, transaction);
    secondAdapter->updateStatusDeviceChanged(std::nullopt, transaction);
    std::vector<std::string> touched;
    firstAdapter->setRefreshHook([&touched](const PropertyValues::Transaction&) { touched.push_back("first"); });
    secondAdapter->setRefreshHook([&touched](const PropertyValues::Transaction&) { touched.push_back("second"); });

    auto adapter = makeAdapter(ownId);
    int constraintCalls = 0;
    adapter->setStatusConstraintByValuesFunction(
        [&constraintCalls](const PropertyValues::Transaction&) {
            ++constraintCalls;
            return Status::READ_ONLY;
        },
        {firstAdapter, secondAdapter}, values);
    adapter->updateStatusDeviceChanged(std::nullopt, transaction);
    // Evaluating the constraint does not itself load the sources; the hooks are already installed,
    // yet the log further down has no entries from this update.
    ASSERT_EQ(constraintCalls, 1);
    ASSERT_EQ(statusFunctionCalls, 1);

    // Nothing is cached in the sources, so every query loads them again, in list order.
    EXPECT_TRUE(adapter->isReadable(transaction));
    EXPECT_FALSE(adapter->isWritable(transaction));
    EXPECT_EQ(adapter->getStatus(transaction), Status::READ_ONLY);
    // Three queries times two sources gives six entries. A hook records the refresh but no read is
    // scripted, so the sources remain empty.
    EXPECT_EQ(touched, (std::vector<std::string>{"first", "second", "first", "second", "first", "second"}));
    // Without a change in a source there is no reason to recompute, so the three queries answer
    // from the stored status.
    EXPECT_EQ(constraintCalls, 1);
    EXPECT_EQ(statusFunctionCalls, 1);
    EXPECT_FALSE(first->getCurrentValue().has_value());
    EXPECT_FALSE(second->getCurrentValue().has_value());
}

// A status query can have side effects: it may load a source, and the resulting change may alter
// the status before the query returns.
TEST_F(AdapterBaseTest, QueryLoadsAConstraintSourceWhoseChangeUpdatesTheStatus) {
    addValue(ownId);
    addValue(sourceId);
    auto sourceAdapter = std::make_shared<Adapter>(sourceId, Adapter::fixedStatus(Status::READ_ONLY));
    sourceAdapter->updateStatusDeviceChanged(std::nullopt, transaction);
    sourceAdapter->scriptRead(loaded(1));
    auto adapter = makeAdapter(ownId);
    adapter->setStatusConstraintByValuesFunction(
        [this](const PropertyValues::Transaction& passed) {
            const auto plugged = passed.getValue<int>(sourceId);
            return plugged && plugged->isOk() && plugged->getValue() == 1 ? Status::READ_WRITE : Status::INACTIVE;
        },
        {sourceAdapter}, values);
    // The source is empty at this point, so the constraint yields INACTIVE and the device's
    // READ_WRITE is masked out.
    adapter->updateStatusDeviceChanged(std::nullopt, transaction);
    // The source is not loaded yet; the query loads it, and its change recomputes the status before the answer.
    EXPECT_EQ(adapter->getStatus(transaction), Status::READ_WRITE);
    EXPECT_EQ(sourceAdapter->getRefreshCount(), 1);
}

TEST_F(AdapterBaseTest, ValueAsStringTouchesTheAdapterFirst) {
    addValue(ownId);
    auto adapter = makeAdapter(ownId, Status::READ_ONLY);
    adapter->updateStatusDeviceChanged(std::nullopt, transaction);
    adapter->scriptRead(loaded(42));
    EXPECT_EQ(adapter->getValueAsString(transaction), "42");
    EXPECT_EQ(adapter->getRefreshCount(), 1);
    EXPECT_EQ(adapter->getValueAsString(transaction), "42");
    // The first call loads 42 because nothing is cached. The second finds it and starts no further
    // refresh.
    EXPECT_EQ(adapter->getRefreshCount(), 1);
}

TEST_F(AdapterBaseTest, ValidatorBookkeeping) {
    auto adapter = makeAdapter(ownId);
    auto watchesOwnAndTwo = std::make_shared<StubValidator>(std::set<PropertyId>{ownId, sourceId, otherId}, values);
    auto watchesOne = std::make_shared<StubValidator>(std::set<PropertyId>{sourceId}, values);
    adapter->addDependencyValidator(watchesOwnAndTwo);
    adapter->addDependencyValidator(watchesOne);
    // Attached a second time on purpose: the list keeps duplicates and attach order, as the three
    // entries checked below show.
    adapter->addDependencyValidator(watchesOwnAndTwo);

    // The adapter's own id is left out and the repeated ids merge, since the result is a set.
    EXPECT_EQ(adapter->getValidationDependencyPropertyIds(), (std::set<PropertyId>{sourceId, otherId}));
    ASSERT_EQ(adapter->getDependencyValidators().size(), 3U);
    EXPECT_EQ(adapter->getDependencyValidators()[0].get(), watchesOwnAndTwo.get());
    EXPECT_EQ(adapter->getDependencyValidators()[1].get(), watchesOne.get());
    EXPECT_EQ(adapter->getDependencyValidators()[2].get(), watchesOwnAndTwo.get());
    EXPECT_TRUE(adapter->getValueDependencyValidationResults().empty());

    const auto warning = RankedValidationResult::createWarning("Check!", "warned");
    watchesOwnAndTwo->setValidationResult(warning);
    auto results = adapter->getValueDependencyValidationResults();
    // OK results are left out. The warning appears twice because its validator is attached twice.
    ASSERT_EQ(results.size(), 2U);
    EXPECT_EQ(results[0].getResult(), warning.getResult());
    EXPECT_EQ(results[1].getResult(), warning.getResult());

    const auto notReady = RankedValidationResult::createDataForValidationNotReady("not loaded");
    watchesOne->setValidationResult(notReady);
    results = adapter->getValueDependencyValidationResults();
    ASSERT_EQ(results.size(), 3U);
    // Results follow attach order, so the validator in the middle lands at index 1, between the
    // two warnings.
    EXPECT_EQ(results[1].getResult(), notReady.getResult());
    EXPECT_EQ(results[1].getErrorRank(), RankedValidationResult::ErrorRank::DATA_NOT_READY);

    const auto error = RankedValidationResult::createError("Invalid!", "refused");
    watchesOwnAndTwo->setValidationResult(error);
    watchesOne->setValidationResult(RankedValidationResult::createOk());
    results = adapter->getValueDependencyValidationResults();
    // An error does not end the collection: both entries of the doubly attached validator are
    // reported, while the one back at OK drops out.
    ASSERT_EQ(results.size(), 2U);
    EXPECT_EQ(results[0].getResult(), error.getResult());
    EXPECT_EQ(results[0].getErrorRank(), RankedValidationResult::ErrorRank::ERROR);
}

TEST_F(AdapterBaseTest, SubsidiaryIdsAreASet) {
    auto adapter = makeAdapter(ownId);
    adapter->addSubsidiaryAdaptersPropertyId(sourceId);
    adapter->addSubsidiaryAdaptersPropertyId(sourceId);
    adapter->addSubsidiaryAdaptersPropertyId(otherId);
    EXPECT_EQ(adapter->getSubsidiaryAdaptersPropertyIds(), (std::set<PropertyId>{sourceId, otherId}));
    // Removing an id that was not added has no effect. The next line removes an id added twice,
    // and one removal is enough because the set does not count additions.
    adapter->removeSubsidiaryAdaptersPropertyId(ownId);
    adapter->removeSubsidiaryAdaptersPropertyId(sourceId);
    EXPECT_EQ(adapter->getSubsidiaryAdaptersPropertyIds(), (std::set<PropertyId>{otherId}));
}

} // namespace
