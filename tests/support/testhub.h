#pragma once

#include "properties/properties.h"
#include "properties/propertyvalue.h"
#include "support/testadapter.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace testsupport {

// A main-thread indicator whose answer the test sets.
class SettableMainThreadIndicator final : public core::IMainThreadIndicator {
public:
    bool isInGuiThread() override { return inGuiThread.load(); }

    std::atomic<bool> inGuiThread{false};
};

// A hub of the tests' own: direct task manager, a settable versioned-id map, and records of the device-type
// changes and of every summary handed to onTransactionFinished.
class TestHub final : public core::Properties {
public:
    using Status = core::PropertyAdapterBase::Status;

    TestHub(const std::shared_ptr<core::connection::IDeviceInterface>& device,
            const std::shared_ptr<SettableMainThreadIndicator>& indicator)
        : core::Properties(device, 0, indicator), indicator(indicator) {}

    static std::shared_ptr<TestHub> createInstance(
        const std::shared_ptr<core::connection::IDeviceInterface>& device = nullptr) {
        auto hub = std::make_shared<TestHub>(device, std::make_shared<SettableMainThreadIndicator>());
        hub->setSelfReference(hub);
        return hub;
    }

    const std::map<core::PropertyId, core::Version>& getVersionedPropertyIds() const override {
        return versionedPropertyIds;
    }
    bool isConnectionLost() const override { return connectionLost.load(); }

    void onCurrentDeviceTypeChanged() override {
        deviceTypeChanges.push_back(getDeviceType());
        if (deviceTypeChangedHook) {
            deviceTypeChangedHook();
        }
    }

    void onTransactionFinished(const core::TransactionSummary& summary) override {
        core::Properties::onTransactionFinished(summary);
        // Transactions that end on two threads at once are summarised at once.
        const std::lock_guard lock(m_summariesMutex);
        summaries.push_back(summary.getTransactionChanges());
    }

    // Registers a value and a test adapter for the id.
    template <typename T>
    std::shared_ptr<TestAdapter<T>> addTestProperty(
        core::PropertyId propertyId,
        const core::PropertyAdapterBase::StatusFunction& status = TestAdapter<T>::fixedStatus(Status::READ_WRITE)) {
        auto adapter = std::make_shared<TestAdapter<T>>(propertyId, status);
        addValueAdapter(std::make_shared<core::PropertyValue<T>>(propertyId, nullptr), adapter);
        return adapter;
    }

    // Sets the device type in a transaction of its own.
    void applyDeviceType(const std::optional<core::DeviceType>& deviceType) {
        const auto transaction = createPropertiesTransaction();
        setCurrentDeviceType(deviceType, transaction.getValuesTransaction());
    }

    std::shared_ptr<SettableMainThreadIndicator> indicator;
    std::map<core::PropertyId, core::Version> versionedPropertyIds;
    // What isConnectionLost answers.
    std::atomic<bool> connectionLost{false};
    std::function<void()> deviceTypeChangedHook;
    std::vector<std::optional<core::DeviceType>> deviceTypeChanges;
    // Read directly once the threads that end transactions are done.
    std::vector<core::TransactionChanges> summaries;

private:
    std::mutex m_summariesMutex;
};

} // namespace testsupport
