/*
 * Builds the errors that the device adapter templates share, and makes the instances of the simple
 * and file-based kinds for their value types.
 */
#include "properties/propertyadaptervaluedevicefile_impl.h"
#include "properties/propertyadaptervaluedevicesimple_impl.h"
#include "properties/utils.h"

namespace core::detail {

// setValue returns this before queuing a task, so the last write result stays unchanged.
VoidResult adapterNotWritableError(PropertyId propertyId) {
    return VoidResult::createError(
        "Unable to write!", utils::format("adapter in non-writable mode - property: {}", propertyId.getIdString()));
}

VoidResult adapterWithoutReaderError(PropertyId propertyId) {
    return VoidResult::createError("Unable to read!",
                                   utils::format("adapter without reader - property: {}", propertyId.getIdString()));
}

// runWriteTask uses this both as the write result and in place of the value to keep.
VoidResult adapterWithoutWriterError(PropertyId propertyId) {
    return VoidResult::createError("Unable to write!",
                                   utils::format("adapter without writer - property: {}", propertyId.getIdString()));
}

} // namespace core::detail

ZAST_FOR_EACH_BASIC_VALUE_TYPE(ZAST_INSTANTIATE_SIMPLE_DEVICE_ADAPTER);
ZAST_INSTANTIATE_SIMPLE_DEVICE_ADAPTER(core::Baudrate::Item);
ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DEVICE_FILE(unsigned int);
ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DEVICE_FILE(boost::posix_time::ptime);
