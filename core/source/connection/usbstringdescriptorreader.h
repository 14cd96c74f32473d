#pragma once

#include "connection/datalinkinterface.h"
#include "connection/usbbackend.h"
#include "properties/valueadapterusbstringdescriptor.h"

#include <cstdint>
#include <memory>
#include <string>

namespace core {

// Finds the USB device behind a serial link by its vendor id, product id and serial number and
// reads one of its string descriptors. Each read opens and releases its own USB context.
class ValueAdapterUsbStringDescriptorImplUnix
    : public ValueAdapterUsbStringDescriptor::ValueAdapterUsbStringDescriptorImpl {
public:
    static constexpr int STRING_BUFFER_SIZE = 256;

    ValueAdapterUsbStringDescriptorImplUnix(unsigned char descriptorIndex,
                                            std::shared_ptr<core::connection::IDataLinkInterface> link,
                                            std::shared_ptr<UsbBackend> backend = createLibusbBackend());

    core::ValueResult<std::string> getValue() override;

private:
    // The device's descriptor at the reader's index, or why it failed.
    core::ValueResult<std::string> readDescriptor(UsbDeviceHandle* handle);

    std::uint8_t m_descriptorIndex;
    std::shared_ptr<core::connection::IDataLinkInterface> m_link;
    std::shared_ptr<UsbBackend> m_backend;
};

} // namespace core
