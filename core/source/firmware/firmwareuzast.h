#pragma once

// A second-family update package (".uzast"): the whole file as read, with the device and version of its
// "manifest.cbor". The camera checks and applies the rest.

#include "properties/device.h"
#include "properties/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class FirmwareUzast {
public:
    // The largest manifest a package may declare.
    static constexpr std::uint64_t MAX_MANIFEST_SIZE = 1048576;
    // The largest package file; a larger one is refused before it is read.
    static constexpr std::size_t MAX_PACKAGE_SIZE = std::size_t{256} * 1024 * 1024;

    FirmwareUzast(std::string deviceName, const Version& version, std::vector<std::uint8_t> data)
        : m_deviceName(std::move(deviceName)), m_firmwareVersion(version), m_data(std::move(data)) {}

    std::string getDeviceName() const { return m_deviceName; }
    Version getFirmwareVersion() const { return m_firmwareVersion; }
    std::string getDisplayName() const { return m_deviceName; }
    const std::vector<std::uint8_t>& getData() const { return m_data; }

    // Byte for byte, case-sensitive.
    VoidResult validateForDevice(std::string_view deviceName) const;

    // Reads the file once; the manifest is read from those bytes. The file is never written.
    static ValueResult<FirmwareUzast> readFromFile(const std::string& path);

private:
    std::string m_deviceName;
    Version m_firmwareVersion;
    std::vector<std::uint8_t> m_data;
};

} // namespace core
