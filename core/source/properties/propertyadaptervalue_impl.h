/*
 * Implements loading, copying and judging of values on top of the result cached in the
 * transaction. A read touches first, which may call the concrete adapter's refreshValue, and then
 * looks at the cache again. Writing from another adapter reads that source and ends in the
 * concrete setValue. Validation runs from the value's own validator to the dependency rules, whose
 * missing inputs are requested on the way.
 */
#pragma once

// Template bodies of properties/propertyadaptervalue.h, for the .cpp files that instantiate value types.

#include "properties/propertyadaptervalue.h"
#include "properties/propertydependencyvalidator.h"
#include "properties/propertyvalueenum.h"

#include <optional>

namespace core {

template <typename T>
PropertyAdapterValue<T>::PropertyAdapterValue(PropertyId propertyId, const StatusFunction& statusFunction)
    : PropertyAdapterBase(propertyId, statusFunction) {}

template <typename T>
const std::type_info& PropertyAdapterValue<T>::getTypeInfo() const {
    return typeid(T);
}

template <typename T>
const PropertyValue<T>* PropertyAdapterValue<T>::findPropertyValue(
    const PropertyValues::Transaction& transaction) const {
    // The cast of a null pointer is null too, so a missing entry and one of another type look
    // alike, and touch treats both as nothing cached.
    return dynamic_cast<const PropertyValue<T>*>(transaction.getPropertyValue(getPropertyId()));
}

template <typename T>
void PropertyAdapterValue<T>::touch(const PropertyValues::Transaction& transaction) {
    // Decided on the result cached now: the readability test may load other properties.
    const auto* value = findPropertyValue(transaction);
    const OptionalResult<T>* cached = value != nullptr ? &value->getCurrentValue() : nullptr;
    // Three cases follow: nothing cached reloads even on a lost link, a good result does not
    // reload, and a cached error reloads only if it is a retried one and the link is up.
    const bool loaded = cached != nullptr && cached->has_value();
    // On a lost link a retry would only wait out its own attempts again: the cached error stands.
    const bool reload =
        detail::isReloadedByTouch(loaded ? &**cached : nullptr) && !(loaded && transaction.isConnectionLost());
    // Asked even when no reload is due, because the test itself may load the properties that the
    // status depends on.
    if (!isReadable(transaction)) {
        return;
    }
    if (reload) {
        refreshValue(transaction);
    }
}

template <typename T>
void PropertyAdapterValue<T>::invalidateValue(const PropertyValues::Transaction& transaction) {
    const auto* value = findPropertyValue(transaction);
    const bool loaded = value != nullptr && value->getCurrentValue().has_value();
    // A property never loaded is left alone, as there is no stale result to replace; the next
    // touch loads it.
    if (isReadable(transaction) && loaded) {
        refreshValue(transaction);
    }
}

template <typename T>
VoidResult PropertyAdapterValue<T>::setValueAccording(PropertyAdapterBase* source,
                                                      const PropertyValues::Transaction& transaction) {
    if (source == nullptr) {
        // Without a source there is nothing to copy, which counts as success and writes nothing.
        return VoidResult::createOk();
    }
    auto* typed = dynamic_cast<PropertyAdapterValue<T>*>(source);
    if (typed == nullptr) {
        return detail::sourceTypeMismatchError(getPropertyId(), source->getPropertyId());
    }
    // This touches the source but does not wait, so a source whose load is still running comes
    // back empty and is reported as unknown below.
    const OptionalResult<T> sourceResult = typed->getValue(transaction);
    // A good result can still lack a value, so this is tested before getValue is called on it.
    if (!sourceResult.has_value() || (sourceResult->isOk() && !sourceResult->hasValue())) {
        return detail::unknownSourceValueError(getPropertyId());
    }
    if (!sourceResult->isOk()) {
        return VoidResult::createFromError(*sourceResult);
    }
    return setValue(sourceResult->getValue(), transaction);
}

template <typename T>
RankedValidationResult PropertyAdapterValue<T>::validateSourcePropertyValueForWrite(
    PropertyId source, const PropertyValues::Transaction& transaction) const {
    const OptionalResult<T> sourceResult = transaction.getValue<T>(source);
    if (sourceResult.has_value() && sourceResult->isOk() && sourceResult->hasValue()) {
        return validateValueForWrite(sourceResult->getValue(), transaction);
    }
    // The pointer is set only for a failed result; an empty one and a good one without a value
    // both go in as null and are reported as unknown.
    return detail::invalidSourceValue(source, sourceResult.has_value() && !sourceResult->isOk() ? &*sourceResult
                                                                                                 : nullptr);
}

template <typename T>
OptionalResult<T> PropertyAdapterValue<T>::getValue(const PropertyValues::Transaction& transaction) {
    touch(transaction);
    // Looked up after the touch, since a refresh that finishes at once has already stored its
    // result.
    const auto* value = findPropertyValue(transaction);
    return value != nullptr ? value->getCurrentValue() : OptionalResult<T>();
}

template <typename T>
RankedValidationResult PropertyAdapterValue<T>::validateValueForWrite(
    const T& value, const PropertyValues::Transaction& transaction) const {
    // A value that fails its own validator is turned down before any rule input is requested.
    const VoidResult own = validateValue(value, transaction);
    if (!own.isOk()) {
        return RankedValidationResult::createError(own);
    }
    // Only requests the inputs; a rule may still find one of them without a result.
    touchDependentProperties(transaction);
    std::optional<RankedValidationResult> warning;
    const auto& validators = getDependencyValidators();
    for (std::size_t index = 0; index < validators.size(); ++index) {
        RankedValidationResult result = validators[index]->validateWhatIf(getPropertyId(), value, transaction);
        // The first unacceptable result ends the check and outranks a warning kept earlier.
        if (!result.isAcceptable()) {
            return result;
        }
        // Only the first acceptable result that is not ok is kept: after ok, warning A and warning
        // B the caller gets A.
        if (!warning && !result.getResult().isOk()) {
            warning = std::move(result);
        }
    }
    return warning ? *warning : RankedValidationResult::createOk();
}

template <typename T>
VoidResult PropertyAdapterValue<T>::validateValue(const T& value,
                                                  const PropertyValues::Transaction& transaction) const {
    const auto* stored = findPropertyValue(transaction);
    // A property that is not stored, or has no validator, accepts every value at this stage.
    if (stored == nullptr || !stored->getValidator()) {
        return VoidResult::createOk();
    }
    return stored->getValidator()(value);
}

template <typename T>
void PropertyAdapterValue<T>::beforeValueUpdate(const OptionalResult<T>&, const PropertyValues::Transaction&) {}

template <typename T>
void PropertyAdapterValue<T>::touchDependentProperties(const PropertyValues::Transaction& transaction) const {
    detail::touchDependentProperties(*this, transaction);
}

} // namespace core

// Makes the instance that ZAST_EXTERN_PROPERTY_ADAPTER_VALUE declares; once per type, in one .cpp file.
#define ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE(...) template class core::PropertyAdapterValue<__VA_ARGS__>
