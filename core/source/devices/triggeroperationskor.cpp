/*
 * Explicitly instantiates the trigger operation templates, whose bodies come from the included
 * header, for the trigger item and status types listed here. Units that see just the declarations
 * can link against these instantiations; using another type that way needs a further entry here.
 */
#include "devices/triggeroperationskor_impl.h"

// Looking up a descriptor and activating a trigger are instantiated as a pair for one item type.
// The last declaration has no semicolon, so each use supplies it.
#define ZAST_INSTANTIATE_TRIGGER_ITEM(T)                                                                              \
    template core::ValueResult<core::TriggerDescriptor> core::TriggerOperationsKor::getDescriptor<T>(               \
        const core::Properties::ConnectionExclusiveTransaction&, T, const std::map<T, core::TriggerDescriptor>&);   \
    template core::VoidResult core::TriggerOperationsKor::activateTrigger<T>(                                        \
        const core::Properties::ConnectionExclusiveTransaction&, T, const std::map<T, core::TriggerDescriptor>&)

ZAST_INSTANTIATE_TRIGGER_ITEM(core::CommonTrigger::Item);
ZAST_INSTANTIATE_TRIGGER_ITEM(core::ResetTrigger::Item);
ZAST_INSTANTIATE_TRIGGER_ITEM(core::UpdateTriggerPex1280::Item);
// The status type appears in none of the parameters, so it cannot be deduced and callers have to
// name it explicitly.
template core::VoidResult core::TriggerOperationsKor::waitTillTriggerFinished<core::StatusKor640>(
    const core::Properties::ConnectionExclusiveTransaction&, const core::connection::AddressRange&,
    const core::TriggerOperationsKor::Sleeper&, const core::TriggerOperationsKor::Clock&);
template core::VoidResult core::TriggerOperationsKor::waitTillTriggerFinished<core::StatusPex1280>(
    const core::Properties::ConnectionExclusiveTransaction&, const core::connection::AddressRange&,
    const core::TriggerOperationsKor::Sleeper&, const core::TriggerOperationsKor::Clock&);
template core::VoidResult core::TriggerOperationsKor::waitTillTriggerFinished<core::StatusKor640V2>(
    const core::Properties::ConnectionExclusiveTransaction&, const core::connection::AddressRange&,
    const core::TriggerOperationsKor::Sleeper&, const core::TriggerOperationsKor::Clock&);
