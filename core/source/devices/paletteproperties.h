#pragma once

// The palette as a property value and device adapter value; its instances are made in paletteproperties.cpp.

#include "dizeze/palette.h"
#include "properties/properties.h"
#include "properties/propertyadaptervalue.h"
#include "properties/propertyadaptervaluedevice.h"
#include "properties/propertyadaptervaluedevicefile.h"
#include "properties/propertyadaptervaluedeviceprogress.h"
#include "properties/propertydependencyvalidator.h"
#include "properties/propertyvalue.h"

namespace dizeze {

// A confirmed palette write: equal names and either equal RGB or equal YCbCr tables, since a camera that
// keeps only the YCbCr table gives back a rebuilt RGB table.
bool confirmsWrittenValue(const Palette& readBack, const Palette& written);

} // namespace dizeze

ZAST_EXTERN_PROPERTY_VALUE(dizeze::Palette);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE(dizeze::Palette);
ZAST_EXTERN_VALIDATE_WHAT_IF(dizeze::Palette);
ZAST_EXTERN_TYPED_WRITE(dizeze::Palette);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE(dizeze::Palette);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE_PROGRESS(dizeze::Palette);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE_FILE(dizeze::Palette);
