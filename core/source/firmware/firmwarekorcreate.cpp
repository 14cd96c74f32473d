// The writer side of first-family packages: stored parts, "config.json", the archive and the flash image sources.

#include "firmware/firmwarekor.h"
#include "firmware/firmwaretypebimap.h"
#include "properties/utils.h"

#include <boost/json.hpp>
#include <boost/regex.hpp>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <set>

namespace core {

namespace {

namespace json = boost::json;

// Offset in the file at which image byte 0 lies; createRawUpdateDataFromJic adds it to both the
// read position and the size check.
constexpr std::uint64_t JIC_HEADER_SIZE = 159;

// Built on the first call and then shared, so both failure helpers return the same general text
// and put the specific cause in the detail.
const std::string& creationError() {
    static const std::string message = "Creating update data file failed.";
    return message;
}

// T appears only in the return type, so callers have to name it explicitly.
template <typename T>
ValueResult<T> creationFailure(std::string detail) {
    return ValueResult<T>::createError(creationError(), std::move(detail));
}

// Counterpart of creationFailure for steps that yield no value; createFirmware carries such a
// failure over with createFromError.
VoidResult saveFailure(std::string detail) {
    return VoidResult::createError(creationError(), std::move(detail));
}

// Every name must be one the reader finds at the archive's root, and each only once.
VoidResult checkPartName(const std::string& name, std::set<std::string>& used) {
    if (name.size() > FirmwareKor::MAX_PART_NAME_SIZE) {
        return saveFailure(utils::format("part name size: {} max: {}", name.size(), FirmwareKor::MAX_PART_NAME_SIZE));
    }
    // "config.json" is reserved because saveToFile adds the document under that name first and
    // adds entries with ZIP_FL_OVERWRITE, so a part of the same name would replace it. A slash
    // would place the entry in a folder instead of at the root.
    if (name.empty() || name == "." || name == ".." || name == "config.json" || name.find('/') != std::string::npos) {
        return saveFailure(utils::format("invalid part name: '{}'", name));
    }
    // insert both tests and records the name, so one set has to be passed for all parts of a
    // package. A repeated name would otherwise overwrite the earlier entry in the archive.
    if (!used.insert(name).second) {
        return saveFailure(utils::format("duplicate part name: {}", name));
    }
    return VoidResult::createOk();
}

// Lookup table built at compile time, mapping each byte to its mirror image: bit 0 goes to bit 7,
// bit 1 to bit 6, so 0x01 becomes 0x80 and 0x03 becomes 0xC0. mirrorWords needs it only for a last
// single word.
constexpr std::array<std::uint8_t, 256> BIT_REVERSED = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned int value = 0; value < 256; ++value) {
        unsigned int reversed = 0;
        for (unsigned int bit = 0; bit < 8; ++bit) {
            reversed |= ((value >> bit) & 1U) << (7 - bit);
        }
        table[value] = static_cast<std::uint8_t>(reversed);
    }
    return table;
}();

// Reverses the 32 bits of every little-endian word: the bytes of each word in reverse order, each mirrored.
std::vector<std::uint8_t> mirrorWords(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> stored;
    stored.reserve(data.size());
    stored.resize(data.size());
    std::size_t i = 0;
    // Two words are handled per step. With 12 bytes this loop does the first 8 and the table loop
    // below does the last 4. The length has to be a multiple of four, which createFirmware ensures
    // by padding first.
    for (; i + 8 <= data.size(); i += 8) {
        std::uint64_t x;
        // memcpy is used because the vector's bytes may not be read through a 64-bit pointer
        // directly.
        std::memcpy(&x, data.data() + i, 8);
        // These three steps mirror the bits inside each byte by swapping neighbouring bits, then
        // pairs, then nibbles: 0x01 becomes 0x02, then 0x08, then 0x80. No bit crosses a byte
        // border here; the byte order is changed afterwards.
        x = ((x >> 1) & 0x5555555555555555ULL) | ((x & 0x5555555555555555ULL) << 1);
        x = ((x >> 2) & 0x3333333333333333ULL) | ((x & 0x3333333333333333ULL) << 2);
        x = ((x >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((x & 0x0F0F0F0F0F0F0F0FULL) << 4);
        // Reversing all eight bytes and swapping the halves reverses the bytes of each 4-byte group.
        x = __builtin_bswap64(x);
        x = (x >> 32) | (x << 32);
        std::memcpy(stored.data() + i, &x, 8);
    }
    for (; i + 4 <= data.size(); i += 4) {
        for (std::size_t k = 0; k < 4; ++k) {
            // Byte k of the word comes from byte 3 - k, mirrored: 01 02 03 04 is stored as 20 C0
            // 40 80.
            stored[i + k] = BIT_REVERSED[data[i + 3 - k]];
        }
    }
    return stored;
}

// Adds one entry with "from", "to" and "error" to the list under the key. A JSON null on one side
// means no condition is given for that side.
void appendRestriction(json::object& config, std::string_view key, const json::value& from, const json::value& to,
                       const std::string& errorMessage) {
    json::object restriction;
    restriction["from"] = from;
    restriction["to"] = to;
    restriction["error"] = errorMessage;
    // operator[] inserts a null value when the key is absent, and the next step turns that null
    // into an empty array. A value of any other kind than an array is left untouched and the
    // restriction is not added.
    json::value& list = config[key];
    if (list.is_null()) {
        list = json::array();
    }
    if (json::array* array = list.if_array()) {
        array->push_back(std::move(restriction));
    }
}

// Lets a unique_ptr drop the reference to a libzip source that no archive has taken over.
struct ZipSourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

} // namespace

// Turns plain image parts into a package: each part is checked and padded, the parts are sorted
// and tested for overlap, then mirrored and hashed, and at last described in the document. The
// order matters, because the overlap test needs padded sizes and the hash has to cover the stored,
// mirrored bytes. The first fault ends the work with an error result.
ValueResult<FirmwareKor> FirmwareKor::createFirmware(std::vector<UpdateData> parts, const Version& version,
                                                     FirmwareType::Item type, std::string_view deviceName) {
    // Checked up front because createJsonConfig looks the type up with at(), which needs it to be
    // present.
    if (getFirmwareTypeToJsonStringBimap().left.count(type) == 0) {
        return creationFailure<FirmwareKor>(
            utils::format("unknown firmware type: {}", static_cast<std::int32_t>(type)));
    }
    if (parts.empty()) {
        return creationFailure<FirmwareKor>("update data list is empty");
    }
    std::set<std::string> names;
    for (UpdateData& part : parts) {
        // An empty part has to be refused here, since padding would leave its size at zero.
        if (part.data.empty()) {
            return creationFailure<FirmwareKor>(utils::format("data in {}! part is empty", part.filename));
        }
        const VoidResult name = checkPartName(part.filename, names);
        if (!name.isOk()) {
            return ValueResult<FirmwareKor>::createFromError(name);
        }
        // Rounds up to whole words: 5 bytes give (5 + 3) / 4 * 4 = 8, while 8 bytes stay 8. The
        // added bytes are 0xFF.
        const std::size_t padded = (part.data.size() + FLASH_WORD_SIZE - 1) / FLASH_WORD_SIZE * FLASH_WORD_SIZE;
        part.data.resize(padded, 0xFF);
    }
    std::stable_sort(parts.begin(), parts.end(),
                     [](const UpdateData& a, const UpdateData& b) { return a.address < b.address; });
    // After sorting, comparing neighbours is enough to find any overlap. A 5-byte part at 0x100 is
    // padded to 8 bytes, so a next part at 0x106 is refused and one at 0x108 is accepted.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const UpdateData& lower = parts[i - 1];
        const UpdateData& higher = parts[i];
        // The sum is made in 64 bits, because a part near the top of the 32-bit address space
        // would otherwise wrap to a small end address and hide an overlap.
        if (static_cast<std::uint64_t>(higher.address)
            < static_cast<std::uint64_t>(lower.address) + static_cast<std::uint64_t>(lower.data.size())) {
            return creationFailure<FirmwareKor>(
                utils::format("updateData overlaps between {} and {}", lower.filename, higher.filename));
        }
    }
    std::vector<UpdateData> stored;
    stored.reserve(parts.size());
    for (UpdateData& part : parts) {
        // From here on the part exists in stored form; mirroring it a second time would bring back
        // the plain bytes.
        std::vector<std::uint8_t> bytes = mirrorWords(part.data);
        std::string hash = getHashForData(bytes);
        stored.push_back({std::move(hash), std::move(part.filename), part.address, std::move(bytes)});
    }
    // The document needs no part bytes.
    std::vector<UpdateData> listed;
    listed.reserve(stored.size());
    for (const UpdateData& part : stored) {
        listed.push_back({part.hash, part.filename, part.address, {}});
    }
    json::object config = createJsonConfig(type, version, std::move(listed), deviceName);
    return FirmwareKor(std::move(stored), config);
}

// Uses only the hash, address and filename of each part, and takes the hash as given. The files
// are listed in the order passed in, which is ascending by address when createFirmware calls it.
boost::json::object FirmwareKor::createJsonConfig(FirmwareType::Item type, const Version& version,
                                                  std::vector<UpdateData> parts, std::string_view deviceName) {
    json::object config;
    config["ukor_version"] = 1U;
    config[JSON_ROOT_KEY_DEVICE_NAME] = deviceName;
    config[JSON_ROOT_KEY_FIRMWARE_TYPE] = getFirmwareTypeToJsonStringBimap().left.at(type);
    config[JSON_ROOT_KEY_FIRMWARE_VERSION] =
        utils::format("{}{}{}{}{}", version.getMajor(), ".", version.getMinor(), ".", version.getPatch());
    // Both lists start empty but present, so a new package carries no restrictions and later
    // additions find an array to append to.
    config[JSON_ROOT_KEY_MAIN_RESTRICTIONS] = json::array();
    config[JSON_ROOT_KEY_LOADER_RESTRICTIONS] = json::array();
    json::array files;
    for (const UpdateData& part : parts) {
        json::object file;
        file[JSON_UPDATE_FILES_KEY_DATA_HASH] = part.hash;
        file[JSON_UPDATE_FILES_KEY_ADDRESS] = connection::AddressRange::addressToHexString(part.address);
        file[JSON_UPDATE_FILES_KEY_FILENAME] = part.filename;
        files.push_back(std::move(file));
    }
    config["update_files"] = std::move(files);
    return config;
}

// Yields an object with a single key whose name carries the flag: version 1.2.3 with inclusive set
// gives {"inclusive": "1.2.3"}, otherwise {"exclusive": "1.2.3"}.
boost::json::object FirmwareKor::createCondition(const Version& version, bool inclusive) {
    json::object condition;
    condition[inclusive ? "inclusive" : "exclusive"] =
        utils::format("{}{}{}{}{}", version.getMajor(), ".", version.getMinor(), ".", version.getPatch());
    return condition;
}

// Changes only the document held in memory, so restrictions have to be added before saveToFile to
// reach the archive. Each call appends an entry; earlier ones are neither merged nor replaced.
void FirmwareKor::addRestriction(const std::string_view& key, const boost::json::value& from,
                                 const boost::json::value& to, const std::string& errorMessage) {
    appendRestriction(*m_jsonConfig, key, from, to, errorMessage);
}

// Sets a lower bound only; the null "to" leaves the upper side without a condition.
void FirmwareKor::addMainRestrictionFrom(const Version& version, bool inclusive, const std::string& errorMessage) {
    addRestriction(JSON_ROOT_KEY_MAIN_RESTRICTIONS, createCondition(version, inclusive), nullptr, errorMessage);
}

// Sets an upper bound only, with null as "from".
void FirmwareKor::addMainRestrictionTo(const Version& version, bool inclusive, const std::string& errorMessage) {
    addRestriction(JSON_ROOT_KEY_MAIN_RESTRICTIONS, nullptr, createCondition(version, inclusive), errorMessage);
}

// Puts both bounds into one entry with one message. The order of the two versions is not checked.
void FirmwareKor::addMainRestrictionRange(const Version& fromVersion, bool fromInclusive, const Version& toVersion,
                                          bool toInclusive, const std::string& errorMessage) {
    addRestriction(JSON_ROOT_KEY_MAIN_RESTRICTIONS, createCondition(fromVersion, fromInclusive),
                   createCondition(toVersion, toInclusive), errorMessage);
}

// Works like its main counterpart, but appends to the loader list.
void FirmwareKor::addLoaderRestrictionFrom(const Version& version, bool inclusive, const std::string& errorMessage) {
    addRestriction(JSON_ROOT_KEY_LOADER_RESTRICTIONS, createCondition(version, inclusive), nullptr, errorMessage);
}

void FirmwareKor::addLoaderRestrictionTo(const Version& version, bool inclusive, const std::string& errorMessage) {
    addRestriction(JSON_ROOT_KEY_LOADER_RESTRICTIONS, nullptr, createCondition(version, inclusive), errorMessage);
}

// Both conditions share one entry in the loader list, and either end can be inclusive or exclusive
// on its own.
void FirmwareKor::addLoaderRestrictionRange(const Version& fromVersion, bool fromInclusive, const Version& toVersion,
                                            bool toInclusive, const std::string& errorMessage) {
    addRestriction(JSON_ROOT_KEY_LOADER_RESTRICTIONS, createCondition(fromVersion, fromInclusive),
                   createCondition(toVersion, toInclusive), errorMessage);
}

// Checks the names, opens the archive, queues the document and then the parts, and lets zip_close
// do the actual writing. The parts are written as they are held, so they must already be in stored
// form.
VoidResult FirmwareKor::saveToFile(const std::string& path) const {
    std::set<std::string> names;
    for (const UpdateData& part : m_updateData) {
        // The names are checked again because the constructor and setUpdateData accept any parts,
        // not just those that came through createFirmware.
        const VoidResult name = checkPartName(part.filename, names);
        if (!name.isOk()) {
            return name;
        }
    }
    // libzip reads the sources when the archive is closed, so no buffer may move before that.
    std::vector<std::vector<std::uint8_t>> buffers;
    buffers.reserve(m_updateData.size() + 1);

    int errorCode = 0;
    // ZIP_TRUNCATE makes libzip treat an existing file as empty, yet the file on disk is not
    // touched before zip_close. Without an archive handle there is no zip_strerror text, so the
    // numeric code is reported.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode);
    if (archive == nullptr) {
        return saveFailure(utils::format("Failed to create zip file: {}", errorCode));
    }
    // On failure the archive is discarded, so nothing is written and an existing file stays as it was.
    const auto fail = [archive](const char* what) {
        // The text has to be copied before zip_discard, which frees the archive that zip_strerror
        // reads from. After this call the handle must not be used again.
        const std::string message = utils::format("{}{}", what, zip_strerror(archive));
        zip_discard(archive);
        return saveFailure(message);
    };
    const auto addEntry = [&](const std::string& name, std::vector<std::uint8_t> bytes) {
        buffers.push_back(std::move(bytes));
        const std::vector<std::uint8_t>& buffer = buffers.back();
        // The last argument 0 tells libzip not to free the memory, which stays with buffers. The
        // unique_ptr is needed because libzip takes over the source only when zip_file_add
        // succeeds.
        std::unique_ptr<zip_source_t, ZipSourceFree> source(
            zip_source_buffer(archive, buffer.data(), buffer.size(), 0));
        if (!source) {
            return fail("Failed to create zip source: ");
        }
        if (zip_file_add(archive, name.c_str(), source.get(), ZIP_FL_OVERWRITE) < 0) {
            return fail("Failed to add file to zip: ");
        }
        // The archive owns the source now.
        source.release();
        return VoidResult::createOk();
    };

    const std::string config = json::serialize(*m_jsonConfig);
    VoidResult added = addEntry("config.json", std::vector<std::uint8_t>(config.begin(), config.end()));
    // The loop stops at the first failure, since addEntry has by then discarded the archive and
    // another call would use a dead handle.
    for (std::size_t i = 0; added.isOk() && i < m_updateData.size(); ++i) {
        added = addEntry(m_updateData[i].filename, m_updateData[i].data);
    }
    // Returns without zip_close, because the failed addEntry has already released the archive.
    if (!added.isOk()) {
        return added;
    }
    // A failed zip_close leaves the handle open, so fail can still read the error and must discard
    // it; a successful one frees the handle.
    if (zip_close(archive) != 0) {
        return fail("Failed to write zip file: ");
    }
    return VoidResult::createOk();
}

// Returns the bytes exactly as they stand in the file, without padding or mirroring;
// createFirmware does both. Equal start and end give an empty result, not an error.
ValueResult<std::vector<std::uint8_t>> FirmwareKor::createRawUpdateDataFromJic(const std::string& path,
                                                                               unsigned int start, unsigned int end) {
    using Bytes = std::vector<std::uint8_t>;
    // The length test comes first so that size() - 4 cannot wrap. The comparison is
    // case-sensitive, so ".JIC" is refused.
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".jic") != 0) {
        return creationFailure<Bytes>("Data is not .jic file format.");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return creationFailure<Bytes>(utils::format("File {} is not accessible for read.", path));
    }
    // Has to precede the subtraction end - start, which is unsigned and would wrap to a huge
    // buffer size.
    if (start > end) {
        return creationFailure<Bytes>("Start address is bigger than end address.");
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // tellg gives -1 on failure, hence the test for a negative size. For start 0x10 and end 0x20
    // the file needs at least 32 + 159 = 191 bytes, and 16 bytes are read from offset 175. The
    // 64-bit sum cannot wrap.
    if (size < 0 || static_cast<std::uint64_t>(size) < static_cast<std::uint64_t>(end) + JIC_HEADER_SIZE) {
        return creationFailure<Bytes>("Not enough data in input file!");
    }
    Bytes bytes(static_cast<std::size_t>(end - start));
    file.seekg(static_cast<std::streamoff>(static_cast<std::uint64_t>(start) + JIC_HEADER_SIZE), std::ios::beg);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Catches a read that delivers fewer bytes than the size check promised.
    if (static_cast<std::size_t>(file.gcount()) != bytes.size()) {
        return creationFailure<Bytes>("Not enough data in input file!");
    }
    return bytes;
}

namespace {

// Keeps empty fields, so two tabs in a row give an empty string between them. An empty line gives
// one empty field, which the map reader relies on to recognise blank lines.
std::vector<std::string> splitAtTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

} // namespace

// Accepts a file only if its first line is the expected heading and exactly one address row is
// found before the table ends.
std::optional<connection::AddressRange> FirmwareKor::getAddressRangeFromMapFile(const std::string& path) {
    static const std::vector<std::string> HEADS{"BLOCK", "START ADDRESS", "END ADDRESS"};
    // Exactly eight digits are required, with capital letters only, so a matching value fits in 32
    // bits.
    static const boost::regex ADDRESS("^0x[0-9A-F]{8}$");

    std::ifstream file(path);
    if (!file) {
        return std::nullopt;
    }
    std::string line;
    if (!std::getline(file, line)) {
        return std::nullopt;
    }
    // Tabs around the heading are ignored, but the ones between its columns count. A line of
    // nothing but tabs becomes an empty heading and is refused.
    const std::size_t first = line.find_first_not_of('\t');
    const std::size_t last = line.find_last_not_of('\t');
    const std::string head = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
    if (splitAtTabs(head) != HEADS) {
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> data;
    while (std::getline(file, line)) {
        const std::vector<std::string> fields = splitAtTabs(line);
        // Blank lines before the address row are skipped; the first one after it ends the table.
        if (fields.size() == 1 && fields[0].empty()) {
            if (data) {
                break;
            }
            continue;
        }
        // A row of another shape ends the table too. If it comes before any address row, data
        // stays empty and the result is nullopt.
        if (fields.size() != HEADS.size() || !boost::regex_match(fields[1], ADDRESS)
            || !boost::regex_match(fields[2], ADDRESS)) {
            break;
        }
        // A second address row makes the range ambiguous, so the whole file is refused instead of
        // one row being picked.
        if (data) {
            return std::nullopt;
        }
        data = fields;
    }
    if (!data) {
        return std::nullopt;
    }
    try {
        const auto start = static_cast<std::uint32_t>(std::stoul((*data)[1], nullptr, 16));
        const auto end = static_cast<std::uint32_t>(std::stoul((*data)[2], nullptr, 16));
        // An end below the start is raised to the start: 0x00000020 and 0x00000010 give a range
        // with 0x20 on both sides.
        return connection::AddressRange{start, std::max(start, end)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace core
