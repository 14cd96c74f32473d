/*
 * Produces, in one translation unit, the template code for the second revision's status type,
 * device interfaces, image parameters and video format adapter, from the _impl headers included
 * here.
 */
#include "devices/propertieskor640v2instances.h"

#include "connection/tcsideviceinterfacebase_impl.h"
#include "devices/coreimageparameterskor_impl.h"
#include "devices/videoformatadapterkor_impl.h"
#include "properties/propertiestypedaccess_impl.h"
#include "properties/propertyadaptervalue_impl.h"
#include "properties/propertyadaptervaluederived_impl.h"
#include "properties/propertyadaptervaluedevice_impl.h"
#include "properties/propertyadaptervaluedevicesimple_impl.h"
#include "properties/propertydependencyvalidator_impl.h"
#include "properties/propertyvalue_impl.h"

ZAST_INSTANTIATE_PROPERTY_VALUE(core::StatusKor640V2);
ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE(core::StatusKor640V2);
ZAST_INSTANTIATE_VALIDATE_WHAT_IF(core::StatusKor640V2);
ZAST_INSTANTIATE_SIMPLE_DEVICE_ADAPTER(core::StatusKor640V2);
ZAST_INSTANTIATE_TYPED_READ(core::StatusKor640V2);
// The login role is derived from the status value, so this adapter pairs the two types.
ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DERIVED_FROM_1(core::LoginRole::Item, core::StatusKor640V2);

// This and the next definition match extern template declarations in propertieskor640v2.h; the
// arguments must be the same in both places, or the declared class stays undefined at link time.
template class core::connection::TcsiDeviceInterfaceBase<core::connection::MemorySpaceKor640V2,
                                                          core::connection::MemoryDescriptorKor640V2>;
template class core::connection::TcsiFlashDeviceInterfaceBase<
    core::connection::MemorySpaceKor640V2, core::connection::MemoryDescriptorKor640V2,
    core::connection::MemoryTypeKor640V2, 8>;

template class core::CoreImageParametersKor<core::PropertiesKor640V2>;
template class core::VideoFormatAdapterKor<core::PropertiesKor640V2>;
