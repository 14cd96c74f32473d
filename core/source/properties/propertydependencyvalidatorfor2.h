#pragma once

#include "properties/propertydependencyvalidator.h"

#include <any>
#include <functional>
#include <memory>

namespace core {

// A rule over two properties, of value types A and B, given as a function of both cached results.
// Bodies in properties/propertydependencyvalidatorfor2_impl.h.
template <typename A, typename B>
class PropertyDependencyValidatorFor2 : public PropertyDependencyValidator {
public:
    using Rule = std::function<RankedValidationResult(const OptionalResult<A>&, const OptionalResult<B>&)>;

    // The rule must not be empty.
    PropertyDependencyValidatorFor2(PropertyId firstPropertyId, PropertyId secondPropertyId, const Rule& rule,
                                    const std::shared_ptr<PropertyValues>& values,
                                    std::function<const bool&()> ignoreState);

    // OK without asking the rule while the ignore flag is set.
    RankedValidationResult validateImpl(PropertyValues::Transaction transaction) const override;
    // Never consults the ignore flag.
    RankedValidationResult validateWhatIfImpl(PropertyId propertyId, const std::any& value,
                                              PropertyValues::Transaction transaction) const override;

private:
    PropertyId m_firstPropertyId;
    PropertyId m_secondPropertyId;
    Rule m_rule;
    std::function<const bool&()> m_ignoreState;
};

} // namespace core
