// Image capture and the post-processing matrices of both first-family models against the simulated camera.

#include "connection/datalinkuart.h"
#include "connection/tcsipacket.h"
#include "devices/postprocessingmatrices.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertieskor640v2.h"
#include "devices/propertyidlist.h"
#include "dizeze/coreimage.h"
#include "kor640simtesting.h"
#include "properties/logging.h"
#include "properties/progress.h"
#include "support/kor640link.h"
#include "support/simulatorlink.h"
#include "support/testhub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <type_traits>

namespace ZAST_UNITY_ID {

using core::Baudrate;
using core::PropertiesKor640;
using core::PropertiesKor640V2;
using core::connection::TCSIPacket;
using kor640sim::Request;
using L = core::PropertyIdList;

constexpr std::uint8_t READ = TCSIPacket::CMD_READ;
constexpr std::uint8_t WRITE = TCSIPacket::CMD_WRITE;
constexpr std::uint32_t BUFFER = 0xE1000000;
// Two bytes per pixel: 614400, or 0x96000, is also the distance from one frame to the next in the
// buffer.
constexpr std::uint32_t FRAME_BYTES = 640 * 480 * 2;

// The simulator's samples and post-processing words.
std::uint16_t frameSample(std::uint32_t frame, std::uint32_t row, std::uint32_t column) {
    // Frames count from 1. Row and column weigh differently so that swapping them shows: frame 2,
    // row 1, column 5 gives 0x2000 + 3 + 5 = 0x2008, while row 5, column 1 gives 0x2010.
    return static_cast<std::uint16_t>(frame * 0x1000 + row * 3 + column);
}

// Each model on its own simulator profile.
template <typename Model>
struct ModelOnSimulator;
// The primary template has no body, so a model without a specialization here fails to compile
// instead of running on a wrong profile.
template <>
struct ModelOnSimulator<PropertiesKor640> {
    static constexpr const char* PROFILE = "kor640";
    static std::shared_ptr<PropertiesKor640> create() { return testsupport::createKor640Model(); }
};
template <>
struct ModelOnSimulator<PropertiesKor640V2> {
    static constexpr const char* PROFILE = "kor640v2";
    static std::shared_ptr<PropertiesKor640V2> create() { return testsupport::createKor640V2Model(); }
};

// Runs captures against the simulator and records both ends: the transcript holds what the camera
// was asked, events and lastAdvance what the progress notifier told its listeners. SetUp does not
// connect, because some tests change the camera's memory first or connect several times.
template <typename Model>
class Kor640CaptureSim : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        model->setSleeper([](const std::chrono::nanoseconds&) {});
        // A trailing star marks a task created with the flag set, and a bound task also carries
        // its total, as in "Image capture 1228800 *".
        notifier->unboundTaskCreatedSignal.connect(
            [this](const std::string& name, bool flag) { events.push_back(name + (flag ? " *" : "")); });
        notifier->boundTaskCreatedSignal.connect([this](const std::string& name, int total, bool flag) {
            events.push_back(name + " " + std::to_string(total) + (flag ? " *" : ""));
        });
        notifier->taskAdvancedSignal.connect([this](int value, const std::string&, const int&, bool) {
            lastAdvance = value;
        });
        // Errors join the same list as the tasks, so a test can check that an error came last.
        notifier->errorMessageSignal.connect([this](const std::string& text) { events.push_back("error " + text); });
    }
    core::VoidResult connect() {
        return model->createConnectionStateTransaction().connectUart(testsupport::simulatorPort(sim),
                                                                    Baudrate::Item::B_921600, core::ProgressTask());
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    std::vector<Request> requests() { return kor640sim::requestsOf(sim); }
    // Keeps the order of the transcript, so comparing the whole vector checks the sequence as well
    // as the absence of other writes.
    std::vector<Request> writes() {
        std::vector<Request> sent;
        for (const auto& r : requests()) {
            if (r.command == WRITE) {
                sent.push_back(r);
            }
        }
        return sent;
    }
    // The temporary exclusive transaction lives until captureImages has returned. Going through
    // the notifier's controller is what fills events.
    core::ValueResult<typename Model::ConnectionExclusiveTransactionKor640::CoreImages> capture(int count) {
        return model->createConnectionExclusiveTransactionKor640(false).captureImages(
            count, notifier->getOrCreateProgressController());
    }
    // No count is given, so a test that goes on to another case removes the fault with
    // clear_faults first.
    void fault(std::uint32_t address) {
        sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"status", 4}, {"address", address}});
    }
    // Whether the model's serial port was closed under it: its watchdog closes it when a transfer outlasts twice
    // its time-out, as an unanswered one does when this process is held off the CPU that long.
    bool portClosed() const { return testsupport::closedByItsWatchdog(model->getCurrentDataLink()); }

    testsupport::CameraSimulator sim{ModelOnSimulator<Model>::PROFILE};
    std::shared_ptr<Model> model = ModelOnSimulator<Model>::create();
    std::shared_ptr<core::ProgressNotifier> notifier = core::ProgressNotifier::createProgressNotifier();
    std::vector<std::string> events;
    int lastAdvance = 0;
};
using Models = ::testing::Types<PropertiesKor640, PropertiesKor640V2>;
TYPED_TEST_SUITE(Kor640CaptureSim, Models);

// The capture starts with what the connect alone has loaded, so it must fetch its image parameters
// itself before the count is written.
TYPED_TEST(Kor640CaptureSim, ACaptureRightAfterConnectGivesTheSimulatorsFramesWithItsRegisters) {
    ASSERT_TRUE(this->connect().isOk());
    this->clearTranscript();
    const auto images = this->capture(2);
    ASSERT_TRUE(images.isOk()) << images.getGeneralErrorMessage() << " / " << images.getDetailErrorMessage();
    ASSERT_EQ(images.getValue().size(), 2U);
    for (std::uint32_t k = 1; k <= 2; ++k) {
        const auto& image = *images.getValue()[k - 1];
        EXPECT_EQ(image.width, 640U);
        EXPECT_EQ(image.height, 480U);
        ASSERT_EQ(image.data.size(), 640U * 480U);
        // The first and last pixels catch a shifted or short frame, and row 1, column 5 catches
        // swapped axes. getPixelRawData takes the column first.
        for (const auto& [row, column] : {std::pair{0U, 0U}, std::pair{1U, 5U}, std::pair{479U, 639U}}) {
            EXPECT_EQ(image.getPixelRawData(column, row), frameSample(k, row, column)) << k;
        }
        // The parameters loaded what they take from the cache only.
        EXPECT_EQ(image.sensorFrameRate, 30.0);
        EXPECT_EQ(image.firmwareVersion, (std::vector<std::uint32_t>{3, 1, 13}));
        // The article number and the sensor type it gives, where the model has them.
        if (this->model->createPropertiesTransaction().hasProperty(L::ARTICLE_NUMBER_CURRENT)) {
            EXPECT_EQ(image.coreArticleNumber, "KOR640-R-P-B34-60");
        }
        if (this->model->createPropertiesTransaction().hasProperty(L::SENSOR_TYPE_CURRENT)) {
            EXPECT_FALSE(std::isnan(image.sensorGain));
        }
    }
    // The total is in bytes: 2 frames of 614400 make 1228800, and the last advance must reach it.
    EXPECT_EQ(this->events, (std::vector<std::string>{"Image capture *", "Image capture 1228800 *"}));
    EXPECT_EQ(this->lastAdvance, 1228800);

    // Count, trigger, status, address; then frame 2 starts one frame after the published address.
    const auto sent = this->requests();
    // Parameter reads come before the count write, so the sequence is compared from that write on.
    const auto at = std::ranges::find(sent, Request{WRITE, 0x700, 4});
    ASSERT_NE(at, sent.end());
    EXPECT_EQ(std::vector<Request>(at, at + 5), (std::vector<Request>{{WRITE, 0x700, 4},
                                                                      {WRITE, 0x4, 4},
                                                                      {READ, 0xC, 4},
                                                                      {READ, 0x704, 4},
                                                                      {READ, BUFFER, 248}}));
    // Frames are read separately. As 614400 is 2477 pieces of 248 bytes and 104 over, one run
    // across both frames would have no request starting exactly at the second.
    EXPECT_NE(std::ranges::find(sent, Request{READ, BUFFER + FRAME_BYTES, 248}), sent.end());
    // The first write since the transcript was cleared is the count, as a little-endian 32-bit
    // word.
    EXPECT_EQ(kor640sim::writesOf(this->sim).front().second, (std::vector<std::uint8_t>{2, 0, 0, 0}));
}

TYPED_TEST(Kor640CaptureSim, CountsOutsideOneByteAndTheFreezeRuleAreRefusedBeforeAnyWrite) {
    // The camera's image is frozen before the connect, so the switch is not loaded when the captures start.
    this->sim.call({{"cmd", "write_memory"}, {"address", 0x20C}, {"data", "01000000"}});
    ASSERT_TRUE(this->connect().isOk());
    struct Case {
        int count;
        std::string general;
        std::string detail;
    };
    // The values just outside 0 to 255 on both sides. No request at all may follow, not even the
    // read of the freeze switch.
    for (const auto& c : {Case{256, "Value out of range!", "value: 256 min: 0 max: 255"},
                          Case{-1, "Value out of range!", "value: -1 min: 0 max: 255"}}) {
        this->events.clear();
        this->clearTranscript();
        const auto result = this->capture(c.count);
        EXPECT_EQ(result.getGeneralErrorMessage(), c.general);
        EXPECT_EQ(result.getDetailErrorMessage(), c.detail);
        EXPECT_EQ(this->events, std::vector<std::string>{"error " + c.general});
        EXPECT_TRUE(this->requests().empty()) << c.count;
    }

    // Right after the connect the switch is read from the camera first: only a single frame may be captured.
    for (const int count : {2, 0}) {
        this->events.clear();
        this->clearTranscript();
        const auto frozen = this->capture(count);
        EXPECT_EQ(frozen.getGeneralErrorMessage(), "Single frozen image capture is only allowed");
        EXPECT_EQ(frozen.getDetailErrorMessage(), "");
        EXPECT_EQ(this->events, std::vector<std::string>{"error Single frozen image capture is only allowed"});
        // Reading the switch is allowed here, so the check is on writes and not on all requests as
        // above. A count of 0 is within the range but is refused like 2 while the image is frozen.
        EXPECT_TRUE(this->writes().empty()) << count;
    }

    // A switch that cannot be read blocks nothing: 0 frames write, fire and read the address.
    this->sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"address", 0x20C}, {"status", 4}, {"count", 100}});
    // Makes the next capture ask for the switch again, so that it meets the fault and not the
    // value read before.
    this->model->createPropertiesTransaction().invalidateValue(L::IMAGE_FREEZE);
    this->clearTranscript();
    const auto none = this->capture(0);
    ASSERT_TRUE(none.isOk()) << none.getGeneralErrorMessage();
    EXPECT_TRUE(none.getValue().empty());
    EXPECT_EQ(this->writes(), (std::vector<Request>{{WRITE, 0x700, 4}, {WRITE, 0x4, 4}}));
    EXPECT_EQ(kor640sim::writesOf(this->sim).front().second, (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

// The faults follow the steps of a capture: count at 0x700, trigger at 0x4, address at 0x704, then
// the frames. The detail names the step that failed.
TYPED_TEST(Kor640CaptureSim, EachFailureIsImageCaptureFailedWithWhatFailedAndNoImages) {
    ASSERT_TRUE(this->connect().isOk());
    struct Case {
        int count;
        std::uint32_t faulty;
        std::string detailStart;
    };
    // With 3 frames the last case fails at 0xE1000000 + 2 * 0x96000 = 0xE112C000, after two frames
    // have been read; those are not handed out either.
    const Case cases[] = {
        {1, 0x700, "count write: "},
        {1, 0x4, "trigger: "},
        {1, 0x704, "address read: "},
        {1, BUFFER, "frame 1 read: "},
        {3, BUFFER + 2 * FRAME_BYTES, "frame 3 read: "},
    };
    for (const auto& c : cases) {
        this->events.clear();
        this->fault(c.faulty);
        const auto result = this->capture(c.count);
        EXPECT_EQ(result.getGeneralErrorMessage(), "Image capture failed!") << c.detailStart;
        // rfind with position 0 is a starts-with test; the next check asks that a cause follows
        // the prefix.
        EXPECT_EQ(result.getDetailErrorMessage().rfind(c.detailStart, 0), 0U) << result.getDetailErrorMessage();
        EXPECT_GT(result.getDetailErrorMessage().size(), c.detailStart.size());
        EXPECT_EQ(result.getSpecificInfo(), nullptr);
        EXPECT_FALSE(result.hasValue());
        ASSERT_FALSE(this->events.empty());
        EXPECT_EQ(this->events.back(), "error Image capture failed!") << c.detailStart;
        this->sim.call({{"cmd", "clear_faults"}});
    }
}

TYPED_TEST(Kor640CaptureSim, ACameraThatFallsSilentEndsTheCaptureAtTheAccessThatLostTheLink) {
    // Each access waits out five unanswered attempts; the capture sends no more than those of its first access.
    const auto registerOf = [this](core::PropertyId id) {
        const auto ranges = this->model->getPropertyAdapters().at(id)->getAddressRanges();
        return ranges.getRanges().empty() ? 0U : ranges.getRanges().front().first;
    };
    // A capture of 0 frames fills the cache with the freeze switch and the image parameters
    // without reading a frame. A failed assertion here leaves the lambda, not the test.
    const auto captured = [this] {
        const auto none = this->capture(0);
        ASSERT_TRUE(none.isOk()) << none.getGeneralErrorMessage();
    };
    struct Case {
        std::string what;
        std::function<void()> prepare;
        std::string general;
        std::string detail;
        Request unanswered;
    };
    // The cache decides which access is first: with nothing loaded the freeze switch is read, with
    // one parameter missing that parameter, and with everything loaded the count is written.
    const std::vector<Case> cases{
        {"right after the connect", [] {}, "Image capture failed!", "image freeze read: connection lost",
         {READ, registerOf(L::IMAGE_FREEZE), 4}},
        {"with one parameter to read",
         [&] {
             captured();
             this->model->createPropertiesTransaction().resetValue(L::CURRENT_GSK_DAC);
         },
         "Read parameters error!", "core image parameters not complete: connection lost",
         {READ, registerOf(L::CURRENT_GSK_DAC), 4}},
        {"with everything loaded", captured, "Image capture failed!", "count write: connection lost",
         {WRITE, 0x700, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The silence of the round before, 1000 requests long, would also swallow the connect, so
        // it is removed first. The new silence starts after prepare, whose capture needs answers.
        this->sim.call({{"cmd", "clear_faults"}});
        ASSERT_TRUE(this->connect().isOk());
        c.prepare();
        this->sim.call({{"cmd", "add_fault"}, {"kind", "silence"}, {"count", 1000}});
        this->clearTranscript();
        this->events.clear();
        const auto result = this->capture(2);
        EXPECT_EQ(result.getGeneralErrorMessage(), c.general);
        EXPECT_EQ(result.getDetailErrorMessage(), c.detail);
        EXPECT_FALSE(result.hasValue());
        ASSERT_FALSE(this->events.empty());
        EXPECT_EQ(this->events.back(), "error " + c.general);
        // Held off the CPU through one of them, the access ends at the port its watchdog closed.
        const auto sent = this->requests();
        // An open port must show exactly five attempts. With a closed one 1 to 5 are accepted; the
        // lower bound of 1 makes an empty transcript fail.
        const std::size_t attempts = this->portClosed() ? std::clamp<std::size_t>(sent.size(), 1, 5) : 5;
        // Equal requests and nothing else show that the capture did not go on to its next access.
        EXPECT_EQ(sent, std::vector<Request>(attempts, c.unanswered));
        EXPECT_TRUE(this->model->isConnectionLost());
    }

    // Two missed answers do not lose the link: the capture reads on, unless the port's watchdog closed it.
    this->sim.call({{"cmd", "clear_faults"}});
    ASSERT_TRUE(this->connect().isOk());
    // Two missed answers are within the five attempts of an access, so the third attempt succeeds.
    this->sim.call({{"cmd", "add_fault"}, {"kind", "silence"}, {"count", 2}});
    const auto images = this->capture(1);
    if (this->portClosed()) {
        EXPECT_EQ(images.getGeneralErrorMessage(), "Image capture failed!");
        EXPECT_TRUE(this->model->isConnectionLost());
        return;
    }
    ASSERT_TRUE(images.isOk()) << images.getGeneralErrorMessage() << " / " << images.getDetailErrorMessage();
    EXPECT_EQ(images.getValue().size(), 1U);
    EXPECT_FALSE(this->model->isConnectionLost());
}

// Sets the loader status before the connect, since the connect settles which firmware the model
// works with. A failed assertion ends this function but not its caller, so the other model is
// still checked.
template <typename Model>
void checkACaptureInTheLoaderWritesNothing() {
    logging::initLogging(nullptr);
    logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
    logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), logging::SEVERITY_NONE);
    testsupport::CameraSimulator sim(ModelOnSimulator<Model>::PROFILE);
    sim.call({{"cmd", "set_status"}, {"value", 0x18}});
    const auto model = ModelOnSimulator<Model>::create();
    ASSERT_TRUE(model->createConnectionStateTransaction()
                    .connectUart(testsupport::simulatorPort(sim), Baudrate::Item::B_921600, core::ProgressTask())
                    .isOk());
    sim.call({{"cmd", "clear_transcript"}});
    const auto result = model->createConnectionExclusiveTransactionKor640(false).captureImages(1, core::ProgressController());
    EXPECT_EQ(result.getGeneralErrorMessage(), "Read parameters error!");
    EXPECT_EQ(result.getDetailErrorMessage(), "core image parameters not complete");
    // Reads are allowed, as the parameters are looked for first; a write would mean that the count
    // or the trigger went out with incomplete parameters.
    for (const auto& r : kor640sim::requestsOf(sim)) {
        EXPECT_NE(r.command, WRITE);
    }
}

TEST(Kor640CaptureInLoader, FailsForIncompleteParametersAndWritesNothing) {
    checkACaptureInTheLoaderWritesNothing<PropertiesKor640>();
    checkACaptureInTheLoaderWritesNothing<PropertiesKor640V2>();
}

// A record is four 16-bit words, 8 bytes per pixel, so 307200 pixels make the task's total of
// 2457600. Counting from 0, word 1 fills the second matrix, word 2 the first and word 3 the third.
TYPED_TEST(Kor640CaptureSim, ThePostProcessingMatricesComeFromWordsOneToThreeOfEachRecord) {
    ASSERT_TRUE(this->connect().isOk());
    const auto exclusive = this->model->createConnectionExclusiveTransactionKor640(false);
    this->clearTranscript();
    const auto matrices = exclusive.getPostProcessingMatrices(this->notifier->getOrCreateProgressController());
    ASSERT_TRUE(matrices.isOk()) << matrices.getGeneralErrorMessage();
    EXPECT_EQ(this->events, std::vector<std::string>{"Getting post processing matrices 2457600"});
    const auto sent = this->requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), (Request{READ, 0xE0960000, 248}));
    const auto& m = matrices.getValue();
    ASSERT_EQ(m.firstMatrix.size(), 307200U);
    ASSERT_EQ(m.secondMatrix.size(), 307200U);
    ASSERT_EQ(m.thirdMatrix.size(), 307200U);
    // Word 2 of pixel p in the simulator cycles through these.
    const float firsts[] = {1.0F, -1.0F, 1.99993896484375F, -2.0F, 0.0F, 1.0F / 16384, -1.0F / 16384, 0.5F};
    for (std::size_t p = 0; p < 8; ++p) {
        // 8000 is a multiple of 8, so pixel 8000 starts the cycle anew, 64000 bytes into the table
        // and well past the first 248-byte read.
        EXPECT_EQ(m.firstMatrix[p + 8000], firsts[p]) << p;
    }
    // This word holds its own index in the table: 3 * 4 + 1 = 13 for pixel 3, and 15 in the third
    // matrix.
    EXPECT_EQ(m.secondMatrix[3], static_cast<std::int16_t>(3 * 4 + 1));
    EXPECT_EQ(m.thirdMatrix[3], static_cast<std::int16_t>(3 * 4 + 3));
    // Wraps into the sign: 307199 * 4 + 1 = 1228797, whose low 16 bits are 49149, read as -16387.
    EXPECT_EQ(m.secondMatrix[307199], static_cast<std::int16_t>((307199 * 4 + 1) & 0xFFFF));

    // The fault hits the first read of the table, at the address checked above, so the failure
    // comes before any of it has arrived.
    this->fault(0xE0960000);
    const auto failed = exclusive.getPostProcessingMatrices(core::ProgressController());
    EXPECT_EQ(failed.getGeneralErrorMessage(), "Could not retrieve post processing matrice from RAM!");
    EXPECT_FALSE(failed.getDetailErrorMessage().empty());
    EXPECT_EQ(failed.getSpecificInfo(), nullptr);
}

} // namespace
