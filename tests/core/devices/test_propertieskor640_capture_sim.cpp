// Image capture and the post-processing matrices of a first-family model against the simulated camera.

#include "connection/datalinkuart.h"
#include "connection/tcsipacket.h"
#include "devices/postprocessingmatrices.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640instances.h"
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

namespace {

using core::Baudrate;
using core::PropertiesKor640;
using core::connection::TCSIPacket;
using kor640sim::Request;
using L = core::PropertyIdList;

constexpr std::uint8_t READ = TCSIPacket::CMD_READ;
constexpr std::uint8_t WRITE = TCSIPacket::CMD_WRITE;
constexpr std::uint32_t BUFFER = 0xE1000000;
constexpr std::uint32_t FRAME_BYTES = 640 * 480 * 2;

// The simulator's samples and post-processing words.
std::uint16_t frameSample(std::uint32_t frame, std::uint32_t row, std::uint32_t column) {
    return static_cast<std::uint16_t>(frame * 0x1000 + row * 3 + column);
}

class Kor640CaptureSim : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        model->setSleeper([](const std::chrono::nanoseconds&) {});
        notifier->unboundTaskCreatedSignal.connect(
            [this](const std::string& name, bool flag) { events.push_back(name + (flag ? " *" : "")); });
        notifier->boundTaskCreatedSignal.connect([this](const std::string& name, int total, bool flag) {
            events.push_back(name + " " + std::to_string(total) + (flag ? " *" : ""));
        });
        notifier->taskAdvancedSignal.connect([this](int value, const std::string&, const int&, bool) {
            lastAdvance = value;
        });
        notifier->errorMessageSignal.connect([this](const std::string& text) { events.push_back("error " + text); });
    }
    core::VoidResult connect() {
        return model->createConnectionStateTransaction().connectUart(testsupport::simulatorPort(sim),
                                                                    Baudrate::Item::B_921600, core::ProgressTask());
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    std::vector<Request> requests() { return kor640sim::requestsOf(sim); }
    std::vector<Request> writes() {
        std::vector<Request> sent;
        for (const auto& r : requests()) {
            if (r.command == WRITE) {
                sent.push_back(r);
            }
        }
        return sent;
    }
    core::ValueResult<PropertiesKor640::ConnectionExclusiveTransactionKor640::CoreImages> capture(int count) {
        return model->createConnectionExclusiveTransactionKor640(false).captureImages(
            count, notifier->getOrCreateProgressController());
    }
    void fault(std::uint32_t address) {
        sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"status", 4}, {"address", address}});
    }

    testsupport::CameraSimulator sim{"kor640"};
    std::shared_ptr<PropertiesKor640> model = testsupport::createKor640Model();
    std::shared_ptr<core::ProgressNotifier> notifier = core::ProgressNotifier::createProgressNotifier();
    std::vector<std::string> events;
    int lastAdvance = 0;
};

TEST_F(Kor640CaptureSim, ACaptureRightAfterConnectGivesTheSimulatorsFramesWithItsRegisters) {
    ASSERT_TRUE(connect().isOk());
    clearTranscript();
    const auto images = capture(2);
    ASSERT_TRUE(images.isOk()) << images.getGeneralErrorMessage() << " / " << images.getDetailErrorMessage();
    ASSERT_EQ(images.getValue().size(), 2U);
    for (std::uint32_t k = 1; k <= 2; ++k) {
        const auto& image = *images.getValue()[k - 1];
        EXPECT_EQ(image.width, 640U);
        EXPECT_EQ(image.height, 480U);
        ASSERT_EQ(image.data.size(), 640U * 480U);
        for (const auto& [row, column] : {std::pair{0U, 0U}, std::pair{1U, 5U}, std::pair{479U, 639U}}) {
            EXPECT_EQ(image.getPixelRawData(column, row), frameSample(k, row, column)) << k;
        }
        // The parameters loaded what they take from the cache only.
        EXPECT_EQ(image.sensorFrameRate, 30.0);
        EXPECT_EQ(image.firmwareVersion, (std::vector<std::uint32_t>{3, 1, 13}));
        EXPECT_EQ(image.coreArticleNumber, "KOR640-R-P-B34-60");
        EXPECT_FALSE(std::isnan(image.sensorGain));
    }
    EXPECT_EQ(events, (std::vector<std::string>{"Image capture *", "Image capture 1228800 *"}));
    EXPECT_EQ(lastAdvance, 1228800);

    // Count, trigger, status, address; then frame 2 starts one frame after the published address.
    const auto sent = requests();
    const auto at = std::ranges::find(sent, Request{WRITE, 0x700, 4});
    ASSERT_NE(at, sent.end());
    EXPECT_EQ(std::vector<Request>(at, at + 5), (std::vector<Request>{{WRITE, 0x700, 4},
                                                                      {WRITE, 0x4, 4},
                                                                      {READ, 0xC, 4},
                                                                      {READ, 0x704, 4},
                                                                      {READ, BUFFER, 248}}));
    EXPECT_NE(std::ranges::find(sent, Request{READ, BUFFER + FRAME_BYTES, 248}), sent.end());
    EXPECT_EQ(kor640sim::writesOf(sim).front().second, (std::vector<std::uint8_t>{2, 0, 0, 0}));
}

TEST_F(Kor640CaptureSim, CountsOutsideOneByteAndTheFreezeRuleAreRefusedBeforeAnyWrite) {
    ASSERT_TRUE(connect().isOk());
    struct Case {
        int count;
        std::string general;
        std::string detail;
    };
    for (const auto& c : {Case{256, "Value out of range!", "value: 256 min: 0 max: 255"},
                          Case{-1, "Value out of range!", "value: -1 min: 0 max: 255"}}) {
        events.clear();
        clearTranscript();
        const auto result = capture(c.count);
        EXPECT_EQ(result.getGeneralErrorMessage(), c.general);
        EXPECT_EQ(result.getDetailErrorMessage(), c.detail);
        EXPECT_EQ(events, std::vector<std::string>{"error " + c.general});
        EXPECT_TRUE(requests().empty()) << c.count;
    }

    // A frozen image not yet read: the rule is skipped, and 0 frames write, fire and read the address.
    sim.call({{"cmd", "write_memory"}, {"address", 0x20C}, {"data", "01000000"}});
    clearTranscript();
    const auto none = capture(0);
    ASSERT_TRUE(none.isOk()) << none.getGeneralErrorMessage();
    EXPECT_TRUE(none.getValue().empty());
    EXPECT_EQ(writes(), (std::vector<Request>{{WRITE, 0x700, 4}, {WRITE, 0x4, 4}}));
    EXPECT_EQ(kor640sim::writesOf(sim).front().second, (std::vector<std::uint8_t>{0, 0, 0, 0}));

    // Cached as frozen: only a single frame may be captured.
    {
        const auto t = model->createPropertiesTransaction();
        ASSERT_EQ(t.getValue<bool>(L::IMAGE_FREEZE), core::OptionalResult<bool>(core::ValueResult<bool>(true)));
    }
    for (const int count : {2, 0}) {
        events.clear();
        clearTranscript();
        const auto frozen = capture(count);
        EXPECT_EQ(frozen.getGeneralErrorMessage(), "Single frozen image capture is only allowed");
        EXPECT_EQ(frozen.getDetailErrorMessage(), "");
        EXPECT_EQ(events, std::vector<std::string>{"error Single frozen image capture is only allowed"});
        EXPECT_TRUE(writes().empty()) << count;
    }
}

TEST_F(Kor640CaptureSim, EachFailureIsImageCaptureFailedWithWhatFailedAndNoImages) {
    ASSERT_TRUE(connect().isOk());
    struct Case {
        int count;
        std::uint32_t faulty;
        std::string detailStart;
    };
    const Case cases[] = {
        {1, 0x700, "count write: "},
        {1, 0x4, "trigger: "},
        {1, 0x704, "address read: "},
        {1, BUFFER, "frame 1 read: "},
        {3, BUFFER + 2 * FRAME_BYTES, "frame 3 read: "},
    };
    for (const auto& c : cases) {
        events.clear();
        fault(c.faulty);
        const auto result = capture(c.count);
        EXPECT_EQ(result.getGeneralErrorMessage(), "Image capture failed!") << c.detailStart;
        EXPECT_EQ(result.getDetailErrorMessage().rfind(c.detailStart, 0), 0U) << result.getDetailErrorMessage();
        EXPECT_GT(result.getDetailErrorMessage().size(), c.detailStart.size());
        EXPECT_EQ(result.getSpecificInfo(), nullptr);
        EXPECT_FALSE(result.hasValue());
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "error Image capture failed!") << c.detailStart;
        sim.call({{"cmd", "clear_faults"}});
    }
}

TEST(Kor640CaptureInLoader, FailsForIncompleteParametersAndWritesNothing) {
    logging::initLogging(nullptr);
    logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
    logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), logging::SEVERITY_NONE);
    testsupport::CameraSimulator sim("kor640");
    sim.call({{"cmd", "set_status"}, {"value", 0x18}});
    const auto model = testsupport::createKor640Model();
    ASSERT_TRUE(model->createConnectionStateTransaction()
                    .connectUart(testsupport::simulatorPort(sim), Baudrate::Item::B_921600, core::ProgressTask())
                    .isOk());
    sim.call({{"cmd", "clear_transcript"}});
    const auto result = model->createConnectionExclusiveTransactionKor640(false).captureImages(1, core::ProgressController());
    EXPECT_EQ(result.getGeneralErrorMessage(), "Read parameters error!");
    EXPECT_EQ(result.getDetailErrorMessage(), "core image parameters not complete");
    for (const auto& r : kor640sim::requestsOf(sim)) {
        EXPECT_NE(r.command, WRITE);
    }
}

TEST_F(Kor640CaptureSim, ThePostProcessingMatricesComeFromWordsOneToThreeOfEachRecord) {
    ASSERT_TRUE(connect().isOk());
    const auto exclusive = model->createConnectionExclusiveTransactionKor640(false);
    clearTranscript();
    const auto matrices = exclusive.getPostProcessingMatrices(notifier->getOrCreateProgressController());
    ASSERT_TRUE(matrices.isOk()) << matrices.getGeneralErrorMessage();
    EXPECT_EQ(events, std::vector<std::string>{"Getting post processing matrices 2457600"});
    const auto sent = requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), (Request{READ, 0xE0960000, 248}));
    const auto& m = matrices.getValue();
    ASSERT_EQ(m.firstMatrix.size(), 307200U);
    ASSERT_EQ(m.secondMatrix.size(), 307200U);
    ASSERT_EQ(m.thirdMatrix.size(), 307200U);
    // Word 2 of pixel p in the simulator cycles through these.
    const float firsts[] = {1.0F, -1.0F, 1.99993896484375F, -2.0F, 0.0F, 1.0F / 16384, -1.0F / 16384, 0.5F};
    for (std::size_t p = 0; p < 8; ++p) {
        EXPECT_EQ(m.firstMatrix[p + 8000], firsts[p]) << p;
    }
    EXPECT_EQ(m.secondMatrix[3], static_cast<std::int16_t>(3 * 4 + 1));
    EXPECT_EQ(m.thirdMatrix[3], static_cast<std::int16_t>(3 * 4 + 3));
    EXPECT_EQ(m.secondMatrix[307199], static_cast<std::int16_t>((307199 * 4 + 1) & 0xFFFF));

    fault(0xE0960000);
    const auto failed = exclusive.getPostProcessingMatrices(core::ProgressController());
    EXPECT_EQ(failed.getGeneralErrorMessage(), "Could not retrieve post processing matrice from RAM!");
    EXPECT_FALSE(failed.getDetailErrorMessage().empty());
    EXPECT_EQ(failed.getSpecificInfo(), nullptr);
}

} // namespace
