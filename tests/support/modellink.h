#pragma once

#include "connection/datalinkinterface.h"
#include "connection/protocolinterfacetcsi.h"
#include "properties/device.h"
#include "properties/properties.h"

#include <memory>
#include <optional>

namespace testsupport {

// Stands in for a model's own connect: hands the link to the engine of the model's device interface, installs
// the map of the device type and records the type in a connection-state transaction, which applies it at its end.
template <typename DeviceInterface>
void installModelLink(core::Properties& model, DeviceInterface& device,
                      const std::shared_ptr<core::connection::IDataLinkInterface>& link,
                      const std::optional<core::DeviceType>& deviceType) {
    auto state = model.createConnectionStateTransactionData();
    device.getProtocolInterface()->setDataLinkInterface(link);
    device.setMemorySpace(DeviceInterface::MemorySpaceType::getDeviceSpace(deviceType));
    state->setCurrentDeviceType(deviceType);
}

} // namespace testsupport
