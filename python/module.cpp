#include <pybind11/pybind11.h>

#include "pythonversion.h"

#include <exception>

namespace py = pybind11;

// The entry is written out by hand so that the tested interpreter check is the one that runs.
extern "C" PYBIND11_EXPORT PyObject* PyInit_zastpy() {
    static const char* const COMPILED_FOR = PYBIND11_TOSTRING(PY_MAJOR_VERSION) "." PYBIND11_TOSTRING(PY_MINOR_VERSION);
    if (const auto mismatch = python::checkInterpreterVersion(COMPILED_FOR, Py_GetVersion())) {
        PyErr_SetString(PyExc_ImportError, mismatch->c_str());
        return nullptr;
    }

    py::detail::get_internals();
    static PyModuleDef moduleDef{};
    auto module = py::module_::create_extension_module("zastpy", nullptr, &moduleDef);
    try {
        module.attr("__version__") = PythonProjectInfo::version;
        return module.release().ptr();
    } catch (py::error_already_set& error) {
        error.restore();
        py::raise_from(PyExc_ImportError, "initialization failed");
        return nullptr;
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_ImportError, error.what());
        return nullptr;
    }
}
