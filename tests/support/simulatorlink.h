#pragma once

#include "connection/connectionrecords.h"
#include "connection/datalinkuart.h"
#include "properties/device.h"
#include "properties/result.h"
#include "support/camerasimulator.h"

#include <cstddef>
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

// How many of the requests since the transcript was cleared the host sent once more because it took the camera's
// answer too late: held off the CPU through its deadline, it found the time for an answer that had come at once run
// out and asked again. Each is the request before it under the next packet id, which the camera had answered whole,
// undamaged and with success within the host's wait (1 s; 5 s for a file request or one in a flash burst), sent
// more than that wait after it. A fault or hang-up placed after a number of requests then meets an earlier step of
// the call by as many.
std::size_t requestsRepeatedLate(CameraSimulator& simulator);
// The same of a transcript as the simulator gives it.
std::size_t requestsRepeatedLate(const nlohmann::json& transcript);

} // namespace testsupport
