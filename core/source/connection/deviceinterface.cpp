/*
 * Turns the raw byte transfers of readData and writeData, which subclasses implement, into
 * transfers of whole ranges and of integer elements in the device's byte order. The typed reads
 * fetch everything into a byte buffer and convert only after success; the typed write converts
 * first and sends once. A separate mutex-guarded part counts nested calls and remembers the busy
 * failure of the current call. It only stores that failure; acting on it is up to the code that
 * asks for it.
 */
#include "connection/deviceinterface.h"

#include "connection/resultdeviceinfo.h"

#include <algorithm>
#include <cstring>

namespace core::connection {

namespace {

// Copies one element's bytes, reversed when the device stores words most significant byte first.
void copyElementBytes(const unsigned char* from, unsigned char* to, std::size_t size, bool reverse) {
    if (reverse) {
        std::reverse_copy(from, from + size, to);
    } else {
        std::memcpy(to, from, size);
    }
}

} // namespace

// Only the step from depth 0 to 1 forgets the stored failure. With begin, begin, busy, end, the
// failure is still there for the rest of the outer call.
void IDeviceInterface::beginCall() {
    std::lock_guard lock(m_callMutex);
    if (m_callDepth++ == 0) {
        m_busyFailure.reset();
    }
}

// Leaves the failure in place, so transfers after the call still see it. The test keeps an
// unmatched endCall from wrapping the unsigned depth, after which beginCall would not see 0 and
// would not clear the failure.
void IDeviceInterface::endCall() {
    std::lock_guard lock(m_callMutex);
    if (m_callDepth > 0) {
        --m_callDepth;
    }
}

void IDeviceInterface::clearBusyFailure() {
    std::lock_guard lock(m_callMutex);
    m_busyFailure.reset();
}

// Returns a copy made under the lock, so the caller's value does not change when another thread
// begins a call.
std::optional<core::VoidResult> IDeviceInterface::getBusyFailure() const {
    std::lock_guard lock(m_callMutex);
    return m_busyFailure;
}

void IDeviceInterface::noteBusyFailure(const core::VoidResult& failure) {
    if (failure.isOk() || !isDeviceBusy(failure.getSpecificInfo())) {
        return;
    }
    std::lock_guard lock(m_callMutex);
    m_busyFailure = failure;
}

core::ValueResult<std::vector<unsigned char>> IDeviceInterface::readAddressRange(const AddressRange& range,
                                                                                core::ProgressTask task) {
    // Both ends belong to the range: 0x100 to 0x1FF gives 0xFF + 1 = 256 bytes.
    const std::uint32_t count = range.last - range.first + 1;
    std::vector<unsigned char> buffer(count, 0);
    const auto result = readData(buffer, range.first, task);
    if (!result.isOk()) {
        return core::ValueResult<std::vector<unsigned char>>::createFromError(result);
    }
    return buffer;
}

template <typename T>
core::VoidResult IDeviceInterface::readTypedData(std::span<T> values, unsigned int address, core::ProgressTask task) {
    // Reading into a separate buffer keeps values untouched when the transfer fails.
    std::vector<unsigned char> buffer(values.size() * sizeof(T), 0);
    const auto result = readData(buffer, address, task);
    if (!result.isOk()) {
        return result;
    }
    // Every order other than LITTLE is reversed. For BIG, the bytes 12 34 become 34 12, which a
    // little-endian host reads as the unsigned short 0x1234.
    const bool reverse = m_endianity != DeviceEndianity::LITTLE;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Copying bytes instead of casting the buffer pointer avoids misaligned access and
        // aliasing trouble.
        unsigned char element[sizeof(T)];
        copyElementBytes(buffer.data() + i * sizeof(T), element, sizeof(T), reverse);
        std::memcpy(&values[i], element, sizeof(T));
    }
    return core::VoidResult::createOk();
}

template <typename T>
core::ValueResult<std::vector<T>> IDeviceInterface::readTypedDataFromRange(const AddressRange& range,
                                                                            core::ProgressTask task) {
    const std::uint32_t byteCount = range.last - range.first + 1;
    // The division drops the surplus: 0x10 to 0x16 is 7 bytes, so unsigned short gives 3 elements
    // and 6 bytes are read.
    std::vector<T> values(byteCount / sizeof(T), T{});
    const auto result = readTypedData<T>(values, range.first, task);
    if (!result.isOk()) {
        return core::ValueResult<std::vector<T>>::createFromError(result);
    }
    return values;
}

template <typename T>
core::VoidResult IDeviceInterface::writeTypedData(std::span<const T> values, unsigned int address,
                                                  core::ProgressTask task) {
    // Converts into a copy, as the caller's values are const, and sends it in one writeData call.
    std::vector<unsigned char> buffer(values.size() * sizeof(T), 0);
    const bool reverse = m_endianity != DeviceEndianity::LITTLE;
    for (std::size_t i = 0; i < values.size(); ++i) {
        unsigned char element[sizeof(T)];
        std::memcpy(element, &values[i], sizeof(T));
        copyElementBytes(element, buffer.data() + i * sizeof(T), sizeof(T), reverse);
    }
    return writeData(buffer, address, task);
}

// The template bodies are visible only in this file, so a caller can link only with the element
// types instantiated here; a new type needs its own line.
template core::VoidResult IDeviceInterface::readTypedData<unsigned char>(std::span<unsigned char>, unsigned int,
                                                                         core::ProgressTask);
template core::VoidResult IDeviceInterface::readTypedData<short>(std::span<short>, unsigned int, core::ProgressTask);
template core::VoidResult IDeviceInterface::readTypedData<unsigned short>(std::span<unsigned short>, unsigned int,
                                                                          core::ProgressTask);
template core::VoidResult IDeviceInterface::readTypedData<int>(std::span<int>, unsigned int, core::ProgressTask);
template core::VoidResult IDeviceInterface::readTypedData<unsigned int>(std::span<unsigned int>, unsigned int,
                                                                        core::ProgressTask);

// Bytes have no entry here; readAddressRange serves them.
template core::ValueResult<std::vector<short>> IDeviceInterface::readTypedDataFromRange<short>(const AddressRange&,
                                                                                               core::ProgressTask);
template core::ValueResult<std::vector<unsigned short>>
IDeviceInterface::readTypedDataFromRange<unsigned short>(const AddressRange&, core::ProgressTask);
template core::ValueResult<std::vector<int>> IDeviceInterface::readTypedDataFromRange<int>(const AddressRange&,
                                                                                           core::ProgressTask);
template core::ValueResult<std::vector<unsigned int>>
IDeviceInterface::readTypedDataFromRange<unsigned int>(const AddressRange&, core::ProgressTask);

template core::VoidResult IDeviceInterface::writeTypedData<unsigned char>(std::span<const unsigned char>, unsigned int,
                                                                          core::ProgressTask);
template core::VoidResult IDeviceInterface::writeTypedData<short>(std::span<const short>, unsigned int,
                                                                  core::ProgressTask);
template core::VoidResult IDeviceInterface::writeTypedData<unsigned short>(std::span<const unsigned short>,
                                                                           unsigned int, core::ProgressTask);
template core::VoidResult IDeviceInterface::writeTypedData<int>(std::span<const int>, unsigned int,
                                                                core::ProgressTask);
template core::VoidResult IDeviceInterface::writeTypedData<unsigned int>(std::span<const unsigned int>, unsigned int,
                                                                         core::ProgressTask);

} // namespace core::connection
