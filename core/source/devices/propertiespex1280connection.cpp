// Connecting, identifying and dropping a second-family core, and changing its serial rate.

#include "devices/propertiespex1280.h"

#include "connection/connectionstatus.h"
#include "connection/datalinkinterface.h"
#include "connection/datalinkuart.h"
#include "connection/plugininterfaces.h"
#include "connection/protocolinterfacetcsi.h"
#include "devices/modelconnection.h"
#include "devices/propertiespex1280instances.h"
#include "devices/propertyidlist.h"
#include "properties/utils.h"

#include <vector>

namespace core {

namespace {

using connection::MemorySpacePex1280;
using L = PropertyIdList;

// Both link makers, connectUart and connectQdj, pass this size and the frame rate below, so a
// stream is described the same way whichever link carries it.
constexpr Size STREAM_SIZE{DevicesPex1280::WIDTH, DevicesPex1280::HEIGHT};
constexpr unsigned FRAME_RATE = 30;
// These two bound the wait in setCoreBaudrate. With a 100 ms pause before each try and a 5 s
// limit, there are at most about 50 tries, and fewer when the identification itself takes time.
constexpr auto BAUDRATE_DEADLINE = std::chrono::seconds(5);
constexpr auto BAUDRATE_POLL = std::chrono::milliseconds(100);

// The bytes are compared as a whole vector, so both their order and their count of four matter.
// The local static is built on first use and then shared by later calls.
const std::vector<unsigned char>& deviceIdentifier() {
    static const std::vector<unsigned char> identifier{0x57, 0x06, 0x48, 0x06};
    return identifier;
}

ValueResult<std::shared_ptr<IStream>> streamSourceMissing() {
    return ValueResult<std::shared_ptr<IStream>>::createError("Stream source not available!", "", nullptr);
}

} // namespace

// Taking this transaction drops the current link at once, before the caller has chosen a new one.
// The caller must then connect through connectUart, connectQdj or reconnectCore, otherwise the
// core stays disconnected.
PropertiesPex1280::ConnectionStateTransaction PropertiesPex1280::createConnectionStateTransaction() {
    ConnectionStateTransaction transaction(createConnectionStateTransactionData(),
                                           std::static_pointer_cast<PropertiesPex1280>(getSelfReference().lock()));
    transaction.disconnectCore();
    return transaction;
}

PropertiesPex1280::ConnectionExclusiveTransactionPex1280
PropertiesPex1280::createConnectionExclusiveTransactionPex1280(bool cancelRunningTasks) {
    return ConnectionExclusiveTransactionPex1280(createConnectionExclusiveTransaction(cancelRunningTasks));
}

PropertiesPex1280::ConnectionInfoTransaction PropertiesPex1280::createConnectionInfoTransaction() {
    return ConnectionInfoTransaction(createPropertiesTransaction(), m_deviceInterfacePex1280->getStatus());
}

// Waits for the properties transaction no longer than the timeout and reports failure as an empty
// optional, so a caller must test the result before using it.
std::optional<PropertiesPex1280::ConnectionInfoTransaction> PropertiesPex1280::tryCreateConnectionInfoTransaction(
    const std::chrono::nanoseconds& timeout) {
    auto transaction = tryCreatePropertiesTransaction(timeout);
    if (!transaction) {
        return std::nullopt;
    }
    return ConnectionInfoTransaction(std::move(*transaction), m_deviceInterfacePex1280->getStatus());
}

// The downcast is unchecked. It holds because the transaction inside was created by a
// PropertiesPex1280 object, and the same reasoning applies to the exclusive variant below.
std::shared_ptr<PropertiesPex1280> PropertiesPex1280::ConnectionInfoTransaction::getProperties() const {
    return std::static_pointer_cast<PropertiesPex1280>(m_transaction.getProperties());
}

std::shared_ptr<PropertiesPex1280> PropertiesPex1280::ConnectionExclusiveTransactionPex1280::getProperties() const {
    return std::static_pointer_cast<PropertiesPex1280>(m_transaction.getPropertiesTransaction().getProperties());
}

// Builds the state transaction out of the exclusive one already held instead of asking for a fresh
// one. As in createConnectionStateTransaction, the existing link is dropped before the caller gets
// the result.
PropertiesPex1280::ConnectionStateTransaction
PropertiesPex1280::ConnectionExclusiveTransactionPex1280::openConnectionStateTransaction() const {
    const auto model = getProperties();
    ConnectionStateTransaction transaction(
        model->createConnectionStateTransactionDataFromConnectionExclusiveTransaction(m_transaction), model);
    transaction.disconnectCore();
    return transaction;
}

// Identifies the core in two reads: first the four identifier bytes at address 0, then the status
// word. The identifier comes first so that the status word is interpreted only for a device of
// this family. Both setDataLinkInterface and the wait loop in setCoreBaudrate rely on this check.
ValueResult<DeviceType> PropertiesPex1280::testDeviceType(const ConnectionExclusiveTransaction& transaction,
                                                          ProgressTask /*task*/) {
    using R = ValueResult<DeviceType>;
    const auto identifier = transaction.readData<unsigned char>(0x0, 4);
    if (!identifier.isOk()) {
        return R::createFromError(identifier);
    }
    if (identifier.getValue() != deviceIdentifier()) {
        return R::createError("Invalid device!", "Unexpected PEX1280 device identifier", nullptr);
    }
    const auto word = transaction.readData<unsigned int>(MemorySpacePex1280::STATUS.first, 1);
    if (!word.isOk()) {
        return R::createFromError(word);
    }
    const StatusPex1280 status(word.getValue().at(0));
    // A core that answers correctly but is still busy or reports an error counts as not
    // identified. That makes setDataLinkInterface give up the link, while setCoreBaudrate simply
    // tries again until its deadline.
    if (status.isCameraBusy() || status.isErrorStatus()) {
        return R::createError("Device not ready!", status.toString(), nullptr);
    }
    return *status.getDeviceType();
}

// Central step behind connecting and disconnecting. It first returns the model to the state
// without a device, then installs the link, and only after a successful identification publishes
// the device type, memory space and USB adapters. A null link stops after the first part and
// returns OK, which is how disconnectCore works.
VoidResult PropertiesPex1280::ConnectionStateTransaction::setDataLinkInterface(
    const std::shared_ptr<connection::IDataLinkInterface>& link, ProgressTask task) const {
    auto& model = *m_model;
    auto* device = model.getDeviceInterfacePex1280();
    m_data->setCurrentDeviceType(std::nullopt);
    device->setMemorySpace(MemorySpacePex1280::getDeviceSpace(std::nullopt));
    model.m_connectionLostReported = false;
    // The link is held in two places, the model and the protocol interface. They must change
    // together, because the stream and baudrate getters look at the model while setCoreBaudrate
    // asks the protocol interface.
    model.m_dataLink = link;
    device->getProtocolInterface()->setDataLinkInterface(model.m_dataLink);
    model.removeDynamicUsbAdapters();
    if (!link) {
        return VoidResult::createOk();
    }

    // Statistics, status word and busy failure left from an earlier link are cleared before the
    // first read over the new one, so they are not mistaken for the state of this camera.
    device->getStatus()->resetStats();
    device->clearStatusWord();
    device->clearBusyFailure();
    ValueResult<DeviceType> identified;
    {
        // The block ends the exclusive transaction as soon as identification is done, so it is not
        // held while the device type and the adapters are changed below.
        const auto exclusive = m_data->createConnectionExclusiveTransaction();
        identified = testDeviceType(exclusive, std::move(task));
    }
    VoidResult failure = VoidResult::createFromError(identified);
    if (identified.isOk()) {
        m_data->setCurrentDeviceType(identified.getValue());
        device->setMemorySpace(MemorySpacePex1280::getDeviceSpace(identified.getValue()));
        model.addDynamicUsbAdapters();
        // The link can drop between the identification and this point. Success is returned only if
        // it is still up; otherwise type, memory space and adapters are taken back and the failure
        // path below is used.
        if (!model.isConnectionLost()) {
            return VoidResult::createOk();
        }
        // The camera went away after its identification: no connection either.
        m_data->setCurrentDeviceType(std::nullopt);
        device->setMemorySpace(MemorySpacePex1280::getDeviceSpace(std::nullopt));
        model.removeDynamicUsbAdapters();
        failure = modelconnection::cameraLostWhileConnecting(link->isConnectionLost());
    }
    // Shared end of both failures, a failed identification and a lost camera. The link is released
    // from the model and the protocol interface, so a failed connect leaves no half-installed link
    // behind.
    model.m_connectionLostReported = false;
    model.m_dataLink.reset();
    device->getProtocolInterface()->setDataLinkInterface(nullptr);
    return failure;
}

// The result can be ignored because setDataLinkInterface with a null link has a single outcome,
// OK.
void PropertiesPex1280::ConnectionStateTransaction::disconnectCore() const {
    (void)setDataLinkInterface(nullptr, ProgressTask());
}

std::optional<Baudrate::Item> PropertiesPex1280::ConnectionStateTransaction::getCurrentBaudrate() const {
    const auto exclusive = m_data->createConnectionExclusiveTransaction();
    return m_model->getCurrentBaudrate(exclusive.getPropertiesTransaction());
}

PropertiesPex1280::ConnectionExclusiveTransactionPex1280
PropertiesPex1280::ConnectionStateTransaction::openConnectionExclusiveTransactionPex1280() const {
    return ConnectionExclusiveTransactionPex1280(m_data->createConnectionExclusiveTransaction());
}

VoidResult PropertiesPex1280::ConnectionStateTransaction::connectUart(const connection::SerialPortInfo& port,
                                                                    Baudrate::Item rate, ProgressTask task) const {
    const auto link = connection::DataLinkUart::createConnection(port, rate, STREAM_SIZE, FRAME_RATE);
    if (!link.isOk()) {
        return VoidResult::createFromError(link);
    }
    // The port is remembered before identification, so it stays available to reconnectCore even
    // when the camera does not answer at this rate. Clearing the other device keeps a single
    // reconnect target.
    m_model->m_lastPortInfo = port;
    m_model->m_lastQdjDevice.reset();
    return setDataLinkInterface(link.getValue(), std::move(task));
}

VoidResult PropertiesPex1280::ConnectionStateTransaction::connectQdj(const connection::QdjDevice& device) const {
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
    // The device is remembered only after a successful install. The port has to be cleared here,
    // since reconnectCore looks at the port first and would otherwise never reach this device.
    m_model->m_lastPortInfo.reset();
    m_model->m_lastQdjDevice = device;
    return installed;
}

// Drops the link and then retries the last remembered target. For a serial port the camera's rate
// is not assumed: the table's rates are tried from the last key to the first until one connects or
// endsRateTries says further rates are pointless.
VoidResult PropertiesPex1280::ConnectionStateTransaction::reconnectCore() const {
    disconnectCore();
    // Both targets are copied, because connectUart and connectQdj overwrite these members while
    // the copies are still in use.
    const auto port = m_model->m_lastPortInfo;
    const auto qdj = m_model->m_lastQdjDevice;
    // This error survives only when neither a port nor a device was remembered; otherwise the last
    // attempt replaces it.
    VoidResult last = VoidResult::createError("Unable to reconnect!", "", nullptr);
    if (port) {
        for (auto row = BaudratePex1280::ALL_ITEMS.rbegin(); row != BaudratePex1280::ALL_ITEMS.rend(); ++row) {
            last = connectUart(*port, row->first, ProgressTask());
            if (last.isOk() || modelconnection::endsRateTries(last)) {
                break;
            }
        }
    } else if (qdj) {
        last = connectQdj(*qdj);
    }
    return last.isOk() ? last : modelconnection::unableToReconnect(last);
}

// Changes the rate on both ends of a serial link. The camera is told first, over the old rate, and
// then the local port follows; switching the port first would leave the write travelling at a rate
// the camera does not yet use.
VoidResult PropertiesPex1280::ConnectionExclusiveTransactionPex1280::setCoreBaudrate(Baudrate::Item rate) const {
    const auto model = getProperties();
    auto* uart = dynamic_cast<connection::DataLinkUart*>(
        model->getDeviceInterfacePex1280()->getProtocolInterface()->getDataLinkInterface().get());
    if (uart == nullptr) {
        return VoidResult::createError("Unable to set baudrate - no uart connection!", "", nullptr);
    }
    const auto& transaction = m_transaction.getPropertiesTransaction();
    const auto current = uart->getBaudrate();
    // When the port already runs at the requested rate nothing is written to the camera, and only
    // the property value is reset. A failed read of the current rate falls through to the full
    // change.
    if (current.isOk() && current.getValue() == rate) {
        transaction.resetValue(L::UART_BAUDRATE_CURRENT);
        return VoidResult::createOk();
    }
    // A rate outside the family's table is refused before camera or link change.
    const auto row = BaudratePex1280::ALL_ITEMS.find(rate);
    if (row == BaudratePex1280::ALL_ITEMS.end()) {
        return VoidResult::createError("Value is not valid for this property!",
                                       utils::format("value: {}", static_cast<int>(rate)), nullptr);
    }
    const std::vector<unsigned int> word{static_cast<unsigned int>(row->second.deviceValue)};
    const auto written = m_transaction.writeData<unsigned int>(word, MemorySpacePex1280::UART_BAUDRATE_CURRENT.first);
    if (!written.isOk()) {
        return written;
    }
    const auto switched = uart->setBaudrate(rate);
    if (!switched.isOk()) {
        return switched;
    }
    const auto deadline = model->now() + BAUDRATE_DEADLINE;
    while (true) {
        // The deadline is tested only between tries. For example, a check at 4.95 s passes, the
        // pause ends at about 5.05 s, and one more identification still runs before the timeout
        // error can be returned.
        if (model->now() > deadline) {
            return VoidResult::createError(
                "Set baudrate failed!",
                utils::format("baudrate: {} - invalid device type", Baudrate::getBaudrateSpeed(rate)), nullptr);
        }
        model->sleep(BAUDRATE_POLL);
        if (testDeviceType(m_transaction, ProgressTask()).isOk()) {
            transaction.resetValue(L::UART_BAUDRATE_CURRENT);
            return VoidResult::createOk();
        }
    }
}

// The answer comes from the local port, without asking the camera. It is empty when there is no
// link, when the link is not a serial one, or when the port cannot report its rate.
std::optional<Baudrate::Item> PropertiesPex1280::getCurrentBaudrate(const PropertiesTransaction&) const {
    const auto* uart = dynamic_cast<const connection::DataLinkUart*>(m_dataLink.get());
    if (uart == nullptr) {
        return std::nullopt;
    }
    const auto rate = uart->getBaudrate();
    return rate.isOk() ? std::optional<Baudrate::Item>(rate.getValue()) : std::nullopt;
}

std::optional<connection::SerialPortInfo> PropertiesPex1280::getCurrentPortInfo(const PropertiesTransaction&) const {
    const auto* uart = dynamic_cast<const connection::DataLinkUart*>(m_dataLink.get());
    return uart != nullptr ? std::optional<connection::SerialPortInfo>(uart->getPortInfo()) : std::nullopt;
}

ValueResult<std::shared_ptr<IStream>> PropertiesPex1280::getOrCreateStream(const ConnectionExclusiveTransaction&) {
    return getOrCreateStreamImpl();
}

// A cast of a null link yields null, so a missing link and a link that cannot supply streams both
// end in the same error result.
ValueResult<std::shared_ptr<IStream>> PropertiesPex1280::getOrCreateStreamImpl() {
    auto* source = dynamic_cast<IStreamSource*>(m_dataLink.get());
    return source != nullptr ? source->getOrCreateStream() : streamSourceMissing();
}

ValueResult<std::shared_ptr<IStream>> PropertiesPex1280::getStream(const ConnectionExclusiveTransaction&) {
    auto* source = dynamic_cast<IStreamSource*>(m_dataLink.get());
    return source != nullptr ? source->getStream() : streamSourceMissing();
}

void PropertiesPex1280::addDynamicUsbAdapters() {
    // Read flags 1 and 3 cover both rows of the access table, admin and user; the zero write flags
    // match neither.
    modelconnection::addDynamicUsbAdapters(*this, createStatusFunction(1, 3, 0, 0), 0, 0, m_dataLink);
}

void PropertiesPex1280::removeDynamicUsbAdapters() {
    modelconnection::removeDynamicUsbAdapters(*this);
}

} // namespace core
