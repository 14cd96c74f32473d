/*
 * Pins the contract of the link, stream, protocol and plug-in interfaces: vtable slots, object
 * sizes, casts between their parts and the fields of the connection records. It also tests the
 * scripted links themselves, which take queued requests, responses and failures, serve reads and
 * writes from that queue and record the calls. The last test joins both sides: a fake plug-in made
 * through the entry-point type hands out a scripted link, and the protocol engine reads over it.
 */
#include "connection/connectionrecords.h"
#include "connection/datalinkinterface.h"
#include "connection/plugininterfaces.h"
#include "connection/protocolinterface.h"
#include "connection/protocolinterfacetcsi.h"
#include "support/scripteddatalink.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace ZAST_UNITY_ID {

using namespace std::chrono_literals;
using core::connection::IDataLinkInterface;
using core::connection::IDataLinkWithBaudrate;
using testsupport::Bytes;
using testsupport::ScriptedDataLink;
using testsupport::ScriptedStreamDataLink;
using Call = testsupport::LinkScript::Call;

// Itanium C++ ABI: a pointer to a virtual member function holds 1 + the entry's byte offset in the
// vtable; a virtual destructor takes two entries.
template <typename Member>
std::ptrdiff_t slotOf(Member member) {
    // The layout decoded here is two pointer-sized words: the function part and the adjustment of
    // this. Another representation fails to compile instead of giving wrong slots.
    static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t parts[2];
    // A member pointer cannot be cast to an integer, so its bytes are copied.
    std::memcpy(parts, &member, sizeof(parts));
    // With 8-byte pointers, slot 2 lies at offset 16 and is stored as 17, so (17 - 1) / 8 gives 2.
    // The adjustment in parts[1] is not needed.
    return (parts[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

template <typename T>
constexpr bool isPureInterface() {
    // A size of one pointer leaves room for the vtable pointer and nothing else, so a data member
    // added to an interface fails the check.
    return std::is_abstract_v<T> && std::has_virtual_destructor_v<T> && sizeof(T) == sizeof(void*);
}

TEST(DataLinkInterfaces, AbstractWithoutDataInSlotOrder) {
    static_assert(isPureInterface<IDataLinkInterface>() && isPureInterface<IDataLinkWithBaudrate>()
                  && isPureInterface<core::IStreamSource>() && isPureInterface<core::IStream>()
                  && isPureInterface<core::connection::IProtocolInterface>());
    using Both = core::IDataLinkWithBaudrateAndStreamSource;
    // The combined interface has two polymorphic bases and so two vtable pointers, which is why
    // isPureInterface does not fit it.
    static_assert(std::is_abstract_v<Both> && std::has_virtual_destructor_v<Both> && sizeof(Both) == 2 * sizeof(void*));

    // Counting starts at 2 because the virtual destructor takes slots 0 and 1. Reordering or
    // inserting a virtual function shifts the slots after it, which would break a caller built
    // against the old order.
    EXPECT_EQ(slotOf(&IDataLinkInterface::isOpened), 2);
    EXPECT_EQ(slotOf(&IDataLinkInterface::closeConnection), 3);
    EXPECT_EQ(slotOf(&IDataLinkInterface::getMaxDataSize), 4);
    EXPECT_EQ(slotOf(&IDataLinkInterface::read), 5);
    EXPECT_EQ(slotOf(&IDataLinkInterface::write), 6);
    EXPECT_EQ(slotOf(&IDataLinkInterface::dropPendingData), 7);
    EXPECT_EQ(slotOf(&IDataLinkInterface::isConnectionLost), 8);
    // Continues after the inherited slots 2 to 8.
    EXPECT_EQ(slotOf(&IDataLinkWithBaudrate::getBaudrate), 9);
    EXPECT_EQ(slotOf(&IDataLinkWithBaudrate::setBaudrate), 10);
    // An interface with its own vtable starts at 2 again.
    EXPECT_EQ(slotOf(&core::IStreamSource::getOrCreateStream), 2);
    EXPECT_EQ(slotOf(&core::IStreamSource::getStream), 3);
    EXPECT_EQ(slotOf(&core::IStream::startStream), 2);
    EXPECT_EQ(slotOf(&core::IStream::stopStream), 3);
    EXPECT_EQ(slotOf(&core::IStream::setPathToExecutableFolder), 4);
    EXPECT_EQ(slotOf(&core::IStream::isRunning), 5);
    EXPECT_EQ(slotOf(&core::IStream::readImageData), 6);
    EXPECT_EQ(slotOf(&core::IStream::getInputStreamSize), 7);
    EXPECT_EQ(slotOf(&core::connection::IProtocolInterface::getMaxDataSize), 2);
    EXPECT_EQ(slotOf(&core::connection::IProtocolInterface::readData), 3);
    EXPECT_EQ(slotOf(&core::connection::IProtocolInterface::writeData), 4);
}

TEST(DataLinkInterfaces, CrossCastsFindTheLinkParts) {
    // Starts from the link interface, as a caller holding just that pointer would. The dynamic
    // cast searches the whole object and so finds parts that IDataLinkInterface does not derive
    // from.
    const std::shared_ptr<IDataLinkInterface> full = std::make_shared<ScriptedStreamDataLink>();
    EXPECT_NE(std::dynamic_pointer_cast<core::IStreamSource>(full), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<IDataLinkWithBaudrate>(full), nullptr);

    // For a link without these parts the cast gives null, which is how a caller can tell what a
    // link supports.
    const std::shared_ptr<IDataLinkInterface> plain = std::make_shared<ScriptedDataLink>();
    EXPECT_EQ(std::dynamic_pointer_cast<core::IStreamSource>(plain), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<IDataLinkWithBaudrate>(plain), nullptr);
}

TEST(ScriptedDataLink, HandsOutScriptedInputInAnyChunking) {
    ScriptedDataLink link;
    // The responses are cut as 1, 3 and 1 bytes but read as 3 and 2. The first read takes 10 and
    // then 11 12 from the second response, and the rest, 13, waits for the next read.
    link.expectRequest({0x01, 0x02});
    link.respond({0x10});
    link.respond({0x11, 0x12, 0x13});
    link.respond({0x14});
    EXPECT_TRUE(link.write(Bytes{0x01, 0x02}, 1s).isOk());
    std::array<std::uint8_t, 3> first{};
    std::array<std::uint8_t, 2> second{};
    EXPECT_TRUE(link.read(first, 1s).isOk());
    EXPECT_TRUE(link.read(second, 2s).isOk());
    EXPECT_EQ(first, (std::array<std::uint8_t, 3>{0x10, 0x11, 0x12}));
    EXPECT_EQ(second, (std::array<std::uint8_t, 2>{0x13, 0x14}));
    EXPECT_EQ(link.getPendingSteps(), 0U);

    const auto calls = link.getCalls();
    // One write and two reads. This must stop the test on failure, because the lines below index
    // into the calls.
    ASSERT_EQ(calls.size(), 3U);
    EXPECT_EQ(calls[0].kind, Call::Kind::WRITE);
    EXPECT_EQ(calls[2].size, 2U);
    EXPECT_EQ(calls[2].timeout, 2s);
    // A read of no bytes succeeds although the script is used up and the timeout is zero.
    EXPECT_TRUE(link.read(std::span<std::uint8_t>(), 0s).isOk());
}

TEST(ScriptedDataLink, ScriptedFailures) {
    ScriptedDataLink link;
    std::array<std::uint8_t, 4> data{};
    // Nothing scripted: no byte within the timeout.
    auto result = link.read(data, 10ms);
    EXPECT_EQ(core::connection::getDeviceInfoCode(result.getSpecificInfo()), 1U);
    // The link reports an info object of its own here, so comparing its address with this constant
    // does not detect the timeout; the code has to be read.
    EXPECT_NE(result.getSpecificInfo(), &core::connection::INFO_NO_RESPONSE);

    link.respond({0x01, 0x02});
    // Two of four bytes arrive. The different code separates a frame that broke off from no answer
    // at all.
    result = link.read(data, 10ms);
    EXPECT_EQ(core::connection::getDeviceInfoCode(result.getSpecificInfo()), 2U) << "part of a frame";

    link.failRead(6, "odd");
    result = link.read(data, 10ms);
    EXPECT_EQ(result.getDetailErrorMessage(), "odd");
    EXPECT_EQ(core::connection::getDeviceInfoCode(result.getSpecificInfo()), 6U);

    // A scripted write failure needs no expected request; it is used up by the next write,
    // whatever its data.
    link.failWrite(3);
    EXPECT_EQ(core::connection::getDeviceInfoCode(link.write(Bytes{1}, 10ms).getSpecificInfo()), 3U);

    // Input waiting in front of a request stays readable after the write; a drop discards it.
    link.respond({0x07});
    link.expectRequest({0x05});
    link.respond({0x08});
    EXPECT_TRUE(link.write(Bytes{0x05}, 10ms).isOk());
    link.dropPendingData();
    EXPECT_EQ(link.getDropCount(), 1U);
    // The drop is recorded as one call holding the discarded bytes in order of arrival: 07 from
    // before the request, then 08 from after it.
    EXPECT_EQ(link.getCalls().back().data, (Bytes{0x07, 0x08}));

    EXPECT_FALSE(link.isConnectionLost());
    // From here reads and writes both report code 0, with no step scripted for it.
    link.loseConnection();
    EXPECT_EQ(core::connection::getDeviceInfoCode(link.read(data, 10ms).getSpecificInfo()), 0U);
    EXPECT_TRUE(link.isConnectionLost());
    EXPECT_EQ(core::connection::getDeviceInfoCode(link.write(Bytes{1}, 10ms).getSpecificInfo()), 0U);

    link.setMaxDataSize(20);
    EXPECT_EQ(link.getMaxDataSize(), 20U);
    // Losing the connection does not close the link: it still counts as opened until
    // closeConnection.
    EXPECT_TRUE(link.isOpened());
    link.closeConnection();
    EXPECT_FALSE(link.isOpened());
}

TEST(ScriptedDataLink, UnexpectedRequestFailsTheTest) {
    ScriptedDataLink link;
    link.expectRequest({0x01});
    // The macro catches the failure that the write reports and requires this text in it, so the
    // test passes just when the link complains.
    EXPECT_NONFATAL_FAILURE((void)link.write(Bytes{0x02}, 1s), "unexpected request 0x02, expected 0x01");
    // The mismatch above used up the scripted request, so the second write finds none left.
    EXPECT_NONFATAL_FAILURE((void)link.write(Bytes{0x03}, 1s), "no more requests scripted");
}

TEST(ScriptedStreamDataLink, StoresTheRateAndRecordsTheStream) {
    ScriptedStreamDataLink link(core::Baudrate::Item::B_115200);
    EXPECT_EQ(link.getBaudrate().getValue(), core::Baudrate::Item::B_115200);
    EXPECT_TRUE(link.setBaudrate(core::Baudrate::Item::B_921600).isOk());
    EXPECT_EQ(link.getBaudrate().getValue(), core::Baudrate::Item::B_921600);
    // Lists the rates that were set. The one given to the constructor is not among them.
    EXPECT_EQ(link.getBaudrateCalls(), std::vector{core::Baudrate::Item::B_921600});

    // getStream does not create a stream, so it fails until getOrCreateStream has been called.
    EXPECT_FALSE(link.getStream().isOk());
    // This pointer keeps the stream alive; while it exists, further calls return the same object.
    auto stream = link.getOrCreateStream().getValue();
    EXPECT_EQ(link.getStream().getValue(), stream);
    EXPECT_EQ(link.getOrCreateStream().getValue(), stream);

    // A cast to a reference throws if the stream is of another type, so no null check is needed.
    auto& recording = dynamic_cast<testsupport::RecordingStream&>(*stream);
    recording.setFrame({1, 2, 3}, {3, 1});
    core::ImageData image;
    // A frame is set, but reading fails until the stream is started.
    EXPECT_FALSE(stream->readImageData(image).isOk());
    EXPECT_TRUE(stream->startStream(core::ImageData::Type::POST_IGC).isOk());
    EXPECT_TRUE(stream->isRunning());
    EXPECT_TRUE(stream->readImageData(image).isOk());
    // The image takes its type from startStream and its bytes from setFrame.
    EXPECT_EQ(image, (core::ImageData{core::ImageData::Type::POST_IGC, {1, 2, 3}}));
    EXPECT_EQ(stream->getInputStreamSize(), (core::Size{3, 1}));
    stream->setPathToExecutableFolder("/opt");
    EXPECT_TRUE(stream->stopStream().isOk());
    // The refused first read is recorded too, and the stream type appears as its number, 1.
    EXPECT_EQ(recording.getCalls(),
              (std::vector<std::string>{"readImageData", "startStream 1", "isRunning", "readImageData",
                                        "getInputStreamSize", "setPathToExecutableFolder /opt", "stopStream"}));

    // The source holds the stream only weakly.
    stream.reset();
    // The reset destroyed the stream, so the reference recording is dangling from here on and must
    // not be used.
    EXPECT_FALSE(link.getStream().isOk());
    EXPECT_TRUE(link.getOrCreateStream().isOk());
    EXPECT_EQ(link.getCreatedStreamsCount(), 2U);
}

TEST(ConnectionRecords, FieldsInOrderAndMemberwiseCopies) {
    core::connection::SerialPortInfo port{"/dev/ttyUSB0", "ttyUSB0", "FT1234", 0x0403, 0x6015};
    // A structured binding needs as many names as the record has fields and binds them in
    // declaration order. A field added or removed stops compilation, and two swapped strings fail
    // the comparisons.
    auto& [location, name, serial, vendor, product] = port;
    static_assert(std::is_same_v<decltype(vendor), std::uint16_t> && std::is_same_v<decltype(product), std::uint16_t>);
    EXPECT_EQ(location, "/dev/ttyUSB0");
    EXPECT_EQ(name, "ttyUSB0");
    EXPECT_EQ(serial, "FT1234");
    auto& alias = port;
    // Assigns the record to itself through the alias, which must leave its strings intact.
    port = alias;
    EXPECT_EQ(port.systemLocation, "/dev/ttyUSB0");
    EXPECT_EQ(port.productIdentifier, 0x6015);
    const auto copy = port;
    EXPECT_EQ(copy.serialNumber, "FT1234");

    // Built from the connection ID alone, so the checks below show the defaults of the other
    // fields.
    const core::connection::EbusDevice device("id:42");
    const auto& [type, mac, gateway, subnet, ip, serialNumber, connectionId, listed] = device;
    // The enum's size and number values are checked as well as its names, so renumbering it does
    // not pass unnoticed.
    static_assert(sizeof(type) == 4 && std::is_same_v<decltype(listed), const bool>);
    static_assert(std::is_same_v<decltype(ip), const std::optional<std::string>>);
    EXPECT_EQ(static_cast<std::uint32_t>(type), 0U);
    EXPECT_FALSE(mac || gateway || subnet || ip);
    EXPECT_EQ(serialNumber, "");
    EXPECT_EQ(connectionId, "id:42");
    EXPECT_FALSE(listed);
    // Copied again after changes, so that the type and the optional address are seen to be copied
    // with non-default values.
    auto network = device;
    network.type = core::connection::EbusDevice::Type::NETWORK;
    network.ip = "127.0.0.1";
    const auto copied = network;
    EXPECT_EQ(static_cast<std::uint32_t>(copied.type), 2U);
    EXPECT_EQ(copied.ip, "127.0.0.1");
    EXPECT_EQ(copied.connectionID, "id:42");

    const core::connection::QdjDevice qdj{"cam", 7};
    const auto& [identifier, value] = qdj;
    static_assert(std::is_same_v<decltype(value), const std::uint32_t>);
    EXPECT_EQ(identifier, "cam");
    EXPECT_EQ(value, 7U);
}

// Stands for a plug-in library: hands out scripted links.
class FakeEbusPlugin : public core::connection::IEbusPlugin {
public:
    // Keeps the pointer without owning it, so the test can check that the entry point passed it
    // through.
    explicit FakeEbusPlugin(logging::ChannelFilters* filters) : channelFilters(filters) {}

    std::vector<core::connection::EbusDevice> findDevices() override {
        core::connection::EbusDevice device("net:1");
        device.listed = true;
        return {device};
    }
    core::ValueResult<std::shared_ptr<IDataLinkInterface>> connect(const core::connection::EbusDevice& device,
                                                                   core::Baudrate::Item, std::uint32_t value,
                                                                   core::Size streamSize, unsigned frameRate) override {
        // Packs the arguments into one text, so a single comparison finds swapped numbers: "net:1
        // 3 640x480@60". The baud rate is unnamed and not recorded.
        connectedTo = device.connectionID + " " + std::to_string(value) + " " + std::to_string(streamSize.width) + "x"
                    + std::to_string(streamSize.height) + "@" + std::to_string(frameRate);
        // Returns the same link on every call and shares it with the plug-in, so the test can
        // script it after connecting.
        return std::shared_ptr<IDataLinkInterface>(link);
    }

    logging::ChannelFilters* channelFilters;
    std::shared_ptr<ScriptedDataLink> link = std::make_shared<ScriptedDataLink>();
    std::string connectedTo;
};

class FakeQdjPlugin : public core::connection::IQdjPlugin {
public:
    core::ValueResult<std::shared_ptr<IDataLinkInterface>> connect(const core::connection::QdjDevice& device,
                                                                   core::Size, unsigned) override {
        // Refuses every device and gives its identifier as the detail, which shows that the
        // argument arrived.
        return core::ValueResult<std::shared_ptr<IDataLinkInterface>>::createError("Qdj refused", device.identifier,
                                                                                   nullptr);
    }
};

std::shared_ptr<core::connection::IEbusPlugin> createEbus(logging::ChannelFilters* filters) {
    return std::make_shared<FakeEbusPlugin>(filters);
}

std::shared_ptr<core::connection::IQdjPlugin> createQdj(logging::ChannelFilters*) {
    return std::make_shared<FakeQdjPlugin>();
}

TEST(PluginInterfaces, SlotsAndEntryPoints) {
    using core::connection::IEbusPlugin;
    using core::connection::IQdjPlugin;
    static_assert(std::is_abstract_v<IEbusPlugin> && std::has_virtual_destructor_v<IEbusPlugin>);
    static_assert(std::is_abstract_v<IQdjPlugin> && std::has_virtual_destructor_v<IQdjPlugin>);
    EXPECT_EQ(slotOf(&IEbusPlugin::findDevices), 2);
    // Holds slot 3 between the other two functions, so removing it would move connect. The fake
    // does not override it and can still be created, so it is not pure.
    EXPECT_EQ(slotOf(&IEbusPlugin::reserved), 3);
    EXPECT_EQ(slotOf(&IEbusPlugin::connect), 4);
    EXPECT_EQ(slotOf(&IQdjPlugin::connect), 2);
    EXPECT_STREQ(core::connection::PLUGIN_CREATE_FUNCTION, "create");

    // These assignments compile just if the create functions have exactly the declared signatures.
    core::connection::EbusPluginCreateFunction* createEbusPlugin = &createEbus;
    core::connection::QdjPluginCreateFunction* createQdjPlugin = &createQdj;
    logging::ChannelFilters filters;
    const auto ebus = createEbusPlugin(&filters);
    // Refers to the object that ebus owns, so ebus has to outlive its use.
    auto& fake = dynamic_cast<FakeEbusPlugin&>(*ebus);
    EXPECT_EQ(fake.channelFilters, &filters);

    // A link from a plug-in is installed like any other.
    const auto devices = ebus->findDevices();
    ASSERT_EQ(devices.size(), 1U);
    const auto link = ebus->connect(devices[0], core::Baudrate::Item::B_921600, 3, {640, 480}, 60);
    ASSERT_TRUE(link.isOk());
    EXPECT_EQ(fake.connectedTo, "net:1 3 640x480@60");
    core::connection::ProtocolInterfaceTCSI engine(std::make_shared<core::connection::Status>());
    engine.setDataLinkInterface(link.getValue());
    // The request carries the address 0x0C, low byte first, and the size 4. The last byte of both
    // frames is the low byte of the sum of those before it: A1 + 80 + 0C + 01 + 04 = 0x132 gives
    // 32, and the response adds up to 0x1C5, giving C5. Changing any byte means changing the sum
    // as well.
    fake.link->expectRequest({0xA1, 0x80, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x04, 0x32});
    fake.link->respond({0xA1, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x04, 0x78, 0x56, 0x34, 0x12, 0xC5});
    std::array<std::uint8_t, 4> data{};
    EXPECT_TRUE(engine.readData(data, 0xC, 1s).isOk());
    // The last payload byte, just before the sum, so the four bytes arrive in the order of the
    // frame.
    EXPECT_EQ(data[3], 0x12);

    // The plug-in is a temporary destroyed at the end of this statement; the result is held by
    // value and can be read afterwards.
    const auto refused = createQdjPlugin(&filters)->connect({"cam", 1}, {1280, 1024}, 30);
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Qdj refused");
    EXPECT_EQ(refused.getDetailErrorMessage(), "cam");
}

} // namespace
