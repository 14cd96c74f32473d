#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace core::connection {

// A serial port as the platform lists it.
struct SerialPortInfo {
    // The device path the port is opened by.
    std::string systemLocation;
    std::string portName;
    // Of the USB device behind the port.
    std::string serialNumber;
    std::uint16_t vendorIdentifier = 0;
    std::uint16_t productIdentifier = 0;
};

// A GigE Vision device found by the Ebus plug-in.
struct EbusDevice {
    enum class Type : std::uint32_t { UNKNOWN = 0, USB = 1, NETWORK = 2 };

    EbusDevice() = default;
    // A record the plug-in can connect by, without anything else known.
    explicit EbusDevice(const std::string& connectionId) : connectionID(connectionId) {}

    Type type = Type::UNKNOWN;
    std::optional<std::string> mac;
    std::optional<std::string> gateway;
    std::optional<std::string> subnet;
    std::optional<std::string> ip;
    std::string serialNumber;
    // The plug-in's identifier of the device.
    std::string connectionID;
    // Set by the plug-in for the devices offered to the user.
    bool listed = false;
};

// A device of the Qdj plug-in, passed to it unchanged.
struct QdjDevice {
    std::string identifier;
    std::uint32_t value = 0;
};

} // namespace core::connection
