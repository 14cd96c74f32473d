/*
 * Checks the fixed tables of the 1280 x 1024 device family and the decoding of its status words
 * against expectations written out by hand. The status tests are table-driven: a list pairs an
 * accessor or a raw word with what it must yield, and one loop walks it. The enumeration maps hold
 * different item types, so they are first flattened into one common row type, and the hand-listed
 * rows are sorted by item before the two are compared position by position. Trigger and bus tables
 * are compared as whole maps. The tests share only constant lists, so they can run in any order.
 */
#include "devices/devicepex1280.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <concepts>
#include <string>
#include <vector>

namespace ZAST_UNITY_ID {

using core::DevicesPex1280;
using core::DeviceType;
using core::EnumValueDeviceDescription;
using core::StatusPex1280;
using core::UpdateStatusPex1280;

TEST(DevicesPex1280, TwoDeviceTypesOfOneSensorSize) {
    // decltype of a constant keeps its const, hence the const in the expected type. A changed type
    // stops the build instead of failing at run time.
    static_assert(std::same_as<decltype(DevicesPex1280::WIDTH), const std::int32_t>);
    static_assert(std::same_as<decltype(DevicesPex1280::HEIGHT), const std::int32_t>);
    EXPECT_EQ(DevicesPex1280::WIDTH, 1280);
    EXPECT_EQ(DevicesPex1280::HEIGHT, 1024);

    // Only the relative order of the two ids is pinned, not their values.
    EXPECT_LT(DevicesPex1280::MAIN_USER.getInternalId(), DevicesPex1280::MAIN_ADMIN.getInternalId());
    const auto& all = DeviceType::getAllDeviceTypes();
    for (const auto& type : {DevicesPex1280::MAIN_USER, DevicesPex1280::MAIN_ADMIN}) {
        // A count of exactly 1 catches both a type missing from the list (0) and one registered
        // twice (2).
        EXPECT_EQ(std::count(all.begin(), all.end(), type), 1);
    }

    // This type is neither of the family's two, yet it must get the same size: the answer does not
    // depend on the type passed in.
    const DeviceType other = DeviceType::createDeviceType();
    for (const auto& type : {DevicesPex1280::MAIN_USER, DevicesPex1280::MAIN_ADMIN, other}) {
        EXPECT_EQ(DevicesPex1280::getSizeInPixels(type), (core::Size{1280, 1024}));
    }
}

// --- STATUS word

using StatusAccessor = bool (StatusPex1280::*)() const;

// Pairs a status accessor with the number of the bit it must reflect, counted from the least
// significant. The name serves failure messages only.
struct DecodedBit {
    const char* name;
    StatusAccessor accessor;
    unsigned int bit;
};

// Bit 31 is listed twice because two accessors read it. Bits 6 to 26, 29 and 30 are absent; a new
// entry for one of them also needs the ignored mask in the test below changed.
const std::vector<DecodedBit> DECODED_BITS{
    {"isCameraBusy", &StatusPex1280::isCameraBusy, 0},
    {"isErrorStatus", &StatusPex1280::isErrorStatus, 1},
    {"isAnyTriggerActive", &StatusPex1280::isAnyTriggerActive, 2},
    {"isValidTfpa", &StatusPex1280::isValidTfpa, 3},
    {"isNucActive", &StatusPex1280::isNucActive, 4},
    {"isUpdateMode", &StatusPex1280::isUpdateMode, 5},
    {"nucRegistersChanged", &StatusPex1280::nucRegistersChanged, 27},
    {"bolometerRegistersChanged", &StatusPex1280::bolometerRegistersChanged, 28},
    {"isAdminMode", &StatusPex1280::isAdminMode, 31},
    {"isMainAdminFirmware", &StatusPex1280::isMainAdminFirmware, 31},
};

// Tries 36 words: 0, all ones, each single bit, the undecoded bits together and their complement.
// The single-bit words show that an accessor reacts to its own bit and to no other; all ones shows
// that other set bits do not disturb it.
TEST(StatusPex1280, EachAccessorReadsExactlyItsBit) {
    std::vector<std::uint32_t> words{0, 0xFFFFFFFF};
    std::uint32_t ignored = 0;
    for (unsigned int bit = 0; bit < 32; ++bit) {
        words.push_back(1U << bit);
        // Collects the bits that no accessor reads. The mask ends as 0x67FFFFC0, and its
        // complement 0x9800003F sets exactly the decoded ones.
        if ((bit >= 6 && bit <= 26) || bit == 29 || bit == 30) {
            ignored |= 1U << bit;
        }
    }
    words.push_back(ignored);
    words.push_back(~ignored);

    for (const auto word : words) {
        const StatusPex1280 status(word);
        EXPECT_EQ(status.getValue(), word);
        for (const auto& decoded : DECODED_BITS) {
            // The parentheses around the member pointer access are required, since a call binds
            // tighter than .* does.
            EXPECT_EQ((status.*decoded.accessor)(), ((word >> decoded.bit) & 1U) != 0)
                << decoded.name << " of 0x" << std::hex << word;
        }
        // Bit 31 alone selects the device type, so every word has one, 0 included. For example,
        // 0x80000000 must give MAIN_ADMIN and, with bit 0 clear, "isReady: Y".
        const bool admin = (word & 0x80000000U) != 0;
        // Has to be an ASSERT: the next line dereferences the optional.
        ASSERT_TRUE(status.getDeviceType().has_value());
        EXPECT_EQ(*status.getDeviceType(), admin ? DevicesPex1280::MAIN_ADMIN : DevicesPex1280::MAIN_USER);
        EXPECT_EQ(status.toString(), (word & 1U) ? "isReady: N" : "isReady: Y") << std::hex << word;
    }
    // no other bit is decoded
    const StatusPex1280 onlyIgnored(ignored);
    for (const auto& decoded : DECODED_BITS) {
        EXPECT_FALSE((onlyIgnored.*decoded.accessor)()) << decoded.name;
    }
}

// Equality covers the raw word, not just the decoded flags: 0x80000011 and 0x80000051 differ by
// 0x40, which is bit 6.
TEST(StatusPex1280, EqualExactlyWhenTheWordsAre) {
    EXPECT_EQ(StatusPex1280(0x80000011), StatusPex1280(0x80000011));
    // an ignored bit still makes another status
    EXPECT_NE(StatusPex1280(0x80000011), StatusPex1280(0x80000051));
    EXPECT_NE(StatusPex1280(0), StatusPex1280(0x80000000));
}

// --- UPDATE_STATUS word

enum class UpdateClass { IDLE, RUNNING, OK, FAILURE, NONE };

// One raw word with the text toString must give, the class that decides all five predicates, and
// the detail message of its failure result.
struct UpdateCase {
    std::uint32_t word;
    std::string text;
    UpdateClass kind;
    std::string detail;
};

// Detail for words 0 to 5: they name a known state that is no failure, but a failure result can
// still be requested for them.
const std::string UNEXPECTED = "Unexpected update status.";

// Words 0 to 16 each have an item; from 17 on there is none, and the text carries the number in
// unsigned decimal. 261 is 0x105 with low byte 5, so cutting the word to the 8-bit item before the
// range check would report it as OK.
const std::vector<UpdateCase> UPDATE_CASES{
    {0, "IDLE", UpdateClass::IDLE, UNEXPECTED},
    {1, "RUNNING_LOADING", UpdateClass::RUNNING, UNEXPECTED},
    {2, "RUNNING_VALIDATING", UpdateClass::RUNNING, UNEXPECTED},
    {3, "RUNNING_VERIFYING", UpdateClass::RUNNING, UNEXPECTED},
    {4, "RUNNING_WRITING", UpdateClass::RUNNING, UNEXPECTED},
    {5, "OK", UpdateClass::OK, UNEXPECTED},
    {6, "FAIL_MALFORMED", UpdateClass::FAILURE, "Package or manifest is malformed."},
    {7, "FAIL_WRONG_DEVICE", UpdateClass::FAILURE, "Package targets a different device."},
    {8, "FAIL_MISALIGNED", UpdateClass::FAILURE, "A target address is not flash-sector aligned."},
    {9, "FAIL_OUT_OF_RANGE", UpdateClass::FAILURE, "A target address is outside the allowed flash range."},
    {10, "FAIL_OVERLAP", UpdateClass::FAILURE, "Package targets overlap the active slot or each other."},
    {11, "FAIL_RESTRICTION", UpdateClass::FAILURE, "A firmware restriction was not satisfied."},
    {12, "FAIL_HASH_MISMATCH", UpdateClass::FAILURE, "A package member failed its SHA-256 check."},
    {13, "FAIL_ERASE", UpdateClass::FAILURE, "Flash erase failed."},
    {14, "FAIL_PROGRAM", UpdateClass::FAILURE, "Flash programming failed."},
    {15, "FAIL_READBACK", UpdateClass::FAILURE, "Flash readback verification failed."},
    {16, "FAIL_SIGNATURE_INVALID", UpdateClass::FAILURE, "Manifest signature is missing or invalid."},
    {17, "UNKNOWN (17)", UpdateClass::NONE, "Unknown update status: UNKNOWN (17)"},
    {255, "UNKNOWN (255)", UpdateClass::NONE, "Unknown update status: UNKNOWN (255)"},
    // would narrow to IDLE
    {256, "UNKNOWN (256)", UpdateClass::NONE, "Unknown update status: UNKNOWN (256)"},
    {261, "UNKNOWN (261)", UpdateClass::NONE, "Unknown update status: UNKNOWN (261)"},
    {0xFFFFFFFF, "UNKNOWN (4294967295)", UpdateClass::NONE, "Unknown update status: UNKNOWN (4294967295)"},
};

TEST(UpdateStatusPex1280, ItemTextClassAndFailureOfEveryWord) {
    for (const auto& c : UPDATE_CASES) {
        SCOPED_TRACE(c.word);
        const UpdateStatusPex1280 status(c.word);
        const auto item = status.getItem();
        // A word without an item must also make all five predicates below false, as NONE matches
        // none of their classes. An unknown word is thus neither running nor terminal.
        if (c.kind == UpdateClass::NONE) {
            EXPECT_FALSE(item.has_value());
        } else {
            ASSERT_TRUE(item.has_value());
            EXPECT_EQ(static_cast<std::uint32_t>(*item), c.word);
        }
        EXPECT_EQ(status.toString(), c.text);
        EXPECT_EQ(status.isIdle(), c.kind == UpdateClass::IDLE);
        EXPECT_EQ(status.isRunning(), c.kind == UpdateClass::RUNNING);
        EXPECT_EQ(status.isTerminal(), c.kind == UpdateClass::OK || c.kind == UpdateClass::FAILURE);
        EXPECT_EQ(status.isOk(), c.kind == UpdateClass::OK);
        EXPECT_EQ(status.isFailure(), c.kind == UpdateClass::FAILURE);

        // Requested for every word, even OK: the result is an error each time, and only the detail
        // text tells the cases apart.
        const auto failure = status.getFailureResult();
        EXPECT_FALSE(failure.isOk());
        EXPECT_EQ(failure.getGeneralErrorMessage(), "Firmware update failed!");
        EXPECT_EQ(failure.getDetailErrorMessage(), c.detail);
        EXPECT_EQ(failure.getSpecificInfo(), nullptr);
    }
    static_assert(std::same_as<std::underlying_type_t<UpdateStatusPex1280::Item>, std::uint8_t>);
    EXPECT_EQ(UpdateStatusPex1280(7), UpdateStatusPex1280(7));
    // 0 and 256 share their low byte, so this holds only if the full 32-bit word is compared.
    EXPECT_NE(UpdateStatusPex1280(0), UpdateStatusPex1280(256));
}

// --- Update triggers

TEST(UpdateTriggerPex1280, ThreeWordsOnTheTriggerRegisterInBothModes) {
    using Item = core::UpdateTriggerPex1280::Item;
    const std::set<DeviceType> both{DevicesPex1280::MAIN_USER, DevicesPex1280::MAIN_ADMIN};
    // The three entries differ only in their word: 0x20, 0x40 and 0x80, one bit each.
    const std::map<Item, core::TriggerDescriptor> expected{
        {Item::APPLY_UPDATE, {{0x4, 0x7}, 0x20, both}},
        {Item::ENTER_UPDATE_MODE, {{0x4, 0x7}, 0x40, both}},
        {Item::EXIT_UPDATE_MODE, {{0x4, 0x7}, 0x80, both}},
    };
    EXPECT_EQ(core::UpdateTriggerPex1280::ALL_ITEMS, expected);
    // The map comparison goes by enumerator name and would still pass if the enumerators were
    // reordered; fixing the first and last number catches that.
    EXPECT_EQ(static_cast<int>(Item::APPLY_UPDATE), 0);
    EXPECT_EQ(static_cast<int>(Item::EXIT_UPDATE_MODE), 2);
}

// --- Enumeration tables

struct Row {
    // The enumerator as a plain int, so that rows of different enumerations fit one type. It is
    // independent of the device value: SDI is item 8 with value 2.
    int item;
    std::string text;
    std::string identifier;
    std::int32_t value;
};

// Keeps the iteration order of the map. The comparison by position relies on that order ascending
// by item.
template <typename Map>
std::vector<Row> rowsOf(const Map& map) {
    std::vector<Row> rows;
    for (const auto& [item, description] : map) {
        rows.push_back({static_cast<int>(item), description.displayText, description.identifier,
                        description.deviceValue});
    }
    return rows;
}

// Rows as the family lists them; the maps keep them by item.
std::vector<Row> sortedByItem(std::vector<Row> rows) {
    // Turns the listed order into the map's: the equalization rows, listed as items 1 and 0, come
    // out as 0 and 1.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.item < b.item; });
    return rows;
}

struct TableCase {
    std::string name;
    std::vector<Row> actual;
    std::vector<Row> listed;
};

TEST(EnumerationTablesPex1280, HoldExactlyTheFamilysRows) {
    // The rows are listed by ascending device value, which may have gaps: the plugins go from 3 to
    // 5 to 7.
    const std::vector<TableCase> tables{
        {"SensorCint",
         rowsOf(core::SensorCintPex1280::ALL_ITEMS),
         {{6, "1.0 pF (6.0x)", "CINT_1_0_GAIN_6_00", 0},
          {7, "2.0 pF (3.0x)", "CINT_2_0_GAIN_3_00", 1},
          {8, "3.0 pF (2.0x)", "CINT_3_0_GAIN_2_00", 2},
          {9, "4.0 pF (1.5x)", "CINT_4_0_GAIN_1_50", 3},
          {10, "5.0 pF (1.2x)", "CINT_5_0_GAIN_1_20", 4},
          {11, "6.0 pF (1.0x)", "CINT_6_0_GAIN_1_00", 5}}},
        {"Baudrate",
         rowsOf(core::BaudratePex1280::ALL_ITEMS),
         {{4, "115200", "B_115200", 0}, {7, "921600", "B_921600", 1}}},
        {"ImageEqualizationType",
         rowsOf(core::ImageEqualizationTypePex1280::ALL_ITEMS),
         {{1, "Manual", "MANUAL_GAIN_CONTROL", 0}, {0, "Automatic", "AUTO_GAIN_CONTROL", 1}}},
        {"ShutterUpdateMode",
         rowsOf(core::ShutterUpdateModePex1280::ALL_ITEMS),
         {{0, "Periodic", "PERIODIC", 0}, {1, "Adaptive", "ADAPTIVE", 1}}},
        {"Plugin",
         rowsOf(core::PluginPex1280::ALL_ITEMS),
         {{0, "ONVIF", "ONVIF", 0},
          {1, "HDMI", "HDMI", 1},
          {8, "SDI", "SDI", 2},
          {3, "CVBS", "CVBS", 3},
          {9, "MIPI", "MIPI", 5},
          {4, "GigE", "GIGE", 7},
          {10, "Pleora USB", "PLEORA_USB", 9},
          {5, "NOLT", "NOLT", 11},
          {6, "USB", "USB", 14},
          {7, "CMOS", "CMOS", 15}}},
        {"ImageGenerator",
         rowsOf(core::ImageGeneratorPex1280::ALL_ITEMS),
         {{0, "Infrared detector", "SENSOR", 0},
          {1, "Static test pattern", "ADC_1", 1},
          {2, "ADC test pattern 2", "ADC_2", 2},
          {3, "Dynamic test pattern", "TEST_PATTERN_DYNAMIC", 3},
          {4, "Internal static test pattern", "TEST_PATTERN_STATIC", 4}}},
        {"BolometerConfigurationSelect",
         rowsOf(core::BolometerConfigurationSelectPex1280::ALL_ITEMS),
         {{0, "Manual", "MANUAL", 0}, {1, "Preset", "PRESET", 1}}},
    };
    for (const auto& table : tables) {
        const auto expected = sortedByItem(table.listed);
        // Stops the test on a size mismatch, since the loop below indexes both vectors by the
        // expected size and would read past the end of a shorter one.
        ASSERT_EQ(table.actual.size(), expected.size()) << table.name;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& a = table.actual[i];
            const auto& e = expected[i];
            EXPECT_EQ(a.item, e.item) << table.name;
            EXPECT_EQ(a.text, e.text) << table.name << " " << e.item;
            EXPECT_EQ(a.identifier, e.identifier) << table.name << " " << e.item;
            EXPECT_EQ(a.value, e.value) << table.name << " " << e.item;
        }
    }
}

TEST(EnumerationTablesPex1280, ItemsTheFamilyLacksAreNotFound) {
    // The map is keyed by the general Baudrate items, so an item can exist there and still be
    // missing from this family.
    EXPECT_FALSE(core::BaudratePex1280::ALL_ITEMS.contains(core::Baudrate::Item::B_9600));
    for (const auto item : {core::Baudrate::Item::B_115200, core::Baudrate::Item::B_921600}) {
        // Ties the display text to the numeric speed of the item; at() throws, and so fails the
        // test, if the row is missing.
        EXPECT_EQ(core::BaudratePex1280::ALL_ITEMS.at(item).displayText,
                  std::to_string(core::Baudrate::getBaudrateSpeed(item)));
    }
    EXPECT_FALSE(core::PluginPex1280::ALL_ITEMS.contains(core::Plugin::Item::QDJ));
    EXPECT_FALSE(core::SensorCintPex1280::ALL_ITEMS.contains(core::SensorCint::Item::CINT_6_5_GAIN_1_00));
    static_assert(std::same_as<std::underlying_type_t<core::BolometerConfigurationSelectPex1280::Item>, std::uint8_t>);
}

// --- Bus devices

TEST(BusDevicesPex1280, NamesAndBusAddresses) {
    using core::connection::TcsiBusDeviceDescription;
    using core::connection::TcsiI2cBusAddress;
    using core::connection::TcsiSpiBusAddress;
    using I2c = core::I2cDevicePex1280::Item;
    using Spi = core::SpiDevicePex1280::Item;
    static_assert(std::same_as<std::underlying_type_t<I2c>, std::uint8_t>);
    static_assert(std::same_as<std::underlying_type_t<Spi>, std::uint8_t>);

    const std::map<I2c, TcsiBusDeviceDescription<TcsiI2cBusAddress>> i2c{
        {I2c::FRAM, {"FRAM", {0x00010050}}},
        {I2c::FPGA_TEMPERATURE, {"FPGA temperature", {0x00010053}}},
        {I2c::SHUTTER_TEMPERATURE, {"Shutter temperature", {0x00010051}}},
        {I2c::KTD_LED, {"KTD LED", {0x00010030}}},
        {I2c::PLUGIN_EXPANDER, {"Plugin expander", {0x00010020}}},
        {I2c::SENSOR, {"Sensor", {0x00010012}}},
        {I2c::CLOCK_GENERATOR, {"Clock generator", {0x00010070}}},
    };
    EXPECT_EQ(core::I2cDevicePex1280::ALL_ITEMS, i2c);
    // Counts along with the map's ascending keys, so the items must run from 0 without a gap. The
    // comparison above uses names and would not notice a renumbering.
    int item = 0;
    for (const auto& [key, description] : core::I2cDevicePex1280::ALL_ITEMS) {
        EXPECT_EQ(static_cast<int>(key), item++) << description.name;
    }

    const std::map<Spi, TcsiBusDeviceDescription<TcsiSpiBusAddress>> spi{{Spi::ADC, {"ADC", {0x00000000}}}};
    EXPECT_EQ(core::SpiDevicePex1280::ALL_ITEMS, spi);
    EXPECT_EQ(static_cast<int>(Spi::ADC), 0);
}

} // namespace
