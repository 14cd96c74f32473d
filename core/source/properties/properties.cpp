/*
 * Coordinates access to the property values of one hub: registered adapters, the value store, the
 * task managers and the transactions that tie them together. Opening a transaction takes
 * m_transactionLock and then the value store's lock; adapter signals add their changes to the
 * current transaction data. When the last handle goes, both locks are freed before the summary
 * reaches onTransactionFinished(). Connection transactions give up the value lock while they wait
 * for running tasks, and an exclusive one also routes work to a direct manager. setSelfReference()
 * must run before the first transaction, since the transaction data shares ownership of the hub.
 */
#include "properties/properties.h"

#include "connection/deviceinterface.h"
#include "properties/elapsedtimer.h"
#include "properties/logging.h"
#include "properties/propertydependencyvalidator.h"
#include "properties/propertiestypedaccess_impl.h"
#include "properties/taskmanagerdirect.h"
#include "properties/taskmanagerqueued.h"
#include "properties/utils.h"

#include <boost/signals2/connection.hpp>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace core {

namespace {

// Pause between two looks at the store; a value can therefore be noticed this much later than it
// arrives.
constexpr auto LOAD_POLL_INTERVAL = std::chrono::milliseconds(50);
constexpr std::size_t QUEUED_PARALLEL_TASKS = 8;

// Static, because getValidationDependencyPropertyIds() returns a reference that must outlive the
// call.
const std::set<PropertyId>& emptyIdSet() {
    static const std::set<PropertyId> none;
    return none;
}

std::string unknownPropertiesDetail(PropertyId target, PropertyId source) {
    return utils::format("unknown property, target: {}, source: {}", target.getIdString(), source.getIdString());
}

} // namespace

// ---- Hub ----

Properties::Properties(const std::shared_ptr<connection::IDeviceInterface>& deviceInterface, Mode mode,
                       const std::shared_ptr<IMainThreadIndicator>& mainThreadIndicator)
    : m_deviceInterface(deviceInterface),
      m_mainThreadIndicator(mainThreadIndicator),
      m_propertyValues(PropertyValues::createInstance()) {
    // Made in the body: createNewTaskManager() reads m_nonexclusiveTaskManager, which has to be
    // initialised to null by then.
    m_nonexclusiveTaskManager = createNewTaskManager(mode);
}

Properties::~Properties() {
    // A manager kept elsewhere must not call into a gone hub.
    if (m_nonexclusiveTaskManager) {
        m_nonexclusiveTaskManager->wildWriteFinishedSignal.disconnect_all_slots();
    }
}

std::shared_ptr<ITaskManager> Properties::createNewTaskManager(Mode mode) {
    // The constructor's first manager keeps the notifier it made itself.
    std::shared_ptr<ProgressNotifier> notifier;
    if (m_nonexclusiveTaskManager) {
        notifier = getCommunicationProgressNotifier();
    }
    std::shared_ptr<ITaskManager> manager;
    if (mode != 0) {
        manager = TaskManagerQueued::createInstance(m_deviceInterface, QUEUED_PARALLEL_TASKS);
    } else {
        manager = TaskManagerDirect::createInstance(m_deviceInterface);
    }
    // Observers connected to the old notifier keep receiving progress after a change of manager.
    if (notifier) {
        manager->setProgressNotifier(notifier);
    }
    // The slot holds a bare this pointer. Whoever drops a manager made here must disconnect it
    // first, as the destructor, setNonexclusiveMode() and the exclusive transaction's destructor
    // do.
    manager->wildWriteFinishedSignal.connect(
        [this](const connection::AddressRanges& ranges) { invalidateProperties(ranges); });
    return manager;
}

// Replaces the manager when the kind changes; any mode other than 0 means queued. From queued to 0
// with three tasks waiting it returns an error and changes nothing; with none waiting a direct
// manager takes over. Asking for the present kind succeeds without any effect.
VoidResult Properties::setNonexclusiveMode(Mode mode) {
    if (const auto* queued = dynamic_cast<const TaskManagerQueued*>(m_nonexclusiveTaskManager.get())) {
        if (mode != 0) {
            return VoidResult::createOk();
        }
        // Running tasks do not prevent the change; tasks that have not started would be lost.
        if (const auto waiting = queued->getTaskCount().second; waiting != 0) {
            return VoidResult::createError("Unable to change mode!", utils::format("waiting tasks count: {}", waiting));
        }
    } else if (mode == 0) {
        return VoidResult::createOk();
    }
    // Others may still hold the old manager, so its slot is removed by hand. The pointer itself
    // must stay valid until createNewTaskManager() has taken the notifier from it.
    m_nonexclusiveTaskManager->wildWriteFinishedSignal.disconnect_all_slots();
    m_nonexclusiveTaskManager = createNewTaskManager(mode);
    return VoidResult::createOk();
}

// The mode is read from the manager's type instead of being stored, so it cannot disagree with it;
// a null manager counts as 0.
Properties::Mode Properties::getMode(const ITaskManager* manager) const {
    return dynamic_cast<const TaskManagerQueued*>(manager) != nullptr ? 1 : 0;
}

// While an exclusive transaction is open its direct manager takes precedence, so work started then
// runs directly instead of being queued.
ITaskManager* Properties::getTaskManager() {
    return m_exclusiveTaskManager ? m_exclusiveTaskManager.get() : m_nonexclusiveTaskManager.get();
}

const ITaskManager* Properties::getTaskManager() const {
    return m_exclusiveTaskManager ? m_exclusiveTaskManager.get() : m_nonexclusiveTaskManager.get();
}

std::shared_ptr<ProgressNotifier> Properties::getCommunicationProgressNotifier() const {
    return m_nonexclusiveTaskManager->getProgressNotifier();
}

const char* Properties::threadLabel() const {
    return m_mainThreadIndicator && m_mainThreadIndicator->isInGuiThread() ? "GUI" : "Other";
}

void Properties::setSelfReference(const std::shared_ptr<Properties>& self) {
    // Can be set only after a shared pointer owns the hub, which the constructor cannot arrange.
    // Without it, opening a transaction throws.
    m_self = self;
    // Weak: the store may outlive the hub, and must not keep it alive.
    m_propertyValues->setConnectionLostQuery([hub = std::weak_ptr<Properties>(self)] {
        const auto alive = hub.lock();
        return alive && alive->isConnectionLost();
    });
}

// ---- Opening transactions ----

Properties::PropertiesTransaction Properties::createPropertiesTransaction() {
    return PropertiesTransaction(createPropertiesTransactionData());
}

std::optional<Properties::PropertiesTransaction> Properties::tryCreatePropertiesTransaction(
    const std::chrono::nanoseconds& timeout) {
    // The timeout limits the wait for m_transactionLock; createTransaction() on the store is then
    // called without one.
    if (!m_transactionLock.try_lock_for(timeout)) {
        return std::nullopt;
    }
    // Adopts the lock already taken, so that it is given back if building the data throws.
    std::unique_lock lock(m_transactionLock, std::adopt_lock);
    auto data = createPropertiesTransactionDataImpl();
    lock.release(); // the transaction data unlocks it
    return PropertiesTransaction(std::move(data));
}

std::shared_ptr<Properties::PropertiesTransactionData> Properties::createPropertiesTransactionData() {
    const ElapsedTimer timer;
    // Covers the time until the data exists. From then on the data's destructor unlocks, and
    // without release() the mutex would be unlocked twice.
    std::unique_lock lock(m_transactionLock);
    if (timer.getElapsedMilliseconds() > 1) {
        ZAST_LOG(logging::CORE_PROPERTIES, logging::severityLevel::DEBUG,
                 "transaction created - thread: {} waited: {}ms", threadLabel(), timer.getElapsedMilliseconds());
    }
    auto data = createPropertiesTransactionDataImpl();
    lock.release();
    return data;
}

// The caller must hold m_transactionLock, which the returned data takes over. The store
// transaction is opened second; the order is the same for all callers, so two openers cannot wait
// for each other.
std::shared_ptr<Properties::PropertiesTransactionData> Properties::createPropertiesTransactionDataImpl() {
    auto self = m_self.lock();
    if (!self) {
        throw std::logic_error("transaction on a hub without its self-reference");
    }
    const ElapsedTimer timer;
    auto values = m_propertyValues->createTransaction();
    if (timer.getElapsedMilliseconds() > 1) {
        ZAST_LOG(logging::CORE_PROPERTIES, logging::severityLevel::WARNING,
                 "lock adapters DELAY! - thread: {} waited: {}ms", threadLabel(), timer.getElapsedMilliseconds());
    }
    auto data = std::make_shared<PropertiesTransactionData>(self, values);
    // Remembered weakly, so adapter signals find the transaction while it is open and are ignored
    // afterwards.
    m_currentTransactionData = data;
    return data;
}

Properties::ConnectionExclusiveTransaction Properties::createConnectionExclusiveTransaction(
    bool cancelRunningTasks) {
    std::unique_lock lock(m_transactionLock);
    auto data = createPropertiesTransactionDataImpl();
    // The data already owns the mutex here, so if pausing the tasks throws, its destructor unlocks
    // it.
    lock.release();
    auto exclusive = std::make_shared<ConnectionExclusiveTransactionData>(data, cancelRunningTasks);
    m_currentConnectionExclusiveTransactionData = exclusive;
    return ConnectionExclusiveTransaction(std::move(exclusive), PropertiesTransaction(std::move(data)));
}

std::shared_ptr<Properties::ConnectionStateTransactionData> Properties::createConnectionStateTransactionData() {
    std::unique_lock lock(m_transactionLock);
    auto data = createPropertiesTransactionDataImpl();
    lock.release();
    auto state = std::make_shared<ConnectionStateTransactionData>(data);
    m_currentConnectionStateTransactionData = state;
    return state;
}

std::shared_ptr<Properties::ConnectionStateTransactionData>
Properties::createConnectionStateTransactionDataFromConnectionExclusiveTransaction(
    const ConnectionExclusiveTransaction& exclusive) {
    // A live state transaction is shared. Otherwise the new one is built on the exclusive
    // transaction's own data, as the caller already holds m_transactionLock through it.
    if (auto live = m_currentConnectionStateTransactionData.lock()) {
        return live;
    }
    auto state = std::make_shared<ConnectionStateTransactionData>(exclusive.getData()->getTransactionData());
    m_currentConnectionStateTransactionData = state;
    return state;
}

// Chooses where a task stores its result. Direct mode uses the open transaction. In queued mode,
// an open transaction that gave up its value lock gets the changes through
// TaskResultTransactionData, and without one the task's own data becomes the current transaction.
Properties::TaskResultTransaction Properties::getTaskResultTransaction() {
    if (getMode(getTaskManager()) == 0) {
        // A direct manager runs its tasks inside the caller's transaction.
        return TaskResultTransaction(m_currentTransactionData.lock());
    }
    auto self = m_self.lock();
    if (!self) {
        throw std::logic_error("task results on a hub without its self-reference");
    }
    // Free only while no transaction is open or a connection transaction waits for the tasks.
    auto values = m_propertyValues->createTransaction();
    if (m_currentTransactionData.lock()) {
        auto data = std::make_shared<TaskResultTransactionData>(self, std::move(values));
        m_currentTaskResultTransactionData = data;
        return TaskResultTransaction(std::move(data));
    }
    // Holds no transaction lock; summarised on its own, in the thread that lets it go.
    auto data = std::make_shared<TransactionData>(self, values);
    // Lets status and write signals raised while the result is stored be collected in this data.
    m_currentTransactionData = data;
    return TaskResultTransaction(std::move(data));
}

// ---- Registration ----

void Properties::addValueAdapter(const std::shared_ptr<PropertyValueBase>& value,
                                 const std::shared_ptr<PropertyAdapterBase>& adapter) {
    m_propertyValues->addProperty(value);
    mapAdapterAddressRanges(adapter);
    // The id is expected to be new; emplace() leaves an existing entry in place.
    m_propertyAdapters.emplace(adapter->getPropertyId(), adapter);
    // The slots capture the hub itself, so removeValueAdapter() has to disconnect them; the
    // adapter may be held elsewhere.
    adapter->statusChangedSignal.connect(
        [this](unsigned long registryIndex, PropertyAdapterBase::Status) { onAdapterStatusChanged(registryIndex); });
    adapter->writeFinishedSignal.connect(
        [this](unsigned long registryIndex, const std::string& general, const std::string& detail) {
            onAdapterWriteFinished(registryIndex, general, detail);
        });
    adapter->touchRequestSignal.connect(
        [this](unsigned long registryIndex) { onAdapterTouchRequest(registryIndex); });
}

void Properties::removeValueAdapter(PropertyId propertyId) {
    const auto found = m_propertyAdapters.find(propertyId);
    if (found == m_propertyAdapters.end()) {
        return;
    }
    // A copy of the pointer, so the adapter is destroyed after its map entry is gone and not
    // during the erase.
    const auto adapter = found->second;
    unmapAdapterAddressRanges(adapter);
    adapter->statusChangedSignal.disconnect_all_slots();
    adapter->touchRequestSignal.disconnect_all_slots();
    adapter->writeFinishedSignal.disconnect_all_slots();
    m_propertyValues->removeProperty(propertyId);
    m_propertyAdapters.erase(found);
}

void Properties::addPropertyDependencyValidator(const std::shared_ptr<PropertyDependencyValidator>& validator) {
    for (const auto& propertyId : validator->getPropertyIds()) {
        // at() throws for an unregistered property, so adapters have to be added before their
        // validators.
        m_propertyAdapters.at(propertyId)->addDependencyValidator(validator);
    }
}

void Properties::onAdapterStatusChanged(unsigned long registryIndex) {
    const auto propertyId = PropertyId::getPropertyIdByInternalId(registryIndex);
    const auto current = m_currentTransactionData.lock();
    // Signals that arrive with no open transaction, or with an unknown index, have no summary to
    // enter and are dropped.
    if (propertyId && current) {
        current->addPropertyStatusChanged(*propertyId);
    }
}

void Properties::onAdapterWriteFinished(unsigned long registryIndex, const std::string& general,
                                        const std::string& detail) {
    // Counted even when no transaction is open and when the write failed.
    ++m_finishedWrites;
    const auto propertyId = PropertyId::getPropertyIdByInternalId(registryIndex);
    const auto current = m_currentTransactionData.lock();
    if (propertyId && current) {
        // An empty general text means success and leads to the written set, any other text to the
        // write errors.
        current->addPropertyWriteFinished(
            *propertyId, general.empty() ? VoidResult::createOk() : VoidResult::createError(general, detail));
    }
}

void Properties::onAdapterTouchRequest(unsigned long registryIndex) {
    const auto propertyId = PropertyId::getPropertyIdByInternalId(registryIndex);
    const auto current = m_currentTransactionData.lock();
    if (propertyId && current) {
        current->touchDependentProperty(*propertyId);
    }
}

// ---- Address ranges ----

void Properties::mapAdapterAddressRanges(const std::shared_ptr<PropertyAdapterBase>& adapter) {
    const auto ranges = adapter->getAddressRanges();
    if (ranges.getRanges().empty()) {
        return;
    }
    const PropertyId propertyId = adapter->getPropertyId();
    for (const auto& deviceType : DeviceType::getAllDeviceTypes()) {
        // Each device type has a map of its own, so properties of different devices may use the
        // same addresses without conflict.
        if (!adapter->isActiveForDeviceType(deviceType)) {
            continue;
        }
        auto& map = m_addressRangeMaps[deviceType];
        for (const auto& range : ranges.getRanges()) {
            // A refused range is remembered beside the map, so invalidateProperties() still finds
            // the property.
            if (!map.addRanges(connection::AddressRanges(range), propertyId)) {
                m_refusedAddressRanges[deviceType].push_back({range, propertyId});
            }
        }
    }
}

// Clears both places for all device types, since a range may have been mapped for one type and
// refused for another.
void Properties::unmapAdapterAddressRanges(const std::shared_ptr<PropertyAdapterBase>& adapter) {
    const PropertyId propertyId = adapter->getPropertyId();
    for (auto& [deviceType, map] : m_addressRangeMaps) {
        map.removeRanges(propertyId);
    }
    for (auto& [deviceType, refused] : m_refusedAddressRanges) {
        std::erase_if(refused, [propertyId](const RefusedRange& entry) { return entry.propertyId == propertyId; });
    }
}

std::set<PropertyId> Properties::getMappedPropertiesInConflict(const connection::AddressRange& range,
                                                               DeviceType deviceType) const {
    const auto map = m_addressRangeMaps.find(deviceType);
    if (map == m_addressRangeMaps.end()) {
        return {};
    }
    return map->second.getOverlap(connection::AddressRanges(range));
}

void Properties::invalidateProperties(const connection::AddressRanges& ranges) {
    // Without a device type there is no map to choose, and nothing is reset.
    if (!m_currentDeviceType) {
        return;
    }
    const auto map = m_addressRangeMaps.find(*m_currentDeviceType);
    if (map == m_addressRangeMaps.end()) {
        return;
    }
    auto propertyIds = map->second.getOverlap(ranges);
    // Properties whose range the map refused are stale after a write to their memory all the same.
    if (const auto refused = m_refusedAddressRanges.find(*m_currentDeviceType);
        refused != m_refusedAddressRanges.end()) {
        for (const auto& entry : refused->second) {
            if (connection::AddressRanges(entry.range).overlaps(ranges)) {
                propertyIds.insert(entry.propertyId);
            }
        }
    }
    // Leaves before a store transaction is opened, so a write outside all ranges takes no value
    // lock.
    if (propertyIds.empty()) {
        return;
    }
    // The signal can come from a direct task inside an open transaction or from a queued one, and
    // getTaskResultTransaction() fits both.
    const auto transaction = getTaskResultTransaction();
    const auto& values = transaction.getValuesTransaction();
    for (const auto& propertyId : propertyIds) {
        values.resetValue(propertyId);
    }
}

// ---- Device type, versions, loading ----

void Properties::setCurrentDeviceType(const std::optional<DeviceType>& deviceType,
                                      const PropertyValues::Transaction& transaction) {
    // Repeating the present type has no effect, so the state transaction may apply it at its start
    // and again at its end.
    if (deviceType == m_currentDeviceType) {
        return;
    }
    // Set first, since the hook and the adapters called below are to see the new type.
    m_currentDeviceType = deviceType;
    onCurrentDeviceTypeChanged();
    for (const auto& [propertyId, adapter] : m_propertyAdapters) {
        adapter->updateStatusDeviceChanged(m_currentDeviceType, transaction);
    }
    if (const auto current = m_currentTransactionData.lock()) {
        current->setConnectionChanged();
    }
}

bool Properties::isPropertyVersioned(PropertyId propertyId) const {
    return propertyId.isVersioned();
}

bool Properties::isConnectionLost() const {
    return false;
}

// The required version is inclusive: with 2.3 listed, 2.3 and 2.4 pass and 2.2 does not. A
// versioned property missing from the list is refused.
bool Properties::isVersionedPropertyAllowed(PropertyId propertyId, const Version& version) const {
    if (!isPropertyVersioned(propertyId)) {
        return true;
    }
    const auto& versioned = getVersionedPropertyIds();
    const auto found = versioned.find(propertyId);
    return found != versioned.end() && version >= found->second;
}

VoidResult Properties::tryLoadProperties(const std::set<PropertyId>& propertyIds,
                                         const std::chrono::nanoseconds& timeout) {
    {
        // This transaction ends with the block. Kept open, it would hold the value lock that
        // queued tasks need to store what the touch requested.
        const auto transaction = createPropertiesTransaction();
        for (const auto& propertyId : propertyIds) {
            if (auto* adapter = transaction.getPropertyAdapter(propertyId)) {
                adapter->touch(transaction.getValuesTransaction());
            }
        }
    }
    const ElapsedTimer timer(timeout);
    // Each round opens a short transaction and closes it before sleeping. An empty set succeeds in
    // the first round, while an id without an adapter keeps the loop going until the timeout.
    while (true) {
        bool complete = true;
        {
            const auto transaction = createPropertiesTransaction();
            for (const auto& propertyId : propertyIds) {
                const auto* adapter = transaction.getPropertyAdapter(propertyId);
                // Asks whether a result is there, without looking at what it says.
                if (!adapter || !transaction.getValuesTransaction().hasValueResult(adapter->getPropertyId())) {
                    complete = false;
                    break;
                }
            }
        }
        if (complete) {
            return VoidResult::createOk();
        }
        // Tested after the check, so even a zero timeout gets one look. With 120 ms the looks come
        // at about 0, 50, 100 and 150 ms, and the fourth is the last.
        if (timer.timedOut()) {
            break;
        }
        std::this_thread::sleep_for(LOAD_POLL_INTERVAL);
    }
    return VoidResult::createError("Read parameters error!",
                                   utils::format("timedout: {}ms", timer.getElapsedMilliseconds()));
}

void Properties::refreshProperties(const std::set<PropertyId>& propertyIds,
                                   std::optional<PropertiesTransaction>& transaction) {
    // value() throws when the caller passes an empty optional.
    const auto& open = transaction.value();
    if (!getCurrentDeviceType(open)) {
        return;
    }
    for (const auto& propertyId : propertyIds) {
        if (auto* adapter = open.getPropertyAdapter(propertyId)) {
            adapter->touch(open.getValuesTransaction());
        }
    }
}

const std::optional<DeviceType>& Properties::getCurrentDeviceType(const PropertiesTransaction&) const {
    // The state data is held by the code that opened it, so the reference outlives this lock.
    if (const auto state = m_currentConnectionStateTransactionData.lock()) {
        // During a state transaction its pending type is returned, although the adapters are told
        // of it only when that transaction ends.
        return state->getCurrentDeviceType();
    }
    return m_currentDeviceType;
}

connection::MemorySpace Properties::getCurrentMemorySpace(const PropertiesTransaction&) const {
    return connection::MemorySpace();
}

const std::vector<PropertyId>& Properties::getPropertiesToTouchAfterConnect(const PropertiesTransaction&) {
    return m_propertiesToTouchAfterConnect;
}

// The unnamed transaction argument makes callers hold one while they change the list.
void Properties::setPropertiesToTouchAfterConnect(const std::vector<PropertyId>& propertyIds,
                                                  const PropertiesTransaction&) {
    m_propertiesToTouchAfterConnect = propertyIds;
}

void Properties::onCurrentDeviceTypeChanged() {}

// A transaction that changed nothing stays silent, so listeners are not run after mere reads.
void Properties::onTransactionFinished(const TransactionSummary& summary) {
    if (!summary.getTransactionChanges().isEmpty()) {
        transactionFinishedSignal(summary);
    }
}

// ---- Transaction data ----

Properties::TransactionData::TransactionData(const std::shared_ptr<Properties>& properties,
                                             const PropertyValues::Transaction& transaction)
    : m_properties(properties), m_valuesTransaction(transaction), m_lifetime(std::make_shared<TransactionLifetime>()) {}

Properties::TransactionData::~TransactionData() {
    finish();
}

// Runs from the destructor, where an escaping exception would end the program; a failing handler
// is therefore logged and the cleanup below still takes place.
void Properties::TransactionData::finish() noexcept {
    try {
        // Joins the changes saved when a store transaction was given up with those of the present
        // one. They are copied because getPropertiesChanged() refers into the transaction that is
        // reset next.
        std::set<PropertyId> valuesChanged = m_valuesChanged;
        if (m_valuesTransaction) {
            const auto& own = m_valuesTransaction->getPropertiesChanged();
            valuesChanged.insert(own.begin(), own.end());
        }
        // Frees the value lock before the handlers run, so a handler can open a transaction of its
        // own.
        m_valuesTransaction.reset();
        const TransactionSummary summary(
            std::make_shared<const TransactionChanges>(m_statusChanged, valuesChanged, m_valuesWritten,
                                                       m_lastWriteErrors, m_connectionChanged),
            m_lifetime);
        if (m_properties) {
            m_properties->onTransactionFinished(summary);
        }
    } catch (const std::exception& error) {
        ZAST_LOG(logging::CORE_PROPERTIES, logging::severityLevel::CRITICAL, "transaction finished handler failed: {}",
                 error.what());
    } catch (...) {
        ZAST_LOG(logging::CORE_PROPERTIES, logging::severityLevel::CRITICAL, "transaction finished handler failed: {}",
                 "unknown exception");
    }
    // Needed when an exception left the block before the reset above.
    m_valuesTransaction.reset();
    m_valuesChanged.clear();
    m_statusChanged.clear();
    m_valuesWritten.clear();
    m_lastWriteErrors.clear();
    m_touched.clear();
    m_lifetime.reset();
    // The hub goes last, with the members.
}

// Passing nullopt gives the store transaction up and saves its changes for finish(). Replace a
// transaction by way of nullopt; overwriting one directly saves nothing.
void Properties::TransactionData::setValuesTransaction(const std::optional<PropertyValues::Transaction>& transaction) {
    if (m_valuesTransaction && !transaction) {
        addPropertiesValuesChanged(m_valuesTransaction->getPropertiesChanged());
    }
    m_valuesTransaction = transaction;
}

void Properties::TransactionData::addPropertiesValuesChanged(const std::set<PropertyId>& propertyIds) {
    m_valuesChanged.insert(propertyIds.begin(), propertyIds.end());
}

void Properties::TransactionData::addPropertyWriteFinished(PropertyId propertyId, const VoidResult& result) {
    if (result.isOk()) {
        m_valuesWritten.insert(propertyId);
    } else {
        m_lastWriteErrors.insert_or_assign(propertyId, result);
    }
}

void Properties::TransactionData::touchDependentProperty(PropertyId propertyId) {
    // Inserting before touching ends cycles: a request for B touches B, B asks for A, A asks for B
    // again, and that request finds B in the set and stops.
    if (m_touched.insert(propertyId).second) {
        touchProperty(propertyId);
    }
}

void Properties::TransactionData::touchProperty(PropertyId propertyId) {
    const auto& adapter = m_properties->m_propertyAdapters.at(propertyId);
    if (m_valuesTransaction) {
        adapter->touch(*m_valuesTransaction);
        return;
    }
    // A connection transaction waits for tasks: the task storing its results holds the value lock.
    const auto taskResult = m_properties->m_currentTaskResultTransactionData.lock();
    if (!taskResult) {
        throw std::logic_error("touch without a store transaction");
    }
    adapter->touch(taskResult->getValuesTransaction());
}

Properties::PropertiesTransactionData::PropertiesTransactionData(const std::shared_ptr<Properties>& properties,
                                                                 const PropertyValues::Transaction& transaction)
    : TransactionData(properties, transaction) {
    if (properties && properties->m_deviceInterface) {
        properties->m_deviceInterface->beginCall();
    }
}

Properties::PropertiesTransactionData::~PropertiesTransactionData() {
    // Runs before the base class's finish(), so m_transactionLock is free when the summary is
    // sent. The next opener may still wait a moment for the value lock, which finish() releases.
    if (getProperties()) {
        if (getProperties()->m_deviceInterface) {
            getProperties()->m_deviceInterface->endCall();
        }
        getProperties()->m_transactionLock.unlock();
    }
}

// ---- Writes and calls ----

std::uint64_t Properties::getFinishedWriteCount() const {
    return m_finishedWrites.load();
}

Properties::CallScope Properties::beginCall() {
    // Unlike a transaction, the scope takes no lock; it just brackets device calls and keeps the
    // hub alive.
    return CallScope({m_self.lock()});
}

// Null hubs and hubs without a device interface are accepted and skipped, here and in the
// destructor.
Properties::CallScope::CallScope(std::vector<std::shared_ptr<Properties>> hubs) : m_hubs(std::move(hubs)) {
    for (const auto& hub : m_hubs) {
        if (hub && hub->m_deviceInterface) {
            hub->m_deviceInterface->beginCall();
        }
    }
}

// The source must end up empty, otherwise both destructors would call endCall() for the same
// beginCall().
Properties::CallScope::CallScope(CallScope&& other) noexcept : m_hubs(std::exchange(other.m_hubs, {})) {}

Properties::CallScope::~CallScope() {
    for (const auto& hub : m_hubs) {
        if (hub && hub->m_deviceInterface) {
            hub->m_deviceInterface->endCall();
        }
    }
}

// ---- Properties transaction ----

const PropertyValues::Transaction& Properties::PropertiesTransaction::getValuesTransaction() const {
    // value() throws while a connection transaction has given up its store transaction.
    return m_data->getValuesTransaction().value();
}

std::set<PropertyId> Properties::PropertiesTransaction::getAllProperyIds() const {
    std::set<PropertyId> propertyIds;
    for (const auto& entry : getProperties()->m_propertyAdapters) {
        propertyIds.insert(propertyIds.end(), entry.first);
    }
    return propertyIds;
}

// Finds the adapter by the exact id, else by the single registered equivalent. If X is asked for
// and of its equivalents just Y is registered, Y's adapter is returned; with Y and Z registered
// the answer is null. Store access must therefore use the adapter's own id, not the one asked for.
PropertyAdapterBase* Properties::PropertiesTransaction::getPropertyAdapter(PropertyId propertyId) const {
    const auto& adapters = getProperties()->m_propertyAdapters;
    if (const auto exact = adapters.find(propertyId); exact != adapters.end()) {
        return exact->second.get();
    }
    PropertyAdapterBase* found = nullptr;
    for (const auto& equivalent : PropertyId::getEquivalentPropertyIds(propertyId)) {
        // The id itself was looked up above and is skipped here.
        const auto entry = equivalent == propertyId ? adapters.end() : adapters.find(equivalent);
        if (entry == adapters.end()) {
            continue;
        }
        if (found) {
            return nullptr; // ambiguous
        }
        found = entry->second.get();
    }
    return found;
}

bool Properties::PropertiesTransaction::hasProperty(PropertyId propertyId) const {
    return getPropertyAdapter(propertyId) != nullptr;
}

bool Properties::PropertiesTransaction::isPropertyActiveForCurrentDevice(PropertyId propertyId) const {
    const auto* adapter = getPropertyAdapter(propertyId);
    // Inside a state transaction this already tests against the pending device type.
    return adapter && adapter->isActiveForDeviceType(getProperties()->getCurrentDeviceType(*this));
}

bool Properties::PropertiesTransaction::isPropertyEnabled(PropertyId propertyId) const {
    const auto* adapter = getPropertyAdapter(propertyId);
    return adapter && adapter->getStatus(getValuesTransaction()) != PropertyAdapterBase::Status::INACTIVE;
}

bool Properties::PropertiesTransaction::isPropertyReadable(PropertyId propertyId) const {
    const auto* adapter = getPropertyAdapter(propertyId);
    return adapter && adapter->isReadable(getValuesTransaction());
}

bool Properties::PropertiesTransaction::isPropertyWritable(PropertyId propertyId) const {
    const auto* adapter = getPropertyAdapter(propertyId);
    return adapter && adapter->isWritable(getValuesTransaction());
}

std::optional<Version> Properties::PropertiesTransaction::getPropertyRequiredVersion(PropertyId propertyId) const {
    if (!getPropertyAdapter(propertyId) || !getProperties()->isPropertyVersioned(propertyId)) {
        return std::nullopt;
    }
    const auto& versioned = getProperties()->getVersionedPropertyIds();
    // Searched by the id as asked for, even if the adapter was found through an equivalent.
    const auto found = versioned.find(propertyId);
    return found == versioned.end() ? std::nullopt : std::optional<Version>(found->second);
}

const std::type_info& Properties::PropertiesTransaction::getPropertyTypeInfo(PropertyId propertyId) const {
    const auto* adapter = getPropertyAdapter(propertyId);
    return adapter ? adapter->getTypeInfo() : typeid(void);
}

void Properties::PropertiesTransaction::touch(PropertyId propertyId) const {
    if (auto* adapter = getPropertyAdapter(propertyId)) {
        adapter->touch(getValuesTransaction());
    }
}

void Properties::PropertiesTransaction::refreshValue(PropertyId propertyId) const {
    if (auto* adapter = getPropertyAdapter(propertyId)) {
        adapter->refreshValue(getValuesTransaction());
    }
}

// The future becomes ready at once for an unknown property, on return in direct mode, and
// otherwise with the first change signal for this property. In queued mode the caller must close
// its transaction before waiting, or the task cannot store the value.
std::future<void> Properties::PropertiesTransaction::refreshValueAsync(PropertyId propertyId) const {
    // Fulfilled once, by the first value change or by the end of a direct refresh.
    struct Waiter {
        std::promise<void> promise;
        std::atomic<bool> fulfilled{false};
        boost::signals2::connection connection;

        void fulfil() {
            // Two threads may arrive here; a second set_value() would throw.
            if (!fulfilled.exchange(true)) {
                promise.set_value();
            }
            connection.disconnect();
        }
    };
    auto waiter = std::make_shared<Waiter>();
    auto future = waiter->promise.get_future();
    auto* adapter = getPropertyAdapter(propertyId);
    if (!adapter) {
        waiter->fulfil();
        return future;
    }
    const auto& values = getValuesTransaction();
    if (auto* value = values.getPropertyValue(adapter->getPropertyId())) {
        const auto registryIndex = adapter->getPropertyId().getInternalId();
        // Connected before the refresh starts, so an early signal is not missed. The slot shares
        // the waiter, and disconnecting lets it go.
        waiter->connection = value->valueChangedSignal.connect([waiter, registryIndex](unsigned long changed) {
            if (changed == registryIndex) {
                waiter->fulfil();
            }
        });
    }
    adapter->refreshValue(values);
    auto& hub = *getProperties();
    // Without a live connection no signal would ever arrive. If the signal has already come, the
    // extra call does nothing.
    if (hub.getMode(hub.getTaskManager()) == 0 || !waiter->connection.connected()) {
        waiter->fulfil();
    }
    return future;
}

void Properties::PropertiesTransaction::invalidateValue(PropertyId propertyId) const {
    if (auto* adapter = getPropertyAdapter(propertyId)) {
        adapter->invalidateValue(getValuesTransaction());
    }
}

void Properties::PropertiesTransaction::resetValue(PropertyId propertyId) const {
    if (const auto* adapter = getPropertyAdapter(propertyId)) {
        getValuesTransaction().resetValue(adapter->getPropertyId());
    }
}

void detail::resetValueForReadBack(const Properties::PropertiesTransaction& transaction, PropertyId propertyId) {
    transaction.resetValue(propertyId);
    // A property derived from others would be rebuilt from their old values, so the sources its
    // adapter names are reset too.
    if (const auto* adapter = transaction.getPropertyAdapter(propertyId)) {
        for (const PropertyId source : adapter->getSourcePropertyIds()) {
            transaction.resetValue(source);
        }
    }
}

void Properties::PropertiesTransaction::refreshStatus(PropertyId propertyId) const {
    if (auto* adapter = getPropertyAdapter(propertyId)) {
        adapter->updateStatusValueChanged(getValuesTransaction());
    }
}

bool Properties::PropertiesTransaction::hasValueResult(PropertyId propertyId) const {
    const auto* adapter = getPropertyAdapter(propertyId);
    // The store is asked with the adapter's id, which lets an equivalent id work here.
    return adapter && getValuesTransaction().hasValueResult(adapter->getPropertyId());
}

VoidResult Properties::PropertiesTransaction::getPropertyValidationResult(PropertyId propertyId) const {
    const auto* adapter = getPropertyAdapter(propertyId);
    if (!adapter) {
        return VoidResult::createError("Unknown property!", propertyId.getIdString());
    }
    return getValuesTransaction().getPropertyValidationResult(adapter->getPropertyId());
}

bool Properties::PropertiesTransaction::areValuesEqual(PropertyId first, PropertyId second) const {
    const auto* firstAdapter = getPropertyAdapter(first);
    const auto* secondAdapter = getPropertyAdapter(second);
    return firstAdapter && secondAdapter &&
           getValuesTransaction().areValuesEqual(firstAdapter->getPropertyId(), secondAdapter->getPropertyId());
}

VoidResult Properties::PropertiesTransaction::setValueAccording(PropertyId target, PropertyId source) const {
    auto* targetAdapter = getPropertyAdapter(target);
    auto* sourceAdapter = getPropertyAdapter(source);
    // Both ids may be equivalents; if either has no adapter nothing is written and the error names
    // both.
    if (!targetAdapter || !sourceAdapter) {
        return VoidResult::createError("Unable to set value!", unknownPropertiesDetail(target, source));
    }
    return targetAdapter->setValueAccording(sourceAdapter, getValuesTransaction());
}

std::vector<RankedValidationResult> Properties::PropertiesTransaction::getValueDependencyValidationResults(
    PropertyId propertyId) const {
    const auto* adapter = getPropertyAdapter(propertyId);
    return adapter ? adapter->getValueDependencyValidationResults() : std::vector<RankedValidationResult>();
}

RankedValidationResult Properties::PropertiesTransaction::validateSourcePropertyValueForWrite(
    PropertyId target, PropertyId source) const {
    const auto* targetAdapter = getPropertyAdapter(target);
    const auto* sourceAdapter = getPropertyAdapter(source);
    if (!targetAdapter || !sourceAdapter) {
        return RankedValidationResult::createError("Invalid value!", unknownPropertiesDetail(target, source));
    }
    return targetAdapter->validateSourcePropertyValueForWrite(sourceAdapter->getPropertyId(),
                                                              getValuesTransaction());
}

const std::set<PropertyId>& Properties::PropertiesTransaction::getValidationDependencyPropertyIds(
    PropertyId propertyId) const {
    const auto* adapter = getPropertyAdapter(propertyId);
    return adapter ? adapter->getValidationDependencyPropertyIds() : emptyIdSet();
}

std::string Properties::PropertiesTransaction::getValueAsString(PropertyId propertyId) const {
    auto* adapter = getPropertyAdapter(propertyId);
    return adapter ? adapter->getValueAsString(getValuesTransaction()) : std::string();
}

VoidResult Properties::PropertiesTransaction::getLastWriteResult(PropertyId propertyId) const {
    const auto* adapter = getPropertyAdapter(propertyId);
    return adapter ? adapter->getLastWriteResult()
                   : VoidResult::createError("Unknown property!", propertyId.getIdString());
}

// ---- Connection transactions ----

Properties::ConnectionExclusiveTransactionData::ConnectionExclusiveTransactionData(
    const std::shared_ptr<PropertiesTransactionData>& transactionData, bool cancelRunningTasks)
    : m_transactionData(transactionData) {
    auto& hub = *getProperties();
    // The value lock is free while the manager waits, so its running tasks can store their results.
    m_transactionData->setValuesTransaction(std::nullopt);
    // From here the manager's tasks are held back until m_pauseTasks is reset in the destructor.
    m_pauseTasks.emplace(hub.m_nonexclusiveTaskManager->getOrCreatePauseTasksObject(cancelRunningTasks));
    // Taking the value lock again before the pause would shut out the very tasks being waited for.
    m_transactionData->setValuesTransaction(hub.m_propertyValues->createTransaction());
    // Mode 0 gives a direct manager, so work started during this transaction does not wait in the
    // paused queue.
    hub.m_exclusiveTaskManager = hub.createNewTaskManager(0);
}

Properties::ConnectionExclusiveTransactionData::~ConnectionExclusiveTransactionData() {
    auto& hub = *getProperties();
    if (hub.m_exclusiveTaskManager) {
        hub.m_exclusiveTaskManager->wildWriteFinishedSignal.disconnect_all_slots();
    }
    // Goes before the pause ends, so getTaskManager() returns the nonexclusive manager again when
    // its tasks resume.
    hub.m_exclusiveTaskManager.reset();
    m_pauseTasks.reset();
}

VoidResult Properties::ConnectionExclusiveTransaction::setNonexclusiveMode(Mode mode) const {
    return m_data->getProperties()->setNonexclusiveMode(mode);
}

Properties::ConnectionStateTransactionData::ConnectionStateTransactionData(
    const std::shared_ptr<PropertiesTransactionData>& transactionData)
    : m_transactionData(transactionData) {
    auto& hub = *getProperties();
    m_transactionData->setValuesTransaction(std::nullopt);
    // As in the exclusive transaction, the value lock is free during this call so that running
    // tasks can finish.
    m_stopTasks.emplace(hub.m_nonexclusiveTaskManager->getOrCreateStopAndBlockTasksObject());
    m_transactionData->setValuesTransaction(hub.m_propertyValues->createTransaction());
    // Puts the hub on this transaction's initial type at once. A type set later is recorded and
    // applied by the destructor.
    hub.setCurrentDeviceType(m_deviceType, *m_transactionData->getValuesTransaction());
}

Properties::ConnectionStateTransactionData::~ConnectionStateTransactionData() {
    auto& hub = *getProperties();
    // The device type cannot be applied without store access and a destructor has no way to report
    // that, so the program ends.
    if (!m_transactionData->getValuesTransaction()) {
        ZAST_LOG(logging::CORE_PROPERTIES, logging::severityLevel::FATAL, "{}",
                 "connection-state transaction ended without its store transaction");
        std::terminate();
    }
    // Must precede the touches: the weak pointer to this object has expired, so
    // getCurrentDeviceType() now answers from the hub's own member.
    hub.setCurrentDeviceType(m_deviceType, *m_transactionData->getValuesTransaction());
    {
        const auto exclusive = createConnectionExclusiveTransaction();
        const auto& transaction = exclusive.getPropertiesTransaction();
        for (const auto& propertyId : hub.m_propertiesToTouchAfterConnect) {
            if (auto* adapter = transaction.getPropertyAdapter(propertyId)) {
                adapter->touch(transaction.getValuesTransaction());
            }
        }
        // Released while the exclusive transaction still pauses the manager, so queued tasks
        // resume when the block ends and not before.
        m_stopTasks.reset();
    }
}

void Properties::ConnectionStateTransactionData::setCurrentDeviceType(const std::optional<DeviceType>& deviceType) {
    if (deviceType != m_deviceType) {
        m_deviceType = deviceType;
        m_transactionData->setConnectionChanged();
    }
}

Properties::ConnectionExclusiveTransaction
Properties::ConnectionStateTransactionData::createConnectionExclusiveTransaction() const {
    auto& hub = *getProperties();
    auto exclusive = hub.m_currentConnectionExclusiveTransactionData.lock();
    if (!exclusive) {
        // Built on the same properties transaction, so m_transactionLock is not requested again.
        // Passing false lets running tasks finish instead of cancelling them.
        exclusive = std::make_shared<ConnectionExclusiveTransactionData>(m_transactionData, false);
        hub.m_currentConnectionExclusiveTransactionData = exclusive;
    }
    // Made before exclusive is moved from in the next statement.
    PropertiesTransaction transaction(exclusive->getTransactionData());
    return ConnectionExclusiveTransaction(std::move(exclusive), std::move(transaction));
}

const PropertyValues::Transaction& Properties::TaskResultTransaction::getValuesTransaction() const {
    // Both pointers are empty when direct mode found no open transaction; that case throws.
    if (m_transactionData) {
        return m_transactionData->getValuesTransaction().value();
    }
    if (m_taskResultData) {
        return m_taskResultData->getValuesTransaction();
    }
    throw std::logic_error("store transaction of an empty task-result transaction");
}

Properties::TaskResultTransactionData::TaskResultTransactionData(const std::shared_ptr<Properties>& properties,
                                                                 PropertyValues::Transaction transaction)
    : m_properties(properties), m_valuesTransaction(std::move(transaction)) {}

Properties::TaskResultTransactionData::~TaskResultTransactionData() {
    // Still under the value lock; the store transaction, and with it the lock, goes with the members.
    if (const auto waiting = m_properties->m_currentTransactionData.lock()) {
        waiting->addPropertiesValuesChanged(m_valuesTransaction.getPropertiesChanged());
    }
}

} // namespace core
