#pragma once

#include "connection/filesystemdeviceinterface.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

// Template bodies are in tcsifilesystemdeviceinterfacebase_impl.h; each memory map instantiates them once.

namespace core::connection {

// Camera files over the TCSI file commands, stacked on a TcsiDeviceInterfaceBase B whose engine and
// transfer lock it uses; no data of its own. From opening to closing a file the transfer lock is
// held exclusively, so memory and bus transfers of other threads wait; a thread holding an open
// file must not start one itself. A whole-file read, replacing write or listing that meets a damaged
// or missing answer runs once more from the open; an append does not.
template <typename B>
class TcsiFileSystemDeviceInterfaceBase : public B, public IFileSystemDeviceInterface {
public:
    static constexpr std::chrono::nanoseconds FILE_TIMEOUT = tcsifiles::FILE_TIMEOUT;
    static constexpr std::uint32_t MAX_FILE_READ_SIZE = tcsifiles::MAX_FILE_READ_SIZE;

    using B::B;
    ~TcsiFileSystemDeviceInterfaceBase() override;

    core::VoidResult fileRemove(const std::filesystem::path& path) override;
    core::VoidResult fileMkdir(const std::filesystem::path& path) override;
    core::ValueResult<TcsiFileSystemStat> fileFsStat() override;
    core::ValueResult<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path,
                                                          core::ProgressTask task) override;
    core::VoidResult writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                               core::ProgressTask task) override;
    core::VoidResult appendFile(const std::filesystem::path& path, std::span<const std::uint8_t> data,
                                core::ProgressTask task) override;
    core::ValueResult<std::vector<TcsiDirectoryEntry>> listDirectory(const std::filesystem::path& path, bool flag,
                                                                     core::ProgressTask task) override;
    // Through the virtual readFile.
    core::ValueResult<boost::json::value> readCborFile(const std::filesystem::path& path,
                                                       core::ProgressTask task) override;
    // Through the virtual writeFile.
    core::VoidResult writeCborFile(const std::filesystem::path& path, const boost::json::value& value,
                                   core::ProgressTask task) override;

    // Building blocks of the operations above.
    static core::ValueResult<std::vector<std::uint8_t>> validatePath(const std::filesystem::path& path);
    core::VoidResult validateFileSystemReady() const;
    core::ValueResult<TcsiFileHandle> fileOpen(const std::filesystem::path& path, std::uint32_t mode);
    core::ValueResult<std::vector<std::uint8_t>> readOpenFile(TcsiFileHandle& handle, core::ProgressTask task);
    core::ValueResult<std::vector<std::uint8_t>> fileRead(TcsiFileHandle& handle, std::uint8_t count);
    core::VoidResult writeOpenFile(TcsiFileHandle& handle, std::span<const std::uint8_t> data,
                                   core::ProgressTask task);
    core::VoidResult fileWrite(TcsiFileHandle& handle, std::span<const std::uint8_t> data);
    static core::ValueResult<std::vector<TcsiDirectoryEntry>> parseDirectoryListing(std::span<const std::uint8_t> bytes);
};

// Registers of devices on the camera's buses, stacked on the file-system layer; bus requests share
// the transfer lock like memory transfers. No data of its own.
template <typename B>
class TcsiBusDeviceInterfaceBase : public B, public ITcsiBusDeviceInterface {
public:
    using B::B;
    ~TcsiBusDeviceInterfaceBase() override;

    core::ValueResult<std::vector<std::uint8_t>> readBus(std::uint32_t busDeviceAddress,
                                                         std::span<const std::uint8_t> registerAddress,
                                                         std::uint8_t count) override;
    core::VoidResult writeBus(std::uint32_t busDeviceAddress, std::span<const std::uint8_t> registerAddress,
                              std::span<const std::uint8_t> data) override;
};

} // namespace core::connection
