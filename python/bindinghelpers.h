#pragma once

// Small pieces shared by the binding units.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace python::binding {

// Throws std::runtime_error "Invalid state!" unless the state has exactly count items.
void requireStateSize(const pybind11::tuple& state, std::size_t count);

// bytes and bytearray as they are, any other sequence of integers 0 to 255 through the list cast.
std::vector<unsigned char> toByteVector(const pybind11::handle& value);

// Text that came from outside bytes (a file, a file name, the camera, the network) as str: read as UTF-8, each
// sequence that is not UTF-8 becoming U+FFFD, so that no getter, text form or state fails on what was stored.
pybind11::str decodedText(std::string_view text);
// None for no text.
pybind11::object decodedTextOrNone(const std::optional<std::string>& text);

} // namespace python::binding
