#pragma once

#include "connection/addressrange.h"
#include "connection/memoryspace.h"
#include "properties/addressrangemap.h"
#include "properties/deadlockdetectionmutex.h"
#include "properties/device.h"
#include "properties/progress.h"
#include "properties/propertyadapterbase.h"
#include "properties/propertyid.h"
#include "properties/propertyvalues.h"
#include "properties/result.h"
#include "properties/taskmanager.h"
#include "properties/transactionsummary.h"

#include <boost/signals2/signal.hpp>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace core::connection {
class IDeviceInterface;
} // namespace core::connection

namespace core {

class PropertyDependencyValidator;

// Tells whether the caller runs on the host's user-interface thread; labels lock-wait log lines.
class IMainThreadIndicator {
public:
    virtual bool isInGuiThread() = 0;
    virtual ~IMainThreadIndicator() = default;
};

// The hub of one camera model: its cached values, its adapters, the task manager that runs its device tasks,
// the connected device type and the transaction lock. Everything is read, written and asked inside the
// transactions it hands out. Made by the models' factories, which set the self-reference right away.
class Properties {
public:
    // The kind of the nonexclusive task manager: 0 direct, any other value queued.
    using Mode = unsigned int;

    class TransactionData;
    class PropertiesTransactionData;
    class PropertiesTransaction;
    class ConnectionExclusiveTransactionData;
    class ConnectionExclusiveTransaction;
    class ConnectionStateTransactionData;
    class TaskResultTransactionData;
    class TaskResultTransaction;

    boost::signals2::signal<void(const TransactionSummary&)> transactionFinishedSignal;

    Properties(const std::shared_ptr<connection::IDeviceInterface>& deviceInterface, Mode mode,
               const std::shared_ptr<IMainThreadIndicator>& mainThreadIndicator);
    Properties(const Properties&) = delete;
    Properties& operator=(const Properties&) = delete;

    // Waits for the transaction lock without a limit; not re-entrant.
    virtual PropertiesTransaction createPropertiesTransaction();
    // Empty when the transaction lock was not taken within the time.
    virtual std::optional<PropertiesTransaction> tryCreatePropertiesTransaction(
        const std::chrono::nanoseconds& timeout);
    virtual ConnectionExclusiveTransaction createConnectionExclusiveTransaction(bool cancelRunningTasks);
    // Touches the ids, then polls every 50 ms, each poll in a transaction of its own, until all are loaded.
    virtual VoidResult tryLoadProperties(const std::set<PropertyId>& propertyIds,
                                         const std::chrono::nanoseconds& timeout);
    // May end the transaction by emptying the optional.
    virtual void refreshProperties(const std::set<PropertyId>& propertyIds,
                                   std::optional<PropertiesTransaction>& transaction);
    virtual std::shared_ptr<ProgressNotifier> getCommunicationProgressNotifier() const;
    // The type recorded by an open connection-state transaction, otherwise the stored one.
    virtual const std::optional<DeviceType>& getCurrentDeviceType(const PropertiesTransaction& transaction) const;
    // The model's memory map; none in the base.
    virtual connection::MemorySpace getCurrentMemorySpace(const PropertiesTransaction& transaction) const;
    virtual const std::vector<PropertyId>& getPropertiesToTouchAfterConnect(const PropertiesTransaction& transaction);
    virtual void setPropertiesToTouchAfterConnect(const std::vector<PropertyId>& propertyIds,
                                                  const PropertiesTransaction& transaction);
    // Runs after the new type is stored and before any adapter status is recomputed.
    virtual void onCurrentDeviceTypeChanged();
    // Runs once per finished transaction, with both locks free; emits the signal unless nothing changed.
    virtual void onTransactionFinished(const TransactionSummary& summary);
    // The minimum firmware version of each versioned property; the same map on every call.
    virtual const std::map<PropertyId, Version>& getVersionedPropertyIds() const = 0;

    std::shared_ptr<ITaskManager> createNewTaskManager(Mode mode);
    VoidResult setNonexclusiveMode(Mode mode);
    Mode getMode(const ITaskManager* manager) const;
    // The exclusive manager while one is installed, otherwise the nonexclusive one.
    ITaskManager* getTaskManager();
    const ITaskManager* getTaskManager() const;

    const std::shared_ptr<PropertyValues>& getPropertyValues() const { return m_propertyValues; }
    const std::map<PropertyId, std::shared_ptr<PropertyAdapterBase>>& getPropertyAdapters() const {
        return m_propertyAdapters;
    }
    connection::IDeviceInterface* getDeviceInterface() { return m_deviceInterface.get(); }
    const connection::IDeviceInterface* getDeviceInterface() const { return m_deviceInterface.get(); }
    // The stored type, whatever a connection-state transaction has recorded.
    const std::optional<DeviceType>& getDeviceType() const { return m_currentDeviceType; }
    const std::weak_ptr<Properties>& getSelfReference() const { return m_self; }

    // A second value or adapter for a registered id is not stored, but the adapter's ranges are mapped
    // and its signals connected.
    void addValueAdapter(const std::shared_ptr<PropertyValueBase>& value,
                         const std::shared_ptr<PropertyAdapterBase>& adapter);
    void removeValueAdapter(PropertyId propertyId);
    // Every watched id must be registered: std::out_of_range at the first one that is not.
    void addPropertyDependencyValidator(const std::shared_ptr<PropertyDependencyValidator>& validator);

    // Maps the adapter's ranges for every device type for which it is active now.
    void mapAdapterAddressRanges(const std::shared_ptr<PropertyAdapterBase>& adapter);
    void unmapAdapterAddressRanges(const std::shared_ptr<PropertyAdapterBase>& adapter);
    std::set<PropertyId> getMappedPropertiesInConflict(const connection::AddressRange& range,
                                                       DeviceType deviceType) const;
    // Resets the cached values stored in the written memory, through the task-result transaction.
    void invalidateProperties(const connection::AddressRanges& ranges);

    void setCurrentDeviceType(const std::optional<DeviceType>& deviceType,
                              const PropertyValues::Transaction& transaction);
    bool isVersionedPropertyAllowed(PropertyId propertyId, const Version& version) const;

    // Takes the transaction lock (logging a wait over 1 ms), then opens the transaction data.
    std::shared_ptr<PropertiesTransactionData> createPropertiesTransactionData();
    // For a caller that holds the transaction lock: opens the store transaction and the transaction data.
    std::shared_ptr<PropertiesTransactionData> createPropertiesTransactionDataImpl();
    std::shared_ptr<ConnectionStateTransactionData> createConnectionStateTransactionData();
    // The current connection-state data, or a new one on the exclusive transaction's data.
    std::shared_ptr<ConnectionStateTransactionData> createConnectionStateTransactionDataFromConnectionExclusiveTransaction(
        const ConnectionExclusiveTransaction& exclusive);
    // With a direct manager, a handle on the open transaction data (empty when none is open).
    TaskResultTransaction getTaskResultTransaction();

protected:
    ~Properties();

    // For the factories, right after construction.
    void setSelfReference(const std::shared_ptr<Properties>& self) { m_self = self; }

private:
    void onAdapterStatusChanged(unsigned long registryIndex);
    void onAdapterWriteFinished(unsigned long registryIndex, const std::string& general, const std::string& detail);
    void onAdapterTouchRequest(unsigned long registryIndex);
    const char* threadLabel() const;

    // A range refused by a device type's map, kept so that raw writes still reset its property.
    struct RefusedRange {
        connection::AddressRange range;
        PropertyId propertyId;
    };

    std::weak_ptr<Properties> m_self;
    std::shared_ptr<ITaskManager> m_nonexclusiveTaskManager;
    std::shared_ptr<ITaskManager> m_exclusiveTaskManager;
    std::shared_ptr<connection::IDeviceInterface> m_deviceInterface;
    std::shared_ptr<IMainThreadIndicator> m_mainThreadIndicator;
    std::shared_ptr<PropertyValues> m_propertyValues;
    std::map<PropertyId, std::shared_ptr<PropertyAdapterBase>> m_propertyAdapters;
    std::weak_ptr<TransactionData> m_currentTransactionData;
    std::weak_ptr<TaskResultTransactionData> m_currentTaskResultTransactionData;
    std::weak_ptr<ConnectionStateTransactionData> m_currentConnectionStateTransactionData;
    std::weak_ptr<ConnectionExclusiveTransactionData> m_currentConnectionExclusiveTransactionData;
    DeadlockDetectionMutex m_transactionLock;
    std::optional<DeviceType> m_currentDeviceType;
    std::vector<PropertyId> m_propertiesToTouchAfterConnect;
    std::map<DeviceType, connection::AddressRangeMap<PropertyId>> m_addressRangeMaps;
    std::map<DeviceType, std::vector<RefusedRange>> m_refusedAddressRanges;
};

// The shared state of one transaction; collects what changes while it lives and is summarised
// when the last holder lets it go.
class Properties::TransactionData {
public:
    TransactionData(const std::shared_ptr<Properties>& properties, const PropertyValues::Transaction& transaction);
    TransactionData(const TransactionData&) = delete;
    TransactionData& operator=(const TransactionData&) = delete;
    // Collects the changes, frees the store transaction and hands the summary to the hub.
    ~TransactionData();

    const std::shared_ptr<Properties>& getProperties() const { return m_properties; }
    const std::optional<PropertyValues::Transaction>& getValuesTransaction() const { return m_valuesTransaction; }
    // Giving up the store transaction keeps its changes.
    void setValuesTransaction(const std::optional<PropertyValues::Transaction>& transaction);
    const std::shared_ptr<const TransactionLifetime>& getLifetimeObject() const { return m_lifetime; }

    void setConnectionChanged() { m_connectionChanged = true; }
    void addPropertiesValuesChanged(const std::set<PropertyId>& propertyIds);
    void addPropertyStatusChanged(PropertyId propertyId) { m_statusChanged.insert(propertyId); }
    // A success enters the written set; a failure replaces the property's last write error.
    void addPropertyWriteFinished(PropertyId propertyId, const VoidResult& result);
    // Loads the property at most once per transaction.
    void touchDependentProperty(PropertyId propertyId);
    // The id must be registered: std::out_of_range otherwise.
    void touchProperty(PropertyId propertyId);

private:
    void finish() noexcept;

    std::shared_ptr<Properties> m_properties;
    std::optional<PropertyValues::Transaction> m_valuesTransaction;
    bool m_connectionChanged = false;
    std::set<PropertyId> m_valuesChanged;
    std::set<PropertyId> m_statusChanged;
    std::set<PropertyId> m_valuesWritten;
    std::map<PropertyId, VoidResult> m_lastWriteErrors;
    std::set<PropertyId> m_touched;
    std::shared_ptr<const TransactionLifetime> m_lifetime;
};

// The data of a properties transaction: it also holds the hub's transaction lock, freed first at its end.
class Properties::PropertiesTransactionData : public Properties::TransactionData {
public:
    using TransactionData::TransactionData;
    ~PropertiesTransactionData();
};

// One caller's access to the hub's properties; copies share one transaction data.
// An id that no adapter answers to gives false, nothing, an empty value or an error.
class Properties::PropertiesTransaction {
public:
    explicit PropertiesTransaction(std::shared_ptr<PropertiesTransactionData> data) : m_data(std::move(data)) {}

    const std::shared_ptr<Properties>& getProperties() const { return m_data->getProperties(); }
    const std::shared_ptr<PropertiesTransactionData>& getData() const { return m_data; }
    // std::bad_optional_access while the data has given up its store transaction.
    const PropertyValues::Transaction& getValuesTransaction() const;

    std::set<PropertyId> getAllProperyIds() const;
    // The exact id, else the one registered equivalent id; null when none or several are registered.
    PropertyAdapterBase* getPropertyAdapter(PropertyId propertyId) const;
    bool hasProperty(PropertyId propertyId) const;
    bool isPropertyActiveForCurrentDevice(PropertyId propertyId) const;
    bool isPropertyEnabled(PropertyId propertyId) const;
    bool isPropertyReadable(PropertyId propertyId) const;
    bool isPropertyWritable(PropertyId propertyId) const;
    std::optional<Version> getPropertyRequiredVersion(PropertyId propertyId) const;
    const std::type_info& getPropertyTypeInfo(PropertyId propertyId) const;
    void touch(PropertyId propertyId) const;
    void refreshValue(PropertyId propertyId) const;
    // Ready once the value changes; with a direct manager also when the refresh has returned.
    std::future<void> refreshValueAsync(PropertyId propertyId) const;
    void invalidateValue(PropertyId propertyId) const;
    void resetValue(PropertyId propertyId) const;
    void refreshStatus(PropertyId propertyId) const;
    bool hasValueResult(PropertyId propertyId) const;
    VoidResult getPropertyValidationResult(PropertyId propertyId) const;
    bool areValuesEqual(PropertyId first, PropertyId second) const;
    VoidResult setValueAccording(PropertyId target, PropertyId source) const;
    std::vector<RankedValidationResult> getValueDependencyValidationResults(PropertyId propertyId) const;
    RankedValidationResult validateSourcePropertyValueForWrite(PropertyId target, PropertyId source) const;
    const std::set<PropertyId>& getValidationDependencyPropertyIds(PropertyId propertyId) const;
    std::string getValueAsString(PropertyId propertyId) const;
    VoidResult getLastWriteResult(PropertyId propertyId) const;
    LifetimeChecker getLifetimeChecker() const { return m_data->getLifetimeObject()->getLifetimeChecker(); }

private:
    std::shared_ptr<PropertiesTransactionData> m_data;
};

// While it lives the nonexclusive manager is paused and a direct manager of its own runs every device task.
class Properties::ConnectionExclusiveTransactionData {
public:
    ConnectionExclusiveTransactionData(const std::shared_ptr<PropertiesTransactionData>& transactionData,
                                       bool cancelRunningTasks);
    ConnectionExclusiveTransactionData(const ConnectionExclusiveTransactionData&) = delete;
    ConnectionExclusiveTransactionData& operator=(const ConnectionExclusiveTransactionData&) = delete;
    ~ConnectionExclusiveTransactionData();

    const std::shared_ptr<Properties>& getProperties() const { return m_transactionData->getProperties(); }
    const std::shared_ptr<PropertiesTransactionData>& getTransactionData() const { return m_transactionData; }

private:
    std::shared_ptr<PropertiesTransactionData> m_transactionData;
    std::optional<ITaskManager::PauseTasks> m_pauseTasks;
};

class Properties::ConnectionExclusiveTransaction {
public:
    ConnectionExclusiveTransaction(std::shared_ptr<ConnectionExclusiveTransactionData> data,
                                   PropertiesTransaction transaction)
        : m_data(std::move(data)), m_transaction(std::move(transaction)) {}

    const PropertiesTransaction& getPropertiesTransaction() const { return m_transaction; }
    const std::shared_ptr<ConnectionExclusiveTransactionData>& getData() const { return m_data; }
    VoidResult setNonexclusiveMode(Mode mode) const;

private:
    // Declared in this order, so the properties transaction goes before the data.
    std::shared_ptr<ConnectionExclusiveTransactionData> m_data;
    PropertiesTransaction m_transaction;
};

// While it lives no device task can be added to the nonexclusive manager and the hub has no device type;
// at its end the recorded type is applied and the properties to touch after a connect are read.
class Properties::ConnectionStateTransactionData {
public:
    explicit ConnectionStateTransactionData(const std::shared_ptr<PropertiesTransactionData>& transactionData);
    ConnectionStateTransactionData(const ConnectionStateTransactionData&) = delete;
    ConnectionStateTransactionData& operator=(const ConnectionStateTransactionData&) = delete;
    ~ConnectionStateTransactionData();

    const std::shared_ptr<Properties>& getProperties() const { return m_transactionData->getProperties(); }
    connection::IDeviceInterface* getDeviceInterface() { return getProperties()->getDeviceInterface(); }
    const std::optional<DeviceType>& getCurrentDeviceType() const { return m_deviceType; }
    void setCurrentDeviceType(const std::optional<DeviceType>& deviceType);
    // The hub's current exclusive transaction, or a new one on this data's transaction.
    ConnectionExclusiveTransaction createConnectionExclusiveTransaction() const;

private:
    std::shared_ptr<PropertiesTransactionData> m_transactionData;
    std::optional<ITaskManager::StopAndBlockTasks> m_stopTasks;
    std::optional<DeviceType> m_deviceType;
};

// What a finished device task stores its results through: with a direct manager the caller's transaction.
class Properties::TaskResultTransaction {
public:
    TaskResultTransaction() = default;
    explicit TaskResultTransaction(std::shared_ptr<TransactionData> transactionData)
        : m_transactionData(std::move(transactionData)) {}
    explicit TaskResultTransaction(std::shared_ptr<TaskResultTransactionData> taskResultData)
        : m_taskResultData(std::move(taskResultData)) {}

    bool isEmpty() const { return !m_transactionData && !m_taskResultData; }
    const std::shared_ptr<TransactionData>& getTransactionData() const { return m_transactionData; }
    // std::logic_error for an empty handle.
    const PropertyValues::Transaction& getValuesTransaction() const;

private:
    std::shared_ptr<TransactionData> m_transactionData;
    std::shared_ptr<TaskResultTransactionData> m_taskResultData;
};

} // namespace core
