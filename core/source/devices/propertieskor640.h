#pragma once

// The model of a first-family camera core. Template bodies and instances live in the propertieskor640*.cpp files.

#include "devices/memoryspacekor640.h"
#include "devices/modelconnection.h"
#include "devices/propertieskorfamily.h"

#include <string>

namespace core {

class PropertiesKor640;
template <typename T>
class PropertyAdapterValue;
template <typename T>
class PropertyValue;

struct Kor640ModelTraits {
    using Devices = DevicesKor640;
    using Status = StatusKor640;
    using MemorySpace = connection::MemorySpaceKor640;
    using Model = PropertiesKor640;
    static constexpr bool REFRESH_EQUIVALENT_IDS = false;
    static const std::map<PropertyId, Version>& versionedPropertyIds();
};

// The USB ids of the family's known serial bridges.
extern const std::vector<std::uint16_t> KOR_640_VENDOR_IDS;
extern const std::vector<std::uint16_t> KOR_640_PRODUCT_IDS;


// The family's rules over two properties, each the body of one dependency validator.
// Frame rate against the maximal frame rate (article number).
RankedValidationResult validateFramerateMaxFramerate(const OptionalResult<Framerate::Item>& framerate,
                                                     const OptionalResult<Framerate::Item>& maxFramerate);
RankedValidationResult validateFpsLockMaxFramerate(const OptionalResult<bool>& fpsLock,
                                                   const OptionalResult<Framerate::Item>& maxFramerate);
// Plug-in against video format, by PropertiesKor640::isValidVideoFormat.
RankedValidationResult validatePluginVideoFormat(const OptionalResult<Plugin::Item>& plugin,
                                                 const OptionalResult<VideoFormat::Item>& videoFormat);

} // namespace core

// Made in propertieskor640.cpp.
extern template class core::PropertiesKorFamily<core::Kor640ModelTraits>;

namespace core {

class PropertiesKor640 : public PropertiesKorFamily<Kor640ModelTraits> {
public:
    using Family = PropertiesKorFamily<Kor640ModelTraits>;
    using DeviceInterfaceKor640 = DeviceInterface;

    // The sections of an article number, in text order.
    enum class ArticleSection : std::uint32_t { SENSOR = 0, CORE_TYPE = 1, DETECTOR_SENSITIVITY = 2, FOCUS = 3, FRAMERATE = 4 };

    // The codes of the article numbers this family accepts.
    static const std::map<Sensor::Item, std::string> ARTICLE_NUMBER_SENSORS;
    static const std::map<Core::Item, std::string> ARTICLE_NUMBER_CORE_TYPES;
    static const std::map<DetectorSensitivity::Item, std::string> ARTICLE_NUMBER_DETECTOR_SENSITIVITIES;
    static const std::map<Focus::Item, std::string> ARTICLE_NUMBER_FOCUSES;
    static const std::map<Framerate::Item, std::string> ARTICLE_NUMBER_FRAMERATES;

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

    class ConnectionExclusiveTransactionKor640 : public Family::ConnectionExclusiveTransactionKor640 {
    public:
        using Family::ConnectionExclusiveTransactionKor640::ConnectionExclusiveTransactionKor640;

        // Writes the rate's item to the camera, follows on the host and waits up to 5 s for the camera to answer.
        VoidResult setCoreBaudrate(Baudrate::Item rate) const;
    };

    // Waits; injectable so that tests count instead of waiting.
    using Sleeper = std::function<void(const std::chrono::nanoseconds&)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    ConnectionStateTransaction createConnectionStateTransaction();
    ConnectionExclusiveTransactionKor640 createConnectionExclusiveTransactionKor640(bool cancelRunningTasks);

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

    // The first word AND the mask; the value written as one word, unmasked.
    static Reader<unsigned int> createUnsignedReader(const connection::AddressRange& range, unsigned int mask);
    static Writer<unsigned int> createUnsignedWriter(const connection::AddressRange& range);
    static Reader<int> createSignedReader(const connection::AddressRange& range);
    static Writer<int> createSignedWriter(const connection::AddressRange& range);
    // dataToString of every byte; the text's bytes padded with zeros or cut to the range.
    static Reader<std::string> createStringReader(const connection::AddressRange& range);
    static Writer<std::string> createStringWriter(const connection::AddressRange& range);
    template <typename T>
    using Transform = std::function<T(const T&, const PropertyValues::Transaction&)>;
    // The bits of an enumeration register that carry the camera value.
    template <typename E>
    static std::uint32_t getEnumReadMask();
    // The masked first word decoded by camera value (the lower of two items with one value); the item's camera
    // value written as the whole word. Instantiated for the 18 enumerations of the family.
    template <typename E>
    static Reader<typename E::Item> createEnumReader(const connection::AddressRange& range);
    template <typename E>
    static Writer<typename E::Item> createEnumWriter(const connection::AddressRange& range);
    static Reader<bool> createBoolReader(const connection::AddressRange& range, unsigned int mask);
    // The mask or 0 as the whole word.
    static Writer<bool> createBoolWriter(const connection::AddressRange& range, unsigned int mask);
    struct FixedPointField {
        unsigned int fractionBits;
        unsigned int widthBits;
        unsigned int shift;
    };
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

    // The adapter kinds, for the registrars of the model and its presets.
    void addGeneralAdapters();
    void addConnectionAdapters();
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

    DeviceInterfaceKor640* getDeviceInterfaceKor640() { return getFamilyDeviceInterface(); }
    const DeviceInterfaceKor640* getDeviceInterfaceKor640() const { return getFamilyDeviceInterface(); }


    // The detector units are those of KorConversions.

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

    // A preset identity's value, with the text "Lens {}, Range {}, LensVariant {}, version {}".
    static std::shared_ptr<PropertyValue<PresetId>> createPresetIdValueAdapter(PropertyId id);
    // Hands the presets' identity adapters, in preset order, to the four lens-range properties.
    void onPresetAdaptersChanged(const std::vector<std::shared_ptr<PropertyAdapterValue<PresetId>>>& presetIds);

    // Constraints over the cached FOCUS_TYPE_CURRENT: the motor registers for a motoric focus, the lens numbers for
    // one with bayonet.
    static PropertyAdapterBase::Status getMotorFocusConstraintStatus(const PropertyValues::Transaction& transaction);
    static PropertyAdapterBase::Status getBayonetConstraintStatus(const PropertyValues::Transaction& transaction);

private:
    PropertiesKor640(const std::shared_ptr<DeviceInterfaceKor640>& deviceInterface, Mode mode,
                     const std::shared_ptr<IMainThreadIndicator>& indicator, connection::IEbusPlugin* ebusPlugin,
                     connection::IQdjPlugin* qdjPlugin);

    // Every fixed registrar in order, the refresh collections and the constraints.
    void createAdapters();
    void addNUCAdapters();
    void addVideoAdapters();
    void addImageFlipAdapters(PropertyId flipId, PropertyId horizontalId, PropertyId verticalId,
                              const connection::AddressRange& range);
    void addBolometerAdapters();
    void addFiltersAdapters();
    void addFocusAdapters();
    void addPresetsAdapters();
    void addCoreSerialNumberAdapters();
    void addArticleNumberAdapters();
    void addMotorFocusConstraints();
    void addImageFreezeConstraints();
    void addConnectionConstraints();
    void addStatusConstraints();
    void addPluginConstraints();

    ValueResult<DeviceType> testDeviceType(const ConnectionExclusiveTransaction& transaction, ProgressTask task);
    void addDynamicUsbAdapters();
    void removeDynamicUsbAdapters();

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
