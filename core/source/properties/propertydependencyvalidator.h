#pragma once

#include "properties/device.h"
#include "properties/propertyid.h"
#include "properties/propertyvalue.h"
#include "properties/propertyvalues.h"
#include "properties/result.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <any>
#include <array>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace core {

// A rule over several properties. Re-validates when a watched value changes (unless its ignore flag is set),
// keeps and announces its last outcome, and judges proposed values before writes.
// No virtual destructor: objects are made with std::make_shared of their concrete type.
class PropertyDependencyValidator {
public:
    // Carries the registry index of a watched property; emitted once per watched id for each new outcome.
    boost::signals2::signal<void(unsigned long)> validationResultChangedSignal;

    // The store is used only to subscribe; an empty ignore-state function means never ignore.
    PropertyDependencyValidator(const std::set<PropertyId>& propertyIds, const std::shared_ptr<PropertyValues>& values,
                                std::function<const bool&()> ignoreState);
    PropertyDependencyValidator(const PropertyDependencyValidator&) = delete;
    PropertyDependencyValidator& operator=(const PropertyDependencyValidator&) = delete;

    const std::set<PropertyId>& getPropertyIds() const { return m_propertyIds; }
    const RankedValidationResult& getValidationResult() const { return m_validationResult; }
    // Stores and announces the outcome only when it differs from the stored one, the rank included.
    void setValidationResult(const RankedValidationResult& result);

    // The outcome as if the property held the value; stores and announces nothing.
    // Bodies in properties/propertydependencyvalidator_impl.h.
    template <typename T>
    RankedValidationResult validateWhatIf(PropertyId propertyId, const T& value,
                                          PropertyValues::Transaction transaction) const;

    virtual RankedValidationResult validateImpl(PropertyValues::Transaction transaction) const = 0;
    virtual RankedValidationResult validateWhatIfImpl(PropertyId propertyId, const std::any& value,
                                                      PropertyValues::Transaction transaction) const = 0;

protected:
    ~PropertyDependencyValidator() = default;

private:
    void onPropertyValueChanged(unsigned long registryIndex, const PropertyValues::Transaction& transaction);

    std::set<PropertyId> m_propertyIds;
    std::function<const bool&()> m_ignoreState;
    RankedValidationResult m_validationResult;
    boost::signals2::scoped_connection m_valuesConnection;
};

} // namespace core

#define ZAST_EXTERN_VALIDATE_WHAT_IF(...)                                                                             \
    extern template core::RankedValidationResult core::PropertyDependencyValidator::validateWhatIf<__VA_ARGS__>(    \
        core::PropertyId, const __VA_ARGS__&, core::PropertyValues::Transaction) const

ZAST_FOR_EACH_BASIC_VALUE_TYPE(ZAST_EXTERN_VALIDATE_WHAT_IF);
ZAST_FOR_EACH_PLAIN_VALUE_TYPE(ZAST_EXTERN_VALIDATE_WHAT_IF);
ZAST_EXTERN_VALIDATE_WHAT_IF(core::Baudrate::Item);
