/*
 * Classifies a failure's info by its runtime type and code, so callers need no cast of their own.
 */
#include "connection/resultdeviceinfo.h"

namespace core::connection {

std::optional<std::uint32_t> getDeviceInfoCode(const core::ResultSpecificInfo* info) {
    const auto* deviceInfo = dynamic_cast<const ResultDeviceInfo*>(info);
    if (deviceInfo == nullptr) {
        return std::nullopt;
    }
    return deviceInfo->code;
}

bool isFlashBurstError(const core::ResultSpecificInfo* info) {
    return dynamic_cast<const FlashBurstErrorInfo*>(info) != nullptr;
}

bool isDeviceBusy(const core::ResultSpecificInfo* info) {
    // An empty optional equals no code, so null gives false.
    return getDeviceInfoCode(info) == INFO_DEVICE_IS_BUSY.code;
}

} // namespace core::connection
