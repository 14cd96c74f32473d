/*
 * Drives the PEX1280 properties model against a simulated camera and checks what connecting,
 * losing the link, reconnecting and changing the baud rate leave behind on both sides. The shared
 * fixture joins a simulator, its serial port, a fake plug-in and the model. A test steers the
 * camera through JSON commands, acts on the model through short-lived transactions, then compares
 * the model's state with the simulator's transcript and memory. Scopes matter: the end of a
 * connection-state transaction applies the device type, and the end of a properties transaction
 * reports a lost link, so many checks stand after a closing brace.
 */
#include "connection/datalinkuart.h"
#include "connection/plugininterfaces.h"
#include "connection/protocolinterfacetcsi.h"
#include "connection/resultdeviceinfo.h"
#include "connection/tcsipacket.h"
#include "devices/propertiespex1280.h"
#include "devices/propertiespex1280instances.h"
#include "devices/propertyidlist.h"
#include "properties/logging.h"
#include "support/camerasimulator.h"
#include "support/fakeplugins.h"
#include "support/pex1280link.h"
#include "support/scripteddatalink.h"
#include "support/simulatorlink.h"
#include "support/testhub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <thread>

namespace ZAST_UNITY_ID {

using core::DevicesPex1280;
using core::PropertiesPex1280;
using core::connection::MemorySpacePex1280;
using core::connection::TCSIPacket;
using testsupport::fromSimulatorHex;
using L = core::PropertyIdList;
using B = core::Baudrate::Item;

// One camera request reduced to what the tests compare, so that a whole exchange can be written as
// a list of braces.
struct Request {
    std::uint8_t command;
    std::uint32_t address;
    // For a read, the number of bytes asked for; for a write, the number of bytes sent.
    std::size_t size;

    bool operator==(const Request&) const = default;
};

// Lets a failed comparison print readable requests. The cast to int is needed because a uint8_t
// would stream as a character, and std::dec keeps the size from being printed in hex.
std::ostream& operator<<(std::ostream& out, const Request& r) {
    return out << "{" << int(r.command) << ", " << std::hex << r.address << std::dec << ", " << r.size << "}";
}

constexpr std::uint8_t READ = TCSIPacket::CMD_READ;
constexpr std::uint8_t WRITE = TCSIPacket::CMD_WRITE;

// Joins both messages so one comparison covers them. An empty detail still leaves the separator,
// which is why some expected texts end in " / ".
std::string describe(const core::VoidResult& r) {
    return r.getGeneralErrorMessage() + " / " + r.getDetailErrorMessage();
}

// Declaration order counts here: the port and the plug-in are built from the simulator, and the
// model takes a raw pointer to the plug-in. Destruction runs in reverse, so the model goes first
// and the simulator last.
class Pex1280Connection : public ::testing::Test {
protected:
    // The body runs after the member initialisers, so the model already exists when the log filter
    // is set.
    Pex1280Connection() {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
    }

    // Rebuilds the requests, in transcript order, from the hex packets the simulator recorded. The
    // list covers everything since the transcript was last cleared, so a test that wants one step
    // alone clears it first.
    std::vector<Request> requests() {
        std::vector<Request> parsed;
        for (const auto& hex : testsupport::transcriptOf(sim, "request")) {
            const TCSIPacket packet(fromSimulatorHex(hex));
            const auto payload = packet.getPayloadData();
            // A read carries the wanted byte count in its first payload byte, while a write
            // carries the data itself. Reading the word at 0x8 thus gives {READ, 0x8, 4}, and
            // writing four bytes to 0x400 gives {WRITE, 0x400, 4}.
            const std::size_t size = packet.getStatusOrCommand() == READ ? payload[0] : payload.size();
            parsed.push_back({packet.getStatusOrCommand(), packet.getAddress(), size});
        }
        return parsed;
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    // Asks the simulator directly instead of going over the model's link, so it works whatever
    // rate the host is using.
    std::uint32_t cameraWord(std::uint32_t address) {
        const auto bytes = fromSimulatorHex(sim.call({{"cmd", "read_memory"}, {"address", address}, {"size", 4}}));
        // The lowest address holds the least significant byte: 01 00 00 00 gives 1. The top byte
        // is widened to unsigned before the shift, since a value of 0x80 or more would otherwise
        // reach the sign bit of an int.
        return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    }
    // The transaction ends on return, so by the time a caller sees the result the model has taken
    // over the outcome.
    core::VoidResult connectUart(B rate = B::B_921600) {
        const auto state = model->createConnectionStateTransaction();
        return state.connectUart(port, rate, core::ProgressTask());
    }
    // The state after a failed or dropped connect.
    void expectDisconnected() {
        EXPECT_EQ(model->getCurrentDataLink(), nullptr);
        EXPECT_FALSE(model->getDeviceType().has_value());
        // The memory layout must fall back to the one for no device type, not stay at that of the
        // last camera.
        EXPECT_EQ(model->getDeviceInterfacePex1280()->getMemorySpace().getMemoryDescriptors(),
                  MemorySpacePex1280::getDeviceSpace(std::nullopt).getMemoryDescriptors());
        // The protocol layer holds its own reference to the link, so a null link in the model
        // alone would not prove that it was let go.
        EXPECT_EQ(model->getDeviceInterfacePex1280()->getProtocolInterface()->getDataLinkInterface(), nullptr);
        auto t = model->createPropertiesTransaction();
        // These properties are present only while a camera is connected; the first test checks the
        // opposite after a connect.
        for (const auto id : core::getDynamicPropertyAdapters()) {
            EXPECT_FALSE(t.hasProperty(id)) << id.getIdString();
        }
    }

    testsupport::CameraSimulator sim{"pex1280"};
    core::connection::SerialPortInfo port = testsupport::simulatorPort(sim);
    testsupport::FakeQdjPlugin qdj{sim};
    std::shared_ptr<PropertiesPex1280> model =
        PropertiesPex1280::createInstance(0, std::make_shared<testsupport::SettableMainThreadIndicator>(), &qdj);
};

// The second pass connects while the first link is still up, so it also covers replacing a live
// connection. The two status words differ only in the top bit, which turns the user type into the
// admin type without making the camera count as not ready.
TEST_F(Pex1280Connection, ASerialConnectIdentifiesTheCoreAndADisconnectDropsIt) {
    for (const auto& [status, type] : {std::pair{0x0U, DevicesPex1280::MAIN_USER},
                                       std::pair{0x80000000U, DevicesPex1280::MAIN_ADMIN}}) {
        sim.call({{"cmd", "set_status"}, {"value", status}});
        clearTranscript();
        {
            // Inside this scope the transaction already knows the new type while the model still
            // has none; closing the scope publishes it.
            const auto state = model->createConnectionStateTransaction();
            const auto connected = state.connectUart(port, B::B_921600, core::ProgressTask());
            ASSERT_TRUE(connected.isOk()) << describe(connected);
            EXPECT_EQ(state.getCurrentDeviceType(), type);
            EXPECT_FALSE(model->getDeviceType().has_value()) << "applied when the transaction ends";
            EXPECT_EQ(state.getCurrentBaudrate(), B::B_921600);
        }
        const auto sent = requests();
        // Identification reads the identifier at 0x0 before the status at 0x8. More requests may
        // follow, so only a lower bound is set, and it must hold before the list is indexed.
        ASSERT_GE(sent.size(), 2U);
        EXPECT_EQ(sent[0], (Request{READ, 0x0, 4}));
        EXPECT_EQ(sent[1], (Request{READ, 0x8, 4}));
        EXPECT_EQ(model->getDeviceType(), type);
        EXPECT_EQ(model->getDeviceInterfacePex1280()->getMemorySpace().getMemoryDescriptors(),
                  MemorySpacePex1280::getDeviceSpace(type).getMemoryDescriptors());
        ASSERT_TRUE(model->getLastPortInfo().has_value());
        EXPECT_EQ(model->getLastPortInfo()->systemLocation, sim.slavePath());
        EXPECT_FALSE(model->getLastQdjDevice().has_value());

        auto t = model->createPropertiesTransaction();
        EXPECT_EQ(model->getCurrentBaudrate(t), B::B_921600);
        EXPECT_EQ(model->getCurrentPortInfo(t)->systemLocation, sim.slavePath());
        EXPECT_EQ(model->getSizeInPixels(t), (core::Size{1280, 1024}));
        const auto link = model->getCurrentDataLink();
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(model->getDeviceInterfacePex1280()->getProtocolInterface()->getDataLinkInterface(), link);
    }

    // The USB properties exist once however often the model connects, readable only with the USB plug-in.
    {
        auto t = model->createPropertiesTransaction();
        for (const auto id : core::getDynamicPropertyAdapters()) {
            EXPECT_TRUE(t.hasProperty(id)) << id.getIdString();
            EXPECT_FALSE(t.isPropertyReadable(id)) << "an HDMI board";
            EXPECT_FALSE(t.isPropertyWritable(id));
        }
    }
    // Taken after two connects; another connect must not register the dynamic properties a second
    // time.
    const auto count = model->getPropertyAdapters().size();
    ASSERT_TRUE(connectUart().isOk());
    EXPECT_EQ(model->getPropertyAdapters().size(), count);
    // Changes the camera's word at 0x104 to 0x0E, low byte first. The model is connected again
    // afterwards, and the properties that were unreadable above then become readable.
    sim.call({{"cmd", "write_memory"}, {"address", 0x104}, {"data", "0E000000"}});
    ASSERT_TRUE(connectUart().isOk());
    {
        auto t = model->createPropertiesTransaction();
        for (const auto id : core::getDynamicPropertyAdapters()) {
            EXPECT_TRUE(t.isPropertyReadable(id)) << id.getIdString();
        }
        EXPECT_TRUE(t.isPropertyReadable(L::VIDEO_FORMAT_CURRENT));
        EXPECT_FALSE(t.isPropertyWritable(L::VIDEO_FORMAT_CURRENT));
    }

    // Opening a connection-state transaction drops the link; the port stays remembered.
    { const auto state = model->createConnectionStateTransaction(); }
    expectDisconnected();
    EXPECT_TRUE(model->getLastPortInfo().has_value());
    {
        auto t = model->createPropertiesTransaction();
        // The current rate and port come from the live link and vanish with it, unlike the
        // remembered port checked just before.
        EXPECT_FALSE(model->getCurrentBaudrate(t).has_value());
        EXPECT_FALSE(model->getCurrentPortInfo(t).has_value());
        EXPECT_EQ(t.getValue<std::string>(L::USB_PLUGIN_SERIAL_NUMBER).value().getGeneralErrorMessage(),
                  "Unsupported property!");
    }
}

// Each case spoils one thing: a wrong identifier with a ready status, then a good identifier with
// a status that is busy or in error. The refusals must leave no link behind.
TEST_F(Pex1280Connection, IdentificationRefusals) {
    struct Case {
        const char* what;
        std::string identifier;
        std::uint32_t status;
        std::string general;
        std::string detail;
    };
    const std::vector<Case> cases{
        {"first-family identifier", "57064C06", 0x0, "Invalid device!", "Unexpected PEX1280 device identifier"},
        {"busy", "57064806", 0x1, "Device not ready!", core::StatusPex1280(0x1).toString()},
        {"error", "57064806", 0x80000002, "Device not ready!", core::StatusPex1280(0x80000002).toString()},
    };
    for (const auto& c : cases) {
        sim.call({{"cmd", "set_identifier"}, {"data", c.identifier}});
        sim.call({{"cmd", "set_status"}, {"value", c.status}});
        const auto refused = connectUart();
        EXPECT_EQ(refused.getGeneralErrorMessage(), c.general) << c.what;
        EXPECT_EQ(refused.getDetailErrorMessage(), c.detail) << c.what;
        // A refusal by a camera that did answer carries no specific info, whereas a silent or lost
        // camera is told apart by its kind.
        EXPECT_EQ(refused.getSpecificInfo(), nullptr) << c.what;
        expectDisconnected();
        // The first case runs before any successful connect, so the port is remembered from the
        // attempt itself.
        EXPECT_TRUE(model->getLastPortInfo().has_value()) << c.what;
    }
    // The table takes its expected details from the same toString, so this fixed text is what pins
    // the wording.
    EXPECT_EQ(core::StatusPex1280(0x1).toString(), "isReady: N");

    // The host at the wrong rate: the identifier read fails and its error is returned. Held off the CPU through
    // one of its unanswered attempts, the read fails on the port the watchdog closed.
    sim.call({{"cmd", "reset"}});
    const auto silent = connectUart(B::B_115200);
    if (testsupport::failedOnAClosedPort(silent)) {
        EXPECT_EQ(silent.getGeneralErrorMessage(), "Read error!");
    } else {
        EXPECT_EQ(describe(silent), "Too many errors! / 5 errors in last 8 packets");
        EXPECT_EQ(testsupport::kindOf(silent), core::connection::INFO_NO_RESPONSE.code);
    }
    expectDisconnected();
    EXPECT_EQ(model->getLastPortInfo()->systemLocation, sim.slavePath());
    // The cases above sent requests to this same simulator, so the list can be empty only because
    // the reset cleared the transcript too. What the host sent at the wrong rate shows up as
    // dropped instead.
    EXPECT_TRUE(requests().empty()) << "the camera heard nothing";
    EXPECT_FALSE(testsupport::transcriptOf(sim, "dropped").empty());
}

// A camera lost at any request of the connect fails it with a lost link and leaves no link, and the model connects
// again; a reconnect that loses it so tries no other rate.
TEST_F(Pex1280Connection, ACameraLostDuringTheConnectFailsItAndLeavesNoLink) {
    // Counts the requests still served before the line goes down. As a connect reads the
    // identifier first and the status second, 0 hits the identifier and 1 hits the status.
    const auto hangUp = [](int after) {
        return nlohmann::json{{"cmd", "disconnect"}, {"next", true}, {"after", after}};
    };
    // Three status reads go unanswered and the fourth gets its answer. The connect must fail even
    // so, because the link already counts as lost by then.
    const nlohmann::json lateStatus{{"cmd", "add_fault"}, {"kind", "silence"}, {"count", 3}, {"address", 0x8}};
    struct Case {
        const char* what;
        nlohmann::json fault;
        std::string general;
        // Where the product fixes it: a hang-up's detail carries the system's error, end of file or, when the read
        // meets the line while the hang-up is under way, an input/output error.
        std::optional<std::string> detail;
        // Tells whether the camera's line is gone for good. If so, the follow-up connect uses the
        // fixture's simulator; otherwise it goes back to the same camera.
        bool hungUp;
    };
    const std::vector<Case> cases{
        {"hang-up at the identifier", hangUp(0), "Read error!", std::nullopt, true},
        {"hang-up at the status", hangUp(1), "Read error!", std::nullopt, true},
        {"status answered at its fourth attempt", lateStatus, "Connection lost!", "camera lost while connecting",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::CameraSimulator camera("pex1280");
        camera.call(c.fault);
        // The transaction is a temporary that ends with this statement, so the model's state can
        // be checked right after it.
        const auto result =
            model->createConnectionStateTransaction().connectUart(testsupport::simulatorPort(camera), B::B_921600,
                                                                  core::ProgressTask());
        if (!c.hungUp && testsupport::failedOnAClosedPort(result)) {
            // Held off the CPU through an unanswered status read: the identification failed on the closed port.
            EXPECT_EQ(result.getGeneralErrorMessage(), "Read error!");
        } else {
            EXPECT_EQ(result.getGeneralErrorMessage(), c.general) << result.getDetailErrorMessage();
            if (c.detail) {
                EXPECT_EQ(result.getDetailErrorMessage(), *c.detail);
            }
        }
        // Both ways of failing must report the same kind, so this check stands outside the branch.
        EXPECT_EQ(testsupport::kindOf(result), core::connection::INFO_NO_CONNECTION.code);
        expectDisconnected();

        camera.call({{"cmd", "clear_faults"}});
        const auto again = model->createConnectionStateTransaction().connectUart(
            testsupport::simulatorPort(c.hungUp ? sim : camera), B::B_921600, core::ProgressTask());
        EXPECT_TRUE(again.isOk()) << describe(again);
        EXPECT_EQ(model->getDeviceType(), DevicesPex1280::MAIN_USER);
    }

    // A successful connect comes first so that the reconnect has a remembered port to try.
    ASSERT_TRUE(connectUart().isOk());
    sim.call(lateStatus);
    clearTranscript();
    const auto reconnected = model->createConnectionStateTransaction().reconnectCore();
    expectDisconnected();
    const auto sent = requests();
    // Three silenced reads and the answered one make four; fewer means the silence was not sat out
    // to its end.
    if (std::count(sent.begin(), sent.end(), Request{READ, 0x8, 4}) < 4) {
        // Held off the CPU through an unanswered status read: the port's watchdog closed it before the status was
        // answered, so the identification failed, as at a hang-up, and the other rate was tried.
        EXPECT_EQ(describe(reconnected), "Unable to reconnect! / ");
        EXPECT_FALSE(testsupport::transcriptOf(sim, "dropped").empty());
        return;
    }
    EXPECT_EQ(describe(reconnected), "Unable to reconnect! / camera lost while connecting");
    EXPECT_EQ(testsupport::kindOf(reconnected), core::connection::INFO_NO_CONNECTION.code);
    // A single identifier read shows that identification was not started over after the loss.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), Request{READ, 0x0, 4}), 1);
}

TEST_F(Pex1280Connection, PluginConnectsAndTheLinksWithoutRateOrStream) {
    // Without a plug-in the connect is refused with an error result, not a crash or an empty
    // success.
    const auto noPlugin = PropertiesPex1280::createInstance(0, nullptr, nullptr);
    const auto refused = noPlugin->createConnectionStateTransaction().connectQdj({"cam", 7});
    EXPECT_EQ(describe(refused), "Qdj not accessible! / qdjPlugin not loaded");

    // Starting from a serial connect lets the checks below show that a plug-in connect makes the
    // model forget the serial port.
    ASSERT_TRUE(connectUart().isOk());
    {
        const auto state = model->createConnectionStateTransaction();
        const auto connected = state.connectQdj({"cam", 7});
        ASSERT_TRUE(connected.isOk()) << describe(connected);
        EXPECT_FALSE(state.getCurrentBaudrate().has_value());
    }
    ASSERT_EQ(qdj.calls.size(), 1U);
    EXPECT_EQ(qdj.calls[0].device.identifier, "cam");
    EXPECT_EQ(qdj.calls[0].device.value, 7U);
    // The plug-in is handed the stream size and frame rate at connect time, before any stream is
    // asked for.
    EXPECT_EQ(qdj.calls[0].streamSize, (core::Size{1280, 1024}));
    EXPECT_EQ(qdj.calls[0].frameRate, 30U);
    EXPECT_FALSE(model->getLastPortInfo().has_value());
    ASSERT_TRUE(model->getLastQdjDevice().has_value());
    EXPECT_EQ(model->getLastQdjDevice()->identifier, "cam");
    EXPECT_EQ(model->getDeviceType(), DevicesPex1280::MAIN_USER);
    {
        auto t = model->createPropertiesTransaction();
        EXPECT_FALSE(model->getCurrentBaudrate(t).has_value());
        EXPECT_FALSE(model->getCurrentPortInfo(t).has_value());
    }
    {
        const auto exclusive = model->createConnectionExclusiveTransactionPex1280(false);
        // The list is evaluated from left to right, so the plain lookup runs after the failed
        // creation and must still find nothing.
        for (const auto& stream : {model->getOrCreateStream(exclusive.getConnectionExclusiveTransaction()),
                                   model->getStream(exclusive.getConnectionExclusiveTransaction())}) {
            EXPECT_EQ(stream.getGeneralErrorMessage(), "Stream source not available!");
            EXPECT_EQ(stream.getDetailErrorMessage(), "");
        }
        EXPECT_EQ(describe(exclusive.setCoreBaudrate(B::B_115200)), "Unable to set baudrate - no uart connection! / ");
    }

    // Reconnecting after a plug-in connect goes through the plug-in again.
    {
        const auto state = model->createConnectionStateTransaction();
        ASSERT_TRUE(state.reconnectCore().isOk());
    }
    EXPECT_EQ(qdj.calls.size(), 2U);

    // A failed plug-in connect keeps what was remembered; so a reconnect fails the same way.
    sim.call({{"cmd", "set_identifier"}, {"data", "57064C06"}});
    EXPECT_EQ(describe(model->createConnectionStateTransaction().connectQdj({"other", 1})),
              "Invalid device! / Unexpected PEX1280 device identifier");
    // The refused device "other" must not replace "cam", or a later reconnect would go to a device
    // that never worked.
    EXPECT_EQ(model->getLastQdjDevice()->identifier, "cam");
    EXPECT_FALSE(model->getLastPortInfo().has_value());
    EXPECT_EQ(describe(model->createConnectionStateTransaction().reconnectCore()), "Unable to reconnect! / ");
    // Two calls so far, one for "other" and one for the reconnect make four: the plug-in is called
    // before identification refuses the camera.
    EXPECT_EQ(qdj.calls.size(), 4U);
    expectDisconnected();

    // Without a link there is no stream either.
    const auto exclusive = model->createConnectionExclusiveTransaction(false);
    EXPECT_EQ(model->getStream(exclusive).getGeneralErrorMessage(), "Stream source not available!");
}

TEST_F(Pex1280Connection, ReconnectTriesTheRememberedPortFromTheHighestRate) {
    // Nothing has been remembered yet, so there is no port to try and the detail stays empty.
    EXPECT_EQ(describe(model->createConnectionStateTransaction().reconnectCore()), "Unable to reconnect! / ");
    ASSERT_TRUE(connectUart().isOk());
    // The camera moved to 115200 meanwhile: 921600 goes unheard, then 115200 connects.
    sim.call({{"cmd", "set_line_rate"}, {"rate", 0}});
    {
        const auto state = model->createConnectionStateTransaction();
        const auto reconnected = state.reconnectCore();
        ASSERT_TRUE(reconnected.isOk()) << describe(reconnected);
        EXPECT_EQ(state.getCurrentBaudrate(), B::B_115200);
    }
    EXPECT_EQ(model->getDeviceType(), DevicesPex1280::MAIN_USER);
    // The dropped data is the trace of the attempt at 921600, which the camera could not hear.
    EXPECT_FALSE(testsupport::transcriptOf(sim, "dropped").empty());
}

// Waiting is simulated: the sleeper records each pause and moves the fake clock on by the same
// amount, so timeouts run without real delay and the pauses can be compared exactly.
TEST_F(Pex1280Connection, TheRateChangesOnCameraAndHostTogether) {
    std::vector<std::chrono::nanoseconds> sleeps;
    auto fakeNow = std::chrono::steady_clock::time_point{};
    model->setSleeper([&](const std::chrono::nanoseconds& d) {
        sleeps.push_back(d);
        fakeNow += d;
    });
    model->setClock([&] { return fakeNow; });
    ASSERT_TRUE(connectUart().isOk());
    // Keeps the link at hand to read the host's own rate, which must be checked separately from
    // the camera's register.
    const auto uart = std::dynamic_pointer_cast<core::connection::DataLinkUart>(model->getCurrentDataLink());
    ASSERT_NE(uart, nullptr);
    // Looks only at the cached value and loads nothing, so an empty result means the cache was
    // dropped.
    const auto rateValue = [this] {
        auto t = model->createPropertiesTransaction();
        return t.getValuesTransaction().getValue<B>(L::UART_BAUDRATE_CURRENT);
    };
    // Touching the property fills the cache. Each later check for an empty cache needs this first,
    // or it would pass without proving anything.
    const auto loadRate = [this] {
        auto t = model->createPropertiesTransaction();
        t.touch(L::UART_BAUDRATE_CURRENT);
    };

    // The rate in use: nothing written, the cached rate dropped.
    loadRate();
    ASSERT_TRUE(rateValue().has_value());
    clearTranscript();
    {
        const auto exclusive = model->createConnectionExclusiveTransactionPex1280(false);
        EXPECT_TRUE(exclusive.setCoreBaudrate(B::B_921600).isOk());
    }
    EXPECT_TRUE(requests().empty());
    EXPECT_FALSE(rateValue().has_value());

    // A rate the family does not know changes nothing.
    {
        const auto exclusive = model->createConnectionExclusiveTransactionPex1280(false);
        // The detail shows the enum's underlying number, so the expected text is built with the
        // same cast.
        EXPECT_EQ(describe(exclusive.setCoreBaudrate(B::B_9600)),
                  "Value is not valid for this property! / value: " + std::to_string(static_cast<int>(B::B_9600)));
    }
    EXPECT_TRUE(requests().empty());

    // A refused write leaves camera and host at the old rate.
    sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"status", 4}, {"command", WRITE}, {"address", 0x400}});
    {
        const auto exclusive = model->createConnectionExclusiveTransactionPex1280(false);
        EXPECT_EQ(exclusive.setCoreBaudrate(B::B_115200).getGeneralErrorMessage(), "Write error!");
    }
    EXPECT_EQ(uart->getBaudrate().getValue(), B::B_921600);
    // The register holds 1 for 921600 and 0 for 115200, so 1 means the refused write changed
    // nothing.
    EXPECT_EQ(cameraWord(0x400), 1U);

    // The change: the device value in 0x400, then the poll finds the camera at the new rate.
    loadRate();
    clearTranscript();
    {
        const auto exclusive = model->createConnectionExclusiveTransactionPex1280(false);
        const auto changed = exclusive.setCoreBaudrate(B::B_115200);
        ASSERT_TRUE(changed.isOk()) << describe(changed);
    }
    // One write at the old rate, then one round of identification at the new one. The refused
    // attempt is absent because the transcript was cleared after it.
    EXPECT_EQ(requests(), (std::vector<Request>{{WRITE, 0x400, 4}, {READ, 0x0, 4}, {READ, 0x8, 4}}));
    EXPECT_EQ(cameraWord(0x400), 0U);
    EXPECT_EQ(uart->getBaudrate().getValue(), B::B_115200);
    EXPECT_FALSE(rateValue().has_value());
    // The list has been filling since the start of the test, so a single entry also shows that the
    // three earlier attempts did not wait.
    EXPECT_EQ(sleeps, (std::vector<std::chrono::nanoseconds>{std::chrono::milliseconds(100)}));

    // A camera that keeps its rate: the host gives up once 5 s of its clock have passed.
    sim.call({{"cmd", "ignore_rate_change"}});
    sleeps.clear();
    model->setSleeper([&](const std::chrono::nanoseconds& d) {
        sleeps.push_back(d);
        // Ignores the requested pause and jumps just past the 5 s limit, so the first unsuccessful
        // poll is also the last.
        fakeNow += std::chrono::milliseconds(5001);
    });
    {
        const auto exclusive = model->createConnectionExclusiveTransactionPex1280(false);
        EXPECT_EQ(describe(exclusive.setCoreBaudrate(B::B_921600)),
                  "Set baudrate failed! / baudrate: 921600 - invalid device type");
    }
    EXPECT_EQ(sleeps, (std::vector<std::chrono::nanoseconds>{std::chrono::milliseconds(100)}));
    // Still 0, the value for 115200: the camera did not take the new rate.
    EXPECT_EQ(cameraWord(0x400), 0U);
}

// The statistics are copied at the first call and stay fixed for the life of the info transaction;
// only a new transaction sees later traffic.
TEST_F(Pex1280Connection, StatisticsAreCopiedOnceAndTheInfoTransactionWaitsForTheLock) {
    ASSERT_TRUE(connectUart().isOk());
    std::uint64_t firstCount = 0;
    {
        auto info = model->createConnectionInfoTransaction();
        const auto& first = info.getConnectionStats();
        firstCount = first.operationsCount;
        EXPECT_GT(firstCount, 0U);
        std::vector<unsigned char> word(4);
        // Real traffic on the link in between, without which an unchanged count would prove
        // nothing.
        ASSERT_TRUE(model->getDeviceInterfacePex1280()->readData(word, 0x8, core::ProgressTask()).isOk());
        // Comparing addresses shows that the second call returns the stored copy, not a new one
        // with equal numbers.
        EXPECT_EQ(&info.getConnectionStats(), &first);
        EXPECT_EQ(info.getConnectionStats().operationsCount, firstCount);
        EXPECT_EQ(info.getProperties(), model);
    }
    EXPECT_GT(model->createConnectionInfoTransaction().getConnectionStats().operationsCount, firstCount);
}

// Two promises fix the order: the main thread tries only once the other thread has its
// transaction, and that thread keeps it until told to let go.
TEST_F(Pex1280Connection, NoInfoTransactionWhileAnotherThreadHoldsTheLock) {
    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&] {
        auto t = model->createPropertiesTransaction();
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    EXPECT_FALSE(model->tryCreateConnectionInfoTransaction(std::chrono::milliseconds(20)).has_value());
    // Must come before the join, since the holder waits for it and the join would otherwise block
    // forever. The holder's transaction ends with its thread, so the lock is free afterwards.
    release.set_value();
    holder.join();
    // The 5 s are an upper limit, not a delay.
    EXPECT_TRUE(model->tryCreateConnectionInfoTransaction(std::chrono::seconds(5)).has_value());
}

TEST_F(Pex1280Connection, ALostLinkIsReportedOnceAtTheEndOfATransaction) {
    int signals = 0;
    // Declared after the counter it captures, so it disconnects before the counter goes away,
    // while the model lives on in the fixture.
    boost::signals2::scoped_connection counting = model->connectionLostSignal.connect([&] { ++signals; });
    ASSERT_TRUE(connectUart().isOk());
    sim.call({{"cmd", "disconnect"}});
    {
        auto t = model->createPropertiesTransaction();
        // The model learns of the hang-up only through traffic. This refresh runs into it, and the
        // signal is counted once the transaction has ended.
        t.refreshValue(L::STATUS);
    }
    EXPECT_EQ(signals, 1);
    EXPECT_TRUE(model->isConnectionLostReported());
    { auto t = model->createPropertiesTransaction(); }
    // A further transaction on the same dead link must not raise the signal again.
    EXPECT_EQ(signals, 1);
}

} // namespace
