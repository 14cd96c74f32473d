/*
 * Pins down how the result types carry success and error: an empty general message means OK,
 * whatever detail text or info pointer comes with it. The tests go from VoidResult through
 * ValueResult and OptionalResult to RankedValidationResult, often walking a table of cases whose
 * index is printed on failure. The two info constants serve as pointer targets, so that equality
 * can be checked by identity. No test leaves state behind for another.
 */
#include "properties/result.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace ZAST_UNITY_ID {

// Results keep a pointer to such an object, not a copy, so an instance has to outlive the results
// that refer to it. The constants below have static storage, which covers that.
struct TestInfo : core::ResultSpecificInfo {
    int code;
    explicit TestInfo(int c) : code(c) {}
};

const TestInfo INFO_A(1);
const TestInfo INFO_B(1); // same kind and code as INFO_A, other object

TEST(Result, OkExactlyWhenGeneralMessageEmpty) {
    // The empty general message decides: the detail text reads back as "", while the info pointer
    // is kept.
    const core::VoidResult ok = core::VoidResult::createError("", "detail", &INFO_A);
    EXPECT_TRUE(ok.isOk());
    EXPECT_EQ(ok.getDetailErrorMessage(), "");
    EXPECT_EQ(ok.getSpecificInfo(), &INFO_A);
    EXPECT_EQ(ok.toString(), "OK");

    const auto error = core::VoidResult::createError("Read error!", "Unexpected end of memory", &INFO_A);
    EXPECT_FALSE(error.isOk());
    EXPECT_EQ(error.getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(error.getDetailErrorMessage(), "Unexpected end of memory");
    EXPECT_EQ(error.toString(), "Read error!");

    // Streaming gives the same text as toString(): the general message without the detail, or
    // "OK".
    std::ostringstream stream;
    stream << error << "|" << core::VoidResult::createOk();
    EXPECT_EQ(stream.str(), "Read error!|OK");
}

TEST(Result, DefaultConstructedAreErrors) {
    const core::VoidResult voidResult;
    EXPECT_FALSE(voidResult.isOk());
    EXPECT_EQ(voidResult.toString(), "Uninitialized");
    EXPECT_EQ(voidResult.getDetailErrorMessage(), "Uninitialized VoidResult");
    EXPECT_EQ(voidResult.getSpecificInfo(), nullptr);

    const core::ValueResult<int> valueResult;
    EXPECT_FALSE(valueResult.isOk());
    EXPECT_EQ(valueResult.getGeneralErrorMessage(), "Uninitialized");
    EXPECT_EQ(valueResult.getDetailErrorMessage(), "Uninitialized ValueResult");
    // Without a value, access throws the exception of std::optional instead of returning a default
    // int.
    EXPECT_THROW(valueResult.getValue(), std::bad_optional_access);
}

TEST(Result, EqualityComparesTextsAndInfoIdentity) {
    struct Case {
        core::VoidResult a, b;
        bool equal;
    };
    // Being OK on both sides does not make two results equal: cases 5 and 6 pair OK results that
    // were given different parts. Case 2 has equal texts and info objects with equal codes, and
    // still differs because the objects are two.
    const std::vector<Case> cases = {
        {core::VoidResult::createOk(), core::VoidResult::createOk(), true},
        {core::VoidResult::createError("E!", "d", &INFO_A), core::VoidResult::createError("E!", "d", &INFO_A), true},
        {core::VoidResult::createError("E!", "d", &INFO_A), core::VoidResult::createError("E!", "d", &INFO_B), false},
        {core::VoidResult::createError("E!", "d", nullptr), core::VoidResult::createError("E!", "x", nullptr), false},
        {core::VoidResult::createError("E!", "d", nullptr), core::VoidResult::createError("F!", "d", nullptr), false},
        {core::VoidResult::createError("", "d", &INFO_A), core::VoidResult::createError("", "", &INFO_B), false},
        {core::VoidResult::createError("", "d", &INFO_A), core::VoidResult::createOk(), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
    }
}

TEST(Result, ValueResultEquality) {
    using R = core::ValueResult<std::string>;
    struct Case {
        R a, b;
        bool equal;
    };
    // The value is compared along with the texts. In the last row a value and an error are stored
    // together, and that value alone separates it from the plain error with the same texts.
    const std::vector<Case> cases = {
        {R("x"), R("x"), true},
        {R("x"), R("y"), false},
        {R::createError("E!", "d"), R::createError("E!", "d"), true},
        {R::createError("E!", "d"), R("x"), false},
        // equal result parts, one holds a value and one does not
        {R::createFromError(core::VoidResult::createOk()), R("x"), false},
        {R::createFromError(core::VoidResult::createOk()), R::createFromError(core::VoidResult::createOk()), true},
        {R(std::optional<std::string>("x"), "E!", "d", nullptr), R::createError("E!", "d"), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
    }
}

TEST(Result, CreateFromErrorCopiesAllParts) {
    const auto source = core::ValueResult<double>::createError("Write error!", "timeout", &INFO_B);
    // The value type of the source plays no part, as just the two texts and the info pointer are
    // taken over.
    const auto asInt = core::ValueResult<int>::createFromError(source);
    EXPECT_EQ(asInt.getGeneralErrorMessage(), "Write error!");
    EXPECT_EQ(asInt.getDetailErrorMessage(), "timeout");
    EXPECT_EQ(asInt.getSpecificInfo(), &INFO_B);
    EXPECT_THROW(asInt.getValue(), std::bad_optional_access);

    const auto asVoid = core::VoidResult::createFromError(source);
    // One comparison covers both texts and the pointer, since equality looks at all three.
    EXPECT_EQ(asVoid, core::VoidResult::createError("Write error!", "timeout", &INFO_B));

    // An OK source gives an OK result without a value.
    const auto fromOk = core::ValueResult<int>::createFromError(core::ValueResult<double>(2.5));
    // An OK state is therefore no promise that getValue() succeeds: 2.5 is left behind and does
    // not become 2.
    EXPECT_TRUE(fromOk.isOk());
    EXPECT_THROW(fromOk.getValue(), std::bad_optional_access);

    EXPECT_EQ(core::ValueResult<int>(7).getValue(), 7);
}

TEST(Result, OptionalResultKeepsOptionalOperations) {
    core::OptionalResult<int> stored;
    EXPECT_FALSE(stored.has_value());
    stored = core::ValueResult<int>(3);
    // Asserted, because the next line dereferences the optional.
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->getValue(), 3);
    EXPECT_EQ(stored, core::OptionalResult<int>(core::ValueResult<int>(3)));
    EXPECT_NE(stored, core::OptionalResult<int>());

    const auto error = core::OptionalResult<int>::createError("Read error!", "d", &INFO_A);
    // An error counts as a stored result. An empty OptionalResult means that there is no result at
    // all, which is a third state beside OK and error.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->getSpecificInfo(), &INFO_A);
    EXPECT_FALSE(error->isOk());

    stored.reset();
    EXPECT_FALSE(stored.has_value());
    EXPECT_EQ(stored, std::nullopt);
}

TEST(Result, RankedValidationResultFactories) {
    using Rank = core::RankedValidationResult::ErrorRank;
    struct Case {
        core::RankedValidationResult result;
        std::optional<Rank> rank;
        bool ok;
        bool acceptable;
    };
    // Rank and result are separate parts. An ERROR rank around an OK result is acceptable, a
    // warning is acceptable though its own result is not OK, and data that is not ready is not
    // acceptable. The results made as OK have no rank.
    const std::vector<Case> cases = {
        {core::RankedValidationResult(), std::nullopt, true, true},
        {core::RankedValidationResult::createOk(), std::nullopt, true, true},
        {core::RankedValidationResult::createError("E!", "d"), Rank::ERROR, false, false},
        {core::RankedValidationResult::createError(core::VoidResult::createOk()), Rank::ERROR, true, true},
        {core::RankedValidationResult::createWarning("W!", "d"), Rank::WARNING, false, true},
        {core::RankedValidationResult::createWarning("", ""), Rank::WARNING, true, true},
        {core::RankedValidationResult::createWarning(core::VoidResult::createError("W!", "d", nullptr)),
         Rank::WARNING, false, true},
        {core::RankedValidationResult::createDataForValidationNotReady("waiting"), Rank::DATA_NOT_READY, false,
         false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].result.getErrorRank(), cases[i].rank) << "case " << i;
        EXPECT_EQ(cases[i].result.getResult().isOk(), cases[i].ok) << "case " << i;
        EXPECT_EQ(cases[i].result.isAcceptable(), cases[i].acceptable) << "case " << i;
    }
    // Fixes the numbers, so reordering the enumerators fails here.
    EXPECT_EQ(static_cast<int>(Rank::ERROR), 0);
    EXPECT_EQ(static_cast<int>(Rank::WARNING), 1);
    EXPECT_EQ(static_cast<int>(Rank::DATA_NOT_READY), 2);

    const auto notReady = core::RankedValidationResult::createDataForValidationNotReady("waiting");
    // The general message is fixed; the caller's text lands in the detail.
    EXPECT_EQ(notReady.getResult().getGeneralErrorMessage(), "Data not ready!");
    EXPECT_EQ(notReady.getResult().getDetailErrorMessage(), "waiting");
}

} // namespace
