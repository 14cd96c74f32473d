/*
 * Builds the camera model and keeps its cached property values in step with the device.
 * createInstance wires protocol, device interface and model together before the adapters are
 * registered. A refresh then reads STATUS first, ends the transaction if the camera is gone or has
 * changed type, and otherwise uses the change bits to decide which cached values to drop before
 * touching the requested ids. Refresh and the transaction-end hook share m_connectionLostReported,
 * so a loss that one has signalled is not signalled again by the other.
 */
#include "devices/propertiespex1280.h"

#include "connection/connectionstatus.h"
#include "connection/datalinkinterface.h"
#include "connection/protocolinterfacetcsi.h"
#include "devices/propertiespex1280instances.h"
#include "devices/propertyidlist.h"

#include <mutex>
#include <span>

namespace core {

using connection::MemorySpacePex1280;

std::shared_ptr<PropertiesPex1280> PropertiesPex1280::createInstance(Mode mode,
                                                                     const std::shared_ptr<IMainThreadIndicator>& indicator,
                                                                     connection::IQdjPlugin* qdjPlugin) {
    // One status object goes to both the protocol and the device interface, so the two work on the
    // same state.
    auto status = std::make_shared<connection::Status>();
    auto protocol = std::make_shared<connection::ProtocolInterfaceTCSI>(status);
    auto deviceInterface = std::make_shared<DeviceInterfacePex1280>(protocol, status, MemorySpacePex1280::STATUS);
    // The admin password registers.
    protocol->setConfidentialAddressRanges(connection::AddressRanges(connection::AddressRange{0x010, 0x08F}));
    // No camera is identified yet, so the map is the one for an absent device type;
    // getCurrentMemorySpace later asks the same function with the real type.
    deviceInterface->setMemorySpace(MemorySpacePex1280::getDeviceSpace(std::nullopt));
    // The constructor is protected, which std::make_shared cannot reach, hence the plain new.
    std::shared_ptr<PropertiesPex1280> model(new PropertiesPex1280(deviceInterface, mode, indicator, qdjPlugin));
    // Cannot happen in the constructor, where no shared_ptr owns the object yet.
    model->setSelfReference(model);
    model->createAdapters();
    return model;
}

PropertiesPex1280::PropertiesPex1280(const std::shared_ptr<connection::IDeviceInterface>& deviceInterface, Mode mode,
                                     const std::shared_ptr<IMainThreadIndicator>& indicator,
                                     connection::IQdjPlugin* qdjPlugin)
    : Properties(deviceInterface, mode, indicator),
      m_deviceInterfacePex1280(std::dynamic_pointer_cast<DeviceInterfacePex1280>(deviceInterface)),
      m_qdjPlugin(qdjPlugin),
      m_sizeInPixels{0, 0} {}

PropertiesPex1280::~PropertiesPex1280() = default;

void PropertiesPex1280::refreshProperties(const std::set<PropertyId>& propertyIds,
                                          std::optional<PropertiesTransaction>& transaction) {
    using L = PropertyIdList;
    if (!transaction) {
        return;
    }
    // A transaction of another model is closed, not just ignored, so the caller must check the
    // optional after the call.
    if (transaction->getProperties().get() != this) {
        transaction.reset();
        return;
    }
    const auto deviceType = getCurrentDeviceType(*transaction);
    // Without an identified camera nothing is read, but the transaction stays open.
    if (!deviceType) {
        return;
    }
    transaction->refreshValue(L::STATUS);

    // The loss is judged on the word this refresh read; the words of status queries and trigger waits only
    // add their change bits to the one taken below. A word it could not read ends the connection too, before
    // anything more is read.
    const auto own = transaction->getValuesTransaction().getValue<StatusPex1280>(L::STATUS);
    // Either STATUS is out of reach, or a word was read that reports an error or a device type
    // other than the transaction's. A value that is absent, failed or empty does not satisfy the
    // second half by itself.
    if (modelconnection::isStatusOutOfReach(*transaction)
        || (own.has_value() && own->isOk() && own->hasValue()
            && (own->getValue().isErrorStatus() || own->getValue().getDeviceType() != deviceType))) {
        // Discards the collected change bits, so those of the lost link cannot drop values in a
        // later refresh.
        if (m_deviceInterfacePex1280) {
            m_deviceInterfacePex1280->clearStatusWord();
        }
        // Marked before the transaction ends, whose end would report a lost link again; released before the
        // signal, so a slot may open a connection-state transaction.
        m_connectionLostReported = true;
        transaction.reset();
        connectionLostSignal();
        return;
    }

    // A copy, because the change bits add ids for this refresh alone and the member set must not
    // grow with them.
    std::set<PropertyId> dropped = m_alwaysRefreshedPropertyIds;
    // Empty without a device interface or a collected word; then just the always-refreshed ids are
    // dropped.
    const auto word =
        m_deviceInterfacePex1280 ? m_deviceInterfacePex1280->takeStatusWord() : std::optional<unsigned int>();
    if (word) {
        const StatusPex1280 status(*word);
        if (status.nucRegistersChanged()) {
            dropped.insert({L::SHUTTER_COUNTER, L::TIME_FROM_LAST_NUC_OFFSET_UPDATE});
        }
        if (status.bolometerRegistersChanged()) {
            dropped.insert({L::CURRENT_GSK_DAC, L::CURRENT_GFID_DAC, L::CURRENT_C_INT, L::CURRENT_T_INT});
        }
    }

    const auto& adapters = getPropertyAdapters();
    for (const auto id : propertyIds) {
        const auto adapter = adapters.find(id);
        // An id without an adapter has nothing to invalidate, yet it is still touched in the last
        // loop.
        if (adapter == adapters.end()) {
            continue;
        }
        if (dropped.contains(id)) {
            transaction->invalidateValue(id);
            continue;
        }
        // A property computed from others is stale when a source is. If the NUC bit is set and a
        // requested id has SHUTTER_COUNTER as a source, that counter is dropped even though nobody
        // requested it. Only direct sources are examined.
        for (const auto source : adapter->second->getSourcePropertyIds()) {
            if (dropped.contains(source)) {
                transaction->invalidateValue(source);
            }
        }
    }
    // A separate pass, so that no id is touched while a source it shares with a later id is still
    // waiting to be dropped.
    for (const auto id : propertyIds) {
        transaction->touch(id);
    }
}

connection::MemorySpace PropertiesPex1280::getCurrentMemorySpace(const PropertiesTransaction& transaction) const {
    return MemorySpacePex1280::getDeviceSpace(getCurrentDeviceType(transaction)).toCommonMemorySpace();
}

void PropertiesPex1280::onCurrentDeviceTypeChanged() {
    const auto& deviceType = getDeviceType();
    // Falls back to 0 x 0 when the device type is cleared, so the size of the previous camera does
    // not linger.
    m_sizeInPixels = deviceType ? DevicesPex1280::getSizeInPixels(*deviceType) : Size{0, 0};
}

void PropertiesPex1280::onTransactionFinished(const TransactionSummary& summary) {
    Properties::onTransactionFinished(summary);
    // The flag is tested first: refreshProperties sets it before ending its transaction, which
    // keeps this hook from signalling the same loss.
    if (!m_connectionLostReported && isConnectionLost()) {
        reportConnectionLost();
    }
}

bool PropertiesPex1280::isConnectionLost() const {
    // With no link installed nothing can be lost, whatever the protocol's flag says.
    if (!m_dataLink) {
        return false;
    }
    const bool engineLost =
        m_deviceInterfacePex1280 && m_deviceInterfacePex1280->getProtocolInterface()->isConnectionLost();
    return engineLost || m_dataLink->isConnectionLost();
}

void PropertiesPex1280::reportConnectionLost() {
    // Set before the signal, so a slot that finishes a transaction of its own does not trigger a
    // second report.
    m_connectionLostReported = true;
    connectionLostSignal();
}

const std::map<PropertyId, Version>& PropertiesPex1280::getVersionedPropertyIds() const {
    using L = PropertyIdList;
    static const std::map<PropertyId, Version> versioned{
        {L::GAMMA_CORRECTION_CURRENT, Version(0, 1, 0)},
        {L::MAX_AMPLIFICATION_CURRENT, Version(0, 1, 0)},
        {L::PLATEAU_SMOOTHING_CURRENT, Version(0, 1, 0)},
        {L::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT, Version(0, 2, 0)},
        {L::SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT, Version(0, 2, 0)},
        {L::SMART_MEDIAN_THRESHOLD_CURRENT, Version(0, 2, 0)},
        {L::AVAILABLE_PRESET_INDEXES, Version(0, 2, 0)},
        {L::CURRENT_PRESET_INDEX, Version(0, 2, 0)},
        {L::SELECTED_PRESET_INDEX_CURRENT, Version(0, 2, 0)},
        {L::GROUP_DIRTY_FLAGS, Version(0, 2, 0)},
        {L::GROUP_SAVE_TRIGGER, Version(0, 2, 0)},
    };
    return versioned;
}

bool PropertiesPex1280::isPropertyVersioned(PropertyId propertyId) const {
    // The first family has some of these ids without a version; the registry's flag would hide them there.
    return propertyId.isVersioned() || getVersionedPropertyIds().contains(propertyId);
}

ValueResult<std::uint32_t> PropertiesPex1280::readRegister(connection::IDeviceInterface* device,
                                                           const connection::AddressRange& range) {
    // The local word is the one-element target of the read; after a failure the error is returned
    // and the zero never reaches the caller.
    std::uint32_t word = 0;
    const auto read = device->readTypedData<std::uint32_t>(std::span<std::uint32_t>(&word, 1), range.first,
                                                           ProgressTask());
    if (!read.isOk()) {
        return ValueResult<std::uint32_t>::createFromError(read);
    }
    return word;
}

// Replaces the whole 32-bit word. A caller that owns just some of its bits has to read and merge
// the others first.
VoidResult PropertiesPex1280::writeRegister(connection::IDeviceInterface* device, const connection::AddressRange& range,
                                            std::uint32_t value) {
    const std::uint32_t words[] = {value};
    return device->writeTypedData<std::uint32_t>(std::span<const std::uint32_t>(words), range.first, ProgressTask());
}

const Size& PropertiesPex1280::getSizeInPixels(const PropertiesTransaction&) const {
    // Refers to the member itself, so a kept reference changes with the next device type.
    return m_sizeInPixels;
}

const std::vector<std::map<PresetAttribute, PropertyId>>& PropertiesPex1280::getPresetAttributeIds(
    const PropertiesTransaction&) const {
    return m_presetAttributeIds;
}

std::map<PropertyId, connection::AddressRanges> PropertiesPex1280::getPropertySourceAddressRanges(
    const PropertiesTransaction&) const {
    const auto& adapters = getPropertyAdapters();
    std::map<PropertyId, connection::AddressRanges> result;
    for (const auto& [id, adapter] : adapters) {
        auto ranges = adapter->getAddressRanges();
        for (const auto source : adapter->getSourcePropertyIds()) {
            // Joins direct sources only, not the sources of sources. The at() call requires each
            // source to be registered and throws otherwise.
            ranges = connection::AddressRanges(ranges, adapters.at(source)->getAddressRanges());
        }
        result.emplace(id, std::move(ranges));
    }
    return result;
}

} // namespace core
