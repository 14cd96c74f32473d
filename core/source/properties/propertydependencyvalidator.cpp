#include "properties/propertydependencyvalidator_impl.h"

namespace core {

namespace {

// Equal messages, the same specific-info object and the same rank (or no rank on either side).
bool sameValidationOutcome(const RankedValidationResult& first, const RankedValidationResult& second) {
    return first.getResult() == second.getResult() && first.getErrorRank() == second.getErrorRank();
}

} // namespace

PropertyDependencyValidator::PropertyDependencyValidator(const std::set<PropertyId>& propertyIds,
                                                         const std::shared_ptr<PropertyValues>& values,
                                                         std::function<const bool&()> ignoreState)
    : m_propertyIds(propertyIds),
      m_ignoreState(std::move(ignoreState)),
      m_validationResult(RankedValidationResult::createOk()) {
    if (!values) {
        return;
    }
    // The slot holds no reference that keeps the validator alive; the scoped connection ends with it.
    m_valuesConnection = values->propertyValueChangedSignal.connect(
        [this](unsigned long registryIndex, const PropertyValues::Transaction& transaction) {
            onPropertyValueChanged(registryIndex, transaction);
        });
}

void PropertyDependencyValidator::setValidationResult(const RankedValidationResult& result) {
    if (sameValidationOutcome(result, m_validationResult)) {
        return;
    }
    m_validationResult = result;
    for (const auto& propertyId : m_propertyIds) {
        validationResultChangedSignal(propertyId.getInternalId());
    }
}

void PropertyDependencyValidator::onPropertyValueChanged(unsigned long registryIndex,
                                                         const PropertyValues::Transaction& transaction) {
    // Read at every change: the model may set its flag at any time.
    if (m_ignoreState && m_ignoreState()) {
        return;
    }
    const auto propertyId = PropertyId::getPropertyIdByInternalId(registryIndex);
    if (!propertyId || !m_propertyIds.contains(*propertyId)) {
        return;
    }
    setValidationResult(validateImpl(transaction));
}

} // namespace core

ZAST_FOR_EACH_BASIC_VALUE_TYPE(ZAST_INSTANTIATE_VALIDATE_WHAT_IF);
ZAST_FOR_EACH_PLAIN_VALUE_TYPE(ZAST_INSTANTIATE_VALIDATE_WHAT_IF);
ZAST_INSTANTIATE_VALIDATE_WHAT_IF(core::Baudrate::Item);
