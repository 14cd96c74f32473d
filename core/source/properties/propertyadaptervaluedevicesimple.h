#pragma once

#include "properties/propertyadaptervaluedevice.h"

#include <functional>

namespace core {

// The device adapter of most register-backed properties: every read is one simple device task that calls the
// reader, every write one that calls the writer, both over the adapter's address ranges. Either function may be
// empty for a property that is never readable or never writable. Bodies in
// properties/propertyadaptervaluedevicesimple_impl.h.
template <typename T>
class PropertyAdapterValueDeviceSimple : public PropertyAdapterValueDevice<T> {
public:
    using typename PropertyAdapterValueDevice<T>::Transaction;
    using typename PropertyAdapterValueDevice<T>::Transform;
    using typename PropertyAdapterValueDevice<T>::TaskResultTransactionGetter;
    using Reader = std::function<ValueResult<T>(connection::IDeviceInterface*)>;
    using Writer = std::function<VoidResult(connection::IDeviceInterface*, const T&)>;

    PropertyAdapterValueDeviceSimple(PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
                                     const Properties::AdapterTaskCreator& taskCreator,
                                     const connection::AddressRanges& addressRanges, const Reader& reader,
                                     const Writer& writer, const Transform& transform);

    // A READ_PROPERTY task over getAddressRanges().
    void addReadTask() override;
    // A WRITE_PROPERTY task over getAddressRanges() that writes the value as it is now; the transaction is not
    // used, the task stores through its own task result.
    void addWriteTask(const T& value, const Transaction& transaction) override;

protected:
    // The bodies of the two tasks: reader, writer and read-back first, then the task result is taken.
    VoidResult readTask(connection::IDeviceInterface* device, const TaskResultTransactionGetter& getTransaction);
    VoidResult writeTask(connection::IDeviceInterface* device, const T& value,
                         const TaskResultTransactionGetter& getTransaction);

private:
    Reader m_reader;
    Writer m_writer;
};

} // namespace core

#define ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE_SIMPLE(...)                                                          \
    extern template class core::PropertyAdapterValueDeviceSimple<__VA_ARGS__>

// The device base and the simple kind together, as every type with a simple adapter needs them.
#define ZAST_EXTERN_SIMPLE_DEVICE_ADAPTER(...)                                                                         \
    ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE(__VA_ARGS__);                                                            \
    ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE_SIMPLE(__VA_ARGS__)

ZAST_FOR_EACH_BASIC_VALUE_TYPE(ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE_SIMPLE);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE_SIMPLE(core::Baudrate::Item);
