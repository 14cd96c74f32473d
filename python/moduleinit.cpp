/*
 * Creates a Python extension module, fills it through the given callback and reports a failed
 * registration as an ImportError.
 */
#include "python/moduleinit.h"

#include "pythonversion.h"

#include <pybind11/pybind11.h>

#include <exception>

namespace py = pybind11;

namespace python {

PyObject* initModule(const char* name, PyModuleDef* definition, const ModuleRegistration& registration) {
    py::detail::get_internals();
    auto module = py::module_::create_extension_module(name, nullptr, definition);
    try {
        module.attr("__version__") = PythonProjectInfo::version;
        registration(module);
        // Hands the module's reference to the caller; the error paths drop it instead.
        return module.release().ptr();
    } catch (py::error_already_set& error) {
        module.release().dec_ref();
        // Must precede raise_from, which takes the pending Python error as the cause.
        error.restore();
        py::raise_from(PyExc_ImportError, "initialization failed");
        return nullptr;
    } catch (const std::exception& error) {
        module.release().dec_ref();
        PyErr_SetString(PyExc_ImportError, error.what());
        return nullptr;
    }
}

} // namespace python
