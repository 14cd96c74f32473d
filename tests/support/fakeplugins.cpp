/*
 * Turns a plug-in connect into a serial connection to the camera simulator. Each connect appends
 * its arguments to calls before it opens the link, so failed attempts are recorded too. Both then
 * share openForwarded, which passes on an error of the serial link or wraps the opened one.
 */
#include "support/fakeplugins.h"

#include "connection/datalinkuart.h"
#include "support/simulatorlink.h"

namespace testsupport {

namespace {

core::ValueResult<std::shared_ptr<core::connection::IDataLinkInterface>> openForwarded(
    const CameraSimulator& simulator, core::Size streamSize, unsigned frameRate) {
    using R = core::ValueResult<std::shared_ptr<core::connection::IDataLinkInterface>>;
    const auto link = core::connection::DataLinkUart::createConnection(
        simulatorPort(simulator), core::Baudrate::Item::B_921600, streamSize, frameRate);
    if (!link.isOk()) {
        return R::createFromError(link);
    }
    // The wrapper does not derive from DataLinkUart, so code that checks for that type does not
    // recognise the link as serial.
    return std::shared_ptr<core::connection::IDataLinkInterface>(
        std::make_shared<ForwardingDataLink>(link.getValue()));
}

} // namespace

core::ValueResult<std::shared_ptr<core::connection::IDataLinkInterface>> FakeEbusPlugin::connect(
    const core::connection::EbusDevice& device, core::Baudrate::Item baudrate, std::uint32_t value,
    core::Size streamSize, unsigned frameRate) {
    calls.push_back({device, baudrate, value, streamSize, frameRate});
    // The requested baud rate and value are only recorded; they do not reach the link.
    return openForwarded(m_simulator, streamSize, frameRate);
}

core::ValueResult<std::shared_ptr<core::connection::IDataLinkInterface>> FakeQdjPlugin::connect(
    const core::connection::QdjDevice& device, core::Size streamSize, unsigned frameRate) {
    calls.push_back({device, streamSize, frameRate});
    return openForwarded(m_simulator, streamSize, frameRate);
}

} // namespace testsupport
