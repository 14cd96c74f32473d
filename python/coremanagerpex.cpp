// The second family's bodies of the CoreManager calls.

#include "python/coremanagerpex.h"

#include "connection/datalinkinterface.h"
#include "devices/devicepex1280.h"
#include "devices/propertiespex1280.h"
#include "devices/propertiespex1280files.h"
#include "devices/propertyidlist.h"
#include "properties/propertiestypedaccess_impl.h"
#include "properties/utils.h"
#include "python/coremanager.h"
#include "python/pixelcoordinates.h"
#include "python/propertytypes_impl.h"
#include "python/resultexit.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <stdexcept>
#include <vector>

namespace py = pybind11;

namespace python::pex {

namespace {

using L = core::PropertyIdList;

// Reads one word from the start of the STATUS range in an exclusive transaction. A failed read
// raises, so the queries below never answer from a default value.
core::StatusPex1280 readStatus(const ModelPtr& model) {
    const auto exclusive = model->createConnectionExclusiveTransactionPex1280(false);
    const auto words = resultToValue(exclusive.getConnectionExclusiveTransaction().readData<unsigned int>(
        core::connection::MemorySpacePex1280::STATUS.first, 1));
    return core::StatusPex1280(words.at(0));
}

} // namespace

void checkDeadPixelsWrite(const py::object& value) {
    using List = std::vector<core::PixelCoordinates>;
    // This family takes a list of pixel coordinates, not a DeadPixels object. castValue delivers
    // the Python-side wrappers, while the type id passed along is that of the core list.
    const auto pixels = detail::castValue<std::vector<PixelCoordinates>>(value, typeid(List));
    List converted;
    converted.reserve(pixels.size());
    for (const auto& pixel : pixels) {
        converted.push_back(pixel.getPixelCoordinates());
    }
    // Checks the whole list at once and raises on refusal. Nothing has been sent to the camera at
    // this point.
    verifyVoidResult(core::validatePexDeadPixels(converted));
}

void cleanDeadPixelsIfWritable(const ModelPtr& model, core::PropertyId id, core::CommonTrigger::Item trigger) {
    const auto exclusive = model->createConnectionExclusiveTransactionPex1280(false);
    // A map that is not writable is skipped silently. The trigger comes from the caller, which has
    // already matched it to the id and checked that the model supports it.
    if (exclusive.getPropertiesTransaction().isPropertyWritable(id)) {
        verifyVoidResult(exclusive.activateCommonTriggerAndWaitTillFinished(trigger));
    }
}

// Only two triggers have a counterpart here, each served by the model's own reset call. Others,
// such as RESET_TO_LOADER, end in the default branch and raise.
void activateResetTriggerAndReconnect(const ModelPtr& model, core::ResetTrigger::Item trigger) {
    switch (trigger) {
    case core::ResetTrigger::Item::SOFTWARE_RESET:
        verifyVoidResult(model->resetCore(core::ProgressController()));
        return;
    case core::ResetTrigger::Item::RESET_TO_FACTORY_DEFAULT:
        verifyVoidResult(model->resetToFactoryDefault(core::ProgressController()));
        return;
    default:
        verifyVoidResult(core::VoidResult::createError("Unsupported reset trigger.", ""));
    }
}

void savePersistanceGroup(const ModelPtr& model, core::PersistenceGroup::Item group) {
    const auto exclusive = model->createConnectionExclusiveTransactionPex1280(false);
    const auto& transaction = exclusive.getPropertiesTransaction();
    // An older main firmware has no group saves: its trigger register is not offered. Without a device type the
    // write is refused as before.
    if (transaction.isPropertyActiveForCurrentDevice(L::GROUP_SAVE_TRIGGER)
        && !transaction.isPropertyAllowedByVersion(L::GROUP_SAVE_TRIGGER)) {
        const auto required = transaction.getPropertyRequiredVersion(L::GROUP_SAVE_TRIGGER);
        verifyVoidResult(core::VoidResult::createError(
            "Unsupported operation.", utils::format("Persistence group saving needs main firmware {} or later.",
                                                    required.value_or(core::Version(0, 0, 0)).toString())));
    }
    // Two checks for one write: the first raises if setValue itself fails, the second if the
    // recorded result of the write is an error.
    verifyVoidResult(transaction.setValue<core::PersistenceGroup::Item>(L::GROUP_SAVE_TRIGGER, group));
    verifyVoidResult(core::VoidResult::createFromError(transaction.getLastWriteResult(L::GROUP_SAVE_TRIGGER)));
}

bool isNucActive(const ModelPtr& model) {
    return readStatus(model).isNucActive();
}

bool isCameraNotReady(const ModelPtr& model) {
    // This status type has no "not ready" query, so the busy state answers for it.
    return readStatus(model).isCameraBusy();
}

bool isAnyTriggerActive(const ModelPtr& model) {
    return readStatus(model).isAnyTriggerActive();
}

bool isCameraInMain(const ModelPtr& model) {
    // Stored once, so both comparisons look at the same read and not at two moments.
    const auto type = readStatus(model).getDeviceType();
    return type == core::DevicesPex1280::MAIN_USER || type == core::DevicesPex1280::MAIN_ADMIN;
}

bool isCameraInLoader(const ModelPtr& /*model*/) {
    // No read takes place, so this answer says nothing about whether the camera can still be
    // reached.
    return false;
}

void prepareStream(CoreManager& manager, const ModelPtr& model, core::VideoFormat::Item videoFormat) {
    // A stream already held is kept. The exclusive transaction in this block ends with it, before
    // the next one is opened below.
    if (!manager.getHeldStream()) {
        const auto exclusive = model->createConnectionExclusiveTransactionPex1280(false);
        auto stream = resultToValue(model->getOrCreateStream(exclusive.getConnectionExclusiveTransaction()));
        // Set before the manager takes the stream over. After the move on the next line the local
        // pointer is no longer to be used.
        stream->setPathToExecutableFolder(CoreManager::moduleFolder());
        manager.holdStream(std::move(stream));
    }
    const auto exclusive = model->createConnectionExclusiveTransactionPex1280(false);
    const auto& transaction = exclusive.getPropertiesTransaction();
    const auto plugin = transaction.getValue<core::Plugin::Item>(L::PLUGIN_TYPE);
    // The value may be absent, failed or not loaded, so all three are tested before getValue. In
    // those cases, and for other plugins, the requested format is not written and no error is
    // raised.
    if (plugin.has_value() && plugin->isOk() && plugin->hasValue()
        && (plugin->getValue() == core::Plugin::Item::QDJ || plugin->getValue() == core::Plugin::Item::GIGE)) {
        // Raises if the format is refused. The manager already holds the stream by then and keeps
        // it.
        verifyVoidResult(transaction.setValue(L::VIDEO_FORMAT_CURRENT, videoFormat));
    }
}

void refuseCapture() {
    // This is the line that raises. The throw after it makes sure that the function does not
    // return normally.
    verifyVoidResult(
        core::VoidResult::createError("Unsupported operation.", "PEX1280 does not support image capture."));
    throw std::logic_error("unreachable");
}

} // namespace python::pex
