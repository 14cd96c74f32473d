// The USB string descriptor adapter over the test model, its reader on the fake USB backend.

#include "core/properties/modeltesthelpers.h"

#include "connection/usbstringdescriptorreader.h"
#include "devices/propertyidlist.h"
#include "properties/propertyvalue.h"
#include "properties/valueadapterusbstringdescriptor.h"
#include "support/fakeusbbackend.h"
#include "support/scripteddatalink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace ZAST_UNITY_ID {

using namespace modeltest;
using core::PropertyIdList;
using core::ValueAdapterUsbStringDescriptor;
using testsupport::FakeDevice;
using testsupport::FakeUsbBackend;
using Status = core::PropertyAdapterBase::Status;

const PropertyId SERIAL_NUMBER = PropertyIdList::USB_PLUGIN_SERIAL_NUMBER;
// descriptorReads() searches for this index as literal text, so the two must change together.
constexpr unsigned char FIRMWARE_INDEX = 5;

// Ignores the device type, so the adapter's status does not depend on which camera the model has
// connected.
core::PropertyAdapterBase::StatusFunction fixed(Status status) {
    return [status](const std::optional<core::DeviceType>&) { return status; };
}

// One matching device behind a serial link on a pseudo-terminal; its firmware-version descriptor is "1.2.3".
class UsbStringDescriptorAdapter : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        connect();
        // The link and the fake device below share the serial "A1B2"; that match is how the reader
        // finds its device.
        link = testsupport::openLink(pty, "A1B2");
        // A fatal failure in SetUp() keeps the test body from running with a null link.
        ASSERT_NE(link, nullptr);
        FakeDevice device;
        device.strings[testsupport::SERIAL_INDEX] = std::string("A1B2");
        device.strings[FIRMWARE_INDEX] = std::string("1.2.3");
        backend = std::make_shared<FakeUsbBackend>(std::vector<FakeDevice>{device});
    }

    // The adapter over the fake backend, registered and given the status.
    std::shared_ptr<ValueAdapterUsbStringDescriptor> addOverBackend(Status status = Status::READ_ONLY) {
        // The reader receives the backend that is current at this moment. A test that assigns
        // another backend later has to add a new adapter to use it.
        auto reader = std::make_unique<core::ValueAdapterUsbStringDescriptorImplUnix>(FIRMWARE_INDEX, link, backend);
        return add(std::make_shared<ValueAdapterUsbStringDescriptor>(SERIAL_NUMBER, fixed(Status::READ_WRITE),
                                                                     taskCreator(), std::move(reader)),
                   status);
    }

    std::shared_ptr<ValueAdapterUsbStringDescriptor> add(const std::shared_ptr<ValueAdapterUsbStringDescriptor>& adapter,
                                                         Status status) {
        // Value and adapter are registered under the same id, taken from the adapter so that they
        // cannot differ.
        model->addValueAdapter(std::make_shared<core::PropertyValue<std::string>>(adapter->getPropertyId(), nullptr),
                               adapter);
        const auto transaction = model->createPropertiesTransaction();
        // Sets the wanted status explicitly. This lets a test choose READ_ONLY although
        // addOverBackend() gives the adapter a status function that returns READ_WRITE.
        adapter->setStatus(status, transaction.getValuesTransaction());
        return adapter;
    }

    core::Properties::AdapterTaskCreator taskCreator() const {
        return core::Properties::AdapterTaskCreator(model->getSelfReference());
    }

    // The task lines logged since the last call.
    std::vector<std::string> tasksRun() {
        // Taking the lines also removes them, so a call that ignores the result serves to clear
        // the log before the step under test.
        std::vector<std::string> lines = log.takeChannelLines(logging::CORE_PROPERTIES_CHANNEL_NAME);
        std::erase_if(lines, [](const std::string& line) { return line.find("run task") == std::string::npos; });
        return lines;
    }

    int descriptorReads() const {
        // Matches the backend's record of a string request for index 5. The serial number lookup
        // uses another index and is not counted.
        return static_cast<int>(std::count(backend->calls.begin(), backend->calls.end(), "string 0 5"));
    }

    // Declared before the link so that it is destroyed after it, since members are destroyed in
    // reverse order.
    testsupport::Pty pty;
    std::shared_ptr<core::connection::DataLinkUart> link;
    std::shared_ptr<FakeUsbBackend> backend;
};

TEST_F(UsbStringDescriptorAdapter, EveryRefreshReadsTheDescriptorInATaskOfItsOwnRange) {
    const auto adapter = addOverBackend();
    // The descriptor does not live in the camera's registers, so the adapter reports no address
    // range. The task logged below still shows one, with 0xFFFFFFFF at both ends.
    EXPECT_TRUE(adapter->getAddressRanges().getRanges().empty());
    setPropertiesLogLevel(logging::severityLevel::INFO);
    // Drops the task lines logged so far, so that the next call returns those of the first read
    // alone.
    tasksRun();

    const auto transaction = model->createPropertiesTransaction();
    EXPECT_EQ(transaction.getValue<std::string>(SERIAL_NUMBER)->getValue(), "1.2.3");
    EXPECT_EQ(tasksRun(), std::vector<std::string>{"INFO] run task READ_PROPERTY [0xFFFFFFFF - 0xFFFFFFFF] "});
    EXPECT_EQ(transaction.getValue<std::string>(SERIAL_NUMBER)->getValue(), "1.2.3");
    // Two reads of the value cost one descriptor request, because the second was answered from the
    // cache.
    EXPECT_EQ(descriptorReads(), 1);

    transaction.refreshValue(SERIAL_NUMBER);
    transaction.refreshValue(SERIAL_NUMBER);
    // One request from the first read and one for each refresh make three: a refresh goes to the
    // device even when a value is cached.
    EXPECT_EQ(descriptorReads(), 3);
    EXPECT_EQ(tasksRun().size(), 2U);
}

TEST_F(UsbStringDescriptorAdapter, OnALinkThatIsNotTheSerialLinkTheValueIsAnError) {
    auto other = std::make_shared<testsupport::ScriptedDataLink>();
    // Observes the link without owning it. After the move below, the adapter's side is the only
    // possible owner, so an unexpired pointer proves that it holds on to the link.
    const std::weak_ptr<testsupport::ScriptedDataLink> watched = other;
    add(std::make_shared<ValueAdapterUsbStringDescriptor>(SERIAL_NUMBER, fixed(Status::READ_ONLY), taskCreator(),
                                                          0x04B4, 0x00F8, 3, std::move(other)),
        Status::READ_ONLY);
    // The adapter's reader keeps the link.
    EXPECT_FALSE(watched.expired());
    const auto transaction = model->createPropertiesTransaction();
    const auto value = transaction.getValue<std::string>(SERIAL_NUMBER);
    // The detail part is empty, which is why the text ends right after the separator.
    EXPECT_EQ(text(*value), "Datalink is not a UART, cannot get serial number. / ");
    EXPECT_EQ(value->getSpecificInfo(), nullptr);
}

TEST_F(UsbStringDescriptorAdapter, TheReadersFailuresBecomeTheCachedError) {
    struct Case {
        std::string name;
        std::function<void(FakeUsbBackend&)> arrange;
        std::string expected;
    };
    // The last entry changes nothing in the backend. Its failure comes from the device built in
    // the loop, which has the matching serial number but no string at FIRMWARE_INDEX.
    const std::vector<Case> cases{
        {"no context", [](FakeUsbBackend& b) { b.initResult = testsupport::LIBUSB_ERROR_OTHER; },
         "Failed to initialize libusb / "},
        {"no device list", [](FakeUsbBackend& b) { b.listResult = testsupport::LIBUSB_ERROR_IO; },
         "Failed to get device list / "},
        {"no descriptor", [](FakeUsbBackend&) {}, "Failed to get USB string descriptor / libusb error: -9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevice device;
        device.strings[testsupport::SERIAL_INDEX] = std::string("A1B2");
        backend = std::make_shared<FakeUsbBackend>(std::vector<FakeDevice>{device});
        // Runs before the adapter is added, so the failure is in place whenever the reader first
        // uses the backend.
        c.arrange(*backend);
        addOverBackend();
        const auto transaction = model->createPropertiesTransaction();
        EXPECT_EQ(text(*transaction.getValue<std::string>(SERIAL_NUMBER)), c.expected);
        // The next case uses the same id. The cached error and the adapter both have to go, or the
        // next read could return this case's result.
        transaction.resetValue(SERIAL_NUMBER);
        model->removeValueAdapter(SERIAL_NUMBER);
    }

    // No device with the port's serial number.
    backend = std::make_shared<FakeUsbBackend>(std::vector<FakeDevice>{FakeDevice{}});
    // This device has no serial number string, so nothing matches the "A1B2" of the link.
    addOverBackend();
    const auto transaction = model->createPropertiesTransaction();
    EXPECT_EQ(text(*transaction.getValue<std::string>(SERIAL_NUMBER)), "Device not found or serial number mismatch! / ");
}

TEST_F(UsbStringDescriptorAdapter, EveryWriteIsRefusedWithoutATask) {
    struct Case {
        Status status;
        std::string expected;
    };
    // With READ_ONLY the general status check refuses the write. With READ_WRITE that check passes
    // and the adapter itself refuses, which the different detail text shows.
    const std::vector<Case> cases{
        {Status::READ_ONLY, "Unable to write! / adapter in non-writable mode - property: USB_PLUGIN_SERIAL_NUMBER"},
        {Status::READ_WRITE, "Unable to write! / USB string descriptor is read-only - property: USB_PLUGIN_SERIAL_NUMBER"},
    };
    setPropertiesLogLevel(logging::severityLevel::INFO);
    for (const auto& c : cases) {
        const auto adapter = addOverBackend(c.status);
        tasksRun();
        {
            const auto transaction = model->createPropertiesTransaction();
            const auto written = transaction.setValue<std::string>(SERIAL_NUMBER, "other");
            EXPECT_EQ(text(written), c.expected);
            EXPECT_EQ(written.getSpecificInfo(), nullptr);
            // Calls the adapter directly, past the refusal in setValue(). No task may start, the
            // last write result stays "ok" and no value result appears in the transaction.
            adapter->addWriteTask("other", transaction.getValuesTransaction());
            EXPECT_EQ(text(adapter->getLastWriteResult()), "ok");
            EXPECT_FALSE(transaction.hasValueResult(SERIAL_NUMBER));
        }
        // Checked after the inner scope has ended, so work postponed to the end of the transaction
        // would be noticed too.
        EXPECT_TRUE(tasksRun().empty());
        EXPECT_FALSE(lastSummary().valueWritten(SERIAL_NUMBER));
        // The refusals need no USB access at all, not even to look for the device.
        EXPECT_TRUE(backend->calls.empty());
        model->removeValueAdapter(SERIAL_NUMBER);
    }
}

} // namespace
