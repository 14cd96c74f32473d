// The preset index registers and the lens ranges over them.

#include "devices/propertieskor640.h"

#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"
#include "properties/propertyadapterlensrangekor.h"

namespace core {

namespace {

using MS = connection::MemorySpaceKor640;
using L = PropertyIdList;

// The display text of an item, or its number when the table has no row for it.
template <typename Item>
std::string displayTextOf(Item item, const std::map<Item, EnumValueDescription>& items) {
    const auto found = items.find(item);
    return found != items.end() ? found->second.displayText : std::to_string(static_cast<std::int64_t>(item));
}

} // namespace

std::shared_ptr<PropertyValue<PresetId>> PropertiesKor640::createPresetIdValueAdapter(PropertyId id) {
    auto value = std::make_shared<PropertyValue<PresetId>>(id, nullptr);
    value->setConvertToStringFunction([](const PresetId& presetId) {
        return utils::format("Lens {}, Range {}, LensVariant {}, version {}", detail::lensDisplayText(presetId.lens),
                             detail::rangeDisplayText(presetId.range),
                             displayTextOf(presetId.lensVariant, LensVariant::ALL_ITEMS),
                             displayTextOf(presetId.presetVersion, PresetVersion::ALL_ITEMS));
    });
    return value;
}

void PropertiesKor640::addPresetsAdapters() {
    addUnsignedDeviceValueSimpleAdapterArithmetic(L::SELECTED_PRESET_INDEX_CURRENT, MS::SELECTED_PRESET_INDEX_CURRENT,
                                                  0xFF, 1, 3, 1, 3, 0, 255);
    addUnsignedDeviceValueSimpleAdapterArithmetic(L::SELECTED_PRESET_INDEX_IN_FLASH,
                                                  MS::SELECTED_PRESET_INDEX_IN_FLASH, 0xFF, 1, 3, 1, 3, 0, 255);
    addUnsignedDeviceValueSimpleAdapterArithmetic(L::CURRENT_PRESET_INDEX, MS::CURRENT_PRESET_INDEX, 0xFF, 1, 3, 0, 0,
                                                  0, 255);
    const auto indexAdapter = [this](PropertyId id) {
        return std::dynamic_pointer_cast<PropertyAdapterValue<unsigned int>>(getPropertyAdapters().at(id));
    };
    const auto addSelected = [&](PropertyId lensRangeId, PropertyId indexId) {
        addValueAdapter(createPresetIdValueAdapter(lensRangeId),
                        std::make_shared<PropertyAdapterSelectedLensRangeKor<PropertiesKor640>>(
                            lensRangeId, createStatusFunction(1, 3, 1, 3), AdapterTaskCreator(getSelfReference()),
                            getPropertyValues(), indexAdapter(indexId)));
    };
    addSelected(L::SELECTED_LENS_RANGE_CURRENT, L::SELECTED_PRESET_INDEX_CURRENT);
    addSelected(L::SELECTED_LENS_RANGE_IN_FLASH, L::SELECTED_PRESET_INDEX_IN_FLASH);
    addValueAdapter(createPresetIdValueAdapter(L::ACTIVE_LENS_RANGE),
                    std::make_shared<PropertyAdapterCurrentLensRangeKor<PropertiesKor640>>(
                        L::ACTIVE_LENS_RANGE, createStatusFunction(1, 3, 0, 0), AdapterTaskCreator(getSelfReference()),
                        getPropertyValues(), indexAdapter(L::CURRENT_PRESET_INDEX)));
    auto all = std::make_shared<PropertyValue<std::vector<PresetId>>>(L::ALL_VALID_LENS_RANGES, nullptr);
    all->setConvertToStringFunction(
        [](const std::vector<PresetId>& ids) { return utils::format("Presets count: {}", ids.size()); });
    addValueAdapter(all, std::make_shared<PropertyAdapterAllValidLensRangesKor<PropertiesKor640>>(
                             L::ALL_VALID_LENS_RANGES, createStatusFunction(1, 3, 0, 0),
                             AdapterTaskCreator(getSelfReference()), getPropertyValues()));
}

void PropertiesKor640::onPresetAdaptersChanged(const std::vector<std::shared_ptr<PropertyAdapterValue<PresetId>>>& ids) {
    for (const auto id : {L::SELECTED_LENS_RANGE_CURRENT, L::SELECTED_LENS_RANGE_IN_FLASH, L::ACTIVE_LENS_RANGE,
                          L::ALL_VALID_LENS_RANGES}) {
        if (auto* target = dynamic_cast<IPropertyAdapterPresetIds*>(getPropertyAdapters().at(id).get())) {
            target->setPresetIdAdapters(ids);
        }
    }
}

} // namespace core
