#include "support/kor640link.h"

#include "connection/protocolinterfacetcsi.h"
#include "devices/memoryspacekor640.h"
#include "support/testhub.h"

namespace testsupport {

void installKor640Link(core::PropertiesKor640& model, const std::shared_ptr<core::connection::IDataLinkInterface>& link,
                       const std::optional<core::DeviceType>& deviceType) {
    auto state = model.createConnectionStateTransactionData();
    model.getDeviceInterfaceKor640()->getProtocolInterface()->setDataLinkInterface(link);
    model.getDeviceInterfaceKor640()->setMemorySpace(core::connection::MemorySpaceKor640::getDeviceSpace(deviceType));
    state->setCurrentDeviceType(deviceType);
}

std::shared_ptr<core::PropertiesKor640> createKor640Model() {
    return core::PropertiesKor640::createInstance(0, std::make_shared<SettableMainThreadIndicator>(), nullptr,
                                                  nullptr);
}

} // namespace testsupport
