#pragma once

// Small pieces shared by the binding units.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <vector>

namespace python::binding {

// Throws std::runtime_error "Invalid state!" unless the state has exactly count items.
void requireStateSize(const pybind11::tuple& state, std::size_t count);

// bytes and bytearray as they are, any other sequence of integers 0 to 255 through the list cast.
std::vector<unsigned char> toByteVector(const pybind11::handle& value);

} // namespace python::binding
