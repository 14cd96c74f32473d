#include "properties/deadlockdetectionmutex.h"

#include <pthread.h>

#include <type_traits>

namespace core {

static_assert(std::is_integral_v<pthread_t> || std::is_pointer_v<pthread_t>);

std::uint64_t DeadlockDetectionMutex::currentThreadId() {
    const pthread_t self = pthread_self();
    if constexpr (std::is_pointer_v<pthread_t>) {
        return reinterpret_cast<std::uintptr_t>(self);
    } else {
        return static_cast<std::uint64_t>(self);
    }
}

void DeadlockDetectionMutex::lock() {
    std::unique_lock guard(m_mutex);
    m_released.wait(guard, [this] { return !m_held; });
    m_held = true;
    m_owner.store(currentThreadId());
}

void DeadlockDetectionMutex::unlock() {
    // Notified under the guard: once the guard is free, a thread that takes the lock may destroy it.
    std::lock_guard guard(m_mutex);
    m_owner.store(0);
    m_held = false;
    m_released.notify_one();
}

bool DeadlockDetectionMutex::try_lock() {
    std::lock_guard guard(m_mutex);
    if (m_held) {
        return false;
    }
    m_held = true;
    m_owner.store(currentThreadId());
    return true;
}

bool DeadlockDetectionMutex::try_lock_for(const std::chrono::nanoseconds& duration) {
    const auto now = std::chrono::steady_clock::now();
    if (duration > std::chrono::steady_clock::time_point::max() - now) {
        lock(); // a deadline beyond the clock's range is never reached
        return true;
    }
    const auto deadline = now + duration;
    std::unique_lock guard(m_mutex);
    // A deadline in the past makes one check of the flag.
    if (!m_released.wait_until(guard, deadline, [this] { return !m_held; })) {
        return false;
    }
    m_held = true;
    m_owner.store(currentThreadId());
    return true;
}

} // namespace core
