#include "properties/addressrangemap.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace ZAST_UNITY_ID {

using core::connection::AddressRange;
using core::connection::AddressRanges;
using Map = core::connection::AddressRangeMap<std::string>;
using Keys = std::set<std::string>;

AddressRanges one(std::uint32_t first, std::uint32_t last) {
    return AddressRanges(AddressRange{first, last});
}

TEST(AddressRangeMap, EqualRangesShareOneEntryUntilTheLastKeyGoes) {
    Map map;
    ASSERT_TRUE(map.addRanges(one(0x10, 0x13), "a"));
    ASSERT_TRUE(map.addRanges(one(0x10, 0x13), "b"));
    EXPECT_EQ(map.getOverlap(one(0x13, 0x13)), (Keys{"a", "b"}));

    map.removeRanges("a");
    EXPECT_EQ(map.getOverlap(one(0x10, 0x13)), Keys{"b"});
    // A partial overlap of the shared entry is refused while it lives...
    EXPECT_FALSE(map.addRanges(one(0x12, 0x15), "c"));
    map.removeRanges("b");
    EXPECT_TRUE(map.getOverlap(one(0x10, 0x13)).empty());
    // ...and accepted once the last key has erased it.
    EXPECT_TRUE(map.addRanges(one(0x12, 0x15), "c"));
    map.removeRanges("unknown");
    EXPECT_EQ(map.getOverlap(one(0x0, 0xFFFFFFFF)), Keys{"c"});
}

TEST(AddressRangeMap, RefusedPartialOverlapChangesNothing) {
    Map map;
    ASSERT_TRUE(map.addRanges(one(0x10, 0x1F), "a"));
    const AddressRanges ranges(std::vector<AddressRange>{{0x00, 0x03}, {0x18, 0x27}});
    EXPECT_FALSE(map.addRanges(ranges, "b"));
    // The first range, which alone would fit, was not added either.
    EXPECT_TRUE(map.getOverlap(one(0x00, 0x03)).empty());
    EXPECT_EQ(map.getOverlap(ranges), Keys{"a"});
    // A range holding an entry is a partial overlap too.
    EXPECT_FALSE(map.addRanges(one(0x00, 0xFF), "b"));
    EXPECT_FALSE(map.addRanges(one(0x11, 0x12), "b"));
    // Several exact ranges at once.
    EXPECT_TRUE(map.addRanges(AddressRanges(std::vector<AddressRange>{{0x00, 0x03}, {0x10, 0x1F}}), "b"));
    EXPECT_EQ(map.getOverlap(one(0x02, 0x02)), Keys{"b"});
    EXPECT_EQ(map.getOverlap(one(0x1F, 0x1F)), (Keys{"a", "b"}));
}

TEST(AddressRangeMap, OverlapQueries) {
    Map map;
    ASSERT_TRUE(map.addRanges(one(0x10, 0x1F), "a"));
    ASSERT_TRUE(map.addRanges(one(0x20, 0x2F), "b")); // touches a
    ASSERT_TRUE(map.addRanges(one(0x100, 0x10F), "c"));
    ASSERT_TRUE(map.addRanges(one(0xFFFFFF00, 0xFFFFFFFF), "d"));

    const std::vector<std::pair<AddressRanges, Keys>> cases{
        {one(0x00, 0x0F), {}},                          // ends just before a
        {one(0x30, 0xFF), {}},                          // between b and c
        {one(0x10, 0x10), {"a"}},
        {one(0x15, 0x15), {"a"}},                       // inside a: found by the step back
        {one(0x10, 0x2F), {"a", "b"}},                  // a sorts before it: the step back again
        {one(0x11, 0x1F), {"a"}},
        {one(0x1F, 0x20), {"a", "b"}},
        {one(0x2F, 0x100), {"b", "c"}},
        {one(0x20, 0xFFFFFFFF), {"b", "c", "d"}},       // to the end of the map
        {one(0x00, 0xFFFFFFFF), {"a", "b", "c", "d"}},
        {one(0xFFFFFFFF, 0xFFFFFFFF), {"d"}},
        {one(0x110, 0xFFFFFEFF), {}},
        {AddressRanges(std::vector<AddressRange>{{0x00, 0x0F}, {0x105, 0x105}}), {"c"}},
        {AddressRanges(), {}},
    };
    for (const auto& [ranges, keys] : cases) {
        const auto& first = ranges.getRanges().empty() ? AddressRange{} : ranges.getRanges().front();
        EXPECT_EQ(map.getOverlap(ranges), keys) << first.toHexString();
    }
}

} // namespace
