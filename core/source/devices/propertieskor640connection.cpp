// Connecting, identifying and dropping a first-family core, and changing its serial rate.

#include "devices/propertieskor640.h"

#include "connection/connectionstatus.h"
#include "connection/datalinkinterface.h"
#include "connection/datalinkuart.h"
#include "connection/plugininterfaces.h"
#include "connection/protocolinterfacetcsi.h"
#include "connection/resultdeviceinfo.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"

#include <algorithm>
#include <thread>

namespace core {

namespace {

using connection::MemorySpaceKor640;
using L = PropertyIdList;

constexpr std::uint16_t KNOWN_BRIDGE_VENDORS[] = {0x04B4, 0x0403};
constexpr std::uint16_t KNOWN_BRIDGE_PRODUCTS[] = {0x00F8, 0x00F9, 0x6015};
constexpr Size STREAM_SIZE{640, 480};
constexpr unsigned FRAME_RATE = 60;
constexpr auto PLUGIN_RESTART_WAIT = std::chrono::seconds(5);
constexpr auto BAUDRATE_DEADLINE = std::chrono::seconds(5);
constexpr auto BAUDRATE_POLL = std::chrono::milliseconds(100);
const std::string RESET_ADVICE =
    "\nPlease check the connection and reset the camera to default settings by holding the reset button.";

bool isKnownBridge(const connection::SerialPortInfo& port) {
    return std::ranges::find(KNOWN_BRIDGE_VENDORS, port.vendorIdentifier) != std::end(KNOWN_BRIDGE_VENDORS) &&
           std::ranges::find(KNOWN_BRIDGE_PRODUCTS, port.productIdentifier) != std::end(KNOWN_BRIDGE_PRODUCTS);
}

// Byte by byte as unsigned characters; a proper prefix is smaller.
bool nameLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

std::string identifierText(const std::vector<unsigned char>& bytes) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (const auto byte : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += "0x";
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0x0F];
    }
    return text;
}

// The family's rates from the highest item down.
std::vector<Baudrate::Item> ratesHighestFirst() {
    std::vector<Baudrate::Item> rates;
    for (const auto& [item, description] : BaudrateKor640::ALL_ITEMS) {
        rates.insert(rates.begin(), item);
    }
    return rates;
}

} // namespace

void PropertiesKor640::sortUarts(std::vector<connection::SerialPortInfo>& ports) {
    std::sort(ports.begin(), ports.end(), [](const connection::SerialPortInfo& a, const connection::SerialPortInfo& b) {
        const bool aKnown = isKnownBridge(a);
        const bool bKnown = isKnownBridge(b);
        if (aKnown != bKnown) {
            return aKnown;
        }
        return nameLess(b.portName, a.portName);
    });
}

PropertiesKor640::ConnectionStateTransaction PropertiesKor640::createConnectionStateTransaction() {
    ConnectionStateTransaction transaction(createConnectionStateTransactionData(),
                                           std::static_pointer_cast<PropertiesKor640>(getSelfReference().lock()));
    transaction.disconnectCore();
    return transaction;
}

PropertiesKor640::ConnectionExclusiveTransactionKor640 PropertiesKor640::createConnectionExclusiveTransactionKor640(
    bool cancelRunningTasks) {
    return ConnectionExclusiveTransactionKor640(createConnectionExclusiveTransaction(cancelRunningTasks));
}

void PropertiesKor640::sleep(const std::chrono::nanoseconds& duration) const {
    if (m_sleeper) {
        m_sleeper(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

std::chrono::steady_clock::time_point PropertiesKor640::now() const {
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

ValueResult<DeviceType> PropertiesKor640::testDeviceType(const ConnectionExclusiveTransaction& transaction,
                                                         ProgressTask /*task*/) {
    using R = ValueResult<DeviceType>;
    const auto identifier = transaction.readData<unsigned char>(0x0, 4);
    if (!identifier.isOk()) {
        return R::createFromError(identifier);
    }
    const auto& id = identifier.getValue();
    const bool signature = id.size() == 4 && id[0] == 0x57 && id[1] == 0x06 && (id[2] == 0x4C || id[2] == 0x4D);
    if (!signature) {
        return R::createError("Unknown device type!", utils::format("id: [{}]", identifierText(id)), nullptr);
    }
    if (id[3] != 0x06) {
        return R::createError("Unsupported firmware version!", utils::format("id: [{}]", identifierText(id)), nullptr);
    }
    const auto word = transaction.readData<unsigned int>(0xC, 1);
    if (!word.isOk()) {
        return R::createFromError(word);
    }
    const StatusKor640 status(word.getValue().at(0));
    if (status.isCameraNotReady()) {
        return R::createError("Device not ready!", "", nullptr);
    }
    const auto deviceType = status.getDeviceType();
    if (!deviceType) {
        return R::createError("Invalid device type!", "", nullptr);
    }
    return *deviceType;
}

VoidResult PropertiesKor640::ConnectionStateTransaction::setDataLinkInterface(
    const std::shared_ptr<connection::IDataLinkInterface>& link, ProgressTask task) const {
    auto& model = *m_model;
    auto* device = model.getDeviceInterfaceKor640();
    m_data->setCurrentDeviceType(std::nullopt);
    device->setMemorySpace(MemorySpaceKor640::getDeviceSpace(std::nullopt));
    model.m_connectionLostReported = false;
    model.m_currentDataLink = link;
    device->getProtocolInterface()->setDataLinkInterface(link);

    model.removeDynamicPresetAdapters();
    model.removeDynamicUsbAdapters();
    if (!link) {
        return VoidResult::createOk();
    }

    device->getStatus()->resetStats();
    device->clearStatusWord();
    ValueResult<DeviceType> identified;
    {
        const auto exclusive = m_data->createConnectionExclusiveTransaction();
        identified = model.testDeviceType(exclusive, std::move(task));
    }
    if (!identified.isOk()) {
        model.m_connectionLostReported = false;
        model.m_currentDataLink.reset();
        device->getProtocolInterface()->setDataLinkInterface(nullptr);
        return VoidResult::createFromError(identified);
    }
    m_data->setCurrentDeviceType(identified.getValue());
    device->setMemorySpace(MemorySpaceKor640::getDeviceSpace(identified.getValue()));
    if (identified.getValue() == DevicesKor640::MAIN_USER || identified.getValue() == DevicesKor640::MAIN_ADMIN) {
        model.addDynamicPresetAdapters(device);
    }
    model.addDynamicUsbAdapters();
    return VoidResult::createOk();
}

void PropertiesKor640::ConnectionStateTransaction::disconnectCore() const {
    (void)setDataLinkInterface(nullptr, ProgressTask());
}

std::optional<Baudrate::Item> PropertiesKor640::ConnectionStateTransaction::getCurrentBaudrate() const {
    const auto exclusive = m_data->createConnectionExclusiveTransaction();
    return m_model->getCurrentBaudrate(exclusive.getPropertiesTransaction());
}

PropertiesKor640::ConnectionExclusiveTransactionKor640
PropertiesKor640::ConnectionStateTransaction::openConnectionExclusiveTransactionKor640() const {
    return ConnectionExclusiveTransactionKor640(m_data->createConnectionExclusiveTransaction());
}

VoidResult PropertiesKor640::ConnectionStateTransaction::connectUart(const connection::SerialPortInfo& port,
                                                                   Baudrate::Item rate, ProgressTask task) const {
    const auto link = connection::DataLinkUart::createConnection(port, rate, STREAM_SIZE, FRAME_RATE);
    if (!link.isOk()) {
        return VoidResult::createFromError(link);
    }
    const auto installed = setDataLinkInterface(link.getValue(), std::move(task));
    if (!installed.isOk()) {
        return installed;
    }
    m_model->m_rememberedSerialPort = port;
    m_model->m_rememberedEbusDevice.reset();
    m_model->m_rememberedQdjDevice.reset();
    return installed;
}

VoidResult PropertiesKor640::ConnectionStateTransaction::connectUartAuto(
    const std::vector<connection::SerialPortInfo>& ports, ProgressController controller) const {
    auto task = controller.createTaskUnbound("Connecting to UART port(s).", true);
    std::vector<std::string> lines;
    const auto cancelled = [] {
        return VoidResult::createError("Connect failed.", "User cancelled", &connection::INFO_USER_CANCELLED);
    };
    for (const auto rate : ratesHighestFirst()) {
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
            if (task.isCancelled()) {
                return cancelled();
            }
            lines.push_back(utils::format("baudrate {}: {}", speed, connected.getDetailErrorMessage()));
        }
    }
    VoidResult failure = VoidResult::createOk();
    if (ports.empty()) {
        failure = VoidResult::createError("Error, no ports available.", "", nullptr);
    } else if (ports.size() == 1) {
        std::string detail;
        for (const auto& line : lines) {
            detail += (detail.empty() ? "" : "\n") + line;
        }
        failure = VoidResult::createError("Connect failed." + RESET_ADVICE, detail, nullptr);
    } else {
        failure = VoidResult::createError("Error, unable to connect to any port." + RESET_ADVICE, "", nullptr);
    }
    task.sendErrorMessage(failure.getGeneralErrorMessage());
    return failure;
}

VoidResult PropertiesKor640::ConnectionStateTransaction::connectEbus(const connection::EbusDevice& device) const {
    auto* plugin = m_model->getEbusPlugin();
    if (plugin == nullptr) {
        return VoidResult::createError("Gige not accessible!", "ebusPlugin not loaded", nullptr);
    }
    const auto link = plugin->connect(device, Baudrate::Item::B_921600, 3, STREAM_SIZE, FRAME_RATE);
    if (!link.isOk()) {
        return VoidResult::createFromError(link);
    }
    const auto installed = setDataLinkInterface(link.getValue(), ProgressTask());
    if (!installed.isOk()) {
        return installed;
    }
    m_model->m_rememberedSerialPort.reset();
    m_model->m_rememberedQdjDevice.reset();
    m_model->m_rememberedEbusDevice = device;
    return installed;
}

VoidResult PropertiesKor640::ConnectionStateTransaction::connectQdj(const connection::QdjDevice& device) const {
    auto* plugin = m_model->getQdjPlugin();
    if (plugin == nullptr) {
        return VoidResult::createError("Qdj not accessible!", "qdjPlugin not loaded", nullptr);
    }
    const auto link = plugin->connect(device, STREAM_SIZE, FRAME_RATE);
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

VoidResult PropertiesKor640::ConnectionStateTransaction::reconnectCore() const {
    disconnectCore();
    const auto port = m_model->m_rememberedSerialPort;
    const auto ebus = m_model->m_rememberedEbusDevice;
    const auto qdj = m_model->m_rememberedQdjDevice;
    if (port) {
        for (const auto rate : ratesHighestFirst()) {
            if (connectUart(*port, rate, ProgressTask()).isOk()) {
                return VoidResult::createOk();
            }
        }
    } else if (ebus) {
        m_model->sleep(PLUGIN_RESTART_WAIT);
        if (connectEbus(*ebus).isOk()) {
            return VoidResult::createOk();
        }
    } else if (qdj) {
        m_model->sleep(PLUGIN_RESTART_WAIT);
        if (connectQdj(*qdj).isOk()) {
            return VoidResult::createOk();
        }
    }
    return VoidResult::createError("Unable to reconnect!", "", nullptr);
}

VoidResult PropertiesKor640::ConnectionExclusiveTransactionKor640::setCoreBaudrate(Baudrate::Item rate) const {
    const auto model = getProperties();
    auto* uart = dynamic_cast<connection::DataLinkUart*>(
        model->getDeviceInterfaceKor640()->getProtocolInterface()->getDataLinkInterface().get());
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
    if (current.isOk() && current.getValue() == rate) {
        transaction.resetValue(L::UART_BAUDRATE_CURRENT);
        return VoidResult::createOk();
    }
    const std::vector<unsigned int> word{static_cast<unsigned int>(rate)};
    const auto written = m_transaction.writeData<unsigned int>(word, MemorySpaceKor640::UART_BAUDRATE_CURRENT.first);
    if (!written.isOk()) {
        return written;
    }
    const auto switched = uart->setBaudrate(rate);
    if (!switched.isOk()) {
        return switched;
    }
    const auto deadline = model->now() + BAUDRATE_DEADLINE;
    while (true) {
        if (model->now() > deadline) {
            return VoidResult::createError(
                "Set baudrate failed!",
                utils::format("baudrate: {} - invalid device type", Baudrate::getBaudrateSpeed(rate)), nullptr);
        }
        model->sleep(BAUDRATE_POLL);
        if (model->testDeviceType(m_transaction, ProgressTask()).isOk()) {
            transaction.resetValue(L::UART_BAUDRATE_CURRENT);
            return VoidResult::createOk();
        }
    }
}

} // namespace core
