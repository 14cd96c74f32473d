/*
 * Keeps device memory as single bytes by address, so there is no image size and no address is out
 * of range. Each transfer is logged first, then takes the oldest queued failure of its direction
 * if there is one, and otherwise touches the memory. One mutex guards the memory, the log and both
 * queues. The progress tasks are neither advanced nor asked about cancelling.
 */
#include "support/memorydeviceinterface.h"

namespace testsupport {

MemoryDeviceInterface::MemoryDeviceInterface(DeviceEndianity endianity, std::size_t someDataSize)
    : core::connection::IDeviceInterface(endianity), m_someDataSize(someDataSize) {}

void MemoryDeviceInterface::setBytes(unsigned int address, const Bytes& bytes) {
    std::lock_guard guard(m_mutex);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The cast wraps the address at the top of the unsigned range, so the byte after the
        // highest address lands at 0. The other loops here do the same.
        m_memory[static_cast<unsigned int>(address + i)] = bytes[i];
    }
}

MemoryDeviceInterface::Bytes MemoryDeviceInterface::getBytes(unsigned int address, std::size_t count) const {
    std::lock_guard guard(m_mutex);
    Bytes bytes(count);
    copyOut(bytes, address);
    return bytes;
}

// Failures queue up and each is used once, in the order added. readData and readSomeData draw from
// the same queue, so whichever comes first gets the error, whatever its address.
void MemoryDeviceInterface::failNextRead(const core::VoidResult& error) {
    std::lock_guard guard(m_mutex);
    m_readFailures.push_back(error);
}

void MemoryDeviceInterface::failNextWrite(const core::VoidResult& error) {
    std::lock_guard guard(m_mutex);
    m_writeFailures.push_back(error);
}

// Returns a copy, so the caller can look through it while other threads go on transferring.
std::vector<MemoryDeviceInterface::Transfer> MemoryDeviceInterface::getTransfers() const {
    std::lock_guard guard(m_mutex);
    return m_transfers;
}

void MemoryDeviceInterface::clearTransfers() {
    std::lock_guard guard(m_mutex);
    m_transfers.clear();
}

core::VoidResult MemoryDeviceInterface::readData(std::span<unsigned char> data, unsigned int address,
                                                 core::ProgressTask) {
    std::lock_guard guard(m_mutex);
    // Logged before the failure check, so failed transfers appear in the list as well.
    m_transfers.push_back({Transfer::Kind::READ, address, data.size()});
    if (!m_readFailures.empty()) {
        const auto error = m_readFailures.front();
        m_readFailures.pop_front();
        return error;
    }
    copyOut(data, address);
    return core::VoidResult::createOk();
}

core::VoidResult MemoryDeviceInterface::writeData(std::span<const unsigned char> data, unsigned int address,
                                                  core::ProgressTask) {
    std::lock_guard guard(m_mutex);
    m_transfers.push_back({Transfer::Kind::WRITE, address, data.size()});
    // A failed write returns before the loop and leaves the memory as it was.
    if (!m_writeFailures.empty()) {
        const auto error = m_writeFailures.front();
        m_writeFailures.pop_front();
        return error;
    }
    for (std::size_t i = 0; i < data.size(); ++i) {
        m_memory[static_cast<unsigned int>(address + i)] = data[i];
    }
    return core::VoidResult::createOk();
}

core::ValueResult<std::vector<unsigned char>> MemoryDeviceInterface::readSomeData(unsigned int address,
                                                                                  core::ProgressTask) {
    std::lock_guard guard(m_mutex);
    // The log holds the configured size, as the caller passes none.
    m_transfers.push_back({Transfer::Kind::READ_SOME, address, m_someDataSize});
    if (!m_readFailures.empty()) {
        const auto error = m_readFailures.front();
        m_readFailures.pop_front();
        return core::ValueResult<std::vector<unsigned char>>::createFromError(error);
    }
    std::vector<unsigned char> bytes(m_someDataSize);
    copyOut(bytes, address);
    return bytes;
}

// Takes no lock itself, so callers must hold the mutex. Addresses never written read as 0, and
// looking them up with find adds no entries.
void MemoryDeviceInterface::copyOut(std::span<unsigned char> data, unsigned int address) const {
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto found = m_memory.find(static_cast<unsigned int>(address + i));
        data[i] = found == m_memory.end() ? 0 : found->second;
    }
}

} // namespace testsupport
