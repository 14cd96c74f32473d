// Firmware update of a second-revision model against the simulated camera, from packages written as archives.

#include "connection/tcsipacket.h"
#include "core/firmware/packagefixture.h"
#include "devices/propertieskor640v2.h"
#include "devices/propertieskor640v2instances.h"
#include "devices/propertyidlist.h"
#include "firmware/firmwarekor.h"
#include "firmware/firmwareupdate.h"
#include "kor640simtesting.h"
#include "properties/logging.h"
#include "properties/progress.h"
#include "support/kor640link.h"
#include "support/testhub.h"

#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace ZAST_UNITY_ID {

using core::Baudrate;
using core::DevicesKor640V2;
using core::FirmwareKor;
using core::connection::TCSIPacket;
using std::chrono::nanoseconds;
using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

// Turns a result into one string, so that a failed comparison shows both messages. A success gives
// "OK"; an error with an empty detail message still ends in " / ", as in "Unable to connect to
// loader! / " below.
std::string text(const core::Result& result) {
    return result.isOk() ? "OK" : result.getGeneralErrorMessage() + " / " + result.getDetailErrorMessage();
}

// Byte i is seed + 7 * i modulo 256, so seed 1 gives 1, 8, 15. Because 7 and 256 share no factor,
// the pattern repeats only after 256 bytes, and a read-back frame stored 252 bytes off its place
// would not compare equal. Different seeds keep the parts of one package distinct.
Bytes bytesOf(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return bytes;
}

// One firmware part as a test expects it in flash. The same list builds the package and lets
// steps() tell which reads belong to a part.
struct Part {
    std::uint32_t address;
    Bytes bytes;
};

// The names of the tasks that run while a part is written and then read back. The recorded events
// carry the task's total after the name, so comparisons append " 600" or " 16" to these.
const std::string WRITING = "Updating part of firmware, please do not close the application or disconnect the device.";
const std::string READING =
    "Checking updated part of firmware, please do not close the application or disconnect the device.";

// Connects a real model to a simulated camera and records what the update tells the user in
// events, while the simulator's transcript holds what it sent. Tests compare the two separately: a
// task can be announced without any request following it.
class Kor640V2FirmwareSim : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        // The sleeper moves now forward by the time asked for and the clock returns that same now.
        // Waits made through these two therefore cost no real time, yet a time-out measured on the
        // clock still runs out. Both are needed: with a clock that stood still, such a time-out
        // would not end.
        model->setSleeper([this](const nanoseconds& duration) { now += duration; });
        model->setClock([this] { return now; });
        notifier->boundTaskCreatedSignal.connect(
            [this](const std::string& name, int total, bool cancellable) {
                // The suffix appears only for a task that can be cancelled. The expected lists
                // hold none, so a flash task that became cancellable would fail the comparison.
                events.push_back(name + " " + std::to_string(total) + (cancellable ? " cancellable" : ""));
            });
        // An unbound task has no total, so its name stands alone in the list.
        notifier->unboundTaskCreatedSignal.connect([this](const std::string& name, bool) { events.push_back(name); });
        // Errors go into the same list as the tasks, which lets a test check that the error came
        // last and which task was running before it.
        notifier->errorMessageSignal.connect([this](const std::string& t) { events.push_back("error " + t); });
    }

    // Connects at 921600 bit/s. A test that needs another rate changes it afterwards, as the first
    // one does.
    core::VoidResult connect() {
        return model->createConnectionStateTransaction().connectUart(testsupport::simulatorPort(sim),
                                                                    Baudrate::Item::B_921600, core::ProgressTask());
    }

    // A ".ukor" archive for the device, written with libzip and read back through the update file holder.
    FirmwareUpdate readPackage(const std::vector<Part>& parts, const std::string& plugin = "HDMI") {
        std::vector<fwtest::PartFile> files;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // "0x", eight hexadecimal digits and the terminating zero make 11 characters.
            char address[11];
            std::snprintf(address, sizeof address, "0x%08X", parts[i].address);
            files.push_back({"part" + std::to_string(i + 1) + ".bin", parts[i].bytes, address});
        }
        auto config = fwtest::makeConfig(files, plugin);
        // Must be the name that update() passes to getKorFirmwareForDevice(), which looks the
        // firmware up by it.
        config["device"] = "KOR640V2";
        const auto path = folder.file("update.ukor");
        fwtest::writeZip(path, fwtest::packageEntries(config, files));
        auto read = FirmwareUpdate::readFromFile(path);
        // ASSERT macros need a function that returns void, so a package that cannot be read is
        // raised as an exception, which GoogleTest reports as a failure of the running test.
        if (!read.isOk()) {
            throw std::runtime_error(text(read));
        }
        return read.getValue();
    }

    // Clears the transcript and the events first, so that steps(), requests() and events describe
    // this update alone and not the connection made before it. Calling it a second time discards
    // the record of the first update.
    core::VoidResult update(const FirmwareKor& firmware) {
        sim.call({{"cmd", "clear_transcript"}});
        events.clear();
        return model->updateFirmware(firmware, notifier->getOrCreateProgressController());
    }
    // Picks the device's firmware out of the file and hands it to the overload above. A failed
    // lookup comes back as the result, with the record of the previous update left as it was.
    core::VoidResult update(const FirmwareUpdate& file) {
        const auto firmware = file.getKorFirmwareForDevice("KOR640V2");
        if (!firmware.isOk()) {
            return core::VoidResult::createFromError(firmware);
        }
        return update(firmware.getValue().get());
    }

    // The requests as steps: "reset N" (a word to the trigger register), "identify", "rate N" (an item to the rate
    // register), "burst A" (a flash burst's start) and "read A" (the read-back of a part, in frames). Status reads
    // and the other reads of a reconnection are left out.
    Strings steps(const std::vector<Part>& parts) {
        Strings out;
        for (const auto& [command, address, size, payload] : requests()) {
            std::string step;
            // Matches an address anywhere inside a part, end excluded. The reads of a 600-byte
            // part at 0xD0100000, 0xD01000FC and 0xD01001F8 all find the same part and so give the
            // same step text, which names the part's start.
            const auto part = std::find_if(parts.begin(), parts.end(), [&](const Part& p) {
                return p.address <= address && address < p.address + p.bytes.size();
            });
            if (command == TCSIPacket::CMD_WRITE && address == 0x4) {
                // The first payload byte is the low byte of the word: the payload 1, 0, 0, 0
                // becomes "reset 1".
                step = "reset " + std::to_string(payload.at(0));
            } else if (command == TCSIPacket::CMD_WRITE && address == 0x400) {
                step = "rate " + std::to_string(payload.at(0));
            } else if (command == TCSIPacket::CMD_READ && address == 0x0) {
                step = "identify";
            } else if (command == TCSIPacket::CMD_FLASH_BURST_START) {
                step = "burst " + core::connection::AddressRange::addressToHexString(address);
            } else if (command == TCSIPacket::CMD_READ && part != parts.end()) {
                step = "read " + core::connection::AddressRange::addressToHexString(part->address);
            }
            // Equal steps in a row count once, so a part read in three frames gives one "read".
            // Requests without a step do not break such a run. Resets are exempt, since a trigger
            // written twice in a row is a difference the tests have to see.
            if (!step.empty() && (out.empty() || out.back() != step || step.starts_with("reset"))) {
                out.push_back(step);
            }
        }
        return out;
    }

    // One request taken from the transcript. For a read, size is the number of bytes asked for;
    // for other commands it is the length of the payload.
    struct Request {
        std::uint8_t command;
        std::uint32_t address;
        std::size_t size;
        Bytes payload;
    };
    std::vector<Request> requests() {
        std::vector<Request> parsed;
        for (const auto& hex : testsupport::transcriptOf(sim, "request")) {
            const TCSIPacket packet(testsupport::fromSimulatorHex(hex));
            const auto payload = packet.getPayloadData();
            const bool read = packet.getStatusOrCommand() == TCSIPacket::CMD_READ;
            // A read carries its byte count in the first payload byte, so a read with an empty
            // payload must not occur here. The payload is copied, because the packet lives for one
            // pass of the loop only.
            parsed.push_back({packet.getStatusOrCommand(), packet.getAddress(),
                              read ? payload[0] : payload.size(), Bytes(payload.begin(), payload.end())});
        }
        return parsed;
    }

    std::optional<core::DeviceType> deviceType() {
        return model->getCurrentDeviceType(model->createPropertiesTransaction());
    }

    fwtest::TempDir folder;
    // Declared before the model, so it is destroyed after it: the simulated camera is still there
    // while the model goes away.
    testsupport::CameraSimulator sim{"kor640v2"};
    std::shared_ptr<core::PropertiesKor640V2> model = testsupport::createKor640V2Model();
    std::shared_ptr<core::ProgressNotifier> notifier = core::ProgressNotifier::createProgressNotifier();
    std::chrono::steady_clock::time_point now{};
    Strings events;
};

// What follows a restart when the connection ran at 115200 bit/s: the camera is identified at its
// stored rate, item 4 is written to the rate register, and the camera is identified again at the
// new rate.
const Strings RECONNECT_AT_115200{"identify", "rate 4", "identify"};

// Appends the lists in the order given, so that an expected sequence can be written phase by
// phase.
Strings join(std::initializer_list<Strings> lists) {
    Strings all;
    for (const auto& list : lists) {
        all.insert(all.end(), list.begin(), list.end());
    }
    return all;
}

// Follows one update from start to end. The first "reset 2" leaves user mode, the second restarts
// the loader, and "reset 1" returns to the main firmware. After each of the three the model has to
// find the camera again and restore the rate.
TEST_F(Kor640V2FirmwareSim, AnUpdateFromUserModeGoesThroughTheLoaderAndBackAtItsRate) {
    // A USB core on a serial link: this model starts no stream before it flashes.
    const auto usb = static_cast<std::uint8_t>(core::Plugin::ALL_ITEMS.at(core::Plugin::Item::USB).deviceValue);
    sim.call({{"cmd", "write_memory"}, {"address", 0x104}, {"data", testsupport::simulatorHex(Bytes{usb, 0, 0, 0})}});
    // The core answers the status read after each reset trigger before it restarts: otherwise that read, at the
    // rate in use, waits out its time-outs against a core already back at its stored rate.
    sim.call({{"cmd", "set_boot"}, {"ms", 0}, {"lag", 1}});
    ASSERT_TRUE(connect().isOk());
    // Leaves the rate chosen by connect(), so that each reconnection has a rate to restore and
    // shows a "rate 4" step.
    ASSERT_TRUE(
        model->createConnectionExclusiveTransactionKor640(false).setCoreBaudrate(Baudrate::Item::B_115200).isOk());
    // One part in each flash region of the loader.
    const std::vector<Part> parts{{0xD0100000, bytesOf(600, 1)}, {0x003F0000, bytesOf(64, 9)}};
    const auto file = readPackage(parts, "USB");
    ASSERT_EQ(text(update(file)), "OK");

    // A part is written and read back before the next one starts; the bursts are not sent in one
    // go with the checks at the end.
    EXPECT_EQ(steps(parts), join({{"reset 2"}, RECONNECT_AT_115200, {"reset 2"}, RECONNECT_AT_115200,
                                  {"burst 0xD0100000", "read 0xD0100000", "burst 0x003F0000", "read 0x003F0000"},
                                  {"reset 1"}, RECONNECT_AT_115200}));
    // Each of the three restarts is announced and then followed by "Resetting core...". The totals
    // 600 and 64 are the sizes of the parts in bytes.
    EXPECT_EQ(events, (Strings{"Restarting to loader...", "Resetting core...", "Resetting loader...",
                               "Resetting core...", WRITING + " 600", READING + " 600", WRITING + " 64",
                               READING + " 64", "Restarting core...", "Resetting core..."}));
    // Collects the sizes of the reads inside the first part. Its 600 bytes come back as 252 + 252
    // + 96.
    std::vector<std::size_t> frames;
    for (const auto& r : requests()) {
        if (r.command == TCSIPacket::CMD_READ && r.address >= 0xD0100000 && r.address < 0xD0100000 + 600) {
            frames.push_back(r.size);
        }
    }
    EXPECT_EQ(frames, (std::vector<std::size_t>{252, 252, 96}));
    Strings bursts;
    for (const auto& burst : sim.call({{"cmd", "burst_log"}})) {
        bursts.push_back(core::connection::AddressRange::addressToHexString(burst["address"]) + " " +
                         burst["outcome"].get<std::string>());
    }
    EXPECT_EQ(bursts, (Strings{"0xD0100000 committed", "0x003F0000 committed"}));

    for (const auto& part : parts) {
        EXPECT_EQ(kor640sim::storedBytes(sim, part.address, part.bytes.size()), part.bytes);
    }
    EXPECT_EQ(deviceType(), DevicesKor640V2::MAIN_USER);
    EXPECT_EQ(model->getCurrentBaudrate(model->createPropertiesTransaction()), Baudrate::Item::B_115200);
    EXPECT_EQ(kor640sim::storedBytes(sim, 0x400, 4), (Bytes{4, 0, 0, 0})) << "the camera back at 115200 bit/s";
}

TEST_F(Kor640V2FirmwareSim, TheResetsFollowTheStartingKindTheOldLoaderFlagAndThePackage) {
    // The version word with its low byte first: 8 is the last number, 1 and 2 in the upper bytes
    // are the middle and the first, which gives 2.1.8.
    const Bytes v218{8, 0, 1, 2};
    const Part part{0xD0100000, bytesOf(8, 3)};
    const Strings flash{"burst 0xD0100000", "read 0xD0100000"};
    // Each case sets the camera's state before connecting: status 0x18 starts it in the loader,
    // 0x08 in user mode. The expected steps are requests and the expected resets are task names.
    // The two can differ: "old loader from user mode" announces "Restarting core..." twice but
    // sends a single "reset 1".
    const struct {
        const char* what;
        std::uint32_t status;
        bool oldLoader;
        std::optional<Bytes> loaderVersion;
        const char* type;
        bool withPart;
        Strings steps;
        Strings resets;
    } cases[] = {
        {"already in the loader", 0x18, false, std::nullopt, "HDMI", true,
         join({{"reset 2", "identify"}, flash, {"reset 1", "identify"}}),
         {"Resetting loader...", "Restarting core..."}},
        // The old loader's flag asks for the further restart too, which the loader refuses before any request.
        {"old loader from user mode", 0x08, true, std::nullopt, "HDMI", true,
         join({{"reset 2", "identify"}, flash, {"reset 1", "identify"}}),
         {"Restarting to loader...", "Restarting core...", "Restarting core..."}},
        {"old loader in the loader", 0x18, true, std::nullopt, "HDMI", true,
         join({flash, {"reset 1", "identify"}}), {"Restarting core...", "Restarting core..."}},
        {"package without parts", 0x18, false, std::nullopt, "HDMI", false,
         {"reset 2", "identify", "reset 1", "identify"}, {"Resetting loader...", "Restarting core..."}},
        {"loader 2.1.8 and a whole package", 0x08, false, v218, "ALL", true,
         join({{"reset 2", "identify", "reset 2", "identify"}, flash, {"reset 1", "identify"}}),
         {"Restarting to loader...", "Resetting loader...", "Restarting core...", "Restarting core..."}},
        {"loader 2.1.8 and a part package", 0x08, false, v218, "HDMI", true,
         join({{"reset 2", "identify", "reset 2", "identify"}, flash, {"reset 1", "identify"}}),
         {"Restarting to loader...", "Resetting loader...", "Restarting core..."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Returns the simulator to its start, so that flash contents and a loader version from one
        // case do not reach the next. Status and version follow before connect(), so the
        // connection already meets the state the case describes.
        sim.call({{"cmd", "reset"}});
        sim.call({{"cmd", "set_status"}, {"value", c.status}});
        if (c.loaderVersion) {
            sim.call({{"cmd", "write_memory"}, {"address", 0x170}, {"data", testsupport::simulatorHex(*c.loaderVersion)}});
        }
        ASSERT_TRUE(connect().isOk());
        // The model is shared by all cases, so the flag is written on each pass, also when it is
        // false.
        model->setOldLoaderUpdateInProgress(c.oldLoader);
        const std::vector<Part> parts = c.withPart ? std::vector<Part>{part} : std::vector<Part>{};
        // The reader refuses a package without parts: that one is made here.
        const auto firmware = c.withPart ? FirmwareKor(readPackage(parts, c.type).getKorFirmwareForDevice("KOR640V2")
                                                           .getValue()
                                                           .get())
                                         : FirmwareKor({}, boost::json::object{{"plugin", c.type}});
        ASSERT_EQ(text(update(firmware)), "OK");
        EXPECT_EQ(steps(parts), c.steps);
        // Keeps the announced restarts and drops "Resetting core..." and the flash tasks, which
        // the step list covers.
        Strings resets;
        std::copy_if(events.begin(), events.end(), std::back_inserter(resets), [](const std::string& e) {
            return e.starts_with("Restarting") || e == "Resetting loader...";
        });
        EXPECT_EQ(resets, c.resets);
        if (c.withPart) {
            // The last read-back frame is followed by the restart out of the loader.
            const auto all = requests();
            // Searching backwards finds the last read of the part. The base() of a reverse
            // iterator points one element further on in forward order, which is the request sent
            // right after that read.
            const auto last = std::find_if(all.rbegin(), all.rend(), [&](const Request& r) {
                return r.command == TCSIPacket::CMD_READ && r.address == part.address;
            });
            ASSERT_NE(last, all.rend());
            const auto next = last.base();
            ASSERT_NE(next, all.end());
            EXPECT_EQ(next->command, TCSIPacket::CMD_WRITE);
            EXPECT_EQ(next->address, 0x4u);
            EXPECT_EQ(next->payload, (Bytes{1, 0, 0, 0}));
            EXPECT_EQ(kor640sim::storedBytes(sim, part.address, part.bytes.size()), part.bytes);
        }
        EXPECT_EQ(deviceType(), DevicesKor640V2::MAIN_USER);
    }
    model->setOldLoaderUpdateInProgress(false);
}

// The camera starts in the loader, but the restart of the loader ends in the main firmware. The
// update must notice this after identifying the camera and stop before the first burst. The
// connection stays usable, now with the user-mode device type.
TEST_F(Kor640V2FirmwareSim, ALoaderRestartThatComesBackOnMainFirmwareWritesNothing) {
    sim.call({{"cmd", "set_status"}, {"value", 0x18}});
    ASSERT_TRUE(connect().isOk());
    sim.call({{"cmd", "next_boot"}, {"mode", "main"}});
    const std::vector<Part> parts{{0xD0100000, bytesOf(8, 3)}};
    const auto file = readPackage(parts);
    EXPECT_EQ(text(update(file)), "Unable to connect to loader! / ");
    EXPECT_EQ(events, (Strings{"Resetting loader...", "Resetting core...", "error Unable to connect to loader!"}));
    EXPECT_EQ(steps(parts), (Strings{"reset 2", "identify"}));
    EXPECT_EQ(deviceType(), DevicesKor640V2::MAIN_USER);
}

// The failure is placed in the middle one of three parts: part 1 shows that finished work is kept,
// part 3 that nothing is started after the failure.
TEST_F(Kor640V2FirmwareSim, AFailedPartStopsTheUpdateInTheLoader) {
    const std::vector<Part> parts{{0xD0100000, bytesOf(16, 1)}, {0xD0110000, bytesOf(16, 2)},
                                  {0xD0120000, bytesOf(16, 3)}};
    // task is the task that must be running when the failure comes. A null result leaves the
    // message open; it is then checked only against the reported error event.
    const struct {
        const char* what;
        nlohmann::json control;
        const std::string& task;
        const char* result;
    } cases[] = {
        // The simulator keeps the old bytes of one word of part 2.
        {"mismatch", {{"cmd", "keep_flash"}, {"address", 0xD0110008}, {"size", 4}}, READING,
         "Incorrect data uploaded! / possibly flash memory corrupted"},
        {"write", {{"cmd", "add_fault"}, {"kind", "status"}, {"status", 4},
                   {"command", TCSIPacket::CMD_FLASH_BURST_START}, {"address", 0xD0110000}}, WRITING, nullptr},
        {"read", {{"cmd", "add_fault"}, {"kind", "status"}, {"status", 4}, {"command", TCSIPacket::CMD_READ},
                  {"address", 0xD0110000}}, READING, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim.call({{"cmd", "reset"}});
        ASSERT_TRUE(connect().isOk());
        // Part 3's flash as it is before the update, for comparison afterwards.
        const auto untouched = kor640sim::storedBytes(sim, parts[2].address, 16);
        const auto file = readPackage(parts);
        // Set after connecting and after the flash was read above, so that only the update meets
        // it.
        sim.call(c.control);
        const auto result = update(file);
        ASSERT_FALSE(result.isOk());
        if (c.result) {
            EXPECT_EQ(text(result), c.result);
        }
        // The failure goes unchanged to the running task of part 2, and nothing follows it.
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[events.size() - 2], c.task + " 16");
        EXPECT_EQ(events.back(), "error " + result.toString());
        EXPECT_EQ(kor640sim::storedBytes(sim, parts[0].address, 16), parts[0].bytes);
        EXPECT_EQ(kor640sim::storedBytes(sim, parts[2].address, 16), untouched);
        const auto done = steps(parts);
        // Without "reset 1" the camera is not sent back to the main firmware with a half-written
        // package in flash.
        EXPECT_EQ(std::count(done.begin(), done.end(), "reset 1"), 0);
        EXPECT_EQ(std::count(done.begin(), done.end(), "burst 0xD0120000"), 0);
        EXPECT_EQ(deviceType(), DevicesKor640V2::LOADER) << "in the loader, connected";
    }
}

TEST_F(Kor640V2FirmwareSim, PartsOutsideTheLoadersFlashAreRefusedBeforeAnyRequest) {
    ASSERT_TRUE(connect().isOk());
    // Four bytes at 0x007FC540 are accepted, while end.bin with eight bytes at the same address is
    // refused, as it would reach 0x007FC547. This part comes first, so the details name part 2:
    // parts are counted from one.
    const FirmwareKor::UpdateData good{"", "good.bin", 0x007FC540, bytesOf(4, 1)};
    // Each entry breaks one rule: range, alignment of address or size, or an empty part. For
    // wrap.bin the end 0xFFFFFFFC + 8 overflows 32 bits to 0x4, so a range check on the wrapped
    // end alone could be misled.
    const struct {
        FirmwareKor::UpdateData bad;
        std::string detail;
    } cases[] = {
        {{"", "trigger.bin", 0x4, bytesOf(4, 1)}, "part 2: address: 0x00000004 size: 4 - not in loader flash"},
        {{"", "odd.bin", 0xD0100002, bytesOf(4, 1)}, "part 2: address: 0xD0100002 size: 4 - not aligned to 4"},
        {{"", "short.bin", 0xD0100000, bytesOf(6, 1)}, "part 2: address: 0xD0100000 size: 6 - not aligned to 4"},
        {{"", "empty.bin", 0xD0100000, {}}, "part 2: data size = 0"},
        {{"", "end.bin", 0x007FC540, bytesOf(8, 1)}, "part 2: address: 0x007FC540 size: 8 - not in loader flash"},
        {{"", "wrap.bin", 0xFFFFFFFC, bytesOf(8, 1)}, "part 2: address: 0xFFFFFFFC size: 8 - not in loader flash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        // Built directly instead of through an archive, so that the update's own check answers and
        // not the package reader's.
        const FirmwareKor firmware({good, c.bad}, boost::json::object{{"plugin", "HDMI"}});
        EXPECT_EQ(text(update(firmware)), "Invalid firmware package! / " + c.detail);
        // The error is the only event and no request is sent, although part 1 is good: the whole
        // package is checked before the first reset.
        EXPECT_EQ(events, Strings{"error Invalid firmware package!"});
        EXPECT_TRUE(requests().empty());
    }
}

} // namespace
