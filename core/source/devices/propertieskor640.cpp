#include "devices/propertieskor640.h"

#include "connection/connectionstatus.h"
#include "connection/datalinkinterface.h"
#include "connection/datalinkuart.h"
#include "connection/protocolinterfacetcsi.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"

#include <algorithm>

namespace core {

using connection::MemorySpaceKor640;

const std::vector<PropertyId>& getDynamicPropertyAdapters() {
    static const std::vector<PropertyId> ids{PropertyIdList::USB_PLUGIN_FIRMWARE_VERSION,
                                             PropertyIdList::USB_PLUGIN_SERIAL_NUMBER};
    return ids;
}

std::shared_ptr<PropertiesKor640> PropertiesKor640::createInstance(Mode mode,
                                                                   const std::shared_ptr<IMainThreadIndicator>& indicator,
                                                                   connection::IEbusPlugin* ebusPlugin,
                                                                   connection::IQdjPlugin* qdjPlugin) {
    auto status = std::make_shared<connection::Status>();
    auto protocol = std::make_shared<connection::ProtocolInterfaceTCSI>(status);
    auto deviceInterface = std::make_shared<DeviceInterfaceKor640>(protocol, status, STATUS_WORD_RANGE);
    deviceInterface->setMemorySpace(MemorySpaceKor640::getDeviceSpace(std::nullopt));
    std::shared_ptr<PropertiesKor640> model(
        new PropertiesKor640(deviceInterface, mode, indicator, ebusPlugin, qdjPlugin));
    model->setSelfReference(model);
    model->createAdapters();
    return model;
}

PropertiesKor640::PropertiesKor640(const std::shared_ptr<DeviceInterfaceKor640>& deviceInterface, Mode mode,
                                   const std::shared_ptr<IMainThreadIndicator>& indicator,
                                   connection::IEbusPlugin* ebusPlugin, connection::IQdjPlugin* qdjPlugin)
    : Properties(deviceInterface, mode, indicator),
      m_deviceInterfaceKor640(deviceInterface),
      m_ebusPlugin(ebusPlugin),
      m_qdjPlugin(qdjPlugin) {}

PropertiesKor640::~PropertiesKor640() = default;

void PropertiesKor640::refreshProperties(const std::set<PropertyId>& propertyIds,
                                         std::optional<PropertiesTransaction>& transaction) {
    if (!transaction) {
        return;
    }
    if (transaction->getProperties().get() != this) {
        transaction.reset();
        return;
    }
    const auto deviceType = getCurrentDeviceType(*transaction);
    if (!deviceType) {
        return;
    }
    transaction->refreshValue(PropertyIdList::STATUS);

    std::set<PropertyId> refreshed = m_alwaysRefreshedPropertyIds;
    if (const auto word = m_deviceInterfaceKor640->takeStatusWord()) {
        const StatusKor640 status(*word);
        if (status.isCameraNotReady() || status.getDeviceType() != deviceType) {
            // Released before the signal, so a slot may open a connection-state transaction.
            transaction.reset();
            reportConnectionLost();
            return;
        }
        for (const auto& [group, ids] : m_updateGroupPropertyIds) {
            if (!isUpdateGroupChanged(status, group)) {
                continue;
            }
            for (const auto id : ids) {
                transaction->resetValue(id);
                refreshed.insert(id);
            }
        }
    }

    const auto& adapters = getPropertyAdapters();
    for (const auto id : propertyIds) {
        const auto adapter = adapters.find(id);
        if (adapter == adapters.end()) {
            continue;
        }
        if (refreshed.contains(id)) {
            transaction->invalidateValue(id);
            continue;
        }
        for (const auto source : adapter->second->getSourcePropertyIds()) {
            if (refreshed.contains(source)) {
                transaction->invalidateValue(source);
            }
        }
    }
    for (const auto id : propertyIds) {
        transaction->touch(id);
    }
}

connection::MemorySpace PropertiesKor640::getCurrentMemorySpace(const PropertiesTransaction& transaction) const {
    return MemorySpaceKor640::getDeviceSpace(getCurrentDeviceType(transaction)).toCommonMemorySpace();
}

void PropertiesKor640::onCurrentDeviceTypeChanged() {
    Properties::onCurrentDeviceTypeChanged();
    m_sizeInPixels = Size{0, 0};
    if (const auto& deviceType = getDeviceType()) {
        m_sizeInPixels = DevicesKor640::getSizeInPixels(*deviceType);
    }
}

void PropertiesKor640::onTransactionFinished(const TransactionSummary& summary) {
    Properties::onTransactionFinished(summary);
    if (m_connectionLostReported || !m_currentDataLink) {
        return;
    }
    if (m_deviceInterfaceKor640->getProtocolInterface()->isConnectionLost() || m_currentDataLink->isConnectionLost()) {
        reportConnectionLost();
    }
}

void PropertiesKor640::reportConnectionLost() {
    m_connectionLostReported = true;
    connectionLostSignal();
}

const std::map<PropertyId, Version>& PropertiesKor640::getVersionedPropertyIds() const {
    static const std::map<PropertyId, Version> versioned = [] {
        using L = PropertyIdList;
        const std::pair<std::vector<PropertyId>, Version> rows[] = {
            {{L::AUXILARY_TRIGGER_MODE_CURRENT, L::AUXILARY_TRIGGER_MODE_IN_FLASH, L::AUXILARY_TRIGGER_PIN_0_CURRENT,
              L::AUXILARY_TRIGGER_PIN_0_IN_FLASH, L::AUXILARY_TRIGGER_PIN_1_CURRENT, L::AUXILARY_TRIGGER_PIN_1_IN_FLASH,
              L::AUXILARY_TRIGGER_PIN_2_CURRENT, L::AUXILARY_TRIGGER_PIN_2_IN_FLASH},
             Version(2, 1, 28)},
            {{L::VIDEO_STANDARD_HDMI_CURRENT, L::VIDEO_STANDARD_HDMI_IN_FLASH, L::VIDEO_STANDARD_CVBS_CURRENT,
              L::VIDEO_STANDARD_CVBS_IN_FLASH},
             Version(3, 0, 7)},
            {{L::DIGITAL_ZOOM_SCALE_CURRENT, L::DIGITAL_ZOOM_SCALE_IN_FLASH, L::DIGITAL_ZOOM_CENTER_X_CURRENT,
              L::DIGITAL_ZOOM_CENTER_X_IN_FLASH, L::DIGITAL_ZOOM_CENTER_Y_CURRENT, L::DIGITAL_ZOOM_CENTER_Y_IN_FLASH},
             Version(3, 1, 13)},
            {{L::GAMMA_CORRECTION_CURRENT, L::GAMMA_CORRECTION_IN_FLASH, L::MAX_AMPLIFICATION_CURRENT,
              L::MAX_AMPLIFICATION_IN_FLASH, L::PLATEAU_SMOOTHING_CURRENT, L::PLATEAU_SMOOTHING_IN_FLASH},
             Version(2, 1, 24)},
        };
        std::map<PropertyId, Version> map;
        for (const auto& [ids, version] : rows) {
            for (const auto id : ids) {
                map.emplace(id, version);
            }
        }
        return map;
    }();
    return versioned;
}

const Size& PropertiesKor640::getSizeInPixels(const PropertiesTransaction&) const {
    return m_sizeInPixels;
}

std::optional<Baudrate::Item> PropertiesKor640::getCurrentBaudrate(const PropertiesTransaction&) const {
    const auto* uart = dynamic_cast<const connection::DataLinkUart*>(m_currentDataLink.get());
    if (uart == nullptr) {
        return std::nullopt;
    }
    const auto rate = uart->getBaudrate();
    return rate.isOk() ? std::optional<Baudrate::Item>(rate.getValue()) : std::nullopt;
}

std::optional<connection::SerialPortInfo> PropertiesKor640::getCurrentPortInfo(const PropertiesTransaction&) const {
    const auto* uart = dynamic_cast<const connection::DataLinkUart*>(m_currentDataLink.get());
    return uart != nullptr ? std::optional<connection::SerialPortInfo>(uart->getPortInfo()) : std::nullopt;
}

namespace {

ValueResult<std::shared_ptr<IStream>> streamSourceMissing() {
    return ValueResult<std::shared_ptr<IStream>>::createError("Stream source not available!", "", nullptr);
}

} // namespace

ValueResult<std::shared_ptr<IStream>> PropertiesKor640::getOrCreateStream(const ConnectionExclusiveTransaction&) {
    return getOrCreateStreamImpl();
}

ValueResult<std::shared_ptr<IStream>> PropertiesKor640::getOrCreateStreamImpl() {
    auto* source = dynamic_cast<IStreamSource*>(m_currentDataLink.get());
    return source != nullptr ? source->getOrCreateStream() : streamSourceMissing();
}

ValueResult<std::shared_ptr<IStream>> PropertiesKor640::getStream(const ConnectionExclusiveTransaction&) {
    auto* source = dynamic_cast<IStreamSource*>(m_currentDataLink.get());
    return source != nullptr ? source->getStream() : streamSourceMissing();
}

const std::vector<std::map<PresetAttribute, PropertyId>>& PropertiesKor640::getPresetAttributeIds(
    const PropertiesTransaction&) const {
    return m_presetAttributeIds;
}

std::map<PropertyId, connection::AddressRanges> PropertiesKor640::getPropertySourceAddressRanges(
    const PropertiesTransaction&) const {
    const auto& adapters = getPropertyAdapters();
    std::map<PropertyId, connection::AddressRanges> result;
    for (const auto& [id, adapter] : adapters) {
        auto ranges = adapter->getAddressRanges();
        for (const auto source : adapter->getSourcePropertyIds()) {
            const auto found = adapters.find(source);
            if (found != adapters.end()) {
                ranges = connection::AddressRanges(ranges, found->second->getAddressRanges());
            }
        }
        result.emplace(id, std::move(ranges));
    }
    return result;
}

bool PropertiesKor640::isValidVideoFormat(Plugin::Item plugin, VideoFormat::Item videoFormat) {
    using P = Plugin::Item;
    using V = VideoFormat::Item;
    switch (plugin) {
    case P::ONVIF:
        return videoFormat == V::PRE_IGC;
    case P::HDMI:
    case P::CVBS:
        return videoFormat == V::POST_COLORING;
    case P::QDJ:
    case P::GIGE:
    case P::CMOS:
        return videoFormat == V::PRE_IGC || videoFormat == V::POST_IGC;
    case P::USB:
        return videoFormat == V::PRE_IGC || videoFormat == V::POST_COLORING;
    default:
        return false;
    }
}

bool PropertiesKor640::isUpdateGroupChanged(const StatusKor640& status, UpdateGroup group) {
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

} // namespace core
