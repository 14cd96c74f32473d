#include "support/simulatorlink.h"

#include "connection/resultdeviceinfo.h"

#include <gtest/gtest.h>

namespace testsupport {

core::connection::SerialPortInfo simulatorPort(const CameraSimulator& simulator) {
    core::connection::SerialPortInfo port;
    port.systemLocation = simulator.slavePath();
    port.portName = simulator.slavePath().substr(simulator.slavePath().rfind('/') + 1);
    return port;
}

std::shared_ptr<core::connection::DataLinkUart> openSimulatorLink(const CameraSimulator& simulator,
                                                                  core::Baudrate::Item baudrate) {
    const auto link =
        core::connection::DataLinkUart::createConnection(simulatorPort(simulator), baudrate, {640, 480}, 60);
    if (!link.isOk()) {
        ADD_FAILURE() << "opening " << simulator.slavePath() << ": " << link.getGeneralErrorMessage() << " - "
                      << link.getDetailErrorMessage();
        return nullptr;
    }
    return link.getValue();
}

std::string simulatorHex(std::span<const std::uint8_t> bytes) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (const auto byte : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0x0F];
    }
    return text;
}

std::vector<std::uint8_t> fromSimulatorHex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::string digits;
    for (const char c : text) {
        if (c == ' ') {
            continue;
        }
        digits += c;
        if (digits.size() == 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits, nullptr, 16)));
            digits.clear();
        }
    }
    return bytes;
}

std::vector<std::string> transcriptOf(CameraSimulator& simulator, const std::string& kind) {
    std::vector<std::string> entries;
    for (const auto& entry : simulator.call({{"cmd", "transcript"}})) {
        if (entry["kind"] == kind) {
            entries.push_back(entry["hex"].get<std::string>());
        }
    }
    return entries;
}

std::optional<std::uint32_t> kindOf(const core::Result& result) {
    return core::connection::getDeviceInfoCode(result.getSpecificInfo());
}

bool failedOnAClosedPort(const core::Result& result) {
    return !result.isOk() && result.getDetailErrorMessage() == "uart !opened" &&
           kindOf(result) == core::connection::INFO_NO_CONNECTION.code;
}

bool closedByItsWatchdog(const std::shared_ptr<core::connection::IDataLinkInterface>& link) {
    const auto* uart = dynamic_cast<const core::connection::DataLinkUart*>(link.get());
    return uart != nullptr && !uart->isOpened();
}

} // namespace testsupport
