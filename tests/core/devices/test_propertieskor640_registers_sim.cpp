// The video, filter, NUC, bolometer and focus registers of the first-family model over the simulator's pty.

#include "connection/datalinkuart.h"
#include "connection/tcsipacket.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"
#include "properties/logging.h"
#include "support/camerasimulator.h"
#include "support/kor640link.h"
#include "support/simulatorlink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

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

constexpr unsigned USER = 1;
constexpr unsigned ADMIN = 2;
constexpr unsigned BOTH = USER | ADMIN;

constexpr std::uint32_t USER_WORD = 0x08;
constexpr std::uint32_t ADMIN_WORD = 0x10;
constexpr std::uint32_t LOADER_WORD = 0x18;

Bytes word(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::string text(const VoidResult& result) {
    return result.isOk() ? "OK" : result.getGeneralErrorMessage() + " / " + result.getDetailErrorMessage();
}

template <typename T>
std::string text(const core::OptionalResult<T>& value) {
    return value ? (value->isOk() ? "value" : text(VoidResult::createFromError(*value))) : "not loaded";
}

// One property of a binding table, with its value type erased.
struct Binding {
    PropertyId id;
    std::uint32_t address;
    unsigned readable;
    unsigned writable;
    std::function<bool(const Transaction&)> holdsDefault;
    std::function<VoidResult(const Transaction&)> writeGood;
    Bytes goodBytes;
    std::vector<std::function<VoidResult(const Transaction&)>> writeRefused;
    std::string refusal;
    core::Plugin::Item plugin = core::Plugin::Item::HDMI;
};

template <typename T>
Binding row(PropertyId id, std::uint32_t address, unsigned readable, unsigned writable, T byDefault, T good,
            Bytes goodBytes, std::vector<T> refused, std::string refusal = "Value out of range!") {
    Binding b{id, address, readable, writable, nullptr, nullptr, std::move(goodBytes), {}, std::move(refusal)};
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
    return {row<T>(current, address, BOTH, writable, byDefault, good, goodBytes, refused, refusal),
            row<T>(stored, 0xD0800000 + address, BOTH, writable, byDefault, good, goodBytes, refused, refusal)};
}

template <typename E>
typename E::Item invalidItem() {
    return static_cast<typename E::Item>(99);
}

const char* const NOT_VALID = "Value is not valid for this property!";

// The model connected to the simulator's kor640 core, switched between the device states by hand.
class Kor640Registers : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        link = testsupport::openSimulatorLink(sim);
        ASSERT_NE(link, nullptr);
        setPlugin(core::Plugin::Item::HDMI);
        enter(DevicesKor640::MAIN_USER);
    }

    void enter(const core::DeviceType& type) {
        const std::uint32_t status = type == DevicesKor640::MAIN_ADMIN ? ADMIN_WORD
                                     : type == DevicesKor640::LOADER  ? LOADER_WORD
                                                                      : USER_WORD;
        sim.call({{"cmd", "set_status"}, {"value", status}});
        testsupport::installKor640Link(*model, link, type);
    }
    void setPlugin(core::Plugin::Item plugin) {
        const auto value = core::Plugin::ALL_ITEMS.at(plugin).deviceValue;
        writeMemory(0x104, word(static_cast<std::uint32_t>(value)));
        model->createPropertiesTransaction().invalidateValue(L::PLUGIN_TYPE);
    }
    void writeMemory(std::uint32_t address, const Bytes& data) {
        sim.call({{"cmd", "write_memory"}, {"address", address}, {"data", testsupport::simulatorHex(data)}});
    }
    void cameraWrite(std::uint32_t address, const Bytes& data) {
        sim.call({{"cmd", "camera_write"}, {"address", address}, {"data", testsupport::simulatorHex(data)}});
    }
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
    std::size_t writesSent() {
        std::size_t count = 0;
        for (const auto& [command, address] : requests()) {
            count += command != TCSIPacket::CMD_READ ? 1 : 0;
        }
        return count;
    }
    std::optional<Transaction> refresh(const std::set<PropertyId>& ids) {
        std::optional<Transaction> t = model->createPropertiesTransaction();
        model->refreshProperties(ids, t);
        return t;
    }

    void checkBindings(const std::vector<Binding>& table) {
        for (const auto& b : table) {
            SCOPED_TRACE(b.id.getIdString());
            setPlugin(b.plugin);
            for (const auto& [type, state] : {std::pair{DevicesKor640::MAIN_USER, USER},
                                              std::pair{DevicesKor640::MAIN_ADMIN, ADMIN},
                                              std::pair{DevicesKor640::LOADER, 0U}}) {
                enter(type);
                const auto t = model->createPropertiesTransaction();
                EXPECT_EQ(t.isPropertyReadable(b.id), (b.readable & state) != 0) << "state " << state;
                EXPECT_EQ(t.isPropertyWritable(b.id), (b.writable & state) != 0) << "state " << state;
            }
            enter((b.writable & USER) != 0 || b.writable == 0 ? DevicesKor640::MAIN_USER : DevicesKor640::MAIN_ADMIN);
            const auto t = model->createPropertiesTransaction();
            t.invalidateValue(b.id);
            EXPECT_TRUE(b.holdsDefault(t)) << "the simulator's default";
            clearTranscript();
            for (const auto& refused : b.writeRefused) {
                EXPECT_EQ(refused(t).getGeneralErrorMessage(), b.writable != 0 ? b.refusal : "Unable to write!");
            }
            EXPECT_EQ(writesSent(), 0U) << "a refused value is not sent";
            if (b.writable != 0) {
                EXPECT_EQ(text(b.writeGood(t)), "OK");
                EXPECT_EQ(stored(b.address, b.goodBytes.size()), b.goodBytes);
            }
        }
    }

    testsupport::CameraSimulator sim{"kor640"};
    std::shared_ptr<core::connection::DataLinkUart> link;
    std::shared_ptr<core::PropertiesKor640> model = testsupport::createKor640Model();
};

template <typename... Parts>
std::vector<Binding> join(Parts... parts) {
    std::vector<Binding> all;
    (all.insert(all.end(), parts.begin(), parts.end()), ...);
    return all;
}

TEST_F(Kor640Registers, VideoBindings) {
    using F = core::Framerate::Item;
    using V = core::VideoFormat::Item;
    checkBindings(join(
        std::vector<Binding>{row<bool>(L::FPS_LOCK, 0x220, BOTH, 0, false, true, {}, {true})},
        pair<F>(L::FRAMERATE_CURRENT, L::FRAMERATE_IN_FLASH, 0x204, F::FPS_30, F::FPS_60, word(2),
                {invalidItem<core::Framerate>()}, BOTH, NOT_VALID),
        std::vector<Binding>{
            row<bool>(L::IMAGE_FREEZE, 0x20C, BOTH, BOTH, false, false, word(0), {}),
            row<core::ImageGenerator::Item>(L::TEST_PATTERN, 0x214, BOTH, BOTH, core::ImageGenerator::Item::SENSOR,
                                            core::ImageGenerator::Item::TEST_PATTERN_DYNAMIC, word(3),
                                            {invalidItem<core::ImageGenerator>()}, NOT_VALID)},
        pair<double>(L::GAMMA_CORRECTION_CURRENT, L::GAMMA_CORRECTION_IN_FLASH, 0x634, 1.0, 2.25, word(9 << 2),
                     {0.0, 4.25, 8.25}),
        pair<double>(L::MAX_AMPLIFICATION_CURRENT, L::MAX_AMPLIFICATION_IN_FLASH, 0x638, 2.0, 0.375, word(3),
                     {0.125, 4.125}),
        pair<V>(L::VIDEO_FORMAT_CURRENT, L::VIDEO_FORMAT_IN_FLASH, 0x210, V::POST_COLORING, V::POST_COLORING, word(2),
                {invalidItem<core::VideoFormat>()}, BOTH, NOT_VALID),
        pair<unsigned int>(L::DIGITAL_ZOOM_SCALE_CURRENT, L::DIGITAL_ZOOM_SCALE_IN_FLASH, 0x224, 480, 32, word(32),
                           {31, 481}),
        pair<unsigned int>(L::DIGITAL_ZOOM_CENTER_X_CURRENT, L::DIGITAL_ZOOM_CENTER_X_IN_FLASH, 0x228, 320, 640,
                           word(640), {0, 641}),
        pair<unsigned int>(L::DIGITAL_ZOOM_CENTER_Y_CURRENT, L::DIGITAL_ZOOM_CENTER_Y_IN_FLASH, 0x22C, 240, 1, word(1),
                           {0, 481}),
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

    setPlugin(core::Plugin::Item::CVBS);
    auto cvbs = pair<core::VideoStandartCvbs::Item>(
        L::VIDEO_STANDARD_CVBS_CURRENT, L::VIDEO_STANDARD_CVBS_IN_FLASH, 0x244, core::VideoStandartCvbs::Item::PAL_BT601,
        core::VideoStandartCvbs::Item::PAL_SQ, word(3), {invalidItem<core::VideoStandartCvbs>()}, BOTH, NOT_VALID);
    for (auto& b : cvbs) {
        b.plugin = core::Plugin::Item::CVBS;
    }
    checkBindings(cvbs);
}

TEST_F(Kor640Registers, FilterBindings) {
    using E = core::ImageEqualizationType::Item;
    checkBindings(join(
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

TEST_F(Kor640Registers, NucBindings) {
    using S = core::ShutterUpdateMode::Item;
    checkBindings(join(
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

TEST_F(Kor640Registers, BolometerBindings) {
    using C = core::SensorCint::Item;
    const auto readOnly = [](PropertyId id, std::uint32_t address, unsigned int byDefault, unsigned int above) {
        return row<unsigned int>(id, address, BOTH, 0, byDefault, 0, {}, {above});
    };
    checkBindings(join(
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

TEST_F(Kor640Registers, FocusBindings) {
    const auto lens = [](const std::string& t) {
        Bytes bytes(t.begin(), t.end());
        bytes.resize(32, 0);
        return bytes;
    };
    checkBindings(join(std::vector<Binding>{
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

} // namespace
