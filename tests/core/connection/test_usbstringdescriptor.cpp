/*
 * Tests the reader that finds the USB device behind a serial port and returns one of its string
 * descriptors as text. The fixture opens a link on a pseudo-terminal with serial number "A1B2".
 * Most tests hand that link to a new reader together with a fake USB backend whose devices and
 * error codes are scripted. They then compare the returned value and also the backend's record of
 * calls, so the order of opening, reading and releasing is part of what is tested. The last test
 * uses the factory's reader on real libusb instead.
 */
#include "connection/datalinkuart.h"
#include "connection/usbstringdescriptorreader.h"
#include "properties/valueadapterusbstringdescriptor.h"
#include "properties/logging.h"
#include "support/fakeusbbackend.h"
#include "support/scripteddatalink.h"

#include "core/properties/logcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace ZAST_UNITY_ID {

using core::connection::DataLinkUart;
using Text = core::ValueResult<std::string>;
using namespace testsupport;

// Builds the expected failure. The specific info is null, so an equal result carries nothing
// beyond the two messages.
Text error(const std::string& general, const std::string& detail = "") {
    return Text::createError(general, detail, nullptr);
}

class UsbStringDescriptor : public ::testing::Test {
protected:
    void SetUp() override {
        setPropertiesLogging(logging::SEVERITY_NONE);
        link = openLink(pty, "A1B2");
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // use the link without checking it again.
        ASSERT_NE(link, nullptr);
    }

    // Builds a new reader for each call, so no state of a reader carries over between cases. The
    // default index 5 is the one the device table fills with the text to be returned.
    Text read(FakeUsbBackend& backend, std::shared_ptr<core::connection::IDataLinkInterface> readerLink,
              std::uint8_t index = 5) {
        // The backend outlives the reader: it is shared without ownership.
        core::ValueAdapterUsbStringDescriptorImplUnix reader(
            index, std::move(readerLink), std::shared_ptr<core::UsbBackend>(&backend, [](core::UsbBackend*) {}));
        return reader.getValue();
    }
    static void setPropertiesLogging(logging::severityLevel level) {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), level);
    }
    // All three counters of the fake must be zero once a read is over, whether it succeeded or
    // failed.
    static void expectReleased(const FakeUsbBackend& backend) {
        EXPECT_EQ(backend.contexts, 0);
        EXPECT_EQ(backend.lists, 0);
        EXPECT_EQ(backend.handles, 0);
    }

    // Declared before the link because members are destroyed in reverse order: the fixture lets go
    // of the link while the terminal still exists.
    Pty pty;
    std::shared_ptr<DataLinkUart> link;
};

TEST_F(UsbStringDescriptor, OnlyASerialLinkLeadsToAUsbDevice) {
    const std::vector<std::shared_ptr<core::connection::IDataLinkInterface>> links{
        nullptr, std::make_shared<testsupport::ScriptedDataLink>(),
        std::make_shared<testsupport::ScriptedStreamDataLink>()};
    for (const auto& other : links) {
        // One device is on offer, so the empty call record below shows that the link is rejected
        // before USB is touched, not that there was nothing to find.
        FakeUsbBackend backend({FakeDevice{}});
        EXPECT_EQ(read(backend, other), error("Datalink is not a UART, cannot get serial number."));
        EXPECT_TRUE(backend.calls.empty());
    }
    // The factory's reader is owned through the abstract type and answers alike.
    const auto reader = core::createValueAdapterUsbStringDescriptorImpl(3, nullptr);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->getValue(), error("Datalink is not a UART, cannot get serial number."));
}

TEST_F(UsbStringDescriptor, AFailingContextOrDeviceListEndsTheRead) {
    FakeUsbBackend noContext({});
    noContext.initResult = LIBUSB_ERROR_OTHER;
    EXPECT_EQ(read(noContext, link), error("Failed to initialize libusb"));
    // No "exit" is expected here, since a context that was never created must not be closed.
    EXPECT_EQ(noContext.calls, std::vector<std::string>{"init"});

    FakeUsbBackend noList({});
    noList.listResult = LIBUSB_ERROR_IO;
    EXPECT_EQ(read(noList, link), error("Failed to get device list"));
    // The context exists by now and has to be closed, but without a list there is nothing to free,
    // hence no "free unref".
    EXPECT_EQ(noList.calls, (std::vector<std::string>{"init", "list", "exit"}));
    expectReleased(noList);
}

TEST_F(UsbStringDescriptor, TheFirstDeviceWithThePortsIdsAndSerialNumberDecides) {
    // A StringDescriptor is either a text or a libusb error code, so the same helper makes a
    // device that answers and one whose read fails.
    const auto serial = [](StringDescriptor number, std::optional<StringDescriptor> five = std::nullopt) {
        FakeDevice device;
        device.strings[SERIAL_INDEX] = std::move(number);
        if (five) {
            device.strings[5] = *five;
        }
        return device;
    };
    const auto withIds = [](FakeDevice device, std::uint16_t vendor, std::uint16_t product) {
        device.vendorId = vendor;
        device.productId = product;
        return device;
    };
    // Takes the result of reading the device descriptor first and that of opening second; 0 is
    // success. A failure in the first leaves only "descriptor 0" in the walk, one in the second
    // adds "open 1" but no "close 1", as no handle was obtained.
    const auto failing = [](FakeDevice device, int descriptor, int open) {
        device.descriptorResult = descriptor;
        device.openResult = open;
        return device;
    };
    const auto notFound = error("Device not found or serial number mismatch!");
    // The walk holds only the calls made per device; the loop below adds those around it. "string
    // 0 3" reads index 3, the serial number, from device 0.
    struct Case {
        std::string name;
        std::vector<FakeDevice> devices;
        Text expected;
        std::vector<std::string> walk;
    };
    // The ids are compared before opening, so a foreign device is never opened. Serial numbers
    // must be equal in length and case: "A1B2C", "A1B" and "a1b2" all miss "A1B2". A device that
    // fails before the match is skipped, but after the match the search is over: if index 5 then
    // fails with LIBUSB_ERROR_PIPE, the result is the error with -9, and the second device, with
    // the text "never", is not even looked at.
    const std::vector<Case> cases{
        {"no devices", {}, notFound, {}},
        {"match", {serial("A1B2", "1.2.3")}, Text(std::string("1.2.3")),
         {"descriptor 0", "open 0", "string 0 3", "string 0 5", "close 0"}},
        {"other vendor, other product",
         {withIds(serial("A1B2", "x"), 0x1234, PRODUCT), withIds(serial("A1B2", "y"), VENDOR, 0x0001)}, notFound,
         {"descriptor 0", "descriptor 1"}},
        {"no descriptor, cannot open, no serial number, then the device",
         {failing(serial("A1B2", "x"), LIBUSB_ERROR_IO, 0), failing(serial("A1B2", "y"), 0, LIBUSB_ERROR_ACCESS),
          serial(LIBUSB_ERROR_PIPE, "z"), serial("A1B2", "v5")},
         Text(std::string("v5")),
         {"descriptor 0", "descriptor 1", "open 1", "descriptor 2", "open 2", "string 2 3", "close 2",
          "descriptor 3", "open 3", "string 3 3", "string 3 5", "close 3"}},
        {"longer and shorter serial numbers",
         {serial("A1B2C", "x"), serial("A1B", "y"), serial("a1b2", "z")}, notFound,
         {"descriptor 0", "open 0", "string 0 3", "close 0", "descriptor 1", "open 1", "string 1 3", "close 1",
          "descriptor 2", "open 2", "string 2 3", "close 2"}},
        {"a mismatch is passed for the match after it", {serial("0000", "x"), serial("A1B2", "right")},
         Text(std::string("right")),
         {"descriptor 0", "open 0", "string 0 3", "close 0", "descriptor 1", "open 1", "string 1 3", "string 1 5",
          "close 1"}},
        {"the first match decides even without its descriptor",
         {serial("A1B2", LIBUSB_ERROR_PIPE), serial("A1B2", "never")},
         error("Failed to get USB string descriptor", "libusb error: -9"),
         {"descriptor 0", "open 0", "string 0 3", "string 0 5", "close 0"}},
        {"an empty descriptor is a text", {serial("A1B2", std::string())}, Text(std::string()),
         {"descriptor 0", "open 0", "string 0 3", "string 0 5", "close 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUsbBackend backend(c.devices);
        EXPECT_EQ(read(backend, link), c.expected);
        std::vector<std::string> expected{"init", "list"};
        expected.insert(expected.end(), c.walk.begin(), c.walk.end());
        // The list is given back before the context it belongs to is closed, on every path in the
        // table.
        expected.insert(expected.end(), {"free unref", "exit"});
        EXPECT_EQ(backend.calls, expected);
        expectReleased(backend);
    }
}

TEST_F(UsbStringDescriptor, LogsTheComparisonAndTheDescriptorOnTheProperties) {
    setPropertiesLogging(logging::severityLevel::DEBUG);
    LogCapture log;
    FakeDevice other;
    other.strings[SERIAL_INDEX] = std::string("0000");
    FakeDevice device;
    device.strings[SERIAL_INDEX] = std::string("A1B2");
    device.strings[3] = std::string("A1B2");
    FakeUsbBackend backend({other, device});
    // Asks for the serial number's own index, so one text serves both as the comparison and as the
    // answer.
    EXPECT_EQ(read(backend, link, SERIAL_INDEX), Text(std::string("A1B2")));
    setPropertiesLogging(logging::SEVERITY_NONE);
    // The mismatch leaves a single DEBUG line, while the match adds two INFO lines. Exact equality
    // also fixes the order and rules out further lines on this channel.
    EXPECT_EQ(log.takeChannelLines(logging::CORE_PROPERTIES_CHANNEL_NAME),
              (std::vector<std::string>{"DEBUG] Device serial number: 0000, port serial number: A1B2",
                                        "DEBUG] Device serial number: A1B2, port serial number: A1B2",
                                        "INFO] Serial numbers match. This is the correct device.",
                                        "INFO] Read USB string descriptor 3: A1B2"}));
}

TEST_F(UsbStringDescriptor, TheLibusbReaderFindsNoDeviceForAPseudoTerminal) {
    const auto reader = core::createValueAdapterUsbStringDescriptorImpl(5, link);
    // The second round shows that a failed read leaves the reader usable.
    for (int read = 0; read < 2; ++read) {
        const auto value = reader->getValue();
        EXPECT_FALSE(value.isOk());
        // Either message is accepted because the outcome depends on the machine: libusb may not
        // start at all, or it starts and no device fits.
        EXPECT_TRUE(value.getGeneralErrorMessage() == "Device not found or serial number mismatch!"
                    || value.getGeneralErrorMessage() == "Failed to initialize libusb")
            << value.getGeneralErrorMessage();
        EXPECT_EQ(value.getDetailErrorMessage(), "");
        EXPECT_EQ(value.getSpecificInfo(), nullptr);
    }
    // The reader keeps the link alive.
    const std::weak_ptr<DataLinkUart> watched = link;
    // Drops the fixture's own reference, so the link can only survive through the one held by the
    // reader.
    link.reset();
    EXPECT_FALSE(watched.expired());
}

} // namespace
