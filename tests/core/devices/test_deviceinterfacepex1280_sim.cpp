/*
 * Runs the memory interface of the camera against a simulator, so that a call passes the address
 * check, the protocol engine and the serial link before it reaches the camera model. The tests
 * judge a transfer from both ends: by the result the caller gets and by the request frames the
 * simulator recorded. The active memory map decides which ranges leave the host at all, so most
 * tests install one first. Tests that count requests depend on what the transcript held before.
 */
#include "connection/datalinkuart.h"
#include "connection/protocolinterfacetcsi.h"
#include "connection/resultdeviceinfo.h"
#include "connection/tcsipacket.h"
#include "devices/deviceinterfacepex1280.h"
#include "properties/logging.h"
#include "support/camerasimulator.h"
#include "support/scripteddatalink.h"
#include "support/simulatorlink.h"

#include <gtest/gtest.h>

namespace ZAST_UNITY_ID {

using core::DevicesPex1280;
using core::connection::MemorySpacePex1280;
using core::connection::TCSIPacket;
using testsupport::Bytes;
using testsupport::fromSimulatorHex;
using testsupport::pattern;

// One frame as the simulator received it. The size is the number of bytes to transfer in both
// directions: the count asked for in a read, the length of the data carried in a write.
struct Request {
    std::uint8_t command;
    std::uint32_t address;
    std::size_t size;
};

// The memory-access interface of the family through the engine and the serial link to the simulator.
class Pex1280OverSimulator : public ::testing::Test {
protected:
    // The members are built before this body in the order of their declaration, which the engine
    // and the device need because they take the status object. The link is opened here and handed
    // to the engine afterwards, so no transfer can work before the body ends.
    Pex1280OverSimulator() {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        link = testsupport::openSimulatorLink(sim);
        engine->setDataLinkInterface(link);
    }

    // Decodes the recorded request frames in transcript order. It does not clear them, so a second
    // call returns the earlier requests again.
    std::vector<Request> requests() {
        std::vector<Request> parsed;
        for (const auto& hex : testsupport::transcriptOf(sim, "request")) {
            const TCSIPacket packet(fromSimulatorHex(hex));
            const auto payload = packet.getPayloadData();
            // A read request has no data to measure; its first payload byte holds the count, for
            // example 128 for a full frame. For the other command the payload itself is the data.
            const std::size_t size = packet.getStatusOrCommand() == TCSIPacket::CMD_READ ? payload[0] : payload.size();
            parsed.push_back({packet.getStatusOrCommand(), packet.getAddress(), size});
        }
        return parsed;
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    // Needed before a transfer outside the starting map, since the device would otherwise refuse
    // the range without asking the camera.
    void useMapOf(const std::optional<core::DeviceType>& type) {
        device.setMemorySpace(MemorySpacePex1280::getDeviceSpace(type));
    }
    // The transcript must be empty before the refused call is made. The call is evaluated as an
    // argument, so the request check in here already sees whatever it sent.
    void expectRefusedBeforeSending(const core::VoidResult& result, const std::string& general,
                                    const std::string& range) {
        EXPECT_EQ(result.getGeneralErrorMessage(), general);
        EXPECT_EQ(result.getDetailErrorMessage(), "range: " + range);
        EXPECT_TRUE(requests().empty());
    }

    testsupport::CameraSimulator sim{"pex1280"};
    std::shared_ptr<core::connection::DataLinkUart> link;
    std::shared_ptr<core::connection::Status> status = std::make_shared<core::connection::Status>();
    std::shared_ptr<core::connection::ProtocolInterfaceTCSI> engine =
        std::make_shared<core::connection::ProtocolInterfaceTCSI>(status);
    core::connection::TcsiDeviceInterfacePex1280 device{engine, status, MemorySpacePex1280::STATUS};
};

TEST_F(Pex1280OverSimulator, IdentificationMapReadsTheIdentifierAndRefusesTheRest) {
    // the map of an unidentified camera is the one installed from the start
    ASSERT_EQ(device.getMemorySpace().getMemoryDescriptors().size(), 3U);
    Bytes identifier(4);
    ASSERT_TRUE(device.readData(identifier, 0x0, {}).isOk());
    EXPECT_EQ(identifier, (Bytes{0x57, 0x06, 0x48, 0x06}));

    // The successful identifier read above left a request behind, which would make the refusal
    // checks below fail.
    clearTranscript();
    Bytes word(4);
    expectRefusedBeforeSending(device.readData(word, 0xC, {}), "Read error!", "[0x0000000C - 0x0000000F]");
    expectRefusedBeforeSending(device.readData(word, 0x100, {}), "Read error!", "[0x00000100 - 0x00000103]");
    expectRefusedBeforeSending(device.writeData(word, 0x100, {}), "Write error!", "[0x00000100 - 0x00000103]");
}

TEST_F(Pex1280OverSimulator, TransfersGoInFramesOfUpTo128Bytes) {
    useMapOf(DevicesPex1280::MAIN_USER);
    const Bytes data = pattern(300, 3);
    sim.call({{"cmd", "write_memory"}, {"address", 0x200}, {"data", testsupport::simulatorHex(data)}});
    Bytes read(300);
    ASSERT_TRUE(device.readData(read, 0x200, {}).isOk());
    EXPECT_EQ(read, data);

    const Bytes written = pattern(128, 9);
    ASSERT_TRUE(device.writeData(written, 0x601, {}).isOk());
    EXPECT_EQ(fromSimulatorHex(sim.call({{"cmd", "read_memory"}, {"address", 0x601}, {"size", 128}})), written);

    const auto sent = requests();
    ASSERT_EQ(sent.size(), 4U);
    // 300 bytes split as 128 + 128 + 44, and each address moves on by the size before it: 0x200,
    // 0x280, 0x300. The write of exactly 128 bytes then adds one frame, which gives four.
    const std::vector<std::pair<std::uint32_t, std::size_t>> frames{{0x200, 128}, {0x280, 128}, {0x300, 44}};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(sent[i].command, TCSIPacket::CMD_READ);
        EXPECT_EQ(sent[i].address, frames[i].first);
        EXPECT_EQ(sent[i].size, frames[i].second);
    }
    EXPECT_EQ(sent[3].command, TCSIPacket::CMD_WRITE);
    EXPECT_EQ(sent[3].address, 0x601U);
    EXPECT_EQ(sent[3].size, 128U);
}

TEST_F(Pex1280OverSimulator, ARangeAcrossTheTwoRegionsIsRefusedBeforeSending) {
    useMapOf(DevicesPex1280::MAIN_ADMIN);
    clearTranscript();
    Bytes data(8);
    // The regions meet between 0xB07 and 0xB08. Eight bytes from 0xB04 end at 0xB0B and cross that
    // border, and the range is refused whole rather than split into two valid requests.
    expectRefusedBeforeSending(device.readData(data, 0xB04, {}), "Read error!", "[0x00000B04 - 0x00000B0B]");
    expectRefusedBeforeSending(device.writeData(data, 0xB06, {}), "Write error!", "[0x00000B06 - 0x00000B0D]");
    // either side alone goes out
    EXPECT_TRUE(device.readData(std::span(data).first(4), 0xB04, {}).isOk());
    EXPECT_TRUE(device.readData(std::span(data).first(4), 0xB08, {}).isOk());
    EXPECT_EQ(requests().size(), 2U);
}

TEST_F(Pex1280OverSimulator, AReadOverTheStatusWordLeavesItForTheModel) {
    useMapOf(DevicesPex1280::MAIN_USER);
    sim.call({{"cmd", "set_status"}, {"value", 0x80000014U}});
    EXPECT_FALSE(device.takeStatusWord().has_value());
    // A read of exactly the status word gives it to the caller alone, and nothing is kept for
    // takeStatusWord.
    Bytes word(4);
    ASSERT_TRUE(device.readData(word, 0x4, {}).isOk());
    EXPECT_FALSE(device.takeStatusWord().has_value());

    // Sixteen bytes from 0x0 include the status word at 0x4 to 0x7, so this wider read keeps a
    // copy. Taking it empties the slot, which is why the second take finds nothing.
    Bytes head(16);
    ASSERT_TRUE(device.readData(head, 0x0, {}).isOk());
    EXPECT_EQ(device.takeStatusWord(), 0x80000014U);
    EXPECT_FALSE(device.takeStatusWord().has_value());
}

TEST_F(Pex1280OverSimulator, ARefusedReadCarriesTheCamerasStatus) {
    useMapOf(DevicesPex1280::MAIN_USER);
    clearTranscript();
    Bytes word(4);
    // The address passes the local map and goes out, so the refusal comes from the camera. The
    // general text equals that of a local refusal; the device code and the one recorded request
    // tell them apart.
    const auto result = device.readData(word, 0x1000, {});
    EXPECT_EQ(result.getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(core::connection::getDeviceInfoCode(result.getSpecificInfo()), 4U);  // wrong address
    EXPECT_EQ(requests().size(), 1U);
    EXPECT_FALSE(link->isConnectionLost());
}

} // namespace
