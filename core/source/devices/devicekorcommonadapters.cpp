/*
 * Instantiates the value adapters and the what-if validation for every listed device value type.
 */
#include "devices/devicekorcommonproperties.h"

#include "properties/propertyadaptervalue_impl.h"
#include "properties/propertydependencyvalidator_impl.h"

ZAST_FOR_EACH_DEVICE_VALUE_TYPE(ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE);
ZAST_FOR_EACH_DEVICE_VALUE_TYPE(ZAST_INSTANTIATE_VALIDATE_WHAT_IF);
