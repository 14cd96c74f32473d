/*
 * Holds the parts of the typed adapter layer that do not depend on the value type, so that the
 * templates share one copy: the decision to reload, the requests for rule inputs and the building
 * of errors. The macros at the end create the template instances that the header declares extern.
 */
#include "properties/propertyadaptervalue_impl.h"

#include "connection/resultdeviceinfo.h"
#include "properties/utils.h"

namespace core::detail {

bool isReloadedByTouch(const Result* cached) {
    if (cached == nullptr) {
        return true;
    }
    if (cached->isOk()) {
        return false;
    }
    // No response, transmission failed, device busy and user cancelled may pass on a new try.
    constexpr std::uint32_t RETRIED_CODES = 0x8E;
    const auto code = connection::getDeviceInfoCode(cached->getSpecificInfo());
    // 0x8E has bits 1, 2, 3 and 7 set: code 2 gives 1 and is retried, code 4 gives 0 and stays
    // cached. The limit of 8 is tested before the shift, which would be undefined from 32 on. An
    // error without a device code is not retried.
    return code.has_value() && *code < 8 && ((RETRIED_CODES >> *code) & 1U) != 0;
}

void touchDependentProperties(const PropertyAdapterBase& adapter, const PropertyValues::Transaction& transaction) {
    // By index, holding each validator: a request's slot may load properties and run other slots.
    const auto& validators = adapter.getDependencyValidators();
    for (std::size_t index = 0; index < validators.size(); ++index) {
        const auto validator = validators[index];
        for (const auto& propertyId : validator->getPropertyIds()) {
            // Inputs that already have a result are left alone, and so is the adapter's own
            // property should a rule name it.
            if (propertyId == adapter.getPropertyId() || transaction.hasValueResult(propertyId)) {
                continue;
            }
            adapter.touchRequestSignal(propertyId.getInternalId());
        }
    }
}

VoidResult sourceTypeMismatchError(PropertyId target, PropertyId source) {
    return VoidResult::createError("Unable to set value!", utils::format("value type mismatch, target: {}, source: {}",
                                                                         target.getIdString(), source.getIdString()));
}

VoidResult unknownSourceValueError(PropertyId target) {
    return VoidResult::createError("Unable to set value!",
                                   utils::format("unknown property {} value", target.getIdString()));
}

RankedValidationResult invalidSourceValue(PropertyId source, const Result* sourceError) {
    // A null error means that there is no value to judge; otherwise the source's detail text is
    // quoted.
    if (sourceError == nullptr) {
        return RankedValidationResult::createError("Invalid value!",
                                                   utils::format("property: {} value unknown", source.getIdString()));
    }
    return RankedValidationResult::createError(
        "Invalid value!",
        utils::format("property: {} error: {}", source.getIdString(), sourceError->getDetailErrorMessage()));
}

} // namespace core::detail

// These lists must match the extern declarations in the header; a type declared there but not
// instantiated fails at link time.
ZAST_FOR_EACH_BASIC_VALUE_TYPE(ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE);
ZAST_FOR_EACH_PLAIN_VALUE_TYPE(ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE);
ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE(core::Baudrate::Item);
