/*
 * Offers Python a colour palette that can be built, renamed, saved, loaded and pickled. Each
 * wrapper holds its own copy of the library's palette, and the library's true or false results
 * become exceptions.
 */
#include "python/palette.h"

#include "properties/utils.h"
#include "python/bindinghelpers.h"
#include "python/registration.h"

#include <pybind11/stl.h>

#include <stdexcept>

namespace py = pybind11;

namespace python {

Palette Palette::load(const std::string& path) {
    // Filled by the reader and copied into the wrapper only on success, so a failed read never
    // reaches Python.
    dizeze::Palette palette;
    if (!dizeze::Palette::readFromPltFile(path, palette)) {
        throw std::runtime_error("Read failed.");
    }
    return Palette(palette);
}

void Palette::save(const std::string& path) const {
    // The result says only whether saving worked, so the exception gives no cause.
    if (!dizeze::Palette::saveAsPltFile(path, m_palette)) {
        throw std::runtime_error("Save failed.");
    }
}

void Palette::registerWrapper(const py::module_& module) {
    genericRegisterType<Palette>(module, "Palette", [&module]() {
        py::class_<Palette>(module, "Palette")
            .def(py::init<const std::string&, const dizeze::Palette::Table&>())
            .def("getName", [](const Palette& self) { return binding::decodedText(self.getName()); })
            .def("setName", &Palette::setName, py::arg("name"))
            .def("getRgb", &Palette::getRgb)
            .def("getYCbCr", &Palette::getYCbCr)
            .def_static("load", &Palette::load, py::arg("path"))
            .def("save", &Palette::save, py::arg("path"))
            .def("__repr__",
                 [](const Palette& self) {
                     return binding::decodedText(utils::format("<Palette: {}>", self.getName()));
                 })
            .def("__str__",
                 [](const Palette& self) { return binding::decodedText(utils::format("Palette: {}", self.getName())); })
            .def(py::pickle(
                [](const Palette& self) { return py::make_tuple(binding::decodedText(self.getName()), self.getRgb()); },
                [](const py::tuple& state) {
                    // Checked before the two entries, name and RGB table, are read by index.
                    binding::requireStateSize(state, 2);
                    // The YCbCr table is not in the state, because this constructor derives it
                    // again from RGB.
                    return Palette(state[0].cast<std::string>(), state[1].cast<dizeze::Palette::Table>());
                }));
    });
}

} // namespace python
