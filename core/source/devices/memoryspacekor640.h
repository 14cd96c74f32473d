#pragma once

// The first family's memory map: its device kinds' maps and its register ranges.

#include "devices/memoryspacekor.h"

namespace core {
struct DevicesKor640;
} // namespace core

namespace core::connection {

// The digital-zoom registers, which only the first revision has.
struct Kor640ZoomRegisters {
    static constexpr AddressRange DIGITAL_ZOOM_SCALE_CURRENT{0x00000224, 0x00000227};
    static constexpr AddressRange DIGITAL_ZOOM_SCALE_IN_FLASH{0xD0800224, 0xD0800227};
    static constexpr AddressRange DIGITAL_ZOOM_CENTER_X_CURRENT{0x00000228, 0x0000022B};
    static constexpr AddressRange DIGITAL_ZOOM_CENTER_X_IN_FLASH{0xD0800228, 0xD080022B};
    static constexpr AddressRange DIGITAL_ZOOM_CENTER_Y_CURRENT{0x0000022C, 0x0000022F};
    static constexpr AddressRange DIGITAL_ZOOM_CENTER_Y_IN_FLASH{0xD080022C, 0xD080022F};
};

using MemorySpaceKor640 = MemorySpaceKor<core::DevicesKor640, Kor640ZoomRegisters>;

} // namespace core::connection

// Made in memoryspacekor640.cpp.
extern template class core::connection::MemorySpaceKor<core::DevicesKor640, core::connection::Kor640ZoomRegisters>;
