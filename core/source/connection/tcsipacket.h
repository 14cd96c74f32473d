#pragma once

#include "properties/result.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace core::connection {

// One TCSI frame held as bytes:
//   0xA0 | packet id, command or status, address (4 bytes, little-endian), payload length N,
//   N payload bytes, 8-bit sum of every earlier byte.
class TCSIPacket {
public:
    enum class Status : std::uint8_t {
        OK = 0,
        CAMERA_NOT_READY = 1,
        UNKNOWN_COMMAND = 2,
        WRONG_CHECKSUM = 3,
        WRONG_ADDRESS = 4,
        WRONG_ARGUMENT_COUNT = 5,
        FLASH_BURST_ERROR = 6,
        OPERATION_UNAVAILABLE = 7,
        INCORRECT_VALUE = 8,
        BUS_ERROR = 9,
        FILE_ERROR = 10,
        FILE_NOT_OPEN = 11,
    };

    static constexpr std::uint8_t CMD_READ = 0x80;
    static constexpr std::uint8_t CMD_WRITE = 0x81;
    static constexpr std::uint8_t CMD_FLASH_BURST_START = 0x82;
    static constexpr std::uint8_t CMD_FLASH_BURST_END = 0x83;
    static constexpr std::uint8_t CMD_FILE_OPEN = 0x90;
    static constexpr std::uint8_t CMD_FILE_CLOSE = 0x91;
    static constexpr std::uint8_t CMD_FILE_READ = 0x92;
    static constexpr std::uint8_t CMD_FILE_WRITE = 0x93;
    static constexpr std::uint8_t CMD_FILE_SEEK = 0x94;
    static constexpr std::uint8_t CMD_FILE_TELL = 0x95;
    static constexpr std::uint8_t CMD_FILE_REMOVE = 0x96;
    static constexpr std::uint8_t CMD_FILE_MKDIR = 0x97;
    static constexpr std::uint8_t CMD_FILE_FS_STAT = 0x98;
    static constexpr std::uint8_t CMD_BUS_WRITE = 0xA0;
    static constexpr std::uint8_t CMD_BUS_READ = 0xA1;

    static constexpr std::uint32_t HEADER_SIZE = 7;
    static constexpr std::uint32_t MIN_PACKET_SIZE = 8;
    static constexpr std::uint32_t MAX_PAYLOAD_SIZE = 255;

    // Inline, so it is initialised before any static object defined after this header.
    inline static const std::map<Status, std::string> STATUS_TO_STRING{
        {Status::OK, "OK"},
        {Status::CAMERA_NOT_READY, "CAMERA NOT READY"},
        {Status::UNKNOWN_COMMAND, "UNKNOWN COMMAND"},
        {Status::WRONG_CHECKSUM, "WRONG CHECKSUM"},
        {Status::WRONG_ADDRESS, "WRONG ADDRESS"},
        {Status::WRONG_ARGUMENT_COUNT, "WRONG ARGUMENT COUNT"},
        {Status::FLASH_BURST_ERROR, "FLASH BURST ERROR"},
        {Status::OPERATION_UNAVAILABLE, "OPERATION_UNAVAILABLE"},
        {Status::INCORRECT_VALUE, "INCORRECT VALUE"},
        {Status::BUS_ERROR, "BUS ERROR"},
        {Status::FILE_ERROR, "FILE ERROR"},
        {Status::FILE_NOT_OPEN, "FILE NOT OPEN"},
    };

    // Takes received bytes as they are, unchecked.
    explicit TCSIPacket(const std::vector<std::uint8_t>& data) : m_data(data) {}
    explicit TCSIPacket(std::vector<std::uint8_t>&& data) : m_data(std::move(data)) {}

    // The general frame writer: packet ids wrap at 16, the length byte keeps the low 8 bits of the size.
    static TCSIPacket createPacket(std::uint8_t commandOrStatus, std::uint8_t packetId, std::uint32_t address,
                                   std::span<const std::uint8_t> payload);

    static TCSIPacket createReadRequest(std::uint8_t packetId, std::uint32_t address, std::uint8_t count);
    static TCSIPacket createWriteRequest(std::uint8_t packetId, std::uint32_t address,
                                         std::span<const std::uint8_t> data);
    // The count goes most significant byte first.
    static TCSIPacket createFlashBurstStartRequest(std::uint8_t packetId, std::uint32_t address, std::uint32_t count);
    static TCSIPacket createFlashBurstEndRequest(std::uint8_t packetId, std::uint32_t address);
    static TCSIPacket createFileOpenRequest(std::uint8_t packetId, std::uint32_t mode,
                                            std::span<const std::uint8_t> path);
    static TCSIPacket createFileCloseRequest(std::uint8_t packetId);
    static TCSIPacket createFileReadRequest(std::uint8_t packetId, std::uint8_t count);
    static TCSIPacket createFileWriteRequest(std::uint8_t packetId, std::span<const std::uint8_t> data);
    // The offset goes into the address field in two's complement.
    static TCSIPacket createFileSeekRequest(std::uint8_t packetId, std::int32_t offset, std::uint8_t whence);
    static TCSIPacket createFileTellRequest(std::uint8_t packetId);
    static TCSIPacket createFileRemoveRequest(std::uint8_t packetId, std::span<const std::uint8_t> path);
    static TCSIPacket createFileMkdirRequest(std::uint8_t packetId, std::span<const std::uint8_t> path);
    static TCSIPacket createFileFsStatRequest(std::uint8_t packetId);
    // Payload: register-address length k, the k register-address bytes, then the data.
    static TCSIPacket createBusWriteRequest(std::uint8_t packetId, std::uint32_t deviceAddress,
                                            std::span<const std::uint8_t> registerAddress,
                                            std::span<const std::uint8_t> data);
    // Payload: register-address length k, the k register-address bytes, then the count.
    static TCSIPacket createBusReadRequest(std::uint8_t packetId, std::uint32_t deviceAddress,
                                           std::span<const std::uint8_t> registerAddress, std::uint8_t count);
    static TCSIPacket createOkResponse(std::uint8_t packetId, std::uint32_t address,
                                       std::span<const std::uint8_t> data);
    static TCSIPacket createErrorResponse(std::uint8_t packetId, std::uint32_t address, Status status);

    // Both throw std::out_of_range on a frame too short to hold their byte.
    std::uint8_t getPacketId() const { return m_data.at(0) & 0x0F; }
    std::uint8_t getStatusOrCommand() const { return m_data.at(1); }
    // 0 for a frame shorter than the address field.
    std::uint32_t getAddress() const;
    // Empty for a frame shorter than 9 bytes.
    std::span<const std::uint8_t> getPayloadData() const;
    std::span<std::uint8_t> getPayloadDataImpl();
    const std::vector<std::uint8_t>& getPacketData() const { return m_data; }
    std::vector<std::uint8_t>& getPacketData() { return m_data; }

    // "0xA1 0x80 ... " with a blank after every byte.
    std::string toString() const;

    core::VoidResult validate() const;
    core::VoidResult validateAsResponse(std::uint32_t expectedAddress) const;
    core::VoidResult validateAsOkResponse(std::uint32_t expectedAddress, std::uint8_t expectedSize) const;
    core::VoidResult validateAsOkResponseAtMost(std::uint32_t expectedAddress, std::uint8_t maxSize) const;
    core::VoidResult validateAsRequest() const;
    // The payload length announced by the first 7 bytes; length and checksum are not tested.
    core::ValueResult<std::uint8_t> getExpectedDataSize() const;

    static bool isRequestCommand(std::uint8_t value);
    // Sum of every byte but the last, modulo 256; 0 for fewer than two bytes.
    static std::uint8_t calculateCheckSum(std::span<const std::uint8_t> data);
    static std::string valueToHexString(std::uint8_t value);
    // Null for OK and for values above 11.
    static const core::ResultSpecificInfo* getInfo(Status status);

    bool operator==(const TCSIPacket&) const = default;

private:
    core::VoidResult validateAsOkResponseImpl(std::uint32_t expectedAddress, std::uint8_t size, bool atMost) const;
    // Synchronization and command/status tests shared by validate and getExpectedDataSize.
    core::VoidResult checkHead(const char* generalMessage) const;

    std::vector<std::uint8_t> m_data;
};

} // namespace core::connection
