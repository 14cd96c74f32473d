/*
 * Stores the result of one property and tells listeners when it changes. A transaction's setValue
 * finds the typed object by dynamic_cast and hands over to setCurrentValue, which compares, stores
 * and then emits the registry index; getValue uses the same cast to read. Text is produced on
 * demand from the stored result, by the custom function if one is set and otherwise by the default
 * for the type.
 */
#pragma once

// Template bodies of properties/propertyvalue.h, for the .cpp files that instantiate value types.

#include "properties/propertyvalue.h"

#include <type_traits>

namespace core {

namespace detail {

// In propertyvalue.cpp, so that the units instantiating value types need no formatting headers.
std::string numberToString(int value);
std::string numberToString(unsigned int value);
std::string numberToString(double value);
std::string timeToString(const boost::posix_time::ptime& value);

// The branch is chosen at compile time by exact type, so the others need not compile for T. Types
// without a branch, such as short, float and the vectors, give empty text: a short of 5 yields "",
// not "5".
template <typename T>
std::string defaultValueToString(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "True" : "False";
    } else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, double>) {
        return numberToString(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return value;
    } else if constexpr (std::is_same_v<T, boost::posix_time::ptime>) {
        return timeToString(value);
    } else if constexpr (std::is_same_v<T, Version>) {
        return value.toString();
    } else {
        return std::string();
    }
}

} // namespace detail

template <typename T>
PropertyValue<T>::PropertyValue(PropertyId propertyId, const Validator& validator)
    : PropertyValueBase(propertyId), m_validator(validator) {}

template <typename T>
void PropertyValue<T>::setConvertToStringFunction(const ConvertToStringFunction& function) {
    m_convertToStringFunction = function;
}

template <typename T>
void PropertyValue<T>::setCurrentValue(const OptionalResult<T>& value) {
    // Messages, the specific-info object and the value by the type's own equality.
    if (m_currentValue == value) {
        // A listener that writes the same result back stops here instead of raising another
        // signal.
        return;
    }
    // Stored before the signal, so that listeners reading the property see the new result.
    m_currentValue = value;
    valueChangedSignal(getPropertyId().getInternalId());
}

template <typename T>
void PropertyValue<T>::resetValue() {
    // Goes through the setter so that clearing a loaded property is announced, while clearing an
    // empty one stays silent.
    setCurrentValue(OptionalResult<T>());
}

template <typename T>
bool PropertyValue<T>::hasValueResult() const {
    // Also true for a load error: it tells that a result exists, not that a value does.
    return m_currentValue.has_value();
}

template <typename T>
VoidResult PropertyValue<T>::getValidationResult() const {
    // A property that was never loaded counts as OK. The emptiness test must come first, since the
    // result may not be dereferenced without it.
    if (!m_currentValue.has_value() || m_currentValue->isOk()) {
        return VoidResult::createOk();
    }
    return VoidResult::createFromError(*m_currentValue);
}

template <typename T>
std::string PropertyValue<T>::getValueAsString() const {
    // A virtual call, so an enumeration property supplies its item text here.
    return convertToString(m_currentValue);
}

template <typename T>
bool PropertyValue<T>::valueEquals(const PropertyValueBase* other) const {
    // The cast gives null for a null pointer or another value type, and both compare as unequal.
    // Two properties of the same type that were never loaded are equal.
    const auto* typed = dynamic_cast<const PropertyValue<T>*>(other);
    return typed != nullptr && m_currentValue == typed->m_currentValue;
}

template <typename T>
std::string PropertyValue<T>::convertToString(const OptionalResult<T>& value) const {
    if (!value.has_value() || !value->isOk() || !value->hasValue()) {
        return std::string();
    }
    if (m_convertToStringFunction) {
        return m_convertToStringFunction(value->getValue());
    }
    return detail::defaultValueToString(value->getValue());
}

template <typename T>
OptionalResult<T> PropertyValues::Transaction::getValue(PropertyId propertyId) const {
    // Reading with the wrong type gives an empty result, not an error: an int property read as
    // double looks never loaded.
    const auto* typed = dynamic_cast<const PropertyValue<T>*>(getPropertyValue(propertyId));
    return typed != nullptr ? typed->getCurrentValue() : OptionalResult<T>();
}

template <typename T>
void PropertyValues::Transaction::setValue(PropertyId propertyId, const OptionalResult<T>& value) const {
    // With another value type nothing is stored and no signal is raised. The validator is not run
    // here either.
    if (auto* typed = dynamic_cast<PropertyValue<T>*>(getPropertyValue(propertyId))) {
        typed->setCurrentValue(value);
    }
}

} // namespace core

// Makes the instances that ZAST_EXTERN_PROPERTY_VALUE declares; once per type, in one .cpp file.
#define ZAST_INSTANTIATE_PROPERTY_VALUE(...)                                                                          \
    template class core::PropertyValue<__VA_ARGS__>;                                                                 \
    template core::OptionalResult<__VA_ARGS__> core::PropertyValues::Transaction::getValue<__VA_ARGS__>(            \
        core::PropertyId) const;                                                                                     \
    template void core::PropertyValues::Transaction::setValue<__VA_ARGS__>(core::PropertyId,                        \
                                                                           const core::OptionalResult<__VA_ARGS__>&) \
        const
