/*
 * Loads a whole update package into memory, then takes the device name and version out of the CBOR
 * manifest inside it. readFromFile drives the steps: check the ending, measure the file, load it
 * in chunks, open the bytes as a zip in place, refuse duplicate names and decode the manifest. The
 * first step that fails ends the read with an error result. The archive only views the byte
 * buffer, so the buffer is moved into the result last.
 */
#include "firmware/firmwareuzast.h"

#include "connection/cborjson.h"
#include "firmware/ziparchivereader.h"
#include "properties/utils.h"

#include <boost/json.hpp>

#include <algorithm>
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

// Null stands for a missing key as well as for a value that is not a string, so callers need one
// test. The pointer refers into object and must not outlive it.
const boost::json::string* stringMember(const boost::json::object& object, std::string_view key) {
    const boost::json::value* member = object.if_contains(key);
    return member == nullptr ? nullptr : member->if_string();
}

enum class ReadOutcome { OK, FAILED, TOO_LARGE };

// Up to the end of the stream, in chunks; also for a pipe, whose size is not known ahead. A known size is
// reserved at once, so the bytes are held once; more than the package limit is refused.
ReadOutcome readAll(std::ifstream& file, std::uint64_t knownSize, std::vector<std::uint8_t>& data) {
    constexpr std::size_t CHUNK_SIZE = 1 << 20;
    data.reserve(static_cast<std::size_t>(knownSize));
    for (;;) {
        // The end is looked for before the limit is tested, so a file of exactly MAX_PACKAGE_SIZE
        // bytes is accepted; TOO_LARGE needs one more byte waiting.
        if (file.peek() == std::ifstream::traits_type::eof()) {
            // peek also gives eof after a read error; only badbit tells the two apart.
            return file.bad() ? ReadOutcome::FAILED : ReadOutcome::OK;
        }
        const std::size_t offset = data.size();
        if (offset >= FirmwareUzast::MAX_PACKAGE_SIZE) {
            return ReadOutcome::TOO_LARGE;
        }
        std::size_t chunk = std::min<std::size_t>(CHUNK_SIZE, FirmwareUzast::MAX_PACKAGE_SIZE - offset);
        // While reserved room is left, the chunk is cut to fit it, so resize does not reallocate.
        // With a capacity of 2.5 MiB the chunks are 1, 1 and 0.5 MiB. With no room left, as for a
        // pipe, the vector grows as it needs to.
        if (data.capacity() > offset) {
            chunk = std::min(chunk, data.capacity() - offset);
        }
        data.resize(offset + chunk);
        file.read(reinterpret_cast<char*>(data.data() + offset), static_cast<std::streamsize>(chunk));
        // Drops the zero-filled tail after a short read. Such a read also sets eofbit, so the next
        // peek returns eof and ends the loop.
        data.resize(offset + static_cast<std::size_t>(file.gcount()));
        if (file.bad()) {
            return ReadOutcome::FAILED;
        }
    }
}

// The size of a file that can seek, else 0.
std::uint64_t seekableSize(std::ifstream& file) {
    file.seekg(0, std::ios::end);
    const auto end = file.tellg();
    file.seekg(0, std::ios::beg);
    // tellg gives -1 once a seek has failed. Without clear() the failbit would stay set and the
    // reads that follow would get nothing.
    if (end < 0 || !file) {
        file.clear();
        return 0;
    }
    return static_cast<std::uint64_t>(end);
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
    const std::uint64_t size = seekableSize(file);
    // A pipe measures 0 and passes here; readAll applies the limit to it while reading.
    if (size > MAX_PACKAGE_SIZE) {
        return ValueResult<FirmwareUzast>::createError(READ_ERROR,
                                                       utils::format("file size: {} max: {}", size, MAX_PACKAGE_SIZE));
    }
    std::vector<std::uint8_t> data;
    switch (readAll(file, size, data)) {
    case ReadOutcome::OK:
        break;
    case ReadOutcome::FAILED:
        return ValueResult<FirmwareUzast>::createError(READ_ERROR, utils::format("file: {}", path));
    case ReadOutcome::TOO_LARGE:
        return ValueResult<FirmwareUzast>::createError(READ_ERROR,
                                                       utils::format("file size above max: {}", MAX_PACKAGE_SIZE));
    }
    if (data.empty()) {
        return ValueResult<FirmwareUzast>::createError(READ_ERROR, "Firmware file is empty.");
    }

    // The manifest checked is the one inside the bytes kept.
    int errorCode = 0;
    // From here to the last use of archive, data must not be resized or reassigned, as libzip
    // reads it in place.
    const auto archive = ZipArchiveReader::openView(data, errorCode);
    if (!archive) {
        return ValueResult<FirmwareUzast>::createError(OPEN_ERROR, utils::format("libzip error: {}", errorCode));
    }
    // The camera reads the package itself: no entry may stand for another of the same name.
    if (const auto& duplicate = archive->getDuplicateName()) {
        return invalid(utils::format("duplicate entry {}", *duplicate));
    }
    const auto index = archive->findEntry(MANIFEST_NAME);
    // An entry without a declared size is reported as missing too, which leaves OPEN_FAILED below
    // for entries that have a size but cannot be opened.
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
    // object and the string pointers taken from it refer into manifest, which stays alive until
    // the strings are copied out below.
    const boost::json::object& object = manifest.getValue().get_object();
    const boost::json::string* device = stringMember(object, "device");
    if (device == nullptr) {
        return invalid("Manifest device is missing or invalid.");
    }
    const boost::json::string* versionText = stringMember(object, "version");
    if (versionText == nullptr) {
        return invalid("Manifest version is missing or invalid.");
    }
    // Built from pointer and length, so a zero byte inside the text reaches the version parser
    // instead of cutting the text short.
    const auto version = Version::fromString(std::string(versionText->c_str(), versionText->size()));
    if (!version.isOk()) {
        return ValueResult<FirmwareUzast>::createFromError(version);
    }
    return FirmwareUzast(std::string(device->c_str(), device->size()), version.getValue(), std::move(data));
}

} // namespace core
