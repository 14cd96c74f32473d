/*
 * Puts three camera models behind one core::Properties object. One model is active at a time, and
 * property calls, triggers and firmware go to it; queries that receive a transaction go instead to
 * the model that created it, which may no longer be the active one. Connecting tries the models in
 * a fixed order and leaves the first that succeeds active, while a failed connect puts the earlier
 * choice back. Signals of all three models are passed on, and the count of lost connections kept
 * on the way tells a connect whether its camera went away again.
 */
#include "python/thermalcoretargetproperties.h"

#include "connection/connectionstatus.h"
#include "connection/memoryspace.h"
#include "connection/protocolinterfacetcsi.h"
#include "connection/resultdeviceinfo.h"
#include "devices/modelconnection.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640v2.h"
#include "devices/propertiespex1280.h"
#include "firmware/firmwareupdate.h"
#include "properties/utils.h"

#include <array>
#include <type_traits>
#include <utility>

namespace {

using Target = ThermalCoreTargetProperties::Target;

// Second family, first family, second revision.
constexpr std::array<Target, 3> TRY_ORDER{Target::PEX1280, Target::KOR640, Target::KOR640V2};

// A device side that never gets a link: the facade's own base does no property work.
std::shared_ptr<core::connection::IDeviceInterface> createUnusedDeviceInterface() {
    // The base class needs some device interface, so this one is built around a status object of
    // its own, shared with no model.
    auto status = std::make_shared<core::connection::Status>();
    auto protocol = std::make_shared<core::connection::ProtocolInterfaceTCSI>(status);
    return std::make_shared<core::PropertiesKor640::DeviceInterface>(protocol, status,
                                                                     core::PropertiesKor640::STATUS_WORD_RANGE);
}

// Each first-family model against its own device kinds.
template <typename Model>
bool isLoader(const Model& model, const core::Properties::PropertiesTransaction& transaction) {
    // An empty device type counts as not a loader. For PropertiesPex1280 the plain overload below
    // is preferred to this template, so that model needs no LOADER kind.
    const auto& type = model.getCurrentDeviceType(transaction);
    return type.has_value() && *type == Model::Devices::LOADER;
}

// The second family has no loader.
bool isLoader(const core::PropertiesPex1280&, const core::Properties::PropertiesTransaction&) { return false; }

// Callers pass decltype(*model), which is a reference, so it has to be stripped before the
// comparison. Otherwise the result would be false for each model and PEX1280 would be compiled
// into the first-family branches.
template <typename Model>
constexpr bool IS_SECOND_FAMILY = std::is_same_v<std::remove_cvref_t<Model>, core::PropertiesPex1280>;

// Whether a try's failure ends the tries: its camera was there and answered (identified and then lost, or
// busy), so it is no other model's camera, and a model asked after it would only take it for its own (the
// second revision accepts the first revision's identifier), wait out a busy camera again or, once the camera
// has gone, take whatever device has its port by then.
bool endsTheTries(const core::VoidResult& result) {
    // Any other failure gives false and lets tryModels go on to the next model.
    return core::modelconnection::isCameraLostWhileConnecting(result) || core::modelconnection::isCameraBusy(result);
}

} // namespace

// Starts with KOR640 active. PEX1280 gets no eBUS plugin, which matches connectEbus passing it
// over. The slots below capture a plain this, so the destructor has to drop the connections before
// the facade is gone.
ThermalCoreTargetProperties::ThermalCoreTargetProperties(Mode mode,
                                                         const std::shared_ptr<core::IMainThreadIndicator>& indicator,
                                                         core::connection::IEbusPlugin* ebusPlugin,
                                                         core::connection::IQdjPlugin* qdjPlugin)
    : core::Properties(createUnusedDeviceInterface(), mode, indicator),
      m_kor640(core::PropertiesKor640::createInstance(mode, indicator, ebusPlugin, qdjPlugin)),
      m_kor640v2(core::PropertiesKor640V2::createInstance(mode, indicator, ebusPlugin, qdjPlugin)),
      m_pex1280(core::PropertiesPex1280::createInstance(mode, indicator, qdjPlugin)),
      m_activeModel(m_kor640) {
    // All three models are forwarded, not just the active one, so listeners also hear from a model
    // that is being tried or has been replaced.
    m_forwarding.emplace_back(m_kor640->transactionFinishedSignal.connect(
        [this](const core::TransactionSummary& summary) { transactionFinishedSignal(summary); }));
    m_forwarding.emplace_back(m_kor640->connectionLostSignal.connect([this] { onModelConnectionLost(); }));
    m_forwarding.emplace_back(m_kor640v2->transactionFinishedSignal.connect(
        [this](const core::TransactionSummary& summary) { transactionFinishedSignal(summary); }));
    m_forwarding.emplace_back(m_kor640v2->connectionLostSignal.connect([this] { onModelConnectionLost(); }));
    m_forwarding.emplace_back(m_pex1280->transactionFinishedSignal.connect(
        [this](const core::TransactionSummary& summary) { transactionFinishedSignal(summary); }));
    m_forwarding.emplace_back(m_pex1280->connectionLostSignal.connect([this] { onModelConnectionLost(); }));
}

// Counts the loss before telling the listeners, so it is recorded even if one of them throws. A
// loss of any of the three models raises the same counter, which tryModel compares around its
// callback.
void ThermalCoreTargetProperties::onModelConnectionLost() {
    ++m_connectionLosses;
    connectionLostSignal();
}

ThermalCoreTargetProperties::~ThermalCoreTargetProperties() {
    // A model kept elsewhere must not deliver to this facade any more.
    m_forwarding.clear();
    // The variant holds a second reference to one of the models. Unless it is emptied first, the
    // reset of that model below would not give up the facade's last hold on it.
    m_activeModel = std::shared_ptr<core::PropertiesKor640>();
    m_pex1280.reset();
    m_kor640v2.reset();
    m_kor640.reset();
}

std::shared_ptr<ThermalCoreTargetProperties> ThermalCoreTargetProperties::createInstance(
    Mode mode, const std::shared_ptr<core::IMainThreadIndicator>& indicator, core::connection::IEbusPlugin* ebusPlugin,
    core::connection::IQdjPlugin* qdjPlugin) {
    std::shared_ptr<ThermalCoreTargetProperties> facade(
        new ThermalCoreTargetProperties(mode, indicator, ebusPlugin, qdjPlugin));
    // Can only be done here: no shared_ptr owns the object until its constructor has returned.
    facade->setSelfReference(facade);
    return facade;
}

// The returned variant holds its own shared_ptr, so the caller keeps the model alive independently
// of the facade. Any value other than the two KOR targets selects PEX1280.
ThermalCoreTargetProperties::ActiveModel ThermalCoreTargetProperties::modelOf(Target target) const {
    switch (target) {
    case Target::KOR640:
        return ActiveModel(m_kor640);
    case Target::KOR640V2:
        return ActiveModel(m_kor640v2);
    default:
        return ActiveModel(m_pex1280);
    }
}

// Sets target and variant together, so that the switches on m_target and the visits of
// m_activeModel agree. A value other than the two KOR targets is stored as PEX1280, in line with
// the default of modelOf.
void ThermalCoreTargetProperties::setActiveTarget(Target target) {
    m_target = target == Target::KOR640 || target == Target::KOR640V2 ? target : Target::PEX1280;
    m_activeModel = modelOf(m_target);
}

// These are the names by which checkFirmwareForActiveTarget and updateFirmware look up their
// packages, so they have to change together.
std::string_view ThermalCoreTargetProperties::getFirmwareDeviceName() const {
    switch (m_target) {
    case Target::PEX1280:
        return "PEX1280";
    case Target::KOR640V2:
        return "KOR640V2";
    default:
        return "KOR640";
    }
}

// The reference stays valid when another model becomes active, since the facade holds all three in
// its own members until it is destroyed.
core::Properties& ThermalCoreTargetProperties::activeProperties() const {
    return std::visit([](const auto& model) -> core::Properties& { return *model; }, m_activeModel);
}

// Finds the model that made a transaction by comparing object addresses, whichever model is
// active. The result is empty for a transaction without properties and for one that belongs to
// some other object.
std::optional<ThermalCoreTargetProperties::ActiveModel> ThermalCoreTargetProperties::ownerOf(
    const PropertiesTransaction& transaction) const {
    const core::Properties* owner = transaction.getProperties().get();
    if (owner == nullptr) {
        return std::nullopt;
    }
    if (owner == static_cast<const core::Properties*>(m_kor640.get())) {
        return ActiveModel(m_kor640);
    }
    if (owner == static_cast<const core::Properties*>(m_kor640v2.get())) {
        return ActiveModel(m_kor640v2);
    }
    if (owner == static_cast<const core::Properties*>(m_pex1280.get())) {
        return ActiveModel(m_pex1280);
    }
    return std::nullopt;
}

// --- Firmware

namespace {

core::VoidResult unknownTarget() {
    return core::VoidResult::createError("Unknown thermal core target");
}

} // namespace

// Only looks the package up and keeps whether that worked; nothing is sent to a camera. The KOR
// targets and PEX1280 have different package kinds and therefore different lookups.
core::VoidResult ThermalCoreTargetProperties::checkFirmwareForActiveTarget(const FirmwareUpdate& update) const {
    switch (m_target) {
    case Target::KOR640:
        return core::VoidResult::createFromError(update.getKorFirmwareForDevice("KOR640"));
    case Target::KOR640V2:
        return core::VoidResult::createFromError(update.getKorFirmwareForDevice("KOR640V2"));
    case Target::PEX1280:
        return core::VoidResult::createFromError(update.getUzastFirmwareForDevice("PEX1280"));
    default:
        return unknownTarget();
    }
}

// Refuses a readable file that has no package for the active target, so the answer for the same
// file depends on which model is active at the time.
core::ValueResult<FirmwareUpdate> ThermalCoreTargetProperties::readFirmwareFromFile(const std::string& path) const {
    auto read = FirmwareUpdate::readFromFile(path);
    if (!read.isOk()) {
        return read;
    }
    const auto check = checkFirmwareForActiveTarget(read.getValue());
    if (!check.isOk()) {
        return core::ValueResult<FirmwareUpdate>::createFromError(check);
    }
    return read;
}

// Looks the package up again, because the active model may have changed since the file was read.
// For example, an update read while KOR640 was active and applied while PEX1280 is active returns
// the lookup error if it holds no PEX1280 package, before any model is asked to update.
core::VoidResult ThermalCoreTargetProperties::updateFirmware(const FirmwareUpdate& update,
                                                             core::ProgressController controller) {
    switch (m_target) {
    case Target::KOR640: {
        const auto package = update.getKorFirmwareForDevice("KOR640");
        if (!package.isOk()) {
            return core::VoidResult::createFromError(package);
        }
        return m_kor640->updateFirmware(package.getValue().get(), std::move(controller));
    }
    case Target::KOR640V2: {
        const auto package = update.getKorFirmwareForDevice("KOR640V2");
        if (!package.isOk()) {
            return core::VoidResult::createFromError(package);
        }
        return m_kor640v2->updateFirmware(package.getValue().get(), std::move(controller));
    }
    case Target::PEX1280: {
        const auto package = update.getUzastFirmwareForDevice("PEX1280");
        if (!package.isOk()) {
            return core::VoidResult::createFromError(package);
        }
        return m_pex1280->updateFirmware(package.getValue().get(), std::move(controller));
    }
    default:
        return unknownTarget();
    }
}

// --- Static conversions

bool ThermalCoreTargetProperties::supportsCommonTrigger(core::CommonTrigger::Item trigger) const {
    // Asked of the active model, so the answer can change after a connect.
    return std::visit([trigger](const auto& model) { return model->supportsCommonTrigger(trigger); }, m_activeModel);
}

bool ThermalCoreTargetProperties::supportsResetTrigger(core::ResetTrigger::Item trigger) const {
    return std::visit([trigger](const auto& model) { return model->supportsResetTrigger(trigger); }, m_activeModel);
}

template <typename Body>
core::VoidResult ThermalCoreTargetProperties::withActiveConnectionExclusiveTransaction(bool flag, Body&& body) {
    // The transaction is a temporary that lives until the body returns, so it is held for the
    // whole wait in the trigger methods below. Its factory has a different name in each family,
    // hence the choice at compile time, and the body is generic to accept what either one returns.
    return std::visit(
        [&](const auto& model) -> core::VoidResult {
            if constexpr (IS_SECOND_FAMILY<decltype(*model)>) {
                return body(model->createConnectionExclusiveTransactionPex1280(flag));
            } else {
                return body(model->createConnectionExclusiveTransactionKor640(flag));
            }
        },
        m_activeModel);
}

core::VoidResult ThermalCoreTargetProperties::activateCommonTriggerAndWaitTillFinished(core::CommonTrigger::Item trigger,
                                                                                      bool flag) {
    return withActiveConnectionExclusiveTransaction(
        flag, [trigger](const auto& transaction) { return transaction.activateCommonTriggerAndWaitTillFinished(trigger); });
}

core::VoidResult ThermalCoreTargetProperties::activateResetTriggerAndWaitTillFinished(core::ResetTrigger::Item trigger,
                                                                                     bool flag) {
    return withActiveConnectionExclusiveTransaction(
        flag, [trigger](const auto& transaction) { return transaction.activateResetTriggerAndWaitTillFinished(trigger); });
}

// This and the conversions down to getIntegrationTimePsyncFromUs use the KOR640 code, whichever
// model is active.
void ThermalCoreTargetProperties::sortUarts(std::vector<core::connection::SerialPortInfo>& ports) {
    core::PropertiesKor640::sortUarts(ports);
}

double ThermalCoreTargetProperties::dacToVoltage(unsigned code) {
    return core::PropertiesKor640::dacToVoltage(code);
}

unsigned ThermalCoreTargetProperties::voltageToDac(double volts) {
    return core::PropertiesKor640::voltageToDac(volts);
}

double ThermalCoreTargetProperties::voltageToAmplifiedVoltage(double volts) {
    return core::PropertiesKor640::voltageToAmplifiedVoltage(volts);
}

double ThermalCoreTargetProperties::amplifiedVoltageToVoltage(double volts) {
    return core::PropertiesKor640::amplifiedVoltageToVoltage(volts);
}

double ThermalCoreTargetProperties::getIntegrationTimeUsFromPsync(unsigned psync) {
    return core::PropertiesKor640::getIntegrationTimeUsFromPsync(psync);
}

unsigned ThermalCoreTargetProperties::getIntegrationTimePsyncFromUs(double microseconds) {
    return core::PropertiesKor640::getIntegrationTimePsyncFromUs(microseconds);
}

// --- Connecting

template <typename Model, typename Try>
core::VoidResult ThermalCoreTargetProperties::tryModel(const std::shared_ptr<Model>& model, Try& attempt,
                                                      const AfterConnect& afterConnect) {
    // The attempt does the connecting. Without a callback its result is final; with one, a success
    // must also outlast the callback.
    auto result = attempt(model);
    if (!result.isOk() || !afterConnect) {
        return result;
    }
    // Kept, so that whether it hung up can be asked once the model has let it go.
    const auto link = model->getCurrentDataLink();
    // Read after the attempt and before the callback, so that only losses during the callback make
    // a difference.
    const auto losses = m_connectionLosses.load();
    afterConnect();
    // The camera counts as kept only if all three hold. The counter shows a loss that was
    // signalled even when the model has a link again, the comparison shows a link that was
    // replaced, and isConnectionLost asks for the present state.
    if (m_connectionLosses.load() == losses && model->getCurrentDataLink() == link && !model->isConnectionLost()) {
        return result;
    }
    // Gone at the caller's reads: as after any failed try, the model is left without a link.
    model->createConnectionStateTransaction().disconnectCore();
    // True only when the kept link itself reports the loss; without a link, or with a camera that
    // merely stopped answering, it is false. connectUartTry hands this flag on to connectUartAuto,
    // which uses it to skip the port.
    return core::modelconnection::cameraLostWhileConnecting(link && link->isConnectionLost());
}

template <typename Try>
core::VoidResult ThermalCoreTargetProperties::tryModels(Try&& attempt, const AfterConnect& afterConnect,
                                                       std::vector<std::string>& failures) {
    // Noted before the loop, because each try changes m_target.
    const Target before = m_target;
    core::VoidResult last = core::VoidResult::createError("Connect failed.", "", nullptr);
    for (const Target target : TRY_ORDER) {
        // The model becomes active before it is tried, so that afterConnect, reading through the
        // facade, reaches the model that has just connected.
        setActiveTarget(target);
        last = std::visit([&](const auto& model) { return tryModel(model, attempt, afterConnect); }, m_activeModel);
        if (last.isOk()) {
            // Done only after a success, so a model that was not tried keeps its link when the
            // connect fails. If KOR640V2 was connected and PEX1280 now succeeds, the link of
            // KOR640V2 is cut here.
            dropLinksOfOtherModels();
            return last;
        }
        // One entry per failed try, in the order tried. The UART connects put them into their
        // detail text; connectEbus and connectQdj leave them out.
        failures.push_back(last.toString());
        // For example, when PEX1280 fails plainly and the camera is then lost while KOR640 is
        // tried, the loop ends with two failures and KOR640V2 is not asked.
        if (endsTheTries(last)) {
            break;
        }
    }
    // Only the choice of model goes back. If that model was itself tried and failed, its former
    // link is not rebuilt.
    setActiveTarget(before);
    return last;
}

// Relies on m_target naming the model that has just connected. Called before setActiveTarget, it
// would cut the new connection.
void ThermalCoreTargetProperties::dropLinksOfOtherModels() {
    for (const Target target : TRY_ORDER) {
        if (target == m_target) {
            continue;
        }
        std::visit([](const auto& other) { other->createConnectionStateTransaction().disconnectCore(); },
                   modelOf(target));
    }
}

core::VoidResult ThermalCoreTargetProperties::connectUart(const core::connection::SerialPortInfo& port,
                                                          core::Baudrate::Item baudrate, core::ProgressTask task,
                                                          const AfterConnect& afterConnect) {
    // The flag matters only where a port is tried again at another rate, so a single connect drops
    // it.
    bool linkHungUp = false;
    return connectUartTry(port, baudrate, std::move(task), afterConnect, linkHungUp);
}

core::VoidResult ThermalCoreTargetProperties::connectUartTry(const core::connection::SerialPortInfo& port,
                                                             core::Baudrate::Item baudrate, core::ProgressTask task,
                                                             const AfterConnect& afterConnect, bool& linkHungUp) {
    // Covers all models on one port at one rate. A failure's detail text has an entry for each
    // failed try, joined by line breaks. linkHungUp is written only on failure, so the caller has
    // to initialise it.
    std::vector<std::string> failures;
    const auto result = tryModels(
        [&](const auto& model) { return model->createConnectionStateTransaction().connectUart(port, baudrate, task); },
        afterConnect, failures);
    if (result.isOk()) {
        return result;
    }
    // Read from the last try's result, because the error returned below carries no specific info
    // and the reason would be lost.
    const auto* lost = core::modelconnection::cameraLostInfo(result);
    linkHungUp = lost != nullptr && lost->linkHungUp;
    return core::VoidResult::createError("Connect failed.", utils::joinStringVector(failures, "\n"), nullptr);
}

core::VoidResult ThermalCoreTargetProperties::connectUartAuto(const std::vector<core::connection::SerialPortInfo>& ports,
                                                              core::ProgressController controller,
                                                              const AfterConnect& afterConnect) {
    auto task = controller.createTaskUnbound("Connecting to UART port(s).", true);
    // The info marks the error as a cancellation, so callers need not compare texts.
    const auto cancelled = [] {
        return core::VoidResult::createError("Connect failed.", "User cancelled",
                                             &core::connection::INFO_USER_CANCELLED);
    };
    std::vector<std::string> failures;
    // A port whose camera answered and then hung up is not tried at the other rate: the device is gone, and its
    // name may be another's by then. One whose camera only fell silent is.
    std::vector<bool> gone(ports.size(), false);
    // The rate is the outer loop, so each port gets its turn at one rate before any is tried at
    // the next, and the rate table is run from its last entry to its first. With two ports and two
    // rates the order is port 0 and port 1 at the last rate, then both at the first, leaving out a
    // port whose link hung up.
    for (auto rate = core::BaudrateCommon::ALL_ITEMS.rbegin(); rate != core::BaudrateCommon::ALL_ITEMS.rend(); ++rate) {
        const auto speed = core::Baudrate::getBaudrateSpeed(rate->first);
        for (std::size_t index = 0; index < ports.size(); ++index) {
            const auto& port = ports[index];
            if (gone[index]) {
                continue;
            }
            if (task.isCancelled()) {
                return cancelled();
            }
            task.sendProgressMessage(utils::format("Trying port {}, {} bps", port.portName, speed));
            bool linkHungUp = false;
            const auto result = connectUartTry(port, rate->first, task, afterConnect, linkHungUp);
            gone[index] = linkHungUp;
            if (result.isOk()) {
                return core::VoidResult::createOk();
            }
            // Asked again after a failed try, so that a try ended by the user's cancel is reported
            // as cancelled and not as a port failure. A try that succeeded has already returned
            // above, even if a cancel came in meanwhile.
            if (task.isCancelled()) {
                return cancelled();
            }
            failures.push_back(utils::format("baudrate {}: {}", speed, result.getDetailErrorMessage()));
        }
    }
    // The single causes are given only for one port, with an entry per rate tried. For several
    // ports the message stays general, and with none the loops above did nothing.
    core::VoidResult failure = core::VoidResult::createOk();
    if (ports.empty()) {
        failure = core::VoidResult::createError("Error, no ports available.", "", nullptr);
    } else if (ports.size() == 1) {
        failure = core::VoidResult::createError("Connect failed.", utils::joinStringVector(failures, "\n"), nullptr);
    } else {
        failure = core::VoidResult::createError("Error, unable to connect to any port.", "", nullptr);
    }
    // Reached only when the tries are used up; a cancel has returned before and sends no error
    // message.
    task.sendErrorMessage(failure.toString());
    return failure;
}

core::VoidResult ThermalCoreTargetProperties::connectEbus(const core::connection::EbusDevice& device,
                                                          const AfterConnect& afterConnect) {
    std::vector<std::string> failures;
    const auto result = tryModels(
        [&](const auto& model) {
            // The second family has no GigE connection: its step fails without touching it.
            if constexpr (IS_SECOND_FAMILY<decltype(*model)>) {
                // Being a plain failure, it lets the tries go on to the KOR models. The choice is
                // made at compile time, so the second family's transaction needs no connectEbus.
                return core::VoidResult::createError("Connect failed.", "", nullptr);
            } else {
                return model->createConnectionStateTransaction().connectEbus(device);
            }
        },
        afterConnect, failures);
    // The collected failures and any specific info are dropped; the caller sees only the general
    // message.
    return result.isOk() ? result : core::VoidResult::createError("Connect failed.", "", nullptr);
}

core::VoidResult ThermalCoreTargetProperties::connectQdj(const core::connection::QdjDevice& device,
                                                         const AfterConnect& afterConnect) {
    std::vector<std::string> failures;
    // Unlike connectEbus, this tries all three models, each of which was given the Qdj plugin by
    // the constructor.
    const auto result = tryModels(
        [&](const auto& model) { return model->createConnectionStateTransaction().connectQdj(device); },
        afterConnect, failures);
    return result.isOk() ? result : core::VoidResult::createError("Connect failed.", "", nullptr);
}

// Reaches only the active model, which is enough after a successful connect, as that has already
// dropped the links of the others.
void ThermalCoreTargetProperties::disconnectCore() {
    std::visit([](const auto& model) { model->createConnectionStateTransaction().disconnectCore(); }, m_activeModel);
}

bool ThermalCoreTargetProperties::isConnected() const {
    // A model can still hold its link object after the connection was lost, so both are checked.
    return std::visit([](const auto& model) { return model->getCurrentDataLink() && !model->isConnectionLost(); },
                      m_activeModel);
}

// --- Owner queries

std::optional<core::connection::SerialPortInfo> ThermalCoreTargetProperties::getCurrentPortInfo(
    const PropertiesTransaction& transaction) const {
    // Asks the model the transaction belongs to, so one opened before the active model changed
    // still gets matching data. The other owner queries work the same way.
    const auto owner = ownerOf(transaction);
    if (!owner) {
        return std::nullopt;
    }
    return std::visit([&](const auto& model) { return model->getCurrentPortInfo(transaction); }, *owner);
}

bool ThermalCoreTargetProperties::isCurrentDeviceLoader(const PropertiesTransaction& transaction) const {
    const auto owner = ownerOf(transaction);
    return owner && std::visit([&](const auto& model) { return isLoader(*model, transaction); }, *owner);
}

bool ThermalCoreTargetProperties::hasTransactionOwner(const PropertiesTransaction& transaction) const {
    // Lets a caller tell an unknown transaction from a known one without data, since
    // getCurrentPortInfo and getCurrentDeviceType come back empty for both.
    return ownerOf(transaction).has_value();
}

// --- core::Properties

ThermalCoreTargetProperties::PropertiesTransaction ThermalCoreTargetProperties::createPropertiesTransaction() {
    // The transaction belongs to the model active now and stays with it after a switch, which is
    // why later queries go through ownerOf.
    return activeProperties().createPropertiesTransaction();
}

std::optional<ThermalCoreTargetProperties::PropertiesTransaction>
ThermalCoreTargetProperties::tryCreatePropertiesTransaction(const std::chrono::nanoseconds& timeout) {
    return activeProperties().tryCreatePropertiesTransaction(timeout);
}

ThermalCoreTargetProperties::ConnectionExclusiveTransaction
ThermalCoreTargetProperties::createConnectionExclusiveTransaction(bool cancelRunningTasks) {
    return activeProperties().createConnectionExclusiveTransaction(cancelRunningTasks);
}

core::VoidResult ThermalCoreTargetProperties::tryLoadProperties(const std::set<core::PropertyId>& propertyIds,
                                                                const std::chrono::nanoseconds& timeout) {
    return activeProperties().tryLoadProperties(propertyIds, timeout);
}

void ThermalCoreTargetProperties::refreshProperties(const std::set<core::PropertyId>& propertyIds,
                                                    std::optional<PropertiesTransaction>& transaction) {
    // Resolved once, so that the checks, the new transaction and the refresh all concern the same
    // model.
    core::Properties& active = activeProperties();
    // A transaction of another model is given up before a new one is made, so that the two are not
    // held at the same time.
    if (transaction.has_value() && transaction->getProperties().get() != &active) {
        transaction.reset();
    }
    if (!transaction.has_value()) {
        transaction.emplace(active.createPropertiesTransaction());
    }
    // Checked again for a new transaction too: if it does not name the active model, it is
    // released and nothing is refreshed.
    if (transaction->getProperties().get() == &active) {
        active.refreshProperties(propertyIds, transaction);
    } else {
        transaction.reset();
    }
}

std::shared_ptr<core::ProgressNotifier> ThermalCoreTargetProperties::getCommunicationProgressNotifier() const {
    return activeProperties().getCommunicationProgressNotifier();
}

const std::optional<core::DeviceType>& ThermalCoreTargetProperties::getCurrentDeviceType(
    const PropertiesTransaction& transaction) const {
    // Static because the method returns a reference, which needs an object that outlives the call.
    static const std::optional<core::DeviceType> NO_DEVICE_TYPE;
    const auto owner = ownerOf(transaction);
    if (!owner) {
        return NO_DEVICE_TYPE;
    }
    // The lambda's return type is spelled out because a deduced one would drop the reference: the
    // visit would yield a copy, and the caller would be left with a dangling reference.
    return std::visit(
        [&](const auto& model) -> const std::optional<core::DeviceType>& {
            return model->getCurrentDeviceType(transaction);
        },
        *owner);
}

core::connection::MemorySpace ThermalCoreTargetProperties::getCurrentMemorySpace(
    const PropertiesTransaction& transaction) const {
    const auto owner = ownerOf(transaction);
    if (!owner) {
        return core::connection::MemorySpace();
    }
    return std::visit([&](const auto& model) { return model->getCurrentMemorySpace(transaction); }, *owner);
}

const std::vector<core::PropertyId>& ThermalCoreTargetProperties::getPropertiesToTouchAfterConnect(
    const PropertiesTransaction& transaction) {
    static const std::vector<core::PropertyId> NO_PROPERTIES_TO_TOUCH;
    const auto owner = ownerOf(transaction);
    if (!owner) {
        return NO_PROPERTIES_TO_TOUCH;
    }
    // Returns by explicit reference for the same reason as getCurrentDeviceType.
    return std::visit(
        [&](const auto& model) -> const std::vector<core::PropertyId>& {
            return model->getPropertiesToTouchAfterConnect(transaction);
        },
        *owner);
}

void ThermalCoreTargetProperties::setPropertiesToTouchAfterConnect(const std::vector<core::PropertyId>& propertyIds,
                                                                   const PropertiesTransaction& transaction) {
    // The list goes to all three models, as the next connect may succeed with any of them. The
    // transaction has to belong to one of them, otherwise nothing is stored.
    if (!ownerOf(transaction)) {
        return;
    }
    for (const Target target : {Target::KOR640, Target::KOR640V2, Target::PEX1280}) {
        std::visit(
            [&](const auto& each) {
                // The owner is served with the caller's transaction. The other two each get a
                // temporary one of their own, since a transaction belongs to a single model.
                if (transaction.getProperties().get() == static_cast<const core::Properties*>(each.get())) {
                    each->setPropertiesToTouchAfterConnect(propertyIds, transaction);
                } else {
                    each->setPropertiesToTouchAfterConnect(propertyIds, each->createPropertiesTransaction());
                }
            },
            modelOf(target));
    }
}

const std::map<core::PropertyId, core::Version>& ThermalCoreTargetProperties::getVersionedPropertyIds() const {
    // Empty whichever model is active; the models' own entries are not merged in.
    static const std::map<core::PropertyId, core::Version> NONE;
    return NONE;
}

bool ThermalCoreTargetProperties::isConnectionLost() const {
    return activeProperties().isConnectionLost();
}

core::Properties::CallScope ThermalCoreTargetProperties::beginCall() {
    // Names all three models and not just the active one, since a connect during the call can make
    // any of them active.
    return CallScope({m_kor640, m_kor640v2, m_pex1280});
}
