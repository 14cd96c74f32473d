/*
 * Converts dead-pixel lists, palettes and preset metadata between C++ values and CBOR documents in
 * the camera's file system. Documents are checked after reading, and values before writing, with
 * failures returned as results. The preset functions all work on one metadata object per slot: a
 * setter reads the whole object, changes its own members and writes it back, so the rest is kept.
 * The bolometer scalars sit inside that object as a byte string that is itself CBOR, so they are
 * decoded and encoded in a second step.
 */
#include "devices/propertiespex1280files.h"

#include "connection/cborjson.h"
#include "connection/deviceinterface.h"
#include "connection/filesystemdeviceinterface.h"
#include "devices/deadpixels.h"
#include "devices/devicepex1280.h"
#include "dizeze/palette.h"
#include "properties/utils.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_to.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <array>
#include <exception>
#include <algorithm>
#include <optional>

namespace core {

namespace {

const std::string UNSUPPORTED_OPERATION_ERROR{"Unsupported operation."};
const std::string TOO_MANY_DEAD_PIXELS_ERROR{"Too many PEX dead pixels!"};
const std::string INVALID_DEAD_PIXEL_ERROR{"Invalid PEX dead pixel coordinates!"};
const std::string INVALID_DEAD_PIXELS_CBOR_ERROR{"Invalid PEX dead pixels CBOR!"};
const std::string UNSUPPORTED_DEAD_PIXELS_VERSION_ERROR{"Unsupported PEX dead pixels CBOR version!"};
const std::string INVALID_PALETTE_ERROR{"Invalid PEX palette!"};
const std::string INVALID_PALETTE_CBOR_ERROR{"Invalid PEX palette CBOR!"};

std::string deadPixelText(std::uint64_t x, std::uint64_t y) {
    return utils::format("x: {} y: {} width: {} height: {}", x, y, DevicesPex1280::WIDTH, DevicesPex1280::HEIGHT);
}

// Takes 64-bit values so that the check comes before any narrowing: an x of 2^32 would become 0 in
// 32 bits and pass. Width and height themselves are already outside.
bool isOnSensor(std::uint64_t x, std::uint64_t y) {
    return x < static_cast<std::uint64_t>(DevicesPex1280::WIDTH) && y < static_cast<std::uint64_t>(DevicesPex1280::HEIGHT);
}

// Steps after the file read: any exception is the document's fault.
ValueResult<std::vector<PixelCoordinates>> parseDeadPixels(const boost::json::value& document) {
    using Result = ValueResult<std::vector<PixelCoordinates>>;
    const auto* root = document.if_object();
    if (root == nullptr) {
        return Result::createError(INVALID_DEAD_PIXELS_CBOR_ERROR, "root is not an object");
    }
    // Checked before the pixels are looked at, so a document with another version is reported as
    // such and not as a malformed list.
    const auto version = getPexPresetJsonValue<std::uint64_t>(*root, "version");
    if (!version.isOk()) {
        return Result::createFromError(version);
    }
    if (version.getValue() != PEX_DEAD_PIXELS_VERSION) {
        return Result::createError(UNSUPPORTED_DEAD_PIXELS_VERSION_ERROR,
                                   utils::format("version: {} supported: {}", version.getValue(),
                                                 PEX_DEAD_PIXELS_VERSION));
    }
    const auto* member = root->if_contains("pixels");
    if (member == nullptr) {
        return Result::createError(INVALID_DEAD_PIXELS_CBOR_ERROR, "missing key: pixels");
    }
    const auto* elements = member->if_array();
    if (elements == nullptr) {
        return Result::createError(INVALID_DEAD_PIXELS_CBOR_ERROR, "pixels is not an array");
    }
    std::vector<PixelCoordinates> pixels;
    // Caps the memory reserved up front: however many elements the document claims, room is made
    // for at most one more than the limit. The limit itself is enforced after the loop.
    pixels.reserve(std::min(elements->size(), PEX_MAX_DEAD_PIXELS + 1));
    for (std::size_t i = 0; i < elements->size(); ++i) {
        const auto* pair = (*elements)[i].if_array();
        if (pair == nullptr) {
            return Result::createError(INVALID_DEAD_PIXELS_CBOR_ERROR, utils::format("pixel {} is not an array", i));
        }
        // Exactly two numbers per pixel; the two index accesses below rely on it.
        if (pair->size() != 2) {
            return Result::createError(INVALID_DEAD_PIXELS_CBOR_ERROR,
                                       utils::format("pixel {} coordinate count: {}", i, pair->size()));
        }
        // A string or a negative number makes value_to throw. The exception is caught in
        // readPexCborValue, which turns it into an error result.
        const auto x = boost::json::value_to<std::uint64_t>((*pair)[0]);
        const auto y = boost::json::value_to<std::uint64_t>((*pair)[1]);
        if (!isOnSensor(x, y)) {
            return Result::createError(INVALID_DEAD_PIXEL_ERROR, deadPixelText(x, y));
        }
        // The document stores x before y, while the structure takes the row first: the pair [5, 7]
        // becomes row 7, column 5. Narrowing to 32 bits loses nothing because the coordinates were
        // just checked against the sensor.
        pixels.push_back({static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(x)});
    }
    // This is where an oversized list is refused. Going through the shared validator means a list
    // that was read also passes the check made before writing.
    const auto valid = validatePexDeadPixels(pixels);
    if (!valid.isOk()) {
        return Result::createFromError(valid);
    }
    return pixels;
}

// Turns a document into a palette. Name, version and data must all be present and well-formed, and
// one bad entry fails the whole palette.
ValueResult<dizeze::Palette> parsePalette(const boost::json::value& document) {
    using Result = ValueResult<dizeze::Palette>;
    const auto* root = document.if_object();
    if (root == nullptr) {
        return Result::createError(INVALID_PALETTE_CBOR_ERROR, "root is not an object");
    }
    const auto name = getPexPresetJsonValue<std::string>(*root, "name");
    if (!name.isOk()) {
        return Result::createFromError(name);
    }
    // The same rule as in validatePexPalette, so a palette that was read can be written back.
    if (name.getValue().empty()) {
        return Result::createError(INVALID_PALETTE_CBOR_ERROR, "name is empty");
    }
    // Any unsigned version is read; its value has no meaning yet.
    const auto version = getPexPresetJsonValue<std::uint64_t>(*root, "version");
    if (!version.isOk()) {
        return Result::createFromError(version);
    }
    const auto* member = root->if_contains("data");
    if (member == nullptr) {
        return Result::createError(INVALID_PALETTE_CBOR_ERROR, "missing key: data");
    }
    const auto data = connection::getCborByteString(*member, INVALID_PALETTE_CBOR_ERROR, "data");
    if (!data.isOk()) {
        return Result::createFromError(data);
    }
    const auto& bytes = data.getValue();
    // Must come before the loop, which indexes four bytes for each colour without further checks.
    // PEX_PALETTE_DATA_SIZE therefore has to cover four times the table size.
    if (bytes.size() != PEX_PALETTE_DATA_SIZE) {
        return Result::createError(INVALID_PALETTE_CBOR_ERROR,
                                   utils::format("data size: {} expected: {}", bytes.size(), PEX_PALETTE_DATA_SIZE));
    }
    dizeze::Palette::Table colours{};
    for (std::size_t k = 0; k < colours.size(); ++k) {
        // Each colour takes four bytes, the last of them zero: colour 2 uses bytes 8, 9 and 10,
        // and byte 11 is its padding. The writer puts the zero there.
        if (bytes[4 * k + 3] != 0) {
            return Result::createError(INVALID_PALETTE_CBOR_ERROR,
                                       utils::format("nonzero padding byte at color index {}", k));
        }
        colours[k] = {bytes[4 * k], bytes[4 * k + 1], bytes[4 * k + 2]};
    }
    return dizeze::Palette(name.getValue(), colours);
}

const std::string INVALID_FOCUS_TOKEN_ERROR{"Invalid PEX lens focus token!"};
const std::string UNSUPPORTED_LENS_ERROR{"Unsupported PEX preset lens!"};
const std::string UNSUPPORTED_VARIANT_ERROR{"Unsupported PEX preset lens variant!"};
const std::string UNSUPPORTED_RANGE_ERROR{"Unsupported PEX preset range!"};
const std::string UNSUPPORTED_VERSION_ERROR{"Unsupported PEX preset version!"};
const std::string INVALID_ARTICLE_NUMBER_ERROR{"Invalid PEX article number!"};
const std::string INVALID_TIMESTAMP_ERROR{"Invalid preset timestamp!"};

// Limit for the lens and name texts, applied when a preset id is written.
constexpr std::size_t PRESET_TEXT_MAX_SIZE = 256;
// The article number's text field; the family's own address.
constexpr unsigned int ARTICLE_NUMBER_ADDRESS = 0x130;
// Number of bytes read from the device. The text may fill all of them, in which case there is no
// terminating zero.
constexpr std::size_t ARTICLE_NUMBER_SIZE = 32;
// 9999-12-31 23:59:59.999, the last millisecond a ptime holds.
constexpr std::uint64_t MAX_TIMESTAMP_MS = 253402300799999ULL;

// Used in both directions: looked up by item when writing and searched by token when reading. Each
// token must therefore be unique, and upper case if it ever contains letters, because the reader
// compares upper-case text.
const std::map<Lens::Item, std::string> FOCAL_TOKENS{
    {Lens::Item::PEX_9, "9"},   {Lens::Item::PEX_19, "19"}, {Lens::Item::PEX_35, "35"},
    {Lens::Item::PEX_50, "50"}, {Lens::Item::PEX_75, "75"},
};
// Searched by letter as well, so the same rules hold as for the focal tokens.
const std::map<LensVariant::Item, std::string> VARIANT_LETTERS{
    {LensVariant::Item::A, "A"}, {LensVariant::Item::B, "B"}, {LensVariant::Item::C, "C"}};

template <typename Item>
long long itemNumber(Item item) {
    return static_cast<long long>(item);
}

// An item outside the table is shown as its number, so an id with unexpected values can still be
// printed.
template <typename Item, typename Table>
std::string displayTextOf(Item item, const Table& table) {
    const auto found = table.find(item);
    return found != table.end() ? found->second.displayText : std::to_string(itemNumber(item));
}

boost::posix_time::ptime unixEpoch() {
    return boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1));
}

// The gate that metadata passes both after reading and before writing. It covers the bolometer
// kind and the scalars; lens, name, version and timestamp are left to the functions that use them.
VoidResult checkPresetMetadata(const boost::json::object& metadata) {
    const auto kind = getPexPresetJsonValue<std::uint64_t>(metadata, "bolometer_kind");
    if (!kind.isOk()) {
        return VoidResult::createFromError(kind);
    }
    if (kind.getValue() != PEX_BOLOMETER_KIND) {
        return VoidResult::createError(
            INVALID_PRESET_METADATA_ERROR,
            utils::format("bolometer_kind: {} expected: {}", kind.getValue(), PEX_BOLOMETER_KIND));
    }
    // Decoded only to see that it works, and the result is dropped. The values of the single
    // scalars are not judged here.
    const auto scalars = decodePexPresetScalars(metadata);
    if (!scalars.isOk()) {
        return VoidResult::createFromError(scalars);
    }
    return VoidResult::createOk();
}

// Accepts the display text or the identifier, exactly or without regard to case and outer blanks.
// Entries are tried in table order and the first that matches in any of these ways wins.
std::optional<Range::Item> findRange(const std::string& name) {
    const auto upper = utils::stringToUpperTrimmed(name);
    for (const auto& [item, description] : Range::ALL_ITEMS) {
        if (name == description.displayText || name == description.identifier ||
            upper == utils::stringToUpperTrimmed(description.displayText) ||
            upper == utils::stringToUpperTrimmed(description.identifier)) {
            return item;
        }
    }
    return std::nullopt;
}

// The reverse of writePexPresetIdToMetadata. "L-PEX-35-HE25-B" splits into L, PEX, 35, HE25 and B
// and gives the lens PEX_35 with variant B. Anything it does not recognise gives a default
// PresetId rather than an error.
PresetId presetIdFromMetadata(const boost::json::object& metadata) {
    const auto lens = getPexPresetJsonValue<std::string>(metadata, "lens");
    const auto name = getPexPresetJsonValue<std::string>(metadata, "name");
    const auto* versionMember = metadata.if_contains("version");
    if (!lens.isOk() || !name.isOk() || versionMember == nullptr) {
        return {};
    }
    // Unlike the lens and name reads above, this throws on a wrong type. Call it through
    // readPexPresetIdFromMetadata, which catches that.
    const auto version = boost::json::value_to<std::uint32_t>(*versionMember);
    const auto pieces = splitPexMetadataTokens(lens.getValue());
    // The fourth piece is the focus token. It must be present, but it has no place in PresetId and
    // its text is ignored.
    if (pieces.size() != 5 || utils::stringToUpperTrimmed(pieces[0]) != "L" ||
        utils::stringToUpperTrimmed(pieces[1]) != "PEX" || pieces[3].empty()) {
        return {};
    }
    PresetId id;
    const auto focal = utils::stringToUpperTrimmed(pieces[2]);
    const auto lensItem = std::find_if(FOCAL_TOKENS.begin(), FOCAL_TOKENS.end(),
                                       [&](const auto& entry) { return entry.second == focal; });
    if (lensItem == FOCAL_TOKENS.end()) {
        return {};
    }
    const auto letter = utils::stringToUpperTrimmed(pieces[4]);
    const auto variantItem = std::find_if(VARIANT_LETTERS.begin(), VARIANT_LETTERS.end(),
                                          [&](const auto& entry) { return entry.second == letter; });
    // Zero is the one stored version that is understood. It maps to PRESET_VERSION_WITH_SNUC
    // below, just as the writer stores it.
    if (variantItem == VARIANT_LETTERS.end() || version != 0) {
        return {};
    }
    const auto range = findRange(name.getValue());
    // NOT_DEFINED is a regular table entry and can be matched by name, so it has to be excluded
    // separately.
    if (!range || *range == Range::Item::NOT_DEFINED) {
        return {};
    }
    return PresetId{lensItem->first, variantItem->first, PresetVersion::Item::PRESET_VERSION_WITH_SNUC, *range};
}

// Reads a document on a task of its own and parses it; a parser that throws gives the error with its text.
template <typename T, typename Parse>
ValueResult<T> readPexCborValue(connection::IDeviceInterface* device, const std::string& path,
                                ProgressController& controller, const std::string& parseError, Parse&& parse) {
    // Created before the interface check, so even a read that fails at once has had its task.
    auto task = controller.createTaskUnbound(utils::format("reading {}", path), true);
    const auto files = getPexFileSystemDeviceInterface(device);
    if (!files.isOk()) {
        return ValueResult<T>::createFromError(files);
    }
    const auto document = files.getValue()->readCborFile(path, task);
    if (!document.isOk()) {
        return ValueResult<T>::createFromError(document);
    }
    // Covers the parser alone: interface and file errors have already been returned with their own
    // messages, so parseError always refers to the content of the document.
    try {
        return parse(document.getValue());
    } catch (const std::exception& error) {
        return ValueResult<T>::createError(parseError, error.what());
    }
}

} // namespace

// A missing key and a value of the wrong type share one error title; the detail text tells them
// apart. The conversion's exception stops here, so callers only need to check the result.
template <typename T>
core::ValueResult<T> getPexPresetJsonValue(const boost::json::object& object, std::string_view key) {
    const auto* member = object.if_contains(key);
    if (member == nullptr) {
        return core::ValueResult<T>::createError(INVALID_PRESET_METADATA_ERROR, utils::format("missing key: {}", key));
    }
    try {
        return core::ValueResult<T>(boost::json::value_to<T>(*member));
    } catch (const std::exception& error) {
        return core::ValueResult<T>::createError(INVALID_PRESET_METADATA_ERROR, error.what());
    }
}

// The template is defined in this source file, so other sources can use it only for the types
// instantiated here.
template core::ValueResult<std::uint64_t> getPexPresetJsonValue<std::uint64_t>(const boost::json::object&,
                                                                               std::string_view);
template core::ValueResult<std::string> getPexPresetJsonValue<std::string>(const boost::json::object&,
                                                                           std::string_view);

// The returned pointer is the same device seen through another interface. It owns nothing and is
// valid only as long as the device. A null device ends in the error as well, since dynamic_cast of
// null gives null.
ValueResult<connection::IFileSystemDeviceInterface*> getPexFileSystemDeviceInterface(
    connection::IDeviceInterface* device) {
    auto* files = dynamic_cast<connection::IFileSystemDeviceInterface*>(device);
    if (files == nullptr) {
        return ValueResult<connection::IFileSystemDeviceInterface*>::createError(
            UNSUPPORTED_OPERATION_ERROR, "Device filesystem access is not supported by current device interface.");
    }
    return files;
}

// Creates missing parents first, by recursion. If "/presets/3" and its parent are both missing,
// the call descends to "/presets", then to the root, which counts as existing, and makes
// "/presets" and "/presets/3" on the way back.
VoidResult ensurePexDirectoryExists(connection::IFileSystemDeviceInterface* files,
                                    const std::filesystem::path& directory) {
    // Ends the recursion. The parent of a root path is that path again, so without this check an
    // unlistable root would recurse forever; relative paths end at the empty path.
    if (directory.empty() || directory == directory.root_path()) {
        return VoidResult::createOk();
    }
    // A successful listing serves as proof that the directory exists, so nothing is created and
    // the parents are not visited.
    if (files->listDirectory(directory, false, ProgressTask()).isOk()) {
        return VoidResult::createOk();
    }
    const auto parent = ensurePexDirectoryExists(files, directory.parent_path());
    if (!parent.isOk()) {
        return parent;
    }
    const auto made = files->fileMkdir(directory);
    if (made.isOk()) {
        return made;
    }
    // Made meanwhile, or there all along: the listing decides.
    if (files->listDirectory(directory, false, ProgressTask()).isOk()) {
        return VoidResult::createOk();
    }
    // Reports why the directory could not be made, not why the listing failed.
    return made;
}

// Writes first and looks after the folder only when that fails, so the usual case of an existing
// folder costs no extra requests.
VoidResult writePexCborDocument(connection::IFileSystemDeviceInterface* files, const std::filesystem::path& path,
                                const boost::json::value& document, ProgressTask task) {
    const auto written = files->writeCborFile(path, document, task);
    if (written.isOk()) {
        return written;
    }
    // Any write failure leads here, not just a missing folder. If the folder is there already this
    // changes nothing, and the write is simply tried once more.
    const auto folder = ensurePexDirectoryExists(files, path.parent_path());
    if (!folder.isOk()) {
        return folder;
    }
    // One retry only; its result is final and replaces the first error.
    return files->writeCborFile(path, document, task);
}

// The one rule set for dead pixels, used by the property, the parser and the writer. An empty list
// is valid, exactly PEX_MAX_DEAD_PIXELS entries are still accepted, and duplicates are not looked
// for.
VoidResult validatePexDeadPixels(const std::vector<PixelCoordinates>& pixels) {
    if (pixels.size() > PEX_MAX_DEAD_PIXELS) {
        return VoidResult::createError(TOO_MANY_DEAD_PIXELS_ERROR,
                                       utils::format("size: {} max: {}", pixels.size(), PEX_MAX_DEAD_PIXELS));
    }
    for (const auto& pixel : pixels) {
        if (!isOnSensor(pixel.column, pixel.row)) {
            return VoidResult::createError(INVALID_DEAD_PIXEL_ERROR, deadPixelText(pixel.column, pixel.row));
        }
    }
    return VoidResult::createOk();
}

ValueResult<std::vector<PixelCoordinates>> readPexDeadPixelsCbor(connection::IDeviceInterface* device,
                                                                 const std::string& path,
                                                                 ProgressController controller) {
    return readPexCborValue<std::vector<PixelCoordinates>>(device, path, controller, INVALID_DEAD_PIXELS_CBOR_ERROR,
                                                           parseDeadPixels);
}

// The checked way to write a list: nothing is sent unless every pixel is valid.
VoidResult writePexDeadPixels(connection::IDeviceInterface* device, const std::string& path,
                              const std::vector<PixelCoordinates>& pixels, ProgressController controller) {
    const auto valid = validatePexDeadPixels(pixels);
    if (!valid.isOk()) {
        return valid;
    }
    return writePexDeadPixelsCbor(device, path, pixels, std::move(controller));
}

// Does not check the pixels itself. A caller that skips writePexDeadPixels must validate the list,
// or the file may be one that parseDeadPixels refuses.
VoidResult writePexDeadPixelsCbor(connection::IDeviceInterface* device, std::string_view path,
                                  const std::vector<PixelCoordinates>& pixels, ProgressController controller) {
    auto task = controller.createTaskUnbound(utils::format("writing {}", path), false);
    const auto files = getPexFileSystemDeviceInterface(device);
    if (!files.isOk()) {
        return VoidResult::createFromError(files);
    }
    boost::json::array list;
    list.reserve(pixels.size());
    for (const auto& pixel : pixels) {
        // Column before row, the order parseDeadPixels expects: row 7, column 5 is stored as [5,
        // 7]. Swapping the two would move pixels without any error as long as both still fit the
        // sensor.
        list.push_back(boost::json::array{std::uint64_t{pixel.column}, std::uint64_t{pixel.row}});
    }
    boost::json::object document;
    document["version"] = PEX_DEAD_PIXELS_VERSION;
    document["pixels"] = std::move(list);
    return writePexCborDocument(files.getValue(), std::filesystem::path(path), document, task);
}

// Index 3 gives "/palettes/3.cbor". The index is not checked against the palette count here;
// callers have to stay below it.
std::string getPexPalettePath(unsigned int index) {
    return utils::format("/palettes/{}.cbor", index);
}

// Only the name can be wrong, because the colour table has a fixed size by its type.
VoidResult validatePexPalette(const dizeze::Palette& palette) {
    if (palette.getName().empty()) {
        return VoidResult::createError(INVALID_PALETTE_ERROR, "name is empty");
    }
    return VoidResult::createOk();
}

ValueResult<dizeze::Palette> readPexPaletteCbor(connection::IDeviceInterface* device, unsigned int index,
                                                ProgressController controller) {
    return readPexCborValue<dizeze::Palette>(device, getPexPalettePath(index), controller, INVALID_PALETTE_CBOR_ERROR,
                                             parsePalette);
}

// The name is checked before a task is created or the device is asked for its file system, so an
// invalid palette has no effect on either.
VoidResult writePexPaletteCbor(connection::IDeviceInterface* device, unsigned int index,
                               const dizeze::Palette& palette, ProgressController controller) {
    const auto valid = validatePexPalette(palette);
    if (!valid.isOk()) {
        return valid;
    }
    const auto path = getPexPalettePath(index);
    auto task = controller.createTaskUnbound(utils::format("writing {}", path), false);
    const auto files = getPexFileSystemDeviceInterface(device);
    if (!files.isOk()) {
        return VoidResult::createFromError(files);
    }
    std::vector<std::uint8_t> data;
    data.reserve(PEX_PALETTE_DATA_SIZE);
    // Every colour becomes four bytes: red 10, green 20, blue 30 is stored as 10, 20, 30, 0. The
    // parser refuses a nonzero fourth byte and any other total size.
    for (const auto& [red, green, blue] : palette.getRgb()) {
        data.insert(data.end(), {red, green, blue, 0});
    }
    boost::json::object document;
    document["name"] = palette.getName();
    // The parser demands an unsigned version even though it does not use the value, so the member
    // cannot be left out.
    document["version"] = std::uint64_t{0};
    document["data"] = connection::makeCborByteString(data);
    return writePexCborDocument(files.getValue(), path, document, task);
}

std::string getPexPresetDirectory(unsigned int slot) {
    return utils::format("/presets/{}", slot);
}

// The folder part must stay equal to getPexPresetDirectory, and the file name equal to the one
// writePexPresetId searches for in the listing.
std::string getPexPresetMetadataPath(unsigned int slot) {
    return utils::format("/presets/{}/metadata.cbor", slot);
}

// Returns metadata only if the bolometer kind and scalars pass checkPresetMetadata, so the
// functions built on it need not check these again.
ValueResult<boost::json::object> readPexPresetMetadata(connection::IDeviceInterface* device, unsigned int slot) {
    using Result = ValueResult<boost::json::object>;
    const auto files = getPexFileSystemDeviceInterface(device);
    if (!files.isOk()) {
        return Result::createFromError(files);
    }
    const auto document = files.getValue()->readCborFile(getPexPresetMetadataPath(slot), ProgressTask());
    if (!document.isOk()) {
        return Result::createFromError(document);
    }
    boost::json::object metadata;
    try {
        // Copied out of the document so that the object can be returned and changed on its own.
        metadata = document.getValue().as_object();
    } catch (const std::exception& error) {
        return Result::createError(INVALID_PRESET_METADATA_ERROR, error.what());
    }
    const auto checked = checkPresetMetadata(metadata);
    if (!checked.isOk()) {
        return Result::createFromError(checked);
    }
    return metadata;
}

// Replaces the whole file. Callers that want to change one member must start from what
// readPexPresetMetadata returned, or the other members are lost.
VoidResult writePexPresetMetadata(connection::IDeviceInterface* device, unsigned int slot,
                                  const boost::json::object& metadata) {
    const auto checked = checkPresetMetadata(metadata);
    if (!checked.isOk()) {
        return checked;
    }
    // Encoded here to learn the size; the bytes are not sent, since the file write below takes the
    // object itself.
    const auto encoded = connection::encodeCborJson(metadata);
    if (!encoded.isOk()) {
        return VoidResult::createFromError(encoded);
    }
    // Measured on the encoded bytes, including the nested scalars. A document of exactly the
    // maximum size passes, and a larger one is refused before any file access.
    if (encoded.getValue().size() > PEX_PRESET_METADATA_MAX_SIZE) {
        return VoidResult::createError("Preset metadata too large!",
                                       utils::format("encoded size: {} max encoded CBOR size: {}",
                                                     encoded.getValue().size(), PEX_PRESET_METADATA_MAX_SIZE));
    }
    const auto files = getPexFileSystemDeviceInterface(device);
    if (!files.isOk()) {
        return VoidResult::createFromError(files);
    }
    return writePexCborDocument(files.getValue(), getPexPresetMetadataPath(slot), metadata, ProgressTask());
}

// Two layers are undone: the member is a byte string, and its bytes are another CBOR document,
// which must hold an object. A failure in either layer is returned as an error.
ValueResult<boost::json::object> decodePexPresetScalars(const boost::json::object& metadata) {
    using Result = ValueResult<boost::json::object>;
    try {
        const auto* member = metadata.if_contains("bolometer_scalars");
        if (member == nullptr) {
            return Result::createError(INVALID_PRESET_METADATA_ERROR, "missing key: bolometer_scalars");
        }
        const auto bytes = connection::getCborByteString(*member, INVALID_PRESET_METADATA_ERROR, "bolometer_scalars");
        if (!bytes.isOk()) {
            return Result::createFromError(bytes);
        }
        const auto decoded = connection::decodeCborJson(bytes.getValue());
        if (!decoded.isOk()) {
            return Result::createFromError(decoded);
        }
        const auto* scalars = decoded.getValue().if_object();
        if (scalars == nullptr) {
            return Result::createError(INVALID_PRESET_METADATA_ERROR, "decoded bolometer_scalars is not an object");
        }
        // A copy: changes to it reach the metadata only through setPexPresetScalars.
        return *scalars;
    } catch (const std::exception& error) {
        return Result::createError(INVALID_PRESET_METADATA_ERROR, error.what());
    }
}

// Replaces all scalars at once. When encoding fails, the metadata keeps its former scalars because
// the member is assigned last.
VoidResult setPexPresetScalars(boost::json::object& metadata, const boost::json::object& scalars) {
    const auto encoded = connection::encodeCborJson(scalars);
    if (!encoded.isOk()) {
        return VoidResult::createFromError(encoded);
    }
    metadata["bolometer_scalars"] = connection::makeCborByteString(encoded.getValue());
    return VoidResult::createOk();
}

// The default stands in for a missing key only. Scalars that cannot be decoded, or a value that
// does not fit 32 unsigned bits, give an error instead.
ValueResult<unsigned int> getPexPresetScalarFromMetadata(const boost::json::object& metadata, std::string_view key,
                                                         unsigned int defaultValue) {
    const auto scalars = decodePexPresetScalars(metadata);
    if (!scalars.isOk()) {
        return ValueResult<unsigned int>::createFromError(scalars);
    }
    const auto* member = scalars.getValue().if_contains(key);
    if (member == nullptr) {
        return defaultValue;
    }
    try {
        return boost::json::value_to<std::uint32_t>(*member);
    } catch (const std::exception& error) {
        return ValueResult<unsigned int>::createError(INVALID_PRESET_METADATA_ERROR, error.what());
    }
}

// Decodes all scalars, sets the one and encodes them again, so the others survive. A key that is
// not there yet is added.
VoidResult setPexPresetScalarToMetadata(boost::json::object& metadata, std::string_view key, unsigned int value) {
    auto scalars = decodePexPresetScalars(metadata);
    if (!scalars.isOk()) {
        return VoidResult::createFromError(scalars);
    }
    auto updated = scalars.getValue();
    updated[key] = std::uint64_t{value};
    return setPexPresetScalars(metadata, updated);
}

// Stores the id as lens, name and version; PEX_35 with token HE25 and variant B becomes
// "L-PEX-35-HE25-B". All checks come before the first assignment, so a refused id leaves the
// metadata unchanged.
VoidResult writePexPresetIdToMetadata(boost::json::object& metadata, const PresetId& id,
                                      const std::string& focusToken) {
    // An empty token would give a text such as "L-PEX-35--B", which presetIdFromMetadata does not
    // accept.
    if (focusToken.empty()) {
        return VoidResult::createError(INVALID_FOCUS_TOKEN_ERROR, "focus token is empty");
    }
    const auto focal = FOCAL_TOKENS.find(id.lens);
    if (focal == FOCAL_TOKENS.end()) {
        return VoidResult::createError(UNSUPPORTED_LENS_ERROR, utils::format("value: {}", itemNumber(id.lens)));
    }
    const auto variant = VARIANT_LETTERS.find(id.lensVariant);
    if (variant == VARIANT_LETTERS.end()) {
        return VoidResult::createError(UNSUPPORTED_VARIANT_ERROR,
                                       utils::format("value: {}", itemNumber(id.lensVariant)));
    }
    // A number outside the range table has no identifier to store.
    const auto range = Range::ALL_ITEMS.find(id.range);
    if (range == Range::ALL_ITEMS.end()) {
        return VoidResult::createError(UNSUPPORTED_RANGE_ERROR, utils::format("value: {}", itemNumber(id.range)));
    }
    const auto lens = utils::format("L-PEX-{}-{}-{}", focal->second, focusToken, variant->second);
    // The identifier is stored, not the display text; findRange recognises either when the preset
    // is read.
    const auto& name = range->second.identifier;
    // The focus token comes from the caller and has no length limit of its own, so the composed
    // text is measured.
    if (lens.size() > PRESET_TEXT_MAX_SIZE) {
        return VoidResult::createError("Preset lens too long!",
                                       utils::format("size: {} max: {}", lens.size(), PRESET_TEXT_MAX_SIZE));
    }
    if (name.size() > PRESET_TEXT_MAX_SIZE) {
        return VoidResult::createError("Preset name too long!",
                                       utils::format("size: {} max: {}", name.size(), PRESET_TEXT_MAX_SIZE));
    }
    // Only this version has a stored form, the zero written below, so any other would come back
    // changed after reading.
    if (id.presetVersion != PresetVersion::Item::PRESET_VERSION_WITH_SNUC) {
        return VoidResult::createError(UNSUPPORTED_VERSION_ERROR,
                                       utils::format("value: {}", itemNumber(id.presetVersion)));
    }
    metadata["lens"] = lens;
    metadata["name"] = name;
    metadata["version"] = std::uint64_t{0};
    return VoidResult::createOk();
}

// Turns the exceptions of presetIdFromMetadata into a default id. A caller cannot tell damaged id
// members from missing ones.
PresetId readPexPresetIdFromMetadata(const boost::json::object& metadata) {
    try {
        return presetIdFromMetadata(metadata);
    } catch (const std::exception&) {
        return {};
    }
}

// Keeps empty pieces, so the count is always one more than the number of dashes: "A--B" gives "A",
// "" and "B", and an empty text gives one empty piece. Callers depend on this when they test for
// five pieces and for an empty token.
std::vector<std::string> splitPexMetadataTokens(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const auto dash = text.find('-', start);
        // Without a further dash the rest of the text is taken, which is the last piece.
        pieces.emplace_back(text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (dash == std::string_view::npos) {
            return pieces;
        }
        start = dash + 1;
    }
}

std::string pexPresetIdToString(const PresetId& id) {
    return utils::joinStringVector({utils::format("Lens: {}", displayTextOf(id.lens, Lens::ALL_ITEMS)),
                                    utils::format("LensVariant: {}", displayTextOf(id.lensVariant, LensVariant::ALL_ITEMS)),
                                    utils::format("Version: {}", displayTextOf(id.presetVersion, PresetVersion::ALL_ITEMS)),
                                    utils::format("Name: {}", displayTextOf(id.range, Range::ALL_ITEMS))},
                                   ", ");
}

// Fails only when the metadata itself cannot be read. Metadata with an id that is not understood
// is a success with a default PresetId.
ValueResult<PresetId> readPexPresetId(connection::IDeviceInterface* device, unsigned int slot) {
    const auto metadata = readPexPresetMetadata(device, slot);
    if (!metadata.isOk()) {
        return ValueResult<PresetId>::createFromError(metadata);
    }
    return readPexPresetIdFromMetadata(metadata.getValue());
}

// Takes the fourth of five dash-separated pieces of the article number and brings its spelling to
// one form, ready for writePexPresetIdToMetadata.
ValueResult<std::string> readPexLensFocusToken(connection::IDeviceInterface* device) {
    using Result = ValueResult<std::string>;
    std::array<unsigned char, ARTICLE_NUMBER_SIZE> bytes{};
    const auto read = device->readData(bytes, ARTICLE_NUMBER_ADDRESS, ProgressTask());
    if (!read.isOk()) {
        return Result::createFromError(read);
    }
    // Searches for the terminating zero. If the text fills all 32 bytes, the search ends at the
    // end of the array and the whole field is used.
    const auto end = std::find(bytes.begin(), bytes.end(), 0);
    const std::string text(bytes.begin(), end);
    // Upper case before splitting, so the comparisons below need to know one spelling only.
    const auto pieces = splitPexMetadataTokens(utils::stringToUpperTrimmed(text));
    if (pieces.size() != 5) {
        return Result::createError(INVALID_ARTICLE_NUMBER_ERROR, utils::format("value: {}", text));
    }
    const auto& focus = pieces[3];
    if (focus.empty()) {
        return Result::createError(INVALID_ARTICLE_NUMBER_ERROR, "missing focus token");
    }
    // H25 and E25 both become HE25. A token already spelled HE25 matches neither test and is
    // returned unchanged at the end.
    if (focus == "H25" || focus == "E25") {
        return std::string("HE25");
    }
    if (focus == "H34" || focus == "E34") {
        return std::string("HE34");
    }
    return focus;
}

// Creates the slot's metadata or updates the id in what is there. A complete new document is
// prepared first and used only if the folder has no metadata file.
VoidResult writePexPresetId(connection::IDeviceInterface* device, unsigned int slot, const PresetId& id) {
    // Before any file is opened: an open file holds the transfer lock the memory read needs.
    const auto focus = readPexLensFocusToken(device);
    if (!focus.isOk()) {
        return VoidResult::createFromError(focus);
    }
    boost::json::object created;
    created["timestamp_ms"] = std::uint64_t{0};
    created["bolometer_kind"] = PEX_BOLOMETER_KIND;
    // Done even when the slot already has metadata, so an id that cannot be stored is refused
    // before a folder is made.
    auto result = writePexPresetIdToMetadata(created, id, focus.getValue());
    if (!result.isOk()) {
        return result;
    }
    // Starting values for a slot without metadata. They are required, since checkPresetMetadata
    // refuses a document without scalars; the cint of 5 equals the default in readPexPresetCint.
    boost::json::object scalars;
    scalars["gsk"] = std::uint64_t{368};
    scalars["gfid"] = std::uint64_t{179};
    scalars["cint"] = std::uint64_t{5};
    scalars["tint"] = std::uint64_t{1260};
    result = setPexPresetScalars(created, scalars);
    if (!result.isOk()) {
        return result;
    }
    const auto files = getPexFileSystemDeviceInterface(device);
    if (!files.isOk()) {
        return VoidResult::createFromError(files);
    }
    const auto directory = getPexPresetDirectory(slot);
    // Must precede the listing, which would otherwise fail for a slot that has never been used.
    result = ensurePexDirectoryExists(files.getValue(), directory);
    if (!result.isOk()) {
        return result;
    }
    const auto listing = files.getValue()->listDirectory(directory, false, ProgressTask());
    if (!listing.isOk()) {
        return VoidResult::createFromError(listing);
    }
    // Asks the listing instead of taking a failed read as absence. A file that exists but cannot
    // be read must end in an error, not be overwritten with the starting values.
    const bool exists = std::any_of(listing.getValue().begin(), listing.getValue().end(),
                                    [](const connection::TcsiDirectoryEntry& entry) {
                                        return entry.name == "metadata.cbor";
                                    });
    auto document = created;
    if (exists) {
        const auto existing = readPexPresetMetadata(device, slot);
        if (!existing.isOk()) {
            return VoidResult::createFromError(existing);
        }
        // Keeps the stored timestamp, scalars and any further members; only the id members are
        // replaced below.
        document = existing.getValue();
    }
    result = writePexPresetIdToMetadata(document, id, focus.getValue());
    if (!result.isOk()) {
        return result;
    }
    return writePexPresetMetadata(device, slot, document);
}

// Converts the stored milliseconds since 1970 to a time; 86400000 gives 1970-01-02 00:00:00.
ValueResult<boost::posix_time::ptime> readPexPresetTimestamp(connection::IDeviceInterface* device,
                                                             unsigned int slot) {
    using Result = ValueResult<boost::posix_time::ptime>;
    const auto metadata = readPexPresetMetadata(device, slot);
    if (!metadata.isOk()) {
        return Result::createFromError(metadata);
    }
    const auto milliseconds = getPexPresetJsonValue<std::uint64_t>(metadata.getValue(), "timestamp_ms");
    if (!milliseconds.isOk()) {
        return Result::createFromError(milliseconds);
    }
    // Also below 2^63: a later time point does not fit the time arithmetic.
    if (milliseconds.getValue() > MAX_TIMESTAMP_MS) {
        return Result::createError(INVALID_TIMESTAMP_ERROR, utils::format("timestamp_ms: {}", milliseconds.getValue()));
    }
    return unixEpoch() + boost::posix_time::milliseconds(static_cast<std::int64_t>(milliseconds.getValue()));
}

// Changes the timestamp alone and writes the rest of the metadata back as read. The slot must
// already have readable metadata, as none is created here.
VoidResult writePexPresetTimestamp(connection::IDeviceInterface* device, unsigned int slot,
                                   const boost::posix_time::ptime& time) {
    auto metadata = readPexPresetMetadata(device, slot);
    if (!metadata.isOk()) {
        return VoidResult::createFromError(metadata);
    }
    // The special values must be sorted out before the subtraction below, which gives no usable
    // number of microseconds for them.
    if (time.is_not_a_date_time() || time.is_pos_infinity()) {
        return VoidResult::createError(INVALID_TIMESTAMP_ERROR, "timestamp is not a date");
    }
    // Times before 1970 would make the difference negative, and the cast to unsigned below would
    // turn that into a huge number.
    if (time.is_neg_infinity() || time < unixEpoch()) {
        return VoidResult::createError(INVALID_TIMESTAMP_ERROR, "timestamp is before Unix epoch");
    }
    const auto microseconds = (time - unixEpoch()).total_microseconds();
    auto document = metadata.getValue();
    // Integer division drops the part below a millisecond: 1500999 microseconds are stored as
    // 1500.
    document["timestamp_ms"] = static_cast<std::uint64_t>(microseconds / 1000);
    return writePexPresetMetadata(device, slot, document);
}

// The default covers a missing key only; a slot whose metadata cannot be read is an error.
ValueResult<unsigned int> readPexPresetScalar(connection::IDeviceInterface* device, unsigned int slot,
                                              std::string_view key, unsigned int defaultValue) {
    const auto metadata = readPexPresetMetadata(device, slot);
    if (!metadata.isOk()) {
        return ValueResult<unsigned int>::createFromError(metadata);
    }
    return getPexPresetScalarFromMetadata(metadata.getValue(), key, defaultValue);
}

// Reads, changes and rewrites the whole metadata file for a single scalar. An error in any step
// before the write leaves the file untouched.
VoidResult writePexPresetScalar(connection::IDeviceInterface* device, unsigned int slot, std::string_view key,
                                unsigned int value) {
    const auto metadata = readPexPresetMetadata(device, slot);
    if (!metadata.isOk()) {
        return VoidResult::createFromError(metadata);
    }
    auto document = metadata.getValue();
    const auto set = setPexPresetScalarToMetadata(document, key, value);
    if (!set.isOk()) {
        return set;
    }
    return writePexPresetMetadata(device, slot, document);
}

ValueResult<SensorCint::Item> readPexPresetCint(connection::IDeviceInterface* device, unsigned int slot,
                                                const std::map<unsigned int, SensorCint::Item>& valueToItem) {
    using Result = ValueResult<SensorCint::Item>;
    // The default of 5 is looked up like a stored value, so valueToItem needs an entry for it, or
    // a slot without the key ends in the error below.
    const auto stored = readPexPresetScalar(device, slot, "cint", 5);
    if (!stored.isOk()) {
        return Result::createFromError(stored);
    }
    const auto found = valueToItem.find(stored.getValue());
    if (found == valueToItem.end()) {
        return Result::createError("Unknown PEX CINT value!", std::to_string(stored.getValue()));
    }
    return found->second;
}

// The map should be the inverse of the one given to readPexPresetCint, or a written item reads
// back as a different one or as unknown. An item without a value is refused before the metadata is
// read.
VoidResult writePexPresetCint(connection::IDeviceInterface* device, unsigned int slot,
                              const std::map<SensorCint::Item, unsigned int>& itemToValue,
                              const SensorCint::Item& item) {
    const auto found = itemToValue.find(item);
    if (found == itemToValue.end()) {
        return VoidResult::createError("CINT value is not valid for PEX!", utils::format("value: {}", itemNumber(item)));
    }
    return writePexPresetScalar(device, slot, "cint", found->second);
}

} // namespace core
