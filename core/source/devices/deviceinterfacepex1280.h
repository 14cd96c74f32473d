#pragma once

#include "connection/tcsideviceinterfacebase.h"
#include "devices/devicepex1280.h"

namespace core::connection {

static_assert(TcsiMemoryMap<MemorySpacePex1280, MemoryDescriptorPex1280>);

// Camera memory of the 1280 x 1024 cores over their memory map.
using TcsiDeviceInterfacePex1280 = TcsiDeviceInterfaceBase<MemorySpacePex1280, MemoryDescriptorPex1280>;

} // namespace core::connection

extern template class core::connection::TcsiDeviceInterfaceBase<core::connection::MemorySpacePex1280,
                                                                 core::connection::MemoryDescriptorPex1280>;
