#pragma once

#include "properties/properties.h"
#include "properties/propertyid.h"
#include "properties/result.h"

#include <functional>
#include <map>
#include <string>
#include <typeindex>

namespace pybind11 {
class module_;
class object;
} // namespace pybind11

namespace python {

// The scripting class of the module, with the registry that tells how each property value type
// crosses to Python. Bodies of the registry templates in python/propertytypes_impl.h.
class CoreManager {
public:
    using Transaction = core::Properties::PropertiesTransaction;
    using ExclusiveTransaction = core::Properties::ConnectionExclusiveTransaction;
    using Description = std::function<std::string(core::PropertyId, const Transaction&)>;
    using Getter = std::function<pybind11::object(core::PropertyId, const Transaction&)>;
    using Setter = std::function<void(const pybind11::object&, core::PropertyId, const Transaction&)>;
    using SetterAndConfirm = std::function<void(const pybind11::object&, core::PropertyId, const ExclusiveTransaction&)>;

    // How one native value type is seen from Python; an empty function stays empty.
    struct PropertyTypeData {
        PropertyTypeData(const std::string& typeName, Description description, Getter getter,
                         Getter minAndMaxValidValuesGetter, Setter setter, SetterAndConfirm setterAndConfirm);

        std::string typeName;
        Description description;
        Getter getter;
        Getter minAndMaxValidValuesGetter;
        Setter setter;
        SetterAndConfirm setterAndConfirm;
    };

    // Registers every Python type of the module, in its fixed order.
    static void registerWrapper(const pybind11::module_& module);
    // Fills the registry, then registers the preset identity's enumerations and class.
    static void registerPropertyReturnTypes(const pybind11::module_& module);
    // The eleven plain value types and the two preset identity types.
    static void registerBasicValueTypes(const pybind11::module_& module);
    static void registerPresetIdValueTypes(const pybind11::module_& module);
    // The rows whose Python form is another type (text, lists, the module's value classes, seconds).
    static void registerConvertedValueTypes(const pybind11::module_& module);
    // The Python enumeration of E's item table with its members exported, then the item type's registry
    // entry, whose description lists the identifiers and whose setter also takes an identifier as text.
    // Bodies in python/enumpropertytypes_impl.h.
    template <class E>
    static void registerEnumTypeAddToMap(const pybind11::module_& module, const char* name);
    // The item whose identifier equals the text, ignoring letter case and control characters; throws
    // std::runtime_error "Invalid enum value!" when none does.
    template <class E>
    static typename E::Item stringValueToEnum(const std::string& text);
    static std::map<std::type_index, PropertyTypeData>& getTypeMap();

    // "Type: {}" with the registered name of the property's own type, then " | Info: {}" when the id has an info text.
    static std::string describePropertyType(core::PropertyId id, const Transaction& transaction);

    // Both insert if absent: a type that is registered keeps its first record.
    template <class T>
    static void registerBasicTypeAddToMap(const pybind11::module_& module, const std::string& name);
    template <class T>
    static void registerValueAndAddToMap(const pybind11::module_& module, const char* name, Getter getter,
                                         Setter setter, SetterAndConfirm setterAndConfirm);

    template <class T, class R>
    static Getter createGetter(std::function<R(const T&)> converter);
    template <class T, class R>
    static Setter createSetter(std::function<core::ValueResult<T>(const R&)> converter);
    template <class T, class R>
    static SetterAndConfirm createSetterAndConfirm(std::function<core::ValueResult<T>(const R&)> converter);
    // [minimum, maximum] of the stored arithmetic value of the adapter's own id, else [].
    template <class T>
    static Getter createMinAndMaxValidValuesGetter();

    // Throws the "Invalid value type (expected type: {})" error for the property's registered type.
    [[noreturn]] static void raiseInvalidValueType(const std::type_info& type, const char* castError);

private:
    static std::map<std::type_index, PropertyTypeData> m_typeMap;
};

} // namespace python
