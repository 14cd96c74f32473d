#pragma once

// The second revision's vocabulary: its own device kinds, status word and memory map over the first family's
// tables, converters, region lists and registers (the revision has no digital-zoom registers).

#include "devices/devicekor640.h"
#include "devices/memoryspacekor.h"

namespace core {

struct DevicesKor640V2 : KorDeviceKinds<DevicesKor640V2> {
    static const DeviceType MAIN_USER;
    static const DeviceType MAIN_ADMIN;
    static const DeviceType LOADER;
};

using StatusKor640V2 = StatusKor<DevicesKor640V2>;

// The revision offers the first family's items with the same device values.
using SensorCintKor640V2 = SensorCintKor640;
using BaudrateKor640V2 = BaudrateKor640;
using ImageEqualizationTypeKor640V2 = ImageEqualizationTypeKor640;
using RangeKor640V2 = RangeKor640;
using LensKor640V2 = LensKor640;
using LensVariantKor640V2 = LensVariantKor640;
using PresetVersionKor640V2 = PresetVersionKor640;

} // namespace core

namespace core::connection {

using MemoryTypeKor640V2 = MemoryTypeKor640;
using MemoryDescriptorKor640V2 = MemoryDescriptorKor640;
using MemorySpaceKor640V2 = MemorySpaceKor<core::DevicesKor640V2, KorNoExtraRegisters>;

} // namespace core::connection

// Made in devicekor640v2.cpp.
extern template struct core::KorDeviceKinds<core::DevicesKor640V2>;
extern template class core::StatusKor<core::DevicesKor640V2>;
extern template class core::connection::MemorySpaceKor<core::DevicesKor640V2, core::connection::KorNoExtraRegisters>;
