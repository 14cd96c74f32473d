// Firmware update of a first-family model against the simulated camera.

#include "connection/datalinkuart.h"
#include "connection/tcsipacket.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"
#include "firmware/firmwarekor.h"
#include "kor640simtesting.h"
#include "properties/logging.h"
#include "properties/progress.h"
#include "support/fakeplugins.h"
#include "support/kor640link.h"
#include "support/testhub.h"

#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace ZAST_UNITY_ID {

using core::Baudrate;
using core::DevicesKor640;
using core::FirmwareKor;
using core::PropertiesKor640;
using core::connection::TCSIPacket;
using std::chrono::nanoseconds;
using Bytes = std::vector<std::uint8_t>;
using L = core::PropertyIdList;

// Flattens a result into one string, so a single comparison covers both messages. The separator
// stays even when the detail is empty, which is why an error without detail is expected to end in
// " / ".
std::string text(const core::Result& result) {
    return result.isOk() ? "OK" : result.getGeneralErrorMessage() + " / " + result.getDetailErrorMessage();
}

// Byte i is seed + 7 * i modulo 256, so seed 1 gives 1, 8, 15 and so on. As 7 is odd, no value
// repeats within 256 bytes: a word stored at a slightly wrong offset, or a part stored in place of
// another, shows up in the comparison.
Bytes bytesOf(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return bytes;
}

// The type goes under the "plugin" key of the package's JSON description. It matters to the
// restarts: with loader 2.1.8, "ALL" leads to one more reset than "HDMI".
FirmwareKor package(std::vector<FirmwareKor::UpdateData> parts, const char* type = "HDMI") {
    return FirmwareKor(std::move(parts), boost::json::object{{"plugin", type}});
}

// Takes any address and size without a check, so that tests can also build the parts an update has
// to refuse.
FirmwareKor::UpdateData part(std::uint32_t address, Bytes data) {
    return {"", "part.bin", address, std::move(data)};
}

// Reset words written to the trigger register, in order: 2 to the loader or stay in it, 1 out of it.
constexpr std::uint32_t TO_LOADER = 2;
constexpr std::uint32_t FROM_LOADER = 1;

// Runs a real model against a simulated camera and looks at an update from both ends: what the
// camera saw (requests, bursts, stored bytes) and what the user was told, gathered in events
// through the notifier's signals. A test prepares the camera, calls connect(), then update(), and
// then inspects both.
class Kor640FirmwareSim : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        // Waits requested through the sleeper return at once, so the pauses of an update cost the
        // test no time.
        model->setSleeper([](const nanoseconds&) {});
        // A task with a known total is logged as its name, a space and the total, one without as
        // the bare name, and an error with the prefix "error ". Tests compare these strings
        // exactly.
        notifier->boundTaskCreatedSignal.connect(
            [this](const std::string& name, int total, bool) { events.push_back(name + " " + std::to_string(total)); });
        notifier->unboundTaskCreatedSignal.connect([this](const std::string& name, bool) { events.push_back(name); });
        notifier->errorMessageSignal.connect([this](const std::string& t) { events.push_back("error " + t); });
    }
    core::VoidResult connect() {
        return model->createConnectionStateTransaction().connectUart(testsupport::simulatorPort(sim),
                                                                    Baudrate::Item::B_921600, core::ProgressTask());
    }
    // Both logs are emptied first, so the checks that follow see the traffic and messages of this
    // update and not those of connect() or of an earlier round.
    core::VoidResult update(const FirmwareKor& firmware) {
        clearTranscript();
        events.clear();
        return model->updateFirmware(firmware, notifier->getOrCreateProgressController());
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    // Keeps the four-byte writes to the trigger register at 0x4, in the order sent, and joins
    // their bytes with the lowest first: 2, 0, 0, 0 becomes 2. The top byte is widened before its
    // shift because a value from 0x80 up would not fit a signed int.
    std::vector<std::uint32_t> resetWords() {
        std::vector<std::uint32_t> words;
        for (const auto& [address, bytes] : kor640sim::writesOf(sim)) {
            if (address == 0x4 && bytes.size() == 4) {
                words.push_back(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
            }
        }
        return words;
    }
    // Gives one address per burst in log order, so a part sent twice would appear twice.
    std::vector<std::uint32_t> burstAddresses() {
        std::vector<std::uint32_t> addresses;
        for (const auto& burst : sim.call({{"cmd", "burst_log"}})) {
            addresses.push_back(burst["address"]);
        }
        return addresses;
    }
    std::optional<core::DeviceType> deviceType() {
        return model->getCurrentDeviceType(model->createPropertiesTransaction());
    }
    bool contains(const std::string& event) { return std::find(events.begin(), events.end(), event) != events.end(); }

    // The order of these members matters. The plugins and the model work on the simulator, and the
    // model gets plain pointers to both plugins; members are destroyed in reverse order, so the
    // model goes before what it points to.
    testsupport::CameraSimulator sim{"kor640"};
    testsupport::FakeEbusPlugin ebus{sim};
    testsupport::FakeQdjPlugin qdj{sim};
    std::shared_ptr<PropertiesKor640> model = PropertiesKor640::createInstance(
        0, std::make_shared<testsupport::SettableMainThreadIndicator>(), &ebus, &qdj);
    std::shared_ptr<core::ProgressNotifier> notifier = core::ProgressNotifier::createProgressNotifier();
    std::vector<std::string> events;
};

// Has to equal the update's message letter for letter, since contains() compares whole events. The
// tests append the byte count, as in " 600".
const std::string WRITING = "Updating part of firmware, please do not close the application, disconnect the device or "
                            "connect to the camera stream.";
const std::string READING = "Checking updated part of firmware, please do not close the application, disconnect the "
                            "device or connect to the camera stream.";

TEST_F(Kor640FirmwareSim, AnUpdateFromMainFirmwareGoesThroughTheLoaderAndBackAtItsRate) {
    // The core answers the status read after each reset trigger before it restarts: otherwise that read, at the
    // rate in use, waits out its time-outs against a core already back at its stored rate.
    sim.call({{"cmd", "set_boot"}, {"ms", 0}, {"lag", 1}});
    ASSERT_TRUE(connect().isOk());
    // The rate is changed after connecting at 921600, so that returning to the rate in use differs
    // from returning to the rate of the connection.
    ASSERT_TRUE(model->createConnectionExclusiveTransactionKor640(false).setCoreBaudrate(Baudrate::Item::B_115200).isOk());
    const auto first = part(0xD0100000, bytesOf(600, 1));
    const auto second = part(0xD0200000, bytesOf(64, 9));
    ASSERT_EQ(text(update(package({first, second}))), "OK");

    // The first word takes the camera from main firmware to the loader, the second keeps it there,
    // and the third starts main firmware again.
    EXPECT_EQ(resetWords(), (std::vector<std::uint32_t>{TO_LOADER, TO_LOADER, FROM_LOADER}));
    EXPECT_EQ(burstAddresses(), (std::vector<std::uint32_t>{0xD0100000, 0xD0200000}));
    EXPECT_EQ(kor640sim::storedBytes(sim, first.address, first.data.size()), first.data);
    EXPECT_EQ(kor640sim::storedBytes(sim, second.address, second.data.size()), second.data);
    // Each part is read back after its bursts and before the next part.
    const auto requests = kor640sim::requestsOf(sim);
    // Gives the position of the first matching request, or the number of requests when there is
    // none. A missing left side therefore fails its comparison, and a missing read of the first
    // part is caught by the second one.
    const auto at = [&](std::uint8_t command, std::uint32_t address) {
        return std::find_if(requests.begin(), requests.end(),
                            [&](const auto& r) { return r.command == command && r.address == address; }) -
               requests.begin();
    };
    EXPECT_LT(at(TCSIPacket::CMD_FLASH_BURST_END, 0xD0100000), at(TCSIPacket::CMD_READ, 0xD0100000));
    EXPECT_LT(at(TCSIPacket::CMD_READ, 0xD0100000), at(TCSIPacket::CMD_FLASH_BURST_START, 0xD0200000));

    EXPECT_EQ(deviceType(), DevicesKor640::MAIN_USER);
    // The rate is checked twice, as the model believes it and as the camera holds it at 0x400,
    // because a mismatch between the two would break the link.
    EXPECT_EQ(model->getCurrentBaudrate(model->createPropertiesTransaction()), Baudrate::Item::B_115200);
    EXPECT_EQ(kor640sim::storedBytes(sim, 0x400, 4), (Bytes{4, 0, 0, 0})) << "the camera back at 115200 bit/s";
    EXPECT_TRUE(contains(WRITING + " 600") && contains(READING + " 600") && contains(WRITING + " 64"));
}

TEST_F(Kor640FirmwareSim, TheLoaderCheckAndTheRestartsFollowTheLoaderAndThePackage) {
    // Lowest byte first: patch 8 in two bytes, then minor 1, then major 2, which makes 2.1.8.
    const Bytes v218{8, 0, 1, 2};
    // The first two rows expect the same words for different reasons: in one the first word is the
    // request to stay in the loader, in the other it is the further restart an old loader needs.
    // An empty package still restarts the camera but sends no burst.
    const struct {
        const char* what;
        std::uint32_t status;
        bool oldLoader;
        std::optional<Bytes> loaderVersion;
        const char* type;
        std::size_t parts;
        std::vector<std::uint32_t> words;
    } cases[] = {
        {"already in the loader", 0x18, false, std::nullopt, "HDMI", 1, {TO_LOADER, FROM_LOADER}},
        {"old loader: no stay, a further restart", 0x18, true, std::nullopt, "HDMI", 1, {TO_LOADER, FROM_LOADER}},
        {"empty package", 0x18, false, std::nullopt, "HDMI", 0, {TO_LOADER, FROM_LOADER}},
        {"loader 2.1.8 and a whole package", 0x8, false, v218, "ALL", 1,
         {TO_LOADER, TO_LOADER, TO_LOADER, FROM_LOADER}},
        {"loader 2.1.8 and a part package", 0x8, false, v218, "HDMI", 1, {TO_LOADER, TO_LOADER, FROM_LOADER}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The camera starts afresh in every round, and status and loader version are set before
        // connect() so that the new connection finds them.
        sim.call({{"cmd", "reset"}});
        sim.call({{"cmd", "set_status"}, {"value", c.status}});
        if (c.loaderVersion) {
            sim.call({{"cmd", "write_memory"}, {"address", 0x170}, {"data", testsupport::simulatorHex(*c.loaderVersion)}});
        }
        ASSERT_TRUE(connect().isOk());
        // This flag lives in the model, which all rows share and which the simulator's reset does
        // not touch. It is therefore cleared again at the end of the round.
        model->setOldLoaderUpdateInProgress(c.oldLoader);
        std::vector<FirmwareKor::UpdateData> parts;
        if (c.parts == 1) {
            parts.push_back(part(0xD0100000, bytesOf(8, 3)));
        }
        ASSERT_EQ(text(update(package(parts, c.type))), "OK");
        EXPECT_EQ(resetWords(), c.words);
        EXPECT_EQ(burstAddresses().size(), c.parts);
        EXPECT_EQ(deviceType(), DevicesKor640::MAIN_USER);
        model->setOldLoaderUpdateInProgress(false);
    }
}

// Three parts, of which the second goes wrong: the first must be stored, the third must not be
// started, and the camera must remain in the loader instead of starting incomplete firmware.
TEST_F(Kor640FirmwareSim, AMismatchStopsTheUpdateInTheLoader) {
    ASSERT_TRUE(connect().isOk());
    const std::vector<FirmwareKor::UpdateData> parts{part(0xD0100000, bytesOf(16, 1)),
                                                     part(0xD0110000, bytesOf(16, 2)),
                                                     part(0xD0120000, bytesOf(16, 3))};
    // Read before the update, as the third part's place must still hold exactly this afterwards.
    const auto untouched = kor640sim::storedBytes(sim, 0xD0120000, 16);
    // Four bytes in the middle of the second part, offsets 8 to 11, keep their old content, so the
    // read-back differs from what was sent.
    sim.call({{"cmd", "keep_flash"}, {"address", 0xD0110008}, {"size", 4}});
    EXPECT_EQ(text(update(package(parts))), "Incorrect data uploaded! / possibly flash memory corrupted");
    EXPECT_TRUE(contains("error Incorrect data uploaded!"));
    EXPECT_EQ(kor640sim::storedBytes(sim, 0xD0100000, 16), parts[0].data);
    EXPECT_EQ(kor640sim::storedBytes(sim, 0xD0120000, 16), untouched);
    // The word that leaves the loader is absent, which is how the update keeps the camera there
    // after a mismatch.
    EXPECT_EQ(resetWords(), (std::vector<std::uint32_t>{TO_LOADER, TO_LOADER}));
    EXPECT_EQ(deviceType(), DevicesKor640::LOADER);
}

TEST_F(Kor640FirmwareSim, AUsbCoreWhoseStreamCannotStartIsLeftAlone) {
    const auto usb = static_cast<std::uint32_t>(core::Plugin::ALL_ITEMS.at(core::Plugin::Item::USB).deviceValue);
    // The register word is built lowest byte first from the low 16 bits of the plugin's value. It
    // is written before connect(), so the model meets a USB camera from the start.
    const Bytes word{static_cast<std::uint8_t>(usb), static_cast<std::uint8_t>(usb >> 8), 0, 0};
    sim.call({{"cmd", "write_memory"}, {"address", 0x104}, {"data", testsupport::simulatorHex(word)}});
    ASSERT_TRUE(connect().isOk());
    const std::string inUse = "Camera is in use by another application. Close it to update firmware!";
    EXPECT_EQ(text(update(package({part(0xD0100000, bytesOf(8, 1))}))), inUse + " / ");
    // The error is the sole event: no progress task was announced, so the refusal comes before any
    // step of the update.
    EXPECT_EQ(events, std::vector<std::string>{"error " + inUse});
    EXPECT_TRUE(resetWords().empty());
    EXPECT_TRUE(burstAddresses().empty());
    EXPECT_EQ(deviceType(), DevicesKor640::MAIN_USER);
}

// The faulty part stands second, behind a good one. Parts are counted from 1 in the message, and
// the good part must not be sent either, so the whole package has to be checked first.
TEST_F(Kor640FirmwareSim, PartsOutsideTheLoadersFlashAreRefusedBeforeAnyRequest) {
    ASSERT_TRUE(connect().isOk());
    // The last two rows test the end of the range: 0xDFFFFFFC plus 8 ends at 0xE0000004, and
    // 0xFFFFFFFC plus 8 wraps to 4 in 32 bits, so an end computed that way would look small. Size
    // 6 and address 0xD0100002 each leave a remainder of 2 when divided by 4.
    const struct {
        FirmwareKor::UpdateData bad;
        std::string detail;
    } cases[] = {
        {part(0x4, bytesOf(4, 1)), "part 2: address: 0x00000004 size: 4 - not in loader flash"},
        {part(0xD0100002, bytesOf(4, 1)), "part 2: address: 0xD0100002 size: 4 - not aligned to 4"},
        {part(0xD0100000, bytesOf(6, 1)), "part 2: address: 0xD0100000 size: 6 - not aligned to 4"},
        {part(0xD0100000, {}), "part 2: data size = 0"},
        {part(0xDFFFFFFC, bytesOf(8, 1)), "part 2: address: 0xDFFFFFFC size: 8 - not in loader flash"},
        {part(0xFFFFFFFC, bytesOf(8, 1)), "part 2: address: 0xFFFFFFFC size: 8 - not in loader flash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        const auto result = update(package({part(0xD0100000, bytesOf(8, 1)), c.bad}));
        EXPECT_EQ(text(result), "Invalid firmware package! / " + c.detail);
        EXPECT_EQ(events, std::vector<std::string>{"error Invalid firmware package!"});
        // Not even a read may go out, so the camera is neither restarted nor asked for its state.
        EXPECT_TRUE(kor640sim::requestsOf(sim).empty());
    }
}

} // namespace
