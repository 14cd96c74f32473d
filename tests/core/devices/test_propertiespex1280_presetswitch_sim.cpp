// Switching a simulated second-family camera to another preset, by identity and by index.

#include "connection/tcsipacket.h"
#include "devices/propertiespex1280.h"
#include "devices/propertiespex1280files.h"
#include "devices/propertyidlist.h"
#include "kor640simtesting.h"
#include "properties/logging.h"
#include "properties/progress.h"
#include "support/camerasimulator.h"
#include "support/simulatorlink.h"
#include "support/testhub.h"

#include <gtest/gtest.h>

#include <functional>

namespace ZAST_UNITY_ID {

using core::PresetId;
using core::connection::TCSIPacket;
using L = core::PropertyIdList;
using Writes = std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>;

// Stored in slot 0 by the setup and active when a test begins; SECOND goes into slot 1.
const PresetId FIRST{core::Lens::Item::PEX_35, core::LensVariant::Item::B,
                     core::PresetVersion::Item::PRESET_VERSION_WITH_SNUC, core::Range::Item::R1};
// Only the range differs.
const PresetId SECOND{core::Lens::Item::PEX_35, core::LensVariant::Item::B,
                      core::PresetVersion::Item::PRESET_VERSION_WITH_SNUC, core::Range::Item::R2};
// The word 8 with its low byte first, so bit 3. The tests expect it at address 0x4 as the last
// write of a successful switch.
const std::vector<std::uint8_t> PRESET_TRIGGER{0x08, 0, 0, 0};

std::string describe(const core::Result& r) { return r.getGeneralErrorMessage() + " / " + r.getDetailErrorMessage(); }

// Two slots in the camera's file store, both available, the first one active.
class Pex1280PresetSwitch : public ::testing::Test {
protected:
    // The order counts: sleeper, clock and signal handlers are in place before the connection, the
    // preset documents are written over that connection, and the words that choose between them
    // are set after it. The closing refresh loads the active preset into the model's cache, the
    // state from which the tests start.
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        // Waiting costs no real time: a sleep adds its length to clock, and the model takes its
        // time from the same member, so it still sees time pass while it waits.
        model->setSleeper([this](const std::chrono::nanoseconds& d) { clock += d; });
        model->setClock([this] { return clock; });
        notifier->unboundTaskCreatedSignal.connect([this](const std::string& name, bool) { events.push_back(name); });
        notifier->errorMessageSignal.connect([this](const std::string& text) { events.push_back("error " + text); });
        // The top bit of the status word is the one that makes the login role ADMIN.
        sim.call({{"cmd", "set_status"}, {"value", 0x80000000U}});
        // The article number gives the focus token of new preset documents.
        const std::string article = "PEX-RAD-50-H25-30";
        // The text has 17 characters, so 15 zeros follow it in the 32-byte field.
        std::vector<std::uint8_t> field(32, 0);
        std::copy(article.begin(), article.end(), field.begin());
        sim.call({{"cmd", "write_memory"}, {"address", 0x130}, {"data", testsupport::simulatorHex(field)}});
        const auto connected = model->createConnectionStateTransaction().connectUart(
            testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600, core::ProgressTask());
        ASSERT_TRUE(connected.isOk()) << describe(connected);
        ASSERT_TRUE(core::writePexPresetId(model->getDeviceInterface(), 0, FIRST).isOk());
        ASSERT_TRUE(core::writePexPresetId(model->getDeviceInterface(), 1, SECOND).isOk());
        // 0x900 holds one bit for each slot, so 0b11 offers slots 0 and 1. 0x904 holds the index
        // of the active slot, and 0x90C the index that the next trigger will take.
        setWord(0x900, 0b11);
        setWord(0x904, 0);
        setWord(0x90C, 0);
        ASSERT_EQ(activeAfterRefresh(), core::OptionalResult<PresetId>(FIRST));
        // Drops the requests made by the setup, so writes() shows only what a test itself causes.
        clearTranscript();
    }
    // Stores the word in the simulator directly, low byte first: 0b101 becomes 5, 0, 0, 0. The
    // model is not told, so a value it has cached stays old until a refresh.
    void setWord(std::uint32_t address, std::uint32_t value) {
        const std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                              static_cast<std::uint8_t>(value >> 16),
                                              static_cast<std::uint8_t>(value >> 24)};
        sim.call({{"cmd", "write_memory"}, {"address", address}, {"data", testsupport::simulatorHex(bytes)}});
    }
    std::uint32_t cameraWord(std::uint32_t address) {
        const auto b =
            testsupport::fromSimulatorHex(sim.call({{"cmd", "read_memory"}, {"address", address}, {"size", 4}}));
        // The top byte is widened to unsigned before its shift; as a promoted int, a byte of 0x80
        // or more would be moved into the sign bit.
        return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    }
    core::OptionalResult<PresetId> activeAfterRefresh() {
        std::optional<core::Properties::PropertiesTransaction> t = model->createPropertiesTransaction();
        model->refreshProperties({L::ACTIVE_LENS_RANGE}, t);
        return t->getValue<PresetId>(L::ACTIVE_LENS_RANGE);
    }
    // The camera's words behind the model's back, then read again.
    void reread(std::initializer_list<core::PropertyId> ids) {
        // The values are dropped before the refresh, so what the model holds afterwards, a value
        // or a read error, comes from the camera's present state.
        std::optional<core::Properties::PropertiesTransaction> t = model->createPropertiesTransaction();
        for (const auto id : ids) {
            t->resetValue(id);
        }
        model->refreshProperties(ids, t);
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    Writes writes() { return kor640sim::writesOf(sim); }
    core::ProgressController controller() { return notifier->getOrCreateProgressController(); }

    // Declared before the model, so it exists when the model connects and is destroyed after the
    // fixture has let go of the model.
    testsupport::CameraSimulator sim{"pex1280"};
    std::shared_ptr<core::PropertiesPex1280> model = core::PropertiesPex1280::createInstance(
        0, std::make_shared<testsupport::SettableMainThreadIndicator>(), nullptr);
    std::shared_ptr<core::ProgressNotifier> notifier = core::ProgressNotifier::createProgressNotifier();
    // Starts at the real time and then moves only by the lengths passed to the sleeper.
    std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::now();
    std::vector<std::string> events;
};

TEST_F(Pex1280PresetSwitch, AnIdentityDifferingInOneFieldIsWrittenAndTriggered) {
    // The trigger stays active for two status reads; the wait passes them by the injected sleeper.
    sim.call({{"cmd", "set_trigger_busy"}, {"reads", 2}});
    const auto switched = model->setLensRangeCurrent(SECOND, controller());
    ASSERT_TRUE(switched.isOk()) << describe(switched);
    // The index has to be in 0x90C before the trigger fires, because the trigger makes the camera
    // take the slot selected there. SECOND lies in slot 1, hence the word 1.
    EXPECT_EQ(writes(), (Writes{{0x90C, {1, 0, 0, 0}}, {0x4, PRESET_TRIGGER}}));
    EXPECT_EQ(events, std::vector<std::string>{"Set preset"});
    EXPECT_EQ(cameraWord(0x904), 1U);
    // The cached active value stays until a refresh reads the index again.
    EXPECT_EQ(model->createPropertiesTransaction().getValue<PresetId>(L::ACTIVE_LENS_RANGE),
              core::OptionalResult<PresetId>(FIRST));
    EXPECT_EQ(activeAfterRefresh(), core::OptionalResult<PresetId>(SECOND));

    // The active one again: nothing written, nothing fired, no message, for either form.
    clearTranscript();
    events.clear();
    // The refresh above made SECOND the cached active preset, so both forms find nothing to do.
    // Without it the model would still hold FIRST.
    ASSERT_TRUE(model->setLensRangeCurrent(SECOND, controller()).isOk());
    ASSERT_TRUE(model->setLensRangeCurrent(1U, controller()).isOk());
    EXPECT_TRUE(writes().empty());
    // The task is announced even when there is nothing to switch, once for each call.
    EXPECT_EQ(events, (std::vector<std::string>{"Set preset", "Set preset"}));
}

TEST_F(Pex1280PresetSwitch, TheIndexFormSwitchesToAnAvailableIndex) {
    ASSERT_TRUE(model->setLensRangeCurrent(1U, controller()).isOk());
    EXPECT_EQ(writes(), (Writes{{0x90C, {1, 0, 0, 0}}, {0x4, PRESET_TRIGGER}}));
    EXPECT_EQ(activeAfterRefresh(), core::OptionalResult<PresetId>(SECOND));
}

TEST_F(Pex1280PresetSwitch, TheActiveIndexNeedsNoListEvenWhenItsReadWouldFail) {
    // The list word fails for ten reads, so a repeated read would not get through either. Index 0
    // is already active, and the call succeeds without needing the list.
    sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"status", 4}, {"address", 0x900}, {"count", 10}});
    ASSERT_TRUE(model->setLensRangeCurrent(0U, controller()).isOk());
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(events, std::vector<std::string>{"Set preset"});
}

TEST_F(Pex1280PresetSwitch, ARefusedSelectionWritesNothingAndTellsTheTask) {
    PresetId noLens = SECOND;
    noLens.lens = core::Lens::Item::NOT_DEFINED;
    PresetId unknown = SECOND;
    unknown.range = core::Range::Item::R3;
    struct Case {
        std::function<void()> prepare;
        std::function<core::VoidResult()> select;
        std::string expected;
    };
    const Case cases[] = {
        {[] {}, [&] { return model->setLensRangeCurrent(7U, controller()); },
         "Unable to set preset! / preset index: 7 is not available"},
        {[&] {
             // 0b101 offers slots 0 and 2: slot 1 still has its preset document but no longer its
             // availability bit.
             setWord(0x900, 0b101);
             reread({L::AVAILABLE_PRESET_INDEXES});
         },
         [&] { return model->setLensRangeCurrent(1U, controller()); },
         "Unable to set preset! / preset index: 1 is not available"},
        // The list's read error passes unchanged.
        {[&] {
             // The fault must be set before the reread, so that the failed read becomes the cached
             // list value whose error the selection then returns.
             sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"status", 4}, {"address", 0x900}, {"count", 10}});
             reread({L::AVAILABLE_PRESET_INDEXES});
         },
         [&] { return model->setLensRangeCurrent(1U, controller()); }, ""},
        // The identity form asks the selected lens range's adapter.
        {[] {}, [&] { return model->setLensRangeCurrent(noLens, controller()); }, "Lens not defined!"},
        {[] {}, [&] { return model->setLensRangeCurrent(unknown, controller()); }, "Invalid lens range combination!"},
    };
    for (const auto& c : cases) {
        // Puts back the two-slot list, which an earlier case may have changed or turned into an
        // error.
        setWord(0x900, 0b11);
        reread({L::AVAILABLE_PRESET_INDEXES});
        c.prepare();
        clearTranscript();
        events.clear();
        const auto result = c.select();
        // What is left of the ten faults would otherwise break the next case's reread.
        sim.call({{"cmd", "clear_faults"}});
        ASSERT_FALSE(result.isOk()) << c.expected;
        // The form of the expected text picks the check: with a slash both messages must match,
        // without one the general message alone, and an empty text asks for an error other than
        // the index form's own.
        if (c.expected.find(" / ") != std::string::npos) {
            EXPECT_EQ(describe(result), c.expected);
        } else if (!c.expected.empty()) {
            EXPECT_EQ(result.getGeneralErrorMessage(), c.expected);
        } else {
            EXPECT_NE(result.getGeneralErrorMessage(), "Unable to set preset!");
        }
        EXPECT_EQ(events, (std::vector<std::string>{"Set preset", "error " + result.toString()})) << c.expected;
        EXPECT_TRUE(writes().empty()) << c.expected;
        EXPECT_EQ(cameraWord(0x90C), 0U);
    }
}

TEST_F(Pex1280PresetSwitch, AFailedTriggerLeavesTheSelectionWritten) {
    for (const auto& select : std::vector<std::function<core::VoidResult()>>{
             [&] { return model->setLensRangeCurrent(1U, controller()); },
             [&] { return model->setLensRangeCurrent(SECOND, controller()); }}) {
        // The first pass leaves 1 in 0x90C. Without this reset the check for 1 below would prove
        // nothing in the second pass.
        setWord(0x90C, 0);
        reread({L::SELECTED_PRESET_INDEX_CURRENT});
        events.clear();
        // Limited to write commands at 0x4, so the write of the index to 0x90C still goes through.
        sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"status", 4}, {"address", 0x4}, {"command", TCSIPacket::CMD_WRITE}});
        const auto failed = select();
        EXPECT_FALSE(failed.isOk());
        EXPECT_EQ(events, (std::vector<std::string>{"Set preset", "error " + failed.toString()}));
        // The selection is not rolled back: 0x90C keeps the new index while 0x904 shows that the
        // old preset is still active.
        EXPECT_EQ(cameraWord(0x90C), 1U);
        EXPECT_EQ(cameraWord(0x904), 0U);
    }
}

} // namespace
