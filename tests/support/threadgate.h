#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace testsupport {

// How long a test waits for something that must happen before it gives up: a failing test ends instead of
// hanging. Never reached by a passing test.
inline constexpr std::chrono::seconds HANG_GUARD{60};

// A one-shot latch between threads: once open it stays open.
class Gate {
public:
    void open() {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }
    bool isOpen() const {
        const std::lock_guard lock(m_mutex);
        return m_open;
    }
    // True once open; false after the guard time.
    bool wait() const {
        std::unique_lock lock(m_mutex);
        return m_opened.wait_for(lock, HANG_GUARD, [this] { return m_open; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_opened;
    bool m_open = false;
};

// Polls the condition every millisecond until it holds; false after the guard time.
inline bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + HANG_GUARD;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace testsupport
