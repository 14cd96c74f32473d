/*
 * Does the work on preset identities that needs no knowledge of the camera model: testing whether
 * one is defined, wording the errors, collecting slots into a list and writing a selection. A
 * selection is written as a preset index, which the caller's search supplies and the index adapter
 * sends. Because that write finishes on the index adapter, its finished signal is relayed to
 * listeners of the lens range.
 */
#include "properties/propertyadapterlensrange.h"

#include "properties/propertyadaptervaluederived_impl.h"
#include "properties/utils.h"

namespace core::detail {

namespace {

// Lookups that never throw: a message must not fail for an item outside the table.
template <typename Item, typename Table, typename Text>
std::string displayText(Item item, const Table& table, Text text) {
    const auto found = table.find(item);
    return found != table.end() ? text(found->second) : std::to_string(static_cast<long long>(item));
}

} // namespace

bool isPresetIdDefined(const PresetId& presetId) {
    return presetId.lens != Lens::Item::NOT_DEFINED && presetId.range != Range::Item::NOT_DEFINED;
}

// The lens is tested first, so an identity with neither part defined is reported as a missing
// lens.
RankedValidationResult checkPresetIdDefined(const PresetId& presetId) {
    if (presetId.lens == Lens::Item::NOT_DEFINED) {
        return RankedValidationResult::createError("Lens not defined!", "");
    }
    if (presetId.range == Range::Item::NOT_DEFINED) {
        return RankedValidationResult::createError("Range not defined!", "");
    }
    return RankedValidationResult::createOk();
}

std::string lensDisplayText(Lens::Item lens) {
    return displayText(lens, Lens::ALL_ITEMS, [](const Lens::Description& d) { return d.displayText; });
}

std::string rangeDisplayText(Range::Item range) {
    return displayText(range, Range::ALL_ITEMS, [](const EnumValueDescription& d) { return d.displayText; });
}

VoidResult invalidPresetError(unsigned int index, std::size_t count) {
    return VoidResult::createError("Invalid preset", utils::format("preset index: {} presets count: {}", index, count));
}

VoidResult invalidLensRangeCombinationError(const PresetId& presetId) {
    return VoidResult::createError("Invalid lens range combination!",
                                   utils::format("preset for lens: {} and range: {} not found",
                                                 lensDisplayText(presetId.lens), rangeDisplayText(presetId.range)));
}

// The outer optional tells the caller whether to stop. An empty outer one means go on with the
// next slot; a filled one is the final result, even when the OptionalResult inside it is empty
// because the slot is not loaded.
std::optional<OptionalResult<std::vector<PresetId>>> appendValidPresetId(std::vector<PresetId>& list,
                                                                         const OptionalResult<PresetId>& slot) {
    if (!slot.has_value()) {
        return OptionalResult<std::vector<PresetId>>();
    }
    if (!slot->isOk()) {
        return OptionalResult<std::vector<PresetId>>::createError(
            slot->getGeneralErrorMessage(), slot->getDetailErrorMessage(), slot->getSpecificInfo());
    }
    // An undefined slot is passed over without ending the list.
    if (isPresetIdDefined(slot->getValue())) {
        list.push_back(slot->getValue());
    }
    return std::nullopt;
}

// The steps run from refusal to write: nothing reaches the index adapter unless the adapter is
// writable, the identity passes the check and it differs from the cached one.
VoidResult writeSelectedLensRange(PropertyAdapterValueDerived<PresetId>& adapter,
                                  PropertyAdapterValue<unsigned int>& indexAdapter, const PresetId& presetId,
                                  const PropertyValues::Transaction& transaction,
                                  const std::function<std::optional<unsigned int>()>& findIndex) {
    if (!adapter.isWritable(transaction)) {
        return adapterNotWritableError(adapter.getPropertyId());
    }
    const RankedValidationResult check = adapter.validateValueForWrite(presetId, transaction);
    if (!check.isAcceptable()) {
        return check.getResult();
    }
    // A cached error or a missing value does not count as equal, so the write goes ahead then. On
    // a match the call returns OK without an index write, and so causes no finished signal of its
    // own.
    const OptionalResult<PresetId> cached = transaction.getValue<PresetId>(adapter.getPropertyId());
    if (cached.has_value() && cached->isOk() && cached->hasValue() && cached->getValue() == presetId) {
        return VoidResult::createOk();
    }
    // Searched only after the comparison, so an unchanged selection does not pay for this search.
    const std::optional<unsigned int> index = findIndex();
    if (!index) {
        // The check found the slot; only a slot that changed since then ends here.
        return invalidLensRangeCombinationError(presetId);
    }
    return indexAdapter.setValue(*index, transaction);
}

// The slot holds lensRange by reference, so the caller must keep the returned connection and end
// it before lensRange is destroyed.
boost::signals2::connection relayWriteFinished(PropertyAdapterBase& indexAdapter, PropertyAdapterBase& lensRange) {
    return indexAdapter.writeFinishedSignal.connect(
        [&lensRange](unsigned long, const std::string& general, const std::string& detail) {
            lensRange.writeFinishedSignal(lensRange.getPropertyId().getInternalId(), general, detail);
        });
}

} // namespace core::detail

ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DERIVED(core::PresetId);
ZAST_INSTANTIATE_PROPERTY_ADAPTER_VALUE_DERIVED(std::vector<core::PresetId>);
