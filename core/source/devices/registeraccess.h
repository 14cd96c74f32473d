#pragma once

// What the register-backed properties of both camera families share: the access rule over a table of device
// types, the masked and boolean register codecs and the registration of a simple device adapter.

#include "connection/addressrange.h"
#include "properties/device.h"
#include "properties/properties.h"
#include "properties/propertyadapterbase.h"
#include "properties/propertyvalues.h"
#include "properties/result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace core::connection {
class IDeviceInterface;
} // namespace core::connection

namespace core {

template <typename T>
class PropertyValue;

namespace registeraccess {

// The bits a device type stands for in a property's device flags and in its mode flags.
struct DeviceAccessBits {
    DeviceType deviceType;
    std::uint32_t deviceBit;
    std::uint32_t modeBit;
};

// Readable when both read flags hold the type's bits, writable when both write flags do; nothing without a
// type or for a type outside the table.
PropertyAdapterBase::StatusFunction createStatusFunction(std::vector<DeviceAccessBits> table, std::uint32_t readDevice,
                                                         std::uint32_t readMode, std::uint32_t writeDevice,
                                                         std::uint32_t writeMode);

template <typename T>
using Reader = std::function<ValueResult<T>(connection::IDeviceInterface*)>;
template <typename T>
using Writer = std::function<VoidResult(connection::IDeviceInterface*, const T&)>;
template <typename T>
using Transform = std::function<T(const T&, const PropertyValues::Transaction&)>;
// How a family reads the word of a register.
using WordReader = ValueResult<std::uint32_t> (*)(connection::IDeviceInterface*, const connection::AddressRange&);

// The word AND the mask, not shifted.
Reader<unsigned int> createMaskedUnsignedReader(WordReader readWord, const connection::AddressRange& range,
                                                unsigned int mask);
// True when the word AND the mask is not 0.
Reader<bool> createBoolReader(WordReader readWord, const connection::AddressRange& range, unsigned int mask);
// The mask or 0 as the whole word, nothing read first.
Writer<bool> createBoolWriter(const connection::AddressRange& range, unsigned int mask);
// One 32-bit element at the range's first address.
VoidResult writeWord(connection::IDeviceInterface* device, const connection::AddressRange& range, std::uint32_t word);

// The lookups of an enumeration struct E, walked in item order: a device value held by several items decodes
// to the first. Body in devices/registeraccess_impl.h.
template <typename E>
struct EnumTables {
    std::map<typename E::Item, std::string> texts;
    std::map<std::int32_t, typename E::Item> decode;
    std::map<typename E::Item, std::int32_t> encode;
};
template <typename E>
EnumTables<E> buildEnumTables();

// The value with a simple device adapter on the one range, registered together.
// Body in devices/registeraccess_impl.h, for the registering units.
template <typename T>
void addSimpleDeviceAdapter(Properties& model, const std::shared_ptr<PropertyValue<T>>& value, PropertyId propertyId,
                            const PropertyAdapterBase::StatusFunction& statusFunction,
                            const Properties::AdapterTaskCreator& taskCreator, const connection::AddressRange& range, const Reader<T>& reader, const Writer<T>& writer,
                            const Transform<T>& transform);

} // namespace registeraccess
} // namespace core
