// The first family's triggers, resets with reconnection, and admin mode: the family's operations on this model.

#include "devices/propertieskor640.h"

#include "devices/korfamilyoperations_impl.h"

namespace core {

namespace {

using Operations = KorFamilyOperations<PropertiesKor640>;

} // namespace

// The table belongs to the family's operations and is returned by reference; the support check
// below reads the same table.
const std::map<CommonTrigger::Item, TriggerDescriptor>& PropertiesKor640::getCommonTriggerDescriptors() const {
    return Operations::commonTriggers();
}

const std::map<ResetTrigger::Item, TriggerDescriptor>& PropertiesKor640::getResetTriggerDescriptors() const {
    return Operations::resetTriggers();
}

// A trigger counts as supported exactly when it has a descriptor, so the table alone decides it.
bool PropertiesKor640::supportsCommonTrigger(CommonTrigger::Item item) const {
    return getCommonTriggerDescriptors().contains(item);
}

bool PropertiesKor640::supportsResetTrigger(ResetTrigger::Item item) const {
    return getResetTriggerDescriptors().contains(item);
}

// The transaction passes itself on, so the trigger runs under the exclusive access the caller
// already holds, and none is opened here.
VoidResult PropertiesKor640::ConnectionExclusiveTransactionKor640::activateCommonTriggerAndWaitTillFinished(
    CommonTrigger::Item item) const {
    return Operations::activateCommonTrigger(*this, item);
}

VoidResult PropertiesKor640::ConnectionExclusiveTransactionKor640::activateResetTriggerAndWaitTillFinished(
    ResetTrigger::Item item) const {
    return Operations::activateResetTrigger(*this, item);
}

PropertiesKor640::ConnectionStateTransaction
PropertiesKor640::ConnectionExclusiveTransactionKor640::openConnectionStateTransaction() const {
    return Operations::openConnectionStateTransaction(*this);
}

// Needs no model: the connection state and the optional rate are all it is given.
VoidResult PropertiesKor640::reconnectCoreAfterReset(const ConnectionStateTransaction& state,
                                                    const std::optional<Baudrate::Item>& baudrate) {
    return Operations::reconnectCoreAfterReset(state, baudrate);
}

// The exclusive transaction is a named local because resetCoreImpl takes it by non-const
// reference, and it lives until the reset has returned. The empty rate means that no baud rate is
// handed on to be set again after reconnecting.
VoidResult PropertiesKor640::resetCore(ProgressController controller) {
    auto transaction = createConnectionExclusiveTransactionKor640(false);
    return resetCoreImpl(ResetTrigger::Item::SOFTWARE_RESET, "Resetting core...", std::nullopt, std::move(controller),
                         transaction);
}

// Takes the same path as resetCore; the trigger and the progress message are the only differences.
VoidResult PropertiesKor640::resetToFactoryDefault(ProgressController controller) {
    auto transaction = createConnectionExclusiveTransactionKor640(false);
    return resetCoreImpl(ResetTrigger::Item::RESET_TO_FACTORY_DEFAULT, "Resetting to factory default...",
                         std::nullopt, std::move(controller), transaction);
}

VoidResult PropertiesKor640::resetFromLoader(ProgressController controller) {
    auto transaction = createConnectionExclusiveTransactionKor640(false);
    return resetCoreImpl(ResetTrigger::Item::RESET_FROM_LOADER, "Restarting core...", std::nullopt,
                         std::move(controller), transaction);
}

// Borrows the caller's transaction instead of opening one, so a caller that already holds
// exclusive access can reset within it and pass a rate.
VoidResult PropertiesKor640::resetCoreImpl(ResetTrigger::Item trigger, const std::string& message,
                                           const std::optional<Baudrate::Item>& baudrate,
                                           ProgressController controller,
                                           ConnectionExclusiveTransactionKor640& transaction) {
    return Operations::resetCoreImpl(*this, trigger, message, baudrate, std::move(controller), transaction);
}

// Unlike the reset methods, it opens no transaction here; the family's operation gets the model
// itself.
VoidResult PropertiesKor640::setAdminMode(const std::string& password, ProgressController controller) {
    return Operations::setAdminMode(*this, password, std::move(controller));
}

ValueResult<std::vector<unsigned char>> PropertiesKor640::passwordToAdminKey(const std::string& password) {
    return Operations::passwordToAdminKey(password);
}

} // namespace core
