/*
 * Fires the core's trigger bits through two registers and builds the longer sequences on them: a
 * reset that ends with a live connection again, and the change to admin mode. Control runs
 * downwards: setAdminMode stores a key and asks for a reset, resetCoreImpl stops the stream, fires
 * the trigger, gives up the exclusive transaction for a state transaction and then reconnects. The
 * functions are static and keep no state beyond constant tables; what changes lives in the model
 * and in the transactions passed in. The order matters, as the reset cuts the link that the
 * earlier steps still need.
 */
#pragma once

// The triggers, resets with reconnection and admin mode of both revisions of the first family, written once over
// the model M. M befriends KorFamilyOperations<M>; each model's .cpp makes its instance.

#include "connection/datalinkinterface.h"
#include "devices/devicekorcommonproperties.h"
#include "devices/modelconnection.h"
#include "devices/propertyidlist.h"
#include "devices/triggerdescriptor.h"
#include "devices/triggeroperationskor.h"
#include "properties/logging.h"
#include "properties/utils.h"

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace core {

template <typename M>
struct KorFamilyOperations {
    using Exclusive = typename M::ConnectionExclusiveTransactionKor640;
    using State = typename M::ConnectionStateTransaction;
    using Devices = typename M::Devices;
    using StatusWord = typename M::StatusWord;
    using MemorySpace = typename M::MemorySpaceKor;

    // Both registers are inclusive ranges of four bytes, so each holds one 32-bit word, and a
    // trigger is one bit in it.
    static constexpr connection::AddressRange TRIGGER_REGISTER{0x00000004, 0x00000007};
    static constexpr connection::AddressRange ADMIN_TRIGGER_REGISTER{0x00000008, 0x0000000B};
    static constexpr std::uint32_t ADMIN_KEY_ADDRESS = 0x00000154;
    // The pause stands between attempts only, so six failures sleep five times, 10 seconds in all,
    // on top of the time the attempts take themselves.
    static constexpr int RECONNECT_ATTEMPTS = 6;
    static constexpr auto RECONNECT_PAUSE = std::chrono::seconds(2);
    static constexpr auto EBUS_RESTART_WAIT = std::chrono::seconds(3);
    static constexpr auto QDJ_RESTART_WAIT = std::chrono::seconds(5);
    static constexpr std::size_t PASSWORD_SIZE = 32;

    // The map is built on the first call and lives until the program ends, so callers may keep the
    // reference. Each descriptor gives the register, the bit mask and the device types it is meant
    // for.
    static const std::map<CommonTrigger::Item, TriggerDescriptor>& commonTriggers() {
        using I = CommonTrigger::Item;
        static const std::set<DeviceType> main{Devices::MAIN_USER, Devices::MAIN_ADMIN};
        static const std::set<DeviceType> admin{Devices::MAIN_ADMIN};
        static const std::map<I, TriggerDescriptor> descriptors{
            {I::NUC_OFFSET_UPDATE, {TRIGGER_REGISTER, 0x4, main}},
            {I::CLEAN_DP, {TRIGGER_REGISTER, 0x8, main}},
            {I::SET_SELECTED_PRESET, {TRIGGER_REGISTER, 0x10, main}},
            {I::FRAME_CAPTURE_START, {TRIGGER_REGISTER, 0x40, main}},
            {I::CLEAN_FACTORY_DP, {ADMIN_TRIGGER_REGISTER, 0x1, admin}},
            {I::ADMIN_TRIGGER_2, {ADMIN_TRIGGER_REGISTER, 0x2, admin}},
        };
        return descriptors;
    }

    // The masks 0x1 and 0x2 each appear twice in the same register: what the bit does depends on
    // whether the loader or the main firmware is running, and the set of device types tells the
    // two items apart.
    static const std::map<ResetTrigger::Item, TriggerDescriptor>& resetTriggers() {
        using I = ResetTrigger::Item;
        static const std::set<DeviceType> main{Devices::MAIN_USER, Devices::MAIN_ADMIN};
        static const std::set<DeviceType> loader{Devices::LOADER};
        static const std::map<I, TriggerDescriptor> descriptors{
            {I::RESET_FROM_LOADER, {TRIGGER_REGISTER, 0x1, loader}},
            {I::STAY_IN_LOADER, {TRIGGER_REGISTER, 0x2, loader}},
            {I::SOFTWARE_RESET, {TRIGGER_REGISTER, 0x1, main}},
            {I::RESET_TO_LOADER, {TRIGGER_REGISTER, 0x2, main}},
            {I::RESET_TO_FACTORY_DEFAULT, {TRIGGER_REGISTER, 0x80, main}},
            {I::RESET_TO_ADMIN, {TRIGGER_REGISTER, 0x80000000, main}},
        };
        return descriptors;
    }

    // CLEAN_DP and CLEAN_FACTORY_DP drop their cached map before the wait.
    static VoidResult activateCommonTrigger(const Exclusive& exclusive, CommonTrigger::Item item) {
        const auto model = exclusive.getProperties();
        const auto& transaction = exclusive.getConnectionExclusiveTransaction();
        const auto fired = TriggerOperationsKor::activateTrigger(transaction, item, commonTriggers());
        // If the trigger was not fired, the cached dead pixel maps are still valid, so this return
        // must stay ahead of the resets below.
        if (!fired.isOk()) {
            return fired;
        }
        // The camera's map may change as soon as the trigger is out. Dropping the cached value
        // here means that a wait which fails or times out cannot leave the old map behind as
        // current.
        if (item == CommonTrigger::Item::CLEAN_DP) {
            exclusive.getPropertiesTransaction().resetValue(PropertyIdList::DEAD_PIXELS_USER_CURRENT);
        } else if (item == CommonTrigger::Item::CLEAN_FACTORY_DP) {
            exclusive.getPropertiesTransaction().resetValue(PropertyIdList::DEAD_PIXELS_FACTORY_CURRENT);
        }
        return TriggerOperationsKor::waitTillTriggerFinished<StatusWord>(transaction, MemorySpace::STATUS,
                                                                         model->getSleeper(), model->getClock());
    }

    // Reports an error only when the trigger could not be fired. Success therefore means that the
    // reset was requested, not that the core is back; reconnectCoreAfterReset finds that out.
    static VoidResult activateResetTrigger(const Exclusive& exclusive, ResetTrigger::Item item) {
        const auto model = exclusive.getProperties();
        const auto& transaction = exclusive.getConnectionExclusiveTransaction();
        const auto fired = TriggerOperationsKor::activateTrigger(transaction, item, resetTriggers());
        if (!fired.isOk()) {
            return fired;
        }
        // The core may be restarting already: whatever the status read gives, the trigger went out.
        (void)TriggerOperationsKor::waitTillTriggerFinished<StatusWord>(transaction, MemorySpace::STATUS,
                                                                        model->getSleeper(), model->getClock());
        return VoidResult::createOk();
    }

    static State openConnectionStateTransaction(const Exclusive& exclusive) {
        const auto model = exclusive.getProperties();
        // The state transaction takes its data from the exclusive one, so it has to be built
        // before the core is disconnected. The caller receives it disconnected and must call
        // reconnectCore before talking to the core.
        State state(model->createConnectionStateTransactionDataFromConnectionExclusiveTransaction(
                        exclusive.getConnectionExclusiveTransaction()),
                    model);
        state.disconnectCore();
        return state;
    }

    // Tries to connect until one attempt succeeds, then sets the baud rate if one was given. The
    // loop ends early on success or on a camera lost while connecting; other errors count as "not
    // up yet" and lead to the next attempt.
    static VoidResult reconnectCoreAfterReset(const State& state, const std::optional<Baudrate::Item>& baudrate) {
        bool reconnected = false;
        for (int attempt = 0; attempt < RECONNECT_ATTEMPTS && !reconnected; ++attempt) {
            if (attempt > 0) {
                state.getProperties()->sleep(RECONNECT_PAUSE);
            }
            const auto result = state.reconnectCore();
            // A camera that came back and went away again is gone, not restarting.
            if (modelconnection::isCameraLostWhileConnecting(result)) {
                return result;
            }
            reconnected = result.isOk();
        }
        // The errors of the single attempts are not passed on; the caller gets the number of
        // attempts instead.
        if (!reconnected) {
            return VoidResult::createError(
                "Unable to reconnect!",
                utils::format("all attempts failed - attempts count: {}", RECONNECT_ATTEMPTS), nullptr);
        }
        // No baud rate means that the connection stays as reconnectCore left it.
        if (!baudrate) {
            return VoidResult::createOk();
        }
        // The exclusive transaction is a temporary and ends with this statement, so it is already
        // gone when disconnectCore runs below.
        const auto set = state.openConnectionExclusiveTransactionKor640().setCoreBaudrate(*baudrate);
        // The core is connected at this point. A failed change of baud rate closes the connection
        // again, so that an error from this function does not go with a link left open.
        if (!set.isOk()) {
            state.disconnectCore();
        }
        return set;
    }

    static VoidResult resetCoreImpl(M& model, ResetTrigger::Item trigger, const std::string& message,
                                    const std::optional<Baudrate::Item>& baudrate, ProgressController controller,
                                    Exclusive& exclusive) {
        const auto stream = model.getStream(exclusive.getConnectionExclusiveTransaction());
        // No stream, or an error in getting it, is no obstacle to the reset. A stream that will
        // not stop is logged and the reset goes on.
        if (stream.isOk() && stream.getValue()) {
            const auto stopped = stream.getValue()->stopStream();
            if (!stopped.isOk()) {
                ZAST_LOG(logging::CORE_PROPERTIES, logging::severityLevel::FATAL,
                         "Failed to stop stream while running reset trigger! error - {}", stopped.toString());
            }
        }
        auto task = controller.createTaskUnbound(message, false);
        // A trigger that could not be fired ends the call while the exclusive transaction is still
        // in use and before any waiting.
        const auto fired = exclusive.activateResetTriggerAndWaitTillFinished(trigger);
        if (!fired.isOk()) {
            return fired;
        }
        const auto state = exclusive.openConnectionStateTransaction();
        auto resetting = controller.createTaskUnbound("Resetting core...", false);
        // The restart wait depends on the remembered device: 3 seconds for the first kind, 5 for
        // the second, and the first wins if both are set. With neither, the first reconnection
        // attempt follows at once.
        if (model.m_rememberedEbusDevice) {
            model.sleep(EBUS_RESTART_WAIT);
        } else if (model.m_rememberedQdjDevice) {
            model.sleep(QDJ_RESTART_WAIT);
        }
        const auto reconnected = M::reconnectCoreAfterReset(state, baudrate);
        if (!reconnected.isOk()) {
            return reconnected;
        }
        resetting.sendProgressMessage("Successful reset.");
        return VoidResult::createOk();
    }

    // Writes the admin key, resets the core and then checks the role again. Each step returns its
    // own error, so a later step runs only when the earlier ones succeeded.
    static VoidResult setAdminMode(M& model, const std::string& password, ProgressController controller) {
        auto exclusive = model.createConnectionExclusiveTransactionKor640(false);
        // A missing value, a read error and another role all count as "not admin". The lambda
        // holds the transaction by reference, and the same one is used before and after the reset.
        const auto isAdmin = [&exclusive] {
            const auto role = exclusive.getPropertiesTransaction().template getValue<LoginRole::Item>(
                PropertyIdList::LOGIN_ROLE);
            return role && role->isOk() && role->getValue() == LoginRole::Item::ADMIN;
        };
        // A core already in admin mode needs neither key nor reset, so the password is not looked
        // at.
        if (isAdmin()) {
            return VoidResult::createOk();
        }
        // The password is converted before anything is written, so a malformed one leaves the
        // camera untouched and running.
        const auto key = passwordToAdminKey(password);
        if (!key.isOk()) {
            return VoidResult::createFromError(key);
        }
        const auto written = exclusive.getConnectionExclusiveTransaction().template writeData<unsigned char>(
            key.getValue(), ADMIN_KEY_ADDRESS);
        if (!written.isOk()) {
            return written;
        }
        // The key has to be in place before the core restarts, hence the write above. No baud rate
        // is passed, so the reconnection leaves it alone.
        const auto reset = model.resetCoreImpl(ResetTrigger::Item::RESET_TO_ADMIN, "Setting admin mode...",
                                               std::nullopt, std::move(controller), exclusive);
        if (!reset.isOk()) {
            return reset;
        }
        // A successful reset only shows that the core came back. The role decides whether the key
        // was accepted.
        if (!isAdmin()) {
            return VoidResult::createError("Role change failed!", "", nullptr);
        }
        return VoidResult::createOk();
    }

    // Turns 32 hex digits into 16 bytes. The digits "01234567" at the start give 67 45 23 01: for
    // i = 0 the pair "01" goes to key[3], for i = 1 "23" goes to key[2], and so on within each
    // group of four.
    static ValueResult<std::vector<unsigned char>> passwordToAdminKey(const std::string& password) {
        using R = ValueResult<std::vector<unsigned char>>;
        // The exact length also bounds the loop: the last byte, i = 15, reads the digits 30 and
        // 31.
        if (password.size() != PASSWORD_SIZE) {
            return R::createError(
                "Invalid password!",
                utils::format("invalid length: {} expected: {}", password.size(), PASSWORD_SIZE), nullptr);
        }
        std::vector<unsigned char> key(PASSWORD_SIZE / 2);
        for (std::size_t i = 0; i < key.size(); ++i) {
            const int high = hexDigit(password[2 * i]);
            const int low = hexDigit(password[2 * i + 1]);
            // Exactly two digits: a sign, a blank or a trailing non-digit would make another key.
            if (high < 0 || low < 0) {
                return R::createError("Invalid password!",
                                      utils::format("not hex number: '{}'", password.substr(2 * i, 2)), nullptr);
            }
            // Each group of four bytes holds a word of eight digits, least significant byte first.
            key[i - i % 4 + (3 - i % 4)] = static_cast<unsigned char>(high * 16 + low);
        }
        return key;
    }

private:
    // Gives 0 to 15 for a digit of either letter case, so 'b' and 'B' are both 11, and -1 for
    // everything else. The caller must test for -1 before it combines two digits.
    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }
};

} // namespace core
