#pragma once

#include "properties/progress.h"
#include "properties/result.h"

#include <boost/json/fwd.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

namespace core::connection {

class ProtocolInterfaceTCSI;

// One entry of a camera directory listing; the name is the camera's raw bytes.
struct TcsiDirectoryEntry {
    std::uint8_t type = 0;
    std::string name;
    std::uint32_t value = 0;

    bool operator==(const TcsiDirectoryEntry&) const = default;
};

// The two numbers of the camera's file-system statistics, in the order it sends them.
struct TcsiFileSystemStat {
    std::uint32_t firstValue = 0;
    std::uint32_t secondValue = 0;

    bool operator==(const TcsiFileSystemStat&) const = default;
};

// Files on the camera's file store. Paths are absolute, at most 255 bytes, without "." or "..".
class IFileSystemDeviceInterface {
public:
    virtual ~IFileSystemDeviceInterface() = default;

    virtual core::VoidResult fileRemove(const std::filesystem::path& path) = 0;
    virtual core::VoidResult fileMkdir(const std::filesystem::path& path) = 0;
    virtual core::ValueResult<TcsiFileSystemStat> fileFsStat() = 0;
    virtual core::ValueResult<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path,
                                                                  core::ProgressTask task) = 0;
    // Replaces the file's contents.
    virtual core::VoidResult writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                                       core::ProgressTask task) = 0;
    virtual core::VoidResult appendFile(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                                        core::ProgressTask task) = 0;
    virtual core::ValueResult<std::vector<TcsiDirectoryEntry>> listDirectory(const std::filesystem::path& path,
                                                                             bool flag, core::ProgressTask task) = 0;
    virtual core::ValueResult<boost::json::value> readCborFile(const std::filesystem::path& path,
                                                               core::ProgressTask task) = 0;
    virtual core::VoidResult writeCborFile(const std::filesystem::path& path, const boost::json::value& value,
                                           core::ProgressTask task) = 0;
};

// Registers of devices on the camera's internal buses.
class ITcsiBusDeviceInterface {
public:
    virtual ~ITcsiBusDeviceInterface() = default;

    virtual core::ValueResult<std::vector<std::uint8_t>> readBus(std::uint32_t busDeviceAddress,
                                                                 std::span<const std::uint8_t> registerAddress,
                                                                 std::uint8_t count) = 0;
    virtual core::VoidResult writeBus(std::uint32_t busDeviceAddress, std::span<const std::uint8_t> registerAddress,
                                      std::span<const std::uint8_t> data) = 0;
};

// A file open on the camera; copies share it. While open it owns the device interface's transfer
// lock exclusively, so it must stay on the thread that opened it. The last copy of a file still
// open sends one more close and releases the lock.
class TcsiFileHandle {
public:
    struct State {
        std::shared_ptr<ProtocolInterfaceTCSI> protocolInterface;
        std::unique_lock<std::shared_mutex> transferLock;
        std::uint32_t fileSize = 0;
        bool isOpen = false;

        ~State();
        // Closed by the camera's word: no close request is due any more.
        void markClosed();
    };

    TcsiFileHandle() = default;
    explicit TcsiFileHandle(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    // Sends the close request of an open file; a failure leaves it open and locked.
    core::VoidResult close();

    const std::shared_ptr<State>& getState() const { return m_state; }
    bool isOpen() const { return m_state && m_state->isOpen; }

private:
    std::shared_ptr<State> m_state;
};

// The file and bus requests behind the mixins, over a device interface's engine and transfer lock.
namespace tcsifiles {

inline constexpr std::chrono::nanoseconds FILE_TIMEOUT = std::chrono::seconds(5);
inline constexpr std::uint32_t MAX_PATH_SIZE = 255;
inline constexpr std::uint32_t MAX_FRAME_SIZE = 255;
// Larger sizes answered to an open are refused before anything is reserved.
inline constexpr std::uint32_t MAX_FILE_READ_SIZE = 64 * 1024 * 1024;

inline constexpr std::uint32_t MODE_READ = 0x1;
inline constexpr std::uint32_t MODE_WRITE = 0x502;
inline constexpr std::uint32_t MODE_APPEND = 0x902;
inline constexpr std::uint32_t MODE_DIRECTORY = 0x0;
inline constexpr std::uint32_t MODE_DIRECTORY_FLAG = 0x80000000;

inline const std::string INVALID_PATH_ERROR{"Invalid TCSI file path!"};
inline const std::string FILE_SYSTEM_ERROR{"File system error!"};
inline const std::string FILE_READ_ERROR{"File read error!"};
inline const std::string FILE_WRITE_ERROR{"File write error!"};
inline const std::string INVALID_LISTING_ERROR{"Invalid directory listing!"};
inline const std::string CBOR_READ_ERROR{"CBOR read error!"};
inline const std::string CBOR_WRITE_ERROR{"CBOR write error!"};

core::ValueResult<std::vector<std::uint8_t>> validatePath(const std::filesystem::path& path);
core::ValueResult<std::vector<TcsiDirectoryEntry>> parseDirectoryListing(std::span<const std::uint8_t> bytes);
core::VoidResult validateFileSystemReady(const ProtocolInterfaceTCSI* protocolInterface);

// An open whose answer was damaged or never came is closed before the lock is released, since the
// camera may have opened the file; its failure is returned.
core::ValueResult<TcsiFileHandle> fileOpen(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface,
                                           std::shared_mutex& transferLock, const std::filesystem::path& path,
                                           std::uint32_t mode);
core::ValueResult<std::vector<std::uint8_t>> readOpenFile(TcsiFileHandle& handle, core::ProgressTask task);
core::ValueResult<std::vector<std::uint8_t>> fileRead(TcsiFileHandle& handle, std::uint8_t count);
core::VoidResult writeOpenFile(TcsiFileHandle& handle, std::span<const std::uint8_t> data, core::ProgressTask task);
core::VoidResult fileWrite(TcsiFileHandle& handle, std::span<const std::uint8_t> data);

// Whole-file operations: open, frames, close. One whose answer was damaged or never came runs once
// more from the open, except an append (MODE_APPEND), which could add a frame twice; nothing runs
// again after a refusal, a cancel or a lost link.
core::ValueResult<std::vector<std::uint8_t>> readFile(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface,
                                                      std::shared_mutex& transferLock,
                                                      const std::filesystem::path& path, core::ProgressTask task);
// Opens with the mode, writes the data, closes.
core::VoidResult writeFile(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface,
                           std::shared_mutex& transferLock, const std::filesystem::path& path, std::uint32_t mode,
                           std::span<const std::uint8_t> data, core::ProgressTask task);
core::ValueResult<std::vector<TcsiDirectoryEntry>>
listDirectory(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface, std::shared_mutex& transferLock,
              const std::filesystem::path& path, bool flag, core::ProgressTask task);
core::VoidResult fileRemove(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface,
                            std::shared_mutex& transferLock, const std::filesystem::path& path);
core::VoidResult fileMkdir(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface,
                           std::shared_mutex& transferLock, const std::filesystem::path& path);
core::ValueResult<TcsiFileSystemStat> fileFsStat(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface,
                                                 std::shared_mutex& transferLock);

// The tree of a CBOR file's bytes, with the messages of readCborFile.
core::ValueResult<boost::json::value> decodeCborFile(std::span<const std::uint8_t> bytes);
core::ValueResult<std::vector<std::uint8_t>> encodeCborFile(const boost::json::value& value);

core::ValueResult<std::vector<std::uint8_t>> readBus(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface,
                                                     std::shared_mutex& transferLock,
                                                     std::uint32_t busDeviceAddress,
                                                     std::span<const std::uint8_t> registerAddress,
                                                     std::uint8_t count, const std::chrono::nanoseconds& timeout);
core::VoidResult writeBus(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface,
                          std::shared_mutex& transferLock, std::uint32_t busDeviceAddress,
                          std::span<const std::uint8_t> registerAddress, std::span<const std::uint8_t> data,
                          const std::chrono::nanoseconds& timeout);

} // namespace tcsifiles

} // namespace core::connection
