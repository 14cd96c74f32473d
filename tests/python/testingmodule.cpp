// zastpy_testing: reaches what importing zastpy never runs (the unregistered wrappers, the
// conflict paths of the registration helpers and the failure paths of the module init).

#include "devices/deadpixels.h"
#include "devices/devicekorcommon.h"
#include "python/addressrange.h"
#include "python/coremanager.h"
#include "dizeze/coreimage.h"
#include "python/deadpixels.h"
#include "python/image.h"
#include "python/moduleinit.h"
#include "python/propertytypes_impl.h"
#include "python/registration.h"
#include "python/resultexit.h"
#include "python/tablelookup.h"
#include "python/tcsipacket.h"
#include "support/registrytestmodel.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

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

// What the manager's general property paths do with a registry record, by id string.
class PropertyAccess {
public:
    explicit PropertyAccess(std::shared_ptr<core::Properties> properties) : m_properties(std::move(properties)) {}

    std::string describe(const std::string& idString) const {
        const auto transaction = m_properties->createPropertiesTransaction();
        const auto id = idOf(idString);
        return record(transaction, id).description(id, transaction);
    }

    py::object read(const std::string& idString) const {
        const auto transaction = m_properties->createPropertiesTransaction();
        const auto id = idOf(idString);
        return record(transaction, id).getter(id, transaction);
    }

    py::object range(const std::string& idString) const {
        const auto transaction = m_properties->createPropertiesTransaction();
        const auto id = idOf(idString);
        const auto& map = python::CoreManager::getTypeMap();
        const auto found = map.find(std::type_index(transaction.getPropertyTypeInfo(id)));
        if (found == map.end() || !found->second.minAndMaxValidValuesGetter) {
            python::verifyVoidResult(core::VoidResult::createError("Property has no numeric range"));
        }
        return found->second.minAndMaxValidValuesGetter(id, transaction);
    }

    void write(const std::string& idString, const py::object& value) const {
        const auto transaction = m_properties->createPropertiesTransaction();
        const auto id = idOf(idString);
        record(transaction, id).setter(value, id, transaction);
        python::verifyVoidResult(transaction.getLastWriteResult(id));
    }

    void writeConfirmed(const std::string& idString, const py::object& value) const {
        const auto exclusive = m_properties->createConnectionExclusiveTransaction(false);
        const auto id = idOf(idString);
        record(exclusive.getPropertiesTransaction(), id).setterAndConfirm(value, id, exclusive);
    }

private:
    static core::PropertyId idOf(const std::string& idString) {
        return core::PropertyId::getOrCreatePropertyId(idString, "", false);
    }

    static const python::CoreManager::PropertyTypeData& record(const core::Properties::PropertiesTransaction& transaction,
                                                              core::PropertyId id) {
        return python::tableAt(python::CoreManager::getTypeMap(), std::type_index(transaction.getPropertyTypeInfo(id)));
    }

    std::shared_ptr<core::Properties> m_properties;
};

// Script control of one test adapter from Python.
struct AdapterControl {
    std::function<void(const py::object&)> storeValue;
    std::function<void(const py::list&)> scriptReads;
    std::function<void(const std::string&, const std::string&)> storeError;
    std::function<void()> storeEmpty;
    std::function<void(const std::string&)> setWriteResult;
    std::function<py::object()> writtenValues;
    std::function<int()> refreshCount;
};

template <typename T>
AdapterControl controlOf(const std::shared_ptr<testsupport::TestAdapter<T>>& adapter) {
    AdapterControl control;
    control.storeValue = [adapter](const py::object& value) {
        adapter->setRepeatedRead(core::OptionalResult<T>(core::ValueResult<T>(value.cast<T>())));
    };
    control.scriptReads = [adapter](const py::list& values) {
        for (const auto& value : values) {
            adapter->scriptRead(core::OptionalResult<T>(core::ValueResult<T>(value.cast<T>())));
        }
    };
    control.storeError = [adapter](const std::string& general, const std::string& detail) {
        adapter->setRepeatedRead(core::OptionalResult<T>::createError(general, detail));
    };
    control.storeEmpty = [adapter]() { adapter->setRepeatedRead(core::OptionalResult<T>()); };
    control.setWriteResult = [adapter](const std::string& general) {
        adapter->setWriteResult(general.empty() ? core::VoidResult::createOk() : core::VoidResult::createError(general));
    };
    control.writtenValues = [adapter]() { return py::cast(adapter->getWrittenValues()); };
    control.refreshCount = [adapter]() { return adapter->getRefreshCount(); };
    return control;
}

// The registry test model with its controls by id string.
class RegistryModel {
public:
    RegistryModel() {
        using Model = testsupport::RegistryTestModel;
        m_controls = {
            {Model::INT.getIdString(), controlOf(m_model.intAdapter)},
            {Model::UNSIGNED.getIdString(), controlOf(m_model.unsignedAdapter)},
            {Model::DOUBLE.getIdString(), controlOf(m_model.doubleAdapter)},
            {Model::PLAIN_INT.getIdString(), controlOf(m_model.plainIntAdapter)},
            {Model::READ_ONLY_INT.getIdString(), controlOf(m_model.readOnlyIntAdapter)},
            {Model::INACTIVE_INT.getIdString(), controlOf(m_model.inactiveIntAdapter)},
            {Model::BOOL.getIdString(), controlOf(m_model.boolAdapter)},
            {Model::STRING.getIdString(), controlOf(m_model.stringAdapter)},
            {Model::SHORT.getIdString(), controlOf(m_model.shortAdapter)},
            {Model::FLOAT.getIdString(), controlOf(m_model.floatAdapter)},
            {Model::SHORT_PAIR.getIdString(), controlOf(m_model.shortPairAdapter)},
            {Model::FLOAT_PAIR.getIdString(), controlOf(m_model.floatPairAdapter)},
            {Model::PATH.getIdString(), controlOf(m_model.pathAdapter)},
            {Model::FLOATS.getIdString(), controlOf(m_model.floatsAdapter)},
            {Model::PRESET_ID.getIdString(), controlOf(m_model.presetIdAdapter)},
            {Model::PRESET_IDS.getIdString(), controlOf(m_model.presetIdsAdapter)},
        };
    }

    PropertyAccess access() const { return PropertyAccess(m_model.hub); }
    const AdapterControl& control(const std::string& idString) const { return python::tableAt(m_controls, idString); }

private:
    testsupport::RegistryTestModel m_model;
    std::map<std::string, AdapterControl> m_controls;
};

// The registered type name of each native type the registry knows now, by a label of the type.
std::map<std::string, std::string> registeredTypeNames() {
    const std::vector<std::pair<std::string, std::type_index>> types{
        {"int", typeid(int)},
        {"short", typeid(short)},
        {"unsigned int", typeid(unsigned int)},
        {"bool", typeid(bool)},
        {"double", typeid(double)},
        {"float", typeid(float)},
        {"std::string", typeid(std::string)},
        {"std::pair<short, short>", typeid(std::pair<short, short>)},
        {"std::pair<float, float>", typeid(std::pair<float, float>)},
        {"std::filesystem::path", typeid(std::filesystem::path)},
        {"std::vector<float>", typeid(std::vector<float>)},
        {"core::PresetId", typeid(core::PresetId)},
        {"std::vector<core::PresetId>", typeid(std::vector<core::PresetId>)},
        {"core::Lens::Item", typeid(core::Lens::Item)},
        {"core::LensVariant::Item", typeid(core::LensVariant::Item)},
        {"core::PresetVersion::Item", typeid(core::PresetVersion::Item)},
        {"core::Range::Item", typeid(core::Range::Item)},
    };
    std::map<std::string, std::string> names;
    for (const auto& [label, type] : types) {
        const auto found = python::CoreManager::getTypeMap().find(type);
        if (found != python::CoreManager::getTypeMap().end()) {
            names[label] = found->second.typeName;
        }
    }
    return names;
}

} // namespace

PYBIND11_MODULE(zastpy_testing, module) {
    // Classes shared with the module come from its own binding.
    py::module_::import("zastpy");
    // Fills this module's own copy of the registry; the classes are zastpy's already.
    python::CoreManager::registerPropertyReturnTypes(module);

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

    // A captured image with every field set, native-only ones included.
    module.def("makeCapturedImage", []() {
        auto image = std::make_shared<dizeze::CoreImage>();
        image->width = 4;
        image->height = 3;
        for (std::uint16_t i = 0; i < 12; ++i) {
            image->data.push_back(static_cast<std::uint16_t>(1000 + i));
        }
        image->timestamp = 1765000000123ULL;
        image->sensorName = "KOR640";
        image->sensorSerial = "S-17";
        image->sensorSerialNumber = {1, 2, 3};
        image->sensorFrameRate = 30.0;
        image->sensorHorizontalFlip = true;
        image->fpaTemperature = 31.5;
        image->shutterTemperature = std::numeric_limits<double>::quiet_NaN();
        image->fpgaTemperature = 45.25;
        image->sensorGain = 1.44;
        image->sensorInterline = 5;
        image->sensorInterframe = 6;
        image->sensorGfid = 7;
        image->sensorGsk = 8;
        image->sensorVoff1 = 9;
        image->sensorVoff2 = 10;
        image->sensorTSensitivity = true;
        return python::Image(image);
    });
    module.def("nativeOnlyFields", [](const python::Image& image) {
        return py::make_tuple(image.getSensorGain(), image.getSensorInterline(), image.getSensorInterframe(),
                              image.getSensorGfid(), image.getSensorGsk(), image.getSensorVoff1(),
                              image.getSensorVoff2(), image.getSensorTSensitivity());
    });
    module.def("registeredTypeNames", &registeredTypeNames);
    module.def("registryRegistersAgain", [module]() {
        // A record for a registered type under another name, with other functions, is dropped.
        python::CoreManager::registerBasicTypeAddToMap<float>(module, "another");
        python::CoreManager::registerValueAndAddToMap<int>(module, "another", nullptr, nullptr, nullptr);
    });
    py::class_<PropertyAccess>(module, "PropertyAccess")
        .def("describe", &PropertyAccess::describe)
        .def("read", &PropertyAccess::read)
        .def("range", &PropertyAccess::range)
        .def("write", &PropertyAccess::write)
        .def("writeConfirmed", &PropertyAccess::writeConfirmed);
    py::class_<RegistryModel>(module, "RegistryModel")
        .def(py::init<>())
        .def("access", &RegistryModel::access)
        .def("storeValue", [](const RegistryModel& self, const std::string& id, const py::object& value) {
            self.control(id).storeValue(value);
        })
        .def("scriptReads", [](const RegistryModel& self, const std::string& id, const py::list& values) {
            self.control(id).scriptReads(values);
        })
        .def("storeError", [](const RegistryModel& self, const std::string& id, const std::string& general,
                              const std::string& detail) { self.control(id).storeError(general, detail); })
        .def("storeEmpty", [](const RegistryModel& self, const std::string& id) { self.control(id).storeEmpty(); })
        .def("setWriteResult", [](const RegistryModel& self, const std::string& id, const std::string& general) {
            self.control(id).setWriteResult(general);
        })
        .def("writtenValues", [](const RegistryModel& self, const std::string& id) {
            return self.control(id).writtenValues();
        })
        .def("refreshCount", [](const RegistryModel& self, const std::string& id) {
            return self.control(id).refreshCount();
        });
}
