/*
 * Uses one map of items both to validate a value and to name it. The validator passed to the base
 * calls back into validateItem, while the convertToString override looks up the text.
 */
#pragma once

// Template bodies of properties/propertyvalueenum.h.

#include "properties/propertyvalue_impl.h"
#include "properties/propertyvalueenum.h"
#include "properties/utils.h"

namespace core {

// The base only stores the lambda, so m_items, which is initialised after the base, is ready
// before a check can run. Calling the validator during base construction would break this.
template <typename T>
PropertyValueEnum<T>::PropertyValueEnum(PropertyId propertyId, const ItemMap& items, const Validator& validator)
    : PropertyValue<T>(propertyId,
                       [this, extraValidator = validator](const T& item) { return validateItem(item, extraValidator); }),
      m_items(items) {}

template <typename T>
VoidResult PropertyValueEnum<T>::validateItem(const T& item, const Validator& extraValidator) const {
    if (!m_items.contains(item)) {
        // Unary plus writes one-byte items as numbers, not as characters.
        return VoidResult::createError("Value is not valid for this property!",
                                       utils::format("value: {}", +static_cast<std::underlying_type_t<T>>(item)),
                                       nullptr);
    }
    return extraValidator ? extraValidator(item) : VoidResult::createOk();
}

template <typename T>
std::string PropertyValueEnum<T>::convertToString(const OptionalResult<T>& value) const {
    // The override replaces the base version entirely, so it must repeat these tests before
    // reading the value.
    if (!value.has_value() || !value->isOk() || !value->hasValue()) {
        return std::string();
    }
    // A custom function takes precedence over the map, even for an item the map lacks.
    if (const auto& function = this->getConvertToStringFunction()) {
        return function(value->getValue());
    }
    const auto found = m_items.find(value->getValue());
    // Nothing prevents an item outside the map from being stored, so the lookup may fail and then
    // gives empty text.
    return found == m_items.end() ? std::string() : found->second;
}

} // namespace core

#define ZAST_INSTANTIATE_PROPERTY_VALUE_ENUM(...)                                                                     \
    ZAST_INSTANTIATE_PROPERTY_VALUE(__VA_ARGS__);                                                                    \
    template class core::PropertyValueEnum<__VA_ARGS__>
