/*
 * Checks two runtime costs that should stay low: a log statement whose channel is closed, and a
 * buffered reader that serves small requests from small chunks. The log benchmark passes an
 * argument that counts its own printing, so formatting would show up as a number and not just as
 * time. The reader benchmark runs over growing memory sizes next to a plain chunk copy of the same
 * bytes, and both are fitted to linear growth.
 */
#include "properties/buffereddatareader.h"
#include "properties/logging.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

// An argument that costs a lot to print and counts how often it was printed.
struct ExpensiveArgument {
    // A pointer, because the argument is printed through a const reference and the count must
    // still change.
    std::int64_t* evaluations;
};

std::ostream& operator<<(std::ostream& stream, const ExpensiveArgument& argument) {
    ++*argument.evaluations;
    double sum = 0;
    for (int i = 1; i < 10000; ++i) {
        sum += std::sqrt(static_cast<double>(i));
    }
    // Printing the sum keeps the loop above from being optimized away.
    return stream << sum;
}

void BM_SuppressedLogStatement(benchmark::State& state) {
    logging::initLogging(nullptr); // both channels at 5: nothing passes
    std::int64_t evaluations = 0;
    const ExpensiveArgument argument{&evaluations};
    for (auto _ : state) {
        ZAST_LOG(logging::CORE_PROPERTIES, logging::severityLevel::FATAL, "run task {}", argument);
    }
    // Must stay 0: a suppressed record is never formatted.
    state.counters["evaluations"] = static_cast<double>(evaluations);
}
BENCHMARK(BM_SuppressedLogStatement);

constexpr std::uint32_t CHUNK_SIZE = 16;
constexpr std::uint64_t REQUEST_SIZE = 4;

std::vector<std::uint8_t> makeMemory(std::int64_t size) {
    std::vector<std::uint8_t> memory(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < memory.size(); ++i) {
        // The byte pattern repeats every 256 bytes, as the cast keeps the low 8 bits of the index.
        memory[i] = static_cast<std::uint8_t>(i);
    }
    return memory;
}

// Reads the whole memory in 4-byte requests over 16-byte chunks.
void BM_BufferedDataReaderSmallChunks(benchmark::State& state) {
    const auto memory = makeMemory(state.range(0));
    const auto size = static_cast<std::uint32_t>(memory.size());
    std::vector<std::uint8_t> target(memory.size());
    for (auto _ : state) {
        // Built anew in each pass, so reading starts at offset 0 again; construction is part of
        // the measured time.
        core::BufferedDataReader reader(
            [&](std::uint32_t offset) {
                // Clamps the last chunk to the end of the memory. With 1024 bytes, offset 1008
                // gives the final chunk, up to 1024.
                const auto end = std::min<std::uint32_t>(offset + CHUNK_SIZE, size);
                return core::ValueResult<std::vector<std::uint8_t>>(
                    std::vector<std::uint8_t>(memory.begin() + offset, memory.begin() + end));
            },
            0, size);
        // The size has to be a multiple of 4, or the last copy would run past the target. 1024
        // bytes take 256 requests.
        for (std::uint64_t position = 0; position < size; position += REQUEST_SIZE) {
            const auto result = reader.getData(REQUEST_SIZE);
            std::memcpy(target.data() + position, result.getValue().data(), REQUEST_SIZE);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    // Gives the complexity fit its N. A reader that moved its remaining bytes on each request
    // would fit the linear curve badly.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BufferedDataReaderSmallChunks)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity(benchmark::oN);

// The same bytes in the same 16-byte chunk copies, without the reader.
void BM_PlainChunkCopy(benchmark::State& state) {
    const auto memory = makeMemory(state.range(0));
    std::vector<std::uint8_t> target(memory.size());
    for (auto _ : state) {
        for (std::size_t offset = 0; offset < memory.size(); offset += CHUNK_SIZE) {
            // A fresh vector per chunk, like the one the reader's callback returns, so both
            // benchmarks pay for this allocation. The end needs no clamp because the registered
            // sizes are multiples of 16.
            const std::vector<std::uint8_t> chunk(memory.begin() + static_cast<std::ptrdiff_t>(offset),
                                                  memory.begin() + static_cast<std::ptrdiff_t>(offset + CHUNK_SIZE));
            std::memcpy(target.data() + offset, chunk.data(), CHUNK_SIZE);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PlainChunkCopy)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity(benchmark::oN);

} // namespace
