/*
 * Moves data between the host and a TCSI device's address space in frames the protocol interface
 * can carry. A transfer is first checked against the memory map, stops early on a busy failure
 * noted before, and then runs a frame loop under the transfer lock. Failed requests share one
 * decision: Ok means send the same request again, an error ends the loop. Plain transfers hold the
 * lock shared; a flash write holds it exclusively and puts each sector's data between a burst
 * start and a burst end. Reads that cover the status word also gather its bits, kept under a
 * separate mutex until taken.
 */
#pragma once

// Bodies of the TCSI device interfaces: included only by the .cpp that instantiates them for a map.

#include "connection/resultdeviceinfo.h"
#include "connection/tcsideviceinterfacebase.h"
#include "properties/logging.h"
#include "properties/utils.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <thread>

namespace core::connection {

template <typename MS, typename MD>
    requires TcsiMemoryMap<MS, MD>
TcsiDeviceInterfaceBase<MS, MD>::TcsiDeviceInterfaceBase(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface,
                                                         const std::shared_ptr<Status>& status,
                                                         AddressRange statusWordRange)
    : IDeviceInterface(DeviceEndianity::LITTLE),
      m_protocolInterface(protocolInterface),
      m_memorySpace(MS::getDeviceSpace(std::nullopt)),
      m_status(status),
      m_statusWordRange(statusWordRange),
      m_busySleeper([](const std::chrono::nanoseconds& delay) { std::this_thread::sleep_for(delay); }) {}

template <typename MS, typename MD>
    requires TcsiMemoryMap<MS, MD>
TcsiDeviceInterfaceBase<MS, MD>::~TcsiDeviceInterfaceBase() = default;

// Without a size only the start address is looked up and aligned; readSomeData needs this because
// it derives its length from the descriptor afterwards. An Ok result guarantees a protocol
// interface, a non-zero minimumDataSize and a non-zero frame size, so callers may divide by the
// minimum and loop with the frame size.
template <typename MS, typename MD>
    requires TcsiMemoryMap<MS, MD>
core::ValueResult<MD> TcsiDeviceInterfaceBase<MS, MD>::getMemoryDescriptorWithChecks(
    unsigned int address, std::optional<unsigned long> size, const std::string& generalMessage) const {
    using R = core::ValueResult<MD>;
    const auto refuse = [&](std::string detail) { return R::createError(generalMessage, std::move(detail), nullptr); };

    const std::uint32_t payload = m_protocolInterface ? m_protocolInterface->getMaxDataSize() : 0;
    if (payload == 0) {
        return refuse("No connection! No protocol interface set or max packet size 0");
    }
    AddressRange range{address, address};
    if (size) {
        if (*size == 0) {
            return refuse("Data size = 0");
        }
        // Compares the last offset with the room left above the address, so the test itself cannot
        // overflow. For address 0xFFFFFFFC, 4 bytes pass (3 > 3 is false) and end at 0xFFFFFFFF; 5
        // bytes are refused (4 > 3).
        if (*size - 1 > std::numeric_limits<std::uint32_t>::max() - address) {
            return refuse("Memory overflow");
        }
        range.last = static_cast<std::uint32_t>(address + (*size - 1));
    }
    auto found = m_memorySpace.getMemoryDescriptor(range);
    if (!found.isOk()) {
        return refuse(found.getDetailErrorMessage());
    }
    const MD& descriptor = found.getValue();
    const std::uint32_t minimum = descriptor.minimumDataSize;
    // A region without granularity aligns everything and carries no frame: refused below.
    if (minimum != 0 && address % minimum != 0) {
        return refuse(utils::format("Invalid alignment - address: {} (must be multiple of {})",
                                    AddressRange::addressToHexString(address), minimum));
    }
    if (size && minimum != 0 && *size % minimum != 0) {
        return refuse(utils::format("Invalid alignment - size: {} (must be multiple of {})", *size, minimum));
    }
    // Frames of 0 bytes would never move the transfer on.
    if (getFrameSize(descriptor) == 0) {
        return refuse(
            utils::format("frame size 0 - max packet size: {} below min data size: {}", payload, minimum));
    }
    return found;
}

// Largest whole number of minimum units that fits the payload, capped by the region's maximum.
// With a minimum of 4 and a payload of 255 this is 4 * 63 = 252, and a maximum of 128 brings it
// down to 128. A payload of 3 gives 0. The cap is not rounded, so the map has to give a maximum
// that is itself a multiple of the minimum.
template <typename MS, typename MD>
    requires TcsiMemoryMap<MS, MD>
std::uint32_t TcsiDeviceInterfaceBase<MS, MD>::getFrameSize(const MD& descriptor) const {
    const std::uint32_t minimum = descriptor.minimumDataSize;
    const std::uint32_t payload = m_protocolInterface ? m_protocolInterface->getMaxDataSize() : 0;
    if (minimum == 0) {
        return 0;
    }
    return std::min<std::uint32_t>(minimum * (payload / minimum), descriptor.maximumDataSize);
}

template <typename MS, typename MD>
    requires TcsiMemoryMap<MS, MD>
core::VoidResult TcsiDeviceInterfaceBase<MS, MD>::readData(std::span<unsigned char> data, unsigned int address,
                                                           core::ProgressTask task) {
    const auto checked = getMemoryDescriptorWithChecks(address, data.size(), READ_ERROR);
    if (!checked.isOk()) {
        return core::VoidResult::createFromError(checked);
    }
    if (auto busy = getBusyFailure()) {
        return *busy;
    }
    const std::uint32_t frameSize = getFrameSize(checked.getValue());
    // Shared, so plain reads and writes may overlap one another, but none runs inside a flash
    // write, which takes the mutex exclusively.
    std::shared_lock lock(m_transferMutex);
    return readDataImpl(data, address, frameSize, std::move(task));
}

template <typename MS, typename MD>
    requires TcsiMemoryMap<MS, MD>
core::VoidResult TcsiDeviceInterfaceBase<MS, MD>::writeData(std::span<const unsigned char> data,
                                                            unsigned int address, core::ProgressTask task) {
    const auto checked = getMemoryDescriptorWithChecks(address, data.size(), WRITE_ERROR);
    if (!checked.isOk()) {
        return core::VoidResult::createFromError(checked);
    }
    if (auto busy = getBusyFailure()) {
        return *busy;
    }
    const std::uint32_t frameSize = getFrameSize(checked.getValue());
    // Both start fresh for this call. writeDataImpl takes them by reference because a flash write
    // carries one pair through many calls.
    std::chrono::nanoseconds busyWaitingTotal{0};
    ErrorWindow errorWindow;
    std::shared_lock lock(m_transferMutex);
    return writeDataImpl(data, address, TIMEOUT_DEFAULT, frameSize, busyWaitingTotal, errorWindow, std::move(task));
}

// Reads one frame at most: as many bytes from address as fit a frame and still lie in the region.
// With a frame size of 252 and 10 bytes left up to range.last, the result has 10 bytes. A longer
// read needs further calls with a moved address.
template <typename MS, typename MD>
    requires TcsiMemoryMap<MS, MD>
core::ValueResult<std::vector<unsigned char>> TcsiDeviceInterfaceBase<MS, MD>::readSomeData(unsigned int address,
                                                                                            core::ProgressTask task) {
    using R = core::ValueResult<std::vector<unsigned char>>;
    const auto checked = getMemoryDescriptorWithChecks(address, std::nullopt, READ_ERROR);
    if (!checked.isOk()) {
        return R::createFromError(checked);
    }
    if (auto busy = getBusyFailure()) {
        return R::createFromError(*busy);
    }
    const MD& descriptor = checked.getValue();
    // In 64 bits: a region reaching 0xFFFFFFFF read from its start must not come out as 0.
    const std::uint64_t left = std::uint64_t{descriptor.range.last} - address + 1;
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(getFrameSize(descriptor), left));
    if (count == 0) {
        return R::createError(READ_ERROR, "Unexpected end of memory", nullptr);
    }
    std::vector<unsigned char> buffer(count, 0);
    std::shared_lock lock(m_transferMutex);
    const auto result = readDataImpl(buffer, address, count, std::move(task));
    if (!result.isOk()) {
        return R::createFromError(result);
    }
    return buffer;
}

// The caller holds m_transferMutex. position moves only after a good frame, so an Ok from
// handleErrorResponse leads to the same bytes being requested again. With 600 bytes and a frame
// size of 252, the frames are 252, 252 and 96 bytes. After an error the front of data may already
// hold device bytes.
template <typename MS, typename MD>
    requires TcsiMemoryMap<MS, MD>
core::VoidResult TcsiDeviceInterfaceBase<MS, MD>::readDataImpl(std::span<unsigned char> data, unsigned int address,
                                                               unsigned int frameSize, core::ProgressTask task) {
    ErrorWindow errorWindow;
    std::chrono::nanoseconds busyWaitingTotal{0};
    std::size_t position = 0;
    while (position < data.size()) {
        if (task.isCancelled()) {
            return createUserCancelledError(READ_ERROR);
        }
        const auto count = std::min<std::size_t>(data.size() - position, frameSize);
        const auto frame = data.subspan(position, count);
        const auto frameAddress = static_cast<unsigned int>(address + position);
        const auto result = m_protocolInterface->readData(frame, frameAddress, TIMEOUT_DEFAULT);
        // Each request takes a place in the window, good or bad. The shift has to come before
        // handleErrorResponse, which marks bit 0 for this request and would otherwise overwrite
        // the previous one's mark.
        errorWindow <<= 1;
        if (result.isOk()) {
            // Done before the cancel test, so status bits already read from the device are kept
            // even if the call then ends as cancelled.
            collectStatusWord(frame, frameAddress);
            if (task.advanceByIsCancelled(static_cast<int>(count))) {
                return createUserCancelledError(READ_ERROR);
            }
            position += count;
            continue;
        }
        const auto decision = handleErrorResponse(result, errorWindow, busyWaitingTotal, READ_ERROR);
        if (!decision.isOk()) {
            return decision;
        }
    }
    return core::VoidResult::createOk();
}

template <typename MS, typename MD>
    requires TcsiMemoryMap<MS, MD>
core::VoidResult TcsiDeviceInterfaceBase<MS, MD>::writeDataImpl(std::span<const unsigned char> data,
                                                                unsigned int address,
                                                                const std::chrono::nanoseconds& timeout,
                                                                unsigned int frameSize,
                                                                std::chrono::nanoseconds& busyWaitingTotal,
                                                                ErrorWindow& errorWindow, core::ProgressTask task) {
    std::size_t position = 0;
    while (position < data.size()) {
        if (task.isCancelled()) {
            return createUserCancelledError(WRITE_ERROR);
        }
        const auto count = std::min<std::size_t>(data.size() - position, frameSize);
        const auto result = m_protocolInterface->writeData(data.subspan(position, count),
                                                           static_cast<unsigned int>(address + position), timeout);
        errorWindow <<= 1;
        if (result.isOk()) {
            // Cancellation is ignored here and looked at before the next frame, so a cancel that
            // arrives with the last frame does not turn a finished write into a failure.
            task.advanceByIgnoreCancel(static_cast<int>(count));
            position += count;
            continue;
        }
        const auto decision = handleErrorResponse(result, errorWindow, busyWaitingTotal, WRITE_ERROR);
        if (!decision.isOk()) {
            return decision;
        }
    }
    return core::VoidResult::createOk();
}

// The caller must already have shifted errorWindow for this request. Lost or damaged answers are
// repeated until the window holds too many of them, busy answers are repeated after a pause until
// the time budget is used up, and other codes fail at once with the device info kept.
template <typename MS, typename MD>
    requires TcsiMemoryMap<MS, MD>
core::VoidResult TcsiDeviceInterfaceBase<MS, MD>::handleErrorResponse(const core::VoidResult& failure,
                                                                      ErrorWindow& errorWindow,
                                                                      std::chrono::nanoseconds& busyWaitingTotal,
                                                                      const std::string& generalMessage) {
    ZAST_LOG(logging::CORE_CONNECTION, logging::severityLevel::WARNING, "{}", failure);
    const auto code = getDeviceInfoCode(failure.getSpecificInfo());
    if (code == INFO_NO_RESPONSE.code || code == INFO_TRANSMISSION_FAILED.code) {
        errorWindow.set(0);
        const auto errors = errorWindow.count();
        if (errors > MAX_ERRORS_IN_WINDOW) {
            m_protocolInterface->markConnectionLost();
            return core::VoidResult::createError(
                "Too many errors!", utils::format("{} errors in last {} packets", errors, errorWindow.size()),
                failure.getSpecificInfo());
        }
        return core::VoidResult::createOk();
    }
    if (code == INFO_DEVICE_IS_BUSY.code) {
        // The delay is added before the test, so the pause that would reach the limit is not
        // slept. If the delay were 10 ms and the limit 30 ms, the call would sleep twice and fail
        // on the third busy answer. Good answers in between do not reset the total.
        busyWaitingTotal += BUSY_DEVICE_DELAY;
        if (busyWaitingTotal < BUSY_DELAY_LIMIT) {
            m_busySleeper(BUSY_DEVICE_DELAY);
            return core::VoidResult::createOk();
        }
        auto busy = core::VoidResult::createError(
            "Camera is busy!",
            utils::format("busyDelayTotal: {}ms",
                          std::chrono::duration_cast<std::chrono::milliseconds>(busyWaitingTotal).count()),
            failure.getSpecificInfo());
        // The rest of the call would only wait out the same camera again.
        noteBusyFailure(busy);
        return busy;
    }
    return core::VoidResult::createError(generalMessage, failure.getDetailErrorMessage(), failure.getSpecificInfo());
}

template <typename MS, typename MD>
    requires TcsiMemoryMap<MS, MD>
core::VoidResult TcsiDeviceInterfaceBase<MS, MD>::createUserCancelledError(const std::string& generalMessage) {
    return core::VoidResult::createError(generalMessage, "User cancelled", &INFO_USER_CANCELLED);
}

// Picks the status word out of a read frame that covers its whole range; other frames are left
// alone. New bits are ORed into the stored word, so a bit seen once stays set until takeStatusWord
// or clearStatusWord, even if a later read shows it cleared.
template <typename MS, typename MD>
    requires TcsiMemoryMap<MS, MD>
void TcsiDeviceInterfaceBase<MS, MD>::collectStatusWord(std::span<const unsigned char> frame, unsigned int address) {
    if (frame.empty()) {
        return;
    }
    const AddressRange frameRange{address, static_cast<std::uint32_t>(address + (frame.size() - 1))};
    if (!frameRange.contains(m_statusWordRange)) {
        return;
    }
    const std::size_t offset = m_statusWordRange.first - address;
    // The configured range may be shorter than a word, so covering it does not prove that a full
    // word follows; without this test subspan could reach past the frame.
    if (frame.size() - offset < sizeof(unsigned int)) {
        return;
    }
    const auto bytes = frame.subspan(offset, sizeof(unsigned int));
    unsigned int word = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // In little endian, byte i lands at bit 8 * i: 01 00 00 80 becomes 0x80000001.
        const std::size_t shift = getDeviceEndianity() == DeviceEndianity::LITTLE ? i : bytes.size() - 1 - i;
        word |= static_cast<unsigned int>(bytes[i]) << (8 * shift);
    }
    std::lock_guard lock(m_statusWordMutex);
    m_statusWord = m_statusWord.value_or(0) | word;
}

// Returns the collected bits and empties the store in one locked step, so bits from a read running
// alongside are either in this result or kept for the next. An empty optional means that no word
// was collected, which differs from a word of 0.
template <typename MS, typename MD>
    requires TcsiMemoryMap<MS, MD>
std::optional<unsigned int> TcsiDeviceInterfaceBase<MS, MD>::takeStatusWord() {
    std::lock_guard lock(m_statusWordMutex);
    return std::exchange(m_statusWord, std::nullopt);
}

template <typename MS, typename MD>
    requires TcsiMemoryMap<MS, MD>
void TcsiDeviceInterfaceBase<MS, MD>::clearStatusWord() {
    std::lock_guard lock(m_statusWordMutex);
    m_statusWord.reset();
}

// Memory other than FLASH goes through the plain frame loop. In flash, a sector whose frames
// failed is opened and sent again from its first byte, for at most MAX_SECTOR_ATTEMPTS attempts.
// An error can leave earlier sectors written, since nothing here undoes them.
template <typename MS, typename MD, typename MT, MT FLASH>
    requires TcsiMemoryMap<MS, MD>
          && std::same_as<std::remove_cvref_t<decltype(std::declval<const MD&>().memoryType)>, MT>
core::VoidResult TcsiFlashDeviceInterfaceBase<MS, MD, MT, FLASH>::writeData(std::span<const unsigned char> data,
                                                                            unsigned int address,
                                                                            core::ProgressTask task) {
    const auto checked = this->getMemoryDescriptorWithChecks(address, data.size(), Base::WRITE_ERROR);
    if (!checked.isOk()) {
        return core::VoidResult::createFromError(checked);
    }
    if (auto busy = this->getBusyFailure()) {
        return *busy;
    }
    const MD& descriptor = checked.getValue();
    const std::uint32_t frameSize = this->getFrameSize(descriptor);
    // One budget for the whole write, all its sectors and all their requests.
    std::chrono::nanoseconds busyWaitingTotal{0};
    typename Base::ErrorWindow errorWindow;

    if (descriptor.memoryType != FLASH) {
        std::shared_lock lock(this->m_transferMutex);
        return this->writeDataImpl(data, address, Base::TIMEOUT_DEFAULT, frameSize, busyWaitingTotal, errorWindow,
                                   std::move(task));
    }

    // No other transfer between a sector's burst start, its data and its burst end.
    std::unique_lock lock(this->m_transferMutex);
    const auto& engine = this->m_protocolInterface;
    std::size_t position = 0;
    while (position < data.size()) {
        if (task.isCancelled()) {
            return Base::createUserCancelledError(Base::WRITE_ERROR);
        }
        const auto sectorAddress = static_cast<unsigned int>(address + position);
        if (position != 0) {
            ZAST_LOG(logging::CORE_CONNECTION, logging::severityLevel::DEBUG, "burst next sector");
        }
        // The first piece ends at the next sector boundary and later ones start on it. For a
        // sector size of 4096, 5000 bytes at address 4000 would be split into 96, 4096 and 808.
        const std::size_t count =
            std::min<std::size_t>(FLASH_SECTOR_SIZE - sectorAddress % FLASH_SECTOR_SIZE, data.size() - position);
        const auto sector = data.subspan(position, count);
        // The burst start announces the length in minimum units, not bytes: 96 bytes with a
        // minimum of 4 are 24 units.
        const auto units = static_cast<std::uint32_t>(count / descriptor.minimumDataSize);
        this->m_status->incrementFlashBurstWritesCount();

        core::VoidResult written;
        for (int attempt = 1; attempt <= MAX_SECTOR_ATTEMPTS; ++attempt) {
            if (attempt > 1) {
                ZAST_LOG(logging::CORE_CONNECTION, logging::severityLevel::DEBUG,
                         "burst write failed in sector with address - {}, trying failed sector again, retry number: {}",
                         sectorAddress, attempt);
            }
            const auto started = sendBurstRequest(
                [&] { return engine->writeFlashBurstStart(sectorAddress, units, TIMEOUT_WRITING_FLASH); }, errorWindow,
                busyWaitingTotal, task);
            if (!started.isOk()) {
                return started;
            }
            written = this->writeDataImpl(sector, sectorAddress, TIMEOUT_WRITING_FLASH, frameSize, busyWaitingTotal,
                                          errorWindow, task);
            // No burst end is sent after failed frames; the next attempt opens the sector again. A
            // cancel during the frames comes here too, and if an attempt is left, its
            // sendBurstRequest returns the cancel before sending anything.
            if (!written.isOk()) {
                continue;
            }
            bool closedUnseen = false;
            written = sendBurstRequest([&] { return engine->writeFlashBurstEnd(sectorAddress, TIMEOUT_WRITING_FLASH); },
                                       errorWindow, busyWaitingTotal, task, &closedUnseen);
            if (written.isOk()) {
                break;
            }
            // Only an end that closed the burst with its answer lost is worth another attempt;
            // other failures of the end are final.
            if (!closedUnseen) {
                return written;
            }
        }
        if (!written.isOk()) {
            return written;
        }
        position += count;
    }
    return core::VoidResult::createOk();
}

// Repeats a burst start or end until it is accepted or handleErrorResponse gives up. A start
// passes no closedUnseen and treats a flash burst error like other failures. For an end, say the
// first request gets no answer and its repeat meets a flash burst error: the flag is set, and
// writeData goes on to the sector's next attempt.
template <typename MS, typename MD, typename MT, MT FLASH>
    requires TcsiMemoryMap<MS, MD>
          && std::same_as<std::remove_cvref_t<decltype(std::declval<const MD&>().memoryType)>, MT>
template <typename Request>
core::VoidResult TcsiFlashDeviceInterfaceBase<MS, MD, MT, FLASH>::sendBurstRequest(
    const Request& request, typename Base::ErrorWindow& errorWindow, std::chrono::nanoseconds& busyWaitingTotal,
    core::ProgressTask& task, bool* closedUnseen) {
    // A repeat that may follow a request the camera ran: its answer was damaged, stale, late or missing.
    bool answerLost = false;
    while (true) {
        if (task.isCancelled()) {
            return Base::createUserCancelledError(Base::WRITE_ERROR);
        }
        const auto result = request();
        // A place of the window like a frame's, so that a camera that never answers ends the write.
        errorWindow <<= 1;
        if (result.isOk()) {
            return result;
        }
        // The burst end whose answer was lost closed the burst, committed or not: the sector is sent again
        // instead of the closed burst counting as failed frames.
        if (closedUnseen != nullptr && answerLost && isFlashBurstError(result.getSpecificInfo())) {
            *closedUnseen = true;
            return core::VoidResult::createError(Base::WRITE_ERROR, result.getDetailErrorMessage(),
                                                 result.getSpecificInfo());
        }
        const auto decision = this->handleErrorResponse(result, errorWindow, busyWaitingTotal, Base::WRITE_ERROR);
        if (!decision.isOk()) {
            return decision;
        }
        // Evaluated after the decision, so it describes the next round. It stays true once set,
        // even if a busy answer follows. A flash burst error is itself an answer, so it does not
        // count as a lost one whatever its code.
        const auto code = getDeviceInfoCode(result.getSpecificInfo());
        answerLost = answerLost || ((code == INFO_NO_RESPONSE.code || code == INFO_TRANSMISSION_FAILED.code) &&
                                    !isFlashBurstError(result.getSpecificInfo()));
    }
}

} // namespace core::connection
