#pragma once

// Template bodies of properties/propertyadaptervaluedevicecomposite.h.

#include "properties/propertyadaptervaluedevicecomposite.h"
#include "properties/propertyadaptervaluedevicesimple_impl.h"

namespace core {

template <typename T, template <typename> class B>
PropertyAdapterValueDeviceComposite<T, B>::PropertyAdapterValueDeviceComposite(
    PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
    const Properties::AdapterTaskCreator& taskCreator, const connection::AddressRanges& addressRanges,
    const Reader& reader, const Writer& writer)
    : B<T>(propertyId, statusFunction, taskCreator, addressRanges, reader, writer,
           [this](const T& value, const Transaction& transaction) { return getTransformedValue(value, transaction); }),
      m_defaultValue(T()) {
    // Connected after the device base's slot, so it runs after the last write result was reset.
    this->statusChangedSignal.connect([this](unsigned long, PropertyAdapterBase::Status status) {
        if (!PropertyAdapterBase::isWritableStatus(status)) {
            m_pendingWriteValue.reset();
        }
        if (!PropertyAdapterBase::isReadableStatus(status)) {
            m_heldValue.reset();
        }
    });
}

template <typename T, template <typename> class B>
T PropertyAdapterValueDeviceComposite<T, B>::getTransformedValue(const T& value, const Transaction& transaction) const {
    T result = value;
    for (const auto& transform : m_compositeTransforms) {
        result = transform(result, transaction);
    }
    return result;
}

template <typename T, template <typename> class B>
ValueResult<T> PropertyAdapterValueDeviceComposite<T, B>::getCurrentCompositeValueForWrite(
    const Transaction& transaction) {
    if (m_pendingWriteValue) {
        return ValueResult<T>(*m_pendingWriteValue);
    }
    if (m_heldValue.has_value()) {
        if (m_heldValue->isOk() && m_heldValue->hasValue()) {
            if (auto start = startFromValidRecord(m_heldValue->getValue(), transaction)) {
                return *start;
            }
        }
        // A held error or invalid record: the camera may hold a good record by now, and the default record would
        // overwrite the members not asked for.
        return startFromRecordReadAgain(transaction);
    }
    if (!this->isReadable(transaction)) {
        return ValueResult<T>(m_defaultValue);
    }
    return ValueResult<T>::createFromError(detail::compositeValueNotReadyError());
}

template <typename T, template <typename> class B>
std::optional<ValueResult<T>> PropertyAdapterValueDeviceComposite<T, B>::startFromValidRecord(
    const T& record, const Transaction& transaction) const {
    // Virtual, so a kind with its own rule (the article number) applies it.
    const RankedValidationResult check = this->validateValueForWrite(record, transaction);
    if (check.isAcceptable()) {
        return ValueResult<T>(record);
    }
    if (check.getErrorRank() == RankedValidationResult::ErrorRank::DATA_NOT_READY) {
        return ValueResult<T>::createFromError(detail::compositeNotReadyForValidationError());
    }
    return std::nullopt;
}

template <typename T, template <typename> class B>
ValueResult<T> PropertyAdapterValueDeviceComposite<T, B>::startFromRecordReadAgain(const Transaction& transaction) {
    const auto readsBefore = m_readCount;
    this->refreshValue(transaction);
    if (m_readCount == readsBefore) {
        // Queued, or not readable: nothing known yet.
        return ValueResult<T>::createFromError(detail::compositeValueNotReadyError());
    }
    if (const auto* stored = this->findPropertyValue(transaction)) {
        const OptionalResult<T>& read = stored->getCurrentValue();
        if (read.has_value() && read->isOk() && read->hasValue()) {
            if (auto start = startFromValidRecord(read->getValue(), transaction)) {
                return *start;
            }
        }
    }
    return ValueResult<T>::createFromError(detail::compositeRecordNotValidError());
}

template <typename T, template <typename> class B>
RankedValidationResult PropertyAdapterValueDeviceComposite<T, B>::validateValueForWrite(
    const T& value, const Transaction& transaction) const {
    std::optional<RankedValidationResult> firstWarning;
    for (const auto& validator : m_compositeValidators) {
        RankedValidationResult result = validator(value, transaction);
        if (!result.isAcceptable()) {
            return result;
        }
        if (!firstWarning && !result.getResult().isOk()) {
            firstWarning = std::move(result);
        }
    }
    // The typed adapter's own check, not a virtual call back into a derived rule.
    RankedValidationResult base = PropertyAdapterValue<T>::validateValueForWrite(value, transaction);
    if (firstWarning && base.isAcceptable()) {
        return *firstWarning;
    }
    return base;
}

template <typename T, template <typename> class B>
void PropertyAdapterValueDeviceComposite<T, B>::beforeValueUpdate(const OptionalResult<T>& result, const Transaction&) {
    ++m_readCount;
    if (!result.has_value()) {
        return;
    }
    // A held good record is kept; a held error gives way to the first good record read after it, so a member
    // write never starts from the default record over a good record in the store.
    const bool heldError = m_heldValue.has_value() && !m_heldValue->isOk();
    if (!m_heldValue.has_value() || (heldError && result->isOk())) {
        m_heldValue = result;
    }
}

template <typename T, template <typename> class B>
void PropertyAdapterValueDeviceComposite<T, B>::addWriteTask(const T& value, const Transaction& transaction) {
    m_pendingWriteValue = value;
    B<T>::addWriteTask(value, transaction);
}

} // namespace core

#define ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DEVICE_COMPOSITE(...)                                                  \
    template class core::PropertyAdapterValueDeviceComposite<__VA_ARGS__, core::PropertyAdapterValueDeviceSimple>

#define ZAST_INSTANTIATE_COMPOSITE_DEVICE_ADAPTER(...)                                                                 \
    ZAST_INSTANTIATE_SIMPLE_DEVICE_ADAPTER(__VA_ARGS__);                                                               \
    ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DEVICE_COMPOSITE(__VA_ARGS__)
