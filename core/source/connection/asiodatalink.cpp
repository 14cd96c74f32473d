/*
 * Moves bytes over a serial link with deadlines and keeps track of the stream handed out for it.
 * Reads and writes share one loop that repeats asynchronous attempts until all bytes are moved, an
 * error occurs or the overall time is used up. Errors that mean a lost connection set an atomic
 * flag, which also decides the device info attached to the error. The stream is held weakly, so
 * its users decide how long it lives, and a new one is made when none is left.
 */
#include "connection/asiodatalink.h"

#include "connection/resultdeviceinfo.h"
#include "properties/elapsedtimer.h"
#include "properties/logging.h"
#include "properties/utils.h"

#include <boost/asio/io_context.hpp>

#include <array>
#include <sstream>

namespace core::connection {

namespace {

using logging::severityLevel;

// "[0x5, 0xa5]" as the bytes were dropped; empty when none was.
std::string droppedBytesText(std::span<const unsigned char> bytes) {
    if (bytes.empty()) {
        return {};
    }
    std::ostringstream stream;
    stream << '[' << std::hex;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Without the cast the byte would be printed as a character. Nothing is padded, so 5 gives
        // "0x5".
        stream << (i == 0 ? "" : ", ") << "0x" << static_cast<unsigned>(bytes[i]);
    }
    stream << ']';
    return std::move(stream).str();
}

// The wording for one direction, so that the shared transfer loop needs no branches for its
// messages.
struct DirectionTexts {
    const char* action;
    const char* attempt;
    const char* attemptTimedOut;
    const char* timedOutExit;
};

// Both formats with placeholders take a byte count and then milliseconds; the transfer loop passes
// its arguments in that order.
constexpr DirectionTexts READ_TEXTS{READ_ACTION, "read: {}B {}ms", "read timed out", "timed out read: {}B {}ms"};
constexpr DirectionTexts WRITE_TEXTS{WRITE_ACTION, "written: {}B {}ms", "write timed out",
                                     "timed out written: {}B {}ms"};

} // namespace

AsioDataLinkWithBaudrateAndStreamSource::AsioDataLinkWithBaudrateAndStreamSource(
    std::uint32_t dropReadTimeoutMilliseconds)
    : m_ioContext(std::make_unique<boost::asio::io_context>()), m_dropReadTimeout(dropReadTimeoutMilliseconds) {}

// Defined here, where io_context is a complete type, as deleting it through the unique_ptr
// requires.
AsioDataLinkWithBaudrateAndStreamSource::~AsioDataLinkWithBaudrateAndStreamSource() = default;

void AsioDataLinkWithBaudrateAndStreamSource::closeConnection() {
    closeConnectionImpl();
}

// Byte is const for writing and mutable for reading. The attempt gets the remaining time and the
// part not yet moved, reports the error and the byte count through its last two parameters, and
// returns whether its deadline cut it short.
template <typename Byte, typename Attempt>
core::VoidResult AsioDataLinkWithBaudrateAndStreamSource::transfer(std::span<Byte> data,
                                                                   const std::chrono::nanoseconds& timeout,
                                                                   bool reading, Attempt attempt) {
    const DirectionTexts& texts = reading ? READ_TEXTS : WRITE_TEXTS;
    if (!isOpened()) {
        return createNotOpenedError(texts.action);
    }
    // One timer covers the whole transfer, so each further attempt gets only what is left of the
    // timeout.
    const core::ElapsedTimer timer(timeout);
    std::size_t done = 0;
    const auto timedOutExit = [&]() {
        // Having all bytes counts as success even if the time ran out with the last one. Of 8
        // bytes, 8 moved is Ok, 5 is a failed transmission and 0 is no response.
        if (done == data.size()) {
            return core::VoidResult::createOk();
        }
        // The count logged here is what is still missing, unlike the per-attempt message, which
        // gives what was moved.
        ZAST_LOG(logging::CORE_CONNECTION, severityLevel::WARNING, texts.timedOutExit, data.size() - done,
                 timer.getElapsedMilliseconds());
        return createTimedOutError(texts.action, done == 0, timeout);
    };
    // A timeout already used up ends the call before the port is touched; an empty transfer still
    // succeeds.
    if (timer.timedOut()) {
        return timedOutExit();
    }
    while (done < data.size()) {
        boost::system::error_code error;
        std::size_t moved = 0;
        const bool timedOut = attempt(timer.getRestOfTimeout(), data.subspan(done), error, moved);
        ZAST_LOG(logging::CORE_CONNECTION, severityLevel::DEBUG, texts.attempt, moved, timer.getElapsedMilliseconds());
        // Only logged: whether to give up is decided by the overall timer below, after the bytes
        // of this attempt are counted.
        if (timedOut) {
            ZAST_LOG(logging::CORE_CONNECTION, severityLevel::WARNING, texts.attemptTimedOut);
        }
        if (error) {
            // The flag has to be set before the error is created, because the error picks its
            // device info by it.
            if (isConnectionLostIndicator(error)) {
                setConnectionLost();
            }
            return createBoostAsioError(texts.action, error);
        }
        // A cut-short attempt still moved its bytes: the next one goes on behind them.
        done += std::min(moved, data.size() - done);
        if (timer.timedOut()) {
            return timedOutExit();
        }
    }
    // Also reached with empty data, for which no attempt is made.
    return core::VoidResult::createOk();
}

core::VoidResult AsioDataLinkWithBaudrateAndStreamSource::read(std::span<unsigned char> data,
                                                               const std::chrono::nanoseconds& timeout) {
    return transfer(data, timeout, true,
                    [this](std::chrono::nanoseconds rest, std::span<unsigned char> part,
                           boost::system::error_code& error,
                           std::size_t& moved) { return readAsync(rest, part, error, moved); });
}

core::VoidResult AsioDataLinkWithBaudrateAndStreamSource::write(std::span<const unsigned char> data,
                                                                const std::chrono::nanoseconds& timeout) {
    return transfer(data, timeout, false,
                    [this](std::chrono::nanoseconds rest, std::span<const unsigned char> part,
                           boost::system::error_code& error,
                           std::size_t& moved) { return writeAsync(rest, part, error, moved); });
}

void AsioDataLinkWithBaudrateAndStreamSource::dropPendingData() {
    if (!isOpened()) {
        return;
    }
    // Limits the whole drain, since a device that keeps sending could otherwise hold the loop
    // forever. The limit is checked between reads, so the last read can run past it.
    const auto start = now();
    std::array<unsigned char, DROP_BUFFER_SIZE> buffer{};
    while (true) {
        const auto elapsed = now() - start;
        if (elapsed > DROP_PENDING_DATA_TIMEOUT) {
            ZAST_LOG(logging::CORE_CONNECTION, severityLevel::WARNING, "drop pending data timed out: {}ms",
                     std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
            return;
        }
        boost::system::error_code error;
        std::size_t moved = 0;
        // Each read gets the short drop timeout. On a quiet line it expires and ends the drain.
        const bool timedOut = readAsync(std::chrono::milliseconds(m_dropReadTimeout), buffer, error, moved);
        // Keeps the count within the buffer, which taking the first bytes of the span below
        // requires.
        moved = std::min(moved, buffer.size());
        ZAST_LOG(logging::CORE_CONNECTION, severityLevel::DEBUG, "dropped: {}B {}", moved,
                 droppedBytesText(std::span(buffer).first(moved)));
        // Only full chunks keep it going: the first read its deadline cuts short ends it.
        if (timedOut || moved == 0) {
            return;
        }
    }
}

std::chrono::steady_clock::time_point AsioDataLinkWithBaudrateAndStreamSource::now() const {
    // The drain takes both its start and its elapsed time from here. A steady clock is not moved
    // by changes of the system time.
    return std::chrono::steady_clock::now();
}

bool AsioDataLinkWithBaudrateAndStreamSource::isConnectionLost() const {
    // Pairs with the release store in the setter, so a thread that sees the flag also sees what
    // was written before it was set.
    return m_connectionLost.load(std::memory_order_acquire);
}

void AsioDataLinkWithBaudrateAndStreamSource::setConnectionLost() {
    // Only true is ever stored here; the setter offers no way back to a connected state.
    m_connectionLost.store(true, std::memory_order_release);
}

core::ValueResult<std::shared_ptr<core::IStream>> AsioDataLinkWithBaudrateAndStreamSource::getOrCreateStream() {
    auto existing = getStream();
    // A stream still in use is shared. Only when no user holds one is a new one created.
    if (existing.isOk()) {
        return existing;
    }
    auto created = createNewStream();
    if (created.isOk()) {
        // Stores only a weak reference; the returned pointer is what keeps the stream alive. A
        // failed creation leaves the member as it was.
        m_stream = created.getValue();
    }
    return created;
}

core::ValueResult<std::shared_ptr<core::IStream>> AsioDataLinkWithBaudrateAndStreamSource::getStream() {
    // Locking either yields an owning pointer or fails, so the stream cannot vanish between the
    // check and its use.
    if (auto stream = m_stream.lock()) {
        return stream;
    }
    return core::ValueResult<std::shared_ptr<core::IStream>>::createError("No stream is present!", "", nullptr);
}

void AsioDataLinkWithBaudrateAndStreamSource::stopHandedOutStream() {
    // The locked pointer keeps the stream alive while it is stopped. A failure is only logged, so
    // the caller goes on regardless, and without a stream nothing happens.
    if (auto stream = m_stream.lock()) {
        const auto stopped = stream->stopStream();
        if (!stopped.isOk()) {
            ZAST_LOG(logging::CORE_CONNECTION, severityLevel::WARNING, "Error on stream stopping: {}", stopped);
        }
    }
}

core::VoidResult AsioDataLinkWithBaudrateAndStreamSource::createNotOpenedError(const std::string& action) {
    return core::VoidResult::createError(utils::format("Unable to {} - no connection", action), "uart !opened",
                                         &INFO_NO_CONNECTION);
}

core::VoidResult
AsioDataLinkWithBaudrateAndStreamSource::createBoostAsioError(const std::string& action,
                                                              const boost::system::error_code& error) const {
    // The detail carries the Asio message and code. The info tells a lost connection from a failed
    // transmission on a link that is still up.
    return core::VoidResult::createError(utils::format("{} error", action),
                                         utils::format("uart Asio({}): {}", error.message(), error.value()),
                                         isConnectionLost() ? &INFO_NO_CONNECTION : &INFO_TRANSMISSION_FAILED);
}

core::VoidResult AsioDataLinkWithBaudrateAndStreamSource::createTimedOutError(const std::string& action,
                                                                              bool noByteMoved,
                                                                              const std::chrono::nanoseconds& timeout) {
    // States the timeout asked for, not the time that passed, cut to whole milliseconds: 1500
    // microseconds read as 1 ms.
    return core::VoidResult::createError(
        utils::format("{} error", action),
        utils::format("uart timed out: {} ms", std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count()),
        noByteMoved ? &INFO_NO_RESPONSE : &INFO_TRANSMISSION_FAILED);
}

core::VoidResult
AsioDataLinkWithBaudrateAndStreamSource::createBoostAsioErrorCustom(const std::string& general,
                                                                    const boost::system::error_code& error) {
    // For callers with their own general text; no device info is attached, and the connection flag
    // plays no part.
    return core::VoidResult::createError(general, utils::format("Asio({}): {}", error.message(), error.value()),
                                         nullptr);
}

} // namespace core::connection
