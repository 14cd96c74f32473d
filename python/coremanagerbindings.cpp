// The Python class CoreManager: one table of bound rows, in their fixed order.

#include "python/bindinghelpers.h"
#include "python/coremanager.h"
#include "python/ebusdevice.h"
#include "python/image.h"
#include "python/imagedata.h"
#include "python/palette.h"
#include "python/registration.h"
#include "python/thermalcoretargetproperties.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <array>
#include <list>
#include <string>
#include <utility>

namespace py = pybind11;

namespace python {

namespace {

// One bound method: Python name, member, keyword names and the docstring's summary line.
template <typename Member, std::size_t N>
struct Row {
    // Not unique in the table: rows that repeat a name become overloads of one Python method.
    const char* name;
    // Either a pointer to a CoreManager member or a callable that takes the manager as its first
    // parameter; this type selects the asOneCall overload that wraps it.
    Member member;
    // Keyword names without self, in parameter order. pybind11 refuses at compile time a count
    // that does not match the function's parameters, except that zero names pass unchecked, so a
    // row with forgotten names still builds and its arguments can then be given by position only.
    std::array<const char*, N> arguments;
    const char* summary;
};

// Names come last here because the pack has to end the parameter list, although the struct keeps
// them before the summary. Their number becomes N: the connectUart row with "port" and "baudrate"
// yields a Row with N = 2.
template <typename Member, typename... Names>
Row<Member, sizeof...(Names)> row(const char* name, Member member, const char* summary, Names... arguments) {
    // Aggregate initialization follows the field order of Row, so reordering the fields means
    // reordering this list. With no names the inner braces make an empty array.
    return Row<Member, sizeof...(Names)>{name, member, {arguments...}, summary};
}

// Summary, "", "Parameters", "----------", then the argument names or "None".
template <std::size_t N>
std::string docstring(const char* summary, const std::array<const char*, N>& arguments) {
    // For the summary "Stop the video stream." without arguments the result is that line, an empty
    // line, "Parameters", ten dashes and "None"; for a row with "port" the last line is "port"
    // instead.
    std::string text = std::string(summary) + "\n\nParameters\n----------";
    if (N == 0) {
        text += "\nNone";
    }
    // Each entry brings its own leading newline, so the text never ends in one; with N = 0 the
    // loop adds nothing after "None".
    for (const char* argument : arguments) {
        text += std::string("\n") + argument;
    }
    return text;
}

// Each bound member is one call on the camera over all its transactions: once a transfer found the camera still busy
// after all its waits, the rest of the call sends nothing more.
template <typename R, typename... A>
auto asOneCall(R (CoreManager::*member)(A...)) {
    // The explicit return type keeps a reference result a reference: getPropertyIds returns a
    // const vector reference, which a deduced return type would copy. The manager is the first
    // parameter because pybind11 passes self there.
    return [member](CoreManager& self, A... arguments) -> R {
        // Needs a named variable: it lives until the member has returned or thrown, while an
        // unnamed temporary would be gone before the member runs. The facade pointer is
        // dereferenced unchecked, so it must be set for every bound call.
        const auto call = self.getFacade()->beginCall();
        return (self.*member)(std::forward<A>(arguments)...);
    };
}

// Const members need this overload of their own. Without it their pointers would still compile
// through the generic overload below, which hands them to pybind11 unwrapped, and beginCall would
// be skipped silently.
template <typename R, typename... A>
auto asOneCall(R (CoreManager::*member)(A...) const) {
    return [member](const CoreManager& self, A... arguments) -> R {
        // Works on a const manager because getFacade is const yet hands out a pointer to a
        // non-const facade.
        const auto call = self.getFacade()->beginCall();
        return (self.*member)(std::forward<A>(arguments)...);
    };
}

// A row's own function, such as a lambda that reads no camera.
template <typename F>
F asOneCall(F function) {
    // Member pointers match this template too, but the two overloads above are more specialized
    // and win. What arrives here is bound as it is, without beginCall, as the lambda of the
    // getPortName row is.
    return function;
}

// The index pack turns the name array into one py::arg per entry; for a row without names it
// expands to nothing and def receives only the docstring.
template <typename Member, std::size_t N, std::size_t... I>
void bindRow(py::class_<CoreManager>& binding, const Row<Member, N>& each, std::index_sequence<I...>) {
    // The class keeps the text for the life of the process.
    static std::list<std::string> texts;
    // A list never relocates its elements, so pointers taken from earlier texts stay valid as more
    // are added. The list is static per template instantiation: rows with the same member type and
    // name count, such as isNucActive and isCameraNotReady, share one.
    texts.push_back(docstring(each.summary, each.arguments));
    // When the class already has a method of this name, def chains the new function behind it as a
    // further overload instead of replacing it.
    binding.def(each.name, asOneCall(each.member), texts.back().c_str(), py::arg(each.arguments[I])...);
}

// The comma fold runs left to right, so rows are bound exactly in table order, which is also the
// order in which overloads of one name are tried.
template <typename... Rows>
void bindRows(py::class_<CoreManager>& binding, const Rows&... rows) {
    (bindRow(binding, rows, std::make_index_sequence<std::tuple_size_v<decltype(rows.arguments)>>()), ...);
}

} // namespace

void CoreManager::registerCoreManager(const py::module_& module) {
    // The lambda holds the module by reference, so it has to run before this function returns.
    genericRegisterType<CoreManager>(module, "CoreManager", [&module]() {
        py::class_<CoreManager> binding(module, "CoreManager");
        // Bound directly rather than through asOneCall, since no facade exists until the
        // constructor has run.
        binding.def(py::init<>());
        using M = CoreManager;
        // Overloads are told apart by argument count, then by type: connectUart with one argument
        // takes the port form, with two the Baudrate item form and then the text form;
        // colorizeImageDataToArgb uses the alpha form only when given three arguments. Names and
        // keywords are what scripts type, case included, so changing one breaks callers even if
        // the C++ member stays.
        bindRows(
            binding,
            row("connectUartAuto", &M::connectUartAuto, "Automatically connect to the first available UART port."),
            row("connectUart", &M::connectUartPort, "Connect to a UART device using a port.", "port"),
            row("connectUart", &M::connectUart, "Connect to a UART device using a port and baudrate.", "port",
                "baudrate"),
            row("connectUart", &M::connectUartString, "Connect to a UART device using a port and baudrate.", "port",
                "baudrate"),
            row("findGigeDevices", &M::findEbusDevices, "Find all GigE Vision devices on the network."),
            row("connectGigeWithID", &M::connectEbusWithID, "Connect to a GigE Vision device by ID.", "connectionID"),
            row("connectGigeWithDevice", &M::connectEbusWithDevice, "Connect to a GigE Vision device by object.",
                "gigeDevice"),
            row("disconnect", &M::disconnect, "Disconnect from the current device."),
            row("resetCore", &M::resetCore, "Perform a soft reset of the core system."),
            row("resetToFactoryDefault", &M::resetToFactoryDefault, "Reset the device to factory settings."),
            row("savePersistanceGroup", &M::savePersistanceGroup, "Save a persistence group on the connected device.",
                "group"),
            // The system names the port; a name that is not UTF-8 reaches Python with U+FFFD for each bad sequence.
            row(
                "getPortName", [](const M& self) { return binding::decodedText(self.getPortName()); },
                "Returns the portname of the currently connected UART port or an empty string."),
            row("activateCommonTrigger", &M::activateCommonTrigger, "Activate a predefined common trigger.",
                "trigger"),
            row("activateCommonTrigger", &M::activateCommonTriggerString, "Activate a predefined common trigger.",
                "trigger"),
            row("supportsCommonTrigger", &M::supportsCommonTrigger,
                "Check whether the active target supports a predefined common trigger.", "trigger"),
            row("supportsCommonTrigger", &M::supportsCommonTriggerString,
                "Check whether the active target supports a predefined common trigger.", "trigger"),
            row("activateResetTriggerAndReconnect", &M::activateResetTriggerAndReconnect,
                "Reset and reconnect after activating a trigger.", "trigger"),
            row("activateResetTriggerAndReconnect", &M::activateResetTriggerAndReconnectString,
                "Reset and reconnect after activating a trigger.", "trigger"),
            row("supportsResetTrigger", &M::supportsResetTrigger,
                "Check whether the active target supports a predefined reset trigger.", "trigger"),
            row("supportsResetTrigger", &M::supportsResetTriggerString,
                "Check whether the active target supports a predefined reset trigger.", "trigger"),
            row("runNucOffsetUpdate", &M::runNucOffsetUpdate, "Run a NUC offset calibration."),
            row("captureImage", &M::captureImage, "Capture a single image frame."),
            row("captureImages", &M::captureImages, "Capture multiple images in sequence.", "count"),
            row("startStream", &M::startStream, "Start video streaming with the specified format.", "videoFormat"),
            row("getImageDataFromStream", &M::getImageDataFromStream, "Get image data from the video stream."),
            row("colorizeImageDataToArgb", &M::colorizeImageDataToArgbWithAlpha,
                "Colorize image data to ARGB format with alpha transparency.", "palette", "imageData", "alpha"),
            row("colorizeImageDataToBgra", &M::colorizeImageDataToBgraWithAlpha,
                "Colorize image data to BGRA format with alpha transparency.", "palette", "imageData", "alpha"),
            row("colorizeImageDataToArgb", &M::colorizeImageDataToArgb, "Colorize image data to ARGB format.",
                "palette", "imageData"),
            row("colorizeImageDataToBgra", &M::colorizeImageDataToBgra, "Colorize image data to BGRA format.",
                "palette", "imageData"),
            row("convertYuyvToBgra", &M::convertYuyvToBgra, "Convert YUYV image data to BGRA format.", "imageData"),
            row("convertYuyvToArgb", &M::convertYuyvToArgb, "Convert YUYV image data to ARGB format.", "imageData"),
            row("stopStream", &M::stopStream, "Stop the video stream."),
            row("isValidVideoFormat", &M::isValidVideoFormat,
                "Check if the video format is valid for a given firmware type.", "videoformat", "firmwareType"),
            row("isNucActive", &M::isNucActive, "Returns if NUC is currently being performed."),
            row("isCameraNotReady", &M::isCameraNotReady, "Returns if camera is not ready to perform an operation."),
            row("isCameraInMain", &M::isCameraInMain, "Returns whether the camera is in main."),
            row("isCameraInLoader", &M::isCameraInLoader, "Returns whether the camera is in loader."),
            row("isAnyTriggerActive", &M::isAnyTriggerActive, "Returns if camera is currently performing a trigger."),
            row("getPropertyIds", &M::getPropertyIds, "Retrieve a list of available property IDs."),
            row("hasProperty", &M::hasProperty, "Check if a given property is readable or writable.", "property"),
            row("getPropertyDescription", &M::getPropertyDescription, "Get a description of the specified property.",
                "property"),
            row("getMinAndMaxValidValues", &M::getMinAndMaxValidValues,
                "Get the minimum and maximum valid values of an arithmetic property.", "property"),
            row("getPropertyMinimumSupportedVersion", &M::getPropertyMinimumSupportedVersion,
                "Get the minimum main firmware version supporting a property.", "property"),
            row("isPropertyReadable", &M::isPropertyReadable, "Check if the property is readable.", "property"),
            row("isPropertyWritable", &M::isPropertyWritable, "Check if the property is writable.", "property"),
            row("getPropertyValue", &M::getPropertyValue, "Get the value of a given property.", "property"),
            row("setPropertyValue", &M::setPropertyValue, "Set the value of a given property.", "property", "value"),
            row("setPropertyValueAndConfirm", &M::setPropertyValueAndConfirm,
                "Set the value of a given property and confirm the write.", "property", "value"),
            row("updateFirmware", &M::updateFirmware, "Update the device firmware using a given file path.",
                "firmwarePath"));
    });
}

} // namespace python
