#pragma once

// What the models of both revisions of the first family share: the members, the status function, the refresh,
// the lost-link check, the transaction wrappers, the accessors, the conversions and the control registers.
// PropertiesKorFamily is instantiated once per model, with the bodies of propertieskorfamily_impl.h.

#include "connection/addressrange.h"
#include "connection/connectionrecords.h"
#include "connection/connectionstatus.h"
#include "connection/tcsideviceinterfacebase.h"
#include "devices/devicekor640.h"
#include "devices/memoryspacekor.h"
#include "devices/size.h"
#include "properties/properties.h"
#include "properties/propertyadapterbase.h"

#include <boost/signals2/signal.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace core::connection {
class IDataLinkInterface;
class IEbusPlugin;
class IQdjPlugin;
} // namespace core::connection

namespace core {

class DeadPixels;
class IStream;
class UsbBackend;
struct ImageFlip;
struct KorRegisterRow;
enum class KorRegisterGroup : std::uint8_t;
template <typename T>
class PropertyValue;
template <typename T>
class PropertyValueEnum;

// The functions of both revisions that do not depend on the revision: unit conversions, the sensor's serial
// number and temperature, the plug-in/video-format table and the composite text.
struct KorConversions {
    // code x (10 / 65532) volts.
    static double dacToVoltage(std::uint32_t code);
    // volts / (10 / 65532), rounded half away from zero and clamped to 0 .. 2^32 - 1.
    static std::uint32_t voltageToDac(double volts);
    static double voltageToAmplifiedVoltage(double volts);
    static double amplifiedVoltageToVoltage(double volts);
    static double getIntegrationTimeUsFromPsync(std::uint32_t psync);
    // microseconds x 19.1, rounded and clamped as voltageToDac.
    static std::uint32_t getIntegrationTimePsyncFromUs(double microseconds);
    // Fields of the 30-bit number in bytes 0x50000000-0x50000003.
    static std::array<unsigned int, 3> unpackBolometerSerialNumber(std::span<const unsigned char> bytes);
    // The detector temperature in degrees Celsius from the cached VOFF DAC and temperature ADC.
    static OptionalResult<double> computeBolometerTemperature(const OptionalResult<unsigned int>& voffDac,
                                                              const OptionalResult<unsigned int>& temperatureAdc);
    static bool isValidVideoFormat(Plugin::Item plugin, VideoFormat::Item videoFormat);
    // One "{} {}" line per member (its name, then OK or Err), joined by line feeds.
    static std::string createCompositeValueString(const std::vector<std::pair<std::string, VoidResult>>& members);
    // Ports of the known USB serial bridges first, each group in descending name order.
    static void sortUarts(std::vector<connection::SerialPortInfo>& ports);
    // Each byte as "0x" and two upper-case hexadecimal digits, separated by single blanks.
    static std::string identifierText(std::span<const unsigned char> bytes);

    // The sections of an article number, in text order.
    enum class ArticleSection : std::uint32_t { SENSOR = 0, CORE_TYPE = 1, DETECTOR_SENSITIVITY = 2, FOCUS = 3, FRAMERATE = 4 };

    // The codes of the article numbers this family accepts.
    static const std::map<Sensor::Item, std::string> ARTICLE_NUMBER_SENSORS;
    static const std::map<Core::Item, std::string> ARTICLE_NUMBER_CORE_TYPES;
    static const std::map<DetectorSensitivity::Item, std::string> ARTICLE_NUMBER_DETECTOR_SENSITIVITIES;
    static const std::map<Focus::Item, std::string> ARTICLE_NUMBER_FOCUSES;
    static const std::map<Framerate::Item, std::string> ARTICLE_NUMBER_FRAMERATES;

    // Midnight of the first day of the month that the last four characters (YYMM) name.
    static ValueResult<boost::posix_time::ptime> getDateFromSerialNumber(const std::string& serialNumber);
    // The whole text must match the pattern; the serial number's date must be valid.
    static VoidResult validateLensSerialNumber(const std::string& text);
    static VoidResult validateLensArticleNumber(const std::string& text);

    static std::string getSerialNumberRegexPattern();
    static std::string getArticleNumberRegexPattern();
    // The section of a text of exactly five "-"-separated sections; an empty text otherwise.
    static std::string getArticleNumberSection(const std::string& text, ArticleSection section);
    static ValueResult<Sensor::Item> getSensorFromArticleNumber(const std::string& text);
    static ValueResult<Core::Item> getCoreTypeFromArticleNumber(const std::string& text);
    static ValueResult<DetectorSensitivity::Item> getDetectorSensitivityFromArticleNumber(const std::string& text);
    static ValueResult<Focus::Item> getFocusFromArticleNumber(const std::string& text);
    static ValueResult<Framerate::Item> getMaxFramerateFromArticleNumber(const std::string& text);
    // The length, then the whole text against the pattern, then the date.
    static VoidResult validateSerialNumber(const std::string& text);
    // "{month} {year}" of the cached working serial number.
    static OptionalResult<std::string> computeProductionDate(const OptionalResult<std::string>& serialNumber);
    // A written article number: this family's sensor, then the FPS-lock rule against the cached lock.
    static RankedValidationResult validateArticleNumberForWrite(const ArticleNumber& articleNumber,
                                                                const OptionalResult<bool>& fpsLock);
    // The article number's sensor is this family's; a failed sensor is that error.
    static RankedValidationResult refuseForeignSensor(const ValueResult<Sensor::Item>& sensor);

    // Constraints over the cached FOCUS_TYPE_CURRENT: the motor registers for a motoric focus, the lens numbers for
    // one with bayonet.
    static PropertyAdapterBase::Status getMotorFocusConstraintStatus(const PropertyValues::Transaction& transaction);
    static PropertyAdapterBase::Status getBayonetConstraintStatus(const PropertyValues::Transaction& transaction);

    // The sensor of both revisions: the resolution of the camera's dead-pixel maps.
    static constexpr Size SENSOR_SIZE{640, 480};

    // A map's dead-pixel list and replacement list, each from the first address of its range; reading stops at
    // the end entries and never passes a range's end, writing checks the map before anything is written.
    using DeadPixelsReader = std::function<ValueResult<DeadPixels>(connection::IDeviceInterface*, ProgressController)>;
    using DeadPixelsWriter =
        std::function<VoidResult(connection::IDeviceInterface*, const DeadPixels&, ProgressController)>;
    static DeadPixelsReader createDeadPixelsReader(const connection::AddressRange& listRange,
                                                   const connection::AddressRange& replacementRange);
    static DeadPixelsWriter createDeadPixelsWriter(const connection::AddressRange& listRange,
                                                   const connection::AddressRange& replacementRange);
    // The writer's checks of a map before anything is written: the resolution against the sensor's, the pixel
    // count, both list sizes, the replacements.
    static VoidResult checkDeadPixelsForWrite(const DeadPixels& value, const connection::AddressRange& listRange,
                                              const connection::AddressRange& replacementRange);
    // The same for the map property of that id; any other id fails.
    static VoidResult checkDeadPixelsForWrite(PropertyId id, const DeadPixels& value);
};

// The 18 enumerations of the family's registers, for the lists of instances.
#define ZAST_KOR_FAMILY_ENUMERATIONS(X)                                                                               \
    X(core::AuxilaryPinTriggerMode);                                                                                  \
    X(core::AuxilaryPinTriggerState);                                                                                 \
    X(core::BaudrateKor640);                                                                                          \
    X(core::FirmwareType);                                                                                            \
    X(core::Framerate);                                                                                               \
    X(core::ImageEqualizationTypeKor640);                                                                             \
    X(core::ImageGenerator);                                                                                          \
    X(core::InternalShutterState);                                                                                    \
    X(core::MotorFocusMode);                                                                                          \
    X(core::OnucState);                                                                                               \
    X(core::Plugin);                                                                                                  \
    X(core::ReticleMode);                                                                                             \
    X(core::SensorCintKor640);                                                                                        \
    X(core::ShutterUpdateMode);                                                                                       \
    X(core::TimeDomainAveraging);                                                                                     \
    X(core::VideoFormat);                                                                                             \
    X(core::VideoStandartCvbs);                                                                                       \
    X(core::VideoStandartHdmi)

// The family's rules over two properties, each the body of one dependency validator.
// Frame rate against the maximal frame rate (article number).
RankedValidationResult validateFramerateMaxFramerate(const OptionalResult<Framerate::Item>& framerate,
                                                     const OptionalResult<Framerate::Item>& maxFramerate);
RankedValidationResult validateFpsLockMaxFramerate(const OptionalResult<bool>& fpsLock,
                                                   const OptionalResult<Framerate::Item>& maxFramerate);
// Plug-in against video format, by KorConversions::isValidVideoFormat.
RankedValidationResult validatePluginVideoFormat(const OptionalResult<Plugin::Item>& plugin,
                                                 const OptionalResult<VideoFormat::Item>& videoFormat);

// The register codecs of both revisions: how each kind of register word becomes a value and back. Bodies in
// propertieskorcodecs.cpp; the enumeration codecs are made there for the 18 enumerations of the family.
struct KorRegisterCodecs {
    template <typename T>
    using Reader = std::function<ValueResult<T>(connection::IDeviceInterface*)>;
    template <typename T>
    using Writer = std::function<VoidResult(connection::IDeviceInterface*, const T&)>;
    template <typename T>
    using Transform = std::function<T(const T&, const PropertyValues::Transaction&)>;

    struct FixedPointField {
        unsigned int fractionBits;
        unsigned int widthBits;
        unsigned int shift;
    };

    // Every byte except the control characters 0 to 31 and 127.
    static std::string dataToString(std::span<const unsigned char> data);
    // The text's bytes, without a terminator.
    static std::vector<unsigned char> stringToData(const std::string& text);

    // The first word AND the mask; the value written as one word, unmasked.
    static Reader<unsigned int> createUnsignedReader(const connection::AddressRange& range, unsigned int mask);
    static Writer<unsigned int> createUnsignedWriter(const connection::AddressRange& range);
    static Reader<int> createSignedReader(const connection::AddressRange& range);
    static Writer<int> createSignedWriter(const connection::AddressRange& range);
    // dataToString of every byte; the text's bytes padded with zeros or cut to the range.
    static Reader<std::string> createStringReader(const connection::AddressRange& range);
    static Writer<std::string> createStringWriter(const connection::AddressRange& range);
    // The bits of an enumeration register that carry the camera value.
    template <typename E>
    static std::uint32_t getEnumReadMask();
    // The masked first word decoded by camera value (the lower of two items with one value); the item's camera
    // value written as the whole word.
    template <typename E>
    static Reader<typename E::Item> createEnumReader(const connection::AddressRange& range);
    template <typename E>
    static Writer<typename E::Item> createEnumWriter(const connection::AddressRange& range);
    static Reader<bool> createBoolReader(const connection::AddressRange& range, unsigned int mask);
    // The mask or 0 as the whole word.
    static Writer<bool> createBoolWriter(const connection::AddressRange& range, unsigned int mask);
    static Reader<double> createFixedPointReader(const connection::AddressRange& range, const FixedPointField& field);
    // Reads the word first and keeps its bits outside the field; a failed read writes nothing.
    static Writer<double> createFixedPointWriter(const connection::AddressRange& range, const FixedPointField& field);
    // Quantises to the field's steps; a value whose field value does not fit stays as it is.
    static Transform<double> createFixedPointTransform(const FixedPointField& field);
    // Sixteenths of a degree in the first 16-bit word, bit 12 the sign (ignored when unsigned); a zero second word.
    static Reader<double> createMCP9804Reader(const connection::AddressRange& range, bool isSigned);
    static Writer<double> createMCP9804Writer(const connection::AddressRange& range);
    static Transform<double> createMCP9804Transform(bool isSigned);
    // b3.b2.(b0 + 256 * b1).
    static Reader<Version> createVersionReader(const connection::AddressRange& range);
    // Bit 0 vertical, bit 1 horizontal; every other bit written 0, a failed member writes nothing.
    static Reader<ImageFlip> createImageFlipReader(const connection::AddressRange& range);
    static Writer<ImageFlip> createImageFlipWriter(const connection::AddressRange& range);
};

// Traits: Devices (the kinds), Status (the status word over them), MemorySpace, Model (the derived class),
// SnucMatrixRaw (unsigned short or short),
// versionedPropertyIds(), registerRows(group) (the model's register tables) and REFRESH_EQUIVALENT_IDS (a
// requested id without adapter refreshes an equivalent).
template <typename Traits>
class PropertiesKorFamily : public Properties, public KorConversions, public KorRegisterCodecs {
public:
    using Devices = typename Traits::Devices;
    using StatusWord = typename Traits::Status;
    using MemorySpaceKor = typename Traits::MemorySpace;
    using Model = typename Traits::Model;
    // The raw word of a preset's SNUC matrix.
    using SnucMatrixRaw = typename Traits::SnucMatrixRaw;
    using DeviceInterface =
        connection::TcsiFlashDeviceInterfaceBase<MemorySpaceKor, connection::MemoryDescriptorKor640,
                                                 connection::MemoryTypeKor640, connection::MemoryDescriptorKor640::FLASH>;
    // Bit 0 main firmware, bit 1 loader.
    using DeviceFlags = std::uint32_t;
    // Bit 0 admin, bit 1 user or loader.
    using ModeFlags = std::uint32_t;

    // The register groups whose change the status word reports.
    enum class UpdateGroup : std::uint32_t { NUC = 0, BOLOMETER = 1, FOCUS = 2, PRESETS = 3 };

    static constexpr connection::AddressRange STATUS_WORD_RANGE{0x0000000C, 0x0000000F};
    static constexpr connection::AddressRange BOLOMETER_SERIAL_NUMBER_RANGE{0x50000000, 0x50000003};

    boost::signals2::signal<void()> connectionLostSignal;

    // An exclusive transaction of the model; the model adds its operations in a class of the same name.
    class ConnectionExclusiveTransactionKor640 {
    public:
        explicit ConnectionExclusiveTransactionKor640(ConnectionExclusiveTransaction transaction)
            : m_transaction(std::move(transaction)) {}

        std::shared_ptr<Model> getProperties() const;
        const PropertiesTransaction& getPropertiesTransaction() const { return m_transaction.getPropertiesTransaction(); }
        // Writes the rate's item to the camera, follows on the host and waits up to 5 s for the camera to answer;
        // a rate outside the family's table is refused before anything is written.
        VoidResult setCoreBaudrate(Baudrate::Item rate) const;
        const ConnectionExclusiveTransaction& getConnectionExclusiveTransaction() const { return m_transaction; }

    protected:
        ConnectionExclusiveTransaction m_transaction;
    };

    // A connect or disconnect: every link change goes through setDataLinkInterface. Copies share one transaction.
    // The identification is the model's testDeviceType. Bodies in propertieskorfamilyconnection_impl.h.
    class ConnectionStateTransaction {
    public:
        ConnectionStateTransaction(std::shared_ptr<ConnectionStateTransactionData> data, std::shared_ptr<Model> model)
            : m_data(std::move(data)), m_model(std::move(model)) {}

        VoidResult connectUart(const connection::SerialPortInfo& port, Baudrate::Item rate, ProgressTask task) const;
        // Every port at 921600 bit/s, then at 115200 bit/s; the first that connects ends the search. A search
        // cancelled before anything connected fails with "Connect failed." / "User cancelled".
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
        const std::shared_ptr<Model>& getProperties() const { return m_model; }
        ConnectionExclusiveTransactionKor640 openConnectionExclusiveTransactionKor640() const;
        const std::shared_ptr<ConnectionStateTransactionData>& getData() const { return m_data; }

    private:
        std::shared_ptr<ConnectionStateTransactionData> m_data;
        std::shared_ptr<Model> m_model;
    };

    // Waits; injectable so that tests count instead of waiting.
    using Sleeper = std::function<void(const std::chrono::nanoseconds&)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // A snapshot of the connection statistics, taken on first use.
    class ConnectionInfoTransaction {
    public:
        explicit ConnectionInfoTransaction(PropertiesTransaction transaction) : m_transaction(std::move(transaction)) {}

        const connection::Stats& getConnectionStats();
        std::shared_ptr<Model> getProperties() const;

    private:
        PropertiesTransaction m_transaction;
        std::optional<connection::Stats> m_stats;
    };

    // Disconnects first.
    ConnectionStateTransaction createConnectionStateTransaction();
    ConnectionExclusiveTransactionKor640 createConnectionExclusiveTransactionKor640(bool cancelRunningTasks);
    ConnectionInfoTransaction createConnectionInfoTransaction();
    std::optional<ConnectionInfoTransaction> tryCreateConnectionInfoTransaction(const std::chrono::nanoseconds& timeout);

    ~PropertiesKorFamily();

    // Re-reads the status word, drops what it reports changed and invalidates the always-refreshed values
    // requested, then touches the ids. When its own status read gives a not-ready word or one of another device
    // kind, it empties the transaction.
    void refreshProperties(const std::set<PropertyId>& propertyIds,
                           std::optional<PropertiesTransaction>& transaction) override;
    connection::MemorySpace getCurrentMemorySpace(const PropertiesTransaction& transaction) const override;
    void onCurrentDeviceTypeChanged() override;
    void onTransactionFinished(const TransactionSummary& summary) override;
    const std::map<PropertyId, Version>& getVersionedPropertyIds() const override;
    // The engine's flag or the link's own, while a link is installed.
    bool isConnectionLost() const override;

    const Size& getSizeInPixels(const PropertiesTransaction& transaction) const;
    // The serial link's rate; empty for another link, none, or a rate that cannot be read.
    std::optional<Baudrate::Item> getCurrentBaudrate(const PropertiesTransaction& transaction) const;
    std::optional<Baudrate::Item> getCurrentBaudrateImpl() const;
    std::optional<connection::SerialPortInfo> getCurrentPortInfo(const PropertiesTransaction& transaction) const;
    ValueResult<std::shared_ptr<IStream>> getOrCreateStream(const ConnectionExclusiveTransaction& transaction);
    ValueResult<std::shared_ptr<IStream>> getStream(const ConnectionExclusiveTransaction& transaction);
    // The bodies of getOrCreateStream and getStream, for callers inside a device task.
    ValueResult<std::shared_ptr<IStream>> getOrCreateStreamImpl();
    ValueResult<std::shared_ptr<IStream>> getStreamImpl();

    const std::vector<std::map<PresetAttribute, PropertyId>>& getPresetAttributeIds(
        const PropertiesTransaction& transaction) const;
    // Each adapter's own ranges joined with the own ranges of its direct sources.
    std::map<PropertyId, connection::AddressRanges> getPropertySourceAddressRanges(
        const PropertiesTransaction& transaction) const;

    void setSleeper(Sleeper sleeper) { m_sleeper = std::move(sleeper); }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // The USB library the USB properties of the next connects read through; empty for the system's.
    void setUsbBackend(std::shared_ptr<UsbBackend> backend) { m_usbBackend = std::move(backend); }
    const Sleeper& getSleeper() const { return m_sleeper; }
    const Clock& getClock() const { return m_clock; }
    void sleep(const std::chrono::nanoseconds& duration) const;
    std::chrono::steady_clock::time_point now() const;

    connection::IEbusPlugin* getEbusPlugin() const { return m_ebusPlugin; }
    connection::IQdjPlugin* getQdjPlugin() const { return m_qdjPlugin; }
    // The model's half of a link change: the link, handed to the engine, with the lost-link flag cleared.
    void installDataLinkInterface(const std::shared_ptr<connection::IDataLinkInterface>& link);

    DeviceInterface* getFamilyDeviceInterface() { return m_deviceInterfaceKor.get(); }
    const DeviceInterface* getFamilyDeviceInterface() const { return m_deviceInterfaceKor.get(); }

    // 0 -> bit 27, 1 -> bit 28, 2 -> bit 30, 3 -> bit 31; false for any other group.
    static bool isUpdateGroupChanged(const StatusWord& status, UpdateGroup group);

    const bool& getDependencyValidationIgnoreState() const { return m_dependencyValidationIgnoreState; }
    void setDepedencyValidationIgnoreState(const bool& state) { m_dependencyValidationIgnoreState = state; }
    bool isOldLoaderUpdateInProgress() const { return m_oldLoaderUpdateInProgress; }
    void setOldLoaderUpdateInProgress(bool inProgress) { m_oldLoaderUpdateInProgress = inProgress; }

    // Readable and writable by the four flags for the current device type of this revision; nothing without one
    // and nothing for a kind of another model.
    static PropertyAdapterBase::StatusFunction createStatusFunction(DeviceFlags readDevice, ModeFlags readMode,
                                                                    DeviceFlags writeDevice, ModeFlags writeMode);
    // The value of an enumeration struct E with the first text of each row as the item's text.
    template <typename E>
    static std::shared_ptr<PropertyValueEnum<typename E::Item>> createPropertyValueEnum(
        PropertyId propertyId, const std::function<VoidResult(const typename E::Item&)>& validator);

    // The registration of the adapter kinds: value, status function of the four flags, one range, a writer only
    // when write ModeFlags is not 0, then addValueAdapter. A video format gets a VideoFormatAdapterKor of the
    // model. Bodies in propertieskorfamilykinds_impl.h.
    template <typename T>
    void addValueAdapterImpl(const std::shared_ptr<PropertyValue<T>>& value, PropertyId propertyId,
                             const PropertyAdapterBase::StatusFunction& statusFunction,
                             const AdapterTaskCreator& taskCreator, const connection::AddressRange& range,
                             const Reader<T>& reader, const Writer<T>& writer, const Transform<T>& transform);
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
    // The image-flip word and its two members, readable and writable in user and admin.
    void addImageFlipAdapters(PropertyId flipId, PropertyId horizontalId, PropertyId verticalId,
                              const connection::AddressRange& range);

    // Registers the rows in order through the kinds, each row's rule right after its property. A test-pattern
    // validator comes from the model's createTestPatternValidator.
    void addRegisterRows(const std::vector<KorRegisterRow>& rows);
    void addRegisterGroup(KorRegisterGroup group);
    // The shared registrars of the groups both revisions bind alike; the bolometer group adds the detector
    // temperature over CURRENT_VOFF_DAC and BOLOMETER_TEMPERATURE_ADC.
    void addNUCAdapters();
    void addConnectionAdapters();
    void addBolometerAdapters();
    // The fixed registrars both revisions bind alike. Bodies in propertieskorfamilyfixed_impl.h.
    void addCoreSerialNumberAdapters();
    void addArticleNumberAdapters();
    void addFiltersAdapters();
    void addDPRAdapters();
    void addFocusAdapters();
    // The constraint on every target, with the source's adapter as its only source.
    void addPropertyConstraints(PropertyId source, const PropertyAdapterBase::ConstraintFunction& constraint,
                                std::initializer_list<PropertyId> const& targets);
    // The constraints in the order of createAdapters: motor focus, image freeze, connection, status, plug-in.
    void addMotorFocusConstraints();
    void addImageFreezeConstraints();
    void addConnectionConstraints();
    void addStatusConstraints();
    void addPluginConstraints();

    const std::map<UpdateGroup, std::vector<PropertyId>>& getUpdateGroupPropertyIds() const {
        return m_updateGroupPropertyIds;
    }
    const std::set<PropertyId>& getAlwaysRefreshedPropertyIds() const { return m_alwaysRefreshedPropertyIds; }
    std::uint8_t getPresetCount() const { return m_presetCount; }
    const std::shared_ptr<connection::IDataLinkInterface>& getCurrentDataLink() const { return m_currentDataLink; }
    bool isConnectionLostReported() const { return m_connectionLostReported; }

protected:
    PropertiesKorFamily(const std::shared_ptr<DeviceInterface>& deviceInterface, Mode mode,
                        const std::shared_ptr<IMainThreadIndicator>& indicator, connection::IEbusPlugin* ebusPlugin,
                        connection::IQdjPlugin* qdjPlugin);

    // The engine on a new Status and the device interface on it, watching the status word, with the map of no
    // device kind: the first steps of a model's creation.
    static std::shared_ptr<DeviceInterface> createDeviceInterface();

    // STATUS and LOGIN_ROLE, readable in every kind, never writable.
    void addControlAdapters();
    void addBolometerSerialNumberAdapter();
    // A group's ids, set once.
    void setUpdateGroup(UpdateGroup group, std::vector<PropertyId> ids);
    void reportConnectionLost();
    // The USB string-descriptor properties of the current link, readable on a USB plug-in, never writable.
    void addDynamicUsbAdapters();
    void removeDynamicUsbAdapters();
    // The dynamic preset adapters: added by a connect to main firmware, removed at every link change. Without a
    // preset table of the model: none, and the removal only sets the count to 0.
    virtual void addDynamicPresetAdapters(DeviceInterface* flashInterface);
    virtual void removeDynamicPresetAdapters();

private:
    template <typename E>
    void addEnumerationRow(const KorRegisterRow& row);
    void addRowRule(const KorRegisterRow& row);

protected:

    std::shared_ptr<DeviceInterface> m_deviceInterfaceKor;
    std::shared_ptr<connection::IDataLinkInterface> m_currentDataLink;
    bool m_connectionLostReported = false;
    std::optional<connection::SerialPortInfo> m_rememberedSerialPort;
    std::optional<connection::EbusDevice> m_rememberedEbusDevice;
    std::optional<connection::QdjDevice> m_rememberedQdjDevice;
    connection::IEbusPlugin* m_ebusPlugin;
    connection::IQdjPlugin* m_qdjPlugin;
    Size m_sizeInPixels;
    std::vector<std::map<PresetAttribute, PropertyId>> m_presetAttributeIds;
    // Used only under the model's transaction lock.
    std::uint8_t m_presetCount = 0;
    std::map<UpdateGroup, std::vector<PropertyId>> m_updateGroupPropertyIds;
    std::set<PropertyId> m_alwaysRefreshedPropertyIds;
    bool m_dependencyValidationIgnoreState = false;
    bool m_oldLoaderUpdateInProgress = false;
    Sleeper m_sleeper;
    Clock m_clock;
    std::shared_ptr<UsbBackend> m_usbBackend;
};

} // namespace core
