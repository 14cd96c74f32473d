/*
 * Resolves a trigger item to its command word and register, writes the word, and polls a status
 * register until the device reports no active trigger. activateTrigger goes through getDescriptor
 * first, so an item that the current device type may not fire is refused before the register is
 * touched. Firing does not wait: a caller that needs the effect to be complete calls
 * waitTillTriggerFinished afterwards. The functions keep no state of their own between calls.
 */
#pragma once

#include "devices/triggeroperationskor.h"
#include "properties/utils.h"

#include <thread>
#include <vector>

namespace core {

template <typename T>
ValueResult<TriggerDescriptor> TriggerOperationsKor::getDescriptor(
    const Properties::ConnectionExclusiveTransaction& transaction, T item,
    const std::map<T, TriggerDescriptor>& descriptors) {
    const auto found = descriptors.find(item);
    // Stays null on success, so it doubles as the failure flag tested below.
    const char* general = nullptr;
    const char* detail = nullptr;
    if (found == descriptors.end()) {
        general = "Unsupported trigger.";
        detail = "Trigger is not supported by the active target.";
    } else {
        const auto& properties = transaction.getPropertiesTransaction().getProperties();
        const auto& deviceType = properties->getCurrentDeviceType(transaction.getPropertiesTransaction());
        // Without a known device type the row's set cannot be consulted, so the item is refused
        // even though it has a row.
        if (!deviceType) {
            general = "Access denied!";
            detail = "unknown device";
        } else if (!found->second.deviceTypes.contains(*deviceType)) {
            general = "Trigger not available.";
            detail = "Trigger is not available for the current device type.";
        }
    }
    if (general != nullptr) {
        return ValueResult<TriggerDescriptor>(std::nullopt, general, detail, nullptr);
    }
    return ValueResult<TriggerDescriptor>(std::optional<TriggerDescriptor>(found->second), "", "", nullptr);
}

template <typename T>
VoidResult TriggerOperationsKor::activateTrigger(const Properties::ConnectionExclusiveTransaction& transaction,
                                                 T item, const std::map<T, TriggerDescriptor>& descriptors) {
    const auto descriptor = getDescriptor(transaction, item, descriptors);
    if (!descriptor.isOk()) {
        return VoidResult::createFromError(descriptor);
    }
    const std::vector<unsigned int> word{descriptor.getValue().value};
    return transaction.writeData<unsigned int>(word, descriptor.getValue().range.first);
}

template <typename S>
VoidResult TriggerOperationsKor::waitTillTriggerFinished(const Properties::ConnectionExclusiveTransaction& transaction,
                                                         const connection::AddressRange& statusRange,
                                                         const Sleeper& sleeper, const Clock& clock) {
    const auto now = [&clock] { return clock ? clock() : std::chrono::steady_clock::now(); };
    // The clock is asked twice before the first read, here and at the top of the loop; a
    // substitute clock that advances on each call has to allow for that.
    const auto start = now();
    const auto deadline = start + WAIT_DEADLINE;
    while (true) {
        const auto current = now();
        // The test is strict: a pass at exactly 10000 ms still reads the status, while one that
        // wakes at 10050 ms gives up with "timedout: 10050[ms]" and no last read.
        if (current > deadline) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(current - start).count();
            return VoidResult::createError("Trigger unfinished!", utils::format("timedout: {}[ms]", elapsed), nullptr);
        }
        const auto word = transaction.readData<unsigned int>(statusRange.first, 1);
        // A failed read ends the wait at once and is passed on; it is not retried until the
        // deadline.
        if (!word.isOk()) {
            return VoidResult::createFromError(word);
        }
        if (!S(word.getValue().at(0)).isAnyTriggerActive()) {
            return VoidResult::createOk();
        }
        if (sleeper) {
            sleeper(POLL_PERIOD);
        } else {
            std::this_thread::sleep_for(POLL_PERIOD);
        }
    }
}

} // namespace core
