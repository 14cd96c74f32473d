/*
 * Times whole-file reads and writes over a simulated serial link, and separately the in-memory
 * conversions of preset tables. The transfers share one stack, built at the first use, whose
 * constructor stores the file that reads fetch; writes send the same size and fill to the same
 * path, so the cases can run in either order. The conversions need no stack: each prepares its
 * input outside the timed loop and passes a callable to one helper, which runs the loop and sets
 * the counters.
 */
#include "allocationcounter.h"

#include "connection/datalinkuart.h"
#include "connection/protocolinterfacetcsi.h"
#include "devices/presetcorrections.h"
#include "devices/propertiespex1280files.h"
#include "properties/logging.h"
#include "support/camerasimulator.h"
#include "support/simulatorlink.h"
#include "support/testfilesystem.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// Whole camera files through the file-system layer, the engine and the serial link against the camera
// simulator on a pseudo-terminal. Run by hand: bench/bench_filestore.

namespace {

using testsupport::TestMemorySpace;

constexpr std::size_t FILE_SIZE = 2621440;
// Payload bytes assumed per frame by the line model; a double, so that the division below keeps
// its fraction for the rounding up.
constexpr double FRAME = 255.0;
// Line bytes of one exchange besides its payload: a read asks in 9 bytes and is answered with 8
// plus the payload, a write sends 8 plus the payload and is answered with 8.
constexpr double READ_OVERHEAD = 9.0 + 8.0;
// One byte less per exchange than a read, so the write model comes out slightly faster.
constexpr double WRITE_OVERHEAD = 8.0 + 8.0;
constexpr double UNPACED_RATE = 921600.0;
const char* const PATH = "/presets/0/gain.bin";

// One simulator, link, engine and file-system stack for the whole run.
struct Stack {
    Stack() {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        core::connection::SerialPortInfo port;
        port.systemLocation = simulator.slavePath();
        const auto opened =
            core::connection::DataLinkUart::createConnection(port, core::Baudrate::Item::B_921600, {640, 480}, 60);
        // On failure link stays null, which BM_WholeFile checks, while the file is still put into
        // the simulator.
        if (opened.isOk()) {
            link = opened.getValue();
            engine->setDataLinkInterface(link);
        }
        const std::vector<std::uint8_t> file(FILE_SIZE, 0x5A);
        simulator.call({{"cmd", "put_file"}, {"path", PATH}, {"data", testsupport::simulatorHex(file)}});
    }

    // Later members depend on earlier ones: engine on status, device on both. The constructor body
    // runs after all of them exist.
    testsupport::CameraSimulator simulator;
    std::shared_ptr<core::connection::DataLinkUart> link;
    std::shared_ptr<core::connection::Status> status = std::make_shared<core::connection::Status>();
    std::shared_ptr<core::connection::ProtocolInterfaceTCSI> engine =
        std::make_shared<core::connection::ProtocolInterfaceTCSI>(status);
    testsupport::TestFileSystemDeviceInterface device{engine, status, TestMemorySpace::STATUS_WORD};
};

Stack& stack() {
    static Stack instance;
    return instance;
}

// Arguments: 0 read, 1 write; simulator pacing in bit/s (0: unpaced).
void BM_WholeFile(benchmark::State& state) {
    auto& s = stack();
    if (!s.link) {
        state.SkipWithError("serial link to the simulator did not open");
        return;
    }
    const bool reading = state.range(0) == 0;
    const auto pacing = static_cast<double>(state.range(1));
    s.simulator.call({{"cmd", "set_pacing"}, {"baud", state.range(1)}});
    s.simulator.call({{"cmd", "clear_transcript"}});
    // The statistics belong to the shared stack and would otherwise still hold the operations of
    // earlier cases.
    s.status->resetStats();

    const std::vector<std::uint8_t> data(FILE_SIZE, 0x5A);
    std::uint64_t largeAllocations = 0;
    bool fullCapacity = true;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Sampled right before the transfer and compared right after the read, so that allocations
        // by the checks and simulator calls stay out of the count.
        const auto before = largeAllocationCount();
        if (reading) {
            const auto read = s.device.readFile(PATH, {});
            largeAllocations += largeAllocationCount() - before;
            // A short or overlong file counts as a failure too, since the rates below assume
            // exactly FILE_SIZE bytes.
            if (!read.isOk() || read.getValue().size() != FILE_SIZE) {
                state.SkipWithError("read failed");
                break;
            }
            // Capacity equal to size indicates a buffer reserved at its final size; one that grew
            // step by step would usually end up larger. A single miss keeps the flag false for the
            // rest of the run.
            fullCapacity = fullCapacity && read.getValue().capacity() == FILE_SIZE;
            benchmark::DoNotOptimize(read.getValue().data());
        } else if (!s.device.writeFile(PATH, data, {}).isOk()) {
            state.SkipWithError("write failed");
            break;
        }
        // The simulator's transcript would grow by some 20,000 entries per file.
        s.simulator.call({{"cmd", "clear_transcript"}});
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    s.simulator.call({{"cmd", "set_pacing"}, {"baud", 0}});

    const double iterations = static_cast<double>(state.iterations());
    // This is the count the status recorded, not the model's, so it can be compared with the
    // frames computed next.
    const double exchanges = static_cast<double>(s.status->getStatsCopy().operationsCount) / iterations;
    // 2621440 / 255 is 10280.16, so 10281 frames, the last one carrying 40 bytes.
    const double frames = std::ceil(static_cast<double>(FILE_SIZE) / FRAME);
    const double overhead = reading ? READ_OVERHEAD : WRITE_OVERHEAD;
    // Line time of the frames alone, at 10 bits per byte.
    const double modelSeconds =
        (static_cast<double>(FILE_SIZE) + frames * overhead) * 10.0 / (pacing > 0 ? pacing : UNPACED_RATE);
    const double seconds = elapsed.count() / iterations;
    state.SetBytesProcessed(static_cast<std::int64_t>(FILE_SIZE) * state.iterations());
    state.counters["exchanges"] = exchanges;
    state.counters["payload_per_frame"] = static_cast<double>(FILE_SIZE) / frames;
    state.counters["model_Bps"] = static_cast<double>(FILE_SIZE) / modelSeconds;
    // The line model's time over the measured time: 1 is the line's pace.
    state.counters["of_model"] = modelSeconds / seconds;
    // Only the read branch updates these two values, so a write reports neither.
    if (reading) {
        state.counters["buffer_allocations"] = static_cast<double>(largeAllocations) / iterations;
        state.counters["buffer_reserved_once"] = fullCapacity ? 1 : 0;
    }
}

void cases(benchmark::internal::Benchmark* benchmark) {
    // Three pacings with a read and a write each; the first argument is shown as "write", so 0
    // means read.
    for (const std::int64_t pacing : {0, 921600, 115200}) {
        benchmark->Args({0, pacing});
        benchmark->Args({1, pacing});
    }
    benchmark->ArgNames({"write", "pacing"});
}
// One iteration is fixed because a single read at 115200 bit/s takes about four minutes by the
// line model.
BENCHMARK(BM_WholeFile)->Apply(cases)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The second family's preset conversions of whole tables, without the transfer; memcpy of the same bytes is the floor.
template <typename F>
void conversion(benchmark::State& state, std::size_t elements, F&& convert) {
    // Taken after the caller has built its input, so only allocations from the loop on are
    // counted.
    const std::uint64_t before = allocationCount();
    for (auto _ : state) {
        // The result is a temporary that dies within the pass, so allocating and freeing its
        // buffer is part of the measured time.
        benchmark::DoNotOptimize(convert());
    }
    const double iterations = static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(elements) * state.iterations());
    // The two flags make the library divide by the time and then invert, which yields seconds per
    // element; a printed 2n therefore means two nanoseconds.
    state.counters["ns_per_element"] = benchmark::Counter(
        static_cast<double>(elements) * iterations, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations"] = static_cast<double>(allocationCount() - before) / iterations;
}

std::vector<float> matrixValues(float top) {
    std::vector<float> values(core::PEX_PRESET_MATRIX_ELEMENT_COUNT);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // A ramp that restarts every 4096 elements and stays just below top: with top 3.9, element
        // 2048 is 1.95 and element 4096 is 0 again.
        values[i] = top * static_cast<float>(i % 4096) / 4096.0F;
    }
    return values;
}

void BM_PexGainMatrixToWords(benchmark::State& state) {
    const core::NucMatrix matrix(matrixValues(3.9F));
    conversion(state, matrix.values.size(), [&] { return core::pexPresetGainMatrixToWords(matrix); });
}
BENCHMARK(BM_PexGainMatrixToWords)->Unit(benchmark::kMillisecond);

void BM_PexSnucMatrixToWords(benchmark::State& state) {
    const core::SnucMatrix matrix(matrixValues(1.0F));
    conversion(state, matrix.values.size(), [&] { return core::pexPresetSnucMatrixToWords(matrix); });
}
BENCHMARK(BM_PexSnucMatrixToWords)->Unit(benchmark::kMillisecond);

void BM_PexMatrixWordsToFloats(benchmark::State& state) {
    // The decoder's input comes from the encoder, made once before the timing, so only the way
    // back to floats is measured.
    const auto words = core::pexPresetGainMatrixToWords(core::NucMatrix(matrixValues(3.9F))).getValue();
    conversion(state, words.size(), [&] { return core::pexPresetWordsToFloats(words); });
}
BENCHMARK(BM_PexMatrixWordsToFloats)->Unit(benchmark::kMillisecond);

void BM_PexSnucTableEncode(benchmark::State& state) {
    std::vector<std::pair<float, float>> entries(core::PEX_PRESET_TABLE_ELEMENT_COUNT);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        // Both columns rise steadily: entry 0 is (-40, 0) and entry 80 is (0, 100).
        entries[k] = {static_cast<float>(k) * 0.5F - 40.0F, static_cast<float>(k) * 1.25F};
    }
    const core::SnucTable table(entries);
    conversion(state, entries.size(), [&] { return core::encodePexPresetSnucTable(table); });
}
BENCHMARK(BM_PexSnucTableEncode);

void BM_PexSnucTableDecode(benchmark::State& state) {
    // Each table entry takes two words, which is why the element count passed below is half the
    // word count.
    const std::vector<std::uint16_t> words(2 * core::PEX_PRESET_TABLE_ELEMENT_COUNT, 0x0102);
    conversion(state, words.size() / 2, [&] { return core::decodePexPresetSnucTable(words); });
}
BENCHMARK(BM_PexSnucTableDecode);

void BM_PexMatrixMemcpyFloor(benchmark::State& state) {
    const std::vector<float> source(core::PEX_PRESET_MATRIX_ELEMENT_COUNT, 1.0F);
    conversion(state, source.size(), [&] {
        // The new vector is zero-filled before the copy, so this floor covers allocation, fill and
        // memcpy.
        std::vector<float> copy(source.size());
        std::memcpy(copy.data(), source.data(), source.size() * sizeof(float));
        return copy;
    });
}
BENCHMARK(BM_PexMatrixMemcpyFloor)->Unit(benchmark::kMillisecond);

} // namespace
