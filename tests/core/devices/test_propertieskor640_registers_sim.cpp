// The registers of both first-family models over the simulator's pty: the groups both bind from one row-driven
// test per group, the filter and focus groups of the first model.

#include "connection/datalinkuart.h"
#include "connection/tcsipacket.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"
#include "kormodeltest.h"
#include "properties/logging.h"
#include "support/camerasimulator.h"
#include "support/kor640link.h"
#include "support/simulatorlink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace ZAST_UNITY_ID {

using core::DevicesKor640;
using core::PropertyId;
using core::StatusKor640;
using core::ValueResult;
using core::VoidResult;
using core::connection::TCSIPacket;
using testsupport::fromSimulatorHex;
using Bytes = std::vector<std::uint8_t>;
using L = core::PropertyIdList;
using Transaction = core::Properties::PropertiesTransaction;

// One bit per device state, so a row can name the states that may read or write a property as a
// union: BOTH is 3, ANY is 7. checkBindings tests one bit at a time, so a state absent from the
// mask is expected to be denied.
constexpr unsigned USER = 1;
constexpr unsigned ADMIN = 2;
constexpr unsigned LOADER = 4;
constexpr unsigned BOTH = USER | ADMIN;
constexpr unsigned ANY = BOTH | LOADER;

// Status words the simulator is told to report before a connection. The loader's 0x18 has the bits
// of both the user word and the admin word set, so the states must be told apart by the whole
// field and not by a single bit.
constexpr std::uint32_t USER_WORD = 0x08;
constexpr std::uint32_t ADMIN_WORD = 0x10;
constexpr std::uint32_t LOADER_WORD = 0x18;

// Lays a register value out as the four bytes held in camera memory, lowest byte first. A negative
// value is passed as its 32-bit pattern: -200 is 0xFFFFFF38 and becomes 38 FF FF FF.
Bytes word(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Joins both error messages into one string so that a failed comparison prints the whole reason.
// Several tests compare against the exact form "general / detail", so the separator is part of
// what they expect.
std::string text(const VoidResult& result) {
    return result.isOk() ? "OK" : result.getGeneralErrorMessage() + " / " + result.getDetailErrorMessage();
}

// Tells three outcomes apart: nothing loaded, a loaded value, and a loaded error with its
// messages. A good value is reduced to the word "value", so two equal texts prove equal contents
// only when both are errors.
template <typename T>
std::string text(const core::OptionalResult<T>& value) {
    return value ? (value->isOk() ? "value" : text(VoidResult::createFromError(*value))) : "not loaded";
}

// One property of a binding table, with its value type erased.
struct Binding {
    PropertyId id;
    // Where a good write must land in the simulator's memory. checkBindings looks at it only for
    // writable rows, and an address from 0xD0000000 up also makes it expect a flash burst.
    std::uint32_t address;
    // A mask of USER, ADMIN and LOADER; the same holds for the writable mask below, where 0 means
    // read-only in all three states.
    unsigned readable;
    unsigned writable;
    // The value type lives only inside these functions, which lets one table mix rows of bool,
    // double, enum and string properties.
    std::function<bool(const Transaction&)> holdsDefault;
    std::function<VoidResult(const Transaction&)> writeGood;
    // The exact bytes expected in memory after writeGood. Their number also sets how much is read
    // back, so a two-byte register needs a two-byte list here.
    Bytes goodBytes;
    std::vector<std::function<VoidResult(const Transaction&)>> writeRefused;
    // The general message expected for each refused value. It applies to writable rows only; a
    // read-only row must answer "Unable to write!" whatever the value was.
    std::string refusal;
    // The plug-in the simulated camera reports while the row is checked. Some properties are
    // readable or writable only with certain plug-ins, so a row that needs another one than HDMI
    // has to replace this default.
    core::Plugin::Item plugin = core::Plugin::Item::HDMI;
};

// Builds a table row from typed values and hides the type behind functions. For a read-only row
// the good value is a mere filler: checkBindings does not write it when the writable mask is 0.
template <typename T>
Binding row(PropertyId id, std::uint32_t address, unsigned readable, unsigned writable, T byDefault, T good,
            Bytes goodBytes, std::vector<T> refused, std::string refusal = "Value out of range!") {
    Binding b{id, address, readable, writable, nullptr, nullptr, std::move(goodBytes), {}, std::move(refusal)};
    // The comparison covers the whole optional result, so a value that is not loaded, or one
    // loaded as an error, fails just like a wrong value. The property and the default are copied
    // into the function, since it runs after this call has returned.
    b.holdsDefault = [id, byDefault](const Transaction& t) {
        return t.getValue<T>(id) == core::OptionalResult<T>(ValueResult<T>(byDefault));
    };
    b.writeGood = [id, good](const Transaction& t) { return t.setValue<T>(id, good); };
    for (const auto& value : refused) {
        b.writeRefused.push_back([id, value](const Transaction& t) { return t.setValue<T>(id, value); });
    }
    return b;
}

// Both copies of a pair, the stored one at 0xD0800000 plus the working register's address.
template <typename T>
std::vector<Binding> pair(PropertyId current, PropertyId stored, std::uint32_t address, T byDefault, T good,
                          Bytes goodBytes, std::vector<T> refused, unsigned writable = BOTH,
                          std::string refusal = "Value out of range!") {
    // Both rows expect the same default, limits and bytes, and differ only in property and
    // address: 0x204 gives 0x204 and 0xD0800204. Neither copy is readable in the loader. The lists
    // are passed as copies because both rows need them.
    return {row<T>(current, address, BOTH, writable, byDefault, good, goodBytes, refused, refusal),
            row<T>(stored, 0xD0800000 + address, BOTH, writable, byDefault, good, goodBytes, refused, refusal)};
}

// Makes an enum value that the property must refuse. This works only as long as 99 is not an item
// of the enum it is used with.
template <typename E>
typename E::Item invalidItem() {
    return static_cast<typename E::Item>(99);
}

// The general message for a value outside an enum's items. Numeric rows keep the default text
// about the range instead.
const char* const NOT_VALID = "Value is not valid for this property!";

// The model connected to the simulator's core of its profile, reconnected to switch between the device states.
template <typename N>
class KorRegisters : public ::testing::Test {
protected:
    // The plug-in word goes into the simulator before the first connection, so that connection
    // already meets an HDMI camera. Each test then starts connected in user mode and calls enter
    // again for another state.
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        setPlugin(core::Plugin::Item::HDMI);
        enter(Devices::MAIN_USER);
    }

    using Devices = typename N::Devices;

    // Switches the device state by changing the simulated status word and connecting anew. The
    // word must be set before the connection, because the device type asserted at the end is the
    // one found while connecting. A failed assertion here leaves this helper only; the calling
    // test goes on.
    void enter(const core::DeviceType& type) {
        // The type is turned into its status word; whatever is neither admin nor loader gets the
        // user word.
        const std::uint32_t status = type == Devices::MAIN_ADMIN ? ADMIN_WORD
                                     : type == Devices::LOADER  ? LOADER_WORD
                                                                : USER_WORD;
        sim.call({{"cmd", "set_status"}, {"value", status}});
        const auto state = model->createConnectionStateTransaction();
        const auto connected =
            state.connectUart(testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600, core::ProgressTask());
        ASSERT_TRUE(connected.isOk()) << text(connected);
        ASSERT_EQ(state.getCurrentDeviceType(), type);
    }
    // Writes the number the camera uses for the plug-in, which is looked up and not assumed to
    // equal the enum's own value. The register changes without the model taking part, so the
    // cached type is invalidated to make the next access check read the new one.
    void setPlugin(core::Plugin::Item plugin) {
        const auto value = core::Plugin::ALL_ITEMS.at(plugin).deviceValue;
        writeMemory(0x104, word(static_cast<std::uint32_t>(value)));
        model->createPropertiesTransaction().invalidateValue(L::PLUGIN_TYPE);
    }
    // Changes simulator memory without raising a change bit, so a value the model has already
    // cached stays as it is until it is invalidated or its group is reset.
    void writeMemory(std::uint32_t address, const Bytes& data) {
        sim.call({{"cmd", "write_memory"}, {"address", address}, {"data", testsupport::simulatorHex(data)}});
    }
    // Changes a register as the camera itself would: if the register belongs to a change group,
    // the group's bit is raised in the status word and the next refresh can notice it. The
    // change-bit tests rest on this difference from writeMemory.
    void cameraWrite(std::uint32_t address, const Bytes& data) {
        sim.call({{"cmd", "camera_write"}, {"address", address}, {"data", testsupport::simulatorHex(data)}});
    }
    // Asks the simulator for its memory directly and does not go through the model, so neither the
    // cache nor the decoding under test can hide a wrong write. It adds nothing to the request
    // transcript either, which lets tests look at memory first and count requests afterwards.
    Bytes stored(std::uint32_t address, std::size_t size) {
        return fromSimulatorHex(sim.call({{"cmd", "read_memory"}, {"address", address}, {"size", size}}));
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    // (command, address) of every request since the transcript was cleared.
    std::vector<std::pair<std::uint8_t, std::uint32_t>> requests() {
        std::vector<std::pair<std::uint8_t, std::uint32_t>> parsed;
        for (const auto& hex : testsupport::transcriptOf(sim, "request")) {
            const TCSIPacket packet(fromSimulatorHex(hex));
            parsed.emplace_back(packet.getStatusOrCommand(), packet.getAddress());
        }
        return parsed;
    }
    // Counts every request that is not a plain read, so the commands of a flash burst count as
    // well as a register write. Tests clear the transcript first and expect 0 after a refused
    // value.
    std::size_t writesSent() {
        std::size_t count = 0;
        for (const auto& [command, address] : requests()) {
            count += command != TCSIPacket::CMD_READ ? 1 : 0;
        }
        return count;
    }
    // Hands the transaction to the model for the refresh and returns it, so the caller can look at
    // the values in the state the refresh left them. Tests that go on to use it first assert that
    // it still holds a transaction.
    std::optional<Transaction> refresh(const std::set<PropertyId>& ids) {
        std::optional<Transaction> t = model->createPropertiesTransaction();
        model->refreshProperties(ids, t);
        return t;
    }

    // Runs each row through the same steps: access in the three states, the default, the refused
    // values, then the good value. The good value stays in the simulator afterwards, so a register
    // cannot appear in two rows of one test, and a row must not disturb the default of a later
    // one.
    void checkBindings(const std::vector<Binding>& table) {
        for (const auto& b : table) {
            SCOPED_TRACE(b.id.getIdString());
            setPlugin(b.plugin);
            // Access depends on the device state found while connecting, so every row is connected
            // three times here and once more below for its writes.
            for (const auto& [type, state] : {std::pair{Devices::MAIN_USER, USER}, std::pair{Devices::MAIN_ADMIN, ADMIN},
                                              std::pair{Devices::LOADER, LOADER}}) {
                enter(type);
                const auto t = model->createPropertiesTransaction();
                EXPECT_EQ(t.isPropertyReadable(b.id), (b.readable & state) != 0) << "state " << state;
                EXPECT_EQ(t.isPropertyWritable(b.id), (b.writable & state) != 0) << "state " << state;
            }
            // The first state of user, admin and loader that may write it (user for a read-only one).
            enter((b.writable & USER) != 0 || b.writable == 0 ? Devices::MAIN_USER
                  : (b.writable & ADMIN) != 0                 ? Devices::MAIN_ADMIN
                                                              : Devices::LOADER);
            const auto t = model->createPropertiesTransaction();
            // Drops a value that may be cached, so that the default compared next comes from the
            // camera's register.
            t.invalidateValue(b.id);
            EXPECT_TRUE(b.holdsDefault(t)) << "the simulator's default";
            clearTranscript();
            // Refused values come before the good one, while the register still holds its default.
            // On a read-only row the same calls show that access is denied before the value
            // matters.
            for (const auto& refused : b.writeRefused) {
                EXPECT_EQ(refused(t).getGeneralErrorMessage(), b.writable != 0 ? b.refusal : "Unable to write!");
            }
            // The message alone would not show that the camera was left untouched; the transcript
            // proves that the refusal happened before anything went out.
            EXPECT_EQ(writesSent(), 0U) << "a refused value is not sent";
            if (b.writable != 0) {
                EXPECT_EQ(text(b.writeGood(t)), "OK");
                // Compares raw memory and not the value read back, so an encoding error that
                // decoding would undo still shows.
                EXPECT_EQ(stored(b.address, b.goodBytes.size()), b.goodBytes);
                if (b.address >= 0xD0000000) {
                    const auto bursts = sim.call({{"cmd", "burst_log"}});
                    // This has to be a fatal check, because the next lines take the last entry and
                    // an empty log has none. The last entry belongs to this row, since its good
                    // value was the latest write.
                    ASSERT_FALSE(bursts.empty()) << "a stored copy is written by a flash burst";
                    EXPECT_EQ(bursts.back()["address"], b.address);
                    EXPECT_EQ(bursts.back()["outcome"], "committed");
                }
            }
        }
    }

    // The simulator is declared before the model on purpose: members are destroyed in reverse
    // order, so the model is gone before the simulator it talks to. Both are built anew for every
    // test, which restores the default register contents.
    testsupport::CameraSimulator sim{N::PROFILE};
    std::shared_ptr<typename N::Model> model = N::create();
};

// Each TYPED_TEST of this suite runs once per model in the list. The fixture's base then depends
// on the type parameter, which is why the typed tests reach its members through this-> while the
// TEST_F ones can name them directly.
TYPED_TEST_SUITE(KorRegisters, kortest::Models, kortest::ModelNames);

// The first model's groups of its own.
using Kor640Registers = KorRegisters<kortest::Kor640>;

// Lets a shared test add or leave out the digital zoom rows, which only the first model has.
template <typename N>
constexpr bool IS_KOR640 = std::is_same_v<N, kortest::Kor640>;

// Appends the tables in argument order, which is also the order checkBindings runs them in. An
// empty table adds nothing, so a group can be left out with a conditional expression.
template <typename... Parts>
std::vector<Binding> join(Parts... parts) {
    std::vector<Binding> all;
    (all.insert(all.end(), parts.begin(), parts.end()), ...);
    return all;
}

TYPED_TEST(KorRegisters, VideoBindings) {
    using F = core::Framerate::Item;
    using V = core::VideoFormat::Item;
    // A CMOS plug-in takes both IGC formats.
    auto videoFormats = pair<V>(L::VIDEO_FORMAT_CURRENT, L::VIDEO_FORMAT_IN_FLASH, 0x210, V::POST_COLORING,
                                V::POST_IGC, word(1), {invalidItem<core::VideoFormat>()}, BOTH, NOT_VALID);
    // The setting has to be on both rows. With the default HDMI plug-in the model's video format
    // rule could refuse an IGC format although the binding itself is right.
    for (auto& b : videoFormats) {
        b.plugin = core::Plugin::Item::CMOS;
    }
    // The refused numbers lie just outside the range and the good ones on its edge: scale 32 is
    // accepted while 31 and 481 are refused, and center X takes 640 but neither 0 nor 641.
    const auto zoom = join(
        pair<unsigned int>(L::DIGITAL_ZOOM_SCALE_CURRENT, L::DIGITAL_ZOOM_SCALE_IN_FLASH, 0x224, 480, 32, word(32),
                           {31, 481}),
        pair<unsigned int>(L::DIGITAL_ZOOM_CENTER_X_CURRENT, L::DIGITAL_ZOOM_CENTER_X_IN_FLASH, 0x228, 320, 640,
                           word(640), {0, 641}),
        pair<unsigned int>(L::DIGITAL_ZOOM_CENTER_Y_CURRENT, L::DIGITAL_ZOOM_CENTER_Y_IN_FLASH, 0x22C, 240, 1, word(1),
                           {0, 481}));
    // Gamma is stored in steps of 0.25 from bit 2 up, so 2.25 is 9 steps and the word is 9 << 2 =
    // 36. Amplification uses steps of 0.125 from bit 0, so 0.375 is 3. The freeze row writes false
    // again on purpose: a frozen image makes the test pattern read-only, and the next row would
    // then fail.
    this->checkBindings(join(
        std::vector<Binding>{row<bool>(L::FPS_LOCK, 0x220, BOTH, 0, false, true, {}, {true})},
        pair<F>(L::FRAMERATE_CURRENT, L::FRAMERATE_IN_FLASH, 0x204, F::FPS_30, F::FPS_60, word(2),
                {invalidItem<core::Framerate>()}, BOTH, NOT_VALID),
        std::vector<Binding>{
            row<bool>(L::IMAGE_FREEZE, 0x20C, BOTH, BOTH, false, false, word(0), {}),
            // Item 2 is no item of the value: refused before the model's validator, in every mode.
            row<core::ImageGenerator::Item>(L::TEST_PATTERN, 0x214, BOTH, BOTH, core::ImageGenerator::Item::SENSOR,
                                            core::ImageGenerator::Item::TEST_PATTERN_DYNAMIC, word(3),
                                            {invalidItem<core::ImageGenerator>(), core::ImageGenerator::Item::ADC_2},
                                            NOT_VALID)},
        pair<double>(L::GAMMA_CORRECTION_CURRENT, L::GAMMA_CORRECTION_IN_FLASH, 0x634, 1.0, 2.25, word(9 << 2),
                     {0.0, 4.25, 8.25}),
        pair<double>(L::MAX_AMPLIFICATION_CURRENT, L::MAX_AMPLIFICATION_IN_FLASH, 0x638, 2.0, 0.375, word(3),
                     {0.125, 4.125}),
        videoFormats, IS_KOR640<TypeParam> ? zoom : std::vector<Binding>{},
        pair<core::VideoStandartHdmi::Item>(L::VIDEO_STANDARD_HDMI_CURRENT, L::VIDEO_STANDARD_HDMI_IN_FLASH, 0x240,
                                            core::VideoStandartHdmi::Item::HD, core::VideoStandartHdmi::Item::VGA,
                                            word(0), {invalidItem<core::VideoStandartHdmi>()}, BOTH, NOT_VALID),
        pair<core::ReticleMode::Item>(L::RETICLE_MODE_CURRENT, L::RETICLE_MODE_IN_FLASH, 0x234,
                                      core::ReticleMode::Item::DISABLED, core::ReticleMode::Item::INVERTED, word(4),
                                      {invalidItem<core::ReticleMode>()}, BOTH, NOT_VALID),
        pair<int>(L::RETICLE_SHIFT_X_AXIS_CURRENT, L::RETICLE_SHIFT_X_AXIS_IN_FLASH, 0x238, 0, -200,
                  word(static_cast<std::uint32_t>(-200)), {-201, 201}),
        pair<int>(L::RETICLE_SHIFT_Y_AXIS_CURRENT, L::RETICLE_SHIFT_Y_AXIS_IN_FLASH, 0x23C, 0, -100,
                  word(static_cast<std::uint32_t>(-100)), {-101, 101})));

    this->setPlugin(core::Plugin::Item::CVBS);
    auto cvbs = pair<core::VideoStandartCvbs::Item>(
        L::VIDEO_STANDARD_CVBS_CURRENT, L::VIDEO_STANDARD_CVBS_IN_FLASH, 0x244, core::VideoStandartCvbs::Item::PAL_BT601,
        core::VideoStandartCvbs::Item::PAL_SQ, word(3), {invalidItem<core::VideoStandartCvbs>()}, BOTH, NOT_VALID);
    // These properties are accessible with the CVBS plug-in only, just as the HDMI standard above
    // needs HDMI, so the two pairs cannot share one plug-in.
    for (auto& b : cvbs) {
        b.plugin = core::Plugin::Item::CVBS;
    }
    this->checkBindings(cvbs);

    // On the other model the zoom table was left out above, so its identifiers are used here to
    // show that the model does not have these properties at all, which is more than being
    // unreadable.
    if constexpr (!IS_KOR640<TypeParam>) {
        const auto t = this->model->createPropertiesTransaction();
        for (const auto& b : zoom) {
            EXPECT_FALSE(t.hasProperty(b.id)) << "no digital zoom on this model: " << b.id.getIdString();
        }
    }
}

// Both firmware versions, the plug-in and the rate register answer in the loader too; the boot flag only there.
TYPED_TEST(KorRegisters, GeneralAndConnectionBindings) {
    using A = core::AuxilaryPinTriggerState::Item;
    // Version values are never written: a row without writes.
    const auto version = [](PropertyId id, std::uint32_t address, core::Version byDefault) {
        // Both write lists and writeGood stay empty. Calling an empty function would throw, and it
        // is the writable mask of 0 that keeps checkBindings from doing so.
        Binding b{id, address, ANY, 0, nullptr, nullptr, {}, {}, ""};
        b.holdsDefault = [id, byDefault](const Transaction& t) {
            return t.getValue<core::Version>(id) == core::OptionalResult<core::Version>(byDefault);
        };
        return b;
    };
    // Read-only rows offer one value to a write that must fail. For the firmware type it even
    // equals the current value, so the refusal cannot come from the value. Red brightness refuses
    // 0 while green and blue accept it. The boot flag is writable in the loader only, so
    // checkBindings connects there to write it.
    this->checkBindings(join(
        std::vector<Binding>{
            version(L::MAIN_FIRMWARE_VERSION, 0x100, core::Version(3, 1, 13)),
            version(L::LOADER_FIRMWARE_VERSION, 0x170, core::Version(1, 0, 7)),
            row<core::Plugin::Item>(L::PLUGIN_TYPE, 0x104, ANY, 0, core::Plugin::Item::HDMI, core::Plugin::Item::HDMI,
                                    {}, {core::Plugin::Item::USB}),
            row<core::FirmwareType::Item>(L::MAIN_FIRMWARE_TYPE, 0x108, BOTH, 0, core::FirmwareType::Item::HDMI,
                                          core::FirmwareType::Item::HDMI, {}, {core::FirmwareType::Item::HDMI}),
            row<double>(L::FPGA_BOARD_TEMPERATURE, 0x10C, BOTH, 0, 37.5, 0.0, {}, {1.0}),
            row<double>(L::SHUTTER_TEMPERATURE, 0x110, BOTH, 0, 26.25, 0.0, {}, {1.0})},
        pair<unsigned int>(L::LED_R_BRIGHTNESS_CURRENT, L::LED_R_BRIGHTNESS_IN_FLASH, 0x164, 5, 1, word(1), {0, 8}),
        pair<unsigned int>(L::LED_G_BRIGHTNESS_CURRENT, L::LED_G_BRIGHTNESS_IN_FLASH, 0x168, 3, 0, word(0), {8}),
        pair<unsigned int>(L::LED_B_BRIGHTNESS_CURRENT, L::LED_B_BRIGHTNESS_IN_FLASH, 0x16C, 1, 7, word(7), {8}),
        pair<core::AuxilaryPinTriggerMode::Item>(
            L::AUXILARY_TRIGGER_MODE_CURRENT, L::AUXILARY_TRIGGER_MODE_IN_FLASH, 0x174,
            static_cast<core::AuxilaryPinTriggerMode::Item>(1), static_cast<core::AuxilaryPinTriggerMode::Item>(0),
            word(0), {invalidItem<core::AuxilaryPinTriggerMode>()}, BOTH, NOT_VALID),
        pair<A>(L::AUXILARY_TRIGGER_PIN_0_CURRENT, L::AUXILARY_TRIGGER_PIN_0_IN_FLASH, 0x178, static_cast<A>(1),
                static_cast<A>(0), word(0), {invalidItem<core::AuxilaryPinTriggerState>()}, BOTH, NOT_VALID),
        pair<A>(L::AUXILARY_TRIGGER_PIN_1_CURRENT, L::AUXILARY_TRIGGER_PIN_1_IN_FLASH, 0x17C, static_cast<A>(2),
                static_cast<A>(1), word(1), {invalidItem<core::AuxilaryPinTriggerState>()}, BOTH, NOT_VALID),
        pair<A>(L::AUXILARY_TRIGGER_PIN_2_CURRENT, L::AUXILARY_TRIGGER_PIN_2_IN_FLASH, 0x180, static_cast<A>(0),
                static_cast<A>(2), word(2), {invalidItem<core::AuxilaryPinTriggerState>()}, BOTH, NOT_VALID),
        std::vector<Binding>{
            row<core::BaudrateKor640::Item>(L::UART_BAUDRATE_IN_FLASH, 0xD0800400, BOTH, BOTH,
                                            core::BaudrateKor640::Item::B_921600, core::BaudrateKor640::Item::B_115200,
                                            word(4), {static_cast<core::BaudrateKor640::Item>(99)}, NOT_VALID),
            row<bool>(L::BOOT_TO_LOADER_IN_FLASH, 0xD0800000, LOADER, LOADER, false, true, word(1), {})}));
    // The working rate register, readable and writable in every state; a write is not sent here, since the camera
    // would follow it.
    for (const auto& type : {TestFixture::Devices::MAIN_USER, TestFixture::Devices::MAIN_ADMIN,
                             TestFixture::Devices::LOADER}) {
        this->enter(type);
        const auto t = this->model->createPropertiesTransaction();
        EXPECT_TRUE(t.isPropertyReadable(L::UART_BAUDRATE_CURRENT));
        EXPECT_TRUE(t.isPropertyWritable(L::UART_BAUDRATE_CURRENT));
        // The expected rate is the one enter has just connected with. The template keyword is
        // needed because the transaction's type depends on the tested model.
        EXPECT_EQ(t.template getValue<core::BaudrateKor640::Item>(L::UART_BAUDRATE_CURRENT),
                  core::OptionalResult<core::BaudrateKor640::Item>(core::BaudrateKor640::Item::B_921600));
    }
}

TYPED_TEST(KorRegisters, FilterBindings) {
    using E = core::ImageEqualizationType::Item;
    // Where 0 is allowed there is nothing below it to refuse in an unsigned value, so these rows
    // list only the first number above the limit, such as 11 for a weight that takes 10. The clip
    // limit starts at 1 and therefore lists 0 as well as 101.
    this->checkBindings(join(
        pair<core::TimeDomainAveraging::Item>(L::TIME_DOMAIN_AVERAGE_CURRENT, L::TIME_DOMAIN_AVERAGE_IN_FLASH, 0x600,
                                              core::TimeDomainAveraging::Item::FRAMES_2,
                                              core::TimeDomainAveraging::Item::FRAMES_4, word(2),
                                              {invalidItem<core::TimeDomainAveraging>()}, BOTH, NOT_VALID),
        pair<E>(L::IMAGE_EQUALIZATION_TYPE_CURRENT, L::IMAGE_EQUALIZATION_TYPE_IN_FLASH, 0x604, E::AUTO_GAIN_CONTROL,
                E::MANUAL_GAIN_CONTROL, word(1), {static_cast<E>(99)}, BOTH, NOT_VALID),
        pair<unsigned int>(L::LINEAR_GAIN_WEIGHT_CURRENT, L::LINEAR_GAIN_WEIGHT_IN_FLASH, 0x620, 5, 10, word(10), {11}),
        pair<unsigned int>(L::CLIP_LIMIT_CURRENT, L::CLIP_LIMIT_IN_FLASH, 0x624, 50, 100, word(100), {0, 101}),
        pair<unsigned int>(L::PLATEAU_TAIL_REJECTION_CURRENT, L::PLATEAU_TAIL_REJECTION_IN_FLASH, 0x628, 10, 49,
                           word(49), {50}),
        pair<unsigned int>(L::SMART_MEDIAN_THRESHOLD_CURRENT, L::SMART_MEDIAN_THRESHOLD_IN_FLASH, 0x630, 8, 31,
                           word(31), {32}),
        pair<unsigned int>(L::SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_CURRENT,
                           L::SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_IN_FLASH, 0x62C, 8, 0, word(0), {32}),
        pair<unsigned int>(L::AGC_NH_SMOOTHING_CURRENT, L::AGC_NH_SMOOTHING_IN_FLASH, 0x610, 2, 4, word(4), {5}),
        pair<unsigned int>(L::PLATEAU_SMOOTHING_CURRENT, L::PLATEAU_SMOOTHING_IN_FLASH, 0x63C, 20, 100, word(100),
                           {101}),
        pair<bool>(L::SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT, L::SPATIAL_MEDIAN_FILTER_ENABLE_IN_FLASH, 0x614, true,
                   false, word(0), {})));
}

TYPED_TEST(KorRegisters, NucBindings) {
    using S = core::ShutterUpdateMode::Item;
    // The adaptive threshold is a two-byte register in steps of 0.0625. Writing 0.3 gives 4.8
    // steps, rounded to 5, hence the bytes 05 00. Rows with ADMIN as their write mask stay
    // readable for the user, and checkBindings connects as admin to write them.
    this->checkBindings(join(
        std::vector<Binding>{
            row<unsigned int>(L::SHUTTER_COUNTER, 0x300, BOTH, 0, 42, 0, {}, {1}),
            row<unsigned int>(L::TIME_FROM_LAST_NUC_OFFSET_UPDATE, 0x304, BOTH, 0, 16, 0, {}, {1})},
        pair<S>(L::NUC_UPDATE_MODE_CURRENT, L::NUC_UPDATE_MODE_IN_FLASH, 0x308, S::PERIODIC, S::ADAPTIVE, word(2),
                {invalidItem<core::ShutterUpdateMode>()}, BOTH, NOT_VALID),
        std::vector<Binding>{
            row<bool>(L::NUC_ENABLE, 0x30C, BOTH, ADMIN, true, false, word(0), {}),
            row<core::InternalShutterState::Item>(L::INTERNAL_SHUTTER_POSITION, 0x314, BOTH, BOTH,
                                                  core::InternalShutterState::Item::OPEN,
                                                  core::InternalShutterState::Item::CLOSED, word(1),
                                                  {invalidItem<core::InternalShutterState>()}, NOT_VALID),
            row<core::OnucState::Item>(L::SNUC_ENABLE, 0x318, BOTH, ADMIN, core::OnucState::Item::ONUC,
                                       core::OnucState::Item::AUTO_DETECT, word(3),
                                       {static_cast<core::OnucState::Item>(99)}, NOT_VALID)},
        pair<unsigned int>(L::NUC_MAX_PERIOD_CURRENT, L::NUC_MAX_PERIOD_IN_FLASH, 0x320, 600, 7200, word(7200),
                           {119, 7201}),
        std::vector<Binding>{row<bool>(L::NUC_UPDATE_MODE_ENABLE, 0x310, BOTH, ADMIN, true, false, word(0), {})},
        pair<double>(L::NUC_ADAPTIVE_THRESHOLD_CURRENT, L::NUC_ADAPTIVE_THRESHOLD_IN_FLASH, 0x324, 1.0, 0.3,
                     {0x05, 0x00}, {0.0, 10.0625, 256.25})));
}

TYPED_TEST(KorRegisters, BolometerBindings) {
    using C = core::SensorCint::Item;
    // The last argument is a value offered to a write that must fail; the 0 passed to row as the
    // good value is not used.
    const auto readOnly = [](PropertyId id, std::uint32_t address, unsigned int byDefault, unsigned int above) {
        return row<unsigned int>(id, address, BOTH, 0, byDefault, 0, {}, {above});
    };
    // The manual settings are for the admin to write, while the current values are read-only for
    // everyone. Some current values come after their manual pair on purpose of order in the table:
    // the integration time must still read 100 although 650 has been written to the manual
    // register by then.
    this->checkBindings(join(
        std::vector<Binding>{readOnly(L::BOLOMETER_TEMPERATURE_ADC, 0x500, 8192, 1),
                             readOnly(L::CURRENT_GSK_DAC, 0x504, 10000, 1)},
        pair<unsigned int>(L::MANUAL_GSK_DAC_CURRENT, L::MANUAL_GSK_DAC_IN_FLASH, 0x51C, 10000, 7647, word(7647),
                           {7646, 16194}, ADMIN),
        std::vector<Binding>{readOnly(L::CURRENT_GFID_DAC, 0x508, 8000, 1)},
        pair<unsigned int>(L::MANUAL_GFID_DAC_CURRENT, L::MANUAL_GFID_DAC_IN_FLASH, 0x520, 8000, 13044, word(13044),
                           {4498, 13045}, ADMIN),
        std::vector<Binding>{readOnly(L::CURRENT_VOFF_DAC, 0x50C, 6553, 1)},
        pair<unsigned int>(L::MANUAL_VOFF_DAC_CURRENT, L::MANUAL_VOFF_DAC_IN_FLASH, 0x524, 6553, 16383, word(16383),
                           {16384}, ADMIN),
        pair<unsigned int>(L::MANUAL_T_INT_CURRENT, L::MANUAL_T_INT_IN_FLASH, 0x52C, 100, 650, word(650), {0, 651},
                           ADMIN),
        std::vector<Binding>{readOnly(L::CURRENT_T_INT, 0x518, 100, 1)},
        pair<C>(L::MANUAL_C_INT_CURRENT, L::MANUAL_C_INT_IN_FLASH, 0x528, C::CINT_6_5_GAIN_1_00, C::CINT_1_5_GAIN_4_30,
                word(0), {static_cast<C>(99)}, ADMIN, NOT_VALID),
        std::vector<Binding>{
            row<C>(L::CURRENT_C_INT, 0x514, BOTH, 0, C::CINT_6_5_GAIN_1_00, C::CINT_6_5_GAIN_1_00, {},
                   {C::CINT_1_5_GAIN_4_30}),
            row<bool>(L::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT, 0x510, BOTH, ADMIN, true, false, word(0),
                      {})}));
}

TYPED_TEST(KorRegisters, FocusBindings) {
    // Builds the full 32-byte text field with zeros after the text, so the comparison also shows
    // that a write clears the tail. The serial number at 0x910 fills the space right up to the
    // article number at 0x930.
    const auto lens = [](const std::string& t) {
        Bytes bytes(t.begin(), t.end());
        bytes.resize(32, 0);
        return bytes;
    };
    // The refused texts include a valid number with a line break and extra text before it, or a
    // line break after it. A check that accepted a match on one line of the text would let them
    // through; the whole text has to match.
    this->checkBindings(join(std::vector<Binding>{
        row<core::MotorFocusMode::Item>(L::MOTOR_FOCUS_MODE, 0x900, BOTH, BOTH, core::MotorFocusMode::Item::MANUAL_FOCUS,
                                        core::MotorFocusMode::Item::MFD, word(5),
                                        {invalidItem<core::MotorFocusMode>()}, NOT_VALID),
        row<unsigned int>(L::CURRENT_MF_POSITION, 0x904, BOTH, 0, 1500, 0, {}, {1}),
        row<unsigned int>(L::TARGET_MF_POSITION, 0x908, BOTH, BOTH, 1500, 3000, word(3000), {3001}),
        row<unsigned int>(L::MAXIMAL_MF_POSITION, 0x90C, BOTH, ADMIN, 3000, 0, word(0), {3001}),
        row<std::string>(L::LENS_SERIAL_NUMBER, 0x910, BOTH, ADMIN, "12345-678-2312", "54321-876-1901",
                         lens("54321-876-1901"),
                         {"junk\n12345-678-2312", "12345-678-2312\n", "12345-678"},
                         "Invalid format"),
        row<std::string>(L::LENS_ARTICLE_NUMBER, 0x930, BOTH, ADMIN, "L-KOR-25-QY-11", "L-KOR-7-QY-12",
                         lens("L-KOR-7-QY-12"), {"L-KOR-25-QY-13", "junk\nL-KOR-25-QY-11"}, "Invalid format")}));
}

// The reverse of word, used to compare single bits of what is in memory. It throws when fewer than
// four bytes were read. The top byte is widened to unsigned first, since shifting a value of 0x80
// or more by 24 would overflow a signed int.
std::uint32_t wordAt(const Bytes& bytes) {
    return bytes.at(0) | (bytes.at(1) << 8) | (bytes.at(2) << 16) | (static_cast<std::uint32_t>(bytes.at(3)) << 24);
}

// Surrounds the fields with set bits to show that reading masks them out and that writing puts
// them back unchanged.
TEST_F(Kor640Registers, FieldsKeepTheOtherBitsAndReadThroughTheirMasks) {
    // Gamma sits in bits 2 to 6. All bits outside are set and the field holds 9, so the word is
    // 0xFFFFFFA7 and must read as 9 * 0.25 = 2.25.
    writeMemory(0x634, word(0xFFFFFF83 | (9 << 2)));
    // All six field bits are set, which gives 63 * 0.125 = 7.875. The field can hold this number
    // although the property's limit does not allow it.
    writeMemory(0x638, word(0xFFFFFFC0 | 0x3F));
    writeMemory(0x23C, word(static_cast<std::uint32_t>(-100)));
    // Only bit 0 and the bits from 11 up are set. Reading 1 shows that the upper bits are ignored;
    // the target position below does the same with the bits from 12 up set and 100 in the field.
    writeMemory(0x304, word(0xFFFFF801));
    writeMemory(0x908, word(0xFFFFF000 | 100));
    writeMemory(0x930, Bytes(32, 0));
    {
        const auto t = model->createPropertiesTransaction();
        EXPECT_EQ(t.getValue<double>(L::GAMMA_CORRECTION_CURRENT), core::OptionalResult<double>(ValueResult<double>(2.25)));
        const auto amplification = t.getValue<double>(L::MAX_AMPLIFICATION_CURRENT);
        // A register content beyond the limit still counts as loaded: the result is present and
        // carries an error, which is different from no result at all.
        ASSERT_TRUE(amplification.has_value());
        EXPECT_EQ(amplification->getGeneralErrorMessage(), "Value out of range!") << "7.875 is above the limit";
        EXPECT_EQ(t.getValue<int>(L::RETICLE_SHIFT_Y_AXIS_CURRENT), core::OptionalResult<int>(ValueResult<int>(-100)));
        EXPECT_EQ(t.getValue<unsigned int>(L::TIME_FROM_LAST_NUC_OFFSET_UPDATE),
                  core::OptionalResult<unsigned int>(ValueResult<unsigned int>(1U)));
        EXPECT_EQ(t.getValue<unsigned int>(L::TARGET_MF_POSITION),
                  core::OptionalResult<unsigned int>(ValueResult<unsigned int>(100U)));
        EXPECT_EQ(text(t.getValue<std::string>(L::LENS_ARTICLE_NUMBER)),
                  "Invalid format / \nExpected pattern: ^L-KOR-(35|25|14|7)-QY-(11|12)$")
            << "an empty lens field";

        clearTranscript();
        // 8.25 would be 33 steps, too many for a five-bit field, where it would be cut to 1 and
        // mean 0.25. It therefore has to be refused before encoding, and the message must name the
        // number that was given.
        const auto refused = t.setValue<double>(L::GAMMA_CORRECTION_CURRENT, 8.25);
        EXPECT_EQ(refused.getGeneralErrorMessage(), "Value out of range!");
        EXPECT_NE(refused.getDetailErrorMessage().find("8.25"), std::string::npos) << refused.getDetailErrorMessage();
        EXPECT_EQ(writesSent(), 0U);

        EXPECT_TRUE(t.setValue<double>(L::GAMMA_CORRECTION_CURRENT, 0.5).isOk());
        EXPECT_TRUE(t.setValue<double>(L::MAX_AMPLIFICATION_CURRENT, 0.375).isOk());
        EXPECT_TRUE(t.setValue<double>(L::NUC_ADAPTIVE_THRESHOLD_CURRENT, 0.3).isOk());
        // The value seen after the write is the one the register can hold, 5 * 0.0625, and not the
        // 0.3 that was passed in.
        EXPECT_EQ(t.getValue<double>(L::NUC_ADAPTIVE_THRESHOLD_CURRENT),
                  core::OptionalResult<double>(ValueResult<double>(0.3125)));
    }
    // 0.5 is 2 steps, so the word must be 0xFFFFFF8B: the new field together with every
    // neighbouring bit set at the start. The amplification word likewise ends as 0xFFFFFFC3.
    EXPECT_EQ(wordAt(stored(0x634, 4)), 0xFFFFFF83 | (2U << 2));
    EXPECT_EQ(wordAt(stored(0x638, 4)), 0xFFFFFFC0 | 3U);
    EXPECT_EQ(stored(0x324, 2), (Bytes{0x05, 0x00}));
}

TYPED_TEST(KorRegisters, ImageFlipWordAndItsMembers) {
    using core::ImageFlip;
    // Vertical is bit 0 and horizontal is bit 1. Both are clear here and the remaining bits are
    // set, so a member that looked at any other bit would read as true.
    this->writeMemory(0x208, word(0xFFFFFFFC));
    const auto t = this->model->createPropertiesTransaction();
    EXPECT_EQ(t.template getValue<bool>(L::FLIP_IMAGE_VERTICALLY_CURRENT), core::OptionalResult<bool>(ValueResult<bool>(false)));
    // As a string the record shows the state of each member and not its value: both are false, yet
    // both are reported as OK.
    EXPECT_EQ(t.getValueAsString(L::IMAGE_FLIP_CURRENT), "flipImageVertically OK\nflipImageHorizontally OK");
    this->clearTranscript();
    ASSERT_TRUE(t.template setValue<bool>(L::FLIP_IMAGE_HORIZONTALLY_CURRENT, true).isOk());
    // Unlike the gamma field, this word is built from the two members alone, so the bits set at
    // the start are not preserved.
    EXPECT_EQ(wordAt(this->stored(0x208, 4)), 2U) << "every other bit written as 0";
    // The record was already loaded and valid, so writing one member sends a single write and no
    // read before it.
    EXPECT_EQ(this->requests(), (std::vector<std::pair<std::uint8_t, std::uint32_t>>{{TCSIPacket::CMD_WRITE, 0x208}}));
    ASSERT_TRUE(t.template setValue<bool>(L::FLIP_IMAGE_VERTICALLY_CURRENT, true).isOk());
    EXPECT_EQ(wordAt(this->stored(0x208, 4)), 3U);
    // The stored copy has a record of its own. Horizontal alone gives 2 there, although the
    // working register already holds 3.
    ASSERT_TRUE(t.template setValue<bool>(L::FLIP_IMAGE_HORIZONTALLY_IN_FLASH, true).isOk());
    EXPECT_EQ(wordAt(this->stored(0xD0800208, 4)), 2U);

    // A record with a failed member is not written: the vertical member's error comes first.
    ImageFlip broken;
    broken.vertical = ValueResult<bool>::createError("Invalid value!", "vertical", nullptr);
    broken.horizontal = ValueResult<bool>::createError("Invalid value!", "horizontal", nullptr);
    this->clearTranscript();
    const auto refused = t.template setValue<ImageFlip>(L::IMAGE_FLIP_CURRENT, broken);
    EXPECT_FALSE(refused.isOk());
    EXPECT_EQ(refused.getDetailErrorMessage(), "vertical");
    // With the first member repaired, the second member's error has to surface; one good member is
    // not enough to send the record.
    broken.vertical = true;
    EXPECT_EQ(t.template setValue<ImageFlip>(L::IMAGE_FLIP_CURRENT, broken).getDetailErrorMessage(), "horizontal");
    EXPECT_EQ(this->writesSent(), 0U);
    EXPECT_EQ(wordAt(this->stored(0x208, 4)), 3U);
}

TYPED_TEST(KorRegisters, ContrastAndBrightnessHalves) {
    using core::Conbright;
    // Each half is a 14-bit number in two bytes. The first half is 0xC001, which reads as 1 once
    // its two top bits are dropped; the second is 0xFFFF, which reads as 16383.
    this->writeMemory(0x608, {0x01, 0xC0, 0xFF, 0xFF});
    const Transaction t = this->model->createPropertiesTransaction();
    EXPECT_EQ(t.template getValue<unsigned int>(L::MGC_CONTRAST_CURRENT),
              core::OptionalResult<unsigned int>(ValueResult<unsigned int>(1U)));
    EXPECT_EQ(t.template getValue<unsigned int>(L::MGC_BRIGHTNESS_CURRENT),
              core::OptionalResult<unsigned int>(ValueResult<unsigned int>(16383U)));
    EXPECT_EQ(t.getValueAsString(L::MGC_CONTRAST_BRIGHTNESS_CURRENT), "contrast OK\nbrightness OK");
    this->clearTranscript();
    // 16384 is the first number that needs a fifteenth bit; cut to the field it would become 0, so
    // it must be refused and not sent.
    EXPECT_EQ(t.template setValue<unsigned int>(L::MGC_BRIGHTNESS_CURRENT, 16384).getGeneralErrorMessage(),
              "Value out of range!");
    EXPECT_EQ(this->writesSent(), 0U);
    ASSERT_TRUE(t.template setValue<unsigned int>(L::MGC_CONTRAST_CURRENT, 5).isOk());
    // Contrast 5 goes out with the brightness already read, 16383, which is FF 3F without the two
    // top bits.
    EXPECT_EQ(this->stored(0x608, 4), (Bytes{0x05, 0x00, 0xFF, 0x3F})) << "the top bits are written as 0";
    ASSERT_TRUE(t.template setValue<unsigned int>(L::MGC_BRIGHTNESS_IN_FLASH, 0).isOk());
    // Writing the stored brightness sends the stored contrast along with it, and that is the
    // simulator's default of 100. The working register's contrast of 5 must not leak into the
    // stored copy.
    EXPECT_EQ(this->stored(0xD0800608, 4), (Bytes{100, 0x00, 0x00, 0x00}));

    Conbright broken;
    broken.contrast = ValueResult<unsigned int>::createError("Invalid value!", "contrast", nullptr);
    broken.brightness = ValueResult<unsigned int>::createError("Invalid value!", "brightness", nullptr);
    this->clearTranscript();
    EXPECT_EQ(t.template setValue<Conbright>(L::MGC_CONTRAST_BRIGHTNESS_CURRENT, broken).getDetailErrorMessage(), "contrast");
    broken.contrast = 1U;
    EXPECT_EQ(t.template setValue<Conbright>(L::MGC_CONTRAST_BRIGHTNESS_CURRENT, broken).getDetailErrorMessage(),
              "brightness");
    EXPECT_EQ(this->writesSent(), 0U);

    // The measured median has the same two-part layout but is read-only, both as a record and
    // through each member.
    for (const auto id : {L::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT, L::FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT,
                          L::FRAME_BLOCK_MEDIAN_BRIGHTNESS_CURRENT}) {
        EXPECT_TRUE(t.isPropertyReadable(id));
        EXPECT_FALSE(t.isPropertyWritable(id)) << id.getIdString();
    }
    EXPECT_EQ(t.template getValue<unsigned int>(L::FRAME_BLOCK_MEDIAN_BRIGHTNESS_CURRENT),
              core::OptionalResult<unsigned int>(ValueResult<unsigned int>(400U)));
}

TYPED_TEST(KorRegisters, AMemberWriteKeepsTheCamerasOtherMemberAndNeverWritesTheDefault) {
    // Vertical flip on, contrast 7 and brightness 9 in the camera, and the words cannot be read for now.
    this->writeMemory(0x208, word(1));
    this->writeMemory(0x608, {7, 0, 9, 0});
    // The faults make both words answer with an error status. The count is large so that they
    // outlast the first reads and the repeated reads of the member writes, until they are cleared
    // further down.
    for (const std::uint32_t address : {0x208U, 0x608U}) {
        this->sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"address", address}, {"status", 4}, {"count", 100}});
    }
    const Transaction t = this->model->createPropertiesTransaction();
    // The failed reads leave errors in the cache. This is the starting point the test needs: a
    // member write now has no valid record to take the other member from.
    ASSERT_FALSE(t.template getValue<core::ImageFlip>(L::IMAGE_FLIP_CURRENT)->isOk());
    ASSERT_FALSE(t.template getValue<core::Conbright>(L::MGC_CONTRAST_BRIGHTNESS_CURRENT)->isOk());

    // The word is read again before the member write; still unreadable, the write is refused and nothing is sent.
    this->clearTranscript();
    EXPECT_EQ(text(t.template setValue<bool>(L::FLIP_IMAGE_HORIZONTALLY_CURRENT, true)),
              "Unable to write! / current record not valid: write the whole value");
    EXPECT_EQ(text(t.template setValue<unsigned int>(L::MGC_BRIGHTNESS_CURRENT, 20)),
              "Unable to write! / current record not valid: write the whole value");
    EXPECT_EQ(this->writesSent(), 0U);
    // Had the write started from default members, the vertical flip would have been lost here and
    // the word would be 2.
    EXPECT_EQ(wordAt(this->stored(0x208, 4)), 1U);

    // The camera answers again: each member write starts from the camera's word.
    this->sim.call({{"cmd", "clear_faults"}});
    // No explicit refresh comes in between: the write itself reads the word again, finds 1 and
    // sends 3.
    ASSERT_EQ(text(t.template setValue<bool>(L::FLIP_IMAGE_HORIZONTALLY_CURRENT, true)), "OK");
    EXPECT_EQ(wordAt(this->stored(0x208, 4)), 3U) << "the vertical flip kept";
    ASSERT_EQ(text(t.template setValue<unsigned int>(L::MGC_BRIGHTNESS_CURRENT, 20)), "OK");
    EXPECT_EQ(this->stored(0x608, 4), (Bytes{7, 0, 20, 0})) << "the contrast kept";
}

TYPED_TEST(KorRegisters, ACompositeReadErrorReachesBothMembers) {
    // The fault is on the stored word only. The members are asked for before the record, so the
    // error has to reach them whichever is requested first.
    this->sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"address", 0xD0800608}, {"status", 7}, {"count", 5}});
    const Transaction t = this->model->createPropertiesTransaction();
    const auto contrast = t.template getValue<unsigned int>(L::MGC_CONTRAST_IN_FLASH);
    const auto brightness = t.template getValue<unsigned int>(L::MGC_BRIGHTNESS_IN_FLASH);
    const auto record = t.template getValue<core::Conbright>(L::MGC_CONTRAST_BRIGHTNESS_IN_FLASH);
    ASSERT_TRUE(record.has_value() && contrast.has_value() && brightness.has_value());
    EXPECT_FALSE(record->isOk());
    // Comparing texts is meaningful here because the record is known to have failed, so each text
    // contains both error messages.
    EXPECT_EQ(text(contrast), text(record));
    EXPECT_EQ(text(brightness), text(record));
}

TYPED_TEST(KorRegisters, TheVideoFormatRuleRefusesWritesAndReportsACameraMismatch) {
    {
        const auto t = this->model->createPropertiesTransaction();
        this->clearTranscript();
        // The format is a valid item and passes the binding's own check. It is the rule between
        // format and plug-in that refuses it, so the message names both numbers: format 0 and type
        // 1 for HDMI.
        const auto refused = t.template setValue<core::VideoFormat::Item>(L::VIDEO_FORMAT_CURRENT, core::VideoFormat::Item::PRE_IGC);
        EXPECT_EQ(text(refused), "Invalid video format! / video format: 0 firmware type: 1");
        EXPECT_EQ(this->writesSent(), 0U);
        // A refused write must not leave a failed validation behind, since the camera still holds
        // a matching pair.
        EXPECT_TRUE(t.getValueDependencyValidationResults(L::PLUGIN_TYPE).empty());
    }
    this->writeMemory(0x210, word(0));
    const auto t = this->model->createPropertiesTransaction();
    // The old format is dropped and loaded again, because the mismatch can be found only once the
    // model has read the changed register.
    t.invalidateValue(L::VIDEO_FORMAT_CURRENT);
    t.touch(L::VIDEO_FORMAT_CURRENT);
    // The rule ties two properties together, so the same single failure must be listed under each
    // of them.
    for (const auto id : {L::VIDEO_FORMAT_CURRENT, L::PLUGIN_TYPE}) {
        const auto results = t.getValueDependencyValidationResults(id);
        ASSERT_EQ(results.size(), 1U) << id.getIdString();
        EXPECT_EQ(text(results[0].getResult()), "Invalid video format! / video format: 0 firmware type: 1");
    }
    // The mismatch concerns the working register; the stored copy was not changed and must not be
    // reported with it.
    EXPECT_TRUE(t.getValueDependencyValidationResults(L::VIDEO_FORMAT_IN_FLASH).empty());
}

TYPED_TEST(KorRegisters, VersionedBindingsNeedTheirMainFirmware) {
    // Each group holds properties that share the lowest main firmware version they need.
    const std::pair<std::vector<PropertyId>, core::Version> groups[] = {
        {{L::GAMMA_CORRECTION_CURRENT, L::GAMMA_CORRECTION_IN_FLASH, L::MAX_AMPLIFICATION_CURRENT,
          L::MAX_AMPLIFICATION_IN_FLASH},
         core::Version(2, 1, 24)},
        {{L::AUXILARY_TRIGGER_MODE_CURRENT, L::AUXILARY_TRIGGER_PIN_2_IN_FLASH}, core::Version(2, 1, 28)},
        {{L::VIDEO_STANDARD_HDMI_CURRENT, L::VIDEO_STANDARD_HDMI_IN_FLASH, L::VIDEO_STANDARD_CVBS_CURRENT,
          L::VIDEO_STANDARD_CVBS_IN_FLASH},
         core::Version(3, 0, 7)},
    };
    // For every minimum the list has the version just below it and the minimum itself. 3.0.6 also
    // checks the order of comparison: its patch number is smaller than 24, yet it is newer than
    // 2.1.24 because the major number counts first.
    for (const auto& version : {core::Version(2, 1, 23), core::Version(2, 1, 24), core::Version(2, 1, 27),
                                core::Version(2, 1, 28), core::Version(3, 0, 6), core::Version(3, 0, 7)}) {
        const auto patch = version.getPatch();
        // The patch takes the two low bytes, lowest first, followed by minor and major, so 2.1.24
        // is written as 24, 0, 1, 2.
        this->writeMemory(0x100, {static_cast<std::uint8_t>(patch & 0xFF), static_cast<std::uint8_t>(patch >> 8),
                                  static_cast<std::uint8_t>(version.getMinor()),
                                  static_cast<std::uint8_t>(version.getMajor())});
        const auto t = this->model->createPropertiesTransaction();
        // Without this the checks of a later round could still use the version cached in an
        // earlier one.
        t.invalidateValue(L::MAIN_FIRMWARE_VERSION);
        for (const auto& [ids, minimum] : groups) {
            for (const auto id : ids) {
                EXPECT_EQ(t.isPropertyAllowedByVersion(id), version >= minimum)
                    << id.getIdString() << " on " << t.getValueAsString(L::MAIN_FIRMWARE_VERSION);
            }
        }
        EXPECT_TRUE(t.isPropertyAllowedByVersion(L::IMAGE_FREEZE)) << "not versioned";
    }
}

using Kor640V2Registers = KorRegisters<kortest::Kor640V2>;

// The second revision's groups: the shutter position is a NUC register, the drift switch in no group.
TEST_F(Kor640V2Registers, ChangeBitsOfTheRevision) {
    using S = core::InternalShutterState::Item;
    using Request = std::pair<std::uint8_t, std::uint32_t>;
    const Request statusRead{TCSIPacket::CMD_READ, 0xC};
    {
        // Loads the values first. Without a cached value a refresh would have to read the register
        // anyway, and the request lists below would prove nothing.
        const auto t = model->createPropertiesTransaction();
        t.touch(L::INTERNAL_SHUTTER_POSITION);
        t.touch(L::SHUTTER_COUNTER);
        t.touch(L::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT);
        t.touch(L::FPGA_BOARD_TEMPERATURE);
    }
    // Nothing changed: a cached register costs the status read only, an always-refreshed one its own read too.
    writeMemory(0x10C, word(0x0190));
    clearTranscript();
    {
        auto t = refresh({L::INTERNAL_SHUTTER_POSITION});
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->getValue<S>(L::INTERNAL_SHUTTER_POSITION), core::OptionalResult<S>(ValueResult<S>(S::OPEN)));
    }
    EXPECT_EQ(requests(), std::vector<Request>{statusRead});
    clearTranscript();
    {
        auto t = refresh({L::FPGA_BOARD_TEMPERATURE});
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->getValue<double>(L::FPGA_BOARD_TEMPERATURE), core::OptionalResult<double>(ValueResult<double>(25.0)));
    }
    EXPECT_EQ(requests(), (std::vector<Request>{statusRead, {TCSIPacket::CMD_READ, 0x10C}}));

    // The drift switch changed by the camera raises no bit: the cached value stays.
    cameraWrite(0x510, word(0));
    // Confirms the premise of this step: after the camera's own change the status word still has
    // no bit beyond the user state, so the refresh has nothing to react to.
    EXPECT_EQ(sim.call({{"cmd", "read_memory"}, {"address", 0xC}, {"size", 4}}), testsupport::simulatorHex(word(USER_WORD)));
    clearTranscript();
    {
        auto t = refresh({L::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT});
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->getValue<bool>(L::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT),
                  core::OptionalResult<bool>(ValueResult<bool>(true)));
    }
    EXPECT_EQ(requests(), std::vector<Request>{statusRead});

    // The shutter moved by the camera raises bit 27: its group, the shutter counter included, is reset.
    cameraWrite(0x314, word(1));
    clearTranscript();
    auto t = refresh({L::INTERNAL_SHUTTER_POSITION});
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->getValue<S>(L::INTERNAL_SHUTTER_POSITION), core::OptionalResult<S>(ValueResult<S>(S::CLOSED)));
    EXPECT_FALSE(t->hasValueResult(L::SHUTTER_COUNTER)) << "reset, and not read again";
    EXPECT_EQ(requests(), (std::vector<Request>{statusRead, {TCSIPacket::CMD_READ, 0x314}}));
}

// A change the camera makes itself shows in the next refresh; one made behind its back does not.
TEST_F(Kor640Registers, ChangeBitsResetTheirGroup) {
    using C = core::SensorCint::Item;
    // One change to try: the register and its new bytes, a property expected to be reset along
    // with it, and a way to show the value as text.
    struct Case {
        PropertyId changed;
        std::uint32_t address;
        Bytes data;
        // Loaded beforehand so that its disappearance can be seen. The shutter counter names
        // itself here, and the check for a sibling is then skipped.
        PropertyId sibling;
        std::function<std::string(const Transaction&)> value;
    };
    // Reads the number without checking for an error, so it suits only registers that the
    // simulator answers with a valid value.
    const auto unsignedText = [](PropertyId id) {
        return [id](const Transaction& t) { return std::to_string(t.getValue<unsigned int>(id)->getValue()); };
    };
    // The new bytes must differ from the defaults, for example 43 against a counter of 42. The
    // five bytes for the serial number replace only its beginning, so the text becomes
    // 54321-678-2312 and still has a valid format.
    for (const auto& c : std::vector<Case>{
             {L::CURRENT_C_INT, 0x514, word(0), L::CURRENT_GSK_DAC,
              [](const Transaction& t) { return t.getValueAsString(L::CURRENT_C_INT); }},
             {L::SHUTTER_COUNTER, 0x300, word(43), L::SHUTTER_COUNTER, unsignedText(L::SHUTTER_COUNTER)},
             {L::LENS_SERIAL_NUMBER, 0x910, Bytes{'5', '4', '3', '2', '1'}, L::LENS_ARTICLE_NUMBER,
              [](const Transaction& t) { return t.getValue<std::string>(L::LENS_SERIAL_NUMBER)->getValue(); }},
         }) {
        SCOPED_TRACE(c.changed.getIdString());
        std::string before;
        {
            const auto t = model->createPropertiesTransaction();
            t.touch(c.sibling);
            before = c.value(t);
        }
        // Behind the camera's back: the cached value stays, only the status word is read.
        writeMemory(c.address, c.data);
        clearTranscript();
        {
            auto t = refresh({c.changed});
            ASSERT_TRUE(t.has_value());
            EXPECT_EQ(c.value(*t), before);
        }
        EXPECT_EQ(requests(), (std::vector<std::pair<std::uint8_t, std::uint32_t>>{{TCSIPacket::CMD_READ, 0xC}}));

        // The bytes in memory are already the same from the step before; what is new is the change
        // bit. The refresh that follows differs from the previous one for that reason alone.
        cameraWrite(c.address, c.data);
        clearTranscript();
        auto t = refresh({c.changed});
        ASSERT_TRUE(t.has_value());
        EXPECT_NE(c.value(*t), before);
        const auto sent = requests();
        // Only the first two requests are fixed: the status word, which tells what changed, and
        // then the changed register. More may follow, so the size is checked only from below.
        ASSERT_GE(sent.size(), 2U);
        EXPECT_EQ(sent[0], std::pair(TCSIPacket::CMD_READ, std::uint32_t{0xC}));
        EXPECT_EQ(sent[1], std::pair(TCSIPacket::CMD_READ, c.address));
        if (c.sibling != c.changed) {
            EXPECT_FALSE(t->hasValueResult(c.sibling)) << "reset, and not read again";
        }
    }
    EXPECT_EQ(model->createPropertiesTransaction().getValue<C>(L::CURRENT_C_INT),
              core::OptionalResult<C>(ValueResult<C>(C::CINT_1_5_GAIN_4_30)));
}

// These values change without a change bit that could announce them, so a refresh has to read them
// each time and must not rely on the status word.
TEST_F(Kor640Registers, AlwaysRefreshedValuesAreReadOnEveryRefresh) {
    struct Case {
        PropertyId id;
        std::uint32_t address;
        Bytes data;
        unsigned int expected;
    };
    for (const auto& c : std::vector<Case>{{L::CURRENT_MF_POSITION, 0x904, word(1234), 1234},
                                           {L::FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT, 0x60C, {0x07, 0x00}, 7},
                                           {L::BOLOMETER_TEMPERATURE_ADC, 0x500, word(9000), 9000}}) {
        SCOPED_TRACE(c.id.getIdString());
        (void)refresh({c.id});
        // The refresh just before has put the old value into the cache. The new one is written
        // without a change bit, so a refresh that trusted the cache would return the old number.
        writeMemory(c.address, c.data);
        auto t = refresh({c.id});
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->getValue<unsigned int>(c.id), core::OptionalResult<unsigned int>(ValueResult<unsigned int>(c.expected)));
    }
}

// Effective status after a real connect, for every plug-in: the constraint's result AND the device-type status.
template <typename N>
class KorConstraints : public KorRegisters<N> {
protected:
    // Sets plug-in and status in the simulator before connecting. Unlike setPlugin it does not
    // invalidate the type, so the tests show that a new connection alone is enough to bring in the
    // new plug-in. It takes raw numbers, as the camera holds them.
    void connectWith(std::uint32_t pluginValue, std::uint32_t status = USER_WORD) {
        this->model->createConnectionStateTransaction();
        this->writeMemory(0x104, word(pluginValue));
        this->sim.call({{"cmd", "set_status"}, {"value", status}});
        const auto state = this->model->createConnectionStateTransaction();
        const auto connected = state.connectUart(testsupport::simulatorPort(this->sim), core::Baudrate::Item::B_921600,
                                                 core::ProgressTask());
        ASSERT_TRUE(connected.isOk()) << text(connected);
    }
    // Encodes access as 1 for readable plus 2 for writable, the same code as the digits in the
    // constraint strings, so the two can be combined and compared as plain bits.
    static unsigned statusOf(const Transaction& t, PropertyId id) {
        return (t.isPropertyReadable(id) ? 1U : 0U) | (t.isPropertyWritable(id) ? 2U : 0U);
    }
};

TYPED_TEST_SUITE(KorConstraints, kortest::Models, kortest::ModelNames);

TYPED_TEST(KorConstraints, EveryTargetAgainstEveryPlugin) {
    // The constraint per plug-in in the order ONVIF, HDMI, QDJ, CVBS, GIGE, NOLT, USB, CMOS, then the fallback;
    // the device-type status in user mode and in the loader.
    struct Target {
        std::vector<PropertyId> ids;
        // One digit per plug-in and a ninth for the case that the type cannot be read: 0 no
        // access, 1 read-only, 3 read and write.
        std::string constraint;
        unsigned user;
        unsigned loader;
    };
    const std::vector<Target> targets{
        {{L::VIDEO_FORMAT_CURRENT, L::VIDEO_FORMAT_IN_FLASH}, "333333131", 3, 0},
        {{L::AUXILARY_TRIGGER_MODE_CURRENT, L::AUXILARY_TRIGGER_MODE_IN_FLASH, L::AUXILARY_TRIGGER_PIN_0_CURRENT,
          L::AUXILARY_TRIGGER_PIN_0_IN_FLASH, L::AUXILARY_TRIGGER_PIN_1_CURRENT, L::AUXILARY_TRIGGER_PIN_1_IN_FLASH},
         "333300333", 3, 0},
        {{L::AUXILARY_TRIGGER_PIN_2_CURRENT, L::AUXILARY_TRIGGER_PIN_2_IN_FLASH}, "030300303", 3, 0},
        {{L::VIDEO_STANDARD_HDMI_CURRENT, L::VIDEO_STANDARD_HDMI_IN_FLASH}, "030000000", 3, 0},
        {{L::VIDEO_STANDARD_CVBS_CURRENT, L::VIDEO_STANDARD_CVBS_IN_FLASH}, "000300000", 3, 0},
        {{L::UART_BAUDRATE_CURRENT}, "030303330", 3, 3},
        {{L::UART_BAUDRATE_IN_FLASH}, "030303330", 3, 0},
        {{L::USB_PLUGIN_FIRMWARE_VERSION, L::USB_PLUGIN_SERIAL_NUMBER}, "000000100", 1, 1},
    };
    // The camera's numbers for the plug-ins, in the same order as the digits. One index selects
    // from both lists, so a change in one order must be made in the other too.
    const std::uint32_t cameraValues[] = {0, 1, 2, 3, 7, 11, 14, 15};
    for (const auto status : {USER_WORD, LOADER_WORD}) {
        for (std::size_t plugin = 0; plugin < 8; ++plugin) {
            this->connectWith(cameraValues[plugin], status);
            const Transaction t = this->model->createPropertiesTransaction();
            for (const auto& target : targets) {
                const unsigned device = status == USER_WORD ? target.user : target.loader;
                // Access needs both sides to agree, hence the bitwise AND. With the USB plug-in
                // the video format has digit 1, so the user gets 1 & 3 = 1, read-only, and in the
                // loader 1 & 0 leaves nothing.
                const unsigned expected = static_cast<unsigned>(target.constraint[plugin] - '0') & device;
                for (const auto id : target.ids) {
                    EXPECT_EQ(this->statusOf(t, id), expected) << id.getIdString() << " plug-in " << plugin << " status "
                                                         << status;
                }
            }
        }
    }

    // An unreadable plug-in type stays cached as its error: every target takes its fallback.
    this->model->createConnectionStateTransaction();
    // The fault is in place before the connection, so the type cannot be read at any point after
    // it. Its count is large enough to cover repeated attempts.
    this->sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"address", 0x104}, {"status", 7}, {"count", 100}});
    this->connectWith(1);
    const Transaction t = this->model->createPropertiesTransaction();
    EXPECT_EQ(t.template getValue<core::Plugin::Item>(L::PLUGIN_TYPE)->getGeneralErrorMessage(), "Read error!");
    for (const auto& target : targets) {
        for (const auto id : target.ids) {
            // Index 8 is the fallback digit. The video format stays readable with 1, while the
            // properties tied to particular plug-ins become inaccessible; the connection is in
            // user mode, so only that mask applies.
            EXPECT_EQ(this->statusOf(t, id), static_cast<unsigned>(target.constraint[8] - '0') & target.user)
                << id.getIdString();
        }
    }
}

TYPED_TEST(KorConstraints, TheFirstStatusQueryAfterAConnectReadsTheSource) {
    this->connectWith(3);
    // Cleared after the connection, so that what is recorded next was caused by the access query
    // alone.
    this->clearTranscript();
    const Transaction t = this->model->createPropertiesTransaction();
    EXPECT_TRUE(t.isPropertyWritable(L::VIDEO_STANDARD_CVBS_CURRENT));
    const auto sent = this->requests();
    ASSERT_FALSE(sent.empty());
    // The query must fetch the plug-in type before it answers. Otherwise the answer would rest on
    // a type that has not been read since the connection.
    EXPECT_EQ(sent.front(), std::pair(TCSIPacket::CMD_READ, std::uint32_t{0x104}));
}

TYPED_TEST(KorRegisters, TheFreezeSwitchMakesTheTestPatternAndTheDriftSwitchReadOnly) {
    // The drift switch is writable for the admin only; as a user it would be read-only whether or
    // not the image is frozen.
    this->enter(TypeParam::Devices::MAIN_ADMIN);
    const Transaction t = this->model->createPropertiesTransaction();
    // Goes through the change twice in each direction, in one transaction, to show that access
    // follows every write of the switch and is not decided once. The last round ends unfrozen,
    // which is what the memory check after the loop expects.
    for (const bool frozen : {true, false, true, false}) {
        ASSERT_TRUE(t.template setValue<bool>(L::IMAGE_FREEZE, frozen).isOk());
        for (const auto id : {L::TEST_PATTERN, L::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT}) {
            EXPECT_TRUE(t.isPropertyReadable(id));
            EXPECT_EQ(t.isPropertyWritable(id), !frozen) << id.getIdString();
        }
    }
    EXPECT_EQ(wordAt(this->stored(0x20C, 4)), 0U);
}

TYPED_TEST(KorRegisters, TheDetectorTemperatureNeedsTheValidDetectorBit) {
    {
        const Transaction t = this->model->createPropertiesTransaction();
        EXPECT_FALSE(t.isPropertyReadable(L::BOLOMETER_TEMPERATURE_IN_CELSIUS)) << "bit 2 clear by default";
        EXPECT_TRUE(t.isPropertyReadable(L::CURRENT_VOFF_DAC));
        EXPECT_TRUE(t.isPropertyReadable(L::BOLOMETER_TEMPERATURE_ADC));
    }
    // Adds bit 2 to the user word, giving 0x0C. The device state is unchanged, so no new
    // connection is needed; a refresh reads the status word and makes the property readable.
    this->sim.call({{"cmd", "set_status"}, {"value", USER_WORD | 0x4}});
    {
        std::optional<Transaction> t = this->refresh({L::BOLOMETER_TEMPERATURE_IN_CELSIUS});
        ASSERT_TRUE(t.has_value());
        ASSERT_TRUE(t->isPropertyReadable(L::BOLOMETER_TEMPERATURE_IN_CELSIUS));
        const auto celsius = t->template getValue<double>(L::BOLOMETER_TEMPERATURE_IN_CELSIUS);
        ASSERT_TRUE(celsius && celsius->isOk()) << text(celsius);
        // 6553 is the simulator's default for the current VOFF DAC. The product starts with a
        // floating-point number, so no step is an integer division, and the result is about
        // 265.15.
        EXPECT_NEAR(celsius->getValue(), 473.04 - 207.9 * 6553 * 10 / 65532, 1e-9);
    }
    this->sim.call({{"cmd", "set_status"}, {"value", USER_WORD}});
    // Refreshing the status alone must be enough to take the access away again, while the DAC
    // value that the temperature is derived from stays readable.
    std::optional<Transaction> t = this->refresh({L::STATUS});
    ASSERT_TRUE(t.has_value());
    EXPECT_FALSE(t->isPropertyReadable(L::BOLOMETER_TEMPERATURE_IN_CELSIUS));
    EXPECT_TRUE(t->isPropertyReadable(L::CURRENT_VOFF_DAC));
}

} // namespace
