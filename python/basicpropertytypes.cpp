/*
 * Adds registry rows for the value types that Python receives without a converter written here:
 * numbers, text, pairs, paths, lists and preset identifiers. The pybind11 stl headers included
 * above supply the casts for vectors and file system paths.
 */
#include "python/coremanager.h"

#include "devices/devicekorcommonproperties.h"
#include "python/propertytypes_impl.h"

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace python {

// Each row belongs to a C++ type, so int and short are registered separately. The string is the
// type name that property descriptions and cast errors show.
void CoreManager::registerBasicValueTypes(const pybind11::module_& module) {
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
}

void CoreManager::registerPresetIdValueTypes(const pybind11::module_& module) {
    registerBasicTypeAddToMap<core::PresetId>(module, "PresetId");
    registerBasicTypeAddToMap<std::vector<core::PresetId>>(module, "List_PresetId");
}

} // namespace python
