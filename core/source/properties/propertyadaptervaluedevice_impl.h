/*
 * Moves values between the cache and the camera. setValue transforms and checks a value, skips it
 * if the cache already holds it, and otherwise passes it to the kind's addWriteTask; refreshValue
 * goes through addReadTask. Later, runReadTask or runWriteTask does the device access, takes a
 * results transaction and stores the outcome in it through updateValueAfterRead or
 * updateValueAfterWrite. As the request and its outcome lie in different transactions, readability
 * is tested again before storing.
 */
#pragma once

// Template bodies of properties/propertyadaptervaluedevice.h, for the .cpp files that instantiate value types.

#include "properties/propertyadaptervaluedevice.h"

#include <optional>

namespace core {

template <typename T>
PropertyAdapterValueDevice<T>::PropertyAdapterValueDevice(PropertyId propertyId,
                                                          const PropertyAdapterBase::StatusFunction& statusFunction,
                                                          const Properties::AdapterTaskCreator& taskCreator,
                                                          const connection::AddressRanges& addressRanges,
                                                          const Transform& transform)
    : PropertyAdapterValue<T>(propertyId, statusFunction),
      m_adapterTaskCreator(taskCreator),
      m_addressRanges(addressRanges),
      m_transform(transform),
      m_lastWriteResult(VoidResult::createOk()) {
    // An old write error must not outlive the property becoming read-only or unavailable.
    this->statusChangedSignal.connect([this](unsigned long, PropertyAdapterBase::Status status) {
        // A change from one writable status to another keeps the error.
        if (!PropertyAdapterBase::isWritableStatus(status)) {
            m_lastWriteResult = VoidResult::createOk();
        }
    });
}

template <typename T>
void PropertyAdapterValueDevice<T>::refreshValue(const Transaction& transaction) {
    if (!this->isReadable(transaction)) {
        return;
    }
    addReadTask();
    this->touchDependentProperties(transaction);
}

template <typename T>
VoidResult PropertyAdapterValueDevice<T>::getLastWriteResult() const {
    // OK can also mean that no write has finished yet, or that the status has since stopped being
    // writable.
    return m_lastWriteResult;
}

template <typename T>
connection::AddressRanges PropertyAdapterValueDevice<T>::getAddressRanges() const {
    return m_addressRanges;
}

template <typename T>
VoidResult PropertyAdapterValueDevice<T>::setValue(const T& value, const Transaction& transaction) {
    if (!this->isWritable(transaction)) {
        return detail::adapterNotWritableError(this->getPropertyId());
    }
    // Filled only when there is a transform, so a value without one is not copied. The optional
    // must live as long as candidate, which may refer into it.
    std::optional<T> transformed;
    if (m_transform) {
        transformed.emplace(m_transform(value, transaction));
    }
    const T& candidate = transformed ? *transformed : value;
    // From here on the transformed value counts, not the caller's: if the transform turns 7 into
    // 8, then 8 is checked, compared with the cache and written.
    const RankedValidationResult check = this->validateValueForWrite(candidate, transaction);
    if (!check.isAcceptable()) {
        return check.getResult();
    }
    // The value type's own equality: a NaN never matches, so it is always written.
    if (const auto* stored = this->findPropertyValue(transaction)) {
        const auto& cached = stored->getCurrentValue();
        // A cached error or empty result never counts as equal. With 5 cached, setting 5 queues
        // nothing; with a read error cached, setting 5 queues a write.
        if (cached.has_value() && cached->isOk() && cached->hasValue() && cached->getValue() == candidate) {
            // No task runs on this path, so there is no write-finished signal and the last write
            // result stays as it was.
            return VoidResult::createOk();
        }
    }
    addWriteTask(candidate, transaction);
    return VoidResult::createOk();
}

template <typename T>
ValueResult<T> PropertyAdapterValueDevice<T>::getTransformedAndValidatedValue(const T& value,
                                                                              const Transaction& transaction) const {
    // The transform comes first, so the validator judges the value that would be stored.
    ValueResult<T> result = m_transform ? ValueResult<T>(m_transform(value, transaction)) : ValueResult<T>(value);
    const VoidResult check = this->validateValue(result.getValue(), transaction);
    if (!check.isOk()) {
        return ValueResult<T>::createFromError(check);
    }
    return result;
}

template <typename T>
void PropertyAdapterValueDevice<T>::updateValueAfterRead(const ValueResult<T>& result, const Transaction& transaction) {
    // The property may have stopped being readable since the task was queued; the result is then
    // dropped and the cache left alone.
    if (!this->isReadable(transaction)) {
        return;
    }
    // Only a value that was really read is transformed and validated; a read error is stored as it
    // is and replaces the value cached before.
    const OptionalResult<T> toStore =
        result.isOk() && result.hasValue()
            ? OptionalResult<T>(getTransformedAndValidatedValue(result.getValue(), transaction))
            : OptionalResult<T>(result);
    this->beforeValueUpdate(toStore, transaction);
    transaction.setValue<T>(this->getPropertyId(), toStore);
}

template <typename T>
void PropertyAdapterValueDevice<T>::updateValueAfterWrite(const VoidResult& writeResult, const ValueResult<T>& value,
                                                          const Transaction& transaction) {
    if (this->isReadable(transaction)) {
        // A value read back after a failed write is judged like a read; the written value already was.
        const bool readBack = !writeResult.isOk() && value.isOk() && value.hasValue();
        // With 5 in the camera, a failed write of 9 and a read-back of 5, the 5 is transformed,
        // validated and stored while the write result keeps the failure. If the read-back fails
        // too, its error is stored.
        const OptionalResult<T> toStore =
            readBack ? OptionalResult<T>(getTransformedAndValidatedValue(value.getValue(), transaction))
                     : OptionalResult<T>(value);
        transaction.setValue<T>(this->getPropertyId(), toStore);
    }
    // Set before the signal, so a listener that calls getLastWriteResult sees this outcome. It
    // stands outside the readability test because a write-only property must report its writes
    // too.
    m_lastWriteResult = writeResult;
    this->writeFinishedSignal(this->getPropertyId().getInternalId(), writeResult.getGeneralErrorMessage(),
                              writeResult.getDetailErrorMessage());
}

template <typename T>
template <typename Read>
VoidResult PropertyAdapterValueDevice<T>::runReadTask(bool hasReader, const Read& read,
                                                      const TaskResultTransactionGetter& getTransaction) {
    const ValueResult<T> result =
        hasReader ? read() : ValueResult<T>::createFromError(detail::adapterWithoutReaderError(this->getPropertyId()));
    const auto results = getTransaction();
    updateValueAfterRead(result, results.getValuesTransaction());
    // Reports the device read alone: a value that was read well but rejected by the validator
    // leaves its error in the cache, not in the task's result.
    return VoidResult::createFromError(result);
}

template <typename T>
template <typename Write, typename Read>
VoidResult PropertyAdapterValueDevice<T>::runWriteTask(const T& value, bool hasWriter, const Write& write,
                                                       bool hasReader, const Read& read,
                                                       const TaskResultTransactionGetter& getTransaction) {
    if (!hasWriter) {
        const VoidResult error = detail::adapterWithoutWriterError(this->getPropertyId());
        const auto results = getTransaction();
        // The error also stands in for the value, so while the property is readable it replaces
        // the cached value.
        updateValueAfterWrite(error, ValueResult<T>::createFromError(error), results.getValuesTransaction());
        return error;
    }
    const VoidResult writeResult = write();
    // Exactly one read-back, and only after a failure; its error replaces the value to keep.
    const ValueResult<T> kept = !writeResult.isOk() && hasReader ? read() : ValueResult<T>(value);
    // Held until the function returns, so the stored value, the last write result and the signal
    // all fall within this one transaction.
    const auto results = getTransaction();
    updateValueAfterWrite(writeResult, kept, results.getValuesTransaction());
    // A successful read-back does not mend the result; the task still reports the failed write.
    return writeResult;
}

} // namespace core

// Makes the instance that ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE declares; once per type, in one .cpp file.
#define ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DEVICE(...) template class core::PropertyAdapterValueDevice<__VA_ARGS__>
