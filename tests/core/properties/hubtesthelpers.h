#pragma once

#include "properties/logging.h"
#include "properties/properties.h"

#include "core/properties/logcapture.h"
#include "core/properties/valuetesthelpers.h"
#include "support/testhub.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hubtest {

using core::DeviceType;
using core::PropertyId;
using testsupport::TestAdapter;
using testsupport::TestHub;
using Status = core::PropertyAdapterBase::Status;

// Two device types of the tests' own, made once per program.
inline const DeviceType TYPE_A = DeviceType::createDeviceType();
inline const DeviceType TYPE_B = DeviceType::createDeviceType();

// An index no registered id has.
inline constexpr unsigned long UNMAPPED_INDEX = 0xFFFFFFFFFFFFUL;

inline core::connection::AddressRanges range(std::uint32_t first, std::uint32_t last) {
    return core::connection::AddressRanges(core::connection::AddressRange{first, last});
}

// READ_WRITE for the one device type, inactive for every other and for none.
inline core::PropertyAdapterBase::StatusFunction activeFor(DeviceType deviceType) {
    return [deviceType](const std::optional<DeviceType>& current) {
        return current == deviceType ? Status::READ_WRITE : Status::INACTIVE;
    };
}

class HubTest : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        setPropertiesLogLevel(logging::SEVERITY_NONE);
    }
    void TearDown() override { setPropertiesLogLevel(logging::SEVERITY_NONE); }

    static void setPropertiesLogLevel(logging::severityLevel level) {
        logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), level);
    }

    // Lines written since the last call, behind their time stamps.
    std::vector<std::string> takeLog() {
        std::vector<std::string> lines;
        for (const auto& line : log.takeLines()) {
            const auto end = line.find(']');
            lines.push_back(end == std::string::npos ? line : line.substr(end + 1));
        }
        return lines;
    }

    template <typename T = int>
    std::shared_ptr<TestAdapter<T>> addLoaded(PropertyId id, T value) {
        auto adapter = hub->addTestProperty<T>(id);
        adapter->setRepeatedRead(valuetest::loaded(value));
        return adapter;
    }

    const core::TransactionChanges& lastSummary() const { return hub->summaries.back(); }

    LogCapture log;
    std::shared_ptr<TestHub> hub = TestHub::createInstance();
};

} // namespace hubtest
