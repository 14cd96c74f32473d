#pragma once

// Documents of the second family's file store. Included only by the family's model sources and tests.

#include "properties/progress.h"
#include "properties/result.h"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace core::connection {
class IDeviceInterface;
class IFileSystemDeviceInterface;
} // namespace core::connection

namespace dizeze {
class Palette;
} // namespace dizeze

namespace core {

struct PixelCoordinates;

inline const std::string INVALID_PRESET_METADATA_ERROR{"Invalid preset metadata!"};

inline constexpr std::uint64_t PEX_DEAD_PIXELS_VERSION = 1;
inline constexpr std::size_t PEX_MAX_DEAD_PIXELS = 2048;
inline constexpr std::uint64_t PEX_PALETTE_DATA_SIZE = 1024;
inline constexpr unsigned int PEX_PALETTE_COUNT = 16;
inline constexpr char PEX_DEAD_PIXELS_USER_PATH[] = "/deadpixels.cbor";
inline constexpr char PEX_DEAD_PIXELS_FACTORY_PATH[] = "/deadpixels_factory.cbor";

// One member of a decoded document as a T (std::uint64_t or std::string), converted as
// boost::json::value_to does: a whole floating number reads as an unsigned one.
template <typename T>
core::ValueResult<T> getPexPresetJsonValue(const boost::json::object& object, std::string_view key);

extern template core::ValueResult<std::uint64_t> getPexPresetJsonValue<std::uint64_t>(const boost::json::object&,
                                                                                      std::string_view);
extern template core::ValueResult<std::string> getPexPresetJsonValue<std::string>(const boost::json::object&,
                                                                                  std::string_view);

// The file layer of a task's device interface; "Unsupported operation." for none or one without files.
core::ValueResult<connection::IFileSystemDeviceInterface*> getPexFileSystemDeviceInterface(
    connection::IDeviceInterface* device);
// Makes the missing folders of the chain, parents first; the root and the empty path exist.
core::VoidResult ensurePexDirectoryExists(connection::IFileSystemDeviceInterface* files,
                                          const std::filesystem::path& directory);
// Writes the document whole; after any failure makes sure the parent folder exists and writes once more.
core::VoidResult writePexCborDocument(connection::IFileSystemDeviceInterface* files, const std::filesystem::path& path,
                                      const boost::json::value& document, core::ProgressTask task);

// At most 2048 pixels, all on the 1280 x 1024 sensor.
core::VoidResult validatePexDeadPixels(const std::vector<PixelCoordinates>& pixels);
// The list of a dead-pixel document: {"pixels": [[column, row], ...], "version": 1}.
core::ValueResult<std::vector<PixelCoordinates>> readPexDeadPixelsCbor(connection::IDeviceInterface* device,
                                                                       const std::string& path,
                                                                       core::ProgressController controller);
// Validates the list, then writes it with writePexDeadPixelsCbor.
core::VoidResult writePexDeadPixels(connection::IDeviceInterface* device, const std::string& path,
                                    const std::vector<PixelCoordinates>& pixels, core::ProgressController controller);
core::VoidResult writePexDeadPixelsCbor(connection::IDeviceInterface* device, std::string_view path,
                                        const std::vector<PixelCoordinates>& pixels,
                                        core::ProgressController controller);

// "/palettes/{index}.cbor"
std::string getPexPalettePath(unsigned int index);
// A palette needs a name.
core::VoidResult validatePexPalette(const dizeze::Palette& palette);
// {"data": 256 x (red, green, blue, 0), "name": text, "version": unsigned}.
core::ValueResult<dizeze::Palette> readPexPaletteCbor(connection::IDeviceInterface* device, unsigned int index,
                                                      core::ProgressController controller);
core::VoidResult writePexPaletteCbor(connection::IDeviceInterface* device, unsigned int index,
                                     const dizeze::Palette& palette, core::ProgressController controller);

} // namespace core
