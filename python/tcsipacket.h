#pragma once

#include "connection/tcsipacket.h"

#include <cstdint>
#include <vector>

namespace pybind11 {
class module_;
}

namespace python {

// Python's "TCSIPacket" with the enumeration "TCSI_STATUS"; not registered at import.
class TCSIPacket {
public:
    explicit TCSIPacket(const std::vector<std::uint8_t>& data) : m_packet(data) {}
    explicit TCSIPacket(const core::connection::TCSIPacket& packet) : m_packet(packet) {}

    const core::connection::TCSIPacket& getPacket() const { return m_packet; }
    // Bytes 7 up to the checksum; throws std::invalid_argument for a frame shorter than 8 bytes.
    std::vector<std::uint8_t> getPayloadData() const;

    static void registerWrapper(const pybind11::module_& module);

private:
    core::connection::TCSIPacket m_packet;
};

} // namespace python
