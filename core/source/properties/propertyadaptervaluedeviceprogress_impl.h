/*
 * Runs reads and writes as tasks with progress and lets setValue answer with the result of a write
 * that has already run. The base's setValue queues the write through addWriteTask, which leaves a
 * fresh WriteOutcome in m_queuedWrite and gives the task a share of it. The task fills the
 * outcome, and setValue looks at it once the base returns. Reads have no outcome; they only pass
 * through readTask to the base's runReadTask.
 */
#pragma once

// Template bodies of properties/propertyadaptervaluedeviceprogress.h.

#include "properties/propertyadaptervaluedevice_impl.h"
#include "properties/propertyadaptervaluedeviceprogress.h"

#include <memory>
#include <utility>

namespace core {

template <typename T>
PropertyAdapterValueDeviceProgress<T>::PropertyAdapterValueDeviceProgress(
    PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
    const Properties::AdapterTaskCreator& taskCreator, const connection::AddressRanges& addressRanges,
    const Reader& reader, const Writer& writer)
    : PropertyAdapterValueDevice<T>(propertyId, statusFunction, taskCreator, addressRanges, nullptr),
      m_reader(reader),
      m_writer(writer) {}

template <typename T>
VoidResult PropertyAdapterValueDeviceProgress<T>::setValue(const T& value, const Transaction& transaction) {
    // addWriteTask is public and may have left an outcome behind. Without this reset, a base call
    // that succeeds without queuing a write would be answered with that older result.
    m_queuedWrite.reset();
    VoidResult accepted = PropertyAdapterValueDevice<T>::setValue(value, transaction);
    // Takes the outcome out of the member, so the next call starts empty. A task still waiting
    // keeps its own share and can fill it after setValue has returned.
    const auto outcome = std::exchange(m_queuedWrite, nullptr);
    // The result may be read only once the flag is seen as true; until then the task may be
    // writing it on another thread. Example: the base returns OK, the task has already run and the
    // writer failed, so the caller gets the writer's error; had the task not run yet, the caller
    // would get the OK.
    if (accepted.isOk() && outcome && outcome->finished.load(std::memory_order_acquire)) {
        return *outcome->result;
    }
    return accepted;
}

template <typename T>
void PropertyAdapterValueDeviceProgress<T>::addReadTask() {
    this->m_adapterTaskCreator.createTaskWithProgressRead(
        this->getAddressRanges(), [this](connection::IDeviceInterface* device, ProgressController controller,
                                         const TaskResultTransactionGetter& getTransaction) {
            return readTask(device, controller, getTransaction);
        });
}

template <typename T>
void PropertyAdapterValueDeviceProgress<T>::addWriteTask(const T& value, const Transaction& transaction) {
    transaction.resetValue(this->getPropertyId());
    // One outcome per write, so a late task of an earlier write cannot fill the outcome of a newer
    // one.
    auto outcome = std::make_shared<WriteOutcome>();
    m_queuedWrite = outcome;
    this->m_adapterTaskCreator.createTaskWithProgressWrite(
        this->getAddressRanges(), [this, value = std::make_shared<const T>(value), outcome](
                                      connection::IDeviceInterface* device, ProgressController controller,
                                      const TaskResultTransactionGetter& getTransaction) {
            VoidResult written = writeTask(device, *value, controller, getTransaction);
            outcome->result = written;
            // Set last, after the result: the release store pairs with the acquire load in
            // setValue. In the opposite order, setValue could dereference an optional that is
            // still empty.
            outcome->finished.store(true, std::memory_order_release);
            return written;
        });
}

template <typename T>
VoidResult PropertyAdapterValueDeviceProgress<T>::readTask(connection::IDeviceInterface* device,
                                                           const ProgressController& controller,
                                                           const TaskResultTransactionGetter& getTransaction) {
    return this->runReadTask(
        static_cast<bool>(m_reader), [&] { return m_reader(device, controller); }, getTransaction);
}

template <typename T>
VoidResult PropertyAdapterValueDeviceProgress<T>::writeTask(connection::IDeviceInterface* device, const T& value,
                                                            const ProgressController& controller,
                                                            const TaskResultTransactionGetter& getTransaction) {
    // A cancelled write is a failed one: the read-back gets the same, cancelled, controller.
    return this->runWriteTask(
        value, static_cast<bool>(m_writer), [&] { return m_writer(device, value, controller); },
        static_cast<bool>(m_reader), [&] { return m_reader(device, controller); }, getTransaction);
}

} // namespace core

// Covers this class template only; an explicit instantiation does not extend to the base class
// PropertyAdapterValueDevice.
#define ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DEVICE_PROGRESS(...)                                                   \
    template class core::PropertyAdapterValueDeviceProgress<__VA_ARGS__>
