#pragma once

// The model of a first-family camera core. Template bodies and instances live in the propertieskor640*.cpp files.

#include "connection/addressrange.h"
#include "connection/connectionrecords.h"
#include "connection/tcsideviceinterfacebase.h"
#include "devices/devicekor640.h"
#include "devices/memoryspacekor640.h"
#include "devices/size.h"
#include "properties/properties.h"
#include "properties/propertyadapterbase.h"

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace core::connection {
class IDataLinkInterface;
class IEbusPlugin;
class IQdjPlugin;
} // namespace core::connection

namespace core {

class IStream;
template <typename T>
class PropertyValueEnum;

// The two USB string-descriptor ids that a first-family model adds and removes with each connection.
const std::vector<PropertyId>& getDynamicPropertyAdapters();

class PropertiesKor640 : public Properties {
public:
    using DeviceInterfaceKor640 =
        connection::TcsiFlashDeviceInterfaceBase<connection::MemorySpaceKor640, connection::MemoryDescriptorKor640,
                                                 connection::MemoryTypeKor640, connection::MemoryDescriptorKor640::FLASH>;
    // Bit 0 main firmware, bit 1 loader.
    using DeviceFlags = std::uint32_t;
    // Bit 0 admin, bit 1 user or loader.
    using ModeFlags = std::uint32_t;

    // The register groups whose change the status word reports.
    enum class UpdateGroup : std::uint32_t { NUC = 0, BOLOMETER = 1, FOCUS = 2, PRESETS = 3 };

    static constexpr connection::AddressRange STATUS_WORD_RANGE{0x0000000C, 0x0000000F};

    boost::signals2::signal<void()> connectionLostSignal;

    // Engine, device interface with the map of no device kind, the model and every fixed adapter; no connection.
    static std::shared_ptr<PropertiesKor640> createInstance(Mode mode,
                                                            const std::shared_ptr<IMainThreadIndicator>& indicator,
                                                            connection::IEbusPlugin* ebusPlugin,
                                                            connection::IQdjPlugin* qdjPlugin);
    ~PropertiesKor640();

    // Re-reads the status word, drops what it reports changed and invalidates the always-refreshed values
    // requested, then touches the ids. A not-ready word or one of another device kind empties the transaction.
    void refreshProperties(const std::set<PropertyId>& propertyIds,
                           std::optional<PropertiesTransaction>& transaction) override;
    connection::MemorySpace getCurrentMemorySpace(const PropertiesTransaction& transaction) const override;
    void onCurrentDeviceTypeChanged() override;
    void onTransactionFinished(const TransactionSummary& summary) override;
    const std::map<PropertyId, Version>& getVersionedPropertyIds() const override;

    const Size& getSizeInPixels(const PropertiesTransaction& transaction) const;
    // The serial link's rate; empty for another link, none, or a rate that cannot be read.
    std::optional<Baudrate::Item> getCurrentBaudrate(const PropertiesTransaction& transaction) const;
    std::optional<connection::SerialPortInfo> getCurrentPortInfo(const PropertiesTransaction& transaction) const;
    ValueResult<std::shared_ptr<IStream>> getOrCreateStream(const ConnectionExclusiveTransaction& transaction);
    ValueResult<std::shared_ptr<IStream>> getStream(const ConnectionExclusiveTransaction& transaction);
    // The body of getOrCreateStream, for callers inside a device task.
    ValueResult<std::shared_ptr<IStream>> getOrCreateStreamImpl();

    const std::vector<std::map<PresetAttribute, PropertyId>>& getPresetAttributeIds(
        const PropertiesTransaction& transaction) const;
    // Each adapter's own ranges joined with the own ranges of its direct sources.
    std::map<PropertyId, connection::AddressRanges> getPropertySourceAddressRanges(
        const PropertiesTransaction& transaction) const;

    connection::IEbusPlugin* getEbusPlugin() const { return m_ebusPlugin; }
    connection::IQdjPlugin* getQdjPlugin() const { return m_qdjPlugin; }
    DeviceInterfaceKor640* getDeviceInterfaceKor640() { return m_deviceInterfaceKor640.get(); }
    const DeviceInterfaceKor640* getDeviceInterfaceKor640() const { return m_deviceInterfaceKor640.get(); }

    static bool isValidVideoFormat(Plugin::Item plugin, VideoFormat::Item videoFormat);
    static bool isUpdateGroupChanged(const StatusKor640& status, UpdateGroup group);

    const bool& getDependencyValidationIgnoreState() const { return m_dependencyValidationIgnoreState; }
    void setDepedencyValidationIgnoreState(const bool& state) { m_dependencyValidationIgnoreState = state; }
    bool isOldLoaderUpdateInProgress() const { return m_oldLoaderUpdateInProgress; }
    void setOldLoaderUpdateInProgress(bool inProgress) { m_oldLoaderUpdateInProgress = inProgress; }

    // Readable and writable by the four flags for the current device type; nothing without one.
    static PropertyAdapterBase::StatusFunction createStatusFunction(DeviceFlags readDevice, ModeFlags readMode,
                                                                    DeviceFlags writeDevice, ModeFlags writeMode);
    // The value of an enumeration struct E with the first text of each row as the item's text. Instantiated for
    // LoginRole, Core, DetectorSensitivity, Focus and Framerate.
    template <typename E>
    static std::shared_ptr<PropertyValueEnum<typename E::Item>> createPropertyValueEnum(
        PropertyId propertyId, const std::function<VoidResult(const typename E::Item&)>& validator);

    const std::map<UpdateGroup, std::vector<PropertyId>>& getUpdateGroupPropertyIds() const {
        return m_updateGroupPropertyIds;
    }
    const std::set<PropertyId>& getAlwaysRefreshedPropertyIds() const { return m_alwaysRefreshedPropertyIds; }
    std::uint8_t getPresetCount() const { return m_presetCount; }
    const std::shared_ptr<connection::IDataLinkInterface>& getCurrentDataLink() const { return m_currentDataLink; }
    bool isConnectionLostReported() const { return m_connectionLostReported; }

private:
    PropertiesKor640(const std::shared_ptr<DeviceInterfaceKor640>& deviceInterface, Mode mode,
                     const std::shared_ptr<IMainThreadIndicator>& indicator, connection::IEbusPlugin* ebusPlugin,
                     connection::IQdjPlugin* qdjPlugin);

    // Every fixed registrar in order, the refresh collections and the constraints.
    void createAdapters();
    void addControlAdapters();

    void reportConnectionLost();

    std::shared_ptr<DeviceInterfaceKor640> m_deviceInterfaceKor640;
    std::shared_ptr<connection::IDataLinkInterface> m_currentDataLink;
    bool m_connectionLostReported = false;
    std::optional<connection::SerialPortInfo> m_rememberedSerialPort;
    std::optional<connection::EbusDevice> m_rememberedEbusDevice;
    std::optional<connection::QdjDevice> m_rememberedQdjDevice;
    connection::IEbusPlugin* m_ebusPlugin;
    connection::IQdjPlugin* m_qdjPlugin;
    Size m_sizeInPixels;
    std::vector<std::map<PresetAttribute, PropertyId>> m_presetAttributeIds;
    std::uint8_t m_presetCount = 0;
    std::map<UpdateGroup, std::vector<PropertyId>> m_updateGroupPropertyIds;
    std::set<PropertyId> m_alwaysRefreshedPropertyIds;
    bool m_dependencyValidationIgnoreState = false;
    bool m_oldLoaderUpdateInProgress = false;
};

} // namespace core

// Made in propertieskor640instances.cpp.
extern template class core::connection::TcsiDeviceInterfaceBase<core::connection::MemorySpaceKor640,
                                                                 core::connection::MemoryDescriptorKor640>;
extern template class core::connection::TcsiFlashDeviceInterfaceBase<
    core::connection::MemorySpaceKor640, core::connection::MemoryDescriptorKor640, core::connection::MemoryTypeKor640,
    core::connection::MemoryDescriptorKor640::FLASH>;
