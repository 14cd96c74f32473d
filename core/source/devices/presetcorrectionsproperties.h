#pragma once

// The correction data types as property values and device adapter values; their instances are made in
// presetcorrectionsproperties.cpp.

#include "devices/presetcorrections.h"
#include "properties/properties.h"
#include "properties/propertyadaptervalue.h"
#include "properties/propertyadaptervaluedevice.h"
#include "properties/propertyadaptervaluedeviceprogress.h"
#include "properties/propertydependencyvalidator.h"
#include "properties/propertyvalue.h"

#define ZAST_FOR_EACH_PRESET_CORRECTION_TYPE(X)                                                                       \
    X(core::NucMatrix);                                                                                               \
    X(core::SnucMatrix);                                                                                              \
    X(core::SnucTable);                                                                                               \
    X(core::GskTable)

#define ZAST_FOR_EACH_PRESET_CORRECTION_PROGRESS_TYPE(X)                                                              \
    X(core::NucMatrix);                                                                                               \
    X(core::SnucMatrix);                                                                                              \
    X(core::SnucTable)

ZAST_FOR_EACH_PRESET_CORRECTION_TYPE(ZAST_EXTERN_PROPERTY_VALUE);
ZAST_FOR_EACH_PRESET_CORRECTION_TYPE(ZAST_EXTERN_PROPERTY_ADAPTER_VALUE);
ZAST_FOR_EACH_PRESET_CORRECTION_TYPE(ZAST_EXTERN_VALIDATE_WHAT_IF);
ZAST_FOR_EACH_PRESET_CORRECTION_TYPE(ZAST_EXTERN_TYPED_WRITE);
ZAST_FOR_EACH_PRESET_CORRECTION_TYPE(ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE);
ZAST_FOR_EACH_PRESET_CORRECTION_PROGRESS_TYPE(ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE_PROGRESS);
