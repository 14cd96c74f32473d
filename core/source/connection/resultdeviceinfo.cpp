#include "connection/resultdeviceinfo.h"

namespace core::connection {

std::optional<std::uint32_t> getDeviceInfoCode(const core::ResultSpecificInfo* info) {
    const auto* deviceInfo = dynamic_cast<const ResultDeviceInfo*>(info);
    if (deviceInfo == nullptr) {
        return std::nullopt;
    }
    return deviceInfo->code;
}

} // namespace core::connection
