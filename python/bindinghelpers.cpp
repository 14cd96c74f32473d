/*
 * Checks pickled state and converts bytes and text between Python and C++ for the binding code.
 */
#include "python/bindinghelpers.h"

#include <pybind11/stl.h>

#include <stdexcept>

namespace py = pybind11;

namespace python::binding {

void requireStateSize(const py::tuple& state, std::size_t count) {
    if (state.size() != count) {
        throw std::runtime_error("Invalid state!");
    }
}

// The two byte types are copied as one block. Anything else goes through the pybind11 list cast,
// which converts item by item and throws when an item does not fit.
std::vector<unsigned char> toByteVector(const py::handle& value) {
    if (PyBytes_Check(value.ptr())) {
        const auto* begin = reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING(value.ptr()));
        return {begin, begin + PyBytes_GET_SIZE(value.ptr())};
    }
    if (PyByteArray_Check(value.ptr())) {
        const auto* begin = reinterpret_cast<const unsigned char*>(PyByteArray_AS_STRING(value.ptr()));
        return {begin, begin + PyByteArray_GET_SIZE(value.ptr())};
    }
    return value.cast<std::vector<unsigned char>>();
}

py::str decodedText(std::string_view text) {
    PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (decoded == nullptr) {
        throw py::error_already_set();
    }
    // The decoder returns a new reference; stealing it passes ownership on without a second count,
    // which would leak the string.
    return py::reinterpret_steal<py::str>(decoded);
}

py::object decodedTextOrNone(const std::optional<std::string>& text) {
    if (!text) {
        return py::none();
    }
    return decodedText(std::string_view(*text));
}

} // namespace python::binding
