/*
 * Translates between a preset index and the preset identity stored in that slot. Reading goes from
 * the cached index to the cached identity of its slot; selecting goes the other way, searching the
 * slots for an identity and writing the number of the slot found. A third adapter gathers the
 * defined identities into a list. The slots arrive through setPresetIdAdapters after construction;
 * until then a loaded index gives the invalid preset error, a search finds nothing and the list is
 * empty.
 */
#include "properties/propertyadapterlensrangekor.h"

namespace core {

// The index adapter must not be null, since its id is read here. Only the id is kept; the value is
// later taken from the store.
template <typename P>
PropertyAdapterCurrentLensRangeKor<P>::PropertyAdapterCurrentLensRangeKor(
    PropertyId propertyId, const StatusFunction& statusFunction, const Properties::AdapterTaskCreator&,
    const std::shared_ptr<PropertyValues>& values,
    const std::shared_ptr<PropertyAdapterValue<unsigned int>>& presetIndexAdapter)
    : PropertyAdapterValueDerived<PresetId>(propertyId, statusFunction, values, {presetIndexAdapter}),
      m_presetIndexPropertyId(presetIndexAdapter->getPropertyId()) {}

template <typename P>
OptionalResult<PresetId> PropertyAdapterCurrentLensRangeKor<P>::getValueFromSourceProperties(
    const std::vector<PropertyId>&, const Transaction& transaction) const {
    const OptionalResult<unsigned int> index = transaction.getValue<unsigned int>(m_presetIndexPropertyId);
    if (!index.has_value()) {
        return {};
    }
    if (!index->isOk()) {
        return OptionalResult<PresetId>::createError(index->getGeneralErrorMessage(), index->getDetailErrorMessage(),
                                                     index->getSpecificInfo());
    }
    // The index is unsigned, so one upper bound protects the access below. With 4 slots, index 3
    // is the last one accepted, and index 4 gives "preset index: 4 presets count: 4".
    if (index->getValue() >= m_presetIdAdapters.size()) {
        const VoidResult error = detail::invalidPresetError(index->getValue(), m_presetIdAdapters.size());
        return OptionalResult<PresetId>::createError(error.getGeneralErrorMessage(), error.getDetailErrorMessage());
    }
    // The slot's state passes through as it is: not loaded, failed, or an identity that is not
    // defined.
    return transaction.getValue<PresetId>(m_presetIdAdapters[index->getValue()]->getPropertyId());
}

template <typename P>
void PropertyAdapterCurrentLensRangeKor<P>::setPresetIdAdapters(const PresetIdAdapters& presetIdAdapters) {
    replaceSourceAdapters(m_presetIdAdapters, presetIdAdapters);
}

template <typename P>
std::optional<unsigned int> PropertyAdapterCurrentLensRangeKor<P>::getPresetIndex(
    const PresetId& presetId, const Transaction& transaction) const {
    // By index, holding each slot: a slot's load runs slots of the store.
    for (std::size_t slot = 0; slot < m_presetIdAdapters.size(); ++slot) {
        const auto adapter = m_presetIdAdapters[slot];
        const OptionalResult<PresetId> result = adapter->getValue(transaction);
        // A slot that failed or has no value is skipped and the search goes on. If slots 1 and 3
        // hold the same identity, the result is 1.
        if (result.has_value() && result->isOk() && result->hasValue() && result->getValue() == presetId) {
            return static_cast<unsigned int>(slot);
        }
        // Tested after the comparison, so a match in this slot still counts. The caller gets the
        // same empty result as for an identity no slot holds, which is why validateValueForWrite
        // asks about the link afterwards.
        if (detail::endsReadAtLostLink(adapter->getPropertyId(), transaction)) {
            break;
        }
    }
    return std::nullopt;
}

// The relay refers to this adapter by reference. Its scoped connection is the last member and so
// ends first on destruction, before the index adapter is released and before the signal in the
// base class is gone.
template <typename P>
PropertyAdapterSelectedLensRangeKor<P>::PropertyAdapterSelectedLensRangeKor(
    PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
    const Properties::AdapterTaskCreator& taskCreator, const std::shared_ptr<PropertyValues>& values,
    const std::shared_ptr<PropertyAdapterValue<unsigned int>>& presetIndexAdapter)
    : PropertyAdapterCurrentLensRangeKor<P>(propertyId, statusFunction, taskCreator, values, presetIndexAdapter),
      m_presetIndexAdapter(presetIndexAdapter),
      m_writeFinishedRelay(detail::relayWriteFinished(*presetIndexAdapter, *this)) {}

template <typename P>
VoidResult PropertyAdapterSelectedLensRangeKor<P>::getLastWriteResult() const {
    return m_presetIndexAdapter->getLastWriteResult();
}

template <typename P>
VoidResult PropertyAdapterSelectedLensRangeKor<P>::setValue(const PresetId& presetId,
                                                           const Transaction& transaction) {
    // The lambda may capture by reference because it is called only before this call returns. The
    // helper also calls validateValueForWrite below, so a selection that leads to an index write
    // searches the slots twice.
    return detail::writeSelectedLensRange(*this, *m_presetIndexAdapter, presetId, transaction,
                                          [&] { return this->getPresetIndex(presetId, transaction); });
}

template <typename P>
RankedValidationResult PropertyAdapterSelectedLensRangeKor<P>::validateValueForWrite(
    const PresetId& presetId, const Transaction& transaction) const {
    // Has to precede the search: an identity that is not defined could equal that of an unused
    // slot and would then select it.
    RankedValidationResult defined = detail::checkPresetIdDefined(presetId);
    if (!defined.getResult().isOk()) {
        return defined;
    }
    if (!this->getPresetIndex(presetId, transaction)) {
        // A search that a lost link ended fails with the first slot error, not as a combination no slot holds.
        if (transaction.isConnectionLost()) {
            // Reads the stored results without loading anything, and takes the first failure in
            // slot order, which need not be the slot where the search stopped. If no slot has
            // failed, the combination error below is returned after all.
            for (const auto& slot : this->getPresetIdAdapters()) {
                const VoidResult failed = transaction.getPropertyValidationResult(slot->getPropertyId());
                if (!failed.isOk()) {
                    return RankedValidationResult::createError(failed);
                }
            }
        }
        return RankedValidationResult::createError(detail::invalidLensRangeCombinationError(presetId));
    }
    // The qualified name calls the base class check; an unqualified call would come back to this
    // override and never end.
    return PropertyAdapterValue<PresetId>::validateValueForWrite(presetId, transaction);
}

// Starts with no sources; the slots are added by setPresetIdAdapters.
template <typename P>
PropertyAdapterAllValidLensRangesKor<P>::PropertyAdapterAllValidLensRangesKor(
    PropertyId propertyId, const StatusFunction& statusFunction, const Properties::AdapterTaskCreator&,
    const std::shared_ptr<PropertyValues>& values)
    : PropertyAdapterValueDerived<std::vector<PresetId>>(propertyId, statusFunction, values, {}) {}

template <typename P>
OptionalResult<std::vector<PresetId>> PropertyAdapterAllValidLensRangesKor<P>::getValueFromSourceProperties(
    const std::vector<PropertyId>&, const Transaction& transaction) const {
    std::vector<PresetId> list;
    // One slot that is not loaded or failed decides the whole result, so a partial list is not
    // returned. Slots holding A, an undefined identity and A again give the list A, A.
    for (const auto& adapter : m_presetIdAdapters) {
        if (auto end = detail::appendValidPresetId(list, transaction.getValue<PresetId>(adapter->getPropertyId()))) {
            return *end;
        }
    }
    // An empty list is a valid value here, given when there are no slots or none is defined.
    return ValueResult<std::vector<PresetId>>(std::move(list));
}

template <typename P>
void PropertyAdapterAllValidLensRangesKor<P>::setPresetIdAdapters(const PresetIdAdapters& presetIdAdapters) {
    replaceSourceAdapters(m_presetIdAdapters, presetIdAdapters);
}

} // namespace core

// The member templates are defined in this source file, so other files rely on these
// instantiations, which match the extern declarations in the header. A further model type needs
// its lines in both places, or its users fail to link.
template class core::PropertyAdapterCurrentLensRangeKor<core::PropertiesKor640>;
template class core::PropertyAdapterCurrentLensRangeKor<core::PropertiesKor640V2>;
template class core::PropertyAdapterSelectedLensRangeKor<core::PropertiesKor640>;
template class core::PropertyAdapterSelectedLensRangeKor<core::PropertiesKor640V2>;
template class core::PropertyAdapterAllValidLensRangesKor<core::PropertiesKor640>;
template class core::PropertyAdapterAllValidLensRangesKor<core::PropertiesKor640V2>;
