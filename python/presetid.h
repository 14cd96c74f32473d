#pragma once

namespace pybind11 {
class module_;
}

namespace python {

// The enumerations Lens, LensVariant, PresetVersion and Range, then the class PresetId over
// core::PresetId.
void registerPresetIdTypes(const pybind11::module_& module);

} // namespace python
