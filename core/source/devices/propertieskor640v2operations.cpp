// The second revision's triggers, resets with reconnection, admin mode and image capture: the family's operations
// on this model.

#include "devices/propertieskor640v2.h"

#include "devices/korfamilycapture_impl.h"
#include "devices/korfamilyoperations_impl.h"
#include "devices/korfamilypalettes_impl.h"
#include "devices/propertieskor640.h"

namespace core {

namespace {

using Operations = KorFamilyOperations<PropertiesKor640V2>;
using Capture = KorFamilyCapture<PropertiesKor640V2>;
using Images = PropertiesKor640V2::ConnectionExclusiveTransactionKor640::CoreImages;

} // namespace

// Wraps the general exclusive transaction in the model's own type, which carries the trigger,
// reset and capture methods defined below. The cancel flag is passed on as given.
PropertiesKor640V2::ConnectionExclusiveTransactionKor640
PropertiesKor640V2::createConnectionExclusiveTransactionKor640(bool cancelRunningTasks) {
    return ConnectionExclusiveTransactionKor640(createConnectionExclusiveTransaction(cancelRunningTasks));
}

// The map comes by reference from the family template, so the lookup in supportsCommonTrigger
// copies nothing.
const std::map<CommonTrigger::Item, TriggerDescriptor>& PropertiesKor640V2::getCommonTriggerDescriptors() const {
    return Operations::commonTriggers();
}

const std::map<ResetTrigger::Item, TriggerDescriptor>& PropertiesKor640V2::getResetTriggerDescriptors() const {
    return Operations::resetTriggers();
}

// An item counts as supported exactly when the descriptor map has an entry for it, so the answer
// follows the map without a second list to maintain.
bool PropertiesKor640V2::supportsCommonTrigger(CommonTrigger::Item item) const {
    return getCommonTriggerDescriptors().contains(item);
}

bool PropertiesKor640V2::supportsResetTrigger(ResetTrigger::Item item) const {
    return getResetTriggerDescriptors().contains(item);
}

// Works through the exclusive transaction it is called on, so a caller has to open one first, for
// example with createConnectionExclusiveTransactionKor640.
VoidResult PropertiesKor640V2::ConnectionExclusiveTransactionKor640::activateCommonTriggerAndWaitTillFinished(
    CommonTrigger::Item item) const {
    return Operations::activateCommonTrigger(*this, item);
}

VoidResult PropertiesKor640V2::ConnectionExclusiveTransactionKor640::activateResetTriggerAndWaitTillFinished(
    ResetTrigger::Item item) const {
    return Operations::activateResetTrigger(*this, item);
}

// Yields the kind of state object that reconnectCoreAfterReset takes as its first argument.
PropertiesKor640V2::ConnectionStateTransaction
PropertiesKor640V2::ConnectionExclusiveTransactionKor640::openConnectionStateTransaction() const {
    return Operations::openConnectionStateTransaction(*this);
}

// The baudrate may be empty: the public resets below hand std::nullopt to resetCoreImpl, which has
// the same optional parameter.
VoidResult PropertiesKor640V2::reconnectCoreAfterReset(const ConnectionStateTransaction& state,
                                                      const std::optional<Baudrate::Item>& baudrate) {
    return Operations::reconnectCoreAfterReset(state, baudrate);
}

// Opens its transaction with false, so it does not ask for running tasks to be cancelled. The
// transaction is a local lent by reference, which keeps it alive until resetCoreImpl has returned.
VoidResult PropertiesKor640V2::resetCore(ProgressController controller) {
    auto transaction = createConnectionExclusiveTransactionKor640(false);
    return resetCoreImpl(ResetTrigger::Item::SOFTWARE_RESET, "Resetting core...", std::nullopt, std::move(controller),
                         transaction);
}

// Takes the same path as resetCore; the trigger and the progress message are what differ.
VoidResult PropertiesKor640V2::resetToFactoryDefault(ProgressController controller) {
    auto transaction = createConnectionExclusiveTransactionKor640(false);
    return resetCoreImpl(ResetTrigger::Item::RESET_TO_FACTORY_DEFAULT, "Resetting to factory default...",
                         std::nullopt, std::move(controller), transaction);
}

// Also shares the path of resetCore, with the trigger that restarts from the loader.
VoidResult PropertiesKor640V2::resetFromLoader(ProgressController controller) {
    auto transaction = createConnectionExclusiveTransactionKor640(false);
    return resetCoreImpl(ResetTrigger::Item::RESET_FROM_LOADER, "Restarting core...", std::nullopt,
                         std::move(controller), transaction);
}

// The caller owns the transaction and must keep it alive for the whole call, because only a
// reference is passed down.
VoidResult PropertiesKor640V2::resetCoreImpl(ResetTrigger::Item trigger, const std::string& message,
                                             const std::optional<Baudrate::Item>& baudrate,
                                             ProgressController controller,
                                             ConnectionExclusiveTransactionKor640& transaction) {
    return Operations::resetCoreImpl(*this, trigger, message, baudrate, std::move(controller), transaction);
}

// Hands over the properties object itself, not a transaction, so the caller need not hold one to
// make this call.
VoidResult PropertiesKor640V2::setAdminMode(const std::string& password, ProgressController controller) {
    return Operations::setAdminMode(*this, password, std::move(controller));
}

// Gets no object, so the key is worked out from the password argument alone; a failure comes back
// inside the ValueResult.
ValueResult<std::vector<unsigned char>> PropertiesKor640V2::passwordToAdminKey(const std::string& password) {
    return Operations::passwordToAdminKey(password);
}

// The count is an int here, whereas the two methods below take it in 8 bits, where 255 is the
// largest value.
ValueResult<Images> PropertiesKor640V2::ConnectionExclusiveTransactionKor640::captureImages(
    int count, ProgressController progress) const {
    return Capture::captureImages(*this, count, std::move(progress));
}

// Returns an address in place of images; readCapturedFrames has a parameter of the same type for
// it.
ValueResult<unsigned int> PropertiesKor640V2::ConnectionExclusiveTransactionKor640::captureImagesAndReadAddress(
    std::uint8_t count) const {
    return Capture::captureImagesAndReadAddress(*this, count);
}

// The image parameters are typed by model, so those of another revision do not compile here.
ValueResult<Images> PropertiesKor640V2::ConnectionExclusiveTransactionKor640::readCapturedFrames(
    std::uint8_t count, unsigned int address, const CoreImageParametersKor<PropertiesKor640V2>& parameters,
    ProgressController progress) const {
    return Capture::readCapturedFrames(*this, count, address, parameters, std::move(progress));
}

ValueResult<PostProcessingMatrices>
PropertiesKor640V2::ConnectionExclusiveTransactionKor640::getPostProcessingMatrices(ProgressController progress) const {
    return Capture::getPostProcessingMatrices(*this, std::move(progress));
}

void PropertiesKor640V2::addPalettesAdapters() {
    KorFamilyPalettes<PropertiesKor640V2>::addPalettesAdapters(*this);
}

// Goes to PropertiesKor640 and not to a family template, so a change to the first revision's
// adapter changes this model too.
std::shared_ptr<PropertyValue<PresetId>> PropertiesKor640V2::createPresetIdValueAdapter(PropertyId id) {
    return PropertiesKor640::createPresetIdValueAdapter(id);
}

} // namespace core
