/*
 * Answers libusb-style calls from a list of device records, whose addresses serve as the opaque
 * device and handle pointers. Each call is logged as text and each acquired resource is counted up
 * and down, so a test can check the order of calls and that contexts, lists and handles are back
 * at 0. The pseudo-terminal and openLink supply a real serial link whose port details carry the
 * same vendor and product numbers as a default fake device.
 */
#pragma once

// A USB backend over fake devices, and a pseudo-terminal to open a serial link on, for the tests of USB string
// descriptors.

#include "connection/datalinkuart.h"
#include "connection/usbbackend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace testsupport {

using core::UsbContext;
using core::UsbDevice;
using core::UsbDeviceDescriptor;
using core::UsbDeviceHandle;

inline constexpr std::uint16_t VENDOR = 0x04B4;
inline constexpr std::uint16_t PRODUCT = 0x00F8;
// Reported in the descriptor of every fake device. A device whose strings have no entry under this
// key answers with LIBUSB_ERROR_PIPE when it is read.
inline constexpr std::uint8_t SERIAL_INDEX = 3;
// These carry the same values as libusb's own error codes.
inline constexpr int LIBUSB_ERROR_IO = -1;
inline constexpr int LIBUSB_ERROR_ACCESS = -3;
inline constexpr int LIBUSB_ERROR_PIPE = -9;
inline constexpr int LIBUSB_ERROR_OTHER = -99;

// A string descriptor: its text, or the libusb error of reading it.
using StringDescriptor = std::variant<std::string, int>;

// The two results are returned as they stand: 0 means success, and other values make that step
// fail.
struct FakeDevice {
    std::uint16_t vendorId = VENDOR;
    std::uint16_t productId = PRODUCT;
    int descriptorResult = 0;
    int openResult = 0;
    std::map<std::uint8_t, StringDescriptor> strings;
};

// A USB backend over a list of fake devices that records every call and counts the resources.
class FakeUsbBackend : public core::UsbBackend {
public:
    // The list points into m_devices, so that vector must not grow or be reassigned after
    // construction.
    explicit FakeUsbBackend(std::vector<FakeDevice> devices) : m_devices(std::move(devices)) {
        for (auto& device : m_devices) {
            m_list.push_back(reinterpret_cast<UsbDevice*>(&device));
        }
        // libusb ends its device lists with a null pointer; the count returned by getDeviceList
        // leaves it out.
        m_list.push_back(nullptr);
    }

    int initResult = 0;
    // Only a negative value has an effect, as the error of getDeviceList; otherwise the number of
    // devices is returned.
    std::ptrdiff_t listResult = 0;
    std::vector<std::string> calls;
    // Each counter rises only when acquiring succeeds and falls on release, so a value above 0 at
    // the end is a leak and one below 0 a release too many.
    int contexts = 0;
    int lists = 0;
    int handles = 0;

    int init(UsbContext** context) override {
        calls.push_back("init");
        // A failed init leaves the context pointer untouched and counts nothing, so no exit is due
        // for it.
        if (initResult != 0) {
            return initResult;
        }
        ++contexts;
        *context = reinterpret_cast<UsbContext*>(this);
        return 0;
    }
    void exit(UsbContext* context) override {
        calls.push_back("exit");
        EXPECT_EQ(context, reinterpret_cast<UsbContext*>(this));
        --contexts;
    }
    std::ptrdiff_t getDeviceList(UsbContext*, UsbDevice*** list) override {
        calls.push_back("list");
        if (listResult < 0) {
            return listResult;
        }
        ++lists;
        *list = m_list.data();
        return static_cast<std::ptrdiff_t>(m_devices.size());
    }
    void freeDeviceList(UsbDevice** list, bool unreferenceDevices) override {
        // The log text keeps apart whether the devices were unreferenced with the list.
        calls.push_back(unreferenceDevices ? "free unref" : "free");
        EXPECT_EQ(list, m_list.data());
        --lists;
    }
    int getDeviceDescriptor(UsbDevice* device, UsbDeviceDescriptor& descriptor) override {
        const auto& fake = find(device);
        calls.push_back("descriptor " + std::to_string(index(fake)));
        if (fake.descriptorResult == 0) {
            descriptor = {fake.vendorId, fake.productId, SERIAL_INDEX};
        }
        return fake.descriptorResult;
    }
    int open(UsbDevice* device, UsbDeviceHandle** handle) override {
        const auto& fake = find(device);
        calls.push_back("open " + std::to_string(index(fake)));
        if (fake.openResult == 0) {
            ++handles;
            *handle = reinterpret_cast<UsbDeviceHandle*>(device);
        }
        return fake.openResult;
    }
    void close(UsbDeviceHandle* handle) override {
        // The handle is the device pointer under another type, so casting it back finds the
        // device.
        calls.push_back("close " + std::to_string(index(find(reinterpret_cast<UsbDevice*>(handle)))));
        --handles;
    }
    int getStringDescriptorAscii(UsbDeviceHandle* handle, std::uint8_t descriptorIndex, unsigned char* data,
                                 int length) override {
        const auto& fake = find(reinterpret_cast<UsbDevice*>(handle));
        calls.push_back("string " + std::to_string(index(fake)) + " " + std::to_string(descriptorIndex));
        // The caller is expected to offer a buffer of 256 bytes, and a fake text has to fit into
        // it.
        EXPECT_EQ(length, 256);
        const auto found = fake.strings.find(descriptorIndex);
        if (found == fake.strings.end()) {
            return LIBUSB_ERROR_PIPE;
        }
        if (const auto* error = std::get_if<int>(&found->second)) {
            return *error;
        }
        // Unterminated, with rubbish after it: only the returned length counts.
        const auto& text = std::get<std::string>(found->second);
        std::memset(data, 'Z', static_cast<std::size_t>(length));
        std::memcpy(data, text.data(), text.size());
        return static_cast<int>(text.size());
    }

private:
    // Turns the opaque pointer back into its record and checks that it lies within m_devices. The
    // expectation marks the test as failed but does not stop it.
    const FakeDevice& find(UsbDevice* device) const {
        const auto* fake = reinterpret_cast<const FakeDevice*>(device);
        EXPECT_TRUE(fake >= m_devices.data() && fake < m_devices.data() + m_devices.size());
        return *fake;
    }
    // The position comes from pointer subtraction, so the argument must be an element of m_devices
    // and not a copy.
    std::size_t index(const FakeDevice& device) const { return static_cast<std::size_t>(&device - m_devices.data()); }

    std::vector<FakeDevice> m_devices;
    std::vector<UsbDevice*> m_list;
};

// A pseudo-terminal whose slave a serial link can open.
class Pty {
public:
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process. The
    // slave can be opened only after grantpt and unlockpt.
    Pty() : m_master(::posix_openpt(O_RDWR | O_NOCTTY)) {
        EXPECT_GE(m_master, 0);
        EXPECT_EQ(::grantpt(m_master), 0);
        EXPECT_EQ(::unlockpt(m_master), 0);
        // ptsname returns a static buffer that a later call may overwrite, so the path is copied
        // into a string.
        m_slave = ::ptsname(m_master);
    }
    // Closing the master hangs up the slave, so the object must outlive the links opened on it.
    ~Pty() { ::close(m_master); }
    const std::string& slavePath() const { return m_slave; }

private:
    int m_master;
    std::string m_slave;
};

// Opens the slave with the port details a USB serial adapter would have. On failure the test is
// marked as failed and null is returned, so callers need to check the pointer before using it.
inline std::shared_ptr<core::connection::DataLinkUart> openLink(const Pty& pty, const std::string& serialNumber) {
    core::connection::SerialPortInfo port;
    port.systemLocation = pty.slavePath();
    port.serialNumber = serialNumber;
    port.vendorIdentifier = VENDOR;
    port.productIdentifier = PRODUCT;
    auto link = core::connection::DataLinkUart::createConnection(port, core::Baudrate::Item::B_115200, {640, 480}, 60);
    EXPECT_TRUE(link.isOk()) << link.getDetailErrorMessage();
    return link.isOk() ? link.getValue() : nullptr;
}

} // namespace testsupport
