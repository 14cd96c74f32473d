// zastpy_testing: reaches what importing zastpy never runs (the unregistered wrappers, the
// conflict paths of the registration helpers and the failure paths of the module init).

#include "devices/deadpixels.h"
#include "devices/deadpixelsproperties.h"
#include "devices/devicekorcommon.h"
#include "devices/framevalueproperties.h"
#include "devices/devicekorcommonproperties.h"
#include "devices/devicepex1280properties.h"
#include "devices/paletteproperties.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640v2.h"
#include "devices/propertiespex1280.h"
#include "devices/propertyidlist.h"
#include "dizeze/coreimage.h"
#include "properties/propertiestypedaccess_impl.h"
#include "properties/propertyadaptervalue_impl.h"
#include "properties/propertydependencyvalidator_impl.h"
#include "properties/propertyvalue_impl.h"
#include "python/addressrange.h"
#include "python/coremanager.h"
#include "python/deadpixels.h"
#include "python/enumpropertytypes_impl.h"
#include "python/image.h"
#include "python/imagedata.h"
#include "python/moduleinit.h"
#include "python/palette.h"
#include "python/propertytypes_impl.h"
#include "python/pythonutils.h"
#include "python/registration.h"
#include "python/resultexit.h"
#include "python/tablelookup.h"
#include "python/tcsipacket.h"
#include "properties/logging.h"
#include "python/thermalcoretargetproperties.h"
#include "python/videorecorder.h"
#include "support/kor640link.h"
#include "support/recordinglogsink.h"
#include "support/scripteddatalink.h"
#include "support/registrytestmodel.h"
#include "support/testmodel.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <chrono>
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

namespace testvalues {

// A value type of the tests' own; the test module registers it with converters from and to an int.
struct Reading {
    // Holds the number from Python unscaled: 7 becomes tenths 7 and is read back as 7.
    int tenths = 0;
    bool operator==(const Reading&) const = default;
};

// An item table with one identifier twice.
struct DuplicateIdentifiers {
    // Has the two members the enum registration uses, Item and ALL_ITEMS, so it can be passed
    // where the core's own item tables go.
    enum class Item : std::int32_t { FIRST = 0, SECOND = 1 };
    static const std::map<Item, core::EnumValueDescription> ALL_ITEMS;
};

// The items and their display texts differ and just the identifier repeats, so a refusal can have
// no other cause. The "duplicate_identifiers" kind of runInit registers this table.
const std::map<DuplicateIdentifiers::Item, core::EnumValueDescription> DuplicateIdentifiers::ALL_ITEMS{
    {Item::FIRST, {"First", "SAME"}},
    {Item::SECOND, {"Second", "SAME"}},
};

} // namespace testvalues

// Both test types get the same four instantiations, from the templates of the included _impl
// headers. They stand at global scope, which is why the types are written with their namespace.
ZAST_INSTANTIATE_PROPERTY_VALUE(testvalues::DuplicateIdentifiers::Item);
ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE(testvalues::DuplicateIdentifiers::Item);
ZAST_INSTANTIATE_TYPED_WRITE(testvalues::DuplicateIdentifiers::Item);
ZAST_INSTANTIATE_VALIDATE_WHAT_IF(testvalues::DuplicateIdentifiers::Item);
ZAST_INSTANTIATE_PROPERTY_VALUE(testvalues::Reading);
ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE(testvalues::Reading);
ZAST_INSTANTIATE_TYPED_WRITE(testvalues::Reading);
ZAST_INSTANTIATE_VALIDATE_WHAT_IF(testvalues::Reading);

namespace {

using testvalues::Reading;

// Created while the module is being loaded. PropertyAccess later builds its id from the same
// string and so arrives at the same property.
const core::PropertyId READING_ID = core::PropertyId::getOrCreatePropertyId("REGISTRY_READING", "", false);

// Negative numbers fail as a result, 13 throws an error of its own kind.
core::ValueResult<Reading> readingFromInt(const int& value) {
    // For example -1 gives an error result with the detail "value: -1", while 0 is still a valid
    // reading.
    if (value < 0) {
        return core::ValueResult<Reading>::createError("Negative reading!", utils::format("value: {}", value));
    }
    // Leaves by an exception instead of an error result, so the setters are also met by a
    // converter that throws.
    if (value == 13) {
        throw std::overflow_error("unlucky reading");
    }
    return Reading{value};
}

void registerReading(const py::module_& module) {
    using Manager = python::CoreManager;
    // One converter serves the plain and the confirmed setter, so both refuse -1 and throw at 13
    // in the same way.
    const std::function<core::ValueResult<Reading>(const int&)> fromInt = &readingFromInt;
    Manager::registerValueAndAddToMap<Reading>(
        module, "Reading", Manager::createGetter<Reading, int>([](const Reading& reading) { return reading.tenths; }),
        Manager::createSetter<Reading, int>(fromInt), Manager::createSetterAndConfirm<Reading, int>(fromInt));
}

// pybind11 binds a C++ type once, so each scenario has a type of its own and one test cannot spoil
// the next.
struct CountedType {};
struct BrokenType {};
struct UnguardedType {};

// Nothing resets this counter, so a test has to compare its values before and after a
// registration.
int countedDeclarations = 0;

// The declaration holds module and name by reference and must therefore run within this call. The
// counter shows whether the helper ran it or found the type registered already.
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
        // Thrown after py::class_ has put the class into the module, so the helper has to deal
        // with a registration that is half done.
        throw std::runtime_error("declaration failed halfway");
    });
}

// Fulfils noreturn on each path: a known kind throws in its branch, and anything else reaches the
// throw at the end.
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
        // This branch and the next two let the library throw by itself: value() of an empty
        // optional, a call of an empty function, and std::get for a type the variant does not
        // hold. The casts to void keep the unused results from causing warnings.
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
    // The kind is part of the text, so a misspelt name in a test can be told from an expected
    // error.
    throw std::logic_error("unknown kind: " + kind);
}

// Runs the module init with a registration of the given kind; module definitions must outlive their modules.
py::object runInit(const std::string& kind) {
    // A deque does not move its elements when it grows at the end, so the address given to an
    // earlier module stays valid. A vector would move them on growing. Being static, the
    // definitions also outlive this call.
    static std::deque<PyModuleDef> definitions;
    python::ModuleRegistration registration;
    if (kind == "python_error") {
        // The failed import raises a Python exception inside the registration, as opposed to the
        // C++ exception of the next kind.
        registration = [](const py::module_&) { py::module_::import("zastpy_testing_no_such_module"); };
    } else if (kind == "std_exception") {
        registration = [](const py::module_&) { throw std::logic_error("registration failed"); };
    } else if (kind == "conflict") {
        // python::DeadPixels is bound by zastpy as "DeadPixels".
        registration = [](const py::module_& module) {
            // The name differs from the one the type already has, and the declaration binds
            // nothing, so the outcome is the helper's alone.
            python::genericRegisterType<python::DeadPixels>(module, "DeadPixelMap", []() {});
        };
    } else if (kind == "duplicate_identifiers") {
        registration = [](const py::module_& module) {
            // Reaches the registration helper with the table whose two items share the identifier
            // "SAME".
            python::CoreManager::registerEnumTypeAddToMap<testvalues::DuplicateIdentifiers>(module, "Duplicates");
        };
    } else if (kind == "unguarded") {
        // Methods of which pybind11 holds no record, as its internals would leave them once they change.
        registration = [](const py::module_& module) {
            python::genericRegisterType<UnguardedType>(module, "Unguarded", [&module]() {
                py::class_<UnguardedType> binding(module, "Unguarded");
                // A lambda from eval is an ordinary Python function. It takes any arguments and
                // returns an empty tuple, so a call to it would not fail by itself.
                const auto function = py::module_::import("builtins").attr("eval")("lambda self, *args: ()");
                binding.attr("size") = function;
                binding.attr("__reduce_ex__") = function;
            });
        };
    } else if (kind == "ok") {
        // The attribute is the visible proof that the registration ran on the module that is
        // returned.
        registration = [](const py::module_& module) { module.attr("registered") = true; };
    } else {
        // Thrown before a definition is added, so a wrong kind leaves nothing behind.
        throw std::invalid_argument("unknown kind: " + kind);
    }
    // Follows the convention of a Python init function: null means that a Python error is pending.
    // error_already_set picks that error up and carries it on to the caller.
    PyObject* created = python::initModule("zastpy_init_probe", &definitions.emplace_back(), registration);
    if (created == nullptr) {
        throw py::error_already_set();
    }
    // Takes over the reference that initModule returned; borrowing here would add a second one
    // that nobody releases.
    return py::reinterpret_steal<py::object>(created);
}

// What the manager's general property paths do with a registry record, by id string.
class PropertyAccess {
public:
    // Each call below opens its own transaction, turns the text into an id, looks up the registry
    // record by the property's C++ type and calls the matching function of that record. The shared
    // pointer keeps the model alive for as long as Python holds this object.
    explicit PropertyAccess(std::shared_ptr<core::Properties> properties) : m_properties(std::move(properties)) {}

    // The id and the transaction are passed on together, since the description is made for the
    // property as this transaction sees it.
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
        // Looks the type up itself instead of using record(): a type without an entry and an entry
        // without a range function are to give the same error. The code after the check relies on
        // verifyVoidResult throwing for an error result, as found may be the end of the map.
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
        // The setter's call returns no outcome here, so the result of the write is fetched from
        // the same transaction afterwards, while that is still open. An error result then becomes
        // an exception.
        record(transaction, id).setter(value, id, transaction);
        python::verifyVoidResult(transaction.getLastWriteResult(id));
    }

    void writeConfirmed(const std::string& idString, const py::object& value) const {
        // The confirmed path needs an exclusive transaction and takes the type from the ordinary
        // transaction inside it. No result is fetched afterwards, unlike in write().
        const auto exclusive = m_properties->createConnectionExclusiveTransaction(false);
        const auto id = idOf(idString);
        record(exclusive.getPropertiesTransaction(), id).setterAndConfirm(value, id, exclusive);
    }

private:
    // Finds the id by its text or creates it, so a misspelt text is not refused here but has to
    // show up in the lookups that follow.
    static core::PropertyId idOf(const std::string& idString) {
        return core::PropertyId::getOrCreatePropertyId(idString, "", false);
    }

    static const python::CoreManager::PropertyTypeData& record(const core::Properties::PropertiesTransaction& transaction,
                                                              core::PropertyId id) {
        // The key is the type the property has in this model, so two properties of the same C++
        // type share one record.
        return python::tableAt(python::CoreManager::getTypeMap(), std::type_index(transaction.getPropertyTypeInfo(id)));
    }

    std::shared_ptr<core::Properties> m_properties;
};

// Script control of one test adapter from Python.
struct AdapterControl {
    // The functions hide the adapter's value type, so adapters of quite different types fit into
    // one map. Python values go in and out through TestForm of that type, and controlOf fills the
    // fields.
    std::function<void(const py::object&)> storeValue;
    std::function<void(const py::list&)> scriptReads;
    std::function<void(const std::string&, const std::string&)> storeError;
    std::function<void()> storeEmpty;
    std::function<void(const std::string&)> setWriteResult;
    std::function<py::object()> writtenValues;
    // Counts the writes without converting the values, so it also works where a conversion to
    // Python would fail.
    std::function<std::size_t()> writeCount;
    std::function<int()> refreshCount;
};

// The general form leaves the conversion to pybind11. The specialisations below serve types whose
// test form is to differ from what the registry's own converters give.
template <typename T>
struct TestForm {
    static T fromPython(const py::object& value) { return value.cast<T>(); }
    static py::object toPython(const T& value) { return py::cast(value); }
};

// Components of an article number as text; a (text, message) tuple fails the frame-rate component.
template <>
struct TestForm<Reading> {
    // Builds the value directly and bypasses readingFromInt, so a test can let the adapter deliver
    // -1 or 13, which a write from Python would refuse.
    static Reading fromPython(const py::object& value) { return Reading{value.cast<int>()}; }
    static py::object toPython(const Reading& value) { return py::cast(value.tenths); }
};

template <>
struct TestForm<core::ArticleNumber> {
    static core::ArticleNumber fromPython(const py::object& value) {
        if (py::isinstance<py::tuple>(value)) {
            // Calls itself with the first element to parse the text and then replaces the frame
            // rate by an error with the second element as its message. The other components stay
            // as parsed, so one failed component can be tested among good ones.
            auto number = fromPython(value.cast<py::tuple>()[0]);
            number.framerate = core::ValueResult<core::Framerate::Item>::createError(
                value.cast<py::tuple>()[1].cast<std::string>(), "set by the test");
            return number;
        }
        return python::resultToValue(core::ArticleNumber::createFromString(value.cast<std::string>()));
    }
    static py::object toPython(const core::ArticleNumber& value) { return py::cast(python::resultToValue(value.toString())); }
};

template <>
struct TestForm<core::Version> {
    static core::Version fromPython(const py::object& value) {
        // The array conversion wants exactly three numbers. The two directions differ: (1, 2, 3)
        // goes in, and the version's text comes out.
        const auto parts = value.cast<std::array<std::uint32_t, 3>>();
        return core::Version(parts[0], parts[1], parts[2]);
    }
    static py::object toPython(const core::Version& value) { return py::cast(value.toString()); }
};

// Microseconds since 1970, or the special value's text.
template <>
struct TestForm<boost::posix_time::ptime> {
    // The zero point for both directions, so a value written as a number of microseconds reads
    // back as the same number.
    static boost::posix_time::ptime epoch() { return boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1)); }
    static boost::posix_time::ptime fromPython(const py::object& value) {
        // Text stands for the special values: the two infinities by their names, and any other
        // text for not_a_date_time.
        if (py::isinstance<py::str>(value)) {
            const auto text = value.cast<std::string>();
            if (text == "+infinity") {
                return boost::posix_time::ptime(boost::posix_time::pos_infin);
            }
            if (text == "-infinity") {
                return boost::posix_time::ptime(boost::posix_time::neg_infin);
            }
            return boost::posix_time::ptime(boost::posix_time::not_a_date_time);
        }
        return epoch() + boost::posix_time::microseconds(value.cast<std::int64_t>());
    }
    static py::object toPython(const boost::posix_time::ptime& value) {
        // A special value has no distance from the epoch that could be counted, so it leaves as
        // Boost's text. For the infinities this is the same text that fromPython accepts. One
        // second past the epoch leaves as 1000000.
        if (value.is_special()) {
            return py::cast(boost::posix_time::to_simple_string(value));
        }
        return py::cast((value - epoch()).total_microseconds());
    }
};

// The correction data as its list of values.
template <typename T>
struct ValuesForm {
    // The container type is taken from the member itself, so the three types below may hold
    // different containers. What is required is a member named values and a constructor that takes
    // it.
    static T fromPython(const py::object& value) { return T(value.cast<decltype(T::values)>()); }
    static py::object toPython(const T& value) { return py::cast(value.values); }
};

// Inheriting is enough, as both conversions come from ValuesForm; the specialisation only replaces
// the general form.
template <>
struct TestForm<core::NucMatrix> : ValuesForm<core::NucMatrix> {};
template <>
struct TestForm<core::SnucMatrix> : ValuesForm<core::SnucMatrix> {};
template <>
struct TestForm<core::GskTable> : ValuesForm<core::GskTable> {};

template <>
struct TestForm<core::SnucTable> {
    // Takes pairs of floats by name instead of the type of values, so this table has its own form
    // rather than ValuesForm.
    static core::SnucTable fromPython(const py::object& value) {
        return core::SnucTable(value.cast<std::vector<std::pair<float, float>>>());
    }
    static py::object toPython(const core::SnucTable& value) { return py::cast(value.values); }
};

template <>
struct TestForm<dizeze::Palette> {
    // Goes through the Python wrapper class in both directions, so tests hand over and receive the
    // same palette objects a script would.
    static dizeze::Palette fromPython(const py::object& value) { return value.cast<python::Palette>().paletteData(); }
    static py::object toPython(const dizeze::Palette& value) { return py::cast(python::Palette(value)); }
};

// (type number, bytes)
template <>
struct TestForm<core::ImageData> {
    static core::ImageData fromPython(const py::object& value) {
        const auto parts = value.cast<py::tuple>();
        // pybind11 copies a bytes object into the string byte by byte without decoding, so zeros
        // and bytes above 127 survive.
        const auto bytes = parts[1].cast<std::string>();
        // The number is cast without a check, so a test can also store a type number that has no
        // enumerator.
        return core::ImageData{static_cast<core::ImageData::Type>(parts[0].cast<std::uint32_t>()),
                               std::vector<unsigned char>(bytes.begin(), bytes.end())};
    }
    static py::object toPython(const core::ImageData& value) {
        // The length is given explicitly; without it the data would end at the first zero byte.
        return py::make_tuple(static_cast<std::uint32_t>(value.type),
                              py::bytes(reinterpret_cast<const char*>(value.data.data()), value.data.size()));
    }
};

template <>
struct TestForm<core::DeadPixels> {
    // Unwraps the core's map from the Python class, and toPython wraps it again, so tests work
    // with the bound class in both directions.
    static core::DeadPixels fromPython(const py::object& value) {
        return value.cast<python::DeadPixels>().getDeadPixels();
    }
    static py::object toPython(const core::DeadPixels& value) { return py::cast(python::DeadPixels(value)); }
};

// (row, column) tuples, 0-based.
template <>
struct TestForm<std::vector<core::PixelCoordinates>> {
    static std::vector<core::PixelCoordinates> fromPython(const py::object& value) {
        std::vector<core::PixelCoordinates> coordinates;
        // Order and repeated pairs are kept as given. The row comes first on the way in and on the
        // way out.
        for (const auto& [row, column] : value.cast<std::vector<std::pair<std::uint32_t, std::uint32_t>>>()) {
            coordinates.push_back(core::PixelCoordinates{row, column});
        }
        return coordinates;
    }
    static py::object toPython(const std::vector<core::PixelCoordinates>& value) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
        for (const auto& each : value) {
            pairs.emplace_back(each.row, each.column);
        }
        return py::cast(pairs);
    }
};

template <typename T>
AdapterControl controlOf(const std::shared_ptr<testsupport::TestAdapter<T>>& adapter) {
    // Each function holds the adapter's shared pointer, so a control stays usable on its own. The
    // Python value is converted before the adapter is touched, so a value that does not fit leaves
    // the stored one in place.
    AdapterControl control;
    control.storeValue = [adapter](const py::object& value) {
        adapter->setRepeatedRead(core::OptionalResult<T>(core::ValueResult<T>(TestForm<T>::fromPython(value))));
    };
    control.scriptReads = [adapter](const py::list& values) {
        // The values are converted and queued one by one, so if a later one does not fit, the
        // earlier ones are already queued. Iterating gives plain handles; borrowing makes an
        // object of each without taking the list's reference away.
        for (const auto& value : values) {
            adapter->scriptRead(core::OptionalResult<T>(core::ValueResult<T>(TestForm<T>::fromPython(py::reinterpret_borrow<py::object>(value)))));
        }
    };
    control.storeError = [adapter](const std::string& general, const std::string& detail) {
        adapter->setRepeatedRead(core::OptionalResult<T>::createError(general, detail));
    };
    // A result with neither a value nor an error, which is a third state besides storeValue and
    // storeError.
    control.storeEmpty = [adapter]() { adapter->setRepeatedRead(core::OptionalResult<T>()); };
    control.setWriteResult = [adapter](const std::string& general) {
        // An empty text stands for success, so a test can undo a refusal it has set before.
        adapter->setWriteResult(general.empty() ? core::VoidResult::createOk() : core::VoidResult::createError(general));
    };
    control.writtenValues = [adapter]() {
        py::list written;
        // Converts the written values in the order of the writes, so a test can check the sequence
        // and not just the last value.
        for (const auto& value : adapter->getWrittenValues()) {
            written.append(TestForm<T>::toPython(value));
        }
        return py::object(written);
    };
    control.writeCount = [adapter]() { return adapter->getWrittenValues().size(); };
    control.refreshCount = [adapter]() { return adapter->getRefreshCount(); };
    return control;
}

// The registry test model with its controls by id string.
class RegistryModel {
public:
    // The adapters already exist here, since members are initialised before the body. What remains
    // is to collect their controls, add the enum properties and apply the device type.
    RegistryModel() {
        using Model = testsupport::RegistryTestModel;
        // This assignment replaces the whole map, so the enum controls have to be added after it.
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
            {READING_ID.getIdString(), controlOf(m_readingAdapter)},
            {Model::ARTICLE_NUMBER.getIdString(), controlOf(m_model.articleNumberAdapter)},
            {Model::VERSION.getIdString(), controlOf(m_model.versionAdapter)},
            {Model::TRIPLE.getIdString(), controlOf(m_model.tripleAdapter)},
            {Model::PLAIN_TRIPLE.getIdString(), controlOf(m_model.plainTripleAdapter)},
            {Model::TIME.getIdString(), controlOf(m_model.timeAdapter)},
            {Model::NUC_MATRIX.getIdString(), controlOf(m_model.nucMatrixAdapter)},
            {Model::SNUC_MATRIX.getIdString(), controlOf(m_model.snucMatrixAdapter)},
            {Model::GSK_TABLE.getIdString(), controlOf(m_model.gskTableAdapter)},
            {Model::SNUC_TABLE.getIdString(), controlOf(m_model.snucTableAdapter)},
            {Model::PALETTE.getIdString(), controlOf(m_model.paletteAdapter)},
            {Model::IMAGE_DATA.getIdString(), controlOf(m_model.imageDataAdapter)},
            {Model::DEAD_PIXELS.getIdString(), controlOf(m_model.deadPixelsAdapter)},
            {Model::COORDINATES.getIdString(), controlOf(m_model.coordinatesAdapter)},
        };
        // The text becomes part of the id, here "REGISTRY_ENUM_Baudrate". It is not always the C++
        // name: TimeDomainAveraging goes by "Averaging", and BolometerConfigurationSelectPex1280
        // loses its ending.
        addEnumProperty<core::Baudrate::Item>("Baudrate");
        addEnumProperty<core::VideoStandartCvbs::Item>("VideoStandartCvbs");
        addEnumProperty<core::VideoStandartHdmi::Item>("VideoStandartHdmi");
        addEnumProperty<core::AuxilaryPinTriggerMode::Item>("AuxilaryPinTriggerMode");
        addEnumProperty<core::AuxilaryPinTriggerState::Item>("AuxilaryPinTriggerState");
        addEnumProperty<core::Sensor::Item>("Sensor");
        addEnumProperty<core::Framerate::Item>("Framerate");
        addEnumProperty<core::Core::Item>("Core");
        addEnumProperty<core::Focus::Item>("Focus");
        addEnumProperty<core::DetectorSensitivity::Item>("DetectorSensitivity");
        addEnumProperty<core::TimeDomainAveraging::Item>("Averaging");
        addEnumProperty<core::SensorCint::Item>("SensorCint");
        addEnumProperty<core::ImageGenerator::Item>("ImageGenerator");
        addEnumProperty<core::InternalShutterState::Item>("InternalShutterState");
        addEnumProperty<core::ShutterUpdateMode::Item>("ShutterUpdateMode");
        addEnumProperty<core::VideoFormat::Item>("VideoFormat");
        addEnumProperty<core::ReticleMode::Item>("ReticleMode");
        addEnumProperty<core::MotorFocusMode::Item>("MotorFocusMode");
        addEnumProperty<core::Plugin::Item>("Plugin");
        addEnumProperty<core::FirmwareType::Item>("FirmwareType");
        addEnumProperty<core::ImageEqualizationType::Item>("ImageEqualizationType");
        addEnumProperty<core::BolometerConfigurationSelectPex1280::Item>("BolometerConfigurationSelect");
        addEnumProperty<core::PersistenceGroup::Item>("PersistenceGroup");
        // Only the first two frame rates are valid items.
        const auto limited = core::PropertyId::getOrCreatePropertyId("REGISTRY_ENUM_LIMITED_FRAMERATE", "two rates", false);
        // Built by hand instead of through addEnumProperty, because the value object needs its own
        // item map. Rates outside that map are enumerators of the type but no valid items of this
        // property.
        auto limitedAdapter = std::make_shared<testsupport::TestAdapter<core::Framerate::Item>>(
            limited, testsupport::TestAdapter<core::Framerate::Item>::fixedStatus(
                         core::PropertyAdapterBase::Status::READ_WRITE));
        m_model.hub->addValueAdapter(std::make_shared<core::PropertyValueEnum<core::Framerate::Item>>(
                                         limited,
                                         core::PropertyValueEnum<core::Framerate::Item>::ItemMap{
                                             {core::Framerate::Item::FPS_8_57, "8.57"},
                                             {core::Framerate::Item::FPS_30, "30"}},
                                         nullptr),
                                     limitedAdapter);
        m_controls.emplace(limited.getIdString(), controlOf(limitedAdapter));
        // Comes after the last property was added, for the same reason as in addReading: the new
        // adapters take their status when the type is applied. Clearing it first makes the second
        // call a real change. A property added below this point would need both calls again.
        m_model.hub->applyDeviceType(std::nullopt);
        m_model.hub->applyDeviceType(testsupport::RegistryTestModel::DEVICE_TYPE);
    }

    // Reads of the palette give back the last palette written as a camera that keeps only its YCbCr
    // table would: the RGB table rebuilt from it.
    void rebuildPaletteFromYCbCr() const {
        const auto adapter = m_model.paletteAdapter;
        // The hook is stored in the adapter, so a shared pointer inside it would keep the adapter
        // alive for ever. The weak pointer avoids that cycle.
        adapter->setRefreshHook([weak = std::weak_ptr(adapter)](const auto&) {
            const auto self = weak.lock();
            // As long as nothing has been written there is nothing to rebuild, and the read gives
            // the stored result.
            if (self && !self->getWrittenValues().empty()) {
                dizeze::Palette rebuilt = self->getWrittenValues().back();
                // Works on a copy, so the list of written values keeps what was really written.
                // Setting the table to its own content looks idle but makes the palette derive its
                // RGB table from it.
                rebuilt.setYCbCr(rebuilt.getYCbCr());
                self->scriptRead(core::OptionalResult<dizeze::Palette>(core::ValueResult<dizeze::Palette>(rebuilt)));
            }
        });
    }

    // Shares the hub, so reads and writes through the returned object meet the same adapters that
    // the controls act on.
    PropertyAccess access() const { return PropertyAccess(m_model.hub); }
    // The next read takes the stored result.
    void dropCached(const std::string& idString) const {
        // Without this a value read earlier would still be served from the cache, and a newly
        // stored result would not be seen.
        m_model.hub->createPropertiesTransaction().resetValue(core::PropertyId::getOrCreatePropertyId(idString, "", false));
    }
    const AdapterControl& control(const std::string& idString) const { return python::tableAt(m_controls, idString); }

private:
    // "REGISTRY_ENUM_" and the Python name.
    template <typename Item>
    void addEnumProperty(const std::string& pythonName) {
        // The same id is used for the property and for the key of its control, so a test reaches
        // both with one string.
        const auto id = core::PropertyId::getOrCreatePropertyId("REGISTRY_ENUM_" + pythonName, "", false);
        m_controls.emplace(id.getIdString(), controlOf(m_model.hub->addTestProperty<Item>(id)));
    }

    // Runs as a member initialiser while the object is still being built. It is static and gets
    // the hub as an argument, so it cannot touch a member that does not exist yet.
    static std::shared_ptr<testsupport::TestAdapter<Reading>> addReading(testsupport::TestHub& hub) {
        auto adapter = hub.addTestProperty<Reading>(READING_ID);
        // Applied again, so that the added adapter takes its status.
        hub.applyDeviceType(std::nullopt);
        // The type was set to none just before, so applying it is a change and not a repetition.
        hub.applyDeviceType(testsupport::RegistryTestModel::DEVICE_TYPE);
        return adapter;
    }

    testsupport::RegistryTestModel m_model;
    // Has to be declared after m_model, since members are initialised in the order of their
    // declaration and this one uses the hub.
    std::shared_ptr<testsupport::TestAdapter<Reading>> m_readingAdapter = addReading(*m_model.hub);
    std::map<std::string, AdapterControl> m_controls;
};

// The device-backed test model, connected as its first device type, with its fake device's controls.
class DeviceModel {
public:
    // The identifier is put into the fake device before a connect can read it. The connect itself
    // is a separate call, so a test can first prepare words or failures.
    DeviceModel() : m_model(testsupport::TestModel::createInstance()) {
        m_model->getFakeDevice()->setWord(testsupport::TestModel::IDENTIFIER_ADDRESS,
                                          testsupport::TestModel::IDENTIFIER_ONE);
    }

    // Turns an error result into an exception, so a refused connect cannot go unnoticed in Python.
    void connect() const { python::verifyVoidResult(m_model->connect()); }

    PropertyAccess access() const { return PropertyAccess(m_model); }
    const testsupport::FakeDeviceInterface& device() const { return *m_model->getFakeDevice(); }
    // The changing overload serves setWord and the failure settings; word reads and counters go
    // through the const one.
    testsupport::FakeDeviceInterface& device() { return *m_model->getFakeDevice(); }

private:
    std::shared_ptr<testsupport::TestModel> m_model;
};

// A first-family model connected over the serial code to a simulator's pty.
class Kor640Connection {
public:
    // Connects while the object is being built, so a refusal throws and Python does not get an
    // unconnected object. The state transaction has a name because it has to stay open during the
    // connect; it ends with the constructor.
    explicit Kor640Connection(const std::string& path) : m_model(testsupport::createKor640Model()) {
        const auto state = m_model->createConnectionStateTransaction();
        python::verifyVoidResult(
            state.connectUart(python::pythonUtils::fromString(path), core::Baudrate::Item::B_921600, core::ProgressTask()));
    }

    PropertyAccess access() const { return PropertyAccess(m_model); }
    void disconnect() const { m_model->createConnectionStateTransaction(); }

private:
    std::shared_ptr<core::PropertiesKor640> m_model;
};

// A manager of this module's own copy of the Python layer, with what its tests need to see and provoke.
class TestManager {
public:
    TestManager() : m_manager(std::make_unique<python::CoreManager>()) {}

    std::vector<std::string> propertyIds() const { return m_manager->getPropertyIds(); }
    int activeTarget() const { return static_cast<int>(m_manager->getFacade()->getActiveTarget()); }
    // Every id of the active model in id order, with its service flag.
    std::vector<std::pair<std::string, bool>> modelIds() const {
        std::vector<std::pair<std::string, bool>> ids;
        // Asks the model behind the facade and not the manager's property map, so both lists can
        // be compared. The service flag comes along for each id.
        for (const core::PropertyId id : m_manager->getFacade()->createPropertiesTransaction().getAllProperyIds()) {
            ids.emplace_back(id.getIdString(), id.isService());
        }
        return ids;
    }
    // The eBUS answer comes first, the QDJ answer second.
    py::tuple plugins() const { return py::make_tuple(m_manager->hasEbusPlugin(), m_manager->hasQdjPlugin()); }

    // A connect through the facade inside an armed rebuild guard; a text given raises it after the connect.
    void connectArmed(const std::string& path, const std::string& raise) {
        // The guard is created and armed before the connect and destroyed when the method is left.
        // This happens on a normal return, on a refused connect and on the raised text alike, so a
        // test can see what the rebuild does while an exception is passing through.
        python::CoreManager::PropertyMapRebuild rebuild(*m_manager);
        rebuild.arm();
        python::verifyVoidResult(m_manager->getFacade()->connectUart(
            python::pythonUtils::fromString(path), core::Baudrate::Item::B_921600, core::ProgressTask()));
        if (!raise.empty()) {
            throw std::runtime_error(raise);
        }
    }
    // A guard that is never armed leaves the map as it is.
    void connectUnarmed(const std::string& path) {
        // Otherwise the same path as connectArmed, with the arm() call left out. The result of the
        // connect is dropped, so a test has to use linked() to find out whether it worked.
        python::CoreManager::PropertyMapRebuild rebuild(*m_manager);
        (void)m_manager->getFacade()->connectUart(python::pythonUtils::fromString(path),
                                                  core::Baudrate::Item::B_921600, core::ProgressTask());
    }
    bool linked() const {
        const auto& model = m_manager->getFacade()->getKor640Properties();
        // Asks the first-family model directly, so a link held by another model would not count.
        return model->getCurrentDataLink() != nullptr;
    }
    // Refreshes the status word through the facade, as a property call does.
    void refreshStatus() const {
        // Starts without a transaction and lets the facade supply one. It ends when this method
        // returns, and nothing of the refresh is reported back.
        std::optional<core::Properties::PropertiesTransaction> transaction;
        m_manager->getFacade()->refreshProperties({core::PropertyIdList::STATUS}, transaction);
    }
    // Ends a transaction that changes the connection.
    void disconnectThroughFacade() const { m_manager->getFacade()->disconnectCore(); }
    // Holds a recording stream whose stop fails with the text, if one is given.
    void holdStream(const std::string& stopFailure) {
        // The stream is kept here as well as in the manager, so its calls can still be read after
        // the manager has let it go. The stop result is set before the handover, so that the
        // manager cannot stop the stream too early to see it.
        m_stream = std::make_shared<testsupport::RecordingStream>();
        if (!stopFailure.empty()) {
            m_stream->setStopResult(core::VoidResult::createError(stopFailure));
        }
        m_manager->holdStream(m_stream);
    }
    bool holdsStream() const { return m_manager->getHeldStream() != nullptr; }
    void startStream(core::VideoFormat::Item format) { m_manager->startStream(format); }
    // Before holdStream there is no stream, and the list is empty.
    std::vector<std::string> streamCalls() const { return m_stream ? m_stream->getCalls() : std::vector<std::string>(); }

private:
    std::unique_ptr<python::CoreManager> m_manager;
    std::shared_ptr<testsupport::RecordingStream> m_stream;
};

// Lets the waits of a manager's models pass at once: each sleep moves their clock on instead. The second family is
// reached only while it is the active model.
void skipWaits(python::CoreManager& manager) {
    // The time skipped so far. Both functions hold the same counter through the shared pointer;
    // with a copy each, the clock would not notice the sleeps.
    auto passed = std::make_shared<std::chrono::nanoseconds>(0);
    const auto sleeper = [passed](const std::chrono::nanoseconds& wait) { *passed += wait; };
    // Real time plus the skipped time: after a sleep of five seconds, which returns at once, the
    // clock reads five seconds more. A loop that waits for a deadline therefore still ends.
    const auto clock = [passed] { return std::chrono::steady_clock::now() + *passed; };
    // Takes any model type, so the same function works for the direct calls and as the visitor.
    const auto install = [&](const auto& model) {
        model->setSleeper(sleeper);
        model->setClock(clock);
    };
    const auto& facade = *manager.getFacade();
    install(facade.getKor640Properties());
    install(facade.getKor640V2Properties());
    // If one of the two models above is the active one, it is given the same functions again,
    // which changes nothing.
    std::visit(install, facade.getActiveModel());
}

// The log lines of a manager's construction, with both channels at every severity.
py::tuple constructManagerLogged() {
    logging::initLogging(nullptr);
    logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), logging::severityLevel::DEBUG);
    // The sink has to exist before the manager, because the lines wanted are those written while
    // the manager is being constructed.
    testsupport::RecordingLogSink sink;
    TestManager manager;
    return py::make_tuple(sink.lines(), manager.plugins(), manager.propertyIds());
}

// The registered type name of each native type the registry knows now, by a label of the type.
std::map<std::string, std::string> registeredTypeNames() {
    // The labels are written by hand, as the name that typeid gives differs between compilers.
    // Registered types without a row here do not show in the result; Reading is one of them,
    // though it does count in registryEntryCount.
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
        {"core::ArticleNumber", typeid(core::ArticleNumber)},
        {"core::Version", typeid(core::Version)},
        {"std::array<unsigned int, 3>", typeid(std::array<unsigned int, 3>)},
        {"core::NucMatrix", typeid(core::NucMatrix)},
        {"core::SnucMatrix", typeid(core::SnucMatrix)},
        {"core::GskTable", typeid(core::GskTable)},
        {"core::SnucTable", typeid(core::SnucTable)},
        {"dizeze::Palette", typeid(dizeze::Palette)},
        {"core::ImageData", typeid(core::ImageData)},
        {"core::DeadPixels", typeid(core::DeadPixels)},
        {"std::vector<core::PixelCoordinates>", typeid(std::vector<core::PixelCoordinates>)},
        {"boost::posix_time::ptime", typeid(boost::posix_time::ptime)},
        {"core::Baudrate::Item", typeid(core::Baudrate::Item)},
        {"core::VideoStandartCvbs::Item", typeid(core::VideoStandartCvbs::Item)},
        {"core::VideoStandartHdmi::Item", typeid(core::VideoStandartHdmi::Item)},
        {"core::AuxilaryPinTriggerMode::Item", typeid(core::AuxilaryPinTriggerMode::Item)},
        {"core::AuxilaryPinTriggerState::Item", typeid(core::AuxilaryPinTriggerState::Item)},
        {"core::Sensor::Item", typeid(core::Sensor::Item)},
        {"core::Framerate::Item", typeid(core::Framerate::Item)},
        {"core::Core::Item", typeid(core::Core::Item)},
        {"core::Focus::Item", typeid(core::Focus::Item)},
        {"core::DetectorSensitivity::Item", typeid(core::DetectorSensitivity::Item)},
        {"core::TimeDomainAveraging::Item", typeid(core::TimeDomainAveraging::Item)},
        {"core::SensorCint::Item", typeid(core::SensorCint::Item)},
        {"core::ImageGenerator::Item", typeid(core::ImageGenerator::Item)},
        {"core::InternalShutterState::Item", typeid(core::InternalShutterState::Item)},
        {"core::ShutterUpdateMode::Item", typeid(core::ShutterUpdateMode::Item)},
        {"core::VideoFormat::Item", typeid(core::VideoFormat::Item)},
        {"core::ReticleMode::Item", typeid(core::ReticleMode::Item)},
        {"core::MotorFocusMode::Item", typeid(core::MotorFocusMode::Item)},
        {"core::Plugin::Item", typeid(core::Plugin::Item)},
        {"core::FirmwareType::Item", typeid(core::FirmwareType::Item)},
        {"core::ImageEqualizationType::Item", typeid(core::ImageEqualizationType::Item)},
        {"core::BolometerConfigurationSelectPex1280::Item", typeid(core::BolometerConfigurationSelectPex1280::Item)},
        {"core::PersistenceGroup::Item", typeid(core::PersistenceGroup::Item)},
        {"testvalues::DuplicateIdentifiers::Item", typeid(testvalues::DuplicateIdentifiers::Item)},
    };
    std::map<std::string, std::string> names;
    for (const auto& [label, type] : types) {
        // A type without a record is left out instead of getting an empty name, so the keys of the
        // result tell which of the listed types are registered.
        const auto found = python::CoreManager::getTypeMap().find(type);
        if (found != python::CoreManager::getTypeMap().end()) {
            names[label] = found->second.typeName;
        }
    }
    return names;
}

} // namespace

// The order of the first steps counts: the classes must be bound before records refer to them, and
// the registry must be filled before a PropertyAccess looks up a type. What follows offers the
// helpers above to Python.
PYBIND11_MODULE(zastpy_testing, module) {
    // Classes shared with the module come from its own binding.
    py::module_::import("zastpy");
    // Fills this module's own copy of the registry; the classes are zastpy's already.
    python::CoreManager::registerPropertyReturnTypes(module);
    // Only in this module's registry.
    registerReading(module);

    // Done before makeAddressRange is defined, as pybind11 writes the names of already bound
    // classes into a function's signature text. A returned range needs the binding in any case.
    python::AddressRange::registerWrapper(module);
    python::TCSIPacket::registerWrapper(module);

    module.def("makeAddressRange", [](std::uint32_t first, std::uint32_t last) {
        return python::AddressRange(core::connection::AddressRange{first, last});
    });
    // The registration waits until a test asks for it. The lambda captures the module by value,
    // because the init function's own variable is gone by the time of the call.
    module.def("registerVideoRecording", [module]() { python::registerVideoRecordingWrappers(module); });
    module.def("makeFrameWithDelay", [](const python::ImageData& imageData, std::uint32_t delay) {
        return python::FrameWithDelay(imageData, delay);
    });
    module.def("videoRecorderTypeRows", []() {
        py::list rows;
        // One tuple per item, as number, display text and identifier, in the order of the table's
        // keys.
        for (const auto& [item, row] : python::VideoRecorderType::ALL_ITEMS) {
            rows.append(py::make_tuple(static_cast<int>(item), row.displayText, row.identifier));
        }
        return rows;
    });
    // Width comes first here, while the pixel coordinates of the other helpers start with the row.
    module.def("makeDeadPixels", [](std::int32_t width, std::int32_t height) {
        return python::DeadPixels(core::DeadPixels(core::Size{width, height}));
    });
    // The CSV import, which only the core offers: the count of dead pixels imported, or RuntimeError with the
    // general and the detail message.
    module.def("importDeadPixelsCsv", [](const std::string& path, bool withReplacements) {
        core::DeadPixels map;
        const auto imported = map.importPixelsFromCSV(path, withReplacements);
        if (!imported.isOk()) {
            throw std::runtime_error(imported.getGeneralErrorMessage() + ": " + imported.getDetailErrorMessage());
        }
        return map.getSize();
    });
    module.def("registerCounted", [module](const std::string& name) { registerCounted(module, name); });
    // A function and not an attribute, since an attribute would keep the value it had while the
    // module was loading.
    module.def("countedDeclarations", []() { return countedDeclarations; });
    module.def("registerBroken", [module]() { registerBroken(module); });
    module.def("throwNative", &throwNative);
    module.def("runInit", &runInit);

    // A captured image with every field set, native-only ones included.
    module.def("makeCapturedImage", []() {
        auto image = std::make_shared<dizeze::CoreImage>();
        image->width = 4;
        image->height = 3;
        // Twelve values for 4 by 3 pixels, from 1000 to 1011. The value names the index, for
        // example 1005 at index 5, so a shifted or reordered copy is noticed.
        for (std::uint16_t i = 0; i < 12; ++i) {
            image->data.push_back(static_cast<std::uint16_t>(1000 + i));
        }
        // Larger than 32 bits can hold, so a field that is too narrow on the way to Python would
        // show.
        image->timestamp = 1765000000123ULL;
        image->sensorName = "KOR640";
        image->sensorSerial = "S-17";
        image->sensorSerialNumber = {1, 2, 3};
        image->sensorFrameRate = 30.0;
        image->sensorHorizontalFlip = true;
        image->fpaTemperature = 31.5;
        // NaN is not equal to itself, so a test has to check this field with isnan and not by
        // comparison.
        image->shutterTemperature = std::numeric_limits<double>::quiet_NaN();
        image->fpgaTemperature = 45.25;
        image->sensorGain = 1.44;
        image->sensorInterline = 5;
        // The counting values from here on differ from each other, so two getters mixed up would
        // be seen.
        image->sensorInterframe = 6;
        image->sensorGfid = 7;
        image->sensorGsk = 8;
        image->sensorVoff1 = 9;
        image->sensorVoff2 = 10;
        image->sensorTSensitivity = true;
        return python::Image(image);
    });
    // For the image from makeCapturedImage the tuple is (1.44, 5, 6, 7, 8, 9, 10, True).
    module.def("nativeOnlyFields", [](const python::Image& image) {
        return py::make_tuple(image.getSensorGain(), image.getSensorInterline(), image.getSensorInterframe(),
                              image.getSensorGfid(), image.getSensorGsk(), image.getSensorVoff1(),
                              image.getSensorVoff2(), image.getSensorTSensitivity());
    });
    module.def("registeredTypeNames", &registeredTypeNames);
    module.def("registryEntryCount", []() { return python::CoreManager::getTypeMap().size(); });
    module.def("registerSensorAs", [module](const std::string& name) {
        // The helper gets a bare pointer, so the text has to stay in place for as long as it may
        // be used. The deque does not move earlier strings when a new one is added; this matters
        // for short texts, which are stored inside the string object itself.
        static std::deque<std::string> names;
        python::CoreManager::registerEnumTypeAddToMap<core::Sensor>(module, names.emplace_back(name).c_str());
    });
    // Takes bytes and not str, so a test can also pass text that is not valid UTF-8.
    module.def("commonTriggerFromText", [](const py::bytes& text) {
        return static_cast<int>(python::CoreManager::stringValueToEnum<core::CommonTrigger>(text));
    });
    module.def("resetTriggerFromText", [](const py::bytes& text) {
        return static_cast<int>(python::CoreManager::stringValueToEnum<core::ResetTrigger>(text));
    });
    module.def("registryRegistersAgain", [module]() {
        // A record for a registered type under another name, with other functions, is dropped.
        python::CoreManager::registerBasicTypeAddToMap<float>(module, "another");
        // The functions given here are null. If this record replaced the one for int, later
        // accesses to int properties would have nothing to call.
        python::CoreManager::registerValueAndAddToMap<int>(module, "another", nullptr, nullptr, nullptr);
    });
    // Has no constructor for Python; objects come from the access methods of the model classes
    // below.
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
            // The new result is stored first and the cached value dropped afterwards, so the next
            // read has to fetch the new one.
            self.control(id).storeValue(value);
            self.dropCached(id);
        })
        .def("scriptReads", [](const RegistryModel& self, const std::string& id, const py::list& values) {
            // Leaves the cache alone, unlike the store calls: queued results are used up by later
            // refreshes, and the test decides when these happen.
            self.control(id).scriptReads(values);
        })
        .def("storeError", [](const RegistryModel& self, const std::string& id, const std::string& general,
                              const std::string& detail) {
            self.control(id).storeError(general, detail);
            self.dropCached(id);
        })
        .def("storeEmpty", [](const RegistryModel& self, const std::string& id) {
            self.control(id).storeEmpty();
            self.dropCached(id);
        })
        .def("setWriteResult", [](const RegistryModel& self, const std::string& id, const std::string& general) {
            // Concerns writes, so no cached value has to be dropped.
            self.control(id).setWriteResult(general);
        })
        .def("writtenValues", [](const RegistryModel& self, const std::string& id) {
            return self.control(id).writtenValues();
        })
        .def("refreshCount", [](const RegistryModel& self, const std::string& id) {
            return self.control(id).refreshCount();
        })
        .def("writeCount", [](const RegistryModel& self, const std::string& id) {
            return self.control(id).writeCount();
        })
        .def("rebuildPaletteFromYCbCr", &RegistryModel::rebuildPaletteFromYCbCr);
    // The bindings spell out unsigned int as the template argument of setWord and getWord, so both
    // directions use a word of that width.
    py::class_<DeviceModel>(module, "DeviceModel")
        .def(py::init<>())
        .def("connect", &DeviceModel::connect)
        .def("access", &DeviceModel::access)
        .def("setWord", [](DeviceModel& self, unsigned int address,
                           unsigned int value) { self.device().setWord<unsigned int>(address, value); })
        .def("getWord", [](const DeviceModel& self, unsigned int address) {
            return self.device().getWord<unsigned int>(address);
        })
        .def("failReadsAt", [](DeviceModel& self, unsigned int address, std::uint32_t code,
                               int times) { self.device().failReadsAt(address, code, times); })
        .def("failWritesAt", [](DeviceModel& self, unsigned int address, std::uint32_t code,
                                int times) { self.device().failWritesAt(address, code, times); })
        .def("readCount", [](const DeviceModel& self, unsigned int address) { return self.device().getReadCount(address); })
        .def("writeCount", [](const DeviceModel& self, unsigned int address) {
            return self.device().getWriteCount(address);
        });
    // The addresses are copied into the module as Python ints, so tests can aim setWord,
    // failReadsAt and the counters at the registers behind the model's properties.
    module.attr("GAIN_ADDRESS") = testsupport::TestModel::GAIN_ADDRESS;
    module.attr("SERIAL_ADDRESS") = testsupport::TestModel::SERIAL_ADDRESS;
    // Python sees the class as Manager. The argument raise_ has its underscore because raise is a
    // keyword in Python and could not be passed by name.
    py::class_<TestManager>(module, "Manager")
        .def(py::init<>())
        .def("propertyIds", &TestManager::propertyIds)
        .def("activeTarget", &TestManager::activeTarget)
        .def("modelIds", &TestManager::modelIds)
        .def("plugins", &TestManager::plugins)
        .def("connectArmed", &TestManager::connectArmed, py::arg("path"), py::arg("raise_") = "")
        .def("connectUnarmed", &TestManager::connectUnarmed)
        .def("linked", &TestManager::linked)
        .def("refreshStatus", &TestManager::refreshStatus)
        .def("disconnectThroughFacade", &TestManager::disconnectThroughFacade)
        .def("holdStream", &TestManager::holdStream, py::arg("stopFailure") = "")
        .def("holdsStream", &TestManager::holdsStream)
        .def("startStream", &TestManager::startStream)
        .def("streamCalls", &TestManager::streamCalls);
    module.def("constructManagerLogged", &constructManagerLogged);
    // Expects a python::CoreManager itself, not the Manager class above, which keeps its own
    // manager private.
    module.def("skipWaits", &skipWaits);
    // Which model a manager's facade holds active: 0 first family, 1 second revision, 2 second family.
    module.def("activeTarget", [](const python::CoreManager& manager) {
        return static_cast<int>(manager.getFacade()->getActiveTarget());
    });
    // Construction connects, so creating the object in Python raises when the camera at the path
    // refuses or the path cannot be opened.
    py::class_<Kor640Connection>(module, "Kor640Connection")
        .def(py::init<const std::string&>())
        .def("access", &Kor640Connection::access)
        .def("disconnect", &Kor640Connection::disconnect);
}
