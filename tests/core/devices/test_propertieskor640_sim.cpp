/*
 * Drives both camera models of the family over a simulated serial port and checks what they send,
 * cache and report. One fixture starts a simulator, connects a model to it and empties the
 * simulator's transcript, so a test sees only the requests it caused itself. Tests change the
 * camera through simulator commands, act through a transaction of the model, then compare the
 * result with the transcript or the simulator's memory. The second, empty fixture leaves
 * connecting to its tests, which cover identification, refusals, disconnects and the error
 * messages of failed connects.
 */
#include "connection/datalinkuart.h"
#include "connection/tcsipacket.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"
#include "properties/logging.h"
#include "support/camerasimulator.h"
#include "kormodeltest.h"
#include "support/kor640link.h"
#include "support/simulatorlink.h"

#include <gtest/gtest.h>

#include <numeric>

namespace ZAST_UNITY_ID {

using core::DevicesKor640;
using core::StatusKor640;
using core::connection::TCSIPacket;
using testsupport::fromSimulatorHex;
using testsupport::simulatorHex;
using L = core::PropertyIdList;
using core::connection::SerialPortInfo;

// One request as the camera received it, reduced to what the tests compare. For a read, size is
// the number of bytes asked for; for other commands it is the payload length.
struct Request {
    std::uint8_t command;
    std::uint32_t address;
    std::size_t size;

    // Compares all three fields, which lets whole request lists be checked with a single
    // EXPECT_EQ, order included.
    bool operator==(const Request&) const = default;
};

// Lets gtest print a readable list when a comparison fails. The command is cast to int because a
// uint8_t would print as a character, and std::dec is restored because std::hex sticks to the
// stream: address 0x104 with size 4 ends in "104, 4}".
std::ostream& operator<<(std::ostream& out, const Request& r) {
    return out << "{" << int(r.command) << ", " << std::hex << r.address << std::dec << ", " << r.size << "}";
}

// A model connected to the simulator's core of its profile over the pty.
template <typename N>
class KorOnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        connect();
        // Connecting sends requests of its own. Without this the transcript would start with them,
        // and the tests that expect an exact or empty list would fail.
        clearTranscript();
    }

    // Also called by tests to connect again after a lost connection. A failed ASSERT leaves only
    // this function: within SetUp gtest then skips the test body, but a test calling it directly
    // carries on with its next line.
    void connect() {
        const auto state = model->createConnectionStateTransaction();
        ASSERT_TRUE(state.connectUart(testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600,
                                      core::ProgressTask())
                        .isOk());
        // The simulator is expected to start with a status that identifies as the main user mode,
        // so a test wanting another mode must set the status itself.
        ASSERT_EQ(state.getCurrentDeviceType(), N::Devices::MAIN_USER);
    }
    // Rebuilds the requests from the transcript, in the order the simulator lists them, by parsing
    // each hex entry as a packet.
    std::vector<Request> requests() {
        std::vector<Request> parsed;
        for (const auto& hex : testsupport::transcriptOf(sim, "request")) {
            const TCSIPacket packet(fromSimulatorHex(hex));
            const auto payload = packet.getPayloadData();
            // A read carries no data, only the wanted byte count in its first payload byte, so the
            // payload length would be the wrong number here. A read of 248 bytes gives 248.
            const std::size_t size = packet.getStatusOrCommand() == TCSIPacket::CMD_READ ? payload[0] : payload.size();
            parsed.push_back({packet.getStatusOrCommand(), packet.getAddress(), size});
        }
        return parsed;
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    // Asks the simulator for its memory directly instead of through the model, so a write is
    // checked independently of the model's own read path. It adds no entry to the request
    // transcript.
    std::vector<std::uint8_t> stored(std::uint32_t address, std::size_t size) {
        return fromSimulatorHex(sim.call({{"cmd", "read_memory"}, {"address", address}, {"size", size}}));
    }
    // Changes only the camera side. The model keeps what it has cached until it reads the status
    // again.
    void setStatus(std::uint32_t value) { sim.call({{"cmd", "set_status"}, {"value", value}}); }
    // Returns the transaction after the refresh, or an empty optional when the refresh ended it.
    // Callers must test has_value() before using the result.
    std::optional<core::Properties::PropertiesTransaction> refresh(const std::set<core::PropertyId>& ids) {
        // Declared as an optional, not with auto, because refreshProperties takes it by reference
        // and may empty it.
        std::optional<core::Properties::PropertiesTransaction> t = model->createPropertiesTransaction();
        model->refreshProperties(ids, t);
        return t;
    }

    // Declared before the model, so it is built first and destroyed last: the port exists for as
    // long as the model may use it.
    testsupport::CameraSimulator sim{N::PROFILE};
    std::shared_ptr<typename N::Model> model = N::create();
};

// Runs every test of the fixture once for each model type, so expectations in the test bodies must
// hold for all of them unless they branch on the type.
TYPED_TEST_SUITE(KorOnSimulator, kortest::Models, kortest::ModelNames);

// Same type as the command field, which keeps the expected lists below short and free of
// conversions.
constexpr std::uint8_t READ = TCSIPacket::CMD_READ;
constexpr std::uint8_t WRITE = TCSIPacket::CMD_WRITE;

// The split of a transfer depends on the address: here the register range goes in 4-byte frames,
// 0x50000000 byte by byte, and 0xE0000000 in reads of up to 248 bytes.
TYPED_TEST(KorOnSimulator, RawTransfersUseTheFramesOfEachRegion) {
    auto& model = this->model;
    auto& sim = this->sim;
    const auto exclusive = model->createConnectionExclusiveTransaction(false);
    ASSERT_TRUE(exclusive.template readData<unsigned int>(0x100, 2).isOk());
    ASSERT_TRUE(exclusive.template readData<unsigned char>(0x50000000, 3).isOk());
    // 496 is twice 248, so exactly two full frames are expected, the second at 0xE0000000 + 0xF8.
    ASSERT_TRUE(exclusive.template readData<unsigned char>(0xE0000000, 496).isOk());
    const std::vector<unsigned int> words{0x11223344, 0x55667788};
    ASSERT_TRUE(exclusive.template writeData<unsigned int>(words, 0x164).isOk());
    EXPECT_EQ(this->requests(), (std::vector<Request>{{READ, 0x100, 4},
                                                {READ, 0x104, 4},
                                                {READ, 0x50000000, 1},
                                                {READ, 0x50000001, 1},
                                                {READ, 0x50000002, 1},
                                                {READ, 0xE0000000, 248},
                                                {READ, 0xE00000F8, 248},
                                                {WRITE, 0x164, 4},
                                                {WRITE, 0x168, 4}}));

    // Drops the register requests, so the count of four below covers the flash write alone.
    this->clearTranscript();
    std::vector<unsigned char> flash(300);
    // The bytes run from 1 to 255, wrap to 0 and end at 44. Neighbouring frames therefore differ,
    // and a swapped or shifted frame would show in the comparison of the stored bytes.
    std::iota(flash.begin(), flash.end(), static_cast<unsigned char>(1));
    ASSERT_TRUE(exclusive.template writeData<unsigned char>(flash, 0xD0800164).isOk());
    const auto bursts = sim.call({{"cmd", "burst_log"}});
    // The whole write must form one burst, although its data takes two frames.
    ASSERT_EQ(bursts.size(), 1U);
    EXPECT_EQ(bursts[0]["address"], 0xD0800164U);
    EXPECT_EQ(bursts[0]["outcome"], "committed");
    EXPECT_EQ(this->stored(0xD0800164, 300), flash);
    const auto sent = this->requests();
    ASSERT_EQ(sent.size(), 4U) << "burst start, two frames, burst end";
    // 300 bytes split into 252 and 48, and the second frame starts at 0xD0800164 + 0xFC =
    // 0xD0800260. The first and last requests are the burst's start and end, which are only
    // counted.
    EXPECT_EQ(sent[1], (Request{WRITE, 0xD0800164, 252}));
    EXPECT_EQ(sent[2], (Request{WRITE, 0xD0800260, 48}));
}

// Two different refusals: the host rejects an address its own map lacks without sending anything,
// while an address known only to the host's map is sent and fails at the camera.
TYPED_TEST(KorOnSimulator, RangesOutsideEitherMapAreRefused) {
    auto& model = this->model;
    const auto exclusive = model->createConnectionExclusiveTransaction(false);
    const auto outside = exclusive.template readData<unsigned int>(0x1000, 1);
    EXPECT_EQ(outside.getGeneralErrorMessage(), "Read error!");
    // The range in the message is inclusive: one 4-byte word at 0x1000 ends at 0x1003.
    EXPECT_EQ(outside.getDetailErrorMessage(), "range: [0x00001000 - 0x00001003]");
    EXPECT_TRUE(this->requests().empty());

    // The host still holds the main map while the camera serves its loader map.
    this->setStatus(0x18);
    const auto refused = exclusive.template readData<unsigned int>(0x200, 1);
    EXPECT_FALSE(refused.isOk());
    // One request proves that the host let the address through and that the failed read was not
    // repeated.
    EXPECT_EQ(this->requests().size(), 1U);
}

TYPED_TEST(KorOnSimulator, StatusAndLoginRoleFollowTheCamera) {
    using S = typename TypeParam::Status;
    auto& model = this->model;
    struct Case {
        std::uint32_t word;
        core::LoginRole::Item role;
        const char* text;
    };
    // The role and the readiness are separate parts of the word: 0x1A is the loader word 0x18 used
    // elsewhere plus 0x02, and that addition alone makes the text say "N".
    for (const auto& c : std::vector<Case>{{0x08, core::LoginRole::Item::USER, "isReady: Y"},
                                           {0x10, core::LoginRole::Item::ADMIN, "isReady: Y"},
                                           {0x1A, core::LoginRole::Item::LOADER, "isReady: N"}}) {
        this->setStatus(c.word);
        auto t = model->createPropertiesTransaction();
        // Drops the cached status so that the next getValue has to fetch the new word. The login
        // role is not invalidated separately, yet must follow.
        t.invalidateValue(L::STATUS);
        EXPECT_EQ(t.template getValue<S>(L::STATUS), core::ValueResult<S>(S(c.word)));
        EXPECT_EQ(t.template getValue<core::LoginRole::Item>(L::LOGIN_ROLE), core::ValueResult<core::LoginRole::Item>(c.role));
        EXPECT_EQ(t.getValueAsString(L::STATUS), c.text);
    }
}

// Both endings empty the transaction and raise connectionLostSignal once.
TYPED_TEST(KorOnSimulator, ARefreshEndsWhenTheCameraIsNotReadyOrChangedItsMode) {
    auto& model = this->model;
    int signals = 0;
    // The scoped connection is declared after the counter and so is released before it; the lambda
    // cannot run on a dead reference.
    boost::signals2::scoped_connection counting = model->connectionLostSignal.connect([&] { ++signals; });
    EXPECT_TRUE(this->refresh({L::STATUS}).has_value());

    this->setStatus(0x0A);
    EXPECT_FALSE(this->refresh({L::STATUS}).has_value());
    EXPECT_EQ(signals, 1);

    // The ready status has to be back before connecting, since a camera that is not ready is
    // refused.
    this->setStatus(0x08);
    this->connect();
    EXPECT_TRUE(this->refresh({L::STATUS}).has_value());
    // 0x10 is a ready camera, but in admin mode, while the model connected in user mode. The mode
    // change alone ends the refresh, even though only the login role was asked for.
    this->setStatus(0x10);
    EXPECT_FALSE(this->refresh({L::LOGIN_ROLE}).has_value());
    EXPECT_EQ(signals, 2);
}

// Reading the status clears the change bit in the camera, so how many reads are made decides
// whether the bit can still be seen.
TYPED_TEST(KorOnSimulator, ACameraChangeBitShowsInOneStatusWordOnly) {
    using S = typename TypeParam::Status;
    auto& model = this->model;
    auto& sim = this->sim;
    sim.call({{"cmd", "camera_write"}, {"address", 0x514}, {"data", "01000000"}});
    // A refresh reads the status twice. The first read takes the bit away and the second replaces
    // the cached word, which leaves a plain 0x8.
    auto t = this->refresh({L::STATUS});
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->template getValue<S>(L::STATUS)->getValue().getWord(), 0x8U) << "the second read after the change";
    t.reset();
    // The first of the two reads carried the bit: the cached status of a single read shows it.
    sim.call({{"cmd", "camera_write"}, {"address", 0x300}, {"data", "01000000"}});
    {
        auto once = model->createPropertiesTransaction();
        once.refreshValue(L::STATUS);
        EXPECT_TRUE(once.template getValue<S>(L::STATUS)->getValue().nucRegistersChanged());
        // No new camera write happened in between, so this read finds the bit already cleared by
        // the previous one.
        once.refreshValue(L::STATUS);
        EXPECT_FALSE(once.template getValue<S>(L::STATUS)->getValue().nucRegistersChanged());
    }
}

} // namespace

namespace ZAST_UNITY_ID {

// Both models through the one connection code of the family, each with its own identification.
template <typename N>
class KorConnect : public ::testing::Test {};

// The fixture is empty: each test creates its own model, and a simulator where it needs one, and
// starts unconnected.
TYPED_TEST_SUITE(KorConnect, kortest::Models, kortest::ModelNames);

TYPED_TEST(KorConnect, ASerialConnectIdentifiesTheCoreAndADisconnectDropsIt) {
    using Devices = typename TypeParam::Devices;
    testsupport::CameraSimulator sim(TypeParam::PROFILE);
    const auto model = TypeParam::create();
    {
        // The inner block ends the state transaction before the model itself is asked for its
        // device type.
        const auto state = model->createConnectionStateTransaction();
        const auto connected = state.connectUart(testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600,
                                                 core::ProgressTask());
        ASSERT_TRUE(connected.isOk()) << connected.getGeneralErrorMessage() << " " << connected.getDetailErrorMessage();
        EXPECT_EQ(state.getCurrentDeviceType(), Devices::MAIN_USER);
    }
    EXPECT_EQ(model->getDeviceType(), Devices::MAIN_USER);
    {
        auto t = model->createPropertiesTransaction();
        EXPECT_EQ(model->getCurrentBaudrate(t), core::Baudrate::Item::B_921600);
        EXPECT_EQ(model->getCurrentPortInfo(t)->systemLocation, sim.slavePath());
        EXPECT_TRUE(t.isPropertyReadable(L::PLUGIN_TYPE));
        // Having a property and being able to read it are different things: the identified core
        // registers the USB serial number, but the connected plug-in does not offer it.
        EXPECT_TRUE(t.hasProperty(L::USB_PLUGIN_SERIAL_NUMBER));
        EXPECT_FALSE(t.isPropertyReadable(L::USB_PLUGIN_SERIAL_NUMBER)) << "the plug-in is no USB one";
        EXPECT_EQ(t.template getValue<core::LoginRole::Item>(L::LOGIN_ROLE),
                  core::ValueResult<core::LoginRole::Item>(core::LoginRole::Item::USER));
    }
    // Merely opening a connection state transaction drops the current connection. The temporary
    // ends with this statement and nothing reconnects, so the model is left without device, data
    // link and the properties that came with the device.
    model->createConnectionStateTransaction();
    EXPECT_FALSE(model->getDeviceType().has_value());
    EXPECT_EQ(model->getCurrentDataLink(), nullptr);
    EXPECT_FALSE(model->createPropertiesTransaction().hasProperty(L::USB_PLUGIN_SERIAL_NUMBER));

    // The loader: the USB properties come, once however often the model connects.
    sim.call({{"cmd", "set_status"}, {"value", 0x18}});
    // The second round starts from a connected model, so it would show a problem with adding the
    // same properties again.
    for (int round = 0; round < 2; ++round) {
        {
            const auto state = model->createConnectionStateTransaction();
            ASSERT_TRUE(state.connectUart(testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600,
                                          core::ProgressTask())
                            .isOk());
            EXPECT_EQ(state.getCurrentDeviceType(), Devices::LOADER);
        }
        EXPECT_TRUE(model->createPropertiesTransaction().hasProperty(L::USB_PLUGIN_FIRMWARE_VERSION));
    }
}

// A refused connect must give the right message and leave the model as if it had never been tried.
TYPED_TEST(KorConnect, IdentificationRefusals) {
    struct Case {
        const char* identifier;
        std::uint32_t status;
        const char* general;
        const char* detail;
    };
    // The two models judge the same identifier differently: 57064D06 is accepted by the first and
    // unknown to the other. Status is checked as well, for accepted identifiers too, with
    // readiness first: 0x2 and 0x0 both name no mode, but 0x2 reports "Device not ready!" and only
    // 0x0 "Invalid device type!".
    constexpr bool FIRST = std::is_same_v<TypeParam, kortest::Kor640>;
    // The first family's own identifiers are 57 06 4C 06 and 57 06 4D 06, the revision's 57 06 4C 06 and 57 06 54 06.
    const std::vector<Case> cases =
        FIRST ? std::vector<Case>{{"57064C07", 0x8, "Unsupported firmware version!", "id: [0x57 0x06 0x4C 0x07]"},
                                  {"57065406", 0x8, "Unknown device type!", "id: [0x57 0x06 0x54 0x06]"},
                                  {"57064C06", 0xA, "Device not ready!", ""},
                                  {"57064D06", 0x2, "Device not ready!", ""},
                                  {"57064D06", 0x0, "Invalid device type!", ""}}
              : std::vector<Case>{{"57064C07", 0x8, "Unknown device type!", "id: [0x57 0x06 0x4C 0x07]"},
                                  {"57064D06", 0x8, "Unknown device type!", "id: [0x57 0x06 0x4D 0x06]"},
                                  {"5706540A", 0x8, "Unknown device type!", "id: [0x57 0x06 0x54 0x0A]"},
                                  {"57065406", 0xA, "Device not ready!", ""},
                                  {"57064C06", 0x2, "Device not ready!", ""},
                                  {"57065406", 0x0, "Invalid device type!", ""}};
    testsupport::CameraSimulator sim(TypeParam::PROFILE);
    const auto model = TypeParam::create();
    // One simulator and one model serve all cases, so anything left behind by one refusal would
    // disturb the next. Identifier and status are therefore both set anew each time.
    for (const auto& c : cases) {
        sim.call({{"cmd", "set_identifier"}, {"data", c.identifier}});
        sim.call({{"cmd", "set_status"}, {"value", c.status}});
        {
            const auto state = model->createConnectionStateTransaction();
            const auto result = state.connectUart(testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600,
                                                  core::ProgressTask());
            EXPECT_EQ(result.getGeneralErrorMessage(), c.general) << c.identifier;
            EXPECT_EQ(result.getDetailErrorMessage(), c.detail) << c.identifier;
            EXPECT_EQ(result.getSpecificInfo(), nullptr);
            EXPECT_FALSE(state.getCurrentDeviceType().has_value());
        }
        EXPECT_FALSE(model->getDeviceType().has_value());
        EXPECT_EQ(model->getCurrentDataLink(), nullptr);
        // The family's interface still offers its two memory descriptors, so a refusal adds none
        // and removes none.
        EXPECT_EQ(model->getFamilyDeviceInterface()->getMemorySpace().getMemoryDescriptors().size(), 2U);
        // No port was remembered: a reconnect to a camera that would be accepted does not try it.
        sim.call({{"cmd", "set_identifier"}, {"data", "57064C06"}});
        // With an acceptable identifier and status the camera can no longer be the reason for a
        // failure; what remains is that the model has no port to go back to.
        sim.call({{"cmd", "set_status"}, {"value", 0x8}});
        EXPECT_EQ(model->createConnectionStateTransaction().reconnectCore().getGeneralErrorMessage(),
                  "Unable to reconnect!");
    }
    // After all the refusals the same model must still connect, once with each identifier it
    // accepts.
    for (const auto* accepted : FIRST ? std::vector<const char*>{"57064C06", "57064D06"}
                                      : std::vector<const char*>{"57064C06", "57065406"}) {
        sim.call({{"cmd", "set_identifier"}, {"data", accepted}});
        sim.call({{"cmd", "set_status"}, {"value", 0x8}});
        const auto state = model->createConnectionStateTransaction();
        EXPECT_TRUE(state.connectUart(testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600,
                                      core::ProgressTask())
                        .isOk())
            << accepted;
    }
}

// Needs no simulator, as every attempt is meant to fail before a camera is reached. The message
// depends on the number of ports passed in: none, one or several.
TYPED_TEST(KorConnect, TheAutomaticSearchAndThePluginConnectsFailWithTheirMessages) {
    const auto model = TypeParam::create();
    const auto state = model->createConnectionStateTransaction();
    const auto none = state.connectUartAuto({}, core::ProgressController());
    EXPECT_EQ(none.getGeneralErrorMessage(), "Error, no ports available.");
    SerialPortInfo missing;
    missing.portName = "missing";
    missing.systemLocation = "/dev/zast-missing-port";
    // With a single port the detail lists the attempts by baudrate, 921600 first and 115200 on a
    // later line.
    const auto one = state.connectUartAuto({missing}, core::ProgressController());
    EXPECT_EQ(one.getGeneralErrorMessage(), "Connect failed.\nPlease check the connection and reset the camera to "
                                            "default settings by holding the reset button.");
    // rfind with position 0 tests for a prefix. The error text after it is left open and only
    // shown when the check fails.
    EXPECT_EQ(one.getDetailErrorMessage().rfind("baudrate 921600: ", 0), 0U) << one.getDetailErrorMessage();
    EXPECT_NE(one.getDetailErrorMessage().find("\nbaudrate 115200: "), std::string::npos);
    // The same port given twice still counts as two, which selects the message for several ports
    // and leaves the detail empty.
    const auto two = state.connectUartAuto({missing, missing}, core::ProgressController());
    EXPECT_EQ(two.getGeneralErrorMessage(), "Error, unable to connect to any port.\nPlease check the connection and "
                                            "reset the camera to default settings by holding the reset button.");
    EXPECT_EQ(two.getDetailErrorMessage(), "");
    const auto ebus = state.connectEbus(core::connection::EbusDevice("x"));
    EXPECT_EQ(ebus.getGeneralErrorMessage(), "Gige not accessible!");
    EXPECT_EQ(ebus.getDetailErrorMessage(), "ebusPlugin not loaded");
    const auto qdj = state.connectQdj(core::connection::QdjDevice{});
    EXPECT_EQ(qdj.getGeneralErrorMessage(), "Qdj not accessible!");
    EXPECT_EQ(qdj.getDetailErrorMessage(), "qdjPlugin not loaded");
    // No connect has succeeded on this model, so there is nothing to reconnect to.
    const auto reconnect = state.reconnectCore();
    EXPECT_EQ(reconnect.getGeneralErrorMessage(), "Unable to reconnect!");
    EXPECT_EQ(reconnect.getDetailErrorMessage(), "");
    // One sorting for both models.
    std::vector<SerialPortInfo> ports(3);
    ports[0].portName = "COM1";
    ports[1].portName = "COM10";
    ports[2].portName = "COM2";
    TypeParam::Model::sortUarts(ports);
    // The expected order is descending by plain text comparison, not by number: "COM2" comes
    // before "COM10" because '2' is greater than '1', and "COM10" before its own prefix "COM1".
    EXPECT_EQ(ports[0].portName + " " + ports[1].portName + " " + ports[2].portName, "COM2 COM10 COM1");
    // Comparing the addresses shows that both models use the very same function, not merely equal
    // behaviour.
    EXPECT_EQ(&TypeParam::Model::sortUarts, &core::KorConversions::sortUarts);
}

} // namespace
