// Switching a first-family core to another preset.

#include "devices/propertieskor640.h"

#include "devices/propertieskor640instances.h"
#include "devices/korfamilypresets_impl.h"

namespace core {

// Both overloads below end here and differ in T and in the pair of property ids they pass.
// progress is moved into the family function, so it must not be used here afterwards.
template <typename T>
VoidResult PropertiesKor640::setLensRangeCurrent(PropertyId selectedId, PropertyId currentId, const T& value,
                                                 ProgressController progress) {
    return KorFamilyPresets<PropertiesKor640>::setLensRangeCurrent<T>(*this, selectedId, currentId, value,
                                                                      std::move(progress));
}

VoidResult PropertiesKor640::setLensRangeCurrent(PresetId presetId, ProgressController progress) {
    // The ids have to match T: a PresetId goes with the lens range pair, the plain index of the
    // overload below with the preset index pair.
    return setLensRangeCurrent<PresetId>(PropertyIdList::SELECTED_LENS_RANGE_CURRENT, PropertyIdList::ACTIVE_LENS_RANGE,
                                         presetId, std::move(progress));
}

VoidResult PropertiesKor640::setLensRangeCurrent(unsigned int presetIndex, ProgressController progress) {
    return setLensRangeCurrent<unsigned int>(PropertyIdList::SELECTED_PRESET_INDEX_CURRENT,
                                             PropertyIdList::CURRENT_PRESET_INDEX, presetIndex, std::move(progress));
}

// The template's body is in this unit, so other units can link to these two forms; a further T
// would need its own line.
template VoidResult PropertiesKor640::setLensRangeCurrent<PresetId>(PropertyId, PropertyId, const PresetId&,
                                                                    ProgressController);
template VoidResult PropertiesKor640::setLensRangeCurrent<unsigned int>(PropertyId, PropertyId, const unsigned int&,
                                                                        ProgressController);

} // namespace core
