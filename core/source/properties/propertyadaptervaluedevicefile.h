#pragma once

#include "properties/progress.h"
#include "properties/propertyadaptervaluedevice.h"

#include <functional>
#include <string>

namespace core {

// The device adapter of a value kept in a camera file: like the kind with progress, but its tasks are file tasks
// keyed by the file path, with the property's registry index as file id, and it occupies no camera memory, so
// raw memory writes never reset it. The path is not checked here; the file store does that. Bodies in
// properties/propertyadaptervaluedevicefile_impl.h.
template <typename T>
class PropertyAdapterValueDeviceFile : public PropertyAdapterValueDevice<T> {
public:
    using typename PropertyAdapterValueDevice<T>::Transaction;
    using typename PropertyAdapterValueDevice<T>::Transform;
    using typename PropertyAdapterValueDevice<T>::TaskResultTransactionGetter;
    using Reader = std::function<ValueResult<T>(connection::IDeviceInterface*, ProgressController)>;
    using Writer = std::function<VoidResult(connection::IDeviceInterface*, const T&, ProgressController)>;

    PropertyAdapterValueDeviceFile(PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
                                   const Properties::AdapterTaskCreator& taskCreator, std::string filePath,
                                   const Reader& reader, const Writer& writer, const Transform& transform);

    // A READ_FILE task with progress for the file.
    void addReadTask() override;
    // Resets the cached value in the transaction, then a WRITE_FILE task with progress that writes the value as it
    // is now.
    void addWriteTask(const T& value, const Transaction& transaction) override;

protected:
    // The bodies of the two tasks: reader, writer and read-back first, then the task result is taken.
    VoidResult readTask(connection::IDeviceInterface* device, const ProgressController& controller,
                        const TaskResultTransactionGetter& getTransaction);
    VoidResult writeTask(connection::IDeviceInterface* device, const T& value, const ProgressController& controller,
                         const TaskResultTransactionGetter& getTransaction);

private:
    std::string m_filePath;
    Reader m_reader;
    Writer m_writer;
};

} // namespace core

#define ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE_FILE(...)                                                            \
    extern template class core::PropertyAdapterValueDeviceFile<__VA_ARGS__>

ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE_FILE(unsigned int);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE_FILE(boost::posix_time::ptime);
