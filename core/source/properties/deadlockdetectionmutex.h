#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace core {

// Exclusive, non-recursive lock with timed waiting that records its holder.
// Any thread may release it, not only the one that took it.
class DeadlockDetectionMutex {
public:
    DeadlockDetectionMutex() = default;
    DeadlockDetectionMutex(const DeadlockDetectionMutex&) = delete;
    DeadlockDetectionMutex& operator=(const DeadlockDetectionMutex&) = delete;

    void lock();
    void unlock();
    bool try_lock();
    bool try_lock_for(const std::chrono::nanoseconds& duration);

    template <typename Clock, typename Duration>
    bool try_lock_until(const std::chrono::time_point<Clock, Duration>& timePoint) {
        return try_lock_for(std::chrono::ceil<std::chrono::nanoseconds>(timePoint - Clock::now()));
    }

    // Thread handle of the holder, 0 while free; for diagnosis only.
    std::uint64_t getOwner() const { return m_owner.load(); }

    static std::uint64_t currentThreadId();

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
    std::atomic<std::uint64_t> m_owner{0};
};

} // namespace core
