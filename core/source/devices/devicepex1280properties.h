/*
 * Applies one list of item types to a series of macros, so that each listed type gets the same set
 * of property template declarations.
 */
#pragma once

// The second family's own enumeration items as property value types; their instances are made in
// devicepex1280properties.cpp.

#include "devices/devicepex1280.h"
#include "properties/byreferencefunctions.h"
#include "properties/properties.h"
#include "properties/propertyadaptervalue.h"
#include "properties/propertyadaptervaluedevicesimple.h"
#include "properties/propertydependencyvalidator.h"
#include "properties/propertyvalueenum.h"

// The family's other value tables alias the shared Item types; this one defines its own. A type
// added here passes through every line below and needs its instances in the .cpp too.
#define ZAST_FOR_EACH_PEX1280_ENUM_ITEM_TYPE(X) X(core::BolometerConfigurationSelectPex1280::Item)

ZAST_FOR_EACH_PEX1280_ENUM_ITEM_TYPE(ZAST_EXTERN_PROPERTY_VALUE_ENUM);
ZAST_FOR_EACH_PEX1280_ENUM_ITEM_TYPE(ZAST_EXTERN_BY_REFERENCE_VALIDATOR);
ZAST_FOR_EACH_PEX1280_ENUM_ITEM_TYPE(ZAST_EXTERN_BY_REFERENCE_TRANSFORM);
ZAST_FOR_EACH_PEX1280_ENUM_ITEM_TYPE(ZAST_EXTERN_BY_REFERENCE_DEVICE_WRITER);
ZAST_FOR_EACH_PEX1280_ENUM_ITEM_TYPE(ZAST_EXTERN_PROPERTY_ADAPTER_VALUE);
ZAST_FOR_EACH_PEX1280_ENUM_ITEM_TYPE(ZAST_EXTERN_VALIDATE_WHAT_IF);
ZAST_FOR_EACH_PEX1280_ENUM_ITEM_TYPE(ZAST_EXTERN_TYPED_WRITE);
ZAST_FOR_EACH_PEX1280_ENUM_ITEM_TYPE(ZAST_EXTERN_SIMPLE_DEVICE_ADAPTER);
