/*
 * Forwards camera file and bus register calls to free functions in tcsifiles, so little logic is
 * repeated for each memory map. Calls that start from a path or a bus address hand over the
 * protocol engine and the transfer lock of the base B. Steps on an already open file take just the
 * handle, so fileOpen has to succeed before them. The CBOR pair adds a conversion around readFile
 * and writeFile. The getters are reached through this-> because B is a template parameter, and
 * plain names are not looked up in such a base.
 */
#pragma once

// Bodies of the file-system and bus layers: included only by the .cpp that instantiates them for a map.

#include "connection/cborjson.h"
#include "connection/protocolinterfacetcsi.h"
#include "connection/tcsifilesystemdeviceinterfacebase.h"

#include <utility>

namespace core::connection {

// Defaulted here and not in the class, so code that includes just the class header links to the
// destructor of the explicit instantiation.
template <typename B>
TcsiFileSystemDeviceInterfaceBase<B>::~TcsiFileSystemDeviceInterfaceBase() = default;

template <typename B>
core::VoidResult TcsiFileSystemDeviceInterfaceBase<B>::fileRemove(const std::filesystem::path& path) {
    return tcsifiles::fileRemove(this->getProtocolInterface(), this->getTransferMutex(), path);
}

template <typename B>
core::VoidResult TcsiFileSystemDeviceInterfaceBase<B>::fileMkdir(const std::filesystem::path& path) {
    return tcsifiles::fileMkdir(this->getProtocolInterface(), this->getTransferMutex(), path);
}

template <typename B>
core::ValueResult<TcsiFileSystemStat> TcsiFileSystemDeviceInterfaceBase<B>::fileFsStat() {
    return tcsifiles::fileFsStat(this->getProtocolInterface(), this->getTransferMutex());
}

template <typename B>
core::ValueResult<std::vector<std::uint8_t>> TcsiFileSystemDeviceInterfaceBase<B>::readFile(
    const std::filesystem::path& path, core::ProgressTask task) {
    return tcsifiles::readFile(this->getProtocolInterface(), this->getTransferMutex(), path, std::move(task));
}

// Differs from appendFile just in the mode constant: both go through tcsifiles::writeFile, so a
// change there affects replacing and appending alike.
template <typename B>
core::VoidResult TcsiFileSystemDeviceInterfaceBase<B>::writeFile(const std::filesystem::path& path,
                                                                 std::span<const std::uint8_t> data,
                                                                 core::ProgressTask task) {
    return tcsifiles::writeFile(this->getProtocolInterface(), this->getTransferMutex(), path, tcsifiles::MODE_WRITE,
                                data, std::move(task));
}

// MODE_APPEND is also what tells the shared write routine that this is not a replacing write.
// Repeating an append could store the same data twice.
template <typename B>
core::VoidResult TcsiFileSystemDeviceInterfaceBase<B>::appendFile(const std::filesystem::path& path,
                                                                  std::span<const std::uint8_t> data,
                                                                  core::ProgressTask task) {
    return tcsifiles::writeFile(this->getProtocolInterface(), this->getTransferMutex(), path,
                                tcsifiles::MODE_APPEND, data, std::move(task));
}

template <typename B>
core::ValueResult<std::vector<TcsiDirectoryEntry>>
TcsiFileSystemDeviceInterfaceBase<B>::listDirectory(const std::filesystem::path& path, bool flag,
                                                    core::ProgressTask task) {
    return tcsifiles::listDirectory(this->getProtocolInterface(), this->getTransferMutex(), path, flag,
                                    std::move(task));
}

template <typename B>
core::ValueResult<boost::json::value>
TcsiFileSystemDeviceInterfaceBase<B>::readCborFile(const std::filesystem::path& path, core::ProgressTask task) {
    // The task is moved into the read, so progress covers the transfer and not the decoding that
    // follows.
    auto bytes = readFile(path, std::move(task));
    if (!bytes.isOk()) {
        // A failed read returns its own error under the new value type, and nothing is decoded.
        return core::ValueResult<boost::json::value>::createFromError(bytes);
    }
    return tcsifiles::decodeCborFile(bytes.getValue());
}

template <typename B>
core::VoidResult TcsiFileSystemDeviceInterfaceBase<B>::writeCborFile(const std::filesystem::path& path,
                                                                     const boost::json::value& value,
                                                                     core::ProgressTask task) {
    // Encoding comes before any file access, so a value that cannot be encoded leaves the existing
    // file on the camera as it was.
    auto bytes = tcsifiles::encodeCborFile(value);
    if (!bytes.isOk()) {
        return core::VoidResult::createFromError(bytes);
    }
    // The data travels as a span that owns nothing; the local result outlives the call, which
    // returns before bytes is destroyed.
    return writeFile(path, bytes.getValue(), std::move(task));
}

template <typename B>
core::ValueResult<std::vector<std::uint8_t>>
TcsiFileSystemDeviceInterfaceBase<B>::validatePath(const std::filesystem::path& path) {
    return tcsifiles::validatePath(path);
}

// Passes the bare engine pointer and no transfer lock, unlike the calls that open a file or talk
// to a bus.
template <typename B>
core::VoidResult TcsiFileSystemDeviceInterfaceBase<B>::validateFileSystemReady() const {
    return tcsifiles::validateFileSystemReady(this->getProtocolInterface().get());
}

// The mode goes through unchanged, so the caller picks one of the tcsifiles mode constants. The
// returned handle is what the read and write steps below work on.
template <typename B>
core::ValueResult<TcsiFileHandle> TcsiFileSystemDeviceInterfaceBase<B>::fileOpen(const std::filesystem::path& path,
                                                                                 std::uint32_t mode) {
    return tcsifiles::fileOpen(this->getProtocolInterface(), this->getTransferMutex(), path, mode);
}

template <typename B>
core::ValueResult<std::vector<std::uint8_t>> TcsiFileSystemDeviceInterfaceBase<B>::readOpenFile(TcsiFileHandle& handle,
                                                                                               core::ProgressTask task) {
    return tcsifiles::readOpenFile(handle, std::move(task));
}

// The count is a single byte, so one call can ask for at most 255 bytes; readOpenFile is the call
// without a count.
template <typename B>
core::ValueResult<std::vector<std::uint8_t>> TcsiFileSystemDeviceInterfaceBase<B>::fileRead(TcsiFileHandle& handle,
                                                                                           std::uint8_t count) {
    return tcsifiles::fileRead(handle, count);
}

template <typename B>
core::VoidResult TcsiFileSystemDeviceInterfaceBase<B>::writeOpenFile(TcsiFileHandle& handle,
                                                                     std::span<const std::uint8_t> data,
                                                                     core::ProgressTask task) {
    return tcsifiles::writeOpenFile(handle, data, std::move(task));
}

template <typename B>
core::VoidResult TcsiFileSystemDeviceInterfaceBase<B>::fileWrite(TcsiFileHandle& handle,
                                                                 std::span<const std::uint8_t> data) {
    return tcsifiles::fileWrite(handle, data);
}

// Needs no device or lock, as it works purely on bytes that were already read.
template <typename B>
core::ValueResult<std::vector<TcsiDirectoryEntry>>
TcsiFileSystemDeviceInterfaceBase<B>::parseDirectoryListing(std::span<const std::uint8_t> bytes) {
    return tcsifiles::parseDirectoryListing(bytes);
}

template <typename B>
TcsiBusDeviceInterfaceBase<B>::~TcsiBusDeviceInterfaceBase() = default;

template <typename B>
core::ValueResult<std::vector<std::uint8_t>>
TcsiBusDeviceInterfaceBase<B>::readBus(std::uint32_t busDeviceAddress, std::span<const std::uint8_t> registerAddress,
                                       std::uint8_t count) {
    // The timeout is the general default of the base and not FILE_TIMEOUT. It is qualified with
    // B:: because the name comes from a dependent base.
    return tcsifiles::readBus(this->getProtocolInterface(), this->getTransferMutex(), busDeviceAddress,
                              registerAddress, count, B::TIMEOUT_DEFAULT);
}

template <typename B>
core::VoidResult TcsiBusDeviceInterfaceBase<B>::writeBus(std::uint32_t busDeviceAddress,
                                                         std::span<const std::uint8_t> registerAddress,
                                                         std::span<const std::uint8_t> data) {
    return tcsifiles::writeBus(this->getProtocolInterface(), this->getTransferMutex(), busDeviceAddress,
                               registerAddress, data, B::TIMEOUT_DEFAULT);
}

} // namespace core::connection
