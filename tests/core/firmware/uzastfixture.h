#pragma once

// Second-family packages for the tests: manifests as CBOR bytes written out by hand.

#include "zipfixture.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace fwtest {

using Bytes = std::vector<std::uint8_t>;

// A CBOR text string shorter than 256 bytes.
inline Bytes cborText(const std::string& text) {
    Bytes bytes;
    if (text.size() < 24) {
        bytes.push_back(static_cast<std::uint8_t>(0x60 + text.size()));
    } else {
        bytes = {0x78, static_cast<std::uint8_t>(text.size())};
    }
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

inline Bytes concat(std::initializer_list<Bytes> pieces) {
    Bytes bytes;
    for (const Bytes& piece : pieces) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    return bytes;
}

// {"device": device, "version": version}
inline Bytes manifest(const std::string& device, const std::string& version) {
    return concat({{0xA2}, cborText("device"), cborText(device), cborText("version"), cborText(version)});
}

// The manifest first, then a firmware image the host never looks at.
inline std::vector<ZipEntry> uzastEntries(const Bytes& manifestBytes) {
    return {{"manifest.cbor", manifestBytes}, {"image.bin", Bytes(300, 0xA5), true}};
}

} // namespace fwtest
