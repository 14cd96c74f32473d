/*
 * Names the device value types once, in list macros that apply a given macro X to each type, and
 * runs the extern macros over those lists. The lists nest: the simple enumerations are part of all
 * enumerations, which together with the records make up the value types. The source files run the
 * matching instantiate macros over the same lists, so a type added to a list is declared and
 * instantiated in step. The types named singly at the end have no such link and must be kept equal
 * by hand.
 */
#pragma once

// The enumeration items, preset identities and article numbers as property value types; their instances are
// made in devicekorcommonproperties.cpp, devicekorcommonadapters.cpp, devicekorcommontypedaccess.cpp and, for the
// device-backed adapters, devicekorcommondeviceadapters.cpp.

#include "devices/devicekorcommon.h"
#include "properties/byreferencefunctions.h"
#include "properties/properties.h"
#include "properties/propertyadaptervalue.h"
#include "properties/propertyadaptervaluedevicefile.h"
#include "properties/propertyadaptervaluedevicesimple.h"
#include "properties/propertydependencyvalidator.h"
#include "properties/propertyvalue.h"
#include "properties/propertyvalueenum.h"

#include <vector>

// The enumeration items held by simple device adapters.
#define ZAST_FOR_EACH_DEVICE_SIMPLE_ENUM_ITEM_TYPE(X)                                                                 \
    X(core::PersistenceGroup::Item);                                                                                  \
    X(core::AuxilaryPinTriggerMode::Item);                                                                            \
    X(core::AuxilaryPinTriggerState::Item);                                                                           \
    X(core::VideoFormat::Item);                                                                                       \
    X(core::VideoStandartHdmi::Item);                                                                                 \
    X(core::VideoStandartCvbs::Item);                                                                                 \
    X(core::ImageGenerator::Item);                                                                                    \
    X(core::Plugin::Item);                                                                                            \
    X(core::FirmwareType::Item);                                                                                      \
    X(core::Framerate::Item);                                                                                         \
    X(core::TimeDomainAveraging::Item);                                                                               \
    X(core::InternalShutterState::Item);                                                                              \
    X(core::ShutterUpdateMode::Item);                                                                                 \
    X(core::OnucState::Item);                                                                                         \
    X(core::ImageEqualizationType::Item);                                                                             \
    X(core::MotorFocusMode::Item);                                                                                    \
    X(core::ReticleMode::Item);                                                                                       \
    X(core::SensorCint::Item)

// Every enumeration item type: those of the simple adapters, then the article-number parts and the login role.
#define ZAST_FOR_EACH_DEVICE_ENUM_ITEM_TYPE(X)                                                                        \
    ZAST_FOR_EACH_DEVICE_SIMPLE_ENUM_ITEM_TYPE(X);                                                                    \
    X(core::LoginRole::Item);                                                                                         \
    X(core::Sensor::Item);                                                                                            \
    X(core::Core::Item);                                                                                              \
    X(core::DetectorSensitivity::Item);                                                                               \
    X(core::Focus::Item)

// The value types that are not enumerations. Each entry must reach X as one macro argument: the
// vector passes because its type has no comma outside parentheses, while a type such as a map of
// two parameters would be split and needs an alias. The last entry has no semicolon, because the
// line that uses the list supplies it.
#define ZAST_FOR_EACH_DEVICE_RECORD_TYPE(X)                                                                           \
    X(core::PresetId);                                                                                                \
    X(std::vector<core::PresetId>);                                                                                   \
    X(core::ArticleNumber)

// Enumerations take the enum form of the property value, while the records take the plain form
// below, so a type belongs in just one of the two lists.
ZAST_FOR_EACH_DEVICE_ENUM_ITEM_TYPE(ZAST_EXTERN_PROPERTY_VALUE_ENUM);
// The by-reference validator, transform and device writer are declared for enumerations only; the
// record types get none of them here.
ZAST_FOR_EACH_DEVICE_ENUM_ITEM_TYPE(ZAST_EXTERN_BY_REFERENCE_VALIDATOR);
ZAST_FOR_EACH_DEVICE_ENUM_ITEM_TYPE(ZAST_EXTERN_BY_REFERENCE_TRANSFORM);
ZAST_FOR_EACH_DEVICE_ENUM_ITEM_TYPE(ZAST_EXTERN_BY_REFERENCE_DEVICE_WRITER);
ZAST_FOR_EACH_DEVICE_RECORD_TYPE(ZAST_EXTERN_PROPERTY_VALUE);

// Joins both lists, so a new enumeration or record also reaches the adapters, the what-if
// validation and the typed writes without a further edit.
#define ZAST_FOR_EACH_DEVICE_VALUE_TYPE(X)                                                                            \
    ZAST_FOR_EACH_DEVICE_ENUM_ITEM_TYPE(X);                                                                           \
    ZAST_FOR_EACH_DEVICE_RECORD_TYPE(X)

// The first two of these have their instances in devicekorcommonadapters.cpp, the typed write in
// devicekorcommontypedaccess.cpp.
ZAST_FOR_EACH_DEVICE_VALUE_TYPE(ZAST_EXTERN_PROPERTY_ADAPTER_VALUE);
ZAST_FOR_EACH_DEVICE_VALUE_TYPE(ZAST_EXTERN_VALIDATE_WHAT_IF);
ZAST_FOR_EACH_DEVICE_VALUE_TYPE(ZAST_EXTERN_TYPED_WRITE);

// Covers the simple list only: the login role and the article-number enumerations have value
// adapters but no simple device adapter.
ZAST_FOR_EACH_DEVICE_SIMPLE_ENUM_ITEM_TYPE(ZAST_EXTERN_SIMPLE_DEVICE_ADAPTER);
// PresetId is a record and so cannot stand in the enumeration list; it is named singly here and
// again in devicekorcommondeviceadapters.cpp.
ZAST_EXTERN_SIMPLE_DEVICE_ADAPTER(core::PresetId);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE_FILE(core::PresetId);
// SensorCint items have both kinds of device adapter, the simple one through the list above and
// the device-file one from this line.
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE_FILE(core::SensorCint::Item);
