#pragma once

#include "properties/result.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace core {

// Delivers exactly the requested number of bytes at a time from a source read in chunks of its own size.
class BufferedDataReader {
public:
    // Returns the next chunk the source holds from the given offset on.
    using ReadFunction = std::function<ValueResult<std::vector<std::uint8_t>>(std::uint32_t offset)>;

    // Bytes below the limit may be delivered, the byte at the limit and beyond may not.
    BufferedDataReader(ReadFunction readFunction, std::uint32_t startOffset, std::uint32_t limit);

    // Exactly count bytes, fetching chunks only when the buffered ones do not suffice.
    // The view stays valid until the next call or the reader's destruction.
    ValueResult<std::span<const std::uint8_t>> getData(std::uint64_t count);

private:
    ReadFunction m_readFunction;
    std::uint32_t m_limit;
    // Offset of the first byte not yet fetched; wide, so a chunk reaching past 4 GiB cannot wrap it.
    std::uint64_t m_nextOffset;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_cursor = 0;
    std::uint64_t m_unreadCount = 0;
};

} // namespace core
