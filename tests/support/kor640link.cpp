/*
 * Puts a ready link into a camera model without going through the model's own connect, and creates
 * the models for it. Both models share one template body, which is compiled here for exactly these
 * two types.
 */
#include "support/kor640link.h"

#include "support/testhub.h"

namespace testsupport {

template <typename Model>
void installKorLink(Model& model, const std::shared_ptr<core::connection::IDataLinkInterface>& link,
                    const std::optional<core::DeviceType>& deviceType) {
    // Lives until the function returns, so the device kind is applied after the link and the
    // memory map are in place.
    auto state = model.createConnectionStateTransactionData();
    model.installDataLinkInterface(link);
    model.getFamilyDeviceInterface()->setMemorySpace(Model::MemorySpaceKor::getDeviceSpace(deviceType));
    state->setCurrentDeviceType(deviceType);
}

// The template body is visible only in this file, so another model type needs its own
// instantiation here or it will not link.
template void installKorLink(core::PropertiesKor640&, const std::shared_ptr<core::connection::IDataLinkInterface>&,
                             const std::optional<core::DeviceType>&);
template void installKorLink(core::PropertiesKor640V2&, const std::shared_ptr<core::connection::IDataLinkInterface>&,
                             const std::optional<core::DeviceType>&);

std::shared_ptr<core::PropertiesKor640> createKor640Model() {
    return core::PropertiesKor640::createInstance(0, std::make_shared<SettableMainThreadIndicator>(), nullptr,
                                                  nullptr);
}

std::shared_ptr<core::PropertiesKor640V2> createKor640V2Model() {
    return core::PropertiesKor640V2::createInstance(0, std::make_shared<SettableMainThreadIndicator>(), nullptr,
                                                    nullptr);
}

} // namespace testsupport
