// zastpy_testing: reaches what importing zastpy never runs (the unregistered wrappers, the
// conflict paths of the registration helpers and the failure paths of the module init).

#include "devices/deadpixels.h"
#include "python/addressrange.h"
#include "python/deadpixels.h"
#include "python/moduleinit.h"
#include "python/registration.h"
#include "python/tcsipacket.h"

#include <pybind11/pybind11.h>

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace py = pybind11;

namespace {

struct CountedType {};
struct BrokenType {};

int countedDeclarations = 0;

void registerCounted(const py::module_& module, const std::string& name) {
    python::genericRegisterType<CountedType>(module, name, [&module, &name]() {
        ++countedDeclarations;
        py::class_<CountedType>(module, name.c_str()).def(py::init<>());
    });
}

// Binds its class and then fails, as a declaration that breaks halfway.
void registerBroken(const py::module_& module) {
    python::genericRegisterType<BrokenType>(module, "Broken", [&module]() {
        py::class_<BrokenType>(module, "Broken");
        throw std::runtime_error("declaration failed halfway");
    });
}

[[noreturn]] void throwNative(const std::string& kind) {
    if (kind == "runtime_error") {
        throw std::runtime_error("runtime");
    }
    if (kind == "out_of_range") {
        throw std::out_of_range("out of range");
    }
    if (kind == "invalid_argument") {
        throw std::invalid_argument("invalid argument");
    }
    if (kind == "bad_optional_access") {
        std::optional<int> empty;
        static_cast<void>(empty.value());
    }
    if (kind == "bad_function_call") {
        std::function<void()> empty;
        empty();
    }
    if (kind == "bad_variant_access") {
        std::variant<int, double> value = 1;
        static_cast<void>(std::get<double>(value));
    }
    throw std::logic_error("unknown kind: " + kind);
}

// Runs the module init with a registration of the given kind; module definitions must outlive their modules.
py::object runInit(const std::string& kind) {
    static std::deque<PyModuleDef> definitions;
    python::ModuleRegistration registration;
    if (kind == "python_error") {
        registration = [](const py::module_&) { py::module_::import("zastpy_testing_no_such_module"); };
    } else if (kind == "std_exception") {
        registration = [](const py::module_&) { throw std::logic_error("registration failed"); };
    } else if (kind == "conflict") {
        // python::DeadPixels is bound by zastpy as "DeadPixels".
        registration = [](const py::module_& module) {
            python::genericRegisterType<python::DeadPixels>(module, "DeadPixelMap", []() {});
        };
    } else if (kind == "ok") {
        registration = [](const py::module_& module) { module.attr("registered") = true; };
    } else {
        throw std::invalid_argument("unknown kind: " + kind);
    }
    PyObject* created = python::initModule("zastpy_init_probe", &definitions.emplace_back(), registration);
    if (created == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(created);
}

} // namespace

PYBIND11_MODULE(zastpy_testing, module) {
    // Classes shared with the module come from its own binding.
    py::module_::import("zastpy");

    python::AddressRange::registerWrapper(module);
    python::TCSIPacket::registerWrapper(module);

    module.def("makeAddressRange", [](std::uint32_t first, std::uint32_t last) {
        return python::AddressRange(core::connection::AddressRange{first, last});
    });
    module.def("makeDeadPixels", [](std::int32_t width, std::int32_t height) {
        return python::DeadPixels(core::DeadPixels(core::Size{width, height}));
    });
    module.def("registerCounted", [module](const std::string& name) { registerCounted(module, name); });
    module.def("countedDeclarations", []() { return countedDeclarations; });
    module.def("registerBroken", [module]() { registerBroken(module); });
    module.def("throwNative", &throwNative);
    module.def("runInit", &runInit);
}
