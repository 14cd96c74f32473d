/*
 * Builds the type-erased functions through which Python reads and writes camera properties, and
 * files them in m_typeMap under the C++ value type. A getter loads a T from the transaction,
 * optionally converts it to R and hands it to Python; the setters go the other way, from Python
 * object to R to T, before they touch the transaction. An empty converter means that T itself is
 * what Python sees. The register functions at the end bundle these functions into one entry per
 * type.
 */
#pragma once

// Bodies of the registry templates of python::CoreManager. Units that instantiate them include
// pybind11's stl.h and stl/filesystem.h for the conversions of pairs, lists and paths.

#include "properties/propertyvaluearithmetic.h"
#include "python/bindinghelpers.h"
#include "python/coremanager.h"
#include "python/resultexit.h"

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace python {

namespace detail {

// The Python object as R; None is refused for every type, also where pybind11 would take it (bool).
// Only the binding's own cast errors become the invalid-type error.
template <class R>
R castValue(const pybind11::object& value, const std::type_info& propertyType) {
    if (value.is_none()) {
        CoreManager::raiseInvalidValueType(propertyType, "None");
    }
    try {
        // The cast stands alone in the try block, and its two error classes need a handler each
        // because neither derives from the other in pybind11.
        return value.cast<R>();
    } catch (const pybind11::cast_error& error) {
        CoreManager::raiseInvalidValueType(propertyType, error.what());
    } catch (const pybind11::reference_cast_error& error) {
        CoreManager::raiseInvalidValueType(propertyType, error.what());
    }
}

// A read value as Python object; text, which the camera sent, by the rule of binding::decodedText.
template <class V>
pybind11::object toPython(V&& value) {
    // Text is kept away from pybind11's own string cast, which decodes strictly as UTF-8 and
    // throws on other bytes.
    if constexpr (std::is_same_v<std::decay_t<V>, std::string>) {
        return binding::decodedText(value);
    } else {
        return pybind11::cast(std::forward<V>(value), pybind11::return_value_policy::move);
    }
}

// Converts in up to two steps. Without a converter R plays no part and the object is cast straight
// to T; with one, the object is cast to R and the converter's result, which can be an error, is
// unwrapped by resultToValue.
template <class T, class R>
T toNative(const pybind11::object& value, const std::type_info& propertyType,
           const std::function<core::ValueResult<T>(const R&)>& converter) {
    if (!converter) {
        return castValue<T>(value, propertyType);
    }
    const R converted = castValue<R>(value, propertyType);
    return resultToValue(converter(converted));
}

} // namespace detail

template <class T, class R>
CoreManager::Getter CoreManager::createGetter(std::function<R(const T&)> converter) {
    return [converter](core::PropertyId id, const Transaction& transaction) -> pybind11::object {
        const auto result = transaction.getValue<T>(id);
        // The result stays in a named local because value may refer into it until the function
        // returns.
        const T& value = loadedValue(result);
        if (!converter) {
            // A copy is passed, since toPython moves from what it is given and value is const.
            return detail::toPython(T(value));
        }
        return detail::toPython(converter(value));
    };
}

template <class T, class R>
CoreManager::Setter CoreManager::createSetter(std::function<core::ValueResult<T>(const R&)> converter) {
    return [converter](const pybind11::object& value, core::PropertyId id, const Transaction& transaction) {
        // The conversion is complete before setValue is called, so an object refused with an
        // exception never reaches the transaction.
        const T native = detail::toNative<T, R>(value, transaction.getPropertyTypeInfo(id), converter);
        verifyVoidResult(transaction.setValue<T>(id, native));
    };
}

template <class T, class R>
CoreManager::SetterAndConfirm CoreManager::createSetterAndConfirm(
    std::function<core::ValueResult<T>(const R&)> converter) {
    return [converter](const pybind11::object& value, core::PropertyId id, const ExclusiveTransaction& transaction) {
        // Same conversion as in createSetter; the exclusive transaction supplies the type
        // information through the properties transaction it holds.
        const T native = detail::toNative<T, R>(
            value, transaction.getPropertiesTransaction().getPropertyTypeInfo(id), converter);
        verifyVoidResult(transaction.setValueAndConfirm<T>(id, native));
    };
}

// The getter gives a list of two values, minimum then maximum, or an empty list when no limits are
// found. An int property limited to 0 and 100 gives [0, 100].
template <class T>
CoreManager::Getter CoreManager::createMinAndMaxValidValuesGetter() {
    return [](core::PropertyId id, const Transaction& transaction) -> pybind11::object {
        std::vector<T> bounds;
        if (const auto* adapter = transaction.getPropertyAdapter(id)) {
            // The value is looked up under the adapter's property id, not under the id passed in.
            const auto* value = transaction.getValuesTransaction().getPropertyValue(adapter->getPropertyId());
            // The cast gives null both for a missing value and for one that is not arithmetic over
            // T, so either leaves the list empty.
            if (const auto* arithmetic = dynamic_cast<const core::PropertyValueArithmetic<T>*>(value)) {
                bounds = {arithmetic->getMinValidValue(), arithmetic->getMaxValidValue()};
            }
        }
        return pybind11::cast(bounds);
    };
}

template <class T>
void CoreManager::registerBasicTypeAddToMap(const pybind11::module_& /*module*/, const std::string& name) {
    Getter range;
    // Decided at compile time, so that PropertyValueArithmetic is not instantiated for types such
    // as std::string; their range getter stays empty.
    if constexpr (std::is_same_v<T, int> || std::is_same_v<T, short> || std::is_same_v<T, unsigned int>
                  || std::is_same_v<T, double> || std::is_same_v<T, float>) {
        range = createMinAndMaxValidValuesGetter<T>();
    }
    m_typeMap.emplace(std::type_index(typeid(T)),
                      PropertyTypeData(name, &CoreManager::describePropertyType,
                                       createGetter<T, T>(std::function<T(const T&)>()), std::move(range),
                                       createSetter<T, T>(std::function<core::ValueResult<T>(const T&)>()),
                                       createSetterAndConfirm<T, T>(std::function<core::ValueResult<T>(const T&)>())));
}

template <class T>
void CoreManager::registerValueAndAddToMap(const pybind11::module_& /*module*/, const char* name, Getter getter,
                                           Setter setter, SetterAndConfirm setterAndConfirm) {
    // The empty Getter takes the place of the range getter: types registered here offer no limits.
    m_typeMap.emplace(std::type_index(typeid(T)),
                      PropertyTypeData(name, &CoreManager::describePropertyType, std::move(getter), Getter(),
                                       std::move(setter), std::move(setterAndConfirm)));
}

} // namespace python
