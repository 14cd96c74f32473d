/*
 * Decides when a palette read back confirms the one written, and makes the palette instances that
 * the header declares extern. The _impl headers supply the template bodies for them.
 */
#include "devices/paletteproperties.h"

#include "properties/propertiestypedaccess_impl.h"
#include "properties/propertyadaptervalue_impl.h"
#include "properties/propertyadaptervaluedevice_impl.h"
#include "properties/propertyadaptervaluedevicefile_impl.h"
#include "properties/propertyadaptervaluedeviceprogress_impl.h"
#include "properties/propertydependencyvalidator_impl.h"
#include "properties/propertyvalue_impl.h"

bool dizeze::confirmsWrittenValue(const Palette& readBack, const Palette& written) {
    // One equal table is enough, but a different name fails the comparison even when both tables
    // match.
    return readBack.getName() == written.getName() &&
           (readBack.getRgb() == written.getRgb() || readBack.getYCbCr() == written.getYCbCr());
}

// Each line here pairs with an extern declaration in the header; dropping one leaves its users
// without a definition at link time.
ZAST_INSTANTIATE_PROPERTY_VALUE(dizeze::Palette);
ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE(dizeze::Palette);
ZAST_INSTANTIATE_VALIDATE_WHAT_IF(dizeze::Palette);
ZAST_INSTANTIATE_TYPED_WRITE(dizeze::Palette);
ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DEVICE(dizeze::Palette);
ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DEVICE_PROGRESS(dizeze::Palette);
ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DEVICE_FILE(dizeze::Palette);
