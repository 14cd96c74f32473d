// Usage: bench_presetcorrections converts one 640 x 480 matrix per iteration with the gain (G), offset (O) and
// SNUC (S, signed) element conversions in each direction, encodes and decodes a SNUC scale table, and copies the
// same bytes plainly for comparison. The counter "per_element" is the time per element.
#include "devices/presetcorrections.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

namespace pc = core::presetcorrections;
using core::ValueResult;

constexpr std::size_t N = pc::MATRIX_SIZE;

// Google Benchmark multiplies the element count by the iterations and divides by the measured
// time; the invert flag turns that rate into seconds per element. With 307200 elements, 1000
// iterations in 0.3072 s make 1e9 elements per second, shown as 1 ns.
void perElement(benchmark::State& state, std::size_t elements) {
    state.counters["per_element"] = benchmark::Counter(static_cast<double>(elements),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

// The conversion is a template argument, not a runtime pointer, so the compiler knows the callee
// and may inline it. R must be exactly the word type the conversion takes.
template <typename R, ValueResult<float> (*FromRaw)(R)>
void BM_FromRaw(benchmark::State& state) {
    std::vector<R> raw(N);
    for (std::size_t i = 0; i < N; ++i) {
        // The words cycle through 0 to 8191, a range that fits both short and unsigned short, so
        // the cast changes no value: element 8192 starts again at 0.
        raw[i] = static_cast<R>(i % 8192);
    }
    std::vector<float> values(N);
    for (auto _ : state) {
        for (std::size_t i = 0; i < N; ++i) {
            const auto value = FromRaw(raw[i]);
            // The check belongs to the measured work: a rejected word is stored as 0 instead of
            // asking an error result for its value.
            values[i] = value.isOk() ? value.getValue() : 0.0F;
        }
        // Makes the buffer count as used; without it the optimizer could drop the stores and the
        // conversions behind them.
        benchmark::DoNotOptimize(values.data());
    }
    perElement(state, N);
}

template <typename R, ValueResult<R> (*ToRaw)(float)>
void BM_ToRaw(benchmark::State& state) {
    std::vector<float> values(N);
    for (std::size_t i = 0; i < N; ++i) {
        // The inputs run from 0 to 8191 / 16384, just under 0.5. The divisor is a power of two, so
        // each step is exact in a float.
        values[i] = static_cast<float>(i % 8192) / 16384.0F;
    }
    std::vector<R> raw(N);
    for (auto _ : state) {
        for (std::size_t i = 0; i < N; ++i) {
            const auto word = ToRaw(values[i]);
            raw[i] = word.isOk() ? word.getValue() : R{};
        }
        benchmark::DoNotOptimize(raw.data());
    }
    perElement(state, N);
}

void BM_ScaleTableEncode(benchmark::State& state) {
    std::vector<std::pair<float, float>> entries(pc::SNUC_TABLE_SIZE);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Multiples of a quarter are exact in a float; entry 4, for example, is {1.0, 3.0}.
        entries[i] = {static_cast<float>(i) * 0.25F, static_cast<float>(i) * 0.75F};
    }
    std::vector<unsigned int> words(entries.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto word = pc::encodeSnucScaleTableEntry(entries[i]);
            words[i] = word.isOk() ? word.getValue() : 0U;
        }
        benchmark::DoNotOptimize(words.data());
    }
    perElement(state, entries.size());
}

void BM_ScaleTableDecode(benchmark::State& state) {
    std::vector<unsigned int> words(pc::SNUC_TABLE_SIZE);
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The shift binds tighter than the OR, so both 16-bit halves carry the index: 3 becomes
        // 0x00030003. The halves stay apart only for indices below 65536.
        words[i] = static_cast<unsigned int>(i << 16 | i);
    }
    std::vector<std::pair<float, float>> entries(words.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            // Decoding returns the pair itself, so unlike encoding there is no result to check in
            // this loop.
            entries[i] = pc::decodeSnucScaleTableEntry(words[i]);
        }
        benchmark::DoNotOptimize(entries.data());
    }
    perElement(state, words.size());
}

// The same number of 16-bit elements copied as bytes.
void BM_PlainCopy(benchmark::State& state) {
    const std::vector<unsigned short> source(N, 0x1234);
    std::vector<unsigned short> target(N);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), N * sizeof(unsigned short));
        benchmark::DoNotOptimize(target.data());
        // Forces the copied bytes to count as written to memory in each pass, so that the memcpy
        // cannot be merged or removed.
        benchmark::ClobberMemory();
    }
    perElement(state, N);
}

} // namespace

BENCHMARK(BM_FromRaw<unsigned short, pc::gainFromRaw>)->Name("Gain/FromRaw");
BENCHMARK(BM_ToRaw<unsigned short, pc::gainToRaw>)->Name("Gain/ToRaw");
BENCHMARK(BM_FromRaw<short, pc::offsetFromRaw>)->Name("Offset/FromRaw");
BENCHMARK(BM_ToRaw<short, pc::offsetToRaw>)->Name("Offset/ToRaw");
BENCHMARK(BM_FromRaw<short, pc::snucFromSignedRaw>)->Name("SignedSnuc/FromRaw");
BENCHMARK(BM_ToRaw<short, pc::snucToSignedRaw>)->Name("SignedSnuc/ToRaw");
BENCHMARK(BM_ScaleTableEncode)->Name("ScaleTable/Encode");
BENCHMARK(BM_ScaleTableDecode)->Name("ScaleTable/Decode");
BENCHMARK(BM_PlainCopy)->Name("PlainCopy");
