#include "properties/elapsedtimer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ZAST_UNITY_ID {

using namespace std::chrono_literals;

// Spins until the timer's elapsed time reaches the given duration; a bounded wait, not a check.
void spinUntilElapsed(const core::ElapsedTimer& timer, std::chrono::nanoseconds duration) {
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (timer.getElapsedTime() < duration && std::chrono::steady_clock::now() < giveUp) {
    }
}

TEST(ElapsedTimer, DefaultTimerTimesOutOnceTheClockMoves) {
    const core::ElapsedTimer timer;
    EXPECT_LE(timer.getRestOfTimeout(), 0ns);
    spinUntilElapsed(timer, 1ns);
    EXPECT_TRUE(timer.timedOut());
    EXPECT_LT(timer.getRestOfTimeout(), 0ns);
}

TEST(ElapsedTimer, RestShrinksAndElapsedGrowsBeforeTheDeadline) {
    const core::ElapsedTimer timer(std::chrono::hours(1));
    const auto rest1 = timer.getRestOfTimeout();
    const auto elapsed1 = timer.getElapsedTime();
    const auto rest2 = timer.getRestOfTimeout();
    const auto elapsed2 = timer.getElapsedTime();
    EXPECT_FALSE(timer.timedOut());
    EXPECT_GT(rest2, 0ns);
    EXPECT_LE(rest1, std::chrono::nanoseconds(std::chrono::hours(1)));
    EXPECT_GE(rest1, rest2);
    EXPECT_GE(elapsed1, 0ns);
    EXPECT_LE(elapsed1, elapsed2);
    // Rest and elapsed time always add up to at most the timeout.
    EXPECT_LE(rest2 + elapsed1, std::chrono::nanoseconds(std::chrono::hours(1)));
}

TEST(ElapsedTimer, TimedOutExactlyWhenTheRestIsNegative) {
    // A far deadline is not reached; the short one is watched until it passes.
    const core::ElapsedTimer far(1h);
    EXPECT_FALSE(far.timedOut());
    EXPECT_GT(far.getRestOfTimeout(), 0ns);

    const core::ElapsedTimer timer(200us);
    bool sawAfter = false;
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (!sawAfter && std::chrono::steady_clock::now() < giveUp) {
        const bool timedOut = timer.timedOut();
        const auto rest = timer.getRestOfTimeout();
        if (timedOut) {
            // Timed out strictly after the deadline, so a later rest is negative.
            EXPECT_LT(rest, 0ns);
            sawAfter = true;
        }
        if (rest >= 0ns) {
            EXPECT_FALSE(timedOut);
        }
    }
    EXPECT_TRUE(sawAfter);
    EXPECT_LT(timer.getRestOfTimeout(), 0ns);
    EXPECT_GT(timer.getElapsedTime(), 200us);
}

TEST(ElapsedTimer, MillisecondsAreTruncated) {
    const core::ElapsedTimer timer;
    // Many readings over three milliseconds: a rounding timer would run ahead of the time around it.
    while (timer.getElapsedTime() < 3ms) {
        const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(timer.getElapsedTime()).count();
        const auto milliseconds = timer.getElapsedMilliseconds();
        const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(timer.getElapsedTime()).count();
        ASSERT_LE(before, milliseconds);
        ASSERT_LE(milliseconds, after);
    }
    EXPECT_GE(timer.getElapsedMilliseconds(), 3);
}

} // namespace
