#pragma once

// The model of a 1280 x 1024 camera core. Bodies in the propertiespex1280*.cpp files.

#include "connection/addressrange.h"
#include "connection/connectionrecords.h"
#include "connection/tcsideviceinterfacebase.h"
#include "connection/tcsifilesystemdeviceinterfacebase.h"
#include "devices/devicekor640.h"
#include "devices/devicepex1280.h"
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
#include <string>
#include <vector>

namespace core::connection {
class IDataLinkInterface;
class IQdjPlugin;
} // namespace core::connection

namespace core {

template <typename T>
class PropertyValueEnum;

class PropertiesPex1280 : public Properties {
public:
    // Memory access on the family's map with the file-system and bus layers on top.
    using DeviceInterfacePex1280 = connection::TcsiBusDeviceInterfaceBase<connection::TcsiFileSystemDeviceInterfaceBase<
        connection::TcsiDeviceInterfaceBase<connection::MemorySpacePex1280, connection::MemoryDescriptorPex1280>>>;
    // Bit 0 main firmware; the family has no loader.
    using DeviceFlags = std::uint32_t;
    // Bit 0 admin, bit 1 user.
    using ModeFlags = std::uint32_t;

    template <typename T>
    using Reader = std::function<ValueResult<T>(connection::IDeviceInterface*)>;
    template <typename T>
    using Writer = std::function<VoidResult(connection::IDeviceInterface*, const T&)>;

    boost::signals2::signal<void()> connectionLostSignal;

    // Engine, device interface with the identification map, the model and every adapter; no connection.
    static std::shared_ptr<PropertiesPex1280> createInstance(Mode mode,
                                                             const std::shared_ptr<IMainThreadIndicator>& indicator,
                                                             connection::IQdjPlugin* qdjPlugin);
    ~PropertiesPex1280();

    // Re-reads STATUS, drops the always-refreshed values and those the word reports changed, then touches the
    // ids. An error word or one of another device type ends the transaction and raises connectionLostSignal.
    void refreshProperties(const std::set<PropertyId>& propertyIds,
                           std::optional<PropertiesTransaction>& transaction) override;
    connection::MemorySpace getCurrentMemorySpace(const PropertiesTransaction& transaction) const override;
    void onCurrentDeviceTypeChanged() override;
    void onTransactionFinished(const TransactionSummary& summary) override;
    const std::map<PropertyId, Version>& getVersionedPropertyIds() const override;

    // One 32-bit word at the range's first address, with a fresh task; errors pass unchanged.
    static ValueResult<std::uint32_t> readRegister(connection::IDeviceInterface* device,
                                                   const connection::AddressRange& range);
    static VoidResult writeRegister(connection::IDeviceInterface* device, const connection::AddressRange& range,
                                    std::uint32_t value);

    // Readable and writable by the four flags for the current device type; nothing without one.
    static PropertyAdapterBase::StatusFunction createStatusFunction(DeviceFlags readDevice, ModeFlags readMode,
                                                                    DeviceFlags writeDevice, ModeFlags writeMode);
    // The value of an enumeration struct E with every item's display text.
    template <typename E>
    static std::shared_ptr<PropertyValueEnum<typename E::Item>> createPropertyValueEnum(
        PropertyId propertyId, const std::function<VoidResult(const typename E::Item&)>& validator);

    // The word AND the mask; the masked bits replaced by read-modify-write.
    static Reader<unsigned int> createUnsignedReader(const connection::AddressRange& range, unsigned int mask);
    static Writer<unsigned int> createUnsignedWriter(const connection::AddressRange& range, unsigned int mask);
    // The field's bytes up to the first zero; the text zero-padded to the field, a longer one refused.
    static Reader<std::string> createStringReader(const connection::AddressRange& range);
    static Writer<std::string> createStringWriter(const connection::AddressRange& range);

    // The factories of the register properties: a reader always (text: with both read flags), a writer with
    // both write flags.
    void addUnsignedDeviceValueSimpleAdapterArithmetic(PropertyId propertyId, const connection::AddressRange& range,
                                                       unsigned int mask, DeviceFlags readDevice, ModeFlags readMode,
                                                       DeviceFlags writeDevice, ModeFlags writeMode, unsigned int min,
                                                       unsigned int max);
    void addBoolDeviceValueSimpleAdapter(PropertyId propertyId, const connection::AddressRange& range,
                                         unsigned int mask, DeviceFlags readDevice, ModeFlags readMode,
                                         DeviceFlags writeDevice, ModeFlags writeMode);
    // No writer without toDevice.
    void addDoubleDeviceValueSimpleAdapter(PropertyId propertyId, const connection::AddressRange& range,
                                           DeviceFlags readDevice, ModeFlags readMode, DeviceFlags writeDevice,
                                           ModeFlags writeMode, double min, double max,
                                           const std::function<ValueResult<double>(unsigned int)>& fromDevice,
                                           const std::function<ValueResult<unsigned int>(double)>& toDevice);
    void addStringDeviceValueSimpleAdapter(PropertyId propertyId, const connection::AddressRange& range,
                                           DeviceFlags readDevice, ModeFlags readMode, DeviceFlags writeDevice,
                                           ModeFlags writeMode);

    const Size& getSizeInPixels(const PropertiesTransaction& transaction) const;
    const std::vector<std::map<PresetAttribute, PropertyId>>& getPresetAttributeIds(
        const PropertiesTransaction& transaction) const;
    // Each adapter's own ranges joined with those of its direct sources.
    std::map<PropertyId, connection::AddressRanges> getPropertySourceAddressRanges(
        const PropertiesTransaction& transaction) const;

    const bool& getDependencyValidationIgnoreState() const { return m_dependencyValidationIgnoreState; }
    void setDepedencyValidationIgnoreState(const bool& state) { m_dependencyValidationIgnoreState = state; }

    // Null when the model was built on another device interface.
    DeviceInterfacePex1280* getDeviceInterfacePex1280() { return m_deviceInterfacePex1280.get(); }
    const DeviceInterfacePex1280* getDeviceInterfacePex1280() const { return m_deviceInterfacePex1280.get(); }
    connection::IQdjPlugin* getQdjPlugin() const { return m_qdjPlugin; }
    const std::shared_ptr<connection::IDataLinkInterface>& getCurrentDataLink() const { return m_dataLink; }
    bool isConnectionLostReported() const { return m_connectionLostReported; }
    const std::optional<connection::SerialPortInfo>& getLastPortInfo() const { return m_lastPortInfo; }
    const std::optional<connection::QdjDevice>& getLastQdjDevice() const { return m_lastQdjDevice; }
    const std::set<PropertyId>& getAlwaysRefreshedPropertyIds() const { return m_alwaysRefreshedPropertyIds; }

protected:
    // createInstance sets the self-reference and registers the adapters.
    PropertiesPex1280(const std::shared_ptr<connection::IDeviceInterface>& deviceInterface, Mode mode,
                      const std::shared_ptr<IMainThreadIndicator>& indicator, connection::IQdjPlugin* qdjPlugin);

    // Every registrar in order, with the always-refreshed set growing as they run.
    void createAdapters();
    void addControlAdapters();

private:
    void reportConnectionLost();

    std::shared_ptr<DeviceInterfacePex1280> m_deviceInterfacePex1280;
    std::shared_ptr<connection::IDataLinkInterface> m_dataLink;
    bool m_connectionLostReported = false;
    std::optional<connection::SerialPortInfo> m_lastPortInfo;
    std::optional<connection::QdjDevice> m_lastQdjDevice;
    connection::IQdjPlugin* m_qdjPlugin;
    Size m_sizeInPixels;
    bool m_dependencyValidationIgnoreState = false;
    std::vector<std::map<PresetAttribute, PropertyId>> m_presetAttributeIds;
    std::set<PropertyId> m_alwaysRefreshedPropertyIds;
};

} // namespace core

// Made in propertiespex1280instances.cpp.
extern template class core::connection::TcsiFileSystemDeviceInterfaceBase<
    core::connection::TcsiDeviceInterfaceBase<core::connection::MemorySpacePex1280,
                                              core::connection::MemoryDescriptorPex1280>>;
extern template class core::connection::TcsiBusDeviceInterfaceBase<core::connection::TcsiFileSystemDeviceInterfaceBase<
    core::connection::TcsiDeviceInterfaceBase<core::connection::MemorySpacePex1280,
                                              core::connection::MemoryDescriptorPex1280>>>;
