// Firmware update of a second-family model: update mode, the package upload, the apply and the restart.

#include "connection/filesystemdeviceinterface.h"
#include "connection/resultdeviceinfo.h"
#include "connection/tcsipacket.h"
#include "devices/propertiespex1280.h"
#include "devices/propertiespex1280instances.h"
#include "firmware/firmwareuzast.h"
#include "kor640simtesting.h"
#include "properties/logging.h"
#include "properties/progress.h"
#include "support/fakeplugins.h"
#include "support/pex1280link.h"
#include "support/recordinglogsink.h"
#include "support/scripteddatalink.h"
#include "support/testhub.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ZAST_UNITY_ID {

using core::DevicesPex1280;
using core::PropertiesPex1280;
using core::connection::TCSIPacket;
using kor640sim::Request;
using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using Update = core::UpdateTriggerPex1280::Item;
using Writes = std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>;
using Strings = std::vector<std::string>;

constexpr std::uint8_t READ = TCSIPacket::CMD_READ;
constexpr std::uint8_t WRITE = TCSIPacket::CMD_WRITE;
// The flag sits in the status word at 0x8. Bit 5 is 0x20, so it lies in the first byte of the
// little-endian word, the only byte that statusWord() keeps.
constexpr std::uint32_t UPDATE_MODE = 1U << 5;
// These three texts are compared whole against the task names the model reports, so a change of
// wording in the model has to be repeated here.
const std::string ENTERING = "Entering firmware update mode...";
const std::string UPLOADING =
    "Uploading firmware package, please do not close the application or disconnect the device.";
const std::string APPLYING = "Applying firmware update, please do not close the application or disconnect the device.";

// Lays the value out low byte first, the order of register contents on the wire: 0x105 becomes 05
// 01 00 00. triggerWords() does the reverse.
std::vector<std::uint8_t> word(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Joins the general and the detail message with " / ", so one string comparison checks both and a
// failed expectation prints the whole error.
std::string describe(const core::VoidResult& r) {
    return r.isOk() ? "OK" : r.getGeneralErrorMessage() + " / " + r.getDetailErrorMessage();
}

// Two full frames and a short one.
core::FirmwareUzast package(std::size_t size = 600) {
    // The pattern has a period of 256 bytes while a full frame carries 255, so frames start on
    // different values: byte 0 is 3 and byte 255 is 252 (1788 modulo 256). Swapped or repeated
    // frames therefore show up when the upload is compared. The default 600 bytes split into 255 +
    // 255 + 90.
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return core::FirmwareUzast("PEX1280", core::Version(1, 2, 3), bytes);
}

// The words written to the trigger register, in order.
std::vector<std::uint32_t> triggerWords(const Writes& writes) {
    // Writes to other addresses or of another length are skipped without a failure. The top byte
    // is cast before its shift because a promoted int could otherwise be shifted into its sign
    // bit.
    std::vector<std::uint32_t> words;
    for (const auto& [address, bytes] : writes) {
        if (address == 0x4 && bytes.size() == 4) {
            words.push_back(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
        }
    }
    return words;
}

// Runs the model against the camera simulator with time under the test's control: the model's
// sleeps return at once and move a fake clock, so timeouts of minutes take no real waiting.
// Notifier signals are flattened into strings in the order they arrive, which lets a test compare
// the whole course of an update with one list.
class Pex1280UpdateSim : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        // Each sleep is recorded and moves the clock by the step.
        model->setSleeper([this](const nanoseconds& d) {
            sleeps.push_back(d);
            clock += step;
        });
        // The lambda reads the member at each call, so the model sees every step the sleeper adds.
        // Without this pairing a polling loop would not reach its deadline.
        model->setClock([this] { return clock; });
        // The suffix makes cancellability part of the comparison: the expected lists hold bare
        // names, so a task that became cancellable would fail the test.
        notifier->unboundTaskCreatedSignal.connect([this](const std::string& name, bool flag) {
            events.push_back(name + (flag ? " (cancellable)" : ""));
        });
        // The total goes into the text, so the upload of the default package is recorded as its
        // name followed by " (600)".
        notifier->boundTaskCreatedSignal.connect([this](const std::string& name, int total, bool flag) {
            events.push_back(name + " (" + std::to_string(total) + (flag ? ", cancellable)" : ")"));
        });
        // Advances are kept apart from events, so the expected event lists do not depend on how
        // many steps an upload reports.
        notifier->taskAdvancedSignal.connect([this](int value, const std::string&, const int&, bool) {
            advanced.push_back(value);
        });
        notifier->progressMessageSignal.connect([this](const std::string& text) { events.push_back(text); });
        notifier->errorMessageSignal.connect([this](const std::string& text) { events.push_back("error " + text); });
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a model
        // that failed to connect.
        ASSERT_TRUE(model->createConnectionStateTransaction()
                        .connectUart(testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600,
                                     core::ProgressTask())
                        .isOk());
        // Must come after the connection, whose own requests would otherwise stand at the front of
        // every list that requests() and writes() return.
        clearTranscript();
    }

    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    // Takes the stored value from the simulator instead of asking through the model, so the check
    // does not rest on the code under test. Only the low byte is returned; a test for a flag above
    // bit 7 would need the other three.
    std::uint32_t statusWord() { return kor640sim::storedBytes(sim, 0x8, 4)[0] | 0U; }
    std::vector<Request> requests() { return kor640sim::requestsOf(sim); }
    Writes writes() { return kor640sim::writesOf(sim); }
    core::ProgressController controller() { return notifier->getOrCreateProgressController(); }
    // The simulated camera's copy of the uploaded package.
    std::vector<std::uint8_t> uploaded() {
        return testsupport::fromSimulatorHex(sim.call({{"cmd", "get_file"}, {"path", "/update.uzast"}}));
    }

    // The declaration order matters: the plugin is built on the simulator and the model gets a
    // pointer to the plugin, so each has to exist before the next one.
    testsupport::CameraSimulator sim{"pex1280"};
    testsupport::FakeQdjPlugin qdj{sim};
    std::shared_ptr<PropertiesPex1280> model =
        PropertiesPex1280::createInstance(0, std::make_shared<testsupport::SettableMainThreadIndicator>(), &qdj);
    std::shared_ptr<core::ProgressNotifier> notifier = core::ProgressNotifier::createProgressNotifier();
    std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::now();
    // The time one sleep is worth, whatever duration the model asked for. Tests raise it to cover
    // long waits in few polls: at 5 s a step, 120 s pass in 24 sleeps.
    nanoseconds step = milliseconds(100);
    std::vector<nanoseconds> sleeps;
    Strings events;
    std::vector<int> advanced;
};

TEST_F(Pex1280UpdateSim, AnEmptyPackageFailsWithNothingSent) {
    // The package is checked before update mode is entered, hence the empty transcript. The result
    // carries both messages, while the error signal carries the general one alone.
    const auto result = model->updateFirmware(package(0), controller());
    EXPECT_EQ(describe(result), "Invalid firmware! / PEX1280 .uzast data is missing.");
    EXPECT_EQ(events, (Strings{"error Invalid firmware!"}));
    EXPECT_TRUE(requests().empty());
}

TEST_F(Pex1280UpdateSim, AnUpdateEntersUploadsAppliesLeavesAndReconnectsInUserMode) {
    const auto firmware = package();
    ASSERT_EQ(describe(model->updateFirmware(firmware, controller())), "OK");
    EXPECT_EQ(uploaded(), firmware.getData());

    // A request is compared by command, address and length, without the written value. The three
    // trigger writes thus look alike here, and triggerWords() below tells them apart.
    const Request status{READ, 0x8, 4};
    const Request updateStatus{READ, 0xC, 4};
    const Request trigger{WRITE, 0x4, 4};
    const auto sent = requests();
    // After the enter trigger, the first status read is the trigger's own wait and the second is
    // the poll that already finds the mode bit set. The 13 in the open request is the length of
    // "/update.uzast".
    const std::vector<Request> untilReset{
        trigger, status, status,
        // Open replacing, two full frames and the rest, close.
        {TCSIPacket::CMD_FILE_OPEN, core::connection::tcsifiles::MODE_WRITE, 13}, {TCSIPacket::CMD_FILE_WRITE, 0, 255},
        {TCSIPacket::CMD_FILE_WRITE, 0, 255}, {TCSIPacket::CMD_FILE_WRITE, 0, 90}, {TCSIPacket::CMD_FILE_CLOSE, 0, 0},
        // The status before the trigger, then 1, 1, 4, 4, 5; the trigger's wait and update mode left.
        updateStatus, trigger, updateStatus, updateStatus, updateStatus, updateStatus, updateStatus, status, status,
        // The restart and the identification after it.
        trigger, status, {READ, 0x0, 4}, status};
    // Guards the iterator arithmetic that follows, which would run past the end of a shorter list.
    // Requests after the listed ones are allowed, as the model goes on reading after it has
    // reconnected.
    ASSERT_GE(sent.size(), untilReset.size());
    EXPECT_EQ(std::vector<Request>(sent.begin(), sent.begin() + static_cast<long>(untilReset.size())), untilReset);
    // Enter, apply, restart. There is no 0x80 for leaving: after a successful apply the camera
    // drops update mode by itself and the model only waits for the bit to clear.
    EXPECT_EQ(triggerWords(writes()), (std::vector<std::uint32_t>{0x40, 0x20, 0x1}));

    EXPECT_EQ(events, (Strings{ENTERING, UPLOADING + " (600)", APPLYING, "Firmware update: RUNNING_LOADING",
                               "Firmware update: RUNNING_WRITING", "Restarting updated core...", "Resetting core...",
                               "Successful reset."}));
    // Stops the test before back() is called on an empty vector, which would be undefined
    // behaviour.
    ASSERT_FALSE(advanced.empty());
    EXPECT_EQ(advanced.back(), 600);
    // Four polls of UPDATE_STATUS, then the pause of a serial restart.
    EXPECT_EQ(sleeps, (std::vector<nanoseconds>{milliseconds(100), milliseconds(100), milliseconds(100),
                                                milliseconds(100), seconds(3)}));
    // The restart cuts the connection, so the device type and a present data link show that the
    // model identified the camera again and came back in user mode.
    EXPECT_EQ(model->getDeviceType(), DevicesPex1280::MAIN_USER);
    EXPECT_NE(model->getCurrentDataLink(), nullptr);
    EXPECT_EQ(statusWord() & UPDATE_MODE, 0U);
}

TEST_F(Pex1280UpdateSim, UpdateModeIsPolledEvery100msForTenSeconds) {
    const auto exclusive = model->createConnectionExclusiveTransactionPex1280(false);
    // Three status reads after the trigger ran, the trigger's wait the first, then the bit follows.
    sim.call({{"cmd", "set_update_mode_reads"}, {"reads", 3}});
    ASSERT_EQ(describe(exclusive.activateUpdateTriggerAndWaitTillFinished(Update::ENTER_UPDATE_MODE,
                                                                          core::ProgressTask())),
              "OK");
    // The trigger's wait uses up the first of the three reads. The next two polls still see the
    // old bit and are each followed by a sleep, and the third poll finds it set: one trigger, one
    // wait and three polls.
    EXPECT_EQ(sleeps, std::vector<nanoseconds>(2, milliseconds(100)));
    EXPECT_EQ(requests().size(), 1U + 1U + 3U);

    // With null the mode bit never follows the trigger, so both directions have to run into their
    // deadline.
    sim.call({{"cmd", "set_update_mode_reads"}, {"reads", nullptr}});
    // Leaving comes first because the part above ended with the camera in update mode. For
    // entering, the status is then cleared by hand, since the bit would otherwise still be set and
    // the first poll would succeed.
    for (const auto item : {Update::EXIT_UPDATE_MODE, Update::ENTER_UPDATE_MODE}) {
        const bool entering = item == Update::ENTER_UPDATE_MODE;
        if (entering) {
            sim.call({{"cmd", "set_status"}, {"value", 0}});
        }
        clearTranscript();
        sleeps.clear();
        const auto result = exclusive.activateUpdateTriggerAndWaitTillFinished(item, core::ProgressTask());
        EXPECT_EQ(describe(result), std::string("Firmware update mode change timed out! / Device did not ") +
                                        (entering ? "enter" : "exit") + " update mode within 10 seconds.");
        // Polls at 0, 0.1, ... 10 s; the look at 10.1 s is past the deadline.
        EXPECT_EQ(requests().size(), 1U + 1U + 101U);
        // Every poll is followed by a sleep, the one at exactly 10 s included. That last sleep
        // moves the clock to 10.1 s, where the loop gives up without another read.
        EXPECT_EQ(sleeps.size(), 101U);
        EXPECT_EQ(triggerWords(writes()), (std::vector<std::uint32_t>{entering ? 0x40U : 0x80U}));
    }

    // A failed status read is passed on.
    sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"status", 4}, {"address", 0x8}, {"count", 2}});
    // The mode bit still does not follow here, so without the fault this call would end in the
    // timeout. The specific info shows that the read's own error reaches the caller instead.
    const auto failed = exclusive.activateUpdateTriggerAndWaitTillFinished(Update::ENTER_UPDATE_MODE,
                                                                           core::ProgressTask());
    EXPECT_EQ(failed.getSpecificInfo(), &core::connection::INFO_ACCESS_DENIED) << describe(failed);
}

// APPLY_UPDATE on a camera already in update mode: the simulator's script, the result, the progress messages on
// the task and the trigger words written.
TEST_F(Pex1280UpdateSim, ApplyingFollowsUpdateStatusToAResultOfThisUpdate) {
    // Each step is a pair of status code and number of reads that return it, so {{1, 1}, {5, 1}}
    // answers 1 once and then 5. The initial value is what UPDATE_STATUS holds before the trigger;
    // when it is left out, the simulator keeps its own.
    const auto script = [](json steps, std::optional<std::uint32_t> initial = std::nullopt) {
        json command{{"cmd", "set_update_script"}, {"steps", std::move(steps)}};
        if (initial) {
            command["initial"] = *initial;
        }
        return command;
    };
    // Makes the simulator answer one command on one address with status 4, which the model reports
    // as INFO_ACCESS_DENIED. Other requests still work, so the failure hits just the step a case
    // is about.
    const auto fault = [](std::uint8_t command, std::uint32_t address) {
        return json{{"cmd", "add_fault"}, {"kind", "status"}, {"status", 4}, {"command", command}, {"address", address}};
    };
    const std::string loading = "Firmware update: RUNNING_LOADING";
    const std::string writing = "Firmware update: RUNNING_WRITING";
    // Expected when the status keeps the value read before the trigger. An old 5 or 12 cannot be
    // told from a new one until the code changes, so it is not taken as a result.
    const std::string notStarted = "Firmware update failed! / APPLY_UPDATE did not start within 10 seconds.";
    // The 120 s are counted for one running code, not for the whole update, and the message names
    // the last running code seen.
    const std::string stillRunning = " did not finish within 120 seconds; the update may still be running.";
    const std::vector<std::uint32_t> applied{0x20};
    // Expected when the status before the trigger is unreadable or unlisted: 0x20 is then not
    // sent, so leaving update mode is harmless. Once 0x20 has gone out, a failure is not followed
    // by 0x80, because the camera may still be working.
    const std::vector<std::uint32_t> leftMode{0x80};
    struct Case {
        const char* what;
        std::vector<json> commands;
        // The value of one sleep for this case, which sets how many polls fit into a time limit.
        nanoseconds step;
        // An empty string means the result is checked for INFO_ACCESS_DENIED instead of by its
        // text.
        std::string expected;
        // One message per change of running code, not per poll: the codes 1, 1, 4, 4 give two
        // messages.
        Strings messages;
        std::vector<std::uint32_t> words;
    };
    // A final code counts if it differs from the initial one or follows a running code: 12 then 5
    // is OK, 5 then 5 is not, 5 then 1 then 5 is. The limit is judged after a read: at 5 s a poll,
    // 25 reads of code 3 end at 120 s and the 5 read at 125 s still succeeds, while a 26th read of
    // code 3 at 125 s times out. Four codes of 100 s each pass because every new code restarts the
    // count.
    const Case cases[] = {
        {"two running codes, then OK", {}, milliseconds(100), "OK", {loading, writing}, applied},
        {"the first status unreadable", {fault(READ, 0xC)}, milliseconds(100), "", {}, leftMode},
        {"the first status unlisted", {script({{1, 1}}, 17)}, milliseconds(100),
         "Firmware update failed! / Unknown UPDATE_STATUS value: UNKNOWN (17)", {}, leftMode},
        {"unlisted whatever the low byte", {script({{1, 1}}, 0x105)}, milliseconds(100),
         "Firmware update failed! / Unknown UPDATE_STATUS value: UNKNOWN (261)", {}, leftMode},
        {"the trigger refused", {fault(WRITE, 0x4)}, milliseconds(100),
         "Unable to determine whether APPLY_UPDATE started. / The update trigger failed and the device may still be "
         "applying the update. Write error!",
         {}, applied},
        {"straight to a failure", {script({{12, 1}})}, milliseconds(100),
         "Firmware update failed! / A package member failed its SHA-256 check.", {}, applied},
        {"an OK left from before", {script({{5, 1}}, 5)}, seconds(1), notStarted, {}, applied},
        {"a failure left from before", {script({{12, 1}}, 12)}, seconds(1), notStarted, {}, applied},
        {"a new OK after an old failure", {script({{5, 1}}, 12)}, milliseconds(100), "OK", {}, applied},
        {"the old OK again after a running code", {script({{1, 1}, {5, 1}}, 5)}, milliseconds(100), "OK", {loading},
         applied},
        {"the old failure again after a running code", {script({{4, 1}, {12, 1}}, 12)}, milliseconds(100),
         "Firmware update failed! / A package member failed its SHA-256 check.", {writing}, applied},
        {"an unlisted code while polling", {script({{1, 1}, {42, 1}})}, milliseconds(100),
         "Firmware update failed! / Unknown UPDATE_STATUS value: UNKNOWN (42)", {loading}, applied},
        // Polls 5 s apart: the 26th read of one running code is 125 s after the first.
        {"one running code for 125 s", {script({{3, 26}, {5, 1}})}, seconds(5),
         "Firmware update timed out! / RUNNING_VERIFYING" + stillRunning, {"Firmware update: RUNNING_VERIFYING"},
         applied},
        {"one running code for 120 s", {script({{3, 25}, {5, 1}})}, seconds(5), "OK",
         {"Firmware update: RUNNING_VERIFYING"}, applied},
        {"a new running code every 100 s", {script({{1, 20}, {2, 20}, {3, 20}, {4, 20}, {5, 1}})}, seconds(5), "OK",
         {loading, "Firmware update: RUNNING_VALIDATING", "Firmware update: RUNNING_VERIFYING", writing}, applied},
        {"back to idle after a running code", {script({{1, 1}, {0, 1}})}, seconds(5),
         "Firmware update timed out! / RUNNING_LOADING" + stillRunning, {loading}, applied},
        {"update mode kept after the OK", {json{{"cmd", "set_update_exit_reads"}, {"reads", nullptr}}},
         milliseconds(100), "Firmware update mode change timed out! / Device did not exit update mode within 10 seconds.",
         {loading, writing}, applied},
    };
    for (const auto& c : cases) {
        // The reset comes first so that scripts and faults of the previous case do not carry over,
        // then update mode is set as APPLY_UPDATE expects it, and the case's own commands go last
        // so that they stay in force.
        sim.call({{"cmd", "reset"}});
        sim.call({{"cmd", "set_status"}, {"value", UPDATE_MODE}});
        for (const auto& command : c.commands) {
            sim.call(command);
        }
        clearTranscript();
        step = c.step;
        events.clear();
        const auto exclusive = model->createConnectionExclusiveTransactionPex1280(false);
        auto task = controller().createTaskUnbound(APPLYING, false);
        // Creating the task has just recorded its name. Clearing again leaves only the messages
        // sent while the trigger runs.
        events.clear();
        const auto result = exclusive.activateUpdateTriggerAndWaitTillFinished(Update::APPLY_UPDATE, task);
        if (c.expected.empty()) {
            EXPECT_EQ(result.getSpecificInfo(), &core::connection::INFO_ACCESS_DENIED) << c.what;
        } else {
            EXPECT_EQ(describe(result), c.expected) << c.what;
        }
        EXPECT_EQ(events, c.messages) << c.what;
        EXPECT_EQ(triggerWords(writes()), c.words) << c.what;
        // The camera is out of update mode after an exit trigger or after a complete success. In
        // the other cases, the one where the OK came but the mode stayed included, the bit must
        // still be set.
        const bool left = c.words == leftMode || c.expected == "OK";
        EXPECT_EQ((statusWord() & UPDATE_MODE) == 0, left) << c.what;
    }
}

// Failures of the steps after the transaction opened: each one's task carries it, and nothing after it runs.
TEST_F(Pex1280UpdateSim, AFailedStepIsSentOnItsTaskAndEndsTheUpdate) {
    const json enterTimesOut{{"cmd", "set_update_mode_reads"}, {"reads", nullptr}};
    // The open is still accepted and the first data frame is refused, so the upload fails when its
    // task already exists.
    const json writeRefused{{"cmd", "add_fault"},
                            {"kind", "status"},
                            {"status", 10},
                            {"command", TCSIPacket::CMD_FILE_WRITE}};
    const json applyFails{{"cmd", "set_update_script"}, {"steps", {{1, 1}, {12, 1}}}};
    struct Case {
        const char* what;
        json command;
        Strings events;
        std::vector<std::uint32_t> words;
    };
    // Only the refused upload is followed by the exit trigger 0x80. When entering timed out or the
    // package was refused after APPLY_UPDATE, no further trigger is written.
    const Case cases[] = {
        {"update mode not entered", enterTimesOut, {ENTERING, "error Firmware update mode change timed out!"}, {0x40}},
        {"the upload refused", writeRefused, {ENTERING, UPLOADING + " (600)", "error "}, {0x40, 0x80}},
        {"the camera refuses the package",
         applyFails,
         {ENTERING, UPLOADING + " (600)", APPLYING, "Firmware update: RUNNING_LOADING", "error Firmware update failed!"},
         {0x40, 0x20}},
    };
    for (const auto& c : cases) {
        sim.call({{"cmd", "reset"}});
        sim.call(c.command);
        clearTranscript();
        events.clear();
        const auto result = model->updateFirmware(package(), controller());
        ASSERT_FALSE(result.isOk()) << c.what;
        auto expected = c.events;
        // A bare "error " marks a case whose text comes from the connection layer. It is completed
        // from the returned result, which checks that the task and the caller get the same general
        // message.
        if (expected.back() == "error ") {
            expected.back() += result.getGeneralErrorMessage();
        }
        EXPECT_EQ(events, expected) << c.what;
        EXPECT_EQ(triggerWords(writes()), c.words) << c.what;
        // A failed update does not drop the connection, and the next case relies on that, since
        // the model is not connected again between cases.
        EXPECT_NE(model->getCurrentDataLink(), nullptr) << c.what;
    }
}

// Over a scripted link: the requests of the update one by one, with the answers the simulator cannot give.
class Pex1280UpdateScripted : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        // Here the clock moves by the duration the model asked for, not by a fixed step as in the
        // simulator fixture.
        model->setSleeper([this](const nanoseconds& d) { clock += d; });
        model->setClock([this] { return clock; });
        testsupport::installPex1280Link(*model, link, DevicesPex1280::MAIN_USER);
        model->getDeviceInterfacePex1280()->clearStatusWord();
    }
    // Predicts the model's packet ids: four bits, starting at 1 and going from 15 back to 0.
    // Expected frames contain the id, so the expect helpers have to be called in the exact order
    // in which the model sends its requests.
    std::uint8_t nextId() { return m_id = static_cast<std::uint8_t>((m_id + 1) & 0x0F); }
    // Queues one request and its answer under the same id. The value goes out as a four-byte
    // little-endian word.
    void expectRead(std::uint32_t address, std::uint32_t value) {
        const auto id = nextId();
        link->expectRequest(TCSIPacket::createReadRequest(id, address, 4).getPacketData());
        link->respond(TCSIPacket::createOkResponse(id, address, word(value)).getPacketData());
    }
    void expectRefusedRead(std::uint32_t address) {
        const auto id = nextId();
        link->expectRequest(TCSIPacket::createReadRequest(id, address, 4).getPacketData());
        link->respond(TCSIPacket::createErrorResponse(id, address, TCSIPacket::Status::WRONG_ADDRESS).getPacketData());
    }
    // Scripts the write alone. A status read that follows a trigger has to be queued by the test,
    // as the enter trigger below does with its first read of 0x8.
    void expectTrigger(std::uint32_t value, bool accepted = true) {
        const auto id = nextId();
        link->expectRequest(TCSIPacket::createWriteRequest(id, 0x4, word(value)).getPacketData());
        link->respond(accepted ? TCSIPacket::createOkResponse(id, 0x4, {}).getPacketData()
                               : TCSIPacket::createErrorResponse(id, 0x4, TCSIPacket::Status::WRONG_ADDRESS)
                                     .getPacketData());
    }

    std::shared_ptr<PropertiesPex1280> model = testsupport::createPex1280Model();
    std::shared_ptr<testsupport::ScriptedDataLink> link = std::make_shared<testsupport::ScriptedDataLink>();
    std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::now();

private:
    std::uint8_t m_id = 0;
};

// A running code has been seen when the read fails, so the camera may be in the middle of writing.
// The model reports an unknown outcome and sends nothing more.
TEST_F(Pex1280UpdateScripted, AStatusUnreadableAfterTheTriggerLeavesTheCameraAsItIs) {
    expectRead(0xC, 0);
    expectTrigger(0x20);
    expectRead(0xC, 1);
    expectRefusedRead(0xC);
    const auto exclusive = model->createConnectionExclusiveTransactionPex1280(false);
    const auto result = exclusive.activateUpdateTriggerAndWaitTillFinished(Update::APPLY_UPDATE, core::ProgressTask());
    EXPECT_EQ(describe(result), "Unable to determine firmware update result. / Communication failed after "
                                "APPLY_UPDATE; the update may still be running. Read error!");
    // No exit trigger follows.
    EXPECT_EQ(link->getPendingSteps(), 0U);
    // Counts frames sent on the link, read requests included: the status before the trigger, the
    // trigger and two polls.
    EXPECT_EQ(link->getWrites().size(), 4U);
}

TEST_F(Pex1280UpdateScripted, AFailedUploadReturnsItsErrorAndAFailedExitIsOnlyLogged) {
    testsupport::RecordingLogSink sink;
    // Lets fatal messages of this channel through to the sink; the last line of the test closes
    // the channel again for the tests that follow.
    logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), logging::severityLevel::FATAL);
    // The first status read belongs to the trigger's wait, so its 0 is no failure. The second is
    // the poll that finds update mode entered.
    expectTrigger(0x40);
    expectRead(0x8, 0);
    expectRead(0x8, UPDATE_MODE);
    // The file requests have no helper, so their ids are drawn by hand, at the point where the
    // model would use them.
    const auto open = nextId();
    const std::string path = "/update.uzast";
    link->expectRequest(TCSIPacket::createFileOpenRequest(
                            open, core::connection::tcsifiles::MODE_WRITE,
                            std::vector<std::uint8_t>(path.begin(), path.end()))
                            .getPacketData());
    link->respond(
        TCSIPacket::createOkResponse(open, core::connection::tcsifiles::MODE_WRITE, word(7)).getPacketData());
    // Ten bytes fit into one frame, so a single write request carries the whole package and its
    // refusal ends the upload. No close request is expected before the exit trigger.
    const auto firmware = package(10);
    const auto write = nextId();
    link->expectRequest(TCSIPacket::createFileWriteRequest(write, firmware.getData()).getPacketData());
    link->respond(TCSIPacket::createErrorResponse(write, 0, TCSIPacket::Status::FILE_ERROR).getPacketData());
    // The exit trigger is refused.
    expectTrigger(0x80, false);

    const auto result = model->updateFirmware(firmware, core::ProgressController());
    // No step left over means that the exit trigger was really attempted after the failed write.
    EXPECT_EQ(link->getPendingSteps(), 0U);
    EXPECT_FALSE(result.isOk());
    EXPECT_EQ(describe(result), "Write error! / TCSI response error code: 0x0A - FILE ERROR address: 0x00000000")
        << "the upload's error, not the exit's";
    // The refused exit must not replace the upload's error, so the log is the only place where it
    // shows, and it has to appear there exactly once.
    EXPECT_EQ(sink.count("[CORE_PROPERTIES][FATAL] Failed to exit PEX1280 update mode after setup failure! error - "
                         "Write error!"),
              1U);
    logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), logging::SEVERITY_NONE);
}

} // namespace
