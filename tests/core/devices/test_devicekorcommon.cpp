/*
 * Pins the numbers, texts and helper results of the device enumerations, so a changed value fails
 * either the build or a test. Compile-time assertions fix the table types and the integer types
 * behind the items. At run time each listed table is flattened into text by the rows template,
 * which picks a fields overload by row type, and is compared with a literal listing. Separate
 * tests cover items that have no row, predicates and numeric lookups, article code maps, and the
 * layout and equality of PresetId. The tests share no mutable state and can run in any order.
 */
#include "devices/devicekorcommon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace ZAST_UNITY_ID {

using core::EnumValueDescription;
using core::EnumValueDeviceDescription;

// The fields overloads have to stay above the rows template. Its unqualified call finds those
// declared before it, and argument-dependent lookup searches the namespaces of the row type, not
// this one. A table with a new row type needs its overload here first.
std::string fields(const EnumValueDescription& row) {
    return row.displayText + " | " + row.identifier;
}
std::string fields(const EnumValueDeviceDescription& row) {
    // The device value is printed as a separate column because it can differ from the item number.
    // The GigE row of Plugin, for instance, comes out as "GigE | GIGE | 7" behind item number 4.
    return row.displayText + " | " + row.identifier + " | " + std::to_string(row.deviceValue);
}
std::string fields(const core::Focus::Description& row) {
    // The mount code does not identify an item: MANUAL_H25 and MOTORIC_E25 both print HE25, so the
    // identifier column is what tells the two rows apart.
    return row.displayText + " | " + row.identifier + " | " + row.mountCode;
}
std::string fields(const core::Lens::Description& row) {
    // The pattern is printed as stored, with its {} placeholders unfilled, so the expected
    // listings contain the braces literally.
    return row.displayText + " | " + row.identifier + " | " + row.articlePattern;
}

// One line per row in iteration order: item number, then the row's fields.
template <typename Map>
std::string rows(const Map& map) {
    // The text begins with a line break because the expected raw strings do too: their content
    // starts right after the opening parenthesis, before the first row. An empty map would
    // therefore give a single line break, not an empty string.
    std::string text = "\n";
    for (const auto& [item, row] : map) {
        // The cast makes std::to_string print the item's number, also for items stored in one
        // byte. Each row ends with a line break, including the last, which matches the closing
        // parenthesis standing on its own line in the raw strings.
        text += std::to_string(static_cast<int>(item)) + " | " + fields(row) + "\n";
    }
    return text;
}

// decltype on the unparenthesized member gives its declared type, const included, so a mutable
// map, a reference or an unordered map fails the check. The exact std::map type matters at run
// time as well: it iterates by ascending key, and the expected listings rely on that order.
template <typename E, typename Row>
constexpr bool hasTable = std::is_same_v<decltype(E::ALL_ITEMS), const std::map<typename E::Item, Row>>;

static_assert(hasTable<core::LoginRole, EnumValueDescription>);
static_assert(hasTable<core::CommonTrigger, EnumValueDescription>);
static_assert(hasTable<core::ResetTrigger, EnumValueDescription>);
static_assert(hasTable<core::PersistenceGroup, EnumValueDescription>);
static_assert(hasTable<core::AuxilaryPinTriggerMode, EnumValueDeviceDescription>);
static_assert(hasTable<core::AuxilaryPinTriggerState, EnumValueDeviceDescription>);
static_assert(hasTable<core::BaudrateCommon, EnumValueDescription>);
// BaudrateCommon reuses the item type of Baudrate instead of defining its own. That is what lets a
// key of its table be passed straight to Baudrate::getBaudrateSpeed in a later test.
static_assert(std::is_same_v<core::BaudrateCommon::Item, core::Baudrate::Item>);
static_assert(hasTable<core::Sensor, EnumValueDescription>);
static_assert(hasTable<core::Core, EnumValueDescription>);
static_assert(hasTable<core::DetectorSensitivity, EnumValueDescription>);
// Focus and Lens carry a row type of their own with one extra text, so they are checked against
// that type and not against the two shared ones.
static_assert(hasTable<core::Focus, core::Focus::Description>);
static_assert(hasTable<core::VideoFormat, EnumValueDeviceDescription>);
static_assert(hasTable<core::VideoStandartHdmi, EnumValueDeviceDescription>);
static_assert(hasTable<core::VideoStandartCvbs, EnumValueDeviceDescription>);
static_assert(hasTable<core::ImageGenerator, EnumValueDeviceDescription>);
static_assert(hasTable<core::Plugin, EnumValueDeviceDescription>);
static_assert(hasTable<core::FirmwareType, EnumValueDeviceDescription>);
static_assert(hasTable<core::Framerate, EnumValueDeviceDescription>);
static_assert(hasTable<core::TimeDomainAveraging, EnumValueDeviceDescription>);
static_assert(hasTable<core::InternalShutterState, EnumValueDeviceDescription>);
static_assert(hasTable<core::ShutterUpdateMode, EnumValueDeviceDescription>);
static_assert(hasTable<core::Range, EnumValueDescription>);
static_assert(hasTable<core::Lens, core::Lens::Description>);
static_assert(hasTable<core::LensVariant, EnumValueDescription>);
static_assert(hasTable<core::OnucState, EnumValueDeviceDescription>);
static_assert(hasTable<core::PresetVersion, EnumValueDescription>);
static_assert(hasTable<core::ImageEqualizationType, EnumValueDescription>);
static_assert(hasTable<core::MotorFocusMode, EnumValueDeviceDescription>);
static_assert(hasTable<core::ReticleMode, EnumValueDeviceDescription>);

// The fold over && holds if the underlying type of each listed enumeration is exactly
// std::int32_t. One mismatch makes the whole assertion fail without saying which type caused it,
// and an empty list would count as true.
template <typename... E>
constexpr bool itemsOf = (std::is_same_v<std::underlying_type_t<typename E::Item>, std::int32_t> && ...);
template <typename... E>
constexpr bool byteItemsOf = (std::is_same_v<std::underlying_type_t<typename E::Item>, std::uint8_t> && ...);

// These enumerations occupy one byte, so widening one of them changes the size of whatever stores
// it. SensorCint appears here although it has no table assertion above; its numbers are pinned one
// by one in ItemsWithoutRows.
static_assert(byteItemsOf<core::PersistenceGroup, core::OnucState, core::ImageEqualizationType, core::SensorCint>);
static_assert(itemsOf<core::LoginRole, core::CommonTrigger, core::ResetTrigger, core::AuxilaryPinTriggerMode,
                      core::AuxilaryPinTriggerState, core::Sensor, core::Core, core::DetectorSensitivity, core::Focus,
                      core::VideoFormat, core::VideoStandartHdmi, core::VideoStandartCvbs, core::ImageGenerator,
                      core::Plugin, core::FirmwareType, core::Framerate, core::TimeDomainAveraging,
                      core::InternalShutterState, core::ShutterUpdateMode, core::Range, core::Lens, core::LensVariant,
                      core::PresetVersion, core::MotorFocusMode, core::ReticleMode>);

// The comparison covers the complete text, so a missing, extra, renumbered or reworded row fails,
// and so does a different space. Adding an item to a table means adding its line here at the place
// its number dictates, not at the place where it is declared.
TEST(DeviceEnumerations, EveryTableHoldsItsRowsInItemOrder) {
    // Each entry holds the table name, the text produced by rows and the expected text. Item
    // numbers need not be contiguous: BaudrateCommon has rows for 4 and 7 alone, and
    // ImageGenerator goes from 1 to 3.
    const std::vector<std::tuple<std::string, std::string, std::string>> tables{
        {"LoginRole", rows(core::LoginRole::ALL_ITEMS), R"(
0 | None | NONE
1 | Loader | LOADER
2 | Admin | ADMIN
3 | User | USER
)"},
        {"CommonTrigger", rows(core::CommonTrigger::ALL_ITEMS), R"(
0 | NUC_OFFSET_UPDATE | NUC_OFFSET_UPDATE
1 | CLEAN_DP | CLEAN_DP
2 | SET_SELECTED_PRESET | SET_SELECTED_PRESET
3 | FRAME_CAPTURE_START | FRAME_CAPTURE_START
)"},
        {"ResetTrigger", rows(core::ResetTrigger::ALL_ITEMS), R"(
0 | RESET_FROM_LOADER | RESET_FROM_LOADER
1 | STAY_IN_LOADER | STAY_IN_LOADER
2 | SOFTWARE_RESET | SOFTWARE_RESET
3 | RESET_TO_LOADER | RESET_TO_LOADER
4 | RESET_TO_FACTORY_DEFAULT | RESET_TO_FACTORY_DEFAULT
)"},
        {"PersistenceGroup", rows(core::PersistenceGroup::ALL_ITEMS), R"(
0 | General | GENERAL
1 | Video | VIDEO
2 | NUC | NUC
3 | Connection | CONNECTION
4 | Bolometer | BOLOMETER
5 | Filters | FILTERS
6 | IGC | IGC
7 | Pixel replacement | PIXEL_REPLACEMENT
8 | Presets | PRESETS
9 | Capture | CAPTURE
10 | Palette | PALETTE
11 | All | ALL
)"},
        {"AuxilaryPinTriggerMode", rows(core::AuxilaryPinTriggerMode::ALL_ITEMS), R"(
0 | Internal Trigger | INTERNAL_TRIGGER | 0
1 | External Continuous Trigger | EXTERNAL_CONTINUOUS_TRIGGER | 1
2 | External One-Shot Trigger | EXTERNAL_ONE_SHOT_TRIGGER | 2
)"},
        {"AuxilaryPinTriggerState", rows(core::AuxilaryPinTriggerState::ALL_ITEMS), R"(
0 | High Impedance | HIGH_IMPEDANCE | 0
1 | High Logic Level | HIGH_LOGIC_LEVEL | 1
2 | Low Logic Level | LOW_LOGIC_LEVEL | 2
3 | Internal Trigger Output | INTERNAL_TRIGGER_OUTPUT | 3
4 | External Trigger Input | EXTERNAL_TRIGGER_INPUT | 4
5 | NUC Offset Update Trigger Output | NUC_OFFSET_UPDATE_TRIGGER_OUTPUT | 5
6 | NUC Offset Update Request Input | NUC_OFFSET_UPDATE_REQUEST_INPUT | 6
)"},
        {"BaudrateCommon", rows(core::BaudrateCommon::ALL_ITEMS), R"(
4 | 115200 | B_115200
7 | 921600 | B_921600
)"},
        {"Sensor", rows(core::Sensor::ALL_ITEMS), R"(
0 | KOR640 | KOR640
1 | PEX1280 | PEX1280
)"},
        {"Core", rows(core::Core::ALL_ITEMS), R"(
0 | R (radiometric) | RADIOMETRIC
1 | N (non-radiometric) | NON_RADIOMETRIC
)"},
        {"DetectorSensitivity", rows(core::DetectorSensitivity::ALL_ITEMS), R"(
0 | P (performance NETd 50mK)(HG + LG) | PERFORMANCE_NETD_50MK
1 | S (superior NETd 30mK)(LG + HG) | SUPERIOR_NETD_30MK
2 | U (ultimate NETd 30mK)(HG + SG) | ULTIMATE_NETD_30MK
)"},
        {"Focus", rows(core::Focus::ALL_ITEMS), R"(
0 | H25 (Non-motoric, manual focusable lens, 25mm screw) | MANUAL_H25 | HE25
1 | H34 (Non-motoric, manual focusable lens, 34mm screw) | MANUAL_H34 | HE34
2 | E25 (Motor focus system, 25mm lens screw) | MOTORIC_E25 | HE25
3 | E34 (Motor focus system, 34mm lens screw) | MOTORIC_E34 | HE34
4 | B25 (Motor focus system, bayonet lens interface M25) | MOTORIC_WITH_BAYONET_B25 | B25
5 | B34 (Motor focus system, bayonet lens interface M34) | MOTORIC_WITH_BAYONET_B34 | B34
)"},
        {"VideoFormat", rows(core::VideoFormat::ALL_ITEMS), R"(
0 | Pre IGC | PRE_IGC | 0
1 | Post IGC | POST_IGC | 1
2 | Post Coloring | POST_COLORING | 2
)"},
        {"VideoStandartHdmi", rows(core::VideoStandartHdmi::ALL_ITEMS), R"(
0 | VGA | VGA | 0
1 | HD | HD | 1
)"},
        {"VideoStandartCvbs", rows(core::VideoStandartCvbs::ALL_ITEMS), R"(
0 | NTSC BT601 | NTSC_BT601 | 0
1 | NTSC SQ | NTSC_SQ | 1
2 | PAL BT601 | PAL_BT601 | 2
3 | PAL SQ | PAL_SQ | 3
)"},
        {"ImageGenerator", rows(core::ImageGenerator::ALL_ITEMS), R"(
0 | Infrared detector | SENSOR | 0
1 | Static test pattern | ADC_1 | 1
3 | Dynamic test pattern | TEST_PATTERN_DYNAMIC | 3
)"},
        {"Plugin", rows(core::Plugin::ALL_ITEMS), R"(
0 | ONVIF | ONVIF | 0
1 | HDMI | HDMI | 1
2 | QDJ | QDJ | 2
3 | CVBS | CVBS | 3
4 | GigE | GIGE | 7
5 | NOLT | NOLT | 11
6 | USB | USB | 14
7 | CMOS | CMOS | 15
)"},
        {"FirmwareType", rows(core::FirmwareType::ALL_ITEMS), R"(
0 | CMOS/GigE | CMOS_GIGE | 15
1 | HDMI | HDMI | 1
2 | Analog | ANALOG | 3
3 | USB | USB | 14
4 | ALL | ALL | 0
)"},
        {"Framerate", rows(core::Framerate::ALL_ITEMS), R"(
0 | 8.57 fps | FPS_8_57 | 0
1 | 30 fps | FPS_30 | 1
2 | 60 fps | FPS_60 | 2
)"},
        {"TimeDomainAveraging", rows(core::TimeDomainAveraging::ALL_ITEMS), R"(
0 | Off | OFF | 0
1 | 2-frames | FRAMES_2 | 1
2 | 4-frames | FRAMES_4 | 2
)"},
        {"InternalShutterState", rows(core::InternalShutterState::ALL_ITEMS), R"(
0 | Open | OPEN | 0
1 | Closed | CLOSED | 1
)"},
        {"ShutterUpdateMode", rows(core::ShutterUpdateMode::ALL_ITEMS), R"(
0 | Periodic | PERIODIC | 1
1 | Adaptive | ADAPTIVE | 2
)"},
        {"Range", rows(core::Range::ALL_ITEMS), R"(
0 | Undefined | NOT_DEFINED
1 | -50 °C ... +160 °C | R1
2 | -50 °C ... +600 °C | R2
3 | +300 °C ... +1500 °C | R3
4 | High gain | HIGH_GAIN
5 | Low gain | LOW_GAIN
6 | Super gain | SUPER_GAIN
)"},
        {"Lens", rows(core::Lens::ALL_ITEMS), R"(
0 | Undefined | NOT_DEFINED | Undefined
1 | 35 mm f/1.10 | KOR_35 | L-KOR-35-{}-{}
2 | 25 mm f/1.20 | KOR_25 | L-KOR-25-{}-{}
3 | 14 mm f/1.20 | KOR_14 | L-KOR-14-{}-{}
4 | 7.5 mm f/1.20 | KOR_7_5 | L-KOR-7-{}-{}
5 | 50 mm f/1.20 | KOR_50 | L-KOR-50-{}-{}
6 | 7 mm f/1.00 | KOR_7 | L-KOR-7-{}-{}
7 | 73.1 mm f/1.15 | KOR_73 | L-KOR-73-{}-{}
8 | 13 mm f/1.00 | KOR_13 | L-KOR-13-{}-{}
9 | 19 mm f/1.00 | KOR_19 | L-KOR-19-{}-{}
10 | 60 mm f/1.00 | KOR_60 | L-KOR-60-{}-{}
11 | 100 mm f/1.00 | KOR_100 | L-KOR-100-{}-{}
12 | 35-105 mm f/1.60 | KOR_35_105 | L-KOR-105-{}-{}
13 | 50-150 mm f/1.60 | KOR_50_150 | L-KOR-150-{}-{}
14 | 9 mm f/1.05 PEX | PEX_9 | L-PEX-9-{}-{}
15 | 19 mm f/1.00 PEX | PEX_19 | L-PEX-19-{}-{}
16 | 35 mm f/1.10 PEX | PEX_35 | L-PEX-35-{}-{}
17 | 50 mm f/1.05 PEX | PEX_50 | L-PEX-50-{}-{}
18 | 75 mm f/0.90 PEX | PEX_75 | L-PEX-75-{}-{}
)"},
        {"LensVariant", rows(core::LensVariant::ALL_ITEMS), R"(
0 | Undefined | Undefined
1 | A | A
2 | B | B
3 | C | C
)"},
        {"OnucState", rows(core::OnucState::ALL_ITEMS), R"(
0 | OFF | OFF | 0
1 | ONUC | ONUC | 1
2 | SNUC | SNUC | 2
3 | AUTO_DETECT | AUTO_DETECT | 3
)"},
        {"PresetVersion", rows(core::PresetVersion::ALL_ITEMS), R"(
0 | PRESET_VERSION_NOT_DEFINED | PRESET_VERSION_NOT_DEFINED
1 | SNUC | PRESET_VERSION_WITH_SNUC
2 | ONUC | PRESET_VERSION_WITH_ONUC
)"},
        {"ImageEqualizationType", rows(core::ImageEqualizationType::ALL_ITEMS), R"(
0 | Automatic | AUTO_GAIN_CONTROL
1 | Manual | MANUAL_GAIN_CONTROL
)"},
        {"MotorFocusMode", rows(core::MotorFocusMode::ALL_ITEMS), R"(
0 | Manual focus | MANUAL_FOCUS | 1
1 | Remote focus | REMOTE_FOCUS | 2
2 | IFD | IFD | 3
3 | NFD | NFD | 4
4 | MFD | MFD | 5
)"},
        {"ReticleMode", rows(core::ReticleMode::ALL_ITEMS), R"(
0 | Disabled | DISABLED | 0
1 | Dark | DARK | 1
2 | Bright | BRIGHT | 2
3 | Auto | AUTO | 3
4 | Inverted | INVERTED | 4
)"},
    };
    // EXPECT_EQ does not stop the test, so one run reports each table that differs. The name is
    // streamed because the failing line is the same for all of them.
    for (const auto& [name, actual, expected] : tables) {
        EXPECT_EQ(actual, expected) << name;
    }
}

// Looks at single texts whose exact bytes or origin the listings do not make evident. The rows are
// read with at, which throws if the item is absent, so a lost row shows up as a failure here too.
TEST(DeviceEnumerations, TextsOfTheirOwn) {
    // The degree sign as UTF-8.
    EXPECT_EQ(core::Range::ALL_ITEMS.at(core::Range::Item::R1).displayText,
              "-50 \xC2\xB0" "C ... +160 \xC2\xB0" "C");
    // The literals are split before the C because a hexadecimal escape takes in as many hex digits
    // as follow it. C is such a digit, so "\xB0C" would be read as one oversized escape instead of
    // the degree byte followed by a letter.
    EXPECT_EQ(core::Range::ALL_ITEMS.at(core::Range::Item::R3).displayText,
              "+300 \xC2\xB0" "C ... +1500 \xC2\xB0" "C");
    // Formed from the speeds of the items.
    for (const auto& [item, row] : core::BaudrateCommon::ALL_ITEMS) {
        // For item 4 both sides must read "115200". This also needs the speed to be of an integer
        // type, since std::to_string would turn a floating-point value into "115200.000000".
        EXPECT_EQ(row.displayText, std::to_string(core::Baudrate::getBaudrateSpeed(item)));
    }
    // This identifier is in mixed case, unlike the NOT_DEFINED used by the undefined rows of Lens
    // and Range, so code that looks it up by text must match that spelling.
    EXPECT_EQ(core::LensVariant::ALL_ITEMS.at(core::LensVariant::Item::Undefined).identifier, "Undefined");
    // Two different lenses share the pattern L-KOR-7-{}-{}, so an article pattern cannot be mapped
    // back to a single lens item.
    EXPECT_EQ(core::Lens::ALL_ITEMS.at(core::Lens::Item::KOR_7_5).articlePattern,
              core::Lens::ALL_ITEMS.at(core::Lens::Item::KOR_7).articlePattern);
}

// Fixes the numbers of items that the table listings cannot show because they have no row. Such
// items still take up a number: in Plugin, 8, 9 and 10 are used here, while the table's own items
// run from 0 to 7.
TEST(DeviceEnumerations, ItemsWithoutRows) {
    // The items come from different enumerations, so they are cast to int to fit in one list. The
    // SensorCint numbers do not follow the size of the value in their names: 0 to 5 go down from
    // 6.5 to 1.5, 6 is 1.0, and 7 to 11 go up from 2.0 to 6.0.
    const std::vector<std::pair<int, int>> items{
        {static_cast<int>(core::CommonTrigger::Item::CLEAN_FACTORY_DP), 4},
        {static_cast<int>(core::CommonTrigger::Item::ADMIN_TRIGGER_2), 5},
        {static_cast<int>(core::ResetTrigger::Item::RESET_TO_ADMIN), 5},
        {static_cast<int>(core::ImageGenerator::Item::ADC_2), 2},
        {static_cast<int>(core::ImageGenerator::Item::TEST_PATTERN_STATIC), 4},
        {static_cast<int>(core::Plugin::Item::SDI), 8},
        {static_cast<int>(core::Plugin::Item::MIPI), 9},
        {static_cast<int>(core::Plugin::Item::PLEORA_USB), 10},
        {static_cast<int>(core::SensorCint::Item::CINT_6_5_GAIN_1_00), 0},
        {static_cast<int>(core::SensorCint::Item::CINT_5_5_GAIN_1_18), 1},
        {static_cast<int>(core::SensorCint::Item::CINT_4_5_GAIN_1_44), 2},
        {static_cast<int>(core::SensorCint::Item::CINT_3_5_GAIN_1_86), 3},
        {static_cast<int>(core::SensorCint::Item::CINT_2_5_GAIN_2_60), 4},
        {static_cast<int>(core::SensorCint::Item::CINT_1_5_GAIN_4_30), 5},
        {static_cast<int>(core::SensorCint::Item::CINT_1_0_GAIN_6_00), 6},
        {static_cast<int>(core::SensorCint::Item::CINT_2_0_GAIN_3_00), 7},
        {static_cast<int>(core::SensorCint::Item::CINT_3_0_GAIN_2_00), 8},
        {static_cast<int>(core::SensorCint::Item::CINT_4_0_GAIN_1_50), 9},
        {static_cast<int>(core::SensorCint::Item::CINT_5_0_GAIN_1_20), 10},
        {static_cast<int>(core::SensorCint::Item::CINT_6_0_GAIN_1_00), 11},
    };
    // No name is streamed, so a failure shows just the two numbers; the expected one has to be
    // looked up in the list, where some numbers occur more than once.
    for (const auto& [item, number] : items) {
        EXPECT_EQ(item, number);
    }
    // One item from each of three tables is checked for absence directly. For the remaining table
    // items above, the full listings do that job, since an added row would bring an extra line
    // into the text.
    EXPECT_FALSE(core::CommonTrigger::ALL_ITEMS.contains(core::CommonTrigger::Item::CLEAN_FACTORY_DP));
    EXPECT_FALSE(core::ResetTrigger::ALL_ITEMS.contains(core::ResetTrigger::Item::RESET_TO_ADMIN));
    EXPECT_FALSE(core::ImageGenerator::ALL_ITEMS.contains(core::ImageGenerator::Item::ADC_2));
}

// Builds an item from a plain number, including numbers that no enumerator has, which is how the
// tests reach the fallback results of the lookups. The type must be written at the call, because
// it appears only in the return type and cannot be deduced.
template <typename E>
E item(int number) {
    return static_cast<E>(number);
}

// Runs predicates and numeric lookups through one table of doubles: a bool becomes 1 or 0, and
// whole numbers of this size convert exactly. Numbers without an enumerator have fixed results
// too: NaN for a frame rate, 0 for a temperature limit, 1.0 for a relative gain and 6.5 for a Cint
// value.
TEST(DeviceEnumerations, PredicatesAndValues) {
    using LoginRole = core::LoginRole::Item;
    using Focus = core::Focus::Item;
    using Range = core::Range::Item;
    using Cint = core::SensorCint::Item;
    // NaN marks the cases with no valid frame rate. It needs its own branch in the loop below
    // because NaN compares unequal even to itself.
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    // The functions are called while this list is being built, so all results exist before the
    // first one is checked. Zero does not by itself mean an unknown range: getLowerTemperature
    // returns it for R2 as well as for NOT_DEFINED and for 7.
    const std::vector<std::tuple<std::string, double, double>> cases{
        {"isAdminRole(ADMIN)", core::LoginRole::isAdminRole(LoginRole::ADMIN), 1},
        {"isAdminRole(USER)", core::LoginRole::isAdminRole(LoginRole::USER), 0},
        {"isAdminRole(LOADER)", core::LoginRole::isAdminRole(LoginRole::LOADER), 0},
        {"isMainRole(ADMIN)", core::LoginRole::isMainRole(LoginRole::ADMIN), 1},
        {"isMainRole(USER)", core::LoginRole::isMainRole(LoginRole::USER), 1},
        {"isMainRole(LOADER)", core::LoginRole::isMainRole(LoginRole::LOADER), 0},
        {"isMainRole(NONE)", core::LoginRole::isMainRole(LoginRole::NONE), 0},
        {"isMotoric(MANUAL_H25)", core::Focus::isMotoric(Focus::MANUAL_H25), 0},
        {"isMotoric(MANUAL_H34)", core::Focus::isMotoric(Focus::MANUAL_H34), 0},
        {"isMotoric(MOTORIC_E25)", core::Focus::isMotoric(Focus::MOTORIC_E25), 1},
        {"isMotoric(MOTORIC_E34)", core::Focus::isMotoric(Focus::MOTORIC_E34), 1},
        {"isMotoric(B25)", core::Focus::isMotoric(Focus::MOTORIC_WITH_BAYONET_B25), 1},
        {"isMotoric(B34)", core::Focus::isMotoric(Focus::MOTORIC_WITH_BAYONET_B34), 1},
        {"isWithBayonet(MANUAL_H25)", core::Focus::isWithBayonet(Focus::MANUAL_H25), 0},
        {"isWithBayonet(MOTORIC_E34)", core::Focus::isWithBayonet(Focus::MOTORIC_E34), 0},
        {"isWithBayonet(B25)", core::Focus::isWithBayonet(Focus::MOTORIC_WITH_BAYONET_B25), 1},
        {"isWithBayonet(B34)", core::Focus::isWithBayonet(Focus::MOTORIC_WITH_BAYONET_B34), 1},
        {"getFramerateValue(0)", core::Framerate::getFramerateValue(item<core::Framerate::Item>(0)), 8.57},
        {"getFramerateValue(1)", core::Framerate::getFramerateValue(item<core::Framerate::Item>(1)), 30.0},
        {"getFramerateValue(2)", core::Framerate::getFramerateValue(item<core::Framerate::Item>(2)), 60.0},
        {"getFramerateValue(3)", core::Framerate::getFramerateValue(item<core::Framerate::Item>(3)), NaN},
        {"getFramerateValue(-1)", core::Framerate::getFramerateValue(item<core::Framerate::Item>(-1)), NaN},
        {"isRadiometric(NOT_DEFINED)", core::Range::isRadiometric(Range::NOT_DEFINED), 0},
        {"isRadiometric(R1)", core::Range::isRadiometric(Range::R1), 1},
        {"isRadiometric(R3)", core::Range::isRadiometric(Range::R3), 1},
        {"isRadiometric(HIGH_GAIN)", core::Range::isRadiometric(Range::HIGH_GAIN), 0},
        {"getLowerTemperature(NOT_DEFINED)", core::Range::getLowerTemperature(Range::NOT_DEFINED), 0},
        {"getLowerTemperature(R1)", core::Range::getLowerTemperature(Range::R1), -15},
        {"getLowerTemperature(R2)", core::Range::getLowerTemperature(Range::R2), 0},
        {"getLowerTemperature(R3)", core::Range::getLowerTemperature(Range::R3), 300},
        {"getLowerTemperature(SUPER_GAIN)", core::Range::getLowerTemperature(Range::SUPER_GAIN), -50},
        {"getLowerTemperature(7)", core::Range::getLowerTemperature(item<Range>(7)), 0},
        {"getLowerTemperature(-1)", core::Range::getLowerTemperature(item<Range>(-1)), 0},
        {"getUpperTemperature(NOT_DEFINED)", core::Range::getUpperTemperature(Range::NOT_DEFINED), 0},
        {"getUpperTemperature(R1)", core::Range::getUpperTemperature(Range::R1), 160},
        {"getUpperTemperature(R2)", core::Range::getUpperTemperature(Range::R2), 650},
        {"getUpperTemperature(R3)", core::Range::getUpperTemperature(Range::R3), 1500},
        {"getUpperTemperature(HIGH_GAIN)", core::Range::getUpperTemperature(Range::HIGH_GAIN), 160},
        {"getUpperTemperature(LOW_GAIN)", core::Range::getUpperTemperature(Range::LOW_GAIN), 600},
        {"getUpperTemperature(SUPER_GAIN)", core::Range::getUpperTemperature(Range::SUPER_GAIN), 80},
        {"getUpperTemperature(7)", core::Range::getUpperTemperature(item<Range>(7)), 0},
        {"getRelativeGain(0)", core::SensorCint::getRelativeGain(item<Cint>(0)), 1.0},
        {"getRelativeGain(1)", core::SensorCint::getRelativeGain(item<Cint>(1)), 1.18},
        {"getRelativeGain(4)", core::SensorCint::getRelativeGain(item<Cint>(4)), 2.6},
        {"getRelativeGain(6)", core::SensorCint::getRelativeGain(item<Cint>(6)), 6.0},
        {"getRelativeGain(10)", core::SensorCint::getRelativeGain(item<Cint>(10)), 1.2},
        {"getRelativeGain(11)", core::SensorCint::getRelativeGain(item<Cint>(11)), 1.0},
        {"getRelativeGain(255)", core::SensorCint::getRelativeGain(item<Cint>(255)), 1.0},
        {"getCintValue(0)", core::SensorCint::getCintValue(item<Cint>(0)), 6.5},
        {"getCintValue(1)", core::SensorCint::getCintValue(item<Cint>(1)), 5.5},
        {"getCintValue(6)", core::SensorCint::getCintValue(item<Cint>(6)), 1.0},
        {"getCintValue(10)", core::SensorCint::getCintValue(item<Cint>(10)), 5.0},
        {"getCintValue(11)", core::SensorCint::getCintValue(item<Cint>(11)), 6.0},
        {"getCintValue(12)", core::SensorCint::getCintValue(item<Cint>(12)), 6.5},
    };
    for (const auto& [name, actual, expected] : cases) {
        // The branch depends on the expected value, so both kinds of mismatch are caught: a number
        // where NaN is due fails the first check, and NaN where a number is due fails the equality
        // below.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(actual)) << name;
        } else {
            // The comparison is exact, with no tolerance, so the lookups must deliver the same
            // double as the literal. A value that passed through float would turn 8.57 into about
            // 8.5699997 and fail.
            EXPECT_EQ(actual, expected) << name;
        }
    }
}

// Copies a code map into a list of number and text pairs, in ascending item order, so that it can
// be compared with plain literals in a single expectation. The item type is deduced from the map.
template <typename E>
std::vector<std::pair<int, std::string>> codes(const std::map<E, std::string>& map) {
    std::vector<std::pair<int, std::string>> entries;
    for (const auto& [item, code] : map) {
        entries.emplace_back(static_cast<int>(item), code);
    }
    return entries;
}

// Whole lists are compared, so an added or dropped code fails just as a changed one does.
TEST(DeviceEnumerations, ArticleCodeMaps) {
    using Codes = std::vector<std::pair<int, std::string>>;
    // The parentheses around the expected list are required: the preprocessor does not treat
    // braces as grouping, so the commas inside them would otherwise split the macro call into too
    // many arguments.
    EXPECT_EQ(codes(core::SENSOR_ARTICLE_CODES), (Codes{{0, "KOR640"}, {1, "PEX1280"}}));
    EXPECT_EQ(codes(core::CORE_ARTICLE_CODES), (Codes{{0, "R"}, {1, "N"}}));
    EXPECT_EQ(codes(core::DETECTOR_SENSITIVITY_ARTICLE_CODES), (Codes{{0, "P"}, {1, "S"}, {2, "U"}}));
    // These codes are distinct from the mount codes in the Focus table. Items 0 and 2 share the
    // mount code HE25 there but have the separate article codes H25 and E25 here.
    EXPECT_EQ(codes(core::FOCUS_ARTICLE_CODES),
              (Codes{{0, "H25"}, {1, "H34"}, {2, "E25"}, {3, "E34"}, {4, "B25"}, {5, "B34"}}));
    // The code for item 0 is "9", although getFramerateValue gives 8.57 for it, so the code cannot
    // be produced by printing the frame rate.
    EXPECT_EQ(codes(core::FRAMERATE_ARTICLE_CODES), (Codes{{0, "9"}, {1, "30"}, {2, "60"}}));
}

// Field order is part of the contract, because a PresetId is filled by position further down.
// Equality has to take in each of the four fields.
TEST(PresetId, FieldsInOrderAllUndefinedByDefaultAndEqualOnlyWhenAllAre) {
    const core::PresetId undefined{};
    // The binding assigns names by position, and their number must equal the number of fields, so
    // adding or removing a field stops this from compiling until the test is adapted.
    const auto& [lens, lensVariant, presetVersion, range] = undefined;
    // The bound object is const, so decltype yields a const type, which remove_cvref_t strips
    // before the comparison. As the four types differ, swapping any two fields breaks one of these
    // assertions, whatever the fields are called.
    static_assert(std::is_same_v<std::remove_cvref_t<decltype(lens)>, core::Lens::Item>);
    static_assert(std::is_same_v<std::remove_cvref_t<decltype(lensVariant)>, core::LensVariant::Item>);
    static_assert(std::is_same_v<std::remove_cvref_t<decltype(presetVersion)>, core::PresetVersion::Item>);
    static_assert(std::is_same_v<std::remove_cvref_t<decltype(range)>, core::Range::Item>);
    // The number 0 is the undefined item in each of the four enumerations, so a default PresetId
    // names no real preset.
    EXPECT_EQ(static_cast<int>(lens), 0);
    EXPECT_EQ(static_cast<int>(lensVariant), 0);
    EXPECT_EQ(static_cast<int>(presetVersion), 0);
    EXPECT_EQ(static_cast<int>(range), 0);

    // Each field is given a value other than 0, so this preset differs from the default one in all
    // four places.
    const core::PresetId preset{core::Lens::Item::KOR_35, core::LensVariant::Item::B,
                                core::PresetVersion::Item::PRESET_VERSION_WITH_ONUC, core::Range::Item::R2};
    EXPECT_EQ(preset, preset);
    // Comparing with a copy shows that equality goes by value; the comparison of the object with
    // itself would also hold if only addresses were compared.
    auto other = preset;
    EXPECT_EQ(other, preset);
    // Each entry differs from preset in exactly one field, in field order. An equality that
    // ignored a field, say the range, would accept the matching entry and fail the check below. A
    // new field needs an entry of its own here.
    const std::vector<core::PresetId> oneFieldChanged{
        {core::Lens::Item::KOR_25, preset.lensVariant, preset.presetVersion, preset.range},
        {preset.lens, core::LensVariant::Item::A, preset.presetVersion, preset.range},
        {preset.lens, preset.lensVariant, core::PresetVersion::Item::PRESET_VERSION_WITH_SNUC, preset.range},
        {preset.lens, preset.lensVariant, preset.presetVersion, core::Range::Item::R1},
    };
    for (const auto& changed : oneFieldChanged) {
        // Written with == inside EXPECT_FALSE so that the same operator is tested as in the equal
        // cases, where EXPECT_NE would go through != instead.
        EXPECT_FALSE(changed == preset);
    }
}

} // namespace
