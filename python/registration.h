#pragma once

// Declaration helpers for the binding units; pybind11 stays out of every other header.

#include <pybind11/pybind11.h>

#include <functional>
#include <string>
#include <typeinfo>

namespace python {

namespace detail {
// Runs the declaration unless the type is bound already: returns when it is bound under name and
// throws the conflict message when it is bound under another name.
void registerType(const std::type_info& type, const std::string& name, const std::function<void()>& registerFunction);
} // namespace detail

// Declares T once: a repeated declaration under the same Python name is skipped, one under another
// name throws. Errors of the declaration itself leave unchanged.
template <typename T>
void genericRegisterType(const pybind11::module_& /*module*/, const std::string& name,
                         std::function<void()> registerFunction) {
    detail::registerType(typeid(T), name, registerFunction);
}

// A strict Python enumeration over E::Item with a member per row of E::ALL_ITEMS (named by the
// identifier, in key order), exported into the module scope.
template <typename E>
void registerEnum(const pybind11::module_& module, const char* name) {
    genericRegisterType<typename E::Item>(module, std::string(name), [&module, &name]() {
        pybind11::enum_<typename E::Item> binding(module, name);
        for (const auto& [item, row] : E::ALL_ITEMS) {
            binding.value(row.identifier.c_str(), item);
        }
        binding.export_values();
    });
}

} // namespace python
