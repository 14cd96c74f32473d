/*
 * Serves reads and writes from one byte vector, with every access to the shared state made under a
 * single mutex. A transfer runs the hook unlocked, then takes the lock, counts itself, looks for a
 * scripted failure, checks the range and only then copies packet by packet. The order decides
 * which error a caller sees: a scripted failure wins over an address outside the image.
 * readSomeData only chooses a size and goes through readData, so it shares the read counts and
 * read failures.
 */
#include "support/fakedeviceinterface.h"

#include "connection/addressrange.h"
#include "connection/resultdeviceinfo.h"
#include "properties/utils.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace testsupport {

namespace {

using core::connection::AddressRange;

// The position in this table is the device code, so the order must stay: code 4 gives
// INFO_ACCESS_DENIED and code 7 INFO_USER_CANCELLED.
const std::array<const core::connection::ResultDeviceInfo*, 8> DEVICE_INFOS{
    &core::connection::INFO_NO_CONNECTION,       &core::connection::INFO_NO_RESPONSE,
    &core::connection::INFO_TRANSMISSION_FAILED, &core::connection::INFO_DEVICE_IS_BUSY,
    &core::connection::INFO_ACCESS_DENIED,       &core::connection::INFO_INVALID_DATA,
    &core::connection::INFO_INVALID_SETTINGS,    &core::connection::INFO_USER_CANCELLED};

std::string rangeText(unsigned int address, std::size_t size) {
    return utils::format("address: {} size: {}", AddressRange::addressToHexString(address), size);
}

// Runs before a failure is stored, because takeFailure later indexes DEVICE_INFOS with the code
// and does not check it again.
void checkCode(std::uint32_t code) {
    if (code >= DEVICE_INFOS.size()) {
        throw std::invalid_argument("device codes run from 0 to 7");
    }
}

} // namespace

// A packet size of 0 is raised to 1; with 0 the copy loops would never advance and so never end.
FakeDeviceInterface::FakeDeviceInterface(std::size_t imageSize, std::size_t packetSize, DeviceEndianity endianity)
    : IDeviceInterface(endianity), m_image(imageSize, 0), m_packetSize(std::max<std::size_t>(packetSize, 1)) {}

void FakeDeviceInterface::setBytes(unsigned int address, std::span<const unsigned char> bytes) {
    const std::lock_guard lock(m_mutex);
    if (!fits(address, bytes.size())) {
        throw std::out_of_range("bytes outside the fake device's image");
    }
    std::copy(bytes.begin(), bytes.end(), m_image.begin() + address);
}

FakeDeviceInterface::Bytes FakeDeviceInterface::getBytes(unsigned int address, std::size_t count) const {
    const std::lock_guard lock(m_mutex);
    if (!fits(address, count)) {
        throw std::out_of_range("bytes outside the fake device's image");
    }
    return Bytes(m_image.begin() + address, m_image.begin() + address + count);
}

// With times = 2 the next two reads touching the address fail, then the entry stays in the map as
// spent. With times = 0 the entry is spent from the start, which switches off an earlier failure
// for that address.
void FakeDeviceInterface::failReadsAt(unsigned int address, std::uint32_t code, int times) {
    checkCode(code);
    const std::lock_guard lock(m_mutex);
    m_readFailures.insert_or_assign(address, Failure{code, times});
}

void FakeDeviceInterface::failWritesAt(unsigned int address, std::uint32_t code, int times) {
    checkCode(code);
    const std::lock_guard lock(m_mutex);
    m_writeFailures.insert_or_assign(address, Failure{code, times});
}

void FakeDeviceInterface::clearFailures() {
    const std::lock_guard lock(m_mutex);
    m_readFailures.clear();
    m_writeFailures.clear();
}

void FakeDeviceInterface::setWriteTransform(WriteTransform transform) {
    const std::lock_guard lock(m_mutex);
    m_writeTransform = std::move(transform);
}

void FakeDeviceInterface::setTransferHook(TransferHook hook) {
    const std::lock_guard lock(m_mutex);
    m_transferHook = std::move(hook);
}

// Copies the hook under the lock and calls the copy without it. The mutex is not recursive, so a
// hook called under the lock could not use this device's own methods, and a waiting hook would
// stop the transfers of other threads.
void FakeDeviceInterface::runTransferHook(Transfer transfer, unsigned int address, std::size_t size) {
    TransferHook hook;
    {
        const std::lock_guard lock(m_mutex);
        hook = m_transferHook;
    }
    if (hook) {
        hook(transfer, address, size);
    }
}

int FakeDeviceInterface::getReadCount() const {
    const std::lock_guard lock(m_mutex);
    return m_reads;
}

int FakeDeviceInterface::getWriteCount() const {
    const std::lock_guard lock(m_mutex);
    return m_writes;
}

int FakeDeviceInterface::getReadCount(unsigned int address) const {
    const std::lock_guard lock(m_mutex);
    // Looks the address up with find, so asking about an address that was never read gives 0 and
    // adds no entry.
    const auto found = m_readsAt.find(address);
    return found == m_readsAt.end() ? 0 : found->second;
}

int FakeDeviceInterface::getWriteCount(unsigned int address) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_writesAt.find(address);
    return found == m_writesAt.end() ? 0 : found->second;
}

void FakeDeviceInterface::resetCounts() {
    const std::lock_guard lock(m_mutex);
    m_reads = 0;
    m_writes = 0;
    m_readsAt.clear();
    m_writesAt.clear();
}

// Compares by subtraction so that address + size cannot overflow. In an image of 0x1000 bytes,
// address 0xFF0 takes 16 bytes but not 17, and an empty range at 0x1000 still fits.
bool FakeDeviceInterface::fits(unsigned int address, std::size_t size) const {
    return address <= m_image.size() && size <= m_image.size() - address;
}

// Walks the entries from address to the last byte touched, in ascending order, and uses up one
// count of the first that is not spent. A transfer of 4 bytes at 0x10 covers 0x10 to 0x13, so an
// entry at 0x12 hits and one at 0x14 does not. Returns null when no failure applies.
const core::ResultSpecificInfo* FakeDeviceInterface::takeFailure(std::map<unsigned int, Failure>& failures,
                                                                 unsigned int address, std::size_t size) {
    // Computed in 64 bits so that a range near the top of the address space does not wrap to a
    // small number. An empty transfer still touches its start address.
    const std::uint64_t last = static_cast<std::uint64_t>(address) + (size == 0 ? 0 : size - 1);
    for (auto entry = failures.lower_bound(address); entry != failures.end() && entry->first <= last; ++entry) {
        auto& failure = entry->second;
        if (failure.remaining == 0) {
            continue;
        }
        // A negative count is left as it is and so never runs out.
        if (failure.remaining > 0) {
            --failure.remaining;
        }
        return DEVICE_INFOS[failure.code];
    }
    return nullptr;
}

core::VoidResult FakeDeviceInterface::readData(std::span<unsigned char> data, unsigned int address,
                                               core::ProgressTask task) {
    // Must come before the lock below, since runTransferHook locks the same mutex.
    runTransferHook(Transfer::READ, address, data.size());
    const std::lock_guard lock(m_mutex);
    ++m_reads;
    ++m_readsAt[address];
    // A task cancelled beforehand is counted as a read but leaves the scripted failures unused.
    if (task.isCancelled()) {
        return core::VoidResult::createError("Read error!", "User cancelled", &core::connection::INFO_USER_CANCELLED);
    }
    if (const auto* info = takeFailure(m_readFailures, address, data.size())) {
        return core::VoidResult::createError("Read error!", "scripted failure - " + rangeText(address, data.size()),
                                             info);
    }
    if (!fits(address, data.size())) {
        return core::VoidResult::createError("Read error!", "outside the image - " + rangeText(address, data.size()),
                                             &core::connection::INFO_ACCESS_DENIED);
    }
    // With packets of 16, a read of 40 bytes moves 16, 16 and 8. An empty read skips the loop and
    // succeeds without advancing the task.
    for (std::size_t done = 0; done < data.size();) {
        const std::size_t packet = std::min(m_packetSize, data.size() - done);
        std::copy_n(m_image.begin() + address + done, packet, data.begin() + done);
        done += packet;
        // Asked after the copy, so the packets moved so far stay in the caller's buffer, and a
        // cancel seen on the last packet still turns the read into an error.
        if (task.advanceByIsCancelled(static_cast<int>(packet))) {
            return core::VoidResult::createError("Read error!", "User cancelled",
                                                 &core::connection::INFO_USER_CANCELLED);
        }
    }
    return core::VoidResult::createOk();
}

core::VoidResult FakeDeviceInterface::writeData(std::span<const unsigned char> data, unsigned int address,
                                                core::ProgressTask task) {
    runTransferHook(Transfer::WRITE, address, data.size());
    const std::lock_guard lock(m_mutex);
    ++m_writes;
    ++m_writesAt[address];
    if (const auto* info = takeFailure(m_writeFailures, address, data.size())) {
        return core::VoidResult::createError("Write error!", "scripted failure - " + rangeText(address, data.size()),
                                             info);
    }
    if (!fits(address, data.size())) {
        return core::VoidResult::createError("Write error!", "outside the image - " + rangeText(address, data.size()),
                                             &core::connection::INFO_ACCESS_DENIED);
    }
    // The transform works on a copy because the caller's data is const. It runs with the lock
    // held, so it must not call this device's methods.
    Bytes stored(data.begin(), data.end());
    if (m_writeTransform) {
        m_writeTransform(address, stored);
        // Brings the bytes back to the length sent, cutting or padding with zeros, since the range
        // check above covered just that length.
        stored.resize(data.size(), 0);
    }
    for (std::size_t done = 0; done < stored.size();) {
        const std::size_t packet = std::min(m_packetSize, stored.size() - done);
        std::copy_n(stored.begin() + done, packet, m_image.begin() + address + done);
        done += packet;
        // Progress is reported but a cancel is ignored, so a write that has passed the checks is
        // stored whole.
        task.advanceByIgnoreCancel(static_cast<int>(packet));
    }
    return core::VoidResult::createOk();
}

core::ValueResult<std::vector<unsigned char>> FakeDeviceInterface::readSomeData(unsigned int address,
                                                                                core::ProgressTask task) {
    std::size_t size = 0;
    {
        const std::lock_guard lock(m_mutex);
        // Near the end the size is cut to what is left: at 0xFF8 of 0x1000 bytes, a packet size of
        // 16 gives 8. From the end on the full packet size is kept, so that readData reports the
        // range error; an empty read exactly at the end would succeed.
        size = address < m_image.size() ? std::min(m_packetSize, m_image.size() - address) : m_packetSize;
    }
    Bytes bytes(size, 0);
    // Called after the block above has released the lock, because readData takes it itself.
    const auto result = readData(bytes, address, std::move(task));
    if (!result.isOk()) {
        return core::ValueResult<Bytes>::createFromError(result);
    }
    return bytes;
}

} // namespace testsupport
