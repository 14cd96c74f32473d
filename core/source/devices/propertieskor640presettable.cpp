// The flash preset table: at each connect to main firmware the camera is asked where every item of every preset
// lies, and each item becomes a PRESET_<n>_... property.

#include "devices/propertieskor640.h"

#include "devices/propertieskor640instances.h"
#include "devices/korfamilypresets_impl.h"

namespace core {

namespace {

using Presets = KorFamilyPresets<PropertiesKor640>;

} // namespace

VoidResult PropertiesKor640::validatePresetTimestamp(const boost::posix_time::ptime& value) {
    return Presets::validatePresetTimestamp(value);
}

ValueResult<PresetId> PropertiesKor640::decodePresetId(std::uint32_t word) { return Presets::decodePresetId(word); }

ValueResult<std::uint32_t> PropertiesKor640::encodePresetId(const PresetId& id) {
    return Presets::encodePresetId(id);
}

void PropertiesKor640::removeDynamicPresetAdapters() { Presets::removeDynamicPresetAdapters(*this); }

void PropertiesKor640::addDynamicPresetAdapters(DeviceInterfaceKor640* device) {
    Presets::addDynamicPresetAdapters(*this, device);
}

} // namespace core

template struct core::KorFamilyPresets<core::PropertiesKor640>;
