/*
 * Checks the store that holds property values: which ids it knows, how a change to a stored value
 * is announced, and how it is noted in the current transaction. A change travels from the value's
 * own signal through the store to propertyValueChangedSignal, where the fixture collects it, and
 * the id lands in the changed set that copies of a transaction handle share. Tests change values
 * through a handle or directly on the value object, and both take that path. Handles also hold the
 * value lock and keep the store alive, so the scopes and resets matter.
 */
#include "properties/propertyvalue.h"
#include "properties/propertyvalues.h"

#include "core/properties/valuetesthelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>
#include <type_traits>
#include <vector>

namespace ZAST_UNITY_ID {

using core::PropertyId;
using core::PropertyValue;
using core::PropertyValues;
using core::VoidResult;
using valuetest::loaded;
using valuetest::testId;

static_assert(!std::is_default_constructible_v<PropertyValues>, "made only by createInstance");
static_assert(!std::is_copy_constructible_v<PropertyValues>);
// The trait is false because the base destructor is not accessible from outside. StubValue can
// still be destroyed, since make_shared remembers the concrete type it built.
static_assert(!std::is_destructible_v<core::PropertyValueBase>, "destroyed only as its concrete type");

// Records which virtual operation the store reached.
class StubValue : public core::PropertyValueBase {
public:
    using PropertyValueBase::PropertyValueBase;

    void resetValue() override { calls.push_back("resetValue"); }
    // The fixed answers differ from what a handle gives for an absent id (false, ok, an empty
    // text, false), so a test can tell a forwarded call from a default.
    bool hasValueResult() const override {
        calls.push_back("hasValueResult");
        return true;
    }
    VoidResult getValidationResult() const override {
        calls.push_back("getValidationResult");
        return VoidResult::createError("Stub!", "stub detail");
    }
    std::string getValueAsString() const override {
        calls.push_back("getValueAsString");
        return "stub text";
    }
    bool valueEquals(const PropertyValueBase* other) const override {
        calls.push_back("valueEquals");
        comparedWith = other;
        return true;
    }

    mutable std::vector<std::string> calls;
    // Operand of the last valueEquals call, which shows which of the two ids was the receiver and
    // which the argument.
    mutable const PropertyValueBase* comparedWith = nullptr;
};

std::shared_ptr<PropertyValue<int>> makeIntValue(PropertyId id) {
    return std::make_shared<PropertyValue<int>>(id, nullptr);
}

// One emission of the store's signal. The data pointer serves for identity comparison alone, since
// it may dangle once the transaction has ended.
struct Announcement {
    unsigned long registryIndex;
    const PropertyValues::TransactionData* data; // not owned, so the lock is not kept
};

// Collects what the store announces.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The slot runs inside the call that changes the value, so a test can read the
        // announcements right after it without waiting.
        values->propertyValueChangedSignal.connect(
            [this](unsigned long registryIndex, const PropertyValues::Transaction& transaction) {
                announcements.push_back({registryIndex, transaction.getData().get()});
            });
    }

    std::shared_ptr<PropertyValues> values = PropertyValues::createInstance();
    std::vector<Announcement> announcements;
};

// A second value under a known id is ignored and does not replace the first: the store neither
// returns it nor connects to its signal.
TEST_F(StoreTest, AddPropertyKeepsTheFirstValueOfAnId) {
    const auto id = testId("STORE_FIRST");
    const auto first = makeIntValue(id);
    const auto second = makeIntValue(id);
    values->addProperty(first);
    values->addProperty(second);
    EXPECT_EQ(second->valueChangedSignal.num_slots(), 0u);

    const auto transaction = values->createTransaction();
    EXPECT_EQ(transaction.getPropertyValue(id), first.get());
    second->setCurrentValue(loaded(2));
    EXPECT_TRUE(announcements.empty());
    EXPECT_TRUE(transaction.getPropertiesChanged().empty());

    // The value object is changed directly here, yet the open transaction lists the id, because
    // the store notes changes that arrive by signal.
    first->setCurrentValue(loaded(1));
    ASSERT_EQ(announcements.size(), 1u);
    EXPECT_EQ(announcements[0].registryIndex, id.getInternalId());
    EXPECT_EQ(announcements[0].data, transaction.getData().get());
    EXPECT_EQ(transaction.getPropertiesChanged(), std::set<PropertyId>{id});
}

TEST_F(StoreTest, GetPropertyIdsListsTheStoredIds) {
    const auto a = testId("STORE_IDS_A");
    const auto b = testId("STORE_IDS_B");
    EXPECT_TRUE(values->getPropertyIds().empty());
    values->addProperty(makeIntValue(b));
    values->addProperty(makeIntValue(a));
    EXPECT_EQ(values->getPropertyIds(), (std::set<PropertyId>{a, b}));
    values->removeProperty(a);
    EXPECT_EQ(values->getPropertyIds(), std::set<PropertyId>{b});
}

// Removal clears the value's whole signal, including slots the store did not connect. Code that
// keeps a removed value has to connect again to hear of changes.
TEST_F(StoreTest, RemovePropertyDisconnectsEverySlotOfTheValue) {
    const auto id = testId("STORE_REMOVE");
    const auto kept = testId("STORE_REMOVE_KEPT");
    const auto value = makeIntValue(id);
    values->addProperty(value);
    values->addProperty(makeIntValue(kept));
    int otherSlotCalls = 0;
    value->valueChangedSignal.connect([&](unsigned long) { ++otherSlotCalls; });

    values->removeProperty(testId("STORE_REMOVE_NEVER_ADDED"));
    // Two slots: the store's own and the counter above. Removing an id that was never added leaves
    // both, and the stored ids, alone.
    EXPECT_EQ(value->valueChangedSignal.num_slots(), 2u);
    EXPECT_EQ(values->getPropertyIds(), (std::set<PropertyId>{id, kept}));

    values->removeProperty(id);
    EXPECT_EQ(value->valueChangedSignal.num_slots(), 0u);
    const auto transaction = values->createTransaction();
    EXPECT_EQ(transaction.getPropertyValue(id), nullptr);
    value->setCurrentValue(loaded(5));
    EXPECT_EQ(otherSlotCalls, 0);
    EXPECT_TRUE(announcements.empty());
    EXPECT_TRUE(transaction.getPropertiesChanged().empty());
}

TEST_F(StoreTest, ChangedSetListsEachChangedValueOnce) {
    const auto twice = testId("STORE_CHANGED_TWICE");
    const auto back = testId("STORE_CHANGED_BACK");
    const auto untouched = testId("STORE_UNTOUCHED");
    for (const auto& id : {twice, back, untouched}) {
        values->addProperty(makeIntValue(id));
    }
    {
        const auto transaction = values->createTransaction();
        transaction.setValue(twice, loaded(1));
        transaction.setValue(twice, loaded(2));
        transaction.setValue(back, loaded(7));
        // The value is back where it started, but the set records that a change happened and does
        // not compare start and end states.
        transaction.resetValue(back);
        EXPECT_EQ(transaction.getPropertiesChanged(), (std::set<PropertyId>{twice, back}));
        // Two changes to each of two ids make four announcements, while the set keeps two entries.
        EXPECT_EQ(announcements.size(), 4u);
    }
    // A new transaction starts with an empty set.
    const auto next = values->createTransaction();
    EXPECT_TRUE(next.getPropertiesChanged().empty());
    EXPECT_EQ(next.getValue<int>(twice), loaded(2));
}

TEST_F(StoreTest, CopiesOfAHandleShareOneChangedSet) {
    const auto id = testId("STORE_SHARED");
    values->addProperty(makeIntValue(id));
    const auto transaction = values->createTransaction();
    const auto copy = transaction;
    copy.setValue(id, loaded(3));
    EXPECT_EQ(transaction.getData(), copy.getData());
    EXPECT_EQ(transaction.getPropertiesChanged(), std::set<PropertyId>{id});
}

TEST_F(StoreTest, AnUnmappedIndexIsAnnouncedButNotRecorded) {
    const auto unmapped = std::numeric_limits<unsigned long>::max();
    {
        const auto transaction = values->createTransaction();
        // Calls the handler directly with an index for which this empty store has no property. The
        // signal still fires with the current transaction, but there is no id to put in the
        // changed set.
        values->onPropertyValueChanged(unmapped);
        ASSERT_EQ(announcements.size(), 1u);
        EXPECT_EQ(announcements[0].registryIndex, unmapped);
        EXPECT_EQ(announcements[0].data, transaction.getData().get());
        EXPECT_TRUE(transaction.getPropertiesChanged().empty());
    }
    // Without a current transaction the handle is empty.
    const auto id = testId("STORE_NO_TRANSACTION");
    values->onPropertyValueChanged(id.getInternalId());
    ASSERT_EQ(announcements.size(), 2u);
    EXPECT_EQ(announcements[1].registryIndex, id.getInternalId());
    EXPECT_EQ(announcements[1].data, nullptr);
}

TEST_F(StoreTest, ValueLockIsReleasedWhenTheLastCopyGoes) {
    auto transaction = values->createTransaction();
    auto copy = transaction;
    std::atomic<bool> opened{false};
    std::thread other([&] {
        const auto second = values->createTransaction();
        opened = true;
    });
    // The pause gives a lock released too early time to show. A slow thread cannot cause a false
    // failure, since the flag is expected to be still unset; the final check follows a join.
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };

    pause();
    EXPECT_FALSE(opened);
    // Assigning an empty handle gives up this one's share of the lock.
    transaction = PropertyValues::Transaction();
    pause();
    EXPECT_FALSE(opened) << "one copy still holds the lock";
    copy = PropertyValues::Transaction();
    other.join();
    EXPECT_TRUE(opened);
}

TEST_F(StoreTest, TheStoreLivesAsLongAsItsTransactions) {
    const auto id = testId("STORE_LIFETIME");
    const auto value = makeIntValue(id);
    values->addProperty(value);
    std::weak_ptr<PropertyValues> weak = values;
    auto transaction = values->createTransaction();
    // From here the open transaction alone keeps the store alive, and changes are still recorded.
    values.reset();
    ASSERT_FALSE(weak.expired());
    transaction.setValue(id, loaded(1));
    EXPECT_EQ(transaction.getPropertiesChanged(), std::set<PropertyId>{id});
    transaction = PropertyValues::Transaction();
    EXPECT_TRUE(weak.expired());
    // A value that outlives its store no longer reaches it.
    value->setCurrentValue(loaded(2));
    EXPECT_EQ(value->getCurrentValue(), loaded(2));
}

TEST_F(StoreTest, ForwardingOperationsReachTheStoredValue) {
    const auto id = testId("STORE_FORWARD");
    const auto otherId = testId("STORE_FORWARD_OTHER");
    const auto stub = std::make_shared<StubValue>(id);
    const auto other = std::make_shared<StubValue>(otherId);
    values->addProperty(stub);
    values->addProperty(other);
    const auto transaction = values->createTransaction();

    transaction.resetValue(id);
    EXPECT_TRUE(transaction.hasValueResult(id));
    const auto validation = transaction.getPropertyValidationResult(id);
    EXPECT_EQ(validation.getGeneralErrorMessage(), "Stub!");
    EXPECT_EQ(transaction.getValueAsString(id), "stub text");
    // The first id selects the value that compares, the second supplies the operand: the stub gets
    // the call and the other value is merely passed in.
    EXPECT_TRUE(transaction.areValuesEqual(id, otherId));
    EXPECT_EQ(stub->calls, (std::vector<std::string>{"resetValue", "hasValueResult", "getValidationResult",
                                                     "getValueAsString", "valueEquals"}));
    EXPECT_EQ(stub->comparedWith, other.get());
    EXPECT_TRUE(other->calls.empty());
}

TEST_F(StoreTest, ForwardingOperationsTolerateAnAbsentId) {
    const auto id = testId("STORE_ABSENT_STORED");
    const auto absent = testId("STORE_ABSENT");
    const auto stub = std::make_shared<StubValue>(id);
    values->addProperty(stub);
    const auto transaction = values->createTransaction();

    transaction.resetValue(absent);
    EXPECT_EQ(transaction.getPropertyValue(absent), nullptr);
    EXPECT_FALSE(transaction.hasValueResult(absent));
    EXPECT_TRUE(transaction.getPropertyValidationResult(absent).isOk());
    EXPECT_EQ(transaction.getValueAsString(absent), "");
    EXPECT_FALSE(transaction.areValuesEqual(absent, id));
    EXPECT_FALSE(transaction.areValuesEqual(id, absent));
    // Even the same absent id is not equal to itself: both sides must be stored before values are
    // compared.
    EXPECT_FALSE(transaction.areValuesEqual(absent, absent));
    EXPECT_EQ(transaction.getValue<int>(absent), core::OptionalResult<int>());
    // Setting an absent id does not create it: there is no announcement and no entry in the
    // changed set.
    transaction.setValue(absent, loaded(1));
    EXPECT_TRUE(stub->calls.empty());
    EXPECT_TRUE(announcements.empty());
    EXPECT_TRUE(transaction.getPropertiesChanged().empty());
}

// A default-constructed handle belongs to no store, and its lookups answer as they do for an
// absent id.
TEST(StoreHandle, AnEmptyHandleAnswersEmpty) {
    const PropertyValues::Transaction empty;
    const auto id = testId("STORE_EMPTY_HANDLE");
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.getPropertyValue(id), nullptr);
    EXPECT_FALSE(empty.hasValueResult(id));
    EXPECT_TRUE(empty.getPropertiesChanged().empty());
    EXPECT_EQ(empty.getValue<int>(id), core::OptionalResult<int>());
}

} // namespace
