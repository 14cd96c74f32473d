#include <pybind11/pybind11.h>

#include "python/coremanager.h"
#include "python/moduleinit.h"
#include "pythonversion.h"

// The entry is written out by hand so that the tested interpreter check is the one that runs.
extern "C" PYBIND11_EXPORT PyObject* PyInit_zastpy() {
    static const char* const COMPILED_FOR = PYBIND11_TOSTRING(PY_MAJOR_VERSION) "." PYBIND11_TOSTRING(PY_MINOR_VERSION);
    if (const auto mismatch = python::checkInterpreterVersion(COMPILED_FOR, Py_GetVersion())) {
        PyErr_SetString(PyExc_ImportError, mismatch->c_str());
        return nullptr;
    }
    static PyModuleDef moduleDef{};
    return python::initModule("zastpy", &moduleDef, &python::CoreManager::registerWrapper);
}
