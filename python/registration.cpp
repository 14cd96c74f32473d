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

} // namespace python::detail
