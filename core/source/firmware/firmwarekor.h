#pragma once

// A first-family update package (".ukor"): the flash parts and the parsed "config.json" document.
// Boost.JSON is only forward-declared here; callers that touch the JSON values include <boost/json.hpp>.

#include "connection/addressrange.h"
#include "devices/devicekorcommon.h"
#include "properties/device.h"
#include "properties/result.h"

#include <boost/json/fwd.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class ZipArchiveReader;

class FirmwareKor {
public:
    struct UpdateData {
        std::string hash;
        std::string filename;
        std::uint32_t address = 0;
        std::vector<std::uint8_t> data;

        bool operator==(const UpdateData&) const = default;
    };

    // Both sides unique and ordered: firmware type <-> its package text; see firmware/firmwaretypebimap.h.
    class FirmwareTypeJsonStringBimap;

    static constexpr unsigned int FLASH_WORD_SIZE = 4;

    static constexpr std::string_view JSON_ROOT_KEY_DEVICE_NAME = "device";
    static constexpr std::string_view JSON_ROOT_KEY_FIRMWARE_TYPE = "plugin";
    static constexpr std::string_view JSON_ROOT_KEY_FIRMWARE_VERSION = "version";
    static constexpr std::string_view JSON_ROOT_KEY_MAIN_RESTRICTIONS = "main_restrictions";
    static constexpr std::string_view JSON_ROOT_KEY_LOADER_RESTRICTIONS = "loader_restrictions";
    static constexpr std::string_view JSON_UPDATE_FILES_KEY_DATA_HASH = "hash";
    static constexpr std::string_view JSON_UPDATE_FILES_KEY_FILENAME = "filename";
    static constexpr std::string_view JSON_UPDATE_FILES_KEY_ADDRESS = "address";
    static constexpr std::array<std::string_view, 3> JSON_UPDATE_FILES_ALL_KEYS = {
        JSON_UPDATE_FILES_KEY_DATA_HASH, JSON_UPDATE_FILES_KEY_FILENAME, JSON_UPDATE_FILES_KEY_ADDRESS};
    static constexpr std::string_view JSON_FIRMWARE_VERSION_DELIMITER = ".";

    // Limits on what a package may declare: "config.json", and each part as well as all parts together.
    static constexpr std::uint64_t MAX_CONFIG_SIZE = 1048576;
    static constexpr std::uint64_t MAX_UPDATE_DATA_SIZE = 0x10000000;
    // The longest "filename" a part may have, in bytes.
    static constexpr std::size_t MAX_PART_NAME_SIZE = 255;

    // Copies both; checks nothing.
    FirmwareKor(std::vector<UpdateData> updateData, const boost::json::object& jsonConfig);
    FirmwareKor(const FirmwareKor& other);
    FirmwareKor(FirmwareKor&& other);
    FirmwareKor& operator=(const FirmwareKor& other);
    FirmwareKor& operator=(FirmwareKor&& other);
    ~FirmwareKor();

    // Reading. Failures are error results; nothing is written to disk.
    static ValueResult<FirmwareKor> readFromFile(const std::string& path);
    static ValueResult<FirmwareKor> readFromUkorFile(const std::string& path);
    static ValueResult<boost::json::object> readJsonConfigFromArchive(const ZipArchiveReader& archive);
    static ValueResult<std::vector<UpdateData>> getUpdateDataFromJson(const boost::json::object& object,
                                                                      const ZipArchiveReader& archive);
    static ValueResult<UpdateData> getUpdateDataFromJsonValue(const boost::json::value& value,
                                                              const ZipArchiveReader& archive);

    static ValueResult<std::string> getStringFromJson(const boost::json::object& object, std::string_view key);
    static ValueResult<std::string> getDeviceNameFromJson(const boost::json::object& object);
    static ValueResult<Version> getFirmwareVersionFromJson(const boost::json::object& object);
    static ValueResult<FirmwareType::Item> getFirmwareTypeFromJson(const boost::json::object& object);
    static ValueResult<boost::json::array> getRestrictionsFromJson(const boost::json::object& object,
                                                                   std::string_view key);
    static ValueResult<boost::json::array> getMainRestrictionsFromJson(const boost::json::object& object);
    static ValueResult<boost::json::array> getLoaderRestrictionsFromJson(const boost::json::object& object);
    static VoidResult validateRestriction(const boost::json::value& value);
    static VoidResult validateCondition(const boost::json::value& value);

    static ValueResult<Version> versionFromJsonString(const std::string& text);
    static std::string versionToJsonString(const Version& version);
    // SHA-256 as 64 lower-case hexadecimal digits. A matching digest shows the bytes are intact, nothing more.
    static std::string getHashForData(const std::vector<std::uint8_t>& data);
    static const FirmwareTypeJsonStringBimap& getFirmwareTypeToJsonStringBimap();

    // The getters and checks below expect a configuration that passed the reader's checks.
    std::string getDeviceName() const;
    Version getFirmwareVersion() const;
    FirmwareType::Item getFirmwareType() const;
    std::string getDisplayName() const;
    const std::vector<UpdateData>& getUpdateData() const { return m_updateData; }
    void setUpdateData(std::vector<UpdateData> updateData) { m_updateData = std::move(updateData); }
    const boost::json::object& getJsonConfig() const { return *m_jsonConfig; }

    VoidResult validateForDevice(std::string_view deviceName) const;
    VoidResult validateForPlugin(Plugin::Item plugin) const;
    VoidResult validateForMainVersion(const Version& version) const;
    VoidResult validateForLoaderVersion(const Version& version) const;
    static VoidResult validateForVersion(const Version& version, const boost::json::array& restrictions);
    VoidResult validateForCore(const Version& loaderVersion, const Version& mainVersion, Plugin::Item plugin) const;

    // Creation, for tools that build packages. Every error has the general message
    // "Creating update data file failed.".
    static ValueResult<FirmwareKor> createFirmware(std::vector<UpdateData> parts, const Version& version,
                                                   FirmwareType::Item type, std::string_view deviceName);
    // The document for parts already in stored form; the type must be one of the five items.
    static boost::json::object createJsonConfig(FirmwareType::Item type, const Version& version,
                                                std::vector<UpdateData> parts, std::string_view deviceName);
    static boost::json::object createCondition(const Version& version, bool inclusive);
    void addRestriction(const std::string_view& key, const boost::json::value& from, const boost::json::value& to,
                        const std::string& errorMessage);
    void addMainRestrictionFrom(const Version& version, bool inclusive, const std::string& errorMessage);
    void addMainRestrictionTo(const Version& version, bool inclusive, const std::string& errorMessage);
    void addMainRestrictionRange(const Version& fromVersion, bool fromInclusive, const Version& toVersion,
                                 bool toInclusive, const std::string& errorMessage);
    void addLoaderRestrictionFrom(const Version& version, bool inclusive, const std::string& errorMessage);
    void addLoaderRestrictionTo(const Version& version, bool inclusive, const std::string& errorMessage);
    void addLoaderRestrictionRange(const Version& fromVersion, bool fromInclusive, const Version& toVersion,
                                   bool toInclusive, const std::string& errorMessage);
    // Writes the whole archive or nothing: an existing file at the path is replaced only by a complete one.
    VoidResult saveToFile(const std::string& path) const;

    // Flash image sources: the image bytes [start, end) behind the 159-byte header of a ".jic" file, and the
    // one address range a ".map" file lists (empty for every fault).
    static ValueResult<std::vector<std::uint8_t>> createRawUpdateDataFromJic(const std::string& path,
                                                                             unsigned int start, unsigned int end);
    static std::optional<connection::AddressRange> getAddressRangeFromMapFile(const std::string& path);

private:
    static ValueResult<FirmwareKor> readFromArchive(const ZipArchiveReader& archive);

    std::vector<UpdateData> m_updateData;
    // Never empty; held by pointer only to keep Boost.JSON out of this header.
    std::unique_ptr<boost::json::object> m_jsonConfig;
};

} // namespace core
