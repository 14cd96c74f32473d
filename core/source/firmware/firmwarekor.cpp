/*
 * Loads a .ukor zip package, checks its config.json and the parts it lists, and answers whether
 * the package suits a given device, plug-in and pair of versions. Reading goes from the path to
 * the archive, then to the head of the config, then to its fields and parts; readFromArchive
 * builds a FirmwareKor only when these checks have passed. The object owns the loaded parts and
 * its own copy of the JSON, which the getters and the validateFor methods parse again on each
 * call. Failures travel as results with a general and often a detail message.
 */
#include "firmware/firmwarekor.h"

#include "connection/addressrange.h"
#include "firmware/firmwaretypebimap.h"
#include "firmware/ziparchivereader.h"
#include "properties/utils.h"

#include <boost/json.hpp>
#include <openssl/evp.h>

#include <cctype>
#include <limits>
#include <unordered_map>
#include <utility>

namespace core {

namespace {

namespace json = boost::json;

constexpr const char* READ_ERROR = "Read firmware error!";
constexpr const char* READ_DATA_ERROR = "Read firmware data error!";
// Given when the config has another number of members or a format number above the one known here.
constexpr const char* NEWER_FORMAT_ERROR = "Read firmware data error! Please update application to newest version.";
constexpr const char* OPEN_ENTRY_ERROR = "Failed to open file in zip archive.";
constexpr const char* RESTRICTION_ERROR = "Invalid restriction!";
constexpr const char* CONDITION_ERROR = "Invalid condition!";
constexpr const char* VERSION_ERROR = "Invalid version format!";

constexpr std::string_view CONFIG_ENTRY_NAME = "config.json";
constexpr std::string_view KEY_UKOR_VERSION = "ukor_version";
constexpr std::string_view KEY_UPDATE_FILES = "update_files";
constexpr std::string_view KEY_FROM = "from";
constexpr std::string_view KEY_TO = "to";
constexpr std::string_view KEY_ERROR = "error";
constexpr std::string_view KEY_INCLUSIVE = "inclusive";
constexpr std::string_view KEY_EXCLUSIVE = "exclusive";
// An exact count, not a minimum: the format version, the part list and the five keys that
// readFromArchive looks up. A new key in the format therefore needs a change here as well as a
// reader.
constexpr std::size_t CONFIG_MEMBER_COUNT = 7;
// Hash, file name and address.
constexpr std::size_t PART_MEMBER_COUNT = 3;
// The two bounds and the error text.
constexpr std::size_t RESTRICTION_MEMBER_COUNT = 3;

// The name is text with static storage in the JSON library, so the returned view stays valid after
// the call.
std::string_view kindName(const json::value& value) {
    const json::string_view name = json::to_string(value.kind());
    return {name.data(), name.size()};
}

// The entry a part name refers to. An absolute name or one with a ".." component is never found, nor a folder;
// a name below folders is found only when every folder level has its own entry, outer levels first and all
// ahead of the part.
std::optional<std::uint64_t> findPartEntry(const ZipArchiveReader& archive, std::string_view name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') {
        return std::nullopt;
    }
    // For "a/b/c.bin" the loop looks up "a/", "a/b/" and "a/b/c.bin" in turn, and their entry
    // numbers must rise strictly: 0, 2, 5 is accepted, while 3, 2, 5 ends at "a/b/" because 2 is
    // not above 3.
    std::optional<std::uint64_t> previous;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string_view component =
            name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Whole components are compared, so "a..b" is an ordinary name while "a/../b" is refused.
        if (component == "..") {
            return std::nullopt;
        }
        const std::string_view entryName = slash == std::string_view::npos ? name : name.substr(0, slash + 1);
        const auto index = archive.findEntry(entryName);
        if (!index || (previous && *index <= *previous)) {
            return std::nullopt;
        }
        if (slash == std::string_view::npos) {
            return index;
        }
        previous = index;
        start = slash + 1;
    }
}

// Shared by the first pass in readParts and by readPart, so both word the refusal alike.
VoidResult partNameTooLong(std::size_t size) {
    return VoidResult::createError(
        READ_ERROR, utils::format("filename size: {} max: {}", size, FirmwareKor::MAX_PART_NAME_SIZE));
}

// Part name -> its entry, each distinct name resolved once however often the list names it.
class PartEntries {
public:
    // The archive is held by reference and must outlive this object.
    explicit PartEntries(const ZipArchiveReader& archive) : m_archive(archive) {}

    std::optional<std::uint64_t> find(const json::string& name) {
        const std::string_view key(name.data(), name.size());
        const auto known = m_found.find(key);
        if (known != m_found.end()) {
            return known->second;
        }
        const auto index = findPartEntry(m_archive, key);
        // A failed lookup is stored too, so a missing name that is repeated in the list costs one
        // search.
        m_found.emplace(key, index);
        return index;
    }

private:
    const ZipArchiveReader& m_archive;
    // The keys view the names in the document, which outlives this object.
    std::unordered_map<std::string_view, std::optional<std::uint64_t>> m_found;
};

// Checks one element of the part list and loads its data. The JSON and the declared size are
// checked before the entry is unpacked, and the hash, alignment and address before anything is
// stored, so on failure the caller's part is left as it was.
VoidResult readPart(const json::value& value, const ZipArchiveReader& archive, FirmwareKor::UpdateData& part,
                    PartEntries& entries) {
    if (!value.is_object()) {
        return VoidResult::createError(READ_ERROR, "update_files is not an array of json objects");
    }
    const json::object& object = value.get_object();
    if (object.size() != PART_MEMBER_COUNT) {
        return VoidResult::createError(
            READ_ERROR, utils::format("update_files has an object whose keys are not equal to {}, found: {}, expected: {}",
                                      PART_MEMBER_COUNT, object.size(), PART_MEMBER_COUNT));
    }
    std::array<std::string, 3> texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto text = FirmwareKor::getStringFromJson(object, FirmwareKor::JSON_UPDATE_FILES_ALL_KEYS[i]);
        if (!text.isOk()) {
            return VoidResult::createFromError(text);
        }
        texts[i] = text.getValue();
    }
    // These names rest on the order of JSON_UPDATE_FILES_ALL_KEYS: hash, file name, address.
    // Reordering that array without these three lines would mix the fields up.
    std::string& hash = texts[0];
    std::string& filename = texts[1];
    const std::string& address = texts[2];

    // readParts has already tested this, but getUpdateDataFromJsonValue comes here without that
    // pass.
    if (filename.size() > FirmwareKor::MAX_PART_NAME_SIZE) {
        return partNameTooLong(filename.size());
    }
    // The lookup takes the string inside the document and not the local copy: entries keeps a view
    // of the key, and the local text is moved away at the end of this call while entries may live
    // on.
    const auto index = entries.find(object.at(FirmwareKor::JSON_UPDATE_FILES_KEY_FILENAME).get_string());
    if (!index) {
        return VoidResult::createError(READ_ERROR, "unable to read extracted update data");
    }
    // An unknown size is treated as 0, which is why the message below names both causes.
    const std::uint64_t declared = archive.getDeclaredSize(*index).value_or(0);
    if (declared == 0) {
        return VoidResult::createError(
            READ_ERROR, utils::format("file {} is of size 0, or does not exist in the .ukor file", filename));
    }
    if (declared > FirmwareKor::MAX_UPDATE_DATA_SIZE) {
        return VoidResult::createError(READ_DATA_ERROR, utils::format("entry {} size: {} max: {}", filename, declared,
                                                                      FirmwareKor::MAX_UPDATE_DATA_SIZE));
    }
    // The limit is given again for the read itself, since the test above rests on the declared
    // size alone.
    auto outcome = archive.readEntry(*index, FirmwareKor::MAX_UPDATE_DATA_SIZE);
    if (outcome.status == ZipArchiveReader::ReadStatus::OPEN_FAILED) {
        return VoidResult::createError(OPEN_ENTRY_ERROR);
    }
    // An entry that is too large and one that fails while being read share this message.
    if (outcome.status != ZipArchiveReader::ReadStatus::OK) {
        return VoidResult::createError(READ_DATA_ERROR, utils::format("unable to read entry {}", filename));
    }
    const std::string digest = FirmwareKor::getHashForData(outcome.data);
    // getHashForData writes lower-case digits, so both sides go through the same normalising
    // before they are compared; the message shows them as they were.
    if (utils::stringToUpperTrimmed(digest) != utils::stringToUpperTrimmed(hash)) {
        return VoidResult::createError(
            READ_ERROR,
            utils::format("hashes do not match between {} and config, expected: {}, got: {}", filename, hash, digest));
    }
    // Data must fill whole flash words: if the word were 4 bytes, 12 bytes would pass and 10 would
    // be refused.
    if (outcome.data.size() % FirmwareKor::FLASH_WORD_SIZE != 0) {
        return VoidResult::createError(READ_DATA_ERROR, utils::format("invalid alignment: {} must be {} multiple",
                                                                      outcome.data.size(),
                                                                      FirmwareKor::FLASH_WORD_SIZE));
    }
    // The range needs the length as well as the start. The cast keeps the full size as long as
    // MAX_UPDATE_DATA_SIZE fits in 32 bits, so a larger limit would need a wider length here.
    const auto range =
        connection::AddressRange::fromHexString(address, static_cast<std::uint32_t>(outcome.data.size()));
    if (!range.isOk()) {
        return VoidResult::createError(READ_ERROR, range.getDetailErrorMessage());
    }
    // Moved only now because the messages above still use the hash and the file name, and the
    // range needed the size of the data.
    part.hash = std::move(hash);
    part.filename = std::move(filename);
    part.address = range.getValue().first;
    part.data = std::move(outcome.data);
    return VoidResult::createOk();
}

// Walks the list twice: once to add up the declared sizes, once to load. The caller's vector is
// replaced only after the last part has been read, so a failure leaves it unchanged.
VoidResult readParts(const json::object& object, const ZipArchiveReader& archive,
                     std::vector<FirmwareKor::UpdateData>& parts) {
    const json::value* files = object.if_contains(KEY_UPDATE_FILES);
    if (files == nullptr) {
        return VoidResult::createError(READ_ERROR, utils::format("key: {} not found", KEY_UPDATE_FILES));
    }
    if (!files->is_array()) {
        return VoidResult::createError(
            READ_ERROR, utils::format("key: {} not array, is type: {}", KEY_UPDATE_FILES, kindName(*files)));
    }
    const json::array& list = files->get_array();
    if (list.empty()) {
        return VoidResult::createError(READ_ERROR, "update_files is empty");
    }
    // The names and the declared sizes of all named entries are checked together before any part is read.
    PartEntries entries(archive);
    // An entry named twice counts twice, since each element gets its own copy of the data: with a
    // limit of 100, two elements naming one entry of 60 bytes make 120 and are refused. The sum
    // cannot wrap, because each addend is within the limit and the total is tested after every
    // addition.
    std::uint64_t total = 0;
    for (const json::value& element : list) {
        const json::object* part = element.if_object();
        const json::value* filename = part != nullptr ? part->if_contains(FirmwareKor::JSON_UPDATE_FILES_KEY_FILENAME)
                                                      : nullptr;
        // Skipped here but not accepted: readPart meets the same element in the second pass and
        // reports what is wrong with it.
        if (filename == nullptr || !filename->is_string()) {
            continue;
        }
        if (filename->get_string().size() > FirmwareKor::MAX_PART_NAME_SIZE) {
            return partNameTooLong(filename->get_string().size());
        }
        const auto index = entries.find(filename->get_string());
        // A name without an entry adds nothing to the total; readPart refuses it later.
        const std::uint64_t declared = index ? archive.getDeclaredSize(*index).value_or(0) : 0;
        // A single part above the limit is left to readPart too, and keeping it out of the sum
        // means that total only has to deal with small addends.
        if (declared > FirmwareKor::MAX_UPDATE_DATA_SIZE) {
            continue;
        }
        total += declared;
        if (total > FirmwareKor::MAX_UPDATE_DATA_SIZE) {
            return VoidResult::createError(
                READ_DATA_ERROR, utils::format("update data size: {} max: {}", total, FirmwareKor::MAX_UPDATE_DATA_SIZE));
        }
    }
    std::vector<FirmwareKor::UpdateData> result;
    result.reserve(list.size());
    for (const json::value& element : list) {
        FirmwareKor::UpdateData part;
        const VoidResult read = readPart(element, archive, part, entries);
        if (!read.isOk()) {
            // The part's general message becomes the detail of this error; the part's own detail
            // is not carried over.
            return VoidResult::createError(READ_ERROR, read.getGeneralErrorMessage());
        }
        result.push_back(std::move(part));
    }
    parts = std::move(result);
    return VoidResult::createOk();
}

// Parses and checks the document's head: a JSON object of seven members and a known "ukor_version".
ValueResult<json::object> readConfigDocument(const ZipArchiveReader& archive) {
    // Comes before any lookup, so that in the rest of the reading one name stands for one entry.
    if (const auto& duplicate = archive.getDuplicateName()) {
        return ValueResult<json::object>::createError(READ_DATA_ERROR, utils::format("duplicate entry {}", *duplicate));
    }
    const auto index = archive.findEntry(CONFIG_ENTRY_NAME);
    if (!index) {
        return ValueResult<json::object>::createError(READ_DATA_ERROR,
                                                      utils::format("unable to open file {}", CONFIG_ENTRY_NAME));
    }
    // The config has a size limit of its own, separate from the limit for update data.
    const auto outcome = archive.readEntry(*index, FirmwareKor::MAX_CONFIG_SIZE);
    switch (outcome.status) {
    case ZipArchiveReader::ReadStatus::OK:
        break;
    case ZipArchiveReader::ReadStatus::OPEN_FAILED:
        return ValueResult<json::object>::createError(OPEN_ENTRY_ERROR);
    case ZipArchiveReader::ReadStatus::TOO_LARGE:
        return ValueResult<json::object>::createError(
            READ_DATA_ERROR, utils::format("entry {} size: {} max: {}", CONFIG_ENTRY_NAME, outcome.declaredSize,
                                           FirmwareKor::MAX_CONFIG_SIZE));
    case ZipArchiveReader::ReadStatus::READ_FAILED:
        return ValueResult<json::object>::createError(READ_DATA_ERROR,
                                                      utils::format("unable to read entry {}", CONFIG_ENTRY_NAME));
    }

    json::value document;
    // Syntax errors arrive through the error code; the catch covers what the parser may still
    // throw, such as a failed allocation. Both give the same answer.
    try {
        json::error_code error;
        document = json::parse(json::string_view(reinterpret_cast<const char*>(outcome.data.data()),
                                                 outcome.data.size()),
                               error);
        if (error) {
            return ValueResult<json::object>::createError(READ_DATA_ERROR, "config.json is not valid JSON");
        }
    } catch (const std::exception&) {
        return ValueResult<json::object>::createError(READ_DATA_ERROR, "config.json is not valid JSON");
    }
    json::object* object = document.if_object();
    if (object == nullptr) {
        return ValueResult<json::object>::createError(READ_DATA_ERROR, "config.json root is not an object");
    }
    // Tested before the format version is read, so a config with another layout gets the request
    // to update even if its version is missing.
    if (object->size() != CONFIG_MEMBER_COUNT) {
        return ValueResult<json::object>::createError(
            NEWER_FORMAT_ERROR,
            utils::format("found {} json keys, expected: {}", object->size(), CONFIG_MEMBER_COUNT));
    }
    const json::value* version = object->if_contains(KEY_UKOR_VERSION);
    if (version == nullptr) {
        return ValueResult<json::object>::createError(READ_ERROR,
                                                      utils::format("key: {} not found", KEY_UKOR_VERSION));
    }
    // The parser yields this kind only for whole numbers within the signed 64-bit range: 1 passes,
    // while 1.0 is a double and a number above that range is unsigned, and both are refused.
    if (!version->is_int64()) {
        return ValueResult<json::object>::createError(
            READ_ERROR, utils::format("key: {} not integer, is type: {}", KEY_UKOR_VERSION, kindName(*version)));
    }
    if (version->get_int64() > 1) {
        return ValueResult<json::object>::createError(
            NEWER_FORMAT_ERROR,
            utils::format("found {} json keys, expected: {}", object->size(), CONFIG_MEMBER_COUNT));
    }
    // object points into the local document, so its contents are moved into the result before the
    // document goes away.
    return std::move(*object);
}

// True when the bound holds for the version; a null bound always holds.
bool conditionHolds(const json::value& condition, const Version& version, bool lower) {
    if (condition.is_null()) {
        return true;
    }
    const json::object& object = condition.get_object();
    if (const json::value* exclusive = object.if_contains(KEY_EXCLUSIVE)) {
        const Version bound = FirmwareKor::versionFromJsonString(std::string(exclusive->get_string())).getValue();
        // A version equal to an exclusive bound is outside the range; equal to an inclusive one,
        // further down, it is inside.
        return lower ? bound < version : version < bound;
    }
    // One of the two keys is present in an accepted condition, so at() finds this one once the
    // other is ruled out.
    const Version bound =
        FirmwareKor::versionFromJsonString(std::string(object.at(KEY_INCLUSIVE).get_string())).getValue();
    return lower ? bound <= version : version <= bound;
}

// Built on the first call and returned by reference; validateForPlugin hands its caller a copy.
const VoidResult& wrongPluginType() {
    static const VoidResult result = VoidResult::createError("Wrong plugin type");
    return result;
}

// Decides which plug-ins a firmware type may be installed on.
bool pluginFits(FirmwareType::Item type, Plugin::Item plugin) {
    switch (type) {
    case FirmwareType::Item::CMOS_GIGE:
        return plugin == Plugin::Item::QDJ || plugin == Plugin::Item::GIGE || plugin == Plugin::Item::CMOS;
    case FirmwareType::Item::HDMI:
        return plugin == Plugin::Item::HDMI;
    case FirmwareType::Item::ANALOG:
        return plugin == Plugin::Item::CVBS;
    case FirmwareType::Item::USB:
        return plugin == Plugin::Item::ONVIF || plugin == Plugin::Item::USB;
    // Tested as a span of enumerator values with both ends included, so the answer depends on the
    // order in Plugin::Item: a plug-in added between ONVIF and CMOS is accepted without a change
    // here, one added outside them is refused.
    case FirmwareType::Item::ALL:
        return static_cast<std::int32_t>(plugin) >= static_cast<std::int32_t>(Plugin::Item::ONVIF)
            && static_cast<std::int32_t>(plugin) <= static_cast<std::int32_t>(Plugin::Item::CMOS);
    }
    // A type that matches no case fits no plug-in. As the switch has no default label, compilers
    // can warn when an enumerator is added without a case.
    return false;
}

// A fetched digest belongs to the code that fetched it and has to be given back with EVP_MD_free,
// which this lets unique_ptr do.
struct DigestDeleter {
    void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};

// Fetched once and kept until the program ends, so hashing many parts does not repeat the provider
// lookup. The pointer stays owned here and must not be freed by callers.
const EVP_MD* sha256() {
    static const std::unique_ptr<EVP_MD, DigestDeleter> md(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    return md.get();
}

} // namespace

FirmwareKor::FirmwareKor(std::vector<UpdateData> updateData, const boost::json::object& jsonConfig)
    : m_updateData(std::move(updateData)), m_jsonConfig(std::make_unique<json::object>(jsonConfig)) {}

// Clones the JSON object instead of sharing it, so later changes to one package do not show in the
// other.
FirmwareKor::FirmwareKor(const FirmwareKor& other)
    : m_updateData(other.m_updateData), m_jsonConfig(std::make_unique<json::object>(*other.m_jsonConfig)) {}

// Moves the contents into a new JSON object and leaves the source its own pointer. The other
// methods dereference m_jsonConfig without a null check, so a moved-from package can still be
// assigned to or copied.
FirmwareKor::FirmwareKor(FirmwareKor&& other)
    : m_updateData(std::move(other.m_updateData)),
      m_jsonConfig(std::make_unique<json::object>(std::move(*other.m_jsonConfig))) {}

FirmwareKor& FirmwareKor::operator=(const FirmwareKor& other) {
    if (this != &other) {
        m_updateData = other.m_updateData;
        *m_jsonConfig = *other.m_jsonConfig;
    }
    return *this;
}

// As in the move constructor, the contents move and the pointers stay, which keeps m_jsonConfig
// non-null on both sides.
FirmwareKor& FirmwareKor::operator=(FirmwareKor&& other) {
    if (this != &other) {
        m_updateData = std::move(other.m_updateData);
        *m_jsonConfig = std::move(*other.m_jsonConfig);
    }
    return *this;
}

FirmwareKor::~FirmwareKor() = default;

ValueResult<FirmwareKor> FirmwareKor::readFromFile(const std::string& path) {
    // The length test comes first because size() - 5 would wrap for a shorter path. The comparison
    // is case-sensitive: "fw.ukor" passes and "fw.UKOR" does not.
    if (path.size() >= 5 && path.compare(path.size() - 5, 5, ".ukor") == 0) {
        return readFromUkorFile(path);
    }
    return ValueResult<FirmwareKor>::createError("File is not .ukor!");
}

ValueResult<FirmwareKor> FirmwareKor::readFromUkorFile(const std::string& path) {
    int errorCode = 0;
    // errorCode is filled by the open call and has meaning only when no archive comes back.
    const auto archive = ZipArchiveReader::openFile(path, errorCode);
    if (!archive) {
        return ValueResult<FirmwareKor>::createError("Failed to open UKOR file.",
                                                     utils::format("libzip error: {}", errorCode));
    }
    return readFromArchive(*archive);
}

// The shared core of the readers: takes an archive that is already open, so a package can be
// checked without a path.
ValueResult<FirmwareKor> FirmwareKor::readFromArchive(const ZipArchiveReader& archive) {
    auto document = readConfigDocument(archive);
    if (!document.isOk()) {
        return ValueResult<FirmwareKor>::createFromError(document);
    }
    // Refers into document, which therefore has to live until the constructor has copied the
    // object in the return statement.
    const json::object& object = document.getValue();
    // Filled as a side effect of the last check. Initialisers in braces run from left to right, so
    // the parts are read after the five config fields have been looked at, and they are unpacked
    // even when one of those has failed.
    std::vector<UpdateData> parts;
    // Every check runs; the first failure in this order decides.
    const std::array<VoidResult, 6> checks = {
        VoidResult::createFromError(getStringFromJson(object, JSON_ROOT_KEY_DEVICE_NAME)),
        VoidResult::createFromError(getFirmwareTypeFromJson(object)),
        VoidResult::createFromError(getFirmwareVersionFromJson(object)),
        VoidResult::createFromError(getRestrictionsFromJson(object, JSON_ROOT_KEY_MAIN_RESTRICTIONS)),
        VoidResult::createFromError(getRestrictionsFromJson(object, JSON_ROOT_KEY_LOADER_RESTRICTIONS)),
        readParts(object, archive, parts),
    };
    // This relies on createFromError turning a successful result into a successful one; the values
    // themselves are dropped and parsed again later by the getters.
    for (const VoidResult& check : checks) {
        if (!check.isOk()) {
            return ValueResult<FirmwareKor>::createFromError(check);
        }
    }
    return FirmwareKor(std::move(parts), object);
}

// Performs the full read, with each part unpacked and hashed, so it costs as much as
// readFromArchive and returns a config only for a package that passes as a whole.
ValueResult<boost::json::object> FirmwareKor::readJsonConfigFromArchive(const ZipArchiveReader& archive) {
    auto package = readFromArchive(archive);
    if (!package.isOk()) {
        return ValueResult<json::object>::createFromError(package);
    }
    return package.getValue().getJsonConfig();
}

// Looks only at the part list of the given object. Duplicate entry names and the head of the
// config are the business of readConfigDocument and are not examined here.
ValueResult<std::vector<FirmwareKor::UpdateData>> FirmwareKor::getUpdateDataFromJson(
    const boost::json::object& object, const ZipArchiveReader& archive) {
    std::vector<UpdateData> parts;
    const VoidResult read = readParts(object, archive, parts);
    if (!read.isOk()) {
        return ValueResult<std::vector<UpdateData>>::createFromError(read);
    }
    return parts;
}

// Loads a single element. No total is formed, so the size limit applies to this part alone.
ValueResult<FirmwareKor::UpdateData> FirmwareKor::getUpdateDataFromJsonValue(const boost::json::value& value,
                                                                             const ZipArchiveReader& archive) {
    UpdateData part;
    PartEntries entries(archive);
    const VoidResult read = readPart(value, archive, part, entries);
    if (!read.isOk()) {
        return ValueResult<UpdateData>::createFromError(read);
    }
    return part;
}

// A missing key and a value of another type get different messages, and the result is a copy that
// does not depend on the JSON object.
ValueResult<std::string> FirmwareKor::getStringFromJson(const boost::json::object& object, std::string_view key) {
    const json::value* member = object.if_contains(key);
    if (member == nullptr) {
        return ValueResult<std::string>::createError(READ_ERROR, utils::format("key: {} not found", key));
    }
    if (!member->is_string()) {
        return ValueResult<std::string>::createError(
            READ_ERROR, utils::format("key: {} not string, is type: {}", key, kindName(*member)));
    }
    return std::string(member->get_string());
}

ValueResult<std::string> FirmwareKor::getDeviceNameFromJson(const boost::json::object& object) {
    return getStringFromJson(object, JSON_ROOT_KEY_DEVICE_NAME);
}

// A missing or non-text member is reported as a read error, a text that is not a version as a
// version error.
ValueResult<Version> FirmwareKor::getFirmwareVersionFromJson(const boost::json::object& object) {
    const auto text = getStringFromJson(object, JSON_ROOT_KEY_FIRMWARE_VERSION);
    if (!text.isOk()) {
        return ValueResult<Version>::createFromError(text);
    }
    return versionFromJsonString(text.getValue());
}

ValueResult<FirmwareType::Item> FirmwareKor::getFirmwareTypeFromJson(const boost::json::object& object) {
    const auto text = getStringFromJson(object, JSON_ROOT_KEY_FIRMWARE_TYPE);
    if (!text.isOk()) {
        return ValueResult<FirmwareType::Item>::createFromError(text);
    }
    // The right side of the bimap is keyed by text. The match is exact, so "USB" is found and
    // "usb" is an unknown type.
    const auto& texts = getFirmwareTypeToJsonStringBimap().right;
    const auto found = texts.find(text.getValue());
    if (found == texts.end()) {
        return ValueResult<FirmwareType::Item>::createError(
            READ_ERROR, utils::format("unknown device type: {}", text.getValue()));
    }
    return found->second;
}

// Hands out the list only if each restriction in it is well formed; the first bad one decides the
// error. An empty list is accepted and restricts nothing.
ValueResult<boost::json::array> FirmwareKor::getRestrictionsFromJson(const boost::json::object& object,
                                                                     std::string_view key) {
    const json::value* member = object.if_contains(key);
    if (member == nullptr) {
        return ValueResult<json::array>::createError(READ_ERROR, utils::format("key: {} not found", key));
    }
    if (!member->is_array()) {
        return ValueResult<json::array>::createError(
            READ_ERROR, utils::format("key: {} not array, is type: {}", key, kindName(*member)));
    }
    for (const json::value& restriction : member->get_array()) {
        const VoidResult valid = validateRestriction(restriction);
        if (!valid.isOk()) {
            return ValueResult<json::array>::createFromError(valid);
        }
    }
    return member->get_array();
}

ValueResult<boost::json::array> FirmwareKor::getMainRestrictionsFromJson(const boost::json::object& object) {
    return getRestrictionsFromJson(object, JSON_ROOT_KEY_MAIN_RESTRICTIONS);
}

ValueResult<boost::json::array> FirmwareKor::getLoaderRestrictionsFromJson(const boost::json::object& object) {
    return getRestrictionsFromJson(object, JSON_ROOT_KEY_LOADER_RESTRICTIONS);
}

VoidResult FirmwareKor::validateRestriction(const boost::json::value& value) {
    const json::object* object = value.if_object();
    if (object == nullptr) {
        return VoidResult::createError(RESTRICTION_ERROR,
                                       utils::format("restriction not object, type: {}", kindName(value)));
    }
    // Together with the lookups of the three keys below, the exact count rules out additional
    // members.
    if (object->size() != RESTRICTION_MEMBER_COUNT) {
        return VoidResult::createError(RESTRICTION_ERROR, utils::format("found {} json keys, expected: {}",
                                                                        object->size(), RESTRICTION_MEMBER_COUNT));
    }
    // Only presence is required at this point. The type and content of the text are examined in
    // validateForVersion, when the restriction applies to a version.
    if (!object->contains(KEY_ERROR)) {
        return VoidResult::createError(RESTRICTION_ERROR, "missing error message");
    }
    for (const std::string_view key : {KEY_FROM, KEY_TO}) {
        const json::value* condition = object->if_contains(key);
        if (condition == nullptr) {
            return VoidResult::createError(RESTRICTION_ERROR, utils::format("missing condition: {}", key));
        }
        const VoidResult valid = validateCondition(*condition);
        if (!valid.isOk()) {
            return valid;
        }
    }
    return VoidResult::createOk();
}

VoidResult FirmwareKor::validateCondition(const boost::json::value& value) {
    // A null bound leaves that side of the range open.
    if (value.is_null()) {
        return VoidResult::createOk();
    }
    const json::object* object = value.if_object();
    if (object == nullptr) {
        return VoidResult::createError(CONDITION_ERROR,
                                       utils::format("condition not object, type: {}", kindName(value)));
    }
    const json::value* inclusive = object->if_contains(KEY_INCLUSIVE);
    const json::value* exclusive = object->if_contains(KEY_EXCLUSIVE);
    // The two tests are equal when both keys are there or neither is: {} compares true with true,
    // a condition with both keys compares false with false, and both are refused.
    if ((inclusive == nullptr) == (exclusive == nullptr)) {
        return VoidResult::createError(CONDITION_ERROR, "condition must be inclusive or exclusive");
    }
    const json::value& version = inclusive != nullptr ? *inclusive : *exclusive;
    if (!version.is_string()) {
        return VoidResult::createError(CONDITION_ERROR,
                                       utils::format("condition version not string, type: {}", kindName(version)));
    }
    // Parsed only to prove that the text is a version. conditionHolds parses it again and relies
    // on this when it takes the value unchecked.
    return VoidResult::createFromError(versionFromJsonString(std::string(version.get_string())));
}

// Splits the text at the delimiter, insists on the exact number of pieces, then reads each as an
// unsigned 32-bit number.
ValueResult<Version> FirmwareKor::versionFromJsonString(const std::string& text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t found = text.find(JSON_FIRMWARE_VERSION_DELIMITER, start);
        // Empty pieces are kept. With "." as the delimiter, "1..2" gives "1", "" and "2": the
        // count is right, but the empty piece fails below for want of digits.
        pieces.push_back(std::string_view(text).substr(start, found == std::string::npos ? found : found - start));
        if (found == std::string::npos) {
            break;
        }
        start = found + JSON_FIRMWARE_VERSION_DELIMITER.size();
    }
    if (pieces.size() != Version::VERSION_SIZE) {
        return ValueResult<Version>::createError(
            VERSION_ERROR, utils::format("parts: {} expected: {}", pieces.size(), Version::VERSION_SIZE));
    }
    // Has room for three numbers and is indexed by piece, so it depends on VERSION_SIZE being 3.
    std::array<std::uint32_t, 3> numbers{};
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        std::size_t position = 0;
        // Leading white space is skipped. The cast is needed because isspace is undefined for
        // negative char values, which bytes above 127 can be.
        while (position < piece.size() && std::isspace(static_cast<unsigned char>(piece[position])) != 0) {
            ++position;
        }
        bool negative = false;
        if (position < piece.size() && (piece[position] == '+' || piece[position] == '-')) {
            // A minus sign is remembered and not refused at once, because "-0" still names 0; "-1"
            // fails in the test after the digits.
            negative = piece[position] == '-';
            ++position;
        }
        std::uint64_t value = 0;
        std::size_t digits = 0;
        bool valid = true;
        // Stops at the first character that is not a digit and ignores what follows it, so "7rc1"
        // reads as 7.
        while (position < piece.size() && piece[position] >= '0' && piece[position] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(piece[position] - '0');
            // Tested after every digit, so the 64-bit value cannot wrap before the loop ends:
            // 4294967295 is accepted, and 4294967296 is refused at its last digit.
            valid = valid && value <= std::numeric_limits<std::uint32_t>::max();
            if (!valid) {
                break;
            }
            ++digits;
            ++position;
        }
        // A piece must name a 32-bit number itself, not one reached by wrapping.
        if (digits == 0 || !valid || (negative && value != 0)) {
            return ValueResult<Version>::createError(VERSION_ERROR, utils::format("not valid integer: '{}'", piece));
        }
        numbers[i] = static_cast<std::uint32_t>(value);
    }
    return Version(numbers[0], numbers[1], numbers[2]);
}

// The counterpart of versionFromJsonString, which reads this text back to the same three numbers.
std::string FirmwareKor::versionToJsonString(const Version& version) {
    return utils::format("{}{}{}{}{}", version.getMajor(), JSON_FIRMWARE_VERSION_DELIMITER, version.getMinor(),
                         JSON_FIRMWARE_VERSION_DELIMITER, version.getPatch());
}

// Returns the SHA-256 of the data as lower-case hexadecimal text.
std::string FirmwareKor::getHashForData(const std::vector<std::uint8_t>& data) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, sha256(), nullptr) != 1) {
        length = 0;
    }
    // Two characters per byte: the 32 bytes of the digest give 64 characters.
    std::string text(static_cast<std::size_t>(length) * 2, '0');
    for (unsigned int i = 0; i < length; ++i) {
        // The high half comes first, so the byte 0xA7 is written as "a7".
        text[2 * i] = DIGITS[digest[i] >> 4];
        text[2 * i + 1] = DIGITS[digest[i] & 0x0F];
    }
    return text;
}

const FirmwareKor::FirmwareTypeJsonStringBimap& FirmwareKor::getFirmwareTypeToJsonStringBimap() {
    // Built on the first call and shared from then on; the language makes the initialisation of a
    // local static happen once even when threads race for it.
    static const FirmwareTypeJsonStringBimap map = [] {
        FirmwareTypeJsonStringBimap texts;
        using Entry = FirmwareTypeJsonStringBimap::value_type;
        // The text differs from the enumerator's name. It is the spelling looked for in
        // config.json, so renaming the enumerator must leave it alone, or packages that carry it
        // would be reported as an unknown type.
        texts.insert(Entry(FirmwareType::Item::CMOS_GIGE, "CMOS_PLEORA"));
        texts.insert(Entry(FirmwareType::Item::HDMI, "HDMI"));
        texts.insert(Entry(FirmwareType::Item::ANALOG, "ANALOG"));
        texts.insert(Entry(FirmwareType::Item::USB, "USB"));
        texts.insert(Entry(FirmwareType::Item::ALL, "ALL"));
        return texts;
    }();
    return map;
}

// This getter and the next two take the value without a test. That holds for packages made by
// readFromArchive, which has checked the same fields; JSON given straight to the constructor must
// meet the same conditions.
std::string FirmwareKor::getDeviceName() const {
    return getDeviceNameFromJson(*m_jsonConfig).getValue();
}

Version FirmwareKor::getFirmwareVersion() const {
    return getFirmwareVersionFromJson(*m_jsonConfig).getValue();
}

FirmwareType::Item FirmwareKor::getFirmwareType() const {
    return getFirmwareTypeFromJson(*m_jsonConfig).getValue();
}

std::string FirmwareKor::getDisplayName() const {
    // at() throws for a type without a row, so a new firmware type needs an entry in ALL_ITEMS
    // too.
    return FirmwareType::ALL_ITEMS.at(getFirmwareType()).displayText;
}

// The device name has to match exactly, case included.
VoidResult FirmwareKor::validateForDevice(std::string_view deviceName) const {
    const auto name = getDeviceNameFromJson(*m_jsonConfig);
    if (!name.isOk()) {
        return VoidResult::createFromError(name);
    }
    if (name.getValue() != deviceName) {
        return VoidResult::createError(
            "Invalid device type!", utils::format("device type in config: {} expected: {}", name.getValue(), deviceName));
    }
    return VoidResult::createOk();
}

VoidResult FirmwareKor::validateForPlugin(Plugin::Item plugin) const {
    const auto type = getFirmwareTypeFromJson(*m_jsonConfig);
    if (!type.isOk()) {
        // The cause found by the parser is replaced by this one general message.
        return VoidResult::createError("Could not determine what plugin is firmware for.");
    }
    return pluginFits(type.getValue(), plugin) ? VoidResult::createOk() : wrongPluginType();
}

// Uses the list for the main firmware; the loader has its own list and its own version in
// validateForLoaderVersion.
VoidResult FirmwareKor::validateForMainVersion(const Version& version) const {
    const auto restrictions = getMainRestrictionsFromJson(*m_jsonConfig);
    if (!restrictions.isOk()) {
        return VoidResult::createFromError(restrictions);
    }
    return validateForVersion(version, restrictions.getValue());
}

VoidResult FirmwareKor::validateForLoaderVersion(const Version& version) const {
    const auto restrictions = getLoaderRestrictionsFromJson(*m_jsonConfig);
    if (!restrictions.isOk()) {
        return VoidResult::createFromError(restrictions);
    }
    return validateForVersion(version, restrictions.getValue());
}

// Each restriction describes a range of versions that is forbidden. A version inside both bounds
// is refused with the restriction's own text as the general message, and the first match in list
// order decides; with two null bounds a restriction matches every version.
VoidResult FirmwareKor::validateForVersion(const Version& version, const boost::json::array& restrictions) {
    for (const json::value& restriction : restrictions) {
        // An unchecked array may come from a caller; its faults are reported, never acted on.
        const VoidResult valid = validateRestriction(restriction);
        if (!valid.isOk()) {
            return valid;
        }
        const json::object& object = restriction.get_object();
        // One failed bound is enough to pass over the restriction: with from inclusive "1.0.0" and
        // to exclusive "2.0.0", version 2.0.0 meets the first bound but not the second and goes on
        // to the next entry.
        if (!conditionHolds(object.at(KEY_FROM), version, true) || !conditionHolds(object.at(KEY_TO), version, false)) {
            continue;
        }
        const json::value& error = object.at(KEY_ERROR);
        if (!error.is_string()) {
            return VoidResult::createError(RESTRICTION_ERROR,
                                           utils::format("error message not string, type: {}", kindName(error)));
        }
        // An empty text would read as success; the package is refused all the same.
        if (error.get_string().empty()) {
            return VoidResult::createError(RESTRICTION_ERROR, "error message empty");
        }
        return VoidResult::createError(std::string(error.get_string()));
    }
    // Reached when no restriction covers the version, which includes an empty list.
    return VoidResult::createOk();
}

// Combines the plug-in and version checks. The device name is not part of it, so validateForDevice
// has to be called separately.
VoidResult FirmwareKor::validateForCore(const Version& loaderVersion, const Version& mainVersion,
                                        Plugin::Item plugin) const {
    const std::array<VoidResult, 3> checks = {validateForPlugin(plugin), validateForLoaderVersion(loaderVersion),
                                              validateForMainVersion(mainVersion)};
    // The three results are already computed; their order only decides which failure is reported:
    // plug-in, then loader, then main version.
    for (const VoidResult& check : checks) {
        if (!check.isOk()) {
            return check;
        }
    }
    return VoidResult::createOk();
}

} // namespace core
