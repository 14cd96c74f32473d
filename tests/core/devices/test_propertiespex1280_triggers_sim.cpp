// Triggers, resets with reconnection, admin mode and group saves of a second-family model.

#include "connection/datalinkuart.h"
#include "connection/plugininterfaces.h"
#include "connection/resultdeviceinfo.h"
#include "connection/tcsipacket.h"
#include "devices/propertiespex1280.h"
#include "devices/propertiespex1280instances.h"
#include "devices/propertyidlist.h"
#include "kor640simtesting.h"
#include "properties/logging.h"
#include "properties/progress.h"
#include "support/fakeplugins.h"
#include "support/recordinglogsink.h"
#include "support/scripteddatalink.h"
#include "support/testhub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace ZAST_UNITY_ID {

using core::CommonTrigger;
using core::DevicesPex1280;
using core::LoginRole;
using core::PersistenceGroup;
using core::PropertiesPex1280;
using core::ResetTrigger;
using core::TriggerDescriptor;
using core::connection::TCSIPacket;
using kor640sim::Request;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using L = core::PropertyIdList;
using Writes = std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>;

// Requests are compared as command, address and byte count, so {WRITE, 0x4, 4} is a four-byte
// write at 0x4.
constexpr std::uint8_t READ = TCSIPacket::CMD_READ;
constexpr std::uint8_t WRITE = TCSIPacket::CMD_WRITE;
// The simulator profile's test password.
const std::string PASSWORD = [] {
    // Seven runs of 16 characters plus a closing 16 give the 128 lowercase hex digits the
    // validator demands. The text ends in "0", so replacing the last character gives variants that
    // keep the length.
    std::string text;
    for (int i = 0; i < 7; ++i) {
        text += "0123456789abcdef";
    }
    return text + "fedcba9876543210";
}();

// Least significant byte first, as the registers travel in a frame: 0x06480657 becomes 57 06 48
// 06.
std::vector<std::uint8_t> word(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Two uppercase digits for each byte, high half first and without separators, which is the form
// write_memory takes its data in. With word(), 0x12 becomes "12000000".
std::string hexOf(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (const auto byte : bytes) {
        text += "0123456789ABCDEF"[byte >> 4];
        text += "0123456789ABCDEF"[byte & 0xF];
    }
    return text;
}

// Joins both message parts so that one string comparison pins the general and the detailed text
// together.
std::string describe(const core::VoidResult& r) {
    return r.getGeneralErrorMessage() + " / " + r.getDetailErrorMessage();
}

// Runs the model against a simulated camera on a clock the tests own. The model's sleeps, its
// progress signals and the simulator's transcript are all recorded, so a test can check what was
// sent, how long the model paused and what the user was told. A test usually connects, clears the
// transcript, acts and then compares. Those that need another flow of time replace the sleeper or
// the clock after SetUp.
class Pex1280TriggersSim : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        // Time passes only by the model's sleeps.
        model->setSleeper([this](const nanoseconds& d) {
            // The requested time is stored and added to the clock instead of being waited for.
            // Deadline loops therefore still come to an end, and a ten-second timeout costs no
            // real time.
            sleeps.push_back(d);
            clock += d;
        });
        model->setClock([this] { return clock; });
        // Task names and progress messages go into one list unmarked, in the order they arrive;
        // only errors get a prefix. That is why a core reset shows "Resetting core..." twice.
        notifier->unboundTaskCreatedSignal.connect([this](const std::string& name, bool) { events.push_back(name); });
        notifier->progressMessageSignal.connect([this](const std::string& text) { events.push_back(text); });
        notifier->errorMessageSignal.connect([this](const std::string& text) { events.push_back("error " + text); });
    }

    // Can be called again on a connected model: tests change the simulated status first and then
    // connect anew, so that the device type is determined from the new status.
    core::VoidResult connect() {
        return model->createConnectionStateTransaction().connectUart(testsupport::simulatorPort(sim),
                                                                    core::Baudrate::Item::B_921600,
                                                                    core::ProgressTask());
    }
    // Identification leaves requests of its own, so this is called after connecting and before the
    // action whose exact requests are compared.
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    // With 0x80000000 the next connection finds a camera in admin mode, without any password being
    // sent.
    void setStatus(std::uint32_t value) { sim.call({{"cmd", "set_status"}, {"value", value}}); }
    std::vector<Request> requests() { return kor640sim::requestsOf(sim); }
    Writes writes() { return kor640sim::writesOf(sim); }
    core::ProgressController controller() { return notifier->getOrCreateProgressController(); }
    // Gives no value both when the property has none and when it holds an error, so comparing with
    // a role fails in either case.
    std::optional<LoginRole::Item> role() {
        const auto t = model->createPropertiesTransaction();
        const auto value = t.getValue<LoginRole::Item>(L::LOGIN_ROLE);
        return value && value->isOk() ? std::optional(value->getValue()) : std::nullopt;
    }
    // As the module's save: through the properties transaction of an exclusive one.
    core::VoidResult save(PersistenceGroup::Item group) {
        // The exclusive transaction lives until the function returns, so the write and the look at
        // its outcome happen under the same one. A refused setValue is returned as it is; after an
        // accepted one the last write result is returned, so a failure reported at either step
        // reaches the caller.
        const auto exclusive = model->createConnectionExclusiveTransaction(false);
        const auto& t = exclusive.getPropertiesTransaction();
        const auto accepted = t.setValue<PersistenceGroup::Item>(L::GROUP_SAVE_TRIGGER, group);
        return accepted.isOk() ? t.getLastWriteResult(L::GROUP_SAVE_TRIGGER) : accepted;
    }
    // Sleeps recorded; time moves only by the clock's own steps.
    void recordSleepsOnly() {
        // Used with a clock that moves at each look. If sleeps moved it too, the elapsed time in
        // the timeout messages would no longer follow from the number of looks alone.
        model->setSleeper([this](const nanoseconds& d) { sleeps.push_back(d); });
    }

    // The order of these members matters: the plug-in is built from the simulator and the model
    // gets a plain pointer to the plug-in. Members are destroyed in reverse, so the model goes
    // before the two it uses.
    testsupport::CameraSimulator sim{"pex1280"};
    testsupport::FakeQdjPlugin qdj{sim};
    std::shared_ptr<PropertiesPex1280> model =
        PropertiesPex1280::createInstance(0, std::make_shared<testsupport::SettableMainThreadIndicator>(), &qdj);
    std::shared_ptr<core::ProgressNotifier> notifier = core::ProgressNotifier::createProgressNotifier();
    // The real time serves only as a starting point; after that just the sleeper or a test's own
    // clock function moves it.
    std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::now();
    std::vector<nanoseconds> sleeps;
    std::vector<std::string> events;
};

TEST(Pex1280Triggers, TheTablesHoldTheFamilysWordsAndAnswerSupport) {
    // No plug-in and no connection: the trigger tables must be readable from a bare model.
    const auto model = PropertiesPex1280::createInstance(0, std::make_shared<testsupport::SettableMainThreadIndicator>(),
                                                         nullptr);
    const core::connection::AddressRange trigger{0x4, 0x7};
    const std::set<core::DeviceType> both{DevicesPex1280::MAIN_USER, DevicesPex1280::MAIN_ADMIN};
    const std::set<core::DeviceType> admin{DevicesPex1280::MAIN_ADMIN};
    using C = CommonTrigger::Item;
    using R = ResetTrigger::Item;
    // Both tables write to the same four bytes from 0x4, so each row needs a bit of its own: the
    // common triggers take bits 2, 3, 30 and 29, the reset triggers 0, 4 and 31. The last field
    // lists the device types that may fire the trigger, which leaves common items 4 and 5 to admin
    // mode.
    EXPECT_EQ(model->getCommonTriggerDescriptors(), (std::map<C, TriggerDescriptor>{
                                                        {C::NUC_OFFSET_UPDATE, {trigger, 0x00000004, both}},
                                                        {C::SET_SELECTED_PRESET, {trigger, 0x00000008, both}},
                                                        {static_cast<C>(4), {trigger, 0x40000000, admin}},
                                                        {static_cast<C>(5), {trigger, 0x20000000, admin}},
                                                    }));
    EXPECT_EQ(model->getResetTriggerDescriptors(), (std::map<R, TriggerDescriptor>{
                                                       {R::SOFTWARE_RESET, {trigger, 0x00000001, both}},
                                                       {R::RESET_TO_FACTORY_DEFAULT, {trigger, 0x00000010, both}},
                                                       {static_cast<R>(5), {trigger, 0x80000000, both}},
                                                   }));
    // Equal addresses show that the getter hands out a reference to one lasting table, not a new
    // one at each call.
    EXPECT_EQ(&model->getCommonTriggerDescriptors(), &model->getCommonTriggerDescriptors());
    // Support has to follow the tables: common items 1 and 3 and reset items 0, 1 and 3 have no
    // row and must be denied. Device types play no part here, so the admin-only items count as
    // supported.
    for (int item = 0; item <= 5; ++item) {
        EXPECT_EQ(model->supportsCommonTrigger(static_cast<C>(item)), item != 1 && item != 3) << item;
        EXPECT_EQ(model->supportsResetTrigger(static_cast<R>(item)), item == 2 || item == 4 || item == 5) << item;
    }
}

TEST(Pex1280Triggers, OnlyTheUsbPlugInCarriesTheRawOrTheColoredVideo) {
    using V = core::VideoFormat::Item;
    // Runs through plug-in numbers 0 to 14 with three formats each, 45 pairs in all, of which just
    // two are valid: USB with PRE_IGC and USB with POST_COLORING.
    for (int plugin = 0; plugin <= 14; ++plugin) {
        for (const auto format : {V::PRE_IGC, V::POST_IGC, V::POST_COLORING}) {
            const bool usb = plugin == static_cast<int>(core::Plugin::Item::USB);
            EXPECT_EQ(PropertiesPex1280::isValidVideoFormat(static_cast<core::Plugin::Item>(plugin), format),
                      usb && format != V::POST_IGC)
                << plugin << " " << static_cast<int>(format);
        }
    }
}

TEST(Pex1280Triggers, AHexTokenNeedsItsLengthAndLowercaseDigits) {
    const std::string good = PASSWORD;
    struct Case {
        std::string text;
        std::size_t length;
        std::string_view field;
        std::string expected;
    };
    // The length is judged before the characters, so an empty text reports its size. The bad
    // characters are placed first and last to show that the whole text is scanned, and "g" is the
    // letter directly after the valid range. Length and field name come from the caller and
    // reappear in the message.
    const Case cases[] = {
        {good, 128, "admin password", "OK / "},
        {good.substr(1), 128, "admin password", "Invalid admin password! / size: 127 expected: 128"},
        {good + "0", 128, "admin password", "Invalid admin password! / size: 129 expected: 128"},
        {"", 64, "admin public key", "Invalid admin public key! / size: 0 expected: 64"},
        {"A" + good.substr(1), 128, "admin password",
         "Invalid admin password! / expected lowercase hexadecimal characters"},
        {good.substr(0, 127) + "g", 128, "admin password",
         "Invalid admin password! / expected lowercase hexadecimal characters"},
        {good.substr(0, 127) + " ", 128, "admin password",
         "Invalid admin password! / expected lowercase hexadecimal characters"},
    };
    for (const auto& c : cases) {
        const auto result = PropertiesPex1280::validateLowercaseHexToken(c.text, c.length, c.field);
        // A success is mapped to a fixed text, so the table does not depend on which messages an
        // OK result carries.
        EXPECT_EQ(result.isOk() ? "OK / " : describe(result), c.expected) << c.text;
        EXPECT_EQ(result.getSpecificInfo(), nullptr);
    }
}

TEST_F(Pex1280TriggersSim, ATriggerIsRefusedInOrderBeforeAnythingIsWritten) {
    // The two helpers wrap common and reset triggers into callables of one type, so a single table
    // can hold both kinds.
    const auto common = [](CommonTrigger::Item item) {
        return [item](const auto& t) { return t.activateCommonTriggerAndWaitTillFinished(item); };
    };
    const auto reset = [](ResetTrigger::Item item) {
        return [item](const auto& t) { return t.activateResetTriggerAndWaitTillFinished(item); };
    };
    struct Case {
        const char* what;
        bool connected;
        std::function<core::VoidResult(const PropertiesPex1280::ConnectionExclusiveTransactionPex1280&)> fire;
        std::string expected;
    };
    const std::string unavailable = "Trigger not available. / Trigger is not available for the current device type.";
    // The cases fix the order of the checks. A trigger without a row is unsupported even when no
    // camera is connected, so the table is consulted first; a known trigger then fails on the
    // unknown device, and only with a known device does its type decide.
    const Case cases[] = {
        {"no row, not connected", false, common(CommonTrigger::Item::CLEAN_DP),
         "Unsupported trigger. / Trigger is not supported by the active target."},
        {"a loader reset", true, reset(ResetTrigger::Item::RESET_FROM_LOADER),
         "Unsupported trigger. / Trigger is not supported by the active target."},
        {"not connected", false, common(CommonTrigger::Item::NUC_OFFSET_UPDATE), "Access denied! / unknown device"},
        {"item 4 in user mode", true, common(static_cast<CommonTrigger::Item>(4)), unavailable},
        {"item 5 in user mode", true, common(static_cast<CommonTrigger::Item>(5)), unavailable},
    };
    for (const auto& c : cases) {
        if (c.connected) {
            ASSERT_TRUE(connect().isOk()) << c.what;
        } else {
            // The "not connected" case follows one that connected, so the model has to lose its
            // connection here. Opening a connection state transaction and dropping it without
            // connecting does that.
            model->createConnectionStateTransaction();
        }
        clearTranscript();
        EXPECT_EQ(describe(c.fire(model->createConnectionExclusiveTransactionPex1280(false))), c.expected) << c.what;
        EXPECT_TRUE(requests().empty()) << c.what;
    }
}

TEST_F(Pex1280TriggersSim, ATriggerWritesItsWordWholeThenPollsTheStatusEvery100ms) {
    ASSERT_TRUE(connect().isOk());
    // Zeroes the register that the simulator counts NUC offset updates in, so the check after the
    // loop sees this test's runs only.
    sim.call({{"cmd", "write_memory"}, {"address", 0x31C}, {"data", "00000000"}});
    for (const int busyReads : {0, 3}) {
        sim.call({{"cmd", "set_trigger_busy"}, {"reads", busyReads}});
        sleeps.clear();
        clearTranscript();
        const auto exclusive = model->createConnectionExclusiveTransactionPex1280(false);
        ASSERT_TRUE(exclusive.activateCommonTriggerAndWaitTillFinished(CommonTrigger::Item::NUC_OFFSET_UPDATE).isOk());
        std::vector<Request> expected{{WRITE, 0x4, 4}};
        // The status is read before the first pause, so there is one read more than there are
        // pauses. With three busy reads that makes one write, four reads and three sleeps of 100
        // ms; with none, a single read and no sleep.
        expected.insert(expected.end(), busyReads + 1, Request{READ, 0x8, 4});
        EXPECT_EQ(requests(), expected) << busyReads;
        EXPECT_EQ(writes().at(0).second, word(0x4));
        EXPECT_EQ(sleeps, std::vector<nanoseconds>(busyReads, milliseconds(100))) << busyReads;
    }
    // One count for each pass of the loop: polling a busy trigger must not fire it again.
    EXPECT_EQ(kor640sim::storedBytes(sim, 0x31C, 4), word(2)) << "the shutter ran twice";

    // The admin-only words in admin mode.
    sim.call({{"cmd", "set_trigger_busy"}, {"reads", 0}});
    // The transaction of the loop has ended with its block; the new status is then taken up by
    // connecting again.
    setStatus(0x80000000);
    ASSERT_TRUE(connect().isOk());
    clearTranscript();
    const auto exclusive = model->createConnectionExclusiveTransactionPex1280(false);
    ASSERT_TRUE(exclusive.activateCommonTriggerAndWaitTillFinished(static_cast<CommonTrigger::Item>(4)).isOk());
    ASSERT_TRUE(exclusive.activateCommonTriggerAndWaitTillFinished(static_cast<CommonTrigger::Item>(5)).isOk());
    EXPECT_EQ(writes(), (Writes{{0x4, word(0x40000000)}, {0x4, word(0x20000000)}}));
}

TEST_F(Pex1280TriggersSim, AWaitTimesOutAfterTenSecondsAndAFailedReadIsPassedOn) {
    ASSERT_TRUE(connect().isOk());
    // A null count keeps the trigger busy for good, so only the deadline can end the wait.
    sim.call({{"cmd", "set_trigger_busy"}, {"reads", nullptr}});
    // Each look at the clock is 700 ms later.
    recordSleepsOnly();
    // Looking at the clock is what moves it here, so the expected numbers depend on how often the
    // wait loop asks for the time. An extra look in that loop would change them.
    model->setClock([this] { return clock += milliseconds(700); });
    const auto exclusive = model->createConnectionExclusiveTransactionPex1280(false);
    clearTranscript();
    sleeps.clear();
    const auto result = exclusive.activateCommonTriggerAndWaitTillFinished(CommonTrigger::Item::SET_SELECTED_PRESET);
    // Checks at 0.7 s, 1.4 s, ... 9.8 s read; the one at 10.5 s is past the deadline.
    EXPECT_EQ(describe(result), "Trigger unfinished! / timedout: 10500[ms]");
    // One write plus 14 polls, each poll followed by a pause. The fifteenth look at the clock ends
    // the wait before another read is sent.
    EXPECT_EQ(requests().size(), 1U + 14U);
    EXPECT_EQ(sleeps.size(), 14U);

    // The fault sits on the status register, so the trigger word itself goes out and the first
    // poll fails. The result must carry the very same info object, hence the comparison of
    // addresses.
    sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"status", 4}, {"address", 0x8}});
    const auto failed = exclusive.activateCommonTriggerAndWaitTillFinished(CommonTrigger::Item::NUC_OFFSET_UPDATE);
    EXPECT_EQ(failed.getSpecificInfo(), &core::connection::INFO_ACCESS_DENIED) << describe(failed);

    // A reset trigger that went out counts as done, whatever the wait gives.
    model->setClock([this] { return clock; });
    sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"status", 4}, {"address", 0x8}});
    EXPECT_TRUE(exclusive.activateResetTriggerAndWaitTillFinished(static_cast<ResetTrigger::Item>(5)).isOk());
}

TEST_F(Pex1280TriggersSim, ResetsReconnectOnTheSamePortInUserMode) {
    setStatus(0x80000000);
    ASSERT_TRUE(connect().isOk());
    ASSERT_EQ(model->getDeviceType(), DevicesPex1280::MAIN_ADMIN);
    clearTranscript();
    ASSERT_TRUE(model->resetCore(controller()).isOk());
    const auto sent = requests();
    // Guards the four indexed checks below. Requests after the fourth are left open, since the
    // model may read more once it is connected.
    ASSERT_GE(sent.size(), 4U);
    // The reset word is followed by one poll of the status, then comes the new identification,
    // which begins with the reads at 0x0 and 0x8.
    EXPECT_EQ(sent[0], (Request{WRITE, 0x4, 4}));
    EXPECT_EQ(writes().at(0).second, word(0x1));
    EXPECT_EQ(sent[1], (Request{READ, 0x8, 4}));
    EXPECT_EQ(sent[2], (Request{READ, 0x0, 4}));
    EXPECT_EQ(sent[3], (Request{READ, 0x8, 4}));
    EXPECT_EQ(events, (std::vector<std::string>{"Resetting core...", "Resetting core...", "Successful reset."}));
    // Over the serial port the model pauses three seconds before its first attempt, and as that
    // attempt succeeds there is no further sleep. The plug-in path pauses for five.
    EXPECT_EQ(sleeps, (std::vector<nanoseconds>{seconds(3)}));
    // The model was in admin mode before. The reset clears that on the camera, and the model
    // learns of it because it identifies the camera again.
    EXPECT_EQ(model->getDeviceType(), DevicesPex1280::MAIN_USER);
    EXPECT_EQ(model->getLastPortInfo()->systemLocation, sim.slavePath());

    // The factory default brings back the profile's registers.
    const auto initial = kor640sim::storedBytes(sim, 0x100, 0x900);
    sim.call({{"cmd", "write_memory"}, {"address", 0x208}, {"data", "00000000"}});
    sim.call({{"cmd", "write_memory"}, {"address", 0x31C}, {"data", "07000000"}});
    events.clear();
    ASSERT_TRUE(model->resetToFactoryDefault(controller()).isOk());
    // The transcript still holds the first reset, so the last write is the one to look at.
    EXPECT_EQ(writes().back(), (Writes::value_type{0x4, word(0x10)}));
    EXPECT_EQ(events, (std::vector<std::string>{"Resetting to factory default...", "Resetting core...",
                                                "Successful reset."}));
    EXPECT_EQ(kor640sim::storedBytes(sim, 0x100, 0x900), initial);
    EXPECT_EQ(model->getDeviceType(), DevicesPex1280::MAIN_USER);
}

TEST_F(Pex1280TriggersSim, AResetWithoutARememberedConnectionWritesNothing) {
    clearTranscript();
    // The refusal comes before any progress task is created, which is why the event list stays
    // empty too.
    EXPECT_EQ(describe(model->resetCore(controller())), "Reset failed! / Unable to determine current connection.");
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(events.empty());
}

// Over the plug-in each attempt is one identification, which the simulator answers not ready as often as told.
TEST_F(Pex1280TriggersSim, APlugInResetPausesFiveSecondsThenRetriesEvery250msForTenSeconds) {
    ASSERT_TRUE(model->createConnectionStateTransaction().connectQdj({"cam", 1}).isOk());
    sim.call({{"cmd", "set_boot"}, {"ms", 0}, {"not_ready", 3}});
    ASSERT_TRUE(model->resetCore(controller()).isOk());
    // One call from connecting, then four attempts: three find the camera not ready and the fourth
    // succeeds. Each failed attempt is followed by a pause of 250 ms, which gives three of them
    // after the five-second one.
    EXPECT_EQ(qdj.calls.size(), 1U + 4U);
    EXPECT_EQ(sleeps, (std::vector<nanoseconds>{seconds(5), milliseconds(250), milliseconds(250), milliseconds(250)}));
    EXPECT_EQ(model->getDeviceType(), DevicesPex1280::MAIN_USER);

    // Attempts at 0, 0.25, ... 10 s after the pause; then the deadline has passed.
    sleeps.clear();
    events.clear();
    // Far more refusals than attempts fit into ten seconds, so the camera never becomes ready in
    // time.
    sim.call({{"cmd", "set_boot"}, {"ms", 0}, {"not_ready", 1000}});
    const auto failed = model->resetCore(controller());
    EXPECT_EQ(describe(failed), "Reset failed! / Unable to reconnect to PEX1280 after reset.");
    EXPECT_EQ(failed.getSpecificInfo(), nullptr);
    // Five calls are left from the first part. Steps of 0.25 s from 0 to 10 s, both ends included,
    // make 41 attempts, so one exactly at the deadline is still made. The pause after it brings
    // the time to 10.25 s and ends the loop.
    EXPECT_EQ(qdj.calls.size(), 5U + 41U);
    EXPECT_EQ(std::ranges::count(sleeps, nanoseconds(milliseconds(250))), 41);
    // The failure is reported through the result alone: neither a success message nor an error
    // event follows.
    EXPECT_EQ(events, (std::vector<std::string>{"Resetting core...", "Resetting core..."}));
    // After a failed reconnection the old link and device type must not remain, or callers would
    // take the model for connected.
    EXPECT_EQ(model->getCurrentDataLink(), nullptr);
    EXPECT_FALSE(model->getDeviceType().has_value());
}

TEST_F(Pex1280TriggersSim, ACameraSilentPastTheDeadlineLeavesTheModelDisconnected) {
    ASSERT_TRUE(model->createConnectionStateTransaction().connectQdj({"cam", 1}).isOk());
    // The trigger's wait is answered, then no identification; one silent attempt, and the pause after it ends
    // past the deadline.
    sim.call({{"cmd", "add_fault"}, {"kind", "silence"}, {"count", 100}, {"address", 0x0}});
    // Sleeps are recorded as requested, but a retry pause moves the clock by 11 s. The five-second
    // pause passes normally, the one attempt is made, and the clock is then beyond the ten-second
    // window.
    model->setSleeper([this](const nanoseconds& d) {
        sleeps.push_back(d);
        clock += d == milliseconds(250) ? seconds(11) : d;
    });
    EXPECT_EQ(describe(model->resetCore(controller())),
              "Reset failed! / Unable to reconnect to PEX1280 after reset.");
    EXPECT_EQ(qdj.calls.size(), 1U + 1U);
    EXPECT_EQ(sleeps, (std::vector<nanoseconds>{seconds(5), milliseconds(250)}));
    EXPECT_EQ(model->getCurrentDataLink(), nullptr);
    EXPECT_FALSE(model->getDeviceType().has_value());
}

TEST_F(Pex1280TriggersSim, AdminModeNeedsTheRightPasswordAndKeepsTheLink) {
    ASSERT_TRUE(connect().isOk());
    // Kept to show later that entering admin mode, or failing to, leaves the same link object in
    // place and does not reconnect.
    const auto link = model->getCurrentDataLink();

    // A malformed password writes nothing, and makes no task.
    clearTranscript();
    // The format is checked before the task is created, so even the progress list stays empty. One
    // uppercase digit is enough to be refused.
    EXPECT_EQ(describe(model->setAdminMode(PASSWORD.substr(0, 127) + "A", controller())),
              "Invalid admin password! / expected lowercase hexadecimal characters");
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(events.empty());

    // A wrong one is written and refused by the camera.
    const auto wrong = PASSWORD.substr(0, 127) + "1";
    EXPECT_EQ(describe(model->setAdminMode(wrong, controller())),
              "Setting admin mode failed! / Device did not enter admin mode.");
    EXPECT_EQ(events, (std::vector<std::string>{"Setting admin mode...", "error Setting admin mode failed!"}));
    EXPECT_EQ(model->getDeviceType(), DevicesPex1280::MAIN_USER);
    EXPECT_EQ(model->getCurrentDataLink(), link);

    clearTranscript();
    ASSERT_TRUE(model->setAdminMode(PASSWORD, controller()).isOk());
    // The characters in one frame, the admin entry, its wait, the check, the refreshed STATUS: no identification.
    EXPECT_EQ(requests(), (std::vector<Request>{{WRITE, 0x10, 128}, {WRITE, 0x4, 4}, {READ, 0x8, 4},
                                                {READ, 0x8, 4}, {READ, 0x8, 4}}));
    EXPECT_EQ(writes().at(0).second, std::vector<std::uint8_t>(PASSWORD.begin(), PASSWORD.end()));
    // The admin entry is the word of reset trigger item 5, but it is followed by a status check
    // instead of a reconnection.
    EXPECT_EQ(writes().at(1).second, word(0x80000000));
    EXPECT_EQ(model->getDeviceType(), DevicesPex1280::MAIN_ADMIN);
    EXPECT_EQ(model->getCurrentDataLink(), link);
    EXPECT_EQ(role(), LoginRole::Item::ADMIN);
    // The accessible memory has to change along with the device type. As the link stays, the model
    // must replace the memory space itself.
    EXPECT_EQ(model->getDeviceInterfacePex1280()->getMemorySpace().getMemoryDescriptors(),
              core::connection::MemorySpacePex1280::getDeviceSpace(DevicesPex1280::MAIN_ADMIN).getMemoryDescriptors());

    // Already admin: the password is still checked, then nothing is written.
    clearTranscript();
    EXPECT_TRUE(model->setAdminMode(wrong, controller()).isOk());
    EXPECT_EQ(describe(model->setAdminMode("", controller())), "Invalid admin password! / size: 0 expected: 128");
    EXPECT_TRUE(writes().empty());

    // A software reset drops the admin login.
    ASSERT_TRUE(model->resetCore(controller()).isOk());
    EXPECT_EQ(model->getDeviceType(), DevicesPex1280::MAIN_USER);
    EXPECT_EQ(role(), LoginRole::Item::USER);
}

TEST_F(Pex1280TriggersSim, AFailedStepOfTheAdminEntryIsAlsoSentOnItsTask) {
    ASSERT_TRUE(connect().isOk());
    // The fault hits the password write, the first step, so the device never gets the admin entry.
    sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"status", 4}, {"address", 0x10}});
    const auto failed = model->setAdminMode(PASSWORD, controller());
    // The device's error comes back with its own info object, and the task shows the same general
    // message that the caller receives.
    EXPECT_EQ(failed.getSpecificInfo(), &core::connection::INFO_ACCESS_DENIED) << describe(failed);
    EXPECT_EQ(events, (std::vector<std::string>{"Setting admin mode...", "error " + failed.getGeneralErrorMessage()}));
    EXPECT_EQ(model->getDeviceType(), DevicesPex1280::MAIN_USER);
}

TEST_F(Pex1280TriggersSim, ThePasswordNeverReachesTheLog) {
    // Connecting happens before the sink exists and before the channels are opened, so the frames
    // collected below come from setAdminMode alone.
    ASSERT_TRUE(connect().isOk());
    testsupport::RecordingLogSink sink;
    logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::severityLevel::INFO);
    logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), logging::severityLevel::INFO);
    ASSERT_TRUE(model->setAdminMode(PASSWORD, controller()).isOk());
    logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
    logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), logging::SEVERITY_NONE);
    std::vector<std::string> sent;
    for (const auto& line : sink.lines()) {
        if (line.find(" sending: ") != std::string::npos) {
            // The marker " sending: " is ten characters long; what remains is the frame as hex
            // bytes.
            sent.push_back(line.substr(line.find(" sending: ") + 10));
        }
        // The password repeats its first 16 characters, so this also catches a line that holds
        // only a longer piece of it as plain text.
        EXPECT_EQ(line.find(PASSWORD.substr(0, 16)), std::string::npos) << line;
        // "0123" as the frame's hex bytes.
        EXPECT_EQ(line.find("0x30 0x31 0x32 0x33"), std::string::npos) << line;
    }
    // Sync, packet id, command, address, length; then 128 payload bytes and the checksum masked.
    ASSERT_EQ(sent.size(), 5U);
    std::string masked;
    for (int i = 0; i < 129; ++i) {
        masked += " 0x**";
    }
    // Sync and packet id are left out of the search, as the id depends on earlier traffic. Address
    // 0x10 and length 0x80, which is 128, stay readable; only what follows is masked.
    EXPECT_NE(sent[0].find("0x81 0x10 0x00 0x00 0x00 0x80" + masked), std::string::npos) << sent[0];
    EXPECT_NE(sent[1].find("0x81 0x04 0x00 0x00 0x00 0x04 0x00 0x00 0x00 0x80"), std::string::npos) << sent[1];
    // Masking must be limited to the password write; the other frames stay fully readable in the
    // log.
    for (std::size_t i = 1; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].find("0x**"), std::string::npos) << sent[i];
    }
}

// A plug-in whose links are scripted; none left: refused.
class ScriptedQdjPlugin : public core::connection::IQdjPlugin {
public:
    // The device and the other arguments are ignored: each call hands out the next queued link and
    // removes it. With one link queued, the first connection succeeds and every attempt after a
    // reset is refused.
    core::ValueResult<std::shared_ptr<core::connection::IDataLinkInterface>> connect(const core::connection::QdjDevice&,
                                                                                     core::Size,
                                                                                     unsigned) override {
        if (links.empty()) {
            return core::ValueResult<std::shared_ptr<core::connection::IDataLinkInterface>>::createError("No camera");
        }
        auto link = links.front();
        links.pop_front();
        return std::shared_ptr<core::connection::IDataLinkInterface>(link);
    }

    std::deque<std::shared_ptr<testsupport::ScriptedStreamDataLink>> links;
};

TEST(Pex1280ResetStream, AStreamThatCannotBeStoppedIsLoggedAndTheResetGoesOn) {
    logging::initLogging(nullptr);
    testsupport::RecordingLogSink sink;
    logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), logging::severityLevel::FATAL);
    ScriptedQdjPlugin plugin;
    const auto model =
        PropertiesPex1280::createInstance(0, std::make_shared<testsupport::SettableMainThreadIndicator>(), &plugin);
    auto clock = std::chrono::steady_clock::now();
    // Sleeps move the clock, so the ten seconds of refused reconnection attempts pass at once.
    model->setSleeper([&clock](const nanoseconds& d) { clock += d; });
    model->setClock([&clock] { return clock; });
    const auto link = std::make_shared<testsupport::ScriptedStreamDataLink>();
    plugin.links.push_back(link);
    // Packet ids start at 1 and rise by one with each request, over the whole life of the link.
    // Each scripted response repeats the id of its request, so the steps must stay in this order.
    std::uint8_t id = 0;
    link->expectRequest(TCSIPacket::createReadRequest(++id, 0x0, 4).getPacketData());
    link->respond(TCSIPacket::createOkResponse(id, 0x0, word(0x06480657)).getPacketData());
    link->expectRequest(TCSIPacket::createReadRequest(++id, 0x8, 4).getPacketData());
    link->respond(TCSIPacket::createOkResponse(id, 0x8, word(0)).getPacketData());
    ASSERT_TRUE(model->createConnectionStateTransaction().connectQdj({"cam", 1}).isOk());

    const auto stream = link->getOrCreateStream().getValue();
    // The stream has to be running, otherwise the reset would have nothing to stop and the
    // scripted failure would not come up.
    ASSERT_TRUE(stream->startStream(core::ImageData::Type::PRE_IGC).isOk());
    std::static_pointer_cast<testsupport::RecordingStream>(stream)->setStopResult(
        core::VoidResult::createError("Stream stuck", "scripted"));
    // Set up only now, after connecting: the reset word and one status poll, both still expected
    // on the old link although stopping the stream fails.
    link->expectRequest(TCSIPacket::createWriteRequest(++id, 0x4, word(1)).getPacketData());
    link->respond(TCSIPacket::createOkResponse(id, 0x4, {}).getPacketData());
    link->expectRequest(TCSIPacket::createReadRequest(++id, 0x8, 4).getPacketData());
    link->respond(TCSIPacket::createOkResponse(id, 0x8, word(0)).getPacketData());
    const auto result = model->resetCore(core::ProgressController());
    // No camera comes back through the plug-in.
    EXPECT_EQ(describe(result), "Reset failed! / Unable to reconnect to PEX1280 after reset.");
    // No step is left over, which proves that the reset word was sent and the status polled after
    // the failed stop.
    EXPECT_EQ(link->getPendingSteps(), 0U);
    EXPECT_EQ(sink.count("[CORE_PROPERTIES][FATAL] Failed to stop stream while running reset trigger! error - "
                         "Stream stuck"),
              1U);
}

TEST_F(Pex1280TriggersSim, SavingAGroupWritesItsMaskThenWaitsForItsDirtyBit) {
    ASSERT_TRUE(connect().isOk());
    // Every other bit stays set: only the group's own bit counts.
    sim.call({{"cmd", "stick_dirty"}, {"bits", 0xFFFFFFFF}});
    for (int item = 0; item <= 10; ++item) {
        // Leaves every bit stuck except the group's own. For item 1 the stuck bits are 0xFFFFFFFD
        // and the mask written is 2, so one read must be enough; a wait on the whole register
        // would never finish.
        sim.call({{"cmd", "stick_dirty"}, {"bits", 0xFFFFFFFFU & ~(1U << item)}});
        clearTranscript();
        sleeps.clear();
        ASSERT_TRUE(save(static_cast<PersistenceGroup::Item>(item)).isOk()) << item;
        EXPECT_EQ(requests(), (std::vector<Request>{{WRITE, 0xB04, 4}, {READ, 0xB00, 4}})) << item;
        EXPECT_EQ(writes().at(0).second, word(1U << item)) << item;
        EXPECT_TRUE(sleeps.empty());
    }
    // ALL needs every bit clear; the same group saved again is written again.
    sim.call({{"cmd", "stick_dirty"}, {"bits", 0}});
    // The first save finds the flags still set in two reads and is done at the third, with two
    // pauses. The second needs a single read, as the setting has been used up by then.
    sim.call({{"cmd", "set_save_reads"}, {"reads", 2}});
    clearTranscript();
    ASSERT_TRUE(save(PersistenceGroup::Item::ALL).isOk());
    // The value equals the one just written, yet it must go out again: this property is a command,
    // not a state that can be skipped when unchanged.
    ASSERT_TRUE(save(PersistenceGroup::Item::ALL).isOk());
    const Request write{WRITE, 0xB04, 4};
    const Request read{READ, 0xB00, 4};
    EXPECT_EQ(requests(), (std::vector<Request>{write, read, read, read, write, read}));
    EXPECT_EQ(writes(), (Writes{{0xB04, word(0xFFFFFFFF)}, {0xB04, word(0xFFFFFFFF)}}));
    EXPECT_EQ(sleeps, (std::vector<nanoseconds>{milliseconds(100), milliseconds(100)}));
}

TEST_F(Pex1280TriggersSim, AGroupThatStaysDirtyTimesOutAndDeviceErrorsPassUnchanged) {
    ASSERT_TRUE(connect().isOk());
    // Bit 1 is the one that VIDEO waits for, so this group never becomes clean.
    sim.call({{"cmd", "stick_dirty"}, {"bits", 0x2}});
    recordSleepsOnly();
    model->setClock([this] { return clock += milliseconds(700); });
    clearTranscript();
    EXPECT_EQ(describe(save(PersistenceGroup::Item::VIDEO)), "Group save unfinished! / timedout: 10500[ms]");
    // The same sum as for a trigger: one write and 14 polls at steps of 700 ms before the look at
    // 10.5 s.
    EXPECT_EQ(requests().size(), 1U + 14U);

    // First the write of the mask fails, then the poll of the dirty flags; the caller has to see
    // the device's own error in both cases.
    for (const std::uint32_t address : {0xB04U, 0xB00U}) {
        sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"status", 4}, {"address", address}});
        const auto failed = save(PersistenceGroup::Item::VIDEO);
        EXPECT_EQ(failed.getSpecificInfo(), &core::connection::INFO_ACCESS_DENIED) << address;
    }
}

TEST_F(Pex1280TriggersSim, TheDirtyFlagsAreReadOnlyAndReadAtEveryRefresh) {
    {
        // The block ends this transaction before the model connects.
        const auto t = model->createPropertiesTransaction();
        EXPECT_FALSE(t.isPropertyWritable(L::GROUP_SAVE_TRIGGER));
        clearTranscript();
        EXPECT_FALSE(t.setValue<PersistenceGroup::Item>(L::GROUP_SAVE_TRIGGER, PersistenceGroup::Item::VIDEO).isOk());
        EXPECT_TRUE(requests().empty()) << "no device access without a connection";
    }
    ASSERT_TRUE(connect().isOk());
    EXPECT_TRUE(model->getAlwaysRefreshedPropertyIds().contains(L::GROUP_DIRTY_FLAGS));
    {
        const auto t = model->createPropertiesTransaction();
        EXPECT_TRUE(t.isPropertyReadable(L::GROUP_DIRTY_FLAGS));
        EXPECT_FALSE(t.isPropertyWritable(L::GROUP_DIRTY_FLAGS));
        EXPECT_FALSE(t.isPropertyReadable(L::GROUP_SAVE_TRIGGER));
        EXPECT_TRUE(t.isPropertyWritable(L::GROUP_SAVE_TRIGGER));
        // A value outside the known groups is refused even though the property itself is writable.
        EXPECT_FALSE(t.setValue<PersistenceGroup::Item>(L::GROUP_SAVE_TRIGGER, static_cast<PersistenceGroup::Item>(12))
                         .isOk());
    }
    clearTranscript();
    // Two different values, bits 1 and 4 and then bit 10, so a result kept from the first refresh
    // would show up in the second.
    for (const std::uint32_t flags : {0x12U, 0x400U}) {
        sim.call({{"cmd", "write_memory"}, {"address", 0xB00}, {"data", hexOf(word(flags))}});
        // refreshProperties takes the optional itself, so the test checks that it still holds a
        // transaction before reading through it.
        std::optional<core::Properties::PropertiesTransaction> t = model->createPropertiesTransaction();
        model->refreshProperties({L::GROUP_DIRTY_FLAGS}, t);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->getValue<unsigned int>(L::GROUP_DIRTY_FLAGS), core::ValueResult<unsigned int>(flags));
    }
    // One device read for each refresh: the flags change on the camera's side, so a stored value
    // must not stand in for them.
    EXPECT_EQ(std::ranges::count(requests(), Request{READ, 0xB00, 4}), 2);
}

} // namespace
