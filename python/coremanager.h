#pragma once

#include "devices/devicekorcommon.h"
#include "devices/imagedata.h"
#include "properties/device.h"
#include "properties/properties.h"
#include "properties/propertyid.h"
#include "properties/result.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace pybind11 {
class bytes;
class module_;
class object;
} // namespace pybind11

namespace core {
class IStream;
class TransactionSummary;
namespace connection {
class IEbusPlugin;
class IQdjPlugin;
} // namespace connection
} // namespace core

class ThermalCoreTargetProperties;

namespace python {

// A loaded plug-in library; its body lives with the loader.
class PluginLibrary;
class EbusDevice;
class Image;
class ImageData;
class Palette;

// No thread of a script is a user-interface thread.
class PythonGuiThreadIndicator : public core::IMainThreadIndicator {
public:
    bool isInGuiThread() override { return false; }
};

// The scripting class of the module, with the registry that tells how each property value type
// crosses to Python. Bodies of the registry templates in python/propertytypes_impl.h.
class CoreManager {
public:
    using Transaction = core::Properties::PropertiesTransaction;
    using ExclusiveTransaction = core::Properties::ConnectionExclusiveTransaction;
    using Description = std::function<std::string(core::PropertyId, const Transaction&)>;
    using Getter = std::function<pybind11::object(core::PropertyId, const Transaction&)>;
    using Setter = std::function<void(const pybind11::object&, core::PropertyId, const Transaction&)>;
    using SetterAndConfirm = std::function<void(const pybind11::object&, core::PropertyId, const ExclusiveTransaction&)>;

    // How one native value type is seen from Python; an empty function stays empty.
    struct PropertyTypeData {
        PropertyTypeData(const std::string& typeName, Description description, Getter getter,
                         Getter minAndMaxValidValuesGetter, Setter setter, SetterAndConfirm setterAndConfirm);

        std::string typeName;
        Description description;
        Getter getter;
        Getter minAndMaxValidValuesGetter;
        Setter setter;
        SetterAndConfirm setterAndConfirm;
    };

    // Clears and rebuilds the property-name map when the call that armed it leaves, by return or by exception.
    class PropertyMapRebuild {
    public:
        explicit PropertyMapRebuild(CoreManager& manager) : m_manager(manager) {}
        PropertyMapRebuild(const PropertyMapRebuild&) = delete;
        PropertyMapRebuild& operator=(const PropertyMapRebuild&) = delete;
        ~PropertyMapRebuild();

        void arm() { m_armed = true; }

    private:
        CoreManager& m_manager;
        bool m_armed = false;
    };

    // Sets up logging, loads the plug-ins next to the module, creates the facade and builds the map.
    CoreManager();
    CoreManager(const CoreManager&) = delete;
    CoreManager& operator=(const CoreManager&) = delete;
    ~CoreManager();

    // Id strings of the properties usable now, in ascending id order.
    const std::vector<std::string>& getPropertyIds() const { return m_propertyIds; }

    // Property calls by name; the boolean queries answer false for a name not in the map, the others raise
    // "Property not found".
    bool hasProperty(const std::string& name) const;
    bool isPropertyEnabled(const std::string& name) const;
    bool isPropertyReadable(const std::string& name) const;
    bool isPropertyWritable(const std::string& name) const;
    std::string getPropertyDescription(const std::string& name) const;
    pybind11::object getMinAndMaxValidValues(const std::string& name) const;
    // Over every id of the active model, not only the map's.
    std::string getPropertyMinimumSupportedVersion(const std::string& name) const;
    pybind11::object getPropertyValue(const std::string& name) const;
    void setPropertyValue(const std::string& name, const pybind11::object& value);
    void setPropertyValueAndConfirm(const std::string& name, const pybind11::object& value);

    // Connection calls; each stops the stream and rebuilds the map when it leaves.
    void connectUartAuto();
    void connectUartPort(const std::string& port);
    void connectUart(const std::string& port, core::Baudrate::Item baudrate);
    void connectUartString(const std::string& port, const std::string& baudrate);
    // GigE: the plug-in's devices offered to the user, and connects through the plug-in.
    std::vector<EbusDevice> findEbusDevices() const;
    void connectEbusWithID(const std::string& connectionId);
    void connectEbusWithDevice(const EbusDevice& device);
    void disconnect();
    // Resets with reconnection; each rebuilds the map when it leaves.
    void resetCore();
    void resetToFactoryDefault();
    std::string getPortName() const;
    // Triggers of the active model; the member forms take only the items the text forms name.
    void activateCommonTrigger(core::CommonTrigger::Item trigger);
    void activateCommonTriggerString(const std::string& trigger);
    bool supportsCommonTrigger(core::CommonTrigger::Item trigger) const;
    bool supportsCommonTriggerString(const std::string& trigger) const;
    void activateResetTriggerAndReconnect(core::ResetTrigger::Item trigger);
    void activateResetTriggerAndReconnectString(const std::string& trigger);
    bool supportsResetTrigger(core::ResetTrigger::Item trigger) const;
    bool supportsResetTriggerString(const std::string& trigger) const;
    void runNucOffsetUpdate();
    // The status word of the active model.
    bool isNucActive() const;
    bool isCameraNotReady() const;
    bool isCameraInMain() const;
    bool isCameraInLoader() const;
    bool isAnyTriggerActive() const;
    // Images from the camera's frame buffer; captureImage raises IndexError when none came.
    Image captureImage();
    std::vector<Image> captureImages(int count);
    // Raises when the held stream does not stop, and keeps it then.
    void stopStream();
    // Holds the active model's stream, writes the format for the plug-ins that need it and starts the stream
    // unless it runs; a running stream of another data type refuses the call before anything is written.
    void startStream(core::VideoFormat::Item videoFormat);
    ImageData getImageDataFromStream();
    bool isValidVideoFormat(core::VideoFormat::Item videoFormat, core::Plugin::Item plugin) const;
    void savePersistanceGroup(core::PersistenceGroup::Item group);
    // Reads and checks the file, checks it against the core's versions and plug-in, then flashes it; the map is
    // rebuilt once the file was accepted.
    void updateFirmware(const std::string& firmwarePath);

    // Packed 32-bit pixels as bytes, least significant byte first. Each call copies the palette's colours and
    // the frame's bytes once and computes on the calling thread straight into the returned object.
    pybind11::bytes colorizeImageDataToArgbWithAlpha(const Palette& palette, const ImageData& imageData,
                                                     int alpha) const;
    pybind11::bytes colorizeImageDataToBgraWithAlpha(const Palette& palette, const ImageData& imageData,
                                                     int alpha) const;
    pybind11::bytes colorizeImageDataToArgb(const Palette& palette, const ImageData& imageData) const;
    pybind11::bytes colorizeImageDataToBgra(const Palette& palette, const ImageData& imageData) const;
    pybind11::bytes convertYuyvToBgra(const ImageData& imageData) const;
    pybind11::bytes convertYuyvToArgb(const ImageData& imageData) const;

    // The canonical folder of the module's own shared object.
    static std::string moduleFolder();

    const std::shared_ptr<ThermalCoreTargetProperties>& getFacade() const { return m_properties; }
    const std::shared_ptr<core::IStream>& getHeldStream() const { return m_stream; }
    bool hasEbusPlugin() const { return m_ebusPlugin != nullptr; }
    bool hasQdjPlugin() const { return m_qdjPlugin != nullptr; }

    // Registers every Python type of the module, in its fixed order.
    static void registerWrapper(const pybind11::module_& module);
    // The Python class CoreManager with its binding table.
    static void registerCoreManager(const pybind11::module_& module);
    // Fills the registry, then registers the preset identity's enumerations and class.
    static void registerPropertyReturnTypes(const pybind11::module_& module);
    // The eleven plain value types and the two preset identity types.
    static void registerBasicValueTypes(const pybind11::module_& module);
    static void registerPresetIdValueTypes(const pybind11::module_& module);
    // The rows whose Python form is another type (text, lists, the module's value classes, seconds).
    static void registerConvertedValueTypes(const pybind11::module_& module);
    // The Python enumeration of E's item table with its members exported, then the item type's registry
    // entry, whose description lists the identifiers and whose setter also takes an identifier as text.
    // Bodies in python/enumpropertytypes_impl.h.
    template <class E>
    static void registerEnumTypeAddToMap(const pybind11::module_& module, const char* name);
    // The item whose identifier equals the text, ignoring letter case and control characters; throws
    // std::runtime_error "Invalid enum value!" when none does.
    template <class E>
    static typename E::Item stringValueToEnum(const std::string& text);
    static std::map<std::type_index, PropertyTypeData>& getTypeMap();

    // "Type: {}" with the registered name of the property's own type, then " | Info: {}" when the id has an info text.
    static std::string describePropertyType(core::PropertyId id, const Transaction& transaction);

    // Both insert if absent: a type that is registered keeps its first record.
    template <class T>
    static void registerBasicTypeAddToMap(const pybind11::module_& module, const std::string& name);
    template <class T>
    static void registerValueAndAddToMap(const pybind11::module_& module, const char* name, Getter getter,
                                         Setter setter, SetterAndConfirm setterAndConfirm);

    template <class T, class R>
    static Getter createGetter(std::function<R(const T&)> converter);
    template <class T, class R>
    static Setter createSetter(std::function<core::ValueResult<T>(const R&)> converter);
    template <class T, class R>
    static SetterAndConfirm createSetterAndConfirm(std::function<core::ValueResult<T>(const R&)> converter);
    // [minimum, maximum] of the stored arithmetic value of the adapter's own id, else [].
    template <class T>
    static Getter createMinAndMaxValidValuesGetter();

    // Throws the "Invalid value type (expected type: {})" error for the property's registered type.
    [[noreturn]] static void raiseInvalidValueType(const std::type_info& type, const char* castError);

    // For the stream calls: stops the held stream, which is let go only when stopping succeeds.
    void stopHeldStream();
    void holdStream(std::shared_ptr<core::IStream> stream) { m_stream = std::move(stream); }

private:
    friend class PropertyMapRebuild;

    // What a call that talks to the camera does to the connection, which decides how its end is judged.
    enum class CallKind {
        // Works over the link it finds: a connection loss the facade reports during the call raises "Connection
        // lost!", whatever the body returned or raised.
        TALKS,
        // Connects through the facade, whose tries build the map as their caller's reads. Losing the link on the way
        // is part of the job: the call ends with its own failure, or with the camera connected and read.
        CONNECTS,
        // Restarts the camera and connects to it again, then builds the map; judged as a connect.
        RECONNECTS,
    };
    // Run a call's body and judge its end (bodies in python/guardedcall.h). A call that only makes another (a text
    // form, captureImage) leaves the guard to it.
    template <typename Body>
    decltype(auto) talk(Body&& body) const;
    template <typename Body>
    void changeConnection(CallKind kind, Body&& body);
    // The judgement of every such call, from the facade's loss count taken at its start (a connect's and a
    // reconnect's: before its map build) and what its body raised; returns only when the call succeeded.
    void endCall(CallKind kind, std::uint64_t losses, const std::exception_ptr& raised) const;
    std::uint64_t connectionLossCount() const;

    void updatePropertyMap();
    // The write paths of their own: the preset switch, and the serial rate, after which a failure leaves the camera
    // disconnected and the map rebuilt.
    void switchLensRange(const pybind11::object& value);
    void setUartBaudrate(const pybind11::object& value);
    // The id of a name in the map, copied out; raises "Property not found".
    core::PropertyId resolve(const std::string& name) const;
    const PropertyTypeData& typeDataOf(core::PropertyId id) const;
    // A failure is logged and leaves the map empty.
    void rebuildPropertyMapLogged() noexcept;
    // The map build of the model a connect's try has just connected, as part of the try: a camera gone at its
    // reads fails the try.
    std::function<void()> mapBuildOfTry() {
        return [this] { rebuildPropertyMapLogged(); };
    }
    void onConnectionLost();
    void onTransactionFinished(const core::TransactionSummary& summary);

    static std::map<std::type_index, PropertyTypeData> m_typeMap;

    // Declaration order is destruction order (reversed): map, stream, facade, plug-ins, libraries.
    std::unique_ptr<PluginLibrary> m_ebusPluginLibrary;
    std::unique_ptr<PluginLibrary> m_qdjPluginLibrary;
    std::shared_ptr<core::connection::IEbusPlugin> m_ebusPlugin;
    std::shared_ptr<core::connection::IQdjPlugin> m_qdjPlugin;
    std::shared_ptr<ThermalCoreTargetProperties> m_properties;
    std::shared_ptr<core::IStream> m_stream;
    // The data type the held stream was started with.
    std::optional<core::ImageData::Type> m_streamType;
    std::vector<std::string> m_propertyIds;
    std::map<std::string, core::PropertyId> m_propertyMap;
};

} // namespace python
