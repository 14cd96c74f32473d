#pragma once

#include "properties/result.h"

#include <cstdint>
#include <optional>

namespace core::connection {

// The kind of a failed device operation. Recognise it by its code, never by the address of a constant.
class ResultDeviceInfo : public core::ResultSpecificInfo {
public:
    constexpr explicit ResultDeviceInfo(std::uint32_t infoCode) : code(infoCode) {}

    std::uint32_t code;
};

// Constant-initialised, so usable from any static initialiser.
// No link installed, not open, failed to open, or the device is gone.
inline constinit const ResultDeviceInfo INFO_NO_CONNECTION{0};
// A read timed out before its first byte arrived.
inline constinit const ResultDeviceInfo INFO_NO_RESPONSE{1};
// A partial or failed transfer, an invalid frame, or a transmission-related error status.
inline constinit const ResultDeviceInfo INFO_TRANSMISSION_FAILED{2};
// The camera answered CAMERA NOT READY.
inline constinit const ResultDeviceInfo INFO_DEVICE_IS_BUSY{3};
// The camera answered WRONG ADDRESS.
inline constinit const ResultDeviceInfo INFO_ACCESS_DENIED{4};
// The camera answered INCORRECT VALUE.
inline constinit const ResultDeviceInfo INFO_INVALID_DATA{5};
// The camera answered OPERATION_UNAVAILABLE, BUS ERROR, FILE ERROR or FILE NOT OPEN.
inline constinit const ResultDeviceInfo INFO_INVALID_SETTINGS{6};
// The transfer stopped because its progress task was cancelled.
inline constinit const ResultDeviceInfo INFO_USER_CANCELLED{7};

// A failed transmission that the camera reported as FLASH BURST ERROR: no burst of its own was open at the
// address. Code 2 like any failed transmission; told apart by its type.
class FlashBurstErrorInfo final : public ResultDeviceInfo {
public:
    constexpr FlashBurstErrorInfo() : ResultDeviceInfo(2) {}
};

inline constinit const FlashBurstErrorInfo INFO_FLASH_BURST_ERROR{};

// The code of a device info, empty for null and for any other kind of info.
std::optional<std::uint32_t> getDeviceInfoCode(const core::ResultSpecificInfo* info);
bool isFlashBurstError(const core::ResultSpecificInfo* info);
// Whether the camera answered busy (code 3), as a transfer that waited out every busy answer ends.
bool isDeviceBusy(const core::ResultSpecificInfo* info);

} // namespace core::connection
