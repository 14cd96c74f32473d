#pragma once

#include "connection/addressrange.h"
#include "properties/progress.h"
#include "properties/result.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace core::connection {

// Memory-style access to a connected camera core at 32-bit camera addresses. Failures of the typed
// operations are those of readData / writeData, unchanged.
class IDeviceInterface {
public:
    enum class DeviceEndianity : std::uint32_t {
        // Least significant byte first, as the TCSI link and the host: words are used as read.
        LITTLE = 0,
        // Most significant byte first: the typed operations reverse the bytes of every element.
        BIG = 1,
    };

    explicit IDeviceInterface(DeviceEndianity endianity) : m_endianity(endianity) {}
    virtual ~IDeviceInterface() {}

    // Fills all of data with the bytes from the address on.
    virtual core::VoidResult readData(std::span<unsigned char> data, unsigned int address, core::ProgressTask task) = 0;
    virtual core::VoidResult writeData(std::span<const unsigned char> data, unsigned int address,
                                       core::ProgressTask task) = 0;
    // As many bytes from the address as one step of the transfer delivers.
    virtual core::ValueResult<std::vector<unsigned char>> readSomeData(unsigned int address,
                                                                       core::ProgressTask task) = 0;

    // Every byte of the range; last - first + 1 in 32-bit arithmetic.
    core::ValueResult<std::vector<unsigned char>> readAddressRange(const AddressRange& range, core::ProgressTask task);

    // values.size() elements from the address; on failure the values keep their contents.
    template <typename T>
    core::VoidResult readTypedData(std::span<T> values, unsigned int address, core::ProgressTask task);
    // As many whole elements as the range holds; surplus bytes at its end are not read.
    template <typename T>
    core::ValueResult<std::vector<T>> readTypedDataFromRange(const AddressRange& range, core::ProgressTask task);
    template <typename T>
    core::VoidResult writeTypedData(std::span<const T> values, unsigned int address, core::ProgressTask task);

    DeviceEndianity getDeviceEndianity() const { return m_endianity; }

    // A call is one operation of a caller, maybe over many transfers and transactions. Once a transfer of the
    // call has ended with the camera still busy after all its waits, the call's further transfers send nothing
    // and fail with that error; the next call asks the camera again. Calls nest: the outermost begins a new
    // one, and a transfer outside any call belongs to the call begun last.
    void beginCall();
    void endCall();
    // For a new link: its camera has not answered busy yet.
    void clearBusyFailure();
    // The busy failure that ended a transfer of the current call.
    std::optional<core::VoidResult> getBusyFailure() const;

protected:
    // Kept for the current call when the failure says the camera is busy; anything else is ignored.
    void noteBusyFailure(const core::VoidResult& failure);

private:
    DeviceEndianity m_endianity;
    mutable std::mutex m_callMutex;
    unsigned int m_callDepth = 0;
    std::optional<core::VoidResult> m_busyFailure;
};

extern template core::VoidResult IDeviceInterface::readTypedData<unsigned char>(std::span<unsigned char>, unsigned int,
                                                                                core::ProgressTask);
extern template core::VoidResult IDeviceInterface::readTypedData<short>(std::span<short>, unsigned int,
                                                                        core::ProgressTask);
extern template core::VoidResult IDeviceInterface::readTypedData<unsigned short>(std::span<unsigned short>,
                                                                                 unsigned int, core::ProgressTask);
extern template core::VoidResult IDeviceInterface::readTypedData<int>(std::span<int>, unsigned int, core::ProgressTask);
extern template core::VoidResult IDeviceInterface::readTypedData<unsigned int>(std::span<unsigned int>, unsigned int,
                                                                               core::ProgressTask);

extern template core::ValueResult<std::vector<short>>
IDeviceInterface::readTypedDataFromRange<short>(const AddressRange&, core::ProgressTask);
extern template core::ValueResult<std::vector<unsigned short>>
IDeviceInterface::readTypedDataFromRange<unsigned short>(const AddressRange&, core::ProgressTask);
extern template core::ValueResult<std::vector<int>> IDeviceInterface::readTypedDataFromRange<int>(const AddressRange&,
                                                                                                  core::ProgressTask);
extern template core::ValueResult<std::vector<unsigned int>>
IDeviceInterface::readTypedDataFromRange<unsigned int>(const AddressRange&, core::ProgressTask);

extern template core::VoidResult IDeviceInterface::writeTypedData<unsigned char>(std::span<const unsigned char>,
                                                                                 unsigned int, core::ProgressTask);
extern template core::VoidResult IDeviceInterface::writeTypedData<short>(std::span<const short>, unsigned int,
                                                                         core::ProgressTask);
extern template core::VoidResult IDeviceInterface::writeTypedData<unsigned short>(std::span<const unsigned short>,
                                                                                  unsigned int, core::ProgressTask);
extern template core::VoidResult IDeviceInterface::writeTypedData<int>(std::span<const int>, unsigned int,
                                                                       core::ProgressTask);
extern template core::VoidResult IDeviceInterface::writeTypedData<unsigned int>(std::span<const unsigned int>,
                                                                                unsigned int, core::ProgressTask);

} // namespace core::connection
