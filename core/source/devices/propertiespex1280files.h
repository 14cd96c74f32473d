#pragma once

// Documents of the second family's file store. Included only by the family's model sources and tests.

#include "devices/devicekorcommon.h"
#include "properties/progress.h"
#include "properties/result.h"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core::connection {
class IDeviceInterface;
class IFileSystemDeviceInterface;
} // namespace core::connection

namespace boost::posix_time {
class ptime;
} // namespace boost::posix_time

namespace dizeze {
class Palette;
} // namespace dizeze

namespace core {

struct PixelCoordinates;
struct NucMatrix;
struct SnucMatrix;
struct GskTable;
struct SnucTable;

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

// Preset metadata, "/presets/{slot}/metadata.cbor": lens, name (the range), version, time stamp, bolometer kind
// and the bolometer scalars, a byte string holding the CBOR of a map.
inline constexpr std::uint64_t PEX_BOLOMETER_KIND = 2;
inline constexpr std::size_t PEX_PRESET_METADATA_MAX_SIZE = 1024;

std::string getPexPresetDirectory(unsigned int slot);
std::string getPexPresetMetadataPath(unsigned int slot);

// The checked document of a slot; the file layer's errors pass unchanged. No progress is reported.
core::ValueResult<boost::json::object> readPexPresetMetadata(connection::IDeviceInterface* device, unsigned int slot);
// The same checks, at most 1024 encoded bytes, then written by the document write rule.
core::VoidResult writePexPresetMetadata(connection::IDeviceInterface* device, unsigned int slot,
                                        const boost::json::object& metadata);
core::ValueResult<boost::json::object> decodePexPresetScalars(const boost::json::object& metadata);
core::VoidResult setPexPresetScalars(boost::json::object& metadata, const boost::json::object& scalars);
// A missing scalar is the default; the others and every other member are kept by the setter.
core::ValueResult<unsigned int> getPexPresetScalarFromMetadata(const boost::json::object& metadata,
                                                               std::string_view key, unsigned int defaultValue);
core::VoidResult setPexPresetScalarToMetadata(boost::json::object& metadata, std::string_view key,
                                              unsigned int value);
// "lens" "L-PEX-{focal}-{focus}-{variant}", "name" the range's identifier, "version" 0; unchanged on failure.
core::VoidResult writePexPresetIdToMetadata(boost::json::object& metadata, const PresetId& id,
                                            const std::string& focusToken);
// The undefined id for any fault.
PresetId readPexPresetIdFromMetadata(const boost::json::object& metadata);
// The pieces between '-', empty ones included.
std::vector<std::string> splitPexMetadataTokens(std::string_view text);

// "Lens: {}, LensVariant: {}, Version: {}, Name: {}" with the display texts; a value outside its table as a number.
std::string pexPresetIdToString(const PresetId& id);
core::ValueResult<PresetId> readPexPresetId(connection::IDeviceInterface* device, unsigned int slot);
// Reads the focus token first; makes the slot's document when there is none, else edits the lens, name and version.
core::VoidResult writePexPresetId(connection::IDeviceInterface* device, unsigned int slot, const PresetId& id);
// From the fourth section of the article number (32 bytes at 0x130): H25/E25 -> HE25, H34/E34 -> HE34.
core::ValueResult<std::string> readPexLensFocusToken(connection::IDeviceInterface* device);
// "timestamp_ms" since 1970-01-01 00:00:00, up to 9999-12-31 23:59:59.999.
core::ValueResult<boost::posix_time::ptime> readPexPresetTimestamp(connection::IDeviceInterface* device,
                                                                   unsigned int slot);
core::VoidResult writePexPresetTimestamp(connection::IDeviceInterface* device, unsigned int slot,
                                         const boost::posix_time::ptime& time);
core::ValueResult<unsigned int> readPexPresetScalar(connection::IDeviceInterface* device, unsigned int slot,
                                                    std::string_view key, unsigned int defaultValue);
core::VoidResult writePexPresetScalar(connection::IDeviceInterface* device, unsigned int slot, std::string_view key,
                                      unsigned int value);
// The stored "cint" (5 when missing) through the map.
core::ValueResult<SensorCint::Item> readPexPresetCint(connection::IDeviceInterface* device, unsigned int slot,
                                                      const std::map<unsigned int, SensorCint::Item>& valueToItem);
core::VoidResult writePexPresetCint(connection::IDeviceInterface* device, unsigned int slot,
                                    const std::map<SensorCint::Item, unsigned int>& itemToValue,
                                    const SensorCint::Item& item);

// Preset tables, "/presets/{slot}/{file}": bare little-endian 16-bit words.
inline constexpr std::size_t PEX_PRESET_MATRIX_ELEMENT_COUNT = 1310720;
inline constexpr float PEX_PRESET_GAIN_SCALE = 16384.0F;
inline constexpr std::size_t PEX_PRESET_TABLE_ELEMENT_COUNT = 256;
inline constexpr char PEX_PRESET_GAIN_FILE[] = "gain.bin";
inline constexpr char PEX_PRESET_SNUC_MATRIX_FILE[] = "snuc_matrix.bin";
inline constexpr char PEX_PRESET_GSK_TABLE_FILE[] = "gsk_table.bin";
inline constexpr char PEX_PRESET_SNUC_TABLE_FILE[] = "snuc_table.bin";

std::string getPexPresetFilePath(unsigned int slot, std::string_view fileName);
// Exactly count words; the file layer's errors pass unchanged.
core::ValueResult<std::vector<std::uint16_t>> readPexPresetU16File(connection::IDeviceInterface* device,
                                                                   const std::string& path, std::size_t count,
                                                                   core::ProgressController controller);
// Replaces the file; after a failure makes sure the slot folder exists and writes once more.
core::VoidResult writePexPresetU16File(connection::IDeviceInterface* device, const std::string& path,
                                       std::span<const std::uint16_t> values, core::ProgressController controller);
core::VoidResult validatePexPresetElementCount(std::size_t actual, std::size_t expected, std::string_view name);
// value x scale in single precision, halves away from zero, 0 to 65535.
core::ValueResult<std::uint16_t> floatToPexPresetRawU16(float value, float scale);

// One pass each, the result allocated once: a matrix as file words (the first refused element ends it) and back.
core::ValueResult<std::vector<std::uint16_t>> pexPresetGainMatrixToWords(const NucMatrix& matrix);
core::ValueResult<std::vector<std::uint16_t>> pexPresetSnucMatrixToWords(const SnucMatrix& matrix);
std::vector<float> pexPresetWordsToFloats(std::span<const std::uint16_t> words);

core::VoidResult validatePexPresetGainMatrix(const NucMatrix& matrix);
std::string pexPresetGainMatrixToString(const NucMatrix& matrix);
core::ValueResult<NucMatrix> readPexPresetGainMatrix(connection::IDeviceInterface* device, unsigned int slot,
                                                     core::ProgressController controller);
core::VoidResult writePexPresetGainMatrix(connection::IDeviceInterface* device, unsigned int slot,
                                          const NucMatrix& matrix, core::ProgressController controller);

core::VoidResult validatePexPresetSnucMatrix(const SnucMatrix& matrix);
std::string pexPresetSnucMatrixToString(const SnucMatrix& matrix);
core::ValueResult<SnucMatrix> readPexPresetSnucMatrix(connection::IDeviceInterface* device, unsigned int slot,
                                                      core::ProgressController controller);
core::VoidResult writePexPresetSnucMatrix(connection::IDeviceInterface* device, unsigned int slot,
                                          const SnucMatrix& matrix, core::ProgressController controller);

core::VoidResult validatePexPresetGskTable(const GskTable& table);
std::string pexPresetGskTableToString(const GskTable& table);
core::ValueResult<GskTable> readPexPresetGskTable(connection::IDeviceInterface* device, unsigned int slot,
                                                  core::ProgressController controller);
core::VoidResult writePexPresetGskTable(connection::IDeviceInterface* device, unsigned int slot,
                                        const GskTable& table, core::ProgressController controller);

// Entry k is words 2k (lower x 4) and 2k+1 ((upper - lower) x 4), signed.
core::ValueResult<std::vector<std::uint16_t>> encodePexPresetSnucTable(const SnucTable& table);
SnucTable decodePexPresetSnucTable(std::span<const std::uint16_t> words);
core::VoidResult validatePexPresetSnucTable(const SnucTable& table);
std::string pexPresetSnucTableToString(const SnucTable& table);
core::ValueResult<SnucTable> readPexPresetSnucTable(connection::IDeviceInterface* device, unsigned int slot,
                                                    core::ProgressController controller);
core::VoidResult writePexPresetSnucTable(connection::IDeviceInterface* device, unsigned int slot,
                                         const SnucTable& table, core::ProgressController controller);

} // namespace core
