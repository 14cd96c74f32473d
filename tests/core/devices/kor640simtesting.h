/*
 * Turns what the camera simulator recorded into values that tests can compare directly. Each hex
 * text from the request transcript becomes bytes and then a TCSIPacket, from which a test takes
 * either a short summary of every request or the writes alone with their data. Memory contents
 * come from a separate simulator command, not from the transcript.
 */
#pragma once

#include "connection/tcsipacket.h"
#include "support/camerasimulator.h"
#include "support/simulatorlink.h"

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

namespace kor640sim {

// One request of the simulator's transcript: command, address and size (read count or payload bytes).
struct Request {
    std::uint8_t command;
    std::uint32_t address;
    std::size_t size;

    bool operator==(const Request&) const = default;
};

// The command is cast to int because a uint8_t would print as a character. The stream goes back to
// decimal after the address, so the size and later output are not in hex.
inline std::ostream& operator<<(std::ostream& out, const Request& r) {
    return out << "{" << int(r.command) << ", " << std::hex << r.address << std::dec << ", " << r.size << "}";
}

inline std::vector<Request> requestsOf(testsupport::CameraSimulator& sim) {
    using core::connection::TCSIPacket;
    std::vector<Request> parsed;
    for (const auto& hex : testsupport::transcriptOf(sim, "request")) {
        const TCSIPacket packet(testsupport::fromSimulatorHex(hex));
        const auto payload = packet.getPayloadData();
        const bool read = packet.getStatusOrCommand() == TCSIPacket::CMD_READ;
        // A read carries its byte count in the first payload byte, so that byte must be there. For
        // other commands the size is the payload's length.
        parsed.push_back({packet.getStatusOrCommand(), packet.getAddress(), read ? payload[0] : payload.size()});
    }
    return parsed;
}

// The address and bytes of every write request, in order.
inline std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> writesOf(testsupport::CameraSimulator& sim) {
    using core::connection::TCSIPacket;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> writes;
    for (const auto& hex : testsupport::transcriptOf(sim, "request")) {
        const TCSIPacket packet(testsupport::fromSimulatorHex(hex));
        // Repeated writes to one address stay separate entries.
        if (packet.getStatusOrCommand() == TCSIPacket::CMD_WRITE) {
            const auto payload = packet.getPayloadData();
            writes.emplace_back(packet.getAddress(), std::vector<std::uint8_t>(payload.begin(), payload.end()));
        }
    }
    return writes;
}

inline std::vector<std::uint8_t> storedBytes(testsupport::CameraSimulator& sim, std::uint32_t address,
                                             std::size_t size) {
    return testsupport::fromSimulatorHex(sim.call({{"cmd", "read_memory"}, {"address", address}, {"size", size}}));
}

} // namespace kor640sim
