/*
 * Turns a pair of bounds and an optional extra check into the single validator handed to the base
 * class. The bounds are tested first, then the extra check decides.
 */
#pragma once

// Template bodies of properties/propertyvaluearithmetic.h.

#include "properties/propertyvaluearithmetic.h"
#include "properties/propertyvalue_impl.h"
#include "properties/utils.h"

#include <cmath>

namespace core {

namespace detail {

template <typename T>
VoidResult validateRange(const T& value, const T& minValidValue, const T& maxValidValue,
                         const std::function<VoidResult(const T&)>& extraValidator) {
    // Both bounds are valid values: with 0 and 10, both 0 and 10 pass and 11 is refused.
    bool outOfRange = value < minValidValue || value > maxValidValue;
    if constexpr (std::is_floating_point_v<T>) {
        // NaN compares neither below nor above; it must not reach the fixed-point conversions.
        outOfRange = outOfRange || std::isnan(value);
    }
    if (outOfRange) {
        return VoidResult::createError("Value out of range!",
                                       utils::format("value: {} min: {} max: {}", value, minValidValue, maxValidValue),
                                       nullptr);
    }
    // Without an extra validator, being in range is enough.
    return extraValidator ? extraValidator(value) : VoidResult::createOk();
}

} // namespace detail

// The lambda captures the bounds by value because the base is built before the two members. It
// therefore does not depend on this object, and the members serve only the getters.
template <typename T>
PropertyValueArithmetic<T>::PropertyValueArithmetic(PropertyId propertyId, T minValidValue, T maxValidValue,
                                                    const Validator& validator)
    : PropertyValue<T>(propertyId,
                       [minValidValue, maxValidValue, extraValidator = validator](const T& value) {
                           return detail::validateRange(value, minValidValue, maxValidValue, extraValidator);
                       }),
      m_minValidValue(minValidValue),
      m_maxValidValue(maxValidValue) {}

} // namespace core

#define ZAST_INSTANTIATE_PROPERTY_VALUE_ARITHMETIC(...) template class core::PropertyValueArithmetic<__VA_ARGS__>
