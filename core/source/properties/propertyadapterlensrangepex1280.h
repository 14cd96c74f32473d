#pragma once

// The lens ranges of the second camera-core family: as the first family's, but only the slots that the camera
// lists as available count, in list order.

#include "properties/propertyadapterlensrange.h"

#include <boost/signals2/connection.hpp>

#include <memory>
#include <vector>

namespace core {

// The preset id of the slot that an index register names; the selected and the active lens range alike, the
// status function alone deciding whether it is written.
class PropertyAdapterLensRangePex1280 final : public PropertyAdapterValueDerived<PresetId>,
                                              public IPropertyAdapterPresetIds {
public:
    using Transaction = PropertyValues::Transaction;

    PropertyAdapterLensRangePex1280(
        PropertyId propertyId, const StatusFunction& statusFunction, const std::shared_ptr<PropertyValues>& values,
        const std::shared_ptr<PropertyAdapterValue<unsigned int>>& presetIndexAdapter,
        const std::shared_ptr<PropertyAdapterValue<std::vector<unsigned int>>>& availablePresetIndexesAdapter);

    // The index write's.
    VoidResult getLastWriteResult() const override;
    // Writes the index of the first listed slot that holds the preset id.
    VoidResult setValue(const PresetId& presetId, const Transaction& transaction) override;
    RankedValidationResult validateValueForWrite(const PresetId& presetId,
                                                 const Transaction& transaction) const override;
    // An index that is not listed gives the preset id of nothing defined; touches nothing.
    OptionalResult<PresetId> getValueFromSourceProperties(const std::vector<PropertyId>& sourceIds,
                                                          const Transaction& transaction) const override;
    void setPresetIdAdapters(const PresetIdAdapters& presetIdAdapters) override;

    // The first listed slot, loaded now where needed, that holds the preset id. Not loaded, or an error, when the
    // list or a slot before the match is; "Invalid lens range combination!" when no listed slot holds it.
    OptionalResult<unsigned int> getPresetIndex(const PresetId& presetId, const Transaction& transaction) const;

private:
    std::shared_ptr<PropertyAdapterValue<unsigned int>> m_presetIndexAdapter;
    std::shared_ptr<PropertyAdapterValue<std::vector<unsigned int>>> m_availablePresetIndexesAdapter;
    PresetIdAdapters m_presetIdAdapters;
    boost::signals2::scoped_connection m_writeFinishedRelay;
};

// Every defined preset id of the listed slots, in list order, duplicates kept.
class PropertyAdapterAllValidLensRangesPex1280 final : public PropertyAdapterValueDerived<std::vector<PresetId>>,
                                                       public IPropertyAdapterPresetIds {
public:
    using Transaction = PropertyValues::Transaction;

    PropertyAdapterAllValidLensRangesPex1280(
        PropertyId propertyId, const StatusFunction& statusFunction, const std::shared_ptr<PropertyValues>& values,
        const std::shared_ptr<PropertyAdapterValue<std::vector<unsigned int>>>& availablePresetIndexesAdapter);

    OptionalResult<std::vector<PresetId>> getValueFromSourceProperties(const std::vector<PropertyId>& sourceIds,
                                                                       const Transaction& transaction) const override;
    void setPresetIdAdapters(const PresetIdAdapters& presetIdAdapters) override;

private:
    PropertyId m_availablePresetIndexesPropertyId;
    PresetIdAdapters m_presetIdAdapters;
};

} // namespace core
