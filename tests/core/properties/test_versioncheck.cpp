/*
 * Checks which properties a transaction allows for the current firmware version. Each test scripts
 * the firmware with setFirmware() and then asks allowed(), and both open a transaction of their
 * own. The first test goes through the answers that are settled before versions are compared, the
 * second through the comparison itself.
 */
#include "core/properties/modeltesthelpers.h"

#include "devices/propertyidlist.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace ZAST_UNITY_ID {

using namespace modeltest;
using core::PropertyIdList;
using core::Version;

// The model's versioned FEATURE needs 1.2.0; the firmware version is a scripted property of the model.
class VersionCheck : public ModelTest {
protected:
    void setFirmware(const core::OptionalResult<Version>& firmware) {
        const auto transaction = model->createPropertiesTransaction();
        // Drops the cached version so that the next check asks the adapter again; otherwise the
        // version from the previous step would still decide.
        transaction.resetValue(PropertyIdList::MAIN_FIRMWARE_VERSION);
        firmwareAdapter->setRepeatedRead(firmware);
    }

    bool allowed(PropertyId propertyId) {
        const auto transaction = model->createPropertiesTransaction();
        return transaction.isPropertyAllowedByVersion(propertyId);
    }

    // Initialized while the fixture is constructed, so the model must already exist then and
    // cannot wait for SetUp().
    std::shared_ptr<testsupport::TestAdapter<Version>> firmwareAdapter =
        model->getScriptedAdapter<Version>(PropertyIdList::MAIN_FIRMWARE_VERSION);
};

TEST_F(VersionCheck, TheStepsBeforeTheComparison) {
    // Far above the 1.2.0 that FEATURE needs, so the refusals that follow cannot come from an old
    // firmware.
    setFirmware(core::ValueResult<Version>(Version(9, 9, 9)));
    // No adapter, then not versioned (active or not).
    EXPECT_FALSE(allowed(PropertyIdList::GAMMA_CORRECTION_CURRENT));
    EXPECT_TRUE(allowed(model::GAIN));
    // Not active without a device type.
    EXPECT_FALSE(allowed(model::FEATURE));

    connect();
    EXPECT_TRUE(allowed(model::GAIN));
    EXPECT_TRUE(allowed(model::FEATURE));
    // A versioned id that the model does not list.
    ASSERT_TRUE(PropertyIdList::GAMMA_CORRECTION_CURRENT.isVersioned());
    // With an active adapter in place, the missing adapter no longer explains a refusal. What
    // remains is that the model has no version entry for this id.
    model->addValueAdapter(
        std::make_shared<core::PropertyValue<unsigned int>>(PropertyIdList::GAMMA_CORRECTION_CURRENT, nullptr),
        std::make_shared<testsupport::TestAdapter<unsigned int>>(
            PropertyIdList::GAMMA_CORRECTION_CURRENT,
            testsupport::TestAdapter<unsigned int>::fixedStatus(TestModel::Status::READ_ONLY)));
    EXPECT_FALSE(allowed(PropertyIdList::GAMMA_CORRECTION_CURRENT));

    // The firmware version not loaded, then failed.
    setFirmware(core::OptionalResult<Version>());
    EXPECT_FALSE(allowed(model::FEATURE));
    // The check tried to load the missing version before it refused.
    EXPECT_GE(firmwareAdapter->getRefreshCount(), 1);
    setFirmware(core::OptionalResult<Version>::createError("Read error!", "No response"));
    EXPECT_FALSE(allowed(model::FEATURE));
    // A property that is not versioned stays allowed even when the firmware version cannot be
    // read.
    EXPECT_TRUE(allowed(model::GAIN));
}

TEST_F(VersionCheck, TheFirmwareMustBeAtLeastTheEntryByMajorMinorAndPatch) {
    connect();
    // Parts compare as numbers: 1.10.0 passes because 10 is above 2, although it would sort lower
    // as text. The first differing part decides, so 1.1.99 and 0.99.99 fail despite their high
    // later parts.
    const std::vector<std::tuple<Version, bool>> cases{
        {Version(1, 2, 0), true},  {Version(1, 2, 1), true},   {Version(1, 3, 0), true},
        {Version(1, 10, 0), true}, {Version(2, 0, 0), true},   {Version(1, 1, 9), false},
        {Version(1, 1, 99), false}, {Version(0, 99, 99), false}, {Version(0, 0, 0), false},
    };
    for (const auto& [firmware, expected] : cases) {
        setFirmware(core::ValueResult<Version>(firmware));
        EXPECT_EQ(allowed(model::FEATURE), expected) << firmware.toString();
    }
}

} // namespace
