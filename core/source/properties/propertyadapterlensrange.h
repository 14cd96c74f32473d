#pragma once

// What the lens-range adapters of both camera families share: the interface through which a model hands over
// its preset slots, and the checks and messages of preset identities.

#include "devices/devicekorcommonproperties.h"
#include "properties/propertyadaptervaluederived.h"

#include <boost/signals2/connection.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {

// Takes the preset-id adapters of a model's preset slots, in slot order.
class IPropertyAdapterPresetIds {
public:
    using PresetIdAdapters = std::vector<std::shared_ptr<PropertyAdapterValue<PresetId>>>;

    virtual ~IPropertyAdapterPresetIds() = default;
    // Replaces the slots among the sources; the value follows at the next change of a source.
    virtual void setPresetIdAdapters(const PresetIdAdapters& presetIdAdapters) = 0;
};

namespace detail {

// Lens and range both other than item 0; lens variant and preset version do not count.
bool isPresetIdDefined(const PresetId& presetId);
// "Lens not defined!" or "Range not defined!" with an empty detail, otherwise OK.
RankedValidationResult checkPresetIdDefined(const PresetId& presetId);
// The display texts; an item outside the tables is written as its number.
std::string lensDisplayText(Lens::Item lens);
std::string rangeDisplayText(Range::Item range);
// "Invalid preset" / "preset index: {} presets count: {}".
VoidResult invalidPresetError(unsigned int index, std::size_t count);
// "Invalid lens range combination!" / "preset for lens: {} and range: {} not found".
VoidResult invalidLensRangeCombinationError(const PresetId& presetId);

// One slot's cached preset id taken into a valid list: a defined one is appended. Not loaded or failed, the
// slot ends the list with the returned result.
std::optional<OptionalResult<std::vector<PresetId>>> appendValidPresetId(std::vector<PresetId>& list,
                                                                         const OptionalResult<PresetId>& slot);

// The write of a selected lens range: writability, the adapter's own write check, no write for the preset id
// already cached, otherwise the index that findIndex gives written through the index adapter.
VoidResult writeSelectedLensRange(PropertyAdapterValueDerived<PresetId>& adapter,
                                  PropertyAdapterValue<unsigned int>& indexAdapter, const PresetId& presetId,
                                  const PropertyValues::Transaction& transaction,
                                  const std::function<std::optional<unsigned int>()>& findIndex);

// Re-emits the index adapter's finished writes under the lens range's own id.
boost::signals2::connection relayWriteFinished(PropertyAdapterBase& indexAdapter, PropertyAdapterBase& lensRange);

} // namespace detail

} // namespace core

ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DERIVED(core::PresetId);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DERIVED(std::vector<core::PresetId>);
