/*
 * Explicitly instantiates the value, adapter, validator and typed-access templates for
 * StatusPex1280, together with the video format adapter and the family's device interface layers.
 * The _impl headers come first because an explicit instantiation can only emit members whose
 * bodies are visible. Code that sees the matching extern declarations links against the copies
 * made here, so dropping a line can surface as an unresolved symbol in another unit.
 */
#include "devices/propertiespex1280instances.h"

#include "connection/tcsifilesystemdeviceinterfacebase_impl.h"
#include "properties/propertiestypedaccess_impl.h"
#include "properties/propertyadaptervalue_impl.h"
#include "properties/propertyadaptervaluederived_impl.h"
#include "properties/propertyadaptervaluedevice_impl.h"
#include "properties/propertyadaptervaluedevicefile_impl.h"
#include "properties/propertyadaptervaluedevicesimple_impl.h"
#include "properties/propertydependencyvalidator_impl.h"
#include "devices/videoformatadapterkor_impl.h"
#include "properties/propertyvalue_impl.h"
#include "properties/propertyvalueenum_impl.h"

ZAST_INSTANTIATE_PROPERTY_VALUE(core::StatusPex1280);
ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE(core::StatusPex1280);
ZAST_INSTANTIATE_VALIDATE_WHAT_IF(core::StatusPex1280);
ZAST_INSTANTIATE_SIMPLE_DEVICE_ADAPTER(core::StatusPex1280);
ZAST_INSTANTIATE_TYPED_READ(core::StatusPex1280);
ZAST_FOR_EACH_PRESET_CORRECTION_TYPE(ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DEVICE_FILE);
ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DERIVED_FROM_1(core::LoginRole::Item, core::StatusPex1280);

template class core::VideoFormatAdapterKor<core::PropertiesPex1280>;

// The bus instance below takes this file-system layer as its template argument. Instantiating the
// outer class does not explicitly instantiate the inner one, so both are listed.
template class core::connection::TcsiFileSystemDeviceInterfaceBase<
    core::connection::TcsiDeviceInterfaceBase<core::connection::MemorySpacePex1280,
                                              core::connection::MemoryDescriptorPex1280>>;
template class core::connection::TcsiBusDeviceInterfaceBase<core::connection::TcsiFileSystemDeviceInterfaceBase<
    core::connection::TcsiDeviceInterfaceBase<core::connection::MemorySpacePex1280,
                                              core::connection::MemoryDescriptorPex1280>>>;
