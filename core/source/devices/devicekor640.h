#pragma once

// The first camera-core family's device kinds, its status word, its own subsets of the shared enumerations and
// the preset identity word. Everything is built while the program loads and never changes.

#include "devices/devicekorcommon.h"
#include "devices/size.h"
#include "properties/device.h"
#include "properties/result.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace core {

// The size function of a family's kinds struct D, which holds D::MAIN_USER, D::MAIN_ADMIN and D::LOADER.
template <typename D>
struct KorDeviceKinds {
    // 640 x 480 for the main firmware kinds of D, 0 x 0 for its loader and any other type.
    static Size getSizeInPixels(DeviceType deviceType);
};

struct DevicesKor640 : KorDeviceKinds<DevicesKor640> {
    static const DeviceType MAIN_USER;
    static const DeviceType MAIN_ADMIN;
    static const DeviceType LOADER;
};

// The status word at 0xC-0xF, as read; bits 3-4 name a kind of D only.
template <typename D>
class StatusKor {
public:
    StatusKor() = default;
    explicit StatusKor(std::uint32_t word) : m_word(word) {}

    std::uint32_t getWord() const { return m_word; }

    bool isNucActive() const { return bit(0); }
    bool isCameraNotReady() const { return bit(1); }
    bool isValidTfpa() const { return bit(2); }
    // Bits 3-4: 0 none, 1 MAIN_USER, 2 MAIN_ADMIN, 3 LOADER.
    std::optional<DeviceType> getDeviceType() const;
    bool isMotorfocusBusy() const { return bit(5); }
    bool isMotorfocusAvailable() const { return bit(6); }
    unsigned int getBayonetState() const { return (m_word >> 7) & 0x3U; }
    bool isMotorfocusRunning() const { return bit(9); }
    bool isMotorfocusPositionReached() const { return bit(10); }
    bool isAnyTriggerActive() const { return bit(11); }
    bool nucRegistersChanged() const { return bit(27); }
    bool bolometerRegistersChanged() const { return bit(28); }
    bool focusRegistersChanged() const { return bit(30); }
    bool presetsRegistersChanged() const { return bit(31); }

    // "isReady: Y" or "isReady: N".
    std::string toString() const;

    bool operator==(const StatusKor&) const = default;

private:
    bool bit(unsigned int index) const { return ((m_word >> index) & 1U) != 0; }

    std::uint32_t m_word = 0;
};

using StatusKor640 = StatusKor<DevicesKor640>;

// The items of a preset in the camera's preset table.
enum class PresetAttribute : std::uint8_t {
    TIMESTAMP = 1,
    PRESET_ID = 2,
    GAIN_MATRIX = 3,
    ONUC_MATRIX = 4,
    GSK_TABLE = 5,
    GSK = 6,
    GFID = 7,
    CINT = 8,
    TINT = 9,
    VOFF = 10,
    IFD = 11,
    NFD = 12,
    MFD = 13,
    SNUC_TABLE = 14,
    SNUC_MATRIX = 15,
};

struct SensorCintKor640 {
    using Item = SensorCint::Item;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

struct BaudrateKor640 {
    using Item = Baudrate::Item;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

struct ImageEqualizationTypeKor640 {
    using Item = ImageEqualizationType::Item;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
};

// The four fields of the preset identity word. getDeviceValue gives the camera value in its field's position,
// or "Value out of range!" for an item that is not in the family; getFromDeviceValue decodes the field of a word.
struct RangeKor640 {
    using Item = Range::Item;
    static constexpr std::uint32_t FIELD_MASK = 0x0000000F;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
    static ValueResult<unsigned int> getDeviceValue(Item item);
    static ValueResult<Item> getFromDeviceValue(std::uint32_t word);
};

struct LensKor640 {
    using Item = Lens::Item;
    static constexpr std::uint32_t FIELD_MASK = 0x000000F0;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
    static ValueResult<unsigned int> getDeviceValue(Item item);
    static ValueResult<Item> getFromDeviceValue(std::uint32_t word);
};

struct LensVariantKor640 {
    using Item = LensVariant::Item;
    static constexpr std::uint32_t FIELD_MASK = 0xFF000000;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
    static ValueResult<unsigned int> getDeviceValue(Item item);
    static ValueResult<Item> getFromDeviceValue(std::uint32_t word);
};

struct PresetVersionKor640 {
    using Item = PresetVersion::Item;
    static constexpr std::uint32_t FIELD_MASK = 0x0000F000;
    static const std::map<Item, EnumValueDeviceDescription> ALL_ITEMS;
    static ValueResult<unsigned int> getDeviceValue(Item item);
    static ValueResult<Item> getFromDeviceValue(std::uint32_t word);
};

} // namespace core

// Made in devicekor640.cpp.
extern template struct core::KorDeviceKinds<core::DevicesKor640>;
extern template class core::StatusKor<core::DevicesKor640>;
