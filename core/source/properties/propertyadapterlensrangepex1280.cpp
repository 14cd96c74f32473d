/*
 * Translates between the slot number that an index register holds and the preset id stored in that
 * slot, counting a slot only when the available list names it. Reading goes from index to id and
 * works on results already cached in the transaction. Writing goes the other way and searches the
 * listed slots through their adapters, which may load them. A second adapter gathers the ids of
 * the listed slots. Both get their slot adapters through setPresetIdAdapters after construction,
 * and the position in that list is the slot number.
 */
#include "properties/propertyadapterlensrangepex1280.h"

#include <algorithm>

namespace core {

namespace {

// A failed result of any kind as an error of another value type.
template <typename T, typename R>
OptionalResult<T> errorOf(const R& failed) {
    // The specific info has to come along with the texts, as isReloadedByTouch reads the device
    // code from it.
    return OptionalResult<T>::createError(failed.getGeneralErrorMessage(), failed.getDetailErrorMessage(),
                                          failed.getSpecificInfo());
}

} // namespace

// The base starts with the index and the list as sources; the slots' adapters arrive later. The
// relay connection is the last member declared, so it is cut first on destruction, while the index
// adapter is still held.
PropertyAdapterLensRangePex1280::PropertyAdapterLensRangePex1280(
    PropertyId propertyId, const StatusFunction& statusFunction, const std::shared_ptr<PropertyValues>& values,
    const std::shared_ptr<PropertyAdapterValue<unsigned int>>& presetIndexAdapter,
    const std::shared_ptr<PropertyAdapterValue<std::vector<unsigned int>>>& availablePresetIndexesAdapter)
    : PropertyAdapterValueDerived<PresetId>(propertyId, statusFunction, values,
                                            {presetIndexAdapter, availablePresetIndexesAdapter}),
      m_presetIndexAdapter(presetIndexAdapter),
      m_availablePresetIndexesAdapter(availablePresetIndexesAdapter),
      m_writeFinishedRelay(detail::relayWriteFinished(*presetIndexAdapter, *this)) {}

VoidResult PropertyAdapterLensRangePex1280::getLastWriteResult() const {
    return m_presetIndexAdapter->getLastWriteResult();
}

VoidResult PropertyAdapterLensRangePex1280::setValue(const PresetId& presetId, const Transaction& transaction) {
    return detail::writeSelectedLensRange(*this, *m_presetIndexAdapter, presetId, transaction,
                                          [&]() -> std::optional<unsigned int> {
                                              const auto index = getPresetIndex(presetId, transaction);
                                              // Not loaded and failed both become an empty
                                              // optional here; validateValueForWrite keeps the two
                                              // apart.
                                              if (index && index->isOk()) {
                                                  return index->getValue();
                                              }
                                              return std::nullopt;
                                          });
}

RankedValidationResult PropertyAdapterLensRangePex1280::validateValueForWrite(const PresetId& presetId,
                                                                              const Transaction& transaction) const {
    // Comes before the search, because getPresetIndex compares ids as they are and has no test of
    // its own for an undefined one.
    RankedValidationResult defined = detail::checkPresetIdDefined(presetId);
    if (!defined.getResult().isOk()) {
        return defined;
    }
    const OptionalResult<unsigned int> index = getPresetIndex(presetId, transaction);
    // Empty means that the list or a slot ahead of the match has no result yet, so the answer is
    // "not ready" rather than "invalid".
    if (!index.has_value()) {
        return RankedValidationResult::createDataForValidationNotReady("available preset indexes not loaded");
    }
    if (!index->isOk()) {
        return RankedValidationResult::createError(VoidResult::createFromError(*index));
    }
    // The qualified call runs the general checks, the value's own validator and then the
    // dependency rules, without coming back to this override.
    return PropertyAdapterValue<PresetId>::validateValueForWrite(presetId, transaction);
}

OptionalResult<PresetId> PropertyAdapterLensRangePex1280::getValueFromSourceProperties(
    const std::vector<PropertyId>&, const Transaction& transaction) const {
    // Read by property id from the transaction, since the adapter's getValue would touch the
    // property and might start a load.
    const OptionalResult<unsigned int> index = transaction.getValue<unsigned int>(m_presetIndexAdapter->getPropertyId());
    if (!index.has_value()) {
        return {};
    }
    if (!index->isOk()) {
        return errorOf<PresetId>(*index);
    }
    const OptionalResult<std::vector<unsigned int>> list =
        transaction.getValue<std::vector<unsigned int>>(m_availablePresetIndexesAdapter->getPropertyId());
    if (!list.has_value()) {
        return {};
    }
    if (!list->isOk()) {
        return errorOf<PresetId>(*list);
    }
    const auto& listed = list->getValue();
    // With slots 0 and 2 listed, index 1 ends here as a good result holding an undefined id, not
    // as an error. The test precedes the range check, so an unlisted index gives this result
    // however large it is.
    if (std::find(listed.begin(), listed.end(), index->getValue()) == listed.end()) {
        return ValueResult<PresetId>(PresetId{});
    }
    // Reached for listed indexes only: with three slot adapters, a listed index 3 is an error, as
    // the last position is 2.
    if (index->getValue() >= m_presetIdAdapters.size()) {
        return errorOf<PresetId>(detail::invalidPresetError(index->getValue(), m_presetIdAdapters.size()));
    }
    // The slot's cached result is passed on as it is, whether empty, failed or good.
    return transaction.getValue<PresetId>(m_presetIdAdapters[index->getValue()]->getPropertyId());
}

void PropertyAdapterLensRangePex1280::setPresetIdAdapters(const PresetIdAdapters& presetIdAdapters) {
    replaceSourceAdapters(m_presetIdAdapters, presetIdAdapters);
}

OptionalResult<unsigned int> PropertyAdapterLensRangePex1280::getPresetIndex(const PresetId& presetId,
                                                                             const Transaction& transaction) const {
    // Unlike the read path this goes through the adapter, so a list that is not cached yet is
    // asked for.
    const OptionalResult<std::vector<unsigned int>> list = m_availablePresetIndexesAdapter->getValue(transaction);
    if (!list.has_value()) {
        return {};
    }
    if (!list->isOk()) {
        return errorOf<unsigned int>(*list);
    }
    // List order decides, not slot order: with list 2, 0 and the same id in both slots, the result
    // is 2.
    for (const unsigned int slot : list->getValue()) {
        if (slot >= m_presetIdAdapters.size()) {
            return errorOf<unsigned int>(detail::invalidPresetError(slot, m_presetIdAdapters.size()));
        }
        // Held: the slot's load runs slots of the store.
        const auto adapter = m_presetIdAdapters[slot];
        const OptionalResult<PresetId> result = adapter->getValue(transaction);
        // The search must not skip an unloaded slot: it might hold the id itself, and a later slot
        // would then wrongly count as the first match.
        if (!result.has_value()) {
            return {};
        }
        if (!result->isOk()) {
            return errorOf<unsigned int>(*result);
        }
        if (result->getValue() == presetId) {
            return ValueResult<unsigned int>(slot);
        }
    }
    // An empty list also ends here, as an error and not as "not loaded".
    return errorOf<unsigned int>(detail::invalidLensRangeCombinationError(presetId));
}

PropertyAdapterAllValidLensRangesPex1280::PropertyAdapterAllValidLensRangesPex1280(
    PropertyId propertyId, const StatusFunction& statusFunction, const std::shared_ptr<PropertyValues>& values,
    const std::shared_ptr<PropertyAdapterValue<std::vector<unsigned int>>>& availablePresetIndexesAdapter)
    : PropertyAdapterValueDerived<std::vector<PresetId>>(propertyId, statusFunction, values,
                                                         {availablePresetIndexesAdapter}),
      m_availablePresetIndexesPropertyId(availablePresetIndexesAdapter->getPropertyId()) {}

OptionalResult<std::vector<PresetId>> PropertyAdapterAllValidLensRangesPex1280::getValueFromSourceProperties(
    const std::vector<PropertyId>&, const Transaction& transaction) const {
    const OptionalResult<std::vector<unsigned int>> available =
        transaction.getValue<std::vector<unsigned int>>(m_availablePresetIndexesPropertyId);
    if (!available.has_value()) {
        return {};
    }
    if (!available->isOk()) {
        return errorOf<std::vector<PresetId>>(*available);
    }
    std::vector<PresetId> list;
    for (const unsigned int slot : available->getValue()) {
        if (slot >= m_presetIdAdapters.size()) {
            return errorOf<std::vector<PresetId>>(detail::invalidPresetError(slot, m_presetIdAdapters.size()));
        }
        // Cached results only, so a slot that is not loaded is not requested from here.
        const auto cached = transaction.getValue<PresetId>(m_presetIdAdapters[slot]->getPropertyId());
        // A result handed back by the helper becomes the answer at once and the later slots are
        // not looked at; otherwise the walk goes on.
        if (auto end = detail::appendValidPresetId(list, cached)) {
            return *end;
        }
    }
    // An empty available list gives a good result with no entries, which differs from the empty
    // result for a list not loaded.
    return ValueResult<std::vector<PresetId>>(std::move(list));
}

void PropertyAdapterAllValidLensRangesPex1280::setPresetIdAdapters(const PresetIdAdapters& presetIdAdapters) {
    replaceSourceAdapters(m_presetIdAdapters, presetIdAdapters);
}

} // namespace core
