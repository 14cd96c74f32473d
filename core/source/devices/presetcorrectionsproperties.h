#pragma once

// The correction data types as property values and device adapter values; their instances are made in
// presetcorrectionsproperties.cpp.

#include "devices/presetcorrections.h"
#include "properties/properties.h"
#include "properties/propertyadaptervalue.h"
#include "properties/propertyadaptervaluedevice.h"
#include "properties/propertyadaptervaluedeviceprogress.h"
#include "properties/propertyadaptervaluedevicesimple.h"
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
// The GSK table is read and written as one block.
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE_SIMPLE(core::GskTable);

namespace core::presetcorrections {

// [address, address + size - 1], or [address, address] when that would pass 0xFFFFFFFF.
connection::AddressRange blockRange(std::uint32_t address, std::uint32_t size);

// A step "reading {name}" over the range's bytes, the range read as raw elements R, each converted in order;
// the first refused element ends the read. Instances for (NucMatrix, unsigned short), (NucMatrix, short) and
// (SnucMatrix, unsigned short) and (SnucMatrix, short).
template <typename M, typename R>
typename PropertyAdapterValueDeviceProgress<M>::Reader createMatrixReader(
    const connection::AddressRange& range, const std::string& name,
    const std::function<ValueResult<float>(R)>& fromRaw);
// Every element converted first (the first refused one ends the write, nothing sent), then a step
// "writing {name}" over the raw bytes and the raw elements written at the range's first address.
template <typename M, typename R>
typename PropertyAdapterValueDeviceProgress<M>::Writer createMatrixWriter(
    const connection::AddressRange& range, const std::string& name, const std::function<ValueResult<R>(float)>& toRaw);

// The range's scale words decoded in order.
PropertyAdapterValueDeviceProgress<SnucTable>::Reader createSnucTableReader(const connection::AddressRange& range,
                                                                            const std::string& name);
// The step "writing {name}" is opened before the entries are encoded; the first failing entry ends the write.
PropertyAdapterValueDeviceProgress<SnucTable>::Writer createSnucTableWriter(const connection::AddressRange& range,
                                                                            const std::string& name);

} // namespace core::presetcorrections
