// One answer of the second family's camera damaged on the line at the open of a whole-file operation:
// the palettes and the firmware upload lose nothing, and the camera's file store stays usable.

#include "connection/tcsipacket.h"
#include "devices/propertiespex1280.h"
#include "devices/propertyidlist.h"
#include "dizeze/palette.h"
#include "firmware/firmwareuzast.h"
#include "properties/logging.h"
#include "properties/progress.h"
#include "support/camerasimulator.h"
#include "support/fakeplugins.h"
#include "support/simulatorlink.h"
#include "support/testhub.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ZAST_UNITY_ID {

using core::connection::TCSIPacket;
using L = core::PropertyIdList;
using Bytes = std::vector<std::uint8_t>;
using Commands = std::vector<std::uint8_t>;

constexpr std::uint8_t OPEN = TCSIPacket::CMD_FILE_OPEN;
constexpr std::uint8_t CLOSE = TCSIPacket::CMD_FILE_CLOSE;
constexpr std::uint8_t FWRITE = TCSIPacket::CMD_FILE_WRITE;

// The fault is an add_fault request still lacking its "cmd" key, which damageNextOpen fills in.
struct Damage {
    const char* name;
    nlohmann::json fault;
};

// Each spoils the answer to the next open once; all but the silence let the camera carry it out.
const Damage DAMAGES[] = {
    {"bad checksum", {{"kind", "bad_checksum"}, {"command", OPEN}}},
    {"cut after 5 bytes", {{"kind", "truncate"}, {"command", OPEN}, {"bytes", 5}}},
    {"payload one byte short", {{"kind", "payload"}, {"command", OPEN}, {"data", "00 00 00"}}},
    {"no answer", {{"kind", "silence"}, {"command", OPEN}}},
};

// Gives success a text as well, so a comparison with "OK" prints both messages when it fails.
std::string describe(const core::Result& r) {
    return r.isOk() ? "OK" : r.getGeneralErrorMessage() + " / " + r.getDetailErrorMessage();
}

// Red is k * seed modulo 256 and blue is the seed itself, so palettes of different seeds differ in
// content as well as in name. Seed 3 gives entry 100 a red of 44.
dizeze::Palette palette(unsigned int seed) {
    dizeze::Palette::Table colours{};
    for (unsigned int k = 0; k < colours.size(); ++k) {
        colours[k] = {static_cast<std::uint8_t>(k * seed), static_cast<std::uint8_t>(k),
                      static_cast<std::uint8_t>(seed)};
    }
    return dizeze::Palette("damaged " + std::to_string(seed), colours);
}

// The spoilt open costs one extra OPEN and CLOSE ahead of the normal requests: OPEN, FWRITE, CLOSE
// becomes OPEN, CLOSE, OPEN, FWRITE, CLOSE. The camera may have opened the file although its
// answer was lost, so the CLOSE comes before the new attempt.
Commands withDamagedOpenFirst(Commands clean) {
    clean.insert(clean.begin(), {OPEN, CLOSE});
    return clean;
}

class Pex1280FileDamage : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        // The update's waits pass at once.
        model->setSleeper([this](const std::chrono::nanoseconds&) { clock += std::chrono::milliseconds(100); });
        // The model reads the same clock that the sleeper moves, so a waiting loop sees 100 ms
        // pass per sleep, whatever time it asked for.
        model->setClock([this] { return clock; });
        // A failed assertion in SetUp keeps the test body from running on an unconnected model.
        ASSERT_TRUE(model->createConnectionStateTransaction()
                        .connectUart(testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600,
                                     core::ProgressTask())
                        .isOk());
    }

    // The fault hits the next open whichever file it is for, so call this directly before the
    // operation under test.
    void damageNextOpen(const Damage& damage) {
        auto command = damage.fault;
        command["cmd"] = "add_fault";
        sim.call(command);
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    // Asks the simulator by its control call and not through the model, so the bytes are those the
    // camera holds.
    Bytes get(const std::string& path) {
        return testsupport::fromSimulatorHex(sim.call({{"cmd", "get_file"}, {"path", path}}));
    }
    // The file requests of the transcript, in order.
    Commands fileCommands() {
        Commands sent;
        for (const auto& hex : testsupport::transcriptOf(sim, "request")) {
            const auto command = TCSIPacket(testsupport::fromSimulatorHex(hex)).getStatusOrCommand();
            // Relies on the file commands being numbered in one block from OPEN to
            // CMD_FILE_FS_STAT; requests outside it, such as register access, are dropped.
            if (command >= OPEN && command <= TCSIPacket::CMD_FILE_FS_STAT) {
                sent.push_back(command);
            }
        }
        return sent;
    }
    // Whether the model's port was closed under the call: held off the CPU past the watchdog of the drop that
    // follows a damaged or missing answer, the call then failed on it as on a lost link.
    bool closedUnderTheCall(bool ok, const char* name) {
        // True tells the test to stop early, since the remaining faults need an open link. Before
        // that the call must have failed and the model must report the lost connection.
        if (!testsupport::closedByItsWatchdog(model->getCurrentDataLink())) {
            return false;
        }
        EXPECT_FALSE(ok) << name;
        EXPECT_TRUE(model->isConnectionLost()) << name;
        return true;
    }
    // Another file of the store, read through its property.
    static void expectAnotherFileReads(const core::Properties::PropertiesTransaction& t, const char* name) {
        // Palette 1 is not the file that was hit. Resetting its value first makes getValue go to
        // the camera again.
        const auto id = L::getPaletteCurrentId(1);
        t.resetValue(id);
        const auto other = t.getValue<dizeze::Palette>(id);
        ASSERT_TRUE(other.has_value()) << name;
        EXPECT_TRUE(other->isOk()) << name << ": " << describe(*other);
    }

    // The simulator is declared before the plug-in and the model that use it, so it is built first
    // and destroyed last.
    testsupport::CameraSimulator sim{"pex1280"};
    testsupport::FakeQdjPlugin qdj{sim};
    std::shared_ptr<core::PropertiesPex1280> model = core::PropertiesPex1280::createInstance(
        0, std::make_shared<testsupport::SettableMainThreadIndicator>(), &qdj);
    std::chrono::steady_clock::time_point clock = std::chrono::steady_clock::now();
};

TEST_F(Pex1280FileDamage, APaletteWriteReplacesThePaletteOnce) {
    const auto t = model->createPropertiesTransaction();
    const auto factory1 = L::getPaletteCurrentId(0);
    const auto factory2 = L::getPaletteCurrentId(1);
    // A new seed per round matters because setting a palette equal to the held one sends nothing
    // to the camera.
    unsigned int seed = 2;
    for (const auto& damage : DAMAGES) {
        // The same palette written cleanly into the second file gives the bytes and requests expected.
        const auto written = palette(seed++);
        // Cleared so that the expected list holds the requests of this one write.
        clearTranscript();
        ASSERT_TRUE(t.setValue(factory2, written).isOk()) << damage.name;
        const auto expectedFile = get("/palettes/1.cbor");
        const auto cleanCommands = fileCommands();

        clearTranscript();
        damageNextOpen(damage);
        const auto result = t.setValue(factory1, written);
        if (closedUnderTheCall(result.isOk(), damage.name)) {
            return;
        }
        EXPECT_EQ(describe(result), "OK") << damage.name;
        EXPECT_EQ(fileCommands(), withDamagedOpenFirst(cleanCommands)) << damage.name;
        // Both files can be compared byte for byte, because the document holds the palette's name
        // but not its index.
        EXPECT_EQ(get("/palettes/0.cbor"), expectedFile) << damage.name;
        // Drops the value held since the write, so the comparison is with what the camera returns.
        t.resetValue(factory1);
        EXPECT_EQ(t.getValue<dizeze::Palette>(factory1), core::ValueResult<dizeze::Palette>(written)) << damage.name;
    }
}

TEST_F(Pex1280FileDamage, APaletteReadReturnsThePalette) {
    const auto t = model->createPropertiesTransaction();
    const auto factory1 = L::getPaletteCurrentId(0);
    const auto stored = get("/palettes/0.cbor");
    ASSERT_EQ(stored.size(), 1052U);
    clearTranscript();
    // The undamaged read supplies both the value and the request list that each damaged read is
    // measured against.
    const auto clean = t.getValue<dizeze::Palette>(factory1);
    ASSERT_TRUE(clean.has_value() && clean->isOk());
    const auto cleanCommands = fileCommands();
    // Makes sure the clean read really went to the camera; an empty or different list would be no
    // measure.
    ASSERT_EQ(cleanCommands.front(), OPEN);
    for (const auto& damage : DAMAGES) {
        // With the value still held, the next getValue would have no reason to open the file and
        // meet the fault.
        t.resetValue(factory1);
        clearTranscript();
        damageNextOpen(damage);
        const auto read = t.getValue<dizeze::Palette>(factory1);
        ASSERT_TRUE(read.has_value()) << damage.name;
        if (closedUnderTheCall(read->isOk(), damage.name)) {
            return;
        }
        EXPECT_EQ(*read, *clean) << damage.name << ": " << describe(*read);
        EXPECT_EQ(fileCommands(), withDamagedOpenFirst(cleanCommands)) << damage.name;
        EXPECT_EQ(get("/palettes/0.cbor"), stored) << damage.name;
        expectAnotherFileReads(t, damage.name);
    }
}

TEST_F(Pex1280FileDamage, TheFirmwareUploadCompletes) {
    // 600 bytes go out as blocks of 255, 255 and 90. The pattern repeats after 256 bytes, so the
    // blocks differ: the first starts with 1, the second with 252, and a swapped or doubled block
    // would show.
    Bytes bytes(600);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 5 + 1);
    }
    const core::FirmwareUzast package("PEX1280", core::Version(1, 2, 3), bytes);
    const auto notifier = core::ProgressNotifier::createProgressNotifier();
    std::vector<int> advanced;
    notifier->taskAdvancedSignal.connect(
        [&](int value, const std::string&, const int&, bool) { advanced.push_back(value); });
    for (const auto& damage : DAMAGES) {
        // The reset restores the simulator's files, so the package found below was uploaded in
        // this round.
        sim.call({{"cmd", "reset"}});
        clearTranscript();
        advanced.clear();
        damageNextOpen(damage);
        const auto result = model->updateFirmware(package, notifier->getOrCreateProgressController());
        if (closedUnderTheCall(result.isOk(), damage.name)) {
            return;
        }
        EXPECT_EQ(describe(result), "OK") << damage.name;
        // The first pair belongs to the damaged attempt; the second OPEN, three writes and CLOSE
        // are the full upload.
        const Commands upload{OPEN, CLOSE, OPEN, FWRITE, FWRITE, FWRITE, CLOSE};
        const auto sent = fileCommands();
        // Just the beginning is compared, as the update may send more file requests later. The
        // minimum keeps the range inside a list that is too short, which then compares unequal.
        EXPECT_EQ(Commands(sent.begin(), sent.begin() + std::min(sent.size(), upload.size())), upload)
            << damage.name;
        EXPECT_EQ(get("/update.uzast"), bytes) << damage.name;
        // The upload's task counts the package once.
        EXPECT_EQ(advanced, (std::vector<int>{255, 510, 600})) << damage.name;
        // Reads the package back over the link this time, which shows that the file can be opened
        // again after the damage.
        const auto reread = model->getDeviceInterfacePex1280()->readFile("/update.uzast", {});
        EXPECT_EQ(reread, core::ValueResult<Bytes>(bytes)) << damage.name;
        expectAnotherFileReads(model->createPropertiesTransaction(), damage.name);
    }
}

} // namespace
