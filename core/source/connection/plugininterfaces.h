#pragma once

#include "connection/connectionrecords.h"
#include "connection/datalinkinterface.h"
#include "devices/size.h"
#include "properties/device.h"
#include "properties/logging.h"
#include "properties/result.h"

#include <cstdint>
#include <memory>
#include <vector>

// Implemented by optional libraries built outside the system: the slot order, the unused slot
// included, must not change.

namespace core::connection {

class IEbusPlugin {
public:
    virtual ~IEbusPlugin() = default;

    virtual std::vector<EbusDevice> findDevices() = 0;
    // Kept for the plug-ins' slot layout; never called.
    virtual void reserved() {}
    virtual core::ValueResult<std::shared_ptr<IDataLinkInterface>> connect(const EbusDevice& device,
                                                                           core::Baudrate::Item baudrate,
                                                                           std::uint32_t value, core::Size streamSize,
                                                                           unsigned frameRate) = 0;
};

class IQdjPlugin {
public:
    virtual ~IQdjPlugin() = default;

    virtual core::ValueResult<std::shared_ptr<IDataLinkInterface>> connect(const QdjDevice& device,
                                                                           core::Size streamSize,
                                                                           unsigned frameRate) = 0;
};

// The "create" entry point of each plug-in library, given the shared channel filters.
inline constexpr const char* PLUGIN_CREATE_FUNCTION = "create";
using EbusPluginCreateFunction = std::shared_ptr<IEbusPlugin>(logging::ChannelFilters* channelFilters);
using QdjPluginCreateFunction = std::shared_ptr<IQdjPlugin>(logging::ChannelFilters* channelFilters);

} // namespace core::connection
