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

// What guardBoundType does, for the bound type; nothing when the type is not bound.
void guardBoundType(const std::type_info& type, void* (*refuse)(std::size_t));
// Throws pybind11::type_error "<name> object is not initialised" for the bound type.
[[noreturn]] void throwNotInitialised(const std::type_info& type);

template <typename T>
void* refuseMissingValue(std::size_t /*size*/) {
    throwNotInitialised(typeid(T));
}
} // namespace detail

// Makes every standard use of the bound type T end in a Python exception where pybind11 alone would crash:
// - An object made by Cls.__new__ alone, or left so by a refused __setstate__, holds no value, and pybind11 would
//   hand raw memory to its methods and to every call it is passed to; each such use raises TypeError naming the
//   class instead. pybind11 asks for the missing value only where there is none.
// - A method called unbound with a self that is not of its class (None, a number, another class's object) raises
//   pybind11's TypeError for arguments that fit no overload, also where the self is a pointer or a plain object.
// - Pickling with protocols 0 and 1 takes the form of protocol 2, and the older reductions behind
//   object.__reduce__ raise TypeError; their path through pybind11's common base aborted the interpreter.
// Protocols 2 to 5, copy and constructed objects stay as they are.
template <typename T>
void guardBoundType() {
    detail::guardBoundType(typeid(T), &detail::refuseMissingValue<T>);
}

// Declares T once: a repeated declaration under the same Python name is skipped, one under another
// name throws. Errors of the declaration itself leave unchanged. Then guards T (guardBoundType).
template <typename T>
void genericRegisterType(const pybind11::module_& /*module*/, const std::string& name,
                         std::function<void()> registerFunction) {
    detail::registerType(typeid(T), name, registerFunction);
    guardBoundType<T>();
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
