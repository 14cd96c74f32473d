#pragma once

// The vocabulary of the 1280 x 1024 camera cores: device types, status words, update triggers, the
// family's tables of the shared enumerations, its bus devices and its memory map. The tables are filled
// while the program loads and never change.

#include "connection/addressrange.h"
#include "connection/memoryspace.h"
#include "connection/tcsibusdevice.h"
#include "devices/devicekorcommon.h"
#include "devices/size.h"
#include "devices/triggerdescriptor.h"
#include "properties/device.h"
#include "properties/result.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace core {

struct DevicesPex1280 {
    static constexpr std::int32_t WIDTH = 1280;
    static constexpr std::int32_t HEIGHT = 1024;

    // The main firmware with a user and with an administrator login; the family has no loader.
    static const DeviceType MAIN_USER;
    static const DeviceType MAIN_ADMIN;

    // Every device type of the family has the one sensor size.
    static Size getSizeInPixels(DeviceType deviceType);
};

// The STATUS word; bits not decoded here are ignored.
class StatusPex1280 {
public:
    explicit StatusPex1280(std::uint32_t value) : m_value(value) {}

    std::uint32_t getValue() const { return m_value; }

    bool isCameraBusy() const { return bit(0); }
    bool isErrorStatus() const { return bit(1); }
    bool isAnyTriggerActive() const { return bit(2); }
    bool isValidTfpa() const { return bit(3); }
    bool isNucActive() const { return bit(4); }
    bool isUpdateMode() const { return bit(5); }
    bool nucRegistersChanged() const { return bit(27); }
    bool bolometerRegistersChanged() const { return bit(28); }
    bool isAdminMode() const { return bit(31); }
    bool isMainAdminFirmware() const { return bit(31); }

    // Always engaged: the word names the login of the main firmware.
    std::optional<DeviceType> getDeviceType() const;
    // "isReady: Y" or "isReady: N".
    std::string toString() const;

    bool operator==(const StatusPex1280&) const = default;

private:
    bool bit(unsigned int index) const { return ((m_value >> index) & 1U) != 0; }

    std::uint32_t m_value;
};

// The UPDATE_STATUS word of the firmware-update engine.
class UpdateStatusPex1280 {
public:
    enum class Item : std::uint8_t {
        IDLE = 0,
        RUNNING_LOADING = 1,
        RUNNING_VALIDATING = 2,
        RUNNING_VERIFYING = 3,
        RUNNING_WRITING = 4,
        OK = 5,
        FAIL_MALFORMED = 6,
        FAIL_WRONG_DEVICE = 7,
        FAIL_MISALIGNED = 8,
        FAIL_OUT_OF_RANGE = 9,
        FAIL_OVERLAP = 10,
        FAIL_RESTRICTION = 11,
        FAIL_HASH_MISMATCH = 12,
        FAIL_ERASE = 13,
        FAIL_PROGRAM = 14,
        FAIL_READBACK = 15,
        FAIL_SIGNATURE_INVALID = 16,
    };

    explicit UpdateStatusPex1280(std::uint32_t value) : m_value(value) {}

    std::uint32_t getValue() const { return m_value; }

    // Empty for a word above the last item.
    std::optional<Item> getItem() const;
    bool isIdle() const;
    bool isRunning() const;
    bool isTerminal() const;
    bool isOk() const;
    bool isFailure() const;
    // The item's name, or "UNKNOWN (<decimal word>)".
    std::string toString() const;
    // Always an error; the detail tells what the word means.
    VoidResult getFailureResult() const;

    bool operator==(const UpdateStatusPex1280&) const = default;

private:
    std::uint32_t m_value;
};

struct UpdateTriggerPex1280 {
    enum class Item : std::int32_t { APPLY_UPDATE = 0, ENTER_UPDATE_MODE = 1, EXIT_UPDATE_MODE = 2 };
    static const std::map<Item, TriggerDescriptor> ALL_ITEMS;
};

// The family's rows of shared enumerations: only the listed items exist on these cores, and the device
// values are what the registers hold.
struct SensorCintPex1280 {
    using Item = SensorCint::Item;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

struct BaudratePex1280 {
    using Item = Baudrate::Item;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

struct ImageEqualizationTypePex1280 {
    using Item = ImageEqualizationType::Item;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

struct ShutterUpdateModePex1280 {
    using Item = ShutterUpdateMode::Item;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

struct PluginPex1280 {
    using Item = Plugin::Item;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

struct ImageGeneratorPex1280 {
    using Item = ImageGenerator::Item;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

// The width in bits of an enumeration's field in the low bits of its register.
template <typename E>
struct EnumFieldWidthPex1280;

// Whether the bolometer runs on its manual settings or on those of the selected preset.
struct BolometerConfigurationSelectPex1280 {
    enum class Item : std::uint8_t { MANUAL = 0, PRESET = 1 };
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

template <>
struct EnumFieldWidthPex1280<PluginPex1280> : std::integral_constant<unsigned, 4> {};
template <>
struct EnumFieldWidthPex1280<ImageGeneratorPex1280> : std::integral_constant<unsigned, 3> {};
template <>
struct EnumFieldWidthPex1280<Framerate> : std::integral_constant<unsigned, 2> {};
template <>
struct EnumFieldWidthPex1280<VideoFormat> : std::integral_constant<unsigned, 2> {};
template <>
struct EnumFieldWidthPex1280<ShutterUpdateModePex1280> : std::integral_constant<unsigned, 2> {};
template <>
struct EnumFieldWidthPex1280<InternalShutterState> : std::integral_constant<unsigned, 1> {};
// The table's device values 0 and 1 sit in a 2-bit field.
template <>
struct EnumFieldWidthPex1280<BaudratePex1280> : std::integral_constant<unsigned, 2> {};
template <>
struct EnumFieldWidthPex1280<SensorCintPex1280> : std::integral_constant<unsigned, 3> {};
template <>
struct EnumFieldWidthPex1280<BolometerConfigurationSelectPex1280> : std::integral_constant<unsigned, 1> {};
template <>
struct EnumFieldWidthPex1280<ImageEqualizationTypePex1280> : std::integral_constant<unsigned, 1> {};

// Devices on the camera's internal buses.
struct I2cDevicePex1280 {
    enum class Item : std::uint8_t {
        FRAM = 0,
        FPGA_TEMPERATURE = 1,
        SHUTTER_TEMPERATURE = 2,
        KTD_LED = 3,
        PLUGIN_EXPANDER = 4,
        SENSOR = 5,
        CLOCK_GENERATOR = 6,
    };
    static const std::map<Item, connection::TcsiBusDeviceDescription<connection::TcsiI2cBusAddress>> ALL_ITEMS;
};

struct SpiDevicePex1280 {
    enum class Item : std::uint8_t { ADC = 0 };
    static const std::map<Item, connection::TcsiBusDeviceDescription<connection::TcsiSpiBusAddress>> ALL_ITEMS;
};

} // namespace core

namespace core::connection {

// The kind of a memory range; the family's registers are all of kind REGISTERS.
enum class MemoryTypePex1280 : std::uint32_t { REGISTERS = 1 };

struct MemoryDescriptorPex1280 {
    MemoryDescriptorPex1280(AddressRange range, MemoryTypePex1280 type)
        : range(range),
          memoryType(type),
          minimumDataSize(getMinimumDataSize(type)),
          maximumDataSize(getMaximumDataSize(type)) {}

    // Bytes one transfer may carry: 1 to 128 in registers, 0 in any other kind.
    static std::uint32_t getMinimumDataSize(MemoryTypePex1280 type);
    static std::uint32_t getMaximumDataSize(MemoryTypePex1280 type);

    AddressRange range;
    MemoryTypePex1280 memoryType;
    std::uint32_t minimumDataSize;
    std::uint32_t maximumDataSize;

    bool operator==(const MemoryDescriptorPex1280&) const = default;
};

// The family's memory map, with the register ranges the model binds properties to.
class MemorySpacePex1280 {
public:
    static constexpr AddressRange STATUS{0x008, 0x00B};
    static constexpr AddressRange GROUP_DIRTY_FLAGS{0xB00, 0xB03};
    static constexpr AddressRange FPGA_BOARD_TEMPERATURE{0x108, 0x10B};
    static constexpr AddressRange SHUTTER_TEMPERATURE{0x10C, 0x10F};
    static constexpr AddressRange SERIAL_NUMBER_CURRENT{0x110, 0x12F};
    static constexpr AddressRange FPS_LOCK{0x15C, 0x15F};
    static constexpr AddressRange PLUGIN_TYPE{0x104, 0x107};
    static constexpr AddressRange LED_R_BRIGHTNESS_CURRENT{0x150, 0x153};
    static constexpr AddressRange LED_G_BRIGHTNESS_CURRENT{0x154, 0x157};
    static constexpr AddressRange LED_B_BRIGHTNESS_CURRENT{0x158, 0x15B};
    static constexpr AddressRange TEST_PATTERN{0x200, 0x203};
    static constexpr AddressRange FRAMERATE_CURRENT{0x204, 0x207};
    static constexpr AddressRange VIDEO_FORMAT_CURRENT{0x208, 0x20B};
    static constexpr AddressRange NUC_ENABLE{0x300, 0x303};
    static constexpr AddressRange SNUC_ENABLE{0x304, 0x307};
    static constexpr AddressRange NUC_UPDATE_MODE_ENABLE{0x308, 0x30B};
    static constexpr AddressRange NUC_UPDATE_MODE_CURRENT{0x30C, 0x30F};
    static constexpr AddressRange NUC_MAX_PERIOD_CURRENT{0x310, 0x313};
    static constexpr AddressRange NUC_ADAPTIVE_THRESHOLD_CURRENT{0x314, 0x317};
    static constexpr AddressRange INTERNAL_SHUTTER_POSITION{0x318, 0x31B};
    static constexpr AddressRange SHUTTER_COUNTER{0x31C, 0x31F};
    static constexpr AddressRange TIME_FROM_LAST_NUC_OFFSET_UPDATE{0x320, 0x323};
    static constexpr AddressRange USE_INTERNAL_SHUTTER{0x3FC, 0x3FF};
    static constexpr AddressRange UART_BAUDRATE_CURRENT{0x400, 0x403};
    static constexpr AddressRange BOLOMETER_TEMPERATURE_IN_CELSIUS{0x50C, 0x50F};
    static constexpr AddressRange CURRENT_GSK_DAC{0x510, 0x513};
    static constexpr AddressRange CURRENT_GFID_DAC{0x514, 0x517};
    static constexpr AddressRange CURRENT_C_INT{0x518, 0x51B};
    static constexpr AddressRange CURRENT_T_INT{0x51C, 0x51F};
    static constexpr AddressRange MANUAL_GSK_DAC_CURRENT{0x520, 0x523};
    static constexpr AddressRange MANUAL_GFID_DAC_CURRENT{0x524, 0x527};
    static constexpr AddressRange MANUAL_C_INT_CURRENT{0x528, 0x52B};
    static constexpr AddressRange MANUAL_T_INT_CURRENT{0x52C, 0x52F};
    static constexpr AddressRange INTERLINE_CURRENT{0x530, 0x533};
    static constexpr AddressRange INTERFRAME_CURRENT{0x534, 0x537};
    static constexpr AddressRange BOLOMETER_CONFIGURATION_SELECT{0x538, 0x53B};
    static constexpr AddressRange SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT{0x600, 0x603};
    static constexpr AddressRange SMART_MEDIAN_THRESHOLD_CURRENT{0x604, 0x607};
    static constexpr AddressRange IMAGE_EQUALIZATION_TYPE_CURRENT{0x700, 0x703};
    static constexpr AddressRange MGC_CONTRAST_CURRENT{0x704, 0x707};
    static constexpr AddressRange MGC_BRIGHTNESS_CURRENT{0x708, 0x70B};
    static constexpr AddressRange AUTO_LINEAR_CONTRAST_CURRENT{0x710, 0x713};
    static constexpr AddressRange AUTO_LINEAR_BRIGHTNESS_CURRENT{0x714, 0x717};
    static constexpr AddressRange AGC_NH_SMOOTHING_CURRENT{0x70C, 0x70F};
    static constexpr AddressRange LINEAR_GAIN_WEIGHT_CURRENT{0x718, 0x71B};
    static constexpr AddressRange CLIP_LIMIT_CURRENT{0x71C, 0x71F};
    static constexpr AddressRange PLATEAU_TAIL_REJECTION_CURRENT{0x720, 0x723};
    static constexpr AddressRange PLATEAU_SMOOTHING_CURRENT{0x728, 0x72B};
    static constexpr AddressRange MAX_AMPLIFICATION_CURRENT{0x724, 0x727};
    static constexpr AddressRange GAMMA_CORRECTION_CURRENT{0x72C, 0x72F};
    static constexpr AddressRange DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT{0x800, 0x803};
    static constexpr AddressRange DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT{0x804, 0x807};
    static constexpr AddressRange PALETTE_INDEX_CURRENT{0x20C, 0x20F};
    static constexpr AddressRange CURRENT_PRESET_INDEX{0x904, 0x907};
    static constexpr AddressRange SELECTED_PRESET_INDEX_CURRENT{0x90C, 0x90F};

    MemorySpacePex1280() = default;
    explicit MemorySpacePex1280(const std::vector<MemoryDescriptorPex1280>& descriptors)
        : m_descriptors(descriptors) {}

    // With a device type the whole 32-bit space; without one only the identifier, the trigger register
    // and the STATUS word.
    static MemorySpacePex1280 getDeviceSpace(const std::optional<DeviceType>& deviceType);

    // The first descriptor that holds the whole range.
    ValueResult<MemoryDescriptorPex1280> getMemoryDescriptor(const AddressRange& range) const {
        return findMemoryDescriptor(m_descriptors, range);
    }
    const std::vector<MemoryDescriptorPex1280>& getMemoryDescriptors() const { return m_descriptors; }
    // The same regions with memory type 0.
    MemorySpace toCommonMemorySpace() const;

private:
    std::vector<MemoryDescriptorPex1280> m_descriptors;
};

} // namespace core::connection
