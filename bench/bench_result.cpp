/*
 * Times the small operations that calls throughout the program pay for: creating and copying
 * success results, copying an error result, and formatting a short text. Each loop handles one
 * object per pass and hands it to the optimizer barrier, so the work is not removed. Destroying
 * the object is part of the measured time.
 */
#include "properties/result.h"
#include "properties/utils.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_CreateOkVoidResult(benchmark::State& state) {
    for (auto _ : state) {
        auto result = core::VoidResult::createOk();
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CreateOkVoidResult);

void BM_CopyOkVoidResult(benchmark::State& state) {
    const auto source = core::VoidResult::createOk();
    for (auto _ : state) {
        core::VoidResult copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyOkVoidResult);

void BM_CreateOkValueResultInt(benchmark::State& state) {
    int value = 0;
    for (auto _ : state) {
        // The changing number keeps the compiler from treating the result as one constant.
        core::ValueResult<int> result(++value);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CreateOkValueResultInt);

void BM_CopyOkValueResultInt(benchmark::State& state) {
    const core::ValueResult<int> source(42);
    for (auto _ : state) {
        core::ValueResult<int> copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyOkValueResultInt);

void BM_CopyErrorValueResultInt(benchmark::State& state) {
    // Built once outside the loop, so only the copy is timed. The detail text is longer than
    // typical small-string buffers, so duplicating it would need an allocation.
    const auto source =
        core::ValueResult<int>::createError("Read error!", "Unexpected end of memory while reading the data");
    for (auto _ : state) {
        core::ValueResult<int> copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyErrorValueResultInt);

void BM_FormatTypical(benchmark::State& state) {
    const std::string port = "/dev/ttyUSB0";
    for (auto _ : state) {
        // Mixes a string and an unsigned number; the text is "Trying port /dev/ttyUSB0, 921600
        // bps".
        auto text = utils::format("Trying port {}, {} bps", port, 921600u);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_FormatTypical);

} // namespace
