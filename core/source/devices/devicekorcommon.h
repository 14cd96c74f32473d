#pragma once

// The enumerations that every camera model shares, with their display texts, identifiers and camera values,
// the identity of a calibration preset and the article number. The tables are filled while the program loads.

#include "properties/device.h"
#include "properties/result.h"

#include <cstdint>
#include <map>
#include <string>

namespace core {

// A row of an item table: the text for people, then the item's name for scripts.
struct EnumValueDescription {
    std::string displayText;
    std::string identifier;

    bool operator==(const EnumValueDescription&) const = default;
};

// A row of an item the camera stores as a number.
struct EnumValueDeviceDescription {
    std::string displayText;
    std::string identifier;
    std::int32_t deviceValue;

    bool operator==(const EnumValueDeviceDescription&) const = default;
};

struct LoginRole {
    enum class Item : std::int32_t { NONE = 0, LOADER = 1, ADMIN = 2, USER = 3 };
    static const std::map<Item, EnumValueDescription> ALL_ITEMS;

    static bool isAdminRole(Item item);
    // The roles of the main firmware.
    static bool isMainRole(Item item);
};

// Items 4 and 5 are fired by the models' own trigger tables and have no row.
struct CommonTrigger {
    enum class Item : std::int32_t {
        NUC_OFFSET_UPDATE = 0,
        CLEAN_DP = 1,
        SET_SELECTED_PRESET = 2,
        FRAME_CAPTURE_START = 3,
        CLEAN_FACTORY_DP = 4,
        ADMIN_TRIGGER_2 = 5,
    };
    static const std::map<Item, EnumValueDescription> ALL_ITEMS;
};

// Item 5 is fired by the models' own trigger tables and has no row.
struct ResetTrigger {
    enum class Item : std::int32_t {
        RESET_FROM_LOADER = 0,
        STAY_IN_LOADER = 1,
        SOFTWARE_RESET = 2,
        RESET_TO_LOADER = 3,
        RESET_TO_FACTORY_DEFAULT = 4,
        RESET_TO_ADMIN = 5,
    };
    static const std::map<Item, EnumValueDescription> ALL_ITEMS;
};

// Settings that are stored together.
struct PersistenceGroup {
    enum class Item : std::uint8_t {
        GENERAL = 0,
        VIDEO = 1,
        NUC = 2,
        CONNECTION = 3,
        BOLOMETER = 4,
        FILTERS = 5,
        IGC = 6,
        PIXEL_REPLACEMENT = 7,
        PRESETS = 8,
        CAPTURE = 9,
        PALETTE = 10,
        ALL = 11,
    };
    static const std::map<Item, EnumValueDescription> ALL_ITEMS;
};

struct AuxilaryPinTriggerMode {
    enum class Item : std::int32_t {
        INTERNAL_TRIGGER = 0,
        EXTERNAL_CONTINUOUS_TRIGGER = 1,
        EXTERNAL_ONE_SHOT_TRIGGER = 2,
    };
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

// The function of one auxiliary pin.
struct AuxilaryPinTriggerState {
    enum class Item : std::int32_t {
        HIGH_IMPEDANCE = 0,
        HIGH_LOGIC_LEVEL = 1,
        LOW_LOGIC_LEVEL = 2,
        INTERNAL_TRIGGER_OUTPUT = 3,
        EXTERNAL_TRIGGER_INPUT = 4,
        NUC_OFFSET_UPDATE_TRIGGER_OUTPUT = 5,
        NUC_OFFSET_UPDATE_REQUEST_INPUT = 6,
    };
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

// The serial speeds that every camera core supports; the display texts are the speeds.
struct BaudrateCommon {
    using Item = Baudrate::Item;
    static const std::map<Item, EnumValueDescription> ALL_ITEMS;
};

// The camera-core model.
struct Sensor {
    enum class Item : std::int32_t { KOR640 = 0, PEX1280 = 1 };
    static const std::map<Item, EnumValueDescription> ALL_ITEMS;
};

// Whether the core is radiometric.
struct Core {
    enum class Item : std::int32_t { RADIOMETRIC = 0, NON_RADIOMETRIC = 1 };
    static const std::map<Item, EnumValueDescription> ALL_ITEMS;
};

struct DetectorSensitivity {
    enum class Item : std::int32_t { PERFORMANCE_NETD_50MK = 0, SUPERIOR_NETD_30MK = 1, ULTIMATE_NETD_30MK = 2 };
    static const std::map<Item, EnumValueDescription> ALL_ITEMS;
};

// The focus kind and lens mount.
struct Focus {
    enum class Item : std::int32_t {
        MANUAL_H25 = 0,
        MANUAL_H34 = 1,
        MOTORIC_E25 = 2,
        MOTORIC_E34 = 3,
        MOTORIC_WITH_BAYONET_B25 = 4,
        MOTORIC_WITH_BAYONET_B34 = 5,
    };
    struct Description {
        std::string displayText;
        std::string identifier;
        // The lens interface, shared by the manual and the motorised kind of one screw size.
        std::string mountCode;

        bool operator==(const Description&) const = default;
    };
    static const std::map<Item, Description> ALL_ITEMS;

    static bool isMotoric(Item item);
    static bool isWithBayonet(Item item);
};

// The processing stage of the video output.
struct VideoFormat {
    enum class Item : std::int32_t { PRE_IGC = 0, POST_IGC = 1, POST_COLORING = 2 };
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

struct VideoStandartHdmi {
    enum class Item : std::int32_t { VGA = 0, HD = 1 };
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

struct VideoStandartCvbs {
    enum class Item : std::int32_t { NTSC_BT601 = 0, NTSC_SQ = 1, PAL_BT601 = 2, PAL_SQ = 3 };
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

// The image source; items 2 and 4 exist only in family tables.
struct ImageGenerator {
    enum class Item : std::int32_t {
        SENSOR = 0,
        ADC_1 = 1,
        ADC_2 = 2,
        TEST_PATTERN_DYNAMIC = 3,
        TEST_PATTERN_STATIC = 4,
    };
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

// The interface board fitted to the core; items 8 to 10 exist only in family tables.
struct Plugin {
    enum class Item : std::int32_t {
        ONVIF = 0,
        HDMI = 1,
        QDJ = 2,
        CVBS = 3,
        GIGE = 4,
        NOLT = 5,
        USB = 6,
        CMOS = 7,
        SDI = 8,
        MIPI = 9,
        PLEORA_USB = 10,
    };
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

// The interface kind a firmware image is built for.
struct FirmwareType {
    enum class Item : std::int32_t { CMOS_GIGE = 0, HDMI = 1, ANALOG = 2, USB = 3, ALL = 4 };
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

struct Framerate {
    enum class Item : std::int32_t { FPS_8_57 = 0, FPS_30 = 1, FPS_60 = 2 };
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;

    // Frames per second; a quiet NaN for a value that is no item.
    static double getFramerateValue(Item item);
};

struct TimeDomainAveraging {
    enum class Item : std::int32_t { OFF = 0, FRAMES_2 = 1, FRAMES_4 = 2 };
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

struct InternalShutterState {
    enum class Item : std::int32_t { OPEN = 0, CLOSED = 1 };
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

struct ShutterUpdateMode {
    enum class Item : std::int32_t { PERIODIC = 0, ADAPTIVE = 1 };
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

// The temperature or gain range of a calibration preset.
struct Range {
    enum class Item : std::int32_t {
        NOT_DEFINED = 0,
        R1 = 1,
        R2 = 2,
        R3 = 3,
        HIGH_GAIN = 4,
        LOW_GAIN = 5,
        SUPER_GAIN = 6,
    };
    static const std::map<Item, EnumValueDescription> ALL_ITEMS;

    static bool isRadiometric(Item item);
    // Degrees Celsius; 0 outside items 1 to 6. The limits of R1 and R2 differ from their display texts.
    static std::int32_t getLowerTemperature(Item item);
    static std::int32_t getUpperTemperature(Item item);
};

// Items 1 to 13 are the lenses of the first family, 14 to 18 those of the second.
struct Lens {
    enum class Item : std::int32_t {
        NOT_DEFINED = 0,
        KOR_35 = 1,
        KOR_25 = 2,
        KOR_14 = 3,
        KOR_7_5 = 4,
        KOR_50 = 5,
        KOR_7 = 6,
        KOR_73 = 7,
        KOR_13 = 8,
        KOR_19 = 9,
        KOR_60 = 10,
        KOR_100 = 11,
        KOR_35_105 = 12,
        KOR_50_150 = 13,
        PEX_9 = 14,
        PEX_19 = 15,
        PEX_35 = 16,
        PEX_50 = 17,
        PEX_75 = 18,
    };
    struct Description {
        // Focal length and f-number.
        std::string displayText;
        std::string identifier;
        // "L-", the family code, "-", the lens code and "-{}-{}"; "Undefined" for item 0.
        std::string articlePattern;

        bool operator==(const Description&) const = default;
    };
    static const std::map<Item, Description> ALL_ITEMS;
};

struct LensVariant {
    enum class Item : std::int32_t { Undefined = 0, A = 1, B = 2, C = 3 };
    static const std::map<Item, EnumValueDescription> ALL_ITEMS;
};

struct OnucState {
    enum class Item : std::uint8_t { OFF = 0, ONUC = 1, SNUC = 2, AUTO_DETECT = 3 };
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

// The layout version of a stored preset.
struct PresetVersion {
    enum class Item : std::int32_t {
        PRESET_VERSION_NOT_DEFINED = 0,
        PRESET_VERSION_WITH_SNUC = 1,
        PRESET_VERSION_WITH_ONUC = 2,
    };
    static const std::map<Item, EnumValueDescription> ALL_ITEMS;
};

struct ImageEqualizationType {
    enum class Item : std::uint8_t { AUTO_GAIN_CONTROL = 0, MANUAL_GAIN_CONTROL = 1 };
    static const std::map<Item, EnumValueDescription> ALL_ITEMS;
};

struct MotorFocusMode {
    enum class Item : std::int32_t { MANUAL_FOCUS = 0, REMOTE_FOCUS = 1, IFD = 2, NFD = 3, MFD = 4 };
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

struct ReticleMode {
    enum class Item : std::int32_t { DISABLED = 0, DARK = 1, BRIGHT = 2, AUTO = 3, INVERTED = 4 };
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

// The detector's integration capacitor; every family keeps its own table of the items it has.
struct SensorCint {
    enum class Item : std::uint8_t {
        CINT_6_5_GAIN_1_00 = 0,
        CINT_5_5_GAIN_1_18 = 1,
        CINT_4_5_GAIN_1_44 = 2,
        CINT_3_5_GAIN_1_86 = 3,
        CINT_2_5_GAIN_2_60 = 4,
        CINT_1_5_GAIN_4_30 = 5,
        CINT_1_0_GAIN_6_00 = 6,
        CINT_2_0_GAIN_3_00 = 7,
        CINT_3_0_GAIN_2_00 = 8,
        CINT_4_0_GAIN_1_50 = 9,
        CINT_5_0_GAIN_1_20 = 10,
        CINT_6_0_GAIN_1_00 = 11,
    };

    // 1.0 outside items 1 to 10.
    static double getRelativeGain(Item item);
    // Picofarads; 6.5 outside items 1 to 11.
    static double getCintValue(Item item);
};

// The identity of a calibration preset; item 0 of a member means it is not defined.
struct PresetId {
    Lens::Item lens = Lens::Item::NOT_DEFINED;
    LensVariant::Item lensVariant = LensVariant::Item::Undefined;
    PresetVersion::Item presetVersion = PresetVersion::Item::PRESET_VERSION_NOT_DEFINED;
    Range::Item range = Range::Item::NOT_DEFINED;

    bool operator==(const PresetId&) const = default;
};

// The code of each item in an article number; every item has one, and no two items of a map share one.
extern const std::map<Sensor::Item, std::string> SENSOR_ARTICLE_CODES;
extern const std::map<Core::Item, std::string> CORE_ARTICLE_CODES;
extern const std::map<DetectorSensitivity::Item, std::string> DETECTOR_SENSITIVITY_ARTICLE_CODES;
extern const std::map<Focus::Item, std::string> FOCUS_ARTICLE_CODES;
extern const std::map<Framerate::Item, std::string> FRAMERATE_ARTICLE_CODES;

// A core's article number: five coded sections joined by "-", each held as a result of its own so that one
// section can carry an error while the others stay usable.
class ArticleNumber {
public:
    ValueResult<Sensor::Item> sensor = Sensor::Item::KOR640;
    ValueResult<Core::Item> coreType = Core::Item::NON_RADIOMETRIC;
    ValueResult<DetectorSensitivity::Item> detectorSensitivity = DetectorSensitivity::Item::PERFORMANCE_NETD_50MK;
    ValueResult<Focus::Item> focus = Focus::Item::MANUAL_H25;
    ValueResult<Framerate::Item> framerate = Framerate::Item::FPS_8_57;

    // Member by member, errors included.
    bool operator==(const ArticleNumber&) const = default;

    bool isAllComponentsOk() const;
    // The error of the first member that holds one, otherwise the five codes joined by "-".
    ValueResult<std::string> toString() const;
    // Upper-cased and without non-printable characters; the first section that matches no code fails the whole.
    static ValueResult<ArticleNumber> createFromString(const std::string& text);
};

} // namespace core
