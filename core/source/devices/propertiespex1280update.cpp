// Updating a second-family camera: update mode, the package uploaded as a camera file, the apply followed in
// UPDATE_STATUS, then a restart.

#include "devices/propertiespex1280.h"

#include "devices/propertiespex1280files.h"
#include "devices/propertiespex1280instances.h"
#include "devices/triggeroperationskor.h"
#include "firmware/firmwareuzast.h"
#include "properties/logging.h"
#include "properties/utils.h"

#include <algorithm>
#include <climits>
#include <optional>

namespace core {

namespace {

using connection::MemorySpacePex1280;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Update = UpdateTriggerPex1280::Item;

// Separate from the STATUS word: STATUS tells about triggers and update mode, this one about the
// progress and outcome of the apply.
constexpr std::uint32_t UPDATE_STATUS_ADDRESS = 0xC;
const char* const UPDATE_PATH = "/update.uzast";
constexpr auto POLL_PERIOD = milliseconds(100);
// The error texts further down spell out 10 and 120 seconds as literals, so a changed deadline
// needs its text changed too.
constexpr auto MODE_CHANGE_DEADLINE = seconds(10);
constexpr auto START_DEADLINE = seconds(10);
constexpr auto RUNNING_DEADLINE = seconds(120);

const char* const UPDATE_FAILED = "Firmware update failed!";
const char* const UPDATE_TIMED_OUT = "Firmware update timed out!";

ValueResult<StatusPex1280> readPexStatus(const Properties::ConnectionExclusiveTransaction& transaction) {
    const auto word = transaction.readData<std::uint32_t>(MemorySpacePex1280::STATUS.first, 1);
    if (!word.isOk()) {
        return ValueResult<StatusPex1280>::createFromError(word);
    }
    return StatusPex1280(word.getValue().at(0));
}

// Any word read is wrapped as it is. An unknown code is not an error here; callers detect it by an
// empty getItem().
ValueResult<UpdateStatusPex1280> readPexUpdateStatus(const Properties::ConnectionExclusiveTransaction& transaction) {
    const auto word = transaction.readData<std::uint32_t>(UPDATE_STATUS_ADDRESS, 1);
    if (!word.isOk()) {
        return ValueResult<UpdateStatusPex1280>::createFromError(word);
    }
    return UpdateStatusPex1280(word.getValue().at(0));
}

VoidResult unknownStatus(const UpdateStatusPex1280& status) {
    return VoidResult::createError(UPDATE_FAILED, "Unknown UPDATE_STATUS value: " + status.toString());
}

// Worded as unfinished rather than failed, since the device may go on applying the package after
// the polling has stopped.
VoidResult runningTimedOut(const UpdateStatusPex1280& status) {
    return VoidResult::createError(
        UPDATE_TIMED_OUT, status.toString() + " did not finish within 120 seconds; the update may still be running.");
}

} // namespace

// Entering and leaving fire the trigger, wait for it and poll until the mode flag matches.
// Applying takes the long path below: it remembers the old UPDATE_STATUS, fires, follows the codes
// to a terminal one and waits for the device to leave update mode. The task gets progress messages
// on the apply path only, so the other calls pass an empty one.
VoidResult PropertiesPex1280::ConnectionExclusiveTransactionPex1280::activateUpdateTriggerAndWaitTillFinished(
    UpdateTriggerPex1280::Item item, ProgressTask task) const {
    const auto model = getProperties();
    const auto& transaction = m_transaction;
    const auto waitTillTriggerFinished = [&] {
        return TriggerOperationsKor::waitTillTriggerFinished<StatusPex1280>(transaction, MemorySpacePex1280::STATUS,
                                                                            model->getSleeper(), model->getClock());
    };
    // A failed status read ends the wait at once; only a flag with the wrong value is polled
    // again. At one poll every 100 ms there are at most 101 reads in the 10 seconds.
    const auto waitForUpdateMode = [&](bool expected) {
        const auto deadline = model->now() + MODE_CHANGE_DEADLINE;
        while (model->now() <= deadline) {
            const auto status = readPexStatus(transaction);
            if (!status.isOk()) {
                return VoidResult::createFromError(status);
            }
            if (status.getValue().isUpdateMode() == expected) {
                return VoidResult::createOk();
            }
            model->sleep(POLL_PERIOD);
        }
        return VoidResult::createError("Firmware update mode change timed out!",
                                       expected ? "Device did not enter update mode within 10 seconds."
                                                : "Device did not exit update mode within 10 seconds.");
    };
    // For failures before APPLY_UPDATE is fired, while leaving update mode is still harmless to
    // the update. The nested call takes the branch for other items, which doesn't use this helper,
    // so the recursion ends after one level. The first error is returned and a failed exit is just
    // logged.
    const auto exitUpdateModeAfterFailure = [&](VoidResult error) {
        const auto exited = activateUpdateTriggerAndWaitTillFinished(Update::EXIT_UPDATE_MODE, ProgressTask());
        if (!exited.isOk()) {
            ZAST_LOG(logging::CORE_PROPERTIES, logging::severityLevel::FATAL,
                     "Failed to exit PEX1280 update mode after pre-apply failure! error - {}", exited.toString());
        }
        return error;
    };

    if (item != Update::APPLY_UPDATE) {
        const auto fired = TriggerOperationsKor::activateTrigger(transaction, item, UpdateTriggerPex1280::ALL_ITEMS);
        if (!fired.isOk()) {
            return fired;
        }
        const auto finished = waitTillTriggerFinished();
        if (!finished.isOk()) {
            return finished;
        }
        // ENTER_UPDATE_MODE waits for the flag to be set, any other item on this branch for it to
        // be cleared.
        return waitForUpdateMode(item == Update::ENTER_UPDATE_MODE);
    }

    // A terminal code counts only once it differs from this one or a running code has been seen.
    const auto initial = readPexUpdateStatus(transaction);
    if (!initial.isOk()) {
        return exitUpdateModeAfterFailure(VoidResult::createFromError(initial));
    }
    // Without a known starting code a stale result couldn't be told from a new one, so the apply
    // isn't started.
    if (!initial.getValue().getItem()) {
        return exitUpdateModeAfterFailure(unknownStatus(initial.getValue()));
    }
    // From here on a failure doesn't trigger an exit from update mode: the command may have
    // reached the device even though the call reports an error.
    const auto fired = TriggerOperationsKor::activateTrigger(transaction, item, UpdateTriggerPex1280::ALL_ITEMS);
    if (!fired.isOk()) {
        return VoidResult::createError("Unable to determine whether APPLY_UPDATE started.",
                                       "The update trigger failed and the device may still be applying the update. " +
                                           fired.toString());
    }

    auto deadline = model->now() + START_DEADLINE;
    // Empty until a running code has been seen. It then tells a new running code from a repeated
    // one, and lets a terminal code count even if it equals the initial one.
    std::optional<UpdateStatusPex1280> lastRunning;
    // Suppose the initial code is an old success. Reading it again is ignored for up to 10
    // seconds; a running code opens a 120-second window, a different running code opens a fresh
    // one, and the same success code read after that ends the loop.
    while (true) {
        const auto read = readPexUpdateStatus(transaction);
        if (!read.isOk()) {
            return VoidResult::createError("Unable to determine firmware update result.",
                                           "Communication failed after APPLY_UPDATE; the update may still be "
                                           "running. " +
                                               read.toString());
        }
        const auto& status = read.getValue();
        if (!status.getItem()) {
            return unknownStatus(status);
        }
        // Evaluated after the read, and used only where nothing new was seen: a new running code
        // or a valid terminal code still counts when it arrives past the deadline.
        const bool timedOut = model->now() > deadline;
        if (status.isRunning()) {
            // An empty optional doesn't equal any status, so the first running code goes to the
            // else branch and gets its own window and message.
            if (lastRunning == status) {
                if (timedOut) {
                    return runningTimedOut(status);
                }
            } else {
                deadline = model->now() + RUNNING_DEADLINE;
                task.sendProgressMessage("Firmware update: " + status.toString());
                lastRunning = status;
            }
        } else if (status.isTerminal() && (status != initial.getValue() || lastRunning)) {
            if (!status.isOk()) {
                return status.getFailureResult();
            }
            break;
        } else if (timedOut) {
            // Idle or a stale code: before a running code the start window ran out, after one the window of the
            // last running code.
            return lastRunning ? runningTimedOut(*lastRunning)
                               : VoidResult::createError(UPDATE_FAILED, "APPLY_UPDATE did not start within 10 seconds.");
        }
        model->sleep(POLL_PERIOD);
    }

    // A terminal UPDATE_STATUS doesn't end the job: the trigger must finish too, and the device
    // must leave update mode by itself, as no EXIT_UPDATE_MODE is sent after success.
    const auto finished = waitTillTriggerFinished();
    if (!finished.isOk()) {
        return finished;
    }
    return waitForUpdateMode(false);
}

// Everything up to the apply runs under one exclusive transaction, whose block closes before the
// restart. Each failure returns before the restart, so the core is reset only after a completed
// apply.
VoidResult PropertiesPex1280::updateFirmware(const FirmwareUzast& package, ProgressController controller) {
    const auto& data = package.getData();
    if (data.empty()) {
        const auto invalid = VoidResult::createError("Invalid firmware!", "PEX1280 .uzast data is missing.");
        controller.sendErrorMessage(invalid.toString());
        return invalid;
    }
    {
        const auto transaction = createConnectionExclusiveTransactionPex1280(false);
        auto entering = controller.createTaskUnbound("Entering firmware update mode...", false);
        const auto entered = transaction.activateUpdateTriggerAndWaitTillFinished(Update::ENTER_UPDATE_MODE,
                                                                                  ProgressTask());
        if (!entered.isOk()) {
            entering.sendErrorMessage(entered.toString());
            return entered;
        }

        // The task's total is an int, so a package above INT_MAX bytes is shown with the total
        // held at 2147483647 instead of overflowing.
        auto uploading = controller.createTaskBound(
            "Uploading firmware package, please do not close the application or disconnect the device.",
            static_cast<int>(std::min<std::size_t>(data.size(), INT_MAX)), false);
        const auto files = getPexFileSystemDeviceInterface(getDeviceInterface());
        // A missing file interface and a failed write meet in one result, so both leave update
        // mode by the same path.
        const auto uploaded =
            files.isOk() ? files.getValue()->writeFile(UPDATE_PATH, data, uploading) : VoidResult::createFromError(files);
        if (!uploaded.isOk()) {
            // Update mode is left before the error is reported. A failure to leave it is logged,
            // and the caller still gets the upload error.
            const auto exited = transaction.activateUpdateTriggerAndWaitTillFinished(Update::EXIT_UPDATE_MODE,
                                                                                     ProgressTask());
            uploading.sendErrorMessage(uploaded.toString());
            if (!exited.isOk()) {
                ZAST_LOG(logging::CORE_PROPERTIES, logging::severityLevel::FATAL,
                         "Failed to exit PEX1280 update mode after setup failure! error - {}", exited.toString());
            }
            return uploaded;
        }

        auto applying = controller.createTaskUnbound(
            "Applying firmware update, please do not close the application or disconnect the device.", false);
        // No exit is sent on failure here: the call has already tried it for errors before the
        // trigger, and afterwards the device may still be applying.
        const auto applied = transaction.activateUpdateTriggerAndWaitTillFinished(Update::APPLY_UPDATE, applying);
        if (!applied.isOk()) {
            applying.sendErrorMessage(applied.toString());
            return applied;
        }
    }
    // The reset opens its own transaction.
    return resetCoreImpl(ResetTrigger::Item::SOFTWARE_RESET, "Restarting updated core...", std::move(controller));
}

} // namespace core
