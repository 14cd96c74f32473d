#include "devices/deadpixels.h"
#include "devices/hungarian.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace {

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

void run(benchmark::State& state, int height, int width, const std::vector<core::SimplePixel>& dead) {
    for (auto _ : state) {
        auto result = core::hungarianDeadPixels(height, width, dead, core::deadPixelReplacementCost);
        benchmark::DoNotOptimize(result.data());
    }
    const auto count = static_cast<std::int64_t>(dead.size());
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
}

void BM_ScatteredDeadPixels(benchmark::State& state, int height, int width) {
    const auto dead = scattered(height, width, static_cast<int>(state.range(0)));
    run(state, height, width, dead);
}
BENCHMARK_CAPTURE(BM_ScatteredDeadPixels, 640x480, 480, 640)
    ->RangeMultiplier(10)->Range(10, 10000)->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK_CAPTURE(BM_ScatteredDeadPixels, 1280x1024, 1024, 1280)
    ->RangeMultiplier(10)->Range(10, 10000)->Unit(benchmark::kMicrosecond)->Complexity();

// One square block of dead pixels in the middle of the sensor.
void BM_BlockOfDeadPixels(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    std::vector<core::SimplePixel> dead;
    for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
            dead.push_back({240 - side / 2 + r, 320 - side / 2 + c});
        }
    }
    run(state, 480, 640, dead);
}
BENCHMARK(BM_BlockOfDeadPixels)->Arg(3)->Arg(10)->Arg(32)->Unit(benchmark::kMicrosecond)->Complexity();

} // namespace
