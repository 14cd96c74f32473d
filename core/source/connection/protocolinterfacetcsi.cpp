/*
 * Carries out single request/response exchanges with a camera over a data link: memory reads and
 * writes, bus registers, flash bursts and file commands. A public request checks its arguments and
 * the link under m_mutex, takes the next packet id, builds a TCSIPacket and hands it to
 * exchange(), which writes it and waits in receiveResponse() for the matching answer. The mutex is
 * held until the answer or the error is in, so requests from several threads never interleave on
 * the link. Failures are recorded in the shared Status, and unanswered requests in a row end in
 * m_connectionLost, which a new data link clears.
 */
#include "connection/protocolinterfacetcsi.h"

#include "connection/addressrange.h"
#include "connection/resultdeviceinfo.h"
#include "properties/logging.h"
#include "properties/utils.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>

namespace core::connection {

namespace {

using logging::severityLevel;
using Guard = std::lock_guard<core::DeadlockDetectionMutex>;

// Detail text shared by all the errors that noConnection() builds.
constexpr const char* NO_DATALINK = "no datalink interface";
// Held as 64 bits so that it compares with span sizes and with the link's frame size without
// narrowing, and so that std::min sees two operands of one type.
constexpr std::uint64_t MAX_PAYLOAD = TCSIPacket::MAX_PAYLOAD_SIZE;
// The largest register address a bus read can carry next to its length and count bytes.
constexpr std::uint64_t MAX_BUS_READ_REGISTER_ADDRESS = MAX_PAYLOAD - 2;
// A bus write spends one payload byte besides the register address and the data, the same 1 that
// writeBus() adds to its payload size.
constexpr std::uint64_t MAX_BUS_WRITE_REGISTER_ADDRESS = MAX_PAYLOAD - 1;

// These names go into the log lines and become the general error message, so a failed READ reports
// "Read error!".
constexpr std::string_view READ = "Read";
constexpr std::string_view WRITE = "Write";
constexpr std::string_view BUS_READ = "Bus read";
constexpr std::string_view FILE_OPEN = "File open";
constexpr std::string_view FILE_READ = "File read";
constexpr std::string_view FILE_TELL = "File tell";
constexpr std::string_view FILE_FS_STAT = "File fs stat";

// R cannot be deduced from the arguments, so callers name it. INFO_NO_CONNECTION lets a caller
// tell a missing link from a refused argument, whose specific info is null.
template <typename R>
R noConnection(const char* general) {
    return R::createError(general, NO_DATALINK, &INFO_NO_CONNECTION);
}

// For arguments that are turned down before anything is sent: no packet id is used up and Status
// is left untouched.
template <typename R>
R refused(const char* general, std::string detail) {
    return R::createError(general, std::move(detail), nullptr);
}

// The lowest byte comes first: 78 56 34 12 gives 0x12345678. Each byte is widened before its
// shift, since a plain byte would be promoted to a signed int and a high top byte would reach the
// sign bit. At least four bytes must be present; callers get that from an EXACT size check.
std::uint32_t readLittleEndian32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8)
         | (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// The refusal of a path that no request can carry; nothing for an acceptable path.
template <typename R>
std::optional<R> checkPath(std::span<const std::uint8_t> path, const char* general) {
    if (path.empty()) {
        return refused<R>(general, "empty path");
    }
    if (path.size() > MAX_PAYLOAD) {
        return refused<R>(general, utils::format("path size: {} max: {}", path.size(), MAX_PAYLOAD));
    }
    return std::nullopt;
}

} // namespace

// The status must not be null: exchange() uses it without a test. There is no data link yet, so
// until setDataLinkInterface() the requests fail with a no-connection error.
ProtocolInterfaceTCSI::ProtocolInterfaceTCSI(const std::shared_ptr<Status>& status) : m_status(status) {}

// Waits for a running request to finish, because that request holds the same mutex, and then swaps
// the link. The count of missing answers and the lost flag belong to the previous link, so both
// start afresh. A null pointer is accepted and puts the object in the unconnected state.
void ProtocolInterfaceTCSI::setDataLinkInterface(const std::shared_ptr<IDataLinkInterface>& dataLinkInterface) {
    Guard guard(m_mutex);
    m_dataLinkInterface = dataLinkInterface;
    m_straightNoResponses = 0;
    m_connectionLost = false;
}

// The payload that fits in one frame of the link once the packet's fixed bytes are taken off,
// capped by what the protocol can carry. A link frame of MIN_PACKET_SIZE + 1 bytes leaves 1. No
// lock is taken here, which lets readBus() and writeBus() call it while they hold m_mutex.
std::uint32_t ProtocolInterfaceTCSI::getMaxDataSize() const {
    if (!m_dataLinkInterface) {
        return 0;
    }
    const std::uint64_t frameSize = m_dataLinkInterface->getMaxDataSize();
    // The subtraction below is unsigned: a smaller frame would wrap round to a huge number and
    // come out as MAX_PAYLOAD instead of 0.
    if (frameSize < TCSIPacket::MIN_PACKET_SIZE) {
        return 0;
    }
    return static_cast<std::uint32_t>(std::min(frameSize - TCSIPacket::MIN_PACKET_SIZE, MAX_PAYLOAD));
}

core::VoidResult ProtocolInterfaceTCSI::readData(std::span<std::uint8_t> data, std::uint32_t address,
                                                 const std::chrono::nanoseconds& timeout) {
    // The link is tested before the size, so an empty read without a link is an error, while an
    // empty write in writeData() succeeds even then.
    Guard guard(m_mutex);
    if (!m_dataLinkInterface) {
        return noConnection<core::VoidResult>("Unable to read - no connection!");
    }
    if (data.empty()) {
        return core::VoidResult::createOk();
    }
    // The count byte holds 8 bits: a longer span would ask for the wrong size.
    if (data.size() > MAX_PAYLOAD) {
        return refused<core::VoidResult>("Unable to read!",
                                         utils::format("data size: {} max: {}", data.size(), MAX_PAYLOAD));
    }
    const auto response = readDataImpl(static_cast<std::uint8_t>(data.size()), address, timeout);
    if (!response.isOk()) {
        return core::VoidResult::createFromError(response);
    }
    const auto payload = response.getValue().getPayloadData();
    // The payload fits the caller's buffer because readDataImpl() asks for an EXACT match with
    // data.size(). On an error the buffer is left as it was.
    std::copy(payload.begin(), payload.end(), data.begin());
    return core::VoidResult::createOk();
}

core::VoidResult ProtocolInterfaceTCSI::writeData(std::span<const std::uint8_t> data, std::uint32_t address,
                                                  const std::chrono::nanoseconds& timeout) {
    if (data.empty()) {
        return core::VoidResult::createOk();
    }
    // Taken before nextPacketId(), since the id counter is shared by all requests and the id must
    // stay current until its answer has been read.
    Guard guard(m_mutex);
    if (!m_dataLinkInterface) {
        return noConnection<core::VoidResult>("Unable to write - no connection!");
    }
    // The length byte holds 8 bits.
    if (data.size() > MAX_PAYLOAD) {
        return refused<core::VoidResult>("Unable to write!",
                                         utils::format("data size: {} max: {}", data.size(), MAX_PAYLOAD));
    }
    auto request = TCSIPacket::createWriteRequest(nextPacketId(), address, data);
    return writeDataImpl(request, address, timeout);
}

core::ValueResult<std::vector<std::uint8_t>>
ProtocolInterfaceTCSI::readBus(std::uint32_t deviceAddress, std::span<const std::uint8_t> registerAddress,
                               std::uint8_t count, const std::chrono::nanoseconds& timeout) {
    using R = core::ValueResult<std::vector<std::uint8_t>>;
    Guard guard(m_mutex);
    if (!m_dataLinkInterface) {
        return noConnection<R>("Unable to read bus - no connection!");
    }
    if (registerAddress.size() > MAX_BUS_READ_REGISTER_ADDRESS) {
        return refused<R>("Unable to read bus!", utils::format("register address size: {} max: {}",
                                                               registerAddress.size(), MAX_BUS_READ_REGISTER_ADDRESS));
    }
    // The link may allow less than the protocol, and both directions must fit: the request carries
    // the register address plus two bytes, the answer carries count bytes. With a limit of 16, a
    // 2-byte register address needs 4 and passes, but a count of 20 is refused.
    const std::uint64_t maxDataSize = getMaxDataSize();
    if (maxDataSize < registerAddress.size() + 2 || maxDataSize < count) {
        return refused<R>("Unable to read bus!", "request or response exceeds maximum packet data size");
    }
    const auto request = TCSIPacket::createBusReadRequest(nextPacketId(), deviceAddress, registerAddress, count);
    // For bus requests the device address takes the place of the memory address that the answer is
    // checked against.
    const auto response = exchange(request, BUS_READ, deviceAddress, count, PayloadSizeValidation::EXACT, timeout);
    if (!response.isOk()) {
        return R::createFromError(response);
    }
    const auto payload = response.getValue().getPayloadData();
    return std::vector<std::uint8_t>(payload.begin(), payload.end());
}

core::VoidResult ProtocolInterfaceTCSI::writeBus(std::uint32_t deviceAddress,
                                                 std::span<const std::uint8_t> registerAddress,
                                                 std::span<const std::uint8_t> data,
                                                 const std::chrono::nanoseconds& timeout) {
    Guard guard(m_mutex);
    if (!m_dataLinkInterface) {
        return noConnection<core::VoidResult>("Unable to write bus - no connection!");
    }
    // A 2-byte register address with 10 data bytes makes 13. The sum is checked first against the
    // protocol's limit and then against the link's, which can be lower.
    const std::uint64_t payloadSize = registerAddress.size() + data.size() + 1;
    if (registerAddress.size() > MAX_BUS_WRITE_REGISTER_ADDRESS || payloadSize > MAX_PAYLOAD) {
        return refused<core::VoidResult>("Unable to write bus!", "register address and data exceed TCSI payload size");
    }
    if (payloadSize > getMaxDataSize()) {
        return refused<core::VoidResult>("Unable to write bus!", "request exceeds maximum packet data size");
    }
    auto request = TCSIPacket::createBusWriteRequest(nextPacketId(), deviceAddress, registerAddress, data);
    return writeDataImpl(request, deviceAddress, timeout);
}

// Sends the start request alone. Nothing here records that a burst is open, so pairing it with
// writeFlashBurstEnd() is up to the caller.
core::VoidResult ProtocolInterfaceTCSI::writeFlashBurstStart(std::uint32_t address, std::uint32_t count,
                                                             const std::chrono::nanoseconds& timeout) {
    Guard guard(m_mutex);
    if (!m_dataLinkInterface) {
        return noConnection<core::VoidResult>("Unable to write - no connection!");
    }
    auto request = TCSIPacket::createFlashBurstStartRequest(nextPacketId(), address, count);
    return writeDataImpl(request, address, timeout);
}

core::VoidResult ProtocolInterfaceTCSI::writeFlashBurstEnd(std::uint32_t address,
                                                           const std::chrono::nanoseconds& timeout) {
    Guard guard(m_mutex);
    if (!m_dataLinkInterface) {
        return noConnection<core::VoidResult>("Unable to write - no connection!");
    }
    auto request = TCSIPacket::createFlashBurstEndRequest(nextPacketId(), address);
    return writeDataImpl(request, address, timeout);
}

core::ValueResult<std::uint32_t> ProtocolInterfaceTCSI::fileOpen(std::uint32_t mode,
                                                                 std::span<const std::uint8_t> path,
                                                                 const std::chrono::nanoseconds& timeout) {
    using R = core::ValueResult<std::uint32_t>;
    // The path is checked before the lock and the link, so a bad path is reported as such even
    // when there is no connection, and without waiting for a running request.
    if (auto refusal = checkPath<R>(path, "Unable to open file!")) {
        return *refusal;
    }
    Guard guard(m_mutex);
    if (!m_dataLinkInterface) {
        return noConnection<R>("Unable to open file - no connection!");
    }
    const auto request = TCSIPacket::createFileOpenRequest(nextPacketId(), mode, path);
    // The mode stands where other requests have an address, so the answer is validated against it.
    // The four payload bytes hold the number that is returned.
    const auto response = exchange(request, FILE_OPEN, mode, 4, PayloadSizeValidation::EXACT, timeout);
    if (!response.isOk()) {
        return R::createFromError(response);
    }
    return readLittleEndian32(response.getValue().getPayloadData());
}

core::VoidResult ProtocolInterfaceTCSI::fileClose(const std::chrono::nanoseconds& timeout) {
    Guard guard(m_mutex);
    if (!m_dataLinkInterface) {
        return noConnection<core::VoidResult>("Unable to close file - no connection!");
    }
    // The request names no file, and neither do the read, write, seek and tell requests. Callers
    // must therefore keep their own open, transfer and close together; m_mutex guards one
    // exchange, not the whole sequence.
    auto request = TCSIPacket::createFileCloseRequest(nextPacketId());
    return writeDataImpl(request, 0, timeout);
}

core::ValueResult<std::vector<std::uint8_t>> ProtocolInterfaceTCSI::fileRead(std::uint8_t count,
                                                                             const std::chrono::nanoseconds& timeout) {
    using R = core::ValueResult<std::vector<std::uint8_t>>;
    if (count == 0) {
        return refused<R>("Unable to read file!", "data size = 0");
    }
    Guard guard(m_mutex);
    if (!m_dataLinkInterface) {
        return noConnection<R>("Unable to read file - no connection!");
    }
    const auto request = TCSIPacket::createFileReadRequest(nextPacketId(), count);
    // AT_MOST accepts a short answer: with a count of 100 and 40 bytes sent back, the result holds
    // 40. Callers must go by the size of the result and not by count.
    const auto response = exchange(request, FILE_READ, 0, count, PayloadSizeValidation::AT_MOST, timeout);
    if (!response.isOk()) {
        return R::createFromError(response);
    }
    const auto payload = response.getValue().getPayloadData();
    return std::vector<std::uint8_t>(payload.begin(), payload.end());
}

core::VoidResult ProtocolInterfaceTCSI::fileWrite(std::span<const std::uint8_t> data,
                                                  const std::chrono::nanoseconds& timeout) {
    // An empty write is an error here, unlike in writeData(), where it counts as done.
    if (data.empty()) {
        return refused<core::VoidResult>("Unable to write file!", "data size = 0");
    }
    if (data.size() > MAX_PAYLOAD) {
        return refused<core::VoidResult>("Unable to write file!",
                                         utils::format("data size: {} max: {}", data.size(), MAX_PAYLOAD));
    }
    Guard guard(m_mutex);
    if (!m_dataLinkInterface) {
        return noConnection<core::VoidResult>("Unable to write file - no connection!");
    }
    auto request = TCSIPacket::createFileWriteRequest(nextPacketId(), data);
    return writeDataImpl(request, 0, timeout);
}

core::VoidResult ProtocolInterfaceTCSI::fileSeek(std::int32_t offset, std::uint8_t whence,
                                                 const std::chrono::nanoseconds& timeout) {
    Guard guard(m_mutex);
    if (!m_dataLinkInterface) {
        return noConnection<core::VoidResult>("Unable to seek file - no connection!");
    }
    auto request = TCSIPacket::createFileSeekRequest(nextPacketId(), offset, whence);
    // The signed offset is also the value expected back as the address, taken modulo 2^32: an
    // offset of -1 is matched as 0xFFFFFFFF.
    return writeDataImpl(request, static_cast<std::uint32_t>(offset), timeout);
}

core::ValueResult<std::uint32_t> ProtocolInterfaceTCSI::fileTell(const std::chrono::nanoseconds& timeout) {
    using R = core::ValueResult<std::uint32_t>;
    Guard guard(m_mutex);
    if (!m_dataLinkInterface) {
        return noConnection<R>("Unable to tell file - no connection!");
    }
    const auto request = TCSIPacket::createFileTellRequest(nextPacketId());
    // EXACT with 4 ensures that the conversion below finds all four bytes.
    const auto response = exchange(request, FILE_TELL, 0, 4, PayloadSizeValidation::EXACT, timeout);
    if (!response.isOk()) {
        return R::createFromError(response);
    }
    return readLittleEndian32(response.getValue().getPayloadData());
}

core::VoidResult ProtocolInterfaceTCSI::fileRemove(std::span<const std::uint8_t> path,
                                                   const std::chrono::nanoseconds& timeout) {
    if (auto refusal = checkPath<core::VoidResult>(path, "Unable to remove file!")) {
        return *refusal;
    }
    Guard guard(m_mutex);
    if (!m_dataLinkInterface) {
        return noConnection<core::VoidResult>("Unable to remove file - no connection!");
    }
    auto request = TCSIPacket::createFileRemoveRequest(nextPacketId(), path);
    return writeDataImpl(request, 0, timeout);
}

core::VoidResult ProtocolInterfaceTCSI::fileMkdir(std::span<const std::uint8_t> path,
                                                  const std::chrono::nanoseconds& timeout) {
    if (auto refusal = checkPath<core::VoidResult>(path, "Unable to create directory!")) {
        return *refusal;
    }
    Guard guard(m_mutex);
    if (!m_dataLinkInterface) {
        return noConnection<core::VoidResult>("Unable to create directory - no connection!");
    }
    auto request = TCSIPacket::createFileMkdirRequest(nextPacketId(), path);
    return writeDataImpl(request, 0, timeout);
}

core::ValueResult<std::pair<std::uint32_t, std::uint32_t>>
ProtocolInterfaceTCSI::fileFsStat(const std::chrono::nanoseconds& timeout) {
    using R = core::ValueResult<std::pair<std::uint32_t, std::uint32_t>>;
    Guard guard(m_mutex);
    if (!m_dataLinkInterface) {
        return noConnection<R>("Unable to read filesystem statistics - no connection!");
    }
    const auto request = TCSIPacket::createFileFsStatRequest(nextPacketId());
    const auto response = exchange(request, FILE_FS_STAT, 0, 8, PayloadSizeValidation::EXACT, timeout);
    if (!response.isOk()) {
        return R::createFromError(response);
    }
    const auto payload = response.getValue().getPayloadData();
    // Bytes 0 to 3 make the first number and bytes 4 to 7 the second; the EXACT size of 8 covers
    // both slices.
    return std::pair(readLittleEndian32(payload.first(4)), readLittleEndian32(payload.subspan(4, 4)));
}

// Only raises the flag. The requests here test m_dataLinkInterface and not this flag, so they
// still go out until the link is replaced.
void ProtocolInterfaceTCSI::markConnectionLost() {
    Guard guard(m_mutex);
    m_connectionLost = true;
}

// Sleeps first so that bytes still on their way can arrive and be discarded too; dropping at once
// would leave them for the next read.
void ProtocolInterfaceTCSI::dropPendingData(const std::chrono::nanoseconds& wait) {
    std::this_thread::sleep_for(wait);
    if (m_dataLinkInterface) {
        m_dataLinkInterface->dropPendingData();
    }
}

// Ids run from 0 to 15 and wrap, so 15 is followed by 0. The caller must hold m_mutex, or two
// requests could get the same id.
std::uint8_t ProtocolInterfaceTCSI::nextPacketId() {
    m_packetId = static_cast<std::uint8_t>((m_packetId + 1) & 0x0F);
    return m_packetId;
}

// The caller must hold m_mutex and have checked the link and the count. The whole packet is
// returned, so the payload has to be copied out while the result is alive.
core::ValueResult<TCSIPacket> ProtocolInterfaceTCSI::readDataImpl(std::uint8_t count, std::uint32_t address,
                                                                  const std::chrono::nanoseconds& timeout) {
    const auto request = TCSIPacket::createReadRequest(nextPacketId(), address, count);
    return exchange(request, READ, address, count, PayloadSizeValidation::EXACT, timeout);
}

// The shared path of the requests that expect a bare acknowledgement: the answer must have an
// empty payload. Since WRITE is passed for all of them, a failed close, seek or remove also
// reports "Write error!".
core::VoidResult ProtocolInterfaceTCSI::writeDataImpl(TCSIPacket& request, std::uint32_t expectedAddress,
                                                      const std::chrono::nanoseconds& timeout) {
    return core::VoidResult::createFromError(
        exchange(request, WRITE, expectedAddress, 0, PayloadSizeValidation::EXACT, timeout));
}

// The request as text for the log. When a CMD_WRITE touches one of the confidential ranges, the
// bytes after the header are masked. An empty payload leaves early, which also keeps the size - 1
// below from wrapping.
std::string ProtocolInterfaceTCSI::requestLogText(const TCSIPacket& request) const {
    const auto payload = request.getPayloadData();
    if (request.getStatusOrCommand() != TCSIPacket::CMD_WRITE || payload.empty() ||
        m_confidentialRanges.getRanges().empty()) {
        return request.toString();
    }
    const std::uint64_t first = request.getAddress();
    // The last address is inclusive and is computed in 64 bits: 32 bytes at 0xFFFFFFF0 would end
    // at 0x10000000F and are cut to 0xFFFFFFFF. In 32 bits the end would wrap to 0x0000000F, below
    // the start.
    const std::uint64_t last = std::min<std::uint64_t>(first + payload.size() - 1, 0xFFFFFFFFU);
    const AddressRanges written(AddressRange{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)});
    if (!m_confidentialRanges.overlaps(written)) {
        return request.toString();
    }
    const auto& bytes = request.getPacketData();
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The header stays readable, so the log still shows which request went out, and one "0x**"
        // per masked byte keeps its length visible.
        text += i < TCSIPacket::HEADER_SIZE ? TCSIPacket::valueToHexString(bytes[i]) : std::string("0x**");
        text += ' ';
    }
    return text;
}

// The one place where requests are sent. The caller must hold m_mutex and have checked that there
// is a link, as neither is tested here.
core::ValueResult<TCSIPacket> ProtocolInterfaceTCSI::exchange(const TCSIPacket& request, std::string_view operationName,
                                                              std::uint32_t expectedAddress, std::uint32_t expectedSize,
                                                              PayloadSizeValidation validation,
                                                              const std::chrono::nanoseconds& timeout) {
    m_status->incrementOperationsCount();
    ZAST_LOG(logging::CORE_CONNECTION, severityLevel::INFO, "{} sending: {}", operationName, requestLogText(request));

    // Started before the write so that sending and receiving share one timeout: of 500 ms, a write
    // that takes 120 ms leaves 380 ms for the answer.
    const core::ElapsedTimer timer(timeout);
    const auto written = m_dataLinkInterface->write(request.getPacketData(), timeout);
    // Nothing is awaited after a failed write, and the pending input is not dropped.
    if (!written.isOk()) {
        m_status->addWriteError(written);
        return core::ValueResult<TCSIPacket>::createFromError(written);
    }
    return receiveResponse(request.getPacketId(), expectedAddress, expectedSize, timer.getRestOfTimeout(),
                           operationName, validation);
}

core::ValueResult<TCSIPacket> ProtocolInterfaceTCSI::receiveResponse(std::uint8_t packetId,
                                                                     std::uint32_t expectedAddress,
                                                                     std::uint32_t expectedSize,
                                                                     const std::chrono::nanoseconds& timeout,
                                                                     std::string_view operationName,
                                                                     PayloadSizeValidation validation) {
    // One timer spans all passes of the loop, so dropped late answers use up the wait and cannot
    // prolong it.
    const core::ElapsedTimer timer(timeout);
    while (true) {
        auto received = receiveResponsePacket(timer, operationName);
        // Already logged and recorded in Status by receiveResponsePacket(); adding it again here
        // would count the error twice.
        if (!received.isOk()) {
            return received;
        }
        const TCSIPacket& frame = received.getValue();

        // The general form and the address are checked before the packet id, so a frame that fails
        // here ends the request whatever id it carries.
        const auto response = frame.validateAsResponse(expectedAddress);
        if (!response.isOk()) {
            ZAST_LOG(logging::CORE_CONNECTION, severityLevel::WARNING,
                     "Invalid response: {} (expected packetId: {} address: {} dataSize: {})", frame.toString(),
                     static_cast<unsigned>(packetId), AddressRange::addressToHexString(expectedAddress), expectedSize);
            auto error = createResponseError(operationName, response.getDetailErrorMessage(), response.getSpecificInfo());
            m_status->addResponseError(core::VoidResult::createFromError(error));
            // After a frame that makes no sense, the position in the stream is unknown. Waiting
            // out the timeout and dropping what came in keeps leftovers from being read as the
            // start of the next answer.
            sleepAndDropPendingData(timer);
            return error;
        }
        // A late answer to an earlier request at this address: wait on for the real one.
        if (frame.getPacketId() != packetId) {
            ZAST_LOG(logging::CORE_CONNECTION, severityLevel::WARNING, "Response dropped: {} (expected packetId: {})",
                     frame.toString(), static_cast<unsigned>(packetId));
            continue;
        }

        // The cast loses nothing: the expected sizes are 0, 4, 8 or a count that was 8 bits wide
        // to begin with.
        const auto size = static_cast<std::uint8_t>(expectedSize);
        const auto ok = validation == PayloadSizeValidation::EXACT ? frame.validateAsOkResponse(expectedAddress, size)
                                                                   : frame.validateAsOkResponseAtMost(expectedAddress, size);
        if (!ok.isOk()) {
            // The whole frame was read: nothing to wait for or drop.
            auto error = createResponseError(operationName, ok.getDetailErrorMessage(), ok.getSpecificInfo());
            m_status->addResponseError(core::VoidResult::createFromError(error));
            return error;
        }
        return received;
    }
}

// Reads one packet in two steps, because its length is known only from its first bytes: first the
// smallest possible packet, then as many more bytes as the payload size it announces. Both reads
// draw on the caller's timer.
core::ValueResult<TCSIPacket> ProtocolInterfaceTCSI::receiveResponsePacket(const core::ElapsedTimer& timer,
                                                                           std::string_view operationName) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(TCSIPacket::MIN_PACKET_SIZE + TCSIPacket::MAX_PAYLOAD_SIZE);
    bytes.resize(TCSIPacket::MIN_PACKET_SIZE);

    const auto head = m_dataLinkInterface->read(bytes, timer.getRestOfTimeout());
    if (!head.isOk()) {
        m_status->addReadError(head);
        // Only a missing answer counts towards a lost connection; other read errors neither raise
        // nor reset the count.
        if (getDeviceInfoCode(head.getSpecificInfo()) == INFO_NO_RESPONSE.code) {
            ++m_straightNoResponses;
            if (m_straightNoResponses >= NO_RESPONSES_FOR_CONNECTION_LOST) {
                ZAST_LOG(logging::CORE_CONNECTION, severityLevel::WARNING,
                         "Straight no responses: {}x - connection lost", m_straightNoResponses);
                m_connectionLost = true;
            } else {
                ZAST_LOG(logging::CORE_CONNECTION, severityLevel::WARNING, "Straight no responses: {}x",
                         m_straightNoResponses);
            }
        }
        sleepAndDropPendingData(timer);
        return createResponseError(operationName, head.getDetailErrorMessage(), head.getSpecificInfo());
    }
    // Any bytes received end the run of missing answers, even if the packet turns out to be
    // invalid. A flag already set in m_connectionLost stays set.
    m_straightNoResponses = 0;

    TCSIPacket packet(std::move(bytes));
    const auto expectedDataSize = packet.getExpectedDataSize();
    // Without a valid payload size there is no telling where this packet ends, so the rest of the
    // input is discarded.
    if (!expectedDataSize.isOk()) {
        ZAST_LOG(logging::CORE_CONNECTION, severityLevel::WARNING, "{} received: {} (expectedDataSize NOK)",
                 operationName, packet.toString());
        auto error = createResponseError(operationName, expectedDataSize.getDetailErrorMessage(),
                                         expectedDataSize.getSpecificInfo());
        m_status->addResponseError(core::VoidResult::createFromError(error));
        sleepAndDropPendingData(timer);
        return error;
    }

    const std::uint8_t dataSize = expectedDataSize.getValue();
    if (dataSize > 0) {
        auto& data = packet.getPacketData();
        // The first read already took MIN_PACKET_SIZE bytes, so exactly dataSize are still due:
        // for a payload of 5, the buffer grows by 5 and the second read fills just those.
        data.resize(TCSIPacket::MIN_PACKET_SIZE + dataSize);
        const auto rest = m_dataLinkInterface->read(std::span(data).subspan(TCSIPacket::MIN_PACKET_SIZE),
                                                    timer.getRestOfTimeout());
        if (!rest.isOk()) {
            // Cut back to the bytes of the first read so that the log does not show the unfilled
            // tail as received data.
            data.resize(TCSIPacket::MIN_PACKET_SIZE);
            ZAST_LOG(logging::CORE_CONNECTION, severityLevel::INFO, "{} received: {}", operationName,
                     packet.toString());
            auto error = createResponseError(operationName, rest.getDetailErrorMessage(), rest.getSpecificInfo());
            // Recorded as a read error, but not counted as a missing answer: the camera did start
            // to reply.
            m_status->addReadError(core::VoidResult::createFromError(error));
            sleepAndDropPendingData(timer);
            return error;
        }
    }
    ZAST_LOG(logging::CORE_CONNECTION, severityLevel::INFO, "{} received: {}", operationName, packet.toString());
    return packet;
}

// Puts the operation's name in the general message and passes on the detail and the specific info
// of the cause, so callers can still tell a missing answer from a damaged one.
core::ValueResult<TCSIPacket> ProtocolInterfaceTCSI::createResponseError(std::string_view operationName,
                                                                         const std::string& detail,
                                                                         const core::ResultSpecificInfo* info) {
    return core::ValueResult<TCSIPacket>::createError(utils::format("{} error!", operationName), detail, info);
}

// Uses up the rest of the request's timeout before clearing the input, so late bytes are caught as
// well. m_mutex stays held meanwhile, which makes other requests wait for the full timeout of a
// failed one.
void ProtocolInterfaceTCSI::sleepAndDropPendingData(const core::ElapsedTimer& timer) {
    std::this_thread::sleep_for(timer.getRestOfTimeout());
    m_dataLinkInterface->dropPendingData();
}

} // namespace core::connection
