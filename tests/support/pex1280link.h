#pragma once

#include "connection/datalinkinterface.h"
#include "devices/propertiespex1280.h"
#include "properties/device.h"

#include <memory>
#include <optional>

namespace testsupport {

// The stand-in for a connect of installModelLink, on the second family's model.
void installPex1280Link(core::PropertiesPex1280& model,
                        const std::shared_ptr<core::connection::IDataLinkInterface>& link,
                        const std::optional<core::DeviceType>& deviceType);

// A model without plug-in in direct mode.
std::shared_ptr<core::PropertiesPex1280> createPex1280Model();

} // namespace testsupport
