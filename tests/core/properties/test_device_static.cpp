#include "properties/device.h"

#include <cstdint>

// Registered during static initialisation, before the device unit's own initialisers may have run.
extern const core::DeviceType STATIC_DEVICE_TYPE;
extern const std::uint64_t STATIC_BAUDRATE_SUM;

const core::DeviceType STATIC_DEVICE_TYPE = core::DeviceType::createDeviceType();

namespace {

std::uint64_t sumOfSpeeds() {
    std::uint64_t sum = 0;
    for (const auto item : core::Baudrate::ALL_ITEMS) {
        sum += core::Baudrate::getBaudrateSpeed(item);
    }
    return sum;
}

} // namespace

const std::uint64_t STATIC_BAUDRATE_SUM = sumOfSpeeds();
