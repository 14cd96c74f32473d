/*
 * Compiles the value, adapter and what-if validation templates once for each composite record
 * type, matching the header's extern declarations.
 */
#include "properties/compositerecords.h"

#include "properties/propertyadaptervalue_impl.h"
#include "properties/propertydependencyvalidator_impl.h"
#include "properties/propertyvalue_impl.h"

ZAST_FOR_EACH_COMPOSITE_RECORD_TYPE(ZAST_INSTANTIATE_PROPERTY_VALUE);
ZAST_FOR_EACH_COMPOSITE_RECORD_TYPE(ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE);
ZAST_FOR_EACH_COMPOSITE_RECORD_TYPE(ZAST_INSTANTIATE_VALIDATE_WHAT_IF);
