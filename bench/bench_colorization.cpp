// Colorization and YUYV conversion on the frames that bench/colorize_compare.py writes into the folder named
// by ZAST_COLORIZE_FRAMES, against memcpy and swscale on the same frames; reported to that script as JSON.
// Per frame: the worker's computation alone (core), the same into memory the caller owns (into), the full
// asynchronous call with the built-in packer (full) and with a user lambda (lambda), and a copy of the same input
// and output bytes (memcpy).

#include "dizeze/colorizationworker.h"
#include "dizeze/imagecolorization.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using core::ImageColorization;
using core::ImageData;

// kind selects the conversion and is also part of the file and row names. The length of bytes
// decides how much is converted, while width and height give the reported pixel counts, so the two
// must agree.
struct Frame {
    std::string kind; // mono8, mono14 or yuyv
    int width;
    int height;
    std::vector<unsigned char> bytes;
};

// The palette both sides use: entry i = (i, 3i mod 256, 255 - i).
dizeze::Palette benchPalette() {
    dizeze::Palette::Table rgb{};
    for (int i = 0; i < 256; ++i) {
        // The mask wraps the green value into a byte: i = 100 gives 300 & 255 = 44, so the entry
        // is (100, 44, 155).
        rgb[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>((3 * i) & 255),
                  static_cast<std::uint8_t>(255 - i)};
    }
    return dizeze::Palette("bench", rgb);
}

// Looks for names such as mono8_640x480.bin. A file that can't be opened is skipped, so the folder
// may hold any subset of the six and the missing ones simply get no rows.
std::vector<Frame> loadFrames(const std::filesystem::path& folder) {
    std::vector<Frame> frames;
    for (const char* kind : {"mono8", "mono14", "yuyv"}) {
        for (const auto& [width, height] : {std::pair{640, 480}, std::pair{1280, 1024}}) {
            const auto path = folder / (std::string(kind) + "_" + std::to_string(width) + "x" + std::to_string(height) + ".bin");
            std::ifstream file(path, std::ios::binary);
            if (!file) {
                continue;
            }
            frames.push_back({kind, width, height,
                              std::vector<unsigned char>((std::istreambuf_iterator<char>(file)),
                                                         std::istreambuf_iterator<char>())});
        }
    }
    return frames;
}

// Any kind other than the two mono ones is converted as YUYV, which takes no palette.
ImageColorization::PixelVector computeCore(const Frame& frame, const dizeze::Palette& palette,
                                    const ImageColorization::PixelFormatFunction& pack) {
    if (frame.kind == "mono8") {
        return core::colorization::mono8(palette.getRgb(), frame.bytes.data(), frame.bytes.size(), pack, 255);
    }
    if (frame.kind == "mono14") {
        return core::colorization::mono14(palette.getRgb(), frame.bytes.data(), frame.bytes.size(), pack, 255);
    }
    return core::colorization::yuyv422(frame.bytes.data(), frame.bytes.size(), pack, 255);
}

// Has to pair each kind with the conversion computeCore picks for it; otherwise the into, full and
// lambda rows would measure different work from the core row.
ImageData::Type typeOf(const Frame& frame) {
    if (frame.kind == "mono8") {
        return ImageData::Type::POST_IGC;
    }
    return frame.kind == "mono14" ? ImageData::Type::PRE_IGC : ImageData::Type::POST_COLORING;
}

// Call it after the timing loop, when iterations() is the final count. For 640x480, 1000
// iterations give 307,200,000 items, so the items rate reads as pixels per second, while the
// counter stays at 307,200 for one frame.
void setPixels(benchmark::State& state, const Frame& frame) {
    state.SetItemsProcessed(state.iterations() * std::int64_t{frame.width} * frame.height);
    state.counters["pixels"] = static_cast<double>(frame.width) * frame.height;
}

// Source and target have the same size, so swscale only converts the format. The context and the
// output buffer are made before the loop and stay out of the timing. BGRA byte order equals a
// 0xAARRGGBB word on a little-endian machine.
void swscaleRow(benchmark::State& state, const Frame& frame, int flags) {
    SwsContext* context = sws_getContext(frame.width, frame.height, AV_PIX_FMT_YUYV422, frame.width, frame.height,
                                         AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
    if (context == nullptr) {
        state.SkipWithError("sws_getContext failed");
        return;
    }
    std::vector<std::uint8_t> out(std::size_t(frame.width) * frame.height * 4);
    // Both formats are packed, so only the first plane is used and the other three stay null with
    // stride 0.
    const std::uint8_t* source[4] = {frame.bytes.data(), nullptr, nullptr, nullptr};
    // YUYV takes two bytes per pixel and BGRA four: a 640-pixel row is 1280 bytes in and 2560 out.
    const int sourceStride[4] = {frame.width * 2, 0, 0, 0};
    std::uint8_t* target[4] = {out.data(), nullptr, nullptr, nullptr};
    const int targetStride[4] = {frame.width * 4, 0, 0, 0};
    for (auto _ : state) {
        sws_scale(context, source, sourceStride, 0, frame.height, target, targetStride);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(context);
    setPixels(state, frame);
}

// Without the environment variable nothing is registered or written. The return value only lets a
// global's initializer make the call.
int registerAll() {
    const char* folderName = std::getenv("ZAST_COLORIZE_FRAMES");
    if (folderName == nullptr) {
        return 0;
    }
    const std::filesystem::path folder(folderName);
    // Static because the registered lambdas run after this function has returned: they hold
    // references to elements of frames and use palette directly. The vector must not change
    // afterwards, as a reallocation would leave those references dangling.
    static const std::vector<Frame> frames = loadFrames(folder);
    static const dizeze::Palette palette = benchPalette();
    for (const Frame& frame : frames) {
        const std::string name = frame.kind + "/" + std::to_string(frame.width) + "x" + std::to_string(frame.height);
        // The project's pixels of this frame, for the script's comparison with NumPy.
        const auto result = computeCore(frame, palette, &ImageColorization::ARGB_PIXEL_FORMAT);
        // Written beside the inputs during registration, so the result files appear even when a
        // filter excludes every row. Each pixel takes four bytes: 1,228,800 for 640x480.
        std::ofstream out(folder / ("result_" + frame.kind + "_" + std::to_string(frame.width) + "x" +
                                    std::to_string(frame.height) + ".bin"),
                          std::ios::binary);
        out.write(reinterpret_cast<const char*>(result.data()), static_cast<std::streamsize>(result.size() * 4));

        // The result is returned by value in each iteration, so its creation and release are part
        // of the time, unlike in the into row.
        benchmark::RegisterBenchmark(("core/" + name).c_str(), [&frame](benchmark::State& state) {
            for (auto _ : state) {
                benchmark::DoNotOptimize(computeCore(frame, palette, &ImageColorization::ARGB_PIXEL_FORMAT));
            }
            setPixels(state, frame);
        });
        // The same computation into memory the caller owns, on the calling thread, as the Python module runs it.
        benchmark::RegisterBenchmark(("into/" + name).c_str(), [&frame](benchmark::State& state) {
            const auto type = typeOf(frame);
            // Sized once before the loop, so that the timed part contains no allocation of the
            // output.
            std::vector<std::uint32_t> out(*core::colorization::pixelCount(type, frame.bytes.size()));
            for (auto _ : state) {
                core::colorization::colorData(type, palette.getRgb(), frame.bytes.data(), frame.bytes.size(),
                                              &ImageColorization::ARGB_PIXEL_FORMAT, 255, out.data());
                benchmark::DoNotOptimize(out.data());
            }
            setPixels(state, frame);
        });
        benchmark::RegisterBenchmark(("full/" + name).c_str(), [&frame](benchmark::State& state) {
            for (auto _ : state) {
                // Building the ImageData is timed as well, and get() waits for the result, so an
                // iteration covers the whole call and not just its start.
                benchmark::DoNotOptimize(ImageColorization::getColorData(palette, ImageData{typeOf(frame), frame.bytes},
                                                                         &ImageColorization::ARGB_PIXEL_FORMAT, 255)
                                             .get());
            }
            setPixels(state, frame);
        });
        benchmark::RegisterBenchmark(("lambda/" + name).c_str(), [&frame](benchmark::State& state) {
            const auto pack = [](int r, int g, int b, int a) {
                // Each channel is cast before the shift because 255 << 24 doesn't fit a signed
                // int. For example a = 255, r = 1, g = 2, b = 3 gives 0xFF010203.
                return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
                       static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
            };
            for (auto _ : state) {
                benchmark::DoNotOptimize(
                    ImageColorization::getColorData(palette, ImageData{typeOf(frame), frame.bytes}, pack, 255).get());
            }
            setPixels(state, frame);
        });
        benchmark::RegisterBenchmark(("memcpy/" + name).c_str(), [&frame](benchmark::State& state) {
            std::vector<unsigned char> in(frame.bytes.size());
            std::vector<std::uint32_t> out(std::size_t(frame.width) * frame.height);
            // Stands in for the output pixels; only its size matters. A 640x480 YUYV frame thus
            // copies 614,400 bytes of input and 1,228,800 of output per iteration, between buffers
            // made before the loop.
            std::vector<std::uint32_t> source(out.size(), 1);
            for (auto _ : state) {
                std::memcpy(in.data(), frame.bytes.data(), in.size());
                std::memcpy(out.data(), source.data(), out.size() * 4);
                benchmark::DoNotOptimize(in.data());
                benchmark::DoNotOptimize(out.data());
            }
            setPixels(state, frame);
        });
        // swscaleRow has the YUYV source format fixed, so the mono frames get no swscale rows.
        if (frame.kind == "yuyv") {
            benchmark::RegisterBenchmark(("swscale_bicubic/" + name).c_str(),
                                         [&frame](benchmark::State& state) { swscaleRow(state, frame, SWS_BICUBIC); });
            benchmark::RegisterBenchmark(("swscale_point/" + name).c_str(),
                                         [&frame](benchmark::State& state) { swscaleRow(state, frame, SWS_POINT); });
        }
    }
    return 0;
}

// Initializing this global runs the registration before main, so the rows exist by the time the
// benchmarks are selected and run.
const int registered = registerAll();

} // namespace
