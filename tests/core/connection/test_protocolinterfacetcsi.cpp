/*
 * Drives ProtocolInterfaceTCSI against a scripted link and checks the bytes sent, the results, the
 * error statistics, the log records and the timing. A test first queues the expected request and
 * the reaction to it, then calls an operation, then inspects the calls the link has recorded.
 * Packet ids run on inside an engine from 1, so the ids in a script have to follow the order of
 * the requests sent. The fixture shares one status object with its engine and requires each script
 * to be used up. Failures that leave the stream in doubt sleep out their timeout, so those run
 * with SHORT and the others mostly with LONG.
 */
#include "connection/addressrange.h"
#include "connection/protocolinterfacetcsi.h"
#include "connection/resultdeviceinfo.h"
#include "connection/tcsipacket.h"
#include "properties/logging.h"
#include "support/scripteddatalink.h"

#include "core/properties/logcapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace ZAST_UNITY_ID {

using namespace std::chrono_literals;
using core::connection::ProtocolInterfaceTCSI;
using core::connection::Status;
using core::connection::TCSIPacket;
using testsupport::Bytes;
using testsupport::ScriptedDataLink;
using Call = testsupport::LinkScript::Call;
using Clock = std::chrono::steady_clock;

// Successful exchanges never wait their timeout out; failing ones do.
constexpr std::chrono::nanoseconds LONG = 5s;
constexpr std::chrono::nanoseconds SHORT = 30ms;

// Written as plain numbers, so a renumbering of the device info codes in the library makes these
// tests fail.
constexpr std::uint32_t NO_CONNECTION = 0;
constexpr std::uint32_t NO_RESPONSE = 1;
constexpr std::uint32_t TRANSMISSION_FAILED = 2;
constexpr std::uint32_t DEVICE_IS_BUSY = 3;

Bytes bytesOf(const TCSIPacket& packet) {
    return packet.getPacketData();
}

Bytes okResponse(std::uint8_t id, std::uint32_t address, const Bytes& payload = {}) {
    return bytesOf(TCSIPacket::createOkResponse(id, address, payload));
}

// Carries the id and address of the request, so it passes as the matching answer and fails on its
// status alone.
Bytes busyResponse(std::uint8_t id, std::uint32_t address) {
    return bytesOf(TCSIPacket::createErrorResponse(id, address, TCSIPacket::Status::CAMERA_NOT_READY));
}

// Empty when the result carries no device info, which is the case for a success and for a rejected
// argument.
std::optional<std::uint32_t> infoCode(const core::Result& result) {
    return core::connection::getDeviceInfoCode(result.getSpecificInfo());
}

// The record lines of channel CORE_CONNECTION, behind the time stamp.
std::vector<std::string> connectionLines(LogCapture& capture) {
    // Takes the lines out of the capture, so the next call returns just the records written since.
    // The loops below depend on this when they compare complete lists.
    return capture.takeChannelLines(logging::CORE_CONNECTION_CHANNEL_NAME);
}

// Called before and after each fixture test with SEVERITY_NONE, so a level raised inside one test
// does not carry over into the next.
void setConnectionLogging(logging::severityLevel level) {
    logging::initLogging(nullptr);
    logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), level);
}

// Gives each test a new engine whose first request has packet id 1, with an empty script on its
// link. Tests that need a second engine or link build it themselves and have to check its pending
// steps on their own, because TearDown looks at this link alone.
class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        setConnectionLogging(logging::SEVERITY_NONE);
        engine.setDataLinkInterface(link);
    }
    void TearDown() override {
        setConnectionLogging(logging::SEVERITY_NONE);
        // Catches an engine that sends fewer requests or reads fewer answers than scripted; the
        // results alone might still look right.
        EXPECT_EQ(link->getPendingSteps(), 0U) << "script not used up";
    }

    // Scripts an exchange of an empty-answer request built with the given id.
    void scriptEmptyAnswer(const TCSIPacket& request, std::uint32_t address) {
        // The request has to be queued before its answer, since the script is played in the order
        // it was written.
        link->expectRequest(bytesOf(request));
        link->respond(okResponse(request.getPacketId(), address));
    }

    // Must stay declared before engine, which is built from it: members are initialized in the
    // order of their declaration.
    std::shared_ptr<Status> status = std::make_shared<Status>();
    ProtocolInterfaceTCSI engine{status};
    std::shared_ptr<ScriptedDataLink> link = std::make_shared<ScriptedDataLink>();
};

TEST_F(Engine, OneExchangePerOperation) {
    // The low half of the first byte is the packet id, 1 here. The address 0x0000000C follows with
    // its low byte first, then the payload length 1 and the payload, the byte count 4. The last
    // byte is the low byte of the sum of all bytes before it: 0xA1 + 0x80 + 0x0C + 0x01 + 0x04 =
    // 0x132, so 0x32.
    link->expectRequest({0xA1, 0x80, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x04, 0x32});
    // The 12 bytes of the answer arrive in pieces of 3, 6 and 3, which match neither of the two
    // reads. The engine must still see one frame, so the pieces may not show in the number or size
    // of its calls.
    link->respond({0xA1, 0x00, 0x0C});
    link->respond({0x00, 0x00, 0x00, 0x04, 0x78, 0x56});
    link->respond({0x34, 0x12, 0xC5});
    std::array<std::uint8_t, 4> data{};
    ASSERT_TRUE(engine.readData(data, 0xC, LONG).isOk());
    EXPECT_EQ(data, (std::array<std::uint8_t, 4>{0x78, 0x56, 0x34, 0x12}));

    auto calls = link->getCalls();
    ASSERT_EQ(calls.size(), 3U);
    EXPECT_EQ(calls[0].kind, Call::Kind::WRITE);
    EXPECT_EQ(calls[0].timeout, LONG) << "the write gets the full timeout";
    EXPECT_EQ(calls[1].kind, Call::Kind::READ);
    // A frame without payload has 7 header bytes and a checksum, so 8 bytes can be read before the
    // length is known. With the length 4 in the header the frame has 7 + 4 + 1 = 12 bytes, which
    // leaves 4 for the second read.
    EXPECT_EQ(calls[1].size, 8U);
    EXPECT_GT(calls[1].timeout, 0ns);
    EXPECT_LE(calls[1].timeout, LONG);
    EXPECT_EQ(calls[2].size, 4U);
    EXPECT_LE(calls[2].timeout, calls[1].timeout) << "each read gets what is left";
    EXPECT_EQ(status->getStatsCopy().operationsCount, 1U);

    // An empty answer is the 8-byte head alone.
    link->clearCalls();
    link->expectRequest({0xA2, 0x81, 0x20, 0x00, 0x00, 0x00, 0x02, 0x01, 0x02, 0x48});
    link->respond({0xA2, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0xC2});
    ASSERT_TRUE(engine.writeData(Bytes{0x01, 0x02}, 0x20, LONG).isOk());
    calls = link->getCalls();
    // One write and one read: the head already ends with the checksum, so asking for more would
    // wait for bytes that never come.
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[1].size, 8U);
    EXPECT_EQ(status->getStatsCopy().operationsCount, 2U);
    EXPECT_EQ(link->getDropCount(), 0U);
}

// The id counter belongs to the engine and not to the link, so changing links after the fifth
// request must not start it again. The ids go 1 to 15, then 0 for the 16th request and 1 for the
// 17th.
TEST_F(Engine, PacketIdsWrapAtSixteenAndSurviveANewLink) {
    auto other = std::make_shared<ScriptedDataLink>();
    for (unsigned request = 1; request <= 17; ++request) {
        if (request == 6) {
            engine.setDataLinkInterface(other);
        }
        // The script has to go to the link installed at that moment: requests 1 to 5 to the first
        // one, 6 to 17 to the other.
        auto& target = request < 6 ? *link : *other;
        const auto id = static_cast<std::uint8_t>(request % 16);
        target.expectRequest(bytesOf(TCSIPacket::createFlashBurstEndRequest(id, 0x40)));
        target.respond(okResponse(id, 0x40));
        ASSERT_TRUE(engine.writeFlashBurstEnd(0x40, LONG).isOk()) << request;
    }
    EXPECT_EQ(other->getWrites().back()[0], 0xA1) << "17th request";
    // The other link has seen only requests from the 6th on, so index 10 is request 16 and its
    // first byte 0xA0 has id 0.
    EXPECT_EQ(other->getWrites()[10][0], 0xA0) << "16th request";
    // TearDown checks the fixture's own link, so this one needs a check of its own.
    EXPECT_EQ(other->getPendingSteps(), 0U);
    EXPECT_EQ(status->getStatsCopy().operationsCount, 17U);
}

TEST_F(Engine, LateAnswerIsDroppedForTheSameAddressOnly) {
    setConnectionLogging(logging::severityLevel::WARNING);
    LogCapture capture;
    // The first request of an engine has id 1, so an answer with id 0 looks like one to an earlier
    // exchange.
    const auto late = okResponse(0, 0xC, {9, 9});
    link->expectRequest(bytesOf(TCSIPacket::createReadRequest(1, 0xC, 2)));
    link->respond(late);
    link->respond(okResponse(1, 0xC, {5, 6}));
    std::array<std::uint8_t, 2> data{};
    ASSERT_TRUE(engine.readData(data, 0xC, LONG).isOk());
    EXPECT_EQ(data, (std::array<std::uint8_t, 2>{5, 6}));
    // The WARNING level hides the records of sending and receiving, so this one line is the
    // complete output.
    EXPECT_EQ(connectionLines(capture), std::vector<std::string>{"WARNING] Response dropped: " + TCSIPacket(late).toString()
                                                                 + " (expected packetId: 1)"});
    EXPECT_EQ(link->getDropCount(), 0U);
    // A dropped late answer is not an error: it is skipped, the exchange goes on to the right
    // answer, and the statistics stay empty.
    EXPECT_EQ(status->getStatsCopy().responseErrors.getResults().size(), 0U);

    // The same late answer while reading another address ends the exchange.
    link->expectRequest(bytesOf(TCSIPacket::createReadRequest(2, 0x10, 2)));
    link->respond(late);
    const auto start = Clock::now();
    const auto result = engine.readData(data, 0x10, SHORT);
    // With the wrong address the engine cannot treat the answer as merely late. It waits until the
    // timeout is over and drops what is pending before it returns, so the call takes at least
    // SHORT.
    EXPECT_GE(Clock::now() - start, SHORT);
    EXPECT_EQ(result.getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(result.getDetailErrorMessage(), "invalid TCSI - response address: 0x0000000C expected: 0x00000010");
    EXPECT_EQ(infoCode(result), TRANSMISSION_FAILED);
    EXPECT_EQ(link->getDropCount(), 1U);
    EXPECT_EQ(status->getStatsCopy().responseErrors.getResults().size(), 1U);
}

// One row of the table of calls that are refused or finished before sending. With withLink false
// the engine has no link, and the expected message then shows whether the link or the argument is
// tested first. An empty info means that the result must carry no device info.
struct PreCheck {
    const char* name;
    bool withLink;
    std::function<core::Result(ProtocolInterfaceTCSI&)> call;
    std::string general;
    std::string detail;
    std::optional<std::uint32_t> info;
};

// Brings the different result types of the operations down to core::Result, so that one function
// signature serves for every row of the tables.
core::Result resultOf(const core::Result& result) {
    return result;
}

TEST(EnginePreChecks, FailBeforeSendingAndLeaveTheStatisticsAlone) {
    const Bytes four(4, 0);
    const Bytes path{'a'};
    // 256 is one more than the one-byte length field of a frame can express, so these are the
    // smallest sizes that must be refused.
    const Bytes longPath(256, 'a');
    const Bytes oversized(256, 0);
    const auto timeout = LONG;
    std::array<std::uint8_t, 4> target{};
    std::array<std::uint8_t, 256> bigTarget{};
    const std::string noLink = "no datalink interface";
    const auto none = std::nullopt;

    // The order of the checks differs by operation and the rows pin it down. An empty span without
    // a link is an error for readData but a success for writeData. The bus operations test the
    // link before the register address, while the file operations with a path, count or data test
    // that argument first. readBus needs 2 payload bytes besides the register address, so 253 is
    // its limit; writeBus needs 1, so 200 + 55 + 1 = 256 is too long.
    const PreCheck cases[] = {
        {"readData", false, [&](auto& e) { return resultOf(e.readData(target, 0, timeout)); },
         "Unable to read - no connection!", noLink, NO_CONNECTION},
        {"readData, empty span tested after the link", false,
         [&](auto& e) { return resultOf(e.readData({}, 0, timeout)); }, "Unable to read - no connection!", noLink,
         NO_CONNECTION},
        {"readData above 255", true, [&](auto& e) { return resultOf(e.readData(bigTarget, 0, timeout)); },
         "Unable to read!", "data size: 256 max: 255", none},
        {"readData, empty span", true, [&](auto& e) { return resultOf(e.readData({}, 0, timeout)); }, "", "", none},
        {"writeData", false, [&](auto& e) { return resultOf(e.writeData(four, 0, timeout)); },
         "Unable to write - no connection!", noLink, NO_CONNECTION},
        {"writeData, empty span tested before the link", false,
         [&](auto& e) { return resultOf(e.writeData({}, 0, timeout)); }, "", "", none},
        {"writeData above 255", true, [&](auto& e) { return resultOf(e.writeData(oversized, 0, timeout)); },
         "Unable to write!", "data size: 256 max: 255", none},
        {"writeFlashBurstStart", false, [&](auto& e) { return resultOf(e.writeFlashBurstStart(0, 1, timeout)); },
         "Unable to write - no connection!", noLink, NO_CONNECTION},
        {"writeFlashBurstEnd", false, [&](auto& e) { return resultOf(e.writeFlashBurstEnd(0, timeout)); },
         "Unable to write - no connection!", noLink, NO_CONNECTION},
        {"readBus, link first", false,
         [&](auto& e) { return resultOf(e.readBus(0x50, Bytes(254, 0), 1, timeout)); },
         "Unable to read bus - no connection!", noLink, NO_CONNECTION},
        {"readBus register address", true,
         [&](auto& e) { return resultOf(e.readBus(0x50, Bytes(254, 0), 1, timeout)); }, "Unable to read bus!",
         "register address size: 254 max: 253", none},
        {"writeBus, link first", false,
         [&](auto& e) { return resultOf(e.writeBus(0x50, Bytes(255, 0), {}, timeout)); },
         "Unable to write bus - no connection!", noLink, NO_CONNECTION},
        {"writeBus register address", true,
         [&](auto& e) { return resultOf(e.writeBus(0x50, Bytes(255, 0), {}, timeout)); }, "Unable to write bus!",
         "register address and data exceed TCSI payload size", none},
        {"writeBus payload", true,
         [&](auto& e) { return resultOf(e.writeBus(0x50, Bytes(200, 0), Bytes(55, 0), timeout)); },
         "Unable to write bus!", "register address and data exceed TCSI payload size", none},
        {"fileOpen, path first", false, [&](auto& e) { return resultOf(e.fileOpen(1, {}, timeout)); },
         "Unable to open file!", "empty path", none},
        {"fileOpen long path", false, [&](auto& e) { return resultOf(e.fileOpen(1, longPath, timeout)); },
         "Unable to open file!", "path size: 256 max: 255", none},
        {"fileOpen", false, [&](auto& e) { return resultOf(e.fileOpen(1, path, timeout)); },
         "Unable to open file - no connection!", noLink, NO_CONNECTION},
        {"fileClose", false, [&](auto& e) { return resultOf(e.fileClose(timeout)); },
         "Unable to close file - no connection!", noLink, NO_CONNECTION},
        {"fileRead, count first", false, [&](auto& e) { return resultOf(e.fileRead(0, timeout)); },
         "Unable to read file!", "data size = 0", none},
        {"fileRead", false, [&](auto& e) { return resultOf(e.fileRead(1, timeout)); },
         "Unable to read file - no connection!", noLink, NO_CONNECTION},
        {"fileWrite, data first", false, [&](auto& e) { return resultOf(e.fileWrite({}, timeout)); },
         "Unable to write file!", "data size = 0", none},
        {"fileWrite long data", false, [&](auto& e) { return resultOf(e.fileWrite(oversized, timeout)); },
         "Unable to write file!", "data size: 256 max: 255", none},
        {"fileWrite", false, [&](auto& e) { return resultOf(e.fileWrite(four, timeout)); },
         "Unable to write file - no connection!", noLink, NO_CONNECTION},
        {"fileSeek", false, [&](auto& e) { return resultOf(e.fileSeek(-1, 0, timeout)); },
         "Unable to seek file - no connection!", noLink, NO_CONNECTION},
        {"fileTell", false, [&](auto& e) { return resultOf(e.fileTell(timeout)); },
         "Unable to tell file - no connection!", noLink, NO_CONNECTION},
        {"fileRemove, path first", false, [&](auto& e) { return resultOf(e.fileRemove({}, timeout)); },
         "Unable to remove file!", "empty path", none},
        {"fileRemove long path", true, [&](auto& e) { return resultOf(e.fileRemove(longPath, timeout)); },
         "Unable to remove file!", "path size: 256 max: 255", none},
        {"fileRemove", false, [&](auto& e) { return resultOf(e.fileRemove(path, timeout)); },
         "Unable to remove file - no connection!", noLink, NO_CONNECTION},
        {"fileMkdir, path first", false, [&](auto& e) { return resultOf(e.fileMkdir({}, timeout)); },
         "Unable to create directory!", "empty path", none},
        {"fileMkdir long path", true, [&](auto& e) { return resultOf(e.fileMkdir(longPath, timeout)); },
         "Unable to create directory!", "path size: 256 max: 255", none},
        {"fileMkdir", false, [&](auto& e) { return resultOf(e.fileMkdir(path, timeout)); },
         "Unable to create directory - no connection!", noLink, NO_CONNECTION},
        {"fileFsStat", false, [&](auto& e) { return resultOf(e.fileFsStat(timeout)); },
         "Unable to read filesystem statistics - no connection!", noLink, NO_CONNECTION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything is new for each row, so the zero counts below belong to this call alone.
        auto status = std::make_shared<Status>();
        ProtocolInterfaceTCSI engine(status);
        // Created even when it is not installed, so that the check for recorded calls works the
        // same way for all rows.
        auto link = std::make_shared<ScriptedDataLink>();
        if (c.withLink) {
            engine.setDataLinkInterface(link);
        }
        const auto result = c.call(engine);
        EXPECT_EQ(result.getGeneralErrorMessage(), c.general);
        EXPECT_EQ(result.getDetailErrorMessage(), c.detail);
        EXPECT_EQ(infoCode(result), c.info);
        // No call at all, not even a drop: a refused operation must not disturb the line.
        EXPECT_TRUE(link->getCalls().empty());
        const auto stats = status->getStatsCopy();
        EXPECT_EQ(stats.operationsCount, 0U);
        EXPECT_TRUE(stats.readErrors.getResults().empty() && stats.writeErrors.getResults().empty()
                    && stats.responseErrors.getResults().empty());
    }
}

// Names the statistics list in which a failed exchange has to appear; the other two must stay
// empty.
enum class List { WRITE, READ, RESPONSE };

// One row of the table of failed exchanges. The script is run after the request has been queued
// and adds what the link does next.
struct ExchangeFailure {
    const char* name;
    std::function<void(ScriptedDataLink&)> script;
    std::string general;
    std::string detail;
    std::uint32_t info;
    List list;
    // Whether the engine has to sleep until the timeout is over and then drop pending data. It
    // also selects the timeout the row runs with.
    bool waits;
};

TEST_F(Engine, ExchangeFailuresOfAMemoryRead) {
    const auto request = bytesOf(TCSIPacket::createReadRequest(1, 0xC, 4));
    const auto answer = okResponse(1, 0xC, {1, 2, 3, 4});
    // The first 8 of 12 bytes: the header and the first payload byte. Sent alone, it makes the
    // first read succeed and the second one for the remaining 4 bytes fail.
    const Bytes head(answer.begin(), answer.begin() + 8);
    auto badSum = answer;
    // Flips each bit of the checksum, so it is wrong whatever its value, while length, address and
    // payload stay valid.
    badSum.back() ^= 0xFF;
    const std::string read = "Read error!";

    // Only three rows do not wait. After a failed write there is no answer to expect, and an error
    // status or a wrong payload size comes in a complete frame with the right id and address, so
    // the stream is still in step. In the other rows bytes may still be under way. The
    // synchronization check looks at the upper half of the first byte, which is why 0x53 is
    // reported as 0x50. Of the answer cut after 10 bytes, 8 go to the head, so 2 of the remaining
    // 4 are received.
    const ExchangeFailure cases[] = {
        {"request write failed", [](auto& l) { l.failWrite(TRANSMISSION_FAILED, "line broken"); }, "Write error",
         "line broken", TRANSMISSION_FAILED, List::WRITE, false},
        {"head without any byte", [](auto& l) { l.noResponse(); }, read, "scripted: 0 of 8 bytes received", NO_RESPONSE,
         List::READ, true},
        {"other head failure", [](auto& l) { l.failRead(TRANSMISSION_FAILED, "framing"); }, read, "framing",
         TRANSMISSION_FAILED, List::READ, true},
        {"device gone", [](auto& l) { l.loseConnection(); }, read, "scripted: device gone", NO_CONNECTION, List::READ,
         true},
        {"head not a frame head", [](auto& l) { l.respond({0x53, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x04, 0x01, 0x02}); },
         read, "invalid synchronization value: 0x50 expected: 0xA0", TRANSMISSION_FAILED, List::RESPONSE, true},
        {"rest not received", [&](auto& l) { l.respond(head); }, read, "scripted: 0 of 4 bytes received", NO_RESPONSE,
         List::READ, true},
        {"rest cut short", [&](auto& l) { l.respond(Bytes(answer.begin(), answer.begin() + 10)); }, read,
         "scripted: 2 of 4 bytes received", TRANSMISSION_FAILED, List::READ, true},
        {"invalid frame", [&](auto& l) { l.respond(badSum); }, read,
         "invalid checksum: " + std::to_string(badSum.back()) + " calculated: " + std::to_string(answer.back()),
         TRANSMISSION_FAILED, List::RESPONSE, true},
        {"not a response", [&](auto& l) { l.respond(request); }, read,
         "invalid TCSI - invalid response status: 0x80 address: 0x0000000C", TRANSMISSION_FAILED, List::RESPONSE, true},
        {"another address", [](auto& l) { l.respond(okResponse(1, 0xD, {1, 2, 3, 4})); }, read,
         "invalid TCSI - response address: 0x0000000D expected: 0x0000000C", TRANSMISSION_FAILED, List::RESPONSE, true},
        {"late answer, then nothing", [](auto& l) { l.respond(okResponse(0, 0xC, {1, 2, 3, 4})); }, read,
         "scripted: 0 of 8 bytes received", NO_RESPONSE, List::READ, true},
        {"error status", [](auto& l) { l.respond(busyResponse(1, 0xC)); }, read,
         "TCSI response error code: 0x01 - CAMERA NOT READY address: 0x0000000C", DEVICE_IS_BUSY, List::RESPONSE,
         false},
        {"wrong payload size", [](auto& l) { l.respond(okResponse(1, 0xC, {1, 2, 3})); }, read,
         "TCSI response data size: 3 expected: 4 address: 0x0000000C", TRANSMISSION_FAILED, List::RESPONSE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh engine, so that every request carries packet id 1.
        status->resetStats();
        auto rowLink = std::make_shared<ScriptedDataLink>();
        // Reports into the status object of the fixture, which has just been reset, so the counts
        // below belong to this row.
        ProtocolInterfaceTCSI rowEngine(status);
        rowEngine.setDataLinkInterface(rowLink);
        // A failing write takes the place of the request.
        if (c.list != List::WRITE) {
            rowLink->expectRequest(request);
        }
        c.script(*rowLink);

        // A row that waits uses the short timeout to keep the test quick. The others get 5 s, so
        // an unwanted sleep would break the limit of half of that further down.
        const auto timeout = c.waits ? SHORT : LONG;
        std::array<std::uint8_t, 4> data{};
        const auto start = Clock::now();
        const auto result = rowEngine.readData(data, 0xC, timeout);
        const auto elapsed = Clock::now() - start;
        EXPECT_EQ(result.getGeneralErrorMessage(), c.general);
        EXPECT_EQ(result.getDetailErrorMessage(), c.detail);
        EXPECT_EQ(infoCode(result), c.info);

        const auto stats = status->getStatsCopy();
        // A failed exchange counts as an operation too, unlike a call refused before sending.
        EXPECT_EQ(stats.operationsCount, 1U);
        EXPECT_EQ(stats.writeErrors.getResults().size(), c.list == List::WRITE ? 1U : 0U);
        EXPECT_EQ(stats.readErrors.getResults().size(), c.list == List::READ ? 1U : 0U);
        EXPECT_EQ(stats.responseErrors.getResults().size(), c.list == List::RESPONSE ? 1U : 0U);

        const auto calls = rowLink->getCalls();
        if (c.waits) {
            ASSERT_EQ(rowLink->getDropCount(), 1U);
            // The drop has to be the last call. Dropping before the wait is over would let bytes
            // that arrive afterwards end up in the next exchange.
            EXPECT_EQ(calls.back().kind, Call::Kind::DROP);
            EXPECT_GE(calls.back().at - start, SHORT) << "dropped after sleeping to the end";
        } else {
            EXPECT_EQ(rowLink->getDropCount(), 0U);
            EXPECT_LT(elapsed, LONG / 2) << "returned at once";
        }
        EXPECT_EQ(rowLink->getPendingSteps(), 0U);
    }
}

// One row per operation: the request it must send, and the name that opens its error message and
// its log lines. Several operations share the name Write.
struct Operation {
    const char* name;
    TCSIPacket request;
    // The address the answer has to carry. It is 0 for most file operations, but fileOpen puts its
    // first argument here and fileSeek its offset, so -16 becomes 0xFFFFFFF0.
    std::uint32_t address;
    std::function<core::Result(ProtocolInterfaceTCSI&)> call;
};

// Every operation gets a well-formed answer with an error status. That failure does not wait, so
// all rows can use LONG without slowing the test.
TEST_F(Engine, ExchangeFailuresCarryTheOperationName) {
    setConnectionLogging(logging::severityLevel::INFO);
    LogCapture capture;
    const Bytes two{1, 2};
    const Bytes reg{0x10};
    const Bytes path{'p'};
    std::array<std::uint8_t, 2> target{};
    // All rows run on one engine, so the ids 1 to 15 follow the order of the table. A row put in
    // between shifts the ids of the rows after it, and a row added at the end would need id 0.
    const Operation operations[] = {
        {"Read", TCSIPacket::createReadRequest(1, 0x100, 2), 0x100,
         [&](auto& e) { return resultOf(e.readData(target, 0x100, LONG)); }},
        {"Write", TCSIPacket::createWriteRequest(2, 0x100, two), 0x100,
         [&](auto& e) { return resultOf(e.writeData(two, 0x100, LONG)); }},
        {"Bus read", TCSIPacket::createBusReadRequest(3, 0x50, reg, 2), 0x50,
         [&](auto& e) { return resultOf(e.readBus(0x50, reg, 2, LONG)); }},
        {"Write", TCSIPacket::createBusWriteRequest(4, 0x50, reg, two), 0x50,
         [&](auto& e) { return resultOf(e.writeBus(0x50, reg, two, LONG)); }},
        {"Write", TCSIPacket::createFlashBurstStartRequest(5, 0x10000, 64), 0x10000,
         [&](auto& e) { return resultOf(e.writeFlashBurstStart(0x10000, 64, LONG)); }},
        {"Write", TCSIPacket::createFlashBurstEndRequest(6, 0x10000), 0x10000,
         [&](auto& e) { return resultOf(e.writeFlashBurstEnd(0x10000, LONG)); }},
        {"File open", TCSIPacket::createFileOpenRequest(7, 0x21, path), 0x21,
         [&](auto& e) { return resultOf(e.fileOpen(0x21, path, LONG)); }},
        {"Write", TCSIPacket::createFileCloseRequest(8), 0, [&](auto& e) { return resultOf(e.fileClose(LONG)); }},
        {"File read", TCSIPacket::createFileReadRequest(9, 16), 0,
         [&](auto& e) { return resultOf(e.fileRead(16, LONG)); }},
        {"Write", TCSIPacket::createFileWriteRequest(10, two), 0,
         [&](auto& e) { return resultOf(e.fileWrite(two, LONG)); }},
        {"Write", TCSIPacket::createFileSeekRequest(11, -16, 2), 0xFFFFFFF0,
         [&](auto& e) { return resultOf(e.fileSeek(-16, 2, LONG)); }},
        {"File tell", TCSIPacket::createFileTellRequest(12), 0, [&](auto& e) { return resultOf(e.fileTell(LONG)); }},
        {"Write", TCSIPacket::createFileRemoveRequest(13, path), 0,
         [&](auto& e) { return resultOf(e.fileRemove(path, LONG)); }},
        {"Write", TCSIPacket::createFileMkdirRequest(14, path), 0,
         [&](auto& e) { return resultOf(e.fileMkdir(path, LONG)); }},
        {"File fs stat", TCSIPacket::createFileFsStatRequest(15), 0,
         [&](auto& e) { return resultOf(e.fileFsStat(LONG)); }},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.request.toString());
        link->expectRequest(bytesOf(operation.request));
        const auto answer = busyResponse(operation.request.getPacketId(), operation.address);
        link->respond(answer);
        const auto result = operation.call(engine);
        EXPECT_EQ(result.getGeneralErrorMessage(), std::string(operation.name) + " error!");
        EXPECT_EQ(result.getDetailErrorMessage(),
                  "TCSI response error code: 0x01 - CAMERA NOT READY address: "
                      + core::connection::AddressRange::addressToHexString(operation.address));
        EXPECT_EQ(infoCode(result), DEVICE_IS_BUSY);
        // Exactly two records per operation: the error status adds no warning, and the received
        // frame is logged although the operation fails.
        EXPECT_EQ(connectionLines(capture),
                  (std::vector<std::string>{
                      "INFO] " + std::string(operation.name) + " sending: " + operation.request.toString(),
                      "INFO] " + std::string(operation.name) + " received: " + TCSIPacket(answer).toString()}));
    }
    // The statistics are not reset between the rows, so each of them has added one entry.
    EXPECT_EQ(status->getStatsCopy().responseErrors.getResults().size(), std::size(operations));
}

TEST_F(Engine, OperationResults) {
    const Bytes reg{0x01, 0x02};
    link->expectRequest(bytesOf(TCSIPacket::createFileOpenRequest(1, 3, Bytes{'f'})));
    link->respond(okResponse(1, 3, {0x78, 0x56, 0x34, 0x12}));
    // Numbers in answers have their low byte first: 0x78 0x56 0x34 0x12 is 0x12345678.
    EXPECT_EQ(engine.fileOpen(3, Bytes{'f'}, LONG).getValue(), 0x12345678U);

    link->expectRequest(bytesOf(TCSIPacket::createFileTellRequest(2)));
    link->respond(okResponse(2, 0, {0x10, 0x00, 0x00, 0x80}));
    // The top bit is set, so the position has to be handled as unsigned; as a signed number it
    // would be negative.
    EXPECT_EQ(engine.fileTell(LONG).getValue(), 0x80000010U);

    link->expectRequest(bytesOf(TCSIPacket::createFileFsStatRequest(3)));
    link->respond(okResponse(3, 0, {0x00, 0x10, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04}));
    // The 8 payload bytes are two 32-bit numbers, 0x00 0x10 0x00 0x00 giving 0x1000 and 0x01 0x02
    // 0x03 0x04 giving 0x04030201.
    EXPECT_EQ(engine.fileFsStat(LONG).getValue(), std::pair(0x1000U, 0x04030201U));

    std::uint8_t id = 4;
    // fileRead takes the requested count as an upper limit: for 4 bytes asked, answers with 0, 2
    // and 4 bytes are all valid. A memory read, by contrast, fails on a size other than the
    // requested one.
    for (const auto& payload : {Bytes{}, Bytes{7, 8}, Bytes{1, 2, 3, 4}}) {
        link->expectRequest(bytesOf(TCSIPacket::createFileReadRequest(id, 4)));
        // The id is advanced only after the request and its answer have both used it.
        link->respond(okResponse(id++, 0, payload));
        EXPECT_EQ(engine.fileRead(4, LONG).getValue(), payload);
    }

    link->expectRequest(bytesOf(TCSIPacket::createBusReadRequest(7, 0x50, reg, 3)));
    link->respond(okResponse(7, 0x50, {9, 8, 7}));
    EXPECT_EQ(engine.readBus(0x50, reg, 3, LONG).getValue(), (Bytes{9, 8, 7}));

    // The seek answer echoes the offset as an unsigned address.
    scriptEmptyAnswer(TCSIPacket::createFileSeekRequest(8, -2, 0), 0xFFFFFFFE);
    EXPECT_TRUE(engine.fileSeek(-2, 0, LONG).isOk());
    // The same seek, answered with address 0 instead of the echoed offset, is rejected. This
    // failure waits, hence the short timeout.
    link->expectRequest(bytesOf(TCSIPacket::createFileSeekRequest(9, -2, 0)));
    link->respond(okResponse(9, 0));
    EXPECT_EQ(engine.fileSeek(-2, 0, SHORT).getDetailErrorMessage(),
              "invalid TCSI - response address: 0x00000000 expected: 0xFFFFFFFE");

    // More bytes than asked for are an error, 3 for a request of 2, while an empty answer is again
    // a success.
    for (const auto& [size, reply] : {std::pair{3, Bytes{1, 2, 3}}, std::pair{0, Bytes{}}}) {
        const auto readId = static_cast<std::uint8_t>(size == 3 ? 10 : 11);
        link->expectRequest(bytesOf(TCSIPacket::createFileReadRequest(readId, 2)));
        link->respond(okResponse(readId, 0, reply));
        const auto result = engine.fileRead(2, LONG);
        EXPECT_EQ(result.isOk(), size == 0) << size;
    }
}

// Follows the count of reads in a row that got no byte at all. The third one marks the connection
// as lost. The log line shows the count, so each later step can tell whether the step before it
// left the count alone or reset it.
TEST_F(Engine, StraightNoResponsesMarkTheConnectionLost) {
    setConnectionLogging(logging::severityLevel::WARNING);
    LogCapture capture;
    std::uint8_t id = 0;
    std::array<std::uint8_t, 1> data{};
    // Sends one read with the next id and lets the script decide the reaction. The id is raised
    // before the script runs, because the scripts capture it by reference to build a matching
    // answer. It is not wrapped here: the 15 calls of this test stay below 16, where the engine
    // goes back to 0.
    const auto readWith = [&](const std::function<void()>& script) {
        ++id;
        link->expectRequest(bytesOf(TCSIPacket::createReadRequest(id, 0, 1)));
        script();
        return engine.readData(data, 0, SHORT);
    };
    const auto noAnswer = [&] { link->noResponse(); };
    const auto answer = [&] { link->respond(okResponse(id, 0, {1})); };
    // Compares the complete output since the last check, so a second warning would fail the test
    // as well.
    const auto expectLog = [&](const std::string& line) {
        EXPECT_EQ(connectionLines(capture), std::vector<std::string>{"WARNING] " + line});
    };

    const auto first = readWith(noAnswer);
    // The scripted link's info is a fresh object: the engine compares codes.
    EXPECT_NE(first.getSpecificInfo(), &core::connection::INFO_NO_RESPONSE);
    EXPECT_EQ(infoCode(first), NO_RESPONSE);
    expectLog("Straight no responses: 1x");
    readWith(noAnswer);
    expectLog("Straight no responses: 2x");
    EXPECT_FALSE(engine.isConnectionLost());
    readWith(noAnswer);
    // Three in a row is the limit: the text of the record changes and the flag is set with this
    // read, not with the next one.
    expectLog("Straight no responses: 3x - connection lost");
    EXPECT_TRUE(engine.isConnectionLost());
    readWith(noAnswer);
    expectLog("Straight no responses: 4x - connection lost");

    // Other read failures leave the count; a head of 8 bytes, even an invalid one, resets it.
    readWith([&] { link->failRead(TRANSMISSION_FAILED); });
    EXPECT_TRUE(connectionLines(capture).empty());
    // The failure in between was of another kind, so the count goes on from 4 to 5 instead of
    // starting again.
    readWith(noAnswer);
    expectLog("Straight no responses: 5x - connection lost");
    readWith([&] { link->respond(Bytes(8, 0x00)); });
    // Throws away what the invalid head has logged, so that the next comparison sees only its own
    // record.
    capture.takeLines();
    readWith(noAnswer);
    expectLog("Straight no responses: 1x");
    // Nor does a missing rest count.
    readWith([&] {
        const auto whole = okResponse(id, 0, {1});
        link->respond(Bytes(whole.begin(), whole.begin() + 8));
    });
    readWith(noAnswer);
    expectLog("Straight no responses: 1x");

    // Success keeps the flag; installing a link clears count and flag.
    EXPECT_TRUE(readWith(answer).isOk());
    // One good answer resets the count but does not take back the lost state; only
    // setDataLinkInterface does that in this test.
    EXPECT_TRUE(engine.isConnectionLost());
    // Installing the link that is already in use is enough; it does not have to be another one.
    engine.setDataLinkInterface(link);
    EXPECT_FALSE(engine.isConnectionLost());
    readWith(noAnswer);
    expectLog("Straight no responses: 1x");
    readWith(noAnswer);
    readWith(noAnswer);
    EXPECT_TRUE(engine.isConnectionLost());
    // Removing the link clears the state in the same way, so no lost connection is reported while
    // there is none.
    engine.setDataLinkInterface(nullptr);
    EXPECT_FALSE(engine.isConnectionLost());
    engine.setDataLinkInterface(link);
    capture.takeLines();
    readWith(noAnswer);
    // The count stood at 3 before the link was removed and starts from 1 again, so it was cleared
    // together with the flag.
    expectLog("Straight no responses: 1x");
    // Sets the flag directly; the count before it is just 1, so the limit of three plays no part
    // here.
    engine.markConnectionLost();
    EXPECT_TRUE(engine.isConnectionLost());
}

TEST_F(Engine, MaxDataSizeFollowsTheLinkFrameSize) {
    ProtocolInterfaceTCSI bare(status);
    EXPECT_EQ(bare.getMaxDataSize(), 0U);
    // The payload is the frame size less the 8 bytes of header and checksum: 100 gives 92 and 263
    // gives 255. The one-byte length field caps it at 255 for larger frames. For frames below 8
    // bytes the result must be 0 and not a number wrapped below zero.
    const std::pair<std::uint64_t, std::uint32_t> cases[] = {
        {0, 0}, {7, 0}, {8, 0}, {9, 1}, {100, 92}, {262, 254}, {263, 255}, {1000, 255}, {ScriptedDataLink::NO_LIMIT, 255}};
    for (const auto& [frame, payload] : cases) {
        link->setMaxDataSize(frame);
        EXPECT_EQ(engine.getMaxDataSize(), payload) << frame;
    }
}

TEST_F(Engine, BusAndSpanLimits) {
    const Bytes reg253(253, 0x11);
    const Bytes reg254(254, 0x22);
    // A 253-byte register address needs the full 255-byte payload.
    link->expectRequest(bytesOf(TCSIPacket::createBusReadRequest(1, 0x50, reg253, 1)));
    link->respond(okResponse(1, 0x50, {7}));
    EXPECT_TRUE(engine.readBus(0x50, reg253, 1, LONG).isOk());
    // A frame of 262 bytes leaves 254 for the payload, one less than the 253 + 2 bytes of this
    // request.
    link->setMaxDataSize(262);
    EXPECT_EQ(engine.readBus(0x50, reg253, 1, LONG).getDetailErrorMessage(),
              "request or response exceeds maximum packet data size");
    // Leaves 10 payload bytes. A register address of 9 needs 9 + 2 = 11 in the request. A register
    // address of 1 fits, but the 11 bytes it asks for do not fit the answer. The bus write needs 5
    // + 5 + 1 = 11.
    link->setMaxDataSize(8 + 10);
    EXPECT_EQ(engine.readBus(0x50, Bytes(9, 0), 1, LONG).getDetailErrorMessage(),
              "request or response exceeds maximum packet data size");
    EXPECT_EQ(engine.readBus(0x50, Bytes(1, 0), 11, LONG).getDetailErrorMessage(),
              "request or response exceeds maximum packet data size");
    EXPECT_EQ(engine.writeBus(0x50, Bytes(5, 0), Bytes(5, 0), LONG).getDetailErrorMessage(),
              "request exceeds maximum packet data size");
    link->setMaxDataSize(ScriptedDataLink::NO_LIMIT);
    // The id is 2 although several calls came in between: a call refused because of its size uses
    // up no packet id.
    scriptEmptyAnswer(TCSIPacket::createBusWriteRequest(2, 0x50, reg254, {}), 0x50);
    EXPECT_TRUE(engine.writeBus(0x50, reg254, {}, LONG).isOk());
    // 253 + 2 + 1 = 256 is one byte above the payload limit, even with a link that sets no limit
    // itself.
    EXPECT_EQ(engine.writeBus(0x50, reg253, Bytes(2, 0), LONG).getDetailErrorMessage(),
              "register address and data exceed TCSI payload size");

    // 255 bytes fit the count and length bytes.
    std::array<std::uint8_t, 255> data{};
    // Differs from the answer, so the check of the last byte proves that the read filled the
    // buffer up to its end.
    data.fill(0x5A);
    link->expectRequest(bytesOf(TCSIPacket::createReadRequest(3, 0x1000, 255)));
    link->respond(okResponse(3, 0x1000, Bytes(255, 0xA5)));
    EXPECT_TRUE(engine.readData(data, 0x1000, LONG).isOk());
    EXPECT_EQ(data.back(), 0xA5);
    scriptEmptyAnswer(TCSIPacket::createWriteRequest(4, 0x1000, data), 0x1000);
    EXPECT_TRUE(engine.writeData(data, 0x1000, LONG).isOk());
    // The two reads and two writes that were sent; the refused calls do not count.
    EXPECT_EQ(status->getStatsCopy().operationsCount, 4U);
}

// Covers four exchanges: a good one, a head that is no frame, a head without its rest, and a
// complete frame from the wrong address. The last three wait out their timeout and therefore use
// SHORT.
TEST_F(Engine, LogRecordsOfReceiving) {
    setConnectionLogging(logging::severityLevel::DEBUG);
    LogCapture capture;
    std::array<std::uint8_t, 2> data{};
    const auto request = TCSIPacket::createReadRequest(1, 0x20, 2);
    const auto answer = okResponse(1, 0x20, {4, 5});
    link->expectRequest(bytesOf(request));
    link->respond(answer);
    EXPECT_TRUE(engine.readData(data, 0x20, LONG).isOk());
    EXPECT_EQ(connectionLines(capture),
              (std::vector<std::string>{"INFO] Read sending: " + request.toString(),
                                        "INFO] Read received: " + TCSIPacket(answer).toString()}));

    // Eight bytes satisfy the first read, but they do not form a valid head. What was received is
    // then logged once, as a warning instead of an INFO record.
    const Bytes garbage{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    const auto second = TCSIPacket::createReadRequest(2, 0x20, 2);
    link->expectRequest(bytesOf(second));
    link->respond(garbage);
    (void)engine.readData(data, 0x20, SHORT);
    EXPECT_EQ(connectionLines(capture),
              (std::vector<std::string>{"INFO] Read sending: " + second.toString(),
                                        "WARNING] Read received: " + TCSIPacket(garbage).toString()
                                            + " (expectedDataSize NOK)"}));

    const auto third = TCSIPacket::createReadRequest(3, 0x20, 2);
    // Taken from the first answer, so it has id 1 while the request has id 3. The rest never
    // arrives, and the log shows just the 8 bytes received, without a warning about the id.
    const auto head = Bytes(answer.begin(), answer.begin() + 8);
    link->expectRequest(bytesOf(third));
    link->respond(head);
    (void)engine.readData(data, 0x20, SHORT);
    EXPECT_EQ(connectionLines(capture),
              (std::vector<std::string>{"INFO] Read sending: " + third.toString(),
                                        "INFO] Read received: " + TCSIPacket(head).toString()}));

    const auto fourth = TCSIPacket::createReadRequest(4, 0x20, 2);
    // Id and size are right and only the address differs. The frame is logged as received first,
    // and the warning then adds what was expected.
    const auto stray = okResponse(4, 0x30, {4, 5});
    link->expectRequest(bytesOf(fourth));
    link->respond(stray);
    (void)engine.readData(data, 0x20, SHORT);
    EXPECT_EQ(connectionLines(capture),
              (std::vector<std::string>{
                  "INFO] Read sending: " + fourth.toString(), "INFO] Read received: " + TCSIPacket(stray).toString(),
                  "WARNING] Invalid response: " + TCSIPacket(stray).toString()
                      + " (expected packetId: 4 address: 0x00000020 dataSize: 2)"}));
}

TEST_F(Engine, DropPendingDataSleepsThenDrops) {
    // Queued without a request, as data left over on the line. The drop has to use it up, or
    // TearDown would find a pending step.
    link->respond({1, 2, 3});
    const auto start = Clock::now();
    engine.dropPendingData(10ms);
    // The drop is the first and only call, and its time stamp shows that the sleep came before it.
    // The other way round, data arriving during the sleep would stay on the line.
    EXPECT_GE(link->getCalls().at(0).at - start, 10ms);
    EXPECT_EQ(link->getDropCount(), 1U);

    ProtocolInterfaceTCSI bare(status);
    // Without a link there is nothing to drop, and the call must simply return.
    bare.dropPendingData(1ms);
}

// Two threads share one engine. The first exchange fails without an answer, and the lock has to
// cover its sleep and drop as well; otherwise the drop could throw away the answer to the second
// request.
TEST_F(Engine, ExchangesHoldTheLockThroughFailureHandling) {
    std::array<std::uint8_t, 1> data{};
    link->expectRequest(bytesOf(TCSIPacket::createReadRequest(1, 0, 1)));
    link->noResponse();
    link->expectRequest(bytesOf(TCSIPacket::createReadRequest(2, 0, 1)));
    link->respond(okResponse(2, 0, {1}));

    // The 100 ms keep the first exchange in its failure handling long enough for the second call
    // to arrive meanwhile.
    std::thread failing([&] { (void)engine.readData(data, 0, 100ms); });
    // Waits until the first request is out. Without this the main thread might send first, and the
    // scripted ids and answers would go to the wrong calls.
    while (link->getWrites().empty()) {
        std::this_thread::yield();
    }
    // A buffer of its own, as the other thread may still be using data.
    std::array<std::uint8_t, 1> other{};
    EXPECT_TRUE(engine.readData(other, 0, LONG).isOk());
    // Joined before the calls are read, and before the locals the thread refers to go out of
    // scope.
    failing.join();

    const auto calls = link->getCalls();
    std::vector<Call::Kind> kinds;
    for (const auto& call : calls) {
        kinds.push_back(call.kind);
    }
    // The second request went out only after the first exchange had slept and dropped.
    EXPECT_EQ(kinds, (std::vector{Call::Kind::WRITE, Call::Kind::READ, Call::Kind::DROP, Call::Kind::WRITE,
                                  Call::Kind::READ, Call::Kind::READ}));
}

} // namespace
