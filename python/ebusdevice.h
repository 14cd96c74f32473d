#pragma once

#include "connection/connectionrecords.h"

#include <optional>
#include <string>

namespace pybind11 {
class module_;
}

namespace python {

// A GigE Vision device as the Ebus plug-in listed it; Python's "gigeDevice".
class EbusDevice {
public:
    EbusDevice() = default;
    explicit EbusDevice(const core::connection::EbusDevice& device) : m_device(device) {}

    // "Unknown", "USB", "Network", or empty for any other number.
    std::string getType() const;
    const std::optional<std::string>& getMac() const { return m_device.mac; }
    const std::optional<std::string>& getGateway() const { return m_device.gateway; }
    const std::optional<std::string>& getSubnet() const { return m_device.subnet; }
    const std::optional<std::string>& getIp() const { return m_device.ip; }
    const std::string& getSerialNumber() const { return m_device.serialNumber; }
    const std::string& getConnectionID() const { return m_device.connectionID; }
    const core::connection::EbusDevice& getEbusDevice() const { return m_device; }

    static void registerWrapper(const pybind11::module_& module);

private:
    core::connection::EbusDevice m_device;
};

} // namespace python
