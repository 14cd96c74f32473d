#pragma once

#include "connection/addressrange.h"
#include "devices/size.h"
#include "properties/device.h"
#include "properties/properties.h"
#include "properties/propertyid.h"
#include "properties/transactionsummary.h"
#include "support/devicetestadapter.h"
#include "support/fakedeviceinterface.h"
#include "support/testadapter.h"
#include "support/testhub.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace testsupport {

// The properties of the test model; model-independent GAIN_ANY stands for GAIN.
namespace model {

inline const core::PropertyId GAIN = core::PropertyId::getOrCreatePropertyId("TEST_MODEL_GAIN", "", false);
inline const core::PropertyId GAIN_ANY = core::PropertyId::getOrCreatePropertyId("TEST_MODEL_GAIN_ANY", "", false);
inline const core::PropertyId OFFSET = core::PropertyId::getOrCreatePropertyId("TEST_MODEL_OFFSET", "", false);
inline const core::PropertyId LIMIT_LOW = core::PropertyId::getOrCreatePropertyId("TEST_MODEL_LIMIT_LOW", "", false);
inline const core::PropertyId LIMIT_HIGH = core::PropertyId::getOrCreatePropertyId("TEST_MODEL_LIMIT_HIGH", "", false);
inline const core::PropertyId EXPOSURE = core::PropertyId::getOrCreatePropertyId("TEST_MODEL_EXPOSURE", "", false);
inline const core::PropertyId TEMPERATURE =
    core::PropertyId::getOrCreatePropertyId("TEST_MODEL_TEMPERATURE", "", false);
inline const core::PropertyId NAME = core::PropertyId::getOrCreatePropertyId("TEST_MODEL_NAME", "", false);
inline const core::PropertyId ENABLED = core::PropertyId::getOrCreatePropertyId("TEST_MODEL_ENABLED", "", false);
inline const core::PropertyId LOCK = core::PropertyId::getOrCreatePropertyId("TEST_MODEL_LOCK", "", false);
inline const core::PropertyId BAUDRATE = core::PropertyId::getOrCreatePropertyId("TEST_MODEL_BAUDRATE", "", false);
inline const core::PropertyId SERIAL = core::PropertyId::getOrCreatePropertyId("TEST_MODEL_SERIAL", "", false);
inline const core::PropertyId EXTRA = core::PropertyId::getOrCreatePropertyId("TEST_MODEL_EXTRA", "", false);
inline const core::PropertyId FEATURE = core::PropertyId::getOrCreatePropertyId("TEST_MODEL_FEATURE", "", true);

} // namespace model

// A camera model of the tests' own over a fake device: two device types told apart by the word at address 0,
// thirteen properties of the test adapter kind, a status constraint (LOCK set makes GAIN read-only), a rule
// (LIMIT_LOW not above LIMIT_HIGH), a versioned id, and SERIAL and GAIN read after every connect. The properties
// that image parameters read are scripted in-memory adapters under their list ids, read-only on both types; the
// frame size is 640 x 480 on both. Records every summary handed to onTransactionFinished.
class TestModel final : public core::Properties {
public:
    using Status = core::PropertyAdapterBase::Status;

    inline static const core::DeviceType TYPE_ONE = core::DeviceType::createDeviceType();
    inline static const core::DeviceType TYPE_TWO = core::DeviceType::createDeviceType();

    static constexpr std::uint32_t IDENTIFIER_ADDRESS = 0x0;
    static constexpr std::uint32_t IDENTIFIER_ONE = 0x4B5A0001;
    static constexpr std::uint32_t IDENTIFIER_TWO = 0x4B5A0002;

    static constexpr std::uint32_t GAIN_ADDRESS = 0x100;
    static constexpr std::uint32_t OFFSET_ADDRESS = 0x104;
    static constexpr std::uint32_t LIMIT_LOW_ADDRESS = 0x108;
    static constexpr std::uint32_t LIMIT_HIGH_ADDRESS = 0x10C;
    static constexpr std::uint32_t EXPOSURE_ADDRESS = 0x110;
    static constexpr std::uint32_t TEMPERATURE_ADDRESS = 0x118;
    static constexpr std::uint32_t NAME_ADDRESS = 0x120; // 16 bytes
    static constexpr std::uint32_t ENABLED_ADDRESS = 0x130;
    static constexpr std::uint32_t LOCK_ADDRESS = 0x131;
    static constexpr std::uint32_t BAUDRATE_ADDRESS = 0x134;
    static constexpr std::uint32_t SERIAL_ADDRESS = 0x138;
    static constexpr std::uint32_t EXTRA_ADDRESS = 0x13C;
    static constexpr std::uint32_t FEATURE_ADDRESS = 0x140;

    static constexpr core::Size FRAME_SIZE{640, 480};

    static constexpr unsigned int GAIN_MAX = 1000;
    static constexpr int OFFSET_LIMIT = 500;

    // The weak self-reference is set right after construction, then everything is registered.
    static std::shared_ptr<TestModel> createInstance(
        const std::shared_ptr<FakeDeviceInterface>& device = std::make_shared<FakeDeviceInterface>(),
        Mode mode = 0);

    TestModel(const std::shared_ptr<FakeDeviceInterface>& device, Mode mode,
              const std::shared_ptr<SettableMainThreadIndicator>& indicator);

    // In a connection-state transaction: reads the identifier word and records its device type. An unknown
    // word or a failed read records none and fails with "Connect failed.".
    core::VoidResult connect();
    // A connection-state transaction that records no device type.
    void disconnect();

    const std::map<core::PropertyId, core::Version>& getVersionedPropertyIds() const override;
    bool isConnectionLost() const override { return connectionLost.load(); }
    // FRAME_SIZE on a device type, 0 x 0 without one.
    core::Size getSizeInPixels(const PropertiesTransaction& transaction) const;
    void onTransactionFinished(const core::TransactionSummary& summary) override;

    const bool& getDependencyValidationIgnoreState() const { return m_dependencyValidationIgnoreState; }
    const std::shared_ptr<FakeDeviceInterface>& getFakeDevice() const { return m_device; }
    const std::shared_ptr<SettableMainThreadIndicator>& getIndicator() const { return m_indicator; }

    // The adapter of a registered property, of its own value type.
    template <typename T>
    std::shared_ptr<DeviceTestAdapter<T>> getAdapter(core::PropertyId propertyId) const {
        return std::dynamic_pointer_cast<DeviceTestAdapter<T>>(getPropertyAdapters().at(propertyId));
    }

    // The scripted adapter of an image-parameter property, of its own value type.
    template <typename T>
    std::shared_ptr<TestAdapter<T>> getScriptedAdapter(core::PropertyId propertyId) const {
        return std::dynamic_pointer_cast<TestAdapter<T>>(getPropertyAdapters().at(propertyId));
    }

    // Summaries of queued tasks are recorded on their worker threads: read the member directly only while no
    // queued task runs, and through copySummaries otherwise.
    std::vector<core::TransactionChanges> summaries;
    // Off for long runs, where the record would only grow.
    bool recordSummaries = true;
    // What isConnectionLost answers.
    std::atomic<bool> connectionLost{false};

    std::vector<core::TransactionChanges> copySummaries() const;

private:
    void registerProperties();
    void registerImageParameterProperties();
    template <typename T>
    std::shared_ptr<DeviceTestAdapter<T>> addDeviceProperty(const std::shared_ptr<core::PropertyValue<T>>& value,
                                                            const core::PropertyAdapterBase::StatusFunction& status,
                                                            core::connection::AddressRange range);

    std::shared_ptr<FakeDeviceInterface> m_device;
    std::shared_ptr<SettableMainThreadIndicator> m_indicator;
    std::map<core::PropertyId, core::Version> m_versionedPropertyIds;
    bool m_dependencyValidationIgnoreState = false;
    mutable std::mutex m_summariesMutex;
};

} // namespace testsupport
