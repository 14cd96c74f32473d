/*
 * Runs the shared property model of a camera family: it builds the device interface, refreshes
 * values, watches the link and registers the status, login role and bolometer adapters. A refresh
 * reads the status word first, decides from it whether the connection still stands, and then uses
 * its change bits to reset groups of values before the requested ids are touched. A loss found
 * outside a refresh is reported when a transaction finishes. Both paths set
 * m_connectionLostReported, which installing a link clears again. Streams, baud rate and port info
 * come from m_currentDataLink through casts, so they depend on the kind of link installed.
 */
#pragma once

// Bodies of PropertiesKorFamily, for the one unit of each model that instantiates it.

#include "devices/propertieskorfamily.h"

#include "connection/connectionstatus.h"
#include "connection/datalinkinterface.h"
#include "connection/datalinkuart.h"
#include "connection/protocolinterfacetcsi.h"
#include "devices/modelconnection.h"
#include "devices/propertyidlist.h"
#include "devices/registeraccess.h"
#include "properties/propertyadaptervaluederived.h"
#include "properties/propertyadaptervaluedevicesimple.h"
#include "properties/propertyvalue.h"
#include "properties/propertyvalueenum.h"
#include "properties/utils.h"

namespace core {

// The device interface goes to the base class and is also kept in its family type, so both work on
// one object. A null plugin pointer is allowed and means the plugin is not loaded; connectEbus and
// connectQdj then answer with an error.
template <typename Traits>
PropertiesKorFamily<Traits>::PropertiesKorFamily(const std::shared_ptr<DeviceInterface>& deviceInterface, Mode mode,
                                                 const std::shared_ptr<IMainThreadIndicator>& indicator,
                                                 connection::IEbusPlugin* ebusPlugin,
                                                 connection::IQdjPlugin* qdjPlugin)
    : Properties(deviceInterface, mode, indicator),
      m_deviceInterfaceKor(deviceInterface),
      m_ebusPlugin(ebusPlugin),
      m_qdjPlugin(qdjPlugin) {}

template <typename Traits>
PropertiesKorFamily<Traits>::~PropertiesKorFamily() = default;

template <typename Traits>
auto PropertiesKorFamily<Traits>::createDeviceInterface() -> std::shared_ptr<DeviceInterface> {
    // The protocol and the device interface share this one Status object. getConnectionStats later
    // reads its statistics through the device interface.
    auto status = std::make_shared<connection::Status>();
    auto protocol = std::make_shared<connection::ProtocolInterfaceTCSI>(status);
    auto deviceInterface = std::make_shared<DeviceInterface>(protocol, status, STATUS_WORD_RANGE);
    // No device type is known yet, so the space for "no device" is set. setDataLinkInterface
    // replaces it once the camera has been identified.
    deviceInterface->setMemorySpace(MemorySpaceKor::getDeviceSpace(std::nullopt));
    return deviceInterface;
}

// --- Transactions

template <typename Traits>
auto PropertiesKorFamily<Traits>::ConnectionExclusiveTransactionKor640::getProperties() const
    -> std::shared_ptr<Model> {
    // The cast is unchecked: the properties behind the transaction must really be a Model.
    return std::static_pointer_cast<Model>(m_transaction.getPropertiesTransaction().getProperties());
}

// The statistics are copied at the first call and kept, so later calls on the same transaction
// return the same numbers even while traffic goes on. The reference points into this object and
// must not outlive it.
template <typename Traits>
const connection::Stats& PropertiesKorFamily<Traits>::ConnectionInfoTransaction::getConnectionStats() {
    if (!m_stats) {
        m_stats = getProperties()->getFamilyDeviceInterface()->getStatus()->getStatsCopy();
    }
    return *m_stats;
}

template <typename Traits>
auto PropertiesKorFamily<Traits>::ConnectionInfoTransaction::getProperties() const -> std::shared_ptr<Model> {
    return std::static_pointer_cast<Model>(m_transaction.getProperties());
}

template <typename Traits>
auto PropertiesKorFamily<Traits>::createConnectionExclusiveTransactionKor640(bool cancelRunningTasks)
    -> ConnectionExclusiveTransactionKor640 {
    return ConnectionExclusiveTransactionKor640(createConnectionExclusiveTransaction(cancelRunningTasks));
}

template <typename Traits>
auto PropertiesKorFamily<Traits>::createConnectionInfoTransaction() -> ConnectionInfoTransaction {
    return ConnectionInfoTransaction(createPropertiesTransaction());
}

// Gives nullopt when the properties transaction could not be had within the timeout. Otherwise
// that transaction is moved into the wrapper, which then holds it.
template <typename Traits>
auto PropertiesKorFamily<Traits>::tryCreateConnectionInfoTransaction(const std::chrono::nanoseconds& timeout)
    -> std::optional<ConnectionInfoTransaction> {
    auto transaction = tryCreatePropertiesTransaction(timeout);
    if (!transaction) {
        return std::nullopt;
    }
    return ConnectionInfoTransaction(std::move(*transaction));
}

// --- Refresh and the link

template <typename Traits>
void PropertiesKorFamily<Traits>::refreshProperties(const std::set<PropertyId>& propertyIds,
                                                    std::optional<PropertiesTransaction>& transaction) {
    // The optional belongs to the caller and is also an answer: it comes back empty when the
    // transaction was for another model or the connection was lost. Callers must test it again
    // after this call.
    if (!transaction) {
        return;
    }
    if (transaction->getProperties().get() != this) {
        transaction.reset();
        return;
    }
    // Without a device type there is no identified camera to read from. The transaction stays
    // open, unlike in the case above.
    const auto deviceType = getCurrentDeviceType(*transaction);
    if (!deviceType) {
        return;
    }
    // The status word has to be read before anything else, because both the loss check and the
    // current change bits depend on it.
    transaction->refreshValue(PropertyIdList::STATUS);

    // The loss is judged on the word this refresh read; the words of status queries and trigger waits only
    // add their change bits to the one taken below. A word it could not read ends the connection too, before
    // anything more is read.
    const auto own = transaction->getValuesTransaction().getValue<StatusWord>(PropertyIdList::STATUS);
    // Three findings count as a loss: the status is out of reach, the word says the camera is not
    // ready, or the word names another device type than the identified one. For example, a camera
    // connected as MAIN_USER whose word now says LOADER has restarted into other software, and the
    // adapters set up for it no longer fit.
    if (modelconnection::isStatusOutOfReach(*transaction)
        || (own.has_value() && own->isOk() && own->hasValue()
            && (own->getValue().isCameraNotReady() || own->getValue().getDeviceType() != deviceType))) {
        // Change bits gathered so far belong to the connection that just ended and must not reset
        // values of the next one.
        m_deviceInterfaceKor->clearStatusWord();
        // Marked before the transaction ends, whose end would report a lost link again; released before the
        // signal, so a slot may open a connection-state transaction.
        m_connectionLostReported = true;
        transaction.reset();
        connectionLostSignal();
        return;
    }

    // Collects the ids whose stored values count as outdated in this round. It starts with the ids
    // that are refreshed regardless of change bits.
    std::set<PropertyId> refreshed = m_alwaysRefreshedPropertyIds;
    // When no word was gathered, no group is reset and just the ids set above are treated as
    // outdated.
    if (const auto word = m_deviceInterfaceKor->takeStatusWord()) {
        const StatusWord status(*word);
        for (const auto& [group, ids] : m_updateGroupPropertyIds) {
            if (!isUpdateGroupChanged(status, group)) {
                continue;
            }
            for (const auto id : ids) {
                // The whole group is reset whether or not its ids were requested, since the change
                // bit will not tell about them a second time.
                transaction->resetValue(id);
                refreshed.insert(id);
            }
        }
    }

    const auto& adapters = getPropertyAdapters();
    for (const auto requested : propertyIds) {
        auto adapter = adapters.find(requested);
        // With this trait set, an id that has no adapter in this model is served by the first
        // equivalent id that has one.
        if (adapter == adapters.end() && Traits::REFRESH_EQUIVALENT_IDS) {
            for (const auto equivalent : PropertyId::getEquivalentPropertyIds(requested)) {
                adapter = adapters.find(equivalent);
                if (adapter != adapters.end()) {
                    break;
                }
            }
        }
        if (adapter == adapters.end()) {
            continue;
        }
        const auto id = adapter->first;
        // A requested value that is itself outdated is invalidated directly, and its sources are
        // not looked at.
        if (refreshed.contains(id)) {
            transaction->invalidateValue(id);
            continue;
        }
        // A derived value is renewed through its sources. LOGIN_ROLE, for example, is computed
        // from STATUS: if STATUS is in the outdated set and LOGIN_ROLE is not, a request for
        // LOGIN_ROLE invalidates STATUS.
        for (const auto source : adapter->second->getSourcePropertyIds()) {
            if (refreshed.contains(source)) {
                transaction->invalidateValue(source);
            }
        }
    }
    // Runs after all invalidations and over the ids as they were requested, so an id served by an
    // equivalent adapter, or by none, is touched under its own name.
    for (const auto id : propertyIds) {
        transaction->touch(id);
    }
}

// The space is worked out from the device type seen by the transaction, not taken from the device
// interface. Without a device type it is the same "no device" space that createDeviceInterface
// sets.
template <typename Traits>
connection::MemorySpace PropertiesKorFamily<Traits>::getCurrentMemorySpace(
    const PropertiesTransaction& transaction) const {
    return MemorySpaceKor::getDeviceSpace(getCurrentDeviceType(transaction)).toCommonMemorySpace();
}

template <typename Traits>
void PropertiesKorFamily<Traits>::onCurrentDeviceTypeChanged() {
    Properties::onCurrentDeviceTypeChanged();
    // Set to zero first, so that after a disconnect getSizeInPixels returns 0 x 0 and not the size
    // of the previous camera.
    m_sizeInPixels = Size{0, 0};
    if (const auto& deviceType = getDeviceType()) {
        m_sizeInPixels = Devices::getSizeInPixels(*deviceType);
    }
}

// Catches losses that show up during ordinary transactions. The flag keeps a loss from being
// signalled again at the end of each following transaction, including one that refreshProperties
// has already reported.
template <typename Traits>
void PropertiesKorFamily<Traits>::onTransactionFinished(const TransactionSummary& summary) {
    Properties::onTransactionFinished(summary);
    if (!m_connectionLostReported && isConnectionLost()) {
        reportConnectionLost();
    }
}

// Without an installed link the answer is false, so a disconnected model does not report a loss.
// With a link, it is enough that either the protocol or the link itself has seen the loss.
template <typename Traits>
bool PropertiesKorFamily<Traits>::isConnectionLost() const {
    return m_currentDataLink
        && (m_deviceInterfaceKor->getProtocolInterface()->isConnectionLost() || m_currentDataLink->isConnectionLost());
}

// Puts the link in place without identifying the camera; setDataLinkInterface of the state
// transaction does both. The model and the protocol must hold the same link, because
// isConnectionLost asks both. Clearing the flag lets a loss of the new link be reported.
template <typename Traits>
void PropertiesKorFamily<Traits>::installDataLinkInterface(
    const std::shared_ptr<connection::IDataLinkInterface>& link) {
    m_connectionLostReported = false;
    m_currentDataLink = link;
    m_deviceInterfaceKor->getProtocolInterface()->setDataLinkInterface(link);
}

template <typename Traits>
void PropertiesKorFamily<Traits>::reportConnectionLost() {
    // Set before the signal: a slot that runs a transaction comes back through
    // onTransactionFinished and would otherwise report the same loss again.
    m_connectionLostReported = true;
    connectionLostSignal();
}

template <typename Traits>
const std::map<PropertyId, Version>& PropertiesKorFamily<Traits>::getVersionedPropertyIds() const {
    return Traits::versionedPropertyIds();
}

// Names the values that refreshProperties resets when the change bit of this group is set.
template <typename Traits>
void PropertiesKorFamily<Traits>::setUpdateGroup(UpdateGroup group, std::vector<PropertyId> ids) {
    m_updateGroupPropertyIds.emplace(group, std::move(ids));
}

// Maps a group to its change bit in the status word. A new group needs a case here: without one it
// falls through to false, and refreshProperties does not reset its values.
template <typename Traits>
bool PropertiesKorFamily<Traits>::isUpdateGroupChanged(const StatusWord& status, UpdateGroup group) {
    switch (group) {
    case UpdateGroup::NUC:
        return status.nucRegistersChanged();
    case UpdateGroup::BOLOMETER:
        return status.bolometerRegistersChanged();
    case UpdateGroup::FOCUS:
        return status.focusRegistersChanged();
    case UpdateGroup::PRESETS:
        return status.presetsRegistersChanged();
    }
    return false;
}

// --- Accessors

template <typename Traits>
const Size& PropertiesKorFamily<Traits>::getSizeInPixels(const PropertiesTransaction&) const {
    return m_sizeInPixels;
}

template <typename Traits>
std::optional<Baudrate::Item> PropertiesKorFamily<Traits>::getCurrentBaudrate(const PropertiesTransaction&) const {
    return getCurrentBaudrateImpl();
}

template <typename Traits>
std::optional<Baudrate::Item> PropertiesKorFamily<Traits>::getCurrentBaudrateImpl() const {
    // The cast yields null both for no link and for a link that is not a UART, so either case
    // gives nullopt. A rate the UART cannot tell gives nullopt as well.
    const auto* uart = dynamic_cast<const connection::DataLinkUart*>(m_currentDataLink.get());
    if (uart == nullptr) {
        return std::nullopt;
    }
    const auto rate = uart->getBaudrate();
    return rate.isOk() ? std::optional<Baudrate::Item>(rate.getValue()) : std::nullopt;
}

template <typename Traits>
std::optional<connection::SerialPortInfo> PropertiesKorFamily<Traits>::getCurrentPortInfo(
    const PropertiesTransaction&) const {
    const auto* uart = dynamic_cast<const connection::DataLinkUart*>(m_currentDataLink.get());
    return uart != nullptr ? std::optional<connection::SerialPortInfo>(uart->getPortInfo()) : std::nullopt;
}

namespace detail {

inline ValueResult<std::shared_ptr<IStream>> streamSourceMissing() {
    return ValueResult<std::shared_ptr<IStream>>::createError("Stream source not available!", "", nullptr);
}

} // namespace detail

// The transaction is not read; asking for it makes the caller hold exclusive access to the
// connection while the stream is obtained.
template <typename Traits>
ValueResult<std::shared_ptr<IStream>> PropertiesKorFamily<Traits>::getOrCreateStream(
    const ConnectionExclusiveTransaction&) {
    return getOrCreateStreamImpl();
}

template <typename Traits>
ValueResult<std::shared_ptr<IStream>> PropertiesKorFamily<Traits>::getOrCreateStreamImpl() {
    // A cross cast from the link interface to the stream interface. It gives null for a link that
    // offers no stream and when no link is installed, and both end in the same error result.
    auto* source = dynamic_cast<IStreamSource*>(m_currentDataLink.get());
    return source != nullptr ? source->getOrCreateStream() : detail::streamSourceMissing();
}

template <typename Traits>
ValueResult<std::shared_ptr<IStream>> PropertiesKorFamily<Traits>::getStream(const ConnectionExclusiveTransaction&) {
    return getStreamImpl();
}

template <typename Traits>
ValueResult<std::shared_ptr<IStream>> PropertiesKorFamily<Traits>::getStreamImpl() {
    auto* source = dynamic_cast<IStreamSource*>(m_currentDataLink.get());
    return source != nullptr ? source->getStream() : detail::streamSourceMissing();
}

template <typename Traits>
const std::vector<std::map<PresetAttribute, PropertyId>>& PropertiesKorFamily<Traits>::getPresetAttributeIds(
    const PropertiesTransaction&) const {
    return m_presetAttributeIds;
}

// Maps each adapter's id to the addresses its value depends on: its own ranges joined with those
// of its sources. LOGIN_ROLE, for example, gets the STATUS range added through its source. Sources
// are followed one level deep, so a source of a source is not included.
template <typename Traits>
std::map<PropertyId, connection::AddressRanges> PropertiesKorFamily<Traits>::getPropertySourceAddressRanges(
    const PropertiesTransaction&) const {
    const auto& adapters = getPropertyAdapters();
    std::map<PropertyId, connection::AddressRanges> result;
    for (const auto& [id, adapter] : adapters) {
        auto ranges = adapter->getAddressRanges();
        for (const auto source : adapter->getSourcePropertyIds()) {
            const auto found = adapters.find(source);
            // A source that has no adapter in this model adds no addresses.
            if (found != adapters.end()) {
                ranges = connection::AddressRanges(ranges, found->second->getAddressRanges());
            }
        }
        result.emplace(id, std::move(ranges));
    }
    return result;
}

// --- Status function and the control registers

template <typename Traits>
PropertyAdapterBase::StatusFunction PropertiesKorFamily<Traits>::createStatusFunction(DeviceFlags readDevice,
                                                                                      ModeFlags readMode,
                                                                                      DeviceFlags writeDevice,
                                                                                      ModeFlags writeMode) {
    // The loader answers to the user mode bit.
    return registeraccess::createStatusFunction(
        {{Devices::MAIN_USER, 1, 2}, {Devices::MAIN_ADMIN, 1, 1}, {Devices::LOADER, 2, 2}}, readDevice, readMode,
        writeDevice, writeMode);
}

// Builds the enum value with the display texts from E::ALL_ITEMS, so an item missing there has no
// text here. The validator is passed on and may be null, as for LOGIN_ROLE.
template <typename Traits>
template <typename E>
std::shared_ptr<PropertyValueEnum<typename E::Item>> PropertiesKorFamily<Traits>::createPropertyValueEnum(
    PropertyId propertyId, const std::function<VoidResult(const typename E::Item&)>& validator) {
    typename PropertyValueEnum<typename E::Item>::ItemMap names;
    for (const auto& [item, description] : E::ALL_ITEMS) {
        names.emplace(item, description.displayText);
    }
    return std::make_shared<PropertyValueEnum<typename E::Item>>(propertyId, names, validator);
}

// Registers the status word and the login role derived from it. The order matters: the role looks
// up the status adapter, and at() throws if that has not been added yet.
template <typename Traits>
void PropertiesKorFamily<Traits>::addControlAdapters() {
    using L = PropertyIdList;
    const auto taskCreator = AdapterTaskCreator(getSelfReference());
    const auto statusRange = connection::KorRegisters::STATUS;

    auto statusValue = std::make_shared<PropertyValue<StatusWord>>(L::STATUS, nullptr);
    statusValue->setConvertToStringFunction([](const StatusWord& status) { return status.toString(); });
    const typename PropertyAdapterValueDeviceSimple<StatusWord>::Reader reader =
        [statusRange](connection::IDeviceInterface* device) -> ValueResult<StatusWord> {
        const auto words = device->readTypedDataFromRange<unsigned int>(statusRange, ProgressTask());
        if (!words.isOk()) {
            return ValueResult<StatusWord>::createFromError(words);
        }
        return StatusWord(words.getValue().at(0));
    };
    // In the flags of createStatusFunction, device 3 is main (1) plus loader (2) and mode 3 is
    // admin (1) plus user (2), so the word is readable in all three device types. The zeros allow
    // no writing, which matches the null writer arguments.
    auto statusAdapter = std::make_shared<PropertyAdapterValueDeviceSimple<StatusWord>>(
        L::STATUS, createStatusFunction(3, 3, 0, 0), taskCreator, connection::AddressRanges(statusRange), reader,
        nullptr, nullptr);
    addValueAdapter(statusValue, statusAdapter);

    const auto source =
        std::dynamic_pointer_cast<PropertyAdapterValue<StatusWord>>(getPropertyAdapters().at(L::STATUS));
    auto roleValue = createPropertyValueEnum<LoginRole>(L::LOGIN_ROLE, nullptr);
    // The role has no register of its own: it is computed from the stored status word, so it
    // changes whenever that value does.
    auto roleAdapter = std::make_shared<PropertyAdapterValueDerivedFrom1<LoginRole::Item, StatusWord>>(
        L::LOGIN_ROLE, createStatusFunction(3, 3, 0, 0), getPropertyValues(), source,
        [](const OptionalResult<StatusWord>& status, const PropertyValues::Transaction&)
            -> OptionalResult<LoginRole::Item> {
            // No status value yet gives an empty result, which differs from the error given when
            // the status was read and failed.
            if (!status) {
                return {};
            }
            if (!status->isOk()) {
                return OptionalResult<LoginRole::Item>::createError("Status error!", "", nullptr);
            }
            const auto deviceType = status->getValue().getDeviceType();
            if (deviceType == Devices::LOADER) {
                return ValueResult<LoginRole::Item>(LoginRole::Item::LOADER);
            }
            if (deviceType == Devices::MAIN_ADMIN) {
                return ValueResult<LoginRole::Item>(LoginRole::Item::ADMIN);
            }
            if (deviceType == Devices::MAIN_USER) {
                return ValueResult<LoginRole::Item>(LoginRole::Item::USER);
            }
            // An unrecognised device type is a valid answer here, NONE, and not an error.
            return ValueResult<LoginRole::Item>(LoginRole::Item::NONE);
        });
    addValueAdapter(roleValue, roleAdapter);
}

template <typename Traits>
void PropertiesKorFamily<Traits>::addBolometerSerialNumberAdapter() {
    using L = PropertyIdList;
    using Number = std::array<unsigned int, 3>;
    auto value = std::make_shared<PropertyValue<Number>>(L::BOLOMETER_SERIAL_NUMBER, nullptr);
    // The first number is printed as it is, the second padded with zeros to two digits and the
    // third to three: 7, 4 and 25 become "7-04-025".
    value->setConvertToStringFunction([](const Number& n) {
        return utils::format("{}-{}-{}", n[0], utils::justifyRight(std::to_string(n[1]), '0', 2),
                             utils::justifyRight(std::to_string(n[2]), '0', 3));
    });
    const typename PropertyAdapterValueDeviceSimple<Number>::Reader reader =
        [](connection::IDeviceInterface* device) -> ValueResult<Number> {
        const auto bytes = device->readAddressRange(BOLOMETER_SERIAL_NUMBER_RANGE, ProgressTask());
        if (!bytes.isOk()) {
            return ValueResult<Number>::createFromError(bytes);
        }
        return unpackBolometerSerialNumber(bytes.getValue());
    };
    // Device flag 1 stands for the main types alone, so the loader does not offer this value. Mode
    // 3 admits both user and admin, and the zeros rule out writing.
    auto adapter = std::make_shared<PropertyAdapterValueDeviceSimple<Number>>(
        L::BOLOMETER_SERIAL_NUMBER, createStatusFunction(1, 3, 0, 0), AdapterTaskCreator(getSelfReference()),
        connection::AddressRanges(BOLOMETER_SERIAL_NUMBER_RANGE), reader, nullptr, nullptr);
    addValueAdapter(value, adapter);
}

} // namespace core
