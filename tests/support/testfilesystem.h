#pragma once

#include "connection/tcsifilesystemdeviceinterfacebase.h"
#include "support/testmemoryspace.h"

namespace testsupport {

// The file-system and bus layers stacked on the device interface of the test map.
using TestFileSystemDeviceInterface = core::connection::TcsiBusDeviceInterfaceBase<
    core::connection::TcsiFileSystemDeviceInterfaceBase<TestDeviceInterface>>;

} // namespace testsupport

extern template class core::connection::TcsiFileSystemDeviceInterfaceBase<testsupport::TestDeviceInterface>;
extern template class core::connection::TcsiBusDeviceInterfaceBase<
    core::connection::TcsiFileSystemDeviceInterfaceBase<testsupport::TestDeviceInterface>>;
