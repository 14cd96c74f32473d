#pragma once

// Bodies of the enumeration templates of python::CoreManager: the Python class of an item table, its
// registry entry with the identifier list and the setter that also takes an identifier as text.

#include "properties/utils.h"
#include "python/propertytypes_impl.h"
#include "python/registration.h"

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

namespace python {

namespace detail {

// The item table an enumeration shows Python; the unit that registers the merged tables specialises it.
template <class E>
struct PythonEnumTable {
    static const auto& items() { return E::ALL_ITEMS; }
};

} // namespace detail

template <class E>
typename E::Item CoreManager::stringValueToEnum(const std::string& text) {
    const auto wanted = utils::stringToUpperTrimmed(text);
    for (const auto& [item, row] : detail::PythonEnumTable<E>::items()) {
        if (utils::stringToUpperTrimmed(row.identifier) == wanted) {
            return item;
        }
    }
    throw std::runtime_error("Invalid enum value!");
}

template <class E>
void CoreManager::registerEnumTypeAddToMap(const pybind11::module_& module, const char* name) {
    using Item = typename E::Item;
    const auto& items = detail::PythonEnumTable<E>::items();
    genericRegisterType<Item>(module, name, [&module, name, &items]() {
        pybind11::enum_<Item> binding(module, name);
        for (const auto& [item, row] : items) {
            binding.value(row.identifier.c_str(), item, nullptr);
        }
        binding.export_values();
    });

    const std::type_index key(typeid(Item));
    if (m_typeMap.find(key) != m_typeMap.end()) {
        // Registered before: its entry stays as it is.
        return;
    }
    registerBasicTypeAddToMap<Item>(module, name);
    const auto found = m_typeMap.find(key);
    if (found == m_typeMap.end()) {
        throw std::out_of_range("map::at:  key not found");
    }
    auto& entry = found->second;

    std::vector<std::string> identifiers;
    for (const auto& [item, row] : items) {
        identifiers.push_back(row.identifier);
    }
    entry.description = [previous = entry.description, identifiers](core::PropertyId id,
                                                                     const Transaction& transaction) {
        return utils::format("Values: [{}] | {}", utils::joinStringVector(identifiers, ", "),
                             previous(id, transaction));
    };
    entry.setter = [previous = entry.setter](const pybind11::object& value, core::PropertyId id,
                                             const Transaction& transaction) {
        std::string text;
        try {
            text = value.cast<std::string>();
        } catch (const pybind11::cast_error&) {
            // Not text: a member, or a value that the basic setter refuses.
            previous(value, id, transaction);
            return;
        }
        verifyVoidResult(transaction.setValue<Item>(id, stringValueToEnum<E>(text)));
    };
}

} // namespace python
