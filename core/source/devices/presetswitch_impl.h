#pragma once

// The last steps of a preset switch, shared by the camera models: write the selection, then fire
// SET_SELECTED_PRESET and wait for it. Included only by the models' preset-switch files.

#include "devices/devicekorcommon.h"
#include "properties/progress.h"
#include "properties/propertyid.h"
#include "properties/result.h"

namespace core {

template <typename T, typename Exclusive>
VoidResult writeSelectionAndSwitchPreset(const Exclusive& exclusive, PropertyId selectedId, const T& value,
                                         ProgressTask& task) {
    const auto& transaction = exclusive.getPropertiesTransaction();
    auto written = transaction.template setValue<T>(selectedId, value);
    if (written.isOk()) {
        // The write ran in this exclusive transaction; its outcome is the adapter's last write.
        written = transaction.getLastWriteResult(selectedId);
    }
    if (!written.isOk()) {
        task.sendErrorMessage(written.toString());
        return written;
    }
    const auto fired = exclusive.activateCommonTriggerAndWaitTillFinished(CommonTrigger::Item::SET_SELECTED_PRESET);
    if (!fired.isOk()) {
        task.sendErrorMessage(fired.toString());
    }
    return fired;
}

} // namespace core
