#include "python/ebusdevice.h"

#include "properties/utils.h"
#include "python/bindinghelpers.h"
#include "python/registration.h"

#include <pybind11/stl.h>

#include <cstdint>

namespace py = pybind11;

namespace python {

namespace {

using Getter = const std::optional<std::string>& (EbusDevice::*)() const;

template <Getter getter>
py::str textOrEmpty(const EbusDevice& self) {
    return binding::decodedText((self.*getter)().value_or(std::string()));
}

} // namespace

std::string EbusDevice::getType() const {
    switch (m_device.type) {
    case core::connection::EbusDevice::Type::UNKNOWN:
        return "Unknown";
    case core::connection::EbusDevice::Type::USB:
        return "USB";
    case core::connection::EbusDevice::Type::NETWORK:
        return "Network";
    }
    return std::string();
}

void EbusDevice::registerWrapper(const py::module_& module) {
    genericRegisterType<EbusDevice>(module, "gigeDevice", [&module]() {
        py::class_<EbusDevice>(module, "gigeDevice")
            .def("getType", &EbusDevice::getType)
            .def("getMac", &textOrEmpty<&EbusDevice::getMac>)
            .def("getGateway", &textOrEmpty<&EbusDevice::getGateway>)
            .def("getSubnet", &textOrEmpty<&EbusDevice::getSubnet>)
            .def("getIp", &textOrEmpty<&EbusDevice::getIp>)
            .def("getName", [](const EbusDevice& self) { return binding::decodedText(self.getSerialNumber()); })
            .def("getSerialNumber", [](const EbusDevice& self) { return binding::decodedText(self.getSerialNumber()); })
            .def("getConnectionID", [](const EbusDevice& self) { return binding::decodedText(self.getConnectionID()); })
            .def("__repr__",
                 [](const EbusDevice& self) {
                     return binding::decodedText(utils::format("<GigeDevice Name - {}>", self.getSerialNumber()));
                 })
            .def("__str__",
                 [](const EbusDevice& self) {
                     return binding::decodedText("GigeDevice Name - " + self.getSerialNumber());
                 })
            .def(py::pickle(
                [](const EbusDevice& self) {
                    const auto& device = self.getEbusDevice();
                    return py::make_tuple(static_cast<std::uint32_t>(device.type),
                                          binding::decodedTextOrNone(device.mac),
                                          binding::decodedTextOrNone(device.gateway),
                                          binding::decodedTextOrNone(device.subnet),
                                          binding::decodedTextOrNone(device.ip),
                                          binding::decodedText(device.serialNumber),
                                          binding::decodedText(device.connectionID), device.listed);
                },
                [](const py::tuple& state) {
                    binding::requireStateSize(state, 8);
                    core::connection::EbusDevice device;
                    device.type = static_cast<core::connection::EbusDevice::Type>(state[0].cast<std::uint32_t>());
                    device.mac = state[1].cast<std::optional<std::string>>();
                    device.gateway = state[2].cast<std::optional<std::string>>();
                    device.subnet = state[3].cast<std::optional<std::string>>();
                    device.ip = state[4].cast<std::optional<std::string>>();
                    device.serialNumber = state[5].cast<std::string>();
                    device.connectionID = state[6].cast<std::string>();
                    device.listed = state[7].cast<bool>();
                    return EbusDevice(device);
                }));
    });
}

} // namespace python
