// The register properties of a connected second-family model against the simulated camera: registers, kinds,
// access, bounds, conversions, the structured values, the refresh and the versioned ids.

#include "connection/datalinkuart.h"
#include "connection/resultdeviceinfo.h"
#include "connection/tcsipacket.h"
#include "devices/propertiespex1280.h"
#include "devices/propertiespex1280instances.h"
#include "devices/propertyidlist.h"
#include "kor640simtesting.h"
#include "properties/compositerecords.h"
#include "properties/logging.h"
#include "support/fakeplugins.h"
#include "support/testhub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace ZAST_UNITY_ID {

using core::DevicesPex1280;
using core::PropertiesPex1280;
using core::PropertyId;
using core::connection::TCSIPacket;
using kor640sim::Request;
using L = core::PropertyIdList;
using Transaction = core::Properties::PropertiesTransaction;

constexpr std::uint8_t READ = TCSIPacket::CMD_READ;
constexpr std::uint8_t WRITE = TCSIPacket::CMD_WRITE;
// Bit 31 of the status word makes the login an admin one. With the bit clear the same camera
// reports a user.
constexpr std::uint32_t ADMIN_STATUS = 0x80000000;

// Formats bytes for the simulator's memory commands, two digits per byte with the high nibble
// first, so 0x3C becomes "3C".
std::string hexOf(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (const auto byte : bytes) {
        text += "0123456789ABCDEF"[byte >> 4];
        text += "0123456789ABCDEF"[byte & 0xF];
    }
    return text;
}

// Registers lie in camera memory with the least significant byte first: 0x01020304 gives 04 03 02
// 01. The cameraWord method of the fixture undoes this order.
std::vector<std::uint8_t> wordBytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Joins both error texts, so one comparison covers the general message and its detail, and a
// failed assertion prints the reason.
std::string describe(const core::VoidResult& r) {
    return r.isOk() ? "OK" : r.getGeneralErrorMessage() + " / " + r.getDetailErrorMessage();
}

// Adds the case of a value that was never loaded, which is neither a success nor an error and must
// be ruled out before the result inside is used.
template <typename T>
std::string describe(const core::OptionalResult<T>& r) {
    if (!r) {
        return "not loaded";
    }
    return r->isOk() ? "OK" : r->getGeneralErrorMessage() + " / " + r->getDetailErrorMessage();
}

// The register table as the camera's documentation gives it: unsigned, boolean, double, text, enumeration and
// structured rows with their access flags (read device, read mode, write device, write mode; mode bit 0 admin,
// bit 1 user) and, for unsigned and boolean rows, mask and bounds.
enum class Kind { UNSIGNED, BOOLEAN, DOUBLE, TEXT, ENUMERATION, STRUCTURED };

// The mask selects the bits that hold the value, while min and max limit the value itself. They
// can differ: a field with mask 0x7F and maximum 100 has room for 101 to 127, yet those values are
// out of range.
struct Row {
    PropertyId id;
    std::uint32_t address;
    Kind kind;
    std::array<int, 4> access;
    std::uint32_t mask = 0;
    std::uint32_t min = 0;
    std::uint32_t max = 0;
};

using K = Kind;
// The second and fourth numbers are mode masks: 3 is admin and user, 1 is admin alone. AW
// therefore lets a user read but not write, and AO hides the register from a user altogether.
constexpr std::array<int, 4> RO{1, 3, 0, 0};
constexpr std::array<int, 4> RW{1, 3, 1, 3};
constexpr std::array<int, 4> AW{1, 3, 1, 1};
constexpr std::array<int, 4> AO{1, 1, 1, 1};

// Built on the first call and then shared by reference. Several ids may name one address because
// they are sections of one record, as with the article number at 0x130. Rows that are neither
// unsigned nor boolean leave mask and bounds at zero, since the value loops skip them and the
// access test alone covers them all.
const std::vector<Row>& table() {
    static const std::vector<Row> rows{
        {L::STATUS, 0x8, K::STRUCTURED, RO},
        {L::LOGIN_ROLE, 0x8, K::STRUCTURED, RO},
        {L::ADMIN_PUBLIC_KEY, 0xC00, K::TEXT, AO},
        {L::FPGA_BOARD_TEMPERATURE, 0x108, K::DOUBLE, RO},
        {L::SHUTTER_TEMPERATURE, 0x10C, K::DOUBLE, RO},
        {L::SERIAL_NUMBER_CURRENT, 0x110, K::TEXT, AW},
        {L::FPS_LOCK, 0x15C, K::BOOLEAN, RO, 0x1},
        {L::ARTICLE_NUMBER_CURRENT, 0x130, K::STRUCTURED, AW},
        {L::SENSOR_TYPE_CURRENT, 0x130, K::STRUCTURED, AW},
        {L::CORE_TYPE_CURRENT, 0x130, K::STRUCTURED, AW},
        {L::DETECTOR_SENSITIVITY_CURRENT, 0x130, K::STRUCTURED, AW},
        {L::FOCUS_TYPE_CURRENT, 0x130, K::STRUCTURED, AW},
        {L::MAX_FRAMERATE_CURRENT, 0x130, K::STRUCTURED, AW},
        {L::PLUGIN_TYPE, 0x104, K::ENUMERATION, RO},
        {L::MAIN_FIRMWARE_VERSION, 0x100, K::STRUCTURED, RO},
        {L::LED_R_BRIGHTNESS_CURRENT, 0x150, K::UNSIGNED, RW, 0x7, 1, 7},
        {L::LED_G_BRIGHTNESS_CURRENT, 0x154, K::UNSIGNED, RW, 0x7, 0, 7},
        {L::LED_B_BRIGHTNESS_CURRENT, 0x158, K::UNSIGNED, RW, 0x7, 0, 7},
        {L::TEST_PATTERN, 0x200, K::ENUMERATION, RW},
        {L::FRAMERATE_CURRENT, 0x204, K::ENUMERATION, RW},
        {L::NUC_ENABLE, 0x300, K::BOOLEAN, AW, 0x1},
        {L::SNUC_ENABLE, 0x304, K::BOOLEAN, AW, 0x1},
        {L::NUC_UPDATE_MODE_ENABLE, 0x308, K::BOOLEAN, AW, 0x1},
        {L::NUC_UPDATE_MODE_CURRENT, 0x30C, K::ENUMERATION, RW},
        {L::NUC_MAX_PERIOD_CURRENT, 0x310, K::UNSIGNED, RW, 0xFFFF, 120, 7200},
        {L::NUC_ADAPTIVE_THRESHOLD_CURRENT, 0x314, K::DOUBLE, RW},
        {L::INTERNAL_SHUTTER_POSITION, 0x318, K::ENUMERATION, RW},
        {L::SHUTTER_COUNTER, 0x31C, K::UNSIGNED, RO, 0xFFFFFFFF, 0, 0xFFFFFFFF},
        {L::TIME_FROM_LAST_NUC_OFFSET_UPDATE, 0x320, K::UNSIGNED, RO, 0xFFFFFFFF, 0, 0xFFFFFFFF},
        {L::USE_INTERNAL_SHUTTER, 0x3FC, K::BOOLEAN, AO, 0x1},
        {L::UART_BAUDRATE_CURRENT, 0x400, K::ENUMERATION, RW},
        {L::BOLOMETER_SERIAL_NUMBER, 0x500, K::STRUCTURED, RO},
        {L::BOLOMETER_TEMPERATURE_IN_CELSIUS, 0x50C, K::DOUBLE, RO},
        {L::CURRENT_GSK_DAC, 0x510, K::UNSIGNED, RO, 0x3FF, 0, 1023},
        {L::CURRENT_GFID_DAC, 0x514, K::UNSIGNED, RO, 0xFF, 0, 255},
        {L::CURRENT_C_INT, 0x518, K::ENUMERATION, RO},
        {L::CURRENT_T_INT, 0x51C, K::UNSIGNED, RO, 0x3FFF, 1, 1314},
        {L::MANUAL_GSK_DAC_CURRENT, 0x520, K::UNSIGNED, AW, 0x3FF, 0, 1023},
        {L::MANUAL_GFID_DAC_CURRENT, 0x524, K::UNSIGNED, AW, 0xFF, 0, 255},
        {L::MANUAL_C_INT_CURRENT, 0x528, K::ENUMERATION, AW},
        {L::MANUAL_T_INT_CURRENT, 0x52C, K::UNSIGNED, AW, 0x3FFF, 1, 1314},
        {L::INTERLINE_CURRENT, 0x530, K::UNSIGNED, AW, 0xFF, 0, 255},
        {L::INTERFRAME_CURRENT, 0x534, K::UNSIGNED, AW, 0xFF, 0, 255},
        {L::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT, 0x538, K::ENUMERATION, AW},
        {L::SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT, 0x600, K::BOOLEAN, RW, 0x1},
        {L::SMART_MEDIAN_THRESHOLD_CURRENT, 0x604, K::UNSIGNED, RW, 0x7F, 0, 127},
        {L::IMAGE_EQUALIZATION_TYPE_CURRENT, 0x700, K::ENUMERATION, RW},
        {L::MGC_CONTRAST_BRIGHTNESS_CURRENT, 0x704, K::STRUCTURED, RW},
        {L::MGC_CONTRAST_CURRENT, 0x704, K::STRUCTURED, RW},
        {L::MGC_BRIGHTNESS_CURRENT, 0x708, K::STRUCTURED, RW},
        {L::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT, 0x710, K::STRUCTURED, RO},
        {L::FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT, 0x710, K::STRUCTURED, RO},
        {L::FRAME_BLOCK_MEDIAN_BRIGHTNESS_CURRENT, 0x714, K::STRUCTURED, RO},
        {L::AGC_NH_SMOOTHING_CURRENT, 0x70C, K::UNSIGNED, RW, 0x7, 0, 4},
        {L::LINEAR_GAIN_WEIGHT_CURRENT, 0x718, K::UNSIGNED, RW, 0xF, 0, 10},
        {L::CLIP_LIMIT_CURRENT, 0x71C, K::UNSIGNED, RW, 0x7F, 1, 100},
        {L::PLATEAU_TAIL_REJECTION_CURRENT, 0x720, K::UNSIGNED, RW, 0x3F, 0, 49},
        {L::PLATEAU_SMOOTHING_CURRENT, 0x728, K::UNSIGNED, RW, 0x7F, 0, 100},
        {L::MAX_AMPLIFICATION_CURRENT, 0x724, K::DOUBLE, RW},
        {L::GAMMA_CORRECTION_CURRENT, 0x72C, K::DOUBLE, RW},
    };
    return rows;
}

class Pex1280TableSim : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
    }

    // The status word is set before connecting, so that the session starts in the wanted role;
    // changing the role later would count as another login and end the next refresh. The assertion
    // leaves this helper alone, so after a failed connect the calling test still runs on.
    void connect(std::uint32_t status = 0) {
        sim.call({{"cmd", "set_status"}, {"value", status}});
        const auto connected = model->createConnectionStateTransaction().connectUart(
            testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600, core::ProgressTask());
        ASSERT_TRUE(connected.isOk()) << describe(connected);
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    std::vector<Request> requests() { return kor640sim::requestsOf(sim); }
    // Looks at the camera's storage through the simulator, past the model and its cache, so a test
    // can tell what was really written from what the model believes.
    std::uint32_t cameraWord(std::uint32_t address) {
        const auto b = kor640sim::storedBytes(sim, address, 4);
        // The top byte is widened before its shift because a byte promotes to signed int, where a
        // value such as 0x80 moved up by 24 would reach the sign bit.
        return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    }
    // Changes the storage behind the model's back: no change bit is raised in the status word, so
    // a value the model has cached stays as it was until it is invalidated or dropped.
    void setCameraWord(std::uint32_t address, std::uint32_t value) {
        sim.call({{"cmd", "write_memory"}, {"address", address}, {"data", hexOf(wordBytes(value))}});
    }
    // Pads with zero bytes up to the field size, so that nothing of a longer text written earlier
    // remains behind a shorter one. A text longer than the size would be cut.
    void setCameraText(std::uint32_t address, const std::string& text, std::size_t size) {
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        bytes.resize(size, 0);
        sim.call({{"cmd", "write_memory"}, {"address", address}, {"data", hexOf(bytes)}});
    }
    // A fresh read from the camera.
    template <typename T>
    core::OptionalResult<T> read(PropertyId id) {
        const auto t = model->createPropertiesTransaction();
        // Without this a value loaded earlier would be returned from the cache and the new
        // register content would go unnoticed.
        t.invalidateValue(id);
        return t.getValue<T>(id);
    }
    // Accepted and written, or the refusal; in an exclusive transaction the write has run on return.
    template <typename T>
    core::VoidResult write(PropertyId id, const T& value) {
        const auto exclusive = model->createConnectionExclusiveTransaction(false);
        const auto& t = exclusive.getPropertiesTransaction();
        const auto accepted = t.setValue<T>(id, value);
        // Two different failures end up in one result. A value refused by the model returns its
        // refusal at once, while an accepted one can still fail at the camera, which the last
        // write result reports.
        return accepted.isOk() ? t.getLastWriteResult(id) : accepted;
    }

    // Declared before the model, so it outlives it. The model starts unconnected, which lets a
    // test prepare registers before it calls connect.
    testsupport::CameraSimulator sim{"pex1280"};
    std::shared_ptr<PropertiesPex1280> model =
        PropertiesPex1280::createInstance(0, std::make_shared<testsupport::SettableMainThreadIndicator>(), nullptr);
};

TEST_F(Pex1280TableSim, EveryRowIsReadableAndWritableAsItsAccessSays) {
    // The second number is the bit tested in a row's mode masks: status 0 is a user, bit value 2,
    // and the admin status is bit value 1. The loop connects the same model again for the second
    // role.
    for (const auto& [status, modeBit] : {std::pair{0U, 2}, std::pair{ADMIN_STATUS, 1}}) {
        connect(status);
        const auto t = model->createPropertiesTransaction();
        for (const auto& row : table()) {
            // Both flags must agree, the device's and the mode's. For an AW row and a user,
            // reading gives 3 & 2, which is not zero, and writing gives 1 & 2, which is zero, so
            // the property is readable but not writable.
            const bool readable = row.access[0] != 0 && (row.access[1] & modeBit) != 0;
            const bool writable = row.access[2] != 0 && (row.access[3] & modeBit) != 0;
            EXPECT_EQ(t.isPropertyReadable(row.id), readable) << row.id.getIdString() << " mode " << modeBit;
            EXPECT_EQ(t.isPropertyWritable(row.id), writable) << row.id.getIdString() << " mode " << modeBit;
        }
    }
}

// Runs as admin, because the AW rows refuse a user's write. Each row is tested around the word the
// simulator already holds, which is put back afterwards so that later rows and rules see the
// original settings.
TEST_F(Pex1280TableSim, UnsignedRowsReadThroughTheirMaskAndKeepTheOtherBitsOnWrite) {
    connect(ADMIN_STATUS);
    for (const auto& row : table()) {
        if (row.kind != K::UNSIGNED) {
            continue;
        }
        const auto name = row.id.getIdString();
        const auto stored = cameraWord(row.address);
        EXPECT_EQ(read<unsigned int>(row.id), core::ValueResult<unsigned int>(stored & row.mask)) << name;
        if (row.access[2] == 0) {
            // A register value past a limit reads as the range error.
            if (row.max < row.mask || row.min > 0) {
                // Takes a value that still fits the mask, since a larger one would be cut by the
                // mask and look valid. The current integration row has mask 0x3FFF and maximum
                // 1314, so it gets 1315. Rows whose range fills the mask and starts at zero have
                // no such value and are skipped by the condition above.
                setCameraWord(row.address, row.max < row.mask ? row.max + 1 : row.min - 1);
                EXPECT_EQ(describe(read<unsigned int>(row.id)).substr(0, 19), "Value out of range!") << name;
                setCameraWord(row.address, stored);
            }
            continue;
        }
        // Both limits and a value between them: for the NUC period these are 120, 7200 and 3660.
        // The limits belong to the range, so a check that excluded them would fail here.
        for (const auto value : {row.min, row.max, (row.min + row.max) / 2}) {
            // Sets the bits outside the mask, so that a write that cleared them would show. With
            // mask 0x7 and value 1 the word must end as 0xFFFFFFF9.
            setCameraWord(row.address, stored | ~row.mask);
            ASSERT_EQ(describe(write<unsigned int>(row.id, value)), "OK") << name << " " << value;
            EXPECT_EQ(cameraWord(row.address), ~row.mask | value) << name << " " << value;
        }
        // From here on the transcript must stay empty: a value out of range is refused in the
        // model and costs no request, not even a read of the register.
        clearTranscript();
        if (row.min > 0) {
            EXPECT_EQ(write<unsigned int>(row.id, row.min - 1).getGeneralErrorMessage(), "Value out of range!") << name;
        }
        // One past the maximum is an error even where it fits the field, as 5 does for a maximum
        // of 4 under mask 0x7. Where it does not fit, as 8 under the same mask, it is refused and
        // not cut down to 0.
        EXPECT_EQ(write<unsigned int>(row.id, row.max + 1).getGeneralErrorMessage(), "Value out of range!") << name;
        EXPECT_TRUE(requests().empty()) << name;
        setCameraWord(row.address, stored);
    }
}

TEST_F(Pex1280TableSim, BooleanRowsReadTheirBitAndWriteTheMaskOrZeroAsTheWord) {
    connect(ADMIN_STATUS);
    for (const auto& row : table()) {
        if (row.kind != K::BOOLEAN) {
            continue;
        }
        const auto name = row.id.getIdString();
        // In the first word all bits but the lowest are set and in the second it is the lowest
        // alone, so a test of the whole word against zero would give the wrong answer for the
        // first.
        for (const std::uint32_t word : {0xFFFFFFFEU, 0x00000001U}) {
            setCameraWord(row.address, word);
            EXPECT_EQ(read<bool>(row.id), core::ValueResult<bool>((word & row.mask) != 0)) << name;
        }
        if (row.access[2] == 0) {
            continue;
        }
        for (const bool value : {true, false}) {
            // Read first, so that the cached value is the other one.
            setCameraWord(row.address, value ? 0xFFFFFFF0U : 0xFFFFFFFFU);
            ASSERT_EQ(read<bool>(row.id), core::ValueResult<bool>(!value)) << name;
            ASSERT_EQ(describe(write<bool>(row.id, value)), "OK") << name;
            // Unlike the unsigned rows, a boolean write replaces the whole word. Starting from
            // 0xFFFFFFF0, writing true leaves 1 and not 0xFFFFFFF1; starting from 0xFFFFFFFF,
            // writing false leaves 0.
            EXPECT_EQ(cameraWord(row.address), value ? row.mask : 0U) << name;
        }
    }
}

// A user login is enough, because the rows written here allow it. Red starts at 1 while green and
// blue may be 0, although all three have the same mask, so the lower limit cannot be derived from
// the field.
TEST_F(Pex1280TableSim, BoundsThatDifferFromTheirMasks) {
    connect();
    EXPECT_EQ(write<unsigned int>(L::LED_R_BRIGHTNESS_CURRENT, 0).getGeneralErrorMessage(), "Value out of range!");
    EXPECT_TRUE(write<unsigned int>(L::LED_G_BRIGHTNESS_CURRENT, 0).isOk());
    EXPECT_TRUE(write<unsigned int>(L::LED_B_BRIGHTNESS_CURRENT, 0).isOk());
    // The clip limit's mask reaches 127 and its range ends at 100. Both 101 and 127 would fit the
    // field and are still refused.
    for (const auto& [value, ok] : {std::pair{0U, false}, std::pair{1U, true}, std::pair{100U, true},
                                   std::pair{101U, false}, std::pair{127U, false}}) {
        EXPECT_EQ(write<unsigned int>(L::CLIP_LIMIT_CURRENT, value).isOk(), ok) << value;
    }
    // 1315 fits the 14 bits of the mask and is one above the maximum, so the read fails. The word
    // after it has bits set above the field, which must be cut off before the range is checked:
    // 0xC522 & 0x3FFF is 0x522, or 1314.
    setCameraWord(0x51C, 1315);
    EXPECT_EQ(read<unsigned int>(L::CURRENT_T_INT)->getGeneralErrorMessage(), "Value out of range!");
    setCameraWord(0x51C, 0xFFFFC522);  // 1314 under the mask
    EXPECT_EQ(read<unsigned int>(L::CURRENT_T_INT), core::ValueResult<unsigned int>(1314));
}

TEST_F(Pex1280TableSim, TemperaturesAreCentiKelvinAndTheIgcValuesSingles) {
    connect();
    struct Read {
        PropertyId id;
        std::uint32_t address;
        std::uint32_t word;
        double value;
    };
    // A temperature is the word divided by 100, less 273.15: 31015 gives 310.15 and then 37.0. The
    // adaptive threshold uses the same offset, so 27340 is 0.25. The last two rows hold the bit
    // pattern of a single-precision number, and the 0.3 there shows the rounding error it has once
    // widened to double.
    const Read reads[] = {
        {L::FPGA_BOARD_TEMPERATURE, 0x108, 27315, 0.0},
        {L::SHUTTER_TEMPERATURE, 0x10C, 31015, 37.0},
        {L::BOLOMETER_TEMPERATURE_IN_CELSIUS, 0x50C, 0, -273.15},
        {L::NUC_ADAPTIVE_THRESHOLD_CURRENT, 0x314, 27340, 0.25},
        {L::GAMMA_CORRECTION_CURRENT, 0x72C, 0x3F800000, 1.0},
        {L::MAX_AMPLIFICATION_CURRENT, 0x724, 0x3E99999A, 0.30000001192092896},
    };
    for (const auto& r : reads) {
        setCameraWord(r.address, r.word);
        const auto value = read<double>(r.id);
        ASSERT_TRUE(value && value->isOk()) << r.id.getIdString() << " " << describe(value);
        // The tolerance absorbs the rounding of the division and the offset, yet is small enough
        // to tell 0.3 from the widened single, which differs by about 1.2e-8.
        EXPECT_NEAR(value->getValue(), r.value, 1e-9) << r.id.getIdString();
    }
    struct Written {
        PropertyId id;
        std::uint32_t address;
        double value;
        std::uint32_t word;
    };
    // The reverse direction: 10.0 becomes (10.0 + 273.15) * 100 = 28315, and 0.3 is rounded to the
    // nearest single. The comparison is exact, so a conversion that cut off the fraction where it
    // should round could miss by one.
    const Written writes[] = {
        {L::NUC_ADAPTIVE_THRESHOLD_CURRENT, 0x314, 1.0, 27415},
        {L::NUC_ADAPTIVE_THRESHOLD_CURRENT, 0x314, 0.25, 27340},
        {L::NUC_ADAPTIVE_THRESHOLD_CURRENT, 0x314, 10.0, 28315},
        {L::GAMMA_CORRECTION_CURRENT, 0x72C, 1.0, 0x3F800000},
        {L::GAMMA_CORRECTION_CURRENT, 0x72C, 0.3, 0x3E99999A},
        {L::MAX_AMPLIFICATION_CURRENT, 0x724, 4.0, 0x40800000},
    };
    for (const auto& w : writes) {
        ASSERT_EQ(describe(write<double>(w.id, w.value)), "OK") << w.id.getIdString() << " " << w.value;
        EXPECT_EQ(cameraWord(w.address), w.word) << w.id.getIdString() << " " << w.value;
    }
    // Values just outside the range. The threshold's 10.01 is refused although 10.0 was written
    // above, so the limit is checked on the converted value in its own unit and not on the
    // register word.
    for (const auto& [id, value] : {std::pair{L::MAX_AMPLIFICATION_CURRENT, 0.24}, std::pair{L::GAMMA_CORRECTION_CURRENT, 4.01},
                                    std::pair{L::NUC_ADAPTIVE_THRESHOLD_CURRENT, 10.01}}) {
        EXPECT_EQ(write<double>(id, value).getGeneralErrorMessage(), "Value out of range!") << id.getIdString();
    }
    const auto t = model->createPropertiesTransaction();
    for (const auto id : {L::FPGA_BOARD_TEMPERATURE, L::SHUTTER_TEMPERATURE, L::BOLOMETER_TEMPERATURE_IN_CELSIUS}) {
        EXPECT_FALSE(t.isPropertyWritable(id)) << id.getIdString();
    }
}

TEST_F(Pex1280TableSim, ThePublicKeyIsEmptyOrSixtyFourLowercaseHexCharacters) {
    // An admin login is needed even for reading, since this row is closed to a user in both
    // directions.
    connect(ADMIN_STATUS);
    const std::string key = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    ASSERT_EQ(describe(write<std::string>(L::ADMIN_PUBLIC_KEY, key)), "OK");
    // The field holds the characters themselves, one byte each, and not the 32 bytes they
    // describe. A full key fills all 64 bytes and leaves no room for a terminator.
    EXPECT_EQ(kor640sim::storedBytes(sim, 0xC00, 64), std::vector<std::uint8_t>(key.begin(), key.end()));
    EXPECT_EQ(read<std::string>(L::ADMIN_PUBLIC_KEY), core::ValueResult<std::string>(key));
    ASSERT_EQ(describe(write<std::string>(L::ADMIN_PUBLIC_KEY, "")), "OK");
    EXPECT_EQ(kor640sim::storedBytes(sim, 0xC00, 64), std::vector<std::uint8_t>(64, 0));

    clearTranscript();
    // Replaces the first character and keeps the length at 64, so the case of one letter is the
    // single reason for the refusal. The next check drops a character instead and meets the length
    // rule with 63.
    const std::string upper = "A" + key.substr(1);
    EXPECT_EQ(describe(write<std::string>(L::ADMIN_PUBLIC_KEY, upper)),
              "Invalid admin public key! / expected lowercase hexadecimal characters");
    EXPECT_EQ(describe(write<std::string>(L::ADMIN_PUBLIC_KEY, key.substr(1))),
              "Invalid admin public key! / size: 63 expected: 64");
    // Both refusals came from the model: the camera saw neither a read nor a write.
    EXPECT_TRUE(requests().empty());
}

TEST_F(Pex1280TableSim, EnumerationRowsUseTheFamilysItemsInTheirField) {
    connect(ADMIN_STATUS);
    using B = core::BolometerConfigurationSelectPex1280::Item;
    // Every bit but the lowest is set and the item read is still the one for 0, so the field is a
    // single bit. Writing the other item then sets that bit and leaves the rest, which gives
    // 0xFFFFFFFF.
    setCameraWord(0x538, 0xFFFFFFFE);
    EXPECT_EQ(read<B>(L::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT), core::ValueResult<B>(B::MANUAL));
    ASSERT_TRUE(write<B>(L::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT, B::PRESET).isOk());
    EXPECT_EQ(cameraWord(0x538), 0xFFFFFFFFU);

    using G = core::ImageGenerator::Item;
    EXPECT_EQ(read<G>(L::TEST_PATTERN), core::ValueResult<G>(G::SENSOR));
    ASSERT_TRUE(write<G>(L::TEST_PATTERN, G::TEST_PATTERN_STATIC).isOk());
    EXPECT_EQ(cameraWord(0x200), 0x0000FF04U);
    using C = core::SensorCint::Item;
    EXPECT_EQ(read<C>(L::CURRENT_C_INT), core::ValueResult<C>(C::CINT_3_0_GAIN_2_00));
    // The manual value is written because the current one is read-only. It needs the admin login
    // made at the start.
    ASSERT_TRUE(write<C>(L::MANUAL_C_INT_CURRENT, C::CINT_6_0_GAIN_1_00).isOk());
    EXPECT_EQ(cameraWord(0x528), 5U);
}

TEST_F(Pex1280TableSim, AFramerateAboveTheArticleNumbersMaximumIsRefused) {
    using F = core::Framerate::Item;
    connect();
    // The limit comes from the article number and not from the frame-rate register. Reading it
    // here puts it in the cache, so the refusal of 60 against a maximum of 30 needs no request.
    ASSERT_EQ(read<F>(L::MAX_FRAMERATE_CURRENT), core::ValueResult<F>(F::FPS_30));
    clearTranscript();
    EXPECT_EQ(write<F>(L::FRAMERATE_CURRENT, F::FPS_60).getGeneralErrorMessage(), "Invalid framerate!");
    EXPECT_TRUE(requests().empty());
    ASSERT_TRUE(write<F>(L::FRAMERATE_CURRENT, F::FPS_8_57).isOk());
    EXPECT_EQ(cameraWord(0x204), 0U);
    ASSERT_TRUE(write<F>(L::FRAMERATE_CURRENT, F::FPS_30).isOk());

    // The camera's text changes, but the model learns of it through the read that follows. With no
    // valid maximum to compare with, even the lowest rate is refused, and with a different message
    // than a rate that is too high.
    setCameraText(0x130, "NOT AN ARTICLE NUMBER", 32);
    ASSERT_FALSE(read<core::ArticleNumber>(L::ARTICLE_NUMBER_CURRENT)->isOk());
    for (const auto rate : {F::FPS_8_57, F::FPS_30, F::FPS_60}) {
        EXPECT_EQ(write<F>(L::FRAMERATE_CURRENT, rate).getGeneralErrorMessage(), "Invalid max framerate!");
    }
}

// Every id of the model's list needs its firmware, also the 0.2.0 ones the shared registry does not mark versioned.
TEST_F(Pex1280TableSim, VersionedIdsNeedTheirFirmware) {
    const std::vector<PropertyId> from010{L::GAMMA_CORRECTION_CURRENT, L::MAX_AMPLIFICATION_CURRENT,
                                          L::PLATEAU_SMOOTHING_CURRENT};
    const std::vector<PropertyId> from020{L::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT,
                                          L::SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT,
                                          L::SMART_MEDIAN_THRESHOLD_CURRENT,
                                          L::AVAILABLE_PRESET_INDEXES,
                                          L::CURRENT_PRESET_INDEX,
                                          L::SELECTED_PRESET_INDEX_CURRENT,
                                          L::GROUP_DIRTY_FLAGS,
                                          L::GROUP_SAVE_TRIGGER};
    // The word holds major and minor in one byte each and the last part in 16 bits. The pairs sit
    // on both sides of each limit: 0x0000FFFF is 0.0.65535 and still below 0.1.0, while 0x00010000
    // is exactly 0.1.0 and allowed.
    for (const auto& [word, version] :
         {std::pair{0x00000900U, core::Version(0, 0, 9)}, std::pair{0x0000FFFFU, core::Version(0, 0, 0xFFFF)},
          std::pair{0x00010000U, core::Version(0, 1, 0)}, std::pair{0x0001FFFFU, core::Version(0, 1, 0xFFFF)},
          std::pair{0x00020000U, core::Version(0, 2, 0)}, std::pair{0x00020003U, core::Version(0, 2, 3)}}) {
        setCameraWord(0x100, word);
        connect();
        const auto t = model->createPropertiesTransaction();
        // The same model passes through all versions, so the version read in an earlier round must
        // not decide this one.
        t.invalidateValue(L::MAIN_FIRMWARE_VERSION);
        for (const auto& [ids, minimum] : {std::pair{from010, core::Version(0, 1, 0)},
                                           std::pair{from020, core::Version(0, 2, 0)}}) {
            for (const auto id : ids) {
                // The minimum itself is allowed. The required version, checked next, stays the
                // same whichever firmware is connected.
                EXPECT_EQ(t.isPropertyAllowedByVersion(id), !(version < minimum))
                    << id.getIdString() << " " << version.toString();
                EXPECT_EQ(t.getPropertyRequiredVersion(id), minimum) << id.getIdString();
            }
        }
    }
}

// Compares the whole set, so an id too many fails as well as one missing. No connection is needed,
// because the set belongs to the model and not to the camera. The login role is not a member
// although it shares register 0x8 with the status.
TEST_F(Pex1280TableSim, TheAlwaysRefreshedSetHoldsTheIdsOfTheRegistration) {
    EXPECT_EQ(model->getAlwaysRefreshedPropertyIds(),
              (std::set<PropertyId>{L::STATUS, L::FPGA_BOARD_TEMPERATURE, L::SHUTTER_TEMPERATURE, L::SHUTTER_COUNTER,
                                    L::TIME_FROM_LAST_NUC_OFFSET_UPDATE, L::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT,
                                    L::FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT, L::FRAME_BLOCK_MEDIAN_BRIGHTNESS_CURRENT,
                                    L::GROUP_DIRTY_FLAGS, L::AVAILABLE_PRESET_INDEXES, L::CURRENT_PRESET_INDEX,
                                    L::BOLOMETER_TEMPERATURE_IN_CELSIUS}));
}

TEST_F(Pex1280TableSim, ARefreshReadsTheStatusAndOnlyWhatItMustDrop) {
    connect();
    // Refreshes one id and then reads it through the same transaction, without invalidating it, so
    // the result shows whether the refresh dropped the cached value or kept it.
    const auto refreshed = [this](PropertyId id) {
        std::optional<Transaction> t = model->createPropertiesTransaction();
        model->refreshProperties({id}, t);
        EXPECT_TRUE(t.has_value());
        return t->getValue<unsigned int>(id);
    };
    (void)refreshed(L::LED_G_BRIGHTNESS_CURRENT);
    (void)refreshed(L::SHUTTER_COUNTER);
    // Both registers change unannounced after their values were cached. The brightness is not in
    // the always refreshed set and keeps its old 3, at the cost of the status read alone. The
    // counter is in the set, so it is dropped and read again as 77.
    setCameraWord(0x154, 6);
    setCameraWord(0x31C, 77);
    clearTranscript();
    EXPECT_EQ(refreshed(L::LED_G_BRIGHTNESS_CURRENT), core::ValueResult<unsigned int>(3)) << "the cached value";
    EXPECT_EQ(requests(), (std::vector<Request>{{READ, 0x8, 4}}));
    clearTranscript();
    EXPECT_EQ(refreshed(L::SHUTTER_COUNTER), core::ValueResult<unsigned int>(77));
    EXPECT_EQ(requests(), (std::vector<Request>{{READ, 0x8, 4}, {READ, 0x31C, 4}}));

    // A camera-side change of a bolometer register sets bit 28: the four current values are read again.
    for (const auto id : {L::CURRENT_GSK_DAC, L::CURRENT_GFID_DAC, L::CURRENT_T_INT}) {
        (void)refreshed(id);
    }
    // Plain memory access raises no change bit, so the model has no reason to drop its 0x80 and
    // asks for the status alone.
    setCameraWord(0x514, 0x11);
    clearTranscript();
    EXPECT_EQ(refreshed(L::CURRENT_GFID_DAC), core::ValueResult<unsigned int>(0x80)) << "no change bit";
    EXPECT_EQ(requests().size(), 1U);
    // This command acts as a change made by the camera itself and so raises the change bit. The
    // data is the word 0x22 with its least significant byte first.
    sim.call({{"cmd", "camera_write"}, {"address", 0x514}, {"data", "22000000"}});
    clearTranscript();
    EXPECT_EQ(refreshed(L::CURRENT_GFID_DAC), core::ValueResult<unsigned int>(0x22));
    // The four values are dropped together but fetched on demand: the one asked for is read, and
    // the others cause no request here.
    EXPECT_EQ(requests(), (std::vector<Request>{{READ, 0x8, 4}, {READ, 0x514, 4}}));
}

TEST_F(Pex1280TableSim, TheArticleNumberIsOfThisFamilyAndItsComponentsTakeOnlyItsItems) {
    using core::ArticleNumber;
    // A first-family article number in the field: the first read fails.
    setCameraText(0x130, "KOR640-N-P-H25-30", 32);
    // At 8.57 fps the default record's maximum passes the frame-rate rule.
    setCameraWord(0x204, 0);
    connect(ADMIN_STATUS);
    const auto foreign = read<ArticleNumber>(L::ARTICLE_NUMBER_CURRENT);
    // The text is a well-formed article number, so parsing succeeds and the family check is what
    // fails: the sensor item found is 0 and the model wants 1.
    EXPECT_EQ(describe(foreign), "Invalid article number! / sensor type: 0 expected: 1");
    // No connection information is attached, which separates a refusal of the content from a
    // failed transfer.
    EXPECT_EQ((*foreign).getSpecificInfo(), nullptr);
    (void)read<bool>(L::FPS_LOCK);
    (void)read<core::Framerate::Item>(L::FRAMERATE_CURRENT);

    // A section write never starts from the default record over the camera's: the record is read again, and while
    // it is not valid only the whole value is written.
    clearTranscript();
    EXPECT_EQ(describe(write<core::Core::Item>(L::CORE_TYPE_CURRENT, core::Core::Item::RADIOMETRIC)),
              "Unable to write! / current record not valid: write the whole value");
    EXPECT_TRUE(kor640sim::writesOf(sim).empty());
    // One read and no write: the model fetched the record again in case it had become valid, found
    // it still foreign and stopped. The FPS lock and the frame rate were loaded beforehand, so
    // they add nothing to this list.
    EXPECT_EQ(requests(), (std::vector<Request>{{READ, 0x130, 32}}));
    // A whole record can be written over an invalid one, as it needs nothing from the old. Sensor
    // and focus are set to items of this family, and the frame rate stays at its default, which
    // appears as 9 in the text below.
    ArticleNumber blank;
    blank.sensor = core::Sensor::Item::PEX1280;
    blank.focus = core::Focus::Item::MANUAL_H34;
    ASSERT_EQ(describe(write<ArticleNumber>(L::ARTICLE_NUMBER_CURRENT, blank)), "OK");
    // Then a section write starts from the record written.
    ASSERT_EQ(describe(write<core::Core::Item>(L::CORE_TYPE_CURRENT, core::Core::Item::RADIOMETRIC)), "OK");
    // The 17 characters and a closing zero. Only the core letter differs from the record written
    // just before, which shows that the section write started from that record.
    EXPECT_EQ(kor640sim::storedBytes(sim, 0x130, 18), std::vector<std::uint8_t>({'P', 'E', 'X', '1', '2', '8', '0', '-', 'R',
                                                                                 '-', 'P', '-', 'H', '3', '4', '-', '9', 0}));
    // A valid record on the camera: after the next connect a section write keeps its other sections.
    setCameraText(0x130, "PEX1280-N-P-H34-30", 32);
    connect(ADMIN_STATUS);
    (void)read<bool>(L::FPS_LOCK);
    (void)read<core::Framerate::Item>(L::FRAMERATE_CURRENT);
    ASSERT_EQ(describe(write<core::Core::Item>(L::CORE_TYPE_CURRENT, core::Core::Item::RADIOMETRIC)), "OK");
    // The 18 characters and a closing zero. The rate of 30 came from the camera's text; a section
    // write based on the earlier record would have put 9 here.
    EXPECT_EQ(kor640sim::storedBytes(sim, 0x130, 19), std::vector<std::uint8_t>({'P', 'E', 'X', '1', '2', '8', '0', '-', 'R',
                                                                                 '-', 'P', '-', 'H', '3', '4', '-', '3', '0', 0}));

    setCameraText(0x130, "PEX1280-N-P-H34-30", 32);
    const auto value = read<ArticleNumber>(L::ARTICLE_NUMBER_CURRENT);
    ASSERT_TRUE(value && value->isOk()) << describe(value);
    EXPECT_EQ(value->getValue().toString().getValue(), "PEX1280-N-P-H34-30");
    EXPECT_EQ(model->createPropertiesTransaction().getValueAsString(L::ARTICLE_NUMBER_CURRENT), "PEX1280-N-P-H34-30");

    clearTranscript();
    // Each component has its own list of items and refuses one outside it, even though the item is
    // valid for the enumeration. The record on the camera is valid at this point, so the messages
    // differ from the one about an invalid current record.
    EXPECT_EQ(write<core::Focus::Item>(L::FOCUS_TYPE_CURRENT, core::Focus::Item::MANUAL_H25).getGeneralErrorMessage(),
              "Value is not valid for this property!");
    EXPECT_EQ(write<core::Sensor::Item>(L::SENSOR_TYPE_CURRENT, core::Sensor::Item::KOR640).getGeneralErrorMessage(),
              "Value is not valid for this property!");
    EXPECT_EQ(write<core::Framerate::Item>(L::MAX_FRAMERATE_CURRENT, core::Framerate::Item::FPS_60).getGeneralErrorMessage(),
              "Value is not valid for this property!");

    // A first-family record is refused before anything is sent, as is a raised rate under the FPS lock.
    ArticleNumber other;
    other.sensor = core::Sensor::Item::KOR640;
    // The sensor component refuses the foreign item before the article number's own check.
    EXPECT_EQ(describe(write<ArticleNumber>(L::ARTICLE_NUMBER_CURRENT, other)),
              "Value is not valid for this property! / value: 0");
    // The lock is set on the camera and reaches the model through the read further down. Without
    // that read the cached, unlocked state would apply.
    setCameraWord(0x15C, 1);
    ArticleNumber locked;
    locked.sensor = core::Sensor::Item::PEX1280;
    locked.focus = core::Focus::Item::MANUAL_H34;
    locked.framerate = core::Framerate::Item::FPS_30;
    (void)read<bool>(L::FPS_LOCK);
    EXPECT_EQ(write<ArticleNumber>(L::ARTICLE_NUMBER_CURRENT, locked).getGeneralErrorMessage(),
              "Cannot set higher framerate while lock is active!");
    // Looks for writes alone, because the lock had to be read in between and the transcript is
    // therefore not empty.
    for (const auto& r : requests()) {
        EXPECT_NE(r.command, WRITE);
    }
    // The record refused a moment ago is accepted once the lock is off, so the lock was the one
    // thing that stood against it.
    setCameraWord(0x15C, 0);
    (void)read<bool>(L::FPS_LOCK);
    ASSERT_EQ(describe(write<ArticleNumber>(L::ARTICLE_NUMBER_CURRENT, locked)), "OK");
    EXPECT_EQ(read<ArticleNumber>(L::ARTICLE_NUMBER_CURRENT), core::ValueResult<ArticleNumber>(locked));
}

TEST_F(Pex1280TableSim, APairWithAnInvalidMemberIsProgrammedWholeNeverFromTheDefaults) {
    connect();
    // The contrast's maximum is 65535. The transfer itself succeeds, so the pair as a whole is
    // valid and the error sits in its contrast member alone; a test of the pair's result would not
    // notice it.
    setCameraWord(0x704, 70000); // a contrast above its maximum
    setCameraWord(0x708, 20000);
    const auto pair = read<core::Conbright>(L::MGC_CONTRAST_BRIGHTNESS_CURRENT);
    ASSERT_TRUE(pair && pair->isOk()) << describe(pair);
    ASSERT_FALSE(pair->getValue().contrast.isOk());

    clearTranscript();
    // A brightness write sends both registers and so needs a contrast to go with it. The cached
    // one is invalid, so the model reads both registers again and, when that does not help,
    // refuses rather than make up a contrast.
    EXPECT_EQ(describe(write<unsigned int>(L::MGC_BRIGHTNESS_CURRENT, 100)),
              "Unable to write! / current record not valid: write the whole value");
    EXPECT_TRUE(kor640sim::writesOf(sim).empty());
    EXPECT_EQ(requests(), (std::vector<Request>{{READ, 0x704, 4}, {READ, 0x708, 4}})) << "read again first";

    // Supplies both members, so nothing has to be taken from the camera. Afterwards one member can
    // be written alone again: contrast 301 goes out together with the 100 set here.
    core::Conbright whole;
    whole.contrast = 300U;
    whole.brightness = 100U;
    ASSERT_EQ(describe(write<core::Conbright>(L::MGC_CONTRAST_BRIGHTNESS_CURRENT, whole)), "OK");
    clearTranscript();
    ASSERT_EQ(describe(write<unsigned int>(L::MGC_CONTRAST_CURRENT, 301)), "OK");
    EXPECT_EQ(kor640sim::writesOf(sim), (std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>{
                                            {0x704, wordBytes(301)}, {0x708, wordBytes(100)}}));
}

TEST_F(Pex1280TableSim, VersionAndBolometerSerialNumberDecodeTheirWords) {
    connect();
    // Split as 0x01, 0x02 and 0x000A, which gives version 1.2.10.
    setCameraWord(0x100, 0x0102000A);
    EXPECT_EQ(read<core::Version>(L::MAIN_FIRMWARE_VERSION), core::ValueResult<core::Version>(core::Version(1, 2, 10)));
    EXPECT_FALSE(model->createPropertiesTransaction().isPropertyWritable(L::MAIN_FIRMWARE_VERSION));
    using Serial = std::array<unsigned int, 3>;
    // The three numbers are padded to at least one, two and three digits, so 3 becomes 03 and 45
    // becomes 045. Longer numbers are not cut, as 7890 shows. The words lie four bytes apart from
    // 0x500 on.
    for (const auto& [words, text] : {std::pair{Serial{7, 3, 45}, "7-03-045"},
                                      std::pair{Serial{123, 456, 7890}, "123-456-7890"}}) {
        for (std::size_t i = 0; i < 3; ++i) {
            setCameraWord(0x500 + 4 * static_cast<std::uint32_t>(i), words[i]);
        }
        EXPECT_EQ(read<Serial>(L::BOLOMETER_SERIAL_NUMBER), core::ValueResult<Serial>(words));
        EXPECT_EQ(model->createPropertiesTransaction().getValueAsString(L::BOLOMETER_SERIAL_NUMBER), text);
    }
}

TEST_F(Pex1280TableSim, APairReadsAndWritesItsTwoRegistersContrastFirst) {
    connect();
    const auto pair = read<core::Conbright>(L::MGC_CONTRAST_BRIGHTNESS_CURRENT);
    ASSERT_TRUE(pair && pair->isOk()) << describe(pair);
    EXPECT_EQ(pair->getValue().contrast, core::ValueResult<unsigned int>(40000));
    EXPECT_EQ(pair->getValue().brightness, core::ValueResult<unsigned int>(20000));
    // The text of a pair tells the state of each member and not its number.
    EXPECT_EQ(model->createPropertiesTransaction().getValueAsString(L::MGC_CONTRAST_BRIGHTNESS_CURRENT),
              "contrast: OK, brightness: OK");

    clearTranscript();
    // Changing the brightness sends the contrast too, with its present 40000, and sends it first.
    // 65535 is the highest value accepted; the contrast check below goes one past it.
    ASSERT_EQ(describe(write<unsigned int>(L::MGC_BRIGHTNESS_CURRENT, 65535)), "OK");
    EXPECT_EQ(kor640sim::writesOf(sim), (std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>{
                                            {0x704, wordBytes(40000)}, {0x708, wordBytes(65535)}}));
    EXPECT_EQ(write<unsigned int>(L::MGC_CONTRAST_CURRENT, 65536).getGeneralErrorMessage(), "Value out of range!");

    // A failed contrast write stops before the brightness register.
    sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"status", 4}, {"address", 0x704}});
    clearTranscript();
    // Compares the address of the information object, so it must be this very error and not one
    // with an equal text.
    EXPECT_EQ(write<unsigned int>(L::MGC_BRIGHTNESS_CURRENT, 1).getSpecificInfo(), &core::connection::INFO_ACCESS_DENIED);
    for (const auto& w : kor640sim::writesOf(sim)) {
        EXPECT_NE(w.first, 0x708U);
    }
    // A record with a failed member is not written.
    core::Conbright failed;
    failed.brightness = core::ValueResult<unsigned int>::createError("No brightness");
    clearTranscript();
    EXPECT_EQ(write<core::Conbright>(L::MGC_CONTRAST_BRIGHTNESS_CURRENT, failed).getGeneralErrorMessage(),
              "No brightness");
    EXPECT_TRUE(kor640sim::writesOf(sim).empty());

    // The brightness register failing makes the pair's value that error.
    sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"status", 4}, {"address", 0x714}});
    const auto median = read<core::Conbright>(L::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT);
    ASSERT_TRUE(median.has_value());
    EXPECT_EQ(median->getSpecificInfo(), &core::connection::INFO_ACCESS_DENIED);
    // The fault was used up by the read before, so the same read now succeeds, and the error does
    // not stick to the property.
    const auto again = read<core::Conbright>(L::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT);
    ASSERT_TRUE(again && again->isOk()) << describe(again);
    EXPECT_EQ(again->getValue().brightness, core::ValueResult<unsigned int>(65432));
}

} // namespace
