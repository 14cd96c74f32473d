/*
 * Tests a timed mutex that records which thread holds it, with owner 0 meaning that it is free.
 * The tests take it through its plain, trying and timed locks and through the standard lock
 * wrappers, then check the recorded owner while it is held and after release. Further tests use a
 * second thread to show blocking, a timed wait ended by a release, and unlocking from a thread
 * other than the one that locked.
 */
#include "properties/deadlockdetectionmutex.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace ZAST_UNITY_ID {

using namespace std::chrono_literals;

// Gives the calling thread's id in the form getOwner() returns. The static_cast compiles only
// where pthread_t is an integer type, as on Linux.
std::uint64_t self() {
    return static_cast<std::uint64_t>(pthread_self());
}

TEST(DeadlockDetectionMutex, RecordsTheOwnerAndClearsItOnUnlock) {
    core::DeadlockDetectionMutex mutex;
    EXPECT_EQ(mutex.getOwner(), 0u);

    mutex.lock();
    EXPECT_EQ(mutex.getOwner(), self());
    mutex.unlock();
    EXPECT_EQ(mutex.getOwner(), 0u);

    // ASSERT leaves the test on failure, so unlock() is not reached without the lock.
    ASSERT_TRUE(mutex.try_lock());
    EXPECT_EQ(mutex.getOwner(), self());
    mutex.unlock();
    EXPECT_EQ(mutex.getOwner(), 0u);

    ASSERT_TRUE(mutex.try_lock_for(10ms));
    EXPECT_EQ(mutex.getOwner(), self());
    mutex.unlock();
    EXPECT_EQ(mutex.getOwner(), 0u);
}

TEST(DeadlockDetectionMutex, WorksWithTheStandardScopedLocks) {
    core::DeadlockDetectionMutex a;
    core::DeadlockDetectionMutex b;
    {
        // With two mutexes std::scoped_lock uses lock(), try_lock() and unlock() to avoid
        // deadlock, so all three have to keep the owner right.
        std::scoped_lock both(a, b);
        EXPECT_EQ(a.getOwner(), self());
        EXPECT_EQ(b.getOwner(), self());
    }
    EXPECT_EQ(a.getOwner(), 0u);
    EXPECT_EQ(b.getOwner(), 0u);
    {
        // Starts without the lock. Each unlock() below is needed because std::unique_lock throws
        // if asked to lock a mutex it already owns.
        std::unique_lock lock(a, std::defer_lock);
        EXPECT_TRUE(lock.try_lock_for(1ms));
        lock.unlock();
        EXPECT_TRUE(lock.try_lock_until(std::chrono::steady_clock::now() + 1ms));
        lock.unlock();
        // The deadline is one second in the past and on another clock, yet a free mutex is still
        // taken. The end of the block releases it.
        EXPECT_TRUE(lock.try_lock_until(std::chrono::system_clock::now() - 1s));
    }
    EXPECT_EQ(a.getOwner(), 0u);
}

TEST(DeadlockDetectionMutex, IsNotRecursive) {
    core::DeadlockDetectionMutex mutex;
    std::lock_guard guard(mutex);
    // Trying a std::timed_mutex again from the owning thread is undefined behaviour; this mutex
    // answers false and keeps its owner.
    EXPECT_FALSE(mutex.try_lock());
    EXPECT_FALSE(mutex.try_lock_for(0ns));
    EXPECT_EQ(mutex.getOwner(), self());
}

TEST(DeadlockDetectionMutex, ZeroOrNegativeWaitMakesOneAttempt) {
    // The last entry is the lowest value the type holds; negating it would overflow.
    const std::chrono::nanoseconds durations[] = {0ns, -1ns, -1s, std::chrono::nanoseconds::min()};
    core::DeadlockDetectionMutex mutex;
    for (const auto duration : durations) {
        ASSERT_TRUE(mutex.try_lock_for(duration)) << duration.count();
        // Held now: the same attempt fails without waiting for a release that never comes.
        EXPECT_FALSE(mutex.try_lock_for(duration)) << duration.count();
        mutex.unlock();
    }
}

TEST(DeadlockDetectionMutex, HeldLockKeepsAnotherThreadWaiting) {
    core::DeadlockDetectionMutex mutex;
    mutex.lock();
    std::atomic<bool> acquired{false};
    std::atomic<std::uint64_t> ownerSeen{0};
    std::thread waiter([&] {
        mutex.lock();
        acquired = true;
        ownerSeen = mutex.getOwner();
        mutex.unlock();
    });
    // Gives the waiter time to block in lock(). If it starts late, acquired is still false, so a
    // slow machine cannot fail the check.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(acquired);
    EXPECT_EQ(mutex.getOwner(), self());
    mutex.unlock();
    waiter.join();
    EXPECT_TRUE(acquired);
    EXPECT_NE(ownerSeen.load(), 0u);
    EXPECT_NE(ownerSeen.load(), self());
}

TEST(DeadlockDetectionMutex, TimedWaitSucceedsWhenReleasedInTime) {
    core::DeadlockDetectionMutex mutex;
    mutex.lock();
    std::atomic<bool> firstAttemptDone{false};
    std::thread waiter([&] {
        EXPECT_FALSE(mutex.try_lock_for(1ms));
        firstAttemptDone = true;
        // The hour is only an upper bound; the release below ends the wait long before.
        EXPECT_TRUE(mutex.try_lock_for(std::chrono::hours(1)));
        mutex.unlock();
    });
    // Released only after the short attempt, however late a loaded machine runs the waiter.
    while (!firstAttemptDone) {
        std::this_thread::sleep_for(1ms);
    }
    // Lets the waiter get into the long wait, so that the unlock normally has to wake it.
    std::this_thread::sleep_for(20ms);
    mutex.unlock();
    waiter.join();
}

// A std::mutex must be unlocked by the thread that locked it; here the lock outlives its thread
// and another one releases it. Each thread is joined before the next step, so the plain variables
// need no atomics.
TEST(DeadlockDetectionMutex, AnyThreadMayRelease) {
    core::DeadlockDetectionMutex mutex;
    std::uint64_t firstOwner = 0;
    std::thread([&] {
        mutex.lock();
        firstOwner = mutex.getOwner();
    }).join();
    EXPECT_NE(firstOwner, 0u);
    EXPECT_FALSE(mutex.try_lock());

    std::thread([&] { mutex.unlock(); }).join();
    EXPECT_EQ(mutex.getOwner(), 0u);

    bool third = false;
    std::uint64_t thirdOwner = 0;
    std::thread([&] {
        third = mutex.try_lock_for(1s);
        thirdOwner = mutex.getOwner();
        mutex.unlock();
    }).join();
    EXPECT_TRUE(third);
    EXPECT_NE(thirdOwner, 0u);
    EXPECT_EQ(mutex.getOwner(), 0u);
}

} // namespace
