/*
 * Runs the file-system client of the TCSI protocol against a simulated camera and checks both the
 * results and the exact requests that crossed the link. The fixture stacks a test file system on a
 * protocol engine, the engine on a serial link, and the link on the simulator. Tests arrange files
 * and faults through the simulator's control calls, run an operation, then compare the simulator's
 * transcript, the stored bytes and the state of the transfer lock. The transcript grows until it
 * is cleared, so a test clears it before a step whose requests it compares from the start.
 */
#include "connection/cborjson.h"
#include "connection/datalinkuart.h"
#include "connection/protocolinterfacetcsi.h"
#include "connection/resultdeviceinfo.h"
#include "connection/tcsipacket.h"
#include "properties/logging.h"
#include "support/camerasimulator.h"
#include "support/scripteddatalink.h"
#include "support/simulatorlink.h"
#include "support/testfilesystem.h"

#include "core/connection/filesystemtesthelpers.h"

#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <shared_mutex>
#include <thread>

namespace ZAST_UNITY_ID {

using namespace std::chrono_literals;
using core::connection::getDeviceInfoCode;
using core::connection::TcsiDirectoryEntry;
using core::connection::TCSIPacket;
using testsupport::Bytes;
using testsupport::fromSimulatorHex;
using testsupport::ObservedTask;
using testsupport::pattern;
using testsupport::simulatorHex;
using testsupport::TestMemorySpace;

constexpr std::uint8_t OPEN = TCSIPacket::CMD_FILE_OPEN;
constexpr std::uint8_t CLOSE = TCSIPacket::CMD_FILE_CLOSE;
constexpr std::uint8_t READ = TCSIPacket::CMD_FILE_READ;
constexpr std::uint8_t WRITE = TCSIPacket::CMD_FILE_WRITE;
// A status the simulated camera is told to answer with. It belongs to another numbering than the
// two constants below, which are compared with what infoCode extracts: a request answered with
// status 10 ends in a result with code 6.
constexpr std::uint32_t FILE_ERROR = 10;
constexpr std::uint32_t INVALID_SETTINGS = 6;
constexpr std::uint32_t USER_CANCELLED = 7;

// A request of the simulator's transcript.
struct Request {
    std::uint8_t command;
    // For an open this field carries the mode; the other file requests built by the helpers below
    // leave it 0.
    std::uint32_t address;
    Bytes payload;

    // Field-by-field equality lets a test compare a whole transcript with a list of expected
    // requests, so an extra, missing or reordered request fails it too.
    bool operator==(const Request&) const = default;
};

// GoogleTest picks this operator up to print mismatching requests. The command goes through
// unsigned because a uint8_t would be streamed as a character.
std::ostream& operator<<(std::ostream& out, const Request& request) {
    return out << std::hex << "{" << unsigned(request.command) << " @" << request.address << " "
               << simulatorHex(request.payload) << "}";
}

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The path travels as bare bytes without a terminator, and the mode in the address field. The
// modes seen in the tests are 0x1 for readFile, 0x502 for writeFile, 0x902 for appendFile, and 0x0
// or 0x80000000 for the two kinds of listing.
Request openOf(std::uint32_t mode, const std::string& path) {
    return {OPEN, mode, bytesOf(path)};
}
// The count is a single payload byte, which is why one read frame can ask for 255 bytes at most.
Request readOf(std::uint8_t count) {
    return {READ, 0, {count}};
}
// Copies the bytes from `from` up to, but not including, `from + count`. The range must lie inside
// data, since nothing here checks it.
Request writeOf(const Bytes& data, std::size_t from, std::size_t count) {
    return {WRITE, 0, Bytes(data.begin() + static_cast<std::ptrdiff_t>(from),
                            data.begin() + static_cast<std::ptrdiff_t>(from + count))};
}
const Request CLOSE_REQUEST{CLOSE, 0, {}};

// The optional keeps "no device code" apart from code 0, which a lost connection uses. Comparing
// an empty optional with a plain number is false, so the checks below also fail when a result
// carries no code.
std::optional<std::uint32_t> infoCode(const core::Result& result) {
    return getDeviceInfoCode(result.getSpecificInfo());
}

// Whether another thread could take the transfer lock exclusively right now.
bool lockIsFree(std::shared_mutex& mutex) {
    // The attempt has to come from a thread of its own: calling try_lock on a std::shared_mutex
    // that the calling thread already holds is undefined. A lock gained here is released when the
    // lambda returns, before get() hands back the answer.
    return std::async(std::launch::async, [&] {
               std::unique_lock lock(mutex, std::try_to_lock);
               return lock.owns_lock();
           }).get();
}

// The file-system stack of the test map over the engine and the serial link on the simulator's slave.
class SimulatedFileStore : public ::testing::Test {
protected:
    SimulatedFileStore() {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        // The link is opened on the simulator first, then handed to the engine, so requests made
        // through fs in a test body already have a path to the camera.
        link = testsupport::openSimulatorLink(sim);
        engine->setDataLinkInterface(link);
        fs.setMemorySpace(TestMemorySpace::getDeviceSpace(core::DeviceType::createDeviceType()));
    }

    // Stores the file through the simulator's control call and not through the stack under test,
    // so it leaves no entry in the transcript. The same holds for get, which lets a test inspect
    // the stored bytes independently of readFile.
    void put(const std::string& path, const Bytes& data) {
        sim.call({{"cmd", "put_file"}, {"path", path}, {"data", simulatorHex(data)}});
    }
    Bytes get(const std::string& path) { return fromSimulatorHex(sim.call({{"cmd", "get_file"}, {"path", path}})); }
    // Takes the JSON by value because it adds the "cmd" key; the caller's object can be registered
    // again unchanged, as the test of the failed close does. A fault stays pending until matching
    // requests use it up.
    void fault(nlohmann::json fault) {
        fault["cmd"] = "add_fault";
        sim.call(fault);
    }
    std::vector<Request> requests() {
        std::vector<Request> parsed;
        for (const auto& hex : testsupport::transcriptOf(sim, "request")) {
            // Each transcript entry is a whole packet in hex. Parsing it with the production
            // packet class yields the command, address and payload, and the payload is copied out
            // because the packet lives for one pass of the loop.
            const TCSIPacket packet(fromSimulatorHex(hex));
            const auto payload = packet.getPayloadData();
            parsed.push_back({packet.getStatusOrCommand(), packet.getAddress(), Bytes(payload.begin(), payload.end())});
        }
        return parsed;
    }
    // Reduces the transcript to command bytes, for tests where the order of requests matters but
    // not their paths or data.
    std::vector<std::uint8_t> commands() {
        std::vector<std::uint8_t> sent;
        for (const auto& request : requests()) {
            sent.push_back(request.command);
        }
        return sent;
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }

    // Declaration order matters here: members are destroyed in reverse, so fs and the engine go
    // before the link, and the link before the simulator it talks to. The status must also precede
    // the engine, whose initializer uses it.
    testsupport::CameraSimulator sim;
    std::shared_ptr<core::connection::DataLinkUart> link;
    std::shared_ptr<core::connection::Status> status = std::make_shared<core::connection::Status>();
    std::shared_ptr<core::connection::ProtocolInterfaceTCSI> engine =
        std::make_shared<core::connection::ProtocolInterfaceTCSI>(status);
    testsupport::TestFileSystemDeviceInterface fs{engine, status, TestMemorySpace::STATUS_WORD};
};

TEST_F(SimulatedFileStore, WholeFilesMoveInFramesOfAtMost255Bytes) {
    const Bytes file = pattern(600, 9);
    put("/cal/table.bin", file);
    ObservedTask reading(600);
    EXPECT_EQ(fs.readFile("/cal/table.bin", reading.task), core::ValueResult<Bytes>(file));
    // Progress is cumulative and reported once per frame: 600 bytes split into 255 + 255 + 90,
    // giving 255, 510 and 600. The last request asks for just the remaining 90.
    EXPECT_EQ(reading.values, (std::vector<int>{255, 510, 600}));
    EXPECT_EQ(requests(), (std::vector<Request>{openOf(0x1, "/cal/table.bin"), readOf(255), readOf(255), readOf(90),
                                                CLOSE_REQUEST}));

    clearTranscript();
    const Bytes replacement = pattern(300, 4);
    ObservedTask writing(300);
    ASSERT_TRUE(fs.writeFile("/cal/table.bin", replacement, writing.task).isOk());
    EXPECT_EQ(writing.values, (std::vector<int>{255, 300}));
    const Bytes tail{0xAB, 0xCD};
    ASSERT_TRUE(fs.appendFile("/cal/table.bin", tail, {}).isOk());
    // The 300 bytes go out as 255 + 45. Writing and appending differ on the wire in the open mode
    // alone: 0x502 replaces the old 600 bytes, while 0x902 leaves the 300 in place and adds two,
    // as the stored file confirms below.
    EXPECT_EQ(requests(), (std::vector<Request>{openOf(0x502, "/cal/table.bin"), writeOf(replacement, 0, 255),
                                                writeOf(replacement, 255, 45), CLOSE_REQUEST,
                                                openOf(0x902, "/cal/table.bin"), writeOf(tail, 0, 2), CLOSE_REQUEST}));
    Bytes expected = replacement;
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(get("/cal/table.bin"), expected);

    // nothing to write or read: an open and a close
    clearTranscript();
    ASSERT_TRUE(fs.writeFile("/cal/table.bin", {}, {}).isOk());
    EXPECT_EQ(fs.readFile("/cal/table.bin", {}), core::ValueResult<Bytes>(Bytes{}));
    EXPECT_EQ(requests(), (std::vector<Request>{openOf(0x502, "/cal/table.bin"), CLOSE_REQUEST,
                                                openOf(0x1, "/cal/table.bin"), CLOSE_REQUEST}));
    // The open by itself has emptied the file, since no write request was sent.
    EXPECT_EQ(get("/cal/table.bin"), Bytes{});
}

TEST_F(SimulatedFileStore, DirectoriesAreListedAndMadeAndFilesRemoved) {
    ASSERT_TRUE(fs.fileMkdir("/presets").isOk());
    // Storing a file below a missing directory creates that directory in the simulator, so "0"
    // shows up in the listing.
    put("/presets/0/gain.bin", pattern(10));
    put("/presets/notes", pattern(3));
    clearTranscript();
    // An entry holds type, name and size. Here type 2 is the directory, with size 0, and type 1
    // the file of 3 bytes.
    const std::vector<TcsiDirectoryEntry> entries{{2, "0", 0}, {1, "notes", 3}};
    EXPECT_EQ(fs.listDirectory("/presets/", false, {}), core::ValueResult(entries));
    EXPECT_EQ(fs.listDirectory("/presets", true, {}), core::ValueResult(entries));
    const auto sent = requests();
    // Two listings of open, read and close each make six requests, so index 3 is the second open.
    // The paths are sent as given, with or without the trailing slash, and the flag changes the
    // mode from 0x0 to 0x80000000.
    ASSERT_EQ(sent.size(), 6U);
    EXPECT_EQ(sent[0], openOf(0x0, "/presets/"));
    EXPECT_EQ(sent[3], openOf(0x80000000, "/presets"));

    clearTranscript();
    ASSERT_TRUE(fs.fileRemove("/presets/notes").isOk());
    EXPECT_EQ(fs.listDirectory("/presets", false, {}), core::ValueResult(std::vector<TcsiDirectoryEntry>{{2, "0", 0}}));
    EXPECT_EQ(requests()[0], (Request{TCSIPacket::CMD_FILE_REMOVE, 0, bytesOf("/presets/notes")}));
    // the camera's refusal comes back as it is
    const auto again = fs.fileRemove("/presets/notes");
    EXPECT_EQ(infoCode(again), INVALID_SETTINGS);
    // Making a directory that already exists is refused too, with the same general message as
    // removing a file that is gone.
    EXPECT_EQ(fs.fileMkdir("/presets").getGeneralErrorMessage(), again.getGeneralErrorMessage());

    // total and free bytes of the simulator's store, in the order sent
    EXPECT_EQ(fs.fileFsStat(), core::ValueResult(core::connection::TcsiFileSystemStat{0x100000, 0x100000 - 10}));
}

TEST_F(SimulatedFileStore, ShortAndOversizedFilesFailAndAreStillClosed) {
    // 510 bytes are exactly two full frames, so a read that believes in a larger size meets the
    // end of the file in a third frame that comes back empty.
    put("/f", pattern(510));
    put("/d/x", pattern(1));
    struct Case {
        std::string name;
        nlohmann::json fault;
        bool listing;
        std::string detail;
        std::vector<std::uint8_t> commands;
    };
    // The faulty payloads replace the size that an open returns, sent low byte first: 01 00 00 04
    // is 0x04000001 = 67108865, one above the limit of 64 MiB, and 58 02 00 00 is 0x258 = 600. A
    // size above the limit is rejected before any read, yet the file is open by then and must be
    // closed.
    const std::vector<Case> cases{
        {"size above the limit",
         {{"kind", "payload"}, {"command", OPEN}, {"data", "FF FF FF FF"}},
         false,
         "file size: 4294967295 max: 67108864",
         {OPEN, CLOSE}},
        {"listing above the limit",
         {{"kind", "payload"}, {"command", OPEN}, {"data", "01 00 00 04"}},
         true,
         "file size: 67108865 max: 67108864",
         {OPEN, CLOSE}},
        {"size larger than the file",
         {{"kind", "payload"}, {"command", OPEN}, {"data", "58 02 00 00"}},
         false,
         "Unexpected end of file after 510 bytes, expected 600",
         {OPEN, READ, READ, READ, CLOSE}},
        {"empty read", {{"kind", "payload"}, {"command", READ}, {"data", ""}}, false,
         "Unexpected end of file after 0 bytes, expected 510", {OPEN, READ, CLOSE}},
    };
    for (const auto& c : cases) {
        clearTranscript();
        fault(c.fault);
        const core::Result result = c.listing ? core::Result(fs.listDirectory("/d", false, {}))
                                              : core::Result(fs.readFile("/f", {}));
        EXPECT_EQ(result, core::Result("File read error!", c.detail, nullptr)) << c.name;
        EXPECT_EQ(commands(), c.commands) << c.name;
        EXPECT_TRUE(lockIsFree(fs.getTransferMutex())) << c.name;
    }
    // With the faults used up, the same file reads normally, so the failures left neither a locked
    // store nor a stale open file behind.
    EXPECT_EQ(fs.readFile("/f", {}), core::ValueResult<Bytes>(pattern(510)));
}

TEST_F(SimulatedFileStore, ACancelledTransferStopsBetweenFramesAndClosesTheFile) {
    put("/f", pattern(600));
    std::unique_ptr<ObservedTask> task;
    // The callback runs on each progress report and cancels the very task it belongs to. It
    // reaches the task through the captured pointer, which is why the pointer is declared first
    // and assigned afterwards; the callback does not run until the transfer starts.
    task = std::make_unique<ObservedTask>(600, [&](int) { task->cancel(); });
    EXPECT_EQ(fs.readFile("/f", task->task),
              core::ValueResult<Bytes>::createError("File read error!", "User cancelled",
                                                    &core::connection::INFO_USER_CANCELLED));
    // The first frame of 255 bytes is completed and reported, the cancel takes effect before the
    // second, and the close is still sent.
    EXPECT_EQ(commands(), (std::vector<std::uint8_t>{OPEN, READ, CLOSE}));
    EXPECT_TRUE(lockIsFree(fs.getTransferMutex()));

    clearTranscript();
    task = std::make_unique<ObservedTask>(600, [&](int) { task->cancel(); });
    const auto written = fs.writeFile("/f", pattern(600, 1), task->task);
    EXPECT_EQ(written.getGeneralErrorMessage(), "File write error!");
    EXPECT_EQ(written.getDetailErrorMessage(), "User cancelled");
    EXPECT_EQ(infoCode(written), USER_CANCELLED);
    EXPECT_EQ(commands(), (std::vector<std::uint8_t>{OPEN, WRITE, CLOSE}));
    EXPECT_TRUE(lockIsFree(fs.getTransferMutex()));
}

TEST_F(SimulatedFileStore, AWriteTheCameraRefusesClosesTheFileWithoutACloseRequest) {
    put("/f", pattern(4));
    fault({{"kind", "status"}, {"command", WRITE}, {"status", FILE_ERROR}});
    const auto refused = fs.writeFile("/f", pattern(300), {});
    EXPECT_FALSE(refused.isOk());
    EXPECT_EQ(infoCode(refused), INVALID_SETTINGS);
    // No close follows the refused write, in contrast to a refused read, where one is sent. The
    // client treats the file as closed and gives the lock back.
    EXPECT_EQ(commands(), (std::vector<std::uint8_t>{OPEN, WRITE}));
    EXPECT_TRUE(lockIsFree(fs.getTransferMutex()));
    // The original 4 bytes are gone although no write succeeded, because the open of writeFile had
    // already emptied the file.
    EXPECT_EQ(fs.readFile("/f", {}), core::ValueResult<Bytes>(Bytes{}));
}

// A file handle can be copied, and its copies share one open file and the transfer lock. A refused
// close leaves the file open, and the last copy to be destroyed sends one more close. The first
// half shows this inside readFile, the second with handles managed by hand.
TEST_F(SimulatedFileStore, AFailedCloseKeepsTheLockUntilTheLastHandleTriesAgain) {
    put("/f", pattern(20));
    const nlohmann::json closeFails{{"kind", "status"}, {"command", CLOSE}, {"status", FILE_ERROR}};
    fault(closeFails);
    const auto read = fs.readFile("/f", {});
    EXPECT_FALSE(read.isOk());
    // The bytes were read without error, but a failed close turns the whole result into an error
    // without a value.
    EXPECT_FALSE(read.hasValue());
    EXPECT_EQ(infoCode(read), INVALID_SETTINGS);
    EXPECT_EQ(commands(), (std::vector<std::uint8_t>{OPEN, READ, CLOSE, CLOSE}));
    EXPECT_EQ(fs.readFile("/f", {}), core::ValueResult<Bytes>(pattern(20)));

    clearTranscript();
    fault(closeFails);
    auto opened = fs.fileOpen("/f", 0x1);
    ASSERT_TRUE(opened.isOk());
    auto handle = std::make_unique<core::connection::TcsiFileHandle>(opened.getValue());
    // Drops the copy still held by the result. Otherwise handle would not be the last but one
    // owner further down, and destroying copy would neither send the close nor free the lock.
    opened = core::ValueResult<core::connection::TcsiFileHandle>();
    EXPECT_EQ(fs.readOpenFile(*handle, {}), core::ValueResult<Bytes>(pattern(20)));
    EXPECT_FALSE(handle->close().isOk());
    EXPECT_TRUE(handle->isOpen());
    auto copy = std::make_unique<core::connection::TcsiFileHandle>(*handle);
    handle.reset();
    // The handle that failed to close is gone, but its copy keeps the file open, so the lock stays
    // taken and no request is sent.
    EXPECT_FALSE(lockIsFree(fs.getTransferMutex()));
    EXPECT_EQ(commands(), (std::vector<std::uint8_t>{OPEN, READ, CLOSE}));
    copy.reset();
    EXPECT_TRUE(lockIsFree(fs.getTransferMutex()));
    EXPECT_EQ(commands(), (std::vector<std::uint8_t>{OPEN, READ, CLOSE, CLOSE}));
    EXPECT_EQ(fs.readFile("/f", {}), core::ValueResult<Bytes>(pattern(20)));
}

// Faults that the camera answers at once, so that each case takes no time-out.
nlohmann::json shortAnswer(std::uint8_t command, std::size_t size, int count = 1, int after = 0) {
    return {{"kind", "payload"}, {"command", command}, {"data", simulatorHex(Bytes(size, 0))},
            {"count", count}, {"after", after}};
}
nlohmann::json statusAnswer(std::uint8_t command, std::uint32_t status) {
    return {{"kind", "status"}, {"command", command}, {"status", status}};
}

// Distinguishes damaged answers from refusals. After a damaged answer the client cannot tell what
// the camera did, so it closes the file, trying a second close if the first is damaged, and runs a
// read, write or listing once more from the open. A refusal is final and is not repeated. An
// append is not repeated either.
TEST_F(SimulatedFileStore, ADamagedAnswerClosesTheFileAndTheWholeFileOperationRunsOnceMore) {
    enum class Operation { READ_FILE, WRITE_FILE, APPEND_FILE, LIST };
    const Bytes file = pattern(10, 7);
    const Bytes data = pattern(300, 4);
    const Bytes tail{0xAB, 0xCD};
    Bytes appended = file;
    appended.insert(appended.end(), tail.begin(), tail.end());
    // Carried out by the camera, answered one byte off: an open's 3 of 4 bytes, a read of 11 of 10
    // bytes, a write's or a close's 1 of none.
    const auto openShort = shortAnswer(OPEN, 3);
    struct Case {
        std::string name;
        std::vector<nlohmann::json> faults;
        Operation operation;
        std::vector<std::uint8_t> commands;
        // Empty for a call that succeeds.
        std::optional<std::uint32_t> code;
        // What the camera must hold afterwards. For "append, frame damaged" that is 12 bytes: the
        // tail was stored although its answer was damaged, so a second run would make it 14. This
        // is why the call reports code 2 and stops.
        Bytes fileAfter;
    };
    const std::vector<Case> cases{
        {"read, open damaged", {openShort}, Operation::READ_FILE, {OPEN, CLOSE, OPEN, READ, CLOSE}, {}, file},
        {"read, open answered WRONG CHECKSUM: the close gets FILE NOT OPEN",
         {statusAnswer(OPEN, 3)}, Operation::READ_FILE, {OPEN, CLOSE, OPEN, READ, CLOSE}, {}, file},
        {"read, frame damaged", {shortAnswer(READ, 11)}, Operation::READ_FILE,
         {OPEN, READ, CLOSE, OPEN, READ, CLOSE}, {}, file},
        {"read, close damaged, and the one more close too", {shortAnswer(CLOSE, 1, 2)}, Operation::READ_FILE,
         {OPEN, READ, CLOSE, CLOSE, OPEN, READ, CLOSE}, {}, file},
        {"read, the close after the damaged open and the one more damaged too", {openShort, shortAnswer(CLOSE, 1, 2)},
         Operation::READ_FILE, {OPEN, CLOSE, CLOSE, OPEN, READ, CLOSE}, {}, file},
        {"read, open damaged in both runs", {shortAnswer(OPEN, 3, 2)}, Operation::READ_FILE,
         {OPEN, CLOSE, OPEN, CLOSE}, 2, file},
        {"read, open refused", {statusAnswer(OPEN, FILE_ERROR)}, Operation::READ_FILE, {OPEN}, INVALID_SETTINGS, file},
        {"read, frame refused", {statusAnswer(READ, FILE_ERROR)}, Operation::READ_FILE, {OPEN, READ, CLOSE},
         INVALID_SETTINGS, file},
        {"write, open damaged", {openShort}, Operation::WRITE_FILE, {OPEN, CLOSE, OPEN, WRITE, WRITE, CLOSE}, {}, data},
        {"write, second frame damaged", {shortAnswer(WRITE, 1, 1, 1)}, Operation::WRITE_FILE,
         {OPEN, WRITE, WRITE, CLOSE, OPEN, WRITE, WRITE, CLOSE}, {}, data},
        {"write, close damaged", {shortAnswer(CLOSE, 1)}, Operation::WRITE_FILE,
         {OPEN, WRITE, WRITE, CLOSE, CLOSE, OPEN, WRITE, WRITE, CLOSE}, {}, data},
        {"append, open damaged", {openShort}, Operation::APPEND_FILE, {OPEN, CLOSE}, 2, file},
        {"append, frame damaged", {shortAnswer(WRITE, 1)}, Operation::APPEND_FILE, {OPEN, WRITE, CLOSE}, 2, appended},
        {"listing, open damaged", {openShort}, Operation::LIST, {OPEN, CLOSE, OPEN, READ, CLOSE}, {}, file},
    };
    // The listing of /d is 8 bytes.
    const std::map<Operation, int> totals{
        {Operation::READ_FILE, 10}, {Operation::WRITE_FILE, 300}, {Operation::APPEND_FILE, 2}, {Operation::LIST, 8}};
    for (const auto& c : cases) {
        // Restores the file for every case, since the write and append cases change it; the
        // transcript is cleared after that and before the faults are set.
        put("/d/f", file);
        clearTranscript();
        for (const auto& f : c.faults) {
            fault(f);
        }
        const int total = totals.at(c.operation);
        ObservedTask progress(total);
        core::VoidResult result;
        switch (c.operation) {
        case Operation::READ_FILE: {
            const auto read = fs.readFile("/d/f", progress.task);
            // Drops the value and keeps the outcome, so that all four operations can go through
            // the same checks after the switch.
            result = core::VoidResult::createFromError(read);
            if (read.isOk()) {
                EXPECT_EQ(read.getValue(), file) << c.name;
            }
            break;
        }
        case Operation::WRITE_FILE:
            result = fs.writeFile("/d/f", data, progress.task);
            break;
        case Operation::APPEND_FILE:
            result = fs.appendFile("/d/f", tail, progress.task);
            break;
        case Operation::LIST: {
            const auto listed = fs.listDirectory("/d", false, progress.task);
            result = core::VoidResult::createFromError(listed);
            if (listed.isOk()) {
                EXPECT_EQ(listed.getValue(), (std::vector<TcsiDirectoryEntry>{{1, "f", 10}})) << c.name;
            }
            break;
        }
        }
        EXPECT_EQ(result.isOk(), !c.code.has_value()) << c.name << ": " << result.getDetailErrorMessage();
        EXPECT_EQ(infoCode(result), c.code) << c.name;
        // Has to be taken before the closing readFile of this pass, which adds requests of its own
        // to the transcript.
        EXPECT_EQ(commands(), c.commands) << c.name;
        EXPECT_EQ(get("/d/f"), c.fileAfter) << c.name;
        // A run made once more reports only what the first did not.
        EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end())) << c.name;
        EXPECT_TRUE(progress.values.empty() || progress.values.back() <= total) << c.name;
        // A failed run may have reported nothing at all, but a successful one must end on the full
        // total, even when its progress spans two runs.
        if (result.isOk()) {
            ASSERT_FALSE(progress.values.empty()) << c.name;
            EXPECT_EQ(progress.values.back(), total) << c.name;
        }
        // The file store is free again.
        EXPECT_TRUE(lockIsFree(fs.getTransferMutex())) << c.name;
        EXPECT_EQ(fs.readFile("/d/f", {}), core::ValueResult<Bytes>(c.fileAfter)) << c.name;
    }
}

TEST_F(SimulatedFileStore, TheCloseAfterADamagedOpenComesBeforeAnyOtherTransfer) {
    put("/f", pattern(20));
    fault({{"kind", "bad_checksum"}, {"command", OPEN}});
    // The read runs on its own thread so that this one can compete for the lock. The loop below
    // waits until the open has reached the camera, which means the reader holds the lock before
    // the memory read asks for it.
    auto reader = std::async(std::launch::async, [&] { return fs.readFile("/f", {}); });
    // The open's answer waits out its time-out, while a memory read waits for the lock.
    while (commands().empty()) {
        std::this_thread::yield();
    }
    Bytes word(4);
    const auto memory = fs.readData(word, 0x100, {});
    const auto read = reader.get();
    const auto sent = commands();
    if (testsupport::closedByItsWatchdog(link)) {
        // Held off the CPU past the watchdog of the drop after the damaged answer, the port closed there: both
        // failed on it, and nothing was sent after the open.
        EXPECT_FALSE(read.isOk());
        EXPECT_FALSE(memory.isOk());
        EXPECT_EQ(sent, std::vector<std::uint8_t>{OPEN});
        return;
    }
    EXPECT_TRUE(memory.isOk());
    EXPECT_EQ(read, core::ValueResult<Bytes>(pattern(20)));
    // Five requests belong to the file read, open and close followed by open, read and close, and
    // one is the memory read. Where the memory read lands after the first close is up to the
    // scheduler, so only the first two positions are fixed and the rest is counted.
    ASSERT_EQ(sent.size(), 6U);
    EXPECT_EQ(std::vector<std::uint8_t>(sent.begin(), sent.begin() + 2), (std::vector<std::uint8_t>{OPEN, CLOSE}));
    EXPECT_EQ(std::count(sent.begin(), sent.end(), TCSIPacket::CMD_READ), 1);
}

TEST_F(SimulatedFileStore, NothingRunsAgainAfterACancelOrALostLink) {
    put("/f", pattern(20));
    // Cancelled while the damaged open is answered: closed, not run again.
    ObservedTask cancelled(20);
    cancelled.cancel();
    fault(shortAnswer(OPEN, 3));
    const auto read = fs.readFile("/f", cancelled.task);
    // The result keeps the code of the damaged answer, 2, and not that of a user cancel; the
    // cancel shows only in the missing second run.
    EXPECT_EQ(infoCode(read), 2U);
    EXPECT_EQ(commands(), (std::vector<std::uint8_t>{OPEN, CLOSE}));

    // Three answers missing in a row lose the link: the open, its close and the one more close.
    clearTranscript();
    fault({{"kind", "silence"}, {"count", 3}});
    const auto silent = fs.writeFile("/f", pattern(5), {});
    EXPECT_TRUE(lockIsFree(fs.getTransferMutex()));
    // The unanswered open did not touch the file, although a write that reached the camera would
    // have emptied it.
    EXPECT_EQ(get("/f"), pattern(20));
    const std::vector<std::uint8_t> openAndCloses{OPEN, CLOSE, CLOSE};
    const auto sent = commands();
    if (testsupport::closedByItsWatchdog(link)) {
        // Held off the CPU past the watchdog of the drop after a missing answer, the port closed there: the write
        // failed, sending nothing more. The hang-up takes a link of its own.
        EXPECT_FALSE(silent.isOk());
        EXPECT_TRUE(link->isConnectionLost());
        EXPECT_TRUE(!sent.empty() && sent.size() <= openAndCloses.size() &&
                    std::equal(sent.begin(), sent.end(), openAndCloses.begin()));
        // A port that closed early may have left some of the three silences unused, and they would
        // swallow the answers of the next step.
        sim.call({{"cmd", "clear_faults"}});
        link = testsupport::openSimulatorLink(sim);
    } else {
        EXPECT_EQ(infoCode(silent), 1U);
        EXPECT_TRUE(engine->isConnectionLost());
        EXPECT_EQ(sent, openAndCloses);
    }

    // A camera that hangs up at the open: no close either.
    engine->setDataLinkInterface(link);
    clearTranscript();
    fault({{"kind", "disconnect"}, {"command", OPEN}});
    const auto gone = fs.readFile("/f", {});
    EXPECT_EQ(infoCode(gone), 0U);
    EXPECT_EQ(commands(), (std::vector<std::uint8_t>{OPEN}));
    EXPECT_TRUE(lockIsFree(fs.getTransferMutex()));
}

TEST_F(SimulatedFileStore, AnOpenFileHoldsOffMemoryTransfersOfOtherThreads) {
    put("/f", pattern(600));
    // Slows the three read frames by 100 ms each, so the file is still being read when the memory
    // transfer below asks for the lock.
    fault({{"kind", "delay"}, {"command", READ}, {"count", 3}, {"ms", 100}});
    std::promise<void> firstFrame;
    ObservedTask reading(600, [&](int value) {
        // Progress also reaches 510 and 600, and setting a promise a second time throws, so only
        // the first frame signals.
        if (value == 255) {
            firstFrame.set_value();
        }
    });
    auto reader = std::async(std::launch::async, [&] { return fs.readFile("/f", reading.task); });
    firstFrame.get_future().wait();
    Bytes word(4);
    EXPECT_TRUE(fs.readData(word, 0x100, {}).isOk());
    EXPECT_EQ(reader.get(), core::ValueResult<Bytes>(pattern(600)));
    // The memory read comes after the close and not between two frames: the lock is held for as
    // long as the file is open, not per request.
    EXPECT_EQ(commands(), (std::vector<std::uint8_t>{OPEN, READ, READ, READ, CLOSE, TCSIPacket::CMD_READ}));
}

TEST_F(SimulatedFileStore, SingleRequestsTakeTheLockExclusivelyAndBusRequestsShareIt) {
    sim.call({{"cmd", "set_bus"}, {"device", 0x50}, {"register", "10 20"}, {"data", "AA BB CC"}});
    const Bytes registerAddress{0x10, 0x20};
    // Holding the lock shared stands in for a bus transfer in progress. The bus read on another
    // thread finishes regardless, whereas the file requests below have to wait for the unlock.
    std::shared_lock held(fs.getTransferMutex());
    auto bus = std::async(std::launch::async, [&] { return fs.readBus(0x50, registerAddress, 3); });
    EXPECT_EQ(bus.get(), core::ValueResult<Bytes>(Bytes{0xAA, 0xBB, 0xCC}));

    // The order counts, because the remove takes away the directory that the mkdir before it has
    // made.
    const std::vector<std::pair<std::uint8_t, std::function<core::Result()>>> exclusive{
        {TCSIPacket::CMD_FILE_MKDIR, [&] { return core::Result(fs.fileMkdir("/d")); }},
        {TCSIPacket::CMD_FILE_REMOVE, [&] { return core::Result(fs.fileRemove("/d")); }},
        {TCSIPacket::CMD_FILE_FS_STAT, [&] { return core::Result(fs.fileFsStat()); }},
    };
    for (const auto& [command, operation] : exclusive) {
        clearTranscript();
        // The first pass still holds the lock from above, and locking a shared_lock that already
        // owns its mutex throws. Later passes take it again after the unlock.
        if (!held.owns_lock()) {
            held.lock();
        }
        auto waiting = std::async(std::launch::async, operation);
        EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout) << unsigned(command);
        // Checks that the operation waits before sending anything, not merely for its answer.
        EXPECT_TRUE(commands().empty()) << unsigned(command);
        held.unlock();
        EXPECT_TRUE(waiting.get().isOk()) << unsigned(command);
        EXPECT_EQ(commands(), std::vector<std::uint8_t>{command});
    }
}

TEST_F(SimulatedFileStore, BusRequestsPassTheEnginesResultsWithTheDefaultTimeout) {
    const Bytes registerAddress{0x01};
    ASSERT_TRUE(fs.writeBus(0x51, registerAddress, Bytes{0xC0, 0xFF, 0xEE}).isOk());
    EXPECT_EQ(fromSimulatorHex(sim.call({{"cmd", "get_bus"}, {"device", 0x51}, {"register", "01"}, {"count", 3}})),
              (Bytes{0xC0, 0xFF, 0xEE}));
    // Three bytes were written, and the fourth, never written, reads as zero in the simulator.
    EXPECT_EQ(fs.readBus(0x51, registerAddress, 4), core::ValueResult<Bytes>(Bytes{0xC0, 0xFF, 0xEE, 0x00}));
    const auto tooLong = fs.readBus(0x51, Bytes(300, 1), 4);
    EXPECT_EQ(tooLong.getGeneralErrorMessage(), "Unable to read bus!");

    // an answer after 1.5 s is in time for a file request, too late for a bus request
    fault({{"kind", "delay"}, {"command", TCSIPacket::CMD_FILE_FS_STAT}, {"ms", 1500}});
    const auto stat = fs.fileFsStat();
    EXPECT_TRUE(stat.isOk()) << stat.getDetailErrorMessage();
    fault({{"kind", "delay"}, {"command", TCSIPacket::CMD_BUS_READ}, {"ms", 1500}});
    const auto late = fs.readBus(0x51, registerAddress, 1);
    EXPECT_FALSE(late.isOk());
    // Held off the CPU through the wait past its watchdog, the read fails on the port that closed under it.
    if (!testsupport::failedOnAClosedPort(late)) {
        EXPECT_EQ(infoCode(late), 1U);
    }
}

TEST_F(SimulatedFileStore, CborDocumentsRoundTripThroughTheCamerasFiles) {
    const boost::json::value document = boost::json::object{
        {"version", std::uint64_t{1}},
        {"pixels", boost::json::array{boost::json::array{std::uint64_t{3}, std::uint64_t{4}}}},
        {"scalars", core::connection::makeCborByteString(pattern(300))},
    };
    ASSERT_TRUE(fs.writeCborFile("/deadpixels.cbor", document, {}).isOk());
    EXPECT_EQ(get("/deadpixels.cbor"), core::connection::encodeCborJson(document).getValue());
    const auto read = fs.readCborFile("/deadpixels.cbor", {});
    ASSERT_TRUE(read.isOk()) << read.getDetailErrorMessage();
    // The keys return as pixels, scalars, version and not in the order of the document above.
    // Boost.JSON objects keep insertion order and serialize follows it, so the expected object has
    // to list them in the order they come back.
    EXPECT_EQ(boost::json::serialize(read.getValue()), boost::json::serialize(boost::json::object{
                                                           {"pixels", document.at("pixels")},
                                                           {"scalars", document.at("scalars")},
                                                           {"version", std::uint64_t{1}},
                                                       }));

    // In CBOR the byte 0x81 opens an array of one element, so this file is 300000 arrays nested in
    // each other. The decoder must stop at its depth limit of 64 with an error instead of
    // descending further.
    put("/nested.cbor", Bytes(300000, 0x81));
    EXPECT_EQ(fs.readCborFile("/nested.cbor", {}),
              core::ValueResult<boost::json::value>::createError("CBOR conversion error!", "nesting depth above 64"));
    EXPECT_EQ(fs.readCborFile("/missing.cbor", {}).getGeneralErrorMessage(), "File open error!");
}

} // namespace
