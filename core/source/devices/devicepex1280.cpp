/*
 * Holds the PEX1280 tables that tie items to texts, identifiers and camera values, and the code
 * that interprets its status and describes its memory. The device types are created first, because
 * the trigger table below uses them while the program loads. A raw update status goes through
 * getItem, which yields an item or nothing, and the predicates, the text and the failure result
 * build on that answer. The memory space depends on whether a device type is known yet and can be
 * converted to the form common to all models.
 */
#include "devices/devicepex1280.h"

// Included so that the ids exist before the objects below, as before those of every other unit.
#include "devices/propertyidlist.h"
#include "properties/utils.h"

#include <array>
#include <string_view>
#include <utility>

// A row whose identifier is the enumerator's own name.
#define ZAST_ROW(name, text, value) {Item::name, {text, #name, value}}

namespace core {

// Created in this order: the user type has the lower index.
const DeviceType DevicesPex1280::MAIN_USER = DeviceType::createDeviceType();
// Both types must stay above the trigger table: objects of one source file are initialised in the
// order of their definitions, so a table placed earlier would read types not yet created.
const DeviceType DevicesPex1280::MAIN_ADMIN = DeviceType::createDeviceType();

namespace {

constexpr connection::AddressRange TRIGGER_REGISTER{0x4, 0x7};

} // namespace

// The three triggers share one register range and differ by a single bit: 0x20, 0x40 and 0x80 are
// bits 5, 6 and 7. Each is offered to the user and the admin type alike.
const std::map<UpdateTriggerPex1280::Item, TriggerDescriptor> UpdateTriggerPex1280::ALL_ITEMS{
    {Item::APPLY_UPDATE, {TRIGGER_REGISTER, 0x20, {DevicesPex1280::MAIN_USER, DevicesPex1280::MAIN_ADMIN}}},
    {Item::ENTER_UPDATE_MODE, {TRIGGER_REGISTER, 0x40, {DevicesPex1280::MAIN_USER, DevicesPex1280::MAIN_ADMIN}}},
    {Item::EXIT_UPDATE_MODE, {TRIGGER_REGISTER, 0x80, {DevicesPex1280::MAIN_USER, DevicesPex1280::MAIN_ADMIN}}},
};

// The camera value is not the number of the enumerator: CINT_1_0_GAIN_6_00 is 6 in SensorCint but
// 0 here, and CINT_6_0_GAIN_1_00 is 11 but 5 here. Convert through this table, not with a cast.
const std::map<SensorCintPex1280::Item, EnumValueDeviceDescription> SensorCintPex1280::ALL_ITEMS{
    ZAST_ROW(CINT_1_0_GAIN_6_00, "1.0 pF (6.0x)", 0),
    ZAST_ROW(CINT_2_0_GAIN_3_00, "2.0 pF (3.0x)", 1),
    ZAST_ROW(CINT_3_0_GAIN_2_00, "3.0 pF (2.0x)", 2),
    ZAST_ROW(CINT_4_0_GAIN_1_50, "4.0 pF (1.5x)", 3),
    ZAST_ROW(CINT_5_0_GAIN_1_20, "5.0 pF (1.2x)", 4),
    ZAST_ROW(CINT_6_0_GAIN_1_00, "6.0 pF (1.0x)", 5),
};

// The display texts are the speeds.
const std::map<BaudratePex1280::Item, EnumValueDeviceDescription> BaudratePex1280::ALL_ITEMS = [] {
    // The text is formatted at load time from the speed, so ZAST_ROW with its literal text does
    // not fit, and the identifier is passed by hand.
    const auto row = [](Item item, const char* identifier, std::int32_t value) {
        return std::pair{item,
                         EnumValueDeviceDescription{utils::format("{}", Baudrate::getBaudrateSpeed(item)), identifier,
                                                    value}};
    };
    return std::map<Item, EnumValueDeviceDescription>{row(Baudrate::Item::B_115200, "B_115200", 0),
                                                      row(Baudrate::Item::B_921600, "B_921600", 1)};
}();

// The camera counts the manual kind first.
const std::map<ImageEqualizationTypePex1280::Item, EnumValueDeviceDescription> ImageEqualizationTypePex1280::ALL_ITEMS{
    ZAST_ROW(MANUAL_GAIN_CONTROL, "Manual", 0),
    ZAST_ROW(AUTO_GAIN_CONTROL, "Automatic", 1),
};

const std::map<ShutterUpdateModePex1280::Item, EnumValueDeviceDescription> ShutterUpdateModePex1280::ALL_ITEMS{
    ZAST_ROW(PERIODIC, "Periodic", 0),
    ZAST_ROW(ADAPTIVE, "Adaptive", 1),
};

// The camera values have gaps: 4, 6, 8, 10, 12 and 13 have no row, so a number read from the
// camera may match no item.
const std::map<PluginPex1280::Item, EnumValueDeviceDescription> PluginPex1280::ALL_ITEMS{
    ZAST_ROW(ONVIF, "ONVIF", 0),
    ZAST_ROW(HDMI, "HDMI", 1),
    ZAST_ROW(SDI, "SDI", 2),
    ZAST_ROW(CVBS, "CVBS", 3),
    ZAST_ROW(MIPI, "MIPI", 5),
    ZAST_ROW(GIGE, "GigE", 7),
    ZAST_ROW(PLEORA_USB, "Pleora USB", 9),
    ZAST_ROW(NOLT, "NOLT", 11),
    ZAST_ROW(USB, "USB", 14),
    ZAST_ROW(CMOS, "CMOS", 15),
};

// Text and identifier can differ in meaning: ADC_1 is shown as "Static test pattern", while
// TEST_PATTERN_STATIC is the internal one. Scripts go by the identifier.
const std::map<ImageGeneratorPex1280::Item, EnumValueDeviceDescription> ImageGeneratorPex1280::ALL_ITEMS{
    ZAST_ROW(SENSOR, "Infrared detector", 0),
    ZAST_ROW(ADC_1, "Static test pattern", 1),
    ZAST_ROW(ADC_2, "ADC test pattern 2", 2),
    ZAST_ROW(TEST_PATTERN_DYNAMIC, "Dynamic test pattern", 3),
    ZAST_ROW(TEST_PATTERN_STATIC, "Internal static test pattern", 4),
};

const std::map<BolometerConfigurationSelectPex1280::Item, EnumValueDeviceDescription>
    BolometerConfigurationSelectPex1280::ALL_ITEMS{
        ZAST_ROW(MANUAL, "Manual", 0),
        ZAST_ROW(PRESET, "Preset", 1),
    };

const std::map<I2cDevicePex1280::Item, connection::TcsiBusDeviceDescription<connection::TcsiI2cBusAddress>>
    I2cDevicePex1280::ALL_ITEMS{
        {Item::FRAM, {"FRAM", {0x00010050}}},
        {Item::FPGA_TEMPERATURE, {"FPGA temperature", {0x00010053}}},
        {Item::SHUTTER_TEMPERATURE, {"Shutter temperature", {0x00010051}}},
        {Item::KTD_LED, {"KTD LED", {0x00010030}}},
        {Item::PLUGIN_EXPANDER, {"Plugin expander", {0x00010020}}},
        {Item::SENSOR, {"Sensor", {0x00010012}}},
        {Item::CLOCK_GENERATOR, {"Clock generator", {0x00010070}}},
    };

const std::map<SpiDevicePex1280::Item, connection::TcsiBusDeviceDescription<connection::TcsiSpiBusAddress>>
    SpiDevicePex1280::ALL_ITEMS{
        {Item::ADC, {"ADC", {0x00000000}}},
    };

// The size is the same for every device type, so the argument is ignored.
Size DevicesPex1280::getSizeInPixels(DeviceType) {
    return {WIDTH, HEIGHT};
}

// The result is never empty: whatever is not main admin firmware counts as the user type.
std::optional<DeviceType> StatusPex1280::getDeviceType() const {
    return isMainAdminFirmware() ? DevicesPex1280::MAIN_ADMIN : DevicesPex1280::MAIN_USER;
}

// The flag is inverted, so a busy camera gives "isReady: N".
std::string StatusPex1280::toString() const {
    return utils::format("isReady: {}", isCameraBusy() ? "N" : "Y");
}

namespace {

using UpdateItem = UpdateStatusPex1280::Item;

// Serves both as the table size and as the bound in getItem, so a new status needs this count, the
// enumerator and the table row changed together.
constexpr std::uint32_t UPDATE_ITEMS_COUNT = 17;

struct UpdateStatusText {
    std::string_view name;
    // Only for the failures.
    std::string_view failure;
};

// The row index is the raw status number, so the order must follow the enumerators: row 5 is OK
// and row 16 is FAIL_SIGNATURE_INVALID. A missing row would still compile and leave an empty text
// at the end.
constexpr std::array<UpdateStatusText, UPDATE_ITEMS_COUNT> UPDATE_STATUS_TEXTS{{
    {"IDLE", {}},
    {"RUNNING_LOADING", {}},
    {"RUNNING_VALIDATING", {}},
    {"RUNNING_VERIFYING", {}},
    {"RUNNING_WRITING", {}},
    {"OK", {}},
    {"FAIL_MALFORMED", "Package or manifest is malformed."},
    {"FAIL_WRONG_DEVICE", "Package targets a different device."},
    {"FAIL_MISALIGNED", "A target address is not flash-sector aligned."},
    {"FAIL_OUT_OF_RANGE", "A target address is outside the allowed flash range."},
    {"FAIL_OVERLAP", "Package targets overlap the active slot or each other."},
    {"FAIL_RESTRICTION", "A firmware restriction was not satisfied."},
    {"FAIL_HASH_MISMATCH", "A package member failed its SHA-256 check."},
    {"FAIL_ERASE", "Flash erase failed."},
    {"FAIL_PROGRAM", "Flash programming failed."},
    {"FAIL_READBACK", "Flash readback verification failed."},
    {"FAIL_SIGNATURE_INVALID", "Manifest signature is missing or invalid."},
}};

} // namespace

// Empty for a number without an item: 16 is the last one accepted, 17 gives nothing.
std::optional<UpdateStatusPex1280::Item> UpdateStatusPex1280::getItem() const {
    // Tested on the whole word: 256 must not narrow to IDLE.
    if (m_value >= UPDATE_ITEMS_COUNT) {
        return std::nullopt;
    }
    return static_cast<Item>(m_value);
}

// An empty optional never equals an item, so an unknown number gives false.
bool UpdateStatusPex1280::isIdle() const {
    return getItem() == UpdateItem::IDLE;
}

// Relies on the running states being numbered without a gap, from loading to writing; a state
// inserted between them counts as running too.
bool UpdateStatusPex1280::isRunning() const {
    const auto item = getItem();
    return item && *item >= UpdateItem::RUNNING_LOADING && *item <= UpdateItem::RUNNING_WRITING;
}

// OK and everything numbered after it is final. An unknown number is neither running nor terminal,
// so false here does not prove that an update is still in progress.
bool UpdateStatusPex1280::isTerminal() const {
    const auto item = getItem();
    return item && *item >= UpdateItem::OK;
}

bool UpdateStatusPex1280::isOk() const {
    return getItem() == UpdateItem::OK;
}

// Everything from FAIL_MALFORMED upwards is a failure, so a new status that is no failure must be
// numbered below it.
bool UpdateStatusPex1280::isFailure() const {
    const auto item = getItem();
    return item && *item >= UpdateItem::FAIL_MALFORMED;
}

// The check on getItem also guards the array index: 17 returns "UNKNOWN (17)" and never reaches
// the table.
std::string UpdateStatusPex1280::toString() const {
    if (!getItem()) {
        return utils::format("UNKNOWN ({})", m_value);
    }
    return std::string(UPDATE_STATUS_TEXTS[m_value].name);
}

// Returns an error whatever the status, even for OK, so the caller must first decide that the
// update failed. Status 7 gives the detail "Package targets a different device.", and 20 gives
// "Unknown update status: UNKNOWN (20)".
VoidResult UpdateStatusPex1280::getFailureResult() const {
    std::string detail;
    if (!getItem()) {
        detail = "Unknown update status: " + toString();
    } else if (isFailure()) {
        detail = std::string(UPDATE_STATUS_TEXTS[m_value].failure);
    } else {
        detail = "Unexpected update status.";
    }
    return VoidResult::createError("Firmware update failed!", std::move(detail), nullptr);
}

} // namespace core

namespace core::connection {

// A type other than REGISTERS gets 0 as both minimum and maximum; registers take sizes from 1 to
// 128.
std::uint32_t MemoryDescriptorPex1280::getMinimumDataSize(MemoryTypePex1280 type) {
    return type == MemoryTypePex1280::REGISTERS ? 1 : 0;
}

std::uint32_t MemoryDescriptorPex1280::getMaximumDataSize(MemoryTypePex1280 type) {
    return type == MemoryTypePex1280::REGISTERS ? 128 : 0;
}

// Without a device type only three small windows are described, from 0x0 to 0xB; the second is the
// range of the update triggers.
MemorySpacePex1280 MemorySpacePex1280::getDeviceSpace(const std::optional<DeviceType>& deviceType) {
    constexpr auto REGISTERS = MemoryTypePex1280::REGISTERS;
    if (!deviceType) {
        return MemorySpacePex1280({{{0x0, 0x3}, REGISTERS}, {{0x4, 0x7}, REGISTERS}, {{0x8, 0xB}, REGISTERS}});
    }
    // Any known type gets the whole 32-bit address range in two parts that meet without a gap, the
    // first ending at 0xB07 and the second starting at 0xB08.
    return MemorySpacePex1280({{{0x00000000, 0x00000B07}, REGISTERS}, {{0x00000B08, 0xFFFFFFFF}, REGISTERS}});
}

// Keeps the order, ranges and size limits of the descriptors. The model's own memory type is not
// carried over; the second field is 0 for each of them.
MemorySpace MemorySpacePex1280::toCommonMemorySpace() const {
    std::vector<MemoryDescriptor> common;
    common.reserve(m_descriptors.size());
    for (const auto& descriptor : m_descriptors) {
        common.push_back({descriptor.range, 0, descriptor.minimumDataSize, descriptor.maximumDataSize});
    }
    return MemorySpace(std::move(common));
}

} // namespace core::connection
