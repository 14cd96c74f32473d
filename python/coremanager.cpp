/*
 * Holds the registry that maps the C++ type of a property value to its Python name, getters and
 * setters, and fills it for all property types. Registration goes through the basic, enumeration,
 * preset and converted types in turn. Descriptions and cast errors then look a type up by its
 * type_info, so they depend on registration having run first. Two enumerations that differ between
 * camera families get a merged item table, so that Python sees the members of both.
 */
#include "python/coremanager.h"

#include "devices/devicekorcommon.h"
#include "devices/devicekorcommonproperties.h"
#include "devices/devicepex1280properties.h"
#include "properties/utils.h"
#include "python/enumpropertytypes_impl.h"
#include "python/presetid.h"
#include "python/resultexit.h"

#include <pybind11/pybind11.h>

#include <map>
#include <stdexcept>
#include <utility>

namespace python {

namespace {

// Every integration capacitor of the three models, under the identifiers of the family tables.
struct PythonSensorCint {
    using Item = core::SensorCint::Item;
    // Holds texts and identifiers only, with no device values, so it cannot be used to encode a
    // value for the camera.
    static const std::map<Item, core::EnumValueDescription> ALL_ITEMS;
};

// Takes the identifier from the item's own name, so the two cannot drift apart: CINT_6_5_GAIN_1_00
// becomes the key Item::CINT_6_5_GAIN_1_00 with the text "6.5 pF (1.0x)" and the identifier
// "CINT_6_5_GAIN_1_00".
#define ZAST_ROW(name, text) {Item::name, {text, #name}}
// The order of the rows has no effect, because the map sorts by item value.
const std::map<PythonSensorCint::Item, core::EnumValueDescription> PythonSensorCint::ALL_ITEMS{
    ZAST_ROW(CINT_6_5_GAIN_1_00, "6.5 pF (1.0x)"),
    ZAST_ROW(CINT_5_5_GAIN_1_18, "5.5 pF (1.18x)"),
    ZAST_ROW(CINT_4_5_GAIN_1_44, "4.5 pF (1.44x)"),
    ZAST_ROW(CINT_3_5_GAIN_1_86, "3.5 pF (1.86x)"),
    ZAST_ROW(CINT_2_5_GAIN_2_60, "2.5 pF (2.6x)"),
    ZAST_ROW(CINT_1_5_GAIN_4_30, "1.5 pF (4.3x)"),
    ZAST_ROW(CINT_1_0_GAIN_6_00, "1.0 pF (6.0x)"),
    ZAST_ROW(CINT_2_0_GAIN_3_00, "2.0 pF (3.0x)"),
    ZAST_ROW(CINT_3_0_GAIN_2_00, "3.0 pF (2.0x)"),
    ZAST_ROW(CINT_4_0_GAIN_1_50, "4.0 pF (1.5x)"),
    ZAST_ROW(CINT_5_0_GAIN_1_20, "5.0 pF (1.2x)"),
    ZAST_ROW(CINT_6_0_GAIN_1_00, "6.0 pF (1.0x)"),
};
#undef ZAST_ROW

// The common table's rows, then the second family's rows of items the common table lacks. They name
// members and serve text lookups only; their device values are never used to encode a camera value.
template <class E, class Pex>
const std::map<typename E::Item, core::EnumValueDeviceDescription>& mergedItems() {
    // Merged once, on the first call. An object at namespace scope would instead depend on the
    // source tables being initialised before it.
    static const auto merged = [] {
        std::map<typename E::Item, core::EnumValueDeviceDescription> rows(E::ALL_ITEMS.begin(), E::ALL_ITEMS.end());
        // insert skips keys that are already present, so for an item in both tables the common row
        // wins and the second family only adds what is missing.
        rows.insert(Pex::ALL_ITEMS.begin(), Pex::ALL_ITEMS.end());
        return rows;
    }();
    return merged;
}

// Declared without a general body: only the enumerations specialised below have a merged table,
// and using another one fails the build.
template <class E>
const std::map<typename E::Item, core::EnumValueDeviceDescription>& getPythonEnumItems();

template <>
const std::map<core::ImageGenerator::Item, core::EnumValueDeviceDescription>&
getPythonEnumItems<core::ImageGenerator>() {
    return mergedItems<core::ImageGenerator, core::ImageGeneratorPex1280>();
}

template <>
const std::map<core::Plugin::Item, core::EnumValueDeviceDescription>& getPythonEnumItems<core::Plugin>() {
    return mergedItems<core::Plugin, core::PluginPex1280>();
}

} // namespace

namespace detail {

// Both specialisations must stand before registerPropertyReturnTypes, whose calls use these
// enumerations; C++ does not allow a template to be specialised after it has been implicitly
// instantiated.
template <>
struct PythonEnumTable<core::ImageGenerator> {
    static const auto& items() { return getPythonEnumItems<core::ImageGenerator>(); }
};

template <>
struct PythonEnumTable<core::Plugin> {
    static const auto& items() { return getPythonEnumItems<core::Plugin>(); }
};

} // namespace detail

// Made after the capacitor table, so destroyed before it.
std::map<std::type_index, CoreManager::PropertyTypeData> CoreManager::m_typeMap;

CoreManager::PropertyTypeData::PropertyTypeData(const std::string& typeName, Description description, Getter getter,
                                                Getter minAndMaxValidValuesGetter, Setter setter,
                                                SetterAndConfirm setterAndConfirm)
    : typeName(typeName),
      description(std::move(description)),
      getter(std::move(getter)),
      minAndMaxValidValuesGetter(std::move(minAndMaxValidValuesGetter)),
      setter(std::move(setter)),
      setterAndConfirm(std::move(setterAndConfirm)) {}

std::map<std::type_index, CoreManager::PropertyTypeData>& CoreManager::getTypeMap() {
    // Returns the map itself, so a row added through this reference is visible to every later
    // lookup.
    return m_typeMap;
}

namespace {

// The returned reference stays valid while further types are registered, since inserting into a
// std::map does not move existing rows.
const CoreManager::PropertyTypeData& registered(const std::type_info& type) {
    const auto found = CoreManager::getTypeMap().find(std::type_index(type));
    if (found == CoreManager::getTypeMap().end()) {
        // An unknown type is an error here; operator[] would have to create an empty row. Using
        // find also keeps the message the same under every standard library.
        throw std::out_of_range("map::at:  key not found");
    }
    return found->second;
}

} // namespace

// Shows the Python name, not the C++ one: a property holding a posix time reads "Type: unsigned".
// The info part is added only when the property has one. A type without a row throws
// std::out_of_range from registered.
std::string CoreManager::describePropertyType(core::PropertyId id, const Transaction& transaction) {
    auto text = utils::format("Type: {}", registered(transaction.getPropertyTypeInfo(id)).typeName);
    if (!id.getInfo().empty()) {
        text += utils::format(" | Info: {}", id.getInfo());
    }
    return text;
}

// Reports a Python value that could not be cast to the property's type, naming the expected type
// as Python knows it and adding the text of the cast error.
void CoreManager::raiseInvalidValueType(const std::type_info& type, const char* castError) {
    verifyVoidResult(core::VoidResult::createError(
        utils::format("Invalid value type (expected type: {})", registered(type).typeName),
        utils::format("cast error: {}", castError)));
    // This function must not return normally. The error above is expected to leave through
    // verifyVoidResult, and this throw closes the path on which it would come back.
    throw std::logic_error("unreachable");
}

// Call before any description or cast error is asked for. The strings are the Python names and may
// differ from the C++ ones: TimeDomainAveraging is shown as "Averaging", and
// BolometerConfigurationSelectPex1280 loses its suffix.
void CoreManager::registerPropertyReturnTypes(const pybind11::module_& module) {
    registerBasicValueTypes(module);
    registerEnumTypeAddToMap<core::BaudrateCommon>(module, "Baudrate");
    registerEnumTypeAddToMap<core::VideoStandartCvbs>(module, "VideoStandartCvbs");
    registerEnumTypeAddToMap<core::VideoStandartHdmi>(module, "VideoStandartHdmi");
    registerEnumTypeAddToMap<core::AuxilaryPinTriggerMode>(module, "AuxilaryPinTriggerMode");
    registerEnumTypeAddToMap<core::AuxilaryPinTriggerState>(module, "AuxilaryPinTriggerState");
    registerEnumTypeAddToMap<core::Sensor>(module, "Sensor");
    registerEnumTypeAddToMap<core::Framerate>(module, "Framerate");
    registerEnumTypeAddToMap<core::Core>(module, "Core");
    registerEnumTypeAddToMap<core::Focus>(module, "Focus");
    registerEnumTypeAddToMap<core::DetectorSensitivity>(module, "DetectorSensitivity");
    registerEnumTypeAddToMap<core::TimeDomainAveraging>(module, "Averaging");
    // Uses the table defined above in place of core::SensorCint; Item is the same type in both, so
    // the values need no conversion.
    registerEnumTypeAddToMap<PythonSensorCint>(module, "SensorCint");
    // This enumeration and Plugin below take their members from the merged tables through
    // PythonEnumTable.
    registerEnumTypeAddToMap<core::ImageGenerator>(module, "ImageGenerator");
    registerEnumTypeAddToMap<core::InternalShutterState>(module, "InternalShutterState");
    registerEnumTypeAddToMap<core::ShutterUpdateMode>(module, "ShutterUpdateMode");
    registerEnumTypeAddToMap<core::VideoFormat>(module, "VideoFormat");
    registerEnumTypeAddToMap<core::ReticleMode>(module, "ReticleMode");
    registerPresetIdValueTypes(module);
    registerEnumTypeAddToMap<core::MotorFocusMode>(module, "MotorFocusMode");
    registerEnumTypeAddToMap<core::Plugin>(module, "Plugin");
    registerEnumTypeAddToMap<core::FirmwareType>(module, "FirmwareType");
    registerEnumTypeAddToMap<core::ImageEqualizationType>(module, "ImageEqualizationType");
    registerEnumTypeAddToMap<core::BolometerConfigurationSelectPex1280>(module, "BolometerConfigurationSelect");
    registerEnumTypeAddToMap<core::PersistenceGroup>(module, "PersistenceGroup");
    registerConvertedValueTypes(module);

    // The fields of a preset identity and its class have no registry entry.
    registerPresetIdTypes(module);
}

// The text lookups of the registered enumerations and of the manager's trigger arguments.
#define ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(E)                                                                      \
    template E::Item CoreManager::stringValueToEnum<E>(const std::string&)
// Explicit instantiation places the function bodies in this unit, so code that sees only the
// template's declaration can link to them. An enumeration looked up by text from such code needs a
// line here.
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::BaudrateCommon);
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::VideoStandartCvbs);
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::VideoStandartHdmi);
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::AuxilaryPinTriggerMode);
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::AuxilaryPinTriggerState);
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::Sensor);
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::Framerate);
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::Core);
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::Focus);
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::DetectorSensitivity);
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::TimeDomainAveraging);
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::ImageGenerator);
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::InternalShutterState);
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::ShutterUpdateMode);
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::VideoFormat);
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::ReticleMode);
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::MotorFocusMode);
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::Plugin);
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::FirmwareType);
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::ImageEqualizationType);
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::BolometerConfigurationSelectPex1280);
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::PersistenceGroup);
// This and ResetTrigger have no registry row above; they are instantiated for their text lookup
// alone.
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::CommonTrigger);
ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM(core::ResetTrigger);
#undef ZAST_INSTANTIATE_STRING_VALUE_TO_ENUM

} // namespace python
