/*
 * Evaluates a rule over two properties, either on the results held now or with one of them
 * replaced by a proposed value. Both paths read through the given transaction and end in the same
 * m_rule call. The what-if path replaces only a local copy, so nothing is stored or announced.
 */
#pragma once

// Template bodies of properties/propertydependencyvalidatorfor2.h.

#include "properties/propertydependencyvalidator_impl.h"
#include "properties/propertydependencyvalidatorfor2.h"
#include "properties/propertyvalue_impl.h"
#include "properties/utils.h"

#include <optional>

namespace core {

namespace detail {

// Puts the proposed value in as a loaded OK result; a missing or wrongly typed value gives the refusal.
template <typename T>
std::optional<RankedValidationResult> substituteProposedValue(const std::any& value, OptionalResult<T>& target) {
    // The pointer form of any_cast returns null instead of throwing, and it needs the exact type:
    // an int proposed for a double property is refused.
    const auto* proposed = std::any_cast<T>(&value);
    if (proposed == nullptr) {
        return RankedValidationResult::createError(
            "Validation error!", utils::format("invalid property type: {}", std::bad_any_cast().what()));
    }
    target = OptionalResult<T>(ValueResult<T>(*proposed));
    return std::nullopt;
}

} // namespace detail

// The base is initialised before the members, so it must receive a copy of ignoreState; moving it
// there would leave m_ignoreState empty.
template <typename A, typename B>
PropertyDependencyValidatorFor2<A, B>::PropertyDependencyValidatorFor2(PropertyId firstPropertyId,
                                                                      PropertyId secondPropertyId, const Rule& rule,
                                                                      const std::shared_ptr<PropertyValues>& values,
                                                                      std::function<const bool&()> ignoreState)
    : PropertyDependencyValidator({firstPropertyId, secondPropertyId}, values, ignoreState),
      m_firstPropertyId(firstPropertyId),
      m_secondPropertyId(secondPropertyId),
      m_rule(rule),
      m_ignoreState(std::move(ignoreState)) {}

template <typename A, typename B>
RankedValidationResult PropertyDependencyValidatorFor2<A, B>::validateImpl(
    PropertyValues::Transaction transaction) const {
    // The function is tested before it is called, because calling an empty std::function throws.
    if (m_ignoreState && m_ignoreState()) {
        return RankedValidationResult::createOk();
    }
    // A property whose value type is not the expected one reaches the rule as an empty result,
    // just like one that was never loaded.
    return m_rule(transaction.getValue<A>(m_firstPropertyId), transaction.getValue<B>(m_secondPropertyId));
}

template <typename A, typename B>
RankedValidationResult PropertyDependencyValidatorFor2<A, B>::validateWhatIfImpl(
    PropertyId propertyId, const std::any& value, PropertyValues::Transaction transaction) const {
    auto first = transaction.getValue<A>(m_firstPropertyId);
    auto second = transaction.getValue<B>(m_secondPropertyId);
    std::optional<RankedValidationResult> refusal;
    if (propertyId == m_firstPropertyId) {
        refusal = detail::substituteProposedValue(value, first);
    } else if (propertyId == m_secondPropertyId) {
        refusal = detail::substituteProposedValue(value, second);
    } else {
        return RankedValidationResult::createError(
            "Validation error!",
            utils::format("invalid property: {} expected: {} or {}", propertyId.getIdString(),
                          m_firstPropertyId.getIdString(), m_secondPropertyId.getIdString()));
    }
    // A refusal comes before the rule, so the rule is never asked about the old value in place of
    // a rejected proposal.
    return refusal ? *refusal : m_rule(first, second);
}

} // namespace core
