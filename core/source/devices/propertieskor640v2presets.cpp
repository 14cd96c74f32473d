// The second revision's presets: the family's index registers, lens ranges, preset switch, correction blocks and
// flash preset table on this model.

#include "devices/propertieskor640v2.h"

#include "devices/propertieskor640v2instances.h"
#include "devices/korfamilypresets_impl.h"

namespace core {

namespace {

using Presets = KorFamilyPresets<PropertiesKor640V2>;

} // namespace

// Passes the object to the family template, which does the work on this model's own adapters.
void PropertiesKor640V2::addPresetsAdapters() { Presets::addPresetsAdapters(*this); }

void PropertiesKor640V2::onPresetAdaptersChanged(
    const std::vector<std::shared_ptr<PropertyAdapterValue<PresetId>>>& ids) {
    Presets::onPresetAdaptersChanged(*this, ids);
}

// Common body of the two public overloads: T is the type of the value that selects the range, and
// the two ids name the property for the selection and the one for the current state.
template <typename T>
VoidResult PropertiesKor640V2::setLensRangeCurrent(PropertyId selectedId, PropertyId currentId, const T& value,
                                                   ProgressController progress) {
    return Presets::setLensRangeCurrent<T>(*this, selectedId, currentId, value, std::move(progress));
}

// Selects by preset id, so it pairs the selected lens range with the active lens range. The ids
// must stay a matching pair whose value type is PresetId.
VoidResult PropertiesKor640V2::setLensRangeCurrent(PresetId presetId, ProgressController progress) {
    return setLensRangeCurrent<PresetId>(PropertyIdList::SELECTED_LENS_RANGE_CURRENT, PropertyIdList::ACTIVE_LENS_RANGE,
                                         presetId, std::move(progress));
}

// Selects by index, so it uses the index pair of properties with unsigned int. Mixing an id from
// the other overload into this call would pair properties of different types.
VoidResult PropertiesKor640V2::setLensRangeCurrent(unsigned int presetIndex, ProgressController progress) {
    return setLensRangeCurrent<unsigned int>(PropertyIdList::SELECTED_PRESET_INDEX_CURRENT,
                                             PropertyIdList::CURRENT_PRESET_INDEX, presetIndex, std::move(progress));
}

// The template body is visible in this source file alone, so each T that other files may need has
// to be instantiated here; another T would compile there but fail to link.
template VoidResult PropertiesKor640V2::setLensRangeCurrent<PresetId>(PropertyId, PropertyId, const PresetId&,
                                                                      ProgressController);
template VoidResult PropertiesKor640V2::setLensRangeCurrent<unsigned int>(PropertyId, PropertyId,
                                                                          const unsigned int&, ProgressController);

// R is the raw element type of the matrix. The two functions convert between R and float in
// opposite directions, and both return a ValueResult, so a conversion can report failure for a
// single element.
template <typename R>
VoidResult PropertiesKor640V2::addNucMatrixAdapter(PropertyId id, std::uint32_t address, const std::string& name,
                                                   const std::function<ValueResult<float>(R)>& fromRaw,
                                                   const std::function<ValueResult<R>(float)>& toRaw,
                                                   bool skipAddressCheck) {
    return Presets::addNucMatrixAdapter<R>(*this, id, address, name, fromRaw, toRaw, skipAddressCheck);
}

// Has the same parameters as addNucMatrixAdapter but leads to the family's separate SNUC routine.
template <typename R>
VoidResult PropertiesKor640V2::addSnucMatrixAdapter(PropertyId id, std::uint32_t address, const std::string& name,
                                                    const std::function<ValueResult<float>(R)>& fromRaw,
                                                    const std::function<ValueResult<R>(float)>& toRaw,
                                                    bool skipAddressCheck) {
    return Presets::addSnucMatrixAdapter<R>(*this, id, address, name, fromRaw, toRaw, skipAddressCheck);
}

// The NUC matrices are instantiated for unsigned short and short, the SNUC matrix for short only.
// A further raw type needs its own line here.
template VoidResult PropertiesKor640V2::addNucMatrixAdapter<unsigned short>(
    PropertyId, std::uint32_t, const std::string&, const std::function<ValueResult<float>(unsigned short)>&,
    const std::function<ValueResult<unsigned short>(float)>&, bool);
template VoidResult PropertiesKor640V2::addNucMatrixAdapter<short>(PropertyId, std::uint32_t, const std::string&,
                                                                   const std::function<ValueResult<float>(short)>&,
                                                                   const std::function<ValueResult<short>(float)>&,
                                                                   bool);
template VoidResult PropertiesKor640V2::addSnucMatrixAdapter<short>(PropertyId, std::uint32_t, const std::string&,
                                                                    const std::function<ValueResult<float>(short)>&,
                                                                    const std::function<ValueResult<short>(float)>&,
                                                                    bool);

// Takes no conversion functions and no switch for the address check, unlike the matrix adapters
// above.
VoidResult PropertiesKor640V2::addSnucTableAdapter(PropertyId id, std::uint32_t address, const std::string& name) {
    return Presets::addSnucTableAdapter(*this, id, address, name);
}

// Needs the object because the check is made for this model's adapters; it is const and reports a
// refusal through the result.
VoidResult PropertiesKor640V2::checkPresetAdapterAddressRange(const connection::AddressRange& range,
                                                              PropertyId id) const {
    return Presets::checkPresetAdapterAddressRange(*this, range, id);
}

// Receives the value alone, so the verdict does not depend on the state of a device object.
VoidResult PropertiesKor640V2::validatePresetTimestamp(const boost::posix_time::ptime& value) {
    return Presets::validatePresetTimestamp(value);
}

// Counterpart of encodePresetId: one 32-bit word stands for one preset id. Both directions return
// a ValueResult, so callers must check for failure before they use the value.
ValueResult<PresetId> PropertiesKor640V2::decodePresetId(std::uint32_t word) { return Presets::decodePresetId(word); }

ValueResult<std::uint32_t> PropertiesKor640V2::encodePresetId(const PresetId& id) {
    return Presets::encodePresetId(id);
}

// Counterpart of addDynamicPresetAdapters, but needs no device.
void PropertiesKor640V2::removeDynamicPresetAdapters() { Presets::removeDynamicPresetAdapters(*this); }

// The device pointer is passed on as it is, without a null check at this level.
void PropertiesKor640V2::addDynamicPresetAdapters(DeviceInterfaceKor640V2* device) {
    Presets::addDynamicPresetAdapters(*this, device);
}

} // namespace core

// Instantiates the ordinary members of the family template for this model. Member templates are
// not covered by such a line, and it must stand where the definitions from the _impl header are
// visible.
template struct core::KorFamilyPresets<core::PropertiesKor640V2>;
