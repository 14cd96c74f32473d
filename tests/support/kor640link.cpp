#include "support/kor640link.h"

#include "devices/memoryspacekor640.h"
#include "support/modellink.h"
#include "support/testhub.h"

namespace testsupport {

void installKor640Link(core::PropertiesKor640& model, const std::shared_ptr<core::connection::IDataLinkInterface>& link,
                       const std::optional<core::DeviceType>& deviceType) {
    installModelLink(model, *model.getDeviceInterfaceKor640(), link, deviceType);
}

std::shared_ptr<core::PropertiesKor640> createKor640Model() {
    return core::PropertiesKor640::createInstance(0, std::make_shared<SettableMainThreadIndicator>(), nullptr,
                                                  nullptr);
}

} // namespace testsupport
