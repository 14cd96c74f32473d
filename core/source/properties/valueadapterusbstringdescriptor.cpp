/*
 * Serves a USB string descriptor as a property whose value comes from a reader object. A refresh
 * queues a read task; when it runs, it passes the reader's getValue to the base class's
 * runReadTask together with the transaction getter. Writes end in setValue with an error, so none
 * reaches the task queue.
 */
#include "properties/valueadapterusbstringdescriptor.h"

#include "properties/propertyadaptervaluedevice_impl.h"
#include "properties/utils.h"

namespace core {

// Builds the platform's reader from the index and the link, then delegates, so both constructors
// set up the base in the same way.
ValueAdapterUsbStringDescriptor::ValueAdapterUsbStringDescriptor(
    PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
    const Properties::AdapterTaskCreator& taskCreator, unsigned short, unsigned short, unsigned char descriptorIndex,
    std::shared_ptr<connection::IDataLinkInterface> link)
    : ValueAdapterUsbStringDescriptor(propertyId, statusFunction, taskCreator,
                                      createValueAdapterUsbStringDescriptorImpl(descriptorIndex, std::move(link))) {}

ValueAdapterUsbStringDescriptor::ValueAdapterUsbStringDescriptor(
    PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
    const Properties::AdapterTaskCreator& taskCreator, std::unique_ptr<ValueAdapterUsbStringDescriptorImpl> reader)
    : PropertyAdapterValueDevice<std::string>(propertyId, statusFunction, taskCreator, connection::AddressRanges(),
                                              nullptr),
      m_reader(std::move(reader)) {}

// Both paths return an error: the adapter's usual one when the property is not writable now,
// otherwise the read-only message. The value is never looked at.
VoidResult ValueAdapterUsbStringDescriptor::setValue(const std::string&, const Transaction& transaction) {
    if (!isWritable(transaction)) {
        return detail::adapterNotWritableError(getPropertyId());
    }
    // Handing the value to a write path that does nothing would report a write that never happens.
    return VoidResult::createError(
        "Unable to write!",
        utils::format("USB string descriptor is read-only - property: {}", getPropertyId().getIdString()));
}

// The base was constructed with empty address ranges, so the task names its range explicitly.
// shared_from_this needs an adapter already owned by a shared_ptr and throws std::bad_weak_ptr
// otherwise.
void ValueAdapterUsbStringDescriptor::addReadTask() {
    // The models replace these adapters with every link: a task still queued keeps its adapter.
    m_adapterTaskCreator.createTaskSimpleRead(
        connection::AddressRanges(TASK_RANGE),
        [self = shared_from_this()](connection::IDeviceInterface*, const TaskResultTransactionGetter& getTransaction) {
            return self->readTask(getTransaction);
        });
}

void ValueAdapterUsbStringDescriptor::addWriteTask(const std::string&, const Transaction&) {}

VoidResult ValueAdapterUsbStringDescriptor::readTask(const TaskResultTransactionGetter& getTransaction) {
    // The lambda's plain this stays valid during the call because the queued task holds the
    // adapter through self.
    return runReadTask(true, [this] { return m_reader->getValue(); }, getTransaction);
}

} // namespace core
