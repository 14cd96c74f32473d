// The preset index registers and the lens ranges over them.

#include "devices/propertieskor640.h"

#include "devices/propertieskor640instances.h"
#include "devices/korfamilypresets_impl.h"

namespace core {

namespace {

using Presets = KorFamilyPresets<PropertiesKor640>;

} // namespace

std::shared_ptr<PropertyValue<PresetId>> PropertiesKor640::createPresetIdValueAdapter(PropertyId id) {
    return Presets::createPresetIdValueAdapter(id);
}

void PropertiesKor640::addPresetsAdapters() { Presets::addPresetsAdapters(*this); }

void PropertiesKor640::onPresetAdaptersChanged(const std::vector<std::shared_ptr<PropertyAdapterValue<PresetId>>>& ids) {
    Presets::onPresetAdaptersChanged(*this, ids);
}

} // namespace core
