#include "python/registration.h"

#include <stdexcept>

namespace py = pybind11;

namespace python::detail {

void registerType(const std::type_info& type, const std::string& name, const std::function<void()>& registerFunction) {
    if (const auto* bound = py::detail::get_type_info(type)) {
        const auto boundName = py::handle(reinterpret_cast<PyObject*>(bound->type)).attr("__name__").cast<std::string>();
        if (boundName == name) {
            return;
        }
        throw std::runtime_error(std::string("Type `") + type.name() + "` already registered in pybind as \"" + boundName
                                 + "\", not \"" + name + "\"!");
    }
    registerFunction();
}

void setMissingValueAllocator(const std::type_info& type, void* (*refuse)(std::size_t)) {
    if (auto* bound = py::detail::get_type_info(type)) {
        bound->operator_new = refuse;
    }
}

void throwNotInitialised(const std::type_info& type) {
    std::string name = type.name();
    if (const auto* bound = py::detail::get_type_info(type)) {
        name = bound->type->tp_name;
        name.erase(0, name.rfind('.') + 1);
    }
    throw py::type_error(name + " object is not initialised");
}

} // namespace python::detail
