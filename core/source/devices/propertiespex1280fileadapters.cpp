// The properties kept in camera files: the dead-pixel lists with their switches, the palettes with their index.

#include "devices/propertiespex1280.h"

#include "devices/deadpixelsproperties.h"
#include "devices/paletteproperties.h"
#include "devices/propertiespex1280files.h"
#include "devices/propertiespex1280instances.h"
#include "devices/propertyidlist.h"
#include "dizeze/palette.h"
#include "properties/utils.h"

namespace core {

namespace {

using L = PropertyIdList;
using DeadPixelList = std::vector<PixelCoordinates>;

} // namespace

// Registers the factory and user dead-pixel lists through two local helpers, then one switch for
// each list. The lists differ in their id, path and mode flags only.
void PropertiesPex1280::addDPRAdapters() {
    const auto createValue = [](PropertyId propertyId) {
        auto value = std::make_shared<PropertyValue<DeadPixelList>>(propertyId, validatePexDeadPixels);
        // Shows the number of pixels instead of the coordinates, which keeps the text short for
        // long lists.
        value->setConvertToStringFunction(
            [](const DeadPixelList& pixels) { return utils::format("Dead pixels size: {}", pixels.size()); });
        return value;
    };
    // The device flags are 1 for reading and writing; only the mode flags vary, 1 for the factory
    // list and 3 for the user list.
    const auto createAdapter = [this](PropertyId propertyId, const std::string& path, ModeFlags readMode,
                                      ModeFlags writeMode) {
        return std::make_shared<PropertyAdapterValueDeviceFile<DeadPixelList>>(
            propertyId, createStatusFunction(1, readMode, 1, writeMode), AdapterTaskCreator(getSelfReference()),
            path,
            [path](connection::IDeviceInterface* device, ProgressController controller) {
                // The path is captured by value because the adapter calls this after the function
                // has returned.
                return readPexDeadPixelsCbor(device, path, std::move(controller));
            },
            [path](connection::IDeviceInterface* device, const DeadPixelList& pixels, ProgressController controller) {
                return writePexDeadPixels(device, path, pixels, std::move(controller));
            },
            nullptr);
    };
    addValueAdapter(createValue(L::DEAD_PIXELS_FACTORY_CURRENT),
                    createAdapter(L::DEAD_PIXELS_FACTORY_CURRENT, PEX_DEAD_PIXELS_FACTORY_PATH, 1, 1));
    addValueAdapter(createValue(L::DEAD_PIXELS_USER_CURRENT),
                    createAdapter(L::DEAD_PIXELS_USER_CURRENT, PEX_DEAD_PIXELS_USER_PATH, 3, 3));
    addBoolDeviceValueSimpleAdapter(L::DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT,
                                    connection::MemorySpacePex1280::DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT, 1, 1,
                                    3, 1, 3);
    // Differs from the user switch in the last number, 1 instead of 3.
    addBoolDeviceValueSimpleAdapter(L::DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT,
                                    connection::MemorySpacePex1280::DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT, 1,
                                    1, 3, 1, 1);
}

// Registers the palette index and one file-backed value for each palette slot.
void PropertiesPex1280::addPalettesAdapters() {
    // The limits 0 and PEX_PALETTE_COUNT - 1 match the loop below, so an accepted index names a
    // palette that is registered here.
    addUnsignedDeviceValueSimpleAdapterArithmetic(L::PALETTE_INDEX_CURRENT,
                                                  connection::MemorySpacePex1280::PALETTE_INDEX_CURRENT, 15, 1, 3, 1,
                                                  3, 0, PEX_PALETTE_COUNT - 1);
    // Ties each slot's property id to its file. The ids from getPaletteCurrentId must exist for
    // every index below the count.
    for (unsigned int index = 0; index < PEX_PALETTE_COUNT; ++index) {
        const auto propertyId = L::getPaletteCurrentId(index);
        auto value = std::make_shared<PropertyValue<dizeze::Palette>>(propertyId, validatePexPalette);
        value->setConvertToStringFunction(
            [](const dizeze::Palette& palette) { return utils::format("Palette: {}", palette.getName()); });
        // The path given here comes from getPexPalettePath, as do the paths inside the read and
        // write functions, so the adapter and the transfers name the same file.
        auto adapter = std::make_shared<PropertyAdapterValueDeviceFile<dizeze::Palette>>(
            propertyId, createStatusFunction(1, 3, 1, 3), AdapterTaskCreator(getSelfReference()),
            getPexPalettePath(index),
            [index](connection::IDeviceInterface* device, ProgressController controller) {
                // Captured by value: a reference to the loop variable would dangle once the loop
                // has ended.
                return readPexPaletteCbor(device, index, std::move(controller));
            },
            [index](connection::IDeviceInterface* device, const dizeze::Palette& palette,
                    ProgressController controller) {
                return writePexPaletteCbor(device, index, palette, std::move(controller));
            },
            nullptr);
        addValueAdapter(value, adapter);
    }
}

} // namespace core
