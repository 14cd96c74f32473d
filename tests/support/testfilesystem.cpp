/*
 * Instantiates the file-system and bus layers for the test device interface, supplying the
 * definitions the header declares extern.
 */
#include "support/testfilesystem.h"

#include "connection/tcsifilesystemdeviceinterfacebase_impl.h"

template class core::connection::TcsiFileSystemDeviceInterfaceBase<testsupport::TestDeviceInterface>;
template class core::connection::TcsiBusDeviceInterfaceBase<
    core::connection::TcsiFileSystemDeviceInterfaceBase<testsupport::TestDeviceInterface>>;
