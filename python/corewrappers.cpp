#include "python/addressrange.h"
#include "python/snucmatrix.h"
#include "python/tcsipacket.h"

#include "properties/utils.h"
#include "python/bindinghelpers.h"
#include "python/registration.h"
#include "python/resultexit.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace py = pybind11;

namespace python {

// ---- SnucTable

void SnucMatrix::registerWrapper(const py::module_& module) {
    genericRegisterType<SnucMatrix>(module, "SnucTable", [&module]() {
        py::class_<SnucMatrix>(module, "SnucTable")
            .def(py::init<>())
            .def(py::init<Entries>(), py::arg("data"))
            .def_property("data", &SnucMatrix::getData, &SnucMatrix::setData)
            .def("__repr__",
                 [](const SnucMatrix& self) {
                     return utils::format("<SnucTable size: {}>", static_cast<std::uint64_t>(self.getData().size()));
                 })
            .def(py::pickle([](const SnucMatrix& self) { return py::make_tuple(self.getData()); },
                            [](const py::tuple& state) {
                                binding::requireStateSize(state, 1);
                                return SnucMatrix(state[0].cast<Entries>());
                            }));
    });
}

// ---- addressRange

void AddressRange::registerWrapper(const py::module_& module) {
    genericRegisterType<AddressRange>(module, "addressRange", [&module]() {
        py::class_<AddressRange>(module, "addressRange")
            .def_property_readonly("firstAddress", &AddressRange::getFirstAddress)
            .def_property_readonly("lastAddress", &AddressRange::getLastAddress)
            .def_property_readonly("size", &AddressRange::getSize)
            .def(py::pickle(
                [](const AddressRange& self) { return py::make_tuple(self.getFirstAddress(), self.getLastAddress()); },
                [](const py::tuple& state) {
                    binding::requireStateSize(state, 2);
                    const auto first = state[0].cast<std::uint32_t>();
                    const auto last = state[1].cast<std::uint32_t>();
                    return AddressRange(core::connection::AddressRange{first, std::max(first, last)});
                }));
    });
}

// ---- TCSIPacket

std::vector<std::uint8_t> TCSIPacket::getPayloadData() const {
    const auto& data = m_packet.getPacketData();
    if (data.size() < core::connection::TCSIPacket::MIN_PACKET_SIZE) {
        throw std::invalid_argument("Packet too short!");
    }
    return {data.begin() + core::connection::TCSIPacket::HEADER_SIZE, data.end() - 1};
}

void TCSIPacket::registerWrapper(const py::module_& module) {
    using Core = core::connection::TCSIPacket;
    using Bytes = std::vector<std::uint8_t>;
    py::enum_<Core::Status>(module, "TCSI_STATUS")
        .value("OK", Core::Status::OK)
        .value("CAMERA_NOT_READY", Core::Status::CAMERA_NOT_READY)
        .value("UNKNOWN_COMMAND", Core::Status::UNKNOWN_COMMAND)
        .value("WRONG_CHECKSUM", Core::Status::WRONG_CHECKSUM)
        .value("WRONG_ADDRESS", Core::Status::WRONG_ADDRESS)
        .value("WRONG_ARGUMENT_COUNT", Core::Status::WRONG_ARGUMENT_COUNT)
        .value("FLASH_BURST_ERROR", Core::Status::FLASH_BURST_ERROR)
        .value("OPERATION_UNAVAILABLE", Core::Status::OPERATION_UNAVAILABLE)
        .value("INCORRECT_VALUE", Core::Status::INCORRECT_VALUE)
        .value("BUS_ERROR", Core::Status::BUS_ERROR)
        .export_values();
    py::class_<TCSIPacket>(module, "TCSIPacket")
        .def(py::init<const Bytes&>())
        .def_static("createReadRequest",
                    [](std::uint8_t id, std::uint32_t address, std::uint8_t count) {
                        return TCSIPacket(Core::createReadRequest(id, address, count));
                    })
        .def_static("createWriteRequest",
                    [](std::uint8_t id, std::uint32_t address, const Bytes& data) {
                        return TCSIPacket(Core::createWriteRequest(id, address, data));
                    })
        .def_static("createFlashBurstStartRequest",
                    [](std::uint8_t id, std::uint32_t address, std::uint32_t size) {
                        return TCSIPacket(Core::createFlashBurstStartRequest(id, address, size));
                    })
        .def_static("createFlashBurstEndRequest",
                    [](std::uint8_t id, std::uint32_t address) {
                        return TCSIPacket(Core::createFlashBurstEndRequest(id, address));
                    })
        .def_static("createOkResponse",
                    [](std::uint8_t id, std::uint32_t address, const Bytes& data) {
                        return TCSIPacket(Core::createOkResponse(id, address, data));
                    })
        .def_static("createErrorResponse",
                    [](std::uint8_t id, std::uint32_t address, Core::Status status) {
                        return TCSIPacket(Core::createErrorResponse(id, address, status));
                    })
        .def("validate", [](const TCSIPacket& self) { return self.getPacket().validate().isOk(); })
        .def("validateAsResponse",
             [](const TCSIPacket& self, std::uint32_t address) {
                 return self.getPacket().validateAsResponse(address).isOk();
             })
        .def("validateAsOkResponse",
             [](const TCSIPacket& self, std::uint32_t address, std::uint8_t size) {
                 return self.getPacket().validateAsOkResponse(address, size).isOk();
             })
        .def("validateAsRequest", [](const TCSIPacket& self) { return self.getPacket().validateAsRequest().isOk(); })
        .def("getExpectedDataSize",
             [](const TCSIPacket& self) { return resultToValue(self.getPacket().getExpectedDataSize()); })
        .def("getPacketId", [](const TCSIPacket& self) { return self.getPacket().getPacketId(); })
        .def("getPayloadData", &TCSIPacket::getPayloadData)
        .def("getPacketData", [](const TCSIPacket& self) { return self.getPacket().getPacketData(); })
        .def("__str__", [](const TCSIPacket& self) { return self.getPacket().toString(); });
    guardBoundType<Core::Status>();
    guardBoundType<TCSIPacket>();
}

} // namespace python
