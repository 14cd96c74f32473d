/*
 * Checks TCSIPacket from both sides: the bytes its builders produce, and the verdicts and messages
 * its checks give on hand-written frames. The tests are tables walked by a loop, where each row
 * holds an input and the expected bytes or error text. Helpers build frames with their own sum, so
 * a mistake in the tested checksum code cannot hide itself. Frame checks, response checks and
 * request checks build on one another, so many rows break two rules at once to fix which one is
 * reported first. The tests share no mutable state and can run in any order.
 */
#include "connection/resultdeviceinfo.h"
#include "connection/tcsipacket.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZAST_UNITY_ID {

using core::connection::TCSIPacket;
using Bytes = std::vector<std::uint8_t>;
using Status = TCSIPacket::Status;

// Info code expected whenever a frame, response or head check fails on the packet itself. An error
// status in a well-formed answer brings its own code instead, and failed request checks bring
// none.
constexpr std::uint32_t TRANSMISSION_FAILED = 2;

// The frame with its 8-bit sum appended (written here, independent of the code under test).
Bytes seal(Bytes bytes) {
    // Eight bits wide on purpose: the sum is kept modulo 256. For A1 80 0C 00 00 00 01 04 the full
    // sum is 0x132, so 0x32 is appended.
    std::uint8_t sum = 0;
    for (const auto byte : bytes) {
        // The addition is done in int, so the cast back is what drops the carry.
        sum = static_cast<std::uint8_t>(sum + byte);
    }
    // The argument was taken by value, so appending here leaves the caller's bytes as they were.
    bytes.push_back(sum);
    return bytes;
}

// Copies the characters alone, without a terminating zero, which is how paths are expected in the
// payload.
Bytes text(const std::string& value) {
    return Bytes(value.begin(), value.end());
}

// A valid frame of the given command or status at address 0x0000000C with this payload.
Bytes frameWith(std::uint8_t command, const Bytes& payload) {
    // The cast keeps the low eight bits of the size, and without it the braces would reject the
    // narrowing. The frame is therefore only valid for payloads of up to 255 bytes; longer ones
    // would get a wrong count byte.
    Bytes bytes{0xA1, command, 0x0C, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(payload.size())};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    // Sealing comes last because the sum covers the payload as well as the head.
    return seal(bytes);
}

// What a check should answer. An empty general message stands for success, so a
// default-constructed value means "valid" and the other two fields then play no part.
struct Expected {
    std::string general;
    std::string detail;
    // Left empty when the error must carry no specific info at all.
    std::optional<std::uint32_t> infoCode;
};

// Compares a result with the expectation, with the context naming the table row in a failure
// report. Success returns early, so callers may pass a code such as TRANSMISSION_FAILED for valid
// rows too without it being compared.
void expectResult(const core::Result& result, const Expected& expected, const std::string& context) {
    SCOPED_TRACE(context);
    if (expected.general.empty()) {
        EXPECT_TRUE(result.isOk()) << result.getGeneralErrorMessage() << ": " << result.getDetailErrorMessage();
        return;
    }
    EXPECT_EQ(result.getGeneralErrorMessage(), expected.general);
    EXPECT_EQ(result.getDetailErrorMessage(), expected.detail);
    EXPECT_EQ(core::connection::getDeviceInfoCode(result.getSpecificInfo()), expected.infoCode);
    // An empty code could match an info object for which no code is found, so the pointer itself
    // must be null as well.
    if (!expected.infoCode) {
        EXPECT_EQ(result.getSpecificInfo(), nullptr);
    }
}

// Compares each builder with a complete literal frame, checksum included, and then runs the same
// packet through validate(), so building and checking must agree.
TEST(TCSIPacket, BuildersWriteTheFrameLayout) {
    const Bytes path{'a', 'b'};
    const Bytes registerAddress{0x10, 0x20};
    struct Case {
        const char* name;
        TCSIPacket packet;
        Bytes expected;
    };
    // Byte order differs by field. The address goes out least significant byte first, so
    // 0x12345678 becomes 78 56 34 12, while the flash burst count in the payload goes most
    // significant byte first, so 65536 becomes 00 01 00 00. File seek puts its offset in the
    // address field, where -2 is FE FF FF FF. The packet id fills only the low four bits of the
    // first byte, so 15 gives 0xAF and 16 starts again at 0xA0.
    const Case cases[] = {
        {"read", TCSIPacket::createReadRequest(1, 0xC, 4), {0xA1, 0x80, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x04, 0x32}},
        {"write", TCSIPacket::createWriteRequest(3, 0x12345678, Bytes{1, 2}),
         {0xA3, 0x81, 0x78, 0x56, 0x34, 0x12, 0x02, 0x01, 0x02, 0x3D}},
        {"flash burst start", TCSIPacket::createFlashBurstStartRequest(2, 0x10000, 65536),
         {0xA2, 0x82, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x2A}},
        {"flash burst start, count most significant byte first",
         TCSIPacket::createFlashBurstStartRequest(3, 0x20000, 0x12345678),
         {0xA3, 0x82, 0x00, 0x00, 0x02, 0x00, 0x04, 0x12, 0x34, 0x56, 0x78, 0x3F}},
        {"flash burst end", TCSIPacket::createFlashBurstEndRequest(4, 0x10000),
         {0xA4, 0x83, 0x00, 0x00, 0x01, 0x00, 0x00, 0x28}},
        {"file open, mode in the address", TCSIPacket::createFileOpenRequest(5, 0x0201, path),
         {0xA5, 0x90, 0x01, 0x02, 0x00, 0x00, 0x02, 0x61, 0x62, 0xFD}},
        {"file close", TCSIPacket::createFileCloseRequest(6), {0xA6, 0x91, 0x00, 0x00, 0x00, 0x00, 0x00, 0x37}},
        {"file read", TCSIPacket::createFileReadRequest(7, 200),
         {0xA7, 0x92, 0x00, 0x00, 0x00, 0x00, 0x01, 0xC8, 0x02}},
        {"file write", TCSIPacket::createFileWriteRequest(8, Bytes{0xAA}),
         {0xA8, 0x93, 0x00, 0x00, 0x00, 0x00, 0x01, 0xAA, 0xE6}},
        {"file seek, offset in two's complement", TCSIPacket::createFileSeekRequest(9, -2, 1),
         {0xA9, 0x94, 0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0x01, 0x3A}},
        {"file tell", TCSIPacket::createFileTellRequest(10), {0xAA, 0x95, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F}},
        {"file remove", TCSIPacket::createFileRemoveRequest(11, text("x")),
         {0xAB, 0x96, 0x00, 0x00, 0x00, 0x00, 0x01, 0x78, 0xBA}},
        {"file mkdir", TCSIPacket::createFileMkdirRequest(12, text("d")),
         {0xAC, 0x97, 0x00, 0x00, 0x00, 0x00, 0x01, 0x64, 0xA8}},
        {"file fs stat", TCSIPacket::createFileFsStatRequest(13), {0xAD, 0x98, 0x00, 0x00, 0x00, 0x00, 0x00, 0x45}},
        {"bus write, k first", TCSIPacket::createBusWriteRequest(14, 0x50, registerAddress, Bytes{0x33}),
         {0xAE, 0xA0, 0x50, 0x00, 0x00, 0x00, 0x04, 0x02, 0x10, 0x20, 0x33, 0x07}},
        {"bus read, k first, count last", TCSIPacket::createBusReadRequest(15, 0x51, Bytes{0x07}, 2),
         {0xAF, 0xA1, 0x51, 0x00, 0x00, 0x00, 0x03, 0x01, 0x07, 0x02, 0xAE}},
        {"ok response", TCSIPacket::createOkResponse(1, 0xC, Bytes{0x78, 0x56, 0x34, 0x12}),
         {0xA1, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x04, 0x78, 0x56, 0x34, 0x12, 0xC5}},
        {"error response", TCSIPacket::createErrorResponse(0, 0x10, Status::CAMERA_NOT_READY),
         {0xA0, 0x01, 0x10, 0x00, 0x00, 0x00, 0x00, 0xB1}},
        {"error response with OK", TCSIPacket::createErrorResponse(1, 0, Status::OK),
         {0xA1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA1}},
        {"packet id 16 wraps", TCSIPacket::createReadRequest(16, 0, 1),
         {0xA0, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x22}},
        {"packet id 15", TCSIPacket::createReadRequest(15, 0, 1),
         {0xAF, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x31}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.packet.getPacketData(), c.expected) << c.name;
        EXPECT_TRUE(c.packet.validate().isOk()) << c.name;
    }
}

// The count field is one byte, so 256 payload bytes are written in full but counted as 0. The
// builder does not refuse this; validate() is what reports the mismatch.
TEST(TCSIPacket, OversizedPayloadKeepsTheLowLengthBitsAndFailsValidation) {
    const Bytes payload(256, 0x01);
    const auto packet = TCSIPacket::createWriteRequest(1, 0, payload);
    // 7 head bytes, 256 payload bytes and 1 checksum byte.
    ASSERT_EQ(packet.getPacketData().size(), 264U);
    EXPECT_EQ(packet.getPacketData()[6], 0x00);
    expectResult(packet.validate(),
                 {"Invalid packet!", "invalid count value: 0 current data size: 256", TRANSMISSION_FAILED}, "256");

    // 255 is the largest payload the count byte can express, giving 7 + 255 + 1 = 263 bytes.
    const auto largest = TCSIPacket::createWriteRequest(1, 0, Bytes(255, 0xFF));
    EXPECT_EQ(largest.getPacketData().size(), 263U);
    EXPECT_TRUE(largest.validate().isOk());
}

// Tries all 256 byte values, so a command or status accepted by accident shows up as well as one
// that is missing.
TEST(TCSIPacket, CommandsAndStatusesOverEveryByte) {
    const std::set<unsigned> commands{0x80, 0x81, 0x82, 0x83, 0x90, 0x91, 0x92, 0x93,
                                      0x94, 0x95, 0x96, 0x97, 0x98, 0xA0, 0xA1};
    // The counter is wider than a byte because a std::uint8_t would wrap from 255 to 0 and the
    // loop would not end.
    for (unsigned value = 0; value < 256; ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        const bool command = commands.contains(value);
        // Statuses fill 0 to 11 without a gap, whereas the commands have gaps, such as 0x84 to
        // 0x8F, and need the set above.
        const bool status = value <= 11;
        EXPECT_EQ(TCSIPacket::isRequestCommand(byte), command) << value;
        EXPECT_EQ(TCSIPacket::STATUS_TO_STRING.contains(static_cast<Status>(byte)), status) << value;
        // Offset 1 of any frame accepts exactly these.
        EXPECT_EQ(TCSIPacket(frameWith(byte, {})).validate().isOk(), command || status) << value;
        if (value > 11) {
            EXPECT_EQ(TCSIPacket::getInfo(static_cast<Status>(byte)), nullptr) << value;
        }
    }
}

// Ties each status to its text and info code, first in the lookup tables and then in the message
// of a real error answer.
TEST(TCSIPacket, StatusTextsAndInfos) {
    struct Case {
        Status status;
        const char* text;
        // Empty for OK alone, the one status that is not an error.
        std::optional<std::uint32_t> infoCode;
    };
    const Case cases[] = {
        {Status::OK, "OK", std::nullopt},
        {Status::CAMERA_NOT_READY, "CAMERA NOT READY", 3},
        {Status::UNKNOWN_COMMAND, "UNKNOWN COMMAND", 2},
        {Status::WRONG_CHECKSUM, "WRONG CHECKSUM", 2},
        {Status::WRONG_ADDRESS, "WRONG ADDRESS", 4},
        {Status::WRONG_ARGUMENT_COUNT, "WRONG ARGUMENT COUNT", 2},
        {Status::FLASH_BURST_ERROR, "FLASH BURST ERROR", 2},
        {Status::OPERATION_UNAVAILABLE, "OPERATION_UNAVAILABLE", 6},
        {Status::INCORRECT_VALUE, "INCORRECT VALUE", 5},
        {Status::BUS_ERROR, "BUS ERROR", 6},
        {Status::FILE_ERROR, "FILE ERROR", 6},
        {Status::FILE_NOT_OPEN, "FILE NOT OPEN", 6},
    };
    // Equal sizes together with the lookups below mean that a status added to the map fails here
    // until it gets a row.
    EXPECT_EQ(TCSIPacket::STATUS_TO_STRING.size(), std::size(cases));
    for (const auto& c : cases) {
        const auto value = static_cast<unsigned>(c.status);
        EXPECT_EQ(TCSIPacket::STATUS_TO_STRING.at(c.status), c.text) << value;
        EXPECT_EQ(core::connection::getDeviceInfoCode(TCSIPacket::getInfo(c.status)), c.infoCode) << value;
        // OK has to leave the loop here: an error response built with OK is an ordinary OK
        // response, so the checks below would find no error message.
        if (!c.infoCode) {
            EXPECT_EQ(TCSIPacket::getInfo(c.status), nullptr);
            continue;
        }
        // An error answer carries the status's info.
        const auto answer = TCSIPacket::createErrorResponse(1, 0x10, c.status);
        // The address matches and no payload is expected, so the status is the only thing left to
        // fail. Status 4, for example, must read "TCSI response error code: 0x04 - WRONG ADDRESS
        // address: 0x00000010".
        const auto result = answer.validateAsOkResponse(0x10, 0);
        EXPECT_EQ(result.getDetailErrorMessage(),
                  "TCSI response error code: " + TCSIPacket::valueToHexString(static_cast<std::uint8_t>(value))
                      + " - " + c.text + " address: 0x00000010");
        EXPECT_EQ(result.getSpecificInfo(), TCSIPacket::getInfo(c.status));
    }
}

// Fixes the order of the frame checks: size, synchronization, command or status, count, checksum.
// The rows named "before" break two rules, and the earlier one must be reported.
TEST(TCSIPacket, Validate) {
    const std::string general = "Invalid packet!";
    struct Case {
        const char* name;
        Bytes frame;
        std::string detail; // empty: valid
    };
    // Rows aimed at an early check are sealed, so a bad checksum cannot be the cause. The
    // synchronization message shows the high four bits only, so 0x53 is reported as 0x50. Count
    // and checksum values are printed in decimal: a stored 0x33 against a computed 0x32 reads 51
    // and 50. The shortest possible frame is 8 bytes, which is why 7 bytes fail on size.
    const Case cases[] = {
        {"read request", {0xA1, 0x80, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x04, 0x32}, ""},
        {"empty frame", {}, "invalid size: 0"},
        {"7 bytes", {0xA1, 0x80, 0x0C, 0x00, 0x00, 0x00, 0x01}, "invalid size: 7"},
        {"synchronization", seal({0x53, 0x80, 0x0C, 0x00, 0x00, 0x00, 0x00}),
         "invalid synchronization value: 0x50 expected: 0xA0"},
        {"synchronization before command", seal({0x01, 0x84, 0x0C, 0x00, 0x00, 0x00, 0x00}),
         "invalid synchronization value: 0x00 expected: 0xA0"},
        {"no command", seal({0xA1, 0x84, 0x0C, 0x00, 0x00, 0x00, 0x00}), "invalid command/status: 0x84"},
        {"unknown status", seal({0xA1, 0x0C, 0x0C, 0x00, 0x00, 0x00, 0x00}), "invalid command/status: 0x0C"},
        {"command before count", seal({0xA1, 0x99, 0x0C, 0x00, 0x00, 0x00, 0x05}), "invalid command/status: 0x99"},
        {"count", seal({0xA1, 0x81, 0x0C, 0x00, 0x00, 0x00, 0x03, 0x01, 0x02}),
         "invalid count value: 3 current data size: 2"},
        {"count before checksum", {0xA1, 0x81, 0x0C, 0x00, 0x00, 0x00, 0x03, 0x01, 0x02, 0x00},
         "invalid count value: 3 current data size: 2"},
        {"checksum", {0xA1, 0x80, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x04, 0x33}, "invalid checksum: 51 calculated: 50"},
        {"checksum in decimal", {0xAF, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xFF, 0x00},
         "invalid checksum: 0 calculated: 44"},
    };
    for (const auto& c : cases) {
        // A row without a detail expects success, so its general message must be passed as empty.
        expectResult(TCSIPacket(c.frame).validate(),
                     {c.detail.empty() ? "" : general, c.detail, TRANSMISSION_FAILED}, c.name);
    }
}

// Adds two checks to those of validate(): the byte at offset 1 must be a status, and the address
// must be the expected one, in that order. A frame that is already invalid keeps the detail of
// validate() but gets the general message of the response check.
TEST(TCSIPacket, ValidateAsResponse) {
    const std::string general = "Response error!";
    struct Case {
        const char* name;
        Bytes frame;
        std::uint32_t expectedAddress;
        std::string detail;
    };
    // An error status such as 0x0B passes, since this check asks whether the frame is an answer
    // and not whether the answer is good. In the row "status before address" both are wrong, and
    // the status is reported.
    const Case cases[] = {
        {"ok response", TCSIPacket(frameWith(0x00, {1})).getPacketData(), 0xC, ""},
        {"error status is a response", frameWith(0x0B, {}), 0xC, ""},
        {"invalid frame", {0xA1, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00}, 0xC, "invalid checksum: 0 calculated: 173"},
        {"request command", frameWith(0x80, {4}), 0xC,
         "invalid TCSI - invalid response status: 0x80 address: 0x0000000C"},
        {"status before address", frameWith(0xA1, {}), 0x10,
         "invalid TCSI - invalid response status: 0xA1 address: 0x0000000C"},
        {"address", frameWith(0x00, {}), 0x10, "invalid TCSI - response address: 0x0000000C expected: 0x00000010"},
    };
    for (const auto& c : cases) {
        expectResult(TCSIPacket(c.frame).validateAsResponse(c.expectedAddress),
                     {c.detail.empty() ? "" : general, c.detail, TRANSMISSION_FAILED}, c.name);
    }
}

// Runs one packet through both size rules. They differ only for payloads below the given size: 3
// of 4 bytes fail the exact check and pass the other, and 5 of 4 fail both, with "expected max" in
// the second message.
TEST(TCSIPacket, ValidateAsOkResponseExactAndAtMost) {
    const std::string general = "Response error!";
    const Bytes three{1, 2, 3};
    struct Case {
        const char* name;
        Bytes frame;
        std::uint32_t address;
        std::uint8_t size;
        // Empty braces in this field and the next mean that the check succeeds.
        Expected exact;
        Expected atMost;
    };
    // The last rows fix the order before the size is looked at: valid frame, address, then error
    // status. An error answer with 1 byte where 4 are expected reports its status and not its
    // size, and it carries the info code of that status.
    const Case cases[] = {
        {"4 of 4", frameWith(0x00, {1, 2, 3, 4}), 0xC, 4, {}, {}},
        {"3 of 4", frameWith(0x00, three), 0xC, 4,
         {general, "TCSI response data size: 3 expected: 4 address: 0x0000000C", TRANSMISSION_FAILED},
         {}},
        {"0 of 4", frameWith(0x00, {}), 0xC, 4,
         {general, "TCSI response data size: 0 expected: 4 address: 0x0000000C", TRANSMISSION_FAILED},
         {}},
        {"5 of 4", frameWith(0x00, {1, 2, 3, 4, 5}), 0xC, 4,
         {general, "TCSI response data size: 5 expected: 4 address: 0x0000000C", TRANSMISSION_FAILED},
         {general, "TCSI response data size: 5 expected max: 4 address: 0x0000000C", TRANSMISSION_FAILED}},
        {"error status before size", seal({0xA1, 0x01, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00}), 0x10, 4,
         {general, "TCSI response error code: 0x01 - CAMERA NOT READY address: 0x00000010", 3},
         {general, "TCSI response error code: 0x01 - CAMERA NOT READY address: 0x00000010", 3}},
        {"address before status", seal({0xA1, 0x01, 0x10, 0x00, 0x00, 0x00, 0x00}), 0xC, 0,
         {general, "invalid TCSI - response address: 0x00000010 expected: 0x0000000C", TRANSMISSION_FAILED},
         {general, "invalid TCSI - response address: 0x00000010 expected: 0x0000000C", TRANSMISSION_FAILED}},
        {"invalid frame", {0xA1, 0x00}, 0xC, 0, {general, "invalid size: 2", TRANSMISSION_FAILED},
         {general, "invalid size: 2", TRANSMISSION_FAILED}},
    };
    for (const auto& c : cases) {
        const TCSIPacket packet(c.frame);
        expectResult(packet.validateAsOkResponse(c.address, c.size), c.exact, std::string(c.name) + " exact");
        expectResult(packet.validateAsOkResponseAtMost(c.address, c.size), c.atMost, std::string(c.name) + " at most");
    }
}

// Checks the payload size each command allows. Failures here carry no info code, not even when the
// frame itself is invalid, unlike the response checks.
TEST(TCSIPacket, ValidateAsRequest) {
    const std::string general = "Request error!";
    // Builds the common message; the address is fixed because frameWith puts 0x0C into each frame.
    const auto detail = [](const char* kind, unsigned size) {
        return "invalid TCSI - invalid " + std::string(kind) + " request data size: " + std::to_string(size)
             + " address: 0x0000000C";
    };
    struct Case {
        std::uint8_t command;
        Bytes payload;
        std::string detail;
    };
    // Bus payloads start with k, the number of register address bytes that follow. A bus write
    // needs at least 1 + k bytes, so {2, 0x10, 0x20} passes without data and {3, 0x10, 0x20} is
    // one byte short. A bus read needs exactly k + 2, the last being the count, so k = 1 takes 3
    // bytes and both 2 and 4 are refused.
    const Case cases[] = {
        {0x80, {4}, ""},
        {0x80, {}, detail("read", 0)},
        {0x80, {4, 4}, detail("read", 2)},
        {0x81, {1}, ""},
        {0x81, {}, detail("write", 0)},
        {0x82, {0, 1, 0, 0}, ""},
        {0x82, {0, 1, 0}, detail("flash burst start", 3)},
        {0x83, {}, ""},
        {0x83, {1}, detail("flash burst end", 1)},
        {0x90, {'a'}, ""},
        {0x90, {}, detail("file path", 0)},
        {0x96, {}, detail("file path", 0)},
        {0x97, {}, detail("file path", 0)},
        {0x91, {}, ""},
        {0x91, {1}, detail("file", 1)},
        {0x95, {1}, detail("file", 1)},
        {0x98, {1}, detail("file", 1)},
        {0x92, {8}, ""},
        {0x92, {}, detail("file", 0)},
        {0x94, {1, 1}, detail("file", 2)},
        {0x93, {1}, ""},
        {0x93, {}, detail("file write", 0)},
        {0xA0, {2, 0x10, 0x20}, ""},
        {0xA0, {2, 0x10, 0x20, 0x33}, ""},
        {0xA0, {3, 0x10, 0x20}, detail("bus write", 3)},
        {0xA0, {}, detail("bus write", 0)},
        {0xA1, {1, 0x07, 2}, ""},
        {0xA1, {2, 0x10, 0x20, 2}, ""},
        {0xA1, {1, 0x07}, detail("bus read", 2)},
        {0xA1, {1, 0x07, 2, 2}, detail("bus read", 4)},
        {0xA1, {}, detail("bus read", 0)},
        {0x00, {}, "invalid TCSI - invalid request command: 0x00 address: 0x0000000C"},
        {0x0B, {1}, "invalid TCSI - invalid request command: 0x0B address: 0x0000000C"},
    };
    for (const auto& c : cases) {
        // The size messages can only appear because frameWith keeps count and checksum right;
        // otherwise the frame check would answer first.
        expectResult(TCSIPacket(frameWith(c.command, c.payload)).validateAsRequest(),
                     {c.detail.empty() ? "" : general, c.detail, std::nullopt},
                     TCSIPacket::valueToHexString(c.command) + " with " + std::to_string(c.payload.size()));
    }
    // An invalid frame keeps the detail but not the info.
    expectResult(TCSIPacket(Bytes{0xA1, 0x80, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x04, 0x00}).validateAsRequest(),
                 {general, "invalid checksum: 0 calculated: 50", std::nullopt}, "invalid frame");
}

// Reads the announced payload size from the first 7 bytes, before the rest of the frame has
// arrived. Synchronization and command are checked, but the count is not compared with the bytes
// present.
TEST(TCSIPacket, ExpectedDataSizeFromTheHead) {
    const std::string general = "Invalid packet data!";
    struct Case {
        const char* name;
        Bytes head;
        std::string detail;
        // Compared for the valid rows only, as a failed result has no size to read.
        std::uint8_t size;
    };
    // The second row announces 0xC8, which is 200 bytes, with a single byte following, and still
    // succeeds.
    const Case cases[] = {
        {"head of 7", {0xA1, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x04}, "", 4},
        {"length and checksum untested", {0xA1, 0x00, 0x0C, 0x00, 0x00, 0x00, 0xC8, 0x00}, "", 200},
        {"6 bytes", {0xA1, 0x00, 0x0C, 0x00, 0x00, 0x00}, "not enough data - size: 6", 0},
        {"synchronization", {0x53, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x04},
         "invalid synchronization value: 0x50 expected: 0xA0", 0},
        {"command", {0xA1, 0x84, 0x0C, 0x00, 0x00, 0x00, 0x04}, "invalid command/status: 0x84", 0},
    };
    for (const auto& c : cases) {
        const auto result = TCSIPacket(c.head).getExpectedDataSize();
        expectResult(result, {c.detail.empty() ? "" : general, c.detail, TRANSMISSION_FAILED}, c.name);
        if (c.detail.empty()) {
            EXPECT_EQ(result.getValue(), c.size) << c.name;
        }
    }
    // The head of 7 bytes is no frame yet.
    EXPECT_EQ(TCSIPacket(cases[0].head).validate().getDetailErrorMessage(), "invalid size: 7");
}

// Accessors work on the raw bytes without validating first. Packet id and status throw when their
// byte is absent, while address and payload fall back to 0 and to an empty range.
TEST(TCSIPacket, AccessorsOnWholeAndShortFrames) {
    TCSIPacket response(Bytes{0xA1, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x04, 0x78, 0x56, 0x34, 0x12, 0xC5});
    EXPECT_EQ(response.getPacketId(), 1);
    EXPECT_EQ(response.getStatusOrCommand(), 0x00);
    EXPECT_EQ(response.getAddress(), 0xCU);
    EXPECT_EQ(Bytes(response.getPayloadData().begin(), response.getPayloadData().end()),
              (Bytes{0x78, 0x56, 0x34, 0x12}));
    // The payload is a view into the packet and not a copy: its index 0 is offset 7 of the frame,
    // so the write must show up there.
    response.getPayloadDataImpl()[0] = 0x99;
    EXPECT_EQ(response.getPacketData()[7], 0x99);
    EXPECT_EQ(TCSIPacket(Bytes{0xA0, 0x00, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00}).getAddress(), 0x12345678U);

    EXPECT_THROW((void)TCSIPacket(Bytes{}).getPacketId(), std::out_of_range);
    EXPECT_THROW((void)TCSIPacket(Bytes{0xA5}).getStatusOrCommand(), std::out_of_range);
    EXPECT_EQ(TCSIPacket(Bytes{0xA5}).getPacketId(), 5);
    // The address needs 6 bytes, so 5 give 0 and 7 give 0xFFFFFFFF. At 8 bytes the count byte
    // claims 255, yet the payload is empty because only the checksum follows the head.
    for (const auto size : {0, 3, 5, 7, 8}) {
        const TCSIPacket shortFrame(Bytes(static_cast<std::size_t>(size), 0xFF));
        EXPECT_TRUE(shortFrame.getPayloadData().empty()) << size;
        EXPECT_EQ(shortFrame.getAddress(), size >= 6 ? 0xFFFFFFFFU : 0U) << size;
    }
}

// Hex text has two upper-case digits per byte, and toString() puts a space after each of them, the
// last included.
TEST(TCSIPacket, TextsAndCheckSum) {
    EXPECT_EQ(TCSIPacket::createReadRequest(1, 0xC, 4).toString(), "0xA1 0x80 0x0C 0x00 0x00 0x00 0x01 0x04 0x32 ");
    EXPECT_EQ(TCSIPacket(Bytes{}).toString(), "");
    EXPECT_EQ(TCSIPacket::valueToHexString(0x00), "0x00");
    EXPECT_EQ(TCSIPacket::valueToHexString(0x0A), "0x0A");
    EXPECT_EQ(TCSIPacket::valueToHexString(0xFF), "0xFF");

    EXPECT_EQ(TCSIPacket::calculateCheckSum(Bytes{}), 0);
    // The last byte is taken to be the checksum and left out of the sum, so a single byte gives 0
    // and {0x42, 0x99} gives 0x42. A complete frame can thus be passed as it is.
    EXPECT_EQ(TCSIPacket::calculateCheckSum(Bytes{0x42}), 0);
    EXPECT_EQ(TCSIPacket::calculateCheckSum(Bytes{0x42, 0x99}), 0x42);
    const Bytes frame{0xA1, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x04, 0x78, 0x56, 0x34, 0x12, 0xC5};
    EXPECT_EQ(TCSIPacket::calculateCheckSum(frame), 0xC5);
    // 0xFF + 0xFF + 0x03 is 0x201, of which the low byte 0x01 remains.
    EXPECT_EQ(TCSIPacket::calculateCheckSum(Bytes{0xFF, 0xFF, 0x03, 0x00}), 0x01);
}

} // namespace
