// The second family's triggers, resets with reconnection, and admin mode.

#include "devices/propertiespex1280.h"

#include "connection/datalinkinterface.h"
#include "devices/modelconnection.h"
#include "devices/propertiespex1280instances.h"
#include "devices/propertyidlist.h"
#include "devices/triggeroperationskor.h"
#include "properties/elapsedtimer.h"
#include "properties/logging.h"
#include "properties/utils.h"

#include <algorithm>
#include <span>

namespace core {

namespace {

using connection::AddressRange;
using connection::MemorySpacePex1280;
using L = PropertyIdList;

// Both descriptor maps below use this one range; their entries differ in the value, a single bit
// each, and in the device types.
constexpr AddressRange TRIGGER_REGISTER{0x004, 0x007};
constexpr std::uint32_t ADMIN_PASSWORD_ADDRESS = 0x010;
// Counted in characters: setAdminMode refuses any other length before it touches the device, and
// each character goes out as one byte.
constexpr std::size_t ADMIN_PASSWORD_SIZE = 128;
constexpr auto SERIAL_RESTART_WAIT = std::chrono::seconds(3);
constexpr auto QDJ_RESTART_WAIT = std::chrono::seconds(5);
// Counted from the end of the restart wait, not from the trigger. With a QDJ device the last
// attempt can therefore begin about 15 seconds after the wait started: 5 of waiting and 10 of
// trying.
constexpr auto RECONNECT_DEADLINE = std::chrono::seconds(10);
constexpr auto RECONNECT_PAUSE = std::chrono::milliseconds(250);
// The reset item without a name of its own: entering the administrator login.
constexpr auto ADMIN_ENTRY = static_cast<ResetTrigger::Item>(5);

// Built on first use: the device types are objects of another file, made during its own static initialisation.
std::set<DeviceType> mainFirmware() {
    return {DevicesPex1280::MAIN_USER, DevicesPex1280::MAIN_ADMIN};
}

std::set<DeviceType> adminOnly() {
    return {DevicesPex1280::MAIN_ADMIN};
}

// Reads the status word straight from the device. A failed read keeps its own error, so callers
// can tell a lost link from a status they don't like.
ValueResult<StatusPex1280> readPexStatus(const Properties::ConnectionExclusiveTransaction& transaction) {
    const auto word = transaction.readData<std::uint32_t>(MemorySpacePex1280::STATUS.first, 1);
    if (!word.isOk()) {
        return ValueResult<StatusPex1280>::createFromError(word);
    }
    return StatusPex1280(word.getValue().at(0));
}

// The sleeper and clock come from the model, so this wait runs on whatever time source the model
// supplies.
VoidResult waitTillTriggerFinished(const PropertiesPex1280& model,
                                   const Properties::ConnectionExclusiveTransaction& transaction) {
    return TriggerOperationsKor::waitTillTriggerFinished<StatusPex1280>(transaction, MemorySpacePex1280::STATUS,
                                                                        model.getSleeper(), model.getClock());
}

} // namespace

const std::map<CommonTrigger::Item, TriggerDescriptor>& PropertiesPex1280::getCommonTriggerDescriptors() const {
    using I = CommonTrigger::Item;
    // Each entry holds the register range, the value for the trigger and the device types it
    // belongs to. The values are single bits that don't repeat across this map and the reset map:
    // NUC_OFFSET_UPDATE is 0x4, bit 2. The two cast items have no enumerator used here and are
    // listed for the admin type alone.
    static const std::map<I, TriggerDescriptor> descriptors{
        {I::NUC_OFFSET_UPDATE, {TRIGGER_REGISTER, 0x00000004, mainFirmware()}},
        {I::SET_SELECTED_PRESET, {TRIGGER_REGISTER, 0x00000008, mainFirmware()}},
        {static_cast<I>(4), {TRIGGER_REGISTER, 0x40000000, adminOnly()}},
        {static_cast<I>(5), {TRIGGER_REGISTER, 0x20000000, adminOnly()}},
    };
    return descriptors;
}

const std::map<ResetTrigger::Item, TriggerDescriptor>& PropertiesPex1280::getResetTriggerDescriptors() const {
    using I = ResetTrigger::Item;
    static const std::map<I, TriggerDescriptor> descriptors{
        {I::SOFTWARE_RESET, {TRIGGER_REGISTER, 0x00000001, mainFirmware()}},
        {I::RESET_TO_FACTORY_DEFAULT, {TRIGGER_REGISTER, 0x00000010, mainFirmware()}},
        {ADMIN_ENTRY, {TRIGGER_REGISTER, 0x80000000, mainFirmware()}},
    };
    return descriptors;
}

// Looks at the map's keys and not at the connected device type, so an item listed for MAIN_ADMIN
// alone gives true in user mode as well.
bool PropertiesPex1280::supportsCommonTrigger(CommonTrigger::Item item) const {
    return getCommonTriggerDescriptors().contains(item);
}

bool PropertiesPex1280::supportsResetTrigger(ResetTrigger::Item item) const {
    return getResetTriggerDescriptors().contains(item);
}

// A failure of the wait is returned to the caller here, unlike in the reset variant below.
VoidResult PropertiesPex1280::ConnectionExclusiveTransactionPex1280::activateCommonTriggerAndWaitTillFinished(
    CommonTrigger::Item item) const {
    const auto model = getProperties();
    const auto fired = TriggerOperationsKor::activateTrigger(m_transaction, item, model->getCommonTriggerDescriptors());
    if (!fired.isOk()) {
        return fired;
    }
    return waitTillTriggerFinished(*model, m_transaction);
}

// Ok means that the trigger was sent, not that the core has finished. resetCoreImpl relies on this
// and finds out by reconnecting.
VoidResult PropertiesPex1280::ConnectionExclusiveTransactionPex1280::activateResetTriggerAndWaitTillFinished(
    ResetTrigger::Item item) const {
    const auto model = getProperties();
    const auto fired = TriggerOperationsKor::activateTrigger(m_transaction, item, model->getResetTriggerDescriptors());
    if (!fired.isOk()) {
        return fired;
    }
    // The core may be restarting already: the command went out whatever the status read gives.
    (void)waitTillTriggerFinished(*model, m_transaction);
    return VoidResult::createOk();
}

VoidResult PropertiesPex1280::resetCore(ProgressController controller) {
    return resetCoreImpl(ResetTrigger::Item::SOFTWARE_RESET, "Resetting core...", std::move(controller));
}

VoidResult PropertiesPex1280::resetToFactoryDefault(ProgressController controller) {
    return resetCoreImpl(ResetTrigger::Item::RESET_TO_FACTORY_DEFAULT, "Resetting to factory default...",
                         std::move(controller));
}

// Stops the stream, fires the trigger, waits out the restart, then retries the connection until it
// succeeds, the camera is lost or the deadline passes. The text names the first task only; the
// waiting phase has a fixed one. updateFirmware ends here too, so a change affects resets and
// updates alike.
VoidResult PropertiesPex1280::resetCoreImpl(ResetTrigger::Item item, const std::string& text,
                                            ProgressController controller) {
    const auto transaction = createConnectionExclusiveTransactionPex1280(false);
    // Checked before the stream is stopped and the trigger fired: with neither a port nor a QDJ
    // device remembered, the call ends with the camera still running as it was.
    if (!m_lastPortInfo && !m_lastQdjDevice) {
        return VoidResult::createError("Reset failed!", "Unable to determine current connection.", nullptr);
    }
    // Stopping the stream is best effort. A failed lookup or a null stream is passed over, and a
    // failed stop is logged while the reset goes on.
    const auto stream = getStream(transaction.getConnectionExclusiveTransaction());
    if (stream.isOk() && stream.getValue()) {
        const auto stopped = stream.getValue()->stopStream();
        if (!stopped.isOk()) {
            ZAST_LOG(logging::CORE_PROPERTIES, logging::severityLevel::FATAL,
                     "Failed to stop stream while running reset trigger! error - {}", stopped.toString());
        }
    }
    auto task = controller.createTaskUnbound(text, false);
    const auto fired = transaction.activateResetTriggerAndWaitTillFinished(item);
    if (!fired.isOk()) {
        return fired;
    }
    // Held until the return, where the new device type applies.
    const auto state = transaction.openConnectionStateTransaction();
    auto resetting = controller.createTaskUnbound("Resetting core...", false);
    // The QDJ device is asked about first, so if both are remembered the longer wait of 5 seconds
    // applies.
    if (m_lastQdjDevice) {
        sleep(QDJ_RESTART_WAIT);
    } else if (m_lastPortInfo) {
        sleep(SERIAL_RESTART_WAIT);
    }
    const auto start = now();
    while (true) {
        // Tested before each attempt, so an attempt begun in time may end after the deadline. With
        // attempts that fail at once they start at 0, 0.25, 0.5 and so on up to 10 seconds, at
        // most 41 in all.
        if (now() > start + RECONNECT_DEADLINE) {
            return VoidResult::createError("Reset failed!", "Unable to reconnect to PEX1280 after reset.", nullptr);
        }
        const auto reconnected = state.reconnectCore();
        if (reconnected.isOk()) {
            resetting.sendProgressMessage("Successful reset.");
            return VoidResult::createOk();
        }
        // A camera that came back and went away again is gone, not restarting.
        if (modelconnection::isCameraLostWhileConnecting(reconnected)) {
            return VoidResult::createError("Reset failed!", "Unable to reconnect to PEX1280 after reset.", nullptr);
        }
        sleep(RECONNECT_PAUSE);
    }
}

// Checks the length first, then the alphabet. The messages give sizes and the field's name but not
// the text, which keeps a password out of them. An empty text passes when the expected length is
// 0.
VoidResult PropertiesPex1280::validateLowercaseHexToken(const std::string& text, std::size_t length,
                                                        std::string_view fieldName) {
    const auto general = utils::format("Invalid {}!", fieldName);
    if (text.size() != length) {
        return VoidResult::createError(general, utils::format("size: {} expected: {}", text.size(), length), nullptr);
    }
    // Explicit ranges refuse 'A' to 'F', which std::isxdigit would accept, and don't depend on the
    // locale.
    const bool hex = std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (!hex) {
        return VoidResult::createError(general, "expected lowercase hexadecimal characters", nullptr);
    }
    return VoidResult::createOk();
}

// Validates, writes the password, fires ADMIN_ENTRY, then believes the status word alone. The
// password has to be written before the trigger so that it is in place when the login is entered.
// The model's device type and memory space change after the device has confirmed admin mode, so an
// early return leaves both as they were.
VoidResult PropertiesPex1280::setAdminMode(const std::string& password, ProgressController controller) {
    const auto valid = validateLowercaseHexToken(password, ADMIN_PASSWORD_SIZE, "admin password");
    if (!valid.isOk()) {
        return valid;
    }
    auto task = controller.createTaskUnbound("Setting admin mode...", false);
    const auto transaction = createConnectionExclusiveTransaction(false);
    // Already in admin mode: the password isn't sent and no trigger fires.
    if (getCurrentDeviceType(transaction.getPropertiesTransaction()) == DevicesPex1280::MAIN_ADMIN) {
        return VoidResult::createOk();
    }
    // Every failure from here on goes through this helper, so the task shows the same error that
    // the caller receives.
    const auto failed = [&task](VoidResult error) {
        task.sendErrorMessage(error.toString());
        return error;
    };
    // The characters themselves, not decoded.
    const std::span<const std::uint8_t> typed(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
    const auto written = transaction.writeData<std::uint8_t>(typed, ADMIN_PASSWORD_ADDRESS);
    if (!written.isOk()) {
        return failed(written);
    }
    const auto fired = TriggerOperationsKor::activateTrigger(transaction, ADMIN_ENTRY, getResetTriggerDescriptors());
    if (!fired.isOk()) {
        return failed(fired);
    }
    // Unlike a reset, a failed wait ends the call, because the status read below is meaningful
    // only once the trigger has finished.
    const auto finished = waitTillTriggerFinished(*this, transaction);
    if (!finished.isOk()) {
        return failed(finished);
    }
    const auto status = readPexStatus(transaction);
    if (!status.isOk()) {
        return failed(VoidResult::createFromError(status));
    }
    // A finished trigger doesn't prove that the login was accepted; this flag decides.
    if (!status.getValue().isAdminMode()) {
        return failed(VoidResult::createError("Setting admin mode failed!", "Device did not enter admin mode.", nullptr));
    }
    {
        // On the exclusive transaction: the link stays.
        const auto state = createConnectionStateTransactionDataFromConnectionExclusiveTransaction(transaction);
        // The device type and the memory space change together. Setting just one would leave the
        // model describing one mode while the interface uses the address map of the other.
        state->setCurrentDeviceType(DevicesPex1280::MAIN_ADMIN);
        m_deviceInterfacePex1280->setMemorySpace(MemorySpacePex1280::getDeviceSpace(DevicesPex1280::MAIN_ADMIN));
    }
    // The status word above went into a local value, so the STATUS property is refreshed
    // separately, after the state transaction's scope has closed.
    transaction.getPropertiesTransaction().refreshValue(L::STATUS);
    return VoidResult::createOk();
}

} // namespace core
