#pragma once

// Template bodies of the typed access of properties/properties.h, for the .cpp files that instantiate value types.

#include "properties/properties.h"
#include "properties/propertyadaptervalue.h"
#include "properties/utils.h"

namespace core {

namespace detail {

// A read-back confirms a written value when they are equal; types with another rule overload
// confirmsWrittenValue in their own namespace.
template <typename T>
bool confirmsWrittenValue(const T& readBack, const T& written) {
    return readBack == written;
}

// Drops the cached value and those of its sources, so that the next read of a derived value goes to the
// camera as well. Body in properties.cpp.
void resetValueForReadBack(const Properties::PropertiesTransaction& transaction, PropertyId propertyId);

} // namespace detail

template <typename T>
OptionalResult<T> Properties::PropertiesTransaction::getValue(PropertyId propertyId) const {
    auto* adapter = getPropertyAdapter(propertyId);
    if (adapter != nullptr && adapter->isActiveForDeviceType(getProperties()->getCurrentDeviceType(*this))) {
        if (auto* typed = dynamic_cast<PropertyAdapterValue<T>*>(adapter)) {
            return typed->getValue(getValuesTransaction());
        }
        return OptionalResult<T>();
    }
    return OptionalResult<T>::createError("Unsupported property!", detail::unsupportedPropertyDetail(propertyId));
}

template <typename T>
VoidResult Properties::PropertiesTransaction::setValue(PropertyId propertyId, const T& value) const {
    auto* adapter = getPropertyAdapter(propertyId);
    if (adapter == nullptr) {
        return VoidResult::createError("Unsupported property!", detail::unsupportedPropertyDetail(propertyId));
    }
    if (auto* typed = dynamic_cast<PropertyAdapterValue<T>*>(adapter)) {
        return typed->setValue(value, getValuesTransaction());
    }
    return VoidResult::createError(
        "Unable to write!",
        utils::format("value type mismatch - property: {}", adapter->getPropertyId().getIdString()));
}

template <typename T>
VoidResult Properties::ConnectionExclusiveTransaction::setValueAndConfirm(PropertyId propertyId,
                                                                          const T& value) const {
    const auto& transaction = getPropertiesTransaction();
    return detail::writeAndConfirm(
        transaction, propertyId, [&transaction, propertyId, &value] { return transaction.setValue<T>(propertyId, value); },
        [&transaction, propertyId, &value] {
            // Dropped first, so the read goes to the camera.
            detail::resetValueForReadBack(transaction, propertyId);
            const OptionalResult<T> readBack = transaction.getValue<T>(propertyId);
            using detail::confirmsWrittenValue;
            return readBack.has_value() && readBack->isOk() && readBack->hasValue() &&
                   confirmsWrittenValue(readBack->getValue(), value);
        });
}

} // namespace core

// Makes the instances that ZAST_EXTERN_TYPED_READ and ZAST_EXTERN_TYPED_WRITE declare; once per type.
#define ZAST_INSTANTIATE_TYPED_READ(...)                                                                              \
    template core::OptionalResult<__VA_ARGS__> core::Properties::PropertiesTransaction::getValue<__VA_ARGS__>(      \
        core::PropertyId) const

#define ZAST_INSTANTIATE_TYPED_WRITE(...)                                                                             \
    ZAST_INSTANTIATE_TYPED_READ(__VA_ARGS__);                                                                        \
    template core::VoidResult core::Properties::PropertiesTransaction::setValue<__VA_ARGS__>(core::PropertyId,      \
                                                                                             const __VA_ARGS__&)     \
        const;                                                                                                       \
    template core::VoidResult core::Properties::ConnectionExclusiveTransaction::setValueAndConfirm<__VA_ARGS__>(    \
        core::PropertyId, const __VA_ARGS__&) const
