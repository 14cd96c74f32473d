#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace core {

// Opaque handles of a USB backend; each backend casts its own objects to them.
struct UsbContext;
struct UsbDevice;
struct UsbDeviceHandle;

// The fields of a USB device descriptor the string-descriptor reader needs.
struct UsbDeviceDescriptor {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t serialNumberIndex = 0;
};

// Exactly the libusb calls of the string-descriptor reader. Returns follow libusb: 0 or a count on
// success, a negative libusb error code on failure.
class UsbBackend {
public:
    virtual ~UsbBackend() = default;

    virtual int init(UsbContext** context) = 0;
    virtual void exit(UsbContext* context) = 0;
    // The list ends with a null entry.
    virtual std::ptrdiff_t getDeviceList(UsbContext* context, UsbDevice*** list) = 0;
    virtual void freeDeviceList(UsbDevice** list, bool unreferenceDevices) = 0;
    virtual int getDeviceDescriptor(UsbDevice* device, UsbDeviceDescriptor& descriptor) = 0;
    virtual int open(UsbDevice* device, UsbDeviceHandle** handle) = 0;
    virtual void close(UsbDeviceHandle* handle) = 0;
    // The length of the text written into the buffer.
    virtual int getStringDescriptorAscii(UsbDeviceHandle* handle, std::uint8_t index, unsigned char* data,
                                         int length) = 0;
};

// The backend over libusb.
std::shared_ptr<UsbBackend> createLibusbBackend();

} // namespace core
