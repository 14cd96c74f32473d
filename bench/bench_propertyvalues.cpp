/*
 * Measures what setting a property value costs. Two benchmarks set megabyte-sized frames, one
 * equal to the stored frame and one differing from it, to show the price of comparing and storing.
 * The third changes a small value while many validators for other properties are attached to the
 * same value container. Each opens its transaction before the timed loop and keeps it open until
 * after it.
 */
#include "properties/propertydependencyvalidatorfor2_impl.h"
#include "properties/propertyvalue.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using core::OptionalResult;
using core::PropertyId;
using core::PropertyValue;
using core::PropertyValues;
using Frame = std::vector<unsigned int>;

// One value per pixel of a 1280 x 1024 sensor, as the correction matrices hold.
constexpr std::size_t FRAME_SIZE = 1280 * 1024;

// The library may call a benchmark function several times while it looks for an iteration count,
// so the same names are asked for repeatedly; hence get-or-create.
PropertyId benchId(const std::string& name) {
    return PropertyId::getOrCreatePropertyId("BENCH_VALUES_" + name, "", false);
}

// Holds two frames of 1280 x 1024 x 4 = 5242880 bytes, both built outside the timed loops. The
// members are initialized in declaration order, so the container and the value exist when the
// constructor body joins them.
struct FrameFixture {
    std::shared_ptr<PropertyValues> values = PropertyValues::createInstance();
    std::shared_ptr<PropertyValue<Frame>> value = std::make_shared<PropertyValue<Frame>>(benchId("FRAME"), nullptr);
    OptionalResult<Frame> first = core::ValueResult<Frame>(Frame(FRAME_SIZE, 7));
    OptionalResult<Frame> second;

    FrameFixture() {
        Frame other(FRAME_SIZE, 7);
        other.back() = 8; // differs only at the end, so the comparison walks the whole frame
        second = core::ValueResult<Frame>(std::move(other));
        values->addProperty(value);
    }
};

void BM_SetCurrentValueEqualFrame(benchmark::State& state) {
    FrameFixture fixture;
    const auto transaction = fixture.values->createTransaction();
    // Stores the frame once beforehand, so that the first timed call already meets an equal value.
    fixture.value->setCurrentValue(fixture.first);
    for (auto _ : state) {
        fixture.value->setCurrentValue(fixture.first);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FRAME_SIZE * sizeof(unsigned int)));
}
BENCHMARK(BM_SetCurrentValueEqualFrame)->Unit(benchmark::kMicrosecond);

void BM_SetCurrentValueDifferentFrame(benchmark::State& state) {
    FrameFixture fixture;
    const auto transaction = fixture.values->createTransaction();
    bool useFirst = true;
    for (auto _ : state) {
        // The frames alternate, so from the second pass on each call replaces a frame that differs
        // in its last element.
        fixture.value->setCurrentValue(useFirst ? fixture.first : fixture.second);
        useFirst = !useFirst;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FRAME_SIZE * sizeof(unsigned int)));
}
BENCHMARK(BM_SetCurrentValueDifferentFrame)->Unit(benchmark::kMicrosecond);

// One value change announced to about fifty validators that watch other properties.
void BM_ValueChangeReachingUnwatchingValidators(benchmark::State& state) {
    const auto values = PropertyValues::createInstance();
    const auto changed = benchId("CHANGED");
    const auto value = std::make_shared<PropertyValue<int>>(changed, nullptr);
    values->addProperty(value);
    // The validators get a callback that returns a reference to this flag. It is declared before
    // them and therefore outlives them.
    const bool ignore = false;
    std::vector<std::shared_ptr<core::PropertyDependencyValidator>> validators;
    for (int i = 0; i < state.range(0); ++i) {
        // Each validator watches its own pair of ids, such as WATCHED_A_0 and WATCHED_B_0. None of
        // them is the changed id, so the check function is there only to complete the validator.
        validators.push_back(std::make_shared<core::PropertyDependencyValidatorFor2<int, int>>(
            benchId("WATCHED_A_" + std::to_string(i)), benchId("WATCHED_B_" + std::to_string(i)),
            [](const OptionalResult<int>&, const OptionalResult<int>&) {
                return core::RankedValidationResult::createOk();
            },
            values, [&ignore]() -> const bool& { return ignore; }));
    }
    const auto transaction = values->createTransaction();
    int number = 0;
    for (auto _ : state) {
        // The increment gives a new number in each pass; a repeated one would not be a value
        // change.
        transaction.setValue(changed, OptionalResult<int>(core::ValueResult<int>(++number)));
    }
}
BENCHMARK(BM_ValueChangeReachingUnwatchingValidators)->Arg(50);

} // namespace
