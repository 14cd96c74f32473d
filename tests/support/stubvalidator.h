/*
 * Answers validation with results the test sets and keeps the count and latest arguments of the
 * what-if queries. Plain validation leaves no record. The records are mutable because the
 * overridden methods are const.
 */
#pragma once

#include "properties/propertydependencyvalidator.h"

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace testsupport {

// A dependency rule with set answers that records how it was asked.
class StubValidator final : public core::PropertyDependencyValidator {
public:
    using Transaction = core::PropertyValues::Transaction;

    StubValidator(const std::set<core::PropertyId>& propertyIds, const std::shared_ptr<core::PropertyValues>& values)
        : core::PropertyDependencyValidator(propertyIds, values, nullptr) {}

    core::RankedValidationResult validateImpl(Transaction) const override { return validateAnswer; }

    core::RankedValidationResult validateWhatIfImpl(core::PropertyId propertyId, const std::any& value,
                                                    Transaction transaction) const override {
        ++whatIfCount;
        lastWhatIfId = propertyId;
        lastWhatIfValue = value;
        // Kept to compare which transaction was passed; the pointer does not keep the data alive,
        // so don't follow it after the transaction ends.
        lastWhatIfData = transaction.getData().get();
        // Runs after the records are updated and before the answer is read, so a hook can inspect
        // this query and still change whatIfAnswer for it.
        if (whatIfHook) {
            whatIfHook();
        }
        return whatIfAnswer;
    }

    core::RankedValidationResult validateAnswer = core::RankedValidationResult::createOk();
    core::RankedValidationResult whatIfAnswer = core::RankedValidationResult::createOk();
    std::function<void()> whatIfHook;

    mutable int whatIfCount = 0;
    mutable std::optional<core::PropertyId> lastWhatIfId;
    mutable std::any lastWhatIfValue;
    mutable const core::PropertyValues::TransactionData* lastWhatIfData = nullptr; // not owned
};

} // namespace testsupport
