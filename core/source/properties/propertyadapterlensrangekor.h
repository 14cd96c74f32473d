#pragma once

// The lens ranges of the first camera-core family: the preset identities behind the preset-index registers, the
// selection of a preset by its identity, and the list of all defined identities, over every preset slot.

#include "properties/properties.h"
#include "properties/propertyadapterlensrange.h"

#include <boost/signals2/connection.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace core {

class PropertiesKor640;
class PropertiesKor640V2;

// The preset id of the slot that an index register names. P only tells the models' instances apart.
template <typename P>
class PropertyAdapterCurrentLensRangeKor : public PropertyAdapterValueDerived<PresetId>,
                                           public IPropertyAdapterPresetIds {
public:
    using Transaction = PropertyValues::Transaction;

    // The task creator is not used: a lens range creates no tasks.
    PropertyAdapterCurrentLensRangeKor(PropertyId propertyId, const StatusFunction& statusFunction,
                                       const Properties::AdapterTaskCreator& taskCreator,
                                       const std::shared_ptr<PropertyValues>& values,
                                       const std::shared_ptr<PropertyAdapterValue<unsigned int>>& presetIndexAdapter);
    ~PropertyAdapterCurrentLensRangeKor() override = default;

    // From the cached index and the cached preset id of its slot; touches nothing.
    OptionalResult<PresetId> getValueFromSourceProperties(const std::vector<PropertyId>& sourceIds,
                                                          const Transaction& transaction) const override;
    void setPresetIdAdapters(const PresetIdAdapters& presetIdAdapters) override;

    // The lowest slot whose preset id, loaded now where needed, equals the one sought. The search ends at a slot
    // that fails once the link is lost.
    std::optional<unsigned int> getPresetIndex(const PresetId& presetId, const Transaction& transaction) const;

protected:
    const PresetIdAdapters& getPresetIdAdapters() const { return m_presetIdAdapters; }

private:
    PropertyId m_presetIndexPropertyId;
    PresetIdAdapters m_presetIdAdapters;
};

// The selected lens range: also written, by writing the index of the lowest slot that holds the preset id.
template <typename P>
class PropertyAdapterSelectedLensRangeKor final : public PropertyAdapterCurrentLensRangeKor<P> {
public:
    using Transaction = PropertyValues::Transaction;

    PropertyAdapterSelectedLensRangeKor(PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
                                        const Properties::AdapterTaskCreator& taskCreator,
                                        const std::shared_ptr<PropertyValues>& values,
                                        const std::shared_ptr<PropertyAdapterValue<unsigned int>>& presetIndexAdapter);

    // The index write's.
    VoidResult getLastWriteResult() const override;
    VoidResult setValue(const PresetId& presetId, const Transaction& transaction) override;
    // A defined preset id that some slot holds, then the value's own checks. A search that a lost link ended
    // fails with the first slot error.
    RankedValidationResult validateValueForWrite(const PresetId& presetId,
                                                 const Transaction& transaction) const override;

private:
    std::shared_ptr<PropertyAdapterValue<unsigned int>> m_presetIndexAdapter;
    boost::signals2::scoped_connection m_writeFinishedRelay;
};

// Every defined preset id of the slots, in slot order, duplicates kept.
template <typename P>
class PropertyAdapterAllValidLensRangesKor final : public PropertyAdapterValueDerived<std::vector<PresetId>>,
                                                   public IPropertyAdapterPresetIds {
public:
    using Transaction = PropertyValues::Transaction;

    PropertyAdapterAllValidLensRangesKor(PropertyId propertyId, const StatusFunction& statusFunction,
                                         const Properties::AdapterTaskCreator& taskCreator,
                                         const std::shared_ptr<PropertyValues>& values);

    // Not loaded while a slot is not; the first failed slot's error.
    OptionalResult<std::vector<PresetId>> getValueFromSourceProperties(const std::vector<PropertyId>& sourceIds,
                                                                       const Transaction& transaction) const override;
    void setPresetIdAdapters(const PresetIdAdapters& presetIdAdapters) override;

private:
    PresetIdAdapters m_presetIdAdapters;
};

} // namespace core

extern template class core::PropertyAdapterCurrentLensRangeKor<core::PropertiesKor640>;
extern template class core::PropertyAdapterCurrentLensRangeKor<core::PropertiesKor640V2>;
extern template class core::PropertyAdapterSelectedLensRangeKor<core::PropertiesKor640>;
extern template class core::PropertyAdapterSelectedLensRangeKor<core::PropertiesKor640V2>;
extern template class core::PropertyAdapterAllValidLensRangesKor<core::PropertiesKor640>;
extern template class core::PropertyAdapterAllValidLensRangesKor<core::PropertiesKor640V2>;
