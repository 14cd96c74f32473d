#include "python/coremanager.h"

#include "devices/devicekorcommonproperties.h"
#include "python/presetid.h"
#include "python/propertytypes_impl.h"

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace python {

void CoreManager::registerPropertyReturnTypes(const pybind11::module_& module) {
    registerBasicTypeAddToMap<int>(module, "int");
    registerBasicTypeAddToMap<short>(module, "int16_t");
    registerBasicTypeAddToMap<unsigned int>(module, "unsigned");
    registerBasicTypeAddToMap<bool>(module, "bool");
    registerBasicTypeAddToMap<double>(module, "double");
    registerBasicTypeAddToMap<float>(module, "float");
    registerBasicTypeAddToMap<std::string>(module, "str");
    registerBasicTypeAddToMap<std::pair<short, short>>(module, "pairOfInts");
    registerBasicTypeAddToMap<std::pair<float, float>>(module, "pairOfInts");
    registerBasicTypeAddToMap<std::filesystem::path>(module, "path");
    registerBasicTypeAddToMap<std::vector<float>>(module, "listOfFloat");
    registerBasicTypeAddToMap<core::PresetId>(module, "PresetId");
    registerBasicTypeAddToMap<std::vector<core::PresetId>>(module, "List_PresetId");
    registerConvertedValueTypes(module);

    // The fields of a preset identity and its class have no registry entry.
    registerPresetIdTypes(module);
}

} // namespace python
