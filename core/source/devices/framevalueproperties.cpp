/*
 * Instantiates the property templates for the header's list of frame types, with the template
 * bodies taken from the _impl headers.
 */
#include "devices/framevalueproperties.h"

#include "properties/propertiestypedaccess_impl.h"
#include "properties/propertyadaptervalue_impl.h"
#include "properties/propertydependencyvalidator_impl.h"
#include "properties/propertyvalue_impl.h"

// These four lines match the header's four extern lines, one for one.
ZAST_FOR_EACH_FRAME_VALUE_TYPE(ZAST_INSTANTIATE_PROPERTY_VALUE);
ZAST_FOR_EACH_FRAME_VALUE_TYPE(ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE);
ZAST_FOR_EACH_FRAME_VALUE_TYPE(ZAST_INSTANTIATE_VALIDATE_WHAT_IF);
ZAST_FOR_EACH_FRAME_VALUE_TYPE(ZAST_INSTANTIATE_TYPED_WRITE);
