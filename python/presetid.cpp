/*
 * Binds core::PresetId and its four enumerations to Python. The enumerations are registered first,
 * since the class takes and returns their items in its constructor, fields and pickled state. Both
 * text forms share one helper that turns the stored items into the identifiers of their table
 * rows, while pickling keeps the items themselves.
 */
#include "python/presetid.h"

#include "devices/devicekorcommon.h"
#include "properties/utils.h"
#include "python/bindinghelpers.h"
#include "python/registration.h"
#include "python/tablelookup.h"

#include <string_view>

namespace py = pybind11;

namespace python {

namespace {

std::string presetIdText(std::string_view pattern, const core::PresetId& id) {
    // Looked up in field order, so the first field without a row stops the text.
    const auto& lens = tableAt(core::Lens::ALL_ITEMS, id.lens).identifier;
    const auto& lensVariant = tableAt(core::LensVariant::ALL_ITEMS, id.lensVariant).identifier;
    const auto& presetVersion = tableAt(core::PresetVersion::ALL_ITEMS, id.presetVersion).identifier;
    const auto& range = tableAt(core::Range::ALL_ITEMS, id.range).identifier;
    // The identifiers fill the pattern's four {} by position, so a pattern must name the fields in
    // this order.
    return utils::format(pattern, lens, lensVariant, presetVersion, range);
}

} // namespace

void registerPresetIdTypes(const py::module_& module) {
    registerEnum<core::Lens>(module, "Lens");
    registerEnum<core::LensVariant>(module, "LensVariant");
    registerEnum<core::PresetVersion>(module, "PresetVersion");
    registerEnum<core::Range>(module, "Range");
    // The lambda holds module by reference, so it has to run before this function returns.
    genericRegisterType<core::PresetId>(module, "PresetId", [&module]() {
        py::class_<core::PresetId>(module, "PresetId")
            .def(py::init([](core::Lens::Item lens, core::LensVariant::Item lensVariant,
                             core::PresetVersion::Item presetVersion, core::Range::Item range) {
                // Filled by position: the arguments must stay in the field order of
                // core::PresetId.
                return core::PresetId{lens, lensVariant, presetVersion, range};
            }))
            .def_readwrite("lens", &core::PresetId::lens)
            .def_readwrite("lensVariant", &core::PresetId::lensVariant)
            .def_readwrite("presetVersion", &core::PresetId::presetVersion)
            .def_readwrite("range", &core::PresetId::range)
            .def("__repr__",
                 [](const core::PresetId& self) {
                     return presetIdText("<PresetId: lens {}, lensVariant {}, presetVersion {}, range {}>", self);
                 })
            .def("__str__",
                 [](const core::PresetId& self) {
                     // The same text as __repr__ without the angle brackets.
                     return presetIdText("PresetId: lens {}, lensVariant {}, presetVersion {}, range {}", self);
                 })
            .def(py::pickle(
                [](const core::PresetId& self) {
                    // The order of this tuple is the pickle format: the restoring function reads
                    // the items back by index, so a change here must be made there too and breaks
                    // pickles already stored.
                    return py::make_tuple(self.lens, self.lensVariant, self.presetVersion, self.range);
                },
                [](const py::tuple& state) {
                    // Checked before the items are read by index below.
                    binding::requireStateSize(state, 4);
                    return core::PresetId{state[0].cast<core::Lens::Item>(), state[1].cast<core::LensVariant::Item>(),
                                          state[2].cast<core::PresetVersion::Item>(),
                                          state[3].cast<core::Range::Item>()};
                }));
    });
}

} // namespace python
