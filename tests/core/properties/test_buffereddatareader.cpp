/*
 * Runs the reader against a scripted memory that logs each offset it is asked for, so the tests
 * can check both the bytes delivered and the moment of every fetch. A table of request sequences
 * covers chunking, the limit and refused requests; two further tests queue one scripted answer, an
 * error or an empty chunk, in place of a normal fetch. Unscripted bytes equal the low eight bits
 * of their offset, so a skipped or repeated byte shows as a wrong value.
 */
#include "properties/buffereddatareader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

namespace ZAST_UNITY_ID {

using Bytes = std::vector<std::uint8_t>;

// Only the address of the one instance matters: the failed-chunk test compares pointers to see
// that the reader hands on the very info it was given.
struct TestInfo : core::ResultSpecificInfo {};
const TestInfo SOURCE_INFO;

// Memory whose byte at offset i is i & 0xFF, read in chunks of a fixed size; records the offsets asked for.
// Scripted answers, when queued, replace the next reads.
struct ScriptedSource {
    std::uint32_t chunkSize;
    std::vector<std::uint32_t> offsets;
    std::deque<core::ValueResult<Bytes>> scripted;

    // The function captures this, so the source has to stay alive and in place for as long as a
    // reader uses it.
    core::BufferedDataReader::ReadFunction function() {
        return [this](std::uint32_t offset) {
            // Logged before the scripted answers are looked at, so a fetch that fails or comes
            // back empty is counted too.
            offsets.push_back(offset);
            if (!scripted.empty()) {
                auto answer = scripted.front();
                scripted.pop_front();
                return answer;
            }
            Bytes chunk(chunkSize);
            for (std::uint32_t i = 0; i < chunkSize; ++i) {
                chunk[i] = static_cast<std::uint8_t>(offset + i);
            }
            return core::ValueResult<Bytes>(chunk);
        };
    }
};

// Allocates count bytes in full, so call it only for requests that succeeded, not for the huge
// refused one.
Bytes expectedBytes(std::uint32_t from, std::uint64_t count) {
    Bytes bytes(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(from + i);
    }
    return bytes;
}

// The missing specific info tells this error from one passed on from the source, as the general
// message is the same in both.
void expectEndOfMemory(const core::ValueResult<std::span<const std::uint8_t>>& result) {
    EXPECT_FALSE(result.isOk());
    EXPECT_EQ(result.getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(result.getDetailErrorMessage(), "Unexpected end of memory");
    EXPECT_EQ(result.getSpecificInfo(), nullptr);
}

TEST(BufferedDataReader, DeliversContiguousBytesAndFetchesOnlyWhenNeeded) {
    struct Request {
        std::uint64_t count;
        bool ok;
    };
    // The limit is the first offset that is not delivered: start 3 and limit 9 give six bytes,
    // those at 3 to 8.
    struct Case {
        const char* name;
        std::uint32_t start;
        std::uint32_t limit;
        std::uint32_t chunk;
        std::vector<Request> requests;
        std::vector<std::uint32_t> offsets;
    };
    // In the row spanning three chunks, the first request leaves 2 bytes of the chunk at 0. The
    // next takes 2 + 3 + 3 = 8 with the chunks at 3 and 6, which empties the buffer, so the last
    // request fetches at 9.
    const Case cases[] = {
        {"two chunks up to the limit", 0, 8, 4, {{4, true}, {4, true}, {1, false}}, {0, 4}},
        {"unread bytes are kept", 0, 100, 10, {{4, true}, {8, true}}, {0, 10}},
        {"request spanning three chunks", 0, 100, 3, {{1, true}, {8, true}, {3, true}}, {0, 3, 6, 9}},
        {"chunk beyond the limit is cut", 0, 6, 10, {{6, true}, {1, false}}, {0}},
        {"buffered bytes stop at the limit", 3, 9, 10, {{2, true}, {4, true}, {1, false}, {0, true}}, {3}},
        {"start offset counts against the limit", 2, 8, 4, {{6, true}, {1, false}}, {2, 6}},
        {"failed request consumes nothing", 0, 8, 4, {{3, true}, {6, false}, {5, true}, {1, false}}, {0, 4}},
        {"start at the limit", 8, 8, 4, {{0, true}, {1, false}}, {}},
        {"start beyond the limit", 9, 8, 4, {{1, false}}, {}},
        {"huge count", 0, 0xFFFFFFFF, 4, {{std::numeric_limits<std::uint64_t>::max(), false}, {2, true}}, {0}},
        {"zero count fetches nothing", 0, 100, 4, {{0, true}, {0, true}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSource source{c.chunk, {}, {}};
        core::BufferedDataReader reader(source.function(), c.start, c.limit);
        std::uint32_t position = c.start;
        for (const auto& request : c.requests) {
            const auto result = reader.getData(request.count);
            ASSERT_EQ(result.isOk(), request.ok) << request.count;
            if (!request.ok) {
                expectEndOfMemory(result);
                continue;
            }
            const auto view = result.getValue();
            EXPECT_EQ(Bytes(view.begin(), view.end()), expectedBytes(position, request.count));
            // Moves on only after a success, so the request after a refused one must still get the
            // bytes that were next before it.
            position += static_cast<std::uint32_t>(request.count);
        }
        EXPECT_EQ(source.offsets, c.offsets);
    }
}

TEST(BufferedDataReader, FailedChunkIsPassedOnAndBufferedBytesStay) {
    ScriptedSource source{4, {}, {}};
    core::BufferedDataReader reader(source.function(), 0, 100);
    ASSERT_TRUE(reader.getData(2).isOk());

    // Two bytes of the first chunk are left, so a request for 4 has to fetch at offset 4 and meets
    // this error.
    source.scripted.push_back(core::ValueResult<Bytes>::createError("Read error!", "No response", &SOURCE_INFO));
    const auto failed = reader.getData(4);
    EXPECT_FALSE(failed.isOk());
    EXPECT_EQ(failed.getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(failed.getDetailErrorMessage(), "No response");
    EXPECT_EQ(failed.getSpecificInfo(), &SOURCE_INFO);
    EXPECT_EQ(source.offsets, (std::vector<std::uint32_t>{0, 4}));

    // The two unread bytes are still there, and the next fetch asks for the same offset again.
    const auto rest = reader.getData(2);
    ASSERT_TRUE(rest.isOk());
    EXPECT_EQ(Bytes(rest.getValue().begin(), rest.getValue().end()), expectedBytes(2, 2));
    EXPECT_EQ(source.offsets.size(), 2u);

    const auto next = reader.getData(4);
    ASSERT_TRUE(next.isOk());
    EXPECT_EQ(Bytes(next.getValue().begin(), next.getValue().end()), expectedBytes(4, 4));
    EXPECT_EQ(source.offsets, (std::vector<std::uint32_t>{0, 4, 4}));
}

TEST(BufferedDataReader, EmptyChunkEndsTheRequest) {
    ScriptedSource source{4, {}, {}};
    core::BufferedDataReader reader(source.function(), 0, 100);
    ASSERT_TRUE(reader.getData(3).isOk());

    // A successful answer without bytes brings the request no further. The log shows that offset 4
    // was asked for once and not tried again within the same request.
    source.scripted.push_back(core::ValueResult<Bytes>(Bytes{}));
    expectEndOfMemory(reader.getData(2));
    EXPECT_EQ(source.offsets, (std::vector<std::uint32_t>{0, 4}));

    // Asked again, the reader goes on where it stood.
    const auto next = reader.getData(2);
    ASSERT_TRUE(next.isOk());
    // Byte 3 is the one left over from the first chunk, byte 4 the first of the chunk fetched now.
    EXPECT_EQ(Bytes(next.getValue().begin(), next.getValue().end()), expectedBytes(3, 2));
}

} // namespace
