// Flashing a first-family update package through the loader: the family's procedure on this model.

#include "devices/propertieskor640.h"

#include "devices/korfamilyfirmware_impl.h"
#include "devices/propertieskor640instances.h"

namespace core {

namespace {

// Stream test, long task texts, and STAY_IN_LOADER as the further restart.
const KorFirmwareRules RULES{
    true,
    "Updating part of firmware, please do not close the application, disconnect the device or connect to the "
    "camera stream.",
    "Checking updated part of firmware, please do not close the application, disconnect the device or connect to "
    "the camera stream.",
    ResetTrigger::Item::STAY_IN_LOADER,
};

} // namespace

VoidResult PropertiesKor640::updateFirmware(const FirmwareKor& firmware, ProgressController controller) {
    return KorFamilyFirmware<PropertiesKor640>::updateFirmware(*this, firmware, std::move(controller), RULES);
}

} // namespace core
