// The general and connection registers of a first-family model connected to the simulated camera.

#include "devices/propertieskor640.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"
#include "kor640simtesting.h"
#include "properties/logging.h"
#include "properties/utils.h"
#include "support/kor640link.h"

#include <gtest/gtest.h>

#include <functional>

namespace ZAST_UNITY_ID {

using core::Baudrate;
using core::PropertiesKor640;
using core::PropertyId;
using core::connection::TCSIPacket;
using kor640sim::Request;
using L = core::PropertyIdList;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t READ = TCSIPacket::CMD_READ;

// The trigger mode and three pins, each as working value and as stored value. The version test
// runs through all eight, since they share one minimum firmware version.
const std::vector<PropertyId> AUXILIARY_PINS{
    L::AUXILARY_TRIGGER_MODE_CURRENT,  L::AUXILARY_TRIGGER_MODE_IN_FLASH,  L::AUXILARY_TRIGGER_PIN_0_CURRENT,
    L::AUXILARY_TRIGGER_PIN_0_IN_FLASH, L::AUXILARY_TRIGGER_PIN_1_CURRENT, L::AUXILARY_TRIGGER_PIN_1_IN_FLASH,
    L::AUXILARY_TRIGGER_PIN_2_CURRENT, L::AUXILARY_TRIGGER_PIN_2_IN_FLASH};

// Builds the camera's version word: patch in two bytes, lowest first, then minor, then major.
// Version 2.0.300 becomes 0x2C, 0x01, 0, 2, because 300 is 0x012C and needs the second patch byte.
Bytes versionBytes(unsigned major, unsigned minor, unsigned patch) {
    return {static_cast<std::uint8_t>(patch & 0xFF), static_cast<std::uint8_t>(patch >> 8),
            static_cast<std::uint8_t>(minor), static_cast<std::uint8_t>(major)};
}

// Connects a model to a simulated camera and checks properties against registers. store() and
// stored() reach the simulator's memory directly, while requests() shows what the model sent over
// the link, so a test can tell a value taken from the cache from one read from the camera.
class Kor640GeneralRegisters : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
    }

    // Returns void because the ASSERT macros need that; a failure ends this function but not the
    // calling test. The transcript is cleared last, so tests see no request of the connection
    // itself.
    void connect() {
        const auto result = model->createConnectionStateTransaction().connectUart(
            testsupport::simulatorPort(sim), Baudrate::Item::B_921600, core::ProgressTask());
        ASSERT_TRUE(result.isOk()) << result.getGeneralErrorMessage() << " " << result.getDetailErrorMessage();
        clearTranscript();
    }
    // Changes the camera behind the model's back. Values that the model takes over while
    // connecting have to be stored before connect().
    void store(std::uint32_t address, const Bytes& bytes) {
        sim.call({{"cmd", "write_memory"}, {"address", address}, {"data", testsupport::simulatorHex(bytes)}});
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    std::vector<Request> requests() { return kor640sim::requestsOf(sim); }
    Bytes stored(std::uint32_t address) { return kor640sim::storedBytes(sim, address, 4); }

    // Declared before the model so that it is destroyed after it, as the model is connected to
    // this simulator.
    testsupport::CameraSimulator sim{"kor640"};
    std::shared_ptr<PropertiesKor640> model = testsupport::createKor640Model();
};

TEST_F(Kor640GeneralRegisters, EveryBindingReadsTheCamerasValue) {
    connect();
    auto t = model->createPropertiesTransaction();
    // Expected texts rather than raw values, so each row covers the register, its conversion and
    // its formatting together.
    const std::pair<PropertyId, const char*> rows[] = {
        {L::MAIN_FIRMWARE_VERSION, "3.1.13"},
        {L::LOADER_FIRMWARE_VERSION, "1.0.7"},
        {L::PLUGIN_TYPE, "HDMI"},
        {L::MAIN_FIRMWARE_TYPE, "HDMI"},
        {L::FPGA_BOARD_TEMPERATURE, "37.5"},
        {L::SHUTTER_TEMPERATURE, "26.25"},
        {L::LED_R_BRIGHTNESS_CURRENT, "5"},
        {L::LED_R_BRIGHTNESS_IN_FLASH, "5"},
        {L::LED_G_BRIGHTNESS_CURRENT, "3"},
        {L::LED_G_BRIGHTNESS_IN_FLASH, "3"},
        {L::LED_B_BRIGHTNESS_CURRENT, "1"},
        {L::LED_B_BRIGHTNESS_IN_FLASH, "1"},
        {L::AUXILARY_TRIGGER_MODE_CURRENT, "External Continuous Trigger"},
        {L::AUXILARY_TRIGGER_MODE_IN_FLASH, "External Continuous Trigger"},
        {L::AUXILARY_TRIGGER_PIN_0_CURRENT, "High Logic Level"},
        {L::AUXILARY_TRIGGER_PIN_0_IN_FLASH, "High Logic Level"},
        {L::AUXILARY_TRIGGER_PIN_1_CURRENT, "Low Logic Level"},
        {L::AUXILARY_TRIGGER_PIN_1_IN_FLASH, "Low Logic Level"},
        {L::AUXILARY_TRIGGER_PIN_2_CURRENT, "High Impedance"},
        {L::AUXILARY_TRIGGER_PIN_2_IN_FLASH, "High Impedance"},
        {L::UART_BAUDRATE_CURRENT, "921600"},
        {L::UART_BAUDRATE_IN_FLASH, "921600"},
        {L::BOLOMETER_SERIAL_NUMBER, "1-01-001"},
    };
    for (const auto& [id, text] : rows) {
        EXPECT_TRUE(t.isPropertyReadable(id)) << id.getIdString();
        EXPECT_EQ(t.getValueAsString(id), text) << id.getIdString();
    }
    // The same property is readable and writable once the camera runs its loader, as the loader
    // test shows.
    EXPECT_FALSE(t.isPropertyReadable(L::BOOT_TO_LOADER_IN_FLASH));

    clearTranscript();
    // The loop above has already loaded the serial number. Without dropping that value the next
    // call could be answered from the cache, and the request list would stay empty.
    t.invalidateValue(L::BOLOMETER_SERIAL_NUMBER);
    using Number = std::array<unsigned int, 3>;
    EXPECT_EQ(t.getValue<Number>(L::BOLOMETER_SERIAL_NUMBER)->getValue(), (Number{1, 1, 1}));
    // The number is fetched as four reads of one byte at consecutive addresses, not as one read of
    // four bytes. The text "1-01-001" stands for the three numbers 1, 1 and 1.
    EXPECT_EQ(requests(), (std::vector<Request>{{READ, 0x50000000, 1},
                                                {READ, 0x50000001, 1},
                                                {READ, 0x50000002, 1},
                                                {READ, 0x50000003, 1}}));
}

// Each row makes one confirmed write and checks where it landed, that it was the single write, and
// whether it went out as a burst. A stored property sits at 0xD0800000 plus the offset of its
// working register: 0x168 becomes 0xD0800168.
TEST_F(Kor640GeneralRegisters, WritesGoToTheWorkingRegisterOrAsOneWordBurstToFlash) {
    connect();
    store(0x178, {0xF1, 0x00, 0x00, 0x80});  // pin 0 reads as 1 under its mask
    const auto exclusive = model->createConnectionExclusiveTransaction(false);
    using Write = std::function<core::VoidResult()>;
    // Wraps a write for later, so that values of different types fit in one table and nothing is
    // sent while the table is built. Id and value are copied because the call comes later; the
    // transaction is held by reference and has to outlive the rows.
    const auto set = [&exclusive](PropertyId id, auto value) -> Write {
        return [&exclusive, id, value] { return exclusive.setValueAndConfirm(id, value); };
    };
    // The pin 0 row starts from the word stored above, F1 00 00 80, and expects all four bytes to
    // be zero afterwards: the write replaces the whole word and keeps no neighbouring bits.
    const struct {
        const char* what;
        Write write;
        std::uint32_t address;
        Bytes word;
        bool flash;
    } rows[] = {
        {"red LED", set(L::LED_R_BRIGHTNESS_CURRENT, 7U), 0x164, {7, 0, 0, 0}, false},
        {"green LED stored", set(L::LED_G_BRIGHTNESS_IN_FLASH, 0U), 0xD0800168, {0, 0, 0, 0}, true},
        {"blue LED", set(L::LED_B_BRIGHTNESS_CURRENT, 6U), 0x16C, {6, 0, 0, 0}, false},
        {"trigger mode",
         set(L::AUXILARY_TRIGGER_MODE_CURRENT, core::AuxilaryPinTriggerMode::Item::EXTERNAL_ONE_SHOT_TRIGGER), 0x174,
         {2, 0, 0, 0}, false},
        {"pin 0, the whole word",
         set(L::AUXILARY_TRIGGER_PIN_0_CURRENT, core::AuxilaryPinTriggerState::Item::HIGH_IMPEDANCE), 0x178,
         {0, 0, 0, 0}, false},
        {"pin 2 stored",
         set(L::AUXILARY_TRIGGER_PIN_2_IN_FLASH, core::AuxilaryPinTriggerState::Item::INTERNAL_TRIGGER_OUTPUT),
         0xD0800180, {3, 0, 0, 0}, true},
        {"stored rate", set(L::UART_BAUDRATE_IN_FLASH, Baudrate::Item::B_115200), 0xD0800400, {4, 0, 0, 0}, true},
    };
    for (const auto& row : rows) {
        clearTranscript();
        // The number of bursts is noted first and compared after the write, so bursts of earlier
        // rows do not count.
        const auto before = sim.call({{"cmd", "burst_log"}}).size();
        const auto result = row.write();
        ASSERT_TRUE(result.isOk()) << row.what << ": " << result.getGeneralErrorMessage();
        EXPECT_EQ(stored(row.address), row.word) << row.what;
        const auto writes = kor640sim::writesOf(sim);
        ASSERT_EQ(writes.size(), 1U) << row.what;
        EXPECT_EQ(writes[0], std::make_pair(row.address, row.word)) << row.what;
        // Looks at the reads ahead of the write and stops at the first other request. A read of
        // the target there would mean the old word was fetched to be merged.
        for (const auto& request : requests()) {
            if (request.command != READ) {
                break;  // the read-back of the confirmation follows the write
            }
            EXPECT_NE(request.address, row.address) << row.what << ": no read first";
        }
        const auto bursts = sim.call({{"cmd", "burst_log"}});
        if (row.flash) {
            ASSERT_EQ(bursts.size(), before + 1) << row.what;
            EXPECT_EQ(bursts.back()["address"], row.address) << row.what;
            // One word, so storing a single property does not send its neighbours along.
            EXPECT_EQ(bursts.back()["count"], 1) << row.what;
            EXPECT_EQ(bursts.back()["outcome"], "committed") << row.what;
        } else {
            // A working register is written directly, and the burst log must not grow.
            EXPECT_EQ(bursts.size(), before) << row.what;
        }
    }
}

// The lower limit depends on the LED: red refuses 0 while green accepts it. At the upper end 8 is
// refused for all three, and the write test shows 7 accepted for red.
TEST_F(Kor640GeneralRegisters, LedBrightnessOutsideItsLimitsIsRefusedUnsent) {
    connect();
    const auto exclusive = model->createConnectionExclusiveTransaction(false);
    const std::pair<PropertyId, unsigned int> rows[] = {
        {L::LED_R_BRIGHTNESS_CURRENT, 0U}, {L::LED_R_BRIGHTNESS_CURRENT, 8U}, {L::LED_G_BRIGHTNESS_CURRENT, 8U},
        {L::LED_B_BRIGHTNESS_IN_FLASH, 8U}, {L::LED_R_BRIGHTNESS_IN_FLASH, 0U}};
    for (const auto& [id, value] : rows) {
        const auto result = exclusive.setValueAndConfirm(id, value);
        EXPECT_EQ(result.getGeneralErrorMessage(), "Value out of range!") << id.getIdString() << " " << value;
    }
    // Has to come before the accepted write below, which would put an entry in this list.
    EXPECT_TRUE(kor640sim::writesOf(sim).empty());
    EXPECT_TRUE(exclusive.setValueAndConfirm(L::LED_G_BRIGHTNESS_CURRENT, 0U).isOk());
}

// In the loader the properties fall into three groups: readable and fixed, readable and writable,
// and hidden. The working baud rate can be changed there, but the stored one is hidden.
TEST_F(Kor640GeneralRegisters, TheLoaderOffersItsOwnRegistersOnly) {
    const PropertyId readable[] = {L::STATUS, L::LOGIN_ROLE, L::MAIN_FIRMWARE_VERSION, L::LOADER_FIRMWARE_VERSION,
                                   L::PLUGIN_TYPE};
    const PropertyId writable[] = {L::UART_BAUDRATE_CURRENT, L::BOOT_TO_LOADER_IN_FLASH};
    const PropertyId hidden[] = {L::MAIN_FIRMWARE_TYPE,       L::FPGA_BOARD_TEMPERATURE,    L::SHUTTER_TEMPERATURE,
                                 L::LED_R_BRIGHTNESS_CURRENT, L::LED_G_BRIGHTNESS_IN_FLASH, L::LED_B_BRIGHTNESS_CURRENT,
                                 L::UART_BAUDRATE_IN_FLASH,   L::BOLOMETER_SERIAL_NUMBER};
    {
        // The inner scope ends this transaction before connect() opens its own. The same is done
        // below, ahead of the exclusive transaction.
        auto t = model->createPropertiesTransaction();
        // The arrays differ in length, and spans let one loop run through them all.
        for (const auto group : {std::span<const PropertyId>(readable), std::span<const PropertyId>(writable),
                                 std::span<const PropertyId>(hidden)}) {
            for (const auto id : group) {
                EXPECT_FALSE(t.isPropertyReadable(id)) << "before a connection: " << id.getIdString();
            }
        }
    }
    // Set before connecting, as the status decides which firmware the model believes it is talking
    // to.
    sim.call({{"cmd", "set_status"}, {"value", 0x18}});
    connect();
    {
    auto t = model->createPropertiesTransaction();
    for (const auto id : readable) {
        EXPECT_TRUE(t.isPropertyReadable(id)) << id.getIdString();
        EXPECT_FALSE(t.isPropertyWritable(id)) << id.getIdString();
        EXPECT_TRUE(t.getValueAsString(id) != "") << id.getIdString();
    }
    EXPECT_EQ(t.getValueAsString(L::MAIN_FIRMWARE_VERSION), "3.1.13");
    for (const auto id : writable) {
        EXPECT_TRUE(t.isPropertyReadable(id)) << id.getIdString();
        EXPECT_TRUE(t.isPropertyWritable(id)) << id.getIdString();
    }
    for (const auto id : hidden) {
        EXPECT_FALSE(t.isPropertyReadable(id)) << id.getIdString();
    }
    // The flag is known to be false here, so the stored word 1 checked below must come from the
    // write.
    EXPECT_EQ(t.getValue<bool>(L::BOOT_TO_LOADER_IN_FLASH), core::ValueResult<bool>(false));
    }
    const auto exclusive = model->createConnectionExclusiveTransaction(false);
    ASSERT_TRUE(exclusive.setValueAndConfirm(L::BOOT_TO_LOADER_IN_FLASH, true).isOk());
    EXPECT_EQ(stored(0xD0800000), (Bytes{1, 0, 0, 0}));
}

// Repeats the connection on one model, so the USB properties must survive reconnecting as well as
// appear the first time.
TEST_F(Kor640GeneralRegisters, TheUsbPropertiesComeWithEveryConnectionToAUsbPlugin) {
    store(0x104, {14, 0, 0, 0});
    for (int round = 0; round < 3; ++round) {
        connect();
        auto t = model->createPropertiesTransaction();
        for (const auto id : {L::USB_PLUGIN_FIRMWARE_VERSION, L::USB_PLUGIN_SERIAL_NUMBER}) {
            EXPECT_TRUE(t.isPropertyReadable(id)) << round;
            EXPECT_FALSE(t.isPropertyWritable(id)) << round;
        }
    }
    // The transaction is a temporary that ends with this statement. Opening it is enough to remove
    // the USB properties altogether, which hasProperty() shows; merely unreadable ones would still
    // exist.
    model->createConnectionStateTransaction();
    auto t = model->createPropertiesTransaction();
    EXPECT_FALSE(t.hasProperty(L::USB_PLUGIN_FIRMWARE_VERSION));
    EXPECT_FALSE(t.hasProperty(L::USB_PLUGIN_SERIAL_NUMBER));
}

TEST_F(Kor640GeneralRegisters, TheAuxiliaryPinsNeedMainFirmware2128) {
    // The rows on either side of the limit fix it at 2.1.28. 2.0.300 must fail although 300
    // exceeds 28, and 3.1.13 must pass although 13 does not, so a higher part of the version
    // outweighs the lower ones.
    const struct {
        Bytes version;
        bool allowed;
    } rows[] = {{versionBytes(2, 1, 27), false}, {versionBytes(2, 0, 300), false}, {versionBytes(2, 1, 28), true},
                {versionBytes(3, 1, 13), true}};
    for (const auto& row : rows) {
        // Every row connects again after changing the version, so the model judges the new one.
        store(0x100, row.version);
        connect();
        auto t = model->createPropertiesTransaction();
        for (const auto id : AUXILIARY_PINS) {
            EXPECT_EQ(t.isPropertyAllowedByVersion(id), row.allowed)
                << t.getValueAsString(L::MAIN_FIRMWARE_VERSION) << " " << id.getIdString();
        }
    }
}

// Two values are loaded and then changed in the camera. A refresh naming the LED leaves the cached
// 5 in place, while one naming the temperature fetches the new value.
TEST_F(Kor640GeneralRegisters, ARefreshReadsTheStatusAndOnlyTheAlwaysRefreshedValues) {
    connect();
    {
        auto t = model->createPropertiesTransaction();
        EXPECT_EQ(t.getValue<unsigned int>(L::LED_R_BRIGHTNESS_CURRENT), core::ValueResult<unsigned int>(5U));
        EXPECT_EQ(t.getValue<double>(L::FPGA_BOARD_TEMPERATURE), core::ValueResult<double>(37.5));
    }
    sim.call({{"cmd", "camera_write"}, {"address", 0x164}, {"data", "06000000"}});
    // The bytes give 0x0260, which is 608; at 16 steps per degree that is 38.0, against 37.5
    // before.
    sim.call({{"cmd", "camera_write"}, {"address", 0x10C}, {"data", "60020000"}});
    clearTranscript();
    {
        std::optional<core::Properties::PropertiesTransaction> t = model->createPropertiesTransaction();
        model->refreshProperties({L::LED_R_BRIGHTNESS_CURRENT}, t);
        // The refresh is handed the optional itself, so it is checked to hold a transaction before
        // it is used again.
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->getValue<unsigned int>(L::LED_R_BRIGHTNESS_CURRENT), core::ValueResult<unsigned int>(5U));
    }
    // Just the status word at 0xC was read, although the camera already holds 6 for the LED.
    EXPECT_EQ(requests(), (std::vector<Request>{{READ, 0xC, 4}}));
    clearTranscript();
    {
        std::optional<core::Properties::PropertiesTransaction> t = model->createPropertiesTransaction();
        model->refreshProperties({L::FPGA_BOARD_TEMPERATURE}, t);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->getValue<double>(L::FPGA_BOARD_TEMPERATURE), core::ValueResult<double>(38.0));
    }
    // The status comes first, then the one requested value that is refreshed each time.
    EXPECT_EQ(requests(), (std::vector<Request>{{READ, 0xC, 4}, {READ, 0x10C, 4}}));
}

// The value 7 matches no pin state. The result is present but holds an error, which differs from a
// value that is not loaded yet.
TEST_F(Kor640GeneralRegisters, AnUnknownCameraValueIsCachedAsAnErrorWithoutARead) {
    store(0x17C, {7, 0, 0, 0});
    connect();
    auto t = model->createPropertiesTransaction();
    const auto read = t.getValue<core::AuxilaryPinTriggerState::Item>(L::AUXILARY_TRIGGER_PIN_1_CURRENT);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->getGeneralErrorMessage(), "Value out of range!");
    EXPECT_EQ(read->getDetailErrorMessage(), "value: 7");
    // From here on a request would mean that the error was not kept and the register was asked
    // again.
    clearTranscript();
    t.touch(L::AUXILARY_TRIGGER_PIN_1_CURRENT);
    (void)t.getValue<core::AuxilaryPinTriggerState::Item>(L::AUXILARY_TRIGGER_PIN_1_CURRENT);
    EXPECT_TRUE(requests().empty());
}

// Kinds registered on the model at free registers: what their transforms leave is refused by the limits, and an
// integration capacitor of the other family is refused by its value.
TEST_F(Kor640GeneralRegisters, ValuesOutsideTheFieldOrTheFamilyAreRefusedUnsent) {
    using core::SensorCint;
    const auto id = [](const char* name) { return PropertyId::createPropertyId(name, "", false); };
    const auto cint = id("TEST_KOR640_CINT");
    const auto cintReadOnly = id("TEST_KOR640_CINT_READ_ONLY");
    const auto gamma = id("TEST_KOR640_GAMMA");
    const auto threshold = id("TEST_KOR640_THRESHOLD");
    // The four test properties take consecutive words from 0x7F0 to 0x7FF, so they share no byte
    // and each stored word can be checked alone.
    model->addCintAdapter(cint, {0x7F0, 0x7F3}, true);
    model->addCintAdapter(cintReadOnly, {0x7F4, 0x7F7}, false);
    model->addUnsignedFixedPointDeviceValueSimpleAdapter(gamma, {0x7F8, 0x7FB}, 1, 3, 1, 3, 2, 5, 2, 0.25, 4.0);
    model->addFixedPointMCP9804DeviceValueSimpleAdapter(threshold, {0x7FC, 0x7FF}, 1, 3, 1, 3, false, 0.25, 10.0);
    // Bits outside the number are set in advance, to show further down that a write leaves them as
    // they are.
    store(0x7F8, {0x83, 0, 0, 0});

    sim.call({{"cmd", "set_status"}, {"value", 0x10}});  // admin
    connect();
    {
        auto t = model->createPropertiesTransaction();
        EXPECT_TRUE(t.isPropertyWritable(cint));
        EXPECT_TRUE(t.isPropertyReadable(cintReadOnly));
        EXPECT_FALSE(t.isPropertyWritable(cintReadOnly));
    }
    const auto exclusive = model->createConnectionExclusiveTransaction(false);
    // This capacitor belongs to the other family. The error names its value, 6, and differs from
    // the range error used for the numbers below.
    const auto foreign = exclusive.setValueAndConfirm(cint, SensorCint::Item::CINT_1_0_GAIN_6_00);
    EXPECT_EQ(foreign.getGeneralErrorMessage(), "Value is not valid for this property!");
    EXPECT_EQ(foreign.getDetailErrorMessage(), "value: 6");
    // Some of these would look valid after conversion if high bits were lost: 8.25 is 33 quarters,
    // and its lowest five bits alone are 1, or 0.25, which lies within the limits of 0.25 to 4.0.
    const std::pair<PropertyId, double> refused[] = {{gamma, 8.25}, {gamma, -0.5}, {threshold, 256.25},
                                                     {threshold, -1.0}};
    for (const auto& [target, value] : refused) {
        const auto result = exclusive.setValueAndConfirm(target, value);
        EXPECT_EQ(result.getGeneralErrorMessage(), "Value out of range!") << target.getIdString() << " " << value;
        // Searching backwards from position 0 tests whether the detail starts with the value; what
        // follows it is left open.
        EXPECT_EQ(result.getDetailErrorMessage().rfind("value: " + utils::format("{}", value), 0), 0U)
            << result.getDetailErrorMessage();
    }
    // Placed before the accepted writes, so the empty list covers all the refused ones, the
    // capacitor included.
    EXPECT_TRUE(kor640sim::writesOf(sim).empty());

    ASSERT_TRUE(exclusive.setValueAndConfirm(cint, SensorCint::Item::CINT_2_5_GAIN_2_60).isOk());
    ASSERT_TRUE(exclusive.setValueAndConfirm(gamma, 1.25).isOk());
    ASSERT_TRUE(exclusive.setValueAndConfirm(threshold, 2.5).isOk());
    EXPECT_EQ(stored(0x7F0), (Bytes{1, 0, 0, 0}));
    // 1.25 is 5 quarters; shifted left by two bits that is 0x14, and together with the 0x83
    // already there it gives 0x97.
    EXPECT_EQ(stored(0x7F8), (Bytes{0x97, 0, 0, 0}));
    // 2.5 at 16 steps per unit is 40, or 0x28.
    EXPECT_EQ(stored(0x7FC), (Bytes{0x28, 0, 0, 0}));
    EXPECT_EQ(exclusive.getPropertiesTransaction().getValue<double>(gamma), core::ValueResult<double>(1.25));
}

} // namespace
