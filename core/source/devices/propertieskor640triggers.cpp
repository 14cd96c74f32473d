// The first family's triggers, resets with reconnection, and admin mode.

#include "devices/propertieskor640.h"

#include "connection/datalinkinterface.h"
#include "devices/devicekorcommonproperties.h"
#include "devices/propertyidlist.h"
#include "devices/triggeroperationskor.h"
#include "properties/logging.h"


namespace core {

namespace {

using connection::AddressRange;
using connection::MemorySpaceKor640;
using L = PropertyIdList;

constexpr AddressRange TRIGGER_REGISTER{0x00000004, 0x00000007};
constexpr AddressRange ADMIN_TRIGGER_REGISTER{0x00000008, 0x0000000B};
constexpr std::uint32_t ADMIN_KEY_ADDRESS = 0x00000154;
constexpr int RECONNECT_ATTEMPTS = 6;
constexpr auto RECONNECT_PAUSE = std::chrono::seconds(2);
constexpr auto EBUS_RESTART_WAIT = std::chrono::seconds(3);
constexpr auto QDJ_RESTART_WAIT = std::chrono::seconds(5);

const std::set<DeviceType> MAIN_FIRMWARE{DevicesKor640::MAIN_USER, DevicesKor640::MAIN_ADMIN};
const std::set<DeviceType> ADMIN_ONLY{DevicesKor640::MAIN_ADMIN};
const std::set<DeviceType> LOADER_ONLY{DevicesKor640::LOADER};

int hexDigit(char c) {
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

} // namespace

const std::map<CommonTrigger::Item, TriggerDescriptor>& PropertiesKor640::getCommonTriggerDescriptors() const {
    using I = CommonTrigger::Item;
    static const std::map<I, TriggerDescriptor> descriptors{
        {I::NUC_OFFSET_UPDATE, {TRIGGER_REGISTER, 0x4, MAIN_FIRMWARE}},
        {I::CLEAN_DP, {TRIGGER_REGISTER, 0x8, MAIN_FIRMWARE}},
        {I::SET_SELECTED_PRESET, {TRIGGER_REGISTER, 0x10, MAIN_FIRMWARE}},
        {I::FRAME_CAPTURE_START, {TRIGGER_REGISTER, 0x40, MAIN_FIRMWARE}},
        {I::CLEAN_FACTORY_DP, {ADMIN_TRIGGER_REGISTER, 0x1, ADMIN_ONLY}},
        {I::ADMIN_TRIGGER_2, {ADMIN_TRIGGER_REGISTER, 0x2, ADMIN_ONLY}},
    };
    return descriptors;
}

const std::map<ResetTrigger::Item, TriggerDescriptor>& PropertiesKor640::getResetTriggerDescriptors() const {
    using I = ResetTrigger::Item;
    static const std::map<I, TriggerDescriptor> descriptors{
        {I::RESET_FROM_LOADER, {TRIGGER_REGISTER, 0x1, LOADER_ONLY}},
        {I::STAY_IN_LOADER, {TRIGGER_REGISTER, 0x2, LOADER_ONLY}},
        {I::SOFTWARE_RESET, {TRIGGER_REGISTER, 0x1, MAIN_FIRMWARE}},
        {I::RESET_TO_LOADER, {TRIGGER_REGISTER, 0x2, MAIN_FIRMWARE}},
        {I::RESET_TO_FACTORY_DEFAULT, {TRIGGER_REGISTER, 0x80, MAIN_FIRMWARE}},
        {I::RESET_TO_ADMIN, {TRIGGER_REGISTER, 0x80000000, MAIN_FIRMWARE}},
    };
    return descriptors;
}

bool PropertiesKor640::supportsCommonTrigger(CommonTrigger::Item item) const {
    return getCommonTriggerDescriptors().contains(item);
}

bool PropertiesKor640::supportsResetTrigger(ResetTrigger::Item item) const {
    return getResetTriggerDescriptors().contains(item);
}

VoidResult PropertiesKor640::ConnectionExclusiveTransactionKor640::activateCommonTriggerAndWaitTillFinished(
    CommonTrigger::Item item) const {
    const auto model = getProperties();
    const auto fired = TriggerOperationsKor::activateTrigger(m_transaction, item, model->getCommonTriggerDescriptors());
    if (!fired.isOk()) {
        return fired;
    }
    if (item == CommonTrigger::Item::CLEAN_DP) {
        getPropertiesTransaction().resetValue(L::DEAD_PIXELS_USER_CURRENT);
    } else if (item == CommonTrigger::Item::CLEAN_FACTORY_DP) {
        getPropertiesTransaction().resetValue(L::DEAD_PIXELS_FACTORY_CURRENT);
    }
    return TriggerOperationsKor::waitTillTriggerFinished<StatusKor640>(m_transaction, MemorySpaceKor640::STATUS,
                                                                       model->getSleeper(), model->getClock());
}

VoidResult PropertiesKor640::ConnectionExclusiveTransactionKor640::activateResetTriggerAndWaitTillFinished(
    ResetTrigger::Item item) const {
    const auto model = getProperties();
    const auto fired = TriggerOperationsKor::activateTrigger(m_transaction, item, model->getResetTriggerDescriptors());
    if (!fired.isOk()) {
        return fired;
    }
    // The core may be restarting already: whatever the status read gives, the trigger went out.
    (void)TriggerOperationsKor::waitTillTriggerFinished<StatusKor640>(m_transaction, MemorySpaceKor640::STATUS,
                                                                      model->getSleeper(), model->getClock());
    return VoidResult::createOk();
}

PropertiesKor640::ConnectionStateTransaction
PropertiesKor640::ConnectionExclusiveTransactionKor640::openConnectionStateTransaction() const {
    const auto model = getProperties();
    ConnectionStateTransaction state(
        model->createConnectionStateTransactionDataFromConnectionExclusiveTransaction(m_transaction), model);
    state.disconnectCore();
    return state;
}

VoidResult PropertiesKor640::reconnectCoreAfterReset(const ConnectionStateTransaction& state,
                                                    const std::optional<Baudrate::Item>& baudrate) {
    bool reconnected = false;
    for (int attempt = 0; attempt < RECONNECT_ATTEMPTS && !reconnected; ++attempt) {
        if (attempt > 0) {
            state.getProperties()->sleep(RECONNECT_PAUSE);
        }
        reconnected = state.reconnectCore().isOk();
    }
    if (!reconnected) {
        return VoidResult::createError("Unable to reconnect!",
                                       utils::format("all attempts failed - attempts count: {}", RECONNECT_ATTEMPTS),
                                       nullptr);
    }
    if (!baudrate) {
        return VoidResult::createOk();
    }
    const auto set = state.openConnectionExclusiveTransactionKor640().setCoreBaudrate(*baudrate);
    if (!set.isOk()) {
        state.disconnectCore();
    }
    return set;
}

VoidResult PropertiesKor640::resetCore(ProgressController controller) {
    auto transaction = createConnectionExclusiveTransactionKor640(false);
    return resetCoreImpl(ResetTrigger::Item::SOFTWARE_RESET, "Resetting core...", std::nullopt, std::move(controller),
                         transaction);
}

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

VoidResult PropertiesKor640::resetCoreImpl(ResetTrigger::Item trigger, const std::string& message,
                                           const std::optional<Baudrate::Item>& baudrate,
                                           ProgressController controller,
                                           ConnectionExclusiveTransactionKor640& transaction) {
    const auto stream = getStream(transaction.getConnectionExclusiveTransaction());
    if (stream.isOk() && stream.getValue()) {
        const auto stopped = stream.getValue()->stopStream();
        if (!stopped.isOk()) {
            ZAST_LOG(logging::CORE_PROPERTIES, logging::severityLevel::FATAL,
                     "Failed to stop stream while running reset trigger! error - {}", stopped.toString());
        }
    }
    auto task = controller.createTaskUnbound(message, false);
    const auto fired = transaction.activateResetTriggerAndWaitTillFinished(trigger);
    if (!fired.isOk()) {
        return fired;
    }
    const auto state = transaction.openConnectionStateTransaction();
    auto resetting = controller.createTaskUnbound("Resetting core...", false);
    if (m_rememberedEbusDevice) {
        sleep(EBUS_RESTART_WAIT);
    } else if (m_rememberedQdjDevice) {
        sleep(QDJ_RESTART_WAIT);
    }
    const auto reconnected = reconnectCoreAfterReset(state, baudrate);
    if (!reconnected.isOk()) {
        return reconnected;
    }
    resetting.sendProgressMessage("Successful reset.");
    return VoidResult::createOk();
}

VoidResult PropertiesKor640::setAdminMode(const std::string& password, ProgressController controller) {
    auto transaction = createConnectionExclusiveTransactionKor640(false);
    const auto isAdmin = [&transaction] {
        const auto role = transaction.getPropertiesTransaction().getValue<LoginRole::Item>(L::LOGIN_ROLE);
        return role && role->isOk() && role->getValue() == LoginRole::Item::ADMIN;
    };
    if (isAdmin()) {
        return VoidResult::createOk();
    }
    const auto key = passwordToAdminKey(password);
    if (!key.isOk()) {
        return VoidResult::createFromError(key);
    }
    const auto written =
        transaction.getConnectionExclusiveTransaction().writeData<unsigned char>(key.getValue(), ADMIN_KEY_ADDRESS);
    if (!written.isOk()) {
        return written;
    }
    const auto reset = resetCoreImpl(ResetTrigger::Item::RESET_TO_ADMIN, "Setting admin mode...", std::nullopt,
                                     std::move(controller), transaction);
    if (!reset.isOk()) {
        return reset;
    }
    if (!isAdmin()) {
        return VoidResult::createError("Role change failed!", "", nullptr);
    }
    return VoidResult::createOk();
}

ValueResult<std::vector<unsigned char>> PropertiesKor640::passwordToAdminKey(const std::string& password) {
    using R = ValueResult<std::vector<unsigned char>>;
    if (password.size() != ACCESS_RIGHTS_PASSWORD_SIZE) {
        return R::createError("Invalid password!",
                              utils::format("invalid length: {} expected: {}", password.size(),
                                            ACCESS_RIGHTS_PASSWORD_SIZE),
                              nullptr);
    }
    std::vector<unsigned char> key(ACCESS_RIGHTS_PASSWORD_SIZE / 2);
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

} // namespace core
