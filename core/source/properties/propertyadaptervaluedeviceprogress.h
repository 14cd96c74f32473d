#pragma once

#include "properties/progress.h"
#include "properties/propertyadaptervaluedevice.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace core {

// The device adapter of values whose transfer takes noticeable time: reads and writes are memory tasks with
// progress, and the reader and writer get the operation's controller, through which they report steps and learn
// of cancellation. The cached value is dropped before a write is queued. Values pass untransformed. A write whose
// task has run by the time setValue returns (a direct manager) answers with the writer's own result. Bodies in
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

    // The base's checks and task; when the task has already run, its write result: a refused write is not
    // reported as accepted. A task still waiting (a queued manager) leaves the base's OK.
    VoidResult setValue(const T& value, const Transaction& transaction) override;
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
    // Filled by the write task when it has stored its result; the flag publishes the result to the caller.
    struct WriteOutcome {
        std::atomic<bool> finished{false};
        std::optional<VoidResult> result;
    };

    Reader m_reader;
    Writer m_writer;
    // The outcome of the write queued by the current setValue; touched only under the caller's transaction.
    std::shared_ptr<WriteOutcome> m_queuedWrite;
};

} // namespace core

#define ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE_PROGRESS(...)                                                        \
    extern template class core::PropertyAdapterValueDeviceProgress<__VA_ARGS__>
