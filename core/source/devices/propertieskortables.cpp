// The register tables of both revisions of the first family.

#include "devices/propertieskortables.h"

#include "devices/memoryspacekor640.h"
#include "devices/propertyidlist.h"

#include <algorithm>
#include <map>

namespace core {

namespace {

using connection::AddressRange;
using MS = connection::MemorySpaceKor640;
using L = PropertyIdList;
using Row = KorRegisterRow;
using Kind = Row::Kind;
using Enumeration = Row::Enumeration;
using Rule = Row::Rule;

// Groups the four flag words in the order KorRegisterRow stores them: read device, read mode,
// write device, write mode. In the device words 1 stands for the main firmware and 2 for the
// loader, so 3 covers both. In the mode words 3 admits any login and 1 the admin alone. The
// constants below are the access combinations the tables use.
struct Access {
    std::uint32_t readDevice;
    std::uint32_t readMode;
    std::uint32_t writeDevice;
    std::uint32_t writeMode;
};

// Main firmware, any login; read-only; written by the admin only; main firmware or loader; loader only.
constexpr Access SETTING{1, 3, 1, 3};
// Zero in both write words grants writing to no device and no login.
constexpr Access READ_ONLY{1, 3, 0, 0};
// Differs from SETTING in the last word alone: reading stays open to any login, while the write
// mode drops from 3 to 1, the admin bit.
constexpr Access ADMIN_WRITE{1, 3, 1, 1};
// Device word 3 is 1 and 2 together, so these rows stay readable when the loader is running
// instead of the main firmware.
constexpr Access ANY_FIRMWARE_READ_ONLY{3, 3, 0, 0};
constexpr Access ANY_FIRMWARE{3, 3, 3, 3};
// The device words hold 2 without 1, so the main firmware gets neither read nor write access to
// such a row.
constexpr Access LOADER_ONLY{2, 2, 2, 2};

// Common start of the row builders below. The braces fill KorRegisterRow by position, and the four
// access words have the same type, so reordering those members in the struct would still compile
// but swap permissions. Members after writeMode keep their default initialisers until a builder
// sets them: mask 0, no limits, no rule, no validator.
Row base(PropertyId id, const AddressRange& range, Kind kind, const Access& access) {
    return Row{id, range, kind, access.readDevice, access.readMode, access.writeDevice, access.writeMode};
}

// Without the last two arguments the row carries no rule. The framerate rule needs an operand, the
// property to compare with; PLUGIN_VIDEO_FORMAT is passed without one because its partner is fixed
// as PLUGIN_TYPE.
Row enumeration(PropertyId id, const AddressRange& range, Enumeration e, const Access& access,
                Rule rule = Rule::NONE, std::optional<PropertyId> operand = std::nullopt) {
    auto row = base(id, range, Kind::ENUMERATION, access);
    row.enumeration = e;
    row.rule = rule;
    row.ruleOperand = operand;
    return row;
}

// The limits stay empty, as a flag has just two states; the mask selects the bit.
Row flag(PropertyId id, const AddressRange& range, std::uint32_t mask, const Access& access) {
    auto row = base(id, range, Kind::FLAG, access);
    row.mask = mask;
    return row;
}

// Mask and limits are separate constraints and nothing here checks one against the other. A mask
// of 0xFFFF can deliver 0 to 65535 while the limits accept 120 to 7200, so a change to a field's
// width needs a look at both. The limits are doubles, which hold every 32-bit value exactly,
// 0xFFFFFFFF included.
Row number(PropertyId id, const AddressRange& range, std::uint32_t mask, const Access& access, double min,
           double max) {
    auto row = base(id, range, Kind::UNSIGNED, access);
    row.mask = mask;
    row.min = min;
    row.max = max;
    return row;
}

// Takes no mask, so the row's mask stays 0; that zero must not be applied to the word as if it
// were a field mask.
Row signedNumber(PropertyId id, const AddressRange& range, const Access& access, double min, double max) {
    auto row = base(id, range, Kind::SIGNED, access);
    row.min = min;
    row.max = max;
    return row;
}

// Limits may be left out, as both measured board and shutter temperatures do; the two adaptive
// thresholds pass 0.25 to 10.0 and are unsigned.
Row temperature(PropertyId id, const AddressRange& range, const Access& access, bool isSigned,
                std::optional<double> min = std::nullopt, std::optional<double> max = std::nullopt) {
    auto row = base(id, range, Kind::MCP9804, access);
    row.isSigned = isSigned;
    row.min = min;
    row.max = max;
    return row;
}

// The limits are in real units and have to fit the raw field. With 2 fraction bits the step is
// 0.25, so 0.25 is raw 1 and 4.0 is raw 16, which needs 5 bits because 4 end at 15, or 3.75. With
// 3 fraction bits the step is 0.125 and 4.0 is raw 32, which needs 6 bits.
Row fixedPoint(PropertyId id, const AddressRange& range, const Access& access, unsigned int fractionBits,
               unsigned int widthBits, unsigned int shift, double min, double max) {
    auto row = base(id, range, Kind::FIXED_POINT, access);
    row.fractionBits = fractionBits;
    row.widthBits = widthBits;
    row.shift = shift;
    row.min = min;
    row.max = max;
    return row;
}

// One row stands for three properties: the composite word and its horizontal and vertical members.
// The member ids therefore have no rows of their own in the tables. Access is fixed to SETTING for
// both flip rows.
Row imageFlip(PropertyId id, const AddressRange& range, PropertyId horizontalId, PropertyId verticalId) {
    auto row = base(id, range, Kind::IMAGE_FLIP, SETTING);
    row.horizontalId = horizontalId;
    row.verticalId = verticalId;
    return row;
}

// Builds the GENERAL group afresh at each call; kor640Tables calls it once and keeps the result.
// PLUGIN_TYPE, bound here, is the partner in the rule on the video-format rows of videoRows.
std::vector<Row> generalRows() {
    // Mask 0x7 leaves three bits, raw 0 to 7, so the upper limit is always 7. The lower one is a
    // parameter because the red rows start at 1 and the green and blue rows at 0.
    const auto led = [](PropertyId id, const AddressRange& range, double min) {
        return number(id, range, 0x7, SETTING, min, 7);
    };
    const auto pin = [](PropertyId id, const AddressRange& range) {
        return enumeration(id, range, Enumeration::AUXILARY_PIN_TRIGGER_STATE, SETTING);
    };
    // A CURRENT and an IN_FLASH row are independent bindings with their own ids and addresses. A
    // changed limit or access has to be entered in both rows to keep the pair alike.
    return {
        base(L::MAIN_FIRMWARE_VERSION, MS::MAIN_FIRMWARE_VERSION, Kind::VERSION, ANY_FIRMWARE_READ_ONLY),
        base(L::LOADER_FIRMWARE_VERSION, MS::LOADER_FIRMWARE_VERSION, Kind::VERSION, ANY_FIRMWARE_READ_ONLY),
        enumeration(L::PLUGIN_TYPE, MS::PLUGIN_TYPE, Enumeration::PLUGIN, ANY_FIRMWARE_READ_ONLY),
        enumeration(L::MAIN_FIRMWARE_TYPE, MS::MAIN_FIRMWARE_TYPE, Enumeration::FIRMWARE_TYPE, READ_ONLY),
        temperature(L::FPGA_BOARD_TEMPERATURE, MS::FPGA_BOARD_TEMPERATURE, READ_ONLY, true),
        temperature(L::SHUTTER_TEMPERATURE, MS::SHUTTER_TEMPERATURE, READ_ONLY, true),
        led(L::LED_R_BRIGHTNESS_CURRENT, MS::LED_R_BRIGHTNESS_CURRENT, 1),
        led(L::LED_R_BRIGHTNESS_IN_FLASH, MS::LED_R_BRIGHTNESS_IN_FLASH, 1),
        led(L::LED_G_BRIGHTNESS_CURRENT, MS::LED_G_BRIGHTNESS_CURRENT, 0),
        led(L::LED_G_BRIGHTNESS_IN_FLASH, MS::LED_G_BRIGHTNESS_IN_FLASH, 0),
        led(L::LED_B_BRIGHTNESS_CURRENT, MS::LED_B_BRIGHTNESS_CURRENT, 0),
        led(L::LED_B_BRIGHTNESS_IN_FLASH, MS::LED_B_BRIGHTNESS_IN_FLASH, 0),
        enumeration(L::AUXILARY_TRIGGER_MODE_CURRENT, MS::AUXILARY_TRIGGER_MODE_CURRENT,
                    Enumeration::AUXILARY_PIN_TRIGGER_MODE, SETTING),
        enumeration(L::AUXILARY_TRIGGER_MODE_IN_FLASH, MS::AUXILARY_TRIGGER_MODE_IN_FLASH,
                    Enumeration::AUXILARY_PIN_TRIGGER_MODE, SETTING),
        pin(L::AUXILARY_TRIGGER_PIN_0_CURRENT, MS::AUXILARY_TRIGGER_PIN_0_CURRENT),
        pin(L::AUXILARY_TRIGGER_PIN_0_IN_FLASH, MS::AUXILARY_TRIGGER_PIN_0_IN_FLASH),
        pin(L::AUXILARY_TRIGGER_PIN_1_CURRENT, MS::AUXILARY_TRIGGER_PIN_1_CURRENT),
        pin(L::AUXILARY_TRIGGER_PIN_1_IN_FLASH, MS::AUXILARY_TRIGGER_PIN_1_IN_FLASH),
        pin(L::AUXILARY_TRIGGER_PIN_2_CURRENT, MS::AUXILARY_TRIGGER_PIN_2_CURRENT),
        pin(L::AUXILARY_TRIGGER_PIN_2_IN_FLASH, MS::AUXILARY_TRIGGER_PIN_2_IN_FLASH),
    };
}

// The counter's limits span its whole 32-bit mask, so no word falls outside them. The elapsed time
// has an 11-bit mask, and 0x7FF is 2047, its upper limit. The period rows are narrower than their
// mask: 16 bits could hold 65535, but 120 to 7200 is accepted.
std::vector<Row> nucRows() {
    return {
        number(L::SHUTTER_COUNTER, MS::SHUTTER_COUNTER, 0xFFFFFFFF, READ_ONLY, 0, 0xFFFFFFFF),
        number(L::TIME_FROM_LAST_NUC_OFFSET_UPDATE, MS::TIME_FROM_LAST_NUC_OFFSET_UPDATE, 0x7FF, READ_ONLY, 0, 2047),
        enumeration(L::NUC_UPDATE_MODE_CURRENT, MS::NUC_UPDATE_MODE_CURRENT, Enumeration::SHUTTER_UPDATE_MODE,
                    SETTING),
        enumeration(L::NUC_UPDATE_MODE_IN_FLASH, MS::NUC_UPDATE_MODE_IN_FLASH, Enumeration::SHUTTER_UPDATE_MODE,
                    SETTING),
        flag(L::NUC_ENABLE, MS::NUC_ENABLE, 0x1, ADMIN_WRITE),
        enumeration(L::INTERNAL_SHUTTER_POSITION, MS::INTERNAL_SHUTTER_POSITION, Enumeration::INTERNAL_SHUTTER_STATE,
                    SETTING),
        enumeration(L::SNUC_ENABLE, MS::SNUC_ENABLE, Enumeration::ONUC_STATE, ADMIN_WRITE),
        number(L::NUC_MAX_PERIOD_CURRENT, MS::NUC_MAX_PERIOD_CURRENT, 0xFFFF, SETTING, 120, 7200),
        number(L::NUC_MAX_PERIOD_IN_FLASH, MS::NUC_MAX_PERIOD_IN_FLASH, 0xFFFF, SETTING, 120, 7200),
        flag(L::NUC_UPDATE_MODE_ENABLE, MS::NUC_UPDATE_MODE_ENABLE, 0x1, ADMIN_WRITE),
        temperature(L::NUC_ADAPTIVE_THRESHOLD_CURRENT, MS::NUC_ADAPTIVE_THRESHOLD_CURRENT, SETTING, false, 0.25, 10.0),
        temperature(L::NUC_ADAPTIVE_THRESHOLD_IN_FLASH, MS::NUC_ADAPTIVE_THRESHOLD_IN_FLASH, SETTING, false, 0.25,
                    10.0),
    };
}

// The active baud rate can be read and written under either firmware, whereas the stored rate
// needs the main firmware and the boot flag needs the loader. Giving the active rate SETTING
// access would take it away while the loader runs.
std::vector<Row> connectionRows() {
    return {
        enumeration(L::UART_BAUDRATE_CURRENT, MS::UART_BAUDRATE_CURRENT, Enumeration::BAUDRATE, ANY_FIRMWARE),
        enumeration(L::UART_BAUDRATE_IN_FLASH, MS::UART_BAUDRATE_IN_FLASH, Enumeration::BAUDRATE, SETTING),
        flag(L::BOOT_TO_LOADER_IN_FLASH, MS::BOOT_TO_LOADER_IN_FLASH, 0x1, LOADER_ONLY),
    };
}

std::vector<Row> videoRows() {
    // After both frame-rate rules, so that a maximum refused by both reports the frame rate first.
    auto fpsLockRule = base(L::FPS_LOCK, MS::FPS_LOCK, Kind::RULE, READ_ONLY);
    // This row has the same id and range as the FPS_LOCK flag row but binds nothing itself. The
    // flag row must stay ahead of it in the list, since a RULE row works on properties registered
    // earlier.
    fpsLockRule.rule = Rule::FPS_LOCK_MAX_FRAMERATE;
    // The lock is compared with the stored maximum, not the active one. None of the five groups
    // has a row for either MAX_FRAMERATE id, so the operand's property has to be registered by
    // other means before this rule is applied.
    fpsLockRule.ruleOperand = L::MAX_FRAMERATE_IN_FLASH;
    // The mask keeps the whole 32-bit word, so the limits alone bound the value: the scale runs
    // from 32 to 480, and the centre counts from 1, up to 640 across and 480 down.
    const auto zoom = [](PropertyId id, const AddressRange& range, double min, double max) {
        return number(id, range, 0xFFFFFFFF, SETTING, min, max);
    };
    // List order is registration order and carries meaning for the first rows: the flag, the two
    // framerate rows, then the lock rule. Each framerate row is paired with the maximum of its own
    // storage, active with active and flash with flash.
    return {
        flag(L::FPS_LOCK, MS::FPS_LOCK, 0x1, READ_ONLY),
        enumeration(L::FRAMERATE_CURRENT, MS::FRAME_RATE_CURRENT, Enumeration::FRAMERATE, SETTING,
                    Rule::FRAMERATE_MAX_FRAMERATE, L::MAX_FRAMERATE_CURRENT),
        enumeration(L::FRAMERATE_IN_FLASH, MS::FRAME_RATE_IN_FLASH, Enumeration::FRAMERATE, SETTING,
                    Rule::FRAMERATE_MAX_FRAMERATE, L::MAX_FRAMERATE_IN_FLASH),
        fpsLockRule,
        imageFlip(L::IMAGE_FLIP_CURRENT, MS::IMAGE_FLIP_CURRENT, L::FLIP_IMAGE_HORIZONTALLY_CURRENT,
                  L::FLIP_IMAGE_VERTICALLY_CURRENT),
        imageFlip(L::IMAGE_FLIP_IN_FLASH, MS::IMAGE_FLIP_IN_FLASH, L::FLIP_IMAGE_HORIZONTALLY_IN_FLASH,
                  L::FLIP_IMAGE_VERTICALLY_IN_FLASH),
        flag(L::IMAGE_FREEZE, MS::IMAGE_FREEZE, 0x1, SETTING),
        fixedPoint(L::GAMMA_CORRECTION_CURRENT, MS::GAMMA_CORRECTION_CURRENT, SETTING, 2, 5, 2, 0.25, 4.0),
        fixedPoint(L::GAMMA_CORRECTION_IN_FLASH, MS::GAMMA_CORRECTION_IN_FLASH, SETTING, 2, 5, 2, 0.25, 4.0),
        fixedPoint(L::MAX_AMPLIFICATION_CURRENT, MS::MAX_AMPLIFICATION_CURRENT, SETTING, 3, 6, 0, 0.25, 4.0),
        fixedPoint(L::MAX_AMPLIFICATION_IN_FLASH, MS::MAX_AMPLIFICATION_IN_FLASH, SETTING, 3, 6, 0, 0.25, 4.0),
        enumeration(L::TEST_PATTERN, MS::TEST_PATTERN, Enumeration::IMAGE_GENERATOR, SETTING),
        enumeration(L::VIDEO_FORMAT_CURRENT, MS::VIDEO_FORMAT_CURRENT, Enumeration::VIDEO_FORMAT, SETTING,
                    Rule::PLUGIN_VIDEO_FORMAT),
        enumeration(L::VIDEO_FORMAT_IN_FLASH, MS::VIDEO_FORMAT_IN_FLASH, Enumeration::VIDEO_FORMAT, SETTING,
                    Rule::PLUGIN_VIDEO_FORMAT),
        zoom(L::DIGITAL_ZOOM_SCALE_CURRENT, MS::DIGITAL_ZOOM_SCALE_CURRENT, 32, 480),
        zoom(L::DIGITAL_ZOOM_SCALE_IN_FLASH, MS::DIGITAL_ZOOM_SCALE_IN_FLASH, 32, 480),
        zoom(L::DIGITAL_ZOOM_CENTER_X_CURRENT, MS::DIGITAL_ZOOM_CENTER_X_CURRENT, 1, 640),
        zoom(L::DIGITAL_ZOOM_CENTER_X_IN_FLASH, MS::DIGITAL_ZOOM_CENTER_X_IN_FLASH, 1, 640),
        zoom(L::DIGITAL_ZOOM_CENTER_Y_CURRENT, MS::DIGITAL_ZOOM_CENTER_Y_CURRENT, 1, 480),
        zoom(L::DIGITAL_ZOOM_CENTER_Y_IN_FLASH, MS::DIGITAL_ZOOM_CENTER_Y_IN_FLASH, 1, 480),
        enumeration(L::VIDEO_STANDARD_HDMI_CURRENT, MS::VIDEO_STANDARD_HDMI_CURRENT, Enumeration::VIDEO_STANDARD_HDMI,
                    SETTING),
        enumeration(L::VIDEO_STANDARD_HDMI_IN_FLASH, MS::VIDEO_STANDARD_HDMI_IN_FLASH,
                    Enumeration::VIDEO_STANDARD_HDMI, SETTING),
        enumeration(L::VIDEO_STANDARD_CVBS_CURRENT, MS::VIDEO_STANDARD_CVBS_CURRENT, Enumeration::VIDEO_STANDARD_CVBS,
                    SETTING),
        enumeration(L::VIDEO_STANDARD_CVBS_IN_FLASH, MS::VIDEO_STANDARD_CVBS_IN_FLASH,
                    Enumeration::VIDEO_STANDARD_CVBS, SETTING),
        enumeration(L::RETICLE_MODE_CURRENT, MS::RETICLE_MODE_CURRENT, Enumeration::RETICLE_MODE, SETTING),
        enumeration(L::RETICLE_MODE_IN_FLASH, MS::RETICLE_MODE_IN_FLASH, Enumeration::RETICLE_MODE, SETTING),
        signedNumber(L::RETICLE_SHIFT_X_AXIS_CURRENT, MS::CROSS_SHIFT_X_AXIS_CURRENT, SETTING, -200, 200),
        signedNumber(L::RETICLE_SHIFT_X_AXIS_IN_FLASH, MS::CROSS_SHIFT_X_AXIS_IN_FLASH, SETTING, -200, 200),
        signedNumber(L::RETICLE_SHIFT_Y_AXIS_CURRENT, MS::CROSS_SHIFT_Y_AXIS_CURRENT, SETTING, -100, 100),
        signedNumber(L::RETICLE_SHIFT_Y_AXIS_IN_FLASH, MS::CROSS_SHIFT_Y_AXIS_IN_FLASH, SETTING, -100, 100),
    };
}

// Mostly sets of three rows per quantity: a read-only value in use and two admin-written manual
// settings, active and in flash. The prefix in CURRENT_GSK_DAC marks the read-only row, the suffix
// in MANUAL_GSK_DAC_CURRENT a writable one, so the two are easily mistaken for each other.
std::vector<Row> bolometerRows() {
    // Every word is read through mask 0xFFFF.
    const auto word = [](PropertyId id, const AddressRange& range, const Access& access, double min, double max) {
        return number(id, range, 0xFFFF, access, min, max);
    };
    // The rows of one quantity repeat the same limits, for example 7647 to 16193 on all three GSK
    // rows, and have to be changed together. The capacitor rows have no limits because their kind
    // selects from a fixed set of items.
    return {
        word(L::BOLOMETER_TEMPERATURE_ADC, MS::BOLOMETER_TEMPERATURE_ADC, READ_ONLY, 0, 65535),
        word(L::CURRENT_GSK_DAC, MS::CURRENT_GSK_DAC, READ_ONLY, 7647, 16193),
        word(L::MANUAL_GSK_DAC_CURRENT, MS::MANUAL_GSK_DAC_CURRENT, ADMIN_WRITE, 7647, 16193),
        word(L::MANUAL_GSK_DAC_IN_FLASH, MS::MANUAL_GSK_DAC_IN_FLASH, ADMIN_WRITE, 7647, 16193),
        word(L::CURRENT_GFID_DAC, MS::CURRENT_GFID_DAC, READ_ONLY, 4499, 13044),
        word(L::MANUAL_GFID_DAC_CURRENT, MS::MANUAL_GFID_DAC_CURRENT, ADMIN_WRITE, 4499, 13044),
        word(L::MANUAL_GFID_DAC_IN_FLASH, MS::MANUAL_GFID_DAC_IN_FLASH, ADMIN_WRITE, 4499, 13044),
        word(L::CURRENT_VOFF_DAC, MS::CURRENT_VOFF_DAC, READ_ONLY, 0, 16383),
        word(L::MANUAL_VOFF_DAC_CURRENT, MS::MANUAL_VOFF_DAC_CURRENT, ADMIN_WRITE, 0, 16383),
        word(L::MANUAL_VOFF_DAC_IN_FLASH, MS::MANUAL_VOFF_DAC_IN_FLASH, ADMIN_WRITE, 0, 16383),
        word(L::MANUAL_T_INT_CURRENT, MS::MANUAL_T_INT_CURRENT, ADMIN_WRITE, 1, 650),
        word(L::MANUAL_T_INT_IN_FLASH, MS::MANUAL_T_INT_IN_FLASH, ADMIN_WRITE, 1, 650),
        word(L::CURRENT_T_INT, MS::CURRENT_T_INT, READ_ONLY, 1, 650),
        base(L::MANUAL_C_INT_CURRENT, MS::MANUAL_C_INT_CURRENT, Kind::CAPACITOR, ADMIN_WRITE),
        base(L::MANUAL_C_INT_IN_FLASH, MS::MANUAL_C_INT_IN_FLASH, Kind::CAPACITOR, ADMIN_WRITE),
        base(L::CURRENT_C_INT, MS::CURRENT_C_INT, Kind::CAPACITOR, READ_ONLY),
        flag(L::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT, MS::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT, 0x1,
             ADMIN_WRITE),
    };
}

using Tables = std::map<KorRegisterGroup, std::vector<Row>>;

// The tables are built on the first call, under the language's guarantee that concurrent first
// callers wait for one initialisation, and then stay unchanged until the program ends. A new
// KorRegisterGroup value needs an entry here, or the lookups in both getters throw.
const Tables& kor640Tables() {
    static const Tables tables{{KorRegisterGroup::GENERAL, generalRows()},
                               {KorRegisterGroup::NUC, nucRows()},
                               {KorRegisterGroup::CONNECTION, connectionRows()},
                               {KorRegisterGroup::VIDEO, videoRows()},
                               {KorRegisterGroup::BOLOMETER, bolometerRows()}};
    return tables;
}

// Names the rows the second revision leaves out. The list must match the zoom rows of videoRows: a
// zoom id added there but not here would be carried over into the second revision.
bool isDigitalZoom(PropertyId id) {
    static const std::vector<PropertyId> zoom{L::DIGITAL_ZOOM_SCALE_CURRENT,    L::DIGITAL_ZOOM_SCALE_IN_FLASH,
                                              L::DIGITAL_ZOOM_CENTER_X_CURRENT, L::DIGITAL_ZOOM_CENTER_X_IN_FLASH,
                                              L::DIGITAL_ZOOM_CENTER_Y_CURRENT, L::DIGITAL_ZOOM_CENTER_Y_IN_FLASH};
    return std::find(zoom.begin(), zoom.end(), id) != zoom.end();
}

// Filters one group's rows while keeping their relative order, which the rule rows rely on. It
// runs on every group, though the ids it looks for occur in VIDEO alone: 30 rows go in there, six
// zoom rows drop out and 24 remain.
std::vector<Row> deriveKor640V2(const std::vector<Row>& rows) {
    std::vector<Row> derived;
    // Copied by value because the row may be edited below, while the source belongs to the shared
    // constant tables of the first revision.
    for (auto row : rows) {
        if (isDigitalZoom(row.id)) {
            continue;
        }
        // Only the validator changes; address, access and enumeration stay those of the first
        // revision.
        if (row.id == L::TEST_PATTERN) {
            row.validator = Row::Validator::TEST_PATTERN;
        }
        derived.push_back(row);
    }
    return derived;
}

} // namespace

// The reference stays valid for the life of the program, so callers may keep it. A value outside
// the five groups makes at() throw std::out_of_range.
const std::vector<KorRegisterRow>& getKor640RegisterRows(KorRegisterGroup group) {
    return kor640Tables().at(group);
}

const std::vector<KorRegisterRow>& getKor640V2RegisterRows(KorRegisterGroup group) {
    // The lambda runs once, at the first call, and builds the first revision's tables if nobody
    // has asked for them yet. A change to a first-revision row thus reaches the second revision
    // without a separate edit.
    static const Tables tables = [] {
        Tables derived;
        // Walks the groups that exist instead of naming them, so both revisions have the same keys
        // and accept the same arguments.
        for (const auto& [g, rows] : kor640Tables()) {
            derived.emplace(g, deriveKor640V2(rows));
        }
        return derived;
    }();
    return tables.at(group);
}

} // namespace core
