// CoreManager's firmware update from a file.

#include "python/coremanager.h"

#include "devices/devicekorcommon.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640v2.h"
#include "devices/propertiespex1280.h"
#include "devices/propertyidlist.h"
#include "firmware/firmwareupdate.h"
#include "properties/progress.h"
#include "python/guardedcall.h"
#include "python/resultexit.h"
#include "python/modelvisit.h"
#include "python/thermalcoretargetproperties.h"

#include <optional>
#include <stdexcept>
#include <variant>

namespace python {

namespace {

using L = core::PropertyIdList;
using Transaction = core::Properties::PropertiesTransaction;

// A failed value raises its general message, a value never loaded "Data not ready!".
template <typename T>
T readValue(const Transaction& transaction, core::PropertyId id) {
    return loadedValue(transaction.getValue<T>(id));
}

struct CoreVersions {
    core::Version loader{0, 0, 0};
    core::Version main{0, 0, 0};
    core::Plugin::Item plugin = core::Plugin::Item::ONVIF;
};

} // namespace

void CoreManager::updateFirmware(const std::string& firmwarePath) {
    const FirmwareUpdate update = resultToValue(m_properties->readFirmwareFromFile(firmwarePath));
    changeConnection(CallKind::RECONNECTS, [&] {
        // The camera is read as by any other call before the update restarts it.
        const CoreVersions camera = talk([&] {
            return visitModel(
                *m_properties,
                [](const auto& model) {
                    // Read through the transaction: a value not loaded yet comes from the camera.
                    const Transaction transaction = model->createPropertiesTransaction();
                    CoreVersions versions;
                    versions.plugin = readValue<core::Plugin::Item>(transaction, L::PLUGIN_TYPE);
                    versions.main = readValue<core::Version>(transaction, L::MAIN_FIRMWARE_VERSION);
                    if (transaction.isPropertyEnabled(L::LOADER_FIRMWARE_VERSION)
                        && transaction.isPropertyReadable(L::LOADER_FIRMWARE_VERSION)) {
                        versions.loader = readValue<core::Version>(transaction, L::LOADER_FIRMWARE_VERSION);
                    }
                    return versions;
                },
                SAME_BODY);
        });
        verifyVoidResult(update.validateForCore(camera.loader, camera.main, camera.plugin));
        verifyVoidResult(m_properties->updateFirmware(update, core::ProgressController()));
    });
}

} // namespace python
