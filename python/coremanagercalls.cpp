// CoreManager calls by property name, the serial connects, disconnect and the status queries.

#include "python/coremanager.h"

#include "connection/datalinkinterface.h"
#include "connection/plugininterfaces.h"
#include "python/coremanagerpex.h"
#include "python/deadpixels.h"
#include "python/guardedcall.h"
#include "python/ebusdevice.h"
#include "devices/deadpixels.h"
#include "devices/devicekorcommon.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640v2.h"
#include "devices/propertiespex1280.h"
#include "devices/propertyidlist.h"
#include "properties/logging.h"
#include "properties/propertyadaptervalue.h"
#include "properties/propertiestypedaccess_impl.h"
#include "properties/utils.h"
#include "python/propertytypes_impl.h"
#include "python/pythonutils.h"
#include "python/resultexit.h"
#include "python/modelvisit.h"
#include "python/thermalcoretargetproperties.h"

#include <pybind11/pybind11.h>

#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

namespace py = pybind11;

namespace python {

namespace {

using L = core::PropertyIdList;
using Transaction = core::Properties::PropertiesTransaction;

// Raises through verifyVoidResult, so a failure found here leaves by the same route as a failed
// result from the core. The throw behind it keeps the [[noreturn]] promise: coming back from such
// a function would be undefined behaviour.
[[noreturn]] void fail(const std::string& general, const std::string& detail) {
    verifyVoidResult(core::VoidResult::createError(general, detail));
    throw std::logic_error("unreachable");
}

// The member forms take what the text forms take: an item with a row in the table.
template <typename E>
void checkNamedItem(typename E::Item item) {
    // An enum object can carry a number that belongs to no item. The callers run this check first,
    // so such a number raises before a stream is stopped or a transaction is opened.
    if (E::ALL_ITEMS.count(item) == 0) {
        throw std::runtime_error("Invalid enum value!");
    }
}

// The word at 0x0C, decoded with the model's own status type.
template <typename Model>
typename KorModelTraits<Model>::Status readDeviceStatus(const std::shared_ptr<Model>& model) {
    // The connection transaction used for the read belongs to this exclusive transaction, so the
    // local must live until the word has been read.
    const auto exclusive = model->createConnectionExclusiveTransactionKor640(false);
    const auto words = resultToValue(exclusive.getConnectionExclusiveTransaction().template readData<unsigned int>(
        Model::STATUS_WORD_RANGE.first, 1));
    // A failed read has already raised in resultToValue. One word was asked for, and at(0) raises
    // instead of reading past the end should the answer be empty.
    return typename KorModelTraits<Model>::Status(words.at(0));
}

} // namespace

// Raises for an unknown name, where the isProperty... queries answer false. The id is returned by
// value, so callers keep a usable one even when a lost connection clears and refills m_propertyMap
// in the middle of their call.
core::PropertyId CoreManager::resolve(const std::string& name) const {
    const auto found = m_propertyMap.find(name);
    if (found == m_propertyMap.end()) {
        fail("Property not found", utils::format("property id '{}' not found", name));
    }
    return found->second;
}

// The transaction serves the type lookup and ends on return, while the reference points into
// m_typeMap and stays usable. setPropertyValueAndConfirm relies on this to have the record before
// it opens its exclusive transaction. A type without a record raises std::out_of_range from at().
const CoreManager::PropertyTypeData& CoreManager::typeDataOf(core::PropertyId id) const {
    const auto transaction = m_properties->createPropertiesTransaction();
    return m_typeMap.at(std::type_index(transaction.getPropertyTypeInfo(id)));
}

// --- Queries

bool CoreManager::hasProperty(const std::string& name) const {
    // A known name whose property is not enabled gives false as well, so this answers for the
    // present state and not just for the spelling of the name.
    return isPropertyEnabled(name);
}

// Their status functions may read the camera.
bool CoreManager::isPropertyEnabled(const std::string& name) const {
    // An unknown name is an answer here, not an error, and is settled without opening a
    // transaction.
    const auto found = m_propertyMap.find(name);
    if (found == m_propertyMap.end()) {
        return false;
    }
    // Copied out of the map before the camera is asked: a connection lost meanwhile makes
    // onConnectionLost clear the map, which would leave the iterator dangling.
    const core::PropertyId id = found->second;
    return talk([&] { return m_properties->createPropertiesTransaction().isPropertyEnabled(id); });
}

// Gives false for an unknown name, although getPropertyValue raises for the same name. The answer
// holds for the moment of the call, so getPropertyValue asks again for itself.
bool CoreManager::isPropertyReadable(const std::string& name) const {
    const auto found = m_propertyMap.find(name);
    if (found == m_propertyMap.end()) {
        return false;
    }
    const core::PropertyId id = found->second;
    return talk([&] { return m_properties->createPropertiesTransaction().isPropertyReadable(id); });
}

// Works like isPropertyReadable, with the id copied before the camera is asked. Both setters
// repeat the writable test and raise where this returns false.
bool CoreManager::isPropertyWritable(const std::string& name) const {
    const auto found = m_propertyMap.find(name);
    if (found == m_propertyMap.end()) {
        return false;
    }
    const core::PropertyId id = found->second;
    return talk([&] { return m_properties->createPropertiesTransaction().isPropertyWritable(id); });
}

std::string CoreManager::getPropertyDescription(const std::string& name) const {
    const core::PropertyId id = resolve(name);
    const auto transaction = m_properties->createPropertiesTransaction();
    // The record gets the same transaction that supplied the type, so the type and the text come
    // from one view of the properties.
    return m_typeMap.at(std::type_index(transaction.getPropertyTypeInfo(id))).description(id, transaction);
}

py::object CoreManager::getMinAndMaxValidValues(const std::string& name) const {
    const core::PropertyId id = resolve(name);
    const auto transaction = m_properties->createPropertiesTransaction();
    const auto found = m_typeMap.find(std::type_index(transaction.getPropertyTypeInfo(id)));
    // Uses find where getPropertyDescription uses at(): a type without a record and a record
    // without a range getter both end in the same "no numeric range" error, not in
    // std::out_of_range.
    if (found == m_typeMap.end() || !found->second.minAndMaxValidValuesGetter) {
        return resultToValue(core::ValueResult<py::object>::createError(
            "Property has no numeric range", utils::format("property id '{}' is not an arithmetic property", name)));
    }
    return found->second.minAndMaxValidValuesGetter(id, transaction);
}

// Walks the ids of the transaction instead of using resolve, so the answer does not depend on what
// m_propertyMap holds at the moment. The first id whose text equals the name decides.
std::string CoreManager::getPropertyMinimumSupportedVersion(const std::string& name) const {
    const auto transaction = m_properties->createPropertiesTransaction();
    for (const core::PropertyId id : transaction.getAllProperyIds()) {
        if (id.getIdString() == name) {
            // A property that states no required version is reported as version 0, 0, 0, so the
            // caller gets a version text for each known name.
            return transaction.getPropertyRequiredVersion(id).value_or(core::Version(0, 0, 0)).toString();
        }
    }
    // Reached when no id matched. No return follows because fail does not come back.
    fail("Property not found", utils::format("property id '{}' not found", name));
}

// The value is refreshed before it is read. The order is: resolve the name, test that it is
// readable, refresh that one id, then let the type's getter turn the value into a Python object.
py::object CoreManager::getPropertyValue(const std::string& name) const {
    const core::PropertyId id = resolve(name);
    return talk([&] {
        if (!m_properties->createPropertiesTransaction().isPropertyReadable(id)) {
            fail("Property not readable", utils::format("property id '{}' not readable", name));
        }
        return visitModel(
            *m_properties,
            [&](const auto& model) {
                // An optional because refreshProperties takes it by reference and may empty it. It
                // has to be tested before it is used again.
                std::optional<Transaction> transaction = model->createPropertiesTransaction();
                model->refreshProperties({id}, transaction);
                // The refresh found the camera gone and let the transaction go.
                if (!transaction.has_value()) {
                    fail("Connection lost!", "refreshProperties failed");
                }
                // Reads through the transaction that was just refreshed. The getter is picked by
                // the property's C++ type, so one record serves the properties that share a type.
                return m_typeMap.at(std::type_index(transaction->getPropertyTypeInfo(id))).getter(id, *transaction);
            },
            SAME_BODY);
    });
}

// --- Writes

namespace {

// Checks the rate against the property's own item set before anything is written; a rate the camera refuses
// leaves it disconnected, which the result's second tells. A link lost on the way is left for the end of the
// transaction to report as the loss it is.
template <typename Exclusive>
std::pair<core::VoidResult, bool> changeUartBaudrate(const Exclusive& exclusive, core::Baudrate::Item item) {
    // Three outcomes: success gives {ok, false}, a link lost on the way gives {error, false}, and
    // a refusal with the link still up gives {error, true} after the link has been dropped here.
    const auto& transaction = exclusive.getPropertiesTransaction();
    const auto* adapter =
        dynamic_cast<core::PropertyAdapterValue<core::Baudrate::Item>*>(transaction.getPropertyAdapter(L::UART_BAUDRATE_CURRENT));
    // The cast gives null when there is no adapter or it holds another value type. The check is
    // then skipped and setCoreBaudrate alone decides.
    if (adapter != nullptr) {
        const auto validation = adapter->validateValueForWrite(item, transaction.getValuesTransaction());
        if (!validation.isAcceptable()) {
            // Raises while the camera still runs at its old rate, so a value refused here costs no
            // connection.
            verifyVoidResult(validation.getResult());
        }
    }
    const auto result = exclusive.setCoreBaudrate(item);
    // The lost case must not be marked as dropped: the connection-lost slot disconnects and
    // rebuilds the name map itself.
    if (result.isOk() || transaction.isConnectionLost()) {
        return {result, false};
    }
    // Opening the state transaction drops the link.
    (void)exclusive.openConnectionStateTransaction();
    // The error travels with the flag instead of being raised here, so that setUartBaudrate can
    // rebuild the name map first.
    return {result, true};
}

} // namespace

namespace {

// Marks the two ids whose write is preceded by a check and a clean of the map on the camera.
bool isDeadPixelsMap(core::PropertyId id) {
    return id == L::DEAD_PIXELS_USER_CURRENT || id == L::DEAD_PIXELS_FACTORY_CURRENT;
}

// Converts the map and runs the model's own checks of a write, so a refused map clears nothing.
void checkDeadPixelsWrite(const ThermalCoreTargetProperties& facade, core::PropertyId id, const py::object& value) {
    // Must run before cleanCurrentDeadPixelsPropertyIfWritable. Cleaning first and then refusing
    // the new map would leave the camera with neither the old nor the new one.
    visitModel(
        facade,
        [&](const auto& model) {
            const core::DeadPixels map = detail::castValue<DeadPixels>(value, typeid(core::DeadPixels)).getDeadPixels();
            // The check is a static function of the concrete model class. decltype(*model) is a
            // reference type, so decay_t strips it before the class can be named.
            verifyVoidResult(std::decay_t<decltype(*model)>::checkDeadPixelsForWrite(id, map));
        },
        [&](const pex::ModelPtr& /*model*/) { pex::checkDeadPixelsWrite(value); });
}

// Empties the map on the camera before it is written again, when the model has the trigger and the map is writable.
void cleanCurrentDeadPixelsPropertyIfWritable(const ThermalCoreTargetProperties& facade, core::PropertyId id) {
    // The factory id selects CLEAN_FACTORY_DP and every other id CLEAN_DP. Callers test
    // isDeadPixelsMap first, so the other id is the user map.
    const auto trigger =
        id == L::DEAD_PIXELS_FACTORY_CURRENT ? core::CommonTrigger::Item::CLEAN_FACTORY_DP : core::CommonTrigger::Item::CLEAN_DP;
    // A model without the trigger is no error: the caller goes on and writes the map without a
    // clean.
    if (!facade.supportsCommonTrigger(trigger)) {
        return;
    }
    visitModel(
        facade,
        [&](const auto& model) {
            const auto exclusive = model->createConnectionExclusiveTransactionKor640(false);
            // Asked again inside the exclusive transaction that runs the trigger. A map that is
            // not writable is left as it is.
            if (exclusive.getPropertiesTransaction().isPropertyWritable(id)) {
                // Waits for the clean to finish, so the write that follows does not overlap it. A
                // failed clean raises, and the callers then write nothing.
                verifyVoidResult(exclusive.activateCommonTriggerAndWaitTillFinished(trigger));
            }
        },
        [&](const pex::ModelPtr& model) { pex::cleanDeadPixelsIfWritable(model, id, trigger); });
}

} // namespace

// Converts the value before it touches the model, so an object of the wrong type raises without a
// switch. Both setters call this from inside their own talk.
void CoreManager::switchLensRange(const py::object& value) {
    const auto preset = detail::castValue<core::PresetId>(value, typeid(core::PresetId));
    visitModel(
        *m_properties,
        [&](const auto& model) { verifyVoidResult(model->setLensRangeCurrent(preset, core::ProgressController())); },
        SAME_BODY);
}

// The order matters: writable test, lens range, refresh, dead pixel check and clean, baud rate,
// and last the plain write. Each step can raise, and the later ones are then not reached.
void CoreManager::setPropertyValue(const std::string& name, const py::object& value) {
    const core::PropertyId id = resolve(name);
    talk([&] {
        if (!m_properties->createPropertiesTransaction().isPropertyWritable(id)) {
            fail("Property not writable", utils::format("property id '{}' not writable", name));
        }
        // setLensRangeCurrent does the whole switch, so neither the refresh nor the type's setter
        // runs. setPropertyValueAndConfirm differs: it goes on to a confirmed write.
        if (id == L::SELECTED_LENS_RANGE_CURRENT) {
            switchLensRange(value);
            return;
        }
        // Refreshes the id before the write and reports the loss as a flag. The transaction ends
        // with the lambda, so the write below opens its own.
        const bool lost = visitModel(
            *m_properties,
            [&](const auto& model) {
                std::optional<Transaction> transaction = model->createPropertiesTransaction();
                model->refreshProperties({id}, transaction);
                return !transaction.has_value();
            },
            SAME_BODY);
        // The refresh found the camera gone: nothing is written.
        if (lost) {
            fail("Connection lost!", "refreshProperties failed");
        }
        if (isDeadPixelsMap(id)) {
            checkDeadPixelsWrite(*m_properties, id, value);
            cleanCurrentDeadPixelsPropertyIfWritable(*m_properties, id);
        }
        // A rate change goes through setCoreBaudrate and may drop the link, which the plain setter
        // does not handle. That path raises its own errors, hence the return.
        if (id == L::UART_BAUDRATE_CURRENT) {
            setUartBaudrate(value);
            return;
        }
        const auto transaction = m_properties->createPropertiesTransaction();
        const auto& record = m_typeMap.at(std::type_index(transaction.getPropertyTypeInfo(id)));
        record.setter(value, id, transaction);
        // The setter's outcome is fetched separately, from the same transaction that wrote.
        // Without this line a refused write would look like success.
        verifyVoidResult(core::VoidResult::createFromError(transaction.getLastWriteResult(id)));
    });
}

// Like setPropertyValue, but without the refresh before the write. The write runs in an exclusive
// transaction through setterAndConfirm.
void CoreManager::setPropertyValueAndConfirm(const std::string& name, const py::object& value) {
    const core::PropertyId id = resolve(name);
    talk([&] {
        if (!m_properties->createPropertiesTransaction().isPropertyWritable(id)) {
            fail("Property not writable", utils::format("property id '{}' not writable", name));
        }
        // Returns without a confirmed write: setUartBaudrate already raises if the change did not
        // succeed.
        if (id == L::UART_BAUDRATE_CURRENT) {
            setUartBaudrate(value);
            return;
        }
        if (isDeadPixelsMap(id)) {
            checkDeadPixelsWrite(*m_properties, id, value);
            cleanCurrentDeadPixelsPropertyIfWritable(*m_properties, id);
        }
        // The camera switches first; the confirmed write then finds the selection in place.
        if (id == L::SELECTED_LENS_RANGE_CURRENT) {
            switchLensRange(value);
        }
        // Looked up first, so that the transaction inside typeDataOf is over when the exclusive
        // one is opened on the next line.
        const auto& record = typeDataOf(id);
        const auto exclusive = m_properties->createConnectionExclusiveTransaction(false);
        record.setterAndConfirm(value, id, exclusive);
    });
}

void CoreManager::setUartBaudrate(const py::object& value) {
    const auto item = detail::castValue<core::Baudrate::Item>(value, typeid(core::Baudrate::Item));
    // The two model families open exclusive transactions of different types, and
    // changeUartBaudrate is a template so that both share one body. Each transaction is a
    // temporary that ends with its lambda, before the map is rebuilt.
    const auto [result, dropped] = visitModel(
        *m_properties,
        [&](const auto& model) { return changeUartBaudrate(model->createConnectionExclusiveTransactionKor640(false), item); },
        [&](const pex::ModelPtr& model) {
            return changeUartBaudrate(model->createConnectionExclusiveTransactionPex1280(false), item);
        });
    // Comes before the result is raised. The link was dropped on purpose, so the names must be
    // rebuilt for the disconnected model, and raising first would skip that.
    if (dropped) {
        rebuildPropertyMapLogged();
    }
    verifyVoidResult(result);
}

// --- Connection

void CoreManager::stopStream() {
    // Without a stream this does nothing. If stopping fails the error is raised and the stream
    // stays held together with its type, so a caller about to connect does not go on.
    if (m_stream) {
        verifyVoidResult(m_stream->stopStream());
        m_stream.reset();
        m_streamType.reset();
    }
}

// The stream is stopped inside the guarded body, before the connect, so a stream of the old
// connection does not run on into the new one.
void CoreManager::connectUartAuto() {
    changeConnection(CallKind::CONNECTS, [&] {
        stopStream();
        verifyVoidResult(
            m_properties->connectUartAuto(pythonUtils::availablePorts(), core::ProgressController(), mapBuildOfTry()));
    });
}

void CoreManager::connectUartPort(const std::string& port) {
    changeConnection(CallKind::CONNECTS, [&] {
        stopStream();
        // The automatic connect with a list of one: no other port is tried, and the caller names
        // no rate.
        verifyVoidResult(m_properties->connectUartAuto({pythonUtils::fromString(port)}, core::ProgressController(),
                                                       mapBuildOfTry()));
    });
}

void CoreManager::connectUart(const std::string& port, core::Baudrate::Item baudrate) {
    // Stands before changeConnection, so a bad rate leaves the present connection and its stream
    // untouched.
    checkNamedItem<core::BaudrateCommon>(baudrate);
    changeConnection(CallKind::CONNECTS, [&] {
        stopStream();
        verifyVoidResult(
            m_properties->connectUart(pythonUtils::fromString(port), baudrate, core::ProgressTask(), mapBuildOfTry()));
    });
}

void CoreManager::connectUartString(const std::string& port, const std::string& baudrate) {
    connectUart(port, stringValueToEnum<core::BaudrateCommon>(baudrate));
}

std::vector<EbusDevice> CoreManager::findEbusDevices() const {
    // The plugin pointer is null when its library could not be loaded. The constructor logs that
    // and carries on, so the error appears here, on first use.
    if (!m_ebusPlugin) {
        throw std::runtime_error("Gige not accessible!");
    }
    std::vector<EbusDevice> listed;
    for (const auto& device : m_ebusPlugin->findDevices()) {
        // Devices the plugin found but did not mark as listed are left out. The result may be
        // empty, which is not an error.
        if (device.listed) {
            listed.emplace_back(device);
        }
    }
    return listed;
}

void CoreManager::connectEbusWithID(const std::string& connectionId) {
    changeConnection(CallKind::CONNECTS, [&] {
        stopStream();
        // Builds the device from the id alone, with no search through findEbusDevices first.
        verifyVoidResult(m_properties->connectEbus(core::connection::EbusDevice(connectionId), mapBuildOfTry()));
    });
}

void CoreManager::connectEbusWithDevice(const EbusDevice& device) {
    changeConnection(CallKind::CONNECTS, [&] {
        stopStream();
        verifyVoidResult(m_properties->connectEbus(device.getEbusDevice(), mapBuildOfTry()));
    });
}

void CoreManager::disconnect() {
    // The guard is made and armed before anything that can raise. Its destructor rebuilds the name
    // map on every way out, after disconnectCore on the normal way and also when stopStream
    // raises.
    PropertyMapRebuild rebuild(*this);
    rebuild.arm();
    stopStream();
    visitModel(
        *m_properties, [](const auto& model) { model->createConnectionStateTransaction().disconnectCore(); },
        SAME_BODY);
}

std::string CoreManager::getPortName() const {
    return visitModel(
        *m_properties,
        [](const auto& model) {
            const auto port = model->getCurrentPortInfo(model->createPropertiesTransaction());
            // Without port information the name is an empty string, so callers need no exception
            // handling for that case.
            return port ? port->portName : std::string();
        },
        SAME_BODY);
}

// --- Resets and triggers

void CoreManager::resetCore() {
    ZAST_LOG(logging::CORE_CONNECTION, logging::severityLevel::CRITICAL, "running reset");
    changeConnection(CallKind::RECONNECTS, [&] {
        visitModel(
            *m_properties, [](const auto& model) { verifyVoidResult(model->resetCore(core::ProgressController())); },
            SAME_BODY);
    });
    // Written only when the reset came through: a failure raises above, so a "running reset" with
    // no "finished reset" after it marks a failed one.
    ZAST_LOG(logging::CORE_CONNECTION, logging::severityLevel::CRITICAL, "finished reset");
}

void CoreManager::resetToFactoryDefault() {
    // No explicit stopStream here: a held stream is let go by the slots once a transaction reports
    // that the connection changed or was lost.
    changeConnection(CallKind::RECONNECTS, [&] {
        visitModel(
            *m_properties,
            [](const auto& model) { verifyVoidResult(model->resetToFactoryDefault(core::ProgressController())); },
            SAME_BODY);
    });
}

void CoreManager::activateCommonTrigger(core::CommonTrigger::Item trigger) {
    checkNamedItem<core::CommonTrigger>(trigger);
    // Blocks until the camera has finished the trigger, so a return means more than that the
    // trigger was written.
    talk([&] { verifyVoidResult(m_properties->activateCommonTriggerAndWaitTillFinished(trigger, false)); });
}

void CoreManager::activateCommonTriggerString(const std::string& trigger) {
    activateCommonTrigger(stringValueToEnum<core::CommonTrigger>(trigger));
}

bool CoreManager::supportsCommonTrigger(core::CommonTrigger::Item trigger) const {
    // A number that belongs to no item raises. False is kept for real triggers that the model does
    // not have.
    checkNamedItem<core::CommonTrigger>(trigger);
    return m_properties->supportsCommonTrigger(trigger);
}

bool CoreManager::supportsCommonTriggerString(const std::string& trigger) const {
    return supportsCommonTrigger(stringValueToEnum<core::CommonTrigger>(trigger));
}

void CoreManager::activateResetTriggerAndReconnect(core::ResetTrigger::Item trigger) {
    checkNamedItem<core::ResetTrigger>(trigger);
    changeConnection(CallKind::RECONNECTS, [&] {
        visitModel(
            *m_properties,
            [trigger](const auto& model) {
                // Back from the loader the camera runs at its stored rate; the rate in use is set again.
                std::optional<core::Baudrate::Item> rate;
                // For the other triggers the rate stays empty, and resetCoreImpl receives an empty
                // optional.
                if (trigger == core::ResetTrigger::Item::RESET_TO_LOADER) {
                    // Read before the exclusive transaction opens and before the reset, while the
                    // current rate can still be asked for.
                    rate = model->getCurrentBaudrate(model->createPropertiesTransaction());
                }
                auto exclusive = model->createConnectionExclusiveTransactionKor640(false);
                verifyVoidResult(model->resetCoreImpl(trigger, "Activating trigger...", rate,
                                                      core::ProgressController(), exclusive));
            },
            [trigger](const pex::ModelPtr& model) { pex::activateResetTriggerAndReconnect(model, trigger); });
    });
}

void CoreManager::activateResetTriggerAndReconnectString(const std::string& trigger) {
    activateResetTriggerAndReconnect(stringValueToEnum<core::ResetTrigger>(trigger));
}

bool CoreManager::supportsResetTrigger(core::ResetTrigger::Item trigger) const {
    checkNamedItem<core::ResetTrigger>(trigger);
    return m_properties->supportsResetTrigger(trigger);
}

bool CoreManager::supportsResetTriggerString(const std::string& trigger) const {
    return supportsResetTrigger(stringValueToEnum<core::ResetTrigger>(trigger));
}

void CoreManager::runNucOffsetUpdate() {
    talk([&] {
        // The same call as activateCommonTrigger makes, with a fixed item, so the item check is
        // not needed.
        verifyVoidResult(m_properties->activateCommonTriggerAndWaitTillFinished(
            core::CommonTrigger::Item::NUC_OFFSET_UPDATE, false));
    });
}

void CoreManager::savePersistanceGroup(core::PersistenceGroup::Item group) {
    talk([&] {
        visitModel(
            *m_properties,
            [](const auto& /*model*/) {
                // The first family refuses in its own body, before it opens a transaction. Saving
                // happens in the pex body alone.
                fail("Unsupported operation.", "Persistence group saving is only supported for PEX1280.");
            },
            [group](const pex::ModelPtr& model) { pex::savePersistanceGroup(model, group); });
    });
}

// --- Status word

bool CoreManager::isNucActive() const {
    // Reads the status word anew on every call. Two status queries in a row are two reads and may
    // describe different moments.
    return talk([&] {
        return visitModel(
            *m_properties, [](const auto& model) { return readDeviceStatus(model).isNucActive(); }, &pex::isNucActive);
    });
}

bool CoreManager::isCameraNotReady() const {
    return talk([&] {
        // The first family asks its status for "not ready", the second asks for "busy". Both
        // answers come back under this one name.
        return visitModel(
            *m_properties, [](const auto& model) { return readDeviceStatus(model).isCameraNotReady(); },
            &pex::isCameraNotReady);
    });
}

bool CoreManager::isAnyTriggerActive() const {
    return talk([&] {
        return visitModel(
            *m_properties, [](const auto& model) { return readDeviceStatus(model).isAnyTriggerActive(); },
            &pex::isAnyTriggerActive);
    });
}

bool CoreManager::isCameraInMain() const {
    return talk([&] {
        return visitModel(
            *m_properties,
            [](const auto& model) {
                // One device type counts as main here, while pex::isCameraInMain accepts two. The
                // Devices type comes from the traits of the visited model, so each model compares
                // with its own values.
                return readDeviceStatus(model).getDeviceType() == KorTraitsOf<decltype(model)>::Devices::MAIN_USER;
            },
            &pex::isCameraInMain);
    });
}

// For the second family the answer is a fixed false, given without reading the camera.
bool CoreManager::isCameraInLoader() const {
    return talk([&] {
        return visitModel(
            *m_properties,
            [](const auto& model) {
                return readDeviceStatus(model).getDeviceType() == KorTraitsOf<decltype(model)>::Devices::LOADER;
            },
            &pex::isCameraInLoader);
    });
}

} // namespace python
