#pragma once

#include "connection/datalinkinterface.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640v2.h"
#include "properties/device.h"

#include <memory>
#include <optional>

namespace testsupport {

// Stands in for the model's own connect: hands the link to the model's engine, installs the map of the
// device kind and records the kind in a connection-state transaction, which applies it at its end. Made for
// PropertiesKor640 and PropertiesKor640V2.
template <typename Model>
void installKorLink(Model& model, const std::shared_ptr<core::connection::IDataLinkInterface>& link,
                    const std::optional<core::DeviceType>& deviceType);

inline void installKor640Link(core::PropertiesKor640& model,
                              const std::shared_ptr<core::connection::IDataLinkInterface>& link,
                              const std::optional<core::DeviceType>& deviceType) {
    installKorLink(model, link, deviceType);
}

// Models without plug-ins in direct mode.
std::shared_ptr<core::PropertiesKor640> createKor640Model();
std::shared_ptr<core::PropertiesKor640V2> createKor640V2Model();

} // namespace testsupport
