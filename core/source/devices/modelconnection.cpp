/*
 * Supplies what the camera models share while a connection is made, lost or restored. A connect
 * that loses its camera fails with one of two constant infos, and the predicates recognise the
 * loss by that info's type, so unableToReconnect can pass the same kind on. The USB descriptor
 * properties are added to a model for a link, held to the plug-in type by a status constraint, and
 * taken out again by id. Waits go through ModelWaits, which falls back to the real thread sleep
 * and steady clock.
 */
#include "devices/modelconnection.h"

#include "connection/resultdeviceinfo.h"
#include "devices/devicekorcommonproperties.h"
#include "devices/propertyidlist.h"
#include "properties/utils.h"
#include "connection/usbstringdescriptorreader.h"
#include "properties/valueadapterusbstringdescriptor.h"

#include <thread>

namespace core {

using L = PropertyIdList;
using Status = PropertyAdapterBase::Status;

// Built on the first call and kept for the rest of the program, so callers may hold the reference.
const std::vector<PropertyId>& getDynamicPropertyAdapters() {
    static const std::vector<PropertyId> ids{L::USB_PLUGIN_FIRMWARE_VERSION, L::USB_PLUGIN_SERIAL_NUMBER};
    return ids;
}

// The sleeper and the clock are replaced separately: with only a sleeper set, now() still follows
// the real steady clock and does not advance by the durations passed here.
void ModelWaits::sleep(const std::chrono::nanoseconds& duration) const {
    if (m_sleeper) {
        m_sleeper(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

std::chrono::steady_clock::time_point ModelWaits::now() const {
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

const connection::Stats& ConnectionInfoTransactionBase::getConnectionStats() {
    // Later calls return this same copy, so figures read one after another in a transaction agree
    // even if the link has gone on counting. The reference is valid as long as this object.
    if (!m_stats) {
        m_stats = m_status->getStatsCopy();
    }
    return *m_stats;
}

namespace modelconnection {

namespace {

constexpr const char* CAMERA_LOST_DETAIL = "camera lost while connecting";

} // namespace

VoidResult cameraLostWhileConnecting(bool linkHungUp) {
    // Both infos are constants of static lifetime, so their addresses stay valid however long the
    // result is kept.
    return VoidResult::createError("Connection lost!", CAMERA_LOST_DETAIL,
                                   linkHungUp ? &INFO_CAMERA_LOST_LINK_GONE : &INFO_CAMERA_LOST_SILENT);
}

const CameraLostInfo* cameraLostInfo(const VoidResult& result) {
    // The cast also gives null when the failure carries no specific info or one of another type.
    // The type decides here, not the code, which a plain missing connection shares.
    return result.isOk() ? nullptr : dynamic_cast<const CameraLostInfo*>(result.getSpecificInfo());
}

bool isCameraLostWhileConnecting(const VoidResult& result) {
    return cameraLostInfo(result) != nullptr;
}

bool isCameraBusy(const VoidResult& result) {
    return !result.isOk() && connection::isDeviceBusy(result.getSpecificInfo());
}

// Any other failure, such as a rate at which nothing answers, leaves the remaining rates worth
// trying.
bool endsRateTries(const VoidResult& result) {
    return isCameraLostWhileConnecting(result) || isCameraBusy(result);
}

VoidResult unableToReconnect(const VoidResult& lastConnect) {
    // Handing on the info of the last connect lets cameraLostInfo find the loss in the reconnect's
    // failure too, including whether the link hung up.
    if (const auto* lost = cameraLostInfo(lastConnect)) {
        return VoidResult::createError("Unable to reconnect!", CAMERA_LOST_DETAIL, lost);
    }
    return VoidResult::createError("Unable to reconnect!", "", nullptr);
}

bool isStatusOutOfReach(const Properties::PropertiesTransaction& transaction) {
    // A lost link settles the answer before the result of the read is looked at.
    if (transaction.isConnectionLost()) {
        return true;
    }
    const auto read = transaction.getPropertyValidationResult(L::STATUS);
    if (read.isOk()) {
        return false;
    }
    // Only these three codes mean that no answer arrived; a failure with another code, such as
    // busy, came from a camera that was reached.
    const auto code = connection::getDeviceInfoCode(read.getSpecificInfo());
    return code == connection::INFO_NO_CONNECTION.code || code == connection::INFO_NO_RESPONSE.code
        || code == connection::INFO_TRANSMISSION_FAILED.code;
}

Status usbPluginStatus(const PropertyValues::Transaction& transaction) {
    // The value may be absent or hold a failed read; both give INACTIVE, just as another plug-in
    // does, so getValue() is reached only on an ok result.
    const auto plugin = transaction.getValue<Plugin::Item>(L::PLUGIN_TYPE);
    return plugin && plugin->isOk() && plugin->getValue() == Plugin::Item::USB ? Status::READ_ONLY : Status::INACTIVE;
}

void addPropertyConstraints(Properties& model, PropertyId source,
                            const PropertyAdapterBase::ConstraintFunction& constraint,
                            std::initializer_list<PropertyId> const& targets) {
    const auto& adapters = model.getPropertyAdapters();
    // Looked up before the loop, so a missing source throws before any target is changed. A
    // missing target throws midway, and the targets before it keep their new constraint.
    const auto sourceAdapter = adapters.at(source);
    for (const auto target : targets) {
        adapters.at(target)->setStatusConstraintByValuesFunction(constraint, {sourceAdapter},
                                                                 model.getPropertyValues());
    }
}

void addDynamicUsbAdapters(Properties& model, const PropertyAdapterBase::StatusFunction& statusFunction,
                           std::uint16_t vendorId, std::uint16_t productId,
                           const std::shared_ptr<connection::IDataLinkInterface>& link,
                           const std::shared_ptr<UsbBackend>& backend) {
    // These ids must stay the same as those of getDynamicPropertyAdapters(), because
    // removeDynamicUsbAdapters goes by that list; an id added only here would outlive its link.
    const std::pair<PropertyId, unsigned char> descriptors[] = {{L::USB_PLUGIN_FIRMWARE_VERSION, 5},
                                                                {L::USB_PLUGIN_SERIAL_NUMBER, 3}};
    for (const auto& [id, index] : descriptors) {
        auto value = std::make_shared<PropertyValue<std::string>>(id, nullptr);
        const Properties::AdapterTaskCreator taskCreator(model.getSelfReference());
        // With a backend the descriptor is read through it and the link, and the vendor and
        // product ids are not used; without one they are passed on with the index.
        auto adapter =
            backend ? std::make_shared<ValueAdapterUsbStringDescriptor>(
                          id, statusFunction, taskCreator,
                          std::make_unique<ValueAdapterUsbStringDescriptorImplUnix>(index, link, backend))
                    : std::make_shared<ValueAdapterUsbStringDescriptor>(id, statusFunction, taskCreator, vendorId,
                                                                        productId, index, link);
        model.addValueAdapter(value, adapter);
    }
    // Must follow the loop, since the constraint looks both adapters up in the model. PLUGIN_TYPE
    // needs its adapter there already.
    addPropertyConstraints(model, L::PLUGIN_TYPE, usbPluginStatus,
                           {L::USB_PLUGIN_FIRMWARE_VERSION, L::USB_PLUGIN_SERIAL_NUMBER});
}

void removeDynamicUsbAdapters(Properties& model) {
    for (const auto id : getDynamicPropertyAdapters()) {
        // The check lets this run on a model that never got the pair or has already lost it.
        if (model.getPropertyAdapters().contains(id)) {
            model.removeValueAdapter(id);
        }
    }
}

RankedValidationResult validatePluginVideoFormat(VideoFormatCheck isValidVideoFormat,
                                                 const OptionalResult<Plugin::Item>& plugin,
                                                 const OptionalResult<VideoFormat::Item>& videoFormat) {
    // Both absences are tested before either error, so a failed video format with a plug-in not
    // yet loaded counts as not ready rather than invalid. The model's check is called only with
    // two ok values.
    if (!videoFormat) {
        return RankedValidationResult::createDataForValidationNotReady("unknown video format");
    }
    if (!plugin) {
        return RankedValidationResult::createDataForValidationNotReady("unknown firmware type");
    }
    if (!videoFormat->isOk()) {
        return RankedValidationResult::createError("Invalid video format!", "");
    }
    if (!plugin->isOk()) {
        return RankedValidationResult::createError("Invalid firmware type!", "");
    }
    if (isValidVideoFormat(plugin->getValue(), videoFormat->getValue())) {
        return RankedValidationResult::createOk();
    }
    return RankedValidationResult::createError(
        "Invalid video format!",
        utils::format("video format: {} firmware type: {}", static_cast<int>(videoFormat->getValue()),
                      static_cast<int>(plugin->getValue())));
}

} // namespace modelconnection
} // namespace core
