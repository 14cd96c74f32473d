// Switching the simulated camera of either first-family model to another preset; the presets' identities stand in as fixed identity properties.

#include "connection/datalinkuart.h"
#include "connection/tcsipacket.h"
#include "devices/propertyidlist.h"
#include "kor640simtesting.h"
#include "kormodeltest.h"
#include "properties/logging.h"
#include "properties/progress.h"
#include "support/camerasimulator.h"
#include "support/kor640link.h"
#include "support/simulatorlink.h"

#include <gtest/gtest.h>

namespace ZAST_UNITY_ID {

using core::PresetId;
using core::ValueResult;
using core::connection::TCSIPacket;
using kor640sim::Request;
using L = core::PropertyIdList;

// With the variant and version fixed, the identities in this test differ only in what the caller
// passes.
PresetId preset(core::Lens::Item lens, core::Range::Item range) {
    PresetId id;
    id.lens = lens;
    id.lensVariant = core::LensVariant::Item::A;
    id.presetVersion = core::PresetVersion::Item::PRESET_VERSION_WITH_ONUC;
    id.range = range;
    return id;
}

// Registered in this order, FIRST has index 0 and SECOND index 1. They share the lens, so the
// range alone decides between them.
const PresetId FIRST = preset(core::Lens::Item::KOR_25, core::Range::Item::HIGH_GAIN);
const PresetId SECOND = preset(core::Lens::Item::KOR_25, core::Range::Item::LOW_GAIN);

// Drives setLensRangeCurrent() against a simulator that carries out the switch. Each test hands
// over a progress controller of the fixture's own notifier, whose task names and errors are
// gathered in events. Afterwards the simulator's transcript and memory tell which registers were
// written and what the camera made of them.
template <typename N>
class Kor640PresetSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        link = testsupport::openSimulatorLink(sim);
        ASSERT_NE(link, nullptr);
        // Replaces real waiting with a counter: tests don't lose time, and they can tell whether
        // the model wanted to wait.
        model->setSleeper([this](const std::chrono::nanoseconds&) { ++sleeps; });
        // Task names and errors go into the same list, so their order can be checked too.
        notifier->unboundTaskCreatedSignal.connect([this](const std::string& name, bool) { events.push_back(name); });
        notifier->errorMessageSignal.connect([this](const std::string& text) { events.push_back("error " + text); });
        // Also installs the link, since addPresets() ends with enter(); the model can't reach the
        // simulator before this line.
        addPresets({FIRST, SECOND});
    }
    // Knows only admin and user: every type but MAIN_ADMIN gets the status value 0x08.
    void enter(const core::DeviceType& type) {
        sim.call({{"cmd", "set_status"}, {"value", type == N::Devices::MAIN_ADMIN ? 0x10 : 0x08}});
        testsupport::installKorLink(*model, link, type);
    }
    // Identity properties of fixed values under the first preset slots, handed to the lens ranges.
    void addPresets(const std::vector<PresetId>& identities) {
        std::vector<std::shared_ptr<core::PropertyAdapterValue<PresetId>>> adapters;
        for (std::size_t i = 0; i < identities.size(); ++i) {
            // The lambda needs a copy of its own, as it is called long after this loop has ended.
            const auto identity = identities[i];
            // Returns its identity without asking the device, so the presets stay the same
            // whatever the simulator's memory holds at 0x100.
            auto adapter = std::make_shared<core::PropertyAdapterValueDeviceSimple<PresetId>>(
                L::PRESET_IDS[i], identityStatus(),
                core::Properties::AdapterTaskCreator(model->getSelfReference()),
                core::connection::AddressRanges(core::connection::AddressRange{0x100, 0x103}),
                [identity](core::connection::IDeviceInterface*) { return ValueResult<PresetId>(identity); }, nullptr,
                nullptr);
            model->addValueAdapter(N::Model::createPresetIdValueAdapter(L::PRESET_IDS[i]), adapter);
            adapters.push_back(adapter);
        }
        // Handed over only when all slots are filled; an identity's place in the list is the index
        // written when it is selected.
        model->onPresetAdaptersChanged(adapters);
        enter(N::Devices::MAIN_ADMIN);
        enter(N::Devices::MAIN_USER);
    }
    static core::PropertyAdapterBase::StatusFunction identityStatus() {
        return N::Model::createStatusFunction(1, 3, 0, 0);
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> writes() { return kor640sim::writesOf(sim); }
    core::ProgressController controller() { return notifier->getOrCreateProgressController(); }
    // After a switch the camera changes the active index by itself. The refresh lets the model
    // notice this; the range is then read in the same transaction.
    core::OptionalResult<PresetId> activeAfterRefresh() {
        std::optional<core::Properties::PropertiesTransaction> t = model->createPropertiesTransaction();
        model->refreshProperties({L::ACTIVE_LENS_RANGE}, t);
        return t->template getValue<PresetId>(L::ACTIVE_LENS_RANGE);
    }

    testsupport::CameraSimulator sim{N::PROFILE};
    std::shared_ptr<core::connection::DataLinkUart> link;
    std::shared_ptr<typename N::Model> model = N::create();
    std::shared_ptr<core::ProgressNotifier> notifier = core::ProgressNotifier::createProgressNotifier();
    std::vector<std::string> events;
    // Counts the calls of the sleeper set in SetUp.
    int sleeps = 0;
};

using Write = std::pair<std::uint32_t, std::vector<std::uint8_t>>;

TYPED_TEST_SUITE(Kor640PresetSwitch, kortest::Models, kortest::ModelNames);

TYPED_TEST(Kor640PresetSwitch, SelectingTheOtherIdentityWritesItsIndexAndFiresThePresetTrigger) {
    // The simulator starts with active index 0. The check also loads the active range, so the
    // switch starts from a known state.
    ASSERT_EQ(this->activeAfterRefresh(), core::OptionalResult<PresetId>(FIRST));
    this->clearTranscript();
    ASSERT_TRUE(this->model->setLensRangeCurrent(SECOND, this->controller()).isOk());
    // The order is essential: the trigger at 0x4 makes the camera take over the index it finds at
    // 0xA00, so the index has to be there first.
    EXPECT_EQ(this->writes(), (std::vector<Write>{{0xA00, {1, 0, 0, 0}}, {0x4, {0x10, 0, 0, 0}}}));
    EXPECT_EQ(this->events, std::vector<std::string>{"Set preset"});
    // The camera has copied the selected index to the register of the active one, which shows that
    // the trigger had its effect and was not merely sent.
    EXPECT_EQ(kor640sim::storedBytes(this->sim, 0xA04, 4), (std::vector<std::uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(this->activeAfterRefresh(), core::OptionalResult<PresetId>(SECOND));

    // The active one again: nothing is written and nothing fired, for either form.
    this->clearTranscript();
    // Asks for the preset that is already active, first by identity and then by its index 1. Both
    // succeed without a write, so repeating a selection does not start another switch.
    ASSERT_TRUE(this->model->setLensRangeCurrent(SECOND, this->controller()).isOk());
    ASSERT_TRUE(this->model->setLensRangeCurrent(1U, this->controller()).isOk());
    EXPECT_TRUE(this->writes().empty());
}

TYPED_TEST(Kor640PresetSwitch, ARefusedSelectionWritesNothingAndTellsTheStep) {
    // The call is stored rather than its result, so it runs inside the loop after the events and
    // the transcript have been cleared.
    struct Case {
        std::function<core::VoidResult()> select;
        std::string text;
    };
    // An undefined lens or range gets its own message. The third identity is fully defined but
    // belongs to no preset, and 256 is one above the largest index.
    const Case cases[] = {
        {[&] { return this->model->setLensRangeCurrent(preset(core::Lens::Item::NOT_DEFINED, core::Range::Item::HIGH_GAIN),
                                                 this->controller()); },
         "Lens not defined!"},
        {[&] { return this->model->setLensRangeCurrent(preset(core::Lens::Item::KOR_25, core::Range::Item::NOT_DEFINED),
                                                 this->controller()); },
         "Range not defined!"},
        {[&] { return this->model->setLensRangeCurrent(preset(core::Lens::Item::KOR_14, core::Range::Item::HIGH_GAIN),
                                                 this->controller()); },
         "Invalid lens range combination!"},
        {[&] { return this->model->setLensRangeCurrent(256U, this->controller()); }, "Value out of range!"},
    };
    for (const auto& c : cases) {
        this->events.clear();
        this->clearTranscript();
        const auto result = c.select();
        EXPECT_EQ(result.getGeneralErrorMessage(), c.text);
        // A refusal still counts as a step of its own: the task is announced first, then the error
        // is reported with the same general message that the caller gets.
        EXPECT_EQ(this->events, (std::vector<std::string>{"Set preset", "error " + c.text}));
        EXPECT_TRUE(this->writes().empty()) << c.text;
    }
    // The detail with the limits is found only in the returned result; the reported event carries
    // the general message alone.
    EXPECT_EQ(this->model->setLensRangeCurrent(256U, this->controller()).getDetailErrorMessage(), "value: 256 min: 0 max: 255");
}

TYPED_TEST(Kor640PresetSwitch, TheIndexFormTakesAnyIndexAndAFailedTriggerLeavesItWritten) {
    // The camera decides on an index without preset.
    ASSERT_TRUE(this->model->setLensRangeCurrent(255U, this->controller()).isOk());
    // Only two presets exist, yet 255 is within the range of the register and is passed on. The
    // simulator accepts it and makes it active.
    EXPECT_EQ(kor640sim::storedBytes(this->sim, 0xA04, 4), (std::vector<std::uint8_t>{0xFF, 0, 0, 0}));

    // The fault is tied to address 0x4, so the index still gets through to 0xA00 and only the
    // trigger after it fails.
    this->sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"status", 4}, {"address", 0x4}});
    this->events.clear();
    const auto failed = this->model->setLensRangeCurrent(1U, this->controller());
    EXPECT_FALSE(failed.isOk());
    EXPECT_EQ(this->events, (std::vector<std::string>{"Set preset", "error " + failed.getGeneralErrorMessage()}));
    // The index is not taken back after the failure. Selected and active index now differ, 1
    // against 255, and a caller has to expect this state.
    EXPECT_EQ(kor640sim::storedBytes(this->sim, 0xA00, 4), (std::vector<std::uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(kor640sim::storedBytes(this->sim, 0xA04, 4), (std::vector<std::uint8_t>{0xFF, 0, 0, 0}));
    // Neither the successful switch nor the failed one called the sleeper.
    EXPECT_EQ(this->sleeps, 0);
}

} // namespace
