/*
 * Checks the file operations of a TCSI device interface at three depths: path and listing checks
 * that need no device, refusals made before anything is sent, and whole transfers against scripted
 * frames. The scripted fixture queues each expected request with its answer before the call under
 * test, and its own id counter has to step in the same order as the engine's. The CBOR tests
 * replace whole-file reads and writes with an in-memory store, so they exercise conversion without
 * a link. Error texts are compared literally, so rewording one in the interface breaks the tests
 * here.
 */
#include "connection/cborjson.h"
#include "connection/protocolinterfacetcsi.h"
#include "connection/resultdeviceinfo.h"
#include "connection/tcsipacket.h"
#include "devices/deadpixels.h"
#include "devices/propertiespex1280files.h"
#include "properties/logging.h"
#include "support/scripteddatalink.h"
#include "support/simulatorlink.h"
#include "support/testfilesystem.h"

#include "core/connection/filesystemtesthelpers.h"

#include <boost/json.hpp>

#include <gtest/gtest.h>

namespace ZAST_UNITY_ID {

using core::connection::TcsiDirectoryEntry;
using core::connection::TCSIPacket;
using testsupport::Bytes;
using testsupport::pattern;
using testsupport::TestFileSystemDeviceInterface;
using testsupport::TestMemorySpace;
using FileSystem = TestFileSystemDeviceInterface;

// Copies by iterator range, so a null byte inside the text is kept and does not end it.
Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Inputs with two faults pin the order of the checks: "a/../b" is reported as not absolute, and
// 255 slashes plus a null byte as too long, not as containing a null.
TEST(TcsiFilePath, ChecksRunInOrderAndValidPathsAreSentAsTheyAre) {
    // One slash and 254 letters make 255 bytes, the longest path accepted; the "q" appended below
    // makes the first refused length, 256.
    const std::string longest = "/" + std::string(254, 'p');
    struct Case {
        std::string path;
        std::string detail;  // empty: valid
    };
    // Only a whole component of "." or ".." is refused, so "/a/.b/c.." passes. Strings with an
    // embedded null are built with an explicit length, since a plain literal would end at the
    // null.
    const std::vector<Case> cases{
        {"", "path is empty"},
        {"deadpixels.cbor", "path must be absolute"},
        {"a/../b", "path must be absolute"},
        {"/a/./b", "path contains relative component"},
        {"/a/../b", "path contains relative component"},
        {"/..", "path contains relative component"},
        {"/a/.", "path contains relative component"},
        {std::string("/a\0b", 4), "path contains null byte"},
        {longest + "q", "path size: 256 max: 255"},
        {std::string(255, '/') + std::string("\0", 1), "path size: 256 max: 255"},
        {"/" + std::string(299, '.'), "path size: 300 max: 255"},
        {"/", ""},
        {"/presets/", ""},
        {"/a/.b/c..", ""},
        {longest, ""},
    };
    for (const auto& c : cases) {
        const auto result = FileSystem::validatePath(c.path);
        if (c.detail.empty()) {
            ASSERT_TRUE(result.isOk()) << c.path << ": " << result.getDetailErrorMessage();
            // The path goes out byte for byte: the trailing slash of "/presets/" stays.
            EXPECT_EQ(result.getValue(), bytesOf(c.path));
        } else {
            EXPECT_EQ(result, core::ValueResult<Bytes>::createError("Invalid TCSI file path!", c.detail))
                << c.path.size() << " " << c.path;
        }
    }
    // No terminator is added, or the size would be 256.
    EXPECT_EQ(FileSystem::validatePath(longest).getValue().size(), 255U);
}

// A listing is a count byte, then per entry a type, a name length, the name and a four-byte size,
// lowest byte first. In the first case 01 is the count, 01 the type, 03 the length of "abc", and
// 0A 00 00 00 the size 10. Types 1 and 2 are accepted, 0 and 3 refused.
TEST(TcsiDirectoryListing, ParsesEntriesAndRefusesEveryMalformedListing) {
    using Entries = std::vector<TcsiDirectoryEntry>;
    const auto ok = [](Entries entries) { return core::ValueResult<Entries>(std::move(entries)); };
    const auto refused = [](std::string detail) {
        return core::ValueResult<Entries>::createError("Invalid directory listing!", std::move(detail));
    };
    // The bounds are probed from both sides: a listing that stops inside an entry is refused with
    // that entry's index, counted from 0, and bytes left after the last announced entry are
    // refused with their number. Names are raw bytes, so FF 00 is a valid two-byte name, and a
    // size of 0x80000000 must not turn negative.
    const std::vector<std::pair<std::string, core::ValueResult<Entries>>> cases{
        {"01 01 03 61 62 63 0A 00 00 00", ok({{1, "abc", 10}})},
        {"02 02 01 64 00 00 00 00 01 00 04 03 02 01", ok({{2, "d", 0}, {1, "", 0x01020304}})},
        {"01 01 02 FF 00 00 00 00 80", ok({{1, std::string("\xFF\x00", 2), 0x80000000}})},
        {"00", ok({})},
        {"", refused("missing entry count")},
        {"01", refused("entry 0 header outside payload")},
        {"02 01 00 00 00 00 00 01", refused("entry 1 header outside payload")},
        {"01 03 03 61 62 63 0A 00 00 00", refused("entry 0 invalid type")},
        {"01 00 00 00 00 00 00", refused("entry 0 invalid type")},
        {"01 01 03 61 62 63 0A 00 00", refused("entry 0 outside payload")},
        {"01 01 FF 61", refused("entry 0 outside payload")},
        {"01 01 03 61 62 63 0A 00 00 00 00", refused("trailing bytes: 1")},
        {"00 01 02", refused("trailing bytes: 2")},
    };
    for (const auto& [hex, expected] : cases) {
        EXPECT_EQ(FileSystem::parseDirectoryListing(testsupport::fromSimulatorHex(hex)), expected) << hex;
    }
}

// Every file operation of an interface, for the checks that come before any request.
std::vector<std::pair<std::string, core::Result>> everyFileOperation(FileSystem& fs, const std::string& path) {
    // The results have different value types; storing them as core::Result keeps the message,
    // detail and info, so one loop can compare them all.
    const Bytes data{1, 2, 3};
    std::vector<std::pair<std::string, core::Result>> results;
    results.emplace_back("fileRemove", fs.fileRemove(path));
    results.emplace_back("fileMkdir", fs.fileMkdir(path));
    results.emplace_back("readFile", fs.readFile(path, {}));
    results.emplace_back("writeFile", fs.writeFile(path, data, {}));
    // An empty write has no data frame to send, yet it has to fail the same checks as a write with
    // data.
    results.emplace_back("writeFile empty", fs.writeFile(path, {}, {}));
    results.emplace_back("appendFile", fs.appendFile(path, data, {}));
    results.emplace_back("listDirectory", fs.listDirectory(path, false, {}));
    results.emplace_back("readCborFile", fs.readCborFile(path, {}));
    results.emplace_back("writeCborFile", fs.writeCborFile(path, boost::json::value(1), {}));
    results.emplace_back("fileOpen", fs.fileOpen(path, 0x1));
    return results;
}

TEST(TcsiFileSystemReadiness, WithoutEngineOrPayloadNothingIsSent) {
    logging::initLogging(nullptr);
    const auto status = std::make_shared<core::connection::Status>();
    FileSystem withoutEngine(nullptr, status, TestMemorySpace::STATUS_WORD);
    auto engine = std::make_shared<core::connection::ProtocolInterfaceTCSI>(status);
    auto link = std::make_shared<testsupport::ScriptedDataLink>();
    // A frame needs 8 bytes besides its payload, as the fixture's 58 and 50 below show. A link
    // limit of 7 therefore leaves no payload, which has to be reported as 0 and not as a wrapped
    // unsigned difference.
    link->setMaxDataSize(7);
    engine->setDataLinkInterface(link);
    FileSystem withoutPayload(engine, status, TestMemorySpace::STATUS_WORD);

    const std::vector<std::pair<FileSystem*, std::string>> devices{
        {&withoutEngine, "No connection! No protocol interface set"},
        {&withoutPayload, "No connection! Max packet size 0"}};
    for (const auto& [fs, detail] : devices) {
        const core::Result expected("File system error!", detail, &core::connection::INFO_NO_CONNECTION);
        EXPECT_EQ(fs->validateFileSystemReady(), expected);
        for (const auto& [name, result] : everyFileOperation(*fs, "/f")) {
            EXPECT_EQ(result, expected) << name;
        }
        // Takes no path, so it is checked here and not in the shared list.
        EXPECT_EQ(core::Result(fs->fileFsStat()), expected);
        // the path comes first
        for (const auto& [name, result] : everyFileOperation(*fs, "f")) {
            // The relative path "f" fails on both unready devices with the path error, which shows
            // that the path is checked before readiness.
            EXPECT_EQ(result.getGeneralErrorMessage(), "Invalid TCSI file path!") << name;
        }
    }
    EXPECT_TRUE(link->getCalls().empty());

    // a handle without an open file refuses its frames and closes at no cost
    core::connection::TcsiFileHandle closed;
    EXPECT_TRUE(closed.close().isOk());
    // This device has no payload either, but the answer names the closed handle: the handle is
    // checked before the readiness of the file system.
    EXPECT_EQ(withoutPayload.fileRead(closed, 4),
              core::ValueResult<Bytes>::createError("File read error!", "file is not open"));
    EXPECT_EQ(withoutPayload.fileWrite(closed, Bytes{1}),
              core::VoidResult::createError("File write error!", "file is not open"));
    EXPECT_TRUE(link->getCalls().empty());
}

// The engine over a scripted link whose frames carry at most 50 payload bytes.
class ScriptedFileSystem : public ::testing::Test {
protected:
    // The 8 bytes above PAYLOAD are the frame's overhead; change both constants together.
    static constexpr std::uint64_t LINK_FRAME = 58;
    static constexpr std::size_t PAYLOAD = 50;

    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        link->setMaxDataSize(LINK_FRAME);
        engine->setDataLinkInterface(link);
    }
    // A script left over means the code under test sent fewer requests than expected, which the
    // comparison of results alone could miss.
    void TearDown() override { EXPECT_EQ(link->getPendingSteps(), 0U) << "script not used up"; }

    // Predicts the id of the engine's next request: 1 to 15, then 0, then 1 again. Call the expect
    // helpers in the order the requests will be sent, or the expected ids no longer match.
    std::uint8_t takeId() {
        const auto id = m_nextId;
        m_nextId = static_cast<std::uint8_t>((m_nextId + 1) & 0x0F);
        return id;
    }
    void exchange(const TCSIPacket& request, const TCSIPacket& answer) {
        link->expectRequest(request.getPacketData());
        link->respond(answer.getPacketData());
    }
    void expectOpen(std::uint32_t mode, const std::string& path, std::uint32_t size) {
        const auto id = takeId();
        // The file size goes out lowest byte first with the upper two bytes fixed at zero, so the
        // helper can only announce sizes up to 65535; 120 becomes 78 00 00 00.
        const Bytes answer{static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8), 0, 0};
        exchange(TCSIPacket::createFileOpenRequest(id, mode, bytesOf(path)), TCSIPacket::createOkResponse(id, mode, answer));
    }
    void expectClose() {
        const auto id = takeId();
        exchange(TCSIPacket::createFileCloseRequest(id), TCSIPacket::createOkResponse(id, 0, {}));
    }

    // Declaration order matters: the engine is built from status, and fs from both, so they have
    // to come after what they use.
    std::shared_ptr<core::connection::Status> status = std::make_shared<core::connection::Status>();
    std::shared_ptr<core::connection::ProtocolInterfaceTCSI> engine =
        std::make_shared<core::connection::ProtocolInterfaceTCSI>(status);
    std::shared_ptr<testsupport::ScriptedDataLink> link = std::make_shared<testsupport::ScriptedDataLink>();
    FileSystem fs{engine, status, TestMemorySpace::STATUS_WORD};

private:
    std::uint8_t m_nextId = 1;
};

TEST_F(ScriptedFileSystem, FramesFollowTheLinksPayload) {
    const Bytes file = pattern(120, 3);
    expectOpen(0x1, "/cal/a.bin", 120);
    // 120 bytes in payloads of 50 give frames at 0, 50 and 100 with 50, 50 and 20 bytes. The
    // script then goes straight to the close, so the reader has to stop at the size from the open
    // answer and not probe for the end with another read.
    for (std::size_t at = 0; at < file.size(); at += PAYLOAD) {
        const auto count = static_cast<std::uint8_t>(std::min(PAYLOAD, file.size() - at));
        const auto id = takeId();
        exchange(TCSIPacket::createFileReadRequest(id, count),
                 TCSIPacket::createOkResponse(id, 0, std::span(file).subspan(at, count)));
    }
    expectClose();
    testsupport::ObservedTask reading(120);
    EXPECT_EQ(fs.readFile("/cal/a.bin", reading.task), core::ValueResult<Bytes>(file));
    // Progress is the running total after each frame, not the size of the frame.
    EXPECT_EQ(reading.values, (std::vector<int>{50, 100, 120}));

    // Appending opens with a different mode than reading. The ids run on from the first transfer,
    // which used 1 to 5, so this open expects 6.
    expectOpen(0x902, "/cal/a.bin", 120);
    for (std::size_t at = 0; at < file.size(); at += PAYLOAD) {
        const auto id = takeId();
        exchange(TCSIPacket::createFileWriteRequest(id, std::span(file).subspan(at, std::min(PAYLOAD, file.size() - at))),
                 TCSIPacket::createOkResponse(id, 0, {}));
    }
    expectClose();
    testsupport::ObservedTask writing(120);
    EXPECT_TRUE(fs.appendFile("/cal/a.bin", file, writing.task).isOk());
    EXPECT_EQ(writing.values, (std::vector<int>{50, 100, 120}));
}

// Sees the whole-file calls the CBOR operations make.
class RecordingFileSystem : public FileSystem {
public:
    using FileSystem::FileSystem;

    core::ValueResult<Bytes> readFile(const std::filesystem::path& path, core::ProgressTask) override {
        // The call is logged before the canned result is returned, so failing reads are recorded
        // too.
        calls.push_back("read " + path.string());
        return stored;
    }
    core::VoidResult writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                               core::ProgressTask) override {
        calls.push_back("write " + path.string());
        // Keeps a copy, because the span refers to the caller's buffer; the next readFile returns
        // it.
        stored = Bytes(data.begin(), data.end());
        return core::VoidResult::createOk();
    }

    std::vector<std::string> calls;
    core::ValueResult<Bytes> stored = core::ValueResult<Bytes>(Bytes{});
};

TEST(TcsiCborFile, GoesThroughTheVirtualWholeFileOperations) {
    // There is no engine, so a CBOR operation that bypassed the overrides would end in the
    // no-connection error.
    RecordingFileSystem fs(nullptr, std::make_shared<core::connection::Status>(), TestMemorySpace::STATUS_WORD);
    const boost::json::value document = boost::json::object{{"version", std::uint64_t{2}}};
    ASSERT_TRUE(fs.writeCborFile("/doc.cbor", document, {}).isOk());
    EXPECT_EQ(fs.stored.getValue(), core::connection::encodeCborJson(document).getValue());
    EXPECT_EQ(fs.readCborFile("/doc.cbor", {}), core::ValueResult<boost::json::value>(document));
    EXPECT_EQ(fs.calls, (std::vector<std::string>{"write /doc.cbor", "read /doc.cbor"}));

    // failures of the read come back as they are; bytes that are no document fail to convert
    const auto failure = core::ValueResult<Bytes>::createError("Read error!", "scripted", &core::connection::INFO_NO_RESPONSE);
    fs.stored = failure;
    EXPECT_EQ(core::Result(fs.readCborFile("/doc.cbor", {})), core::Result(failure));
    // 0x01 is already a complete CBOR integer, so the second byte is left over and the content is
    // not a single document.
    fs.stored = core::ValueResult<Bytes>(Bytes{0x01, 0x02});
    EXPECT_EQ(fs.readCborFile("/doc.cbor", {}).getGeneralErrorMessage(), "CBOR conversion error!");
}

// A dead-pixel document whose coordinate is -2^64 once read as the pixel (5, 0); it is refused now, as is one
// whose version text is not UTF-8.
TEST(TcsiCborFile, ADocumentReaderRefusesWhatWouldReadAsOtherData) {
    // The shared start fills bytes 0 to 10, so the second coordinate begins at byte 11. With the
    // one-byte coordinate 00 and the eight bytes of the version key after it, the version value
    // begins at byte 20; the expected messages name these offsets.
    RecordingFileSystem fs(nullptr, std::make_shared<core::connection::Status>(), TestMemorySpace::STATUS_WORD);
    const std::string pixels = "A2 66 70 69 78 65 6C 73 81 82 05 ";
    const std::string version = " 67 76 65 72 73 69 6F 6E ";
    const struct {
        std::string document;
        std::string detail;
    } cases[] = {
        {pixels + "3B FF FF FF FF FF FF FF FF" + version + "01", "negative integer at byte 11 below -2^63"},
        {pixels + "3B 80 00 00 00 00 00 00 00" + version + "01", "negative integer at byte 11 below -2^63"},
        {pixels + "00" + version + "62 C3 28", "text string at byte 20 is not UTF-8"},
    };
    for (const auto& c : cases) {
        fs.stored = core::ValueResult<Bytes>(testsupport::fromSimulatorHex(c.document));
        EXPECT_EQ(core::readPexDeadPixelsCbor(&fs, "/deadpixels.cbor", core::ProgressController()),
                  core::ValueResult<std::vector<core::PixelCoordinates>>::createError("CBOR conversion error!",
                                                                                       c.detail))
            << c.document;
    }
    // The same document with a plain coordinate and version is accepted, so the refusals above
    // come from the altered values alone.
    fs.stored = core::ValueResult<Bytes>(testsupport::fromSimulatorHex(pixels + "00" + version + "01"));
    const auto read = core::readPexDeadPixelsCbor(&fs, "/deadpixels.cbor", core::ProgressController());
    ASSERT_TRUE(read.isOk()) << read.getDetailErrorMessage();
    // The file holds the pair as 5, 0, and the reader returns it in the opposite order.
    EXPECT_EQ(read.getValue(), (std::vector<core::PixelCoordinates>{{0, 5}}));
}

} // namespace
