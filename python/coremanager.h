#pragma once

namespace pybind11 {
class module_;
}

namespace python {

// The scripting class of the module.
class CoreManager {
public:
    // Registers every Python type of the module, in its fixed order.
    static void registerWrapper(const pybind11::module_& module);
};

} // namespace python
