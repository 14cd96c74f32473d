/*
 * Opens serial links to the camera simulator, converts between bytes and the hex text of its
 * transcript, and tells tests whether a failure or an extra request came from timing. The
 * transcript is fetched with a command to the simulator, its hex is turned back into frames, and
 * requests are then paired with the bytes sent after them. The link checks look only at a result
 * or at the link's state.
 */
#include "support/simulatorlink.h"

#include "connection/resultdeviceinfo.h"
#include "connection/tcsipacket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace testsupport {

core::connection::SerialPortInfo simulatorPort(const CameraSimulator& simulator) {
    core::connection::SerialPortInfo port;
    port.systemLocation = simulator.slavePath();
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path becomes the
    // name; "/dev/pts/4" gives "4".
    port.portName = simulator.slavePath().substr(simulator.slavePath().rfind('/') + 1);
    return port;
}

std::shared_ptr<core::connection::DataLinkUart> openSimulatorLink(const CameraSimulator& simulator,
                                                                  core::Baudrate::Item baudrate) {
    const auto link =
        core::connection::DataLinkUart::createConnection(simulatorPort(simulator), baudrate, {640, 480}, 60);
    if (!link.isOk()) {
        // ADD_FAILURE marks the test failed but lets it run on, so callers must check for null
        // before using the link.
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
        // Digits pair up across blanks, and one left over at the end adds no byte: "A1 8" gives
        // only 0xA1.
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
    // The code alone would also match other lost connections; the detail text narrows it to a
    // transfer tried on a closed port.
    return !result.isOk() && result.getDetailErrorMessage() == "uart !opened" &&
           kindOf(result) == core::connection::INFO_NO_CONNECTION.code;
}

std::size_t requestsRepeatedLate(const nlohmann::json& transcript) {
    using core::connection::TCSIPacket;
    struct Sent {
        double time;
        std::vector<std::uint8_t> frame;
        double wait; // seconds
        std::optional<double> answered;
        std::vector<std::uint8_t> answer;
    };
    std::vector<Sent> requests;
    bool inBurst = false;
    bool answering = false; // whether the camera's bytes since the last request answer it
    for (const auto& entry : transcript) {
        const auto kind = entry["kind"].get<std::string>();
        const double time = entry["time"].get<double>();
        // An answer may be sent in pieces: the first sets its time and the rest are appended. The
        // flag is set only after a request is stored, so back() is valid here.
        if (kind == "sent" && answering) {
            auto& last = requests.back();
            last.answered = last.answered.value_or(time);
            const auto bytes = fromSimulatorHex(entry["hex"].get<std::string>());
            last.answer.insert(last.answer.end(), bytes.begin(), bytes.end());
        } else if (kind == "request") {
            auto frame = fromSimulatorHex(entry["hex"].get<std::string>());
            const std::uint8_t command = frame.size() > 1 ? frame[1] : 0;
            const bool burstEdge =
                command == TCSIPacket::CMD_FLASH_BURST_START || command == TCSIPacket::CMD_FLASH_BURST_END;
            const bool file = command >= TCSIPacket::CMD_FILE_OPEN && command <= TCSIPacket::CMD_FILE_FS_STAT;
            // Uses the burst state from before this request; burstEdge gives the start and end
            // commands the long wait too. The command was read out earlier because the frame is
            // moved away here.
            requests.push_back({time, std::move(frame), inBurst || burstEdge || file ? 5.0 : 1.0, {}, {}});
            inBurst = (inBurst || command == TCSIPacket::CMD_FLASH_BURST_START) &&
                      command != TCSIPacket::CMD_FLASH_BURST_END;
            answering = true;
        } else {
            // Entries of another kind end the answer, so bytes sent after them count for nothing
            // until the next request.
            answering = false;
        }
    }
    // One whole answer of success to the request, with its packet id, address, length and check sum.
    const auto answeredInTime = [](const Sent& r) {
        const auto& a = r.answer;
        // The size test comes first so that a[6], the payload length, can be read: with 4 there
        // the answer must be 12 bytes. The last byte must equal the sum of those before it modulo
        // 256, so a sum of 0x1F3 needs 0xF3.
        return r.answered && *r.answered - r.time < r.wait && a.size() >= 8 && a.size() == 8U + a[6] &&
               r.frame.size() >= 6 && a[0] == r.frame[0] && a[1] == 0 &&
               std::equal(a.begin() + 2, a.begin() + 6, r.frame.begin() + 2) &&
               (std::accumulate(a.begin(), a.end() - 1, 0U) & 0xFF) == a.back();
    };
    std::size_t late = 0;
    // Only neighbours are compared, so a request sent three times in a row can count twice.
    for (std::size_t i = 1; i < requests.size(); ++i) {
        const auto& before = requests[i - 1];
        const auto& again = requests[i];
        // The same request under the next packet id, with its check sum.
        const bool same = again.frame.size() == before.frame.size() && again.frame.size() > 2 &&
                          again.frame[0] != before.frame[0] &&
                          std::equal(again.frame.begin() + 1, again.frame.end() - 1, before.frame.begin() + 1);
        // With a wait of 1 s, a request at 10.0 answered at 10.1 and repeated at 11.2 counts;
        // repeated at 10.5 it does not.
        if (same && answeredInTime(before) && again.time - before.time > before.wait) {
            ++late;
        }
    }
    return late;
}

std::size_t requestsRepeatedLate(CameraSimulator& simulator) {
    return requestsRepeatedLate(simulator.call({{"cmd", "transcript"}}));
}

bool closedByItsWatchdog(const std::shared_ptr<core::connection::IDataLinkInterface>& link) {
    // The cast gives null both for an empty pointer and for another kind of link, so one test
    // covers both.
    const auto* uart = dynamic_cast<const core::connection::DataLinkUart*>(link.get());
    return uart != nullptr && !uart->isOpened();
}

} // namespace testsupport
