// Usage: bench_deadpixels measures the replacement assignment alone, and how dead-pixel maps are built: pixel
// by pixel (as unpickling does), from the two camera lists, and from a CSV file (BM_BuildDeadPixels...).
// BM_DeadRegion runs the assignment once on each of the dead regions that cost it most, and on some of them on larger
// sensors, each in a child process of its own (the 256 x 256 corner takes minutes): e.g.
// bench_deadpixels --benchmark_filter=DeadRegion/top_band.
// With ZAST_BENCH_REFERENCE=1 in the environment it also runs the implementation kept for the tests
// (tests/core/devices/hungarianreference.cpp): on the scattered maps, and once on a 32 x 32 block, printing the
// ratio of their CPU times (the reference takes about 35 s there), e.g.
// ZAST_BENCH_REFERENCE=1 bench_deadpixels --benchmark_filter=Reference
#include "devices/deadpixels.h"
#include "devices/hungarian.h"
#include "core/devices/hungarianreference.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
        const auto pick =
            std::uniform_int_distribution<std::size_t>(static_cast<std::size_t>(i), indexes.size() - 1)(random);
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

void run(benchmark::State& state, Assignment assign, int height, int width,
         const std::vector<core::SimplePixel>& dead) {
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

// A dead region of a sensor, 640 x 480 unless given: a block, or as many pixels scattered at random when it has no
// rows, in the order of a map's pixels.
struct Region {
    int top;
    int left;
    int rows;
    int columns;
    int scatteredCount;
    int width = 640;
    int height = 480;
};

std::vector<core::SimplePixel> pixelsOf(const Region& region) {
    std::vector<core::SimplePixel> dead = scattered(region.height, region.width, region.scatteredCount);
    for (int r = region.top; r < region.top + region.rows; ++r) {
        for (int c = region.left; c < region.left + region.columns; ++c) {
            dead.push_back({r, c});
        }
    }
    std::sort(dead.begin(), dead.end(), [](const core::SimplePixel& a, const core::SimplePixel& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    return dead;
}

// What the child measured around its one call.
struct ChildReport {
    double cpuSeconds = 0;
    long peakGrowthKiB = 0;
    std::size_t assigned = 0;
};

double processSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
         + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// One assignment in a child process, so that its peak memory is its own: the time column is the child's CPU time
// of the call, peak_MB how far its peak resident memory grew during it.
void BM_DeadRegion(benchmark::State& state, Region region) {
    const auto dead = pixelsOf(region);
    for (auto _ : state) {
        int channel[2];
        if (::pipe(channel) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(channel[0]);
            ChildReport report;
            rusage before{};
            rusage after{};
            ::getrusage(RUSAGE_SELF, &before);
            const auto result =
                core::hungarianDeadPixels(region.height, region.width, dead, core::deadPixelReplacementCost);
            ::getrusage(RUSAGE_SELF, &after);
            report.cpuSeconds = processSeconds(after) - processSeconds(before);
            report.peakGrowthKiB = after.ru_maxrss - before.ru_maxrss;
            report.assigned = result.size();
            const bool written = ::write(channel[1], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
            ::_exit(written ? 0 : 1);
        }
        ::close(channel[1]);
        ChildReport report;
        const bool read =
            child > 0 && ::read(channel[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
        ::close(channel[0]);
        int status = 0;
        if (child > 0) {
            ::waitpid(child, &status, 0);
        }
        if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.assigned != dead.size()) {
            state.SkipWithError("the child gave no full assignment");
            return;
        }
        state.SetIterationTime(report.cpuSeconds);
        state.counters["peak_MB"] = static_cast<double>(report.peakGrowthKiB) / 1024;
    }
    state.counters["pixels"] = static_cast<double>(dead.size());
}

#define ZAST_DEAD_REGION(name, ...)                                                                                \
    BENCHMARK_CAPTURE(BM_DeadRegion, name, Region{__VA_ARGS__})                                                    \
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond)
ZAST_DEAD_REGION(scattered_65536, 0, 0, 0, 0, 65536);
ZAST_DEAD_REGION(middle_64x64, 208, 288, 64, 64, 0);
ZAST_DEAD_REGION(middle_128x128, 176, 256, 128, 128, 0);
ZAST_DEAD_REGION(corner_128x128, 0, 0, 128, 128, 0);
ZAST_DEAD_REGION(top_band_640x35, 0, 0, 35, 640, 0);
ZAST_DEAD_REGION(top_band_640x50, 0, 0, 50, 640, 0);
ZAST_DEAD_REGION(middle_181x181, 150, 230, 181, 181, 0);
ZAST_DEAD_REGION(corner_256x256, 0, 0, 256, 256, 0);
// The same regions on larger sensors take about as long as on 640 x 480, and as much memory.
ZAST_DEAD_REGION(corner_30x30, 0, 0, 30, 30, 0);
ZAST_DEAD_REGION(corner_30x30_of_8000x2000, 0, 0, 30, 30, 0, 8000, 2000);
ZAST_DEAD_REGION(corner_60x60, 0, 0, 60, 60, 0);
ZAST_DEAD_REGION(corner_60x60_of_2000x8000, 0, 0, 60, 60, 0, 2000, 8000);
ZAST_DEAD_REGION(row_start_1000_of_2000x1, 0, 0, 1, 1000, 0, 2000, 1);
ZAST_DEAD_REGION(row_start_1000_of_20000x1, 0, 0, 1, 1000, 0, 20000, 1);

// Scattered dead pixels of a 640 x 480 sensor, each given the first healthy neighbour that serves fewer
// than two others, so that every insert passes.
std::vector<core::DeadPixel> scatteredMap(int count) {
    const auto pixels = scattered(480, 640, count);
    std::map<core::PixelCoordinates, int> dead;
    for (const auto& pixel : pixels) {
        dead[{static_cast<std::uint32_t>(pixel.row), static_cast<std::uint32_t>(pixel.column)}] = 0;
    }
    std::map<core::PixelCoordinates, int> uses;
    std::vector<core::DeadPixel> map;
    for (const auto& pixel : pixels) {
        core::DeadPixel& entry = map.emplace_back(
            core::PixelCoordinates{static_cast<std::uint32_t>(pixel.row), static_cast<std::uint32_t>(pixel.column)});
        for (const auto& [dr, dc] : {std::pair{0, -1}, {0, 1}, {-1, 0}, {1, 0}}) {
            const int row = pixel.row + dr;
            const int column = pixel.column + dc;
            const core::PixelCoordinates candidate{static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column)};
            if (row >= 0 && row < 480 && column >= 0 && column < 640 && !dead.contains(candidate)
                && uses[candidate] < 2) {
                ++uses[candidate];
                entry.addReplacement(candidate);
                break;
            }
        }
    }
    return map;
}

void countPixels(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}

// One insert per pixel into an empty map, as unpickling rebuilds a map.
void BM_BuildDeadPixelsByInsert(benchmark::State& state) {
    const auto pixels = scatteredMap(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        core::DeadPixels map;
        for (const auto& pixel : pixels) {
            if (!map.insertPixel(pixel).isOk()) {
                state.SkipWithError("an insert was refused");
                return;
            }
        }
        benchmark::DoNotOptimize(map.getSize());
    }
    countPixels(state);
}

// The same map made from its two lists at once.
core::DeadPixels builtMap(int count) {
    const auto pixels = scatteredMap(count);
    core::DeadPixels::DeadPixelToReplacementsMap entries;
    for (const auto& pixel : pixels) {
        entries.emplace(pixel.getCoordinates(), pixel.getReplacements());
    }
    std::vector<core::DeadPixel> ordered;
    for (const auto& [coordinates, replacements] : entries) {
        ordered.emplace_back(coordinates);
    }
    const auto replacements = core::DeadPixels().createAndCheckReplacementsList(entries).getValue();
    return core::DeadPixels::createDeadPixels(ordered, replacements).getValue();
}

// Both camera lists read back and turned into a map.
void BM_BuildDeadPixelsFromCameraLists(benchmark::State& state) {
    const core::DeadPixels map = builtMap(static_cast<int>(state.range(0)));
    const auto deadPixels = map.serializeDeadPixels();
    const auto records = map.serializeReplacements();
    const auto sourceOf = [](const std::vector<std::uint8_t>& bytes, std::size_t& position) {
        return [&bytes, &position](std::uint64_t count) -> core::ValueResult<std::span<const std::uint8_t>> {
            const std::span<const std::uint8_t> view(bytes.data() + position, count);
            position += count;
            return view;
        };
    };
    for (auto _ : state) {
        std::size_t deadPosition = 0;
        std::size_t recordPosition = 0;
        const auto dead = core::DeadPixel::deserializeDeadPixels(sourceOf(deadPixels, deadPosition), {640, 480}, {});
        const auto replacements =
            core::ReplacementPixel::deserializeReplacements(sourceOf(records, recordPosition), {640, 480}, {});
        const auto rebuilt = core::DeadPixels::createDeadPixels(dead.getValue(), replacements.getValue());
        if (!rebuilt.isOk() || !(rebuilt.getValue() == map)) {
            state.SkipWithError("the lists gave another map");
            return;
        }
    }
    countPixels(state);
}

// A CSV file with replacements imported into a map.
void BM_BuildDeadPixelsFromCsv(benchmark::State& state) {
    const core::DeadPixels map = builtMap(static_cast<int>(state.range(0)));
    const std::string path =
        (std::filesystem::temp_directory_path() / ("bench-deadpixels-" + std::to_string(::getpid()) + ".csv")).string();
    map.exportPixelsToCSV(path, true);
    for (auto _ : state) {
        core::DeadPixels imported;
        if (!imported.importPixelsFromCSV(path, true).isOk() || !(imported == map)) {
            state.SkipWithError("the file gave another map");
            break;
        }
    }
    std::remove(path.c_str());
    countPixels(state);
}

BENCHMARK(BM_BuildDeadPixelsByInsert)
    ->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
BENCHMARK(BM_BuildDeadPixelsFromCameraLists)
    ->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
BENCHMARK(BM_BuildDeadPixelsFromCsv)
    ->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);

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
    benchmark::RegisterBenchmark("BM_ScatteredDeadPixelsReference/640x480", BM_ScatteredDeadPixelsReference, 480,
                                 640)
        ->RangeMultiplier(10)->Range(10, 10000)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ScatteredDeadPixelsReference/1280x1024", BM_ScatteredDeadPixelsReference,
                                 1024, 1280)
        ->RangeMultiplier(10)->Range(10, 10000)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_BlockAgainstReference", BM_BlockAgainstReference)
        ->Arg(32)->Iterations(1)->Unit(benchmark::kSecond);
    return true;
}();

} // namespace
