/*
 * Checks when a dependency validator runs its rule, what the rule receives and who hears of the
 * outcome. A stored change travels through the store's signal to the validator, which runs the
 * rule if the changed property is watched and the ignore flag is off, keeps the outcome and
 * announces a difference once per watched id. A what-if call takes a proposed value to the rule
 * and hands the outcome back without keeping or announcing it. The first group uses a stub rule
 * that counts calls; the second uses the two-property validator, whose rule records the results it
 * receives.
 */
#include "properties/propertydependencyvalidatorfor2_impl.h"
#include "properties/propertyvalueenum.h"

#include "core/properties/valuetesthelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace ZAST_UNITY_ID {

using core::Baudrate;
using core::OptionalResult;
using core::PropertyId;
using core::PropertyValue;
using core::PropertyValues;
using core::RankedValidationResult;
using core::VoidResult;
using valuetest::failed;
using valuetest::loaded;
using valuetest::testId;
using ErrorRank = RankedValidationResult::ErrorRank;

// Equal in content and told apart by address, so a test can change the specific info of a result
// and nothing else.
const core::ResultSpecificInfo INFO_A;
const core::ResultSpecificInfo INFO_B;

// A stub rule that counts its calls and answers a set outcome.
class CountingValidator : public core::PropertyDependencyValidator {
public:
    // With a non-null order the stub logs its runs there; the list is not owned and must outlive
    // the validator.
    CountingValidator(const std::set<PropertyId>& ids, const std::shared_ptr<PropertyValues>& values,
                      std::function<const bool&()> ignoreState, std::vector<std::string>* order = nullptr)
        : PropertyDependencyValidator(ids, values, std::move(ignoreState)), m_order(order) {}

    RankedValidationResult validateImpl(PropertyValues::Transaction transaction) const override {
        ++calls;
        seenData = transaction.getData().get();
        if (m_order != nullptr) {
            m_order->push_back("validator");
        }
        return outcome;
    }
    // Counted apart from validateImpl, so a test can tell a what-if question from a run caused by
    // a stored change.
    RankedValidationResult validateWhatIfImpl(PropertyId id, const std::any& value,
                                              PropertyValues::Transaction transaction) const override {
        ++whatIfCalls;
        whatIfId = id;
        whatIfValue = value;
        seenData = transaction.getData().get();
        return outcome;
    }

    RankedValidationResult outcome = RankedValidationResult::createOk();
    mutable int calls = 0;
    mutable int whatIfCalls = 0;
    mutable std::optional<PropertyId> whatIfId;
    mutable std::any whatIfValue;
    mutable const PropertyValues::TransactionData* seenData = nullptr; // not owned

private:
    std::vector<std::string>* m_order;
};

// The rank has to be compared as well: an error and a warning can carry the same result, as one of
// the tests below shows.
bool sameOutcome(const RankedValidationResult& a, const RankedValidationResult& b) {
    return a.getResult() == b.getResult() && a.getErrorRank() == b.getErrorRank();
}

class ValidatorTest : public ::testing::Test {
protected:
    std::shared_ptr<PropertyValue<int>> addIntValue(PropertyId id) {
        auto value = std::make_shared<PropertyValue<int>>(id, nullptr);
        values->addProperty(value);
        return value;
    }

    std::shared_ptr<CountingValidator> makeValidator(const std::set<PropertyId>& ids,
                                                     std::function<const bool&()> ignoreState = nullptr) {
        auto validator = std::make_shared<CountingValidator>(ids, values, std::move(ignoreState));
        validator->validationResultChangedSignal.connect(
            [this](unsigned long registryIndex) { announced.push_back(registryIndex); });
        return validator;
    }

    std::shared_ptr<PropertyValues> values = PropertyValues::createInstance();
    std::vector<unsigned long> announced;
};

// Slots run in the order they were connected. The validator is built between the two recording
// slots and shows up between them, so it has subscribed by the time make_shared returns, behind
// slots that were there earlier.
TEST_F(ValidatorTest, ANewValidatorHoldsOkAndSubscribesAfterTheSlotsAlreadyConnected) {
    const auto id = testId("VALIDATOR_ORDER");
    addIntValue(id);
    std::vector<std::string> order;
    values->propertyValueChangedSignal.connect(
        [&](unsigned long, PropertyValues::Transaction) { order.push_back("earlier"); });
    const auto validator = std::make_shared<CountingValidator>(std::set<PropertyId>{id}, values, nullptr, &order);
    values->propertyValueChangedSignal.connect(
        [&](unsigned long, PropertyValues::Transaction) { order.push_back("later"); });
    EXPECT_TRUE(sameOutcome(validator->getValidationResult(), RankedValidationResult::createOk()));

    values->createTransaction().setValue(id, loaded(1));
    EXPECT_EQ(order, (std::vector<std::string>{"earlier", "validator", "later"}));
}

TEST_F(ValidatorTest, RevalidatesOnceForAWatchedChangeOnly) {
    const auto watched = testId("VALIDATOR_WATCHED");
    const auto unwatched = testId("VALIDATOR_UNWATCHED");
    addIntValue(watched);
    addIntValue(unwatched);
    const auto validator = makeValidator({watched});
    validator->outcome = RankedValidationResult::createWarning("Check!", "watched changed");

    const auto transaction = values->createTransaction();
    transaction.setValue(unwatched, loaded(1));
    values->onPropertyValueChanged(std::numeric_limits<unsigned long>::max());
    EXPECT_EQ(validator->calls, 0);

    transaction.setValue(watched, loaded(1));
    EXPECT_EQ(validator->calls, 1);
    EXPECT_EQ(validator->seenData, transaction.getData().get()) << "a copy of the handle, not a new transaction";
    EXPECT_TRUE(sameOutcome(validator->getValidationResult(), validator->outcome));
    EXPECT_EQ(announced, std::vector<unsigned long>{watched.getInternalId()});

    // The same outcome again: stored already, nothing announced.
    transaction.setValue(watched, loaded(2));
    EXPECT_EQ(validator->calls, 2);
    EXPECT_EQ(announced.size(), 1u);
}

TEST_F(ValidatorTest, TheIgnoreFlagIsReadAtEveryChange) {
    const auto id = testId("VALIDATOR_IGNORE");
    addIntValue(id);
    bool ignore = true;
    // The explicit return type matters: without it the lambda would return a copy and the
    // validator would get a reference to a temporary.
    const auto flagged = makeValidator({id}, [&]() -> const bool& { return ignore; });
    const auto neverIgnoring = makeValidator({id});
    flagged->outcome = RankedValidationResult::createError("Refused!", "by rule");

    const auto transaction = values->createTransaction();
    // While the flag is set the rule is not run at all, so the validator keeps its initial ok
    // instead of the error waiting in outcome.
    transaction.setValue(id, loaded(1));
    EXPECT_EQ(flagged->calls, 0);
    EXPECT_TRUE(sameOutcome(flagged->getValidationResult(), RankedValidationResult::createOk()));
    EXPECT_EQ(neverIgnoring->calls, 1);

    ignore = false;
    transaction.setValue(id, loaded(2));
    EXPECT_EQ(flagged->calls, 1);
    EXPECT_TRUE(sameOutcome(flagged->getValidationResult(), flagged->outcome));
    EXPECT_EQ(neverIgnoring->calls, 2);
}

TEST_F(ValidatorTest, AChangedOutcomeIsAnnouncedOncePerWatchedIdInAscendingOrder) {
    std::vector<PropertyId> ids{testId("VALIDATOR_EMIT_C"), testId("VALIDATOR_EMIT_A"), testId("VALIDATOR_EMIT_B")};
    const auto validator = makeValidator({ids.begin(), ids.end()});
    // The validator got its ids as a set; sorting with the same operator gives the order expected
    // of the announcements, whatever order the ids were created in.
    std::sort(ids.begin(), ids.end());
    std::vector<unsigned long> ascending;
    for (const auto& id : ids) {
        ascending.push_back(id.getInternalId());
    }

    validator->setValidationResult(RankedValidationResult::createOk());
    EXPECT_TRUE(announced.empty()) << "no rank on either side counts as equal";

    const auto error = RankedValidationResult::createError(VoidResult::createError("Refused!", "detail", &INFO_A));
    validator->setValidationResult(error);
    EXPECT_EQ(announced, ascending);
    // Built anew with equal text, rank and specific info, so it counts as unchanged and the total
    // stays at 3, one per watched id.
    validator->setValidationResult(RankedValidationResult::createError(
        VoidResult::createError("Refused!", "detail", &INFO_A)));
    EXPECT_EQ(announced.size(), 3u);

    // The rank alone, or the specific-info object alone, is a change.
    validator->setValidationResult(
        RankedValidationResult::createWarning(VoidResult::createError("Refused!", "detail", &INFO_A)));
    EXPECT_EQ(announced.size(), 6u);
    EXPECT_EQ(validator->getValidationResult().getErrorRank(), ErrorRank::WARNING);
    validator->setValidationResult(
        RankedValidationResult::createWarning(VoidResult::createError("Refused!", "detail", &INFO_B)));
    EXPECT_EQ(announced.size(), 9u);
    EXPECT_EQ(validator->getValidationResult().getResult().getSpecificInfo(), &INFO_B);
}

// The id has no property in the store, and the proposal reaches the stub as a std::any that still
// holds its vector. The normal run count, the held result and the announcements must stay
// untouched.
TEST_F(ValidatorTest, ValidateWhatIfStoresAndAnnouncesNothing) {
    const auto id = testId("VALIDATOR_WHAT_IF");
    const auto validator = makeValidator({id});
    validator->outcome = RankedValidationResult::createError("Refused!", "what if");
    const auto transaction = values->createTransaction();

    const auto outcome = validator->validateWhatIf(id, std::vector<unsigned int>{1, 2}, transaction);
    EXPECT_TRUE(sameOutcome(outcome, validator->outcome));
    EXPECT_EQ(validator->whatIfCalls, 1);
    EXPECT_EQ(validator->whatIfId, id);
    EXPECT_EQ(std::any_cast<std::vector<unsigned int>>(validator->whatIfValue), (std::vector<unsigned int>{1, 2}));
    EXPECT_EQ(validator->seenData, transaction.getData().get());
    EXPECT_EQ(validator->calls, 0);
    EXPECT_TRUE(sameOutcome(validator->getValidationResult(), RankedValidationResult::createOk()));
    EXPECT_TRUE(announced.empty());
}

TEST_F(ValidatorTest, TheSubscriptionEndsWithTheValidator) {
    const auto id = testId("VALIDATOR_LIFETIME");
    addIntValue(id);
    const auto before = values->propertyValueChangedSignal.num_slots();
    auto validator = makeValidator({id});
    EXPECT_EQ(values->propertyValueChangedSignal.num_slots(), before + 1);
    EXPECT_EQ(validator.use_count(), 1) << "the slot must not keep the validator alive";
    validator.reset();
    EXPECT_EQ(values->propertyValueChangedSignal.num_slots(), before);
    // There is no expectation here: a slot left behind would run into the destroyed validator at
    // this change.
    values->createTransaction().setValue(id, loaded(1));
}

// Two properties: a flag and a rate.
class For2Test : public ::testing::Test {
protected:
    using Validator = core::PropertyDependencyValidatorFor2<bool, Baudrate::Item>;

    struct Call {
        OptionalResult<bool> first;
        OptionalResult<Baudrate::Item> second;
    };

    void SetUp() override {
        values->addProperty(flag);
        values->addProperty(rate);
    }

    // The flag is handed out by reference to the fixture's member, so a test can switch it after
    // the validator was built.
    std::shared_ptr<Validator> makeValidator(PropertyId first, PropertyId second) {
        return std::make_shared<Validator>(
            first, second,
            [this](const OptionalResult<bool>& a, const OptionalResult<Baudrate::Item>& b) {
                calls.push_back({a, b});
                return outcome;
            },
            values, [this]() -> const bool& { return ignore; });
    }

    // The ids come before flag and rate because members are initialised in declaration order and
    // those two are built from them.
    const PropertyId flagId = testId("FOR2_FLAG");
    const PropertyId rateId = testId("FOR2_RATE");
    const PropertyId otherId = testId("FOR2_OTHER");
    std::shared_ptr<PropertyValues> values = PropertyValues::createInstance();
    std::shared_ptr<PropertyValue<bool>> flag = std::make_shared<PropertyValue<bool>>(flagId, nullptr);
    // B_115200 is the sole item in the map; a what-if test below proposes B_921600 and still sees
    // it reach the rule, so the map does not limit proposed values.
    std::shared_ptr<core::PropertyValueEnum<Baudrate::Item>> rate =
        std::make_shared<core::PropertyValueEnum<Baudrate::Item>>(
            rateId, core::PropertyValueEnum<Baudrate::Item>::ItemMap{{Baudrate::Item::B_115200, "115200"}}, nullptr);
    RankedValidationResult outcome = RankedValidationResult::createWarning("Rule!", "rule outcome");
    bool ignore = false;
    std::vector<Call> calls;
};

// The rule gets the results as they are cached: a read error arrives as that error, not as an
// empty result. With the flag set, validateImpl answers ok without calling the rule.
TEST_F(For2Test, ValidateImplPassesBothCachedResultsUnlessIgnored) {
    const auto validator = makeValidator(flagId, rateId);
    const auto transaction = values->createTransaction();
    flag->setCurrentValue(loaded(true));
    rate->setCurrentValue(failed<Baudrate::Item>("Read error!", "no response", &INFO_A));
    calls.clear();

    ignore = true;
    EXPECT_TRUE(sameOutcome(validator->validateImpl(transaction), RankedValidationResult::createOk()));
    EXPECT_TRUE(calls.empty());

    ignore = false;
    EXPECT_TRUE(sameOutcome(validator->validateImpl(transaction), outcome));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, loaded(true));
    EXPECT_EQ(calls[0].second, failed<Baudrate::Item>("Read error!", "no response", &INFO_A));
}

// Three ways to an empty argument: the rate was never loaded, one first id names an int property
// where bool is expected, the other names no property. The rule is still called in these cases and
// has to cope with empty results.
TEST_F(For2Test, AbsentUnloadedOrOtherTypedPropertiesReachTheRuleEmpty) {
    const auto intId = testId("FOR2_INT");
    values->addProperty(std::make_shared<PropertyValue<int>>(intId, nullptr));
    const auto transaction = values->createTransaction();
    // Loaded, so the empty argument comes from the type mismatch and not from a missing value.
    transaction.setValue(intId, loaded(1));
    calls.clear();

    makeValidator(intId, rateId)->validateImpl(transaction);
    makeValidator(testId("FOR2_ABSENT"), rateId)->validateImpl(transaction);
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) {
        EXPECT_EQ(call.first, OptionalResult<bool>());
        EXPECT_EQ(call.second, OptionalResult<Baudrate::Item>());
    }
}

// One argument is the proposal, the other comes from the cache. Proposing false for the flag
// replaces its cached read error and keeps the rate at B_115200; proposing B_921600 for the rate
// brings that read error back as first argument. Both calls reach the rule although ignore is
// true.
TEST_F(For2Test, WhatIfSubstitutesTheProposedValueWithoutConsultingTheFlag) {
    const auto validator = makeValidator(flagId, rateId);
    const auto transaction = values->createTransaction();
    flag->setCurrentValue(failed<bool>("Read error!", "no response"));
    rate->setCurrentValue(loaded(Baudrate::Item::B_115200));
    calls.clear();
    ignore = true;
    const auto stored = validator->getValidationResult();
    int announced = 0;
    validator->validationResultChangedSignal.connect([&](unsigned long) { ++announced; });
    outcome = RankedValidationResult::createError("Rule!", "what-if outcome");

    EXPECT_TRUE(sameOutcome(validator->validateWhatIf(flagId, false, transaction), outcome));
    EXPECT_TRUE(sameOutcome(validator->validateWhatIf(rateId, Baudrate::Item::B_921600, transaction), outcome));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, loaded(false));
    EXPECT_EQ(calls[0].second, loaded(Baudrate::Item::B_115200));
    EXPECT_EQ(calls[1].first, failed<bool>("Read error!", "no response"));
    EXPECT_EQ(calls[1].second, loaded(Baudrate::Item::B_921600));
    // Nothing stored or announced.
    EXPECT_EQ(flag->getCurrentValue(), failed<bool>("Read error!", "no response"));
    EXPECT_TRUE(sameOutcome(validator->getValidationResult(), stored));
    EXPECT_EQ(announced, 0);
}

// The first id is matched before the second, so the proposal 9 fills the first argument and the
// second keeps the cached 1.
TEST_F(For2Test, WhatIfWithBothIdsEqualFillsTheFirstMember) {
    std::vector<std::pair<OptionalResult<int>, OptionalResult<int>>> seen;
    const auto sameId = testId("FOR2_SAME");
    values->addProperty(std::make_shared<PropertyValue<int>>(sameId, nullptr));
    const core::PropertyDependencyValidatorFor2<int, int> validator(
        sameId, sameId,
        [&](const OptionalResult<int>& a, const OptionalResult<int>& b) {
            seen.emplace_back(a, b);
            return RankedValidationResult::createOk();
        },
        values, nullptr);
    const auto transaction = values->createTransaction();
    transaction.setValue(sameId, loaded(1));
    validator.validateWhatIf(sameId, 9, transaction);
    // Storing 1 above runs the rule as well, so the what-if call is the last entry, not the first.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().first, loaded(9));
    EXPECT_EQ(seen.back().second, loaded(1));
    EXPECT_EQ(validator.getPropertyIds(), std::set<PropertyId>{sameId});
}

TEST_F(For2Test, WhatIfRefusesAWrongTypeOrAnIdOutsideThePair) {
    const auto validator = makeValidator(flagId, rateId);
    const auto transaction = values->createTransaction();
    // The standard leaves this text to the library, so it is taken at run time rather than spelled
    // out.
    const std::string castFailure = std::bad_any_cast().what();

    // An int is not a Baudrate::Item and an empty std::any holds no value; both fail the cast and
    // come back as a validation error instead of an exception.
    for (const auto& proposed : {std::any(1), std::any()}) {
        const auto refused = validator->validateWhatIfImpl(rateId, proposed, transaction);
        EXPECT_EQ(refused.getResult().getGeneralErrorMessage(), "Validation error!");
        EXPECT_EQ(refused.getResult().getDetailErrorMessage(), "invalid property type: " + castFailure);
        EXPECT_EQ(refused.getErrorRank(), ErrorRank::ERROR);
    }
    // std::any_cast wants the exact type, so the int 1 is refused for a bool property, with no
    // conversion.
    const auto wrongFlag = validator->validateWhatIf(flagId, 1, transaction);
    EXPECT_EQ(wrongFlag.getResult().getDetailErrorMessage(), "invalid property type: " + castFailure);

    // The value true would suit the flag, so this refusal is about the id.
    const auto outside = validator->validateWhatIf(otherId, true, transaction);
    EXPECT_EQ(outside.getResult().getGeneralErrorMessage(), "Validation error!");
    EXPECT_EQ(outside.getResult().getDetailErrorMessage(),
              "invalid property: TEST_VALUES_FOR2_OTHER expected: TEST_VALUES_FOR2_FLAG or TEST_VALUES_FOR2_RATE");
    EXPECT_EQ(outside.getErrorRank(), ErrorRank::ERROR);
    EXPECT_TRUE(calls.empty());
}

// The rule runs once for the single change, with the flag still not loaded, but the announcement
// goes out for both watched ids, since the outcome belongs to the pair. It is made because the
// warning differs from the initial ok.
TEST_F(For2Test, AStoredChangeRevalidatesThroughTheRule) {
    const auto validator = makeValidator(flagId, rateId);
    std::vector<unsigned long> announced;
    validator->validationResultChangedSignal.connect([&](unsigned long index) { announced.push_back(index); });

    values->createTransaction().setValue(rateId, loaded(Baudrate::Item::B_115200));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].second, loaded(Baudrate::Item::B_115200));
    EXPECT_TRUE(sameOutcome(validator->getValidationResult(), outcome));
    EXPECT_EQ(announced.size(), 2u);
}

} // namespace
