/*
 * Implements the UsbBackend interface over libusb by casting the opaque handles to libusb's own
 * pointers and passing return codes through unchanged. The class keeps no state, so the caller
 * carries the context from init to the later calls and must release handles and device lists
 * before exit.
 */
#include "connection/usbbackend.h"

#include <libusb.h>

namespace core {

namespace {

class LibusbBackend final : public UsbBackend {
public:
    int init(UsbContext** context) override {
        libusb_context* created = nullptr;
        const int result = libusb_init(&created);
        *context = reinterpret_cast<UsbContext*>(created);
        return result;
    }

    void exit(UsbContext* context) override { libusb_exit(reinterpret_cast<libusb_context*>(context)); }

    std::ptrdiff_t getDeviceList(UsbContext* context, UsbDevice*** list) override {
        libusb_device** devices = nullptr;
        // The array is libusb's own, seen through another pointer type and not copied, so
        // freeDeviceList must get this same pointer back.
        const auto count = libusb_get_device_list(reinterpret_cast<libusb_context*>(context), &devices);
        *list = reinterpret_cast<UsbDevice**>(devices);
        return count;
    }

    void freeDeviceList(UsbDevice** list, bool unreferenceDevices) override {
        // Unreferencing drops the list's hold on its devices; an open handle keeps its own
        // reference, so its device outlives the list.
        libusb_free_device_list(reinterpret_cast<libusb_device**>(list), unreferenceDevices ? 1 : 0);
    }

    int getDeviceDescriptor(UsbDevice* device, UsbDeviceDescriptor& descriptor) override {
        libusb_device_descriptor read{};
        const int result = libusb_get_device_descriptor(reinterpret_cast<libusb_device*>(device), &read);
        // On failure the caller's descriptor keeps its earlier contents.
        if (result == 0) {
            descriptor = {read.idVendor, read.idProduct, read.iSerialNumber};
        }
        return result;
    }

    int open(UsbDevice* device, UsbDeviceHandle** handle) override {
        libusb_device_handle* opened = nullptr;
        const int result = libusb_open(reinterpret_cast<libusb_device*>(device), &opened);
        *handle = reinterpret_cast<UsbDeviceHandle*>(opened);
        return result;
    }

    void close(UsbDeviceHandle* handle) override { libusb_close(reinterpret_cast<libusb_device_handle*>(handle)); }

    int getStringDescriptorAscii(UsbDeviceHandle* handle, std::uint8_t index, unsigned char* data,
                                 int length) override {
        // libusb refuses index 0, the value a device uses for a string it does not have, with a
        // negative code.
        return libusb_get_string_descriptor_ascii(reinterpret_cast<libusb_device_handle*>(handle), index, data,
                                                  length);
    }
};

} // namespace

std::shared_ptr<UsbBackend> createLibusbBackend() {
    return std::make_shared<LibusbBackend>();
}

} // namespace core
