/*
 * Instantiates the typed writes for every listed device value type.
 */
#include "devices/devicekorcommonproperties.h"

#include "properties/propertiestypedaccess_impl.h"

ZAST_FOR_EACH_DEVICE_VALUE_TYPE(ZAST_INSTANTIATE_TYPED_WRITE);
