/*
 * Wraps a proposed value in std::any so that the typed call can reach the virtual
 * validateWhatIfImpl, which cannot itself be a template.
 */
#pragma once

// Template bodies of properties/propertydependencyvalidator.h.

#include "properties/propertydependencyvalidator.h"

namespace core {

template <typename T>
RankedValidationResult PropertyDependencyValidator::validateWhatIf(PropertyId propertyId, const T& value,
                                                                   PropertyValues::Transaction transaction) const {
    // The std::any holds exactly T; a later any_cast converts nothing, so a short is not readable
    // as an int.
    return validateWhatIfImpl(propertyId, std::any(value), std::move(transaction));
}

} // namespace core

#define ZAST_INSTANTIATE_VALIDATE_WHAT_IF(...)                                                                        \
    template core::RankedValidationResult core::PropertyDependencyValidator::validateWhatIf<__VA_ARGS__>(           \
        core::PropertyId, const __VA_ARGS__&, core::PropertyValues::Transaction) const
