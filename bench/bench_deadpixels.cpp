// Usage: bench_deadpixels measures the replacement assignment alone. With ZAST_BENCH_REFERENCE=1 in the
// environment it also runs the implementation kept for the tests (tests/core/devices/hungarianreference.cpp):
// on the scattered maps, and once on a 32 x 32 block, printing the ratio of their CPU times (the reference
// takes about 35 s there), e.g. ZAST_BENCH_REFERENCE=1 bench_deadpixels --benchmark_filter=Reference
#include "devices/deadpixels.h"
#include "devices/hungarian.h"
#include "core/devices/hungarianreference.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <numeric>
#include <random>
#include <vector>

namespace {

using Assignment = std::vector<core::SimplePixel> (*)(int, int, std::vector<core::SimplePixel>,
                                                      const std::function<long(int, int)>&);

// Distinct positions spread over the whole sensor, the same for every run.
std::vector<core::SimplePixel> scattered(int height, int width, int count) {
    std::vector<int> indexes(static_cast<std::size_t>(height) * static_cast<std::size_t>(width));
    std::iota(indexes.begin(), indexes.end(), 0);
    std::mt19937 random(20240611);
    std::vector<core::SimplePixel> pixels;
    for (int i = 0; i < count; ++i) {
        const auto pick = std::uniform_int_distribution<std::size_t>(static_cast<std::size_t>(i), indexes.size() - 1)(random);
        std::swap(indexes[static_cast<std::size_t>(i)], indexes[pick]);
        pixels.push_back({indexes[static_cast<std::size_t>(i)] / width, indexes[static_cast<std::size_t>(i)] % width});
    }
    return pixels;
}

// One square block of dead pixels in the middle of a 640 x 480 sensor.
std::vector<core::SimplePixel> centredBlock(int side) {
    std::vector<core::SimplePixel> dead;
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            dead.push_back({240 - side / 2 + r, 320 - side / 2 + c});
        }
    }
    return dead;
}

void run(benchmark::State& state, Assignment assign, int height, int width, const std::vector<core::SimplePixel>& dead) {
    for (auto _ : state) {
        auto result = assign(height, width, dead, core::deadPixelReplacementCost);
        benchmark::DoNotOptimize(result.data());
    }
    const auto count = static_cast<std::int64_t>(dead.size());
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
}

void BM_ScatteredDeadPixels(benchmark::State& state, int height, int width) {
    const auto dead = scattered(height, width, static_cast<int>(state.range(0)));
    run(state, core::hungarianDeadPixels, height, width, dead);
}
BENCHMARK_CAPTURE(BM_ScatteredDeadPixels, 640x480, 480, 640)
    ->RangeMultiplier(10)->Range(10, 10000)->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK_CAPTURE(BM_ScatteredDeadPixels, 1280x1024, 1024, 1280)
    ->RangeMultiplier(10)->Range(10, 10000)->Unit(benchmark::kMicrosecond)->Complexity();

// Blocks of 8 x 8 to 64 x 64; the fit tells how the cost grows with the number of dead pixels.
void BM_BlockOfDeadPixels(benchmark::State& state) {
    run(state, core::hungarianDeadPixels, 480, 640, centredBlock(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_BlockOfDeadPixels)->Arg(3)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockOfDeadPixels)->RangeMultiplier(2)->Range(8, 64)->Unit(benchmark::kMillisecond)->Complexity();

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_ScatteredDeadPixelsReference(benchmark::State& state, int height, int width) {
    const auto dead = scattered(height, width, static_cast<int>(state.range(0)));
    run(state, hungarianreference::hungarianDeadPixels, height, width, dead);
}

// One run of each on the same block: CPU seconds of both and their ratio; fails if the results differ.
void BM_BlockAgainstReference(benchmark::State& state) {
    const auto dead = centredBlock(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        double start = threadSeconds();
        const auto reference = hungarianreference::hungarianDeadPixels(480, 640, dead, core::deadPixelReplacementCost);
        const double referenceSeconds = threadSeconds() - start;
        start = threadSeconds();
        const auto fast = core::hungarianDeadPixels(480, 640, dead, core::deadPixelReplacementCost);
        const double fastSeconds = threadSeconds() - start;
        if (fast != reference) {
            state.SkipWithError("the results differ from the reference");
            break;
        }
        state.counters["reference_s"] = referenceSeconds;
        state.counters["fast_s"] = fastSeconds;
        state.counters["ratio"] = referenceSeconds / fastSeconds;
    }
}

const bool referenceRegistered = [] {
    if (std::getenv("ZAST_BENCH_REFERENCE") == nullptr) {
        return false;
    }
    benchmark::RegisterBenchmark("BM_ScatteredDeadPixelsReference/640x480", BM_ScatteredDeadPixelsReference, 480, 640)
        ->RangeMultiplier(10)->Range(10, 10000)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ScatteredDeadPixelsReference/1280x1024", BM_ScatteredDeadPixelsReference, 1024, 1280)
        ->RangeMultiplier(10)->Range(10, 10000)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_BlockAgainstReference", BM_BlockAgainstReference)
        ->Arg(32)->Iterations(1)->Unit(benchmark::kSecond);
    return true;
}();

} // namespace
