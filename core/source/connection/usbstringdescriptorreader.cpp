/*
 * Reads one USB string descriptor, chosen by index, from the device behind a serial link. getValue
 * takes the vendor id, product id and serial number from the link's port, looks through the
 * backend's device list for the device that matches all three, and has readDescriptor fetch the
 * text over the handle opened for the comparison. Context, list and handle live for a single call
 * and are released in the reverse order of their creation.
 */
#include "connection/usbstringdescriptorreader.h"

#include "connection/datalinkuart.h"
#include "properties/logging.h"
#include "properties/utils.h"

#include <algorithm>
#include <array>
#include <typeinfo>

namespace core {

namespace {

using logging::severityLevel;
using Text = core::ValueResult<std::string>;

} // namespace

ValueAdapterUsbStringDescriptorImplUnix::ValueAdapterUsbStringDescriptorImplUnix(
    unsigned char descriptorIndex, std::shared_ptr<core::connection::IDataLinkInterface> link,
    std::shared_ptr<UsbBackend> backend)
    : m_descriptorIndex(descriptorIndex), m_link(std::move(link)), m_backend(std::move(backend)) {}

std::unique_ptr<ValueAdapterUsbStringDescriptor::ValueAdapterUsbStringDescriptorImpl>
createValueAdapterUsbStringDescriptorImpl(unsigned char descriptorIndex,
                                          std::shared_ptr<core::connection::IDataLinkInterface> link) {
    return std::make_unique<ValueAdapterUsbStringDescriptorImplUnix>(descriptorIndex, std::move(link));
}

core::ValueResult<std::string> ValueAdapterUsbStringDescriptorImplUnix::getValue() {
    // Exactly the serial link: only it knows the USB device behind it.
    if (!m_link || typeid(*m_link) != typeid(core::connection::DataLinkUart)) {
        return Text::createError("Datalink is not a UART, cannot get serial number.", "", nullptr);
    }
    // The cast needs no further check because the typeid test demanded this exact class; a class
    // derived from it is turned away as well.
    const auto port = static_cast<const core::connection::DataLinkUart&>(*m_link).getPortInfo();

    UsbContext* context = nullptr;
    if (m_backend->init(&context) != 0) {
        return Text::createError("Failed to initialize libusb", "", nullptr);
    }
    UsbDevice** devices = nullptr;
    const auto count = m_backend->getDeviceList(context, &devices);
    // From here on the context exists, so each way out has to pass through exit.
    if (count < 0) {
        m_backend->exit(context);
        return Text::createError("Failed to get device list", "", nullptr);
    }

    // Stays the answer unless a device matches. Devices that cannot be opened or read are skipped,
    // so they end in this same error.
    auto result = Text::createError("Device not found or serial number mismatch!", "", nullptr);
    for (std::ptrdiff_t i = 0; i < count && devices[i] != nullptr; ++i) {
        UsbDeviceDescriptor descriptor;
        // Comparing the ids first avoids opening unrelated devices. Several devices can share both
        // ids, which is why the serial number decides below.
        if (m_backend->getDeviceDescriptor(devices[i], descriptor) != 0
            || descriptor.vendorId != port.vendorIdentifier || descriptor.productId != port.productIdentifier) {
            continue;
        }
        UsbDeviceHandle* handle = nullptr;
        if (m_backend->open(devices[i], &handle) != 0) {
            continue;
        }
        std::array<unsigned char, STRING_BUFFER_SIZE> buffer{};
        const int length = m_backend->getStringDescriptorAscii(handle, descriptor.serialNumberIndex, buffer.data(),
                                                               STRING_BUFFER_SIZE);
        // A device without a serial number has index 0, which libusb rejects, so it is skipped
        // here.
        if (length < 0) {
            m_backend->close(handle);
            continue;
        }
        // Taken with the length read: the text need not be terminated.
        const std::string serialNumber(reinterpret_cast<const char*>(buffer.data()),
                                       static_cast<std::size_t>(std::min(length, STRING_BUFFER_SIZE)));
        ZAST_LOG(logging::CORE_PROPERTIES, severityLevel::DEBUG, "Device serial number: {}, port serial number: {}",
                 serialNumber, port.serialNumber);
        // The match is exact and case-sensitive: "AB12" and "ab12" count as different devices.
        if (serialNumber != port.serialNumber) {
            m_backend->close(handle);
            continue;
        }
        ZAST_LOG(logging::CORE_PROPERTIES, severityLevel::INFO, "Serial numbers match. This is the correct device.");
        // Kept even when it is an error, since the right device has been found. The loop is left
        // by break, not return, so that the list and context below are still released.
        result = readDescriptor(handle);
        m_backend->close(handle);
        break;
    }
    m_backend->freeDeviceList(devices, true);
    m_backend->exit(context);
    return result;
}

// Only borrows the handle; getValue closes it on success and failure alike.
core::ValueResult<std::string> ValueAdapterUsbStringDescriptorImplUnix::readDescriptor(UsbDeviceHandle* handle) {
    std::array<unsigned char, STRING_BUFFER_SIZE> buffer{};
    const int length =
        m_backend->getStringDescriptorAscii(handle, m_descriptorIndex, buffer.data(), STRING_BUFFER_SIZE);
    if (length < 0) {
        return Text::createError("Failed to get USB string descriptor", utils::format("libusb error: {}", length),
                                 nullptr);
    }
    // A returned length of 12 gives a string of 12 characters, and 0 gives an empty string that
    // still counts as success. The cap keeps the copy inside the buffer.
    std::string text(reinterpret_cast<const char*>(buffer.data()),
                     static_cast<std::size_t>(std::min(length, STRING_BUFFER_SIZE)));
    ZAST_LOG(logging::CORE_PROPERTIES, severityLevel::INFO, "Read USB string descriptor {}: {}",
             static_cast<unsigned>(m_descriptorIndex), text);
    return text;
}

} // namespace core
