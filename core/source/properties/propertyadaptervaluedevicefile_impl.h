/*
 * Builds the tasks that read and write a value kept in a camera file. addReadTask and addWriteTask
 * hand the task creator a lambda; once run, it enters readTask or writeTask, which bind device and
 * controller to the stored reader and writer and leave the rest to runReadTask and runWriteTask of
 * the device base. Path, reader and writer are not changed here after construction.
 */
#pragma once

// Template bodies of properties/propertyadaptervaluedevicefile.h.

#include "properties/propertyadaptervaluedevice_impl.h"
#include "properties/propertyadaptervaluedevicefile.h"

#include <memory>
#include <utility>

namespace core {

template <typename T>
PropertyAdapterValueDeviceFile<T>::PropertyAdapterValueDeviceFile(
    PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
    const Properties::AdapterTaskCreator& taskCreator, std::string filePath, const Reader& reader, const Writer& writer,
    const Transform& transform)
    : PropertyAdapterValueDevice<T>(propertyId, statusFunction, taskCreator, connection::AddressRanges(), transform),
      m_filePath(std::move(filePath)),
      m_reader(reader),
      m_writer(writer) {}

template <typename T>
void PropertyAdapterValueDeviceFile<T>::addReadTask() {
    this->m_adapterTaskCreator.createFileTaskWithProgressRead(
        this->getPropertyId(), m_filePath,
        [this](connection::IDeviceInterface* device, ProgressController controller,
               const TaskResultTransactionGetter& getTransaction) {
            return readTask(device, controller, getTransaction);
        });
}

template <typename T>
void PropertyAdapterValueDeviceFile<T>::addWriteTask(const T& value, const Transaction& transaction) {
    // Has to come before the task is created: if the task runs inside the create call, a later
    // reset would drop the value it has just stored.
    transaction.resetValue(this->getPropertyId());
    // The lambda owns a copy of the value, since the caller's reference may be gone when the task
    // runs. The adapter is captured as a plain pointer and has to outlive the task.
    this->m_adapterTaskCreator.createFileTaskWithProgressWrite(
        this->getPropertyId(), m_filePath,
        [this, value = std::make_shared<const T>(value)](connection::IDeviceInterface* device,
                                                         ProgressController controller,
                                                         const TaskResultTransactionGetter& getTransaction) {
            return writeTask(device, *value, controller, getTransaction);
        });
}

template <typename T>
VoidResult PropertyAdapterValueDeviceFile<T>::readTask(connection::IDeviceInterface* device,
                                                       const ProgressController& controller,
                                                       const TaskResultTransactionGetter& getTransaction) {
    // The flag tells the base whether a reader exists: the lambda around it is never empty, and
    // calling an empty std::function throws. The lambda captures by reference, so it must not be
    // kept beyond this call.
    return this->runReadTask(
        static_cast<bool>(m_reader), [&] { return m_reader(device, controller); }, getTransaction);
}

template <typename T>
VoidResult PropertyAdapterValueDeviceFile<T>::writeTask(connection::IDeviceInterface* device, const T& value,
                                                        const ProgressController& controller,
                                                        const TaskResultTransactionGetter& getTransaction) {
    // A cancelled write is a failed one: the read-back gets the same, cancelled, controller.
    return this->runWriteTask(
        value, static_cast<bool>(m_writer), [&] { return m_writer(device, value, controller); },
        static_cast<bool>(m_reader), [&] { return m_reader(device, controller); }, getTransaction);
}

} // namespace core

#define ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DEVICE_FILE(...)                                                       \
    template class core::PropertyAdapterValueDeviceFile<__VA_ARGS__>
