/*
 * Registers properties for the palette index and for 16 palettes, each in a working and a stored
 * copy. A palette lies in two separate blocks, a name and a colour table, and one adapter joins
 * them: createReader and createWriter build the functions that move both blocks under one progress
 * task. addPalettesAdapters works out the two ranges from a base address and the palette number
 * and hands them to these functions. Nothing is read or written while registering; the transfers
 * run later, when the adapter calls the stored functions.
 */
#pragma once

// The 16 palettes, working and stored, and the palette index of both revisions of the first family, written once
// over the model M; each model's .cpp makes its instance.

#include "connection/addressrange.h"
#include "devices/paletteproperties.h"
#include "devices/propertyidlist.h"
#include "dizeze/palette.h"
#include "properties/propertyadaptervaluedevice.h"
#include "properties/propertyvalue.h"
#include "properties/utils.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace core {

template <typename M>
struct KorFamilyPalettes {
    using PaletteReader = std::function<ValueResult<dizeze::Palette>(connection::IDeviceInterface*, ProgressController)>;
    using PaletteWriter =
        std::function<VoidResult(connection::IDeviceInterface*, const dizeze::Palette&, ProgressController)>;

    // In both copies the names follow directly after the colour tables: 16 tables of 0x400 bytes
    // take 0x4000, which leads from 0x30000000 to 0x30004000 and from 0xD0941000 to 0xD0945000. A
    // change of table size or count moves the names too.
    static constexpr std::uint32_t COLOUR_TABLES_CURRENT = 0x30000000;
    static constexpr std::uint32_t NAMES_CURRENT = 0x30004000;
    static constexpr std::uint32_t COLOUR_TABLES_IN_FLASH = 0xD0941000;
    static constexpr std::uint32_t NAMES_IN_FLASH = 0xD0945000;
    static constexpr std::uint32_t COLOUR_TABLE_SIZE = 0x400;
    static constexpr std::uint32_t NAME_SIZE = 0x10;
    // A table of 0x400 bytes holds 256 entries of four bytes. The three colour components sit in
    // bytes 1 to 3 of an entry; byte 0 is not used here.
    static constexpr std::uint32_t ENTRY_SIZE = 4;

    // The last address belongs to the range, hence the + 1: 0x30004000 to 0x3000400F is 16 bytes.
    static std::uint32_t rangeSize(const connection::AddressRange& range) { return range.last - range.first + 1; }

    static PaletteReader createReader(const connection::AddressRange& nameRange,
                                      const connection::AddressRange& colourRange, const std::string& displayName) {
        // The ranges and the text are captured by value, because the function is kept in the
        // adapter and runs long after createReader has returned.
        return [nameRange, colourRange, displayName](connection::IDeviceInterface* device,
                                                     ProgressController controller) -> ValueResult<dizeze::Palette> {
            // The task counts bytes over both reads, 16 + 1024 = 1040 for a palette, so the two
            // reads must share it for the progress to reach the end.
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
            palette.setName(M::dataToString(name.getValue()));
            // The table starts zeroed, so entries that a short answer does not cover stay 0.
            dizeze::Palette::Table ycbcr{};
            const auto& bytes = colours.getValue();
            // An entry is taken only when all four of its bytes are there: with 10 bytes, k = 0
            // and k = 1 pass and k = 2 would need 12.
            for (std::size_t k = 0; k < ycbcr.size() && (k + 1) * ENTRY_SIZE <= bytes.size(); ++k) {
                ycbcr[k] = {bytes[k * ENTRY_SIZE + 1], bytes[k * ENTRY_SIZE + 2], bytes[k * ENTRY_SIZE + 3]};
            }
            palette.setYCbCr(ycbcr);
            return palette;
        };
    }

    static PaletteWriter createWriter(const connection::AddressRange& nameRange,
                                      const connection::AddressRange& colourRange, const std::string& displayName) {
        return [nameRange, colourRange, displayName](connection::IDeviceInterface* device,
                                                     const dizeze::Palette& palette,
                                                     ProgressController controller) -> VoidResult {
            auto name = M::stringToData(palette.getName());
            // The name always fills its block: a shorter one is padded with zeros, which also
            // wipes the rest of a longer old name, and a longer one is cut to 16 bytes.
            name.resize(rangeSize(nameRange), 0);
            // Zero filling also settles byte 0 of each entry, which the loop below leaves alone.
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
            // The colours are sent only after the name was written, and the error of the first
            // failed write is the one returned.
            if (!written.isOk()) {
                return written;
            }
            return device->writeData(colours, colourRange.first, task);
        };
    }

    // The index pair, then for each palette its working and its stored copy.
    static void addPalettesAdapters(M& model) {
        using L = PropertyIdList;
        using MS = typename M::MemorySpaceKor;
        using connection::AddressRange;
        // The mask 0xF and the limits 0 to 15 match the 16 palettes registered below; the index
        // counts from 0.
        model.addUnsignedDeviceValueSimpleAdapterArithmetic(L::PALETTE_INDEX_CURRENT, MS::PALETTE_INDEX_CURRENT, 0xF,
                                                            1, 3, 1, 3, 0, 15);
        model.addUnsignedDeviceValueSimpleAdapterArithmetic(L::PALETTE_INDEX_IN_FLASH, MS::PALETTE_INDEX_IN_FLASH, 0xF,
                                                            1, 3, 1, 3, 0, 15);
        const auto addPalette = [&model](PropertyId id, const AddressRange& nameRange, const AddressRange& colourRange,
                                         const std::string& displayName, std::uint32_t writeMode) {
            // The adapter gets both ranges, so the name block and the colour block both count as
            // addresses of this one property.
            auto adapter = std::make_shared<PropertyAdapterValueDeviceProgress<dizeze::Palette>>(
                id, M::createStatusFunction(1, 3, 1, writeMode), typename M::AdapterTaskCreator(model.getSelfReference()),
                connection::AddressRanges(std::vector<AddressRange>{nameRange, colourRange}),
                createReader(nameRange, colourRange, displayName),
                createWriter(nameRange, colourRange, displayName));
            // Only an empty name is refused; the colours are not checked.
            auto value = std::make_shared<PropertyValue<dizeze::Palette>>(id, [](const dizeze::Palette& palette) {
                return palette.getName().empty() ? VoidResult::createError("Invalid name!", "name is empty", nullptr)
                                                 : VoidResult::createOk();
            });
            value->setConvertToStringFunction(
                [](const dizeze::Palette& palette) { return utils::format("Palette: {}", palette.getName()); });
            model.addValueAdapter(value, adapter);
        };
        // Gives the block of palette i as an inclusive range: the name of i = 2 lies at 0x30004020
        // to 0x3000402F.
        const auto range = [](std::uint32_t base, std::uint32_t size, std::uint32_t i) {
            return AddressRange{base + size * i, base + size * i + size - 1};
        };
        for (std::uint32_t i = 0; i < 16; ++i) {
            // The first 14 palettes take write mode 1 and the last two, i = 14 and 15, take 3. The
            // working and the stored copy of a palette share the mode.
            const std::uint32_t writeMode = i < 14 ? 1 : 3;
            // Ids count from 0 and the texts for the user from 1, so i = 0 is shown as "palette
            // 1".
            addPalette(L::getPaletteCurrentId(i), range(NAMES_CURRENT, NAME_SIZE, i),
                       range(COLOUR_TABLES_CURRENT, COLOUR_TABLE_SIZE, i), utils::format("palette {}", i + 1),
                       writeMode);
            addPalette(L::getPaletteInFlashId(i), range(NAMES_IN_FLASH, NAME_SIZE, i),
                       range(COLOUR_TABLES_IN_FLASH, COLOUR_TABLE_SIZE, i),
                       utils::format("palette {} in flash", i + 1), writeMode);
        }
    }
};

} // namespace core
