#include "python/deadpixels.h"

#include "properties/utils.h"
#include "python/bindinghelpers.h"
#include "python/registration.h"
#include "python/resultexit.h"

#include <pybind11/stl.h>

#include <cstdint>
#include <stdexcept>

namespace py = pybind11;

namespace python {

// ---- DeadPixel

DeadPixel::DeadPixel(unsigned x, unsigned y) : DeadPixel(PixelCoordinates(x, y)) {}

DeadPixel::DeadPixel(const PixelCoordinates& coordinates) : m_deadPixel(coordinates.getPixelCoordinates()) {}

DeadPixel::DeadPixel(const core::DeadPixel& deadPixel) : m_deadPixel(deadPixel) {}

PixelCoordinates DeadPixel::getPixelCoordinates() const {
    return PixelCoordinates(m_deadPixel.getCoordinates());
}

std::vector<PixelCoordinates> DeadPixel::getReplacements() const {
    std::vector<PixelCoordinates> replacements;
    for (const auto& replacement : m_deadPixel.getReplacements()) {
        replacements.emplace_back(replacement);
    }
    return replacements;
}

bool DeadPixel::addReplacement(const PixelCoordinates& coordinates) {
    return m_deadPixel.addReplacement(coordinates.getPixelCoordinates());
}

bool DeadPixel::removeReplacement(const PixelCoordinates& coordinates) {
    return m_deadPixel.removeReplacement(coordinates.getPixelCoordinates());
}

void DeadPixel::clearReplacements() {
    m_deadPixel.clearReplacements();
}

std::string DeadPixel::toString() const {
    std::vector<std::string> replacements;
    for (const auto& replacement : getReplacements()) {
        replacements.push_back(replacement.toString());
    }
    return utils::format("{}x({})", getPixelCoordinates().toString(), utils::joinStringVector(replacements, ", "));
}

void DeadPixel::registerWrapper(const py::module_& module) {
    genericRegisterType<DeadPixel>(module, "DeadPixel", [&module]() {
        py::class_<DeadPixel>(module, "DeadPixel")
            .def(py::init<unsigned, unsigned>(), py::arg("x"), py::arg("y"))
            .def(py::init<const PixelCoordinates&>(), py::arg("coordinates"))
            .def("getCoordinates", &DeadPixel::getPixelCoordinates)
            .def("getReplacements", &DeadPixel::getReplacements)
            .def("removeReplacement", &DeadPixel::removeReplacement, py::arg("replacementCoordinates"))
            .def("addReplacement", &DeadPixel::addReplacement, py::arg("replacementCoordinates"))
            .def("clearReplacements", &DeadPixel::clearReplacements)
            .def("__repr__", [](const DeadPixel& self) { return utils::format("<DeadPixel {}>", self.toString()); })
            .def("__str__", &DeadPixel::toString)
            .def(py::pickle(
                [](const DeadPixel& self) { return py::make_tuple(self.getPixelCoordinates(), self.getReplacements()); },
                [](const py::tuple& state) {
                    binding::requireStateSize(state, 2);
                    DeadPixel deadPixel(state[0].cast<PixelCoordinates>());
                    for (const auto& replacement : state[1].cast<std::vector<PixelCoordinates>>()) {
                        deadPixel.addReplacement(replacement);
                    }
                    return deadPixel;
                }));
    });
}

// ---- DeadPixels

namespace {

const core::Size DEFAULT_RESOLUTION = core::DeadPixels().getResolutionInPixels();

DeadPixels restoreDeadPixels(const core::Size& resolution, const std::vector<DeadPixel>& list) {
    DeadPixels deadPixels{core::DeadPixels(resolution)};
    for (const auto& deadPixel : list) {
        deadPixels.insertDeadPixel(deadPixel);
    }
    return deadPixels;
}

// "Invalid state!" for a resolution no sensor has: no pixel, or more pixels than the camera's replacement records
// number with their 24-bit pixel numbers (row x width + column + 1).
constexpr std::int64_t MAX_SENSOR_PIXELS = (std::int64_t{1} << 24) - 1;

// A side that is no integer fails as its cast does; an integer beyond 64 bits is no side of a sensor either.
std::int64_t sensorSide(const py::handle& side) {
    try {
        return side.cast<std::int64_t>();
    } catch (const py::cast_error&) {
        // Only an integer of more bits than the cast takes has an index here.
        if (py::reinterpret_steal<py::object>(PyNumber_Index(side.ptr()))) {
            throw std::runtime_error("Invalid state!");
        }
        PyErr_Clear();
        throw;
    }
}

core::Size sensorResolution(const py::handle& width, const py::handle& height) {
    const auto columns = sensorSide(width);
    const auto rows = sensorSide(height);
    if (columns < 1 || rows < 1 || columns > MAX_SENSOR_PIXELS / rows) {
        throw std::runtime_error("Invalid state!");
    }
    return {static_cast<std::int32_t>(columns), static_cast<std::int32_t>(rows)};
}

std::vector<DeadPixel> deadPixelList(const py::handle& state) {
    try {
        return state.cast<std::vector<DeadPixel>>();
    } catch (const py::cast_error&) {
        throw py::type_error("A dead-pixel state holds a list of DeadPixel values");
    }
}

} // namespace

DeadPixels::DeadPixels(core::DeadPixels deadPixels) : m_deadPixels(std::move(deadPixels)) {}

std::vector<DeadPixel> DeadPixels::getDeadPixelsList() const {
    std::vector<DeadPixel> list;
    for (const auto& deadPixel : m_deadPixels.createDeadPixelsList()) {
        list.emplace_back(deadPixel);
    }
    return list;
}

bool DeadPixels::eraseDeadPixel(const PixelCoordinates& coordinates) {
    return m_deadPixels.erasePixel(coordinates.getPixelCoordinates());
}

void DeadPixels::insertDeadPixel(const DeadPixel& deadPixel) {
    verifyVoidResult(m_deadPixels.insertPixel(deadPixel.getDeadPixel()));
}

void DeadPixels::recomputeReplacements() {
    m_deadPixels.recomputeReplacements();
}

std::string DeadPixels::toString() const {
    return utils::format("<DeadPixels: {}x>", static_cast<std::uint64_t>(m_deadPixels.getSize()));
}

void DeadPixels::registerWrapper(const py::module_& module) {
    DeadPixel::registerWrapper(module);
    genericRegisterType<DeadPixels>(module, "DeadPixels", [&module]() {
        py::class_<DeadPixels>(module, "DeadPixels")
            .def(py::init<>())
            .def("getDeadPixelsList", &DeadPixels::getDeadPixelsList)
            .def("eraseDeadPixel", &DeadPixels::eraseDeadPixel, py::arg("deadPixelCoordinates"))
            .def("insertDeadPixel", &DeadPixels::insertDeadPixel, py::arg("deadPixel"))
            .def("recomputeReplacements", &DeadPixels::recomputeReplacements)
            .def("__repr__", &DeadPixels::toString)
            .def("__str__", &DeadPixels::toString)
            .def(py::pickle(
                // A 640 x 480 map keeps the plain list; any other resolution travels beside it.
                [](const DeadPixels& self) -> py::object {
                    py::object list = py::cast(self.getDeadPixelsList());
                    const auto& resolution = self.getDeadPixels().getResolutionInPixels();
                    if (resolution == DEFAULT_RESOLUTION) {
                        return list;
                    }
                    return py::make_tuple(list, resolution.width, resolution.height);
                },
                [](const py::object& state) {
                    if (py::isinstance<py::list>(state)) {
                        return restoreDeadPixels(DEFAULT_RESOLUTION, deadPixelList(state));
                    }
                    if (!py::isinstance<py::tuple>(state)) {
                        throw py::type_error("A dead-pixel state is a list of DeadPixel values");
                    }
                    const auto items = state.cast<py::tuple>();
                    binding::requireStateSize(items, 3);
                    const core::Size resolution = sensorResolution(items[1], items[2]);
                    return restoreDeadPixels(resolution, deadPixelList(items[0]));
                }));
    });
}

} // namespace python
