// Container writing and reading of 100 frames of 640 x 480 against plain file streams moving the same bytes in
// the same folder. The last row gives the ratios: container bandwidth over plain-stream bandwidth, also against
// plain reads into freshly allocated frames, which the container's images always are.

#include "dizeze/format.h"
#include "dizeze/reader.h"
#include "dizeze/writer.h"
#include "tfimage_generated.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t WIDTH = 640;
constexpr std::uint32_t HEIGHT = 480;
constexpr int FRAMES = 100;

const std::vector<std::uint16_t>& frame() {
    static const std::vector<std::uint16_t> samples = [] {
        std::vector<std::uint16_t> values(std::size_t{WIDTH} * HEIGHT);
        std::uint32_t state = 12345;
        for (auto& value : values) {
            state = state * 1103515245u + 12345u;
            value = static_cast<std::uint16_t>(8000 + (state >> 20) % 2000);
        }
        return values;
    }();
    return samples;
}

// The folder of both files, removed when the program ends: the rows may run in any order and more than once.
// Empty without a temporary folder; a folder that cannot be made fails the rows that write into it.
struct Folder {
    std::filesystem::path path;
    Folder() {
        std::error_code failed;
        const auto temporary = std::filesystem::temp_directory_path(failed);
        if (!failed) {
            path = temporary / ("bench-container-" + std::to_string(::getpid()));
            std::filesystem::create_directories(path, failed);
        }
    }
    ~Folder() {
        std::error_code ignored;
        if (!path.empty()) {
            std::filesystem::remove_all(path, ignored);
        }
    }
};

std::filesystem::path folder() {
    static const Folder held;
    return held.path;
}

const std::string& containerPath() {
    static const std::string path = (folder() / "frames.mab").string();
    return path;
}

const std::string& rawPath() {
    static const std::string path = (folder() / "frames.raw").string();
    return path;
}

// Seconds per iteration of each row, for the ratio row.
std::map<std::string, double>& timings() {
    static std::map<std::string, double> values;
    return values;
}

// work() returns an error text, empty on success; a failure ends the row as skipped, with no timing kept.
template <typename Work>
void timed(benchmark::State& state, const std::string& name, Work&& work) {
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string error = work();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    timings()[name] = total / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * std::int64_t{FRAMES} * WIDTH * HEIGHT * 2);
}

std::string writeContainer() {
    if (folder().empty()) {
        return "no temporary folder";
    }
    auto writer = dizeze::Format::writeFile(containerPath());
    if (!writer) {
        return "cannot open " + containerPath();
    }
    writer->createHeader();
    writer->getHeader()->setCore("KOR-640", WIDTH, HEIGHT, {1, 2, 3}, "SN", "ART");
    writer->finishHeader();
    for (int i = 0; i < FRAMES; ++i) {
        writer->createImage();
        auto* image = writer->getImage();
        image->setData(reinterpret_cast<const unsigned char*>(frame().data()), frame().size() * 2);
        image->setGeometry(WIDTH, HEIGHT, 2, tfimage::DataType::Raw16, dizeze::Writer::getCurrentEndianness());
        image->setSensor(30, false, false, 1, 1, 2, 3, true, 4, 5, 6, 20, 21, 22);
        writer->finishImage();
    }
    return writer->finish() == 0 ? "" : "container write failed";
}

std::string writeRaw() {
    if (folder().empty()) {
        return "no temporary folder";
    }
    std::ofstream file(rawPath(), std::ios::binary | std::ios::trunc);
    for (int i = 0; i < FRAMES; ++i) {
        file.write(reinterpret_cast<const char*>(frame().data()), static_cast<std::streamsize>(frame().size() * 2));
    }
    file.close();
    return file ? "" : "raw write failed";
}

// Writes the file a read row reads; false, with the row skipped, when that fails.
bool prepared(benchmark::State& state, std::string (*write)()) {
    const std::string error = write();
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return false;
    }
    return true;
}

void BM_ContainerWrite(benchmark::State& state) {
    timed(state, "container write", writeContainer);
}

void BM_RawWrite(benchmark::State& state) {
    timed(state, "raw write", writeRaw);
}

void BM_ContainerRead(benchmark::State& state) {
    if (!prepared(state, writeContainer)) {
        return;
    }
    std::vector<std::uint16_t> samples;
    timed(state, "container read", [&]() -> std::string {
        const auto reader = dizeze::Format::readFile(containerPath());
        if (!reader) {
            return "cannot read " + containerPath();
        }
        for (const auto& image : reader->getImages()) {
            image->get(samples);
            benchmark::DoNotOptimize(samples.data());
        }
        return "";
    });
}

void BM_RawRead(benchmark::State& state) {
    if (!prepared(state, writeRaw)) {
        return;
    }
    std::vector<std::uint16_t> samples(frame().size());
    timed(state, "raw read", [&]() -> std::string {
        std::ifstream file(rawPath(), std::ios::binary);
        for (int i = 0; i < FRAMES; ++i) {
            file.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
            benchmark::DoNotOptimize(samples.data());
        }
        return file ? "" : "raw read failed";
    });
}

// The plain read again, but each frame into memory of its own that stays held, as the container's images are.
void BM_RawReadFreshBuffers(benchmark::State& state) {
    if (!prepared(state, writeRaw)) {
        return;
    }
    timed(state, "raw read, fresh buffers", [&]() -> std::string {
        std::ifstream file(rawPath(), std::ios::binary);
        std::vector<std::vector<std::uint16_t>> frames;
        for (int i = 0; i < FRAMES; ++i) {
            frames.emplace_back(frame().size());
            file.read(reinterpret_cast<char*>(frames.back().data()), static_cast<std::streamsize>(frame().size() * 2));
            benchmark::DoNotOptimize(frames.back().data());
        }
        return file ? "" : "raw read failed";
    });
}

// Each ratio needs both of its rows to have run before, which random interleaving may not have done yet.
void BM_Ratios(benchmark::State& state) {
    for (auto _ : state) {
    }
    const auto& t = timings();
    const auto ratio = [&](const char* counter, const char* plain, const char* container) {
        if (t.count(plain) != 0 && t.count(container) != 0) {
            state.counters[counter] = t.at(plain) / t.at(container);
        }
    };
    ratio("read_vs_raw", "raw read", "container read");
    ratio("read_vs_raw_fresh_buffers", "raw read, fresh buffers", "container read");
    ratio("write_vs_raw", "raw write", "container write");
    if (state.counters.empty()) {
        state.SkipWithError("no timings yet: the ratios follow the rows they compare");
    }
}

} // namespace

BENCHMARK(BM_ContainerWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContainerRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadFreshBuffers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratios)->Iterations(1);
