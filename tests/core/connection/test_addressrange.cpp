/*
 * Checks inclusive ranges of 32-bit addresses and the sorted, joined lists built from them. Most
 * tests run a table of inputs and expected values through one loop. Cases at 0 and 0xFFFFFFFF
 * recur because a last address computed from a size, or the successor of a last address, can wrap
 * there. The list tests start with normalization, since overlap, containment and the order used
 * for map keys all work on the normalized form.
 */
#include "connection/addressrange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace ZAST_UNITY_ID {

using core::connection::AddressRange;
using core::connection::AddressRanges;
using List = std::vector<AddressRange>;

// The highest address; adding 1 to it in 32 bits gives 0.
constexpr std::uint32_t MAX = 0xFFFFFFFF;

// Joins the ranges without a separator, for failure messages; an empty list gives an empty text.
std::string text(const List& ranges) {
    std::string result;
    for (const auto& range : ranges) {
        result += range.toHexString();
    }
    return result;
}

// Both ends belong to a range: {4, 7} holds 4 and 7 but neither 3 nor 8.
TEST(AddressRange, ContainsAndOverlaps) {
    const AddressRange r{4, 7};
    for (const auto& [address, inside] : std::vector<std::pair<std::uint32_t, bool>>{
             {3, false}, {4, true}, {5, true}, {7, true}, {8, false}, {0, false}, {MAX, false}}) {
        EXPECT_EQ(r.contains(address), inside) << address;
    }
    // The inner parentheses keep the comma within the braces from splitting the macro's argument.
    EXPECT_TRUE((AddressRange{0, MAX}.contains(MAX)));

    struct Case {
        AddressRange other;
        bool contains;
        bool overlaps;
    };
    const Case cases[] = {
        {{4, 7}, true, true},   {{5, 6}, true, true},    {{4, 4}, true, true},   {{7, 7}, true, true},
        {{3, 7}, false, true},  {{4, 8}, false, true},   {{0, 4}, false, true},  {{7, 20}, false, true},
        {{0, 3}, false, false}, {{8, 11}, false, false}, {{0, MAX}, false, true}, {{MAX, MAX}, false, false},
    };
    // Overlap is asked both ways because it has to be symmetric. Containment is not: {0, MAX}
    // overlaps {4, 7} but does not lie inside it.
    for (const auto& c : cases) {
        EXPECT_EQ(r.contains(c.other), c.contains) << c.other.toHexString();
        EXPECT_EQ(r.overlaps(c.other), c.overlaps) << c.other.toHexString();
        EXPECT_EQ(c.other.overlaps(r), c.overlaps) << c.other.toHexString();
    }
}

// The first address decides and the last one breaks ties, both compared as unsigned, so 0x80000000
// sorts behind 5. The range {0x80000000, 1} ends below its start and still keeps its values and
// its place.
TEST(AddressRange, OrderedByFirstThenLast) {
    List ranges{{5, 9}, {0, 3}, {5, 6}, {0xFFFFFFF0, MAX}, {0, 0}, {0x80000000, 1}};
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(ranges, (List{{0, 0}, {0, 3}, {5, 6}, {5, 9}, {0x80000000, 1}, {0xFFFFFFF0, MAX}}));
    EXPECT_EQ((AddressRange{1, 2}), (AddressRange{1, 2}));
    EXPECT_FALSE((AddressRange{1, 2} < AddressRange{1, 2}));
    EXPECT_LT((AddressRange{1, 2}), (AddressRange{1, 3}));
    EXPECT_LT((AddressRange{1, MAX}), (AddressRange{2, 0}));
}

// Addresses are padded to eight digits in upper case, so 0xABC becomes 0x00000ABC.
TEST(AddressRange, HexText) {
    EXPECT_EQ((AddressRange{0x0C, 0x0F}.toHexString()), "[0x0000000C - 0x0000000F]");
    EXPECT_EQ((AddressRange{0, MAX}.toHexString()), "[0x00000000 - 0xFFFFFFFF]");
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "0x00000000"},          {0x12AB, "0x000012AB"},      {0xABC, "0x00000ABC"},
        {0x1, "0x00000001"},        {0xDEADBEEF, "0xDEADBEEF"},  {0x10000000, "0x10000000"},
        {0x0F00000, "0x00F00000"},  {MAX, "0xFFFFFFFF"},
    };
    for (const auto& [address, expected] : cases) {
        EXPECT_EQ(AddressRange::addressToHexString(address), expected);
    }
}

// Underscores are dropped wherever they stand, even before the prefix, so "_0_x_1_0_" reads as
// 0x10. Either case is accepted for the x and the digits, and leading zeros do not count towards
// the length of the number.
TEST(AddressRange, FromHexStringParses) {
    struct Case {
        const char* text;
        // The last address is first + size - 1: 0x100 with size 4 ends at 0x103. Where that would
        // pass the top, the range shrinks to its first address: 0xFFFFFFF0 with size 0x10 still
        // ends exactly at MAX, with 0x20 it covers one address.
        std::uint32_t size;
        AddressRange expected;
    };
    const Case cases[] = {
        {"0x0000_0100", 4, {0x100, 0x103}},
        {"0X1f", 1, {0x1F, 0x1F}},
        {"0x00000000FF", 2, {0xFF, 0x100}},
        {"0x0", 16, {0, 0xF}},
        {"0x10", 0, {0x10, 0x10}},
        {"0xFFFFFFF0", 0x20, {0xFFFFFFF0, 0xFFFFFFF0}},
        {"0xFFFFFFF0", 0x10, {0xFFFFFFF0, MAX}},
        {"0xffffffff", 1, {MAX, MAX}},
        {"0xFFFFFFFF", MAX, {MAX, MAX}},
        {"0x1", MAX, {1, MAX}},
        {"0x0", MAX, {0, MAX - 1}},
        // Size 0 never gives the whole address space.
        {"0x0", 0, {0, 0}},
        {"_0_x_1_0_", 2, {0x10, 0x11}},
        {"0x0000000000000000000012ab", 1, {0x12AB, 0x12AB}},
        {"0xAbCdEf01", 1, {0xABCDEF01, 0xABCDEF01}},
    };
    for (const auto& c : cases) {
        const auto result = AddressRange::fromHexString(c.text, c.size);
        // Stops the test on a refusal, because the value is read right after it.
        ASSERT_TRUE(result.isOk()) << c.text << ": " << result.getDetailErrorMessage();
        EXPECT_EQ(result.getValue(), c.expected) << c.text << " " << result.getValue().toHexString();
    }
}

// Two stages refuse with their own detail. The prefix is tested once the underscores are gone, so
// "___" fails there, while "0x__" passes it and then has no digits. The number has to use up the
// whole rest and fit 32 bits: "0x1_0000_0000" is one above MAX. Blanks, signs and a second prefix
// are refused too, although strtoul in base 16 would accept some of them.
TEST(AddressRange, FromHexStringRefuses) {
    const std::pair<const char*, const char*> cases[] = {
        {"100", "address range does not start with 0x"},
        {"x1", "address range does not start with 0x"},
        {"", "address range does not start with 0x"},
        {"0", "address range does not start with 0x"},
        {"___", "address range does not start with 0x"},
        {" 0x10", "address range does not start with 0x"},
        {"1x10", "address range does not start with 0x"},
        {"0b10", "address range does not start with 0x"},
        {"0x", "address range failed to convert to uint32_t"},
        {"0x__", "address range failed to convert to uint32_t"},
        {"0x100000000", "address range failed to convert to uint32_t"},
        {"0x1_0000_0000", "address range failed to convert to uint32_t"},
        {"0x10 ", "address range failed to convert to uint32_t"},
        {"0x 10", "address range failed to convert to uint32_t"},
        {"0xG0", "address range failed to convert to uint32_t"},
        {"0x+10", "address range failed to convert to uint32_t"},
        {"0x-1", "address range failed to convert to uint32_t"},
        {"0x0x10", "address range failed to convert to uint32_t"},
        {"0x10h", "address range failed to convert to uint32_t"},
        {"0xFFFFFFFFFFFFFFFFF", "address range failed to convert to uint32_t"},
    };
    for (const auto& [input, detail] : cases) {
        const auto result = AddressRange::fromHexString(input, 4);
        EXPECT_FALSE(result.isOk()) << input;
        // The general text is the same for both stages; the detail alone tells them apart.
        EXPECT_EQ(result.getGeneralErrorMessage(), "Failed to parse addressrange!") << input;
        EXPECT_EQ(result.getDetailErrorMessage(), detail) << input;
        EXPECT_EQ(result.getSpecificInfo(), nullptr) << input;
    }
}

// Ranges are sorted, then joined when they overlap or touch. In the first case 2 lies in 0 to 3, 4
// follows 3 and 8 follows 7, which gives {0, 11}; 25 lies in 20 to 30, which gives {20, 40}. {0,
// 3} and {5, 7} stay apart because address 4 belongs to neither.
TEST(AddressRanges, NormalizedByEveryConstructorAndSetRanges) {
    struct Case {
        List given;
        List expected;
    };
    const Case cases[] = {
        {{{8, 11}, {0, 3}, {4, 7}, {2, 2}, {20, 30}, {25, 40}}, {{0, 11}, {20, 40}}},
        {{{0, 3}, {5, 7}}, {{0, 3}, {5, 7}}},
        {{{0, 9}, {0, 9}}, {{0, 9}}},
        {{{0, 3}, {4, 7}}, {{0, 7}}},
        {{{6, 9}, {0, 3}, {2, 5}}, {{0, 9}}},
        {{{0, 100}, {5, 6}, {50, 60}, {100, 100}}, {{0, 100}}},
        {{{5, 5}, {3, 3}, {4, 4}}, {{3, 5}}},
        {{{0, 0}, {2, 2}, {4, 4}}, {{0, 0}, {2, 2}, {4, 4}}},
        {{}, {}},
        // The joining test does not wrap at the top of the address space.
        {{{0xFFFFFFF0, MAX}, {0, 1}}, {{0, 1}, {0xFFFFFFF0, MAX}}},
        {{{0xFFFFFFFE, MAX}, {MAX, MAX}}, {{0xFFFFFFFE, MAX}}},
        {{{0, MAX}, {5, 6}, {MAX, MAX}}, {{0, MAX}}},
        {{{0, 0xFFFFFFFE}, {MAX, MAX}}, {{0, MAX}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text(c.given));
        EXPECT_EQ(AddressRanges(c.given).getRanges(), c.expected);

        // Replacing the content of an existing list has to normalize just as construction does.
        AddressRanges set;
        set.setRanges(c.given);
        EXPECT_EQ(set.getRanges(), c.expected);

        // Given its own vector, the list stays as it is.
        set.setRanges(set.getRanges());
        EXPECT_EQ(set.getRanges(), c.expected);

        // The union of two lists, split anywhere.
        const auto half = c.given.size() / 2;
        // The half is rounded down: three ranges split into one and two, and an empty list gives
        // two empty halves.
        const AddressRanges front(List(c.given.begin(), c.given.begin() + half));
        const AddressRanges back(List(c.given.begin() + half, c.given.end()));
        EXPECT_EQ(AddressRanges(front, back).getRanges(), c.expected);
        // The order of the two lists must not matter. Neighbours such as {0, 3} and {4, 7} land in
        // different halves, so the union has to join again rather than append.
        EXPECT_EQ(AddressRanges(back, front).getRanges(), c.expected);
    }
    EXPECT_TRUE(AddressRanges().getRanges().empty());
    EXPECT_EQ(AddressRanges(AddressRange{3, 9}).getRanges(), (List{{3, 9}}));
}

// One shared address is enough for an overlap, while containment needs all of b covered. An empty
// list takes part in neither, so even two empty lists do not contain each other. With {10, 12},
// {40, 50} against {0, 5}, {20, 30}, {45, 45} the ranges alternate, and the shared address 45 is
// found only by searching both lists to their ends.
TEST(AddressRanges, OverlapsAndContains) {
    struct Case {
        List a;
        List b;
        bool overlaps;
        bool contains; // a contains b
    };
    const Case cases[] = {
        {{{0, 3}}, {{4, 7}}, false, false},
        {{{0, 4}}, {{4, 7}}, true, false},
        {{{0, 11}}, {{4, 7}}, true, true},
        {{{0, 11}}, {{0, 11}}, true, true},
        {{{0, 11}}, {{8, 12}}, true, false},
        {{{0, 11}}, {}, false, false},
        {{}, {{0, 11}}, false, false},
        {{}, {}, false, false},
        {{{0, 3}, {8, 11}}, {{4, 7}}, false, false},
        {{{0, 3}, {8, 11}}, {{4, 8}}, true, false},
        // Each range of the other list needs one enclosing range.
        {{{0, 3}, {5, 7}}, {{2, 6}}, true, false},
        {{{0, 3}, {5, 9}}, {{1, 2}, {6, 7}}, true, true},
        {{{0, 3}, {5, 9}}, {{1, 2}, {6, 7}, {10, 12}}, true, false},
        {{{0, 3}, {5, 9}}, {{6, 7}}, true, true},
        {{{5, 9}}, {{0, 1}, {6, 7}}, true, false},
        {{{0, 3}, {20, 30}}, {{10, 12}, {25, 26}}, true, false},
        {{{10, 12}, {40, 50}}, {{0, 5}, {20, 30}, {45, 45}}, true, false},
        {{{0, MAX}}, {{MAX, MAX}, {0, 0}}, true, true},
        {{{MAX, MAX}}, {{0, 0xFFFFFFFE}}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text(c.a) + " / " + text(c.b));
        const AddressRanges a(c.a);
        const AddressRanges b(c.b);
        EXPECT_EQ(a.overlaps(b), c.overlaps);
        EXPECT_EQ(b.overlaps(a), c.overlaps);
        // Asked in one direction only, since containment is not symmetric.
        EXPECT_EQ(a.contains(b), c.contains);
    }
}

// The number of ranges decides first: {1, 3} sorts before {0, 1}, {5, 6} although it starts
// higher. Lists of equal length are compared range by range, so {0, 1}, {5, 6} comes before {0,
// 1}, {5, 7}.
TEST(AddressRanges, OrderAndMapKey) {
    const AddressRanges empty;
    const AddressRanges r03(AddressRange{0, 3});
    const AddressRanges r04(AddressRange{0, 4});
    const AddressRanges r13(AddressRange{1, 3});
    const AddressRanges pair(List{{0, 1}, {5, 6}});
    const AddressRanges pair2(List{{0, 1}, {5, 7}});

    const std::vector<std::pair<const AddressRanges*, const AddressRanges*>> less = {
        {&empty, &r03}, {&r03, &pair}, {&r03, &r04}, {&r04, &r13}, {&pair, &pair2}, {&r13, &pair},
    };
    for (const auto& [a, b] : less) {
        EXPECT_TRUE(*a < *b) << text(a->getRanges()) << " < " << text(b->getRanges());
        EXPECT_FALSE(*b < *a) << text(b->getRanges()) << " < " << text(a->getRanges());
    }
    // No list may be less than itself or than an equal one built anew; std::map relies on this to
    // treat equal lists as one key.
    for (const auto* list : {&empty, &r03, &pair}) {
        EXPECT_FALSE(*list < *list);
        EXPECT_FALSE(*list < AddressRanges(list->getRanges()));
    }

    std::map<AddressRanges, int> map;
    map[r03] = 1;
    map[pair] = 2;
    map[empty] = 3;
    // Touching ranges join to {0, 3}, so this overwrites the 1 stored above instead of adding a
    // key.
    map[AddressRanges(List{{2, 3}, {0, 1}})] = 4; // the same memory as r03
    // Sorting turns this into the key of pair, whose 2 becomes 5; five assignments thus leave
    // three entries.
    map[AddressRanges(List{{5, 6}, {0, 1}})] = 5;
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at(r03), 4);
    EXPECT_EQ(map.at(pair), 5);
    EXPECT_EQ(map.at(empty), 3);
    // The empty list has the fewest ranges and so comes first.
    EXPECT_EQ(map.begin()->first, empty);
}

} // namespace
