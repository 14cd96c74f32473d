/*
 * Tests a list that keeps the newest 200 results and a status object that counts operations and
 * holds one such list each for read, write and response errors. The list numbers its results from
 * 0 and reports the ordinal of the oldest one kept, so that ordinal plus the size is the number
 * added so far. Readers take a copy of the whole statistics, and the last test checks such copies
 * against a thread that keeps adding.
 */
#include "connection/connectionstatus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace ZAST_UNITY_ID {

using core::connection::ResultsList;
using core::connection::Status;

// Puts the number into the detail text, so a test can tell which results a list still holds.
core::VoidResult numbered(int number) {
    return core::VoidResult::createError("Read error!", std::to_string(number));
}

TEST(ResultsList, KeepsTheNewestTwoHundred) {
    ResultsList list;
    for (int i = 0; i < 200; ++i) {
        list.addResult(numbered(i));
    }
    EXPECT_EQ(list.getResults().size(), 200U);
    EXPECT_EQ(list.getFirstResultOrdinal(), 0U);

    // The 201st result pushes out number 0, so the size stays at 200 and the first ordinal moves
    // to 1.
    list.addResult(numbered(200));
    EXPECT_EQ(list.getResults().size(), 200U);
    EXPECT_EQ(list.getFirstResultOrdinal(), 1U);
    EXPECT_EQ(list.getResults().front().getDetailErrorMessage(), "1");
    EXPECT_EQ(list.getResults().back().getDetailErrorMessage(), "200");

    // After 1000 additions the numbers 800 to 999 are left.
    for (int i = 201; i < 1000; ++i) {
        list.addResult(numbered(i));
    }
    // The i-th kept result has ordinal first + i.
    EXPECT_EQ(list.getFirstResultOrdinal(), 800U);
    EXPECT_EQ(list.getResults()[5].getDetailErrorMessage(), "805");
}

TEST(Status, CountsListsAndReset) {
    Status status;
    EXPECT_EQ(status.getStatsCopy().operationsCount, 0U);
    status.incrementOperationsCount();
    status.incrementOperationsCount();
    status.incrementFlashBurstWritesCount();
    // One more than the list holds, so the read list's first ordinal becomes 1 and the reset below
    // has something to set back.
    for (int i = 0; i < 201; ++i) {
        status.addReadError(numbered(i));
    }
    status.addWriteError(numbered(1));
    status.addResponseError(numbered(2));
    status.addResponseError(numbered(3));

    auto stats = status.getStatsCopy();
    EXPECT_EQ(stats.operationsCount, 2U);
    EXPECT_EQ(stats.flashBurstWritesCount, 1U);
    EXPECT_EQ(stats.readErrors.getFirstResultOrdinal(), 1U);
    EXPECT_EQ(stats.writeErrors.getResults().size(), 1U);
    EXPECT_EQ(stats.responseErrors.getResults().back().getDetailErrorMessage(), "3");

    // The copy is a snapshot.
    status.incrementOperationsCount();
    EXPECT_EQ(stats.operationsCount, 2U);

    // The reset has to restart the ordinals too, not just empty the lists; otherwise the first
    // ordinal would still be 1.
    status.resetStats();
    stats = status.getStatsCopy();
    EXPECT_EQ(stats.operationsCount, 0U);
    EXPECT_EQ(stats.flashBurstWritesCount, 0U);
    EXPECT_EQ(stats.readErrors.getFirstResultOrdinal(), 0U);
    EXPECT_TRUE(stats.readErrors.getResults().empty() && stats.writeErrors.getResults().empty()
                && stats.responseErrors.getResults().empty());
}

// Copies taken while another thread adds must each be whole.
TEST(Status, CopiesAreTakenUnderTheLock) {
    Status status;
    std::atomic<bool> done{false};
    std::thread adder([&] {
        // The error is added before the count goes up, and the reader's last check depends on this
        // order.
        for (int i = 0; i < 3000; ++i) {
            status.addReadError(numbered(i));
            status.incrementOperationsCount();
        }
        done = true;
    });
    std::uint64_t copies = 0;
    // The second condition ensures at least one copy even if the adder finishes before the loop
    // starts.
    while (!done || copies == 0) {
        const auto stats = status.getStatsCopy();
        const auto& list = stats.readErrors;
        const auto added = list.getFirstResultOrdinal() + list.getResults().size();
        ASSERT_LE(list.getResults().size(), 200U);
        // Guards back() on an empty list, and also added - 1, which would wrap at 0.
        if (!list.getResults().empty()) {
            // Result number n is the one added after n others, so the newest must carry added - 1.
            // A copy with a list and an ordinal from different moments would break this.
            ASSERT_EQ(list.getResults().back().getDetailErrorMessage(), std::to_string(added - 1));
        }
        // A copy may fall between the two calls of the adder. With 5 errors added and 4 operations
        // counted, 4 + 1 >= 5 still holds.
        ASSERT_GE(stats.operationsCount + 1, added);
        ++copies;
    }
    // After the join the total is certain: 3000 added less 200 kept gives 2800.
    adder.join();
    EXPECT_EQ(status.getStatsCopy().readErrors.getFirstResultOrdinal(), 2800U);
}

} // namespace
