/*
 * Runs UartStream against FFmpeg's synthetic lavfi sources, so that opening, reading, decoding and
 * stopping are tested without a capture device. A stream is created with a device name, an input
 * format and a size; startStream() then picks the image type, and that type decides whether reads
 * deliver raw packet bytes or decoded RGB. The tests follow this path from creation and options
 * through failed starts, frames and the end of input to restarts. The last one reads on one thread
 * while another stops and starts the same stream.
 */
#include "connection/uartstream.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <thread>

#include <unistd.h>

namespace ZAST_UNITY_ID {

using core::ImageData;
using Stream = core::connection::DataLinkUart::UartStream;
using Type = core::ImageData::Type;

// Small frames keep the tests quick. 64 x 48 is 3072 pixels, so a raw frame with two bytes per
// pixel has 6144 bytes and an RGB frame 9216.
constexpr int WIDTH = 64;
constexpr int HEIGHT = 48;

// A lavfi graph stands in for a capture device: the device name is the graph.
std::string source(const std::string& filter, const std::string& pixelFormat, int width = WIDTH,
                   int height = HEIGHT) {
    // A filter's first option follows "=" and later ones follow ":". So "color" becomes
    // "color=size=64x48..." and "color=c=white" becomes "color=c=white:size=64x48...".
    return filter + (filter.find('=') == std::string::npos ? "=" : ":") + "size=" + std::to_string(width) + "x"
         + std::to_string(height) + ":rate=60,format=" + pixelFormat;
}

// The default size differs from that of the sources on purpose, so a stream that kept its creation
// size would be noticed. A failed creation is recorded and returns null.
std::shared_ptr<Stream> makeStream(const std::string& device, const std::string& format = "lavfi",
                                   core::Size size = {320, 240}) {
    auto created = Stream::createStream(device, format, size, 60);
    EXPECT_TRUE(created.isOk()) << created.getGeneralErrorMessage();
    return created.isOk() ? created.getValue() : nullptr;
}

// The detail is compared even when it is not given: the default demands an empty one.
void expectError(const core::VoidResult& result, const std::string& general, const std::string& detail = "") {
    EXPECT_EQ(result.getGeneralErrorMessage(), general);
    EXPECT_EQ(result.getDetailErrorMessage(), detail);
    EXPECT_EQ(result.getSpecificInfo(), nullptr);
}

// The message carries FFmpeg's return value as a number, so it is built from the constant and not
// written out.
std::string eofDetail() {
    return "av_read_frame return is " + std::to_string(AVERROR_EOF);
}

// A file that is removed with the object.
class TemporaryFile {
public:
    // The process id keeps test processes running side by side from sharing a file.
    TemporaryFile(const std::string& name, const std::string& content)
        : m_path(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        // The unnamed stream is closed at the end of this statement, so the content is on file
        // before path() can be handed out.
        std::ofstream(m_path) << content;
    }
    ~TemporaryFile() { std::filesystem::remove(m_path); }
    std::string path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

TEST(UartStreamCreation, RefusesASizeThatIsNotPositiveAndStartsNotRunning) {
    // Covers zero and negative values on either side, down to the smallest 32-bit number, which
    // has no positive counterpart.
    for (const core::Size size : {core::Size{0, 240}, {320, 0}, {-320, 240}, {320, -1},
                                  {std::numeric_limits<std::int32_t>::min(), 1}}) {
        const auto created = Stream::createStream("color", "lavfi", size, 60);
        expectError(core::VoidResult::createFromError(created), "Invalid stream size!",
                    std::to_string(size.width) + "x" + std::to_string(size.height));
    }
    const auto stream = makeStream("color");
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(stream->isRunning());
    EXPECT_EQ(stream->getInputStreamSize(), (core::Size{320, 240}));
}

// The buffer size is width x height x 4: 640 x 480 gives 1228800. The options are compared as an
// ordered list, so a change of order fails too.
TEST(UartStreamOptions, PixelFormatPerTypeAndOptionsInOrder) {
    const auto options = [](Type type, core::Size size) { return Stream::getInputOptions(type, size, 30); };
    const auto expected = [](const std::string& buffer, const std::string& pixelFormat) {
        return Stream::InputOptions{
            {"rtbufsize", buffer}, {"pixel_format", pixelFormat}, {"framerate", "30"}, {"thread_queue_size", "128"}};
    };
    EXPECT_EQ(options(Type::PRE_IGC, {640, 480}).getValue(), expected("1228800", "gray16le"));
    EXPECT_EQ(options(Type::POST_COLORING, {1280, 1024}).getValue(), expected("5242880", "yuyv422"));
    EXPECT_EQ(options(Type::POST_COLORING_RGB, {1280, 1024}).getValue(), expected("5242880", "yuyv422"));
    // The largest size still gives its exact product.
    constexpr auto MAX = std::numeric_limits<std::int32_t>::max();
    // Four times the square of 2147483647 still fits into an unsigned 64-bit number but not into a
    // signed one, so this row fails if the product is computed in a narrower or signed type.
    EXPECT_EQ(options(Type::PRE_IGC, {MAX, MAX}).getValue().front().second, "18446744056529682436");

    for (const auto type : {Type::POST_IGC, static_cast<Type>(7)}) {
        expectError(core::VoidResult::createFromError(options(type, {640, 480})), "Unknown video format!");
    }
}

// A refused type is still remembered: the next read reports the same error and puts that type into
// the image, instead of saying that the stream is not running.
TEST(UartStreamStart, ATypeWithoutPixelFormatOpensNothingAndGovernsTheReads) {
    const auto stream = makeStream(source("color", "gray16le"));
    for (const auto type : {Type::POST_IGC, static_cast<Type>(9)}) {
        // A start that gets as far as opening a device sets the level to quiet, so an unchanged
        // level shows that this one returned earlier.
        av_log_set_level(AV_LOG_INFO);
        expectError(stream->startStream(type), "Unknown video format!");
        EXPECT_FALSE(stream->isRunning());
        // Nothing of FFmpeg was touched.
        EXPECT_EQ(av_log_get_level(), AV_LOG_INFO);
        ImageData image;
        expectError(stream->readImageData(image), "Unknown video format!");
        EXPECT_EQ(image.type, type);
    }
}

TEST(UartStreamStart, ADeviceNoInputHasFailsToOpenAndLeavesTheStreamStopped) {
    struct Case {
        std::string format;
        std::string device;
        std::string detailStart;
    };
    const std::vector<Case> cases{
        {"v4l2", "/dev/zast-no-such-video", "avformat_open_input return is -"},
        {"v4l2", "", "avformat_open_input return is -"},
        {"lavfi", "nosuchfilter=x", "avformat_open_input return is -"},
        // The fallback name where DirectShow does not exist: never probed as a path.
        {"dshow", "video=ZAST 0042", "input format not found: dshow"},
        {"", "video=ZAST 0042", "input format not found: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format + " " + c.device);
        const auto stream = makeStream(c.device, c.format);
        // Raised before each start, so the quiet level found afterwards must come from this start
        // and not from an earlier row.
        av_log_set_level(AV_LOG_INFO);
        const auto started = stream->startStream(Type::POST_COLORING);
        EXPECT_EQ(started.getGeneralErrorMessage(), "Failed to open input device!");
        // Only the beginning is compared, since the error number after it depends on the system.
        // rfind with position 0 is a test for a prefix.
        EXPECT_EQ(started.getDetailErrorMessage().rfind(c.detailStart, 0), 0u) << started.getDetailErrorMessage();
        EXPECT_EQ(started.getSpecificInfo(), nullptr);
        EXPECT_EQ(av_log_get_level(), AV_LOG_QUIET);
        EXPECT_FALSE(stream->isRunning());
        // Stopping after a failed start must succeed as well.
        EXPECT_TRUE(stream->stopStream().isOk());
    }
}

// The size given at creation is only a request; once the input is open, the size it really
// delivers takes its place.
TEST(UartStreamStart, TheSizeOfTheFirstStreamReplacesTheCreationSize) {
    const auto stream = makeStream(source("color", "yuyv422", 640, 480), "lavfi", {320, 240});
    ASSERT_TRUE(stream->startStream(Type::POST_COLORING).isOk());
    EXPECT_TRUE(stream->isRunning());
    EXPECT_EQ(stream->getInputStreamSize(), (core::Size{640, 480}));

    // A stream without a picture size keeps the size it has.
    const auto audio = makeStream("sine=frequency=440:duration=1", "lavfi", {320, 240});
    // A raw start does not ask for a video stream, so a pure audio source opens. The RGB start
    // below refuses the same kind of source.
    ASSERT_TRUE(audio->startStream(Type::PRE_IGC).isOk());
    EXPECT_EQ(audio->getInputStreamSize(), (core::Size{320, 240}));
}

TEST(UartStreamStart, AnRgbStartWithoutAPictureFailsAndLeavesNothingOpen) {
    // A metadata file opens as an input but has no streams at all, while the sine source has one
    // that is not video. Both must end in the same error.
    const TemporaryFile metadata("zast-no-stream.ffmeta", ";FFMETADATA1\ntitle=no stream\n");
    const std::vector<std::pair<std::string, std::string>> inputs{
        {"ffmetadata", metadata.path()},
        {"lavfi", "sine=frequency=440:duration=1"},
    };
    for (const auto& [format, device] : inputs) {
        SCOPED_TRACE(format);
        const auto stream = makeStream(device, format);
        // The second attempt shows that the failed first one left nothing behind that changes the
        // outcome.
        for (int attempt = 0; attempt < 2; ++attempt) {
            expectError(stream->startStream(Type::POST_COLORING_RGB), "Failed to open codec",
                        "input has no video stream");
            EXPECT_FALSE(stream->isRunning());
            ImageData image;
            expectError(stream->readImageData(image), "Stream is not running!");
        }
        EXPECT_TRUE(stream->stopStream().isOk());
    }
}

TEST(UartStreamFrames, RawTypesDeliverTheBytesOfOnePacket) {
    struct Case {
        Type type;
        std::string device;
    };
    const std::vector<Case> cases{{Type::PRE_IGC, source("color=c=white", "gray16le")},
                                  {Type::POST_COLORING, source("color=c=white", "yuyv422")},
                                  {Type::POST_COLORING, source("testsrc", "yuyv422")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        const auto stream = makeStream(c.device);
        ASSERT_TRUE(stream->startStream(c.type).isOk());
        for (int frame = 0; frame < 3; ++frame) {
            // Filled with another type and three bytes, so a read that leaves either of them
            // untouched is caught.
            ImageData image{Type::POST_IGC, {1, 2, 3}};
            ASSERT_TRUE(stream->readImageData(image).isOk());
            EXPECT_EQ(image.type, c.type);
            ASSERT_EQ(image.data.size(), static_cast<std::size_t>(WIDTH * HEIGHT * 2));
        }
    }
    // A solid picture arrives as one repeated sample, as the device delivers it.
    const auto white = makeStream(source("color=c=white", "gray16le"));
    ASSERT_TRUE(white->startStream(Type::PRE_IGC).isOk());
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(white->getFrameData(bytes).isOk());
    // Both bytes of the 16-bit white sample are expected to be equal, so the whole picture shrinks
    // to one value. The lower bound below accepts white without fixing its exact level.
    const std::set<unsigned char> values(bytes.begin(), bytes.end());
    ASSERT_EQ(values.size(), 1u);
    EXPECT_GE(*values.begin(), 0xE0);
}

TEST(UartStreamFrames, RgbFramesAreDecodedAndScaledIntoPackedRgb) {
    const auto stream = makeStream(source("color=c=0x3080C0", "yuyv422"));
    ASSERT_TRUE(stream->startStream(Type::POST_COLORING_RGB).isOk());
    for (int frame = 0; frame < 3; ++frame) {
        ImageData image;
        ASSERT_TRUE(stream->readImageData(image).isOk());
        EXPECT_EQ(image.type, Type::POST_COLORING_RGB);
        ASSERT_EQ(image.data.size(), static_cast<std::size_t>(WIDTH * HEIGHT * 3));
        const int expected[] = {0x30, 0x80, 0xC0};
        int worst = 0;
        for (std::size_t i = 0; i < image.data.size(); ++i) {
            // The colour repeats every three bytes in the order red, green, blue. Keeping the
            // largest deviation gives one check per frame instead of 9216.
            worst = std::max(worst, std::abs(image.data[i] - expected[i % 3]));
        }
        // Going through YUV and back rounds the values, so a small deviation is allowed.
        EXPECT_LE(worst, 4) << "frame " << frame;
    }
    // The caller's vector is the picture: resized to exactly the frame, whatever it held.
    std::vector<unsigned char> bytes(WIDTH * HEIGHT * 5, 0);
    ASSERT_TRUE(stream->getRgbFrameData(bytes).isOk());
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(WIDTH * HEIGHT * 3));
}

TEST(UartStreamFrames, TheEndOfAFiniteSourceFailsTheReadAndTheStreamRunsOn) {
    for (const auto type : {Type::PRE_IGC, Type::POST_COLORING_RGB}) {
        SCOPED_TRACE(static_cast<int>(type));
        // 0.05 seconds at 60 frames per second are 3 frames, which is the count expected below.
        const auto stream = makeStream(source("testsrc=duration=0.05", type == Type::PRE_IGC ? "gray16le" : "yuyv422"));
        ASSERT_TRUE(stream->startStream(type).isOk());
        ImageData image;
        int frames = 0;
        core::VoidResult read;
        // The limit of 100 ends the loop if the source should fail to end.
        while ((read = stream->readImageData(image)).isOk() && frames < 100) {
            ++frames;
        }
        EXPECT_EQ(frames, 3);
        expectError(read, "Failed frame acquisition!", eofDetail());
        EXPECT_TRUE(stream->isRunning());
        // The end of input is a lasting state: a further read gives the same error, and only a
        // stop or a new start changes whether the stream runs.
        expectError(stream->readImageData(image), "Failed frame acquisition!", eofDetail());
    }
}

TEST(UartStreamLifecycle, StopIsHarmlessAndAStoppedStreamStartsAgain) {
    const auto stream = makeStream(source("testsrc", "yuyv422"));
    ImageData image;
    std::vector<unsigned char> bytes;
    expectError(stream->readImageData(image), "Stream is not running!");
    expectError(stream->getFrameData(bytes), "Stream is not running!");
    expectError(stream->getRgbFrameData(bytes), "Stream is not running!");
    EXPECT_TRUE(stream->stopStream().isOk());

    // RGB comes first and last, with a raw start between, so the decoder has to be set up again
    // after it was torn down.
    for (const auto type : {Type::POST_COLORING_RGB, Type::POST_COLORING, Type::POST_COLORING_RGB}) {
        ASSERT_TRUE(stream->startStream(type).isOk());
        ASSERT_TRUE(stream->readImageData(image).isOk());
        EXPECT_EQ(image.type, type);
        EXPECT_TRUE(stream->stopStream().isOk());
        EXPECT_FALSE(stream->isRunning());
        expectError(stream->readImageData(image), "Stream is not running!");
        EXPECT_TRUE(stream->stopStream().isOk());
    }
    // A start of a running stream reopens it; released while running, it closes everything (the
    // leak checker of the sanitizer build sees an input left open).
    ASSERT_TRUE(stream->startStream(Type::POST_COLORING_RGB).isOk());
    ASSERT_TRUE(stream->startStream(Type::POST_COLORING).isOk());
    ASSERT_TRUE(stream->readImageData(image).isOk());
    // The size tells which type is in force: 6144 bytes after the raw restart and 9216 after the
    // RGB one.
    EXPECT_EQ(image.data.size(), static_cast<std::size_t>(WIDTH * HEIGHT * 2));
    ASSERT_TRUE(stream->startStream(Type::POST_COLORING_RGB).isOk());
    ASSERT_TRUE(stream->readImageData(image).isOk());
    EXPECT_EQ(image.data.size(), static_cast<std::size_t>(WIDTH * HEIGHT * 3));
}

// A read that meets a stop may either deliver a whole frame or report that the stream is not
// running. Other errors, or a frame of another size, fail the test.
TEST(UartStreamLifecycle, ReadsOnOneThreadWhileAnotherStopsAndRestarts) {
    const auto stream = makeStream(source("testsrc", "yuyv422"));
    ASSERT_TRUE(stream->startStream(Type::POST_COLORING_RGB).isOk());
    std::atomic<bool> done{false};
    std::atomic<int> delivered{0};
    std::atomic<int> refused{0};
    std::thread reader([&] {
        ImageData image;
        while (!done.load()) {
            const auto read = stream->readImageData(image);
            if (read.isOk()) {
                EXPECT_EQ(image.data.size(), static_cast<std::size_t>(WIDTH * HEIGHT * 3));
                ++delivered;
            } else {
                EXPECT_EQ(read.getGeneralErrorMessage(), "Stream is not running!") << read.getDetailErrorMessage();
                ++refused;
            }
        }
    });
    for (int round = 0; round < 30; ++round) {
        EXPECT_TRUE(stream->stopStream().isOk());
        std::this_thread::yield();
        ASSERT_TRUE(stream->startStream(Type::POST_COLORING_RGB).isOk());
        // Gives the reader time to fetch frames before the next stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Must be set before the join, as the reader loops until it sees the flag. The join in turn
    // has to come before the locals it uses by reference go out of scope.
    done = true;
    reader.join();
    // Only deliveries are required. Whether a read ever falls between stop and start is a matter
    // of timing, so refusals are counted but not demanded.
    EXPECT_GT(delivered.load(), 0);
}

} // namespace
