// A stand-in for one plug-in library (ZAST_FAKE_EBUS or ZAST_FAKE_QDJ): its "create" entry, its object and its
// unloading append a line each to the file named by ZAST_FAKE_PLUGIN_LOG.

#include "connection/plugininterfaces.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

#ifdef ZAST_FAKE_EBUS
constexpr const char* NAME = "EbusPlugin";
#else
constexpr const char* NAME = "QdjPlugin";
#endif

void record(const std::string& event) {
    if (const char* log = std::getenv("ZAST_FAKE_PLUGIN_LOG")) {
        std::ofstream(log, std::ios::app) << event << " " << NAME << "\n";
    }
}

// This library's own file.
std::string ownPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&ownPath), &info) == 0 || info.dli_fname == nullptr) {
        return "?";
    }
    return info.dli_fname;
}

struct UnloadRecorder {
    ~UnloadRecorder() { record("unload"); }
} unloadRecorder;

core::ValueResult<std::shared_ptr<core::connection::IDataLinkInterface>> notConnectable() {
    return core::ValueResult<std::shared_ptr<core::connection::IDataLinkInterface>>::createError(
        "Fake plug-in has no devices to connect");
}

#ifdef ZAST_FAKE_EBUS
class FakeEbusPlugin : public core::connection::IEbusPlugin {
public:
    ~FakeEbusPlugin() override { record("destroy"); }

    // One device offered to the user, one not.
    std::vector<core::connection::EbusDevice> findDevices() override {
        core::connection::EbusDevice listed("fake-listed");
        listed.listed = true;
        listed.serialNumber = "FAKE-1";
        core::connection::EbusDevice hidden("fake-hidden");
        hidden.serialNumber = "FAKE-2";
        return {listed, hidden};
    }
    core::ValueResult<std::shared_ptr<core::connection::IDataLinkInterface>> connect(
        const core::connection::EbusDevice&, core::Baudrate::Item, std::uint32_t, core::Size, unsigned) override {
        return notConnectable();
    }
};
using Created = core::connection::IEbusPlugin;
using Fake = FakeEbusPlugin;
#else
class FakeQdjPlugin : public core::connection::IQdjPlugin {
public:
    ~FakeQdjPlugin() override { record("destroy"); }

    core::ValueResult<std::shared_ptr<core::connection::IDataLinkInterface>> connect(
        const core::connection::QdjDevice&, core::Size, unsigned) override {
        return notConnectable();
    }
};
using Created = core::connection::IQdjPlugin;
using Fake = FakeQdjPlugin;
#endif

} // namespace

extern "C" __attribute__((visibility("default"))) std::shared_ptr<Created> create(logging::ChannelFilters* filters) {
    record(std::string("create filters=") + (filters != nullptr ? "set" : "null") + " from=" + ownPath() + ":");
    return std::make_shared<Fake>();
}
