#pragma once

#include <functional>

struct _object;
struct PyModuleDef;

namespace pybind11 {
class module_;
}

namespace python {

using ModuleRegistration = std::function<void(const pybind11::module_&)>;

// Creates the extension module from its definition, sets __version__ and runs the registration.
// Gives the new module, or null with ImportError set: "initialization failed" with the Python
// error as its cause, or the what() text of any other standard exception.
_object* initModule(const char* name, PyModuleDef* definition, const ModuleRegistration& registration);

} // namespace python
