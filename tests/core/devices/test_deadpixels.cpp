/*
 * Checks the dead pixel map, the two little-endian lists it is written to, and the rules that
 * guard it. Coordinates count from zero, while the lists hold pixel numbers that start at one, so
 * that zero can end a list. A replacement record names its users by their position in the sorted
 * dead pixel list, so the two lists are read separately and joined by createDeadPixels. Bytes
 * reach the readers through ByteFeed. Random maps are checked by a round trip, and inserts against
 * wholeMapInsert, a plain model that rebuilds and checks the whole map.
 */
#include "core/devices/deadpixelstesting.h"

#include "properties/progress.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include <unistd.h>

namespace ZAST_UNITY_ID {

using namespace deadpixelstesting;
using core::DeadPixel;
using core::DeadPixels;
using core::ReplacementPixel;
using Bytes = std::vector<std::uint8_t>;
using Map = DeadPixels::DeadPixelToReplacementsMap;

// DeadPixels() has this resolution as well, so a map made without a size compares equal to one
// read back with VGA. Pixel numbers run from 1 to 640 * 480 = 307200.
const core::Size VGA{640, 480};

// Hands out a byte vector piece by piece and fails past its end.
class ByteFeed {
public:
    // Takes the bytes by value, so the feed owns what its views point at.
    explicit ByteFeed(Bytes bytes) : m_bytes(std::move(bytes)) {}

    // The returned function holds a pointer to this feed, so the feed must stay alive and in place
    // while the source is used. The position is shared too: two sources taken from one feed
    // continue each other's reading.
    core::DeadPixelsByteSource source() {
        return [this](std::uint64_t count) -> core::ValueResult<std::span<const std::uint8_t>> {
            // Reading exactly to the end passes. With 12 bytes of which 8 are used, a request for
            // 4 succeeds and the next one fails, leaving m_position where it was.
            if (m_position + count > m_bytes.size()) {
                return core::ValueResult<std::span<const std::uint8_t>>::createError("Read error!",
                                                                                     "Unexpected end of memory");
            }
            // Points into m_bytes without copying. The view stays valid because nothing changes
            // the vector after construction.
            const std::span<const std::uint8_t> view(m_bytes.data() + m_position, count);
            m_position += count;
            return view;
        };
    }

private:
    Bytes m_bytes;
    // Number of bytes handed out so far, which is also the offset of the next view.
    std::size_t m_position = 0;
};

Bytes littleEndian32(std::initializer_list<std::uint32_t> numbers) {
    Bytes bytes;
    for (const auto number : numbers) {
        // Lowest byte first: 643 is 0x283 and becomes 83 02 00 00. The cast keeps the low eight
        // bits of the shifted number.
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>(number >> shift));
        }
    }
    return bytes;
}

// The feed lives just for this call. A list meant to be read to its end must carry its own end
// entry, or the reader asks past the last byte and gets the feed's "Read error!".
core::ValueResult<std::vector<DeadPixel>> readDeadPixels(const Bytes& bytes) {
    ByteFeed feed(bytes);
    return DeadPixel::deserializeDeadPixels(feed.source(), VGA, {});
}

core::ValueResult<std::vector<ReplacementPixel>> readRecords(const Bytes& bytes) {
    ByteFeed feed(bytes);
    return ReplacementPixel::deserializeReplacements(feed.source(), VGA, {});
}

// An empty optional, written {} at many calls, stands for an absent index. That has to be kept
// apart from index 0, which is the first dead pixel, so the conditions ask whether there is a
// value and not what it is.
ReplacementPixel record(PixelCoordinates coordinates, std::optional<std::uint16_t> a, std::optional<std::uint16_t> b) {
    ReplacementPixel pixel(coordinates);
    if (a) {
        pixel.setPixelIndexA(*a);
    }
    if (b) {
        pixel.setPixelIndexB(*b);
    }
    return pixel;
}

TEST(PixelCoordinates, OrderTextAndIndex) {
    const PixelCoordinates a{1, 9};
    const PixelCoordinates b{2, 0};
    // Rows are compared before columns, so {1, 9} comes first although its column is larger. Maps
    // are keyed by this order, and records refer to dead pixels by their place in it.
    EXPECT_LT(a, b);
    EXPECT_LT((PixelCoordinates{2, 0}), (PixelCoordinates{2, 1}));
    EXPECT_EQ(a, (PixelCoordinates{1, 9}));
    EXPECT_EQ(a.toString(), "[r:1, c:9]");
    // 1 * 640 + 9 = 649, counted from zero. The lists store this index plus one.
    EXPECT_EQ(a.getPixelIndex(640), 649U);
    EXPECT_EQ((PixelCoordinates{4294967295U, 1}).getPixelIndex(1), 0U); // wraps in 32 bits
}

// One pixel is taken through its states, so each step relies on the ones before it. A false return
// means that nothing changed: a repeat, a third replacement, or the removal of one that is not
// there.
TEST(DeadPixel, ReplacementsStayDistinctSortedAndAtMostTwo) {
    DeadPixel pixel({5, 5});
    EXPECT_TRUE(pixel.addReplacement({5, 6}));
    EXPECT_FALSE(pixel.addReplacement({5, 6}));
    EXPECT_TRUE(pixel.addReplacement({4, 5}));
    // {4, 5} was added last but comes first. Adding keeps the vector in coordinate order, which
    // the map check insists on.
    EXPECT_EQ(pixel.getReplacements(), (Coordinates{{4, 5}, {5, 6}}));
    // {0, 0} is new and would sort first, but the pixel already has its two replacements. It is
    // refused and pushes neither of them out.
    EXPECT_FALSE(pixel.addReplacement({0, 0}));
    EXPECT_EQ(pixel.getReplacements(), (Coordinates{{4, 5}, {5, 6}}));

    EXPECT_FALSE(pixel.removeReplacement({0, 0}));
    EXPECT_TRUE(pixel.removeReplacement({4, 5}));
    EXPECT_EQ(pixel.getReplacements(), (Coordinates{{5, 6}}));
    pixel.clearReplacements();
    EXPECT_TRUE(pixel.getReplacements().empty());
    EXPECT_EQ(pixel.getCoordinates(), (PixelCoordinates{5, 5}));
}

TEST(DeadPixelList, PixelNumbersLittleEndianWithEndEntry) {
    // An empty list still has its end entry: a zero number of four bytes here, a zero record of
    // eight bytes in the next line.
    EXPECT_EQ(DeadPixels().serializeDeadPixels(), Bytes(4, 0));
    EXPECT_EQ(DeadPixels().serializeReplacements(), Bytes(8, 0));

    const std::vector<DeadPixel> pixels = {DeadPixel({0, 0}), DeadPixel({1, 2}), DeadPixel({479, 639})};
    // {1, 2} gives 1 * 640 + 2 + 1 = 643 and the last pixel 479 * 640 + 639 + 1 = 307200. The
    // added one keeps {0, 0} apart from the closing 0.
    const Bytes bytes = DeadPixel::serializeDeadPixels(pixels, VGA);
    EXPECT_EQ(bytes, littleEndian32({1, 643, 307200, 0}));

    const auto read = readDeadPixels(bytes);
    ASSERT_TRUE(read.isOk()) << read.getDetailErrorMessage();
    EXPECT_EQ(read.getValue(), pixels);

    // 307201 is one past the last pixel. Less one and divided by 640 it gives row 480, column 0,
    // as the message shows. The valid 5 before it is not returned as a partial list.
    expectError(readDeadPixels(littleEndian32({5, 307201, 0})), "Invalid dead pixels data!",
                "Invalid dead pixel pixelnum: 307201 [r:480, c:0]");
    // The reader keeps repeats; building the map refuses them.
    EXPECT_EQ(readDeadPixels(littleEndian32({7, 7, 0})).getValue().size(), 2U);
}

TEST(ReplacementList, RecordBitsFollowTheLayout) {
    // A record is a 64-bit little-endian number. From the lowest bit it holds 16 bits of index B,
    // 4 bits saying whether B is present, 16 bits of index A, 4 bits for the presence of A, and 24
    // bits of pixel number. In the first case 78 56 is B = 0x5678, the low half of 41 is the flag
    // of B, its high half with 23 and the low half of 11 is A = 0x1234, the high half of 11 is the
    // flag of A, and 00 B0 04 is 307200.
    const struct {
        ReplacementPixel record;
        Bytes bytes;
    } cases[] = {
        {record({479, 639}, 0x1234, 0x5678), {0x78, 0x56, 0x41, 0x23, 0x11, 0x00, 0xB0, 0x04}},
        {record({0, 0}, std::nullopt, 3), {0x03, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00}},
        {record({0, 1}, 0xFFFF, std::nullopt), {0x00, 0x00, 0xF0, 0xFF, 0x1F, 0x02, 0x00, 0x00}},
    };
    // Writer and reader are both held to the written-out bytes. A layout mistake made alike in
    // both would pass a plain round trip.
    for (const auto& [expectedRecord, expectedBytes] : cases) {
        Bytes bytes;
        expectedRecord.writeToMemoryData(bytes, VGA);
        EXPECT_EQ(bytes, expectedBytes);

        Bytes list = expectedBytes;
        // Eight zero bytes carry pixel number 0 and so close the list.
        list.insert(list.end(), 8, 0);
        const auto read = readRecords(list);
        ASSERT_TRUE(read.isOk()) << read.getDetailErrorMessage();
        EXPECT_EQ(read.getValue(), std::vector<ReplacementPixel>{expectedRecord});
    }

    // Index bits of an absent index are ignored; a zero pixel number ends the list whatever comes before.
    const auto read = readRecords({0xAA, 0xBB, 0xC0, 0xDD, 0x1E, 0x05, 0x00, 0x00, 1, 2, 3, 4, 5, 0, 0, 0});
    // In the first record the flag of B is 0, so AA BB is dropped. A is 0xEDDC, from the high half
    // of C0, then DD and the low half of 1E, and number 5 means {0, 4}. The second record has
    // index bits but number 0, so it ends the list.
    ASSERT_TRUE(read.isOk()) << read.getDetailErrorMessage();
    EXPECT_EQ(read.getValue(), std::vector<ReplacementPixel>{record({0, 4}, 0xEDDC, std::nullopt)});
}

TEST(ReplacementList, ReaderChecksInOrder) {
    // The first entry is wrong in three places: number 307201, flag A 2 and flag B 2. Its message
    // shows that the number is judged first, and the second entry shows flag A judged before flag
    // B. The last two entries name one dead pixel index in the same slot of two records.
    const std::pair<Bytes, std::string> cases[] = {
        {{0, 0, 0x22, 0, 0x20, 0x01, 0xB0, 0x04}, "Invalid replacement pixelnum: 307201 [r:480, c:0]"},
        {{0, 0, 0x03, 0, 0x20, 0x01, 0x00, 0x00}, "Invalid replacement value - has index A: 2"},
        {{0, 0, 0x03, 0, 0xF0, 0x01, 0x00, 0x00}, "Invalid replacement value - has index A: 15"},
        {{0, 0, 0x03, 0, 0x10, 0x01, 0x00, 0x00}, "Invalid replacement value - has index B: 3"},
        {{0, 0, 0x10, 0, 0x10, 0x01, 0x00, 0x00, 0, 0, 0x10, 0, 0x10, 0x02, 0x00, 0x00},
         "Invalid replacement - slot A of dead pixel used twice"},
        {{5, 0, 0x01, 0, 0x00, 0x01, 0x00, 0x00, 5, 0, 0x01, 0, 0x00, 0x02, 0x00, 0x00},
         "Invalid replacement - slot B of dead pixel used twice"},
    };
    for (const auto& [bytes, detail] : cases) {
        SCOPED_TRACE(detail);
        // These lists have no end record. A reader that went on after the bad record would return
        // the feed's "Read error!" instead of the expected message.
        expectError(readRecords(bytes), "Invalid dead pixels data!", detail);
    }
    // The same dead pixel in slot A of one record and slot B of another is fine.
    EXPECT_TRUE(readRecords({0, 0, 0x00, 0, 0x10, 0x01, 0, 0, 0, 0, 0x01, 0, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                    .isOk());
}

TEST(CameraLists, ReadersPassSourceErrorsAndCancellationOn) {
    // Static, so the address outlives the results that hold it. The expected result is built with
    // the same pointer, because the readers must hand on the source's error as it is.
    static const core::ResultSpecificInfo info;
    const core::DeadPixelsByteSource failing = [](std::uint64_t) {
        return core::ValueResult<std::span<const std::uint8_t>>::createError("Read error!", "no response", &info);
    };
    // The two readers return different value types. Converting both to core::Result lets one loop
    // compare them.
    for (const auto& result : {core::Result(DeadPixel::deserializeDeadPixels(failing, VGA, {})),
                               core::Result(ReplacementPixel::deserializeReplacements(failing, VGA, {}))}) {
        EXPECT_EQ(result, core::Result("Read error!", "no response", &info));
    }

    // Two pixels of the list are read before the operation is cancelled.
    const auto notifier = core::ProgressNotifier::createProgressNotifier();
    auto controller = notifier->getOrCreateProgressController();
    // The readers get this task, while the cancelling goes through the notifier it comes from.
    auto progress = controller.createTaskUnbound("reading dead pixels", true);
    int reads = 0;
    const core::DeadPixelsByteSource cancelling = [&](std::uint64_t count) {
        // The cancel arrives during the second read, which still returns good bytes. The reader
        // has to notice it before it asks a third time.
        if (++reads == 2) {
            notifier->cancelProgress();
        }
        // Static because the view is used after the lambda has returned. Each call starts again at
        // the first byte, so four-byte reads give pixel number 1 every time and meet no end entry:
        // the cancel is what stops the reader.
        static const Bytes bytes = {1, 0, 0, 0, 0, 0, 0, 0};
        return core::ValueResult<std::span<const std::uint8_t>>(std::span<const std::uint8_t>(bytes.data(), count));
    };
    expectError(DeadPixel::deserializeDeadPixels(cancelling, VGA, progress), "Invalid dead pixels data!",
                "User cancelled");
    EXPECT_EQ(reads, 2);
    expectError(ReplacementPixel::deserializeReplacements(cancelling, VGA, progress), "Invalid dead pixels data!",
                "User cancelled");
    // Still 2: the progress is already cancelled, so the record reader stops before its first
    // read.
    EXPECT_EQ(reads, 2);
}

// A dead pixel may stand in slot A of one record and in slot B of another, but not in the same
// slot twice, which the reader refuses. Since the first user of a replacement goes to slot A, a
// pixel with two replacements can start out there twice, and the pass rearranges the slots.
TEST(SlotPass, SmallExamples) {
    // One dead pixel with two replacements of its own: the second record moves to slot B.
    EXPECT_EQ(ReplacementPixel::deadPixelsSlotDecollision({record({1, 1}, 0, {}), record({1, 3}, 0, {})}),
              (std::vector<ReplacementPixel>{record({1, 1}, 0, {}), record({1, 3}, {}, 0)}));
    // Two dead pixels sharing both replacements.
    EXPECT_EQ(ReplacementPixel::deadPixelsSlotDecollision({record({1, 1}, 0, 1), record({1, 3}, 0, 1)}),
              (std::vector<ReplacementPixel>{record({1, 1}, 0, 1), record({1, 3}, 1, 0)}));
    // The check and the writer go through the pass.
    const DeadPixels map = mapOf({deadPixel({2, 2}, {{1, 1}, {1, 3}})});
    // {2, 2} is dead pixel 0, so both records would carry it in slot A. In the bytes 0x282 = 642
    // is {1, 1} with flag A set, and 0x284 = 644 is {1, 3} with flag B set instead.
    EXPECT_EQ(map.serializeReplacements(),
              (Bytes{0, 0, 0x00, 0, 0x10, 0x82, 0x02, 0, 0, 0, 0x01, 0, 0x00, 0x84, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Random maps whose dead pixels crowd a small area, so replacements are shared and chained.
DeadPixels randomMap(std::mt19937& random) {
    // Holds the caller's generator by reference, so the draws move it on and the next map differs.
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    // 470 + 7 and 630 + 7 stay inside 480 rows and 640 columns, so the dead pixels need no
    // clamping.
    const int top = pick(0, 470);
    const int left = pick(0, 630);
    std::set<PixelCoordinates> dead;
    const int deadCount = pick(1, 30);
    // The set drops repeated draws, so the loop runs until the count is met. It can be met because
    // the 8 by 8 area has 64 places for at most 30 pixels.
    while (static_cast<int>(dead.size()) < deadCount) {
        dead.insert(PixelCoordinates{static_cast<std::uint32_t>(top + pick(0, 7)),
                                     static_cast<std::uint32_t>(left + pick(0, 7))});
    }
    // How many dead pixels use a candidate so far. The map check allows two.
    std::map<PixelCoordinates, int> uses;
    std::vector<DeadPixel> pixels;
    for (const auto& coordinates : dead) {
        // The reference holds until the next emplace_back, which may move the elements. It is not
        // used beyond this round of the loop.
        DeadPixel& pixel = pixels.emplace_back(coordinates);
        const int wanted = pick(0, 2);
        // In a crowded spot the neighbours may all be dead or taken, so the search gives up after
        // 20 tries and the pixel keeps fewer replacements than it wanted.
        for (int attempt = 0; attempt < 20 && static_cast<int>(pixel.getReplacements().size()) < wanted; ++attempt) {
            // The sum is formed and clamped as int, since row 0 minus 2 would wrap to a huge
            // number if unsigned.
            const PixelCoordinates candidate{static_cast<std::uint32_t>(std::clamp(
                                                 static_cast<int>(coordinates.row) + pick(-2, 2), 0, 479)),
                                             static_cast<std::uint32_t>(std::clamp(
                                                 static_cast<int>(coordinates.column) + pick(-2, 2), 0, 639))};
            // addReplacement changes the pixel, so it comes last, after the candidate is known to
            // be alive and to have a use left. If it returns false for a repeat, the use is not
            // counted.
            if (!dead.contains(candidate) && uses[candidate] < 2 && pixel.addReplacement(candidate)) {
                ++uses[candidate];
            }
        }
    }
    return mapOf(pixels);
}

TEST(CameraLists, RandomMapsSurviveTheRoundTrip) {
    std::mt19937 random(77);
    int shared = 0;
    for (int round = 0; round < 300; ++round) {
        const DeadPixels map = randomMap(random);
        const auto records = map.createAndCheckReplacementsList(map.getDeadPixelToReplacementsMap());
        ASSERT_TRUE(records.isOk()) << records.getDetailErrorMessage();
        // Slot B is filled when a second dead pixel uses the replacement, so this counts the
        // shared ones. The check after the loop keeps the test from passing on maps that hardly
        // share.
        shared += static_cast<int>(std::count_if(records.getValue().begin(), records.getValue().end(),
                                                 [](const ReplacementPixel& r) { return r.hasPixelIndexB(); }));

        // The pass only moves indexes between the slots of a record.
        const auto passed = ReplacementPixel::deadPixelsSlotDecollision(records.getValue());
        ASSERT_EQ(passed.size(), records.getValue().size());
        for (std::size_t i = 0; i < passed.size(); ++i) {
            const auto& before = records.getValue()[i];
            EXPECT_EQ(passed[i].getCoordinates(), before.getCoordinates());
            const auto indexes = [](const ReplacementPixel& r) {
                // A multiset forgets the slot but keeps repeats, so an index that is lost or
                // doubled shows up.
                std::multiset<int> set;
                if (r.hasPixelIndexA()) set.insert(r.getPixelIndexA());
                if (r.hasPixelIndexB()) set.insert(r.getPixelIndexB());
                return set;
            };
            EXPECT_EQ(indexes(passed[i]), indexes(before));
        }

        const auto deadPixels = readDeadPixels(map.serializeDeadPixels());
        const auto replacements = readRecords(map.serializeReplacements());
        ASSERT_TRUE(deadPixels.isOk()) << deadPixels.getDetailErrorMessage();
        ASSERT_TRUE(replacements.isOk()) << replacements.getDetailErrorMessage();
        // The records point into the dead pixel list by position. That works because both lists
        // were written from the same map in the same order.
        const auto rebuilt = DeadPixels::createDeadPixels(deadPixels.getValue(), replacements.getValue());
        ASSERT_TRUE(rebuilt.isOk()) << rebuilt.getDetailErrorMessage();
        EXPECT_EQ(rebuilt.getValue(), map);
    }
    EXPECT_GT(shared, 100); // the maps did share replacements
}

TEST(CreateAndCheck, RulesInOrderWithTheirDetails) {
    // Some entries break two rules to show which is found first. In the first, the pixel lies
    // outside and its replacements are unsorted, and the coordinates are reported. In "not sorted"
    // the later {600, 0} lies outside, but pixels are checked one after another, so the earlier
    // pixel's error is returned.
    const struct {
        const char* name;
        Map map;
        std::string general;
        std::string detail;
    } cases[] = {
        {"dead pixel outside", {{{480, 0}, {{1, 1}, {0, 0}}}}, "Invalid coordinates!", "[r:480, c:0]"},
        {"column outside", {{{0, 640}, {}}}, "Invalid coordinates!", "[r:0, c:640]"},
        {"not sorted", {{{1, 1}, {{0, 1}, {0, 0}}}, {{600, 0}, {}}}, "Invalid replacement!",
         "replacements of dead pixels not sorted"},
        {"three replacements", {{{1, 1}, {{0, 0}, {0, 1}, {0, 2}}}}, "Invalid replacements!",
         "too many replacements: 3 max allowed: 2"},
        {"replacement outside", {{{1, 1}, {{0, 0}, {479, 640}}}}, "Invalid coordinates!", "[r:479, c:640]"},
        {"replacement is dead", {{{1, 1}, {{1, 2}}}, {{1, 2}, {}}}, "Invalid replacement!",
         "replacement cannot use dead pixel: [r:1, c:2]"},
        {"replacement serves three",
         {{{1, 1}, {{2, 2}}}, {{1, 2}, {{2, 2}}}, {{1, 3}, {{2, 2}}}},
         "Invalid replacements!",
         "replacement for too many ded pixels: 3 max allowed: 2"},
        // Serving too many is found only after every pixel's own rules.
        {"serves three before a later outside pixel",
         {{{1, 1}, {{2, 2}}}, {{1, 2}, {{2, 2}}}, {{1, 3}, {{2, 2}}}, {{479, 700}, {}}},
         "Invalid coordinates!",
         "[r:479, c:700]"},
    };
    // An empty map is enough, because the method judges the map passed to it and not its own
    // entries.
    const DeadPixels checker;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        expectError(checker.createAndCheckReplacementsList(test.map), test.general, test.detail);
    }
    EXPECT_EQ(checker, DeadPixels());
}

TEST(CreateAndCheck, RecordsInReplacementOrderWithUsersAsIndexes) {
    const DeadPixels checker;
    // Indexes are places in the map: {1, 1} is 0, {1, 2} is 1, {3, 3} is 2 and {5, 5} is 3. {3, 3}
    // makes no record but still takes its number. The repeated {5, 6} passes as sorted and fills
    // both slots with 3.
    const Map map = {{{1, 1}, {{0, 1}, {2, 2}}}, {{1, 2}, {{0, 1}}}, {{3, 3}, {}}, {{5, 5}, {{5, 6}, {5, 6}}}};
    const auto records = checker.createAndCheckReplacementsList(map);
    ASSERT_TRUE(records.isOk()) << records.getDetailErrorMessage();
    EXPECT_EQ(records.getValue(), (std::vector<ReplacementPixel>{record({0, 1}, 0, 1), record({2, 2}, 0, {}),
                                                                 record({5, 6}, 3, 3)}));
}

TEST(CreateAndCheck, RefusesMoreDeadPixelsThanSixteenBitsNumber) {
    Map map;
    // A 16-bit index holds 0 to 65535, which numbers 65536 pixels. The last one here is 65535 =
    // 102 * 640 + 255, so {479, 639} further down is a new key.
    for (std::uint32_t i = 0; i < 65536; ++i) {
        map.emplace(PixelCoordinates{i / 640, i % 640}, Coordinates{});
    }
    const DeadPixels checker;
    EXPECT_TRUE(checker.createAndCheckReplacementsList(map).isOk());
    map.emplace(PixelCoordinates{479, 639}, Coordinates{});
    expectError(checker.createAndCheckReplacementsList(map), "Invalid replacements!",
                "too many dead pixels: 65537 max allowed: 65536");
}

TEST(CreateDeadPixels, BuildsAValidatedMapFromTheLists) {
    const std::vector<DeadPixel> dead = {DeadPixel({2, 2}), DeadPixel({3, 3})};
    // With two dead pixels the valid indexes are 0 and 1, so 2 is already beyond. In "three
    // replacements" all three records name pixel 0, through slots A, B and B. The last entry
    // passes the index checks and fails in the map check: the detail is kept, but the general
    // message is the one for bad data.
    const struct {
        const char* name;
        std::vector<DeadPixel> dead;
        std::vector<ReplacementPixel> records;
        std::string detail;
    } failures[] = {
        {"index A beyond", dead, {record({0, 0}, 2, {})}, "Invalid replacement index A: 2"},
        {"index B beyond", dead, {record({0, 0}, 1, 7)}, "Invalid replacement index B: 7"},
        {"three replacements",
         dead,
         {record({0, 0}, 0, {}), record({0, 1}, {}, 0), record({0, 2}, 1, 0)},
         "More than 2 replacements for one pixel"},
        {"repeated dead pixel", {DeadPixel({2, 2}), DeadPixel({2, 2})}, {}, "Coordinates duplicity: [r:2, c:2]"},
        {"check fails", dead, {record({3, 3}, 0, {})}, "replacement cannot use dead pixel: [r:3, c:3]"},
    };
    for (const auto& test : failures) {
        SCOPED_TRACE(test.name);
        expectError(DeadPixels::createDeadPixels(test.dead, test.records), "Invalid dead pixels data!", test.detail);
    }

    const auto empty = DeadPixels::createDeadPixels({}, {});
    ASSERT_TRUE(empty.isOk());
    EXPECT_EQ(empty.getValue(), DeadPixels());
    EXPECT_EQ(empty.getValue().getResolutionInPixels(), VGA);

    // A coordinate named for one dead pixel in both slots counts once.
    const auto built = DeadPixels::createDeadPixels(dead, {record({1, 1}, 0, 0), record({3, 2}, 1, 0)});
    ASSERT_TRUE(built.isOk()) << built.getDetailErrorMessage();
    // {3, 2} has 1 in slot A and 0 in slot B, so it goes to both {3, 3} and {2, 2}.
    EXPECT_EQ(built.getValue().getDeadPixelToReplacementsMap(),
              (Map{{{2, 2}, {{1, 1}, {3, 2}}}, {{3, 3}, {{3, 2}}}}));
}

TEST(DeadPixels, InsertCommitsOnlyAPassingMap) {
    // {1, 2} replaces both pixels, so inserting it as a dead pixel has to take it out of two
    // vectors. {5, 5} then has no replacement left but stays in the map.
    DeadPixels map = mapOf({deadPixel({1, 1}, {{0, 1}, {1, 2}}), deadPixel({5, 5}, {{1, 2}})});

    // A pixel that replaced others leaves their vectors; the first pixel keeps one replacement.
    ASSERT_TRUE(map.insertPixel(deadPixel({1, 2}, {{2, 2}})).isOk());
    EXPECT_EQ(map.getDeadPixelToReplacementsMap(),
              (Map{{{1, 1}, {{0, 1}}}, {{1, 2}, {{2, 2}}}, {{5, 5}, {}}}));

    // Inserting a present pixel replaces its entry.
    ASSERT_TRUE(map.insertPixel(deadPixel({1, 1}, {{0, 0}})).isOk());
    EXPECT_EQ(map.getDeadPixel({1, 1})->getReplacements(), (Coordinates{{0, 0}}));

    // Both refused inserts are measured against this copy, so a change left behind by either would
    // show.
    const DeadPixels before = map;
    expectError(map.insertPixel(deadPixel({7, 7}, {{5, 5}})), "Invalid replacement!",
                "replacement cannot use dead pixel: [r:5, c:5]");
    expectError(map.insertPixel(deadPixel({7, 7}, {{0, 0}, {480, 0}})), "Invalid coordinates!", "[r:480, c:0]");
    EXPECT_EQ(map, before);

    EXPECT_FALSE(map.erasePixel({9, 9}));
    EXPECT_EQ(map, before);
    EXPECT_TRUE(map.erasePixel({1, 2}));
    EXPECT_FALSE(map.containsDeadPixel({1, 2}));
    EXPECT_FALSE(map.getDeadPixel({1, 2}).has_value());
    // {1, 1} and {5, 5} remain.
    EXPECT_EQ(map.getSize(), 2U);
}

// The insert as a whole-map operation: the map copied, the pixel's entry and every use of its coordinates as a
// replacement taken out, the entry added with its replacements sorted, and the whole copy checked.
core::VoidResult wholeMapInsert(Map& map, const DeadPixels& checker, const DeadPixel& pixel) {
    // All work is done on a copy, so a refused insert returns with map untouched.
    Map candidate = map;
    // The old entry has to go first, because emplace does not overwrite a key that is present.
    candidate.erase(pixel.getCoordinates());
    for (auto& [coordinates, replacements] : candidate) {
        // The new pixel is not in candidate yet, so its own replacements are left alone, and the
        // check refuses one that names itself. Erasing keeps the rest of a vector in order.
        std::erase(replacements, pixel.getCoordinates());
    }
    auto replacements = pixel.getReplacements();
    std::sort(replacements.begin(), replacements.end());
    candidate.emplace(pixel.getCoordinates(), std::move(replacements));
    const auto check = checker.createAndCheckReplacementsList(candidate);
    if (!check.isOk()) {
        return core::VoidResult::createFromError(check);
    }
    map = std::move(candidate);
    return core::VoidResult::createOk();
}

// Random edits of a small sensor, so that pixels collide, replace each other and run out of room: every insert
// gives the same result and leaves the same map as the whole-map insert, between erasures, recomputations and
// imports.
TEST(DeadPixels, InsertAgreesWithTheWholeMapInsert) {
    // Just 63 places, few enough for random pixels to meet often.
    const core::Size sensor{9, 7};
    const DeadPixels checker(sensor);
    std::mt19937 random(20240917);
    const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    // Now and then one past the sensor's edge.
    const auto somewhere = [&] {
        // Usually rows 0 to 6 and columns 0 to 8. In one draw of 31 the range is one longer, so
        // row 7 or column 9, both outside, can come up.
        return PixelCoordinates{static_cast<std::uint32_t>(pick(0, sensor.height - (pick(0, 30) == 0 ? 0 : 1))),
                                static_cast<std::uint32_t>(pick(0, sensor.width - (pick(0, 30) == 0 ? 0 : 1)))};
    };
    int inserted = 0;
    int refused = 0;
    for (int round = 0; round < 40; ++round) {
        DeadPixels map(sensor);
        // The model: a plain map that gets the same edits and is compared with the real one after
        // every step.
        Map expected;
        for (int step = 0; step < 150; ++step) {
            SCOPED_TRACE(testing::Message() << "round " << round << " step " << step);
            // On average 80 of 100 steps insert, 15 erase, 3 recompute and 2 import.
            const int action = pick(0, 99);
            if (action < 80) {
                DeadPixel pixel(somewhere());
                for (int count = pick(0, 2); count > 0; --count) {
                    // One in six replacements is the pixel itself, which the check must refuse. A
                    // repeat is turned away here, so the pixel may end up with one fewer.
                    pixel.addReplacement(pick(0, 5) == 0 ? pixel.getCoordinates() : somewhere());
                }
                const auto result = map.insertPixel(pixel);
                const auto wanted = wholeMapInsert(expected, checker, pixel);
                ASSERT_EQ(result.isOk(), wanted.isOk());
                EXPECT_EQ(result.getGeneralErrorMessage(), wanted.getGeneralErrorMessage());
                EXPECT_EQ(result.getDetailErrorMessage(), wanted.getDetailErrorMessage());
                (result.isOk() ? inserted : refused) += 1;
            } else if (action < 95) {
                const auto coordinates = somewhere();
                EXPECT_EQ(map.erasePixel(coordinates), expected.erase(coordinates) > 0);
            } else if (action < 98) {
                map.recomputeReplacements();
                // The model has no assignment of its own, so the result is taken over as the
                // starting point for the inserts that follow.
                expected = map.getDeadPixelToReplacementsMap();
            } else {
                // An import replaces the map as a whole.
                DeadPixels other(sensor);
                // If the pixel lies outside, the insert is refused and other stays empty, so
                // importing an empty list is tried as well.
                other.insertPixel(DeadPixel(somewhere()));
                // The process number keeps test runs side by side from sharing the file.
                const std::string path = testing::TempDir() + "insert-agrees-" + std::to_string(::getpid()) + ".csv";
                ASSERT_TRUE(other.exportPixelsToCSV(path, true).isOk());
                ASSERT_TRUE(map.importPixelsFromCSV(path, true).isOk());
                std::remove(path.c_str());
                expected = other.getDeadPixelToReplacementsMap();
            }
            // Stops at the first difference, since later steps would start from unequal maps.
            ASSERT_EQ(map.getDeadPixelToReplacementsMap(), expected);
        }
        EXPECT_EQ(map.getResolutionInPixels(), sensor);
    }
    // Of about 40 * 150 * 0.8 = 4800 inserts, both outcomes must be common for the comparison to
    // mean much.
    EXPECT_GT(inserted, 2000);
    EXPECT_GT(refused, 1000);
}

// A full map takes no new pixel but still takes changes of its own.
TEST(DeadPixels, InsertIntoAFullMapAgreesWithTheWholeMapInsert) {
    DeadPixels map;
    // Fills rows 0 to 101 and part of row 102, so rows 400 and 479 stay free for the cases below.
    for (std::uint32_t i = 0; i < DeadPixels::MAX_DEAD_PIXELS; ++i) {
        ASSERT_TRUE(map.insertPixel(DeadPixel({i / 640, i % 640})).isOk()) << i;
    }
    Map expected = map.getDeadPixelToReplacementsMap();
    const DeadPixels checker;
    // {479, 639} is new and refused. {5, 5} is present and gets two replacements. {400, 1} is new
    // and refused, and must remain a replacement of {5, 5}. {6, 6} is present and becomes the
    // second user of {400, 2}.
    for (const auto& pixel : {deadPixel({479, 639}), deadPixel({5, 5}, {{400, 1}, {400, 2}}),
                              deadPixel({400, 1}), deadPixel({6, 6}, {{400, 2}})}) {
        SCOPED_TRACE(pixel.getCoordinates().toString());
        const auto result = map.insertPixel(pixel);
        const auto wanted = wholeMapInsert(expected, checker, pixel);
        ASSERT_EQ(result.isOk(), wanted.isOk());
        EXPECT_EQ(result.getDetailErrorMessage(), wanted.getDetailErrorMessage());
        ASSERT_EQ(map.getDeadPixelToReplacementsMap(), expected);
    }
    expectError(map.insertPixel(deadPixel({479, 639})), "Invalid replacements!",
                "too many dead pixels: 65537 max allowed: 65536");
}

TEST(DeadPixels, EqualityComparesResolutionEntriesAndVectors) {
    const DeadPixels a = mapOf({deadPixel({1, 1}, {{0, 1}, {1, 0}})});
    // The order in which replacements are given makes no difference, because they are kept sorted.
    EXPECT_EQ(a, mapOf({deadPixel({1, 1}, {{1, 0}, {0, 1}})}));
    EXPECT_NE(a, mapOf({deadPixel({1, 1}, {{0, 1}})}));
    EXPECT_NE(a, mapOf({deadPixel({1, 1}, {{0, 1}, {1, 0}}), deadPixel({3, 3})}));
    EXPECT_NE(a, DeadPixels());

    const auto list = a.createDeadPixelsList();
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0], deadPixel({1, 1}, {{0, 1}, {1, 0}}));
}

TEST(DeadPixels, RecomputeGivesEachDeadPixelTheAssignedReplacement) {
    // {2, 2} starts with {2, 3} to show that recomputing drops the old replacements.
    DeadPixels map = mapOf({deadPixel({0, 0}), deadPixel({2, 2}, {{2, 3}}), deadPixel({3, 2}), deadPixel({10, 10})});
    map.recomputeReplacements();
    // {2, 2} and {10, 10} get the pixel above them. {3, 2} has the dead {2, 2} above it and gets
    // the one to its left. {0, 0} has neither neighbour and gets the one to its right.
    EXPECT_EQ(map.getDeadPixelToReplacementsMap(),
              (Map{{{0, 0}, {{0, 1}}}, {{2, 2}, {{1, 2}}}, {{3, 2}, {{3, 1}}}, {{10, 10}, {{9, 10}}}}));

    DeadPixels empty;
    empty.recomputeReplacements();
    EXPECT_EQ(empty, DeadPixels());
}

} // namespace
