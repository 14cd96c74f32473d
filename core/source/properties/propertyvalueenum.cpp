/*
 * Instantiates the value and enumeration classes for the baudrate items.
 */
#include "properties/propertyvalueenum_impl.h"

ZAST_INSTANTIATE_PROPERTY_VALUE_ENUM(core::Baudrate::Item);
