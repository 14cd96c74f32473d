#pragma once

#include "properties/logging.h"
#include "properties/properties.h"

#include "core/properties/logcapture.h"
#include "support/testmodel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace modeltest {

using core::PropertyId;
using core::VoidResult;
using testsupport::FakeDeviceInterface;
using testsupport::TestModel;
namespace model = testsupport::model;

// "ok", or the general and the detail message.
inline std::string text(const core::Result& result) {
    return result.isOk() ? "ok" : result.getGeneralErrorMessage() + " / " + result.getDetailErrorMessage();
}

// The test model over a fake device whose memory holds a first value for every property; logging stays off.
class ModelTest : public ::testing::Test {
protected:
    static constexpr unsigned int GAIN = 42;
    static constexpr int OFFSET = -3;
    static constexpr unsigned int SERIAL = 123456;
    static constexpr double EXPOSURE = 2.5;

    void SetUp() override {
        logging::initLogging(nullptr);
        setPropertiesLogLevel(logging::SEVERITY_NONE);
        fillImage(*device);
    }
    void TearDown() override { setPropertiesLogLevel(logging::SEVERITY_NONE); }

    static void setPropertiesLogLevel(logging::severityLevel level) {
        logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), level);
    }

    // The first value of every property, and the identifier of the first device type.
    static void fillImage(FakeDeviceInterface& image) {
        image.setWord<unsigned int>(TestModel::IDENTIFIER_ADDRESS, TestModel::IDENTIFIER_ONE);
        image.setWord<unsigned int>(TestModel::GAIN_ADDRESS, GAIN);
        image.setWord<int>(TestModel::OFFSET_ADDRESS, OFFSET);
        image.setWord<int>(TestModel::LIMIT_LOW_ADDRESS, 0);
        image.setWord<int>(TestModel::LIMIT_HIGH_ADDRESS, 100);
        image.setWord<double>(TestModel::EXPOSURE_ADDRESS, EXPOSURE);
        image.setWord<unsigned int>(TestModel::SERIAL_ADDRESS, SERIAL);
        image.setWord<core::Baudrate::Item>(TestModel::BAUDRATE_ADDRESS, core::Baudrate::Item::B_115200);
    }

    // Connects as the device type whose identifier the fake device holds; counts start from zero afterwards.
    void connect(std::uint32_t identifier = TestModel::IDENTIFIER_ONE) {
        device->setWord<unsigned int>(TestModel::IDENTIFIER_ADDRESS, identifier);
        ASSERT_EQ(text(model->connect()), "ok");
        device->resetCounts();
    }

    const core::TransactionChanges& lastSummary() const { return model->summaries.back(); }

    LogCapture log;
    std::shared_ptr<FakeDeviceInterface> device = std::make_shared<FakeDeviceInterface>();
    std::shared_ptr<TestModel> model = TestModel::createInstance(device);
};

} // namespace modeltest
