#pragma once

// The model of a 1280 x 1024 camera core. Bodies in the propertiespex1280*.cpp files.

#include "connection/addressrange.h"
#include "connection/connectionrecords.h"
#include "connection/tcsideviceinterfacebase.h"
#include "connection/tcsifilesystemdeviceinterfacebase.h"
#include "devices/devicekor640.h"
#include "devices/devicepex1280.h"
#include "devices/modelconnection.h"
#include "devices/size.h"
#include "devices/triggerdescriptor.h"
#include "properties/properties.h"
#include "properties/propertyadapterbase.h"

#include <boost/signals2/signal.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace core::connection {
class IDataLinkInterface;
class IQdjPlugin;
} // namespace core::connection

namespace core {

class FirmwareUzast;
class IStream;
template <typename T>
class PropertyValueEnum;

class PropertiesPex1280 : public Properties, public ModelWaits {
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

    class ConnectionExclusiveTransactionPex1280;

    // A connect or disconnect: every link change goes through setDataLinkInterface. Copies share one transaction.
    class ConnectionStateTransaction {
    public:
        ConnectionStateTransaction(std::shared_ptr<ConnectionStateTransactionData> data,
                                   std::shared_ptr<PropertiesPex1280> model)
            : m_data(std::move(data)), m_model(std::move(model)) {}

        // The port is remembered before the camera is identified.
        VoidResult connectUart(const connection::SerialPortInfo& port, Baudrate::Item rate, ProgressTask task) const;
        VoidResult connectQdj(const connection::QdjDevice& device) const;
        // The remembered port at each rate of the family from the highest, else the remembered Qdj device.
        VoidResult reconnectCore() const;
        void disconnectCore() const;
        // Drops the current link, then installs and identifies the new one; an empty link only drops.
        VoidResult setDataLinkInterface(const std::shared_ptr<connection::IDataLinkInterface>& link,
                                        ProgressTask task) const;
        const std::optional<DeviceType>& getCurrentDeviceType() const { return m_data->getCurrentDeviceType(); }
        std::optional<Baudrate::Item> getCurrentBaudrate() const;
        const std::shared_ptr<PropertiesPex1280>& getProperties() const { return m_model; }
        ConnectionExclusiveTransactionPex1280 openConnectionExclusiveTransactionPex1280() const;
        const std::shared_ptr<ConnectionStateTransactionData>& getData() const { return m_data; }

    private:
        std::shared_ptr<ConnectionStateTransactionData> m_data;
        std::shared_ptr<PropertiesPex1280> m_model;
    };

    class ConnectionExclusiveTransactionPex1280 {
    public:
        explicit ConnectionExclusiveTransactionPex1280(ConnectionExclusiveTransaction transaction)
            : m_transaction(std::move(transaction)) {}

        // Writes the rate's device value to the camera, follows on the host and waits up to 5 s for the camera.
        VoidResult setCoreBaudrate(Baudrate::Item rate) const;
        // A connection-state transaction on this one's data, after a disconnect.
        ConnectionStateTransaction openConnectionStateTransaction() const;
        // Fires the trigger and waits for STATUS to report it finished.
        VoidResult activateCommonTriggerAndWaitTillFinished(CommonTrigger::Item item) const;
        // The same; once the word is written the result is OK whatever the wait gives.
        VoidResult activateResetTriggerAndWaitTillFinished(ResetTrigger::Item item) const;
        // Entering or leaving update mode: the trigger, its wait, then the update-mode bit within 10 s. Applying:
        // the trigger, then UPDATE_STATUS followed to a result this update produced, then update mode left.
        VoidResult activateUpdateTriggerAndWaitTillFinished(UpdateTriggerPex1280::Item item, ProgressTask task) const;
        std::shared_ptr<PropertiesPex1280> getProperties() const;
        const PropertiesTransaction& getPropertiesTransaction() const { return m_transaction.getPropertiesTransaction(); }
        const ConnectionExclusiveTransaction& getConnectionExclusiveTransaction() const { return m_transaction; }

    private:
        ConnectionExclusiveTransaction m_transaction;
    };

    class ConnectionInfoTransaction : public ConnectionInfoTransactionBase {
    public:
        using ConnectionInfoTransactionBase::ConnectionInfoTransactionBase;

        std::shared_ptr<PropertiesPex1280> getProperties() const;
    };

    // Every connection change starts from a dropped link.
    ConnectionStateTransaction createConnectionStateTransaction();
    ConnectionExclusiveTransactionPex1280 createConnectionExclusiveTransactionPex1280(bool cancelRunningTasks);
    ConnectionInfoTransaction createConnectionInfoTransaction();
    std::optional<ConnectionInfoTransaction> tryCreateConnectionInfoTransaction(const std::chrono::nanoseconds& timeout);

    // The identifier, then the STATUS word: the device type of a ready camera of the family.
    static ValueResult<DeviceType> testDeviceType(const ConnectionExclusiveTransaction& transaction, ProgressTask task);

    // Engine, device interface with the identification map, the model and every adapter; no connection.
    static std::shared_ptr<PropertiesPex1280> createInstance(Mode mode,
                                                             const std::shared_ptr<IMainThreadIndicator>& indicator,
                                                             connection::IQdjPlugin* qdjPlugin);
    ~PropertiesPex1280();

    // Re-reads STATUS, drops the always-refreshed values and those the word reports changed, then touches the
    // ids. An error word or one of another device type from its own status read ends the transaction and raises
    // connectionLostSignal.
    void refreshProperties(const std::set<PropertyId>& propertyIds,
                           std::optional<PropertiesTransaction>& transaction) override;
    connection::MemorySpace getCurrentMemorySpace(const PropertiesTransaction& transaction) const override;
    void onCurrentDeviceTypeChanged() override;
    void onTransactionFinished(const TransactionSummary& summary) override;
    // The engine's flag or the link's own, while a link is installed.
    bool isConnectionLost() const override;
    const std::map<PropertyId, Version>& getVersionedPropertyIds() const override;
    // Also the ids this family versions that the shared registry does not: those of main firmware 0.2.0.
    bool isPropertyVersioned(PropertyId propertyId) const override;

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

    // The codecs of an enumeration register: the type's low field (EnumFieldWidthPex1280) translated to items and
    // back, written by read-modify-write.
    template <typename E>
    static Reader<typename E::Item> createEnumReader(const connection::AddressRange& range);
    template <typename E>
    static Writer<typename E::Item> createEnumWriter(const connection::AddressRange& range);
    // The enumeration register as a property; a writer only with both write flags.
    template <typename E>
    void addEnumDeviceValueSimpleAdapter(PropertyId propertyId, const connection::AddressRange& range,
                                         DeviceFlags readDevice, ModeFlags readMode, DeviceFlags writeDevice,
                                         ModeFlags writeMode,
                                         const std::function<VoidResult(typename E::Item)>& validator);
    // The registrars of the register groups, in the order createAdapters calls them.
    void addSecurityAdapters();
    void addGeneralAdapters();
    void addVideoAdapters();
    void addNUCAdapters();
    void addConnectionAdapters();
    void addBolometerAdapters();
    void addFiltersAdapters();
    void addIGCAdapters();
    // The registrars of the rows that are not plain codecs (propertiespex1280registers.cpp).
    struct StructuredRows;
    // The two dead-pixel files with their correction switches; PALETTE_INDEX_CURRENT and the sixteen palette files.
    void addDPRAdapters();
    void addPalettesAdapters();
    // The preset index registers, the three lens ranges and the ten properties of each of the eight slots.
    void addPresetsAdapters();
    // Hands the slots' PRESET_ID adapters, by slot index, to the lens-range adapters.
    void onPresetAdaptersChanged();
    // One bolometer scalar of a slot's metadata document.
    void addPexPresetScalarAdapter(unsigned int slot, PropertyId id, const std::string& key, unsigned int defaultValue,
                                   unsigned int max, const PropertyAdapterBase::StatusFunction& status);
    // GROUP_DIRTY_FLAGS and the group save trigger GROUP_SAVE_TRIGGER.
    void addPersistenceAdapters();
    // The plug-in and video-format rule on both ids, and VIDEO_FORMAT_CURRENT readable only with the USB plug-in.
    void addPluginConstraints();
    // The constraint on every target, with the source's adapter as its only source.
    void addPropertyConstraints(PropertyId source, const PropertyAdapterBase::ConstraintFunction& constraint,
                                std::initializer_list<PropertyId> const& targets);

    // The trigger words at 0x4 with the device types that may fire them.
    const std::map<CommonTrigger::Item, TriggerDescriptor>& getCommonTriggerDescriptors() const;
    const std::map<ResetTrigger::Item, TriggerDescriptor>& getResetTriggerDescriptors() const;
    bool supportsCommonTrigger(CommonTrigger::Item item) const;
    bool supportsResetTrigger(ResetTrigger::Item item) const;

    VoidResult resetCore(ProgressController controller);
    VoidResult resetToFactoryDefault(ProgressController controller);
    // Fires the reset, drops the link and reconnects to the remembered port or plug-in device within 10 s; the
    // new device type applies at the return.
    VoidResult resetCoreImpl(ResetTrigger::Item item, const std::string& text, ProgressController controller);
    // Update mode, the package uploaded as "/update.uzast", the apply, then a software reset with reconnection.
    VoidResult updateFirmware(const FirmwareUzast& package, ProgressController controller);
    // Switches the camera to the preset: the selection written, then SET_SELECTED_PRESET fired and awaited. An
    // active value equal to the request writes nothing; the index form also needs the index to be available.
    // Both forms run the template, in propertiespex1280presetswitch.cpp.
    VoidResult setLensRangeCurrent(PresetId presetId, ProgressController controller);
    VoidResult setLensRangeCurrent(std::uint32_t presetIndex, ProgressController controller);
    template <typename T>
    VoidResult setLensRangeCurrent(PropertyId selectedId, PropertyId activeId, const T& value,
                                   ProgressController controller);
    // Sends the password and enters the administrator login on the same link.
    VoidResult setAdminMode(const std::string& password, ProgressController controller);
    // OK for exactly length characters of 0-9 and a-f.
    static VoidResult validateLowercaseHexToken(const std::string& text, std::size_t length,
                                                std::string_view fieldName);

    // USB with the raw or the colored video.
    static bool isValidVideoFormat(Plugin::Item plugin, VideoFormat::Item videoFormat);
    static RankedValidationResult validatePluginVideoFormat(const OptionalResult<Plugin::Item>& plugin,
                                                            const OptionalResult<VideoFormat::Item>& videoFormat);
    // FRAMERATE_CURRENT against MAX_FRAMERATE_CURRENT.
    static RankedValidationResult validateFramerate(const OptionalResult<Framerate::Item>& framerate,
                                                    const OptionalResult<Framerate::Item>& maximum);

    // The serial link's rate; empty for another link, none, or a rate that cannot be read.
    std::optional<Baudrate::Item> getCurrentBaudrate(const PropertiesTransaction& transaction) const;
    std::optional<connection::SerialPortInfo> getCurrentPortInfo(const PropertiesTransaction& transaction) const;
    ValueResult<std::shared_ptr<IStream>> getOrCreateStream(const ConnectionExclusiveTransaction& transaction);
    ValueResult<std::shared_ptr<IStream>> getStream(const ConnectionExclusiveTransaction& transaction);
    // The body of getOrCreateStream, for callers inside a device task.
    ValueResult<std::shared_ptr<IStream>> getOrCreateStreamImpl();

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
    void addDynamicUsbAdapters();
    void removeDynamicUsbAdapters();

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
