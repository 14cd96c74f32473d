/*
 * Keeps a set of property values behind one lock and lends them out through transactions.
 * createTransaction takes the lock and passes it to a TransactionData shared by the copies of the
 * handle; destroying that data releases it. A change signal from a stored value reaches
 * onPropertyValueChanged, which notes the id in the open transaction and forwards the event with a
 * handle to it. A thread must let go of its handles before it asks for another transaction.
 */
#include "properties/propertyvalues.h"

#include <mutex>
#include <utility>

namespace core {

PropertyValues::TransactionData::~TransactionData() {
    // The body runs before the members are destroyed, so the store that m_values holds still
    // exists while its lock is released, even if this was its last owner.
    if (m_values) {
        m_values->m_valueLock.unlock();
    }
}

PropertyValueBase* PropertyValues::TransactionData::getProperty(PropertyId propertyId) const {
    if (!m_values) {
        return nullptr;
    }
    const auto found = m_values->m_values.find(propertyId);
    return found == m_values->m_values.end() ? nullptr : found->second.get();
}

bool PropertyValues::TransactionData::isConnectionLost() const {
    // The middle test keeps an unset query from being called, which would throw
    // std::bad_function_call.
    return m_values && m_values->m_connectionLostQuery && m_values->m_connectionLostQuery();
}

PropertyValueBase* PropertyValues::Transaction::getPropertyValue(PropertyId propertyId) const {
    return m_data ? m_data->getProperty(propertyId) : nullptr;
}

void PropertyValues::Transaction::resetValue(PropertyId propertyId) const {
    if (auto* value = getPropertyValue(propertyId)) {
        value->resetValue();
    }
}

bool PropertyValues::Transaction::hasValueResult(PropertyId propertyId) const {
    const auto* value = getPropertyValue(propertyId);
    return value && value->hasValueResult();
}

VoidResult PropertyValues::Transaction::getPropertyValidationResult(PropertyId propertyId) const {
    const auto* value = getPropertyValue(propertyId);
    return value ? value->getValidationResult() : VoidResult::createOk();
}

std::string PropertyValues::Transaction::getValueAsString(PropertyId propertyId) const {
    const auto* value = getPropertyValue(propertyId);
    return value ? value->getValueAsString() : std::string();
}

bool PropertyValues::Transaction::areValuesEqual(PropertyId first, PropertyId second) const {
    const auto* firstValue = getPropertyValue(first);
    const auto* secondValue = getPropertyValue(second);
    // Both values must exist, so two absent ids do not count as equal.
    return firstValue && secondValue && firstValue->valueEquals(secondValue);
}

const std::set<PropertyId>& PropertyValues::Transaction::getPropertiesChanged() const {
    static const std::set<PropertyId> none;
    return m_data ? m_data->getPropertiesChanged() : none;
}

bool PropertyValues::Transaction::isConnectionLost() const {
    return m_data && m_data->isConnectionLost();
}

std::shared_ptr<PropertyValues> PropertyValues::createInstance() {
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<PropertyValues> values(new PropertyValues());
    values->m_self = values;
    return values;
}

std::set<PropertyId> PropertyValues::getPropertyIds() const {
    std::set<PropertyId> ids;
    for (const auto& entry : m_values) {
        // The map yields its ids in ascending order, which makes the end the right hint for each
        // insertion.
        ids.insert(ids.end(), entry.first);
    }
    return ids;
}

void PropertyValues::addProperty(const std::shared_ptr<PropertyValueBase>& value) {
    if (!value) {
        return;
    }
    const auto [position, inserted] = m_values.emplace(value->getPropertyId(), value);
    if (!inserted) {
        return;
    }
    // Tracked, so a value that outlives its store no longer calls into it.
    using Slot = decltype(value->valueChangedSignal)::slot_type;
    position->second->valueChangedSignal.connect(
        Slot([this](unsigned long registryIndex) { onPropertyValueChanged(registryIndex); }).track_foreign(m_self));
}

void PropertyValues::removeProperty(PropertyId propertyId) {
    const auto found = m_values.find(propertyId);
    if (found == m_values.end()) {
        return;
    }
    // Others may still hold the value after the erase, so its signal is cut off first.
    found->second->valueChangedSignal.disconnect_all_slots();
    m_values.erase(found);
}

void PropertyValues::onPropertyValueChanged(unsigned long registryIndex) {
    // Empty when no transaction is open; the signal below then carries an empty handle.
    const auto current = m_currentTransactionData.lock();
    const auto propertyId = PropertyId::getPropertyIdByInternalId(registryIndex);
    if (propertyId && current) {
        // Recorded before the signal is emitted, so slots already find the id in
        // getPropertiesChanged.
        current->addPropertyChanged(*propertyId);
    }
    propertyValueChangedSignal(registryIndex, Transaction(current));
}

PropertyValues::Transaction PropertyValues::createTransaction() {
    std::unique_lock lock(m_valueLock);
    std::shared_ptr<TransactionData> data(new TransactionData(m_self.lock()));
    lock.release(); // the transaction data unlocks when its last handle goes
    // Kept weakly: a strong reference here would keep the transaction, and with it the lock, from
    // ending.
    m_currentTransactionData = data;
    return Transaction(std::move(data));
}

void PropertyValues::setConnectionLostQuery(std::function<bool()> query) {
    const std::lock_guard lock(m_valueLock);
    m_connectionLostQuery = std::move(query);
}

} // namespace core
