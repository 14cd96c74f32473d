/*
 * Checks how raw, grey and YUYV frames become packed colours. Most tests build a frame, start an
 * asynchronous conversion with a packer that records its calls, and then compare the pixels, the
 * calls or both after the future is ready. A palette whose red value equals its index lets results
 * be read back as palette indices. Further tests hold the built-in packers, user packers,
 * synchronous forms and caller-owned buffers to the same results, and pin down threads, exceptions
 * and the lifetime of inputs and futures.
 */
#include "dizeze/imagecolorization.h"

#include "dizeze/colorizationworker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

namespace ZAST_UNITY_ID {

using core::ImageColorization;
using core::ImageData;
using Pixels = ImageColorization::PixelVector;
using Call = std::tuple<int, int, int, int>;

// Packs (r, g, b) into one value the tests can read back, and records every call with its thread.
struct Recorder {
    // Guards both vectors while the packer runs on a worker. The tests read them without the lock,
    // after the future has delivered.
    std::mutex mutex;
    std::vector<Call> calls;
    // Grows together with calls, so entry i names the thread that made call i.
    std::vector<std::thread::id> threads;

    ImageColorization::PixelFormatFunction packer() {
        // The lambda holds this, so the recorder must outlive the conversion. Alpha is recorded
        // but left out of the result, which keeps the top byte 0 for values in byte range.
        return [this](int r, int g, int b, int a) {
            const std::lock_guard lock(mutex);
            calls.emplace_back(r, g, b, a);
            threads.push_back(std::this_thread::get_id());
            return static_cast<std::uint32_t>(r << 16 | g << 8 | b);
        };
    }
};

// Same formula as the recorder's packer, so expected pixels can be written as colours.
std::uint32_t rgbOf(int r, int g, int b) {
    return static_cast<std::uint32_t>(r << 16 | g << 8 | b);
}

// Low byte first: 300 is 0x012C and becomes 0x2C, 0x01.
std::vector<unsigned char> samples16(const std::vector<std::uint16_t>& samples) {
    std::vector<unsigned char> bytes;
    for (const auto s : samples) {
        bytes.push_back(static_cast<unsigned char>(s));
        bytes.push_back(static_cast<unsigned char>(s >> 8));
    }
    return bytes;
}

// The palette whose entry i is (i, 255 - i, i / 2), so a colour names its index.
dizeze::Palette indexPalette() {
    // Entry 7 is (7, 248, 3). Three different channels also reveal a swap, which a grey palette
    // would hide.
    dizeze::Palette::Table rgb{};
    for (int i = 0; i < 256; ++i) {
        rgb[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i / 2)};
    }
    return dizeze::Palette("index", rgb);
}

// Takes the red channel as the index. This needs pixels from the recorder's packer together with
// indexPalette; a packer that puts alpha in the top byte would spoil the result.
std::vector<int> indicesOf(const Pixels& pixels) {
    std::vector<int> indices;
    for (const auto p : pixels) {
        indices.push_back(static_cast<int>(p >> 16));
    }
    return indices;
}

TEST(Colorization, PackingFunctions) {
    EXPECT_EQ(ImageColorization::ARGB_PIXEL_FORMAT(1, 2, 3, 4), 0x04010203u);
    EXPECT_EQ(ImageColorization::BGRA_PIXEL_FORMAT(1, 2, 3, 4), 0x03020104u);
    // Each argument is cut to its low byte: 257 becomes 1 and 511 becomes 0xFF.
    EXPECT_EQ(ImageColorization::ARGB_PIXEL_FORMAT(257, 0, 0, 511), 0xFF010000u);
    // Here -1 becomes 0xFF in the red place and 256 becomes 0, without spilling into the
    // neighbouring channels.
    EXPECT_EQ(ImageColorization::BGRA_PIXEL_FORMAT(-1, 256, 0, 0), 0x0000FF00u);
    const std::uint32_t argb = ImageColorization::ARGB_PIXEL_FORMAT(10, 20, 30, 40);
    const std::uint32_t bgra = ImageColorization::BGRA_PIXEL_FORMAT(10, 20, 30, 40);
    unsigned char bytes[4];
    // Looks at the bytes as they lie in memory. The expected order is that of a little-endian
    // machine, where the lowest byte comes first.
    std::memcpy(bytes, &argb, 4);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), (std::vector<unsigned char>{30, 20, 10, 40}));
    std::memcpy(bytes, &bgra, 4);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), (std::vector<unsigned char>{40, 10, 20, 30}));
}

TEST(Colorization, Mono8PicksPaletteEntries) {
    Recorder recorder;
    // The value 7 occurs twice to show that equal pixels each get their own packer call.
    const std::vector<unsigned char> frame = {0, 7, 255, 7};
    const Pixels pixels =
        ImageColorization::mono8ColorizationWithPaletteAsync(dizeze::Palette(), frame, recorder.packer(), 300).get();
    EXPECT_EQ(pixels, (Pixels{rgbOf(0, 0, 0), rgbOf(7, 7, 7), rgbOf(255, 255, 255), rgbOf(7, 7, 7)}));
    // Alpha 300 reaches the packer unreduced; cutting it to a byte is left to the packer.
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{0, 0, 0, 300}, {7, 7, 7, 300}, {255, 255, 255, 300}, {7, 7, 7, 300}}));
    EXPECT_EQ(indicesOf(ImageColorization::mono8ColorizationWithPaletteAsync(indexPalette(), frame, recorder.packer(), 0)
                            .get()),
              (std::vector<int>{0, 7, 255, 7}));
    EXPECT_TRUE(
        ImageColorization::mono8ColorizationWithPaletteAsync(dizeze::Palette(), {}, recorder.packer(), 0).get().empty());
}

// The expected index is (sample - min) * 255 / (max - min), rounded down. For 100, 200, 300 the
// middle sample gives 100 * 255 / 200 = 127.5, so 127. When all samples are equal the index is 0.
TEST(Colorization, Mono14ScalesBetweenTheFramesExtremes) {
    struct Case {
        std::vector<unsigned char> frame;
        std::vector<int> indices;
    };
    std::vector<unsigned char> seven = samples16({100, 200, 300});
    // An odd byte at the end is half a sample and must change neither the extremes nor the pixel
    // count.
    seven.push_back(0xAB);
    // Longer frames, whose extremes lie in the vectorised part or after it, either side of 32768.
    std::vector<std::uint16_t> across(70, 32768);
    // 32767 and 32768 are neighbours as unsigned values, but a signed 16-bit comparison would
    // order them the other way round and swap minimum and maximum.
    across[5] = 32767;
    std::vector<int> acrossIndices(70, 255);
    acrossIndices[5] = 0;
    std::vector<std::uint16_t> spread(70, 1000);
    // The maximum sits at 40 and the minimum in the last place, so a search that skips the tail
    // gives wrong indices. The samples of 1000 come to 990 * 255 / 63990 = 3.9, so 3.
    spread[40] = 64000;
    spread[69] = 10;
    std::vector<int> spreadIndices(70, 3);
    spreadIndices[40] = 255;
    spreadIndices[69] = 0;
    const std::vector<Case> cases = {
        {samples16(across), acrossIndices},
        {samples16(spread), spreadIndices},
        {samples16({100, 200, 300}), {0, 127, 255}},
        {samples16({0, 65535, 32767, 32768}), {0, 255, 127, 127}},
        {samples16({500, 500, 500}), {0, 0, 0}},
        {seven, {0, 127, 255}},
        {{0x12}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        EXPECT_EQ(indicesOf(ImageColorization::mono14ColorizationWithPaletteAsync(indexPalette(), c.frame,
                                                                                  recorder.packer(), 9)
                                .get()),
                  c.indices)
            << c.frame.size();
        // One call per whole sample, so the odd byte and the single-byte frame add none.
        EXPECT_EQ(recorder.calls.size(), c.indices.size());
        // The built-in packers give the same indices.
        const Pixels packed = ImageColorization::mono14ColorizationWithPaletteAsync(
                                  indexPalette(), c.frame, &ImageColorization::ARGB_PIXEL_FORMAT, 9)
                                  .get();
        // A fatal check, because the loop below uses the same position in both vectors.
        ASSERT_EQ(packed.size(), c.indices.size());
        for (std::size_t i = 0; i < packed.size(); ++i) {
            EXPECT_EQ(packed[i], ImageColorization::ARGB_PIXEL_FORMAT(c.indices[i], 255 - c.indices[i],
                                                                      c.indices[i] / 2, 9));
        }
    }
}

TEST(Colorization, Mono14TableAndDirectPathsAgree) {
    // A narrow band over many pixels takes the per-frame table; a wide one over few the direct formula.
    for (const std::uint16_t band : {std::uint16_t{37}, std::uint16_t{60000}}) {
        // The samples run from 1000 to at most 1000 + band, so 61000 for the wide case still fits
        // 16 bits. The multiplier scatters them instead of letting them rise steadily.
        std::vector<std::uint16_t> samples;
        for (std::uint32_t i = 0; i < 4000; ++i) {
            samples.push_back(static_cast<std::uint16_t>(1000 + (i * 7919) % (band + 1)));
        }
        const auto frame = samples16(samples);
        Recorder recorder;
        const Pixels called =
            ImageColorization::mono14ColorizationWithPaletteAsync(indexPalette(), frame, recorder.packer(), 0).get();
        const Pixels packed = ImageColorization::mono14ColorizationWithPaletteAsync(
                                  indexPalette(), frame, &ImageColorization::BGRA_PIXEL_FORMAT, 0)
                                  .get();
        ASSERT_EQ(called.size(), packed.size());
        for (std::size_t i = 0; i < called.size(); ++i) {
            // The index found through the called packer is the reference for the built-in one.
            // This shows that the two agree; the scaling itself is checked in the test before.
            const int index = static_cast<int>(called[i] >> 16);
            ASSERT_EQ(packed[i], ImageColorization::BGRA_PIXEL_FORMAT(index, 255 - index, index / 2, 0)) << i;
        }
    }
}

TEST(Colorization, YuyvIntegerFormula) {
    struct Case {
        std::vector<unsigned char> yuv; // Y, U, V of one pixel
        Call rgb;
    };
    // With U and V at the neutral 128, a Y of 128 gives (298 * (128 - 16) + 128) >> 8 = 130 for
    // each channel. Results outside 0 to 255 are clamped, as for Y = 0 and for the last case.
    const std::vector<Case> cases = {
        {{16, 128, 128}, {0, 0, 0, 5}},       {{128, 128, 128}, {130, 130, 130, 5}}, {{235, 128, 128}, {255, 255, 255, 5}},
        {{0, 128, 128}, {0, 0, 0, 5}},        {{81, 90, 240}, {255, 0, 0, 5}},      {{145, 54, 34}, {0, 255, 1, 5}},
        {{41, 240, 110}, {0, 0, 255, 5}},     {{255, 255, 255}, {255, 125, 255, 5}},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        // The bytes are Y, U, Y, V: two pixels share one U and V. With the same Y in both, the
        // packer must be called twice with the same colour.
        const std::vector<unsigned char> frame = {c.yuv[0], c.yuv[1], c.yuv[0], c.yuv[2]};
        const Pixels pixels = ImageColorization::YUYV422ColorizationAsync(frame, recorder.packer(), 5).get();
        EXPECT_EQ(recorder.calls, (std::vector<Call>{c.rgb, c.rgb})) << int(c.yuv[0]) << "," << int(c.yuv[1]);
        EXPECT_EQ(pixels.size(), 2u);
    }
}

TEST(Colorization, YuyvLeftoverBytes) {
    struct Case {
        std::size_t bytes;
        std::size_t values;
        std::size_t calls;
    };
    // Each two bytes count as one pixel, but colours come from whole groups of four. Six bytes
    // give 3 pixels and 2 calls, seven give the same, and eight give 4 and 4.
    for (const auto& c : std::vector<Case>{{1, 0, 0}, {2, 1, 0}, {3, 1, 0}, {6, 3, 2}, {7, 3, 2}, {8, 4, 4}}) {
        Recorder recorder;
        const std::vector<unsigned char> frame(c.bytes, 200);
        const Pixels pixels = ImageColorization::YUYV422ColorizationAsync(frame, recorder.packer(), 0).get();
        ASSERT_EQ(pixels.size(), c.values) << c.bytes;
        EXPECT_EQ(recorder.calls.size(), c.calls) << c.bytes;
        // The pixel from an incomplete group is plain 0 and does not go through the packer.
        if (c.values > c.calls) {
            EXPECT_EQ(pixels.back(), 0u) << c.bytes;
        }
    }
}

// Frames that span several work chunks and end off a vector width; the YUYV one holds every U, V pair, the raw
// ones a narrow band (the per-frame table) and a wide one (the direct formula).
struct LargeFrames {
    std::vector<unsigned char> grey;
    std::vector<std::uint16_t> narrow;
    std::vector<std::uint16_t> wide;
    std::vector<unsigned char> yuyv;

    LargeFrames() {
        // 65536 rounds let the low byte of i serve as U and the high byte as V, which yields each
        // pair once.
        for (std::uint32_t i = 0; i < 65536; ++i) {
            const auto y = static_cast<unsigned char>(i * 37);
            yuyv.insert(yuyv.end(), {y, static_cast<unsigned char>(i), static_cast<unsigned char>(255 - y),
                                     static_cast<unsigned char>(i >> 8)});
            grey.push_back(static_cast<unsigned char>(i * 7919 >> 3));
            // Values from 7000 to 8000, few enough for a table shared by many pixels.
            narrow.push_back(static_cast<std::uint16_t>(7000 + (i * 7919) % 1001));
            // The multiplier is odd, so modulo 65536 each 16-bit value occurs exactly once,
            // including both extremes.
            wide.push_back(static_cast<std::uint16_t>(i * 7919));
        }
        // Three more bytes leave one pixel without a full group and one stray byte, after 131072
        // complete pixels.
        yuyv.insert(yuyv.end(), {90, 200, 30});
        // 65533 bytes remain, an odd number, so a vectorised loop has a tail to finish.
        grey.erase(grey.end() - 3, grey.end());
    }
};

TEST(Colorization, BuiltInPackersMatchACalledPacker) {
    // The built-in packers take the vectorised loops; a user packer of the same formula takes the per-pixel calls.
    const auto [grey, narrow, wide, yuyv] = LargeFrames();
    const dizeze::Palette palette = indexPalette();
    for (const auto builtIn : {&ImageColorization::ARGB_PIXEL_FORMAT, &ImageColorization::BGRA_PIXEL_FORMAT}) {
        // Wrapped in a lambda, the function is no longer held as a plain function pointer, so the
        // same formula is reached by another path.
        const ImageColorization::PixelFormatFunction user = [builtIn](int r, int g, int b, int a) {
            return builtIn(r, g, b, a);
        };
        // The short frame has 34 bytes: eight groups for 16 pixels and two bytes for one leftover
        // pixel. Alpha 300 checks that the fast path cuts it to a byte as the packer does.
        for (const auto& frame : {yuyv, std::vector<unsigned char>(yuyv.begin(), yuyv.begin() + 4 * 8 + 2)}) {
            EXPECT_EQ(ImageColorization::YUYV422ColorizationAsync(frame, builtIn, 300).get(),
                      ImageColorization::YUYV422ColorizationAsync(frame, user, 300).get());
        }
        EXPECT_EQ(ImageColorization::mono8ColorizationWithPaletteAsync(palette, grey, builtIn, 7).get(),
                  ImageColorization::mono8ColorizationWithPaletteAsync(palette, grey, user, 7).get());
        for (const auto& samples : {narrow, wide}) {
            const auto frame = samples16(samples);
            EXPECT_EQ(ImageColorization::mono14ColorizationWithPaletteAsync(palette, frame, builtIn, 7).get(),
                      ImageColorization::mono14ColorizationWithPaletteAsync(palette, frame, user, 7).get());
        }
    }
}

TEST(Colorization, PixelsIntoTheCallersMemoryEqualTheFutures) {
    // Every pixel written, none past the end, for every type, packer and path, also those that leave a pixel 0.
    const LargeFrames large;
    std::vector<std::vector<unsigned char>> frames = {large.grey, large.yuyv, samples16(large.narrow),
                                                      samples16(large.wide), samples16({500, 500, 500})};
    // Lengths 0 to 9 cover the incomplete samples and groups of each frame type, far below the
    // size of a work chunk.
    for (std::size_t size = 0; size <= 9; ++size) {
        frames.emplace_back(size, static_cast<unsigned char>(40 + 20 * size));
    }
    // Moves the channels round and flips bits, so the result matches neither built-in layout.
    // Packed black is not 0 here, which keeps it apart from a leftover pixel that must be 0.
    const ImageColorization::PixelFormatFunction user = [](int r, int g, int b, int a) {
        return ImageColorization::ARGB_PIXEL_FORMAT(b, r, g, a) ^ 0x5A5A5A5Au;
    };
    const dizeze::Palette palette = indexPalette();
    // Marks memory nobody wrote. A pixel skipped by the conversion keeps this value and fails the
    // comparison, even where 0 is expected, because the buffer does not start out zeroed.
    constexpr std::uint32_t untouched = 0xDEADBEEF;
    for (const auto type : {ImageData::Type::PRE_IGC, ImageData::Type::POST_IGC, ImageData::Type::POST_COLORING}) {
        for (const auto& pack : {ImageColorization::PixelFormatFunction(&ImageColorization::ARGB_PIXEL_FORMAT),
                                 ImageColorization::PixelFormatFunction(&ImageColorization::BGRA_PIXEL_FORMAT), user}) {
            for (const auto& frame : frames) {
                const Pixels expected = ImageColorization::getColorData(palette, ImageData{type, frame}, pack, 300).get();
                const auto count = core::colorization::pixelCount(type, frame.size());
                // Must hold before the buffer is used: it is sized from the expected pixels, while
                // colorData writes by its own count.
                ASSERT_EQ(count, expected.size()) << static_cast<int>(type) << " " << frame.size();
                // One slot more than needed serves as a guard behind the last pixel; it is checked
                // first and then removed for the comparison.
                Pixels pixels(expected.size() + 1, untouched);
                core::colorization::colorData(type, palette.getRgb(), frame.data(), frame.size(), pack, 300,
                                              pixels.data());
                EXPECT_EQ(pixels.back(), untouched) << static_cast<int>(type) << " " << frame.size();
                pixels.pop_back();
                EXPECT_EQ(pixels, expected) << static_cast<int>(type) << " " << frame.size();
            }
        }
    }
    // Finished RGB data and a value outside the enumeration have no pixel count, which is nullopt
    // and not 0, the count of an empty frame.
    EXPECT_EQ(core::colorization::pixelCount(ImageData::Type::POST_COLORING_RGB, 6), std::nullopt);
    EXPECT_EQ(core::colorization::pixelCount(static_cast<ImageData::Type>(7), 6), std::nullopt);
}

TEST(Colorization, SynchronousFormsGiveRgbBytes) {
    const std::vector<unsigned char> grey = {3, 200};
    const ImageData mono8 = ImageColorization::mono8ColorizationWithPalette(indexPalette(), grey);
    EXPECT_EQ(mono8.type, ImageData::Type::POST_COLORING_RGB);
    // Three bytes per pixel in the order red, green, blue: index 3 is (3, 252, 1) and 200 is (200,
    // 55, 100).
    EXPECT_EQ(mono8.data, (std::vector<unsigned char>{3, 252, 1, 200, 55, 100}));

    const auto raw = samples16({100, 200, 300});
    const ImageData mono14 = ImageColorization::mono14ColorizationWithPalette(indexPalette(), raw);
    EXPECT_EQ(mono14.type, ImageData::Type::POST_COLORING_RGB);
    // The samples scale to the indices 0, 127 and 255, and each gives its three palette bytes.
    EXPECT_EQ(mono14.data, (std::vector<unsigned char>{0, 255, 0, 127, 128, 63, 255, 0, 127}));
    Recorder recorder;
    const Pixels async =
        ImageColorization::mono14ColorizationWithPaletteAsync(indexPalette(), raw, recorder.packer(), 0).get();
    for (std::size_t i = 0; i < async.size(); ++i) {
        // Ties the two forms together: byte triple i must be the colour of asynchronous pixel i.
        EXPECT_EQ(async[i], rgbOf(mono14.data[3 * i], mono14.data[3 * i + 1], mono14.data[3 * i + 2]));
    }
    // A single byte holds no complete 16-bit sample.
    EXPECT_TRUE(ImageColorization::mono14ColorizationWithPalette(indexPalette(), {1}).data.empty());
}

TEST(Colorization, GetColorDataDispatchesOnTheFrameType) {
    Recorder recorder;
    // The same four bytes suit three readings: one YUYV group with Y 16 and 235, four palette
    // indices, or two 16-bit samples.
    const std::vector<unsigned char> bytes = {16, 128, 235, 128};
    const auto run = [&](std::optional<dizeze::Palette> palette, ImageData::Type type) {
        // Each run starts with no calls, so the final check on the recorder speaks for the last
        // run alone.
        recorder.calls.clear();
        auto future = ImageColorization::getColorData(std::move(palette), ImageData{type, bytes}, recorder.packer(), 1);
        // An unsupported type gives a future without a state, on which get must not be called; it
        // is turned into nullopt here.
        return future.valid() ? std::optional<Pixels>(future.get()) : std::nullopt;
    };
    // YUYV ignores the palette.
    EXPECT_EQ(run(indexPalette(), ImageData::Type::POST_COLORING), (Pixels{rgbOf(0, 0, 0), rgbOf(255, 255, 255)}));
    EXPECT_EQ(run(std::nullopt, ImageData::Type::POST_IGC),
              (Pixels{rgbOf(16, 16, 16), rgbOf(128, 128, 128), rgbOf(235, 235, 235), rgbOf(128, 128, 128)}));
    // Index 16 in the given palette is (16, 239, 8), which shows that the palette replaces the
    // grey default.
    EXPECT_EQ(run(indexPalette(), ImageData::Type::POST_IGC)->front(), rgbOf(16, 239, 8));
    // Samples 0x8010 and 0x80EB: the grey default's 0 and 255.
    EXPECT_EQ(run(std::nullopt, ImageData::Type::PRE_IGC), (Pixels{rgbOf(0, 0, 0), rgbOf(255, 255, 255)}));
    EXPECT_EQ(run(indexPalette(), ImageData::Type::POST_COLORING_RGB), std::nullopt);
    EXPECT_EQ(run(indexPalette(), static_cast<ImageData::Type>(7)), std::nullopt);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST(Colorization, PackerRunsOnAWorkerOncePerPixelInOrder) {
    Recorder recorder;
    std::vector<unsigned char> frame(1000);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // The values wrap at 256, so byte 37 is 3. The expected indices below are worked out again
        // from this formula, as the frame is gone by then.
        frame[i] = static_cast<unsigned char>(i * 7);
    }
    auto future = ImageColorization::mono8ColorizationWithPaletteAsync(indexPalette(), frame, recorder.packer(), -42);
    // The inputs may go as soon as the call returns.
    frame.assign(frame.size(), 0);
    // The zeros written first matter: a worker still reading the caller's buffer would find index
    // 0 instead of the old bytes, which clear alone need not show.
    frame.clear();
    const Pixels pixels = future.get();
    ASSERT_EQ(recorder.calls.size(), 1000u);
    for (std::size_t i = 0; i < 1000; ++i) {
        const int index = static_cast<int>(static_cast<unsigned char>(i * 7));
        // Position i of the record must belong to pixel i, so the order counts as well as the
        // number of calls. The negative alpha must arrive unchanged.
        EXPECT_EQ(recorder.calls[i], Call(index, 255 - index, index / 2, -42)) << i;
        EXPECT_NE(recorder.threads[i], std::this_thread::get_id());
        // Together with the check above: one single worker makes the calls, and it is not the
        // thread that asked for them.
        EXPECT_EQ(recorder.threads[i], recorder.threads[0]);
    }
    // 999 * 7 = 6993, which is 81 modulo 256.
    EXPECT_EQ(indicesOf(pixels).back(), static_cast<unsigned char>(999 * 7));
}

TEST(Colorization, PackerFailuresReachTheFuture) {
    const std::vector<unsigned char> frame = {1, 2, 3};
    EXPECT_THROW(ImageColorization::mono8ColorizationWithPaletteAsync(dizeze::Palette(), frame, nullptr, 0).get(),
                 std::bad_function_call);
    // The three bytes hold one complete sample, enough for the missing packer to be called.
    EXPECT_THROW(ImageColorization::mono14ColorizationWithPaletteAsync(dizeze::Palette(), frame, nullptr, 0).get(),
                 std::bad_function_call);
    EXPECT_THROW(ImageColorization::YUYV422ColorizationAsync({1, 2, 3, 4}, nullptr, 0).get(), std::bad_function_call);
    // Without a pixel to pack, the missing packer is not called, so the result is an empty vector
    // and no exception. The same holds for one YUYV byte, which makes no pixel.
    EXPECT_TRUE(ImageColorization::mono8ColorizationWithPaletteAsync(dizeze::Palette(), {}, nullptr, 0).get().empty());
    EXPECT_TRUE(ImageColorization::YUYV422ColorizationAsync({1}, nullptr, 0).get().empty());

    int calls = 0;
    auto future = ImageColorization::mono8ColorizationWithPaletteAsync(
        dizeze::Palette(), frame,
        [&calls](int, int, int, int) -> std::uint32_t {
            // Throws on the second of three pixels, so the count at the end shows whether the
            // conversion stopped there.
            if (++calls == 2) {
                throw std::runtime_error("packer");
            }
            return 1;
        },
        0);
    // The call that started the work stands outside this check, so the exception must come out of
    // get and not out of the start.
    EXPECT_THROW(future.get(), std::runtime_error);
    EXPECT_EQ(calls, 2);
}

TEST(Colorization, ReleasingTheFutureWaitsForTheWorker) {
    // Declared outside the block, so the counter outlives the future and the worker that adds to
    // it.
    std::atomic<int> calls{0};
    const std::vector<unsigned char> frame(20, 1);
    {
        auto future = ImageColorization::mono8ColorizationWithPaletteAsync(
            dizeze::Palette(), frame,
            [&calls](int, int, int, int) {
                // The delay makes the whole frame take at least 40 ms, long enough that a future
                // which did not wait would leave the count short.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ++calls;
                return 0u;
            },
            0);
    }
    // get was not called; leaving the block destroyed the future, and all 20 pixels must be done
    // by then.
    EXPECT_EQ(calls.load(), 20);
}

TEST(Colorization, CallsAtOnceDoNotDisturbEachOther) {
    std::vector<std::future<Pixels>> futures;
    std::vector<std::vector<unsigned char>> frames;
    for (int k = 0; k < 8; ++k) {
        // A different grey for each call, up to 7 * 30 = 210, so pixels from a foreign frame would
        // stand out.
        frames.emplace_back(5000, static_cast<unsigned char>(k * 30));
        // k is captured by value because the loop variable changes while workers run. It enters
        // through the frame, the alpha and the packer, so a mix-up of any of them alters the
        // result.
        futures.push_back(ImageColorization::mono8ColorizationWithPaletteAsync(
            indexPalette(), frames.back(), [k](int r, int, int, int a) { return static_cast<std::uint32_t>(r * 100 + a + k); },
            k));
    }
    for (int k = 0; k < 8; ++k) {
        const Pixels pixels = futures[k].get();
        ASSERT_EQ(pixels.size(), 5000u);
        // For k = 3 the red value is 90, so each pixel is 90 * 100 + 3 + 3 = 9006.
        EXPECT_EQ(pixels, Pixels(5000, static_cast<std::uint32_t>(k * 30 * 100 + 2 * k))) << k;
    }
}

} // namespace
