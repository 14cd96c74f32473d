/*
 * Keeps operation counters and bounded lists of recent errors behind one mutex, so threads can
 * report while others take a copy.
 */
#include "connection/connectionstatus.h"

#include <mutex>

namespace core::connection {

void ResultsList::addResult(const core::VoidResult& result) {
    m_results.push_back(result);
    // Past the limit the oldest result goes and the ordinal moves on by one, so
    // m_firstResultOrdinal plus an index keeps naming the same result. The list takes no lock
    // itself; Status calls this with its mutex held.
    if (m_results.size() > MAX_RESULTS) {
        m_results.pop_front();
        ++m_firstResultOrdinal;
    }
}

void Status::incrementOperationsCount() {
    std::lock_guard guard(m_mutex);
    ++m_stats.operationsCount;
}

void Status::incrementFlashBurstWritesCount() {
    std::lock_guard guard(m_mutex);
    ++m_stats.flashBurstWritesCount;
}

void Status::addReadError(const core::VoidResult& result) {
    std::lock_guard guard(m_mutex);
    m_stats.readErrors.addResult(result);
}

void Status::addWriteError(const core::VoidResult& result) {
    std::lock_guard guard(m_mutex);
    m_stats.writeErrors.addResult(result);
}

void Status::addResponseError(const core::VoidResult& result) {
    std::lock_guard guard(m_mutex);
    m_stats.responseErrors.addResult(result);
}

void Status::resetStats() {
    std::lock_guard guard(m_mutex);
    m_stats = Stats();
}

Stats Status::getStatsCopy() const {
    std::lock_guard guard(m_mutex);
    return m_stats;
}

} // namespace core::connection
