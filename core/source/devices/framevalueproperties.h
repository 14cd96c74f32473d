#pragma once

// The frame as a property value; its instances are made in framevalueproperties.cpp. The correction data types
// come with presetcorrectionsproperties.h.

#include "devices/imagedata.h"
#include "devices/presetcorrectionsproperties.h"
#include "properties/properties.h"
#include "properties/propertyadaptervalue.h"
#include "properties/propertydependencyvalidator.h"
#include "properties/propertyvalue.h"

#define ZAST_FOR_EACH_FRAME_VALUE_TYPE(X)                                                                             \
    X(core::ImageData)

ZAST_FOR_EACH_FRAME_VALUE_TYPE(ZAST_EXTERN_PROPERTY_VALUE);
ZAST_FOR_EACH_FRAME_VALUE_TYPE(ZAST_EXTERN_PROPERTY_ADAPTER_VALUE);
ZAST_FOR_EACH_FRAME_VALUE_TYPE(ZAST_EXTERN_VALIDATE_WHAT_IF);
ZAST_FOR_EACH_FRAME_VALUE_TYPE(ZAST_EXTERN_TYPED_WRITE);
