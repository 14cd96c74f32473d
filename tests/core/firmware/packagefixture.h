/*
 * Builds the pieces of a small package step by step: parts, then the config that describes them,
 * then the archive entries for the zip fixture. Tests change the result of one step before passing
 * it to the next. The hashes are computed when the config is made, so bytes changed after that no
 * longer match it.
 */
#pragma once

// A valid package as archive entries, built from plain JSON so the tests can break one thing at a time.

#include "firmware/firmwarekor.h"
#include "zipfixture.h"

#include <boost/json.hpp>

#include <string>
#include <vector>

namespace fwtest {

// The address stays text, as the config holds it, so that tests can also write malformed ones.
struct PartFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string address;
};

inline boost::json::object partObject(const PartFile& part) {
    return {{"hash", core::FirmwareKor::getHashForData(part.bytes)}, {"address", part.address}, {"filename", part.name}};
}

// Without parts the list "update_files" is empty, which is enough for checks that never look at
// the parts.
inline boost::json::object makeConfig(const std::vector<PartFile>& parts, const std::string& plugin = "USB") {
    boost::json::array files;
    for (const PartFile& part : parts) {
        files.push_back(partObject(part));
    }
    return {{"ukor_version", 1},
            {"device", "KOR640"},
            {"plugin", plugin},
            {"version", "3.1.2"},
            {"main_restrictions", boost::json::array()},
            {"loader_restrictions", boost::json::array()},
            {"update_files", files}};
}

inline std::vector<PartFile> twoParts() {
    // Both sizes, 8 and 4, are multiples of the four-byte flash word that a part must fill.
    return {{"main.bin", {1, 2, 3, 4, 5, 6, 7, 8}, "0x00020000"}, {"boot.bin", {9, 10, 11, 12}, "0x00000100"}};
}

// "config.json" first, then one stored entry per part.
inline std::vector<ZipEntry> packageEntries(const std::string& configText, const std::vector<PartFile>& parts) {
    std::vector<ZipEntry> entries{{"config.json", bytesOf(configText)}};
    for (const PartFile& part : parts) {
        entries.push_back({part.name, part.bytes});
    }
    return entries;
}

// Serialises the config and leaves the rest to the overload that takes text, which tests can also
// call directly with text that is no valid JSON.
inline std::vector<ZipEntry> packageEntries(const boost::json::object& config, const std::vector<PartFile>& parts) {
    return packageEntries(boost::json::serialize(config), parts);
}

} // namespace fwtest
