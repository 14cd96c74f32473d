/*
 * Builds the tables that pair shared enumeration items with this family's texts and camera values,
 * and the converters that work on them. The range, lens, lens variant and preset version tables
 * hold values already placed in their own bits of one 32-bit word. Encoding is therefore a plain
 * lookup, while decoding masks the word and searches the table for what remains. Both directions
 * answer with an error result when no row fits. The size and status-word templates are
 * instantiated at the end, over the device kinds defined at the top.
 */
#include "devices/devicekor640.h"

#include "devices/devicekor_impl.h"

#include "properties/utils.h"

namespace core {

// Creation order: the device kinds, then the family tables.
const DeviceType DevicesKor640::MAIN_USER = DeviceType::createDeviceType();
const DeviceType DevicesKor640::MAIN_ADMIN = DeviceType::createDeviceType();
const DeviceType DevicesKor640::LOADER = DeviceType::createDeviceType();

namespace {

// The value is taken unsigned so that a row can be written as a hexadecimal field. 0xFF000000
// becomes -16777216 as a signed number, and the casts back to unsigned in the converters restore
// the same bits.
EnumValueDeviceDescription row(const char* text, const char* identifier, std::uint32_t value) {
    return EnumValueDeviceDescription{text, identifier, static_cast<std::int32_t>(value)};
}

// The text is the speed in digits and the device value is the enumerator's own number, so
// renumbering Baudrate::Item would change the values in these rows.
EnumValueDeviceDescription baudrateRow(Baudrate::Item item, const char* identifier) {
    return row(std::to_string(Baudrate::getBaudrateSpeed(item)).c_str(), identifier,
               static_cast<std::uint32_t>(item));
}

template <typename Item>
ValueResult<unsigned int> deviceValueOf(const std::map<Item, EnumValueDeviceDescription>& items, Item item) {
    // The shared enumerations hold items that this family lacks. Lens::Item::PEX_9, for example,
    // has no row in LensKor640 and ends in the error below.
    const auto found = items.find(item);
    if (found == items.end()) {
        return ValueResult<unsigned int>::createError(
            "Value out of range!", utils::format("value: {}", static_cast<std::int64_t>(item)), nullptr);
    }
    return static_cast<unsigned int>(found->second.deviceValue);
}

template <typename Item>
ValueResult<Item> itemFromWord(const std::map<Item, EnumValueDeviceDescription>& items, std::uint32_t mask,
                               std::uint32_t word) {
    // The field is compared in place, without a shift. The word 0x01001021 leaves 0x1 for the
    // range (R2), 0x20 for the lens (KOR_14), 0x1000 for the preset version (SNUC) and 0x01000000
    // for the variant (B). A table value with a bit outside its mask could never match.
    const std::uint32_t field = word & mask;
    for (const auto& [item, description] : items) {
        // The first match in item order wins, so device values must be distinct within a table.
        if (static_cast<std::uint32_t>(description.deviceValue) == field) {
            return item;
        }
    }
    // The message carries the whole word, not the masked field: a range lookup in 0x2A fails on
    // field 0xA but reports 42.
    return ValueResult<Item>::createError("Value out of range!", utils::format("value: {}", word), nullptr);
}

} // namespace

// The device value falls as the gain rises: 5 selects 6.5 pF at 1.00x, 0 selects 1.5 pF at 4.30x.
const std::map<SensorCint::Item, EnumValueDeviceDescription> SensorCintKor640::ALL_ITEMS{
    {SensorCint::Item::CINT_6_5_GAIN_1_00, row("6.5 pF (1.00x)", "CINT_6_5_GAIN_1_00", 5)},
    {SensorCint::Item::CINT_5_5_GAIN_1_18, row("5.5 pF (1.18x)", "CINT_5_5_GAIN_1_18", 4)},
    {SensorCint::Item::CINT_4_5_GAIN_1_44, row("4.5 pF (1.44x)", "CINT_4_5_GAIN_1_44", 3)},
    {SensorCint::Item::CINT_3_5_GAIN_1_86, row("3.5 pF (1.86x)", "CINT_3_5_GAIN_1_86", 2)},
    {SensorCint::Item::CINT_2_5_GAIN_2_60, row("2.5 pF (2.60x)", "CINT_2_5_GAIN_2_60", 1)},
    {SensorCint::Item::CINT_1_5_GAIN_4_30, row("1.5 pF (4.30x)", "CINT_1_5_GAIN_4_30", 0)},
};

const std::map<Baudrate::Item, EnumValueDeviceDescription> BaudrateKor640::ALL_ITEMS{
    {Baudrate::Item::B_115200, baudrateRow(Baudrate::Item::B_115200, "B_115200")},
    {Baudrate::Item::B_921600, baudrateRow(Baudrate::Item::B_921600, "B_921600")},
};

const std::map<ImageEqualizationType::Item, EnumValueDeviceDescription> ImageEqualizationTypeKor640::ALL_ITEMS{
    {ImageEqualizationType::Item::AUTO_GAIN_CONTROL, row("Automatic", "AUTO_GAIN_CONTROL", 0)},
    {ImageEqualizationType::Item::MANUAL_GAIN_CONTROL, row("Manual", "MANUAL_GAIN_CONTROL", 1)},
};

// The codes 0x3 to 0x6 and 0xA to 0xE have no row, so a word with one of them does not decode.
const std::map<Range::Item, EnumValueDeviceDescription> RangeKor640::ALL_ITEMS{
    {Range::Item::NOT_DEFINED, row("Undefined", "NOT_DEFINED", 0xF)},
    {Range::Item::R1, row("-50 °C ... +160 °C", "R1", 0x0)},
    {Range::Item::R2, row("-50 °C ... +600 °C", "R2", 0x1)},
    {Range::Item::R3, row("+300 °C ... +1500 °C", "R3", 0x2)},
    {Range::Item::HIGH_GAIN, row("High gain", "HIGH_GAIN", 0x7)},
    {Range::Item::LOW_GAIN, row("Low gain", "LOW_GAIN", 0x8)},
    {Range::Item::SUPER_GAIN, row("Super gain", "SUPER_GAIN", 0x9)},
};

// Values step by 0x10 because the field starts at bit 4. Zero is a real lens here: an all-zero
// word decodes to R1, KOR_35, variant A and ONUC, not to undefined items.
const std::map<Lens::Item, EnumValueDeviceDescription> LensKor640::ALL_ITEMS{
    {Lens::Item::NOT_DEFINED, row("Undefined", "NOT_DEFINED", 0xF0)},
    {Lens::Item::KOR_35, row("35 mm f/1.10", "KOR_35", 0x00)},
    {Lens::Item::KOR_25, row("25 mm f/1.20", "KOR_25", 0x10)},
    {Lens::Item::KOR_14, row("14 mm f/1.20", "KOR_14", 0x20)},
    {Lens::Item::KOR_7_5, row("7.5 mm f/1.20", "KOR_7_5", 0x30)},
    {Lens::Item::KOR_50, row("50 mm f/1.20", "KOR_50", 0x40)},
    {Lens::Item::KOR_7, row("7 mm f/1.00", "KOR_7", 0x50)},
    {Lens::Item::KOR_73, row("73.1 mm f/1.15", "KOR_73", 0x60)},
    {Lens::Item::KOR_13, row("13 mm f/1.00", "KOR_13", 0x70)},
    {Lens::Item::KOR_19, row("19 mm f/1.00", "KOR_19", 0x80)},
    {Lens::Item::KOR_60, row("60 mm f/1.00", "KOR_60", 0x90)},
    {Lens::Item::KOR_100, row("100 mm f/1.00", "KOR_100", 0xA0)},
    {Lens::Item::KOR_35_105, row("35-105 mm f/1.60", "KOR_35_105", 0xB0)},
    {Lens::Item::KOR_50_150, row("50-150 mm f/1.60", "KOR_50_150", 0xC0)},
};

const std::map<LensVariant::Item, EnumValueDeviceDescription> LensVariantKor640::ALL_ITEMS{
    {LensVariant::Item::Undefined, row("Undefined", "Undefined", 0xFF000000)},
    {LensVariant::Item::A, row("A", "A", 0x00000000)},
    {LensVariant::Item::B, row("B", "B", 0x01000000)},
    {LensVariant::Item::C, row("C", "C", 0x02000000)},
};

// As in the three tables before it, the undefined item has all bits of its field set.
const std::map<PresetVersion::Item, EnumValueDeviceDescription> PresetVersionKor640::ALL_ITEMS{
    {PresetVersion::Item::PRESET_VERSION_NOT_DEFINED,
     row("PRESET_VERSION_NOT_DEFINED", "PRESET_VERSION_NOT_DEFINED", 0xF000)},
    {PresetVersion::Item::PRESET_VERSION_WITH_SNUC, row("SNUC", "PRESET_VERSION_WITH_SNUC", 0x1000)},
    {PresetVersion::Item::PRESET_VERSION_WITH_ONUC, row("ONUC", "PRESET_VERSION_WITH_ONUC", 0x0000)},
};

// The four masks do not overlap, so the device values of the four fields can be joined with a
// bitwise or: R2, KOR_25, SNUC and variant B give 0x01001011. Bits 8-11 and 16-23 belong to none
// of them.
ValueResult<unsigned int> RangeKor640::getDeviceValue(Item item) {
    return deviceValueOf(ALL_ITEMS, item);
}
ValueResult<Range::Item> RangeKor640::getFromDeviceValue(std::uint32_t word) {
    return itemFromWord(ALL_ITEMS, FIELD_MASK, word);
}

ValueResult<unsigned int> LensKor640::getDeviceValue(Item item) {
    return deviceValueOf(ALL_ITEMS, item);
}
ValueResult<Lens::Item> LensKor640::getFromDeviceValue(std::uint32_t word) {
    return itemFromWord(ALL_ITEMS, FIELD_MASK, word);
}

ValueResult<unsigned int> LensVariantKor640::getDeviceValue(Item item) {
    return deviceValueOf(ALL_ITEMS, item);
}
ValueResult<LensVariant::Item> LensVariantKor640::getFromDeviceValue(std::uint32_t word) {
    return itemFromWord(ALL_ITEMS, FIELD_MASK, word);
}

ValueResult<unsigned int> PresetVersionKor640::getDeviceValue(Item item) {
    return deviceValueOf(ALL_ITEMS, item);
}
ValueResult<PresetVersion::Item> PresetVersionKor640::getFromDeviceValue(std::uint32_t word) {
    return itemFromWord(ALL_ITEMS, FIELD_MASK, word);
}

} // namespace core

// The header declares these instantiations extern, so other units rely on the ones made here.
// Without them the linker would not find the members defined in devicekor_impl.h.
template struct core::KorDeviceKinds<core::DevicesKor640>;
template class core::StatusKor<core::DevicesKor640>;
