#include "firmware/firmwareuzast.h"

#include "connection/cborjson.h"
#include "firmware/ziparchivereader.h"
#include "properties/utils.h"

#include <boost/json.hpp>

#include <fstream>

namespace core {

namespace {

constexpr const char* OPEN_ERROR = "Failed to open firmware update.";
constexpr const char* READ_ERROR = "Failed to read firmware update.";
constexpr const char* INVALID_ERROR = "Invalid firmware update.";
constexpr std::string_view EXTENSION = ".uzast";
const std::string MANIFEST_NAME = "manifest.cbor";

ValueResult<FirmwareUzast> invalid(std::string detail) {
    return ValueResult<FirmwareUzast>::createError(INVALID_ERROR, std::move(detail));
}

const boost::json::string* stringMember(const boost::json::object& object, std::string_view key) {
    const boost::json::value* member = object.if_contains(key);
    return member == nullptr ? nullptr : member->if_string();
}

// Up to the end of the stream, in chunks; also for a pipe, whose size is not known ahead.
bool readAll(std::ifstream& file, std::vector<std::uint8_t>& data) {
    constexpr std::size_t CHUNK_SIZE = 1 << 20;
    for (;;) {
        const std::size_t offset = data.size();
        data.resize(offset + CHUNK_SIZE);
        file.read(reinterpret_cast<char*>(data.data() + offset), static_cast<std::streamsize>(CHUNK_SIZE));
        data.resize(offset + static_cast<std::size_t>(file.gcount()));
        if (file.bad()) {
            return false;
        }
        if (file.eof()) {
            data.shrink_to_fit();
            return true;
        }
    }
}

} // namespace

VoidResult FirmwareUzast::validateForDevice(std::string_view deviceName) const {
    if (m_deviceName == deviceName) {
        return VoidResult::createOk();
    }
    return VoidResult::createError("Invalid device type!", utils::format("device type in manifest: {} expected: {}",
                                                                          m_deviceName, deviceName));
}

ValueResult<FirmwareUzast> FirmwareUzast::readFromFile(const std::string& path) {
    if (path.size() < EXTENSION.size() || path.compare(path.size() - EXTENSION.size(), EXTENSION.size(), EXTENSION) != 0) {
        return ValueResult<FirmwareUzast>::createError("File is not .uzast!");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        return ValueResult<FirmwareUzast>::createError(OPEN_ERROR, utils::format("file: {}", path));
    }
    std::vector<std::uint8_t> data;
    if (!readAll(file, data)) {
        return ValueResult<FirmwareUzast>::createError(READ_ERROR, utils::format("file: {}", path));
    }
    if (data.empty()) {
        return ValueResult<FirmwareUzast>::createError(READ_ERROR, "Firmware file is empty.");
    }

    // The manifest checked is the one inside the bytes kept.
    int errorCode = 0;
    const auto archive = ZipArchiveReader::openView(data, errorCode);
    if (!archive) {
        return ValueResult<FirmwareUzast>::createError(OPEN_ERROR, utils::format("libzip error: {}", errorCode));
    }
    // The camera reads the package itself: no entry may stand for another of the same name.
    if (const auto& duplicate = archive->getDuplicateName()) {
        return invalid(utils::format("duplicate entry {}", *duplicate));
    }
    const auto index = archive->findEntry(MANIFEST_NAME);
    if (!index || !archive->getDeclaredSize(*index)) {
        return invalid("manifest.cbor is missing.");
    }
    const auto read = archive->readEntry(*index, MAX_MANIFEST_SIZE);
    switch (read.status) {
    case ZipArchiveReader::ReadStatus::OK:
        break;
    case ZipArchiveReader::ReadStatus::TOO_LARGE:
        return invalid(utils::format("manifest.cbor size: {} max: {}", read.declaredSize, MAX_MANIFEST_SIZE));
    case ZipArchiveReader::ReadStatus::OPEN_FAILED:
        return invalid("Unable to open manifest.cbor.");
    case ZipArchiveReader::ReadStatus::READ_FAILED:
        return invalid("Unable to read manifest.cbor.");
    }

    const auto manifest = connection::decodeCborJson(read.data);
    if (!manifest.isOk() || !manifest.getValue().is_object()) {
        return invalid("manifest.cbor is not a valid CBOR map.");
    }
    const boost::json::object& object = manifest.getValue().get_object();
    const boost::json::string* device = stringMember(object, "device");
    if (device == nullptr) {
        return invalid("Manifest device is missing or invalid.");
    }
    const boost::json::string* versionText = stringMember(object, "version");
    if (versionText == nullptr) {
        return invalid("Manifest version is missing or invalid.");
    }
    const auto version = Version::fromString(std::string(versionText->c_str(), versionText->size()));
    if (!version.isOk()) {
        return ValueResult<FirmwareUzast>::createFromError(version);
    }
    return FirmwareUzast(std::string(device->c_str(), device->size()), version.getValue(), std::move(data));
}

} // namespace core
