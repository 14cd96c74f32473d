/*
 * Keeps one member of a composite record in step with a property of its own. Downwards, reads,
 * refreshes and writes go to the composite, which handles the whole record. Upwards, the
 * composite's change signal makes onValueChanged copy the member into this property's cache entry.
 * The composite also calls back through a registered transform and validator, which apply this
 * property's checks to the member. Those callbacks hold a weak token, which the destructor
 * releases.
 */
#pragma once

// Template bodies of properties/propertyadaptervaluecomponent.h, for the .cpp file that instantiates them.

#include "properties/propertyadaptervalue_impl.h"
#include "properties/propertyadaptervaluecomponent.h"

namespace core {

template <typename T, typename C>
PropertyAdapterValueComponent<T, C>::PropertyAdapterValueComponent(
    PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
    const std::shared_ptr<PropertyValues>& values, const std::shared_ptr<C>& compositeAdapter, Member member,
    const T& defaultValue)
    : PropertyAdapterValue<T>(propertyId, statusFunction),
      m_compositeAdapter(compositeAdapter),
      m_member(member),
      m_self(std::make_shared<Self>(Self{this})) {
    // The slot captures a plain pointer to this object, so it must be disconnected before the
    // component goes.
    m_valueChangedConnection = values->propertyValueChangedSignal.connect(
        [this](unsigned long internalId, const Transaction& transaction) { onValueChanged(internalId, transaction); });
    // The composite may outlive this component: its functions hold only the token.
    m_compositeAdapter->addCompositeTransform(
        [self = std::weak_ptr<Self>(m_self)](const Record& record, const Transaction& transaction) {
            // The lock fails once the destructor has reset the token; the record then passes
            // through unchanged.
            const auto alive = self.lock();
            return alive ? alive->component->transformMember(record, transaction) : record;
        });
    m_compositeAdapter->addCompositeValidator(
        [self = std::weak_ptr<Self>(m_self)](const Record& record, const Transaction& transaction) {
            const auto alive = self.lock();
            return alive ? alive->component->validateMember(record, transaction) : RankedValidationResult::createOk();
        });
    // Read, changed in one member and put back, so that defaults set by other components of the
    // same record survive.
    Record defaultRecord = m_compositeAdapter->getDefaultValue();
    defaultRecord.*m_member = ValueResult<T>(defaultValue);
    m_compositeAdapter->setDefaultValue(defaultRecord);
    m_compositeAdapter->addSubsidiaryAdaptersPropertyId(propertyId);
}

template <typename T, typename C>
PropertyAdapterValueComponent<T, C>::~PropertyAdapterValueComponent() {
    // Signals are cut off first and the token is released next, so neither path reaches the
    // component while its members are being destroyed.
    m_valueChangedConnection.disconnect();
    m_self.reset();
    m_compositeAdapter->removeSubsidiaryAdaptersPropertyId(this->getPropertyId());
}

template <typename T, typename C>
OptionalResult<T> PropertyAdapterValueComponent<T, C>::getValue(const Transaction& transaction) {
    // The load is asked of the composite, but the value is read from this property's own entry,
    // which onValueChanged fills. If the load has not finished, the caller gets the earlier entry.
    m_compositeAdapter->touch(transaction);
    return transaction.getValue<T>(this->getPropertyId());
}

template <typename T, typename C>
VoidResult PropertyAdapterValueComponent<T, C>::setValue(const T& value, const Transaction& transaction) {
    if (!this->isWritable(transaction)) {
        return detail::adapterNotWritableError(this->getPropertyId());
    }
    // A composite never loaded is read first; with the direct manager the read has finished here.
    m_compositeAdapter->touch(transaction);
    const ValueResult<Record> start = m_compositeAdapter->getCurrentCompositeValueForWrite(transaction);
    // Without a good starting record the other members would be unknown, and writing the whole
    // record would overwrite them, so the write stops here.
    if (!start.isOk()) {
        return VoidResult::createFromError(start);
    }
    Record record = start.getValue();
    // Only this member changes: in a record with members 10 and 20, setting the second to 25
    // writes 10 and 25.
    record.*m_member = ValueResult<T>(value);
    // The member validators of every component of the record judge the new value.
    return m_compositeAdapter->setValue(record, transaction);
}

template <typename T, typename C>
void PropertyAdapterValueComponent<T, C>::refreshValue(const Transaction& transaction) {
    // Reloads the whole record, so the other components of the composite get new values as well.
    m_compositeAdapter->refreshValue(transaction);
    this->touchDependentProperties(transaction);
}

template <typename T, typename C>
VoidResult PropertyAdapterValueComponent<T, C>::getLastWriteResult() const {
    return m_compositeAdapter->getLastWriteResult();
}

template <typename T, typename C>
std::set<PropertyId> PropertyAdapterValueComponent<T, C>::getSourcePropertyIds() const {
    std::set<PropertyId> ids = m_compositeAdapter->getSourcePropertyIds();
    // The composite's own sources do not include the composite, so it is added; the set absorbs a
    // duplicate.
    ids.insert(m_compositeAdapter->getPropertyId());
    return ids;
}

template <typename T, typename C>
void PropertyAdapterValueComponent<T, C>::onValueChanged(unsigned long internalId, const Transaction& transaction) {
    // The id test comes first: it is cheap, and the readability test touches the status sources.
    const PropertyId compositeId = m_compositeAdapter->getPropertyId();
    if (internalId != compositeId.getInternalId() || !this->isReadable(transaction)) {
        return;
    }
    const OptionalResult<Record> composite = transaction.getValue<Record>(compositeId);
    // Stays empty when the composite has no result or a good one without a record, and then clears
    // the value cached before.
    OptionalResult<T> value;
    if (composite.has_value() && composite->isOk() && composite->hasValue()) {
        // The member is a result in itself, so it may carry its own error here while the rest of
        // the record is good.
        value = composite->getValue().*m_member;
    } else if (composite.has_value() && !composite->isOk()) {
        // When the whole record failed, this property takes over that error, specific info
        // included.
        value = OptionalResult<T>::createError(composite->getGeneralErrorMessage(), composite->getDetailErrorMessage(),
                                               composite->getSpecificInfo());
    }
    // The order matters: the hook runs while the old result is still cached, and the rule inputs
    // are requested once the new one is in place.
    this->beforeValueUpdate(value, transaction);
    transaction.setValue(this->getPropertyId(), value);
    this->touchDependentProperties(transaction);
}

template <typename T, typename C>
typename PropertyAdapterValueComponent<T, C>::Record PropertyAdapterValueComponent<T, C>::transformMember(
    const Record& record, const Transaction& transaction) const {
    Record result = record;
    const ValueResult<T>& member = result.*m_member;
    // A member that already failed or has no value is kept as it is, so an earlier error is not
    // overwritten.
    if (member.isOk() && member.hasValue()) {
        const VoidResult check = this->validateValue(member.getValue(), transaction);
        if (!check.isOk()) {
            // Only this member turns into an error and the others stay usable. The reference above
            // points into the record being changed, so the old value must not be read through it
            // after this.
            result.*m_member = ValueResult<T>::createFromError(check);
        }
    }
    return result;
}

template <typename T, typename C>
RankedValidationResult PropertyAdapterValueComponent<T, C>::validateMember(const Record& record,
                                                                           const Transaction& transaction) const {
    const ValueResult<T>& member = record.*m_member;
    // A failed member makes the whole record unfit for writing, even if the caller meant to change
    // another member.
    if (!member.isOk()) {
        return RankedValidationResult::createError(VoidResult::createFromError(member));
    }
    // A member without a value gives nothing to judge and does not block the record.
    if (!member.hasValue()) {
        return RankedValidationResult::createOk();
    }
    // This is the full check with the dependency rules, whereas transformMember applies only the
    // value's own validator to records that were read.
    return this->validateValueForWrite(member.getValue(), transaction);
}

} // namespace core

// The trailing semicolon is left to the place of use, so the macro fits the list macro in the
// header, which adds one after each entry.
#define ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_COMPONENT(...) template class core::PropertyAdapterValueComponent<__VA_ARGS__>
