#pragma once

// The model of a first-family camera core. Template bodies and instances live in the propertieskor640*.cpp files.

#include "devices/memoryspacekor640.h"
#include "devices/modelconnection.h"
#include "devices/propertieskorfamily.h"
#include "devices/triggerdescriptor.h"

#include <string>

namespace dizeze {
struct CoreImage;
class Palette;
} // namespace dizeze

namespace core {

class DeadPixels;
class FirmwareKor;
class PropertiesKor640;
struct PostProcessingMatrices;
template <typename M>
struct KorFamilyOperations;
template <typename M>
struct KorFamilyPresets;
template <typename P>
class CoreImageParametersKor;
template <typename T>
class PropertyAdapterValue;
template <typename T>
class PropertyValue;

struct Kor640ModelTraits {
    using Devices = DevicesKor640;
    using Status = StatusKor640;
    using MemorySpace = connection::MemorySpaceKor640;
    using Model = PropertiesKor640;
    using SnucMatrixRaw = unsigned short;
    static constexpr bool REFRESH_EQUIVALENT_IDS = false;
    static const std::map<PropertyId, Version>& versionedPropertyIds();
    static const std::vector<KorRegisterRow>& registerRows(KorRegisterGroup group);
};

// The USB ids of the family's known serial bridges.
extern const std::vector<std::uint16_t> KOR_640_VENDOR_IDS;
extern const std::vector<std::uint16_t> KOR_640_PRODUCT_IDS;


} // namespace core

// Made in propertieskor640.cpp.
extern template class core::PropertiesKorFamily<core::Kor640ModelTraits>;

namespace core {

class PropertiesKor640 : public PropertiesKorFamily<Kor640ModelTraits> {
public:
    using Family = PropertiesKorFamily<Kor640ModelTraits>;
    using DeviceInterfaceKor640 = DeviceInterface;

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
        // Counts 0 to 255, one frame when the image is frozen; the parameters are loaded first. Bodies in
        // propertieskor640capture.cpp.
        ValueResult<CoreImages> captureImages(int count, ProgressController progress) const;
        // Writes the count, fires FRAME_CAPTURE_START and reads the first frame's address.
        ValueResult<unsigned int> captureImagesAndReadAddress(std::uint8_t count) const;
        ValueResult<CoreImages> readCapturedFrames(std::uint8_t count, unsigned int address,
                                                   const CoreImageParametersKor<PropertiesKor640>& parameters,
                                                   ProgressController progress) const;
        ValueResult<PostProcessingMatrices> getPostProcessingMatrices(ProgressController progress) const;
    };

    // Up to six reconnects 2 s apart, then the rate, when given, set again; a failed rate disconnects.
    static VoidResult reconnectCoreAfterReset(const ConnectionStateTransaction& state,
                                              const std::optional<Baudrate::Item>& baudrate);

    // Characters of an admin password.
    static constexpr std::uint32_t ACCESS_RIGHTS_PASSWORD_SIZE = 32;

    bool supportsCommonTrigger(CommonTrigger::Item item) const;
    bool supportsResetTrigger(ResetTrigger::Item item) const;
    const std::map<CommonTrigger::Item, TriggerDescriptor>& getCommonTriggerDescriptors() const;
    const std::map<ResetTrigger::Item, TriggerDescriptor>& getResetTriggerDescriptors() const;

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
    // Checks every part, then brings the core into the loader, writes each part and reads it back, and restarts
    // the core into its main firmware, all in one exclusive transaction at the rate in use.
    VoidResult updateFirmware(const FirmwareKor& firmware, ProgressController controller);

    ConnectionExclusiveTransactionKor640 createConnectionExclusiveTransactionKor640(bool cancelRunningTasks);

    // Registrars that the presets call too; the adapter kinds are the family's.
    void addGeneralAdapters();


    // The identifier 57 06 4C 06 or 57 06 4D 06 (another fourth byte: "Unsupported firmware version!"), then the
    // status word's device kind.
    static ValueResult<DeviceType> testDeviceType(const ConnectionExclusiveTransaction& transaction, ProgressTask task);

    // Engine, device interface with the map of no device kind, the model and every fixed adapter; no connection.
    static std::shared_ptr<PropertiesKor640> createInstance(Mode mode,
                                                            const std::shared_ptr<IMainThreadIndicator>& indicator,
                                                            connection::IEbusPlugin* ebusPlugin,
                                                            connection::IQdjPlugin* qdjPlugin);
    ~PropertiesKor640();

    DeviceInterfaceKor640* getDeviceInterfaceKor640() { return getFamilyDeviceInterface(); }
    const DeviceInterfaceKor640* getDeviceInterfaceKor640() const { return getFamilyDeviceInterface(); }


    // The detector units are those of KorConversions.


    // Switches the camera to the preset: the selected value written, then SET_SELECTED_PRESET fired and awaited.
    // A current value equal to the request writes nothing. Both forms run the template, in
    // propertieskor640presetswitch.cpp.
    VoidResult setLensRangeCurrent(PresetId presetId, ProgressController progress);
    VoidResult setLensRangeCurrent(unsigned int presetIndex, ProgressController progress);
    template <typename T>
    VoidResult setLensRangeCurrent(PropertyId selectedId, PropertyId currentId, const T& value,
                                   ProgressController progress);

    // A preset identity's value, with the text "Lens {}, Range {}, LensVariant {}, version {}".
    static std::shared_ptr<PropertyValue<PresetId>> createPresetIdValueAdapter(PropertyId id);
    // Hands the presets' identity adapters, in preset order, to the four lens-range properties.
    void onPresetAdaptersChanged(const std::vector<std::shared_ptr<PropertyAdapterValue<PresetId>>>& presetIds);

    // Correction blocks of a preset in flash: a matrix over [address, address + 0x95FFF], the SNUC scale table over
    // [address, address + 0x3FF], with progress under the name. The scale table's range is always checked.
    // Instances R = unsigned short and short (gain, offset), unsigned short (SNUC). Bodies in
    // propertieskor640corrections.cpp.
    template <typename R>
    VoidResult addNucMatrixAdapter(PropertyId id, std::uint32_t address, const std::string& name,
                                   const std::function<ValueResult<float>(R)>& fromRaw,
                                   const std::function<ValueResult<R>(float)>& toRaw, bool skipAddressCheck);
    template <typename R>
    VoidResult addSnucMatrixAdapter(PropertyId id, std::uint32_t address, const std::string& name,
                                    const std::function<ValueResult<float>(R)>& fromRaw,
                                    const std::function<ValueResult<R>(float)>& toRaw, bool skipAddressCheck);
    VoidResult addSnucTableAdapter(PropertyId id, std::uint32_t address, const std::string& name);
    // A preset item's range must lie in flash and overlap no property mapped for main firmware (admin, then user)
    // other than one over exactly the same range.
    VoidResult checkPresetAdapterAddressRange(const connection::AddressRange& range, PropertyId id) const;
    // The camera's preset table as PRESET_<n>_... properties, asked item by item through the flash interface;
    // failures are logged and leave no preset. The bodies of the preset members are the family's
    // (korfamilypresets_impl.h).
    void addDynamicPresetAdapters(DeviceInterfaceKor640* flashInterface) override;
    // Count 0, the empty list to the lens ranges, every preset id unregistered; the id maps stay.
    void removeDynamicPresetAdapters() override;
    // Whole seconds from 1970-01-01T00:00:00 to 2106-02-07T06:28:15.
    static VoidResult validatePresetTimestamp(const boost::posix_time::ptime& value);
    // An identity word decoded in the order range, lens, lens variant, preset version; encoded as the OR of the
    // four camera values, the first member without one failing.
    static ValueResult<PresetId> decodePresetId(std::uint32_t word);
    static ValueResult<std::uint32_t> encodePresetId(const PresetId& id);

    // A palette's name range, then its colour range of 256 entries 0, Y, Cb, Cr; the display name goes into the
    // progress texts.
    using PaletteReader = std::function<ValueResult<dizeze::Palette>(connection::IDeviceInterface*, ProgressController)>;
    using PaletteWriter =
        std::function<VoidResult(connection::IDeviceInterface*, const dizeze::Palette&, ProgressController)>;
    static PaletteReader createPaletteReader(const connection::AddressRange& nameRange,
                                             const connection::AddressRange& colourRange,
                                             const std::string& displayName);
    static PaletteWriter createPaletteWriter(const connection::AddressRange& nameRange,
                                             const connection::AddressRange& colourRange,
                                             const std::string& displayName);

private:
    template <typename>
    friend struct KorFamilyOperations;
    template <typename>
    friend struct KorFamilyPresets;

    PropertiesKor640(const std::shared_ptr<DeviceInterfaceKor640>& deviceInterface, Mode mode,
                     const std::shared_ptr<IMainThreadIndicator>& indicator, connection::IEbusPlugin* ebusPlugin,
                     connection::IQdjPlugin* qdjPlugin);

    // Every fixed registrar in order, the refresh collections and the constraints.
    void createAdapters();
    void addVideoAdapters();
    void addPalettesAdapters();
    void addPresetsAdapters();
};

} // namespace core

// Made in propertieskor640instances.cpp.
extern template class core::connection::TcsiDeviceInterfaceBase<core::connection::MemorySpaceKor640,
                                                                 core::connection::MemoryDescriptorKor640>;
extern template class core::connection::TcsiFlashDeviceInterfaceBase<
    core::connection::MemorySpaceKor640, core::connection::MemoryDescriptorKor640, core::connection::MemoryTypeKor640,
    core::connection::MemoryDescriptorKor640::FLASH>;
