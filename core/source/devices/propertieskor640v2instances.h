/*
 * Declares the template instances for StatusKor640V2 and the video-format adapter of
 * PropertiesKor640V2 as extern, so that a source file which includes them links to shared
 * instances instead of building its own.
 */
#pragma once

// The value and adapter instances that the second-revision model makes in propertieskor640v2instances.cpp.

#include "devices/devicekor640v2.h"
#include "devices/devicekorcommonproperties.h"
#include "devices/propertieskor640v2.h"
#include "properties/propertyadaptervalue.h"
#include "properties/propertyadaptervaluederived.h"
#include "properties/propertyadaptervaluedevicesimple.h"
#include "properties/propertydependencyvalidator.h"
#include "properties/propertyvalue.h"
#include "devices/videoformatadapterkor.h"

ZAST_EXTERN_PROPERTY_VALUE(core::StatusKor640V2);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE(core::StatusKor640V2);
ZAST_EXTERN_VALIDATE_WHAT_IF(core::StatusKor640V2);
ZAST_EXTERN_SIMPLE_DEVICE_ADAPTER(core::StatusKor640V2);
ZAST_EXTERN_TYPED_READ(core::StatusKor640V2);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DERIVED_FROM_1(core::LoginRole::Item, core::StatusKor640V2);

// The matching explicit instantiation must exist once in the program, or code that uses the
// adapter fails to link.
extern template class core::VideoFormatAdapterKor<core::PropertiesKor640V2>;
