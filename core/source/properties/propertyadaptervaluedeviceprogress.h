#pragma once

#include "properties/progress.h"
#include "properties/propertyadaptervaluedevice.h"

#include <functional>

namespace core {

// The device adapter of values whose transfer takes noticeable time: reads and writes are memory tasks with
// progress, and the reader and writer get the operation's controller, through which they report steps and learn
// of cancellation. The cached value is dropped before a write is queued. Values pass untransformed. Bodies in
// properties/propertyadaptervaluedeviceprogress_impl.h.
template <typename T>
class PropertyAdapterValueDeviceProgress : public PropertyAdapterValueDevice<T> {
public:
    using typename PropertyAdapterValueDevice<T>::Transaction;
    using typename PropertyAdapterValueDevice<T>::TaskResultTransactionGetter;
    using Reader = std::function<ValueResult<T>(connection::IDeviceInterface*, ProgressController)>;
    using Writer = std::function<VoidResult(connection::IDeviceInterface*, const T&, ProgressController)>;

    PropertyAdapterValueDeviceProgress(PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
                                       const Properties::AdapterTaskCreator& taskCreator,
                                       const connection::AddressRanges& addressRanges, const Reader& reader,
                                       const Writer& writer);

    // A READ_PROPERTY task with progress over getAddressRanges().
    void addReadTask() override;
    // Resets the cached value in the transaction, then a WRITE_PROPERTY task with progress that writes the value
    // as it is now.
    void addWriteTask(const T& value, const Transaction& transaction) override;

protected:
    // The bodies of the two tasks: reader, writer and read-back first, then the task result is taken.
    VoidResult readTask(connection::IDeviceInterface* device, const ProgressController& controller,
                        const TaskResultTransactionGetter& getTransaction);
    VoidResult writeTask(connection::IDeviceInterface* device, const T& value, const ProgressController& controller,
                         const TaskResultTransactionGetter& getTransaction);

private:
    Reader m_reader;
    Writer m_writer;
};

} // namespace core

#define ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE_PROGRESS(...)                                                        \
    extern template class core::PropertyAdapterValueDeviceProgress<__VA_ARGS__>
