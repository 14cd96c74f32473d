/*
 * Holds the template bodies declared in registeraccess.h, so a unit that instantiates them for its
 * own types includes this header. The enumeration tables are filled in one pass over the items,
 * and the adapter is built before it is handed to the model with its value.
 */
#pragma once

#include "devices/registeraccess.h"
#include "properties/propertyadaptervaluedevicesimple.h"
#include "properties/propertyvalue.h"

namespace core::registeraccess {

template <typename E>
EnumTables<E> buildEnumTables() {
    EnumTables<E> tables;
    for (const auto& [item, description] : E::ALL_ITEMS) {
        tables.texts.emplace(item, description.displayText);
        // emplace leaves an existing key alone, which is what makes the first item win; assigning
        // through operator[] would let the last one win.
        tables.decode.emplace(description.deviceValue, item);
        tables.encode.emplace(item, description.deviceValue);
    }
    return tables;
}

template <typename T>
void addSimpleDeviceAdapter(Properties& model, const std::shared_ptr<PropertyValue<T>>& value, PropertyId propertyId,
                            const PropertyAdapterBase::StatusFunction& statusFunction,
                            const Properties::AdapterTaskCreator& taskCreator, const connection::AddressRange& range, const Reader<T>& reader, const Writer<T>& writer,
                            const Transform<T>& transform) {
    auto adapter = std::make_shared<PropertyAdapterValueDeviceSimple<T>>(
        propertyId, statusFunction, taskCreator,
        connection::AddressRanges(range), reader, writer, transform);
    model.addValueAdapter(value, adapter);
}

} // namespace core::registeraccess
