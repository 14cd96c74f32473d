/*
 * Checks how the preset tables of a camera slot become files of 16-bit words and are read back.
 * The first tests call the conversions and validators without a device; the fixture's tests run
 * the read and write functions against a simulated camera and place or fetch file contents
 * directly in it. Gain and SNUC matrix values are stored as the value times 16384, SNUC table
 * entries as lower bound and width in quarters, and GSK values unchanged. The simulator's record
 * of requests shows the order in which folders are made and that refused data sends nothing.
 */
#include "connection/filesystemdeviceinterface.h"
#include "connection/resultdeviceinfo.h"
#include "connection/tcsipacket.h"
#include "devices/presetcorrections.h"
#include "devices/propertiespex1280.h"
#include "devices/propertiespex1280files.h"
#include "properties/logging.h"
#include "properties/progress.h"
#include "support/camerasimulator.h"
#include "support/simulatorlink.h"
#include "support/testhub.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ZAST_UNITY_ID {

using core::connection::TCSIPacket;
using testsupport::fromSimulatorHex;
using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint16_t>;
using Entries = std::vector<std::pair<float, float>>;

constexpr std::uint8_t OPEN = TCSIPacket::CMD_FILE_OPEN;
constexpr std::uint8_t MKDIR = TCSIPacket::CMD_FILE_MKDIR;
// A status the simulator is told to answer with, so that making a folder fails.
constexpr std::uint32_t OPERATION_UNAVAILABLE = 7;
// 1310720 elements; at two bytes each, a matrix file has 2621440 bytes.
constexpr std::size_t MATRIX = core::PEX_PRESET_MATRIX_ELEMENT_COUNT;
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
constexpr float INF_F = std::numeric_limits<float>::infinity();

std::string describe(const core::Result& r) { return r.getGeneralErrorMessage() + " / " + r.getDetailErrorMessage(); }

// Builds the expected file contents independently of the code under test: 0x1234 becomes 0x34,
// 0x12.
Bytes littleEndian(const Words& words) {
    Bytes bytes;
    for (const auto w : words) {
        bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return bytes;
}

// The word is the value times 16384, rounded, and the range is checked on the rounded result:
// -0.00001 gives about -0.16, which rounds to 0 and passes, while -0.5 gives -8192 and is refused.
// The largest word, 65535, stands for about 3.99994, so 4.0 with its 65536 is just too big. The
// largest float is finite but overflows to infinity in the single-precision product, so it is
// reported as invalid and not as out of range.
TEST(Pex1280PresetTables, FloatsBecomeWordsInSinglePrecisionWithHalvesAwayFromZero) {
    const std::string outOfRange = "Preset value out of range!";
    const struct {
        float value;
        std::string result; // the word, or the error
    } cases[] = {
        {3.99994F, "65535"},
        {1.0F, "16384"},
        {-0.00001F, "0"},
        {-0.0F, "0"},
        {0.5F / 16384.0F, "1"},        // half: away from zero
        {1.5F / 16384.0F, "2"},        // half: away from zero, not to even
        {2.5F / 16384.0F, "3"},
        {0.49F / 16384.0F, "0"},
        {4.0F, outOfRange + " / value: 4 min: 0 max: 3.99994"},
        {-0.5F, outOfRange + " / value: -0.5 min: 0 max: 3.99994"},
        {NAN_F, "Invalid preset value! / value: nan"},
        {INF_F, "Invalid preset value! / value: inf"},
        {-INF_F, "Invalid preset value! / value: -inf"},
        {std::numeric_limits<float>::max(), "Invalid preset value! / value: 3.40282e+38"},
    };
    for (const auto& c : cases) {
        const auto raw = core::floatToPexPresetRawU16(c.value, core::PEX_PRESET_GAIN_SCALE);
        // Value and error share one text column, so a case that fails unexpectedly shows its
        // message in the test output.
        EXPECT_EQ(raw.isOk() ? std::to_string(raw.getValue()) : describe(raw), c.result) << c.value;
        // These errors arise without a device, so they carry no device information.
        EXPECT_EQ(raw.getSpecificInfo(), nullptr);
    }
}

// The matrix validators and the SNUC table validator look at the element count alone: 7.0 and NaN
// pass here and are refused later, when the values are converted for writing. The GSK validator
// also checks the values, since 1024 fits a 16-bit word and no conversion would stop it.
TEST(Pex1280PresetTables, ValidatorsCheckSizesAndGskValues) {
    const Words gsk1023(256, 1023);
    Words gsk1024 = gsk1023;
    // Two bad values, to show that the first one, at index 7, is the one reported.
    gsk1024[7] = 1024;
    gsk1024[9] = 2000;
    const struct {
        core::VoidResult result;
        std::string expected;
    } cases[] = {
        {core::validatePexPresetGainMatrix(core::NucMatrix(std::vector<float>(MATRIX))), ""},
        {core::validatePexPresetGainMatrix(core::NucMatrix(std::vector<float>(MATRIX - 1, 9.0F))),
         "Invalid matrix! / size: 1310719 expected: 1310720"},
        {core::validatePexPresetSnucMatrix(core::SnucMatrix(std::vector<float>(MATRIX, 7.0F))), ""},
        {core::validatePexPresetSnucMatrix(core::SnucMatrix{}), "Invalid matrix! / size: 0 expected: 1310720"},
        {core::validatePexPresetGskTable(core::GskTable(gsk1023)), ""},
        {core::validatePexPresetGskTable(core::GskTable(gsk1024)), "GSK value out of range! / value: 1024 min: 0 max: 1023"},
        {core::validatePexPresetGskTable(core::GskTable(Words(255))), "Invalid table! / size: 255 expected: 256"},
        {core::validatePexPresetSnucTable(core::SnucTable(Entries(256, {NAN_F, 1.0F}))), ""},
        {core::validatePexPresetSnucTable(core::SnucTable(Entries(257))), "Invalid table! / size: 257 expected: 256"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result.isOk() ? "" : describe(c.result), c.expected);
    }
    // The text forms give the element count and do not validate, so a matrix of 3 elements is
    // printed like a complete one.
    EXPECT_EQ(core::pexPresetGainMatrixToString(core::NucMatrix(std::vector<float>(3))), "Matrix size: 3");
    EXPECT_EQ(core::pexPresetSnucMatrixToString(core::SnucMatrix(std::vector<float>(MATRIX))), "Matrix size: 1310720");
    EXPECT_EQ(core::pexPresetGskTableToString(core::GskTable(Words(5))), "Table size: 5");
    EXPECT_EQ(core::pexPresetSnucTableToString(core::SnucTable(Entries(256))), "Table size: 256");
}

// An entry becomes two words: the lower bound times 4 as a signed 16-bit number, and the width
// times 4. For -10 to 5.5 these are -40, stored as 0xFFD8, and 15.5 * 4 = 62, stored as 0x3E.
// Reading adds the width to the rounded lower bound, so rounding the lower bound shifts the upper
// one too: 0.125 to 0.375 comes back as 0.25 to 0.5.
TEST(Pex1280PresetTables, SnucScaleEntriesAreLowerAndWidthInQuarters) {
    const struct {
        std::pair<float, float> entry;
        Words words;
        std::pair<float, float> back;
    } cases[] = {
        {{-10.0F, 5.5F}, {0xFFD8, 0x003E}, {-10.0F, 5.5F}},
        {{0.1F, 0.2F}, {0, 0}, {0.0F, 0.0F}},
        {{0.125F, 0.375F}, {1, 1}, {0.25F, 0.5F}},    // halves away from zero, the width from the float difference
        {{-0.125F, 0.0F}, {0xFFFF, 1}, {-0.25F, 0.0F}},
        {{8191.75F, 8191.75F}, {32767, 0}, {8191.75F, 8191.75F}},
        {{-8192.0F, -8192.0F}, {0x8000, 0}, {-8192.0F, -8192.0F}},
        {{-8192.0F, -0.25F}, {0x8000, 0x7FFF}, {-8192.0F, -0.25F}},
    };
    for (const auto& c : cases) {
        const auto words = core::encodePexPresetSnucTable(core::SnucTable(Entries{c.entry}));
        ASSERT_TRUE(words.isOk()) << describe(words);
        EXPECT_EQ(words.getValue(), c.words) << c.entry.first << " " << c.entry.second;
        EXPECT_EQ(core::decodePexPresetSnucTable(words.getValue()).values, Entries{c.back});
    }

    // Finite bounds are refused when a word does not fit. A lower bound of 8192 gives 32768, above
    // the signed maximum of 32767, and -8192.25 gives -32769, below the minimum. In 0 to 8192 and
    // -8192 to 0 the lower bound fits, but the width gives 32768 where 32767 is the most accepted.
    const struct {
        std::pair<float, float> entry;
        std::string error;
    } refused[] = {
        {{NAN_F, 1.0F}, "Invalid SNUC scale table value! / "},
        {{1.0F, INF_F}, "Invalid SNUC scale table value! / "},
        {{8192.0F, 8192.0F}, "SNUC scale table value out of range! / lower: 8192 upper: 8192"},
        {{0.0F, 8192.0F}, "SNUC scale table value out of range! / lower: 0 upper: 8192"},
        {{-8192.0F, 0.0F}, "SNUC scale table value out of range! / lower: -8192 upper: 0"},
        {{-8192.25F, 0.0F}, "SNUC scale table value out of range! / lower: -8192.25 upper: 0"},
    };
    for (const auto& r : refused) {
        // The failing entry ends the encoding, wherever it stands.
        const auto words = core::encodePexPresetSnucTable(core::SnucTable(Entries{{1.0F, 2.0F}, r.entry, {3.0F, 4.0F}}));
        EXPECT_EQ(describe(words), r.error);
    }
}

// The table functions with the device interface of a model connected to the pex1280 profile over the pty.
class Pex1280PresetTableFiles : public ::testing::Test {
protected:
    // Connects in the constructor, where the fatal ASSERT macros cannot be used because they
    // return from the function; hence EXPECT. The transcript is cleared last, so requestCount()
    // and opensAndMkdirs() start without the requests of the connection.
    Pex1280PresetTableFiles() {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        const auto state = model->createConnectionStateTransaction();
        const auto connected =
            state.connectUart(testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600, core::ProgressTask());
        EXPECT_TRUE(connected.isOk()) << describe(connected);
        clearTranscript();
    }

    core::connection::IDeviceInterface* device() { return model->getDeviceInterface(); }
    // Places the file in the simulator without a request from the model, so it leaves the model's
    // own write path out of a read test.
    void put(const std::string& path, const Bytes& data) {
        sim.call({{"cmd", "put_file"}, {"path", path}, {"data", testsupport::simulatorHex(data)}});
    }
    Bytes get(const std::string& path) { return fromSimulatorHex(sim.call({{"cmd", "get_file"}, {"path", path}})); }
    // Answers one request of the given command with the status. A test that needs the failure
    // twice has to set it twice.
    void fault(std::uint8_t command, std::uint32_t status) {
        sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"command", command}, {"status", status}, {"count", 1}});
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    std::size_t requestCount() { return testsupport::transcriptOf(sim, "request").size(); }
    // Paths of the opens and make-directories, in order.
    std::vector<std::string> opensAndMkdirs() {
        std::vector<std::string> paths;
        // Goes through the recorded requests in order and keeps two commands, whose payload is the
        // path itself. Reads, writes and other requests are skipped, so the list does not depend
        // on how many blocks a transfer takes.
        for (const auto& hex : testsupport::transcriptOf(sim, "request")) {
            const TCSIPacket packet(fromSimulatorHex(hex));
            const auto payload = packet.getPayloadData();
            if (packet.getStatusOrCommand() == OPEN || packet.getStatusOrCommand() == MKDIR) {
                paths.emplace_back((packet.getStatusOrCommand() == MKDIR ? "mkdir " : "open ") +
                                   std::string(payload.begin(), payload.end()));
            }
        }
        return paths;
    }

    // Slot folders are made by the tests themselves.
    testsupport::CameraSimulator sim{"pex1280", {"no_presets"}};
    // The model is declared after the simulator, so the simulator is still there when the fixture
    // releases the model.
    std::shared_ptr<core::PropertiesPex1280> model = core::PropertiesPex1280::createInstance(
        0, std::make_shared<testsupport::SettableMainThreadIndicator>(), nullptr);
};

TEST_F(Pex1280PresetTableFiles, AFileIsExactlyItsWordsLowByteFirst) {
    const std::string path = core::getPexPresetFilePath(0, core::PEX_PRESET_GSK_TABLE_FILE);
    EXPECT_EQ(path, "/presets/0/gsk_table.bin");
    // Six bytes, so exactly three words; the middle one, 0xFF 0x00, would show swapped bytes as
    // 0xFF00.
    put(path, {0x34, 0x12, 0xFF, 0x00, 0x00, 0x04});
    const auto words = core::readPexPresetU16File(device(), path, 3, {});
    ASSERT_TRUE(words.isOk()) << describe(words);
    EXPECT_EQ(words.getValue(), (Words{0x1234, 0x00FF, 0x0400}));

    // The size must match exactly: with 6 bytes in the file, asking for 2 words expects 4 bytes
    // and asking for 4 words expects 8, and both are errors. A longer file is not cut off and a
    // shorter one is not filled up.
    for (const std::size_t count : {2U, 4U}) {
        EXPECT_EQ(describe(core::readPexPresetU16File(device(), path, count, {})),
                  "Invalid preset file size! / path: /presets/0/gsk_table.bin size: 6 expected: " +
                      std::to_string(count * 2));
    }

    // The file layer's error passes unchanged.
    const auto direct = model->getDeviceInterfacePex1280()->readFile("/presets/0/none.bin", core::ProgressTask());
    const auto missing = core::readPexPresetU16File(device(), "/presets/0/none.bin", 3, {});
    ASSERT_FALSE(direct.isOk());
    EXPECT_EQ(describe(missing), describe(direct));
    EXPECT_EQ(core::connection::getDeviceInfoCode(missing.getSpecificInfo()),
              core::connection::getDeviceInfoCode(direct.getSpecificInfo()));
}

// Each transfer reports one task whose total is the file size in bytes, 256 words * 2 = 512.
// Reading can be cancelled, writing cannot.
TEST_F(Pex1280PresetTableFiles, ReadAndWriteReportOneBoundTaskEach) {
    const auto notifier = core::ProgressNotifier::createProgressNotifier();
    std::vector<std::tuple<std::string, int, bool>> tasks;
    notifier->boundTaskCreatedSignal.connect(
        [&](const std::string& name, int total, bool cancellable) { tasks.emplace_back(name, total, cancellable); });
    const Words table(256, 5);
    ASSERT_TRUE(core::writePexPresetGskTable(device(), 1, core::GskTable(table), notifier->getOrCreateProgressController())
                    .isOk());
    const auto read = core::readPexPresetGskTable(device(), 1, notifier->getOrCreateProgressController());
    ASSERT_TRUE(read.isOk()) << describe(read);
    EXPECT_EQ(read.getValue().values, table);
    EXPECT_EQ(tasks, (std::vector<std::tuple<std::string, int, bool>>{{"writing /presets/1/gsk_table.bin", 512, false},
                                                                       {"reading /presets/1/gsk_table.bin", 512, true}}));
}

// The write is tried first and folders are looked at only when it fails. The search then goes up
// from the slot folder to the first one that exists, and the missing ones are made from the top
// down, since a folder needs its parent. After that the write is tried once more.
TEST_F(Pex1280PresetTableFiles, AMissingSlotFolderIsMadeBeforeTheSecondAttempt) {
    const Words words{1, 2, 3};
    const auto written = core::writePexPresetU16File(device(), "/presets/3/gain.bin", words, {});
    ASSERT_TRUE(written.isOk()) << describe(written);
    EXPECT_EQ(get("/presets/3/gain.bin"), littleEndian(words));
    // Neither folder exists at the start, so the opens of /presets/3 and /presets both fail before
    // the two are made.
    const std::vector<std::string> made{"open /presets/3/gain.bin", "open /presets/3", "open /presets",
                                        "mkdir /presets",           "mkdir /presets/3", "open /presets/3/gain.bin"};
    EXPECT_EQ(opensAndMkdirs(), made);

    // A folder that cannot be made: its error is the result, not the first write's.
    const auto firstWrite = model->getDeviceInterfacePex1280()->writeFile("/presets/4/gain.bin", littleEndian(words),
                                                                          core::ProgressTask());
    ASSERT_FALSE(firstWrite.isOk());
    // One fault serves the direct fileMkdir call, and a second one is set later for the writer.
    // /presets exists by now, so /presets/4 is the one folder the writer has to make and the fault
    // meets exactly that request.
    fault(MKDIR, OPERATION_UNAVAILABLE);
    const auto mkdirError = model->getDeviceInterfacePex1280()->fileMkdir("/presets/4");
    ASSERT_FALSE(mkdirError.isOk());
    // If both errors read the same, the last check could not tell which of them the writer
    // returned.
    ASSERT_NE(describe(mkdirError), describe(firstWrite));
    fault(MKDIR, OPERATION_UNAVAILABLE);
    const auto refused = core::writePexPresetU16File(device(), "/presets/4/gain.bin", words, {});
    EXPECT_EQ(describe(refused), describe(mkdirError));
}

// Sizes and values are checked over the complete table before the first request, so bad data
// cannot leave a partly written file. The size messages differ from those of the validators
// because the writers do their own check.
TEST_F(Pex1280PresetTableFiles, WritersRefuseBeforeAnyRequest) {
    std::vector<float> badGain(MATRIX, 1.0F);
    badGain[10] = 4.0F;
    // Comes after the 4.0 at index 10, so the expected message shows that the first bad element is
    // reported.
    badGain[20] = NAN_F;
    std::vector<float> snucTooBig(MATRIX, 1.0F);
    // 1.5 would fit a word, as 24576, so it passes the conversion shared with the gains and is
    // stopped by the SNUC matrix's own upper limit of 1. Negative values and NaN already fail in
    // the shared conversion, hence the different messages below.
    snucTooBig[3] = 1.5F;
    std::vector<float> snucNegative(MATRIX, 0.0F);
    snucNegative[1] = -1.0F;
    std::vector<float> snucNan(MATRIX, 0.0F);
    snucNan[2] = NAN_F;
    Entries scale(256, {1.0F, 2.0F});
    scale[4] = {8192.0F, 8192.0F};
    const struct {
        core::VoidResult result;
        std::string expected;
    } cases[] = {
        {core::writePexPresetGainMatrix(device(), 0, core::NucMatrix{}, {}),
         "Invalid preset value size! / gain matrix size: 0 expected: 1310720"},
        {core::writePexPresetGainMatrix(device(), 0, core::NucMatrix(badGain), {}),
         "Preset value out of range! / value: 4 min: 0 max: 3.99994"},
        {core::writePexPresetSnucMatrix(device(), 0, core::SnucMatrix(std::vector<float>(MATRIX + 1)), {}),
         "Invalid preset value size! / SNUC matrix size: 1310721 expected: 1310720"},
        {core::writePexPresetSnucMatrix(device(), 0, core::SnucMatrix(snucTooBig), {}),
         "Invalid SNUC matrix value! / value: 1.5 min: 0 max: 1"},
        {core::writePexPresetSnucMatrix(device(), 0, core::SnucMatrix(snucNegative), {}),
         "Preset value out of range! / value: -1 min: 0 max: 3.99994"},
        {core::writePexPresetSnucMatrix(device(), 0, core::SnucMatrix(snucNan), {}),
         "Invalid preset value! / value: nan"},
        {core::writePexPresetGskTable(device(), 0, core::GskTable(Words(255)), {}),
         "Invalid preset value size! / GSK table size: 255 expected: 256"},
        {core::writePexPresetSnucTable(device(), 0, core::SnucTable(Entries(1)), {}),
         "Invalid preset value size! / SNUC table size: 1 expected: 256"},
        {core::writePexPresetSnucTable(device(), 0, core::SnucTable(scale), {}),
         "SNUC scale table value out of range! / lower: 8192 upper: 8192"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(c.result), c.expected);
    }
    // The writers above all ran while the array was being built, so this count covers each of
    // them.
    EXPECT_EQ(requestCount(), 0U);
}

// The limit of 1 also holds for a file already in the camera: 16384 is exactly 1.0 and passes,
// 16385 is refused. The message gives the raw word, not the converted value.
TEST_F(Pex1280PresetTableFiles, SnucMatrixWordsAboveOneAreRefusedWhenRead) {
    Words words(MATRIX, 16384);
    words[5] = 16385;
    words[6] = 65535;
    const std::string path = core::getPexPresetFilePath(2, core::PEX_PRESET_SNUC_MATRIX_FILE);
    put(path, littleEndian(words));
    EXPECT_EQ(describe(core::readPexPresetSnucMatrix(device(), 2, {})),
              "Invalid SNUC matrix value! / value: 16385 max: 16384");

    // Brings the two bad words into range, so the same path now reads without error; 8192 / 16384
    // gives 0.5.
    words[5] = 0;
    words[6] = 8192;
    put(path, littleEndian(words));
    const auto read = core::readPexPresetSnucMatrix(device(), 2, {});
    ASSERT_TRUE(read.isOk()) << describe(read);
    EXPECT_EQ(read.getValue().values[0], 1.0F);
    EXPECT_EQ(read.getValue().values[5], 0.0F);
    EXPECT_EQ(read.getValue().values[6], 0.5F);
}

// The values are chosen to be exact in the stored form, so the comparisons need no tolerance; the
// two gains that are not exact get their expected rounded values before the check.
TEST_F(Pex1280PresetTableFiles, TablesRoundTripThroughTheirFiles) {
    // A full gain matrix: every word value, read back as word / 16384.
    std::vector<float> gain(MATRIX);
    // 1310720 elements run through the 65536 possible words 20 times. A 16-bit number divided by
    // 16384 is exact in a float, so each must come back unchanged.
    for (std::size_t i = 0; i < MATRIX; ++i) {
        gain[i] = static_cast<float>(i % 65536) / 16384.0F;
    }
    gain[0] = 3.99994F;
    gain[1] = -0.00001F;
    ASSERT_TRUE(core::writePexPresetGainMatrix(device(), 0, core::NucMatrix(gain), {}).isOk());
    const auto file = get("/presets/0/gain.bin");
    ASSERT_EQ(file.size(), 2621440U);
    // The first three words are 65535 for 3.99994, 0 for -0.00001 and 2 for element 2, each with
    // its low byte first.
    EXPECT_EQ((Bytes{file[0], file[1], file[2], file[3], file[4], file[5]}), (Bytes{0xFF, 0xFF, 0, 0, 2, 0}));
    const auto read = core::readPexPresetGainMatrix(device(), 0, {});
    ASSERT_TRUE(read.isOk()) << describe(read);
    gain[0] = 65535.0F / 16384.0F;
    gain[1] = 0.0F;
    EXPECT_TRUE(read.getValue().values == gain);

    Entries scale(256);
    // Bounds in steps of a quarter survive the storage exactly. The last entry runs from 43.75 to
    // 191.25, a width of 147.5 or 590 quarters, well inside the limit.
    for (std::size_t k = 0; k < scale.size(); ++k) {
        scale[k] = {static_cast<float>(k) * 0.25F - 20.0F, static_cast<float>(k) * 0.75F};
    }
    ASSERT_TRUE(core::writePexPresetSnucTable(device(), 6, core::SnucTable(scale), {}).isOk());
    // 256 entries of two words make 1024 bytes.
    EXPECT_EQ(get("/presets/6/snuc_table.bin").size(), 1024U);
    const auto table = core::readPexPresetSnucTable(device(), 6, {});
    ASSERT_TRUE(table.isOk()) << describe(table);
    EXPECT_EQ(table.getValue().values, scale);

    // The GSK reader leaves the range to the validator.
    Words gsk(256, 1023);
    // One above the validator's maximum of 1023, yet the read succeeds and returns it. A caller
    // that needs the range kept has to validate after reading.
    gsk[255] = 1024;
    put("/presets/6/gsk_table.bin", littleEndian(gsk));
    const auto gskRead = core::readPexPresetGskTable(device(), 6, {});
    ASSERT_TRUE(gskRead.isOk()) << describe(gskRead);
    EXPECT_EQ(gskRead.getValue().values, gsk);
}

} // namespace
