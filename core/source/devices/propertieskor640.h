#pragma once

// The model of a first-family camera core. Template bodies and instances live in the propertieskor640*.cpp files.

#include "connection/addressrange.h"
#include "connection/connectionrecords.h"
#include "connection/connectionstatus.h"
#include "connection/tcsideviceinterfacebase.h"
#include "devices/devicekor640.h"
#include "devices/memoryspacekor640.h"
#include "devices/size.h"
#include "properties/properties.h"
#include "properties/propertyadapterbase.h"

#include <boost/signals2/signal.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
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

// The USB ids of the family's known serial bridges.
extern const std::vector<std::uint16_t> KOR_640_VENDOR_IDS;
extern const std::vector<std::uint16_t> KOR_640_PRODUCT_IDS;

// The two USB string-descriptor ids that a first-family model adds and removes with each connection.
const std::vector<PropertyId>& getDynamicPropertyAdapters();

// The family's rules over two properties, each the body of one dependency validator.
// Frame rate against the maximal frame rate (article number).
RankedValidationResult validateFramerateMaxFramerate(const OptionalResult<Framerate::Item>& framerate,
                                                     const OptionalResult<Framerate::Item>& maxFramerate);
RankedValidationResult validateFpsLockMaxFramerate(const OptionalResult<bool>& fpsLock,
                                                   const OptionalResult<Framerate::Item>& maxFramerate);
// Plug-in against video format, by PropertiesKor640::isValidVideoFormat.
RankedValidationResult validatePluginVideoFormat(const OptionalResult<Plugin::Item>& plugin,
                                                 const OptionalResult<VideoFormat::Item>& videoFormat);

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

    class ConnectionExclusiveTransactionKor640;

    // A connect or disconnect: every link change goes through setDataLinkInterface. Copies share one transaction.
    class ConnectionStateTransaction {
    public:
        ConnectionStateTransaction(std::shared_ptr<ConnectionStateTransactionData> data,
                                   std::shared_ptr<PropertiesKor640> model)
            : m_data(std::move(data)), m_model(std::move(model)) {}

        VoidResult connectUart(const connection::SerialPortInfo& port, Baudrate::Item rate, ProgressTask task) const;
        // Every port at 921600 bit/s, then at 115200 bit/s; the first that connects ends the search.
        VoidResult connectUartAuto(const std::vector<connection::SerialPortInfo>& ports,
                                   ProgressController controller) const;
        VoidResult connectEbus(const connection::EbusDevice& device) const;
        VoidResult connectQdj(const connection::QdjDevice& device) const;
        VoidResult reconnectCore() const;
        void disconnectCore() const;
        // Drops the current link, then installs and identifies the new one; an empty link only drops.
        VoidResult setDataLinkInterface(const std::shared_ptr<connection::IDataLinkInterface>& link,
                                        ProgressTask task) const;
        const std::optional<DeviceType>& getCurrentDeviceType() const { return m_data->getCurrentDeviceType(); }
        std::optional<Baudrate::Item> getCurrentBaudrate() const;
        const std::shared_ptr<PropertiesKor640>& getProperties() const { return m_model; }
        ConnectionExclusiveTransactionKor640 openConnectionExclusiveTransactionKor640() const;
        const std::shared_ptr<ConnectionStateTransactionData>& getData() const { return m_data; }

    private:
        std::shared_ptr<ConnectionStateTransactionData> m_data;
        std::shared_ptr<PropertiesKor640> m_model;
    };

    class ConnectionExclusiveTransactionKor640 {
    public:
        explicit ConnectionExclusiveTransactionKor640(ConnectionExclusiveTransaction transaction)
            : m_transaction(std::move(transaction)) {}

        // Writes the rate's item to the camera, follows on the host and waits up to 5 s for the camera to answer.
        VoidResult setCoreBaudrate(Baudrate::Item rate) const;
        std::shared_ptr<PropertiesKor640> getProperties() const;
        const PropertiesTransaction& getPropertiesTransaction() const { return m_transaction.getPropertiesTransaction(); }
        const ConnectionExclusiveTransaction& getConnectionExclusiveTransaction() const { return m_transaction; }

    private:
        ConnectionExclusiveTransaction m_transaction;
    };

    // A snapshot of the connection statistics, taken on first use.
    class ConnectionInfoTransaction {
    public:
        explicit ConnectionInfoTransaction(PropertiesTransaction transaction) : m_transaction(std::move(transaction)) {}

        const connection::Stats& getConnectionStats();
        std::shared_ptr<PropertiesKor640> getProperties() const;

    private:
        PropertiesTransaction m_transaction;
        std::optional<connection::Stats> m_stats;
    };

    // Waits; injectable so that tests count instead of waiting.
    using Sleeper = std::function<void(const std::chrono::nanoseconds&)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    ConnectionStateTransaction createConnectionStateTransaction();
    ConnectionExclusiveTransactionKor640 createConnectionExclusiveTransactionKor640(bool cancelRunningTasks);
    ConnectionInfoTransaction createConnectionInfoTransaction();
    std::optional<ConnectionInfoTransaction> tryCreateConnectionInfoTransaction(const std::chrono::nanoseconds& timeout);

    // Ports of the known USB serial bridges first, each group in descending name order.
    static void sortUarts(std::vector<connection::SerialPortInfo>& ports);
    // Every byte except the control characters 0 to 31 and 127.
    static std::string dataToString(std::span<const unsigned char> data);
    // The text's bytes, without a terminator.
    static std::vector<unsigned char> stringToData(const std::string& text);

    void setSleeper(Sleeper sleeper) { m_sleeper = std::move(sleeper); }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    const Sleeper& getSleeper() const { return m_sleeper; }
    const Clock& getClock() const { return m_clock; }
    template <typename T>
    using Reader = std::function<ValueResult<T>(connection::IDeviceInterface*)>;
    template <typename T>
    using Writer = std::function<VoidResult(connection::IDeviceInterface*, const T&)>;

    // The first word AND the mask; the value written as one word, unmasked.
    static Reader<unsigned int> createUnsignedReader(const connection::AddressRange& range, unsigned int mask);
    static Writer<unsigned int> createUnsignedWriter(const connection::AddressRange& range);
    static Reader<int> createSignedReader(const connection::AddressRange& range);
    static Writer<int> createSignedWriter(const connection::AddressRange& range);
    // dataToString of every byte; the text's bytes padded with zeros or cut to the range.
    static Reader<std::string> createStringReader(const connection::AddressRange& range);
    static Writer<std::string> createStringWriter(const connection::AddressRange& range);
    // Fields of the 30-bit number in bytes 0x50000000-0x50000003.
    static std::array<unsigned int, 3> unpackBolometerSerialNumber(std::span<const unsigned char> bytes);

    // The adapter kinds, for the registrars of the model and its presets.
    void addGeneralAdapters();
    void addConnectionAdapters();
    void addBolometerSerialNumberAdapter();
    // The constraint on every target, with the source's adapter as its only source.
    void addPropertyConstraints(PropertyId source, const PropertyAdapterBase::ConstraintFunction& constraint,
                                std::initializer_list<PropertyId> const& targets);

    // The registration of the adapter kinds: value, status function of the four flags, one range, a writer only
    // when write ModeFlags is not 0, then addValueAdapter. Bodies in propertieskor640kinds.cpp.
    template <typename T>
    void addValueAdapterImpl(const std::shared_ptr<PropertyValue<T>>& value, PropertyId propertyId,
                             const PropertyAdapterBase::StatusFunction& statusFunction,
                             const AdapterTaskCreator& taskCreator, const connection::AddressRange& range,
                             const Reader<T>& reader, const Writer<T>& writer,
                             const std::function<T(const T&, const PropertyValues::Transaction&)>& transform);
    template <typename E>
    void addEnumDeviceValueSimpleAdapter(
        PropertyId propertyId, const connection::AddressRange& range, DeviceFlags readDevice, ModeFlags readMode,
        DeviceFlags writeDevice, ModeFlags writeMode, const std::function<VoidResult(typename E::Item)>& validator,
        const std::function<typename E::Item(typename E::Item, const PropertyValues::Transaction&)>& transform);
    void addCintAdapter(PropertyId propertyId, const connection::AddressRange& range, bool writable);
    void addBoolDeviceValueSimpleAdapter(PropertyId propertyId, const connection::AddressRange& range,
                                         unsigned int mask, DeviceFlags readDevice, ModeFlags readMode,
                                         DeviceFlags writeDevice, ModeFlags writeMode);
    void addUnsignedDeviceValueSimpleAdapterArithmetic(PropertyId propertyId, const connection::AddressRange& range,
                                                       unsigned int mask, DeviceFlags readDevice, ModeFlags readMode,
                                                       DeviceFlags writeDevice, ModeFlags writeMode, unsigned int min,
                                                       unsigned int max);
    void addSignedDeviceValueSimpleAdapterArithmetic(PropertyId propertyId, const connection::AddressRange& range,
                                                     DeviceFlags readDevice, ModeFlags readMode,
                                                     DeviceFlags writeDevice, ModeFlags writeMode, int min, int max);
    void addUnsignedFixedPointDeviceValueSimpleAdapter(PropertyId propertyId, const connection::AddressRange& range,
                                                       DeviceFlags readDevice, ModeFlags readMode,
                                                       DeviceFlags writeDevice, ModeFlags writeMode,
                                                       unsigned int fractionBits, unsigned int widthBits,
                                                       unsigned int shift, double min, double max);
    void addFixedPointMCP9804DeviceValueSimpleAdapter(PropertyId propertyId, const connection::AddressRange& range,
                                                      DeviceFlags readDevice, ModeFlags readMode,
                                                      DeviceFlags writeDevice, ModeFlags writeMode, bool isSigned,
                                                      std::optional<double> min, std::optional<double> max);
    void addStringDeviceValueSimpleAdapter(
        PropertyId propertyId, const connection::AddressRange& range, DeviceFlags readDevice, ModeFlags readMode,
        DeviceFlags writeDevice, ModeFlags writeMode, const std::function<VoidResult(const std::string&)>& validator,
        const std::function<std::string(const std::string&, const PropertyValues::Transaction&)>& transform);
    void addVersionAdapter(PropertyId propertyId, const connection::AddressRange& range);

    void sleep(const std::chrono::nanoseconds& duration) const;
    std::chrono::steady_clock::time_point now() const;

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

    // Detector units. Results of voltageToDac and getIntegrationTimePsyncFromUs are rounded half away from zero
    // and saturated to 32 bits; NaN and negative values give 0.
    static double dacToVoltage(unsigned int dac);
    static unsigned int voltageToDac(double voltage);
    static double voltageToAmplifiedVoltage(double voltage);
    static double amplifiedVoltageToVoltage(double voltage);
    static double getIntegrationTimeUsFromPsync(unsigned int psync);
    static unsigned int getIntegrationTimePsyncFromUs(double microseconds);
    // The detector temperature in degrees Celsius from the cached VOFF DAC and temperature ADC.
    static OptionalResult<double> computeBolometerTemperature(const OptionalResult<unsigned int>& voffDac,
                                                              const OptionalResult<unsigned int>& temperatureAdc);

    // One "{} {}" line per member (its name, then OK or Err), joined by line feeds.
    static std::string createCompositeValueString(const std::vector<std::pair<std::string, VoidResult>>& members);
    // Midnight of the first day of the month that the last four characters (YYMM) name.
    static ValueResult<boost::posix_time::ptime> getDateFromSerialNumber(const std::string& serialNumber);
    // The whole text must match the pattern; the serial number's date must be valid.
    static VoidResult validateLensSerialNumber(const std::string& text);
    static VoidResult validateLensArticleNumber(const std::string& text);

    // Constraints over the cached FOCUS_TYPE_CURRENT: the motor registers for a motoric focus, the lens numbers for
    // one with bayonet.
    static PropertyAdapterBase::Status getMotorFocusConstraintStatus(const PropertyValues::Transaction& transaction);
    static PropertyAdapterBase::Status getBayonetConstraintStatus(const PropertyValues::Transaction& transaction);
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
    void addNUCAdapters();
    void addVideoAdapters();
    void addImageFlipAdapters(PropertyId flipId, PropertyId horizontalId, PropertyId verticalId,
                              const connection::AddressRange& range);
    void addBolometerAdapters();
    void addFiltersAdapters();
    void addFocusAdapters();
    void addImageFreezeConstraints();
    void addConnectionConstraints();
    void addStatusConstraints();
    void addPluginConstraints();

    void reportConnectionLost();
    ValueResult<DeviceType> testDeviceType(const ConnectionExclusiveTransaction& transaction, ProgressTask task);
    void addDynamicUsbAdapters();
    void removeDynamicUsbAdapters();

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
    Sleeper m_sleeper;
    Clock m_clock;
};

// Registers a video format through VideoFormatAdapterKor; body in propertieskor640kinds.cpp.
template <>
void PropertiesKor640::addValueAdapterImpl<VideoFormat::Item>(
    const std::shared_ptr<PropertyValue<VideoFormat::Item>>& value, PropertyId propertyId,
    const PropertyAdapterBase::StatusFunction& statusFunction, const AdapterTaskCreator& taskCreator,
    const connection::AddressRange& range, const Reader<VideoFormat::Item>& reader,
    const Writer<VideoFormat::Item>& writer,
    const std::function<VideoFormat::Item(const VideoFormat::Item&, const PropertyValues::Transaction&)>& transform);

} // namespace core

// Made in propertieskor640instances.cpp.
extern template class core::connection::TcsiDeviceInterfaceBase<core::connection::MemorySpaceKor640,
                                                                 core::connection::MemoryDescriptorKor640>;
extern template class core::connection::TcsiFlashDeviceInterfaceBase<
    core::connection::MemorySpaceKor640, core::connection::MemoryDescriptorKor640, core::connection::MemoryTypeKor640,
    core::connection::MemoryDescriptorKor640::FLASH>;
