// A stand-in for one plug-in library (ZAST_FAKE_EBUS or ZAST_FAKE_QDJ): its "create" entry, its object and its
// unloading append a line each to the file named by ZAST_FAKE_PLUGIN_LOG.

#include "connection/plugininterfaces.h"

#ifdef ZAST_FAKE_EBUS
#include "connection/datalinkuart.h"
#include "support/fakeplugins.h"
#endif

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


#ifdef ZAST_FAKE_EBUS
// A stream whose calls go to the log; its frames are 640 x 480 of the started type, byte i being i % 251.
class FakeStream : public core::IStream {
public:
    ~FakeStream() override { record("destroy stream of"); }
    core::VoidResult startStream(core::ImageData::Type type) override {
        record("startStream " + std::to_string(static_cast<int>(type)) + " of");
        m_type = type;
        m_running = true;
        return core::VoidResult::createOk();
    }
    core::VoidResult stopStream() override {
        record("stopStream of");
        m_running = false;
        return core::VoidResult::createOk();
    }
    void setPathToExecutableFolder(const std::string& path) override { record("folder " + path + " of"); }
    bool isRunning() const override { return m_running; }
    core::VoidResult readImageData(core::ImageData& imageData) override {
        const std::size_t size = m_type == core::ImageData::Type::POST_IGC ? 640 * 480 : 640 * 480 * 2;
        imageData.type = m_type;
        imageData.data.resize(size);
        for (std::size_t i = 0; i < size; ++i) {
            imageData.data[i] = static_cast<unsigned char>(i % 251);
        }
        return core::VoidResult::createOk();
    }
    core::Size getInputStreamSize() const override { return core::Size{640, 480}; }

private:
    core::ImageData::Type m_type = core::ImageData::Type::PRE_IGC;
    bool m_running = false;
};

// The serial link behind a GigE plug-in: not serial to the model, and the source of the fake stream.
class FakeGigeLink : public testsupport::ForwardingDataLink, public core::IStreamSource {
public:
    using ForwardingDataLink::ForwardingDataLink;

    core::ValueResult<std::shared_ptr<core::IStream>> getOrCreateStream() override {
        if (!m_stream) {
            m_stream = std::make_shared<FakeStream>();
        }
        return core::ValueResult<std::shared_ptr<core::IStream>>(std::shared_ptr<core::IStream>(m_stream));
    }
    core::ValueResult<std::shared_ptr<core::IStream>> getStream() override { return getOrCreateStream(); }

private:
    std::shared_ptr<FakeStream> m_stream;
};

class FakeEbusPlugin : public core::connection::IEbusPlugin {
public:
    ~FakeEbusPlugin() override { record("destroy"); }

    // One device offered to the user, one not.
    std::vector<core::connection::EbusDevice> findDevices() override {
        // The listed device's connection id is the pseudo-terminal named by ZAST_FAKE_GIGE_PORT, if set.
        const char* port = std::getenv("ZAST_FAKE_GIGE_PORT");
        core::connection::EbusDevice listed(port != nullptr ? port : "fake-listed");
        listed.listed = true;
        listed.serialNumber = "FAKE-1";
        core::connection::EbusDevice hidden("fake-hidden");
        hidden.serialNumber = "FAKE-2";
        return {listed, hidden};
    }
    // Opens the pseudo-terminal named by the connection id; the record's serial number goes to the log.
    core::ValueResult<std::shared_ptr<core::connection::IDataLinkInterface>> connect(
        const core::connection::EbusDevice& device, core::Baudrate::Item, std::uint32_t, core::Size streamSize,
        unsigned frameRate) override {
        record("connect " + device.connectionID + " serial=" + device.serialNumber + " for");
        core::connection::SerialPortInfo port;
        port.systemLocation = device.connectionID;
        port.portName = device.connectionID;
        const auto link = core::connection::DataLinkUart::createConnection(port, core::Baudrate::Item::B_921600,
                                                                           streamSize, frameRate);
        if (!link.isOk()) {
            return core::ValueResult<std::shared_ptr<core::connection::IDataLinkInterface>>::createError(
                link.getGeneralErrorMessage(), link.getDetailErrorMessage());
        }
        return core::ValueResult<std::shared_ptr<core::connection::IDataLinkInterface>>(
            std::make_shared<FakeGigeLink>(link.getValue()));
    }
};
using Created = core::connection::IEbusPlugin;
using Fake = FakeEbusPlugin;
#else
core::ValueResult<std::shared_ptr<core::connection::IDataLinkInterface>> notConnectable() {
    return core::ValueResult<std::shared_ptr<core::connection::IDataLinkInterface>>::createError(
        "Fake plug-in has no devices to connect");
}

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
