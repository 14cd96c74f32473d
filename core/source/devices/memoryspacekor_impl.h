#pragma once

// The body of MemorySpaceKor; included only where a model instantiates it.

#include "devices/memoryspacekor.h"

namespace core::connection {

template <typename D, typename Extra>
MemorySpaceKor<D, Extra> MemorySpaceKor<D, Extra>::getDeviceSpace(const std::optional<core::DeviceType>& deviceType) {
    if (!deviceType) {
        return MemorySpaceKor(getKorRegions(KorMap::NO_DEVICE));
    }
    return MemorySpaceKor(getKorRegions(*deviceType == D::LOADER ? KorMap::LOADER : KorMap::MAIN));
}

} // namespace core::connection
