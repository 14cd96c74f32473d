/*
 * Holds the fixed errors, without specific info, with which composite device adapters refuse a
 * write, and makes the adapters' instances for each composite record type.
 */
#include "properties/propertyadaptervaluedevicecomposite_impl.h"

namespace core::detail {

VoidResult compositeValueNotReadyError() {
    return VoidResult::createError("Unable to write", "composite value not ready", nullptr);
}

VoidResult compositeNotReadyForValidationError() {
    return VoidResult::createError("Unable to write", "not ready for validation", nullptr);
}

VoidResult compositeRecordNotValidError() {
    return VoidResult::createError("Unable to write!", "current record not valid: write the whole value", nullptr);
}

} // namespace core::detail

ZAST_FOR_EACH_COMPOSITE_RECORD_TYPE(ZAST_INSTANTIATE_COMPOSITE_DEVICE_ADAPTER);
