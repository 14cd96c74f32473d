#pragma once

#include "properties/propertyid.h"
#include "properties/result.h"

#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace core {

// What one finished transaction changed; immutable.
class TransactionChanges {
public:
    TransactionChanges(const std::set<PropertyId>& statusChanged, const std::set<PropertyId>& valueChanged,
                       const std::set<PropertyId>& valueWritten,
                       const std::map<PropertyId, VoidResult>& lastWriteErrors, bool connectionChanged);

    const std::set<PropertyId>& getPropertiesStatusChanged() const { return m_statusChanged; }
    const std::set<PropertyId>& getPropertiesValueChanged() const { return m_valueChanged; }
    const std::set<PropertyId>& getPropertiesValueWritten() const { return m_valueWritten; }
    const std::map<PropertyId, VoidResult>& getPropertiesLastWriteErrors() const { return m_lastWriteErrors; }
    bool connectionChanged() const { return m_connectionChanged; }

    // These also answer true when an equivalent id was recorded.
    bool statusChanged(PropertyId propertyId) const;
    bool valueChanged(PropertyId propertyId) const;
    bool valueWritten(PropertyId propertyId) const;

    bool isEmpty() const;
    std::string toString() const;

private:
    std::set<PropertyId> m_statusChanged;
    std::set<PropertyId> m_valueChanged;
    std::set<PropertyId> m_valueWritten;
    std::map<PropertyId, VoidResult> m_lastWriteErrors;
    bool m_connectionChanged;
};

// Tells whether every holder of one transaction's lifetime object has let it go.
class LifetimeChecker {
public:
    LifetimeChecker(std::shared_future<bool> future, unsigned long id) : m_future(std::move(future)), m_id(id) {}

    bool isFinished() const;
    // Never returns while the caller itself holds a copy of the summary.
    void waitForFinished() const;
    unsigned long getId() const { return m_id; }

private:
    std::shared_future<bool> m_future;
    unsigned long m_id;
};

// The lifetime object of one transaction: a promise no one fulfils, so its future becomes ready (broken)
// when the last holder goes. Every checker shares the one future taken at creation.
class TransactionLifetime {
public:
    TransactionLifetime() : m_future(m_promise.get_future().share()) {}
    TransactionLifetime(const TransactionLifetime&) = delete;
    TransactionLifetime& operator=(const TransactionLifetime&) = delete;

    // Its id is the promise's address.
    LifetimeChecker getLifetimeChecker() const;

private:
    std::promise<bool> m_promise;
    std::shared_future<bool> m_future;
};

// Handed to the hub's observers once per finished transaction; copies share both parts.
class TransactionSummary {
public:
    TransactionSummary(std::shared_ptr<const TransactionChanges> changes,
                       std::shared_ptr<const TransactionLifetime> lifetime)
        : m_changes(std::move(changes)), m_lifetime(std::move(lifetime)) {}

    const TransactionChanges& getTransactionChanges() const { return *m_changes; }
    LifetimeChecker getLifetimeChecker() const { return m_lifetime->getLifetimeChecker(); }

private:
    std::shared_ptr<const TransactionChanges> m_changes;
    std::shared_ptr<const TransactionLifetime> m_lifetime;
};

} // namespace core
