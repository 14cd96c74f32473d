/*
 * Times two basic costs of the property layer: finding an overlap in address maps of growing size,
 * and opening and ending a properties transaction. The map is filled before the timed loop, so
 * only the lookup counts. The transactions run on a minimal hub that is made by its factory, which
 * also gives it its self reference.
 */
#include "properties/addressrangemap.h"
#include "properties/logging.h"
#include "properties/properties.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

using core::connection::AddressRange;
using core::connection::AddressRanges;

// N disjoint four-byte entries; a lookup in the middle must not cost more as N grows.
void BM_AddressRangeMapOverlap(benchmark::State& state) {
    const auto count = static_cast<std::uint32_t>(state.range(0));
    core::connection::AddressRangeMap<std::uint32_t> map;
    for (std::uint32_t index = 0; index < count; ++index) {
        map.addRanges(AddressRanges(AddressRange{index * 8, index * 8 + 3}), index);
    }
    // Starts inside one entry, spans the gap and ends inside the next. For 16 entries it is 66 to
    // 73, which meets 64 to 67 and 72 to 75.
    const AddressRanges query(AddressRange{count * 4 + 2, count * 4 + 9});
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.getOverlap(query));
    }
}
BENCHMARK(BM_AddressRangeMapOverlap)->RangeMultiplier(16)->Range(16, 65536);

class BenchHub final : public core::Properties {
public:
    BenchHub() : core::Properties(nullptr, 0, nullptr) {}

    static std::shared_ptr<BenchHub> createInstance() {
        auto hub = std::make_shared<BenchHub>();
        // Can only follow make_shared, as no shared pointer to the hub exists while its
        // constructor runs.
        hub->setSelfReference(hub);
        return hub;
    }

    const std::map<core::PropertyId, core::Version>& getVersionedPropertyIds() const override { return m_versioned; }

private:
    std::map<core::PropertyId, core::Version> m_versioned;
};

// The fixed cost of every property access: both locks, the transaction data and its empty summary.
void BM_PropertiesTransactionOpenAndEnd(benchmark::State& state) {
    logging::initLogging(nullptr);
    const auto hub = BenchHub::createInstance();
    for (auto _ : state) {
        // Lives for one pass only, so its destructor is timed together with its creation.
        const auto transaction = hub->createPropertiesTransaction();
        benchmark::DoNotOptimize(transaction.getData().get());
    }
}
BENCHMARK(BM_PropertiesTransactionOpenAndEnd);

} // namespace
