/*
 * Tells including units that these template instances are generated elsewhere, so that the
 * compiler does not generate them again wherever they are used. The extern lines must follow the
 * headers that declare the templates, and a matching instantiation has to be linked into the
 * program once, or the linker reports undefined symbols.
 */
#pragma once

// The value and adapter instances that the first-family model makes in propertieskor640instances.cpp.

#include "devices/devicekor640.h"
#include "devices/devicekorcommonproperties.h"
#include "devices/propertieskor640.h"
#include "properties/compositerecords.h"
#include "properties/propertyadaptervalue.h"
#include "properties/propertyadaptervaluederived.h"
#include "properties/propertyadaptervaluedevicesimple.h"
#include "properties/propertydependencyvalidator.h"
#include "properties/propertydependencyvalidatorfor2.h"
#include "properties/propertyvalue.h"
#include "devices/videoformatadapterkor.h"

ZAST_EXTERN_PROPERTY_VALUE(core::StatusKor640);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE(core::StatusKor640);
ZAST_EXTERN_VALIDATE_WHAT_IF(core::StatusKor640);
ZAST_EXTERN_SIMPLE_DEVICE_ADAPTER(core::StatusKor640);
ZAST_EXTERN_TYPED_READ(core::StatusKor640);
ZAST_EXTERN_TYPED_WRITE(core::ImageFlip);
ZAST_EXTERN_TYPED_WRITE(core::Conbright);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DERIVED(core::LoginRole::Item);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DERIVED_FROM_1(core::LoginRole::Item, core::StatusKor640);


// These classes still need their definitions from the headers above: extern holds back the
// generated code, not the template itself.
extern template class core::VideoFormatAdapterKor<core::PropertiesKor640>;
extern template class core::PropertyDependencyValidatorFor2<core::Plugin::Item, core::VideoFormat::Item>;
extern template class core::PropertyDependencyValidatorFor2<core::Framerate::Item, core::Framerate::Item>;
extern template class core::PropertyDependencyValidatorFor2<bool, core::Framerate::Item>;
