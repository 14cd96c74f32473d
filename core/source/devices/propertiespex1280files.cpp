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

#include <exception>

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
    pixels.reserve(std::min(elements->size(), PEX_MAX_DEAD_PIXELS + 1));
    for (std::size_t i = 0; i < elements->size(); ++i) {
        const auto* pair = (*elements)[i].if_array();
        if (pair == nullptr) {
            return Result::createError(INVALID_DEAD_PIXELS_CBOR_ERROR, utils::format("pixel {} is not an array", i));
        }
        if (pair->size() != 2) {
            return Result::createError(INVALID_DEAD_PIXELS_CBOR_ERROR,
                                       utils::format("pixel {} coordinate count: {}", i, pair->size()));
        }
        const auto x = boost::json::value_to<std::uint64_t>((*pair)[0]);
        const auto y = boost::json::value_to<std::uint64_t>((*pair)[1]);
        if (!isOnSensor(x, y)) {
            return Result::createError(INVALID_DEAD_PIXEL_ERROR, deadPixelText(x, y));
        }
        pixels.push_back({static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(x)});
    }
    const auto valid = validatePexDeadPixels(pixels);
    if (!valid.isOk()) {
        return Result::createFromError(valid);
    }
    return pixels;
}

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
    if (bytes.size() != PEX_PALETTE_DATA_SIZE) {
        return Result::createError(INVALID_PALETTE_CBOR_ERROR,
                                   utils::format("data size: {} expected: {}", bytes.size(), PEX_PALETTE_DATA_SIZE));
    }
    dizeze::Palette::Table colours{};
    for (std::size_t k = 0; k < colours.size(); ++k) {
        if (bytes[4 * k + 3] != 0) {
            return Result::createError(INVALID_PALETTE_CBOR_ERROR,
                                       utils::format("nonzero padding byte at color index {}", k));
        }
        colours[k] = {bytes[4 * k], bytes[4 * k + 1], bytes[4 * k + 2]};
    }
    return dizeze::Palette(name.getValue(), colours);
}

} // namespace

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

template core::ValueResult<std::uint64_t> getPexPresetJsonValue<std::uint64_t>(const boost::json::object&,
                                                                               std::string_view);
template core::ValueResult<std::string> getPexPresetJsonValue<std::string>(const boost::json::object&,
                                                                           std::string_view);

ValueResult<connection::IFileSystemDeviceInterface*> getPexFileSystemDeviceInterface(
    connection::IDeviceInterface* device) {
    auto* files = dynamic_cast<connection::IFileSystemDeviceInterface*>(device);
    if (files == nullptr) {
        return ValueResult<connection::IFileSystemDeviceInterface*>::createError(
            UNSUPPORTED_OPERATION_ERROR, "Device filesystem access is not supported by current device interface.");
    }
    return files;
}

VoidResult ensurePexDirectoryExists(connection::IFileSystemDeviceInterface* files,
                                    const std::filesystem::path& directory) {
    if (directory.empty() || directory == directory.root_path()) {
        return VoidResult::createOk();
    }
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
    return made;
}

VoidResult writePexCborDocument(connection::IFileSystemDeviceInterface* files, const std::filesystem::path& path,
                                const boost::json::value& document, ProgressTask task) {
    const auto written = files->writeCborFile(path, document, task);
    if (written.isOk()) {
        return written;
    }
    const auto folder = ensurePexDirectoryExists(files, path.parent_path());
    if (!folder.isOk()) {
        return folder;
    }
    return files->writeCborFile(path, document, task);
}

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
    using Result = ValueResult<std::vector<PixelCoordinates>>;
    auto task = controller.createTaskUnbound(utils::format("reading {}", path), true);
    const auto files = getPexFileSystemDeviceInterface(device);
    if (!files.isOk()) {
        return Result::createFromError(files);
    }
    const auto document = files.getValue()->readCborFile(path, task);
    if (!document.isOk()) {
        return Result::createFromError(document);
    }
    try {
        return parseDeadPixels(document.getValue());
    } catch (const std::exception& error) {
        return Result::createError(INVALID_DEAD_PIXELS_CBOR_ERROR, error.what());
    }
}

VoidResult writePexDeadPixels(connection::IDeviceInterface* device, const std::string& path,
                              const std::vector<PixelCoordinates>& pixels, ProgressController controller) {
    const auto valid = validatePexDeadPixels(pixels);
    if (!valid.isOk()) {
        return valid;
    }
    return writePexDeadPixelsCbor(device, path, pixels, std::move(controller));
}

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
        list.push_back(boost::json::array{std::uint64_t{pixel.column}, std::uint64_t{pixel.row}});
    }
    boost::json::object document;
    document["version"] = PEX_DEAD_PIXELS_VERSION;
    document["pixels"] = std::move(list);
    return writePexCborDocument(files.getValue(), std::filesystem::path(path), document, task);
}

std::string getPexPalettePath(unsigned int index) {
    return utils::format("/palettes/{}.cbor", index);
}

VoidResult validatePexPalette(const dizeze::Palette& palette) {
    if (palette.getName().empty()) {
        return VoidResult::createError(INVALID_PALETTE_ERROR, "name is empty");
    }
    return VoidResult::createOk();
}

ValueResult<dizeze::Palette> readPexPaletteCbor(connection::IDeviceInterface* device, unsigned int index,
                                                ProgressController controller) {
    using Result = ValueResult<dizeze::Palette>;
    const auto path = getPexPalettePath(index);
    auto task = controller.createTaskUnbound(utils::format("reading {}", path), true);
    const auto files = getPexFileSystemDeviceInterface(device);
    if (!files.isOk()) {
        return Result::createFromError(files);
    }
    const auto document = files.getValue()->readCborFile(path, task);
    if (!document.isOk()) {
        return Result::createFromError(document);
    }
    try {
        return parsePalette(document.getValue());
    } catch (const std::exception& error) {
        return Result::createError(INVALID_PALETTE_CBOR_ERROR, error.what());
    }
}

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
    for (const auto& [red, green, blue] : palette.getRgb()) {
        data.insert(data.end(), {red, green, blue, 0});
    }
    boost::json::object document;
    document["name"] = palette.getName();
    document["version"] = std::uint64_t{0};
    document["data"] = connection::makeCborByteString(data);
    return writePexCborDocument(files.getValue(), path, document, task);
}

} // namespace core
