// Connecting both first-family models to the simulated camera of their profile over the pty.

#include "connection/datalinkuart.h"
#include "connection/resultdeviceinfo.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"
#include "kor640simtesting.h"
#include "kormodeltest.h"
#include "properties/logging.h"
#include "properties/progress.h"
#include "support/fakeplugins.h"
#include "support/fakeusbbackend.h"
#include "support/kor640link.h"
#include "support/simulatorlink.h"
#include "support/testhub.h"
#include "support/threadgate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <thread>

namespace ZAST_UNITY_ID {

using core::Baudrate;
using core::connection::SerialPortInfo;
using core::connection::TCSIPacket;
using kor640sim::Request;
using L = core::PropertyIdList;

constexpr std::uint8_t READ = TCSIPacket::CMD_READ;
constexpr std::uint8_t WRITE = TCSIPacket::CMD_WRITE;

// One line for comparing or printing a result. An error without a detail still ends in the
// separator, as in "Unable to reconnect! / ".
std::string text(const core::VoidResult& r) {
    return r.isOk() ? "OK" : r.getGeneralErrorMessage() + " / " + r.getDetailErrorMessage();
}

// The system location is meant to name no existing device, so that opening it fails, while
// portName is what the progress texts show.
SerialPortInfo missingPort(const std::string& name) {
    SerialPortInfo port;
    port.portName = name;
    port.systemLocation = "/dev/zast-missing-" + name;
    return port;
}

// A model of either revision with the fake plug-ins on the simulator of its profile; sleeps are counted.
template <typename N>
class KorConnectSim : public ::testing::Test {
protected:
    using Devices = typename N::Devices;

    // Sleeps are recorded and skipped, but the model's clock stays as it is unless a test replaces
    // it. No connect is made here, since several tests prepare the camera first.
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        model->setSleeper([this](const std::chrono::nanoseconds& d) { sleeps.push_back(d); });
    }

    core::VoidResult connect(Baudrate::Item rate = Baudrate::Item::B_921600) {
        return model->createConnectionStateTransaction().connectUart(testsupport::simulatorPort(sim), rate,
                                                                    core::ProgressTask());
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    std::vector<Request> requests() { return kor640sim::requestsOf(sim); }
    // The rate of the host's side of the link, not the camera's register; over a plug-in link it
    // is empty.
    std::optional<Baudrate::Item> hostRate() {
        return model->getCurrentBaudrate(model->createPropertiesTransaction());
    }
    // The identification's reads, with the preset header on main firmware of the first model.
    static std::vector<Request> identification(bool mainFirmware) {
        // The identifier is at 0x0, the status at 0xC and the preset header at 0xA10. Tests
        // compare this list with the whole transcript, so an additional request in the connect
        // breaks them.
        std::vector<Request> reads{{READ, 0x0, 4}, {READ, 0xC, 4}};
        if (mainFirmware && N::READS_PRESET_TABLE) {
            reads.push_back({READ, 0xA10, 4});
        }
        return reads;
    }

    // The order of these members matters: the plug-ins are built on the simulator and the model is
    // given pointers to the plug-ins, so the model must be destroyed before them.
    testsupport::CameraSimulator sim{N::PROFILE};
    testsupport::FakeEbusPlugin ebus{sim};
    testsupport::FakeQdjPlugin qdj{sim};
    std::shared_ptr<typename N::Model> model = N::Model::createInstance(
        0, std::make_shared<testsupport::SettableMainThreadIndicator>(), &ebus, &qdj);
    std::vector<std::chrono::nanoseconds> sleeps;
};

TYPED_TEST_SUITE(KorConnectSim, kortest::Models, kortest::ModelNames);

TYPED_TEST(KorConnectSim, ASerialConnectIdentifiesWithTwoReadsAndOpensTheFamilysStream) {
    using Devices = typename TypeParam::Devices;
    using Space = typename TypeParam::Model::MemorySpaceKor;
    auto& model = this->model;
    {
        // Named, so that the transaction stays open through this block and the state before its
        // end can be looked at.
        const auto state = model->createConnectionStateTransaction();
        this->clearTranscript();
        ASSERT_TRUE(state.connectUart(testsupport::simulatorPort(this->sim), Baudrate::Item::B_921600,
                                      core::ProgressTask())
                        .isOk());
        EXPECT_EQ(this->requests(), this->identification(true));
        EXPECT_EQ(state.getCurrentDeviceType(), Devices::MAIN_USER);
        EXPECT_FALSE(model->getDeviceType().has_value()) << "the kind takes effect when the transaction ends";
        // The memory space has switched already while the transaction is open, unlike the model's
        // device type.
        EXPECT_EQ(model->getFamilyDeviceInterface()->getMemorySpace().getMemoryDescriptors().size(),
                  Space::getDeviceSpace(Devices::MAIN_USER).getMemoryDescriptors().size());
    }
    EXPECT_EQ(model->getDeviceType(), Devices::MAIN_USER);
    // The cast gives null for another kind of link, so the assertion guards the two calls below.
    const auto* uart = dynamic_cast<const core::connection::DataLinkUart*>(model->getCurrentDataLink().get());
    ASSERT_NE(uart, nullptr);
    EXPECT_EQ(uart->getStreamSize(), (core::Size{640, 480}));
    EXPECT_EQ(uart->getFrameRate(), 60U);

    {
        const auto exclusive = model->createConnectionExclusiveTransaction(false);
        const auto stream = model->getOrCreateStream(exclusive);
        ASSERT_TRUE(stream.isOk());
        EXPECT_NE(stream.getValue(), nullptr);
        // getStream finds the stream that getOrCreateStream made; a second one is not created.
        EXPECT_EQ(model->getStream(exclusive).getValue(), stream.getValue());
    }

    // The loader: no preset header is asked for.
    this->sim.call({{"cmd", "set_status"}, {"value", 0x18}});
    this->clearTranscript();
    ASSERT_TRUE(this->connect().isOk());
    EXPECT_EQ(this->requests(), this->identification(false));
    EXPECT_EQ(model->getDeviceType(), Devices::LOADER);
    EXPECT_EQ(model->getPresetCount(), 0U);
}

// A camera lost at any request of the connect fails it with a lost link and leaves no link; one that answers, busy
// or refusing, keeps it. Either way the model connects again.
TYPED_TEST(KorConnectSim, ACameraLostDuringTheConnectFailsItAndLeavesNoLink) {
    const std::string lost = "Connection lost!";
    const std::string lostDetail = "camera lost while connecting";
    struct Case {
        const char* what;
        nlohmann::json fault;
        std::string general;  // empty: the connect succeeds
        // Where the product fixes it: a hang-up's detail carries the system's error, end of file or, when the read
        // meets the line while the hang-up is under way, an input/output error.
        std::optional<std::string> detail;
        // Whether the fault cuts the line. Then the camera is not used for the second connect, and
        // the expected texts may shift by a place.
        bool hungUp;
    };
    // after is the number of requests answered first, so 1 cuts the line at the second request,
    // the status.
    const auto hangUp = [](int after) {
        return nlohmann::json{{"cmd", "disconnect"}, {"next", true}, {"after", after}};
    };
    const auto fault = [](const char* kind, int count, std::uint32_t address) {
        return nlohmann::json{{"cmd", "add_fault"}, {"kind", kind}, {"count", count}, {"address", address}};
    };
    // The preset header answered with the status, at each of its attempts.
    const auto header = [](int status) {
        return nlohmann::json{{"cmd", "add_fault"}, {"kind", "status"}, {"status", status}, {"count", 5},
                              {"address", 0xA10}};
    };
    // The hang-ups come first, each at the request of its place.
    const std::vector<Case> cases{
        {"hang-up at the identifier", hangUp(0), "Read error!", std::nullopt, true},
        {"hang-up at the status", hangUp(1), "Read error!", std::nullopt, true},
        {"hang-up at the preset header", hangUp(2), lost, lostDetail, true},
        {"status answered at its fourth attempt", fault("silence", 3, 0xC), lost, lostDetail, false},
        {"preset header unanswered", fault("silence", 5, 0xA10), lost, lostDetail, false},
        {"preset header busy", header(1), "", "", false},
        {"preset header refused", header(4), "", "", false},
    };
    // The index is also the request at which a hang-up case cuts the line, so the three hang-ups
    // must stay at the front in this order.
    for (std::size_t place = 0; place < cases.size(); ++place) {
        const auto& c = cases[place];
        SCOPED_TRACE(c.what);
        // A camera and a model of its own for each case, so that a cut line or a leftover fault
        // does not reach the next.
        testsupport::CameraSimulator camera(TypeParam::PROFILE);
        const auto model = TypeParam::create();
        camera.call(c.fault);
        const auto result = model->createConnectionStateTransaction().connectUart(
            testsupport::simulatorPort(camera), Baudrate::Item::B_921600, core::ProgressTask());
        if (!c.hungUp && testsupport::failedOnAClosedPort(result)) {
            // Held off the CPU through an unanswered status read: the identification failed on the closed port.
            EXPECT_EQ(result.getGeneralErrorMessage(), "Read error!");
        } else {
            // Held off the CPU through the deadline of an answer that had come, the host asked again: the hang-up
            // then met the request as many places before.
            const auto& met = c.hungUp ? cases[place - std::min(place, testsupport::requestsRepeatedLate(camera))] : c;
            EXPECT_EQ(result.getGeneralErrorMessage(), met.general) << result.getDetailErrorMessage();
            if (met.detail) {
                EXPECT_EQ(result.getDetailErrorMessage(), *met.detail);
            }
        }
        // A failure must carry the no-connection kind and a success none, whatever the texts are.
        EXPECT_EQ(testsupport::kindOf(result),
                  result.isOk() ? std::nullopt : std::optional(core::connection::INFO_NO_CONNECTION.code));
        // Link and device type exist exactly when the connect succeeded; a failure leaves neither
        // half behind.
        EXPECT_EQ(model->getCurrentDataLink() != nullptr, result.isOk());
        EXPECT_EQ(model->getDeviceType().has_value(), result.isOk());

        camera.call({{"cmd", "clear_faults"}});
        // After a hang-up the fixture's simulator takes the camera's place; otherwise the same
        // camera answers once its fault is cleared.
        const auto again = model->createConnectionStateTransaction().connectUart(
            testsupport::simulatorPort(c.hungUp ? this->sim : camera), Baudrate::Item::B_921600,
            core::ProgressTask());
        EXPECT_TRUE(again.isOk()) << text(again);
        EXPECT_EQ(model->getDeviceType(), TypeParam::Devices::MAIN_USER);
    }
}

// A reconnect whose camera is lost while connecting tries no other rate.
TYPED_TEST(KorConnectSim, AReconnectThatLosesTheCameraStopsThere) {
    ASSERT_TRUE(this->connect().isOk());
    // Three unanswered status reads and an answered fourth: the status arrives, yet the connect
    // counts the camera as lost.
    this->sim.call({{"cmd", "add_fault"}, {"kind", "silence"}, {"count", 3}, {"address", 0xC}});
    this->clearTranscript();
    const auto result = this->model->createConnectionStateTransaction().reconnectCore();
    EXPECT_EQ(this->model->getCurrentDataLink(), nullptr);
    const auto sent = this->requests();
    // The undisturbed run sends the status read 4 times, three unanswered and one answered; fewer
    // mean that the port closed in between.
    if (std::count(sent.begin(), sent.end(), Request{READ, 0xC, 4}) < 4) {
        // Held off the CPU through an unanswered status read: the port's watchdog closed it before the status was
        // answered, so the identification failed, as at a hang-up, and the other rate was tried.
        EXPECT_EQ(text(result), "Unable to reconnect! / ");
        EXPECT_FALSE(testsupport::transcriptOf(this->sim, "dropped").empty());
        return;
    }
    EXPECT_EQ(text(result), "Unable to reconnect! / camera lost while connecting");
    EXPECT_EQ(testsupport::kindOf(result), core::connection::INFO_NO_CONNECTION.code);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), Request{READ, 0x0, 4}), 1);
}

// Goes through one model in sequence, so the call counts are running totals: which count moves at
// a step shows which device the model had remembered.
TYPED_TEST(KorConnectSim, PluginConnectsPassTheirArgumentsAndRememberOnlyTheLastDevice) {
    using Devices = typename TypeParam::Devices;
    auto& model = this->model;
    auto& ebus = this->ebus;
    auto& qdj = this->qdj;
    core::connection::QdjDevice qdjDevice{"qdj-1", 9};
    ASSERT_TRUE(model->createConnectionStateTransaction().connectEbus(core::connection::EbusDevice("gige-1")).isOk());
    ASSERT_EQ(ebus.calls.size(), 1U);
    EXPECT_EQ(ebus.calls[0].device.connectionID, "gige-1");
    EXPECT_EQ(ebus.calls[0].baudrate, Baudrate::Item::B_921600);
    EXPECT_EQ(ebus.calls[0].value, 3U);
    EXPECT_EQ(ebus.calls[0].streamSize, (core::Size{640, 480}));
    EXPECT_EQ(ebus.calls[0].frameRate, 60U);
    EXPECT_EQ(model->getDeviceType(), Devices::MAIN_USER);
    {
        // A plug-in link is neither serial nor a stream source.
        auto t = model->createPropertiesTransaction();
        // Without a uart both getters are empty rather than reporting the rate that the plug-in
        // was given.
        EXPECT_FALSE(model->getCurrentBaudrate(t).has_value());
        EXPECT_FALSE(model->getCurrentPortInfo(t).has_value());
    }
    {
        const auto exclusive = model->createConnectionExclusiveTransactionKor640(false);
        const auto stream = model->getOrCreateStream(exclusive.getConnectionExclusiveTransaction());
        EXPECT_EQ(stream.getGeneralErrorMessage(), "Stream source not available!");
        const auto rate = exclusive.setCoreBaudrate(Baudrate::Item::B_115200);
        EXPECT_EQ(rate.getGeneralErrorMessage(), "Unable to set baudrate - no uart connection!");
    }

    ASSERT_TRUE(model->createConnectionStateTransaction().connectQdj(qdjDevice).isOk());
    ASSERT_EQ(qdj.calls.size(), 1U);
    EXPECT_EQ(qdj.calls[0].device.identifier, "qdj-1");
    EXPECT_EQ(qdj.calls[0].device.value, 9U);
    EXPECT_EQ(qdj.calls[0].streamSize, (core::Size{640, 480}));
    EXPECT_EQ(qdj.calls[0].frameRate, 60U);

    // Only the Qdj device is remembered: a reconnect waits for the plug-in, then connects it again.
    ASSERT_TRUE(model->createConnectionStateTransaction().reconnectCore().isOk());
    // The sleeper records the 5 seconds instead of waiting them. The Ebus count staying at 1 shows
    // that the earlier device was not tried.
    EXPECT_EQ(this->sleeps, (std::vector<std::chrono::nanoseconds>{std::chrono::seconds(5)}));
    EXPECT_EQ(qdj.calls.size(), 2U);
    EXPECT_EQ(ebus.calls.size(), 1U);

    // A serial connect replaces it, and a disconnect keeps it.
    ASSERT_TRUE(this->connect().isOk());
    // A connection state transaction that is created and ends without a connect drops the link.
    model->createConnectionStateTransaction();
    EXPECT_EQ(model->getCurrentDataLink(), nullptr);
    // The serial port is now the remembered one: the plug-in count stays at 2 and no second pause
    // is added.
    ASSERT_TRUE(model->createConnectionStateTransaction().reconnectCore().isOk());
    EXPECT_EQ(qdj.calls.size(), 2U);
    EXPECT_EQ(this->sleeps.size(), 1U);
    EXPECT_NE(dynamic_cast<const core::connection::DataLinkUart*>(model->getCurrentDataLink().get()), nullptr);

    // A refused identification leaves the remembered port as it was.
    this->sim.call({{"cmd", "set_identifier"}, {"data", TypeParam::REFUSED_IDENTIFIER}});
    // The plug-in is called, which makes the count 3, but the identification refuses the camera,
    // so the device is not remembered.
    EXPECT_FALSE(model->createConnectionStateTransaction().connectQdj(qdjDevice).isOk());
    this->sim.call({{"cmd", "set_identifier"}, {"data", TypeParam::OWN_IDENTIFIER}});
    ASSERT_TRUE(model->createConnectionStateTransaction().reconnectCore().isOk());
    // Still 3 calls and one pause: this reconnect went to the serial port.
    EXPECT_EQ(qdj.calls.size(), 3U);
    EXPECT_EQ(this->sleeps.size(), 1U);
}

TYPED_TEST(KorConnectSim, AReconnectTriesTheRememberedPortAtBothRatesAndHidesTheCause) {
    auto& model = this->model;
    ASSERT_TRUE(this->connect().isOk());
    // Rate value 4 is 115200: the camera moves alone, so requests at the link's 921600 no longer
    // reach it.
    this->sim.call({{"cmd", "set_line_rate"}, {"rate", 4}});
    this->clearTranscript();
    ASSERT_TRUE(model->createConnectionStateTransaction().reconnectCore().isOk());
    EXPECT_EQ(this->hostRate(), Baudrate::Item::B_115200);
    EXPECT_FALSE(testsupport::transcriptOf(this->sim, "dropped").empty()) << "the try at 921600 went unheard";
    EXPECT_EQ(model->getDeviceType(), TypeParam::Devices::MAIN_USER);
    // The pause before a reconnect belongs to the plug-in device; a serial one starts without it.
    EXPECT_TRUE(this->sleeps.empty());

    this->sim.call({{"cmd", "set_identifier"}, {"data", TypeParam::REFUSED_IDENTIFIER}});
    const auto failed = model->createConnectionStateTransaction().reconnectCore();
    EXPECT_EQ(failed.getGeneralErrorMessage(), "Unable to reconnect!");
    // Unlike a camera lost while connecting, a refused identifier leaves no detail behind.
    EXPECT_EQ(failed.getDetailErrorMessage(), "");
    EXPECT_EQ(model->getCurrentDataLink(), nullptr);
}

// Takes one exclusive transaction through three outcomes of setCoreBaudrate: the rate in use, a
// rate outside the family's and a real change.
TYPED_TEST(KorConnectSim, TheRateChangeMovesCameraAndHostTogether) {
    auto& model = this->model;
    auto& sim = this->sim;
    ASSERT_TRUE(this->connect().isOk());
    const auto exclusive = model->createConnectionExclusiveTransactionKor640(false);
    const auto& t = exclusive.getPropertiesTransaction();
    // Loads the register's value, so that its removal further down can be seen.
    EXPECT_EQ(t.template getValue<Baudrate::Item>(L::UART_BAUDRATE_CURRENT),
              core::ValueResult<Baudrate::Item>(Baudrate::Item::B_921600));
    this->clearTranscript();

    // The current rate: nothing is written, the register's value is dropped.
    ASSERT_TRUE(exclusive.setCoreBaudrate(Baudrate::Item::B_921600).isOk());
    EXPECT_TRUE(this->requests().empty());
    EXPECT_FALSE(t.hasValueResult(L::UART_BAUDRATE_CURRENT));

    // A rate outside the family's two is refused before anything is sent.
    const auto foreign = exclusive.setCoreBaudrate(Baudrate::Item::B_230400);
    EXPECT_EQ(foreign.getGeneralErrorMessage(), "Value is not valid for this property!");
    EXPECT_EQ(foreign.getDetailErrorMessage(), "value: 5");
    EXPECT_EQ(foreign.getSpecificInfo(), nullptr);
    EXPECT_TRUE(this->requests().empty());
    EXPECT_EQ(model->getCurrentBaudrate(t), Baudrate::Item::B_921600);

    ASSERT_TRUE(exclusive.setCoreBaudrate(Baudrate::Item::B_115200).isOk());
    // The write goes out at the old rate and the two reads at the new one. They are the identifier
    // and status reads of a connect, repeated to confirm that the camera is heard again.
    const auto sent = this->requests();
    ASSERT_EQ(sent.size(), 3U);
    EXPECT_EQ(sent[0], (Request{WRITE, 0x400, 4}));
    EXPECT_EQ(kor640sim::writesOf(sim).at(0).second, (std::vector<std::uint8_t>{4, 0, 0, 0}));
    EXPECT_EQ(sent[1], (Request{READ, 0x0, 4}));
    EXPECT_EQ(sent[2], (Request{READ, 0xC, 4}));
    EXPECT_EQ(model->getCurrentBaudrate(t), Baudrate::Item::B_115200);
    // One pause in the whole change; the camera answers at the first poll.
    EXPECT_EQ(this->sleeps.size(), 1U);
    EXPECT_EQ(t.template getValue<Baudrate::Item>(L::UART_BAUDRATE_CURRENT),
              core::ValueResult<Baudrate::Item>(Baudrate::Item::B_115200));
    // Nothing dropped means that the camera received no request at a rate it was not using.
    EXPECT_TRUE(testsupport::transcriptOf(sim, "dropped").empty());
}

TYPED_TEST(KorConnectSim, ACameraThatKeepsItsRateFailsTheChangeAfterFiveSeconds) {
    ASSERT_TRUE(this->connect().isOk());
    // Each look at the clock is three seconds later: one poll, then the deadline has passed.
    auto clock = std::chrono::steady_clock::now();
    // Counting from the first look, the next ones come at 3 and 6 seconds: 3 are within the limit
    // of five, 6 are past it.
    this->model->setClock([&clock] { return clock += std::chrono::seconds(3); });
    // The camera takes the write without changing its rate, so the host's poll at 115200 goes
    // unheard.
    this->sim.call({{"cmd", "ignore_rate_change"}});
    const auto exclusive = this->model->createConnectionExclusiveTransactionKor640(false);
    const auto result = exclusive.setCoreBaudrate(Baudrate::Item::B_115200);
    EXPECT_EQ(result.getGeneralErrorMessage(), "Set baudrate failed!");
    EXPECT_EQ(result.getDetailErrorMessage(), "baudrate: 115200 - invalid device type");
    EXPECT_EQ(this->sleeps.size(), 1U);
    // The register still holds 7, the value that belongs to 921600.
    EXPECT_EQ(kor640sim::storedBytes(this->sim, 0x400, 4), (std::vector<std::uint8_t>{7, 0, 0, 0}));
}

TYPED_TEST(KorConnectSim, TheAutomaticSearchGoesByRateThenByPort) {
    // The camera now listens at 115200, so the whole round at 921600 has to fail first.
    this->sim.call({{"cmd", "set_line_rate"}, {"rate", 4}});
    const auto simPort = testsupport::simulatorPort(this->sim);
    const auto notifier = core::ProgressNotifier::createProgressNotifier();
    std::vector<std::string> events;
    notifier->unboundTaskCreatedSignal.connect([&](const std::string& name, bool) { events.push_back(name); });
    notifier->progressMessageSignal.connect([&](const std::string& text) { events.push_back(text); });
    notifier->errorMessageSignal.connect([&](const std::string& text) { events.push_back("error " + text); });

    // The simulator stands between two missing ports to show the order: a is tried before it and b
    // after it.
    const auto result = this->model->createConnectionStateTransaction().connectUartAuto(
        {missingPort("a"), simPort, missingPort("b")}, notifier->getOrCreateProgressController());
    ASSERT_TRUE(result.isOk()) << result.getGeneralErrorMessage();
    const auto trying = [](const std::string& name, int speed) {
        return "Trying port " + name + ", " + std::to_string(speed) + " bps";
    };
    // Five tries out of six: the port changes fastest, the rate after all ports have failed, and b
    // is left out at 115200 because the search ended at the simulator.
    EXPECT_EQ(events, (std::vector<std::string>{"Connecting to UART port(s).", trying("a", 921600),
                                                trying(simPort.portName, 921600), trying("b", 921600),
                                                trying("a", 115200), trying(simPort.portName, 115200)}));
    EXPECT_EQ(this->hostRate(), Baudrate::Item::B_115200);
}

// An empty fixture that brings in the list of models; the tests create their own model, and a
// simulator where they need one.
template <typename N>
class KorAutomaticSearch : public ::testing::Test {};

TYPED_TEST_SUITE(KorAutomaticSearch, kortest::Models, kortest::ModelNames);

TYPED_TEST(KorAutomaticSearch, FailuresGoToTheTaskAsWell) {
    const auto model = TypeParam::create();
    const auto notifier = core::ProgressNotifier::createProgressNotifier();
    std::vector<std::string> errors;
    notifier->errorMessageSignal.connect([&](const std::string& text) { errors.push_back(text); });
    const std::string advice =
        "\nPlease check the connection and reset the camera to default settings by holding the reset button.";
    struct Case {
        std::vector<SerialPortInfo> ports;
        std::string general;
    };
    // The number of ports chooses the message: none, one, or more than one. The advice is added
    // when at least one port was tried.
    const Case cases[] = {{{}, "Error, no ports available."},
                          {{missingPort("a")}, "Connect failed." + advice},
                          {{missingPort("a"), missingPort("b")}, "Error, unable to connect to any port." + advice}};
    for (const auto& c : cases) {
        errors.clear();
        const auto result = model->createConnectionStateTransaction().connectUartAuto(
            c.ports, notifier->getOrCreateProgressController());
        EXPECT_EQ(result.getGeneralErrorMessage(), c.general);
        // Exactly one error per search, equal to the result's, so the failures of the single ports
        // are not reported on their own.
        EXPECT_EQ(errors, std::vector<std::string>{c.general});
    }
}

TYPED_TEST(KorAutomaticSearch, ACancelledSearchFailsUnlessATryConnected) {
    logging::initLogging(nullptr);
    logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
    testsupport::CameraSimulator sim(TypeParam::PROFILE);
    struct Case {
        const char* what;
        bool cancelFirst;
        std::vector<SerialPortInfo> ports;
        std::size_t tries;
        bool connected;
    };
    // A cancel does not undo the try under way, so one that connects is a success, while a failing
    // one is the last and the second port is left alone.
    for (const auto& c : {Case{"before the first try", true, {missingPort("a")}, 0, false},
                          Case{"during a failing try", false, {missingPort("a"), missingPort("b")}, 1, false},
                          Case{"during a try that connects", false, {testsupport::simulatorPort(sim)}, 1, true}}) {
        const auto model = TypeParam::create();
        const auto notifier = core::ProgressNotifier::createProgressNotifier();
        std::size_t tries = 0;
        std::size_t errors = 0;
        // A progress message announces a try, so it serves both to count the tries and to cancel
        // while one is running.
        notifier->progressMessageSignal.connect([&](const std::string&) {
            ++tries;
            notifier->cancelProgress();
        });
        notifier->errorMessageSignal.connect([&](const std::string&) { ++errors; });
        // Created before the cancel below, which is meant for the search that gets this
        // controller.
        auto controller = notifier->getOrCreateProgressController();
        if (c.cancelFirst) {
            notifier->cancelProgress();
        }
        const auto result = model->createConnectionStateTransaction().connectUartAuto(c.ports, controller);
        EXPECT_EQ(tries, c.tries) << c.what;
        // Unlike a failed search, a cancelled one sends no error message to the notifier.
        EXPECT_EQ(errors, 0U) << c.what;
        EXPECT_EQ(model->getCurrentDataLink() != nullptr, c.connected) << c.what;
        if (c.connected) {
            EXPECT_TRUE(result.isOk()) << c.what;
            continue;
        }
        EXPECT_EQ(result.getGeneralErrorMessage(), "Connect failed.") << c.what;
        EXPECT_EQ(result.getDetailErrorMessage(), "User cancelled") << c.what;
        // Compared by address: the result points to the shared constant, which lets a caller tell
        // a cancel from a failure without reading texts.
        EXPECT_EQ(result.getSpecificInfo(), &core::connection::INFO_USER_CANCELLED) << c.what;
    }
}

TYPED_TEST(KorConnectSim, ALostConnectionIsSignalledOncePerLink) {
    using Status = typename TypeParam::Status;
    auto& model = this->model;
    int signals = 0;
    // The scoped connection ends with the test, before the counter it refers to is gone.
    boost::signals2::scoped_connection counting = model->connectionLostSignal.connect([&] { ++signals; });
    ASSERT_TRUE(this->connect().isOk());
    this->sim.call({{"cmd", "disconnect"}});
    {
        auto t = model->createPropertiesTransaction();
        // Without this the status could come from the cache and the cut line would go unnoticed.
        t.invalidateValue(L::STATUS);
        EXPECT_FALSE(t.template getValue<Status>(L::STATUS)->isOk());
        // The loss is met during the read but signalled when the transaction has ended; the slot
        // further down opens a transaction of its own.
        EXPECT_EQ(signals, 0) << "at the end of the transaction";
    }
    EXPECT_EQ(signals, 1);
    {
        auto t = model->createPropertiesTransaction();
        t.invalidateValue(L::STATUS);
        (void)t.template getValue<Status>(L::STATUS);
    }
    EXPECT_EQ(signals, 1);

    // A new link is watched afresh; a slot may drop the link.
    testsupport::CameraSimulator other(TypeParam::PROFILE);
    ASSERT_TRUE(model->createConnectionStateTransaction()
                    .connectUart(testsupport::simulatorPort(other), Baudrate::Item::B_921600, core::ProgressTask())
                    .isOk());
    // Opens and ends a connection state transaction inside the signal, which drops the link and
    // the device type.
    boost::signals2::scoped_connection dropping =
        model->connectionLostSignal.connect([&] { model->createConnectionStateTransaction(); });
    // This status makes the refresh treat the connection as lost although the line has not been
    // cut.
    other.call({{"cmd", "set_status"}, {"value", 0x0A}});
    std::optional<core::Properties::PropertiesTransaction> refreshed = model->createPropertiesTransaction();
    model->refreshProperties({L::STATUS}, refreshed);
    // refreshProperties has given the transaction up, so a caller must test the optional before
    // using it again.
    EXPECT_FALSE(refreshed.has_value());
    EXPECT_EQ(signals, 2);
    EXPECT_EQ(model->getCurrentDataLink(), nullptr);
    EXPECT_FALSE(model->getDeviceType().has_value());
}

TYPED_TEST(KorConnectSim, TheConnectionInfoIsASnapshotTakenOnFirstUse) {
    auto& model = this->model;
    ASSERT_TRUE(this->connect().isOk());
    std::uint64_t operations = 0;
    {
        // The block ends this transaction, so the next one takes a snapshot of its own.
        auto info = model->createConnectionInfoTransaction();
        operations = info.getConnectionStats().operationsCount;
        EXPECT_GE(operations, 2U) << "the identification";
        // Traffic during the transaction leaves the snapshot as it was.
        std::vector<unsigned char> word(4);
        // Read through the device, past the transaction, so it is counted on the link without
        // touching the snapshot.
        ASSERT_TRUE(model->getFamilyDeviceInterface()->readData(word, 0x100, core::ProgressTask()).isOk());
        EXPECT_EQ(info.getConnectionStats().operationsCount, operations);
        EXPECT_EQ(&info.getConnectionStats(), &info.getConnectionStats());
    }
    EXPECT_GT(model->createConnectionInfoTransaction().getConnectionStats().operationsCount, operations);

    testsupport::Gate held;
    testsupport::Gate release;
    // Another thread holds the transaction, so that the try on this one meets a lock owned
    // elsewhere.
    std::thread holder([&] {
        const auto t = model->createPropertiesTransaction();
        held.open();
        release.wait();
    });
    // Waits until the thread has its transaction; without this the try could come first and
    // succeed.
    ASSERT_TRUE(held.wait());
    // Gives up empty after the 20 ms instead of blocking; the 10 seconds further down are a
    // generous limit, not an expected wait.
    EXPECT_FALSE(model->tryCreateConnectionInfoTransaction(std::chrono::milliseconds(20)).has_value());
    release.open();
    holder.join();
    EXPECT_TRUE(model->tryCreateConnectionInfoTransaction(std::chrono::seconds(10)).has_value());
}

TYPED_TEST(KorConnectSim, TheUsbPropertiesReadTheBridgeBehindTheSerialLink) {
    auto& model = this->model;
    // Before any connect the removal has nothing to do.
    model->createConnectionStateTransaction().disconnectCore();
    EXPECT_FALSE(model->createPropertiesTransaction().hasProperty(L::USB_PLUGIN_SERIAL_NUMBER));

    this->sim.call({{"cmd", "write_memory"}, {"address", 0x104}, {"data", "0E000000"}});  // USB
    ASSERT_TRUE(this->connect().isOk());
    {
        // The system's USB library finds no bridge behind a pty.
        auto t = model->createPropertiesTransaction();
        ASSERT_TRUE(t.isPropertyReadable(L::USB_PLUGIN_SERIAL_NUMBER));
        EXPECT_FALSE(t.isPropertyWritable(L::USB_PLUGIN_SERIAL_NUMBER));
        const auto value = t.template getValue<std::string>(L::USB_PLUGIN_SERIAL_NUMBER);
        ASSERT_TRUE(value.has_value());
        // Which of the three texts comes depends on how far the machine's USB library gets, so any
        // of them is accepted.
        const std::set<std::string> readerMessages{"Failed to initialize libusb", "Failed to get device list",
                                                   "Device not found or serial number mismatch!"};
        EXPECT_TRUE(readerMessages.contains(value->getGeneralErrorMessage())) << value->getGeneralErrorMessage();
    }

    testsupport::FakeDevice bridge;
    // The fake bridge answers by string index: the serial number at SERIAL_INDEX and the firmware
    // version at 5.
    bridge.strings[testsupport::SERIAL_INDEX] = std::string("A1B2");
    bridge.strings[5] = std::string("4.0.1");
    const auto backend = std::make_shared<testsupport::FakeUsbBackend>(std::vector<testsupport::FakeDevice>{bridge});
    model->setUsbBackend(backend);
    auto port = testsupport::simulatorPort(this->sim);
    // Serial number, vendor and product identify the fake bridge behind the port.
    port.serialNumber = "A1B2";
    port.vendorIdentifier = testsupport::VENDOR;
    port.productIdentifier = testsupport::PRODUCT;
    // The second round connects while the USB properties of the first are in place, so it checks
    // that they can be replaced.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(model->createConnectionStateTransaction()
                        .connectUart(port, Baudrate::Item::B_921600, core::ProgressTask())
                        .isOk());
    }
    {
        auto t = model->createPropertiesTransaction();
        EXPECT_EQ(t.template getValue<std::string>(L::USB_PLUGIN_SERIAL_NUMBER),
                  core::OptionalResult<std::string>(core::ValueResult<std::string>(std::string("A1B2"))));
        EXPECT_EQ(t.template getValue<std::string>(L::USB_PLUGIN_FIRMWARE_VERSION),
                  core::OptionalResult<std::string>(core::ValueResult<std::string>(std::string("4.0.1"))));
    }
    // Handles and contexts are back at 0: what the reads opened has been closed again.
    EXPECT_EQ(backend->handles, 0);
    EXPECT_EQ(backend->contexts, 0);
    // Ends without a connect, which drops the link and with it the USB properties.
    model->createConnectionStateTransaction();
    EXPECT_FALSE(model->createPropertiesTransaction().hasProperty(L::USB_PLUGIN_FIRMWARE_VERSION));
}

// The revisions do not mirror each other: the first model refuses the second's camera with its
// identifier bytes in the detail, while the second model accepts the first's camera and treats it
// as its own main firmware.
TEST(KorRevisions, EachModelAgainstTheOtherRevisionsSimulator) {
    logging::initLogging(nullptr);
    logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
    testsupport::CameraSimulator second("kor640v2");
    const auto first = testsupport::createKor640Model();
    const auto refused = first->createConnectionStateTransaction().connectUart(
        testsupport::simulatorPort(second), Baudrate::Item::B_921600, core::ProgressTask());
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Unknown device type!");
    EXPECT_EQ(refused.getDetailErrorMessage(), "id: [0x57 0x06 0x54 0x06]");

    testsupport::CameraSimulator firstSim("kor640");
    const auto revision = testsupport::createKor640V2Model();
    ASSERT_TRUE(revision->createConnectionStateTransaction()
                    .connectUart(testsupport::simulatorPort(firstSim), Baudrate::Item::B_921600, core::ProgressTask())
                    .isOk());
    EXPECT_EQ(revision->getDeviceType(), core::DevicesKor640V2::MAIN_USER);
}

} // namespace
