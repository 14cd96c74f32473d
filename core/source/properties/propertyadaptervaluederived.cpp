/*
 * Supplies the refusal error and the lost-link test that the derived-value templates share, and
 * makes their instances for string and double values.
 */
#include "properties/propertyadaptervaluederived_impl.h"

#include "properties/utils.h"

namespace core::detail {

VoidResult derivedValueWriteRefusedError(PropertyId propertyId) {
    return VoidResult::createError(
        "Unable to write!", utils::format("derived value cannot be written - property: {}", propertyId.getIdString()));
}

bool endsReadAtLostLink(PropertyId source, const PropertyValues::Transaction& transaction) {
    // Both conditions must hold: a failed source on a live link does not end the loop, nor does a
    // good one on a lost link.
    return !transaction.getPropertyValidationResult(source).isOk() && transaction.isConnectionLost();
}

} // namespace core::detail

ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DERIVED(std::string);
ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DERIVED(double);
ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DERIVED_FROM_1(std::string, std::string);
ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DERIVED_FROM_2(double, unsigned int, unsigned int);
