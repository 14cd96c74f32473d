/*
 * Builds, reads and checks TCSI packets, held as one byte vector: a sync byte with the packet id,
 * a command or status, a four-byte address, a payload count, the payload and a checksum. The
 * request and response builders all end in createPacket, which lays out these bytes. Checking goes
 * in layers: validate covers the framing, validateAsRequest adds the size rules per command, and
 * validateAsResponse adds status and address before the OK checks look at status and payload size.
 * Failures come back as results with a general message and a detail text, not as a changed packet.
 */
#include "connection/tcsipacket.h"

#include "connection/addressrange.h"
#include "connection/resultdeviceinfo.h"
#include "properties/utils.h"

#include <algorithm>
#include <array>

namespace core::connection {

namespace {

// Fills just the high four bits of the first byte; the low four carry the packet id.
constexpr std::uint8_t SYNCHRONIZATION = 0xA0;
constexpr const char* INVALID_PACKET = "Invalid packet!";
constexpr const char* RESPONSE_ERROR = "Response error!";
constexpr const char* REQUEST_ERROR = "Request error!";
constexpr const char* INVALID_PACKET_DATA = "Invalid packet data!";

// A plain upper bound, so it relies on the status codes running from 0 with FILE_NOT_OPEN as the
// highest. A status added above it would be refused by checkHead until this bound moves.
bool isKnownStatus(std::uint8_t value) {
    return value <= static_cast<std::uint8_t>(TCSIPacket::Status::FILE_NOT_OPEN);
}

// Widens the byte so that the formatter receives an ordinary number and not a character type.
unsigned asNumber(std::uint8_t value) {
    return value;
}

// The span points at the caller's variable and copies nothing. That works here because
// createPacket copies the payload before the builder's parameter goes away.
std::span<const std::uint8_t> oneByte(const std::uint8_t& value) {
    return {&value, 1};
}

// Puts the register length in front, so the receiver can tell register bytes from what follows.
// Register 01 02 with a read count of 4 gives the payload 02 01 02 04. Length byte, register and
// tail share the one-byte payload count: a two-byte register leaves room for at most 252 data
// bytes.
TCSIPacket createBusRequest(std::uint8_t command, std::uint8_t packetId, std::uint32_t deviceAddress,
                            std::span<const std::uint8_t> registerAddress, std::span<const std::uint8_t> tail) {
    std::vector<std::uint8_t> payload;
    payload.reserve(1 + registerAddress.size() + tail.size());
    payload.push_back(static_cast<std::uint8_t>(registerAddress.size()));
    payload.insert(payload.end(), registerAddress.begin(), registerAddress.end());
    payload.insert(payload.end(), tail.begin(), tail.end());
    return TCSIPacket::createPacket(command, packetId, deviceAddress, payload);
}

} // namespace

TCSIPacket TCSIPacket::createPacket(std::uint8_t commandOrStatus, std::uint8_t packetId, std::uint32_t address,
                                    std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> data(payload.size() + MIN_PACKET_SIZE);
    // Packet ids wrap at 16: id 0x12 keeps just the 2 and gives the first byte 0xA2.
    data[0] = static_cast<std::uint8_t>(SYNCHRONIZATION | (packetId & 0x0F));
    data[1] = commandOrStatus;
    // The address goes out lowest byte first, so 0x12345678 becomes 78 56 34 12; getAddress reads
    // it back in the same order.
    for (int i = 0; i < 4; ++i) {
        data[2 + i] = static_cast<std::uint8_t>(address >> (8 * i));
    }
    // The count is one byte, so callers must keep the payload to 255 bytes or fewer; validate
    // compares this byte with the real payload size.
    data[6] = static_cast<std::uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), data.begin() + HEADER_SIZE);
    // Has to come last, since the sum covers all bytes before it, including the count and the
    // payload.
    data.back() = calculateCheckSum(data);
    return TCSIPacket(std::move(data));
}

TCSIPacket TCSIPacket::createReadRequest(std::uint8_t packetId, std::uint32_t address, std::uint8_t count) {
    return createPacket(CMD_READ, packetId, address, oneByte(count));
}

TCSIPacket TCSIPacket::createWriteRequest(std::uint8_t packetId, std::uint32_t address,
                                          std::span<const std::uint8_t> data) {
    return createPacket(CMD_WRITE, packetId, address, data);
}

// The count is sent highest byte first, the reverse of the address field: 0x00012345 becomes 00 01
// 23 45.
TCSIPacket TCSIPacket::createFlashBurstStartRequest(std::uint8_t packetId, std::uint32_t address,
                                                    std::uint32_t count) {
    const std::array<std::uint8_t, 4> payload{static_cast<std::uint8_t>(count >> 24),
                                              static_cast<std::uint8_t>(count >> 16),
                                              static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
    return createPacket(CMD_FLASH_BURST_START, packetId, address, payload);
}

TCSIPacket TCSIPacket::createFlashBurstEndRequest(std::uint8_t packetId, std::uint32_t address) {
    return createPacket(CMD_FLASH_BURST_END, packetId, address, {});
}

// An open request has no memory address, so the address field carries the mode and the payload
// carries the path.
TCSIPacket TCSIPacket::createFileOpenRequest(std::uint8_t packetId, std::uint32_t mode,
                                             std::span<const std::uint8_t> path) {
    return createPacket(CMD_FILE_OPEN, packetId, mode, path);
}

TCSIPacket TCSIPacket::createFileCloseRequest(std::uint8_t packetId) {
    return createPacket(CMD_FILE_CLOSE, packetId, 0, {});
}

TCSIPacket TCSIPacket::createFileReadRequest(std::uint8_t packetId, std::uint8_t count) {
    return createPacket(CMD_FILE_READ, packetId, 0, oneByte(count));
}

TCSIPacket TCSIPacket::createFileWriteRequest(std::uint8_t packetId, std::span<const std::uint8_t> data) {
    return createPacket(CMD_FILE_WRITE, packetId, 0, data);
}

// The signed offset travels in the address field as its two's complement bits, so -1 is sent as FF
// FF FF FF. The payload holds just the whence byte.
TCSIPacket TCSIPacket::createFileSeekRequest(std::uint8_t packetId, std::int32_t offset, std::uint8_t whence) {
    return createPacket(CMD_FILE_SEEK, packetId, static_cast<std::uint32_t>(offset), oneByte(whence));
}

TCSIPacket TCSIPacket::createFileTellRequest(std::uint8_t packetId) {
    return createPacket(CMD_FILE_TELL, packetId, 0, {});
}

TCSIPacket TCSIPacket::createFileRemoveRequest(std::uint8_t packetId, std::span<const std::uint8_t> path) {
    return createPacket(CMD_FILE_REMOVE, packetId, 0, path);
}

TCSIPacket TCSIPacket::createFileMkdirRequest(std::uint8_t packetId, std::span<const std::uint8_t> path) {
    return createPacket(CMD_FILE_MKDIR, packetId, 0, path);
}

TCSIPacket TCSIPacket::createFileFsStatRequest(std::uint8_t packetId) {
    return createPacket(CMD_FILE_FS_STAT, packetId, 0, {});
}

TCSIPacket TCSIPacket::createBusWriteRequest(std::uint8_t packetId, std::uint32_t deviceAddress,
                                             std::span<const std::uint8_t> registerAddress,
                                             std::span<const std::uint8_t> data) {
    return createBusRequest(CMD_BUS_WRITE, packetId, deviceAddress, registerAddress, data);
}

TCSIPacket TCSIPacket::createBusReadRequest(std::uint8_t packetId, std::uint32_t deviceAddress,
                                            std::span<const std::uint8_t> registerAddress, std::uint8_t count) {
    return createBusRequest(CMD_BUS_READ, packetId, deviceAddress, registerAddress, oneByte(count));
}

// Responses share the request layout, with the status in the byte where a request has its command.
TCSIPacket TCSIPacket::createOkResponse(std::uint8_t packetId, std::uint32_t address,
                                        std::span<const std::uint8_t> data) {
    return createPacket(static_cast<std::uint8_t>(Status::OK), packetId, address, data);
}

// Carries no payload, which is why the OK check must look at the status before the size.
TCSIPacket TCSIPacket::createErrorResponse(std::uint8_t packetId, std::uint32_t address, Status status) {
    return createPacket(static_cast<std::uint8_t>(status), packetId, address, {});
}

std::uint32_t TCSIPacket::getAddress() const {
    if (m_data.size() < 6) {
        return 0;
    }
    // Each byte is widened to unsigned before shifting; otherwise it would be promoted to a signed
    // int, and a top byte of 0x80 or more would reach the sign bit.
    return static_cast<std::uint32_t>(m_data[2]) | (static_cast<std::uint32_t>(m_data[3]) << 8)
         | (static_cast<std::uint32_t>(m_data[4]) << 16) | (static_cast<std::uint32_t>(m_data[5]) << 24);
}

// Returns a view into the packet, valid while the packet lives and its bytes are not reallocated.
// The length comes from the real vector size and not from the count byte, so it stays in bounds
// even before validate has run.
std::span<const std::uint8_t> TCSIPacket::getPayloadData() const {
    if (m_data.size() <= MIN_PACKET_SIZE) {
        return {};
    }
    return {m_data.data() + HEADER_SIZE, m_data.size() - MIN_PACKET_SIZE};
}

// Writable twin of getPayloadData. Changing bytes through it does not update the checksum, so
// validate fails if the sum of the bytes has changed.
std::span<std::uint8_t> TCSIPacket::getPayloadDataImpl() {
    if (m_data.size() <= MIN_PACKET_SIZE) {
        return {};
    }
    return {m_data.data() + HEADER_SIZE, m_data.size() - MIN_PACKET_SIZE};
}

std::string TCSIPacket::toString() const {
    std::string text;
    text.reserve(m_data.size() * 5);
    for (const auto byte : m_data) {
        text += valueToHexString(byte);
        text += ' ';
    }
    return text;
}

// Reads the first two bytes without a size check, so callers must check the length first. It
// accepts commands and statuses alike; telling requests from responses is left to the later
// checks.
core::VoidResult TCSIPacket::checkHead(const char* generalMessage) const {
    if ((m_data[0] & 0xF0) != SYNCHRONIZATION) {
        return core::VoidResult::createError(
            generalMessage,
            utils::format("invalid synchronization value: {} expected: {}",
                          valueToHexString(static_cast<std::uint8_t>(m_data[0] & 0xF0)),
                          valueToHexString(SYNCHRONIZATION)),
            &INFO_TRANSMISSION_FAILED);
    }
    if (!isRequestCommand(m_data[1]) && !isKnownStatus(m_data[1])) {
        return core::VoidResult::createError(
            generalMessage, utils::format("invalid command/status: {}", valueToHexString(m_data[1])),
            &INFO_TRANSMISSION_FAILED);
    }
    return core::VoidResult::createOk();
}

// The order matters: the size check makes the indexed reads below valid, and the count is compared
// before the checksum so that a cut or overlong packet is reported as such.
core::VoidResult TCSIPacket::validate() const {
    const auto size = m_data.size();
    if (size < MIN_PACKET_SIZE) {
        return core::VoidResult::createError(INVALID_PACKET, utils::format("invalid size: {}", size),
                                             &INFO_TRANSMISSION_FAILED);
    }
    if (auto head = checkHead(INVALID_PACKET); !head.isOk()) {
        return head;
    }
    const auto dataSize = size - MIN_PACKET_SIZE;
    // Compared at full width, so a payload of 256 bytes does not match a count byte of 0.
    if (m_data[6] != dataSize) {
        return core::VoidResult::createError(
            INVALID_PACKET, utils::format("invalid count value: {} current data size: {}", asNumber(m_data[6]), dataSize),
            &INFO_TRANSMISSION_FAILED);
    }
    const auto checkSum = calculateCheckSum(m_data);
    if (m_data.back() != checkSum) {
        return core::VoidResult::createError(
            INVALID_PACKET,
            utils::format("invalid checksum: {} calculated: {}", asNumber(m_data.back()), asNumber(checkSum)),
            &INFO_TRANSMISSION_FAILED);
    }
    return core::VoidResult::createOk();
}

core::VoidResult TCSIPacket::validateAsResponse(std::uint32_t expectedAddress) const {
    if (auto result = validate(); !result.isOk()) {
        // Keeps the detail text and the specific info of the framing error, and replaces just the
        // general message.
        return core::VoidResult::createError(RESPONSE_ERROR, result.getDetailErrorMessage(), result.getSpecificInfo());
    }
    // The framing check also lets request commands through, so a request arriving in place of a
    // response is stopped here.
    if (!isKnownStatus(m_data[1])) {
        return core::VoidResult::createError(
            RESPONSE_ERROR,
            utils::format("invalid TCSI - invalid response status: {} address: {}", valueToHexString(m_data[1]),
                          AddressRange::addressToHexString(getAddress())),
            &INFO_TRANSMISSION_FAILED);
    }
    // A response must repeat the address field of its request, which ties the answer to the
    // question. An error status still passes this method, as long as the status is known.
    if (getAddress() != expectedAddress) {
        return core::VoidResult::createError(
            RESPONSE_ERROR,
            utils::format("invalid TCSI - response address: {} expected: {}",
                          AddressRange::addressToHexString(getAddress()),
                          AddressRange::addressToHexString(expectedAddress)),
            &INFO_TRANSMISSION_FAILED);
    }
    return core::VoidResult::createOk();
}

core::VoidResult TCSIPacket::validateAsOkResponseImpl(std::uint32_t expectedAddress, std::uint8_t size,
                                                      bool atMost) const {
    if (auto result = validateAsResponse(expectedAddress); !result.isOk()) {
        return result;
    }
    // The cast yields a status within the known range because validateAsResponse has already
    // refused other values.
    const auto status = static_cast<Status>(m_data[1]);
    // Checked before the size, because an error response without payload would otherwise be
    // reported as a wrong data size and hide the camera's actual status.
    if (status != Status::OK) {
        return core::VoidResult::createError(
            RESPONSE_ERROR,
            utils::format("TCSI response error code: {} - {} address: {}", valueToHexString(m_data[1]),
                          STATUS_TO_STRING.at(status), AddressRange::addressToHexString(getAddress())),
            getInfo(status));
    }
    const auto dataSize = m_data.size() - MIN_PACKET_SIZE;
    // With a size of 16 and a payload of 10 bytes, the at-most form passes and the exact form
    // fails; 17 bytes fail both.
    if (atMost ? dataSize > size : dataSize != size) {
        const char* pattern = atMost ? "TCSI response data size: {} expected max: {} address: {}"
                                     : "TCSI response data size: {} expected: {} address: {}";
        return core::VoidResult::createError(
            RESPONSE_ERROR, utils::format(pattern, dataSize, asNumber(size), AddressRange::addressToHexString(getAddress())),
            &INFO_TRANSMISSION_FAILED);
    }
    return core::VoidResult::createOk();
}

core::VoidResult TCSIPacket::validateAsOkResponse(std::uint32_t expectedAddress, std::uint8_t expectedSize) const {
    return validateAsOkResponseImpl(expectedAddress, expectedSize, false);
}

core::VoidResult TCSIPacket::validateAsOkResponseAtMost(std::uint32_t expectedAddress, std::uint8_t maxSize) const {
    return validateAsOkResponseImpl(expectedAddress, maxSize, true);
}

// Applies the payload size rule of each command after the framing check. Its errors carry no
// specific info, even when validate supplied one.
core::VoidResult TCSIPacket::validateAsRequest() const {
    if (auto result = validate(); !result.isOk()) {
        return core::VoidResult::createError(REQUEST_ERROR, result.getDetailErrorMessage(), nullptr);
    }
    const auto n = m_data.size() - MIN_PACKET_SIZE;
    // First payload byte, which for bus commands is the register length. Without a payload it is
    // taken as 0, so the checksum is not mistaken for a length.
    const std::uint64_t k = n >= 1 ? m_data[HEADER_SIZE] : 0;
    const auto command = m_data[1];
    bool accepted = false;
    const char* pattern = nullptr;
    switch (command) {
    case CMD_READ:
        accepted = n == 1;
        pattern = "invalid TCSI - invalid read request data size: {} address: {}";
        break;
    case CMD_WRITE:
        accepted = n >= 1;
        pattern = "invalid TCSI - invalid write request data size: {} address: {}";
        break;
    case CMD_FLASH_BURST_START:
        accepted = n == 4;
        pattern = "invalid TCSI - invalid flash burst start request data size: {} address: {}";
        break;
    case CMD_FLASH_BURST_END:
        accepted = n == 0;
        pattern = "invalid TCSI - invalid flash burst end request data size: {} address: {}";
        break;
    case CMD_FILE_OPEN:
    case CMD_FILE_REMOVE:
    case CMD_FILE_MKDIR:
        accepted = n >= 1;
        pattern = "invalid TCSI - invalid file path request data size: {} address: {}";
        break;
    case CMD_FILE_CLOSE:
    case CMD_FILE_TELL:
    case CMD_FILE_FS_STAT:
        accepted = n == 0;
        pattern = "invalid TCSI - invalid file request data size: {} address: {}";
        break;
    case CMD_FILE_READ:
    case CMD_FILE_SEEK:
        accepted = n == 1;
        pattern = "invalid TCSI - invalid file request data size: {} address: {}";
        break;
    case CMD_FILE_WRITE:
        accepted = n >= 1;
        pattern = "invalid TCSI - invalid file write request data size: {} address: {}";
        break;
    case CMD_BUS_WRITE:
        // The length byte and k register bytes must fit: k = 2 needs n of at least 3, and anything
        // beyond that is data.
        accepted = n >= 1 && k < n;
        pattern = "invalid TCSI - invalid bus write request data size: {} address: {}";
        break;
    case CMD_BUS_READ:
        // An exact fit of length byte, k register bytes and count byte: a two-byte register needs
        // n = 4.
        accepted = n >= 1 && n == k + 2;
        pattern = "invalid TCSI - invalid bus read request data size: {} address: {}";
        break;
    // Reached by bytes that pass the framing check without being a listed command, such as a
    // status byte that belongs to a response.
    default:
        return core::VoidResult::createError(
            REQUEST_ERROR,
            utils::format("invalid TCSI - invalid request command: {} address: {}", valueToHexString(command),
                          AddressRange::addressToHexString(getAddress())),
            nullptr);
    }
    // The pattern is set by now, since each case assigns one and the default branch has returned.
    if (!accepted) {
        return core::VoidResult::createError(
            REQUEST_ERROR, utils::format(pattern, n, AddressRange::addressToHexString(getAddress())), nullptr);
    }
    return core::VoidResult::createOk();
}

// Works on a packet that is still incomplete: the header alone is enough, and neither payload nor
// checksum is looked at. The head is checked first, so that a count is not taken from bytes that
// do not start a packet.
core::ValueResult<std::uint8_t> TCSIPacket::getExpectedDataSize() const {
    if (m_data.size() < HEADER_SIZE) {
        return core::ValueResult<std::uint8_t>::createError(
            INVALID_PACKET_DATA, utils::format("not enough data - size: {}", m_data.size()), &INFO_TRANSMISSION_FAILED);
    }
    if (auto head = checkHead(INVALID_PACKET_DATA); !head.isOk()) {
        return core::ValueResult<std::uint8_t>::createFromError(head);
    }
    return m_data[6];
}

// Tests ranges and not single commands, so it depends on the numeric order of the constants. A new
// command outside these ranges must be added here, or checkHead refuses it; it also needs a case
// in validateAsRequest.
bool TCSIPacket::isRequestCommand(std::uint8_t value) {
    return (value >= CMD_READ && value <= CMD_FLASH_BURST_END) || (value >= CMD_FILE_OPEN && value <= CMD_FILE_FS_STAT)
        || value == CMD_BUS_WRITE || value == CMD_BUS_READ;
}

std::uint8_t TCSIPacket::calculateCheckSum(std::span<const std::uint8_t> data) {
    if (data.size() < 2) {
        return 0;
    }
    std::uint8_t sum = 0;
    // Leaves out the last byte, the place of the checksum, so the same call serves for filling a
    // new packet and for checking a received one. The sum wraps at 256: A1 and FF add up to 0x1A0
    // and give A0.
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
        sum = static_cast<std::uint8_t>(sum + data[i]);
    }
    return sum;
}

std::string TCSIPacket::valueToHexString(std::uint8_t value) {
    return utils::numberToHex<unsigned char>(value, true);
}

// Maps the camera's status to the shared info object that callers can react to, for example busy
// for CAMERA_NOT_READY. Several statuses share one object, so the exact code survives just in the
// detail text. The pointer is not owned by the caller and is null for OK.
const core::ResultSpecificInfo* TCSIPacket::getInfo(Status status) {
    switch (status) {
    case Status::OK:
        return nullptr;
    case Status::CAMERA_NOT_READY:
        return &INFO_DEVICE_IS_BUSY;
    case Status::UNKNOWN_COMMAND:
    case Status::WRONG_CHECKSUM:
    case Status::WRONG_ARGUMENT_COUNT:
        return &INFO_TRANSMISSION_FAILED;
    case Status::FLASH_BURST_ERROR:
        return &INFO_FLASH_BURST_ERROR;
    case Status::WRONG_ADDRESS:
        return &INFO_ACCESS_DENIED;
    case Status::INCORRECT_VALUE:
        return &INFO_INVALID_DATA;
    case Status::OPERATION_UNAVAILABLE:
    case Status::BUS_ERROR:
    case Status::FILE_ERROR:
    case Status::FILE_NOT_OPEN:
        return &INFO_INVALID_SETTINGS;
    }
    // Reached just by a value outside the listed statuses, as each case returns.
    return nullptr;
}

} // namespace core::connection
