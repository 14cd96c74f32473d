/*
 * Tests the hub that ties together stored values, adapters, address ranges and a task manager.
 * Registering a property stores its value, maps the adapter's ranges, registers the adapter and
 * connects its signals. Those signals record into the open transaction, and when it ends a summary
 * is produced, which the tests read after closing an inner scope. Applying a device type updates
 * the adapters' statuses in a transaction of its own, and the base refresh touches nothing before
 * that. The last tests load values against a time limit.
 */
#include "properties/properties.h"

#include "connection/resultdeviceinfo.h"
#include "core/properties/hubtesthelpers.h"
#include "properties/propertyvalue.h"
#include "properties/taskmanagerdirect.h"
#include "support/stubvalidator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace ZAST_UNITY_ID {

using namespace hubtest;
using core::PropertyValue;
using core::VoidResult;
using testsupport::StubValidator;
using valuetest::testId;
using Ids = std::set<PropertyId>;

using HubManagers = HubTest;

TEST_F(HubManagers, ModeZeroMakesTheStoreAndADirectManagerWithItsOwnNotifier) {
    ASSERT_NE(hub->getPropertyValues(), nullptr);
    auto* manager = hub->getTaskManager();
    ASSERT_NE(dynamic_cast<core::TaskManagerDirect*>(manager), nullptr);
    ASSERT_NE(manager->getProgressNotifier(), nullptr);
    EXPECT_EQ(hub->getCommunicationProgressNotifier(), manager->getProgressNotifier());
    // The one slot is the hub's own listener, through which raw writes invalidate values.
    EXPECT_EQ(manager->wildWriteFinishedSignal.num_slots(), 1U);
    EXPECT_EQ(hub->getMode(manager), 0U);
    // A null manager is reported as mode 0, not as an error.
    EXPECT_EQ(hub->getMode(nullptr), 0U);
    EXPECT_TRUE(hub->getDeviceType() == std::nullopt);
    EXPECT_TRUE(hub->getPropertyAdapters().empty());

    // Asking for the mode already in force succeeds and keeps the manager object, so pointers to
    // it stay valid.
    EXPECT_TRUE(hub->setNonexclusiveMode(0).isOk());
    EXPECT_EQ(hub->getTaskManager(), manager);

    // Every later manager reports on the same notifier and invalidates through the hub.
    const auto later = hub->createNewTaskManager(0);
    EXPECT_NE(later.get(), manager);
    EXPECT_EQ(later->getProgressNotifier(), manager->getProgressNotifier());
    EXPECT_EQ(later->wildWriteFinishedSignal.num_slots(), 1U);
}

// Uses the indicator's use count as a probe: the test holds one reference and the model two. After
// deletion through the base pointer the count falls to 1, which needs the derived part to be
// destroyed too.
TEST(HubLifetime, AModelDeletedThroughItsBaseRunsItsOwnDestructor) {
    static_assert(std::has_virtual_destructor_v<core::Properties>);
    const auto indicator = std::make_shared<testsupport::SettableMainThreadIndicator>();
    std::unique_ptr<core::Properties> model = std::make_unique<testsupport::TestHub>(nullptr, indicator);
    ASSERT_EQ(indicator.use_count(), 3); // the base's and the test hub's own
    model.reset();
    EXPECT_EQ(indicator.use_count(), 1);
}

TEST(HubLifetime, TheStoreAsksTheHubWhetherTheLinkIsLostWithoutKeepingItAlive) {
    // A default transaction and a store made without a hub have nobody to ask, and answer that the
    // link is not lost.
    EXPECT_FALSE(core::PropertyValues::Transaction().isConnectionLost());
    EXPECT_FALSE(core::PropertyValues::createInstance()->createTransaction().isConnectionLost());

    auto hub = testsupport::TestHub::createInstance();
    const auto values = hub->getPropertyValues();
    EXPECT_FALSE(values->createTransaction().isConnectionLost());
    hub->connectionLost = true;
    EXPECT_TRUE(values->createTransaction().isConnectionLost());
    EXPECT_TRUE(hub->createPropertiesTransaction().getValuesTransaction().isConnectionLost());

    // The store outlives the hub here. The weak pointer shows that the store did not keep the hub
    // alive, and the last check shows that the answer falls back to false although the flag was
    // true when the hub went away.
    const std::weak_ptr<testsupport::TestHub> gone = hub;
    hub.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(values->createTransaction().isConnectionLost());
}

using HubRegistration = HubTest;

TEST_F(HubRegistration, AddValueAdapterRunsStoreMapRegistryThenSignals) {
    const PropertyId id = testId("HUB_ORDER");
    std::optional<std::vector<bool>> seenWhileMapping;
    // Declared before the status function, which captures it by reference, and assigned before
    // registration makes the first status call.
    std::shared_ptr<TestAdapter<int>> adapter;
    auto status = [&](const std::optional<DeviceType>&) {
        // The status function doubles as a probe: mapping the ranges asks for the status, and the
        // first call notes how far registration has got. Later calls must not overwrite that, as
        // they could see a further stage.
        if (!seenWhileMapping) {
            seenWhileMapping = std::vector<bool>{hub->getPropertyValues()->getPropertyIds().contains(id),
                                                 hub->getPropertyAdapters().contains(id),
                                                 adapter->statusChangedSignal.num_slots() > 0};
        }
        return Status::READ_WRITE;
    };
    adapter = std::make_shared<TestAdapter<int>>(id, status);
    // The ranges must be set before registration, since addValueAdapter maps them during the call.
    adapter->setAddressRanges(range(0x10, 0x13));
    hub->addValueAdapter(std::make_shared<PropertyValue<int>>(id, nullptr), adapter);

    // While the ranges were mapped the value was stored, the adapter not yet registered nor connected.
    EXPECT_EQ(seenWhileMapping, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(hub->getPropertyAdapters().at(id), adapter);
    EXPECT_EQ(adapter->statusChangedSignal.num_slots(), 1U);
    EXPECT_EQ(adapter->writeFinishedSignal.num_slots(), 1U);
    EXPECT_EQ(adapter->touchRequestSignal.num_slots(), 1U);
    // The single address 0x12 lies within 0x10 to 0x13; touching part of a range is enough for a
    // conflict.
    EXPECT_EQ(hub->getMappedPropertiesInConflict({0x12, 0x12}, TYPE_A), Ids{id});
    // Registering computes no status.
    EXPECT_FALSE(hub->createPropertiesTransaction().isPropertyEnabled(id));
}

// Shows that the parts of a registration behave differently for a known id: the stored value and
// the registered adapter stay the first ones, while the second adapter's ranges and signals take
// effect. A status change it emits therefore still reaches the summary.
TEST_F(HubRegistration, ASecondRegistrationKeepsTheFirstPairButMapsAndConnectsTheNewAdapter) {
    const PropertyId id = testId("HUB_TWICE");
    auto firstValue = std::make_shared<PropertyValue<int>>(id, nullptr);
    auto firstAdapter = std::make_shared<TestAdapter<int>>(id, TestAdapter<int>::fixedStatus(Status::READ_WRITE));
    hub->addValueAdapter(firstValue, firstAdapter);
    auto secondAdapter = std::make_shared<TestAdapter<int>>(id, TestAdapter<int>::fixedStatus(Status::READ_WRITE));
    secondAdapter->setAddressRanges(range(0x40, 0x43));
    hub->addValueAdapter(std::make_shared<PropertyValue<int>>(id, nullptr), secondAdapter);

    EXPECT_EQ(hub->getPropertyAdapters().at(id), firstAdapter);
    EXPECT_EQ(hub->createPropertiesTransaction().getValuesTransaction().getPropertyValue(id), firstValue.get());
    EXPECT_EQ(hub->getMappedPropertiesInConflict({0x40, 0x43}, TYPE_B), Ids{id});
    {
        const auto transaction = hub->createPropertiesTransaction();
        secondAdapter->statusChangedSignal(id.getInternalId(), Status::READ_ONLY);
    }
    EXPECT_TRUE(lastSummary().statusChanged(id));
}

TEST_F(HubRegistration, AdapterSignalsRecordIntoTheOpenTransaction) {
    const PropertyId a = testId("HUB_SLOT_A");
    const PropertyId b = testId("HUB_SLOT_B");
    const PropertyId touched = testId("HUB_SLOT_TOUCHED");
    auto adapterA = hub->addTestProperty<int>(a);
    auto adapterB = hub->addTestProperty<int>(b);
    auto adapterTouched = hub->addTestProperty<int>(touched);
    // A retried device error: every touch would read again.
    adapterTouched->setRepeatedRead(
        valuetest::failed<int>("Read error!", "no response", &core::connection::INFO_NO_RESPONSE));
    hub->applyDeviceType(TYPE_A);

    // Outside a transaction and for an index that does not map, nothing is recorded.
    adapterA->statusChangedSignal(a.getInternalId(), Status::READ_ONLY);
    // No transaction is open, so the touch is lost rather than kept for the next one; the refresh
    // count stays 0.
    adapterA->touchRequestSignal(touched.getInternalId());
    EXPECT_EQ(adapterTouched->getRefreshCount(), 0);
    {
        const auto transaction = hub->createPropertiesTransaction();
        adapterA->statusChangedSignal(UNMAPPED_INDEX, Status::READ_ONLY);
        adapterA->writeFinishedSignal(UNMAPPED_INDEX, "Write error!", "");
        adapterA->touchRequestSignal(UNMAPPED_INDEX);
    }
    EXPECT_TRUE(lastSummary().isEmpty());

    {
        const auto transaction = hub->createPropertiesTransaction();
        adapterA->statusChangedSignal(a.getInternalId(), Status::READ_ONLY);
        // Two empty texts mean success, so A ends up among the written ids. The non-empty texts
        // for B on the next line put it among the write errors instead.
        adapterA->writeFinishedSignal(a.getInternalId(), "", "");
        adapterB->writeFinishedSignal(b.getInternalId(), "Write error!", "no acknowledge");
        // Two adapters ask for the same property within one transaction, and it is refreshed a
        // single time. The next transaction may refresh it again, which brings the count to 2.
        adapterA->touchRequestSignal(touched.getInternalId());
        adapterB->touchRequestSignal(touched.getInternalId());
    }
    EXPECT_EQ(lastSummary().getPropertiesStatusChanged(), Ids{a});
    EXPECT_EQ(lastSummary().getPropertiesValueWritten(), Ids{a});
    // The signal carries two texts and nothing more, so the expected result has a null third
    // argument.
    const std::map<PropertyId, VoidResult> errors{{b, VoidResult("Write error!", "no acknowledge", nullptr)}};
    EXPECT_EQ(lastSummary().getPropertiesLastWriteErrors(), errors);
    EXPECT_EQ(adapterTouched->getRefreshCount(), 1);

    // Once per transaction.
    {
        const auto transaction = hub->createPropertiesTransaction();
        adapterA->touchRequestSignal(touched.getInternalId());
    }
    EXPECT_EQ(adapterTouched->getRefreshCount(), 2);
}

TEST_F(HubRegistration, RemoveValueAdapterUnmapsDisconnectsAndErases) {
    const PropertyId id = testId("HUB_REMOVE");
    auto adapter = std::make_shared<TestAdapter<int>>(id, TestAdapter<int>::fixedStatus(Status::READ_WRITE));
    adapter->setAddressRanges(range(0x80, 0x83));
    int otherListenerCalls = 0;
    // A listener unknown to the hub, connected before registration. It makes the slot count 2 and
    // shows below that removal clears the whole signal, not just the hub's connection.
    adapter->statusChangedSignal.connect([&](unsigned long, Status) { ++otherListenerCalls; });
    hub->addValueAdapter(std::make_shared<PropertyValue<int>>(id, nullptr), adapter);
    ASSERT_EQ(hub->getMappedPropertiesInConflict({0x80, 0x80}, TYPE_A), Ids{id});

    // Removing an id that was never registered changes nothing, neither the registry nor the slots
    // of other adapters.
    hub->removeValueAdapter(testId("HUB_REMOVE_UNKNOWN"));
    EXPECT_EQ(hub->getPropertyAdapters().size(), 1U);
    EXPECT_EQ(adapter->statusChangedSignal.num_slots(), 2U);

    hub->removeValueAdapter(id);
    EXPECT_TRUE(hub->getPropertyAdapters().empty());
    EXPECT_TRUE(hub->getPropertyValues()->getPropertyIds().empty());
    EXPECT_TRUE(hub->getMappedPropertiesInConflict({0x80, 0x80}, TYPE_A).empty());
    // Every slot goes, also those of others.
    EXPECT_EQ(adapter->statusChangedSignal.num_slots(), 0U);
    EXPECT_EQ(adapter->writeFinishedSignal.num_slots(), 0U);
    EXPECT_EQ(adapter->touchRequestSignal.num_slots(), 0U);
    adapter->statusChangedSignal(id.getInternalId(), Status::READ_ONLY);
    EXPECT_EQ(otherListenerCalls, 0);
}

TEST_F(HubRegistration, DependencyValidatorGoesToEachWatchedAdapterInIdOrder) {
    // Ids sort as they were created.
    const PropertyId first = testId("HUB_VALIDATOR_1");
    // Created between the other two so that it sorts between them: the lookup then fails after the
    // first adapter was served and before the third is reached.
    const PropertyId missing = testId("HUB_VALIDATOR_2_MISSING");
    const PropertyId third = testId("HUB_VALIDATOR_3");
    auto adapterFirst = hub->addTestProperty<int>(first);
    auto adapterThird = hub->addTestProperty<int>(third);

    auto both = std::make_shared<StubValidator>(Ids{third, first}, hub->getPropertyValues());
    hub->addPropertyDependencyValidator(both);
    EXPECT_EQ(adapterFirst->getDependencyValidators(), std::vector<std::shared_ptr<core::PropertyDependencyValidator>>{both});
    EXPECT_EQ(adapterThird->getDependencyValidators(), std::vector<std::shared_ptr<core::PropertyDependencyValidator>>{both});
    // An adapter's dependency ids leave out its own: the validator watches both properties, and
    // the first adapter lists just the third.
    EXPECT_EQ(adapterFirst->getValidationDependencyPropertyIds(), Ids{third});

    auto withMissing = std::make_shared<StubValidator>(Ids{first, missing, third}, hub->getPropertyValues());
    EXPECT_THROW(hub->addPropertyDependencyValidator(withMissing), std::out_of_range);
    // What was added before the exception stays: the first adapter now has two validators, the
    // third still one.
    EXPECT_EQ(adapterFirst->getDependencyValidators().size(), 2U);
    EXPECT_EQ(adapterThird->getDependencyValidators().size(), 1U);
}

using HubDeviceType = HubTest;

TEST_F(HubDeviceType, ChangeRunsTheHookFirstThenEveryAdapterInIdOrderAndMarksTheTransaction) {
    const PropertyId first = testId("HUB_TYPE_1");
    const PropertyId second = testId("HUB_TYPE_2");
    // Registered in reverse, so that the order seen below can come from the ids and not from
    // registration.
    auto adapterSecond = hub->addTestProperty<int>(second, activeFor(TYPE_A));
    auto adapterFirst = hub->addTestProperty<int>(first, activeFor(TYPE_A));
    std::vector<std::string> order;
    hub->deviceTypeChangedHook = [&] {
        // The adapters become readable for TYPE_A once their status is computed. Finding the first
        // one unreadable proves that the hook runs before that, so a hook must not rely on the new
        // statuses.
        order.push_back(adapterFirst->isReadable(core::PropertyValues::Transaction()) ? "hook after status"
                                                                                     : "hook");
    };
    adapterFirst->statusChangedSignal.connect([&](unsigned long, Status) { order.push_back("first"); });
    adapterSecond->statusChangedSignal.connect([&](unsigned long, Status) { order.push_back("second"); });

    hub->applyDeviceType(TYPE_A);
    EXPECT_EQ(order, (std::vector<std::string>{"hook", "first", "second"}));
    EXPECT_EQ(hub->deviceTypeChanges, (std::vector<std::optional<DeviceType>>{TYPE_A}));
    EXPECT_EQ(hub->getDeviceType(), TYPE_A);
    EXPECT_TRUE(lastSummary().connectionChanged());
    EXPECT_EQ(lastSummary().getPropertiesStatusChanged(), (Ids{first, second}));

    const auto finished = hub->summaries.size();
    // Applying the same type again still runs a transaction, hence one more summary, but that
    // summary is empty and the hook is not called.
    hub->applyDeviceType(TYPE_A);
    EXPECT_EQ(hub->deviceTypeChanges.size(), 1U);
    EXPECT_EQ(hub->summaries.size(), finished + 1);
    EXPECT_TRUE(lastSummary().isEmpty());

    hub->applyDeviceType(std::nullopt);
    EXPECT_EQ(hub->deviceTypeChanges.back(), std::nullopt);
    EXPECT_TRUE(lastSummary().connectionChanged());
    // Going from no type to no type is no change either; the hook count stays at 2, one for TYPE_A
    // and one for clearing it.
    hub->applyDeviceType(std::nullopt);
    EXPECT_EQ(hub->deviceTypeChanges.size(), 2U);
}

// An id that is not versioned passes with any of the versions tried, while a versioned id missing
// from the hub's map is refused even at 9.9.9. A listed one needs at least its own version,
// compared from the major part down: 1.3.0 passes against 1.2.3 despite its smaller last part, and
// 0.9.9 fails despite its larger ones.
TEST_F(HubDeviceType, VersionedPropertyAllowed) {
    const PropertyId plain = testId("HUB_NOT_VERSIONED");
    const PropertyId versioned = core::PropertyId::getOrCreatePropertyId("TEST_VALUES_HUB_VERSIONED", "", true);
    const PropertyId unlisted = core::PropertyId::getOrCreatePropertyId("TEST_VALUES_HUB_UNLISTED", "", true);
    hub->versionedPropertyIds.emplace(versioned, core::Version(1, 2, 3));
    const std::vector<std::tuple<PropertyId, core::Version, bool>> cases{
        {plain, core::Version(0, 0, 0), true},         {unlisted, core::Version(9, 9, 9), false},
        {versioned, core::Version(1, 2, 3), true},     {versioned, core::Version(1, 2, 2), false},
        {versioned, core::Version(1, 3, 0), true},     {versioned, core::Version(0, 9, 9), false},
        {versioned, core::Version(2, 0, 0), true},
    };
    for (const auto& [id, version, allowed] : cases) {
        EXPECT_EQ(hub->isVersionedPropertyAllowed(id, version), allowed) << id.getIdString() << version.toString();
    }
}

TEST_F(HubDeviceType, BaseRefreshTouchesEachRegisteredIdOnlyWithADeviceType) {
    const PropertyId first = testId("HUB_REFRESH_1");
    const PropertyId second = testId("HUB_REFRESH_2");
    const PropertyId specific = testId("HUB_REFRESH_SPECIFIC");
    const PropertyId independent = testId("HUB_REFRESH_INDEPENDENT");
    // Links the two ids, so that asking for the independent one reaches the adapter registered
    // under the specific one.
    PropertyId::registerEquivalentPropertyIds({specific, independent});
    std::vector<PropertyId> order;
    for (const auto& id : {second, first, specific}) {
        auto adapter = hub->addTestProperty<int>(id);
        adapter->setRefreshHook([&order, id](const auto&) { order.push_back(id); });
    }
    // Listed out of order and with an id that has no adapter: the refresh follows id order and
    // skips the unknown id.
    const Ids ids{second, first, independent, testId("HUB_REFRESH_UNKNOWN")};

    std::optional<core::Properties::PropertiesTransaction> transaction = hub->createPropertiesTransaction();
    hub->refreshProperties(ids, transaction);
    EXPECT_TRUE(order.empty());
    // Closed before applyDeviceType, which opens a transaction of its own.
    transaction.reset();

    hub->applyDeviceType(TYPE_B);
    transaction = hub->createPropertiesTransaction();
    hub->refreshProperties(ids, transaction);
    EXPECT_EQ(order, (std::vector<PropertyId>{first, second, specific}));
    // The base refresh leaves the caller's transaction open; it is up to the caller to end it.
    EXPECT_TRUE(transaction.has_value());
    transaction.reset();

    std::optional<core::Properties::PropertiesTransaction> none;
    // Passing an empty optional is a broken precondition and ends in an exception, not in a new
    // transaction.
    EXPECT_THROW(hub->refreshProperties(ids, none), std::bad_optional_access);
}

TEST_F(HubDeviceType, BaseDefaults) {
    const auto transaction = hub->createPropertiesTransaction();
    EXPECT_EQ(hub->getCurrentDeviceType(transaction), std::nullopt);
    EXPECT_TRUE(hub->getCurrentMemorySpace(transaction).getMemoryDescriptors().empty());
    EXPECT_TRUE(hub->getPropertiesToTouchAfterConnect(transaction).empty());
    // The list is kept as given, with its order and its duplicate. Setting it again replaces it,
    // so an empty list clears it.
    const std::vector<PropertyId> list{testId("HUB_AFTER_2"), testId("HUB_AFTER_1"), testId("HUB_AFTER_2")};
    hub->setPropertiesToTouchAfterConnect(list, transaction);
    EXPECT_EQ(hub->getPropertiesToTouchAfterConnect(transaction), list);
    hub->setPropertiesToTouchAfterConnect({}, transaction);
    EXPECT_TRUE(hub->getPropertiesToTouchAfterConnect(transaction).empty());
}

using HubLoading = HubTest;

TEST_F(HubLoading, OkOnceEveryIdHasAValueResult) {
    const PropertyId loads = testId("HUB_LOAD_READS");
    const PropertyId fails = testId("HUB_LOAD_FAILS");
    const PropertyId specific = testId("HUB_LOAD_SPECIFIC");
    const PropertyId independent = testId("HUB_LOAD_INDEPENDENT");
    PropertyId::registerEquivalentPropertyIds({specific, independent});
    auto loading = addLoaded(loads, 5);
    // A failed read is a value result too.
    hub->addTestProperty<int>(fails)->setRepeatedRead(valuetest::failed<int>("Read error!", "invalid data"));
    addLoaded(specific, 6);
    hub->applyDeviceType(TYPE_A);

    // With no ids there is nothing to wait for, so the call returns at once; if it waited for the
    // limit, the test would hang for an hour.
    EXPECT_TRUE(hub->tryLoadProperties({}, std::chrono::hours(1)).isOk());
    // Even a limit of zero allows one full pass, which is enough here. The independent id counts
    // as loaded through the value of its specific partner.
    EXPECT_TRUE(hub->tryLoadProperties({loads, fails, independent}, std::chrono::nanoseconds(0)).isOk());
    EXPECT_EQ(loading->getRefreshCount(), 1);
    // Loaded values are not read again.
    EXPECT_TRUE(hub->tryLoadProperties({loads}, std::chrono::nanoseconds(0)).isOk());
    EXPECT_EQ(loading->getRefreshCount(), 1);
}

TEST_F(HubLoading, AnIdWithoutAdapterTimesOut) {
    const PropertyId loads = testId("HUB_TIMEOUT_READS");
    addLoaded(loads, 5);
    hub->applyDeviceType(TYPE_A);
    // Taken before the call, so that the time measured here cannot be shorter than the time the
    // hub reports.
    const auto start = std::chrono::steady_clock::now();
    // One loadable id does not help: the unknown one never gets a result, so the whole call runs
    // into the limit.
    const auto result = hub->tryLoadProperties({loads, testId("HUB_TIMEOUT_UNKNOWN")}, std::chrono::milliseconds(60));
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result.getGeneralErrorMessage(), "Read parameters error!");
    const auto& detail = result.getDetailErrorMessage();
    ASSERT_TRUE(detail.starts_with("timedout: ") && detail.ends_with("ms")) << detail;
    // Cuts the number out of the text: the prefix has 10 characters and the suffix 2. For
    // "timedout: 63ms", 14 characters long, substr(10, 2) gives "63".
    const auto reported = std::stol(detail.substr(10, detail.size() - 12));
    EXPECT_GE(reported, 60);
    EXPECT_LE(reported, waited);

    // With a limit of zero the missing id fails after the first pass instead of being waited for.
    const auto once = hub->tryLoadProperties({testId("HUB_TIMEOUT_UNKNOWN")}, std::chrono::nanoseconds(0));
    EXPECT_EQ(once.getGeneralErrorMessage(), "Read parameters error!");
}

TEST_F(HubLoading, PollsInFreshTransactionsThatOtherThreadsCanFillBetween) {
    const PropertyId late = testId("HUB_LOAD_LATE");
    auto adapter = hub->addTestProperty<int>(late); // its reads store nothing
    hub->applyDeviceType(TYPE_A);
    std::thread filler([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The value can arrive only if the loading thread gives up its transaction between polls;
        // a load that held one transaction throughout would keep this thread out.
        const auto transaction = hub->createPropertiesTransaction();
        transaction.getValuesTransaction().setValue(late, valuetest::loaded(3));
    });
    // The 30 seconds are just a guard against hanging; the load returns soon after the filler has
    // stored its value.
    const auto result = hub->tryLoadProperties({late}, std::chrono::seconds(30));
    filler.join();
    EXPECT_TRUE(result.isOk()) << result.getDetailErrorMessage();
    // Polling does not repeat the read: the first pass asks the adapter once, and later passes
    // just look for a result.
    EXPECT_EQ(adapter->getRefreshCount(), 1);
}

} // namespace
