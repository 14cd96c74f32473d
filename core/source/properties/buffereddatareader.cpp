/*
 * Serves byte requests of any size from a source that answers in chunks of its own size. A request
 * is checked against the limit, then met from the buffer, which is refilled while it holds too
 * little, and answered with a view into that buffer. Next offset, cursor and unread count persist
 * between calls, so successive requests walk forward through the source.
 */
#include "properties/buffereddatareader.h"

#include <utility>

namespace core {

namespace {

ValueResult<std::span<const std::uint8_t>> endOfMemoryError() {
    return ValueResult<std::span<const std::uint8_t>>::createError("Read error!", "Unexpected end of memory", nullptr);
}

} // namespace

BufferedDataReader::BufferedDataReader(ReadFunction readFunction, std::uint32_t startOffset, std::uint32_t limit)
    : m_readFunction(std::move(readFunction)), m_limit(limit), m_nextOffset(startOffset) {}

ValueResult<std::span<const std::uint8_t>> BufferedDataReader::getData(std::uint64_t count) {
    if (count == 0) {
        return std::span<const std::uint8_t>();
    }
    // The request ends one past its last byte; it must not pass the limit, also when the bytes are buffered.
    const std::uint64_t position = m_nextOffset - m_unreadCount;
    // Compared by subtraction so that a huge count cannot wrap a sum: with limit 100 and position
    // 96, count 4 passes and count 5 fails.
    if (position > m_limit || count > m_limit - position) {
        return endOfMemoryError();
    }
    while (m_unreadCount < count) {
        if (m_cursor != 0) {
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_cursor));
            m_cursor = 0;
        }
        const auto chunk = m_readFunction(static_cast<std::uint32_t>(m_nextOffset));
        // Chunks fetched before a failure stay buffered and nothing is consumed, so a repeated
        // call resumes at the same position.
        if (!chunk.isOk()) {
            return ValueResult<std::span<const std::uint8_t>>::createFromError(chunk);
        }
        if (!chunk.hasValue() || chunk.getValue().empty()) {
            // A source that makes no progress ends the request.
            return endOfMemoryError();
        }
        const auto& bytes = chunk.getValue();
        m_nextOffset += bytes.size();
        m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
        m_unreadCount = m_buffer.size();
    }
    const std::span<const std::uint8_t> view(m_buffer.data() + m_cursor, static_cast<std::size_t>(count));
    m_cursor += static_cast<std::size_t>(count);
    m_unreadCount -= count;
    return view;
}

} // namespace core
