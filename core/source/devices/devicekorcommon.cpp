/*
 * Holds the tables that give the shared enumerations their display texts, identifiers and, where
 * these are common to the families, camera values, together with small numeric lookups and the
 * conversion of article numbers. The tables are constants filled while the program loads, in the
 * order written. An article number is five codes joined by hyphens. Parsing normalises the text,
 * checks the number of sections and looks each one up in its code table; writing runs the same
 * tables the other way. Both directions stop at the first section that fails and hand its error to
 * the caller.
 */
#include "devices/devicekorcommon.h"

// Included so that the ids exist before the tables below, as before those of every other unit.
#include "devices/propertyidlist.h"
#include "properties/utils.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <array>
#include <limits>
#include <utility>
#include <vector>

// A row whose identifier is the enumerator's own name.
#define ZAST_ROW(name, text) {Item::name, {text, #name}}
// The same with a third field: a camera value or a further text.
#define ZAST_ROW3(name, text, third) {Item::name, {text, #name, third}}

namespace core {

// The article codes come first: nothing else here depends on them, and they are ready for every table after.
const std::map<Sensor::Item, std::string> SENSOR_ARTICLE_CODES{
    {Sensor::Item::KOR640, "KOR640"},
    {Sensor::Item::PEX1280, "PEX1280"},
};
// Codes in the article tables must be distinct, upper case, not empty and free of hyphens, because
// parsing upper-cases the text, splits it at hyphens and takes the first code that is equal.
const std::map<Core::Item, std::string> CORE_ARTICLE_CODES{
    {Core::Item::RADIOMETRIC, "R"},
    {Core::Item::NON_RADIOMETRIC, "N"},
};
const std::map<DetectorSensitivity::Item, std::string> DETECTOR_SENSITIVITY_ARTICLE_CODES{
    {DetectorSensitivity::Item::PERFORMANCE_NETD_50MK, "P"},
    {DetectorSensitivity::Item::SUPERIOR_NETD_30MK, "S"},
    {DetectorSensitivity::Item::ULTIMATE_NETD_30MK, "U"},
};
// These codes are not the third texts of Focus::ALL_ITEMS. MOTORIC_E25 is E25 here but HE25 there,
// a text it shares with MANUAL_H25, so only the codes here identify a single item.
const std::map<Focus::Item, std::string> FOCUS_ARTICLE_CODES{
    {Focus::Item::MANUAL_H25, "H25"},
    {Focus::Item::MANUAL_H34, "H34"},
    {Focus::Item::MOTORIC_E25, "E25"},
    {Focus::Item::MOTORIC_E34, "E34"},
    {Focus::Item::MOTORIC_WITH_BAYONET_B25, "B25"},
    {Focus::Item::MOTORIC_WITH_BAYONET_B34, "B34"},
};
// The code of the slowest rate is the rounded 9, while the table of rates further down keeps 8.57.
const std::map<Framerate::Item, std::string> FRAMERATE_ARTICLE_CODES{
    {Framerate::Item::FPS_8_57, "9"},
    {Framerate::Item::FPS_30, "30"},
    {Framerate::Item::FPS_60, "60"},
};

// The row macros write a bare Item::name. This resolves because the initialiser of a static member
// is looked up in the scope of its class. The macros also turn the enumerator's name into the
// identifier text, so renaming an enumerator changes that text as well.
const std::map<LoginRole::Item, EnumValueDescription> LoginRole::ALL_ITEMS{
    ZAST_ROW(NONE, "None"),
    ZAST_ROW(LOADER, "Loader"),
    ZAST_ROW(ADMIN, "Admin"),
    ZAST_ROW(USER, "User"),
};

const std::map<CommonTrigger::Item, EnumValueDescription> CommonTrigger::ALL_ITEMS{
    ZAST_ROW(NUC_OFFSET_UPDATE, "NUC_OFFSET_UPDATE"),
    ZAST_ROW(CLEAN_DP, "CLEAN_DP"),
    ZAST_ROW(SET_SELECTED_PRESET, "SET_SELECTED_PRESET"),
    ZAST_ROW(FRAME_CAPTURE_START, "FRAME_CAPTURE_START"),
};

const std::map<ResetTrigger::Item, EnumValueDescription> ResetTrigger::ALL_ITEMS{
    ZAST_ROW(RESET_FROM_LOADER, "RESET_FROM_LOADER"),
    ZAST_ROW(STAY_IN_LOADER, "STAY_IN_LOADER"),
    ZAST_ROW(SOFTWARE_RESET, "SOFTWARE_RESET"),
    ZAST_ROW(RESET_TO_LOADER, "RESET_TO_LOADER"),
    ZAST_ROW(RESET_TO_FACTORY_DEFAULT, "RESET_TO_FACTORY_DEFAULT"),
};

const std::map<PersistenceGroup::Item, EnumValueDescription> PersistenceGroup::ALL_ITEMS{
    ZAST_ROW(GENERAL, "General"),
    ZAST_ROW(VIDEO, "Video"),
    ZAST_ROW(NUC, "NUC"),
    ZAST_ROW(CONNECTION, "Connection"),
    ZAST_ROW(BOLOMETER, "Bolometer"),
    ZAST_ROW(FILTERS, "Filters"),
    ZAST_ROW(IGC, "IGC"),
    ZAST_ROW(PIXEL_REPLACEMENT, "Pixel replacement"),
    ZAST_ROW(PRESETS, "Presets"),
    ZAST_ROW(CAPTURE, "Capture"),
    ZAST_ROW(PALETTE, "Palette"),
    ZAST_ROW(ALL, "All"),
};

// The third column is the value used by the camera. It is written out in each row, so neither the
// order of the rows nor the numbering of the enumerators affects it.
const std::map<AuxilaryPinTriggerMode::Item, EnumValueDeviceDescription> AuxilaryPinTriggerMode::ALL_ITEMS{
    ZAST_ROW3(INTERNAL_TRIGGER, "Internal Trigger", 0),
    ZAST_ROW3(EXTERNAL_CONTINUOUS_TRIGGER, "External Continuous Trigger", 1),
    ZAST_ROW3(EXTERNAL_ONE_SHOT_TRIGGER, "External One-Shot Trigger", 2),
};

const std::map<AuxilaryPinTriggerState::Item, EnumValueDeviceDescription> AuxilaryPinTriggerState::ALL_ITEMS{
    ZAST_ROW3(HIGH_IMPEDANCE, "High Impedance", 0),
    ZAST_ROW3(HIGH_LOGIC_LEVEL, "High Logic Level", 1),
    ZAST_ROW3(LOW_LOGIC_LEVEL, "Low Logic Level", 2),
    ZAST_ROW3(INTERNAL_TRIGGER_OUTPUT, "Internal Trigger Output", 3),
    ZAST_ROW3(EXTERNAL_TRIGGER_INPUT, "External Trigger Input", 4),
    ZAST_ROW3(NUC_OFFSET_UPDATE_TRIGGER_OUTPUT, "NUC Offset Update Trigger Output", 5),
    ZAST_ROW3(NUC_OFFSET_UPDATE_REQUEST_INPUT, "NUC Offset Update Request Input", 6),
};

// The display texts are the speeds.
const std::map<BaudrateCommon::Item, EnumValueDescription> BaudrateCommon::ALL_ITEMS = [] {
    const auto row = [](Item item, const char* identifier) {
        // The speed comes from Baudrate::getBaudrateSpeed, the same source the KOR640 table uses,
        // so both show the same digits for an item.
        return std::pair{item, EnumValueDescription{utils::format("{}", Baudrate::getBaudrateSpeed(item)), identifier}};
    };
    return std::map<Item, EnumValueDescription>{row(Baudrate::Item::B_115200, "B_115200"),
                                                row(Baudrate::Item::B_921600, "B_921600")};
}();

const std::map<Sensor::Item, EnumValueDescription> Sensor::ALL_ITEMS{
    ZAST_ROW(KOR640, "KOR640"),
    ZAST_ROW(PEX1280, "PEX1280"),
};

const std::map<Core::Item, EnumValueDescription> Core::ALL_ITEMS{
    ZAST_ROW(RADIOMETRIC, "R (radiometric)"),
    ZAST_ROW(NON_RADIOMETRIC, "N (non-radiometric)"),
};

const std::map<DetectorSensitivity::Item, EnumValueDescription> DetectorSensitivity::ALL_ITEMS{
    ZAST_ROW(PERFORMANCE_NETD_50MK, "P (performance NETd 50mK)(HG + LG)"),
    ZAST_ROW(SUPERIOR_NETD_30MK, "S (superior NETd 30mK)(LG + HG)"),
    ZAST_ROW(ULTIMATE_NETD_30MK, "U (ultimate NETd 30mK)(HG + SG)"),
};

const std::map<Focus::Item, Focus::Description> Focus::ALL_ITEMS = [] {
    // Unlike most tables here, this one has its own Description type with a further text in place
    // of a camera value. insert keeps the first row for a key, so a second row for the same item
    // would be dropped without notice.
    std::map<Item, Description> items;
    items.insert(ZAST_ROW3(MANUAL_H25, "H25 (Non-motoric, manual focusable lens, 25mm screw)", "HE25"));
    items.insert(ZAST_ROW3(MANUAL_H34, "H34 (Non-motoric, manual focusable lens, 34mm screw)", "HE34"));
    items.insert(ZAST_ROW3(MOTORIC_E25, "E25 (Motor focus system, 25mm lens screw)", "HE25"));
    items.insert(ZAST_ROW3(MOTORIC_E34, "E34 (Motor focus system, 34mm lens screw)", "HE34"));
    items.insert(ZAST_ROW3(MOTORIC_WITH_BAYONET_B25, "B25 (Motor focus system, bayonet lens interface M25)", "B25"));
    items.insert(ZAST_ROW3(MOTORIC_WITH_BAYONET_B34, "B34 (Motor focus system, bayonet lens interface M34)", "B34"));
    return items;
}();

const std::map<VideoFormat::Item, EnumValueDeviceDescription> VideoFormat::ALL_ITEMS{
    ZAST_ROW3(PRE_IGC, "Pre IGC", 0),
    ZAST_ROW3(POST_IGC, "Post IGC", 1),
    ZAST_ROW3(POST_COLORING, "Post Coloring", 2),
};

const std::map<VideoStandartHdmi::Item, EnumValueDeviceDescription> VideoStandartHdmi::ALL_ITEMS{
    ZAST_ROW3(VGA, "VGA", 0),
    ZAST_ROW3(HD, "HD", 1),
};

const std::map<VideoStandartCvbs::Item, EnumValueDeviceDescription> VideoStandartCvbs::ALL_ITEMS{
    ZAST_ROW3(NTSC_BT601, "NTSC BT601", 0),
    ZAST_ROW3(NTSC_SQ, "NTSC SQ", 1),
    ZAST_ROW3(PAL_BT601, "PAL BT601", 2),
    ZAST_ROW3(PAL_SQ, "PAL SQ", 3),
};

// The values are not consecutive: 2 has no row, and the dynamic pattern is 3.
const std::map<ImageGenerator::Item, EnumValueDeviceDescription> ImageGenerator::ALL_ITEMS{
    ZAST_ROW3(SENSOR, "Infrared detector", 0),
    ZAST_ROW3(ADC_1, "Static test pattern", 1),
    ZAST_ROW3(TEST_PATTERN_DYNAMIC, "Dynamic test pattern", 3),
};

const std::map<Plugin::Item, EnumValueDeviceDescription> Plugin::ALL_ITEMS{
    ZAST_ROW3(ONVIF, "ONVIF", 0),
    ZAST_ROW3(HDMI, "HDMI", 1),
    ZAST_ROW3(QDJ, "QDJ", 2),
    ZAST_ROW3(CVBS, "CVBS", 3),
    ZAST_ROW3(GIGE, "GigE", 7),
    ZAST_ROW3(NOLT, "NOLT", 11),
    ZAST_ROW3(USB, "USB", 14),
    ZAST_ROW3(CMOS, "CMOS", 15),
};

// The values 15, 1, 3 and 14 equal those of CMOS, HDMI, CVBS and USB in the Plugin table, but 0
// means ALL here and ONVIF there, so the two sets cannot be exchanged.
const std::map<FirmwareType::Item, EnumValueDeviceDescription> FirmwareType::ALL_ITEMS{
    ZAST_ROW3(CMOS_GIGE, "CMOS/GigE", 15),
    ZAST_ROW3(HDMI, "HDMI", 1),
    ZAST_ROW3(ANALOG, "Analog", 3),
    ZAST_ROW3(USB, "USB", 14),
    ZAST_ROW3(ALL, "ALL", 0),
};

const std::map<Framerate::Item, EnumValueDeviceDescription> Framerate::ALL_ITEMS{
    ZAST_ROW3(FPS_8_57, "8.57 fps", 0),
    ZAST_ROW3(FPS_30, "30 fps", 1),
    ZAST_ROW3(FPS_60, "60 fps", 2),
};

const std::map<TimeDomainAveraging::Item, EnumValueDeviceDescription> TimeDomainAveraging::ALL_ITEMS{
    ZAST_ROW3(OFF, "Off", 0),
    ZAST_ROW3(FRAMES_2, "2-frames", 1),
    ZAST_ROW3(FRAMES_4, "4-frames", 2),
};

const std::map<InternalShutterState::Item, EnumValueDeviceDescription> InternalShutterState::ALL_ITEMS{
    ZAST_ROW3(OPEN, "Open", 0),
    ZAST_ROW3(CLOSED, "Closed", 1),
};

// The values start at 1; a camera value of 0 has no item here.
const std::map<ShutterUpdateMode::Item, EnumValueDeviceDescription> ShutterUpdateMode::ALL_ITEMS{
    ZAST_ROW3(PERIODIC, "Periodic", 1),
    ZAST_ROW3(ADAPTIVE, "Adaptive", 2),
};

// There is no camera value in these rows, since it belongs to the family: RangeKor640 has its own
// table with the same texts, and a changed text has to be changed in both.
const std::map<Range::Item, EnumValueDescription> Range::ALL_ITEMS{
    ZAST_ROW(NOT_DEFINED, "Undefined"),
    ZAST_ROW(R1, "-50 °C ... +160 °C"),
    ZAST_ROW(R2, "-50 °C ... +600 °C"),
    ZAST_ROW(R3, "+300 °C ... +1500 °C"),
    ZAST_ROW(HIGH_GAIN, "High gain"),
    ZAST_ROW(LOW_GAIN, "Low gain"),
    ZAST_ROW(SUPER_GAIN, "Super gain"),
};

const std::map<Lens::Item, Lens::Description> Lens::ALL_ITEMS = [] {
    // The third text is a pattern with two open places, except for the undefined lens, which has
    // none. Its number is a shortened focal length: 73.1 mm becomes 73, and the zoom lenses use
    // the long end of their range, 105 for 35-105 mm and 150 for 50-150 mm.
    std::map<Item, Description> items;
    items.insert(ZAST_ROW3(NOT_DEFINED, "Undefined", "Undefined"));
    items.insert(ZAST_ROW3(KOR_35, "35 mm f/1.10", "L-KOR-35-{}-{}"));
    items.insert(ZAST_ROW3(KOR_25, "25 mm f/1.20", "L-KOR-25-{}-{}"));
    items.insert(ZAST_ROW3(KOR_14, "14 mm f/1.20", "L-KOR-14-{}-{}"));
    items.insert(ZAST_ROW3(KOR_7_5, "7.5 mm f/1.20", "L-KOR-7-{}-{}"));
    items.insert(ZAST_ROW3(KOR_50, "50 mm f/1.20", "L-KOR-50-{}-{}"));
    items.insert(ZAST_ROW3(KOR_7, "7 mm f/1.00", "L-KOR-7-{}-{}"));
    items.insert(ZAST_ROW3(KOR_73, "73.1 mm f/1.15", "L-KOR-73-{}-{}"));
    items.insert(ZAST_ROW3(KOR_13, "13 mm f/1.00", "L-KOR-13-{}-{}"));
    items.insert(ZAST_ROW3(KOR_19, "19 mm f/1.00", "L-KOR-19-{}-{}"));
    items.insert(ZAST_ROW3(KOR_60, "60 mm f/1.00", "L-KOR-60-{}-{}"));
    items.insert(ZAST_ROW3(KOR_100, "100 mm f/1.00", "L-KOR-100-{}-{}"));
    items.insert(ZAST_ROW3(KOR_35_105, "35-105 mm f/1.60", "L-KOR-105-{}-{}"));
    items.insert(ZAST_ROW3(KOR_50_150, "50-150 mm f/1.60", "L-KOR-150-{}-{}"));
    // The focal length of the identifier with the row's f-number.
    items.insert(ZAST_ROW3(PEX_9, "9 mm f/1.05 PEX", "L-PEX-9-{}-{}"));
    items.insert(ZAST_ROW3(PEX_19, "19 mm f/1.00 PEX", "L-PEX-19-{}-{}"));
    items.insert(ZAST_ROW3(PEX_35, "35 mm f/1.10 PEX", "L-PEX-35-{}-{}"));
    items.insert(ZAST_ROW3(PEX_50, "50 mm f/1.05 PEX", "L-PEX-50-{}-{}"));
    items.insert(ZAST_ROW3(PEX_75, "75 mm f/0.90 PEX", "L-PEX-75-{}-{}"));
    return items;
}();

const std::map<LensVariant::Item, EnumValueDescription> LensVariant::ALL_ITEMS{
    ZAST_ROW(Undefined, "Undefined"),
    ZAST_ROW(A, "A"),
    ZAST_ROW(B, "B"),
    ZAST_ROW(C, "C"),
};

const std::map<OnucState::Item, EnumValueDeviceDescription> OnucState::ALL_ITEMS{
    ZAST_ROW3(OFF, "OFF", 0),
    ZAST_ROW3(ONUC, "ONUC", 1),
    ZAST_ROW3(SNUC, "SNUC", 2),
    ZAST_ROW3(AUTO_DETECT, "AUTO_DETECT", 3),
};

const std::map<PresetVersion::Item, EnumValueDescription> PresetVersion::ALL_ITEMS{
    ZAST_ROW(PRESET_VERSION_NOT_DEFINED, "PRESET_VERSION_NOT_DEFINED"),
    ZAST_ROW(PRESET_VERSION_WITH_SNUC, "SNUC"),
    ZAST_ROW(PRESET_VERSION_WITH_ONUC, "ONUC"),
};

const std::map<ImageEqualizationType::Item, EnumValueDescription> ImageEqualizationType::ALL_ITEMS{
    ZAST_ROW(AUTO_GAIN_CONTROL, "Automatic"),
    ZAST_ROW(MANUAL_GAIN_CONTROL, "Manual"),
};

// The values start at 1, so 0 matches no mode.
const std::map<MotorFocusMode::Item, EnumValueDeviceDescription> MotorFocusMode::ALL_ITEMS{
    ZAST_ROW3(MANUAL_FOCUS, "Manual focus", 1),
    ZAST_ROW3(REMOTE_FOCUS, "Remote focus", 2),
    ZAST_ROW3(IFD, "IFD", 3),
    ZAST_ROW3(NFD, "NFD", 4),
    ZAST_ROW3(MFD, "MFD", 5),
};

const std::map<ReticleMode::Item, EnumValueDeviceDescription> ReticleMode::ALL_ITEMS{
    ZAST_ROW3(DISABLED, "Disabled", 0),
    ZAST_ROW3(DARK, "Dark", 1),
    ZAST_ROW3(BRIGHT, "Bright", 2),
    ZAST_ROW3(AUTO, "Auto", 3),
    ZAST_ROW3(INVERTED, "Inverted", 4),
};

#undef ZAST_ROW
#undef ZAST_ROW3

namespace {

// Indexed directly by the enumerator's number, starting at 0, unlike the tables below, whose first
// entry belongs to item 1.
constexpr std::array<double, 3> FRAMERATE_VALUES{8.57, 30.0, 60.0};
// The lower and upper tables are read with the same index and must stay in step: the first entries
// pair -15 with 160, the last ones -50 with 80.
constexpr std::array<std::int32_t, 6> LOWER_TEMPERATURES{-15, 0, 300, -50, -50, -50};
constexpr std::array<std::int32_t, 6> UPPER_TEMPERATURES{160, 650, 1500, 160, 600, 80};
// Items 1 to 10, and 1 to 11.
constexpr std::array<double, 10> RELATIVE_GAINS{1.18, 1.44, 1.86, 2.6, 4.3, 6.0, 3.0, 2.0, 1.5, 1.2};
// The first five gains are 6.5 pF divided by the capacitance, rounded (6.5 / 5.5 = 1.18), and the
// other five are 6.0 pF divided by it (6.0 / 2.0 = 3.0). The capacitances have one entry more.
// Item 11, at 6.0 pF, has no gain entry and gets the fallback 1.0, which is also 6.0 / 6.0.
constexpr std::array<double, 11> CINT_VALUES{5.5, 4.5, 3.5, 2.5, 1.5, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0};

// The table entry of item 1 and up; a value below 1 wraps around and falls outside as well.
template <typename E, typename T, std::size_t N>
T fromItemOne(E item, const std::array<T, N>& table, T outside) {
    // The subtraction is unsigned on purpose: item 0 becomes 4294967295, so one comparison covers
    // both ends of the table.
    const auto index = static_cast<std::uint32_t>(item) - 1U;
    // With six entries, item 6 reads index 5 and item 7 gets the outside value. The table must not
    // be empty, since N - 1 would then wrap to the largest size and let every index through.
    return index <= N - 1 ? table[index] : outside;
}

} // namespace

bool LoginRole::isAdminRole(Item item) {
    return item == Item::ADMIN;
}

// Covers the two roles other than NONE and LOADER; an admin role is therefore also a main role.
bool LoginRole::isMainRole(Item item) {
    return item == Item::ADMIN || item == Item::USER;
}

// Every bayonet item counts as motoric too, so a caller that treats bayonets differently has to
// ask isWithBayonet first.
bool Focus::isMotoric(Item item) {
    return item == Item::MOTORIC_E25 || item == Item::MOTORIC_E34 || isWithBayonet(item);
}

bool Focus::isWithBayonet(Item item) {
    return item == Item::MOTORIC_WITH_BAYONET_B25 || item == Item::MOTORIC_WITH_BAYONET_B34;
}

double Framerate::getFramerateValue(Item item) {
    const auto index = static_cast<std::uint32_t>(item);
    // An unknown item gives NaN, which compares unequal to everything, itself included. A caller
    // has to test for it with std::isnan, not with ==.
    return index < FRAMERATE_VALUES.size() ? FRAMERATE_VALUES[index] : std::numeric_limits<double>::quiet_NaN();
}

bool Range::isRadiometric(Item item) {
    // Only the ranges with temperature limits in their text qualify. The three gain items and
    // NOT_DEFINED give false.
    return item == Item::R1 || item == Item::R2 || item == Item::R3;
}

std::int32_t Range::getLowerTemperature(Item item) {
    // Zero is both the answer for an item outside the table and a real entry, the second one, so a
    // result of 0 does not show that the item is unknown.
    return fromItemOne(item, LOWER_TEMPERATURES, 0);
}

std::int32_t Range::getUpperTemperature(Item item) {
    // Here no entry is zero, so 0 means that the item is outside the table.
    return fromItemOne(item, UPPER_TEMPERATURES, 0);
}

double SensorCint::getRelativeGain(Item item) {
    // An item outside the table has gain 1.0, the neutral factor. This covers item 0 as well as
    // item 11, which has a capacitance but no gain entry.
    return fromItemOne(item, RELATIVE_GAINS, 1.0);
}

double SensorCint::getCintValue(Item item) {
    // The fallback of 6.5 pF is the reference capacitance of the first five gains and goes with
    // the gain of 1.0 returned for item 0.
    return fromItemOne(item, CINT_VALUES, 6.5);
}

namespace {

// The sections of an article number, in text order.
enum class ArticleSection { SENSOR = 0, CORE_TYPE = 1, DETECTOR_SENSITIVITY = 2, FOCUS = 3, FRAMERATE = 4 };

// Must equal the number of ArticleSection enumerators, whose values serve as indexes into the
// split text.
constexpr std::size_t ARTICLE_SECTIONS_COUNT = 5;

std::vector<std::string> splitArticleNumber(const std::string& text) {
    std::vector<std::string> sections;
    // With compression off, two hyphens in a row produce an empty section instead of merging.
    // KOR640--P-H25-30 still has five sections and is rejected for its core type, not for its
    // format.
    boost::algorithm::split(sections, text, boost::algorithm::is_any_of("-"), boost::algorithm::token_compress_off);
    return sections;
}

// The section of that number when the text has exactly five, otherwise an empty text.
std::string getArticleNumberSection(const std::string& text, ArticleSection section) {
    // The text is split again on each call, so the function needs no state from an earlier step.
    // The size check also keeps the index within the vector.
    const auto sections = splitArticleNumber(text);
    return sections.size() == ARTICLE_SECTIONS_COUNT ? sections[static_cast<std::size_t>(section)] : std::string();
}

template <typename E>
std::string codeGroup(const std::map<E, std::string>& codes) {
    std::vector<std::string> texts;
    // The map is walked in the order of the enumerators' values, so the alternatives in the group
    // follow that order and not the order of the rows.
    for (const auto& [item, code] : codes) {
        texts.push_back(code);
    }
    return utils::format("({})", utils::joinStringVector(texts, "|"));
}

std::string expectedArticleNumberPattern() {
    // The groups must be listed in the order of ArticleSection. As they are made from the code
    // tables, a new code appears in the message by itself. The pattern is only shown to the user;
    // parsing compares codes and does not run it as a regular expression.
    const std::vector<std::string> groups{codeGroup(SENSOR_ARTICLE_CODES), codeGroup(CORE_ARTICLE_CODES),
                                          codeGroup(DETECTOR_SENSITIVITY_ARTICLE_CODES),
                                          codeGroup(FOCUS_ARTICLE_CODES), codeGroup(FRAMERATE_ARTICLE_CODES)};
    return utils::format("^{}$", utils::joinStringVector(groups, "-"));
}

// The item whose code is exactly the section, otherwise "Article number error" with the detail pattern filled
// with the section.
template <typename E>
ValueResult<E> decodeSection(const std::string& text, ArticleSection section, const std::map<E, std::string>& codes,
                             const char* invalidDetail) {
    // An empty text here means a wrong number of sections or a section with nothing in it. No code
    // is empty, so both cases fall through to the error.
    const std::string sectionText = getArticleNumberSection(text, section);
    for (const auto& [item, code] : codes) {
        // The comparison is exact and case-sensitive; createFromString has upper-cased the text
        // before it gets here.
        if (code == sectionText) {
            return item;
        }
    }
    return ValueResult<E>::createError("Article number error", utils::format(invalidDetail, sectionText));
}

// An item without a code is a value outside the type; it is named by its number.
template <typename E>
ValueResult<std::string> encodeSection(E item, const std::map<E, std::string>& codes, const char* invalidDetail) {
    // This is the reverse of decodeSection and uses the same table, so a code written here is read
    // back as the same item.
    const auto found = codes.find(item);
    if (found == codes.end()) {
        return ValueResult<std::string>::createError("Article number error",
                                                     utils::format(invalidDetail, static_cast<std::int32_t>(item)));
    }
    return found->second;
}

// Each pattern serves both directions and needs exactly one open place: decoding fills it with the
// section's text, as in "invalid focus: H99", and encoding with the item's number.
constexpr const char* INVALID_SENSOR = "invalid sensor: {}";
constexpr const char* INVALID_CORE_TYPE = "invalid core type: {}";
constexpr const char* INVALID_DETECTOR_SENSITIVITY = "invalid detector sensitivity: {}";
constexpr const char* INVALID_FOCUS = "invalid focus: {}";
constexpr const char* INVALID_FRAMERATE = "invalid framerate: {}";

} // namespace

bool ArticleNumber::isAllComponentsOk() const {
    // These are the same five members that toString checks first. A true result still leaves room
    // for an error there, when a member holds an item without a code.
    return sensor.isOk() && coreType.isOk() && detectorSensitivity.isOk() && focus.isOk() && framerate.isOk();
}

ValueResult<std::string> ArticleNumber::toString() const {
    // The members have different value types, so the loop goes through pointers to their common
    // base Result. The first one that is not ok, in text order, supplies the error.
    for (const Result* member : std::array<const Result*, ARTICLE_SECTIONS_COUNT>{
             &sensor, &coreType, &detectorSensitivity, &focus, &framerate}) {
        if (!member->isOk()) {
            return ValueResult<std::string>::createFromError(*member);
        }
    }
    // getValue is reached only after the loop has found all five members ok, so the check must
    // stay ahead of this block.
    const std::array<ValueResult<std::string>, ARTICLE_SECTIONS_COUNT> codes{
        encodeSection(sensor.getValue(), SENSOR_ARTICLE_CODES, INVALID_SENSOR),
        encodeSection(coreType.getValue(), CORE_ARTICLE_CODES, INVALID_CORE_TYPE),
        encodeSection(detectorSensitivity.getValue(), DETECTOR_SENSITIVITY_ARTICLE_CODES, INVALID_DETECTOR_SENSITIVITY),
        encodeSection(focus.getValue(), FOCUS_ARTICLE_CODES, INVALID_FOCUS),
        encodeSection(framerate.getValue(), FRAMERATE_ARTICLE_CODES, INVALID_FRAMERATE)};
    std::vector<std::string> texts;
    // All five codes are already computed; this loop picks the first failure in text order or
    // collects the texts.
    for (const auto& code : codes) {
        if (!code.isOk()) {
            return code;
        }
        texts.push_back(code.getValue());
    }
    // KOR640, RADIOMETRIC, PERFORMANCE_NETD_50MK, MANUAL_H25 and FPS_8_57 give KOR640-R-P-H25-9.
    return utils::joinStringVector(texts, "-");
}

ValueResult<ArticleNumber> ArticleNumber::createFromString(const std::string& text) {
    // Normalising first lets kor640-r-p-h25-9 match the upper-case codes.
    const std::string normalised = utils::stringToUpperTrimmed(text);
    // The count is checked before any section is decoded. Otherwise a text with too few parts
    // would be reported as an invalid sensor, because getArticleNumberSection returns an empty
    // text for every section.
    if (splitArticleNumber(normalised).size() != ARTICLE_SECTIONS_COUNT) {
        // The message quotes the text as it was entered, not the normalised form, and adds the
        // pattern on a new line.
        return ValueResult<ArticleNumber>::createError(
            "Invalid format", utils::format("{}\nExpected pattern: {}", text, expectedArticleNumberPattern()));
    }
    ArticleNumber result;
    // Each section in turn: the first that matches no code is the error.
    const auto take = [&normalised](auto& member, ArticleSection section, const auto& codes, const char* detail) {
        // The outcome is stored in the member even when it is an error, because the caller builds
        // the returned error from that member.
        member = decodeSection(normalised, section, codes, detail);
        return member.isOk();
    };
    // The sections are taken from left to right and the first failure returns at once, so a number
    // with a wrong sensor and a wrong focus reports only the sensor.
    if (!take(result.sensor, ArticleSection::SENSOR, SENSOR_ARTICLE_CODES, INVALID_SENSOR)) {
        return ValueResult<ArticleNumber>::createFromError(result.sensor);
    }
    if (!take(result.coreType, ArticleSection::CORE_TYPE, CORE_ARTICLE_CODES, INVALID_CORE_TYPE)) {
        return ValueResult<ArticleNumber>::createFromError(result.coreType);
    }
    if (!take(result.detectorSensitivity, ArticleSection::DETECTOR_SENSITIVITY, DETECTOR_SENSITIVITY_ARTICLE_CODES,
              INVALID_DETECTOR_SENSITIVITY)) {
        return ValueResult<ArticleNumber>::createFromError(result.detectorSensitivity);
    }
    if (!take(result.focus, ArticleSection::FOCUS, FOCUS_ARTICLE_CODES, INVALID_FOCUS)) {
        return ValueResult<ArticleNumber>::createFromError(result.focus);
    }
    if (!take(result.framerate, ArticleSection::FRAMERATE, FRAMERATE_ARTICLE_CODES, INVALID_FRAMERATE)) {
        return ValueResult<ArticleNumber>::createFromError(result.framerate);
    }
    // All five members are ok at this point, and toString on the result gives back the normalised
    // text.
    return result;
}

} // namespace core
