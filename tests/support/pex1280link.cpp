/*
 * Lets tests build a PropertiesPex1280 model and give it a link and device type without its own
 * connect, by passing the model and its device interface to the shared installModelLink template.
 */
#include "support/pex1280link.h"

#include "support/modellink.h"
#include "support/testhub.h"

namespace testsupport {

void installPex1280Link(core::PropertiesPex1280& model,
                        const std::shared_ptr<core::connection::IDataLinkInterface>& link,
                        const std::optional<core::DeviceType>& deviceType) {
    installModelLink(model, *model.getDeviceInterfacePex1280(), link, deviceType);
}

std::shared_ptr<core::PropertiesPex1280> createPex1280Model() {
    return core::PropertiesPex1280::createInstance(0, std::make_shared<SettableMainThreadIndicator>(), nullptr);
}

} // namespace testsupport
