#include "connection/uartstream.h"

#include <benchmark/benchmark.h>

#include <string>

// RGB frames of the serial link's video stream, decoded and scaled from a yuyv422 lavfi source
// that stands in for the capture device. Run by hand: bench/bench_uartstream.

namespace {

using Stream = core::connection::DataLinkUart::UartStream;

// Arguments: width, height, the camera family's frame rate.
void BM_RgbFrames(benchmark::State& state) {
    const auto width = static_cast<int>(state.range(0));
    const auto height = static_cast<int>(state.range(1));
    const auto cameraRate = static_cast<double>(state.range(2));
    const std::string graph =
        "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=60,format=yuyv422";
    const auto created = Stream::createStream(graph, "lavfi", {width, height}, static_cast<unsigned>(cameraRate));
    if (!created.isOk()) {
        state.SkipWithError(created.getGeneralErrorMessage().c_str());
        return;
    }
    const auto stream = created.getValue();
    const auto started = stream->startStream(core::ImageData::Type::POST_COLORING_RGB);
    if (!started.isOk()) {
        state.SkipWithError(started.getDetailErrorMessage().c_str());
        return;
    }
    core::ImageData image;
    for (auto _ : state) {
        const auto read = stream->readImageData(image);
        if (!read.isOk()) {
            state.SkipWithError(read.getDetailErrorMessage().c_str());
            break;
        }
        benchmark::DoNotOptimize(image.data.data());
    }
    const auto frames = static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // The rate the camera delivers: fps above it keeps up with the camera.
    state.counters["camera_fps"] = cameraRate;
    state.SetBytesProcessed(state.iterations() * width * height * 3);
}

// First family 640 x 480 at 60 frames per second, second family 1280 x 1024 at 30.
BENCHMARK(BM_RgbFrames)->Args({640, 480, 60})->Args({1280, 1024, 30})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
