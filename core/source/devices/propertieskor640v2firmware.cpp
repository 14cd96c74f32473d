// Flashing a first-family update package into a second-revision core: the family's procedure on this model.

#include "devices/propertieskor640v2.h"

#include "devices/korfamilyfirmware_impl.h"
#include "devices/propertieskor640v2instances.h"

namespace core {

namespace {

// No stream test, the revision's task texts, and RESET_TO_LOADER as the further restart: the loader refuses it
// before anything is sent, and an old loader is never sent STAY_IN_LOADER.
const KorFirmwareRules RULES{
    false,
    "Updating part of firmware, please do not close the application or disconnect the device.",
    "Checking updated part of firmware, please do not close the application or disconnect the device.",
    ResetTrigger::Item::RESET_TO_LOADER,
};

} // namespace

VoidResult PropertiesKor640V2::updateFirmware(const FirmwareKor& firmware, ProgressController controller) {
    return KorFamilyFirmware<PropertiesKor640V2>::updateFirmware(*this, firmware, std::move(controller), RULES);
}

} // namespace core
