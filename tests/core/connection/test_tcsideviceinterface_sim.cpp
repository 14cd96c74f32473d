#include "connection/datalinkuart.h"
#include "connection/protocolinterfacetcsi.h"
#include "connection/resultdeviceinfo.h"
#include "connection/tcsipacket.h"
#include "properties/logging.h"
#include "support/camerasimulator.h"
#include "support/scripteddatalink.h"
#include "support/simulatorlink.h"
#include "support/testmemoryspace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ZAST_UNITY_ID {

using namespace std::chrono_literals;
using core::connection::getDeviceInfoCode;
using core::connection::ProtocolInterfaceTCSI;
using core::connection::Status;
using core::connection::TCSIPacket;
using testsupport::CameraSimulator;
using testsupport::fromSimulatorHex;
using testsupport::pattern;
using testsupport::simulatorHex;
using testsupport::TestFlashDeviceInterface;
using testsupport::TestMemorySpace;
using testsupport::Bytes;

const core::DeviceType DEVICE = core::DeviceType::createDeviceType();

constexpr std::uint32_t BLOCKS = 0x10000000;
constexpr std::uint32_t FLASH = 0x20000000;

// A request of the transcript: its command and the byte count it reads or writes.
struct Request {
    std::uint8_t command;
    std::uint32_t address;
    std::size_t size;
};

Request parseRequest(const std::string& hex) {
    const auto bytes = fromSimulatorHex(hex);
    const TCSIPacket packet(bytes);
    const auto payload = packet.getPayloadData();
    const std::size_t size = packet.getStatusOrCommand() == TCSIPacket::CMD_READ ? payload[0] : payload.size();
    return {packet.getStatusOrCommand(), packet.getAddress(), size};
}

// The whole stack: the flash device interface of the test map, the engine and the serial link on
// the simulator's slave. Busy waits are counted, not slept.
class SimulatedDevice {
public:
    SimulatedDevice() {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        link = testsupport::openSimulatorLink(sim);
        engine->setDataLinkInterface(link);
        device.setMemorySpace(TestMemorySpace::getDeviceSpace(DEVICE));
        device.setBusySleeper([this](const std::chrono::nanoseconds&) { ++sleeps; });
    }

    void store(std::uint32_t address, const Bytes& data) {
        sim.call({{"cmd", "write_memory"}, {"address", address}, {"data", simulatorHex(data)}});
    }
    Bytes stored(std::uint32_t address, std::size_t size) {
        return fromSimulatorHex(sim.call({{"cmd", "read_memory"}, {"address", address}, {"size", size}}));
    }
    std::vector<Request> requests() {
        std::vector<Request> parsed;
        for (const auto& hex : testsupport::transcriptOf(sim, "request")) {
            parsed.push_back(parseRequest(hex));
        }
        return parsed;
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }

    CameraSimulator sim;
    std::shared_ptr<core::connection::DataLinkUart> link;
    std::shared_ptr<Status> status = std::make_shared<Status>();
    std::shared_ptr<ProtocolInterfaceTCSI> engine = std::make_shared<ProtocolInterfaceTCSI>(status);
    TestFlashDeviceInterface device{engine, status, TestMemorySpace::STATUS_WORD};
    std::atomic<int> sleeps{0};
};

class SimulatedStack : public ::testing::Test, public SimulatedDevice {};

TEST_F(SimulatedStack, EveryRegionRoundTripsInItsFrames) {
    struct Case {
        std::uint32_t address;
        std::size_t size;
        std::size_t frame;
    };
    const std::vector<Case> cases{
        {0x100, 16, 4}, {0x1000, 8, 1}, {0x2000, 300, 128}, {BLOCKS + 0x800, 4096, 248}};
    for (const auto& c : cases) {
        clearTranscript();
        const Bytes data = pattern(c.size, static_cast<std::uint8_t>(c.address));
        ASSERT_TRUE(device.writeData(data, c.address, {}).isOk()) << c.address;
        EXPECT_EQ(stored(c.address, c.size), data);
        Bytes read(c.size);
        ASSERT_TRUE(device.readData(read, c.address, {}).isOk()) << c.address;
        EXPECT_EQ(read, data);

        const auto sent = requests();
        const std::size_t frames = (c.size + c.frame - 1) / c.frame;
        ASSERT_EQ(sent.size(), 2 * frames) << c.address;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            const std::size_t at = (i % frames) * c.frame;
            EXPECT_EQ(sent[i].command, i < frames ? TCSIPacket::CMD_WRITE : TCSIPacket::CMD_READ);
            EXPECT_EQ(sent[i].address, c.address + at);
            EXPECT_EQ(sent[i].size, std::min(c.frame, c.size - at));
        }
    }
}

TEST_F(SimulatedStack, FlashIsCommittedSectorBySectorAndReadsBackEqual) {
    const std::uint32_t start = FLASH + 0x8000;
    const Bytes image = pattern(0x20000, 1);
    ASSERT_TRUE(device.writeData(image, start, {}).isOk());
    const auto bursts = sim.call({{"cmd", "burst_log"}});
    ASSERT_EQ(bursts.size(), 3U);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{
        {start, 0x2000}, {FLASH + 0x10000, 0x4000}, {FLASH + 0x20000, 0x2000}};
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        EXPECT_EQ(bursts[i]["address"], expected[i].first);
        EXPECT_EQ(bursts[i]["count"], expected[i].second);
        EXPECT_EQ(bursts[i]["outcome"], "committed");
    }
    EXPECT_EQ(status->getStatsCopy().flashBurstWritesCount, 3U);
    EXPECT_EQ(stored(start, image.size()), image);

    Bytes read(image.size());
    ASSERT_TRUE(device.readData(read, start, {}).isOk());
    EXPECT_EQ(read, image);
}

TEST_F(SimulatedStack, AReadFromAnotherThreadNeverLandsInsideABurst) {
    const Bytes image = pattern(0x8000, 2);
    std::atomic<bool> flashing{false};
    std::thread writer([&] {
        flashing = true;
        EXPECT_TRUE(device.writeData(image, FLASH + 0xC000, {}).isOk());
    });
    while (!flashing || status->getStatsCopy().operationsCount == 0) {
        std::this_thread::yield();
    }
    for (int i = 0; i < 5; ++i) {
        Bytes word(4);
        EXPECT_TRUE(device.readData(word, 0x100, {}).isOk());
    }
    writer.join();

    bool inBurst = false;
    int reads = 0;
    int bursts = 0;
    for (const auto& request : requests()) {
        if (request.command == TCSIPacket::CMD_FLASH_BURST_START) {
            inBurst = true;
            ++bursts;
        } else if (request.command == TCSIPacket::CMD_FLASH_BURST_END) {
            inBurst = false;
        } else if (request.command == TCSIPacket::CMD_READ) {
            ++reads;
            EXPECT_FALSE(inBurst) << "a read between a burst start and its end";
        }
    }
    EXPECT_EQ(reads, 5);
    EXPECT_EQ(bursts, 2);
}

// --- One fault of the simulator, one transfer through the whole stack

struct FaultCase {
    std::string name;
    nlohmann::json fault;
    enum class Transfer { READ_REGISTER, READ_AGAIN, WRITE_REGISTERS, READ_BLOCKS, WRITE_FLASH } transfer;
    // Empty for a transfer that recovers.
    std::string general;
    std::uint32_t code = 0;
    std::size_t requests;
    int sleeps = 0;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

using Transfer = FaultCase::Transfer;

const std::vector<FaultCase> FAULT_CASES{
    {"Silence", {{"kind", "silence"}}, Transfer::READ_REGISTER, "", 0, 2},
    {"PartialAnswer", {{"kind", "truncate"}, {"bytes", 5}}, Transfer::READ_REGISTER, "", 0, 2},
    {"PartialPayload", {{"kind", "truncate"}, {"bytes", 10}}, Transfer::READ_REGISTER, "", 0, 2},
    {"BadChecksum", {{"kind", "bad_checksum"}}, Transfer::WRITE_REGISTERS, "", 0, 3},
    {"WrongAddress", {{"kind", "wrong_address"}}, Transfer::READ_REGISTER, "", 0, 2},
    {"LateCopy", {{"kind", "stale"}}, Transfer::READ_AGAIN, "", 0, 1},
    {"Garbage", {{"kind", "garbage"}, {"bytes", 3}}, Transfer::READ_REGISTER, "", 0, 2},
    {"BusyThatClears", {{"kind", "status"}, {"status", 1}, {"count", 3}}, Transfer::READ_REGISTER, "", 0, 4, 3},
    {"BusyForGood", {{"kind", "status"}, {"status", 1}, {"count", 30}}, Transfer::READ_REGISTER, "Camera is busy!", 3,
     20, 19},
    {"BusyInAFlashBurst", {{"kind", "status"}, {"status", 1}, {"command", 0x81}, {"address", FLASH + 252}},
     Transfer::WRITE_FLASH, "", 0, 8, 1},
    {"Refused", {{"kind", "status"}, {"status", 4}}, Transfer::READ_REGISTER, "Read error!", 4, 1},
    {"DisconnectInATransfer", {{"kind", "disconnect"}, {"command", 0x80}, {"address", BLOCKS + 3 * 248}},
     Transfer::READ_BLOCKS, "Read error!", 0, 4},
    {"DisconnectInAFlashWrite", {{"kind", "disconnect"}, {"command", 0x81}, {"address", FLASH + 2 * 252}},
     Transfer::WRITE_FLASH, "Write error!", 0, 4},
};

class FaultThroughTheStack : public ::testing::TestWithParam<FaultCase>, public SimulatedDevice {};

TEST_P(FaultThroughTheStack, EndsInItsErrorOrRecoversWithoutLosingData) {
    const auto& c = GetParam();
    const Bytes registers = pattern(16, 0x40);
    const Bytes blocks = pattern(4096, 0x41);
    store(0x100, registers);
    store(BLOCKS, blocks);
    if (c.transfer == Transfer::READ_AGAIN) {
        Bytes previous(4);
        ASSERT_TRUE(device.readData(previous, 0x100, {}).isOk());
    }
    clearTranscript();
    sim.call([&] {
        auto fault = c.fault;
        fault["cmd"] = "add_fault";
        return fault;
    }());

    core::VoidResult result;
    Bytes read;
    const Bytes written = pattern(c.transfer == Transfer::WRITE_FLASH ? 1024 : 8, 0x42);
    switch (c.transfer) {
    case Transfer::READ_REGISTER:
    case Transfer::READ_AGAIN:
        read.resize(4);
        result = device.readData(read, 0x100, {});
        break;
    case Transfer::READ_BLOCKS:
        read.resize(blocks.size());
        result = device.readData(read, BLOCKS, {});
        break;
    case Transfer::WRITE_REGISTERS:
        result = device.writeData(written, 0x100, {});
        break;
    case Transfer::WRITE_FLASH:
        result = device.writeData(written, FLASH, {});
        break;
    }

    const bool flash = c.transfer == Transfer::WRITE_FLASH;
    const bool reading = !read.empty();
    const bool closed = testsupport::failedOnAClosedPort(result);
    if (closed) {
        // Held off the CPU through a wait for an answer past its watchdog: the port closed there, and the transfer
        // failed on it as on a lost link.
        EXPECT_EQ(result.getGeneralErrorMessage(), reading ? "Read error!" : "Write error!");
        EXPECT_LE(requests().size(), c.requests);
        EXPECT_TRUE(link->isConnectionLost());
    } else {
        EXPECT_EQ(result.getGeneralErrorMessage(), c.general) << result.getDetailErrorMessage();
        if (!c.general.empty()) {
            EXPECT_EQ(getDeviceInfoCode(result.getSpecificInfo()), c.code);
        }
        EXPECT_EQ(requests().size(), c.requests);
        EXPECT_EQ(sleeps, c.sleeps);
    }

    if (result.isOk()) {
        if (reading) {
            EXPECT_EQ(read, Bytes(registers.begin(), registers.begin() + 4));
        } else {
            EXPECT_EQ(stored(flash ? FLASH : 0x100, written.size()), written);
        }
    } else if (c.code == 0 && !closed) {
        EXPECT_TRUE(link->isConnectionLost());
        if (reading) {
            // the frames before the failing one arrived
            EXPECT_EQ(Bytes(read.begin(), read.begin() + 3 * 248), Bytes(blocks.begin(), blocks.begin() + 3 * 248));
        }
    }
    if (flash) {
        const auto bursts = sim.call({{"cmd", "burst_log"}});
        ASSERT_EQ(bursts.size(), 1U);
        EXPECT_EQ(bursts[0]["outcome"], result.isOk() ? "committed" : "open");
        if (!result.isOk()) {
            EXPECT_EQ(stored(FLASH, written.size()), Bytes(written.size(), 0xFF));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SimulatorFaults, FaultThroughTheStack, ::testing::ValuesIn(FAULT_CASES),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// --- A fault at the burst end (0x83) of a one-sector flash write: 1024 bytes are five data frames

struct BurstEndCase {
    std::string name;
    // Each at the burst end that follows as many others.
    std::vector<nlohmann::json> faults;
    // How many times the camera committed the sector, each time after a burst start.
    std::size_t commits;
    std::size_t requests;
    // Empty for a write that succeeds.
    std::string general;
};

void PrintTo(const BurstEndCase& c, std::ostream* out) {
    *out << c.name;
}

// The camera ran the burst end of every case but the last three, and its answer went missing: its repeat finds the
// burst closed, so the sector is written again from its burst start, each attempt seven requests and the repeat.
const std::vector<BurstEndCase> BURST_END_CASES{
    {"BadChecksum", {{{"kind", "bad_checksum"}}}, 2, 15, ""},
    {"WrongAddress", {{{"kind", "wrong_address"}}}, 2, 15, ""},
    {"NoAnswer", {{{"kind", "truncate"}, {"bytes", 0}}}, 2, 15, ""},
    {"Late", {{{"kind", "delay"}, {"ms", 5500}}}, 2, 15, ""},
    {"StaleFirst", {{{"kind", "stale"}}}, 2, 15, ""},
    // The repeat of a lost answer is damaged too: repeated again until the closed burst answers.
    {"LostTwice", {{{"kind", "bad_checksum"}, {"count", 2}}}, 2, 16, ""},
    {"LostAtEveryAttempt",
     {{{"kind", "bad_checksum"}},
      {{"kind", "bad_checksum"}, {"after", 2}},
      {{"kind", "bad_checksum"}, {"after", 4}},
      {{"kind", "bad_checksum"}, {"after", 6}}},
     4, 32, "Write error!"},
    // The camera did not run it: the repeat commits.
    {"Unheard", {{{"kind", "silence"}}}, 1, 8, ""},
    // A first answer that is itself FLASH BURST ERROR is a failed frame, repeated as any other.
    {"RefusedOnce", {{{"kind", "status"}, {"status", 6}}}, 1, 8, ""},
    {"RefusedForGood", {{{"kind", "status"}, {"status", 6}, {"count", 30}}}, 0, 11, "Too many errors!"},
};

class BurstEndThroughTheStack : public ::testing::TestWithParam<BurstEndCase>, public SimulatedDevice {
protected:
    // Whether the camera's late answer to the first burst end came before the host's next request: the host, whose
    // deadline was half a second earlier, had sent nothing by then.
    bool lateAnswerCameBeforeTheRepeat() {
        bool burstEnd = false;
        for (const auto& entry : sim.call({{"cmd", "transcript"}})) {
            if (burstEnd) {
                return entry["kind"] == "sent";
            }
            burstEnd = entry["kind"] == "request" &&
                       parseRequest(entry["hex"].get<std::string>()).command == TCSIPacket::CMD_FLASH_BURST_END;
        }
        return false;
    }
};

TEST_P(BurstEndThroughTheStack, ALostAnswerWritesTheSectorAgain) {
    const auto& c = GetParam();
    const Bytes written = pattern(1024, 0x43);
    for (auto fault : c.faults) {
        fault["cmd"] = "add_fault";
        fault["command"] = TCSIPacket::CMD_FLASH_BURST_END;
        sim.call(fault);
    }

    const auto result = device.writeData(written, FLASH, {});

    std::size_t commits = 0;
    for (const auto& burst : sim.call({{"cmd", "burst_log"}})) {
        commits += burst["outcome"] == "committed" ? 1 : 0;
    }
    if (testsupport::closedByItsWatchdog(link)) {
        // Held off the CPU past the watchdog of the drop that follows a damaged or missing answer, the port closed
        // there: the write failed on it as on a lost link.
        EXPECT_FALSE(result.isOk());
        EXPECT_LE(requests().size(), c.requests);
        EXPECT_LE(commits, c.commits);
        EXPECT_TRUE(link->isConnectionLost());
        return;
    }
    auto expected = c;
    if (c.name == "Late" && lateAnswerCameBeforeTheRepeat()) {
        // Held off the CPU from before the burst end's deadline until its late answer had come, the host found the
        // answer there and took it: the first burst was all.
        expected.commits = 1;
        expected.requests = 7;
    }
    EXPECT_EQ(result.getGeneralErrorMessage(), c.general) << result.getDetailErrorMessage();
    EXPECT_EQ(requests().size(), expected.requests);
    EXPECT_EQ(commits, expected.commits);
    EXPECT_EQ(status->getStatsCopy().flashBurstWritesCount, 1U);
    if (c.commits > 0) {
        EXPECT_EQ(stored(FLASH, written.size()), written);
    }
    if (c.general.empty()) {
        EXPECT_FALSE(engine->isConnectionLost());
        EXPECT_FALSE(link->isConnectionLost());
        Bytes read(written.size());
        ASSERT_TRUE(device.readData(read, FLASH, {}).isOk());
        EXPECT_EQ(read, written);
    } else if (c.commits > 0) {
        // The last attempt's closed burst, as the camera answered it.
        EXPECT_TRUE(core::connection::isFlashBurstError(result.getSpecificInfo()));
        EXPECT_FALSE(engine->isConnectionLost());
    } else {
        EXPECT_TRUE(engine->isConnectionLost());
    }
}

INSTANTIATE_TEST_SUITE_P(SimulatorFaults, BurstEndThroughTheStack, ::testing::ValuesIn(BURST_END_CASES),
                         [](const ::testing::TestParamInfo<BurstEndCase>& info) { return info.param.name; });

} // namespace
