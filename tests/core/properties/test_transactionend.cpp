/*
 * Checks what happens when the last handle to a properties transaction goes away: a summary is
 * built, the hub's finished handler runs and, if something changed, the signal calls its slots.
 * The tests work by scope, since leaving a block or resetting an optional is what ends a
 * transaction, and the slots have run by the next statement. They observe the result through
 * captured locals, the fixture's recorded summaries and the captured log.
 */
#include "properties/properties.h"

#include "core/properties/hubtesthelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace ZAST_UNITY_ID {

using namespace hubtest;
using valuetest::testId;
using Ids = std::set<PropertyId>;

using TransactionEnd = HubTest;

TEST_F(TransactionEnd, SlotsRunWithBothLocksFreeAndMayOpenATransaction) {
    const PropertyId id = testId("END_SLOT");
    addLoaded(id, 3);
    hub->applyDeviceType(TYPE_A);
    std::vector<std::string> seen;
    hub->transactionFinishedSignal.connect([&](const core::TransactionSummary& summary) {
        seen.push_back(summary.getTransactionChanges().toString());
        // Another thread takes the transaction lock while this one still runs the summary's slots.
        auto other = std::async(std::launch::async, [&] {
            // The temporary optional dies within this statement, so the other thread gives the
            // lock back before the slot goes on. That transaction changes nothing and so adds no
            // entry to seen.
            return hub->tryCreatePropertiesTransaction(std::chrono::seconds(5)).has_value();
        });
        // Waiting here keeps the slot running while the other thread tries. If the lock were still
        // held, the attempt would time out after five seconds and yield false.
        EXPECT_TRUE(other.get());
        // The nested summary enters this same slot again with two entries in seen, so this guard
        // stops the recursion after one level.
        if (seen.size() == 1) {
            // A nested transaction on the same hub; its summary comes from inside this slot.
            const auto nested = hub->tryCreatePropertiesTransaction(std::chrono::seconds(5));
            ASSERT_TRUE(nested.has_value());
            nested->resetValue(id);
        }
    });
    {
        const auto transaction = hub->createPropertiesTransaction();
        transaction.touch(id);
    }
    const std::string value = "Value: [" + id.getIdString() + "]\nwriteErrors: 0, connectionChanged: N";
    EXPECT_EQ(seen, (std::vector<std::string>{value, value}));
}

TEST_F(TransactionEnd, OnTransactionFinishedRunsForEveryTransactionTheSignalOnlyForChanges) {
    const PropertyId id = testId("END_READ_ONLY");
    addLoaded(id, 3);
    hub->applyDeviceType(TYPE_A);
    { hub->createPropertiesTransaction().touch(id); }
    // Connected after the touch above has finished, so that change is not counted.
    int signals = 0;
    hub->transactionFinishedSignal.connect([&](const core::TransactionSummary&) { ++signals; });
    const auto finished = hub->summaries.size();
    {
        const auto transaction = hub->createPropertiesTransaction();
        EXPECT_EQ(transaction.getValueAsString(id), "3");
        // The copy belongs to the same transaction, so both going out of scope add one summary,
        // not two.
        const auto copy = transaction;
    }
    EXPECT_EQ(hub->summaries.size(), finished + 1);
    EXPECT_TRUE(lastSummary().isEmpty());
    EXPECT_EQ(signals, 0);
}

TEST_F(TransactionEnd, LifetimeCheckersFinishWithTheTransactionAndEverySummaryCopy) {
    std::optional<core::Properties::PropertiesTransaction> transaction = hub->createPropertiesTransaction();
    // Gives the summary a change; an empty one would not reach the slots below.
    transaction->getData()->setConnectionChanged();
    const auto fromTransaction = transaction->getLifetimeChecker();
    std::optional<core::TransactionSummary> kept;
    std::optional<core::LifetimeChecker> fromSummary;
    hub->transactionFinishedSignal.connect([&](const core::TransactionSummary& summary) {
        fromSummary = summary.getLifetimeChecker();
        EXPECT_FALSE(fromSummary->isFinished());
        // This copy outlives the emission and is what keeps the checkers unfinished after the
        // transaction is gone.
        kept = summary;
    });
    // A second observer asks for a checker too.
    std::optional<core::LifetimeChecker> second;
    hub->transactionFinishedSignal.connect(
        [&](const core::TransactionSummary& summary) { second = summary.getLifetimeChecker(); });
    EXPECT_FALSE(fromTransaction.isFinished());
    transaction.reset();
    ASSERT_TRUE(fromSummary && second);
    EXPECT_EQ(fromSummary->getId(), fromTransaction.getId());
    EXPECT_EQ(second->getId(), fromTransaction.getId());
    EXPECT_FALSE(fromTransaction.isFinished());
    EXPECT_FALSE(second->isFinished());
    kept.reset();
    EXPECT_TRUE(fromTransaction.isFinished());
    EXPECT_TRUE(fromSummary->isFinished());
    EXPECT_TRUE(second->isFinished());
}

TEST_F(TransactionEnd, AThrowingSlotIsLoggedAndTheReleaseCompletes) {
    setPropertiesLogLevel(logging::severityLevel::CRITICAL);
    // Drops earlier log lines, because each round below compares the whole log with a single line.
    takeLog();
    int thrown = 0;
    hub->transactionFinishedSignal.connect([&](const core::TransactionSummary&) {
        ++thrown;
        // Round one throws a std::exception, whose text is logged; round two throws an int, which
        // has no text and is logged as unknown. The list of texts in the loop follows this order.
        if (thrown == 1) {
            throw std::runtime_error("slot failed");
        }
        throw 42;
    });
    const auto recorded = hub->summaries.size();
    for (const char* text : {"slot failed", "unknown exception"}) {
        {
            const auto transaction = hub->createPropertiesTransaction();
            transaction.getData()->setConnectionChanged();
        }
        EXPECT_EQ(takeLog(), std::vector<std::string>{std::string("[CORE_PROPERTIES][CRITICAL] transaction finished "
                                                                  "handler failed: ") +
                                                      text});
        // Both locks are free again.
        auto next = hub->tryCreatePropertiesTransaction(std::chrono::nanoseconds(0));
        // With a zero timeout the attempt cannot wait for a late release. This empty transaction
        // ends with the round and emits no signal, so thrown stays at one per round.
        ASSERT_TRUE(next.has_value());
        EXPECT_TRUE(next->getValuesTransaction().getPropertiesChanged().empty());
    }
    EXPECT_EQ(thrown, 2);
    // The test hub records after the base behaviour, which threw: only the two empty ones are recorded.
    EXPECT_EQ(hub->summaries.size(), recorded + 2);
}

} // namespace
