#pragma once

// The SNUC scale table and the frame as property values; their instances are made in framevalueproperties.cpp.

#include "devices/imagedata.h"
#include "devices/presetcorrections.h"
#include "properties/properties.h"
#include "properties/propertyadaptervalue.h"
#include "properties/propertydependencyvalidator.h"
#include "properties/propertyvalue.h"

#define ZAST_FOR_EACH_FRAME_VALUE_TYPE(X)                                                                             \
    X(core::SnucTable);                                                                                               \
    X(core::ImageData)

ZAST_FOR_EACH_FRAME_VALUE_TYPE(ZAST_EXTERN_PROPERTY_VALUE);
ZAST_FOR_EACH_FRAME_VALUE_TYPE(ZAST_EXTERN_PROPERTY_ADAPTER_VALUE);
ZAST_FOR_EACH_FRAME_VALUE_TYPE(ZAST_EXTERN_VALIDATE_WHAT_IF);
ZAST_FOR_EACH_FRAME_VALUE_TYPE(ZAST_EXTERN_TYPED_WRITE);
