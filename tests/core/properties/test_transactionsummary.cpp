/*
 * Checks the value objects that describe a finished transaction. TransactionChanges is built
 * directly from three id sets (status, value, written), a map of write errors and a connection
 * flag, then queried and printed. The lifetime tests share one TransactionLifetime between
 * summaries and drop the holders one at a time, watching when the checkers taken from them turn
 * finished.
 */
#include "properties/transactionsummary.h"

#include "core/properties/valuetesthelpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace ZAST_UNITY_ID {

using core::PropertyId;
using core::TransactionChanges;
using core::VoidResult;
using valuetest::testId;
using Ids = std::set<PropertyId>;
using Errors = std::map<PropertyId, VoidResult>;

const PropertyId FIRST = testId("SUMMARY_FIRST");
const PropertyId SECOND = testId("SUMMARY_SECOND");
// This pair is kept apart from FIRST and SECOND because it gets registered as equivalent through a
// static call that no test here undoes.
const PropertyId MODEL_SPECIFIC = testId("SUMMARY_MODEL_SPECIFIC");
const PropertyId INDEPENDENT = testId("SUMMARY_INDEPENDENT");

TEST(TransactionChanges, IsEmptyLooksAtAllFiveParts) {
    // One failed write is enough to make the changes non-empty, even with no id in the written
    // set.
    const Errors oneError{{FIRST, VoidResult::createError("Write error!")}};
    EXPECT_TRUE(TransactionChanges({}, {}, {}, {}, false).isEmpty());
    EXPECT_FALSE(TransactionChanges({FIRST}, {}, {}, {}, false).isEmpty());
    EXPECT_FALSE(TransactionChanges({}, {FIRST}, {}, {}, false).isEmpty());
    EXPECT_FALSE(TransactionChanges({}, {}, {FIRST}, {}, false).isEmpty());
    EXPECT_FALSE(TransactionChanges({}, {}, {}, oneError, false).isEmpty());
    EXPECT_FALSE(TransactionChanges({}, {}, {}, {}, true).isEmpty());
}

TEST(TransactionChanges, QueriesAnswerThroughEquivalentIds) {
    PropertyId::registerEquivalentPropertyIds({MODEL_SPECIFIC, INDEPENDENT});
    // Each set holds at most one id of the equivalent pair, so a query with the other id succeeds
    // only through the equivalence. FIRST is in the value set alone, which shows that the sets are
    // not mixed up.
    const TransactionChanges changes({MODEL_SPECIFIC}, {MODEL_SPECIFIC, FIRST}, {INDEPENDENT}, {}, false);
    EXPECT_TRUE(changes.statusChanged(MODEL_SPECIFIC));
    EXPECT_TRUE(changes.statusChanged(INDEPENDENT));
    EXPECT_FALSE(changes.statusChanged(FIRST));
    EXPECT_TRUE(changes.valueChanged(INDEPENDENT));
    EXPECT_TRUE(changes.valueChanged(FIRST));
    EXPECT_FALSE(changes.valueChanged(SECOND));
    EXPECT_TRUE(changes.valueWritten(MODEL_SPECIFIC));
    EXPECT_FALSE(changes.valueWritten(FIRST));
    // The getters give the recorded ids as they are.
    EXPECT_EQ(changes.getPropertiesStatusChanged(), Ids{MODEL_SPECIFIC});
    EXPECT_EQ(changes.getPropertiesValueWritten(), Ids{INDEPENDENT});
}

// An empty set leaves out its whole line, while the closing line with the error count and the
// connection flag appears in every case here.
TEST(TransactionChanges, Text) {
    const std::string first = FIRST.getIdString();
    const std::string second = SECOND.getIdString();
    EXPECT_EQ(TransactionChanges({}, {}, {}, {}, false).toString(), "writeErrors: 0, connectionChanged: N");
    EXPECT_EQ(TransactionChanges({}, {}, {}, {}, true).toString(), "writeErrors: 0, connectionChanged: Y");
    EXPECT_EQ(TransactionChanges({FIRST}, {FIRST}, {}, {}, false).toString(),
              "Status: [" + first + "]\nValue: [" + first + "]\nwriteErrors: 0, connectionChanged: N");
    const Errors errors{{FIRST, VoidResult::createError("Write error!")}, {SECOND, VoidResult::createError("x")}};
    // The ids are passed as SECOND, FIRST but print as first, second, because the set orders them
    // and not the caller. The two errors show up in the text only as the count 2.
    const TransactionChanges all({SECOND, FIRST}, {}, {SECOND}, errors, true);
    EXPECT_EQ(all.toString(), "Status: [" + first + ", " + second + "]\nWritten: [" + second +
                                  "]\nwriteErrors: 2, connectionChanged: Y");
    EXPECT_EQ(all.getPropertiesLastWriteErrors(), errors);
    EXPECT_TRUE(all.connectionChanged());
}

TEST(LifetimeChecker, EveryCheckerSharesOneFuture) {
    // Three holders share this lifetime: the local pointer, summary and copy. The test releases
    // the first two it can and expects no checker to finish while summary remains.
    auto lifetime = std::make_shared<const core::TransactionLifetime>();
    const core::TransactionSummary summary(std::make_shared<const TransactionChanges>(Ids{}, Ids{}, Ids{}, Errors{}, false),
                                           lifetime);
    // Held by pointer so that the copy can be destroyed in the middle of the test.
    auto copy = std::make_unique<core::TransactionSummary>(summary);
    const auto fromLifetime = lifetime->getLifetimeChecker();
    const auto fromSummary = summary.getLifetimeChecker();
    const auto fromCopy = copy->getLifetimeChecker();
    EXPECT_EQ(fromLifetime.getId(), fromSummary.getId());
    EXPECT_EQ(fromSummary.getId(), fromCopy.getId());
    EXPECT_FALSE(fromCopy.isFinished());
    lifetime.reset();
    EXPECT_FALSE(fromLifetime.isFinished()); // two summaries still hold it
    copy.reset();
    EXPECT_FALSE(fromSummary.isFinished());
}

TEST(LifetimeChecker, FinishesWithTheLastHolder) {
    // The lifetime is created in place and no other pointer to it is kept, so the summary is its
    // only holder and resetting it ends the lifetime.
    std::optional<core::TransactionSummary> summary(std::in_place,
                                                    std::make_shared<const TransactionChanges>(Ids{}, Ids{}, Ids{}, Errors{}, false),
                                                    std::make_shared<const core::TransactionLifetime>());
    // Checkers do not count as holders: both are still alive when the summary goes, and yet both
    // report finished.
    const auto first = summary->getLifetimeChecker();
    const auto second = summary->getLifetimeChecker();
    summary.reset();
    EXPECT_TRUE(first.isFinished());
    EXPECT_TRUE(second.isFinished());
    first.waitForFinished(); // returns at once
    // A checker made from an empty first argument has no lifetime to wait for and counts as
    // finished.
    EXPECT_TRUE(core::LifetimeChecker({}, 0).isFinished());
}

} // namespace
