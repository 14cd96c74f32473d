/*
 * Builds the callables through which register-backed properties decide access, read and write.
 * Each factory captures its range, mask or table by value, so the returned function does not
 * depend on the factory's arguments staying alive. The readers fetch a word through the supplied
 * WordReader, pass a failure on as an error of their own result type, and otherwise apply the
 * mask. The boolean writer goes through writeWord.
 */
#include "devices/registeraccess.h"

#include "connection/deviceinterface.h"
#include "properties/progress.h"

#include <span>
#include <utility>

namespace core::registeraccess {

PropertyAdapterBase::StatusFunction createStatusFunction(std::vector<DeviceAccessBits> table, std::uint32_t readDevice,
                                                         std::uint32_t readMode, std::uint32_t writeDevice,
                                                         std::uint32_t writeMode) {
    using Status = PropertyAdapterBase::Status;
    return [table = std::move(table), readDevice, readMode, writeDevice,
            writeMode](const std::optional<DeviceType>& deviceType) {
        if (!deviceType) {
            return Status::INACTIVE;
        }
        for (const auto& row : table) {
            if (row.deviceType != *deviceType) {
                continue;
            }
            // Device and mode must both match: with deviceBit 2 and modeBit 4, readDevice 3 and
            // readMode 4 give readable, while readMode 1 does not.
            const bool readable = (readDevice & row.deviceBit) != 0 && (readMode & row.modeBit) != 0;
            const bool writable = (writeDevice & row.deviceBit) != 0 && (writeMode & row.modeBit) != 0;
            // The cast ties this to the numbering of Status: 1 is read, 2 is write, 3 is both. The
            // first row for the type decides, so later duplicates are ignored.
            return static_cast<Status>((readable ? 1U : 0U) | (writable ? 2U : 0U));
        }
        return Status::INACTIVE;
    };
}

Reader<unsigned int> createMaskedUnsignedReader(WordReader readWord, const connection::AddressRange& range,
                                                unsigned int mask) {
    return [readWord, range, mask](connection::IDeviceInterface* device) -> ValueResult<unsigned int> {
        const auto word = readWord(device, range);
        if (!word.isOk()) {
            return ValueResult<unsigned int>::createFromError(word);
        }
        return word.getValue() & mask;
    };
}

Reader<bool> createBoolReader(WordReader readWord, const connection::AddressRange& range, unsigned int mask) {
    return [readWord, range, mask](connection::IDeviceInterface* device) -> ValueResult<bool> {
        const auto word = readWord(device, range);
        if (!word.isOk()) {
            return ValueResult<bool>::createFromError(word);
        }
        return (word.getValue() & mask) != 0;
    };
}

Writer<bool> createBoolWriter(const connection::AddressRange& range, unsigned int mask) {
    return [range, mask](connection::IDeviceInterface* device, const bool& flag) {
        // Other bits of the register are written as 0: mask 4 sends 4 or 0, whatever the register
        // held.
        return writeWord(device, range, flag ? mask : 0U);
    };
}

VoidResult writeWord(connection::IDeviceInterface* device, const connection::AddressRange& range, std::uint32_t word) {
    const std::uint32_t words[] = {word};
    return device->writeTypedData<std::uint32_t>(std::span<const std::uint32_t>(words), range.first, ProgressTask());
}

} // namespace core::registeraccess
