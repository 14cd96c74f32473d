#pragma once

#include "connection/addressrange.h"
#include "properties/properties.h"
#include "properties/propertyadaptervalue.h"

#include <functional>

namespace core {

// The base of the adapters whose value lives in the camera. Refreshes and writes become device tasks, made by
// the kinds; what a task brings back is stored through the transform and validator, and every finished write
// is kept as the last write result and announced. No virtual destructor: made with std::make_shared of the
// concrete kind. Bodies in properties/propertyadaptervaluedevice_impl.h.
template <typename T>
class PropertyAdapterValueDevice : public PropertyAdapterValue<T> {
public:
    using Transaction = PropertyValues::Transaction;
    using Transform = std::function<T(const T&, const Transaction&)>;
    using TaskResultTransactionGetter = Properties::AdapterTaskCreator::TaskResultTransactionGetter;

    // An empty transform passes values unchanged.
    PropertyAdapterValueDevice(PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
                               const Properties::AdapterTaskCreator& taskCreator,
                               const connection::AddressRanges& addressRanges, const Transform& transform);

    // Queues a read whether or not a value is cached; nothing while the property is not readable.
    void refreshValue(const Transaction& transaction) override;
    VoidResult getLastWriteResult() const override;
    connection::AddressRanges getAddressRanges() const override;
    // OK means accepted: either the cached value already equals it or a write task was handed it.
    // The write's own outcome arrives through getLastWriteResult and the write-finished signal.
    VoidResult setValue(const T& value, const Transaction& transaction) override;

    // One device task whose body reads the value and passes the outcome to updateValueAfterRead.
    virtual void addReadTask() = 0;
    // One device task whose body writes the value (already transformed and validated) and passes the outcome
    // and the value to keep to updateValueAfterWrite.
    virtual void addWriteTask(const T& value, const Transaction& transaction) = 0;

    // The value after the transform, or the property validator's error without a value.
    ValueResult<T> getTransformedAndValidatedValue(const T& value, const Transaction& transaction) const;
    // Stores nothing while the property is not readable.
    void updateValueAfterRead(const ValueResult<T>& result, const Transaction& transaction);
    // Stores only while readable; always keeps the write result and emits write-finished.
    void updateValueAfterWrite(const VoidResult& writeResult, const ValueResult<T>& value,
                               const Transaction& transaction);

protected:
    ~PropertyAdapterValueDevice() = default;

    // Task bodies of the kinds. All device access (the write, the one read-back after a failed write) happens
    // before the task-result transaction is taken, which is held while the outcome is stored.
    template <typename Read>
    VoidResult runReadTask(bool hasReader, const Read& read, const TaskResultTransactionGetter& getTransaction);
    template <typename Write, typename Read>
    VoidResult runWriteTask(const T& value, bool hasWriter, const Write& write, bool hasReader, const Read& read,
                            const TaskResultTransactionGetter& getTransaction);

    Properties::AdapterTaskCreator m_adapterTaskCreator;
    connection::AddressRanges m_addressRanges;
    Transform m_transform;
    VoidResult m_lastWriteResult;
};

namespace detail {

// "Unable to write!" / "adapter in non-writable mode - property: {}".
VoidResult adapterNotWritableError(PropertyId propertyId);
// What a task without its function hands on instead of throwing on a task thread.
VoidResult adapterWithoutReaderError(PropertyId propertyId);
VoidResult adapterWithoutWriterError(PropertyId propertyId);

} // namespace detail

} // namespace core

#define ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE(...)                                                                 \
    extern template class core::PropertyAdapterValueDevice<__VA_ARGS__>

ZAST_FOR_EACH_BASIC_VALUE_TYPE(ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE(core::Baudrate::Item);
