/*
 * Declares the family's template instances as extern, so that units including it reuse the copies
 * compiled once in the source file instead of generating their own. A new instance needs a line in
 * both places: the extern line alone leaves the linker without a definition, and the definition
 * alone lets other units instantiate it again.
 */
#pragma once

// The value and adapter instances that the second-family model makes in propertiespex1280instances.cpp.

#include "devices/devicekorcommonproperties.h"
#include "devices/devicepex1280.h"
#include "devices/devicepex1280properties.h"
#include "devices/presetcorrectionsproperties.h"
#include "devices/propertiespex1280.h"
#include "devices/videoformatadapterkor.h"
#include "properties/propertyadaptervalue.h"
#include "properties/propertyadaptervaluederived.h"
#include "properties/propertyadaptervaluedevicefile.h"
#include "properties/propertyadaptervaluedevicesimple.h"
#include "properties/propertydependencyvalidator.h"
#include "properties/propertydependencyvalidatorfor2.h"
#include "properties/propertyvalue.h"
#include "properties/propertyvalueenum.h"

ZAST_EXTERN_PROPERTY_VALUE(core::StatusPex1280);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE(core::StatusPex1280);
ZAST_EXTERN_VALIDATE_WHAT_IF(core::StatusPex1280);
ZAST_EXTERN_SIMPLE_DEVICE_ADAPTER(core::StatusPex1280);
ZAST_EXTERN_TYPED_READ(core::StatusPex1280);
ZAST_FOR_EACH_PRESET_CORRECTION_TYPE(ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE_FILE);
// Made with the first family's instances.
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DERIVED(core::LoginRole::Item);
// Only the part tied to StatusPex1280 is made by this family; it goes with the LoginRole instance
// declared above.
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DERIVED_FROM_1(core::LoginRole::Item, core::StatusPex1280);

// Made with the first family's instances.
extern template class core::PropertyDependencyValidatorFor2<core::Plugin::Item, core::VideoFormat::Item>;
// Defined in this family's own source file, unlike the validator above.
extern template class core::VideoFormatAdapterKor<core::PropertiesPex1280>;
