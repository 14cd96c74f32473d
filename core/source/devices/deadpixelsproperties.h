/*
 * Names the two dead-pixel value types in one list and passes that list to a series of declaration
 * macros, so both types get the same set of declarations. Two macros are used outside the list
 * because each serves a single type: the progress one for core::DeadPixels, the file one for the
 * coordinate vector.
 */
#pragma once

// The dead-pixel value types as property values and device adapter values; their instances are made in
// deadpixelsproperties.cpp.

#include "devices/deadpixels.h"
#include "properties/properties.h"
#include "properties/propertyadaptervalue.h"
#include "properties/propertyadaptervaluedevicefile.h"
#include "properties/propertyadaptervaluedeviceprogress.h"
#include "properties/propertydependencyvalidator.h"
#include "properties/propertyvalue.h"

#include <vector>

// X is the name of another macro. The last entry has no semicolon because each use below supplies
// it.
#define ZAST_FOR_EACH_DEADPIXELS_VALUE_TYPE(X)                                                                        \
    X(core::DeadPixels);                                                                                              \
    X(std::vector<core::PixelCoordinates>)

ZAST_FOR_EACH_DEADPIXELS_VALUE_TYPE(ZAST_EXTERN_PROPERTY_VALUE);
ZAST_FOR_EACH_DEADPIXELS_VALUE_TYPE(ZAST_EXTERN_PROPERTY_ADAPTER_VALUE);
ZAST_FOR_EACH_DEADPIXELS_VALUE_TYPE(ZAST_EXTERN_VALIDATE_WHAT_IF);
ZAST_FOR_EACH_DEADPIXELS_VALUE_TYPE(ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE);
ZAST_FOR_EACH_DEADPIXELS_VALUE_TYPE(ZAST_EXTERN_TYPED_WRITE);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE_PROGRESS(core::DeadPixels);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE_FILE(std::vector<core::PixelCoordinates>);
