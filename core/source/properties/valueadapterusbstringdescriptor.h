#pragma once

#include "connection/addressrange.h"
#include "connection/datalinkinterface.h"
#include "properties/propertyadaptervaluedevice.h"
#include "properties/result.h"

#include <memory>
#include <string>

namespace core {

// The read-only text property of one string descriptor of the USB device behind the serial line. Refreshed and
// cached like every device property, but its read task asks the descriptor reader instead of camera memory.
// Made with std::make_shared.
class ValueAdapterUsbStringDescriptor final : public PropertyAdapterValueDevice<std::string>,
                                              public std::enable_shared_from_this<ValueAdapterUsbStringDescriptor> {
public:
    // Reads one string descriptor of the USB device behind a serial link.
    class ValueAdapterUsbStringDescriptorImpl {
    public:
        virtual ~ValueAdapterUsbStringDescriptorImpl() = default;
        virtual core::ValueResult<std::string> getValue() = 0;
    };

    // The range the read tasks are registered for; the property itself occupies no camera memory.
    static constexpr connection::AddressRange TASK_RANGE{0xFFFFFFFF, 0xFFFFFFFF};

    // The two 16-bit arguments are not used: the reader takes the USB ids from the serial port itself.
    // The reader keeps the link alive.
    ValueAdapterUsbStringDescriptor(PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
                                    const Properties::AdapterTaskCreator& taskCreator, unsigned short vendorId,
                                    unsigned short productId, unsigned char descriptorIndex,
                                    std::shared_ptr<connection::IDataLinkInterface> link);
    // Over a reader of the caller's.
    ValueAdapterUsbStringDescriptor(PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
                                    const Properties::AdapterTaskCreator& taskCreator,
                                    std::unique_ptr<ValueAdapterUsbStringDescriptorImpl> reader);

    // Refuses every write: the descriptor cannot be changed.
    VoidResult setValue(const std::string& value, const Transaction& transaction) override;
    // A READ_PROPERTY task over TASK_RANGE; every one reads the descriptor afresh.
    void addReadTask() override;
    // Nothing: the property has no write path.
    void addWriteTask(const std::string& value, const Transaction& transaction) override;

private:
    VoidResult readTask(const TaskResultTransactionGetter& getTransaction);

    std::unique_ptr<ValueAdapterUsbStringDescriptorImpl> m_reader;
};

// The reader of the platform for a descriptor index and a link, which it keeps alive; never fails.
std::unique_ptr<ValueAdapterUsbStringDescriptor::ValueAdapterUsbStringDescriptorImpl>
createValueAdapterUsbStringDescriptorImpl(unsigned char descriptorIndex,
                                          std::shared_ptr<core::connection::IDataLinkInterface> link);

} // namespace core
