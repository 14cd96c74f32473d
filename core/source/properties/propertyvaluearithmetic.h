#pragma once

#include "properties/propertyvalue.h"

#include <type_traits>

namespace core {

// A numeric property with inclusive bounds; NaN is out of every range.
// Bodies in properties/propertyvaluearithmetic_impl.h.
template <typename T>
class PropertyValueArithmetic : public PropertyValue<T> {
    static_assert(std::is_arithmetic_v<T>, "a number type");

public:
    using typename PropertyValue<T>::Validator;

    // The extra validator is asked only about values inside the bounds.
    PropertyValueArithmetic(PropertyId propertyId, T minValidValue, T maxValidValue, const Validator& validator);

    T getMinValidValue() const { return m_minValidValue; }
    T getMaxValidValue() const { return m_maxValidValue; }

private:
    T m_minValidValue;
    T m_maxValidValue;
};

} // namespace core

#define ZAST_EXTERN_PROPERTY_VALUE_ARITHMETIC(...) extern template class core::PropertyValueArithmetic<__VA_ARGS__>

ZAST_EXTERN_PROPERTY_VALUE_ARITHMETIC(unsigned int);
ZAST_EXTERN_PROPERTY_VALUE_ARITHMETIC(int);
ZAST_EXTERN_PROPERTY_VALUE_ARITHMETIC(double);
