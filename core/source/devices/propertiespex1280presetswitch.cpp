// Switching a second-family core to another preset.

#include "devices/propertiespex1280.h"

#include "devices/presetswitch_impl.h"
#include "devices/propertyidlist.h"
#include "properties/utils.h"

#include <algorithm>
#include <type_traits>
#include <vector>

namespace core {

// Switches by lens range or by index, depending on T. The value is compared with the property
// activeId and, if a switch is needed, written through selectedId, so the two ids must describe
// the same kind of value.
template <typename T>
VoidResult PropertiesPex1280::setLensRangeCurrent(PropertyId selectedId, PropertyId activeId, const T& value,
                                                  ProgressController controller) {
    auto task = controller.createTaskUnbound("Set preset", false);
    // Taken before anything is read and passed on to the switch, so the checks and the write
    // happen within one exclusive transaction.
    const auto exclusive = createConnectionExclusiveTransactionPex1280(false);
    const auto& transaction = exclusive.getPropertiesTransaction();
    const auto active = transaction.getValue<T>(activeId);
    // Asking for the preset that is already active succeeds without any write. An active value
    // that is not loaded or could not be read does not stop the switch.
    if (active && active->isOk() && active->hasValue() && active->getValue() == value) {
        return VoidResult::createOk();
    }
    // Compiled for the index form only. With presets {0, 2, 5} available, a request for 3 is
    // refused here before the selection is written.
    if constexpr (std::is_same_v<T, std::uint32_t>) {
        // The index must name a preset the camera holds.
        const auto available = transaction.getValue<std::vector<unsigned int>>(PropertyIdList::AVAILABLE_PRESET_INDEXES);
        // The three causes of refusal are collected in one result, so that each is reported to the
        // task and returned by the same lines below.
        VoidResult refused = VoidResult::createOk();
        if (!available) {
            refused = VoidResult::createError("Unable to set preset!", "Available preset indexes are not loaded.");
        } else if (!available->isOk()) {
            refused = VoidResult::createFromError(*available);
        } else if (std::find(available->getValue().begin(), available->getValue().end(), value) ==
                   available->getValue().end()) {
            refused = VoidResult::createError("Unable to set preset!",
                                              utils::format("preset index: {} is not available", value));
        }
        if (!refused.isOk()) {
            task.sendErrorMessage(refused.toString());
            return refused;
        }
    }
    return writeSelectionAndSwitchPreset(exclusive, selectedId, value, task);
}

VoidResult PropertiesPex1280::setLensRangeCurrent(PresetId presetId, ProgressController controller) {
    return setLensRangeCurrent<PresetId>(PropertyIdList::SELECTED_LENS_RANGE_CURRENT, PropertyIdList::ACTIVE_LENS_RANGE,
                                         presetId, std::move(controller));
}

VoidResult PropertiesPex1280::setLensRangeCurrent(std::uint32_t presetIndex, ProgressController controller) {
    return setLensRangeCurrent<std::uint32_t>(PropertyIdList::SELECTED_PRESET_INDEX_CURRENT,
                                              PropertyIdList::CURRENT_PRESET_INDEX, presetIndex, std::move(controller));
}

// The template body is visible only in this source file, so both forms are instantiated here for
// callers elsewhere to link against.
template VoidResult PropertiesPex1280::setLensRangeCurrent<PresetId>(PropertyId, PropertyId, const PresetId&,
                                                                     ProgressController);
template VoidResult PropertiesPex1280::setLensRangeCurrent<std::uint32_t>(PropertyId, PropertyId,
                                                                          const std::uint32_t&, ProgressController);

} // namespace core
