#pragma once

#include "connection/addressrange.h"
#include "connection/connectionstatus.h"
#include "connection/deviceinterface.h"
#include "connection/memoryspace.h"
#include "connection/protocolinterfacetcsi.h"
#include "properties/deadlockdetectionmutex.h"
#include "properties/device.h"
#include "properties/progress.h"
#include "properties/result.h"

#include <bitset>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Template bodies are in tcsideviceinterfacebase_impl.h; each memory map instantiates them once.

namespace core::connection {

// One region of a model's memory map.
template <typename MD>
concept TcsiMemoryDescriptor = std::copyable<MD> && requires(const MD& descriptor) {
    { descriptor.range } -> std::convertible_to<AddressRange>;
    descriptor.memoryType;
    { descriptor.minimumDataSize } -> std::convertible_to<std::uint32_t>;
    { descriptor.maximumDataSize } -> std::convertible_to<std::uint32_t>;
};

// A model's memory map: the map of a device type (without one, the few regions that identify the
// device and hold its status), the region of a range with the lookup rule and messages of
// MemorySpace, and the common form of the map.
template <typename MS, typename MD>
concept TcsiMemoryMap = TcsiMemoryDescriptor<MD> && std::copyable<MS>
                     && requires(const MS& space, const AddressRange& range,
                                 const std::optional<core::DeviceType>& deviceType) {
                            { MS::getDeviceSpace(deviceType) } -> std::same_as<MS>;
                            { space.getMemoryDescriptor(range) } -> std::same_as<core::ValueResult<MD>>;
                            { space.toCommonMemorySpace() } -> std::same_as<MemorySpace>;
                        };

// Camera memory over a model's TCSI engine and memory map: every transfer is checked against the map,
// split into frames that fit region and link, and repeated frame by frame while the camera is busy or
// a frame is lost, until an error window of the last 8 frames holds more than 4 failures. A transfer that
// ended busy ends the rest of its call at once (IDeviceInterface::beginCall). Ordinary transfers share the
// transfer lock; the engine serialises their frames.
template <typename MS, typename MD>
    requires TcsiMemoryMap<MS, MD>
class TcsiDeviceInterfaceBase : public IDeviceInterface {
public:
    using MemorySpaceType = MS;
    using MemoryDescriptorType = MD;
    using ErrorWindow = std::bitset<8>;
    // Waits out a busy answer; replaceable so that tests count the waits instead of spending them.
    using Sleeper = std::function<void(const std::chrono::nanoseconds&)>;

    static constexpr std::chrono::nanoseconds TIMEOUT_DEFAULT = std::chrono::seconds(1);
    static constexpr std::chrono::nanoseconds BUSY_DEVICE_DELAY = std::chrono::milliseconds(500);
    static constexpr std::chrono::nanoseconds BUSY_DELAY_LIMIT = std::chrono::seconds(10);
    static constexpr std::size_t MAX_ERRORS_IN_WINDOW = 4;
    static inline const std::string READ_ERROR{"Read error!"};
    static inline const std::string WRITE_ERROR{"Write error!"};

    TcsiDeviceInterfaceBase(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface,
                            const std::shared_ptr<Status>& status, AddressRange statusWordRange);
    ~TcsiDeviceInterfaceBase() override;

    core::VoidResult readData(std::span<unsigned char> data, unsigned int address, core::ProgressTask task) override;
    core::VoidResult writeData(std::span<const unsigned char> data, unsigned int address,
                               core::ProgressTask task) override;
    // One frame from the address, never past the end of its region.
    core::ValueResult<std::vector<unsigned char>> readSomeData(unsigned int address, core::ProgressTask task) override;

    // The region of a transfer after every check; without a size the transfer is the address's byte.
    core::ValueResult<MD> getMemoryDescriptorWithChecks(unsigned int address, std::optional<unsigned long> size,
                                                        const std::string& generalMessage) const;
    // The largest multiple of the region's minimum that the engine's payload holds, at most the
    // region's maximum; 0 when not even the minimum fits.
    std::uint32_t getFrameSize(const MD& descriptor) const;

    // For the owning model, only while no transfer runs.
    const MS& getMemorySpace() const { return m_memorySpace; }
    void setMemorySpace(const MS& memorySpace) { m_memorySpace = memorySpace; }
    const std::shared_ptr<ProtocolInterfaceTCSI>& getProtocolInterface() const { return m_protocolInterface; }
    const std::shared_ptr<Status>& getStatus() const { return m_status; }
    // Shared for ordinary transfers, exclusive for a flash write or an open camera file.
    std::shared_mutex& getTransferMutex() { return m_transferMutex; }
    const AddressRange& getStatusWordRange() const { return m_statusWordRange; }
    // Every status bit read since the last take, or nothing when no read covered the word; empties it.
    std::optional<unsigned int> takeStatusWord();
    void clearStatusWord();
    void setBusySleeper(Sleeper sleeper) { m_busySleeper = std::move(sleeper); }

protected:
    core::VoidResult readDataImpl(std::span<unsigned char> data, unsigned int address, unsigned int frameSize,
                                  core::ProgressTask task);
    core::VoidResult writeDataImpl(std::span<const unsigned char> data, unsigned int address,
                                   const std::chrono::nanoseconds& timeout, unsigned int frameSize,
                                   std::chrono::nanoseconds& busyWaitingTotal, ErrorWindow& errorWindow,
                                   core::ProgressTask task);
    // OK: repeat the request; an error ends the transfer with it.
    core::VoidResult handleErrorResponse(const core::VoidResult& failure, ErrorWindow& errorWindow,
                                         std::chrono::nanoseconds& busyWaitingTotal,
                                         const std::string& generalMessage);
    static core::VoidResult createUserCancelledError(const std::string& generalMessage);

    std::shared_ptr<ProtocolInterfaceTCSI> m_protocolInterface;
    MS m_memorySpace;
    std::shared_mutex m_transferMutex;
    std::shared_ptr<Status> m_status;
    AddressRange m_statusWordRange;
    std::optional<unsigned int> m_statusWord;
    core::DeadlockDetectionMutex m_statusWordMutex;
    Sleeper m_busySleeper;

private:
    // ORs the status word into the cache when the frame holds all of it.
    void collectStatusWord(std::span<const unsigned char> frame, unsigned int address);
};

// Writes flash regions (memory type FLASH) by bursts of at most one 64 KiB sector, up to four
// attempts per sector, holding the transfer lock exclusively for the whole write. A burst end whose
// answer was lost and whose repeat finds the burst closed takes the sector's next attempt.
template <typename MS, typename MD, typename MT, MT FLASH>
    requires TcsiMemoryMap<MS, MD>
          && std::same_as<std::remove_cvref_t<decltype(std::declval<const MD&>().memoryType)>, MT>
class TcsiFlashDeviceInterfaceBase : public TcsiDeviceInterfaceBase<MS, MD> {
public:
    using Base = TcsiDeviceInterfaceBase<MS, MD>;

    static constexpr std::chrono::nanoseconds TIMEOUT_WRITING_FLASH = std::chrono::seconds(5);
    static constexpr std::uint32_t FLASH_SECTOR_SIZE = 0x10000;
    static constexpr int MAX_SECTOR_ATTEMPTS = 4;

    using Base::Base;
    ~TcsiFlashDeviceInterfaceBase() override = default;

    core::VoidResult writeData(std::span<const unsigned char> data, unsigned int address,
                               core::ProgressTask task) override;

private:
    // A burst start or end, repeated as the error decisions say. Given closedUnseen, a FLASH BURST ERROR
    // answering the repeat of a request whose answer was lost sets it and ends the request with that error.
    template <typename Request>
    core::VoidResult sendBurstRequest(const Request& request, typename Base::ErrorWindow& errorWindow,
                                      std::chrono::nanoseconds& busyWaitingTotal, core::ProgressTask& task,
                                      bool* closedUnseen = nullptr);
};

} // namespace core::connection
