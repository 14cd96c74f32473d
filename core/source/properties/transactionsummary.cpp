/*
 * Answers whether a property, or an equivalent of it, is among a transaction's recorded changes,
 * and when that transaction's lifetime object is gone. The three id queries share one helper, so
 * they treat equivalents alike. The lifetime checkers only test or wait on a shared future and
 * never read a value from it.
 */
#include "properties/transactionsummary.h"

#include "properties/utils.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace core {

namespace {

// Equivalents are fetched only after the direct lookup fails; the recorded ids are then walked
// until one is among them.
bool containsOrEquivalent(const std::set<PropertyId>& ids, PropertyId propertyId) {
    if (ids.contains(propertyId)) {
        return true;
    }
    const auto equivalents = PropertyId::getEquivalentPropertyIds(propertyId);
    for (const auto& id : ids) {
        if (equivalents.contains(id)) {
            return true;
        }
    }
    return false;
}

// An empty set adds no line. Ids A and B under "Status:" give "Status: [A, B]".
void addIdsLine(std::vector<std::string>& lines, const char* label, const std::set<PropertyId>& ids) {
    if (ids.empty()) {
        return;
    }
    std::vector<std::string> names;
    names.reserve(ids.size());
    for (const auto& id : ids) {
        names.push_back(id.getIdString());
    }
    lines.push_back(utils::format("{} [{}]", label, utils::joinStringVector(names, ", ")));
}

} // namespace

TransactionChanges::TransactionChanges(const std::set<PropertyId>& statusChanged,
                                       const std::set<PropertyId>& valueChanged,
                                       const std::set<PropertyId>& valueWritten,
                                       const std::map<PropertyId, VoidResult>& lastWriteErrors,
                                       bool connectionChanged)
    : m_statusChanged(statusChanged),
      m_valueChanged(valueChanged),
      m_valueWritten(valueWritten),
      m_lastWriteErrors(lastWriteErrors),
      m_connectionChanged(connectionChanged) {}

bool TransactionChanges::statusChanged(PropertyId propertyId) const {
    return containsOrEquivalent(m_statusChanged, propertyId);
}

bool TransactionChanges::valueChanged(PropertyId propertyId) const {
    return containsOrEquivalent(m_valueChanged, propertyId);
}

bool TransactionChanges::valueWritten(PropertyId propertyId) const {
    return containsOrEquivalent(m_valueWritten, propertyId);
}

bool TransactionChanges::isEmpty() const {
    return m_statusChanged.empty() && m_valueChanged.empty() && m_valueWritten.empty() &&
           m_lastWriteErrors.empty() && !m_connectionChanged;
}

std::string TransactionChanges::toString() const {
    std::vector<std::string> lines;
    addIdsLine(lines, "Status:", m_statusChanged);
    addIdsLine(lines, "Value:", m_valueChanged);
    addIdsLine(lines, "Written:", m_valueWritten);
    // Added unconditionally, so empty changes still print "writeErrors: 0, connectionChanged: N".
    lines.push_back(utils::format("writeErrors: {}, connectionChanged: {}", m_lastWriteErrors.size(),
                                  m_connectionChanged ? "Y" : "N"));
    return utils::joinStringVector(lines, "\n");
}

// A checker without shared state counts as finished; validity comes first because waiting on an
// invalid future is undefined. The zero timeout makes this a poll.
bool LifetimeChecker::isFinished() const {
    return !m_future.valid() || m_future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void LifetimeChecker::waitForFinished() const {
    if (m_future.valid()) {
        // Waits instead of calling get, which would throw std::future_error once the promise is
        // broken.
        m_future.wait();
    }
}

LifetimeChecker TransactionLifetime::getLifetimeChecker() const {
    // The checker copies the future, not the lifetime object, so keeping a checker does not delay
    // the end it watches for.
    return LifetimeChecker(m_future, static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&m_promise)));
}

} // namespace core
