/*
 * Instantiates the TCSI device interface for the PEX1280 memory map, which its header declares
 * extern.
 */
#include "devices/deviceinterfacepex1280.h"

#include "connection/tcsideviceinterfacebase_impl.h"

template class core::connection::TcsiDeviceInterfaceBase<core::connection::MemorySpacePex1280,
                                                         core::connection::MemoryDescriptorPex1280>;
