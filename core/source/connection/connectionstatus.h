#pragma once

#include "properties/deadlockdetectionmutex.h"
#include "properties/result.h"

#include <cstdint>
#include <deque>

namespace core::connection {

// The newest failed results; the ordinal of the oldest kept one equals the number dropped.
class ResultsList {
public:
    static constexpr std::uint64_t MAX_RESULTS = 200;

    void addResult(const core::VoidResult& result);
    const std::deque<core::VoidResult>& getResults() const { return m_results; }
    std::uint64_t getFirstResultOrdinal() const { return m_firstResultOrdinal; }

private:
    std::deque<core::VoidResult> m_results;
    std::uint64_t m_firstResultOrdinal = 0;
};

// A snapshot of the connection statistics.
struct Stats {
    std::uint64_t operationsCount = 0;
    std::uint64_t flashBurstWritesCount = 0;
    ResultsList readErrors;
    ResultsList writeErrors;
    ResultsList responseErrors;
};

// The statistics of one connection, shared by the model, its protocol engine and its device interface.
// Every operation holds the lock for its whole duration; take it after the engine lock.
class Status {
public:
    void incrementOperationsCount();
    void incrementFlashBurstWritesCount();
    void addReadError(const core::VoidResult& result);
    void addWriteError(const core::VoidResult& result);
    void addResponseError(const core::VoidResult& result);
    void resetStats();
    Stats getStatsCopy() const;

private:
    Stats m_stats;
    mutable core::DeadlockDetectionMutex m_mutex;
};

} // namespace core::connection
