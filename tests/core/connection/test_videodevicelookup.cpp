/*
 * Checks how a port or a search text becomes the device name and input format for opening a video
 * stream. Ports under "/dev/tty" are looked up among the Video4Linux2 sources by serial number,
 * and everything else gets a DirectShow name built from that number; the AVFoundation lookup gives
 * a position in a sorted camera list instead. The sources are passed in as functions, so these
 * lookups need no camera. The last test follows a simulated camera's link through to a stream that
 * cannot start.
 */
#include "connection/datalinkuart.h"
#include "connection/uartstream.h"
#include "connection/videodevicelookup.h"
#include "properties/logging.h"
#include "support/camerasimulator.h"
#include "support/simulatorlink.h"

#include "core/properties/logcapture.h"

#include <gtest/gtest.h>

namespace ZAST_UNITY_ID {

using core::connection::DataLinkUart;
using core::connection::ExternalVideoDevice;
using core::connection::SerialPortInfo;
using core::connection::VideoDeviceNameWithFormat;
using core::connection::VideoInputSource;

SerialPortInfo port(const std::string& location, const std::string& serialNumber) {
    SerialPortInfo info;
    info.systemLocation = location;
    info.serialNumber = serialNumber;
    return info;
}

// Used under two aliases, because TEST_F takes the suite name from the fixture's name. The level
// goes back to none after each test, so later tests are not affected by it.
class ConnectionLog : public ::testing::Test {
protected:
    void SetUp() override { setLevel(logging::severityLevel::DEBUG); }
    void TearDown() override { setLevel(logging::SEVERITY_NONE); }
    static void setLevel(logging::severityLevel level) {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), level);
    }
    LogCapture log;
};

using VideoDeviceLookup = ConnectionLog;

TEST_F(VideoDeviceLookup, TerminalPortsAskVideo4LinuxAndTheRestFallBackToDirectShow) {
    // Two sources contain "A1B2" and the first one wins. An empty serial number is contained in
    // every description, so it picks /dev/video0, although that one is no ZAST camera.
    const std::vector<VideoInputSource> two{{"/dev/video0", "Integrated webcam"},
                                            {"/dev/video2", "ZAST A1B2: ZAST A1B2"},
                                            {"/dev/video4", "ZAST A1B2 second"}};
    struct Case {
        std::string location;
        std::string serialNumber;
        std::vector<VideoInputSource> sources;
        VideoDeviceNameWithFormat expected;
        // Tells whether the lister must be asked. "C3D4" is asked for and not found, while COM3
        // goes straight to DirectShow; both end in the same kind of name.
        bool listed;
    };
    const std::vector<Case> cases{
        {"/dev/ttyUSB0", "A1B2", two, {"/dev/video2", "v4l2"}, true},
        {"/dev/ttyACM3", "", two, {"/dev/video0", "v4l2"}, true},
        {"/dev/ttyUSB0", "C3D4", two, {"video=ZAST C3D4", "dshow"}, true},
        {"/dev/ttyUSB0", "A1B2", {}, {"video=ZAST A1B2", "dshow"}, true},
        {"/dev/tty", "A1B2", two, {"/dev/video2", "v4l2"}, true},
        // A pseudo-terminal is no "/dev/tty" port.
        {"/dev/pts/4", "A1B2", two, {"video=ZAST A1B2", "dshow"}, false},
        {"COM3", "A1B2", two, {"video=ZAST A1B2", "dshow"}, false},
        {"/dev/cu.usbserial-1", "", two, {"video=ZAST ", "dshow"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location + " " + c.serialNumber);
        std::vector<std::string> asked;
        const auto lister = [&](const std::string& format) {
            asked.push_back(format);
            return c.sources;
        };
        EXPECT_EQ(DataLinkUart::getVideoDeviceNameWithFormat(port(c.location, c.serialNumber), lister), c.expected);
        // Exactly one request, or none: the sources are not listed twice for one lookup.
        EXPECT_EQ(asked, c.listed ? std::vector<std::string>{"v4l2"} : std::vector<std::string>{});
        // Taking the lines also empties the log, otherwise the second case would see the first
        // one's line too.
        EXPECT_EQ(log.takeChannelLines(logging::CORE_CONNECTION_CHANNEL_NAME),
                  std::vector<std::string>{"FATAL] " + c.location});
    }
}

TEST(VideoInputListing, AFormatThatDoesNotExistListsNothing) {
    EXPECT_TRUE(core::connection::listVideoInputSources("zast-no-such-format").empty());
    // Video4Linux2 lists whatever this machine has, without failing.
    for (const auto& source : core::connection::listVideoInputSources("v4l2")) {
        // The loop may well run zero times, so only what holds for any listed source is checked.
        EXPECT_FALSE(source.name.empty());
    }
}

TEST(CameraNames, SortedByUniqueIdentifierAndFoundByText) {
    // Deliberately out of order: by identifier the positions are 0 for FaceTime, 1 for 0007 and 2
    // for 0042.
    const std::vector<ExternalVideoDevice> cameras{{"0x3000", "ZAST 0042"},
                                                   {"0x1000", "FaceTime HD Camera"},
                                                   {"0x2000", "ZAST 0007 Camera"}};
    const auto list = [&] { return cameras; };
    EXPECT_EQ(core::connection::getCameraNames(list),
              (std::vector<std::string>{"FaceTime HD Camera", "ZAST 0007 Camera", "ZAST 0042"}));

    // The position is a text and refers to the sorted list. "ZAST" fits two cameras and yields the
    // earlier one, "1"; the empty text fits all and yields "0". Case matters, so "zast" finds
    // nothing and leaves the name empty, with the format still set.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"0007", "1"}, {"0042", "2"}, {"ZAST", "1"}, {"", "0"}, {"9999", ""}, {"zast", ""}};
    for (const auto& [text, position] : cases) {
        EXPECT_EQ(core::connection::findVideoDeviceNameWithFormat(text, list),
                  (VideoDeviceNameWithFormat{position, "avfoundation"}))
            << text;
    }
    const auto none = [] { return std::vector<ExternalVideoDevice>{}; };
    EXPECT_TRUE(core::connection::getCameraNames(none).empty());
    // With no cameras even the empty text has nothing to fit, so the name is empty rather than
    // "0".
    EXPECT_EQ(core::connection::findVideoDeviceNameWithFormat("", none),
              (VideoDeviceNameWithFormat{"", "avfoundation"}));
}

using SerialLinkStream = ConnectionLog;

TEST_F(SerialLinkStream, TheLinkMakesAStreamForItsPortThatFindsNoDeviceHere) {
    // Declared first so that it outlives the link and the stream that talk to it.
    testsupport::CameraSimulator simulator;
    auto info = testsupport::simulatorPort(simulator);
    info.serialNumber = "ZS0042";
    const auto opened = DataLinkUart::createConnection(info, core::Baudrate::Item::B_921600, {1280, 1024}, 30);
    ASSERT_TRUE(opened.isOk()) << opened.getDetailErrorMessage();
    const auto link = opened.getValue();
    // Discards what opening the link logged, so that the check below sees the lookup's line alone.
    log.takeLines();

    EXPECT_EQ(link->getVideoDeviceNameWithFormat(), (VideoDeviceNameWithFormat{"video=ZAST ZS0042", "dshow"}));
    EXPECT_EQ(log.takeChannelLines(logging::CORE_CONNECTION_CHANNEL_NAME),
              std::vector<std::string>{"FATAL] " + info.systemLocation});

    const auto created = link->getOrCreateStream();
    ASSERT_TRUE(created.isOk()) << created.getGeneralErrorMessage();
    const auto stream = created.getValue();
    ASSERT_NE(dynamic_cast<DataLinkUart::UartStream*>(stream.get()), nullptr);
    // Once created, the stream is kept by the link, and the same object is handed out again.
    EXPECT_EQ(link->getStream().getValue(), stream);
    EXPECT_FALSE(stream->isRunning());
    // The size is the one given when the link was opened and is known before the stream starts.
    EXPECT_EQ(stream->getInputStreamSize(), (core::Size{1280, 1024}));

    const auto started = stream->startStream(core::ImageData::Type::POST_COLORING_RGB);
    // DirectShow exists on Windows only, so starting already fails at the input format, before any
    // device is opened. The failure must come back as a result and leave the stream stopped.
    EXPECT_EQ(started,
              core::VoidResult::createError("Failed to open input device!", "input format not found: dshow", nullptr));
    EXPECT_FALSE(stream->isRunning());
}

} // namespace
