#pragma once

#include "connection/deviceinterface.h"
#include "properties/progress.h"
#include "properties/result.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <vector>

namespace testsupport {

// Camera memory as an in-process byte image from address 0, for model tests. Transfers are counted, can be
// made to fail per address, and writes can be stored differently from what was sent. Reads and writes move
// in packets that advance the progress step: a read whose step is cancelled ends in "Read error!" /
// "User cancelled" with code 7. Transfers outside the image fail with code 4. Safe from task threads.
class FakeDeviceInterface final : public core::connection::IDeviceInterface {
public:
    using Bytes = std::vector<unsigned char>;
    // Gets the start address and the bytes sent; what it leaves in the bytes is stored.
    using WriteTransform = std::function<void(unsigned int address, Bytes& bytes)>;
    enum class Transfer { READ, WRITE };
    // Runs at the start of every transfer in the transferring thread, before the device's lock is taken: a hook
    // that waits holds that one transfer back while others go on.
    using TransferHook = std::function<void(Transfer transfer, unsigned int address, std::size_t size)>;

    explicit FakeDeviceInterface(std::size_t imageSize = 0x1000, std::size_t packetSize = 16,
                                 DeviceEndianity endianity = DeviceEndianity::LITTLE);

    // The image itself: nothing is counted, no failure applies.
    void setBytes(unsigned int address, std::span<const unsigned char> bytes);
    Bytes getBytes(unsigned int address, std::size_t count) const;
    template <typename T>
    void setWord(unsigned int address, const T& value) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        setBytes(address, bytes);
    }
    template <typename T>
    T getWord(unsigned int address) const {
        const Bytes bytes = getBytes(address, sizeof(T));
        T value;
        std::memcpy(&value, bytes.data(), sizeof(T));
        return value;
    }

    // The next transfers of that direction that touch the address fail with the device code's constant and
    // change nothing (codes 0 to 7); times < 0 means every one. A later call for the same address replaces the earlier.
    void failReadsAt(unsigned int address, std::uint32_t code, int times = -1);
    void failWritesAt(unsigned int address, std::uint32_t code, int times = -1);
    void clearFailures();
    void setWriteTransform(WriteTransform transform);
    void setTransferHook(TransferHook hook);

    // Transfers asked for, failed or not; the per-address counts are of transfers starting there.
    int getReadCount() const;
    int getWriteCount() const;
    int getReadCount(unsigned int address) const;
    int getWriteCount(unsigned int address) const;
    void resetCounts();

    core::VoidResult readData(std::span<unsigned char> data, unsigned int address, core::ProgressTask task) override;
    core::VoidResult writeData(std::span<const unsigned char> data, unsigned int address,
                               core::ProgressTask task) override;
    core::ValueResult<std::vector<unsigned char>> readSomeData(unsigned int address, core::ProgressTask task) override;

private:
    struct Failure {
        std::uint32_t code;
        int remaining;
    };

    // Called with the lock held.
    bool fits(unsigned int address, std::size_t size) const;
    const core::ResultSpecificInfo* takeFailure(std::map<unsigned int, Failure>& failures, unsigned int address,
                                                std::size_t size);
    void runTransferHook(Transfer transfer, unsigned int address, std::size_t size);

    mutable std::mutex m_mutex;
    Bytes m_image;
    std::size_t m_packetSize;
    std::map<unsigned int, Failure> m_readFailures;
    std::map<unsigned int, Failure> m_writeFailures;
    WriteTransform m_writeTransform;
    TransferHook m_transferHook;
    std::map<unsigned int, int> m_readsAt;
    std::map<unsigned int, int> m_writesAt;
    int m_reads = 0;
    int m_writes = 0;
};

} // namespace testsupport
