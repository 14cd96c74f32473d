#pragma once

#include <chrono>
#include <cstdint>

namespace core {

// Stopwatch on the steady clock with an optional deadline.
class ElapsedTimer {
public:
    using Clock = std::chrono::steady_clock;

    ElapsedTimer();
    explicit ElapsedTimer(const std::chrono::nanoseconds& timeout);

    // True once the current time lies strictly after the deadline.
    bool timedOut() const;
    std::chrono::nanoseconds getElapsedTime() const;
    // Whole milliseconds since the start, truncated toward zero.
    std::int64_t getElapsedMilliseconds() const;
    // Deadline minus now; negative after the deadline.
    std::chrono::nanoseconds getRestOfTimeout() const;

private:
    std::chrono::time_point<Clock, std::chrono::nanoseconds> m_start;
    std::chrono::time_point<Clock, std::chrono::nanoseconds> m_deadline;
};

} // namespace core
