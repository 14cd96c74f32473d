#pragma once

#include <cstdint>
#include <string>

namespace core::connection {

// Addresses of devices on the camera's internal buses, passed unchanged to the bus requests.
struct TcsiI2cBusAddress {
    std::uint32_t address = 0;

    bool operator==(const TcsiI2cBusAddress&) const = default;
};

struct TcsiSpiBusAddress {
    std::uint32_t address = 0;

    bool operator==(const TcsiSpiBusAddress&) const = default;
};

// A named device on one of the buses.
template <typename A>
struct TcsiBusDeviceDescription {
    std::string name;
    A address;

    bool operator==(const TcsiBusDeviceDescription&) const = default;
};

} // namespace core::connection
