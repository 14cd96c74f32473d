/*
 * Runs file, directory and bus requests against the camera through the TCSI protocol interface. An
 * opened handle owns the transfer lock exclusively until it is closed or its last copy goes, so
 * open, frames and close form one undisturbed sequence. Whole-file reads, MODE_WRITE writes and
 * directory listings treat that sequence as a run, which is made once more from the open when an
 * answer was damaged. Single requests such as remove or mkdir hold the lock exclusively for one
 * exchange, while bus transfers share it. Paths are checked before a request is sent, and
 * directory bytes are parsed after the run has ended.
 */
#include "connection/cborjson.h"
#include "connection/filesystemdeviceinterface.h"
#include "connection/protocolinterfacetcsi.h"
#include "connection/resultdeviceinfo.h"
#include "properties/logging.h"
#include "properties/utils.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>

namespace core::connection {

namespace {

// Device code that makes fileWrite mark the handle closed and free the transfer lock without
// sending a close.
constexpr std::uint32_t INVALID_SETTINGS_CODE = 6;

core::VoidResult notReady(std::string detail) {
    return core::VoidResult::createError(tcsifiles::FILE_SYSTEM_ERROR, std::move(detail), &INFO_NO_CONNECTION);
}

// Path check, readiness check and the exclusive transfer lock of a single request; the lock is
// held while the returned guard lives.
struct SingleRequest {
    core::VoidResult result;
    std::vector<std::uint8_t> path;
    std::unique_lock<std::shared_mutex> lock;
};

// The checks come before the lock, so a bad path or missing connection is reported without waiting
// for a running transfer. On failure no lock is held, and callers must test result before they use
// protocolInterface, which may be null. A null path means that the request has none, as in
// fileFsStat.
SingleRequest prepareSingleRequest(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface,
                                   std::shared_mutex& transferLock, const std::filesystem::path* path) {
    SingleRequest request;
    if (path != nullptr) {
        auto bytes = tcsifiles::validatePath(*path);
        if (!bytes.isOk()) {
            request.result = core::VoidResult::createFromError(bytes);
            return request;
        }
        request.path = bytes.getValue();
    }
    request.result = tcsifiles::validateFileSystemReady(protocolInterface.get());
    if (request.result.isOk()) {
        request.lock = std::unique_lock(transferLock);
    }
    return request;
}

// The answer was damaged or never came: the camera may have carried the request out.
bool isDamagedAnswer(const core::Result& result) {
    const auto code = getDeviceInfoCode(result.getSpecificInfo());
    return code == INFO_NO_RESPONSE.code || code == INFO_TRANSMISSION_FAILED.code;
}

// The engine or its link has seen the camera gone.
bool isLinkLost(const ProtocolInterfaceTCSI& protocolInterface) {
    if (protocolInterface.isConnectionLost()) {
        return true;
    }
    const auto& link = protocolInterface.getDataLinkInterface();
    return !link || link->isConnectionLost();
}

// After a damaged open, while its lock is still held: the camera may hold the file open. FILE NOT
// OPEN is the expected answer; a damaged one gets one more close, and that is all.
void closeAfterDamagedOpen(ProtocolInterfaceTCSI& protocolInterface) {
    for (int attempt = 0; attempt < 2 && !isLinkLost(protocolInterface); ++attempt) {
        if (!isDamagedAnswer(protocolInterface.fileClose(tcsifiles::FILE_TIMEOUT))) {
            return;
        }
    }
}

// The progress of a whole-file operation over its runs: a run made once more reports only the bytes
// beyond those an earlier run reported, so the task never goes back nor past its total.
class RunProgress {
public:
    explicit RunProgress(core::ProgressTask& task) : m_task(task) {}

    bool isCancelled() const { return m_task.isCancelled(); }
    void startRun() { m_moved = 0; }
    // If the first run reported 500 bytes and a second one moves frames of 200, m_moved goes to
    // 200, 400 and 600: the first two calls report nothing, the third reports 100.
    void advance(std::size_t bytes) {
        m_moved += bytes;
        if (m_moved > m_reported) {
            m_task.advanceByIgnoreCancel(static_cast<int>(m_moved - m_reported));
            m_reported = m_moved;
        }
    }

private:
    core::ProgressTask& m_task;
    std::size_t m_moved = 0;
    std::size_t m_reported = 0;
};

// Reads fileSize bytes from the camera's current position, so it expects a freshly opened handle.
// It neither closes the handle nor repeats a request; both are left to the caller. A handle
// without state gives an empty success, and so does a file of size 0.
core::ValueResult<std::vector<std::uint8_t>> readFrames(TcsiFileHandle& handle, RunProgress& progress) {
    using R = core::ValueResult<std::vector<std::uint8_t>>;
    const auto& state = handle.getState();
    if (!state) {
        return R(std::vector<std::uint8_t>());
    }
    const std::uint32_t size = state->fileSize;
    if (size > tcsifiles::MAX_FILE_READ_SIZE) {
        return R::createError(tcsifiles::FILE_READ_ERROR,
                              utils::format("file size: {} max: {}", size, tcsifiles::MAX_FILE_READ_SIZE));
    }
    std::vector<std::uint8_t> data;
    data.reserve(size);
    while (handle.getState() && data.size() < size) {
        if (progress.isCancelled()) {
            return R::createError(tcsifiles::FILE_READ_ERROR, "User cancelled", &INFO_USER_CANCELLED);
        }
        const std::uint32_t missing = size - static_cast<std::uint32_t>(data.size());
        // The narrowing to std::uint8_t below needs MAX_FRAME_SIZE to stay within 255. With a
        // limit of 250, a file of 600 bytes is requested as 250, 250 and 100; a shorter answer is
        // fine, as missing is worked out anew each round.
        const std::uint32_t frame =
            std::min(std::min(state->protocolInterface->getMaxDataSize(), missing), tcsifiles::MAX_FRAME_SIZE);
        auto chunk = tcsifiles::fileRead(handle, static_cast<std::uint8_t>(frame));
        if (!chunk.isOk()) {
            return chunk;
        }
        const auto& received = chunk.getValue();
        // An empty answer would leave missing unchanged, and the loop would go on asking for the
        // same bytes.
        if (received.empty()) {
            return R::createError(tcsifiles::FILE_READ_ERROR,
                                  utils::format("Unexpected end of file after {} bytes, expected {}", data.size(),
                                                size));
        }
        // Never more than asked for, so the buffer stays within its reservation.
        const std::size_t taken = std::min<std::size_t>(received.size(), size - data.size());
        data.insert(data.end(), received.begin(), received.begin() + static_cast<std::ptrdiff_t>(taken));
        progress.advance(taken);
    }
    return R(std::move(data));
}

// Sends data in order, one request per frame, and stops at the first failure without repeating it.
// Empty data sends nothing and succeeds. Progress counts a frame only after the camera accepted
// it.
core::VoidResult writeFrames(TcsiFileHandle& handle, std::span<const std::uint8_t> data, RunProgress& progress) {
    std::size_t position = 0;
    while (position < data.size()) {
        if (progress.isCancelled()) {
            return core::VoidResult::createError(tcsifiles::FILE_WRITE_ERROR, "User cancelled", &INFO_USER_CANCELLED);
        }
        const std::uint32_t payload = handle.getState() ? handle.getState()->protocolInterface->getMaxDataSize()
                                                        : tcsifiles::MAX_FRAME_SIZE;
        const std::size_t frame =
            std::min<std::size_t>(std::min(payload, tcsifiles::MAX_FRAME_SIZE), data.size() - position);
        auto written = tcsifiles::fileWrite(handle, data.subspan(position, frame));
        if (!written.isOk()) {
            return written;
        }
        progress.advance(frame);
        position += frame;
    }
    return core::VoidResult::createOk();
}

// One run of a whole-file read or listing: open, frames, close. The read's failure comes first. A
// close that failed leaves the handle open; its destruction here closes once more and unlocks.
core::ValueResult<std::vector<std::uint8_t>> readRun(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface,
                                                     std::shared_mutex& transferLock,
                                                     const std::filesystem::path& path, std::uint32_t mode,
                                                     RunProgress& progress) {
    using R = core::ValueResult<std::vector<std::uint8_t>>;
    auto opened = tcsifiles::fileOpen(protocolInterface, transferLock, path, mode);
    if (!opened.isOk()) {
        return R::createFromError(opened);
    }
    auto handle = opened.getValue();
    // Drops the result's own reference to the shared state, so that handle is its sole owner and
    // the state goes, lock included, when handle does. A second run locks the same mutex in
    // fileOpen and could not get past a lock still held.
    opened = core::ValueResult<TcsiFileHandle>();
    progress.startRun();
    auto data = readFrames(handle, progress);
    // Done before the read result is looked at, so the camera is asked to close the file after a
    // failed or cancelled read too.
    auto closed = handle.close();
    if (!data.isOk()) {
        return data;
    }
    if (!closed.isOk()) {
        return R::createFromError(closed);
    }
    return data;
}

// One run of a whole-file write, as readRun.
core::VoidResult writeRun(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface,
                          std::shared_mutex& transferLock, const std::filesystem::path& path, std::uint32_t mode,
                          std::span<const std::uint8_t> data, RunProgress& progress) {
    auto opened = tcsifiles::fileOpen(protocolInterface, transferLock, path, mode);
    if (!opened.isOk()) {
        return core::VoidResult::createFromError(opened);
    }
    auto handle = opened.getValue();
    opened = core::ValueResult<TcsiFileHandle>();
    progress.startRun();
    auto written = writeFrames(handle, data, progress);
    auto closed = handle.close();
    // If fileWrite marked the handle closed after a refusal, the close above sent nothing and
    // returned Ok; the write's own error is what comes out.
    return written.isOk() ? closed : written;
}

// A run that failed on a damaged or missing answer is made once more from the open, so that the
// camera's file position is where the run expects it; never after a refusal, a cancel or a lost link.
template <typename Run>
auto runOnceMoreIfDamaged(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface,
                          const RunProgress& progress, const Run& run) {
    auto result = run();
    // protocolInterface is tested before isLinkLost follows it. The damage may come from the open,
    // a frame or the close, since a run reports them all the same way. The second run's result is
    // returned whatever it is.
    if (result.isOk() || !isDamagedAnswer(result) || progress.isCancelled() || !protocolInterface
        || isLinkLost(*protocolInterface)) {
        return result;
    }
    ZAST_LOG(logging::CORE_CONNECTION, logging::severityLevel::WARNING, "File operation made once more after: {}",
             result);
    return run();
}

} // namespace

// --- TcsiFileHandle

TcsiFileHandle::State::~State() {
    // Covers a handle dropped while open and one whose close failed. The body runs before the
    // members are destroyed, so transferLock is still held while the close is sent. The result is
    // dropped because a destructor cannot return it.
    if (isOpen && protocolInterface) {
        static_cast<void>(protocolInterface->fileClose(tcsifiles::FILE_TIMEOUT));
    }
}

void TcsiFileHandle::State::markClosed() {
    isOpen = false;
    // Calling unlock on a lock that is not owned throws std::system_error; the test lets
    // markClosed run twice.
    if (transferLock.owns_lock()) {
        transferLock.unlock();
    }
}

// Closing a handle that is not open gives Ok without a request. On failure the handle stays open
// and keeps the transfer lock, so the caller may try again, and the state's destructor makes a
// last try.
core::VoidResult TcsiFileHandle::close() {
    if (!isOpen()) {
        return core::VoidResult::createOk();
    }
    auto closed = m_state->protocolInterface->fileClose(tcsifiles::FILE_TIMEOUT);
    if (closed.isOk()) {
        m_state->markClosed();
    }
    return closed;
}

namespace tcsifiles {

// Turns a path into the bytes sent to the camera, with no terminator added. MAX_PATH_SIZE is a
// limit in bytes, and a path of exactly that size passes. The empty test has to come first,
// because front() on an empty string is undefined.
core::ValueResult<std::vector<std::uint8_t>> validatePath(const std::filesystem::path& path) {
    using R = core::ValueResult<std::vector<std::uint8_t>>;
    const auto refuse = [](std::string detail) { return R::createError(INVALID_PATH_ERROR, std::move(detail)); };
    const std::string& text = path.native();
    if (text.empty()) {
        return refuse("path is empty");
    }
    if (path.has_root_name()) {
        return refuse("path must not contain a root name");
    }
    if (text.front() != '/') {
        return refuse("path must be absolute");
    }
    if (text.size() > MAX_PATH_SIZE) {
        return refuse(utils::format("path size: {} max: {}", text.size(), MAX_PATH_SIZE));
    }
    if (text.find('\0') != std::string::npos) {
        return refuse("path contains null byte");
    }
    // Compares whole components, so /a/../b is refused while /a..b passes.
    for (const auto& element : path) {
        if (element == "." || element == "..") {
            return refuse("path contains relative component");
        }
    }
    return R(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Expected layout: one count byte, then for each entry a type byte, a name length byte, the name
// and a 4-byte little-endian value. An entry with a 3-byte name takes 2 + 3 + 4 = 9 bytes, so a
// listing of just that entry has 10. One malformed entry refuses the whole listing; a lone 0 byte
// is a valid empty one.
core::ValueResult<std::vector<TcsiDirectoryEntry>> parseDirectoryListing(std::span<const std::uint8_t> bytes) {
    using R = core::ValueResult<std::vector<TcsiDirectoryEntry>>;
    const auto refuse = [](std::string detail) { return R::createError(INVALID_LISTING_ERROR, std::move(detail)); };
    if (bytes.empty()) {
        return refuse("missing entry count");
    }
    const std::size_t count = bytes[0];
    std::size_t position = 1;
    std::vector<TcsiDirectoryEntry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // position never passes bytes.size(), because each entry is checked in full before
        // position moves over it; the subtraction therefore cannot wrap.
        const std::size_t remaining = bytes.size() - position;
        if (remaining < 2) {
            return refuse(utils::format("entry {} header outside payload", i));
        }
        const std::uint8_t type = bytes[position];
        if (type != 1 && type != 2) {
            return refuse(utils::format("entry {} invalid type", i));
        }
        const std::size_t nameSize = bytes[position + 1];
        if (remaining < 2 + nameSize + 4) {
            return refuse(utils::format("entry {} outside payload", i));
        }
        const auto name = bytes.subspan(position + 2, nameSize);
        const auto value = bytes.subspan(position + 2 + nameSize, 4);
        // The value bytes 00 01 00 00 give 256. Each byte is widened before its shift, since a
        // plain int could not hold a top byte of 0x80 or more shifted by 24.
        entries.push_back({type, std::string(name.begin(), name.end()),
                           static_cast<std::uint32_t>(value[0]) | static_cast<std::uint32_t>(value[1]) << 8
                               | static_cast<std::uint32_t>(value[2]) << 16
                               | static_cast<std::uint32_t>(value[3]) << 24});
        position += 2 + nameSize + 4;
    }
    // Leftover bytes mean that count and content disagree, so the list is not passed off as
    // complete.
    if (position != bytes.size()) {
        return refuse(utils::format("trailing bytes: {}", bytes.size() - position));
    }
    return R(std::move(entries));
}

core::VoidResult validateFileSystemReady(const ProtocolInterfaceTCSI* protocolInterface) {
    if (protocolInterface == nullptr) {
        return notReady("No connection! No protocol interface set");
    }
    if (protocolInterface->getMaxDataSize() == 0) {
        return notReady("No connection! Max packet size 0");
    }
    return core::VoidResult::createOk();
}

// On success the exclusive lock moves into the handle, so transferLock must outlive the handle.
// std::shared_mutex is not recursive: a thread with an open handle must close it before it calls
// another function here that takes the same mutex, such as fileRemove or readBus.
core::ValueResult<TcsiFileHandle> fileOpen(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface,
                                           std::shared_mutex& transferLock, const std::filesystem::path& path,
                                           std::uint32_t mode) {
    using R = core::ValueResult<TcsiFileHandle>;
    auto request = prepareSingleRequest(protocolInterface, transferLock, &path);
    if (!request.result.isOk()) {
        return R::createFromError(request.result);
    }
    auto opened = protocolInterface->fileOpen(mode, request.path, FILE_TIMEOUT);
    if (!opened.isOk()) {
        // A clear refusal needs no close. After a damaged answer the close is sent while request
        // still holds the lock, so no other transfer comes between.
        if (isDamagedAnswer(opened)) {
            closeAfterDamagedOpen(*protocolInterface);
        }
        return R::createFromError(opened);
    }
    auto state = std::make_shared<TcsiFileHandle::State>();
    state->protocolInterface = protocolInterface;
    state->transferLock = std::move(request.lock);
    state->fileSize = opened.getValue();
    state->isOpen = true;
    return R(TcsiFileHandle(std::move(state)));
}

core::ValueResult<std::vector<std::uint8_t>> readOpenFile(TcsiFileHandle& handle, core::ProgressTask task) {
    RunProgress progress(task);
    return readFrames(handle, progress);
}

core::ValueResult<std::vector<std::uint8_t>> fileRead(TcsiFileHandle& handle, std::uint8_t count) {
    if (!handle.isOpen()) {
        return core::ValueResult<std::vector<std::uint8_t>>::createError(FILE_READ_ERROR, "file is not open");
    }
    return handle.getState()->protocolInterface->fileRead(count, FILE_TIMEOUT);
}

core::VoidResult writeOpenFile(TcsiFileHandle& handle, std::span<const std::uint8_t> data, core::ProgressTask task) {
    RunProgress progress(task);
    return writeFrames(handle, data, progress);
}

core::VoidResult fileWrite(TcsiFileHandle& handle, std::span<const std::uint8_t> data) {
    if (!handle.isOpen()) {
        return core::VoidResult::createError(FILE_WRITE_ERROR, "file is not open");
    }
    const auto& state = handle.getState();
    auto written = state->protocolInterface->fileWrite(data, FILE_TIMEOUT);
    // Other failures leave the handle open, so close() still sends its request.
    if (!written.isOk() && getDeviceInfoCode(written.getSpecificInfo()) == INVALID_SETTINGS_CODE) {
        // The camera closed the file when it refused the write.
        state->markClosed();
    }
    return written;
}

core::ValueResult<std::vector<std::uint8_t>> readFile(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface,
                                                      std::shared_mutex& transferLock,
                                                      const std::filesystem::path& path, core::ProgressTask task) {
    RunProgress progress(task);
    return runOnceMoreIfDamaged(protocolInterface, progress, [&] {
        return readRun(protocolInterface, transferLock, path, MODE_READ, progress);
    });
}

core::VoidResult writeFile(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface,
                           std::shared_mutex& transferLock, const std::filesystem::path& path, std::uint32_t mode,
                           std::span<const std::uint8_t> data, core::ProgressTask task) {
    // In modes other than MODE_WRITE a damaged answer goes straight back to the caller, who cannot
    // tell from it whether the last frame was stored.
    RunProgress progress(task);
    const auto run = [&] { return writeRun(protocolInterface, transferLock, path, mode, data, progress); };
    // A repeated append could add a frame twice.
    return mode == MODE_WRITE ? runOnceMoreIfDamaged(protocolInterface, progress, run) : run();
}

// A directory is read like a file, under a directory mode that flag selects, so the size limit of
// readFrames applies to it too. Parsing follows the runs: a malformed listing is an error and is
// not fetched again.
core::ValueResult<std::vector<TcsiDirectoryEntry>>
listDirectory(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface, std::shared_mutex& transferLock,
              const std::filesystem::path& path, bool flag, core::ProgressTask task) {
    using R = core::ValueResult<std::vector<TcsiDirectoryEntry>>;
    RunProgress progress(task);
    const auto data = runOnceMoreIfDamaged(protocolInterface, progress, [&] {
        return readRun(protocolInterface, transferLock, path, flag ? MODE_DIRECTORY_FLAG : MODE_DIRECTORY, progress);
    });
    if (!data.isOk()) {
        return R::createFromError(data);
    }
    return parseDirectoryListing(data.getValue());
}

// request lives until the return, which keeps the lock over the exchange. A damaged answer is
// returned as it is and not followed by a repeat, though the camera may have removed the file.
core::VoidResult fileRemove(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface,
                            std::shared_mutex& transferLock, const std::filesystem::path& path) {
    auto request = prepareSingleRequest(protocolInterface, transferLock, &path);
    if (!request.result.isOk()) {
        return request.result;
    }
    return protocolInterface->fileRemove(request.path, FILE_TIMEOUT);
}

// Checked and locked like fileRemove, and not repeated either: after a lost answer the directory
// may already exist.
core::VoidResult fileMkdir(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface,
                           std::shared_mutex& transferLock, const std::filesystem::path& path) {
    auto request = prepareSingleRequest(protocolInterface, transferLock, &path);
    if (!request.result.isOk()) {
        return request.result;
    }
    return protocolInterface->fileMkdir(request.path, FILE_TIMEOUT);
}

core::ValueResult<TcsiFileSystemStat> fileFsStat(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface,
                                                 std::shared_mutex& transferLock) {
    using R = core::ValueResult<TcsiFileSystemStat>;
    // With no path to check, only readiness is tested before the lock is taken.
    auto request = prepareSingleRequest(protocolInterface, transferLock, nullptr);
    if (!request.result.isOk()) {
        return R::createFromError(request.result);
    }
    auto stat = protocolInterface->fileFsStat(FILE_TIMEOUT);
    if (!stat.isOk()) {
        return R::createFromError(stat);
    }
    return R(TcsiFileSystemStat{stat.getValue().first, stat.getValue().second});
}

// Works on bytes already in memory, without the camera. Standard exceptions from the decoder
// become an error result, so callers handle bad content like other failures here.
core::ValueResult<boost::json::value> decodeCborFile(std::span<const std::uint8_t> bytes) {
    try {
        return decodeCborJson(bytes);
    } catch (const std::exception& error) {
        return core::ValueResult<boost::json::value>::createError(CBOR_READ_ERROR, error.what());
    }
}

core::ValueResult<std::vector<std::uint8_t>> encodeCborFile(const boost::json::value& value) {
    try {
        return encodeCborJson(value);
    } catch (const std::exception& error) {
        return core::ValueResult<std::vector<std::uint8_t>>::createError(CBOR_WRITE_ERROR, error.what());
    }
}

core::ValueResult<std::vector<std::uint8_t>> readBus(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface,
                                                     std::shared_mutex& transferLock,
                                                     std::uint32_t busDeviceAddress,
                                                     std::span<const std::uint8_t> registerAddress,
                                                     std::uint8_t count, const std::chrono::nanoseconds& timeout) {
    if (!protocolInterface) {
        return core::ValueResult<std::vector<std::uint8_t>>::createError(
            "Unable to read bus - no connection!", "no datalink interface", &INFO_NO_CONNECTION);
    }
    // Shared, so bus transfers can overlap one another but wait while a file handle on the same
    // mutex is open.
    std::shared_lock lock(transferLock);
    return protocolInterface->readBus(busDeviceAddress, registerAddress, count, timeout);
}

core::VoidResult writeBus(const std::shared_ptr<ProtocolInterfaceTCSI>& protocolInterface,
                          std::shared_mutex& transferLock, std::uint32_t busDeviceAddress,
                          std::span<const std::uint8_t> registerAddress, std::span<const std::uint8_t> data,
                          const std::chrono::nanoseconds& timeout) {
    if (!protocolInterface) {
        return core::VoidResult::createError("Unable to write bus - no connection!", "no datalink interface",
                                             &INFO_NO_CONNECTION);
    }
    std::shared_lock lock(transferLock);
    // Sent once from here: after a lost answer the camera may already have carried the write out,
    // and the caller decides whether to send it again.
    return protocolInterface->writeBus(busDeviceAddress, registerAddress, data, timeout);
}

} // namespace tcsifiles

} // namespace core::connection
