#pragma once

#include "connection/addressrange.h"
#include "connection/connectionstatus.h"
#include "connection/datalinkinterface.h"
#include "connection/protocolinterface.h"
#include "connection/tcsipacket.h"
#include "properties/deadlockdetectionmutex.h"
#include "properties/elapsedtimer.h"
#include "properties/result.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace core::connection {

// Turns one memory, bus, file or flash-burst access into one TCSI request/response exchange over the
// installed link. The lock is held for each whole exchange, sleeps and dropping of input included.
class ProtocolInterfaceTCSI : public IProtocolInterface {
public:
    enum class PayloadSizeValidation { EXACT = 0, AT_MOST = 1 };

    // Head reads in a row without any byte after which the connection counts as lost.
    static constexpr std::uint64_t NO_RESPONSES_FOR_CONNECTION_LOST = 3;

    explicit ProtocolInterfaceTCSI(const std::shared_ptr<Status>& status);

    // A write into one of these ranges is logged with its payload and checksum masked; none by default.
    void setConfidentialAddressRanges(const AddressRanges& ranges) { m_confidentialRanges = ranges; }
    const AddressRanges& getConfidentialAddressRanges() const { return m_confidentialRanges; }

    // An empty pointer removes the link; clears the no-response count and the connection-lost flag.
    void setDataLinkInterface(const std::shared_ptr<IDataLinkInterface>& dataLinkInterface);
    const std::shared_ptr<IDataLinkInterface>& getDataLinkInterface() const { return m_dataLinkInterface; }

    // Payload bytes one frame may carry: 0 without link, else the link's frame size less 8, at most 255.
    std::uint32_t getMaxDataSize() const override;
    core::VoidResult readData(std::span<std::uint8_t> data, std::uint32_t address,
                              const std::chrono::nanoseconds& timeout) override;
    core::VoidResult writeData(std::span<const std::uint8_t> data, std::uint32_t address,
                               const std::chrono::nanoseconds& timeout) override;

    core::ValueResult<std::vector<std::uint8_t>> readBus(std::uint32_t deviceAddress,
                                                         std::span<const std::uint8_t> registerAddress,
                                                         std::uint8_t count, const std::chrono::nanoseconds& timeout);
    core::VoidResult writeBus(std::uint32_t deviceAddress, std::span<const std::uint8_t> registerAddress,
                              std::span<const std::uint8_t> data, const std::chrono::nanoseconds& timeout);
    core::VoidResult writeFlashBurstStart(std::uint32_t address, std::uint32_t count,
                                          const std::chrono::nanoseconds& timeout);
    core::VoidResult writeFlashBurstEnd(std::uint32_t address, const std::chrono::nanoseconds& timeout);

    core::ValueResult<std::uint32_t> fileOpen(std::uint32_t mode, std::span<const std::uint8_t> path,
                                              const std::chrono::nanoseconds& timeout);
    core::VoidResult fileClose(const std::chrono::nanoseconds& timeout);
    // 0 to count bytes.
    core::ValueResult<std::vector<std::uint8_t>> fileRead(std::uint8_t count, const std::chrono::nanoseconds& timeout);
    core::VoidResult fileWrite(std::span<const std::uint8_t> data, const std::chrono::nanoseconds& timeout);
    core::VoidResult fileSeek(std::int32_t offset, std::uint8_t whence, const std::chrono::nanoseconds& timeout);
    core::ValueResult<std::uint32_t> fileTell(const std::chrono::nanoseconds& timeout);
    core::VoidResult fileRemove(std::span<const std::uint8_t> path, const std::chrono::nanoseconds& timeout);
    core::VoidResult fileMkdir(std::span<const std::uint8_t> path, const std::chrono::nanoseconds& timeout);
    core::ValueResult<std::pair<std::uint32_t, std::uint32_t>> fileFsStat(const std::chrono::nanoseconds& timeout);

    void markConnectionLost();
    bool isConnectionLost() const { return m_connectionLost.load(); }
    const std::shared_ptr<Status>& getStatus() const { return m_status; }
    // Sleeps for the wait, then discards the link's pending input; without link it only sleeps.
    void dropPendingData(const std::chrono::nanoseconds& wait);

private:
    std::uint8_t nextPacketId();
    core::ValueResult<TCSIPacket> readDataImpl(std::uint8_t count, std::uint32_t address,
                                               const std::chrono::nanoseconds& timeout);
    // One exchange that expects an empty OK response.
    core::VoidResult writeDataImpl(TCSIPacket& request, std::uint32_t expectedAddress,
                                   const std::chrono::nanoseconds& timeout);
    core::ValueResult<TCSIPacket> exchange(const TCSIPacket& request, std::string_view operationName,
                                           std::uint32_t expectedAddress, std::uint32_t expectedSize,
                                           PayloadSizeValidation validation, const std::chrono::nanoseconds& timeout);
    core::ValueResult<TCSIPacket> receiveResponse(std::uint8_t packetId, std::uint32_t expectedAddress,
                                                  std::uint32_t expectedSize, const std::chrono::nanoseconds& timeout,
                                                  std::string_view operationName, PayloadSizeValidation validation);
    core::ValueResult<TCSIPacket> receiveResponsePacket(const core::ElapsedTimer& timer,
                                                        std::string_view operationName);
    static core::ValueResult<TCSIPacket> createResponseError(std::string_view operationName, const std::string& detail,
                                                             const core::ResultSpecificInfo* info);
    // After a failed receive: wait out the exchange's time, then start the next one on a quiet line.
    void sleepAndDropPendingData(const core::ElapsedTimer& timer);

    std::shared_ptr<IDataLinkInterface> m_dataLinkInterface;
    // The request's text for the log, masked where it writes into a confidential range.
    std::string requestLogText(const TCSIPacket& request) const;

    std::shared_ptr<Status> m_status;
    AddressRanges m_confidentialRanges;
    std::uint8_t m_packetId = 0;
    std::uint64_t m_straightNoResponses = 0;
    // Read without the lock by the models.
    std::atomic<bool> m_connectionLost{false};
    core::DeadlockDetectionMutex m_mutex;
};

} // namespace core::connection
