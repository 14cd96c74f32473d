#pragma once

// Bodies of the family's kind and status-word templates; included only where a model instantiates them.

#include "devices/devicekor640.h"
#include "properties/utils.h"

namespace core {

template <typename D>
Size KorDeviceKinds<D>::getSizeInPixels(DeviceType deviceType) {
    if (deviceType == D::MAIN_USER || deviceType == D::MAIN_ADMIN) {
        return Size{640, 480};
    }
    return Size{0, 0};
}

template <typename D>
std::optional<DeviceType> StatusKor<D>::getDeviceType() const {
    switch ((m_word >> 3) & 0x3U) {
    case 1:
        return D::MAIN_USER;
    case 2:
        return D::MAIN_ADMIN;
    case 3:
        return D::LOADER;
    default:
        return std::nullopt;
    }
}

template <typename D>
std::string StatusKor<D>::toString() const {
    return utils::format("isReady: {}", isCameraNotReady() ? "N" : "Y");
}

} // namespace core
