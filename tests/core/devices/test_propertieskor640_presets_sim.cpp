// The preset index registers and the lens ranges of both first-family models over the simulator's pty; the presets'
// identities stand in as two fixed identity properties.

#include "connection/datalinkuart.h"
#include "connection/tcsipacket.h"
#include "devices/propertyidlist.h"
#include "kormodeltest.h"
#include "properties/logging.h"
#include "support/camerasimulator.h"
#include "support/kor640link.h"
#include "support/simulatorlink.h"

#include <gtest/gtest.h>

namespace ZAST_UNITY_ID {

using core::PresetId;
using core::PropertyId;
using core::ValueResult;
using core::VoidResult;
using core::connection::TCSIPacket;
using testsupport::fromSimulatorHex;
using Bytes = std::vector<std::uint8_t>;
using L = core::PropertyIdList;
using Transaction = core::Properties::PropertiesTransaction;

// Keeps both parts of an error in one string, so that a single comparison covers the general
// message and the detail with its numbers.
std::string text(const VoidResult& result) {
    return result.isOk() ? "OK" : result.getGeneralErrorMessage() + " / " + result.getDetailErrorMessage();
}

// Tells three outcomes apart: no value present, a good value, and an error. The error goes through
// the overload above. A good value gives just "value", so this form is meant for checking
// failures.
template <typename T>
std::string text(const core::OptionalResult<T>& value) {
    return !value ? "not loaded" : value->isOk() ? "value" : text(VoidResult::createFromError(*value));
}

// Lens variant and version are the same for every identity built here, so two of them differ only
// in lens and range.
PresetId preset(core::Lens::Item lens, core::Range::Item range) {
    PresetId id;
    id.lens = lens;
    id.lensVariant = core::LensVariant::Item::A;
    id.presetVersion = core::PresetVersion::Item::PRESET_VERSION_WITH_ONUC;
    id.range = range;
    return id;
}

// Runs a model against its own simulator. The parameter N bundles the model class with its device
// types, profile and factory. Tests set the index registers through simulator commands and read
// the derived lens ranges through transactions. A test that needs presets calls addPresets()
// itself; without it the model has none.
template <typename N>
class Kor640Presets : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        link = testsupport::openSimulatorLink(sim);
        ASSERT_NE(link, nullptr);
        enter(N::Devices::MAIN_USER);
    }
    // The simulator's status value and the device type given to the model must belong together, so
    // both are set here, the status before the link is installed.
    void enter(const core::DeviceType& type) {
        const std::uint32_t status = type == N::Devices::MAIN_ADMIN ? 0x10 : type == N::Devices::LOADER ? 0x18 : 0x08;
        sim.call({{"cmd", "set_status"}, {"value", status}});
        testsupport::installKorLink(*model, link, type);
    }
    void writeMemory(std::uint32_t address, const Bytes& data) {
        sim.call({{"cmd", "write_memory"}, {"address", address}, {"data", testsupport::simulatorHex(data)}});
    }
    // Asks the simulator instead of the model, so a check shows what really arrived in the camera.
    Bytes stored(std::uint32_t address, std::size_t size) {
        return fromSimulatorHex(sim.call({{"cmd", "read_memory"}, {"address", address}, {"size", size}}));
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    // Lists every request that is not a plain read, as command and address in the order sent. An
    // empty list therefore proves that a refused value never reached the camera.
    std::vector<std::pair<std::uint8_t, std::uint32_t>> writes() {
        std::vector<std::pair<std::uint8_t, std::uint32_t>> sent;
        for (const auto& hex : testsupport::transcriptOf(sim, "request")) {
            const TCSIPacket packet(fromSimulatorHex(hex));
            if (packet.getStatusOrCommand() != TCSIPacket::CMD_READ) {
                sent.emplace_back(packet.getStatusOrCommand(), packet.getAddress());
            }
        }
        return sent;
    }
    // Identity properties of fixed values, registered under the first preset slots and handed to the lens ranges.
    void addPresets(const std::vector<PresetId>& identities) {
        const auto& ids = L::PRESET_IDS;
        std::vector<std::shared_ptr<core::PropertyAdapterValue<PresetId>>> adapters;
        for (std::size_t i = 0; i < identities.size(); ++i) {
            // Copied so that the lambda can hold its own value; the adapter lives on in the model
            // after the loop and the argument are gone.
            const auto identity = identities[i];
            // The reader ignores the device and returns the fixed identity, so the content of the
            // address range 0x100 to 0x103 has no influence on it.
            auto adapter = std::make_shared<core::PropertyAdapterValueDeviceSimple<PresetId>>(
                ids[i], N::Model::createStatusFunction(1, 3, 0, 0),
                core::Properties::AdapterTaskCreator(model->getSelfReference()),
                core::connection::AddressRanges(core::connection::AddressRange{0x100, 0x103}),
                [identity](core::connection::IDeviceInterface*) { return ValueResult<PresetId>(identity); }, nullptr,
                nullptr);
            model->addValueAdapter(N::Model::createPresetIdValueAdapter(ids[i]), adapter);
            // The position in this list is the preset index: an index register holding 1 refers to
            // the second identity.
            adapters.push_back(adapter);
        }
        model->onPresetAdaptersChanged(adapters);
        // As a connect does, the device type takes effect after the presets are registered.
        enter(N::Devices::MAIN_ADMIN);
        // SetUp already entered MAIN_USER, so the detour over MAIN_ADMIN makes this a real change
        // of type. It ends in user mode, in which the tests go on.
        enter(N::Devices::MAIN_USER);
    }
    // Bit 0 stands for readable and bit 1 for writable, giving 3 for full access, 1 for read-only
    // and 0 for none.
    static unsigned statusOf(const Transaction& t, PropertyId id) {
        return (t.isPropertyReadable(id) ? 1U : 0U) | (t.isPropertyWritable(id) ? 2U : 0U);
    }

    // Declared first and so destroyed last, after the fixture has released its model and link.
    testsupport::CameraSimulator sim{N::PROFILE};
    std::shared_ptr<core::connection::DataLinkUart> link;
    std::shared_ptr<typename N::Model> model = N::create();
};

TYPED_TEST_SUITE(Kor640Presets, kortest::Models, kortest::ModelNames);

TYPED_TEST(Kor640Presets, IndexesAndLensRangesByDeviceState) {
    // The expected access applies to the user and the admin alike; in loader mode 0 is expected
    // for every row.
    struct Row {
        PropertyId id;
        unsigned user;
    };
    // What can be selected is open to writing, both current and in flash. The index in use, the
    // active range and the list of valid ranges are read-only.
    const std::vector<Row> rows{{L::SELECTED_PRESET_INDEX_CURRENT, 3}, {L::SELECTED_PRESET_INDEX_IN_FLASH, 3},
                                {L::CURRENT_PRESET_INDEX, 1},          {L::SELECTED_LENS_RANGE_CURRENT, 3},
                                {L::SELECTED_LENS_RANGE_IN_FLASH, 3},  {L::ACTIVE_LENS_RANGE, 1},
                                {L::ALL_VALID_LENS_RANGES, 1}};
    for (const auto& [type, loader] : {std::pair{TypeParam::Devices::MAIN_USER, false},
                                       std::pair{TypeParam::Devices::MAIN_ADMIN, false}, std::pair{TypeParam::Devices::LOADER, true}}) {
        this->enter(type);
        // A new transaction for each mode, so the access is asked for after the change.
        const auto t = this->model->createPropertiesTransaction();
        for (const auto& row : rows) {
            EXPECT_EQ(this->statusOf(t, row.id), loader ? 0U : row.user) << row.id.getIdString();
        }
    }
}

TYPED_TEST(Kor640Presets, IndexesAreReadMaskedAndWrittenWhole) {
    // The bytes form 0x1234, of which only the low eight bits are the index: 0x34, or 52.
    this->writeMemory(0xA00, {0x34, 0x12, 0, 0});
    // With auto the type depends on the template parameter, which is why the calls below need the
    // template keyword.
    const auto t = this->model->createPropertiesTransaction();
    EXPECT_EQ(t.template getValue<unsigned int>(L::SELECTED_PRESET_INDEX_CURRENT)->getValue(), 0x34U);
    this->clearTranscript();
    // 256 is the first value that no longer fits the eight bits. It is refused before anything is
    // sent, so the register keeps 0x34, and that is the index 52 in the message further down.
    EXPECT_EQ(text(t.template setValue<unsigned int>(L::SELECTED_PRESET_INDEX_CURRENT, 256)),
              "Value out of range! / value: 256 min: 0 max: 255");
    EXPECT_TRUE(this->writes().empty());
    ASSERT_TRUE(t.template setValue<unsigned int>(L::SELECTED_PRESET_INDEX_IN_FLASH, 255).isOk());
    // The upper three bytes are written as zeros along with the index.
    EXPECT_EQ(this->stored(0xD0800A00, 4), (Bytes{0xFF, 0, 0, 0}));

    // Without presets a known index names no preset, and the list of valid ranges is empty.
    EXPECT_EQ(text(t.template getValue<PresetId>(L::SELECTED_LENS_RANGE_CURRENT)), "Invalid preset / preset index: 52 presets count: 0");
    // Having no presets is an error for a single range but not for the list, which is a good value
    // without elements.
    EXPECT_EQ(t.template getValue<std::vector<PresetId>>(L::ALL_VALID_LENS_RANGES)->getValue(), std::vector<PresetId>{});
    EXPECT_EQ(t.getValueAsString(L::ALL_VALID_LENS_RANGES), "Presets count: 0");
}

TYPED_TEST(Kor640Presets, TheCurrentIndexIsTheOneIdOfThePresetsGroup) {
    this->writeMemory(0xA04, {1, 0, 0, 0});
    // Does one round as a periodic refresh would: refreshes just this property, then reads it in
    // the same transaction. The refresh alone decides whether the loaded value is dropped, as
    // nothing is invalidated by hand.
    auto read = [&] {
        std::optional<Transaction> t = this->model->createPropertiesTransaction();
        this->model->refreshProperties({L::CURRENT_PRESET_INDEX}, t);
        return t->template getValue<unsigned int>(L::CURRENT_PRESET_INDEX)->getValue();
    };
    EXPECT_EQ(read(), 1U);
    // This command changes the memory without raising the status bit, so the refresh sees no
    // reason to read again and the 1 stays although the register holds 2.
    this->writeMemory(0xA04, {2, 0, 0, 0});
    EXPECT_EQ(read(), 1U) << "no change bit";
    // Here the simulator acts as the camera itself and raises the bit. The data is hex with the
    // lowest byte first, so the register becomes 3.
    this->sim.call({{"cmd", "camera_write"}, {"address", 0xA04}, {"data", "03000000"}});
    EXPECT_EQ(read(), 3U) << "status bit 31 resets it";
}

TYPED_TEST(Kor640Presets, LensRangesFollowTheIndexesAndThePresetsIdentities) {
    using Lens = core::Lens::Item;
    using Range = core::Range::Item;
    const auto first = preset(Lens::KOR_25, Range::R1);
    const auto second = preset(Lens::KOR_14, Range::R2);
    // A lens that is not defined makes the identity unusable, yet the preset still takes up index
    // 2.
    const auto undefined = preset(Lens::NOT_DEFINED, Range::R2);
    this->addPresets({first, second, undefined});
    // The two registers point at different presets on purpose: 1 selects the second, 0 makes the
    // first the active one. Mixing up the registers would fail the checks below.
    this->writeMemory(0xA00, {1, 0, 0, 0});
    this->writeMemory(0xA04, {0, 0, 0, 0});
    const auto t = this->model->createPropertiesTransaction();
    EXPECT_EQ(t.template getValue<PresetId>(L::SELECTED_LENS_RANGE_CURRENT)->getValue(), second);
    EXPECT_EQ(t.template getValue<PresetId>(L::ACTIVE_LENS_RANGE)->getValue(), first);
    EXPECT_EQ(t.getValueAsString(L::ACTIVE_LENS_RANGE), "Lens 25 mm f/1.20, Range -50 °C ... +160 °C, LensVariant A, version ONUC");
    // Three presets are registered but only two are listed, because the undefined one is left out.
    EXPECT_EQ(t.template getValue<std::vector<PresetId>>(L::ALL_VALID_LENS_RANGES)->getValue(),
              (std::vector<PresetId>{first, second}));
    EXPECT_EQ(t.getValueAsString(L::ALL_VALID_LENS_RANGES), "Presets count: 2");

    this->clearTranscript();
    ASSERT_EQ(text(t.template setValue<PresetId>(L::SELECTED_LENS_RANGE_CURRENT, first)), "OK");
    // Selecting a range comes down to writing its index, here 0, to one register. Setting the
    // property sends nothing else, so no switch is triggered.
    EXPECT_EQ(this->writes(), (std::vector<std::pair<std::uint8_t, std::uint32_t>>{{TCSIPacket::CMD_WRITE, 0xA00}}));
    EXPECT_EQ(this->stored(0xA00, 4), (Bytes{0, 0, 0, 0}));
    this->clearTranscript();
    // This lens and range are both defined, but no registered preset combines them. There is no
    // index to write, and nothing is sent.
    EXPECT_EQ(t.template setValue<PresetId>(L::SELECTED_LENS_RANGE_CURRENT, preset(Lens::KOR_7, Range::R1)).getGeneralErrorMessage(),
              "Invalid lens range combination!");
    EXPECT_TRUE(this->writes().empty());
}

} // namespace
