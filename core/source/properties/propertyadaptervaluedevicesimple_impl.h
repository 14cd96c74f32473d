/*
 * Runs the reader and writer of a property as simple device tasks without progress. A queued
 * lambda calls readTask or writeTask, which wrap the stored functions for runReadTask and
 * runWriteTask of the device base, where results are taken over. The transform goes to the base
 * and is not applied here, so the writer gets exactly the value given to addWriteTask. The
 * composite adapter builds on this class and calls its addWriteTask after noting the pending
 * record.
 */
#pragma once

// Template bodies of properties/propertyadaptervaluedevicesimple.h.

#include "properties/propertyadaptervaluedevice_impl.h"
#include "properties/propertyadaptervaluedevicesimple.h"

#include <memory>

namespace core {

template <typename T>
PropertyAdapterValueDeviceSimple<T>::PropertyAdapterValueDeviceSimple(
    PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
    const Properties::AdapterTaskCreator& taskCreator, const connection::AddressRanges& addressRanges,
    const Reader& reader, const Writer& writer, const Transform& transform)
    : PropertyAdapterValueDevice<T>(propertyId, statusFunction, taskCreator, addressRanges, transform),
      m_reader(reader),
      m_writer(writer) {}

template <typename T>
void PropertyAdapterValueDeviceSimple<T>::addReadTask() {
    // A plain pointer: the task keeps the hub, and with it this adapter, alive until it has run.
    this->m_adapterTaskCreator.createTaskSimpleRead(
        this->getAddressRanges(),
        [this](connection::IDeviceInterface* device, const TaskResultTransactionGetter& getTransaction) {
            return readTask(device, getTransaction);
        });
}

// Unlike the file and progress kinds, this one does not reset the cached value before queuing, so
// the transaction stays unnamed.
template <typename T>
void PropertyAdapterValueDeviceSimple<T>::addWriteTask(const T& value, const Transaction&) {
    // One shared copy, however often the task function itself is copied.
    this->m_adapterTaskCreator.createTaskSimpleWrite(
        this->getAddressRanges(),
        [this, value = std::make_shared<const T>(value)](connection::IDeviceInterface* device,
                                                         const TaskResultTransactionGetter& getTransaction) {
            return writeTask(device, *value, getTransaction);
        });
}

template <typename T>
VoidResult PropertyAdapterValueDeviceSimple<T>::readTask(connection::IDeviceInterface* device,
                                                         const TaskResultTransactionGetter& getTransaction) {
    // The flag stands for the reader itself, because the wrapping lambda can always be called,
    // even around an empty std::function, which would then throw.
    return this->runReadTask(
        static_cast<bool>(m_reader), [&] { return m_reader(device); }, getTransaction);
}

template <typename T>
VoidResult PropertyAdapterValueDeviceSimple<T>::writeTask(connection::IDeviceInterface* device, const T& value,
                                                          const TaskResultTransactionGetter& getTransaction) {
    // Writer and reader are flagged separately: for a property with a writer but no reader the
    // flags are true and false, which tells the base that it cannot read back.
    return this->runWriteTask(
        value, static_cast<bool>(m_writer), [&] { return m_writer(device, value); }, static_cast<bool>(m_reader),
        [&] { return m_reader(device); }, getTransaction);
}

} // namespace core

#define ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DEVICE_SIMPLE(...)                                                     \
    template class core::PropertyAdapterValueDeviceSimple<__VA_ARGS__>

// Instantiates the device base as well, so a type that uses this macro must not be given the base
// macro a second time: an explicit instantiation definition may appear only once in a program. The
// final semicolon is left to the user of the macro.
#define ZAST_INSTANTIATE_SIMPLE_DEVICE_ADAPTER(...)                                                                    \
    ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DEVICE(__VA_ARGS__);                                                       \
    ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DEVICE_SIMPLE(__VA_ARGS__)
