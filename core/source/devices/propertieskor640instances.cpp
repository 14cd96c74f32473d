/*
 * Generates, in one translation unit, the template code that this family's properties and its
 * connection to the device use. The _impl headers supply the template bodies, and the lines after
 * them fix the types: the status, the login role, ImageFlip and Conbright for typed writes, the
 * memory space with its descriptor, and the core image parameters.
 */
#include "devices/propertieskor640instances.h"

#include "connection/tcsideviceinterfacebase_impl.h"
#include "devices/coreimageparameterskor_impl.h"
#include "properties/propertiestypedaccess_impl.h"
#include "properties/propertyadaptervalue_impl.h"
#include "properties/propertyadaptervaluederived_impl.h"
#include "properties/propertyadaptervaluedevice_impl.h"
#include "properties/propertyadaptervaluedevicesimple_impl.h"
#include "properties/propertydependencyvalidator_impl.h"
#include "properties/propertyvalue_impl.h"

ZAST_INSTANTIATE_PROPERTY_VALUE(core::StatusKor640);
ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE(core::StatusKor640);
ZAST_INSTANTIATE_VALIDATE_WHAT_IF(core::StatusKor640);
ZAST_INSTANTIATE_SIMPLE_DEVICE_ADAPTER(core::StatusKor640);
ZAST_INSTANTIATE_TYPED_READ(core::StatusKor640);
ZAST_INSTANTIATE_TYPED_WRITE(core::ImageFlip);
ZAST_INSTANTIATE_TYPED_WRITE(core::Conbright);
ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DERIVED(core::LoginRole::Item);
ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DERIVED_FROM_1(core::LoginRole::Item, core::StatusKor640);

template class core::connection::TcsiDeviceInterfaceBase<core::connection::MemorySpaceKor640,
                                                          core::connection::MemoryDescriptorKor640>;
// The last argument is a compile-time constant, so this class is generated for FLASH alone;
// another memory type would need a line of its own.
template class core::connection::TcsiFlashDeviceInterfaceBase<
    core::connection::MemorySpaceKor640, core::connection::MemoryDescriptorKor640, core::connection::MemoryTypeKor640,
    core::connection::MemoryDescriptorKor640::FLASH>;

template class core::CoreImageParametersKor<core::PropertiesKor640>;
