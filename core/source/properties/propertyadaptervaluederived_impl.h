/*
 * Keeps a computed property in step with its sources through the value store's change signal.
 * Refreshing or reading only drives the sources; when a source's stored result changes,
 * onValueChanged recomputes through getValueFromSourceProperties, and the validated result is
 * stored in the same transaction. With an empty source list, the read or refresh computes directly
 * instead. The source list and the subsidiary ids registered at the sources belong together, so
 * both are changed through addSourceAdapter and removeSourceAdapter.
 */
#pragma once

// Template bodies of properties/propertyadaptervaluederived.h, for the .cpp files that instantiate value types.

#include "properties/propertyadaptervalue_impl.h"
#include "properties/propertyadaptervaluederived.h"

#include <algorithm>

namespace core {

template <typename T>
PropertyAdapterValueDerived<T>::PropertyAdapterValueDerived(PropertyId propertyId,
                                                            const StatusFunction& statusFunction,
                                                            const std::shared_ptr<PropertyValues>& values,
                                                            const SourceAdapters& sourceAdapters)
    : PropertyAdapterValue<T>(propertyId, statusFunction) {
    for (const auto& source : sourceAdapters) {
        addSourceAdapter(source);
    }
    // Connecting computes nothing itself; the first value comes with a source's change or a
    // sourceless read. That matters here, because the subclass that holds the conversion is not
    // built yet.
    m_valueChangedConnection = values->propertyValueChangedSignal.connect(
        [this](unsigned long internalId, const Transaction& transaction) { onValueChanged(internalId, transaction); });
}

template <typename T>
PropertyAdapterValueDerived<T>::~PropertyAdapterValueDerived() {
    // Cut the signal before unregistering, so that a change announced from here on starts no
    // recomputation while the registrations are taken back.
    m_valueChangedConnection.disconnect();
    for (const auto& source : m_sourceAdapters) {
        source->removeSubsidiaryAdaptersPropertyId(this->getPropertyId());
    }
}

template <typename T>
void PropertyAdapterValueDerived<T>::addSourceAdapter(const std::shared_ptr<PropertyAdapterBase>& adapter) {
    // Order matters: sourceIds is built in list order, and the conversions pick their sources by
    // index.
    m_sourceAdapters.push_back(adapter);
    adapter->addSubsidiaryAdaptersPropertyId(this->getPropertyId());
}

template <typename T>
void PropertyAdapterValueDerived<T>::removeSourceAdapter(const std::shared_ptr<PropertyAdapterBase>& adapter) {
    adapter->removeSubsidiaryAdaptersPropertyId(this->getPropertyId());
    // Compares the pointers, not the property ids, so another adapter for the same property is not
    // taken for this one.
    const auto found = std::find(m_sourceAdapters.begin(), m_sourceAdapters.end(), adapter);
    if (found != m_sourceAdapters.end()) {
        m_sourceAdapters.erase(found);
    }
}

template <typename T>
void PropertyAdapterValueDerived<T>::refreshValue(const Transaction& transaction) {
    // By index, holding each source: a source's load runs slots of the store.
    for (std::size_t index = 0; index < m_sourceAdapters.size(); ++index) {
        const auto source = m_sourceAdapters[index];
        source->refreshValue(transaction);
        if (detail::endsReadAtLostLink(source->getPropertyId(), transaction)) {
            // Leaves early without touching the dependent properties; what the cache holds stays
            // as it is.
            return;
        }
    }
    // Does nothing when there are sources. The value then follows once a source's new result is
    // stored, which for a device source is after its queued read task has run.
    storeValueWithoutSources(transaction);
    this->touchDependentProperties(transaction);
}

template <typename T>
VoidResult PropertyAdapterValueDerived<T>::getLastWriteResult() const {
    // A write is refused before anything is attempted, so there is no later outcome to keep; the
    // caller gets the refusal from setValue itself.
    return VoidResult::createOk();
}

template <typename T>
std::set<PropertyId> PropertyAdapterValueDerived<T>::getSourcePropertyIds() const {
    std::set<PropertyId> ids;
    for (const auto& source : m_sourceAdapters) {
        ids.insert(source->getPropertyId());
        // The set absorbs shared ancestors: with sources B and C that are both computed from D,
        // the result is B, C and D once. The recursion ends only if no property is, directly or
        // indirectly, its own source.
        ids.merge(source->getSourcePropertyIds());
    }
    return ids;
}

template <typename T>
OptionalResult<T> PropertyAdapterValueDerived<T>::getValue(const Transaction& transaction) {
    // The size is read again in each round and no iterator is kept, because slots run by touch may
    // replace the sources.
    for (std::size_t index = 0; index < m_sourceAdapters.size(); ++index) {
        const auto source = m_sourceAdapters[index];
        source->touch(transaction);
        if (detail::endsReadAtLostLink(source->getPropertyId(), transaction)) {
            // The source's error where the conversion left nothing.
            OptionalResult<T> cached = transaction.getValue<T>(this->getPropertyId());
            // A cached error counts as cached too and is returned as it is; only a property with
            // no result at all takes over the source's error.
            if (cached.has_value()) {
                return cached;
            }
            const VoidResult failed = transaction.getPropertyValidationResult(source->getPropertyId());
            // The error is returned but not stored, so the cache stays empty.
            return OptionalResult<T>::createError(failed.getGeneralErrorMessage(), failed.getDetailErrorMessage(),
                                                  failed.getSpecificInfo());
        }
    }
    storeValueWithoutSources(transaction);
    // The answer comes from the store, so it is the result after validation. With sources, their
    // touches have let onValueChanged update it; if the property is not readable, nothing is
    // computed and the store's present content is returned.
    return transaction.getValue<T>(this->getPropertyId());
}

template <typename T>
VoidResult PropertyAdapterValueDerived<T>::setValue(const T&, const Transaction& transaction) {
    // Accepting the write would report a success for a value that is never stored anywhere.
    if (!this->isWritable(transaction)) {
        return detail::adapterNotWritableError(this->getPropertyId());
    }
    // Both paths refuse; the writability test only selects which error the caller sees.
    return detail::derivedValueWriteRefusedError(this->getPropertyId());
}

template <typename T>
void PropertyAdapterValueDerived<T>::onValueChanged(unsigned long internalId, const Transaction& transaction) {
    // The source test comes first: it is cheap, and the readability test touches the status sources.
    const bool fromSource = std::any_of(m_sourceAdapters.begin(), m_sourceAdapters.end(), [internalId](const auto& s) {
        return s->getPropertyId().getInternalId() == internalId;
    });
    // Storing this property's own result is announced under its own id. As that is not a source
    // id, the call ends here and the recomputation does not feed itself.
    if (!fromSource || !this->isReadable(transaction)) {
        return;
    }
    storeValueFromSources(transaction);
}

template <typename T>
void PropertyAdapterValueDerived<T>::storeValueWithoutSources(const Transaction& transaction) {
    if (m_sourceAdapters.empty() && this->isReadable(transaction)) {
        storeValueFromSources(transaction);
    }
}

template <typename T>
void PropertyAdapterValueDerived<T>::storeValueFromSources(const Transaction& transaction) {
    // Collected anew for each computation, since replaceSourceAdapters can change the list between
    // two of them.
    std::vector<PropertyId> sourceIds;
    sourceIds.reserve(m_sourceAdapters.size());
    for (const auto& source : m_sourceAdapters) {
        sourceIds.push_back(source->getPropertyId());
    }
    OptionalResult<T> result = getValueFromSourceProperties(sourceIds, transaction);
    // Only a real value is validated. An empty, failed or valueless result goes to the store
    // unchanged, so a source's error can show through the conversion.
    if (result.has_value() && result->isOk() && result->hasValue()) {
        const auto* stored = this->findPropertyValue(transaction);
        if (stored != nullptr && stored->getValidator()) {
            const VoidResult check = stored->getValidator()(result->getValue());
            if (!check.isOk()) {
                // The error takes the place of the value: a computed 12.5 that the validator
                // rejects is stored as the validator's error, and the 12.5 is dropped.
                result = OptionalResult<T>::createError(check.getGeneralErrorMessage(), check.getDetailErrorMessage(),
                                                        check.getSpecificInfo());
            }
        }
    }
    // Runs after validation and before the store is changed, so the hook gets the final result
    // while the old one is still cached.
    this->beforeValueUpdate(result, transaction);
    // A new result is announced again, so derived values over this one follow within this call.
    transaction.setValue(this->getPropertyId(), result);
    this->touchDependentProperties(transaction);
}

template <typename T, typename S>
PropertyAdapterValueDerivedFrom1<T, S>::PropertyAdapterValueDerivedFrom1(
    PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
    const std::shared_ptr<PropertyValues>& values, const std::shared_ptr<PropertyAdapterValue<S>>& source,
    const Conversion& conversion)
    : PropertyAdapterValueDerived<T>(propertyId, statusFunction, values, {source}), m_conversion(conversion) {}

template <typename T, typename S>
OptionalResult<T> PropertyAdapterValueDerivedFrom1<T, S>::getValueFromSourceProperties(
    const std::vector<PropertyId>& sourceIds, const Transaction& transaction) const {
    // An id carries no value type. S is right because the constructor accepts only an adapter of S
    // and puts it at index 0; at() throws if the list is shorter.
    return m_conversion(transaction.getValue<S>(sourceIds.at(0)), transaction);
}

template <typename T, typename S, typename U>
PropertyAdapterValueDerivedFrom2<T, S, U>::PropertyAdapterValueDerivedFrom2(
    PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
    const std::shared_ptr<PropertyValues>& values, const std::shared_ptr<PropertyAdapterValue<S>>& first,
    const std::shared_ptr<PropertyAdapterValue<U>>& second, const Conversion& conversion)
    : PropertyAdapterValueDerived<T>(propertyId, statusFunction, values, {first, second}), m_conversion(conversion) {}

template <typename T, typename S, typename U>
OptionalResult<T> PropertyAdapterValueDerivedFrom2<T, S, U>::getValueFromSourceProperties(
    const std::vector<PropertyId>& sourceIds, const Transaction& transaction) const {
    // Indexes 0 and 1 follow the constructor's order, first then second. A change of either source
    // runs the conversion with both: if 1920 arrives while the second is not loaded, it gets 1920
    // and an empty result, then 1920 and 1080 once the second is stored.
    return m_conversion(transaction.getValue<S>(sourceIds.at(0)), transaction.getValue<U>(sourceIds.at(1)),
                        transaction);
}

} // namespace core

// Make the instances that the ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DERIVED macros declare; once per type.
#define ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DERIVED(...) template class core::PropertyAdapterValueDerived<__VA_ARGS__>
// Variadic, so that a type list with commas, such as std::string, std::string, reaches the
// template whole.
#define ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DERIVED_FROM_1(...)                                                   \
    template class core::PropertyAdapterValueDerivedFrom1<__VA_ARGS__>
#define ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DERIVED_FROM_2(...)                                                   \
    template class core::PropertyAdapterValueDerivedFrom2<__VA_ARGS__>
