#pragma once

#include "connection/connectionrecords.h"
#include "connection/datalinkuart.h"
#include "properties/device.h"
#include "properties/result.h"
#include "support/camerasimulator.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace testsupport {

// The simulator's slave as the platform would list it.
core::connection::SerialPortInfo simulatorPort(const CameraSimulator& simulator);

// The serial link opened on the simulator's slave; a failure fails the test and gives null.
std::shared_ptr<core::connection::DataLinkUart>
openSimulatorLink(const CameraSimulator& simulator, core::Baudrate::Item baudrate = core::Baudrate::Item::B_921600);

// Bytes as the simulator's transcript writes them: "A1 80 0C".
std::string simulatorHex(std::span<const std::uint8_t> bytes);

// The bytes of a text the simulator writes in hex, blanks allowed.
std::vector<std::uint8_t> fromSimulatorHex(const std::string& text);

// The hex texts of the simulator's transcript entries of one kind ("request", "sent", ...), in order.
std::vector<std::string> transcriptOf(CameraSimulator& simulator, const std::string& kind);

// The code of a result's device info (INFO_NO_CONNECTION, ...); empty without one.
std::optional<std::uint32_t> kindOf(const core::Result& result);

// Whether a call failed on a port its watchdog had closed: a transfer that outlasts twice its time-out (at least
// 500 ms), as one does when this process is held off the CPU that long while the camera says nothing, closes the
// port for good, and each later transfer of the link fails "uart !opened", a lost link. Only a call that leaves
// requests unanswered can meet it.
bool failedOnAClosedPort(const core::Result& result);

// Whether a serial link that the test has not closed has its port closed: its watchdog closed it, as it does when a
// transfer outlasts twice its time-out (at least 500 ms), which one does when this process is held off the CPU that
// long while it waits for an answer or for the line to fall quiet. False for no link or another kind of link.
bool closedByItsWatchdog(const std::shared_ptr<core::connection::IDataLinkInterface>& link);

} // namespace testsupport
