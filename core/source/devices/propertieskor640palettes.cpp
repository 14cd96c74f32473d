// The 16 palettes of the first family, working and stored, and the palette index.

#include "devices/propertieskor640.h"

#include "devices/paletteproperties.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"
#include "dizeze/palette.h"
#include "properties/utils.h"

namespace core {

namespace {

using connection::AddressRange;
using connection::AddressRanges;
using L = PropertyIdList;
using MS = connection::MemorySpaceKor640;
using Adapter = PropertyAdapterValueDeviceProgress<dizeze::Palette>;

constexpr std::uint32_t COLOUR_TABLES_CURRENT = 0x30000000;
constexpr std::uint32_t NAMES_CURRENT = 0x30004000;
constexpr std::uint32_t COLOUR_TABLES_IN_FLASH = 0xD0941000;
constexpr std::uint32_t NAMES_IN_FLASH = 0xD0945000;
constexpr std::uint32_t COLOUR_TABLE_SIZE = 0x400;
constexpr std::uint32_t NAME_SIZE = 0x10;
constexpr std::uint32_t ENTRY_SIZE = 4;

std::uint32_t rangeSize(const AddressRange& range) {
    return range.last - range.first + 1;
}

} // namespace

PropertiesKor640::PaletteReader PropertiesKor640::createPaletteReader(const AddressRange& nameRange,
                                                                      const AddressRange& colourRange,
                                                                      const std::string& displayName) {
    return [nameRange, colourRange, displayName](connection::IDeviceInterface* device,
                                                 ProgressController controller) -> ValueResult<dizeze::Palette> {
        const auto task = controller.createTaskBound(utils::format("reading {}", displayName),
                                                     static_cast<int>(rangeSize(nameRange) + rangeSize(colourRange)),
                                                     true);
        const auto name = device->readAddressRange(nameRange, task);
        if (!name.isOk()) {
            return ValueResult<dizeze::Palette>::createFromError(name);
        }
        const auto colours = device->readAddressRange(colourRange, task);
        if (!colours.isOk()) {
            return ValueResult<dizeze::Palette>::createFromError(colours);
        }
        dizeze::Palette palette;
        palette.setName(dataToString(name.getValue()));
        dizeze::Palette::Table ycbcr{};
        const auto& bytes = colours.getValue();
        for (std::size_t k = 0; k < ycbcr.size() && (k + 1) * ENTRY_SIZE <= bytes.size(); ++k) {
            ycbcr[k] = {bytes[k * ENTRY_SIZE + 1], bytes[k * ENTRY_SIZE + 2], bytes[k * ENTRY_SIZE + 3]};
        }
        palette.setYCbCr(ycbcr);
        return palette;
    };
}

PropertiesKor640::PaletteWriter PropertiesKor640::createPaletteWriter(const AddressRange& nameRange,
                                                                      const AddressRange& colourRange,
                                                                      const std::string& displayName) {
    return [nameRange, colourRange, displayName](connection::IDeviceInterface* device, const dizeze::Palette& palette,
                                                 ProgressController controller) -> VoidResult {
        auto name = stringToData(palette.getName());
        name.resize(rangeSize(nameRange), 0);
        std::vector<unsigned char> colours(rangeSize(colourRange), 0);
        const auto& ycbcr = palette.getYCbCr();
        for (std::size_t k = 0; k < ycbcr.size() && (k + 1) * ENTRY_SIZE <= colours.size(); ++k) {
            for (std::size_t c = 0; c < 3; ++c) {
                colours[k * ENTRY_SIZE + 1 + c] = ycbcr[k][c];
            }
        }
        const auto task = controller.createTaskBound(utils::format("writing {}", displayName),
                                                     static_cast<int>(name.size() + colours.size()), false);
        const auto written = device->writeData(name, nameRange.first, task);
        if (!written.isOk()) {
            return written;
        }
        return device->writeData(colours, colourRange.first, task);
    };
}

void PropertiesKor640::addPalettesAdapters() {
    addUnsignedDeviceValueSimpleAdapterArithmetic(L::PALETTE_INDEX_CURRENT, MS::PALETTE_INDEX_CURRENT, 0xF, 1, 3, 1, 3,
                                                  0, 15);
    addUnsignedDeviceValueSimpleAdapterArithmetic(L::PALETTE_INDEX_IN_FLASH, MS::PALETTE_INDEX_IN_FLASH, 0xF, 1, 3, 1,
                                                  3, 0, 15);
    const auto addPalette = [this](PropertyId id, const AddressRange& nameRange, const AddressRange& colourRange,
                                   const std::string& displayName, DeviceFlags readDevice, ModeFlags readMode,
                                   DeviceFlags writeDevice, ModeFlags writeMode) {
        auto adapter = std::make_shared<Adapter>(
            id, createStatusFunction(readDevice, readMode, writeDevice, writeMode),
            AdapterTaskCreator(getSelfReference()), AddressRanges(std::vector<AddressRange>{nameRange, colourRange}),
            createPaletteReader(nameRange, colourRange, displayName),
            createPaletteWriter(nameRange, colourRange, displayName));
        auto value = std::make_shared<PropertyValue<dizeze::Palette>>(id, [](const dizeze::Palette& palette) {
            return palette.getName().empty() ? VoidResult::createError("Invalid name!", "name is empty", nullptr)
                                             : VoidResult::createOk();
        });
        value->setConvertToStringFunction(
            [](const dizeze::Palette& palette) { return utils::format("Palette: {}", palette.getName()); });
        addValueAdapter(value, adapter);
    };
    const auto range = [](std::uint32_t base, std::uint32_t size, std::uint32_t i) {
        return AddressRange{base + size * i, base + size * i + size - 1};
    };
    for (std::uint32_t i = 0; i < 16; ++i) {
        const ModeFlags writeMode = i < 14 ? 1 : 3;
        addPalette(L::getPaletteCurrentId(i), range(NAMES_CURRENT, NAME_SIZE, i),
                   range(COLOUR_TABLES_CURRENT, COLOUR_TABLE_SIZE, i), utils::format("palette {}", i + 1), 1, 3, 1,
                   writeMode);
        addPalette(L::getPaletteInFlashId(i), range(NAMES_IN_FLASH, NAME_SIZE, i),
                   range(COLOUR_TABLES_IN_FLASH, COLOUR_TABLE_SIZE, i), utils::format("palette {} in flash", i + 1), 1,
                   3, 1, writeMode);
    }
}

} // namespace core
