/*
 * Drives the transfer logic of the asio link base class without a device. TestLink answers each
 * single timed transfer from a script: read, write and dropPendingData of the base end up in
 * readAsync or writeAsync, and both take their next attempt from one shared function that also
 * notes the request and moves a clock. The tests then look at the results, the requests and the
 * log lines. Tests that check log lines set the channel's level before they act, because the
 * fixture starts with logging switched off.
 */
#include "connection/asiodatalink.h"
#include "connection/resultdeviceinfo.h"
#include "properties/logging.h"
#include "support/scripteddatalink.h"

#include "core/properties/logcapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <thread>

namespace ZAST_UNITY_ID {

using namespace std::chrono_literals;
using core::connection::AsioDataLinkWithBaudrateAndStreamSource;
using core::connection::getDeviceInfoCode;
using testsupport::RecordingStream;
using Bytes = std::vector<unsigned char>;

// Codes expected from getDeviceInfoCode, written as plain numbers so that a renumbering makes the
// tests fail.
constexpr std::uint32_t NO_CONNECTION = 0;
constexpr std::uint32_t NO_RESPONSE = 1;
constexpr std::uint32_t TRANSMISSION_FAILED = 2;

// Error codes compare by category as well as value, so scripted errors and the lost-connection
// check both build theirs here.
boost::system::error_code systemError(int value) {
    return {value, boost::system::system_category()};
}

// One single timed transfer as the derived link reports it. A timed-out attempt lasts its timeout
// unless it says otherwise, any other attempt no time.
struct Attempt {
    Bytes bytes;
    bool timedOut = false;
    boost::system::error_code error{};
    std::optional<std::chrono::nanoseconds> lasts{};
};

// The base over scripted single transfers and a recording stream. Its clock of the drop's time limit
// moves by what the attempts last; a timed-out attempt also sleeps, as the transfers time themselves.
class TestLink : public AsioDataLinkWithBaudrateAndStreamSource {
public:
    TestLink() : AsioDataLinkWithBaudrateAndStreamSource(1) {}
    // Closes here because a virtual call made from the base's destructor would no longer reach
    // this class.
    ~TestLink() override { closeConnectionImpl(); }

    bool isOpened() const override { return opened; }
    std::uint64_t getMaxDataSize() const override { return 64; }
    core::ValueResult<core::Baudrate::Item> getBaudrate() const override { return core::Baudrate::Item::B_9600; }
    core::VoidResult setBaudrate(core::Baudrate::Item) override { return core::VoidResult::createOk(); }
    // EIO alone stands for a vanished device; ECONNRESET serves the tests as an ordinary error.
    bool isConnectionLostIndicator(const boost::system::error_code& error) const override {
        return error == systemError(EIO);
    }

    bool opened = true;
    // Used up from the front, one per single transfer, reads and writes alike.
    std::deque<Attempt> attempts;
    // What every attempt after the script gives; a silent line by default.
    Attempt exhausted{{}, true, {}};
    // Size and timeout of every single transfer asked for.
    std::vector<std::pair<std::size_t, std::chrono::nanoseconds>> asked;
    Bytes sent;
    // While set, creating a stream fails with this error; the attempt still counts in
    // createdStreams.
    std::optional<core::VoidResult> createFailure;
    int createdStreams = 0;
    std::chrono::steady_clock::time_point clock{};

protected:
    std::chrono::steady_clock::time_point now() const override { return clock; }
    void closeConnectionImpl() override {
        // A second close, such as the destructor's after a test has closed the link, finds opened
        // false and does not stop the stream again.
        if (opened) {
            stopHandedOutStream();
        }
        opened = false;
    }
    core::ValueResult<std::shared_ptr<core::IStream>> createNewStream() override {
        ++createdStreams;
        if (createFailure) {
            return core::ValueResult<std::shared_ptr<core::IStream>>::createFromError(*createFailure);
        }
        // No reference is kept here, so the caller's pointer alone decides how long the stream
        // lives.
        return std::shared_ptr<core::IStream>(std::make_shared<RecordingStream>());
    }
    bool readAsync(std::chrono::nanoseconds timeout, std::span<unsigned char> data, boost::system::error_code& error,
                   std::size_t& moved) override {
        const auto attempt = next(timeout, data.size());
        // Cut to the buffer: scripted bytes beyond the requested size are lost, not saved for the
        // next attempt.
        moved = std::min(attempt.bytes.size(), data.size());
        std::copy_n(attempt.bytes.begin(), moved, data.begin());
        error = attempt.error;
        return attempt.timedOut;
    }
    bool writeAsync(std::chrono::nanoseconds timeout, std::span<const unsigned char> data,
                    boost::system::error_code& error, std::size_t& moved) override {
        const auto attempt = next(timeout, data.size());
        moved = std::min(attempt.bytes.size(), data.size());
        // Keeps just the accepted bytes, so a write resumed at the wrong place would show as a gap
        // or a repeat.
        sent.insert(sent.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(moved));
        error = attempt.error;
        return attempt.timedOut;
    }

private:
    Attempt next(std::chrono::nanoseconds timeout, std::size_t size) {
        asked.emplace_back(size, timeout);
        Attempt attempt = exhausted;
        if (!attempts.empty()) {
            attempt = attempts.front();
            attempts.pop_front();
        }
        const auto lasts = attempt.lasts.value_or(attempt.timedOut ? timeout : std::chrono::nanoseconds(0));
        if (attempt.timedOut) {
            // Real time has to pass here, or a silent attempt would leave the transfer with most
            // of its timeout still to use.
            std::this_thread::sleep_for(lasts);
        }
        // Advances by the nominal duration, not the slept one, which keeps the drop's time limit
        // exact in the tests.
        clock += lasts;
        return attempt;
    }
};

class AsioLink : public ::testing::Test {
protected:
    // The channel filter is shared by all tests, so it is reset before and after each one.
    void SetUp() override { setConnectionLogging(logging::SEVERITY_NONE); }
    void TearDown() override { setConnectionLogging(logging::SEVERITY_NONE); }

    static void setConnectionLogging(logging::severityLevel level) {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), level);
    }

    TestLink link;
};

TEST_F(AsioLink, StreamSourceKeepsOnlyAWeakReference) {
    // Asking for the stream does not create one; the count of 1 further down includes no creation
    // from here.
    const auto none = link.getStream();
    EXPECT_EQ(none, (core::ValueResult<std::shared_ptr<core::IStream>>::createError("No stream is present!", "",
                                                                                     nullptr)));
    auto stream = link.getOrCreateStream();
    ASSERT_TRUE(stream.isOk());
    EXPECT_EQ(link.createdStreams, 1);
    EXPECT_EQ(link.getStream().getValue(), stream.getValue());
    EXPECT_EQ(link.getOrCreateStream().getValue(), stream.getValue());
    EXPECT_EQ(link.createdStreams, 1);
    // The result is the sole owner, which shows that the link holds no strong reference.
    EXPECT_EQ(stream.getValue().use_count(), 1);

    const std::weak_ptr<core::IStream> first = stream.getValue();
    stream = {};
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(link.getStream().getGeneralErrorMessage(), "No stream is present!");
    // The new stream dies with this statement's temporary result. The next request therefore has
    // to create one again and meets the failure set below.
    EXPECT_NE(link.getOrCreateStream().getValue(), nullptr);
    EXPECT_EQ(link.createdStreams, 2);

    link.createFailure = core::VoidResult::createError("Unable to create stream!", "no device", nullptr);
    EXPECT_EQ(core::VoidResult::createFromError(link.getOrCreateStream()), *link.createFailure);
}

TEST_F(AsioLink, ClosingStopsALiveStreamAndLogsAFailedStop) {
    setConnectionLogging(logging::severityLevel::WARNING);
    LogCapture capture;
    // Keeps the stream alive until the link closes; the link stops a stream only while somebody
    // holds it.
    const auto held = link.getOrCreateStream().getValue();
    auto* recording = dynamic_cast<RecordingStream*>(held.get());
    ASSERT_NE(recording, nullptr);
    ASSERT_TRUE(recording->startStream(core::ImageData::Type::POST_IGC).isOk());
    // The stop will fail, yet closing has no result to return, so the warning is the only trace of
    // it.
    recording->setStopResult(core::VoidResult::createError("Stream stop failed!", "device busy", nullptr));
    link.closeConnection();
    EXPECT_EQ(recording->getCalls(), (std::vector<std::string>{"startStream 1", "stopStream"}));
    EXPECT_EQ(capture.takeChannelLines(logging::CORE_CONNECTION_CHANNEL_NAME),
              (std::vector<std::string>{"WARNING] Error on stream stopping: Stream stop failed!"}));

    // a stream nobody holds any more is not stopped
    TestLink other;
    (void)other.getOrCreateStream();
    other.closeConnection();
    EXPECT_TRUE(capture.takeChannelLines(logging::CORE_CONNECTION_CHANNEL_NAME).empty());
}

TEST_F(AsioLink, EmptySpansSucceedAtOnceAndAClosedLinkRefuses) {
    std::array<unsigned char, 0> none{};
    // Nothing to move means success without a single transfer, even with a timeout of zero.
    EXPECT_TRUE(link.read(none, 0ns).isOk());
    EXPECT_TRUE(link.write(none, 0ns).isOk());
    EXPECT_TRUE(link.asked.empty());

    link.closeConnection();
    std::array<unsigned char, 4> data{};
    const auto read = link.read(data, 1s);
    EXPECT_EQ(read, core::VoidResult::createError("Unable to Read - no connection", "uart !opened",
                                                  &core::connection::INFO_NO_CONNECTION));
    const auto written = link.write(data, 1s);
    EXPECT_EQ(written.getGeneralErrorMessage(), "Unable to Write - no connection");
    EXPECT_EQ(getDeviceInfoCode(written.getSpecificInfo()), NO_CONNECTION);
    // Dropping returns nothing, so the empty list of requests is what shows that a closed link is
    // left alone.
    link.dropPendingData();
    EXPECT_TRUE(link.asked.empty());
}

TEST_F(AsioLink, ACutShortAttemptCountsItsBytesAndTheNextGoesOnBehindThem) {
    // a deadline that fell a little before the whole timeout
    link.attempts = {{{1, 2, 3}, true, {}, 5ms}, {{4, 5}}};
    std::array<unsigned char, 5> data{};
    // A cut attempt is no failure while time is left: 3 bytes came within 5 ms of the 2 s, so the
    // second attempt asks for the missing 5 - 3 = 2.
    ASSERT_TRUE(link.read(data, 2s).isOk());
    EXPECT_EQ(data, (std::array<unsigned char, 5>{1, 2, 3, 4, 5}));
    ASSERT_EQ(link.asked.size(), 2U);
    EXPECT_EQ(link.asked[0].first, 5U);
    EXPECT_EQ(link.asked[1].first, 2U);
    // each attempt gets the rest of the timeout
    EXPECT_LE(link.asked[1].second, link.asked[0].second);

    // The same for writing: four bytes are taken, then the fifth. Starting over would put the 9
    // into sent twice.
    link.attempts = {{{9, 8, 7, 6}, true, {}, 5ms}, {{5}}};
    const Bytes message{9, 8, 7, 6, 5};
    ASSERT_TRUE(link.write(message, 2s).isOk());
    EXPECT_EQ(link.sent, message);
}

TEST_F(AsioLink, TheTimedOutExitTellsSilenceFromAPartialTransfer) {
    setConnectionLogging(logging::severityLevel::DEBUG);
    LogCapture capture;
    std::array<unsigned char, 8> data{};
    // Nothing is scripted, so the silent default attempt uses up the whole 30 ms and no byte
    // arrives.
    const auto silent = link.read(data, 30ms);
    EXPECT_EQ(silent, core::VoidResult::createError("Read error", "uart timed out: 30 ms",
                                                    &core::connection::INFO_NO_RESPONSE));
    const auto lines = capture.takeChannelLines(logging::CORE_CONNECTION_CHANNEL_NAME);
    ASSERT_EQ(lines.size(), 3U);
    // Searching backwards from position 0 is a test for the prefix; the rest of the line is left
    // open.
    EXPECT_EQ(lines[0].rfind("DEBUG] read: 0B ", 0), 0U) << lines[0];
    EXPECT_EQ(lines[1], "WARNING] read timed out");
    EXPECT_EQ(lines[2].rfind("WARNING] timed out read: 8B ", 0), 0U) << lines[2];

    // Three bytes prove that something answered, so the code changes from no response to a failed
    // transmission. The log counts what is still missing: 8 bytes after silence, 8 - 3 = 5 here.
    link.attempts = {{{1, 2, 3}, true}};
    const auto partial = link.read(data, 30ms);
    EXPECT_EQ(partial.getDetailErrorMessage(), "uart timed out: 30 ms");
    EXPECT_EQ(getDeviceInfoCode(partial.getSpecificInfo()), TRANSMISSION_FAILED);
    EXPECT_EQ(capture.takeChannelLines(logging::CORE_CONNECTION_CHANNEL_NAME).back().rfind(
                  "WARNING] timed out read: 5B ", 0),
              0U);

    link.attempts = {{{1}, true}};
    const Bytes message{1, 2};
    const auto written = link.write(message, 30500us);
    EXPECT_EQ(written.getGeneralErrorMessage(), "Write error");
    // whole milliseconds
    EXPECT_EQ(written.getDetailErrorMessage(), "uart timed out: 30 ms");
    EXPECT_EQ(getDeviceInfoCode(written.getSpecificInfo()), TRANSMISSION_FAILED);
    // Timeouts, silent or partial, do not mark the connection as lost.
    EXPECT_FALSE(link.isConnectionLost());
}

TEST_F(AsioLink, OnlyADeviceGoneErrorMarksTheConnectionLostForGood) {
    std::array<unsigned char, 4> data{};
    // Not a timeout, so the read ends with this error and reports its text and number.
    link.attempts = {{{}, false, systemError(ECONNRESET)}};
    const auto other = link.read(data, 1s);
    EXPECT_EQ(other.getGeneralErrorMessage(), "Read error");
    EXPECT_EQ(other.getDetailErrorMessage(),
              "uart Asio(" + systemError(ECONNRESET).message() + "): " + std::to_string(ECONNRESET));
    EXPECT_EQ(getDeviceInfoCode(other.getSpecificInfo()), TRANSMISSION_FAILED);
    EXPECT_FALSE(link.isConnectionLost());

    link.attempts = {{{}, false, systemError(EIO)}};
    const auto gone = link.write(data, 1s);
    // The text and the 5 are those of EIO on Linux, written out here; the case above builds its
    // text from the error itself.
    EXPECT_EQ(gone, core::VoidResult::createError("Write error", "uart Asio(Input/output error): 5",
                                                  &core::connection::INFO_NO_CONNECTION));
    EXPECT_TRUE(link.isConnectionLost());

    // any later error now says the connection is gone
    link.attempts = {{{}, false, systemError(ECONNRESET)}};
    // This is the error that gave a failed transmission at the start; the lost mark now outweighs
    // its kind. The link still counts as open, as losing the connection does not close it.
    EXPECT_EQ(getDeviceInfoCode(link.read(data, 1s).getSpecificInfo()), NO_CONNECTION);
    EXPECT_TRUE(link.isConnectionLost());
}

TEST_F(AsioLink, DroppingEndsAtTheFirstChunkItsDeadlineCutsShort) {
    setConnectionLogging(logging::severityLevel::DEBUG);
    LogCapture capture;
    const Bytes full(256, 0xA5);
    // Two full chunks keep the drop going, the third brings 3 bytes before its deadline and ends
    // it, and the fourth stays unread.
    link.attempts = {{full}, {full}, {{0x01, 0x0F, 0xFF}, true}, {full}};
    link.dropPendingData();
    ASSERT_EQ(link.asked.size(), 3U);
    for (const auto& [size, timeout] : link.asked) {
        EXPECT_EQ(size, 256U);
        EXPECT_EQ(timeout, 1ms);
    }
    const auto lines = capture.takeChannelLines(logging::CORE_CONNECTION_CHANNEL_NAME);
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0].rfind("DEBUG] dropped: 256B [0xa5, 0xa5, ", 0), 0U) << lines[0];
    // Bytes are printed in hex without padding, so 0x0F appears as 0xf.
    EXPECT_EQ(lines[2], "DEBUG] dropped: 3B [0x1, 0xf, 0xff]");

    // The unread fourth chunk has to go, or it would be dropped before the silent line is reached.
    link.attempts.clear();
    link.asked.clear();
    link.dropPendingData();
    // An empty chunk also counts as cut short, so one request is enough on a silent line.
    EXPECT_EQ(link.asked.size(), 1U);
    EXPECT_EQ(capture.takeChannelLines(logging::CORE_CONNECTION_CHANNEL_NAME),
              (std::vector<std::string>{"DEBUG] dropped: 0B "}));
}

TEST_F(AsioLink, DroppingUnderAFloodThatNeverPausesStopsAfterItsTimeLimit) {
    // At this level the debug line of each dropped chunk is filtered out and the one warning
    // remains.
    setConnectionLogging(logging::severityLevel::WARNING);
    LogCapture capture;
    // Full chunks of 1 ms each: the check after the 101st finds the 100 ms passed.
    link.exhausted = {Bytes(256, 0x55), false, {}, 1ms};
    // After 100 chunks exactly 100 ms have passed and the drop goes on; the next chunk makes it
    // 101 ms and ends it. These attempts do not time out, so the test itself does not sleep.
    link.dropPendingData();
    EXPECT_EQ(link.asked.size(), 101U);
    EXPECT_EQ(capture.takeChannelLines(logging::CORE_CONNECTION_CHANNEL_NAME),
              (std::vector<std::string>{"WARNING] drop pending data timed out: 101ms"}));
}

} // namespace
