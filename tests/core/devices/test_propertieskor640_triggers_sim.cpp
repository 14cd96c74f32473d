// Triggers, resets with reconnection and admin mode of both first-family models against the simulated camera.

#include "connection/datalinkuart.h"
#include "connection/resultdeviceinfo.h"
#include "connection/tcsipacket.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640v2.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"
#include "kor640simtesting.h"
#include "properties/logging.h"
#include "properties/progress.h"
#include "support/fakeplugins.h"
#include "support/kor640link.h"
#include "support/recordinglogsink.h"
#include "support/scripteddatalink.h"
#include "support/testhub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <type_traits>

namespace ZAST_UNITY_ID {

using core::Baudrate;
using core::CommonTrigger;
using core::LoginRole;
using core::PropertiesKor640;
using core::PropertiesKor640V2;
using core::ResetTrigger;
using core::connection::TCSIPacket;
using kor640sim::Request;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using L = core::PropertyIdList;

// Short names for the two commands that are compared with the requests the simulator recorded.
constexpr std::uint8_t READ = TCSIPacket::CMD_READ;
constexpr std::uint8_t WRITE = TCSIPacket::CMD_WRITE;
// The simulated camera accepts this password for admin mode. Its sixteen byte pairs all differ, so
// a swapped or repeated byte in the key would show in a comparison.
const std::string PASSWORD = "00112233445566778899aabbccddeeff";

// Each model on its own simulator profile.
template <typename Model>
constexpr const char* profileOf() {
    return std::is_same_v<Model, PropertiesKor640> ? "kor640" : "kor640v2";
}

// Each test gets a new simulator, a model wired to it and a notifier. Tests drive the model, then
// compare three records: the requests the simulator saw, the pauses the model asked for and the
// progress events, which are kept in order of arrival.
template <typename Model>
class Kor640TriggersSim : public ::testing::Test {
protected:
    using Devices = typename Model::Devices;

    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        // Pauses are noted instead of slept, so waits of several seconds cost no time and their
        // exact lengths can be compared.
        model->setSleeper([this](const nanoseconds& d) { sleeps.push_back(d); });
        // Task names and progress texts go into one list. A task and a message with the same text
        // therefore stand there as two entries.
        notifier->unboundTaskCreatedSignal.connect([this](const std::string& name, bool) { events.push_back(name); });
        notifier->progressMessageSignal.connect([this](const std::string& text) { events.push_back(text); });
        // The prefix keeps errors apart from ordinary messages, so an expected list without it
        // also shows that no error was signalled.
        notifier->errorMessageSignal.connect([this](const std::string& text) { events.push_back("error " + text); });
    }

    // The connection state transaction is a temporary that ends with the return statement, so it
    // is gone before the test opens its next transaction.
    core::VoidResult connect(Baudrate::Item rate = Baudrate::Item::B_921600) {
        return model->createConnectionStateTransaction().connectUart(testsupport::simulatorPort(sim), rate,
                                                                    core::ProgressTask());
    }
    // Connecting sends requests of its own. Clearing after it leaves only the traffic of the step
    // under test.
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    std::vector<Request> requests() { return kor640sim::requestsOf(sim); }
    core::ProgressController controller() { return notifier->getOrCreateProgressController(); }
    // The stored STATUS is dropped first, so that the role is not answered from a status read
    // before the mode changed. A value that is absent or failed gives an empty optional.
    std::optional<LoginRole::Item> role() {
        const core::Properties::PropertiesTransaction t = model->createPropertiesTransaction();
        t.invalidateValue(L::STATUS);
        const auto value = t.getValue<LoginRole::Item>(L::LOGIN_ROLE);
        return value && value->isOk() ? std::optional(value->getValue()) : std::nullopt;
    }
    // This goes directly to the function that takes the trigger and the rate as arguments, so a
    // test can choose both. The exclusive transaction is a named variable because it has to stay
    // open for the whole reset, reconnection included. Without a rate, nothing is asked to be
    // restored afterwards.
    core::VoidResult fireReset(ResetTrigger::Item trigger, std::optional<Baudrate::Item> rate = std::nullopt) {
        auto exclusive = model->createConnectionExclusiveTransactionKor640(false);
        return model->resetCoreImpl(trigger, "Resetting...", rate, controller(), exclusive);
    }

    // The order of these members matters: both plug-ins are built on the simulator and the model
    // receives plain pointers to the plug-ins. Destruction runs the other way, so the model goes
    // before the plug-ins it points to.
    testsupport::CameraSimulator sim{profileOf<Model>()};
    testsupport::FakeEbusPlugin ebus{sim};
    testsupport::FakeQdjPlugin qdj{sim};
    std::shared_ptr<Model> model =
        Model::createInstance(0, std::make_shared<testsupport::SettableMainThreadIndicator>(), &ebus, &qdj);
    std::shared_ptr<core::ProgressNotifier> notifier = core::ProgressNotifier::createProgressNotifier();
    std::vector<nanoseconds> sleeps;
    std::vector<std::string> events;
};
using Models = ::testing::Types<PropertiesKor640, PropertiesKor640V2>;
TYPED_TEST_SUITE(Kor640TriggersSim, Models);

// The cases show the order of the checks: first whether the trigger has a row, then whether the
// device type is known, then whether the row admits it. The first case fails the first two checks
// and is answered with the text of the first.
TYPED_TEST(Kor640TriggersSim, ATriggerIsRefusedInOrderBeforeAnythingIsWritten) {
    // An empty status means that the case runs without a connection. Otherwise the simulator
    // reports this status, from which the model takes its device type while connecting.
    struct Case {
        const char* what;
        std::optional<std::uint32_t> status;
        std::function<core::VoidResult(const typename TypeParam::ConnectionExclusiveTransactionKor640&)> fire;
        std::string general;
        std::string detail;
    };
    // The inner lambda is generic because the transaction is a different type for each model; the
    // std::function in Case fixes that type.
    const auto common = [](CommonTrigger::Item item) {
        return [item](const auto& t) { return t.activateCommonTriggerAndWaitTillFinished(item); };
    };
    const auto reset = [](ResetTrigger::Item item) {
        return [item](const auto& t) { return t.activateResetTriggerAndWaitTillFinished(item); };
    };
    const std::string unavailable = "Trigger is not available for the current device type.";
    // The two unconnected cases have to stay at the front: the loop never disconnects, so after
    // the first connected case the device type would be known. Status 0x8 is the main firmware in
    // user mode and 0x18 the loader.
    const Case cases[] = {
        {"no row, not connected", std::nullopt, common(static_cast<CommonTrigger::Item>(6)), "Unsupported trigger.",
         "Trigger is not supported by the active target."},
        {"not connected", std::nullopt, common(CommonTrigger::Item::NUC_OFFSET_UPDATE), "Access denied!",
         "unknown device"},
        {"factory map in user mode", 0x8, common(CommonTrigger::Item::CLEAN_FACTORY_DP), "Trigger not available.",
         unavailable},
        {"loader's restart on main firmware", 0x8, reset(ResetTrigger::Item::RESET_FROM_LOADER),
         "Trigger not available.", unavailable},
        {"main firmware's restart in the loader", 0x18, reset(ResetTrigger::Item::SOFTWARE_RESET),
         "Trigger not available.", unavailable},
    };
    for (const auto& c : cases) {
        if (c.status) {
            this->sim.call({{"cmd", "set_status"}, {"value", *c.status}});
            ASSERT_TRUE(this->connect().isOk()) << c.what;
        } else {
            // A state transaction is opened and closed without connecting, so the device type
            // remains unknown.
            this->model->createConnectionStateTransaction();
        }
        this->clearTranscript();
        const auto result = c.fire(this->model->createConnectionExclusiveTransactionKor640(false));
        EXPECT_EQ(result.getGeneralErrorMessage(), c.general) << c.what;
        EXPECT_EQ(result.getDetailErrorMessage(), c.detail) << c.what;
        EXPECT_EQ(result.getSpecificInfo(), nullptr) << c.what;
        // A refusal may not cost even a status read, so the whole transcript has to be empty and
        // not just free of writes.
        EXPECT_TRUE(this->requests().empty()) << c.what;
    }
}

TYPED_TEST(Kor640TriggersSim, ACommonTriggerWritesItsWordWholeThenPollsTheStatusEvery100ms) {
    ASSERT_TRUE(this->connect().isOk());
    // With no busy read, one write and one read are enough and nothing is slept. With two, the
    // sequence is write, read, pause, read, pause, read: the first read follows the write at once
    // and the last is not followed by a pause.
    for (const int busyReads : {0, 2}) {
        const auto exclusive = this->model->createConnectionExclusiveTransactionKor640(false);
        this->sim.call({{"cmd", "set_trigger_busy"}, {"reads", busyReads}});
        this->sleeps.clear();
        this->clearTranscript();
        ASSERT_TRUE(exclusive.activateCommonTriggerAndWaitTillFinished(CommonTrigger::Item::NUC_OFFSET_UPDATE).isOk());
        std::vector<Request> expected{{WRITE, 0x4, 4}};
        // The additional read is the one that finds the trigger finished.
        expected.insert(expected.end(), busyReads + 1, Request{READ, 0xC, 4});
        EXPECT_EQ(this->requests(), expected) << busyReads;
        // The word 0x4 is sent whole with its lowest byte first, hence 4, 0, 0, 0.
        EXPECT_EQ(kor640sim::writesOf(this->sim).at(0).second, (std::vector<std::uint8_t>{4, 0, 0, 0}));
        // The round brackets matter: they give busyReads entries of 100 ms, where braces would ask
        // for a list of two values.
        EXPECT_EQ(this->sleeps, std::vector<nanoseconds>(busyReads, milliseconds(100))) << busyReads;
    }
    // One count for each pass of the loop: polling waits for the trigger and does not fire it
    // again.
    EXPECT_EQ(this->sim.call({{"cmd", "shutter_count"}}), 2);

    // The admin register's word in admin mode.
    this->sim.call({{"cmd", "set_trigger_busy"}, {"reads", 0}});
    // The new status takes effect in the model only through the connect that follows, which makes
    // it an admin device and admits the rows of the register at 0x8.
    this->sim.call({{"cmd", "set_status"}, {"value", 0x10}});
    ASSERT_TRUE(this->connect().isOk());
    this->clearTranscript();
    ASSERT_TRUE(this->model->createConnectionExclusiveTransactionKor640(false)
                    .activateCommonTriggerAndWaitTillFinished(CommonTrigger::Item::ADMIN_TRIGGER_2)
                    .isOk());
    EXPECT_EQ(this->requests(), (std::vector<Request>{{WRITE, 0x8, 4}, {READ, 0xC, 4}}));
    EXPECT_EQ(kor640sim::writesOf(this->sim).at(0).second, (std::vector<std::uint8_t>{2, 0, 0, 0}));
}

TYPED_TEST(Kor640TriggersSim, ATriggerThatStaysActiveTimesOutAfterTenSecondsAndAFailedReadIsPassedOn) {
    ASSERT_TRUE(this->connect().isOk());
    // With null in place of a number the trigger stays busy for good, so the wait can end only by
    // its deadline or by an error.
    this->sim.call({{"cmd", "set_trigger_busy"}, {"reads", nullptr}});
    // Each look at the clock is 700 ms later.
    auto clock = std::chrono::steady_clock::now();
    // The clock moves only when it is asked, and the recorded pauses do not advance it. The number
    // of polls thus depends on the 700 ms steps alone and is the same in each run.
    this->model->setClock([&clock] { return clock += milliseconds(700); });
    const auto exclusive = this->model->createConnectionExclusiveTransactionKor640(false);
    this->clearTranscript();
    const auto result = exclusive.activateCommonTriggerAndWaitTillFinished(CommonTrigger::Item::SET_SELECTED_PRESET);
    EXPECT_EQ(result.getGeneralErrorMessage(), "Trigger unfinished!");
    // Checks at 0.7 s, 1.4 s, ... 9.8 s read; the one at 10.5 s is past the deadline.
    EXPECT_EQ(result.getDetailErrorMessage(), "timedout: 10500[ms]");
    // The detail gives the time that had passed at the failing check, 10500 ms, and not the limit
    // of 10000 ms.
    EXPECT_EQ(result.getSpecificInfo(), nullptr);
    // One write of the trigger and fourteen status reads, at 0.7 s to 9.8 s.
    EXPECT_EQ(this->requests().size(), 1U + 14U);
    // Each read that finds the trigger busy is followed by a pause, the fourteenth included; the
    // deadline is noticed only after that pause.
    EXPECT_EQ(this->sleeps.size(), 14U);

    // The trigger is still set to stay busy, so without the faulty answer this call would time out
    // as well. The error of the read ends the wait instead.
    this->sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"status", 4}, {"address", 0xC}});
    const auto failed = exclusive.activateCommonTriggerAndWaitTillFinished(CommonTrigger::Item::NUC_OFFSET_UPDATE);
    // The info is compared by address, which shows that the result of the read itself came through
    // and was not replaced by the time-out's error, which has none.
    EXPECT_EQ(failed.getSpecificInfo(), &core::connection::INFO_ACCESS_DENIED) << failed.getGeneralErrorMessage();
}

TYPED_TEST(Kor640TriggersSim, ResetsComeBackInTheModeTheCoreBootsInto) {
    ASSERT_TRUE(this->connect().isOk());
    this->clearTranscript();
    ASSERT_TRUE(this->model->resetCore(this->controller()).isOk());
    const auto sent = this->requests();
    // The indexing below needs these entries, so a shorter transcript has to end the test here.
    ASSERT_GE(sent.size(), 4U);
    // The order on the wire is the reset word at 0x4, one look at the status at 0xC, then the read
    // at 0x0 that belongs to the reconnection.
    EXPECT_EQ(sent[0], (Request{WRITE, 0x4, 4}));
    EXPECT_EQ(kor640sim::writesOf(this->sim).at(0).second, (std::vector<std::uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(sent[1], (Request{READ, 0xC, 4}));
    EXPECT_EQ(sent[2], (Request{READ, 0x0, 4}));
    EXPECT_EQ(this->events, (std::vector<std::string>{"Resetting core...", "Resetting core...", "Successful reset."}));
    EXPECT_TRUE(this->sleeps.empty()) << "no pause after a serial connection";
    EXPECT_EQ(this->model->getDeviceType(), TypeParam::Devices::MAIN_USER);

    // The model must not assume the type it had before the reset: it is identified again and now
    // answers as the loader.
    ASSERT_TRUE(this->fireReset(ResetTrigger::Item::RESET_TO_LOADER).isOk());
    EXPECT_EQ(this->model->getDeviceType(), TypeParam::Devices::LOADER);
    {
        // The readable properties follow the device type: the loader's own version appears and the
        // frame rate goes. The block closes this transaction before the next reset.
        const core::Properties::PropertiesTransaction t = this->model->createPropertiesTransaction();
        EXPECT_TRUE(t.isPropertyReadable(L::LOADER_FIRMWARE_VERSION));
        EXPECT_FALSE(t.isPropertyReadable(L::FRAMERATE_CURRENT));
    }
    EXPECT_EQ(this->model->getPresetCount(), 0U);

    this->events.clear();
    // This writes the same bit as a software reset, but through the row meant for the loader,
    // which is the device type the previous step left behind.
    ASSERT_TRUE(this->model->resetFromLoader(this->controller()).isOk());
    EXPECT_EQ(this->events.at(0), "Restarting core...");
    EXPECT_EQ(this->model->getDeviceType(), TypeParam::Devices::MAIN_USER);

    // The factory default restores the settings and their stored copies.
    this->sim.call({{"cmd", "write_memory"}, {"address", 0xD0800208}, {"data", "03000000"}});
    this->events.clear();
    ASSERT_TRUE(this->model->resetToFactoryDefault(this->controller()).isOk());
    EXPECT_EQ(this->events.at(0), "Resetting to factory default...");
    // The word had been set to 3 just before the reset, so four zero bytes show that the reset
    // restored it.
    EXPECT_EQ(kor640sim::storedBytes(this->sim, 0xD0800208, 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(this->model->getDeviceType(), TypeParam::Devices::MAIN_USER);
}

// Over the eBUS plug-in each attempt is one identification: a serial attempt would also try the second rate.
TYPED_TEST(Kor640TriggersSim, AResetReconnectsUpToSixTimesTwoSecondsApart) {
    // Only the pauses of two seconds are counted. A reset over a plug-in also pauses for other
    // lengths, and those would spoil a plain count of all entries.
    const auto pausesBetweenAttempts = [this] { return std::ranges::count(this->sleeps, nanoseconds(seconds(2))); };
    ASSERT_TRUE(this->model->createConnectionStateTransaction().connectEbus(core::connection::EbusDevice("gige-1")).isOk());
    // A status wait answered with an error status still reconnects; the core answers at the fourth attempt.
    this->sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"status", 4}, {"address", 0xC}});
    this->sim.call({{"cmd", "set_boot"}, {"ms", 0}, {"not_ready", 3}});
    // Three attempts find the core not ready and the fourth succeeds. That makes four calls of the
    // plug-in on top of the first connect, with three pauses between the attempts.
    ASSERT_TRUE(this->fireReset(ResetTrigger::Item::SOFTWARE_RESET).isOk());
    EXPECT_EQ(this->ebus.calls.size(), 1U + 4U);
    EXPECT_EQ(pausesBetweenAttempts(), 3);
    EXPECT_EQ(this->model->getDeviceType(), TypeParam::Devices::MAIN_USER);

    this->sleeps.clear();
    // Six refusals use up all the attempts. The calls grow from 5 to 11, and there are five pauses
    // because none follows the last attempt.
    this->sim.call({{"cmd", "set_boot"}, {"ms", 0}, {"not_ready", 6}});
    const auto failed = this->fireReset(ResetTrigger::Item::SOFTWARE_RESET);
    EXPECT_EQ(failed.getGeneralErrorMessage(), "Unable to reconnect!");
    EXPECT_EQ(failed.getDetailErrorMessage(), "all attempts failed - attempts count: 6");
    EXPECT_EQ(failed.getSpecificInfo(), nullptr);
    EXPECT_EQ(this->ebus.calls.size(), 5U + 6U);
    EXPECT_EQ(pausesBetweenAttempts(), 5);
    // After the last failed attempt the model holds neither a link nor a device type, so callers
    // see it as disconnected and not as the device it was before.
    EXPECT_EQ(this->model->getCurrentDataLink(), nullptr);
    EXPECT_FALSE(this->model->getDeviceType().has_value());
}

TYPED_TEST(Kor640TriggersSim, AResetGivenTheRateInUseRestoresItAfterTheCoreBootedAtItsStoredRate) {
    // The core answers the status read after the reset trigger before it restarts: otherwise that read, at the
    // rate in use, waits out its time-outs against a core already back at its stored rate.
    this->sim.call({{"cmd", "set_boot"}, {"ms", 0}, {"lag", 1}});
    ASSERT_TRUE(this->connect().isOk());
    ASSERT_TRUE(this->model->createConnectionExclusiveTransactionKor640(false).setCoreBaudrate(Baudrate::Item::B_115200).isOk());
    // The rate is read before the reset, while the link still runs at 115200 bit/s. It is handed
    // to the reset because the reconnection itself only learns the rate at which the core came
    // back.
    const auto rate = this->model->getCurrentBaudrate(this->model->createPropertiesTransaction());
    ASSERT_EQ(rate, Baudrate::Item::B_115200);
    this->sleeps.clear();
    this->clearTranscript();
    ASSERT_TRUE(this->fireReset(ResetTrigger::Item::SOFTWARE_RESET, rate).isOk());
    // The camera came back at 921600 bit/s, where the first try found it; then the rate was set again.
    EXPECT_EQ(kor640sim::writesOf(this->sim).back(),
              (std::pair<std::uint32_t, std::vector<std::uint8_t>>{0x400, {4, 0, 0, 0}}));
    // Both ends have to agree again: the model reports 115200 bit/s and the camera holds the word
    // 4 that was written for it.
    EXPECT_EQ(this->model->getCurrentBaudrate(this->model->createPropertiesTransaction()), Baudrate::Item::B_115200);
    EXPECT_EQ(kor640sim::storedBytes(this->sim, 0x400, 4), (std::vector<std::uint8_t>{4, 0, 0, 0}));
    EXPECT_EQ(this->model->getDeviceType(), TypeParam::Devices::MAIN_USER);
}

// Over a plug-in the reset sleeps twice before the first attempt, first for a time that depends on
// the plug-in and then for five seconds common to both. A serial reset sleeps not at all.
TYPED_TEST(Kor640TriggersSim, APlugInResetPausesBeforeTheReconnectsOwnPause) {
    struct Case {
        const char* what;
        std::function<core::VoidResult()> connect;
        nanoseconds pause;
    };
    // The connect step is stored as a function so that it runs inside the loop, each case
    // replacing the connection of the one before.
    const Case cases[] = {
        {"eBUS", [&] { return this->model->createConnectionStateTransaction().connectEbus(core::connection::EbusDevice("gige-1")); }, seconds(3)},
        {"second plug-in", [&] { return this->model->createConnectionStateTransaction().connectQdj({"qdj-1", 1}); },
         seconds(5)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.connect().isOk()) << c.what;
        this->sleeps.clear();
        ASSERT_TRUE(this->fireReset(ResetTrigger::Item::SOFTWARE_RESET).isOk()) << c.what;
        // The list is compared whole, so it also shows that the first attempt succeeded: a second
        // one would add a pause of two seconds. The total is 8 s for eBUS and 10 s for the second
        // plug-in.
        EXPECT_EQ(this->sleeps, (std::vector<nanoseconds>{c.pause, seconds(5)})) << c.what;
    }
}

TYPED_TEST(Kor640TriggersSim, AdminModeNeedsTheRightPasswordAndIsLeftAloneOnceSet) {
    ASSERT_TRUE(this->connect().isOk());
    // A malformed password writes nothing.
    this->clearTranscript();
    const auto malformed = this->model->setAdminMode("1g112233445566778899aabbccddeeff", this->controller());
    EXPECT_EQ(malformed.getGeneralErrorMessage(), "Invalid password!");
    EXPECT_EQ(malformed.getDetailErrorMessage(), "not hex number: '1g'");
    // Reads are permitted here, since the current role may be asked for before the password is
    // examined; only a write would be wrong.
    for (const auto& r : this->requests()) {
        EXPECT_NE(r.command, WRITE);
    }

    // A wrong one restarts the core, which stays in user mode.
    const auto wrong = this->model->setAdminMode("00112233445566778899aabbccddeefe", this->controller());
    // This password differs in its last digit only, so it is well formed and its key is really
    // sent. The failure is noticed after the restart, when the core is not in admin mode.
    EXPECT_EQ(wrong.getGeneralErrorMessage(), "Role change failed!");
    EXPECT_EQ(wrong.getDetailErrorMessage(), "");
    EXPECT_EQ(this->model->getDeviceType(), TypeParam::Devices::MAIN_USER);
    // The restart itself succeeded, so the refused role does not cost the connection.
    EXPECT_NE(this->model->getCurrentDataLink(), nullptr);

    this->events.clear();
    this->clearTranscript();
    ASSERT_TRUE(this->model->setAdminMode(PASSWORD, this->controller()).isOk());
    const auto writes = kor640sim::writesOf(this->sim);
    // Four words of the key and one trigger word. The indexing below relies on this number.
    ASSERT_EQ(writes.size(), 5U);
    std::vector<std::uint8_t> key;
    // The words go to 0x154, 0x158, 0x15C and 0x160, in the order of the key. Joined together they
    // must give the sixteen bytes that passwordToAdminKey makes.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(writes[i].first, 0x154 + 4 * i);
        key.insert(key.end(), writes[i].second.begin(), writes[i].second.end());
    }
    EXPECT_EQ(key, TypeParam::passwordToAdminKey(PASSWORD).getValue());
    // The trigger has to come after the whole key, as it restarts the core. Its word 0x80000000 is
    // sent lowest byte first, so only the last byte is set.
    EXPECT_EQ(writes[4], (std::pair<std::uint32_t, std::vector<std::uint8_t>>{0x4, {0, 0, 0, 0x80}}));
    EXPECT_EQ(this->events.at(0), "Setting admin mode...");
    EXPECT_EQ(this->model->getDeviceType(), TypeParam::Devices::MAIN_ADMIN);
    // The device type was set by the reconnection, whereas the role comes from a status read anew,
    // so the two confirm each other.
    EXPECT_EQ(this->role(), LoginRole::Item::ADMIN);

    // Already admin: nothing is written and the password is not looked at.
    this->clearTranscript();
    EXPECT_TRUE(this->model->setAdminMode("", this->controller()).isOk());
    EXPECT_TRUE(kor640sim::writesOf(this->sim).empty());
}

} // namespace

namespace ZAST_UNITY_ID {

using testsupport::Bytes;

// Splits a word into the order used on the wire, lowest byte first: 0x8 becomes 08 00 00 00. Each
// cast keeps the low eight bits of the shifted value.
Bytes wordBytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Runs one reset against a link that accepts only the scripted requests. The failing assertions
// inside leave just this function, which has to return void for them to compile.
template <typename Model>
void checkAStreamThatCannotBeStoppedIsLogged(const std::shared_ptr<Model>& model) {
    logging::initLogging(nullptr);
    testsupport::RecordingLogSink sink;
    // Only fatal messages of this channel pass, so the ordinary messages of a reset do not reach
    // the sink.
    logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), logging::severityLevel::FATAL);
    std::vector<nanoseconds> sleeps;
    // The reset goes on to try reconnecting, and without this replacement its pauses would be
    // slept for real.
    model->setSleeper([&](const nanoseconds& d) { sleeps.push_back(d); });
    const auto link = std::make_shared<testsupport::ScriptedStreamDataLink>();
    // The link and the device type are put in directly. No connect takes place, which is why the
    // model has no device to return to.
    testsupport::installKorLink(*model, link, Model::Devices::MAIN_USER);
    const auto stream = link->getOrCreateStream().getValue();
    // The stream has to be running, otherwise the reset would have nothing to stop and the
    // scripted failure would not be met.
    ASSERT_TRUE(stream->startStream(core::ImageData::Type::PRE_IGC).isOk());
    std::static_pointer_cast<testsupport::RecordingStream>(stream)->setStopResult(
        core::VoidResult::createError("Stream stuck", "scripted"));

    // The scripted requests are compared with their identifiers, so the script counts as the model
    // does: 1 for the write, 2 for the read. Each response repeats the identifier of its request.
    std::uint8_t id = 0;
    const auto one = wordBytes(1);
    link->expectRequest(TCSIPacket::createWriteRequest(++id, 0x4, one).getPacketData());
    link->respond(TCSIPacket::createOkResponse(id, 0x4, {}).getPacketData());
    link->expectRequest(TCSIPacket::createReadRequest(++id, 0xC, 4).getPacketData());
    // The status shows an idle core in user mode, so the wait ends with this first read and the
    // script needs no more steps.
    link->respond(TCSIPacket::createOkResponse(id, 0xC, wordBytes(0x8)).getPacketData());
    auto exclusive = model->createConnectionExclusiveTransactionKor640(false);
    const auto result = model->resetCoreImpl(ResetTrigger::Item::SOFTWARE_RESET, "Resetting core...", std::nullopt,
                                             core::ProgressController(), exclusive);
    // Nothing remembered to reconnect to: the scripted link is gone for good.
    EXPECT_EQ(result.getGeneralErrorMessage(), "Unable to reconnect!");
    // Both scripted exchanges were used up, so the trigger was written and its end awaited
    // although the stream had refused to stop.
    EXPECT_EQ(link->getPendingSteps(), 0U);
    // The text joins a fixed part with the general message of the stream's error, and it may be
    // logged only once.
    EXPECT_EQ(sink.count("[CORE_PROPERTIES][FATAL] Failed to stop stream while running reset trigger! error - "
                         "Stream stuck"),
              1U);
}

TEST(Kor640ResetStream, AStreamThatCannotBeStoppedIsLoggedAndTheResetGoesOn) {
    // Each call receives a new model, since the first one is left without a connection.
    checkAStreamThatCannotBeStoppedIsLogged(testsupport::createKor640Model());
    checkAStreamThatCannotBeStoppedIsLogged(testsupport::createKor640V2Model());
}

} // namespace

namespace ZAST_UNITY_ID {

// The log of the admin path shows the key frames' heads only.
TYPED_TEST(Kor640TriggersSim, TheAdminKeyNeverReachesTheLog) {
    ASSERT_TRUE(this->connect().isOk());
    testsupport::RecordingLogSink sink;
    // The fixture silenced this channel, so it is opened just for the admin step and closed again
    // below. The traffic of the first connect stays out of the sink.
    logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::severityLevel::INFO);
    ASSERT_TRUE(this->model->setAdminMode(PASSWORD, this->controller()).isOk());
    logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
    // The visible 0x04 is the payload length. Five masked bytes follow: the four of the key word
    // and the checksum, which depends on them.
    const std::string masked = "0x04 0x** 0x** 0x** 0x** 0x** ";
    std::vector<std::string> writes;
    for (const auto& line : sink.lines()) {
        if (line.find("Write sending: ") != std::string::npos) {
            // The marker text has 15 characters and the printed sync byte with its blank another
            // 5, so 20 are skipped and the rest begins with the command.
            writes.push_back(line.substr(line.find("Write sending: ") + 20));
        }
        // These are the four key words as they would appear on the wire. They are searched for in
        // each recorded line and not just in the writes, as is the password's own text.
        for (const char* secret : {"0x33 0x22 0x11 0x00", "0x77 0x66 0x55 0x44", "0xBB 0xAA 0x99 0x88",
                                   "0xFF 0xEE 0xDD 0xCC"}) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
        EXPECT_EQ(line.find(PASSWORD), std::string::npos) << line;
    }
    // Past the sync byte: command, address, length, then payload and checksum.
    ASSERT_EQ(writes.size(), 5U);
    // The lowest address bytes of the four key words, 0x154 to 0x160. They are printed first
    // because addresses travel lowest byte first.
    const char* addresses[] = {"0x54", "0x58", "0x5C", "0x60"};
    for (std::size_t i = 0; i < 4; ++i) {
        // For the first word the line reads: command 0x81, address 0x154 as 54 01 00 00, length,
        // mask. The comparison is exact, so a single byte printed past the length would fail.
        EXPECT_EQ(writes[i], std::string("0x81 ") + addresses[i] + " 0x01 0x00 0x00 " + masked) << i;
    }
    // Masking is tied to the key frames: the trigger write that follows them is logged in full,
    // with address 0x4, length 4 and the word 0x80000000.
    EXPECT_EQ(writes[4].find("0x**"), std::string::npos);
    EXPECT_NE(writes[4].find("0x04 0x00 0x00 0x00 0x04 0x00 0x00 0x00 0x80"), std::string::npos) << writes[4];
}

} // namespace
