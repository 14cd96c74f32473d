#pragma once

// Declaration helpers for the binding units; pybind11 stays out of every other header.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <functional>
#include <string>
#include <typeinfo>

namespace python {

namespace detail {
// Runs the declaration unless the type is bound already: returns when it is bound under name and
// throws the conflict message when it is bound under another name.
void registerType(const std::type_info& type, const std::string& name, const std::function<void()>& registerFunction);

// Makes pybind11's allocation of a missing value call refuse, for the bound type.
void setMissingValueAllocator(const std::type_info& type, void* (*refuse)(std::size_t));
// Throws pybind11::type_error "<name> object is not initialised" for the bound type.
[[noreturn]] void throwNotInitialised(const std::type_info& type);

template <typename T>
void* refuseMissingValue(std::size_t /*size*/) {
    throwNotInitialised(typeid(T));
}
} // namespace detail

// An object made by Cls.__new__ alone, or left so by a refused __setstate__, holds no value, and pybind11 would
// hand raw memory to its methods and to every call it is passed to. Once this ran for the bound type T, each
// such use raises TypeError naming the class instead. Nothing changes for constructed objects: pybind11 asks
// for the missing value only where there is none.
template <typename T>
void refuseUninitialised() {
    detail::setMissingValueAllocator(typeid(T), &detail::refuseMissingValue<T>);
}

// Declares T once: a repeated declaration under the same Python name is skipped, one under another
// name throws. Errors of the declaration itself leave unchanged. Uninitialised objects of T are refused.
template <typename T>
void genericRegisterType(const pybind11::module_& /*module*/, const std::string& name,
                         std::function<void()> registerFunction) {
    detail::registerType(typeid(T), name, registerFunction);
    refuseUninitialised<T>();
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
