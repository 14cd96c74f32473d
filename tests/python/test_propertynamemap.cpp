// The property-name map over an in-memory model.

#include "devices/propertyidlist.h"
#include "properties/propertiestypedaccess_impl.h"
#include "python/propertynamemap.h"
#include "support/testhub.h"

#include <gtest/gtest.h>

#include <typeindex>

namespace ZAST_UNITY_ID {

using core::PropertyId;
using Status = core::PropertyAdapterBase::Status;

const core::DeviceType DEVICE{3};

// An empty optional never equals DEVICE, so a property with this status is INACTIVE while no
// device type is applied, as well as for other types.
core::PropertyAdapterBase::StatusFunction activeOnTheDevice() {
    return [](const std::optional<core::DeviceType>& type) {
        return type == DEVICE ? Status::READ_WRITE : Status::INACTIVE;
    };
}

class PropertyNameMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto id : {LATER_NAME, SERVICE, NEW_FIRMWARE, OLD_FIRMWARE, EARLIER_NAME, REPEATED}) {
            hub->addTestProperty<int>(id, activeOnTheDevice());
        }
        hub->addTestProperty<int>(INACTIVE, testsupport::TestAdapter<int>::fixedStatus(Status::INACTIVE));
        // The model reports firmware 2.0.0, the value that the minimum versions set below are
        // compared with. This property is an ordinary usable one too, so its own name also appears
        // in the map.
        hub->addTestProperty<core::Version>(core::PropertyIdList::MAIN_FIRMWARE_VERSION, activeOnTheDevice())
            ->setRepeatedRead(core::OptionalResult<core::Version>(core::ValueResult<core::Version>(core::Version(2, 0, 0))));
        // The two entries sit on either side of the limit: NEW_FIRMWARE needs 2.1.0 and is dropped
        // at 2.0.0, while OLD_FIRMWARE needs exactly 2.0.0 and stays, so the minimum is inclusive.
        hub->versionedPropertyIds = {{NEW_FIRMWARE, core::Version(2, 1, 0)}, {OLD_FIRMWARE, core::Version(2, 0, 0)}};
        hub->applyDeviceType(DEVICE);
    }

    // Each call opens a new transaction and passes the current registered set, so a test can
    // change the hub or the set and call again to see the effect.
    core::ValueResult<python::PropertyNameMap> build() {
        return python::buildPropertyNameMap(hub->createPropertiesTransaction(), registered);
    }

    // Created in this order: ids ascend with it.
    const PropertyId LATER_NAME = PropertyId::createPropertyId("NAMEMAP_Z_FIRST", "", false);
    const PropertyId SERVICE = PropertyId::createServicePropertyId("NAMEMAP_SERVICE", "", false);
    const PropertyId INACTIVE = PropertyId::createPropertyId("NAMEMAP_INACTIVE", "", false);
    const PropertyId NEW_FIRMWARE = PropertyId::createPropertyId("NAMEMAP_NEW_FIRMWARE", "", true);
    const PropertyId OLD_FIRMWARE = PropertyId::createPropertyId("NAMEMAP_OLD_FIRMWARE", "", true);
    const PropertyId EARLIER_NAME = PropertyId::createPropertyId("NAMEMAP_A_SECOND", "", false);
    // Same text as LATER_NAME but a separate, higher id, which is what makes the name a repeated
    // one.
    const PropertyId REPEATED = PropertyId::createPropertyId("NAMEMAP_Z_FIRST", "", false);
    std::shared_ptr<testsupport::TestHub> hub = testsupport::TestHub::createInstance();
    // Holds the type of each property SetUp adds. A test that adds another type, or erases one of
    // these, exercises the type check.
    std::set<std::type_index> registered{typeid(int), typeid(core::Version)};
};

// Z_FIRST is expected before A_SECOND, so sorting by name would fail here. The service id, the
// inactive one and the one needing 2.1.0 are absent, and REPEATED adds no second entry.
TEST_F(PropertyNameMapTest, UsableIdsInIdOrderWithTheFirstIdOfARepeatedName) {
    const auto names = build();
    ASSERT_TRUE(names.isOk());
    std::vector<std::string> expected{"NAMEMAP_Z_FIRST", "NAMEMAP_OLD_FIRMWARE", "NAMEMAP_A_SECOND"};
    // The firmware version's id comes from the model's id list, created before the test's ids.
    expected.insert(expected.begin(), core::PropertyIdList::MAIN_FIRMWARE_VERSION.getIdString());
    EXPECT_EQ(names.getValue().ids, expected);
    EXPECT_EQ(names.getValue().map.size(), expected.size());
    EXPECT_EQ(names.getValue().map.at("NAMEMAP_Z_FIRST"), LATER_NAME);
}

TEST_F(PropertyNameMapTest, NothingIsUsableWithoutADeviceButEveryTypeIsChecked) {
    hub->applyDeviceType(std::nullopt);
    ASSERT_TRUE(build().isOk());
    EXPECT_TRUE(build().getValue().ids.empty());
    // The device type is still empty, so the int properties are unusable, yet the build must now
    // fail. The version type stays registered, so the first ordinary int property,
    // NAMEMAP_Z_FIRST, is the one named.
    registered.erase(typeid(int));
    const auto failed = build();
    EXPECT_EQ(failed.getGeneralErrorMessage(), "Property type is not registered!") << "checked whatever the device";
    EXPECT_EQ(failed.getDetailErrorMessage(), "Property NAMEMAP_Z_FIRST allowed but its type is not registered!");
}

TEST_F(PropertyNameMapTest, OnlyServiceIdsMayHaveAnUnregisteredType) {
    // double is not in the registered set. The same type passes under a service id and fails under
    // an ordinary one, so the kind of id alone decides the outcome.
    hub->addTestProperty<double>(PropertyId::createServicePropertyId("NAMEMAP_SERVICE_DOUBLE", "", false));
    EXPECT_TRUE(build().isOk());
    hub->addTestProperty<double>(PropertyId::createPropertyId("NAMEMAP_DOUBLE", "", false));
    EXPECT_EQ(build().getDetailErrorMessage(), "Property NAMEMAP_DOUBLE allowed but its type is not registered!");
}

} // namespace
