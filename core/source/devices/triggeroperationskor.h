#pragma once

// Looking up, firing and awaiting the triggers of a camera model, over the model's trigger item type and status
// word. Bodies in triggeroperationskor_impl.h; the first family's instances are made in triggeroperationskor.cpp.

#include "devices/devicekor640.h"
#include "devices/devicekor640v2.h"
#include "devices/devicekorcommon.h"
#include "devices/devicepex1280.h"
#include "devices/triggerdescriptor.h"
#include "properties/properties.h"

#include <chrono>
#include <functional>
#include <map>

namespace core {

struct TriggerOperationsKor {
    // Empty: the steady clock and a real sleep.
    using Sleeper = std::function<void(const std::chrono::nanoseconds&)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds WAIT_DEADLINE{10000};
    static constexpr std::chrono::milliseconds POLL_PERIOD{100};

    // The item's row when the current device type may fire it.
    template <typename T>
    static ValueResult<TriggerDescriptor> getDescriptor(const Properties::ConnectionExclusiveTransaction& transaction,
                                                        T item, const std::map<T, TriggerDescriptor>& descriptors);
    // The command word, whole, as one 32-bit word at the register's first address.
    template <typename T>
    static VoidResult activateTrigger(const Properties::ConnectionExclusiveTransaction& transaction, T item,
                                      const std::map<T, TriggerDescriptor>& descriptors);
    // Reads the status word at once, then every poll period while S reports a trigger active; the deadline is
    // tested before each read.
    template <typename S>
    static VoidResult waitTillTriggerFinished(const Properties::ConnectionExclusiveTransaction& transaction,
                                              const connection::AddressRange& statusRange,
                                              const Sleeper& sleeper = {}, const Clock& clock = {});
};

} // namespace core

#define ZAST_EXTERN_TRIGGER_ITEM(T)                                                                                   \
    extern template core::ValueResult<core::TriggerDescriptor> core::TriggerOperationsKor::getDescriptor<T>(        \
        const core::Properties::ConnectionExclusiveTransaction&, T, const std::map<T, core::TriggerDescriptor>&);   \
    extern template core::VoidResult core::TriggerOperationsKor::activateTrigger<T>(                                 \
        const core::Properties::ConnectionExclusiveTransaction&, T, const std::map<T, core::TriggerDescriptor>&)
#define ZAST_EXTERN_TRIGGER_STATUS(S)                                                                                 \
    extern template core::VoidResult core::TriggerOperationsKor::waitTillTriggerFinished<S>(                         \
        const core::Properties::ConnectionExclusiveTransaction&, const core::connection::AddressRange&,             \
        const core::TriggerOperationsKor::Sleeper&, const core::TriggerOperationsKor::Clock&)

ZAST_EXTERN_TRIGGER_ITEM(core::CommonTrigger::Item);
ZAST_EXTERN_TRIGGER_ITEM(core::ResetTrigger::Item);
ZAST_EXTERN_TRIGGER_ITEM(core::UpdateTriggerPex1280::Item);
ZAST_EXTERN_TRIGGER_STATUS(core::StatusKor640);
ZAST_EXTERN_TRIGGER_STATUS(core::StatusPex1280);
ZAST_EXTERN_TRIGGER_STATUS(core::StatusKor640V2);
