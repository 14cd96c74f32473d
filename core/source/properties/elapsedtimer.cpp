/*
 * Reads the steady clock once at construction and compares later readings with the stored start
 * and deadline, which no method changes.
 */
#include "properties/elapsedtimer.h"

namespace core {

// Without a timeout the deadline is the start itself, so timedOut() turns true as soon as the
// clock advances.
ElapsedTimer::ElapsedTimer() : m_start(Clock::now()), m_deadline(m_start) {}

ElapsedTimer::ElapsedTimer(const std::chrono::nanoseconds& timeout)
    : m_start(Clock::now()), m_deadline(m_start + timeout) {}

bool ElapsedTimer::timedOut() const {
    return Clock::now() > m_deadline;
}

std::chrono::nanoseconds ElapsedTimer::getElapsedTime() const {
    return Clock::now() - m_start;
}

std::int64_t ElapsedTimer::getElapsedMilliseconds() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(getElapsedTime()).count();
}

std::chrono::nanoseconds ElapsedTimer::getRestOfTimeout() const {
    return m_deadline - Clock::now();
}

} // namespace core
