/*
 * Instantiates the simple device adapters for the listed enumerations and PresetId, and the
 * device-file adapters for PresetId and the SensorCint items.
 */
#include "devices/devicekorcommonproperties.h"

#include "properties/propertyadaptervaluedevicefile_impl.h"
#include "properties/propertyadaptervaluedevicesimple_impl.h"

ZAST_FOR_EACH_DEVICE_SIMPLE_ENUM_ITEM_TYPE(ZAST_INSTANTIATE_SIMPLE_DEVICE_ADAPTER);
ZAST_INSTANTIATE_SIMPLE_DEVICE_ADAPTER(core::PresetId);
ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DEVICE_FILE(core::PresetId);
ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DEVICE_FILE(core::SensorCint::Item);
