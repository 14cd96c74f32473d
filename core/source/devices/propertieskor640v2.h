#pragma once

// The model of a second-revision core: the first family's model on the revision's own kinds and map.

#include "devices/devicekor640v2.h"
#include "devices/propertieskorfamily.h"
#include "devices/triggerdescriptor.h"

namespace dizeze {
struct CoreImage;
} // namespace dizeze

namespace core {

class FirmwareKor;
class PropertiesKor640V2;
struct PostProcessingMatrices;
template <typename P>
class CoreImageParametersKor;
template <typename T>
class PropertyValue;
template <typename M>
struct KorFamilyOperations;
template <typename M>
struct KorFamilyPresets;
template <typename T>
class PropertyAdapterValue;

struct Kor640V2ModelTraits {
    using Devices = DevicesKor640V2;
    using Status = StatusKor640V2;
    using MemorySpace = connection::MemorySpaceKor640V2;
    using Model = PropertiesKor640V2;
    using SnucMatrixRaw = short;
    static constexpr bool REFRESH_EQUIVALENT_IDS = true;
    static const std::map<PropertyId, Version>& versionedPropertyIds();
    static const std::vector<KorRegisterRow>& registerRows(KorRegisterGroup group);
};

// The two USB string-descriptor ids that the model adds and removes with each connection.
const std::vector<PropertyId>& getDynamicPropertyAdaptersKor640V2();

} // namespace core

// Made in propertieskor640v2.cpp.
extern template class core::PropertiesKorFamily<core::Kor640V2ModelTraits>;

namespace core {

class PropertiesKor640V2 : public PropertiesKorFamily<Kor640V2ModelTraits> {
public:
    using Family = PropertiesKorFamily<Kor640V2ModelTraits>;
    using DeviceInterfaceKor640V2 = DeviceInterface;

    // The identifier 57 06 4C 06 or 57 06 54 06, then the status word's device kind.
    static ValueResult<DeviceType> testDeviceType(const ConnectionExclusiveTransaction& transaction, ProgressTask task);

    // Engine, device interface with the map of no device kind, the model and every fixed adapter; no connection.
    static std::shared_ptr<PropertiesKor640V2> createInstance(Mode mode,
                                                              const std::shared_ptr<IMainThreadIndicator>& indicator,
                                                              connection::IEbusPlugin* ebusPlugin,
                                                              connection::IQdjPlugin* qdjPlugin);
    ~PropertiesKor640V2();

    // The validator of TEST_PATTERN: every item in admin mode or without a device kind, otherwise only 0, 1 and 3
    // ("Invalid value!" / "in user mode value: {} is invalid").
    static VoidResult validateTestPattern(const std::optional<DeviceType>& deviceType, ImageGenerator::Item item);
    // validateTestPattern over the model's current device kind.
    std::function<VoidResult(ImageGenerator::Item)> createTestPatternValidator() const;

    class ConnectionExclusiveTransactionKor640 : public Family::ConnectionExclusiveTransactionKor640 {
    public:
        using Family::ConnectionExclusiveTransactionKor640::ConnectionExclusiveTransactionKor640;

        // Fires the trigger and waits for the core; CLEAN_DP and CLEAN_FACTORY_DP drop their cached map first.
        VoidResult activateCommonTriggerAndWaitTillFinished(CommonTrigger::Item item) const;
        // Fires the trigger; the wait's result is discarded.
        VoidResult activateResetTriggerAndWaitTillFinished(ResetTrigger::Item item) const;
        // A connection-state transaction on this one's properties transaction, with the link dropped.
        ConnectionStateTransaction openConnectionStateTransaction() const;

        using CoreImages = std::vector<std::shared_ptr<dizeze::CoreImage>>;
        // Counts 0 to 255, one frame when the image is frozen; the parameters are loaded first.
        ValueResult<CoreImages> captureImages(int count, ProgressController progress) const;
        // Writes the count, fires FRAME_CAPTURE_START and reads the first frame's address.
        ValueResult<unsigned int> captureImagesAndReadAddress(std::uint8_t count) const;
        ValueResult<CoreImages> readCapturedFrames(std::uint8_t count, unsigned int address,
                                                   const CoreImageParametersKor<PropertiesKor640V2>& parameters,
                                                   ProgressController progress) const;
        ValueResult<PostProcessingMatrices> getPostProcessingMatrices(ProgressController progress) const;
    };
    ConnectionExclusiveTransactionKor640 createConnectionExclusiveTransactionKor640(bool cancelRunningTasks);

    // The first family's triggers, resets and admin mode on this revision's device kinds; bodies in
    // propertieskor640v2operations.cpp.
    static constexpr std::uint32_t ACCESS_RIGHTS_PASSWORD_SIZE = 32;
    bool supportsCommonTrigger(CommonTrigger::Item item) const;
    bool supportsResetTrigger(ResetTrigger::Item item) const;
    const std::map<CommonTrigger::Item, TriggerDescriptor>& getCommonTriggerDescriptors() const;
    const std::map<ResetTrigger::Item, TriggerDescriptor>& getResetTriggerDescriptors() const;
    // Up to six reconnects 2 s apart, then the rate, when given, set again; a failed rate disconnects.
    static VoidResult reconnectCoreAfterReset(const ConnectionStateTransaction& state,
                                              const std::optional<Baudrate::Item>& baudrate);
    // Each in an exclusive transaction of its own, through resetCoreImpl without a rate.
    VoidResult resetCore(ProgressController controller);
    VoidResult resetToFactoryDefault(ProgressController controller);
    VoidResult resetFromLoader(ProgressController controller);
    // Stops the stream, fires the reset, drops the link, waits after a plug-in link and reconnects, restoring the
    // rate when one is given.
    VoidResult resetCoreImpl(ResetTrigger::Item trigger, const std::string& message,
                             const std::optional<Baudrate::Item>& baudrate, ProgressController controller,
                             ConnectionExclusiveTransactionKor640& transaction);
    // Writes the password's key and restarts into admin mode; a core already in admin mode is left alone.
    VoidResult setAdminMode(const std::string& password, ProgressController controller);
    // 32 hexadecimal digits, two per byte, each group of four bytes reversed.
    static ValueResult<std::vector<unsigned char>> passwordToAdminKey(const std::string& password);
    // A preset identity's value, with the text "Lens {}, Range {}, LensVariant {}, version {}".
    static std::shared_ptr<PropertyValue<PresetId>> createPresetIdValueAdapter(PropertyId id);
    // Checks every part, then brings the core into the loader, writes each part and reads it back, and restarts
    // the core into its main firmware, all in one exclusive transaction at the rate in use. Body in
    // propertieskor640v2firmware.cpp.
    VoidResult updateFirmware(const FirmwareKor& firmware, ProgressController controller);

    // The first family's presets on this revision's kinds and map, its SNUC matrix as signed words; bodies in
    // propertieskor640v2presets.cpp. Switches the camera to the preset: the selected value written, then
    // SET_SELECTED_PRESET fired and awaited; a current value equal to the request writes nothing.
    VoidResult setLensRangeCurrent(PresetId presetId, ProgressController progress);
    VoidResult setLensRangeCurrent(unsigned int presetIndex, ProgressController progress);
    template <typename T>
    VoidResult setLensRangeCurrent(PropertyId selectedId, PropertyId currentId, const T& value,
                                   ProgressController progress);
    // Hands the presets' identity adapters, in preset order, to the four lens-range properties.
    void onPresetAdaptersChanged(const std::vector<std::shared_ptr<PropertyAdapterValue<PresetId>>>& presetIds);
    // Instances R = unsigned short and short (gain, offset) and short (SNUC).
    template <typename R>
    VoidResult addNucMatrixAdapter(PropertyId id, std::uint32_t address, const std::string& name,
                                   const std::function<ValueResult<float>(R)>& fromRaw,
                                   const std::function<ValueResult<R>(float)>& toRaw, bool skipAddressCheck);
    template <typename R>
    VoidResult addSnucMatrixAdapter(PropertyId id, std::uint32_t address, const std::string& name,
                                    const std::function<ValueResult<float>(R)>& fromRaw,
                                    const std::function<ValueResult<R>(float)>& toRaw, bool skipAddressCheck);
    VoidResult addSnucTableAdapter(PropertyId id, std::uint32_t address, const std::string& name);
    VoidResult checkPresetAdapterAddressRange(const connection::AddressRange& range, PropertyId id) const;
    void addDynamicPresetAdapters(DeviceInterfaceKor640V2* flashInterface) override;
    void removeDynamicPresetAdapters() override;
    static VoidResult validatePresetTimestamp(const boost::posix_time::ptime& value);
    static ValueResult<PresetId> decodePresetId(std::uint32_t word);
    static ValueResult<std::uint32_t> encodePresetId(const PresetId& id);

    DeviceInterfaceKor640V2* getDeviceInterfaceKor640V2() { return getFamilyDeviceInterface(); }
    const DeviceInterfaceKor640V2* getDeviceInterfaceKor640V2() const { return getFamilyDeviceInterface(); }

private:
    template <typename>
    friend struct KorFamilyOperations;
    template <typename>
    friend struct KorFamilyPresets;

    PropertiesKor640V2(const std::shared_ptr<DeviceInterfaceKor640V2>& deviceInterface, Mode mode,
                       const std::shared_ptr<IMainThreadIndicator>& indicator, connection::IEbusPlugin* ebusPlugin,
                       connection::IQdjPlugin* qdjPlugin);

    // The registrars in order with the refresh collections; the register groups come with their registrars.
    void createAdapters();
    // The register rows of the group; the serial and article numbers are not registered yet.
    void addGeneralAdapters();
    // The palettes first, then the register rows of the group.
    void addVideoAdapters();
    // The palette index pair, then each palette's working and stored copy.
    void addPalettesAdapters();
    // The three preset index registers, then the four lens ranges over them.
    void addPresetsAdapters();
};

} // namespace core

// Made in propertieskor640v2.cpp.
extern template class core::connection::TcsiDeviceInterfaceBase<core::connection::MemorySpaceKor640V2,
                                                                 core::connection::MemoryDescriptorKor640V2>;
extern template class core::connection::TcsiFlashDeviceInterfaceBase<
    core::connection::MemorySpaceKor640V2, core::connection::MemoryDescriptorKor640V2,
    core::connection::MemoryTypeKor640V2, 8>;
