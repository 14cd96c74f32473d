#pragma once

#include "connection/addressrange.h"
#include "properties/device.h"

#include <cstdint>
#include <set>

namespace core {

// One trigger of a camera model: the command word written to a trigger register, and the device types
// on which it may be fired.
struct TriggerDescriptor {
    // Only the first address is written.
    connection::AddressRange range;
    std::uint32_t value = 0;
    std::set<DeviceType> deviceTypes;

    bool operator==(const TriggerDescriptor&) const = default;
};

} // namespace core
