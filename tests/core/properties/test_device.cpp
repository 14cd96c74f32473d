/*
 * Tests the device type registry, the baud rate table and the version type. The registry and table
 * tests also use two globals that are filled during static initialisation in another translation
 * unit, to show that both already work before main() starts. Version is tested through printing,
 * parsing and comparison, where parsing is narrower than the type: it takes parts up to
 * 2147483647, while a field holds up to 4294967295.
 */
#include "properties/device.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

// A const at namespace scope has internal linkage unless declared extern, so these declarations
// are what ties the names to the definitions elsewhere.
extern const core::DeviceType STATIC_DEVICE_TYPE;
extern const std::uint64_t STATIC_BAUDRATE_SUM;

namespace ZAST_UNITY_ID {

using core::Baudrate;
using core::Version;

TEST(DeviceType, RegistryWorksFromStaticInitialisation) {
    const auto& all = core::DeviceType::getAllDeviceTypes();
    ASSERT_LT(STATIC_DEVICE_TYPE.getInternalId(), all.size());
    EXPECT_EQ(all[STATIC_DEVICE_TYPE.getInternalId()], STATIC_DEVICE_TYPE);
    // An id is the position in the registry, which makes it usable as an index.
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].getInternalId(), i);
    }
}

TEST(DeviceType, CreatedIdsAreTheRegistrySize) {
    // The size is taken as a number before creating anything. Ids are checked relative to it,
    // because types registered elsewhere in the program count too.
    const auto n = core::DeviceType::getAllDeviceTypes().size();
    const auto a = core::DeviceType::createDeviceType();
    const auto b = core::DeviceType::createDeviceType();
    EXPECT_EQ(a.getInternalId(), n);
    EXPECT_EQ(b.getInternalId(), n + 1);
    const auto& all = core::DeviceType::getAllDeviceTypes();
    ASSERT_EQ(all.size(), n + 2);
    EXPECT_EQ(all[n], a);
    EXPECT_EQ(all[n + 1], b);
    EXPECT_LT(a, b);
    EXPECT_NE(a, b);
    // A type built directly from the id equals the registered one, so equality goes by id.
    EXPECT_EQ(a, core::DeviceType(n));
}

TEST(Baudrate, SpeedTable) {
    const std::uint32_t speeds[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600, 2000000, 3000000};
    // Stops the test before the loop could index past the end of the list.
    ASSERT_EQ(Baudrate::ALL_ITEMS.size(), 10u);
    std::uint64_t sum = 0;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(static_cast<int>(Baudrate::ALL_ITEMS[i]), i);
        EXPECT_EQ(Baudrate::getBaudrateSpeed(Baudrate::ALL_ITEMS[i]), speeds[i]) << i;
        sum += speeds[i];
    }
    EXPECT_EQ(Baudrate::getBaudrateSpeed(Baudrate::Item::B_921600), 921600u);
    EXPECT_EQ(Baudrate::getBaudrateSpeed(Baudrate::Item::B_3000000), 3000000u);
    // The speeds add up to 6852800. A table not yet filled when the global was computed would have
    // given a different sum.
    EXPECT_EQ(STATIC_BAUDRATE_SUM, sum);
    // Values on either side of the table, beginning with 10 just past the end, give speed 0.
    for (const int outside : {10, 11, 1000, INT_MAX, -1, -10, INT_MIN}) {
        EXPECT_EQ(Baudrate::getBaudrateSpeed(static_cast<Baudrate::Item>(outside)), 0u) << outside;
    }
}

TEST(Version, ToStringAndSize) {
    EXPECT_EQ(Version(1, 2, 3).toString(), "1.2.3");
    EXPECT_EQ(Version(1, 10, 0).toString(), "1.10.0");
    EXPECT_EQ(Version(4294967295u, 0, 7).toString(), "4294967295.0.7");
    EXPECT_EQ(Version::VERSION_SIZE, 3u);
}

TEST(Version, FromStringAccepts) {
    // Each part is read as a leading integer: blanks, a plus sign and zeros in front are accepted,
    // and text after the digits is ignored. " 1.\t2.+3" splits into " 1", "\t2" and "+3", giving
    // 1.2.3. "-0" passes because its value is not negative.
    const std::pair<const char*, Version> cases[] = {
        {"1.2.3", Version(1, 2, 3)},
        {"0.0.0", Version(0, 0, 0)},
        {"1.2.3rc1", Version(1, 2, 3)},
        {" 1.\t2.+3", Version(1, 2, 3)},
        {"01.002.0003", Version(1, 2, 3)},
        {"-0.0.0", Version(0, 0, 0)},
        {"2147483647.1.2 beta", Version(2147483647u, 1, 2)},
    };
    for (const auto& [text, expected] : cases) {
        const auto result = Version::fromString(text);
        ASSERT_TRUE(result.isOk()) << text << ": " << result.getDetailErrorMessage();
        EXPECT_EQ(result.getValue(), expected) << text;
    }
}

TEST(Version, FromStringRefuses) {
    // The number of parts is checked before their content, so "..." is refused for its four parts
    // and not for their being empty. An empty string counts as one part. "1.2." has the right
    // count and fails on its empty last part.
    const std::pair<const char*, const char*> cases[] = {
        {"1.2", "parts: 2 expected: 3"},
        {"1.2.3.4", "parts: 4 expected: 3"},
        {"", "parts: 1 expected: 3"},
        {"...", "parts: 4 expected: 3"},
        {"123", "parts: 1 expected: 3"},
        {"a.b.c", "One or more parts are not valid integers."},
        {"1.2.", "One or more parts are not valid integers."},
        {"1..3", "One or more parts are not valid integers."},
        {"1.2.x3", "One or more parts are not valid integers."},
        {"1.2.+-3", "One or more parts are not valid integers."},
        {"1.2.99999999999", "One or more parts are out of range."},
        {"2147483648.0.0", "One or more parts are out of range."},
        {"-1.0.0", "One or more parts are out of range."},
        {"1.-5.0", "One or more parts are out of range."},
        {"1.2.-99999999999", "One or more parts are out of range."},
        // The first bad part decides.
        {"99999999999.a.0", "One or more parts are out of range."},
        {"a.99999999999.0", "One or more parts are not valid integers."},
    };
    for (const auto& [text, detail] : cases) {
        const auto result = Version::fromString(text);
        EXPECT_FALSE(result.isOk()) << text;
        EXPECT_FALSE(result.hasValue()) << text;
        EXPECT_EQ(result.getGeneralErrorMessage(), "Invalid version format!") << text;
        EXPECT_EQ(result.getDetailErrorMessage(), detail) << text;
        EXPECT_EQ(result.getSpecificInfo(), nullptr) << text;
    }
}

TEST(Version, ComparesNumericallyFieldByField) {
    // Compared as text, "1.10.0" would come before "1.2.3"; as numbers, 2 is less than 10.
    EXPECT_LT(Version(1, 2, 3), Version(1, 10, 0));
    EXPECT_EQ(Version(1, 2, 3), Version(1, 2, 3));
    EXPECT_GT(Version(2, 0, 0), Version(1, 99, 99));
    EXPECT_LT(Version(1, 2, 3), Version(1, 2, 4));
    // 0x80000000 is 2147483648 unsigned but negative as a signed 32-bit value, so a signed
    // comparison would reverse this order.
    EXPECT_GT(Version(0x80000000u, 0, 0), Version(1, 0, 0));
    EXPECT_LE(Version(1, 2, 3), Version(1, 2, 3));
    EXPECT_GE(Version(1, 3, 0), Version(1, 2, 9));
    EXPECT_NE(Version(1, 2, 3), Version(3, 2, 1));
}

} // namespace
