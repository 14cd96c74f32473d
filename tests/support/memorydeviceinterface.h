#pragma once

#include "connection/deviceinterface.h"
#include "properties/progress.h"
#include "properties/result.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <span>
#include <vector>

namespace testsupport {

// Camera memory held in the process: every address reads 0 until written. Transfers are recorded,
// and failures can be scripted; safe to use from task threads.
class MemoryDeviceInterface final : public core::connection::IDeviceInterface {
public:
    using Bytes = std::vector<unsigned char>;

    struct Transfer {
        enum class Kind { READ, WRITE, READ_SOME };
        Kind kind;
        unsigned int address;
        std::size_t size;

        bool operator==(const Transfer&) const = default;
    };

    // someDataSize: the bytes one readSomeData step delivers.
    explicit MemoryDeviceInterface(DeviceEndianity endianity = DeviceEndianity::LITTLE, std::size_t someDataSize = 4);

    // Sets memory without recording a transfer.
    void setBytes(unsigned int address, const Bytes& bytes);
    Bytes getBytes(unsigned int address, std::size_t count) const;

    // The next transfers of that direction fail with these errors, in order, and change nothing.
    // readSomeData counts as a read.
    void failNextRead(const core::VoidResult& error);
    void failNextWrite(const core::VoidResult& error);

    std::vector<Transfer> getTransfers() const;
    void clearTransfers();

    core::VoidResult readData(std::span<unsigned char> data, unsigned int address, core::ProgressTask task) override;
    core::VoidResult writeData(std::span<const unsigned char> data, unsigned int address,
                               core::ProgressTask task) override;
    core::ValueResult<std::vector<unsigned char>> readSomeData(unsigned int address, core::ProgressTask task) override;

private:
    // Called with the lock held.
    void copyOut(std::span<unsigned char> data, unsigned int address) const;

    mutable std::mutex m_mutex;
    std::size_t m_someDataSize;
    std::map<unsigned int, unsigned char> m_memory;
    std::deque<core::VoidResult> m_readFailures;
    std::deque<core::VoidResult> m_writeFailures;
    std::vector<Transfer> m_transfers;
};

} // namespace testsupport
