#include "properties/propertyvalue_impl.h"

ZAST_FOR_EACH_BASIC_VALUE_TYPE(ZAST_INSTANTIATE_PROPERTY_VALUE);
