// The CoreManager object: plug-in libraries, facade, property-name map and the facade's two slots.

#define BOOST_DLL_USE_STD_FS

#include "python/coremanager.h"

#include "connection/datalinkinterface.h"
#include "connection/plugininterfaces.h"
#include "properties/logging.h"
#include "properties/transactionsummary.h"
#include "python/modelvisit.h"
#include "python/propertynamemap.h"
#include "python/resultexit.h"
#include "python/thermalcoretargetproperties.h"

#include <boost/dll/shared_library.hpp>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <typeindex>

namespace python {

// Keeps the library loaded: shared_library unloads in its destructor, so this object must outlive
// the plugin and whatever else runs code from the library.
class PluginLibrary {
public:
    // default_mode adds no prefix or suffix, so the path must already be the complete file name.
    explicit PluginLibrary(const std::filesystem::path& path) : library(path, boost::dll::load_mode::default_mode) {}

    boost::dll::shared_library library;
};

namespace {

// The canonical folder of the shared object this code was linked into.
std::filesystem::path ownFolder() {
    Dl_info info{};
    // Looks up the loaded file that contains the address of this very function. dladdr reports
    // failure with 0, unlike most calls of its kind.
    if (dladdr(reinterpret_cast<const void*>(&ownFolder), &info) == 0 || info.dli_fname == nullptr) {
        throw std::runtime_error("the module's own file is unknown");
    }
    // With a null buffer realpath allocates the result with malloc, so it has to go back through
    // free. The path below copies the text before that happens.
    char* resolved = realpath(info.dli_fname, nullptr);
    if (resolved == nullptr) {
        throw std::runtime_error(std::string("the module's own file cannot be resolved: ") + info.dli_fname);
    }
    const std::filesystem::path file(resolved);
    std::free(resolved);
    return file.parent_path();
}

// The library of that name next to the module, by its absolute path: no search, no decoration.
std::unique_ptr<PluginLibrary> loadPluginLibrary(const std::string& name) {
#ifdef __APPLE__
    const std::string suffix = ".dylib";
#else
    const std::string suffix = ".so";
#endif
    // For example, "EbusPlugin" becomes libEbusPlugin.so, or libEbusPlugin.dylib on macOS, in the
    // module's folder.
    const auto path = ownFolder() / ("lib" + name + suffix);
    if (!std::filesystem::is_regular_file(path)) {
        throw std::runtime_error(path.string() + ": no such file");
    }
    return std::make_unique<PluginLibrary>(path);
}

// A plugin that cannot be loaded is not fatal: the failure is logged, the pointer stays null and
// the manager works without it.
template <typename Plugin, typename Create>
void loadPlugin(const std::string& name, std::unique_ptr<PluginLibrary>& library, std::shared_ptr<Plugin>& plugin) {
    try {
        auto loaded = loadPluginLibrary(name);
        auto& create = loaded->library.get<Create>(core::connection::PLUGIN_CREATE_FUNCTION);
        // Handed over before create runs. If create throws, the library stays loaded, so the
        // exception can still be read in the handler. The create reference points into the
        // library, not into the moved object, and stays valid.
        library = std::move(loaded);
        plugin = create(logging::channelFilters);
    } catch (const std::exception& error) {
        ZAST_LOG(logging::CORE_PROPERTIES, logging::severityLevel::FATAL, "Failed to load {}: {}", name, error.what());
    }
}

} // namespace

std::string CoreManager::moduleFolder() {
    return ownFolder().string();
}

// Runs during unwinding too, so it may not throw. rebuildPropertyMapLogged is noexcept and logs
// its failures.
CoreManager::PropertyMapRebuild::~PropertyMapRebuild() {
    if (m_armed) {
        m_manager.rebuildPropertyMapLogged();
    }
}

CoreManager::CoreManager() {
    // Comes first because loadPlugin reports its failures through the log.
    logging::initLogging(nullptr);
    loadPlugin<core::connection::IEbusPlugin, core::connection::EbusPluginCreateFunction>(
        "EbusPlugin", m_ebusPluginLibrary, m_ebusPlugin);
    loadPlugin<core::connection::IQdjPlugin, core::connection::QdjPluginCreateFunction>(
        "QdjPlugin", m_qdjPluginLibrary, m_qdjPlugin);
    // The facade gets raw pointers, null for a plugin that failed to load. The shared pointers in
    // this object must therefore outlive it.
    m_properties = ThermalCoreTargetProperties::createInstance(0, std::make_shared<PythonGuiThreadIndicator>(),
                                                               m_ebusPlugin.get(), m_qdjPlugin.get());
    updatePropertyMap();
    // Connected after the first map build, so neither slot runs during it. Both capture this, so
    // the manager must stay at its address while they are connected.
    m_properties->connectionLostSignal.connect([this] { onConnectionLost(); });
    m_properties->transactionFinishedSignal.connect(
        [this](const core::TransactionSummary& summary) { onTransactionFinished(summary); });
}

// Defined here, where PluginLibrary is complete: destroying a unique_ptr needs the full type.
CoreManager::~CoreManager() = default;

void CoreManager::updatePropertyMap() {
    // Cleared before the build, so a build that raises leaves no names of the former model behind.
    m_propertyIds.clear();
    m_propertyMap.clear();
    std::set<std::type_index> registered;
    for (const auto& [type, data] : m_typeMap) {
        registered.insert(type);
    }
    // The names are in before the transaction ends: a loss its reads found is reported at that end, and the
    // connection-lost slot then rebuilds them for the disconnected model.
    const auto transaction = m_properties->createPropertiesTransaction();
    auto names = resultToValue(buildPropertyNameMap(transaction, registered));
    m_propertyIds = std::move(names.ids);
    m_propertyMap = std::move(names.map);
}

std::uint64_t CoreManager::connectionLossCount() const {
    return m_properties->getConnectionLossCount();
}

void CoreManager::endCall(CallKind kind, std::uint64_t losses, const std::exception_ptr& raised) const {
    // A changed count marks a loss during the call, even if the camera is connected again by now.
    const bool lost = m_properties->getConnectionLossCount() != losses;
    // A connect or reconnect that failed keeps its own failure; one that returned must leave the camera there.
    const bool gone = kind == CallKind::TALKS ? lost : !raised && (lost || !m_properties->isConnected());
    if (gone) {
        verifyVoidResult(core::VoidResult::createError("Connection lost!", "connection lost during the call"));
    }
    if (raised) {
        std::rethrow_exception(raised);
    }
}

// Used from a destructor and a slot, so a failure is logged and both containers are emptied. Names
// then resolve to "not found" instead of to outdated ids.
void CoreManager::rebuildPropertyMapLogged() noexcept {
    try {
        updatePropertyMap();
    } catch (const std::exception& error) {
        m_propertyIds.clear();
        m_propertyMap.clear();
        ZAST_LOG(logging::CORE_PROPERTIES, logging::severityLevel::CRITICAL, "property map rebuild failed: {}",
                 error.what());
    }
}

void CoreManager::stopHeldStream() {
    // Does not raise, unlike stopStream, because it runs inside signal slots. A stream that fails
    // to stop stays held with its type.
    if (m_stream && m_stream->stopStream().isOk()) {
        m_stream.reset();
        m_streamType.reset();
    }
}

void CoreManager::onConnectionLost() {
    // The stream stops first, then the facade disconnects, and last the names are rebuilt, so that
    // they describe the disconnected model.
    stopHeldStream();
    m_properties->disconnectCore();
    rebuildPropertyMapLogged();
}

void CoreManager::onTransactionFinished(const core::TransactionSummary& summary) {
    // Transactions that only changed values pass here without touching the stream.
    if (summary.getTransactionChanges().connectionChanged()) {
        stopHeldStream();
    }
}

} // namespace python
