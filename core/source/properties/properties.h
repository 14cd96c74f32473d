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

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/signals2/signal.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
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
    // The kind of the nonexclusive task manager: 0 direct, any other value queued with 8 parallel tasks.
    using Mode = unsigned int;

    class TransactionData;
    class PropertiesTransactionData;
    class PropertiesTransaction;
    class ConnectionExclusiveTransactionData;
    class ConnectionExclusiveTransaction;
    class ConnectionStateTransactionData;
    class TaskResultTransactionData;
    class TaskResultTransaction;
    class AdapterTaskCreator;
    class CallScope;

    boost::signals2::signal<void(const TransactionSummary&)> transactionFinishedSignal;

    Properties(const std::shared_ptr<connection::IDeviceInterface>& deviceInterface, Mode mode,
               const std::shared_ptr<IMainThreadIndicator>& mainThreadIndicator);
    Properties(const Properties&) = delete;
    Properties& operator=(const Properties&) = delete;
    // Virtual: a model may be owned and deleted through this base.
    virtual ~Properties();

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
    // Whether the property exists only from some main firmware version on: the registry's flag here; a model
    // may also version ids of its own that the registry does not mark.
    virtual bool isPropertyVersioned(PropertyId propertyId) const;
    // Whether the model's engine or link has found the link lost since it was installed; the model ends the
    // connection when the transaction does. Never in the base.
    virtual bool isConnectionLost() const;
    // How many writes of the hub's adapters have finished so far.
    std::uint64_t getFinishedWriteCount() const;
    // One call of a caller over several transactions on this hub's device interface (its busy camera ends the
    // rest of the call, connection::IDeviceInterface::beginCall); a transaction opened outside one is a call
    // of its own. A hub over other hubs covers theirs.
    virtual CallScope beginCall();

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
    // With a direct manager, a handle on the open transaction data (empty when none is open). With a queued one
    // a store transaction of its own, taken when the value lock is free: joined to the waiting connection
    // transaction's changes, or in a plain transaction data summarised on its own when none is open.
    TaskResultTransaction getTaskResultTransaction();

protected:
    // For the factories, right after construction. Also lets the store's transactions ask isConnectionLost,
    // through the weak reference.
    void setSelfReference(const std::shared_ptr<Properties>& self);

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
    std::atomic<std::uint64_t> m_finishedWrites{0};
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
    // The id must be registered: std::out_of_range otherwise. Without a store transaction of its own (a
    // connection transaction waiting for tasks) it uses the current task-result transaction's.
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

// An open call on the device interfaces of the hubs; ends when it is destroyed.
class Properties::CallScope {
public:
    explicit CallScope(std::vector<std::shared_ptr<Properties>> hubs);
    CallScope(CallScope&& other) noexcept;
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    CallScope& operator=(CallScope&&) = delete;
    ~CallScope();

private:
    std::vector<std::shared_ptr<Properties>> m_hubs;
};

// The data of a properties transaction: it also holds the hub's transaction lock, freed first at its end, and is
// a call on the hub's device interface.
class Properties::PropertiesTransactionData : public Properties::TransactionData {
public:
    PropertiesTransactionData(const std::shared_ptr<Properties>& properties,
                              const PropertyValues::Transaction& transaction);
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
    // Not versioned, or active and the loaded main firmware version is at least the model's entry for the id.
    bool isPropertyAllowedByVersion(PropertyId propertyId) const;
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
    // The model's isConnectionLost. An operation of many reads stops at the first access that leaves the link
    // lost: every further read would only wait out its own attempts, and the connection ends with the transaction.
    bool isConnectionLost() const { return getProperties()->isConnectionLost(); }

    // Typed access through the property's typed adapter; bodies in properties/propertiestypedaccess_impl.h.
    // An unregistered, ambiguous or inactive id is "Unsupported property!"; another value type is empty.
    template <typename T>
    OptionalResult<T> getValue(PropertyId propertyId) const;
    // The adapter's own result; there is no device-type test, and another value type is an error.
    template <typename T>
    VoidResult setValue(PropertyId propertyId, const T& value) const;

    // Raw camera memory outside any property, as device tasks on the current manager. A transfer that would
    // pass the end of the address space gives a ready future holding the error; none is submitted.
    template <typename T>
    std::future<ValueResult<std::vector<T>>> readDataSimple(std::uint32_t address, std::size_t count) const;
    // Hands the step to the device and ignores the controller the manager gives.
    template <typename T>
    std::future<ValueResult<std::vector<T>>> readDataWithProgress(std::uint32_t address, std::size_t count,
                                                                  ProgressTask task) const;
    // The elements are copied at once and written as they lie in memory.
    template <typename T>
    std::future<VoidResult> writeDataSimple(std::span<const T> data, std::uint32_t address) const;
    template <typename T>
    std::future<VoidResult> writeDataWithProgress(std::span<const T> data, std::uint32_t address,
                                                  ProgressTask task) const;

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

    // Writes, then reads back from the camera every 10 ms until it reports the value or 100 ms have passed.
    // Sleeps holding both locks. Body in properties/propertiestypedaccess_impl.h.
    template <typename T>
    VoidResult setValueAndConfirm(PropertyId propertyId, const T& value) const;

    // The raw operations of the properties transaction, waited for: a task dropped unrun is
    // "Reading interrupted" or "Writing interrupted".
    template <typename T>
    ValueResult<std::vector<T>> readData(std::uint32_t address, std::size_t count) const;
    template <typename T>
    ValueResult<std::vector<T>> readDataWithProgress(std::uint32_t address, std::size_t count,
                                                     ProgressTask task) const;
    template <typename T>
    VoidResult writeData(std::span<const T> data, std::uint32_t address) const;
    template <typename T>
    VoidResult writeDataWithProgress(std::span<const T> data, std::uint32_t address, ProgressTask task) const;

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

// The store transaction of a queued task's results while a connection transaction waits for the task. At its
// end its changes join the waiting transaction's, then the value lock is freed.
class Properties::TaskResultTransactionData {
public:
    TaskResultTransactionData(const std::shared_ptr<Properties>& properties, PropertyValues::Transaction transaction);
    TaskResultTransactionData(const TaskResultTransactionData&) = delete;
    TaskResultTransactionData& operator=(const TaskResultTransactionData&) = delete;
    ~TaskResultTransactionData();

    const PropertyValues::Transaction& getValuesTransaction() const { return m_valuesTransaction; }

private:
    std::shared_ptr<Properties> m_properties;
    PropertyValues::Transaction m_valuesTransaction;
};

// What a finished device task stores its results through: with a direct manager the caller's transaction,
// with a queued one a store transaction of the task's own.
class Properties::TaskResultTransaction {
public:
    TaskResultTransaction() = default;
    explicit TaskResultTransaction(std::shared_ptr<TransactionData> transactionData)
        : m_transactionData(std::move(transactionData)) {}
    explicit TaskResultTransaction(std::shared_ptr<TaskResultTransactionData> taskResultData)
        : m_taskResultData(std::move(taskResultData)) {}

    bool isEmpty() const { return !m_transactionData && !m_taskResultData; }
    const std::shared_ptr<TransactionData>& getTransactionData() const { return m_transactionData; }
    const std::shared_ptr<TaskResultTransactionData>& getTaskResultData() const { return m_taskResultData; }
    // std::logic_error for an empty handle.
    const PropertyValues::Transaction& getValuesTransaction() const;

private:
    std::shared_ptr<TransactionData> m_transactionData;
    std::shared_ptr<TaskResultTransactionData> m_taskResultData;
};

// What a device-backed adapter holds to turn its reads and writes into device tasks on the hub's current
// manager. Never keeps the hub alive; each task does until it has run. With the hub gone nothing is submitted.
class Properties::AdapterTaskCreator {
public:
    using TaskResultTransactionGetter = std::function<TaskResultTransaction()>;
    using SimpleAdapterFunction =
        std::function<VoidResult(connection::IDeviceInterface*, const TaskResultTransactionGetter&)>;
    using ProgressAdapterFunction =
        std::function<VoidResult(connection::IDeviceInterface*, ProgressController, const TaskResultTransactionGetter&)>;

    explicit AdapterTaskCreator(const std::weak_ptr<Properties>& properties) : m_properties(properties) {}

    void createTaskSimpleRead(const connection::AddressRanges& ranges, const SimpleAdapterFunction& function) const;
    void createTaskSimpleWrite(const connection::AddressRanges& ranges, const SimpleAdapterFunction& function) const;
    void createTaskWithProgressRead(const connection::AddressRanges& ranges,
                                    const ProgressAdapterFunction& function) const;
    void createTaskWithProgressWrite(const connection::AddressRanges& ranges,
                                     const ProgressAdapterFunction& function) const;
    // The property's registry index is the task's file id.
    void createFileTaskWithProgressRead(PropertyId propertyId, const std::string& fileName,
                                        const ProgressAdapterFunction& function) const;
    void createFileTaskWithProgressWrite(PropertyId propertyId, const std::string& fileName,
                                         const ProgressAdapterFunction& function) const;

    void createTaskSimple(const connection::AddressRanges& ranges, const SimpleAdapterFunction& function,
                          ITaskManager::TaskType type) const;
    void createTaskWithProgress(const connection::AddressRanges& ranges, const ProgressAdapterFunction& function,
                                ITaskManager::TaskType type) const;
    void createFileTaskWithProgress(PropertyId propertyId, const std::string& fileName,
                                    const ProgressAdapterFunction& function, ITaskManager::TaskType type) const;

private:
    std::weak_ptr<Properties> m_properties;
};

namespace detail {

// "Requested property id does not exist for current device: " and the id string.
std::string unsupportedPropertyDetail(PropertyId propertyId);
// Runs the read-back until it answers true or the confirmation deadline has passed.
VoidResult confirmWrittenValue(const std::function<bool()>& readBackMatches);
// The write, then the read-back of confirmWrittenValue; a refused write, or one that ran and failed, is the
// result unchanged and nothing is read back.
VoidResult writeAndConfirm(const Properties::PropertiesTransaction& transaction, PropertyId propertyId,
                           const std::function<VoidResult()>& write, const std::function<bool()>& readBackMatches);

} // namespace detail

} // namespace core

// The value types of the typed access; other units add theirs with the same macros.
#define ZAST_FOR_EACH_TYPED_WRITE_TYPE(X)                                                                             \
    X(bool);                                                                                                          \
    X(short);                                                                                                         \
    X(int);                                                                                                           \
    X(unsigned int);                                                                                                  \
    X(float);                                                                                                         \
    X(double);                                                                                                        \
    X(std::string);                                                                                                   \
    X(std::filesystem::path);                                                                                         \
    X(std::pair<float, float>);                                                                                       \
    X(std::pair<short, short>);                                                                                       \
    X(std::vector<float>);                                                                                            \
    X(boost::posix_time::ptime);                                                                                      \
    X(core::Baudrate::Item)

// Types that are read only.
#define ZAST_FOR_EACH_TYPED_READ_ONLY_TYPE(X)                                                                         \
    X(std::array<unsigned int, 3>);                                                                                   \
    X(core::Version);                                                                                                 \
    X(std::vector<unsigned int>)

#define ZAST_EXTERN_TYPED_READ(...)                                                                                   \
    extern template core::OptionalResult<__VA_ARGS__>                                                                \
    core::Properties::PropertiesTransaction::getValue<__VA_ARGS__>(core::PropertyId) const

#define ZAST_EXTERN_TYPED_WRITE(...)                                                                                  \
    ZAST_EXTERN_TYPED_READ(__VA_ARGS__);                                                                             \
    extern template core::VoidResult core::Properties::PropertiesTransaction::setValue<__VA_ARGS__>(                \
        core::PropertyId, const __VA_ARGS__&) const;                                                                 \
    extern template core::VoidResult core::Properties::ConnectionExclusiveTransaction::setValueAndConfirm<          \
        __VA_ARGS__>(core::PropertyId, const __VA_ARGS__&) const

ZAST_FOR_EACH_TYPED_WRITE_TYPE(ZAST_EXTERN_TYPED_WRITE);
ZAST_FOR_EACH_TYPED_READ_ONLY_TYPE(ZAST_EXTERN_TYPED_READ);

#define ZAST_EXTERN_RAW_READ(T)                                                                                       \
    extern template std::future<core::ValueResult<std::vector<T>>>                                                  \
    core::Properties::PropertiesTransaction::readDataSimple<T>(std::uint32_t, std::size_t) const;                   \
    extern template core::ValueResult<std::vector<T>> core::Properties::ConnectionExclusiveTransaction::readData<T>( \
        std::uint32_t, std::size_t) const
#define ZAST_EXTERN_RAW_READ_PROGRESS(T)                                                                              \
    extern template std::future<core::ValueResult<std::vector<T>>>                                                  \
    core::Properties::PropertiesTransaction::readDataWithProgress<T>(std::uint32_t, std::size_t, core::ProgressTask) \
        const;                                                                                                       \
    extern template core::ValueResult<std::vector<T>>                                                                \
    core::Properties::ConnectionExclusiveTransaction::readDataWithProgress<T>(std::uint32_t, std::size_t,           \
                                                                              core::ProgressTask) const
#define ZAST_EXTERN_RAW_WRITE(T)                                                                                      \
    extern template std::future<core::VoidResult> core::Properties::PropertiesTransaction::writeDataSimple<T>(      \
        std::span<const T>, std::uint32_t) const;                                                                    \
    extern template core::VoidResult core::Properties::ConnectionExclusiveTransaction::writeData<T>(                \
        std::span<const T>, std::uint32_t) const
#define ZAST_EXTERN_RAW_WRITE_PROGRESS(T)                                                                             \
    extern template std::future<core::VoidResult> core::Properties::PropertiesTransaction::writeDataWithProgress<T>( \
        std::span<const T>, std::uint32_t, core::ProgressTask) const;                                                \
    extern template core::VoidResult core::Properties::ConnectionExclusiveTransaction::writeDataWithProgress<T>(    \
        std::span<const T>, std::uint32_t, core::ProgressTask) const

ZAST_EXTERN_RAW_READ(unsigned char);
ZAST_EXTERN_RAW_READ(unsigned int);
ZAST_EXTERN_RAW_READ_PROGRESS(unsigned char);
ZAST_EXTERN_RAW_READ_PROGRESS(unsigned short);
ZAST_EXTERN_RAW_WRITE(unsigned char);
ZAST_EXTERN_RAW_WRITE(unsigned int);
ZAST_EXTERN_RAW_WRITE_PROGRESS(unsigned char);
