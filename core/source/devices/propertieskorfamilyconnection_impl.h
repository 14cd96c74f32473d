/*
 * Brings a camera link up, takes it down and changes its speed. The connect methods build a link
 * and hand it to setDataLinkInterface, which identifies the camera and either keeps the link with
 * its device type, memory space and dynamic adapters, or undoes all of that. A successful connect
 * remembers its port or device and forgets the other kinds, and reconnectCore works from that
 * memory. setCoreBaudrate acts on a link already in place and uses the same identification to
 * learn whether the camera answers at the new rate.
 */
#pragma once

// Bodies of the connection of PropertiesKorFamily: connects, identification through the model's testDeviceType,
// reconnect, disconnect and the rate change; for the one unit of each model that instantiates the family.

#include "devices/propertieskorfamily.h"

#include "connection/connectionstatus.h"
#include "connection/datalinkinterface.h"
#include "connection/datalinkuart.h"
#include "connection/plugininterfaces.h"
#include "connection/protocolinterfacetcsi.h"
#include "connection/resultdeviceinfo.h"
#include "devices/modelconnection.h"
#include "devices/propertyidlist.h"
#include "properties/utils.h"

#include <string>
#include <thread>
#include <vector>

namespace core {

namespace detail {

// All three kinds of link are created with this stream size and frame rate, before the camera is
// identified.
inline constexpr Size KOR_STREAM_SIZE{640, 480};
inline constexpr unsigned KOR_FRAME_RATE = 60;
// Waited by reconnectCore after the disconnect and before a plugin device is connected again; UART
// reconnects do not wait.
inline constexpr auto KOR_PLUGIN_RESTART_WAIT = std::chrono::seconds(5);
// Together with the poll interval this limits a rate change to about 5000 / 100 = 50
// identification tries, fewer when the tries themselves take time.
inline constexpr auto KOR_BAUDRATE_DEADLINE = std::chrono::seconds(5);
inline constexpr auto KOR_BAUDRATE_POLL = std::chrono::milliseconds(100);
inline const char* const KOR_RESET_ADVICE =
    "\nPlease check the connection and reset the camera to default settings by holding the reset button.";

// The family's rates from the highest item down.
inline std::vector<Baudrate::Item> korRatesHighestFirst() {
    std::vector<Baudrate::Item> rates;
    for (const auto& [item, description] : BaudrateKor640::ALL_ITEMS) {
        // Inserting at the front reverses the order: 1, 2, 3 comes out as 3, 2, 1. The result is
        // highest first because ALL_ITEMS runs upwards.
        rates.insert(rates.begin(), item);
    }
    return rates;
}

} // namespace detail

// Installs a link and identifies the camera behind it; a null link means disconnect. On return the
// model either has a link with a known device type, or has neither.
template <typename Traits>
VoidResult PropertiesKorFamily<Traits>::ConnectionStateTransaction::setDataLinkInterface(
    const std::shared_ptr<connection::IDataLinkInterface>& link, ProgressTask task) const {
    auto& model = *m_model;
    auto* device = model.getFamilyDeviceInterface();
    // The state of the previous camera is cleared before the new link goes in, so the
    // identification starts from the "no device" memory space.
    m_data->setCurrentDeviceType(std::nullopt);
    device->setMemorySpace(MemorySpaceKor::getDeviceSpace(std::nullopt));
    model.m_connectionLostReported = false;
    model.m_currentDataLink = link;
    device->getProtocolInterface()->setDataLinkInterface(link);

    // Done for a null link as well, so adapters of the previous camera do not stay behind after a
    // disconnect.
    static_cast<PropertiesKorFamily&>(model).removeDynamicPresetAdapters();
    model.removeDynamicUsbAdapters();
    if (!link) {
        return VoidResult::createOk();
    }

    // Statistics, gathered change bits and a busy failure of the former link are dropped before
    // the first exchange on the new one.
    device->getStatus()->resetStats();
    device->clearStatusWord();
    device->clearBusyFailure();
    ValueResult<DeviceType> identified;
    {
        // The exclusive transaction lives for the identification alone; the block closes it before
        // the device type and the adapters are changed.
        const auto exclusive = m_data->createConnectionExclusiveTransaction();
        identified = Model::testDeviceType(exclusive, std::move(task));
    }
    // Carries the identification error to the common clean-up at the end; a camera lost later
    // replaces it.
    VoidResult failure = VoidResult::createFromError(identified);
    if (identified.isOk()) {
        // The device type and memory space must be in place before the dynamic adapters are added,
        // since the preset adapters are given the device to work with.
        m_data->setCurrentDeviceType(identified.getValue());
        device->setMemorySpace(MemorySpaceKor::getDeviceSpace(identified.getValue()));
        model.addDynamicUsbAdapters();
        // Presets are set up for the main device types alone; a camera in the loader gets just the
        // USB adapters.
        if (identified.getValue() == Devices::MAIN_USER || identified.getValue() == Devices::MAIN_ADMIN) {
            static_cast<PropertiesKorFamily&>(model).addDynamicPresetAdapters(device);
        }
        // Asked last, so that it also covers a loss that happened while the adapters were being
        // added.
        if (!model.isConnectionLost()) {
            return VoidResult::createOk();
        }
        // The camera went away after its identification: no connection either.
        m_data->setCurrentDeviceType(std::nullopt);
        device->setMemorySpace(MemorySpaceKor::getDeviceSpace(std::nullopt));
        static_cast<PropertiesKorFamily&>(model).removeDynamicPresetAdapters();
        model.removeDynamicUsbAdapters();
        // Tells a loss of the link itself from one noticed by the protocol alone.
        failure = modelconnection::cameraLostWhileConnecting(link->isConnectionLost());
    }
    // Both failure paths end here. The model and the protocol each hold the link, so both must let
    // go of it, and the cleared flag leaves nothing from this attempt to the next.
    model.m_connectionLostReported = false;
    model.m_currentDataLink.reset();
    device->getProtocolInterface()->setDataLinkInterface(nullptr);
    return failure;
}

template <typename Traits>
void PropertiesKorFamily<Traits>::ConnectionStateTransaction::disconnectCore() const {
    (void)setDataLinkInterface(nullptr, ProgressTask());
}

template <typename Traits>
std::optional<Baudrate::Item> PropertiesKorFamily<Traits>::ConnectionStateTransaction::getCurrentBaudrate() const {
    const auto exclusive = m_data->createConnectionExclusiveTransaction();
    return m_model->getCurrentBaudrate(exclusive.getPropertiesTransaction());
}

template <typename Traits>
auto PropertiesKorFamily<Traits>::ConnectionStateTransaction::openConnectionExclusiveTransactionKor640() const
    -> ConnectionExclusiveTransactionKor640 {
    return ConnectionExclusiveTransactionKor640(m_data->createConnectionExclusiveTransaction());
}

template <typename Traits>
VoidResult PropertiesKorFamily<Traits>::ConnectionStateTransaction::connectUart(const connection::SerialPortInfo& port,
                                                                   Baudrate::Item rate, ProgressTask task) const {
    // If the port cannot be opened, the method returns before setDataLinkInterface, so the model's
    // state is not touched.
    const auto link = connection::DataLinkUart::createConnection(port, rate, detail::KOR_STREAM_SIZE, detail::KOR_FRAME_RATE);
    if (!link.isOk()) {
        return VoidResult::createFromError(link);
    }
    const auto installed = setDataLinkInterface(link.getValue(), std::move(task));
    if (!installed.isOk()) {
        return installed;
    }
    // Remembered after success only, so a failed attempt keeps the earlier target for
    // reconnectCore. The rate is not stored, which is why a reconnect goes through the rates
    // again.
    m_model->m_rememberedSerialPort = port;
    m_model->m_rememberedEbusDevice.reset();
    m_model->m_rememberedQdjDevice.reset();
    return installed;
}

template <typename Traits>
VoidResult PropertiesKorFamily<Traits>::ConnectionStateTransaction::connectUartAuto(
    const std::vector<connection::SerialPortInfo>& ports, ProgressController controller) const {
    auto task = controller.createTaskUnbound("Connecting to UART port(s).", true);
    std::vector<std::string> lines;
    const auto cancelled = [] {
        return VoidResult::createError("Connect failed.", "User cancelled", &connection::INFO_USER_CANCELLED);
    };
    // Rates form the outer loop, so all ports are tried at the highest rate before any is tried at
    // a lower one. With ports A and B the order is A high, B high, A low, B low.
    for (const auto rate : detail::korRatesHighestFirst()) {
        const auto speed = Baudrate::getBaudrateSpeed(rate);
        for (const auto& port : ports) {
            if (task.isCancelled()) {
                return cancelled();
            }
            task.sendProgressMessage(utils::format("Trying port {}, {} bps", port.portName, speed));
            const auto connected = connectUart(port, rate, task);
            if (connected.isOk()) {
                return connected;
            }
            // Checked again after the attempt, so a try broken off by the user is returned as a
            // cancellation and not noted as a failed rate. A connect that succeeded has already
            // been returned, even if a cancel came in meanwhile.
            if (task.isCancelled()) {
                return cancelled();
            }
            lines.push_back(utils::format("baudrate {}: {}", speed, connected.getDetailErrorMessage()));
        }
    }
    VoidResult failure = VoidResult::createOk();
    // With no ports the loops above do nothing and this error is the result. The lines collected
    // per rate are shown for a single port alone, as they do not name the port.
    if (ports.empty()) {
        failure = VoidResult::createError("Error, no ports available.", "", nullptr);
    } else if (ports.size() == 1) {
        std::string detail;
        for (const auto& line : lines) {
            detail += (detail.empty() ? "" : "\n") + line;
        }
        // The local string named detail does not hide the namespace here: before "::" the language
        // looks for namespaces and types, not for variables.
        failure = VoidResult::createError("Connect failed." + std::string(detail::KOR_RESET_ADVICE), detail, nullptr);
    } else {
        failure = VoidResult::createError("Error, unable to connect to any port." + std::string(detail::KOR_RESET_ADVICE), "", nullptr);
    }
    task.sendErrorMessage(failure.getGeneralErrorMessage());
    return failure;
}

template <typename Traits>
VoidResult PropertiesKorFamily<Traits>::ConnectionStateTransaction::connectEbus(const connection::EbusDevice& device) const {
    auto* plugin = m_model->getEbusPlugin();
    if (plugin == nullptr) {
        return VoidResult::createError("Gige not accessible!", "ebusPlugin not loaded", nullptr);
    }
    // Unlike the UART connect, this one uses a single fixed rate and does not search for another.
    const auto link = plugin->connect(device, Baudrate::Item::B_921600, 3, detail::KOR_STREAM_SIZE, detail::KOR_FRAME_RATE);
    if (!link.isOk()) {
        return VoidResult::createFromError(link);
    }
    const auto installed = setDataLinkInterface(link.getValue(), ProgressTask());
    if (!installed.isOk()) {
        return installed;
    }
    // Exactly one remembered target may remain, because reconnectCore takes the first one it finds
    // set.
    m_model->m_rememberedSerialPort.reset();
    m_model->m_rememberedQdjDevice.reset();
    m_model->m_rememberedEbusDevice = device;
    return installed;
}

template <typename Traits>
VoidResult PropertiesKorFamily<Traits>::ConnectionStateTransaction::connectQdj(const connection::QdjDevice& device) const {
    auto* plugin = m_model->getQdjPlugin();
    if (plugin == nullptr) {
        return VoidResult::createError("Qdj not accessible!", "qdjPlugin not loaded", nullptr);
    }
    // Follows the steps of connectEbus, but this plugin takes no baud rate.
    const auto link = plugin->connect(device, detail::KOR_STREAM_SIZE, detail::KOR_FRAME_RATE);
    if (!link.isOk()) {
        return VoidResult::createFromError(link);
    }
    const auto installed = setDataLinkInterface(link.getValue(), ProgressTask());
    if (!installed.isOk()) {
        return installed;
    }
    m_model->m_rememberedSerialPort.reset();
    m_model->m_rememberedEbusDevice.reset();
    m_model->m_rememberedQdjDevice = device;
    return installed;
}

// Drops the current link and connects again to the last target that worked. disconnectCore leaves
// the remembered targets alone, so they are still there afterwards.
template <typename Traits>
VoidResult PropertiesKorFamily<Traits>::ConnectionStateTransaction::reconnectCore() const {
    disconnectCore();
    // Copies, because a successful connect assigns and resets these members while its argument is
    // still in use.
    const auto port = m_model->m_rememberedSerialPort;
    const auto ebus = m_model->m_rememberedEbusDevice;
    const auto qdj = m_model->m_rememberedQdjDevice;
    VoidResult last = VoidResult::createOk();
    if (port) {
        // The camera may come back at another rate than before, so the rates are tried from the
        // top until one works or the failure is of a kind that a different rate would not cure.
        for (const auto rate : detail::korRatesHighestFirst()) {
            last = connectUart(*port, rate, ProgressTask());
            if (last.isOk() || modelconnection::endsRateTries(last)) {
                break;
            }
        }
    } else if (ebus) {
        m_model->sleep(detail::KOR_PLUGIN_RESTART_WAIT);
        last = connectEbus(*ebus);
    } else if (qdj) {
        m_model->sleep(detail::KOR_PLUGIN_RESTART_WAIT);
        last = connectQdj(*qdj);
    } else {
        last = VoidResult::createError("Unable to reconnect!", "", nullptr);
    }
    // The error of the last attempt is wrapped, so with several rates tried the caller learns the
    // reason of the final one.
    return last.isOk() ? last : modelconnection::unableToReconnect(last);
}

// Changes the rate on both ends of a UART link: first in the camera, then on the host, and then
// waits until the camera can be identified again.
template <typename Traits>
VoidResult PropertiesKorFamily<Traits>::ConnectionExclusiveTransactionKor640::setCoreBaudrate(Baudrate::Item rate) const {
    const auto model = getProperties();
    auto* uart = dynamic_cast<connection::DataLinkUart*>(
        model->getFamilyDeviceInterface()->getProtocolInterface()->getDataLinkInterface().get());
    if (uart == nullptr) {
        return VoidResult::createError("Unable to set baudrate - no uart connection!", "", nullptr);
    }
    // The family answers only at its own rates: a core sent elsewhere might answer at none the host reaches.
    if (!BaudrateKor640::ALL_ITEMS.contains(rate)) {
        return VoidResult::createError("Value is not valid for this property!",
                                       utils::format("value: {}", static_cast<int>(rate)), nullptr);
    }
    const auto& transaction = m_transaction.getPropertiesTransaction();
    const auto current = uart->getBaudrate();
    // When the host already runs at this rate nothing is written; the stored value is just reset
    // so that it is read anew.
    if (current.isOk() && current.getValue() == rate) {
        transaction.resetValue(PropertyIdList::UART_BAUDRATE_CURRENT);
        return VoidResult::createOk();
    }
    const std::vector<unsigned int> word{static_cast<unsigned int>(rate)};
    // The write must go out while the host still uses the old rate. Switching the host first would
    // send it at a speed the camera is not listening to.
    const auto written = m_transaction.writeData<unsigned int>(word, MemorySpaceKor::UART_BAUDRATE_CURRENT.first);
    if (!written.isOk()) {
        return written;
    }
    const auto switched = uart->setBaudrate(rate);
    if (!switched.isOk()) {
        return switched;
    }
    const auto deadline = model->now() + detail::KOR_BAUDRATE_DEADLINE;
    while (true) {
        // The clock is read before each wait, so the final try may still end somewhat after the
        // deadline.
        if (model->now() > deadline) {
            return VoidResult::createError(
                "Set baudrate failed!",
                utils::format("baudrate: {} - invalid device type", Baudrate::getBaudrateSpeed(rate)), nullptr);
        }
        model->sleep(detail::KOR_BAUDRATE_POLL);
        // Failed identifications are expected while the camera changes over and are ignored until
        // the deadline. Any device type counts as an answer; it is not compared with the earlier
        // one.
        if (Model::testDeviceType(m_transaction, ProgressTask()).isOk()) {
            transaction.resetValue(PropertyIdList::UART_BAUDRATE_CURRENT);
            return VoidResult::createOk();
        }
    }
}

// A set m_sleeper replaces the real wait. It should be paired with m_clock: with a clock that does
// not advance, the wait in setCoreBaudrate would not reach its deadline.
template <typename Traits>
void PropertiesKorFamily<Traits>::sleep(const std::chrono::nanoseconds& duration) const {
    if (m_sleeper) {
        m_sleeper(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

template <typename Traits>
std::chrono::steady_clock::time_point PropertiesKorFamily<Traits>::now() const {
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

// Opening this transaction ends the current connection at once, so a caller has to connect or
// reconnect within it to have a camera again. The model must be owned by a shared_ptr, as the
// transaction takes a shared reference to it.
template <typename Traits>
auto PropertiesKorFamily<Traits>::createConnectionStateTransaction() -> ConnectionStateTransaction {
    ConnectionStateTransaction transaction(createConnectionStateTransactionData(),
                                           std::static_pointer_cast<Model>(getSelfReference().lock()));
    transaction.disconnectCore();
    return transaction;
}

// This body adds nothing. setDataLinkInterface calls it for main device types, after the device
// type and memory space have been set.
template <typename Traits>
void PropertiesKorFamily<Traits>::addDynamicPresetAdapters(DeviceInterface*) {}

template <typename Traits>
void PropertiesKorFamily<Traits>::removeDynamicPresetAdapters() {
    m_presetCount = 0;
}

// Needs m_currentDataLink to be set already, which setDataLinkInterface does before the
// identification. The flags make the adapters readable for main and loader alike, and not
// writable.
template <typename Traits>
void PropertiesKorFamily<Traits>::addDynamicUsbAdapters() {
    // The adapter takes the first known bridge's ids and does not use them.
    modelconnection::addDynamicUsbAdapters(*this, createStatusFunction(3, 3, 0, 0), 0x04B4, 0x00F8, m_currentDataLink,
                                           m_usbBackend);
}

// Also called when no USB adapters were added, for example ahead of the first connect, so the
// removal has to cope with finding none.
template <typename Traits>
void PropertiesKorFamily<Traits>::removeDynamicUsbAdapters() {
    modelconnection::removeDynamicUsbAdapters(*this);
}

} // namespace core
