#pragma once

#include "properties/deadlockdetectionmutex.h"
#include "properties/propertyid.h"
#include "properties/result.h"

#include <boost/signals2/signal.hpp>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace core {

template <typename T>
class PropertyValue;

// The untyped face of one property's cached value.
// No virtual destructor: objects are made with std::make_shared of their concrete type.
class PropertyValueBase {
public:
    // Carries the registry index of the property; emitted after each change of the stored result.
    boost::signals2::signal<void(unsigned long)> valueChangedSignal;

    explicit PropertyValueBase(PropertyId propertyId) : m_propertyId(propertyId) {}
    PropertyValueBase(const PropertyValueBase&) = delete;
    PropertyValueBase& operator=(const PropertyValueBase&) = delete;

    PropertyId getPropertyId() const { return m_propertyId; }

    virtual void resetValue() = 0;
    virtual bool hasValueResult() const = 0;
    virtual VoidResult getValidationResult() const = 0;
    virtual std::string getValueAsString() const = 0;
    virtual bool valueEquals(const PropertyValueBase* other) const = 0;

protected:
    ~PropertyValueBase() = default;

private:
    PropertyId m_propertyId;
};

// The cached values of one model's properties, reached through store transactions.
class PropertyValues {
public:
    class Transaction;

    // The shared state of all copies of one store transaction; holds the value lock while alive.
    class TransactionData {
    public:
        TransactionData(const TransactionData&) = delete;
        TransactionData& operator=(const TransactionData&) = delete;
        ~TransactionData();

        void addPropertyChanged(PropertyId propertyId) { m_propertiesChanged.insert(propertyId); }
        PropertyValueBase* getProperty(PropertyId propertyId) const;
        const std::set<PropertyId>& getPropertiesChanged() const { return m_propertiesChanged; }
        // The store's connection-lost query; false without one.
        bool isConnectionLost() const;

    private:
        friend class PropertyValues;
        explicit TransactionData(std::shared_ptr<PropertyValues> values) : m_values(std::move(values)) {}

        std::shared_ptr<PropertyValues> m_values;
        std::set<PropertyId> m_propertiesChanged;
    };

    // A cheap handle; the store transaction ends when the last copy goes.
    // Operations on an absent id (or on an empty handle) do nothing and give empty answers.
    class Transaction {
    public:
        Transaction() = default;
        explicit Transaction(std::shared_ptr<TransactionData> data) : m_data(std::move(data)) {}

        bool isEmpty() const { return !m_data; }
        const std::shared_ptr<TransactionData>& getData() const { return m_data; }

        PropertyValueBase* getPropertyValue(PropertyId propertyId) const;
        void resetValue(PropertyId propertyId) const;
        bool hasValueResult(PropertyId propertyId) const;
        VoidResult getPropertyValidationResult(PropertyId propertyId) const;
        std::string getValueAsString(PropertyId propertyId) const;
        bool areValuesEqual(PropertyId first, PropertyId second) const;
        const std::set<PropertyId>& getPropertiesChanged() const;
        // Whether the owner of the store has found its camera link lost; false for an empty handle.
        bool isConnectionLost() const;

        // Empty when the id is absent or holds another value type.
        template <typename T>
        OptionalResult<T> getValue(PropertyId propertyId) const;
        // Does nothing when the id is absent or holds another value type.
        template <typename T>
        void setValue(PropertyId propertyId, const OptionalResult<T>& value) const;

    private:
        std::shared_ptr<TransactionData> m_data;
    };

    // Runs synchronously while the value lock is held; slots use the handle given and open no transaction.
    boost::signals2::signal<void(unsigned long, Transaction)> propertyValueChangedSignal;

    static std::shared_ptr<PropertyValues> createInstance();

    PropertyValues(const PropertyValues&) = delete;
    PropertyValues& operator=(const PropertyValues&) = delete;

    std::set<PropertyId> getPropertyIds() const;
    // Keeps the first value of an id; a second one is neither stored nor connected.
    void addProperty(const std::shared_ptr<PropertyValueBase>& value);
    // Disconnects every slot of the value's signal, also those connected by others.
    void removeProperty(PropertyId propertyId);
    void onPropertyValueChanged(unsigned long registryIndex);
    // Blocks without a time limit; not re-entrant.
    Transaction createTransaction();
    // What Transaction::isConnectionLost asks, under the value lock: installed by the owning hub, which it holds
    // weakly. Takes the value lock itself, so not from inside a store transaction.
    void setConnectionLostQuery(std::function<bool()> query);

private:
    PropertyValues() = default;

    std::map<PropertyId, std::shared_ptr<PropertyValueBase>> m_values;
    std::weak_ptr<PropertyValues> m_self;
    std::weak_ptr<TransactionData> m_currentTransactionData;
    // Read and replaced only under the value lock.
    std::function<bool()> m_connectionLostQuery;
    DeadlockDetectionMutex m_valueLock;
};

} // namespace core
