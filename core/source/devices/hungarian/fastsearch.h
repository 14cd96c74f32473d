#pragma once

// The fast search of the replacement assignment, internal to it. It takes the same columns with the same keys and
// records as the exact search (devices/hungarian/exactsearch.h), without expanding every position of every row:
// - Each row keeps what it may still look at between searches: its near pixels, whose slots it records each time it
//   joins a search, and sorted entries for the rest of the sensor, each with a lower bound of its slots' cost less
//   potential (a bound; it holds for good, since column potentials only fall). The entries are single pixels, then
//   the offsets in cost order and, once the row went far, nodes of the pyramid (devices/hungarian/pyramid.h).
// - A slot's key in a search is its bound less the row's key shift (u + v of the root, less the deltas before the
//   row joined). A row's turn to look further waits in the column heap at the least key of what it left; so every
//   slot whose key could be the smallest is recorded before a column is taken.
// - A column keeps the record that the exact search makes first among those of the lowest key: the one of the
//   phase in which its candidate leaves the exact search's queue, then of that candidate's key, the listing cost
//   (the cost of the position whose expansion first lists the pixel: its cheapest neighbour). Where two rows meet a
//   column at the same key from candidates of the same key in one phase, the order of the exact search's queue
//   decides, which this one does not know: when such a column is taken, it gives up and the exact search runs.
// It keeps bounds in 32 bits: it takes costs from 0 to LARGEST_COST, and slot potentials down to -LARGEST_COST;
// beyond, it is off for good and the exact search runs alone.

#include "devices/hungarian/costorder.h"
#include "devices/hungarian/pyramid.h"
#include "devices/hungarian/state.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace core::hungarian {

// Then every bound lies between 0 and 2 LARGEST_COST + 1, within 32 bits.
constexpr std::int64_t LARGEST_COST = std::int64_t{1} << 29;

class FastSearch {
public:
    FastSearch(State& state, SearchCounts& counts);
    ~FastSearch();
    FastSearch(const FastSearch&) = delete;
    FastSearch& operator=(const FastSearch&) = delete;

    // Whether it may run: not once a cost or potential lay beyond what its bounds hold.
    bool on() const { return !m_off && m_state.lowest >= -LARGEST_COST; }

    // 1 when it assigned row r, 0 when the search ran dry, -1 when it cannot tell the exact result; then no
    // potential changed.
    int augment(std::int32_t r);

private:
    // Something a row may still look at. The bound is rounded down to 32 bits, which keeps it one: no slot's
    // bound lies below 0.
    struct Entry {
        enum Kind : std::uint32_t { PIXEL = 0, MORE = 1, NODE = 2 };

        std::int32_t bound;
        std::uint32_t ref; // the pixel, or the node's number in its level
        std::uint32_t tag; // the kind in bits 0-1; of a node, the children already taken out in 2-5, its level from 8

        static Entry pixel(std::int32_t bound, std::uint32_t pixel) { return {bound, pixel, PIXEL}; }
        // The rest of the offsets in cost order.
        static Entry more(std::int32_t bound) { return {bound, 0, MORE}; }
        static Entry node(std::int32_t bound, std::uint32_t number, std::uint32_t level, std::uint32_t taken) {
            return {bound, number, NODE | taken << 2 | level << 8};
        }
        Kind kind() const { return static_cast<Kind>(tag & 3); }
        std::uint32_t taken() const { return (tag >> 2) & 15; }
        std::uint32_t level() const { return tag >> 8; }
    };

    // What the fast search keeps of a row between searches.
    struct RowSearch {
        std::int32_t y = 0; // the dead pixel
        std::int32_t x = 0;
        std::int64_t keyShift = 0;          // in the current search: a slot's key is its bound less this
        std::int64_t scanLimit = -INFINITE; // every offset cheaper was taken in cost order
        std::uint32_t joinPhase = 0;        // phase of the current search in which the row joined
        std::uint32_t scanned = 0;          // offsets taken in cost order
        bool started = false;
        bool inPyramid = false; // looks further through the pyramid
        std::uint32_t turnSearch = 0; // search in which `turnKey` holds
        std::int64_t turnKey = 0;     // key at which the row looks further, in that search
        // Healthy pixels near the row's potential: the least bound of their slots when last seen, and apart from it
        // their cost and number, so that a pass over the bounds reads little.
        std::vector<std::int32_t> nearBound;
        std::vector<std::pair<std::int32_t, std::uint32_t>> nearPixel;
        std::vector<Entry> entries;        // the rest of the sensor, largest bound first
        std::int64_t entriesBound = INFINITE; // of the last of `entries`
        std::vector<std::uint32_t> leftOut; // near pixels when the row last started again, sorted
        std::uint32_t restartAfter = 0;     // entries beyond which the row starts again

        std::size_t size() const { return nearBound.size() + entries.size(); }
    };

    // The cost and the record of the position that first lists a slot's pixel, for the record's row.
    struct Listing {
        std::int64_t cost;
        std::int32_t row; // plus one; 0 while none is known
    };

    Column& column(std::int32_t number) { return m_state.column(number); }
    RowSearch& searchOf(std::int32_t number) { return m_rows[static_cast<std::size_t>(number)]; }

    std::int64_t listingCost(const RowSearch& of, std::int32_t pixel);
    Entry pixelEntry(std::int64_t cost, std::int32_t pixel);
    static void push(RowSearch& of, const Entry& entry);
    void scanMore(RowSearch& of);
    void pushNode(RowSearch& of, std::uint32_t level, std::int32_t r, std::int32_t c, std::uint32_t taken);
    void restart(RowSearch& of);
    void expandNode(RowSearch& of, const Entry& entry, std::int64_t horizon);
    std::int64_t recordNear(std::int32_t number, RowSearch& of, std::int64_t key);
    bool lookFurther(std::int32_t number, RowSearch& of, std::int64_t key, std::int64_t rest);
    bool join(std::int32_t number, std::int64_t total);
    std::uint32_t phaseOf(const RowSearch& of, std::int64_t listingKey) const;
    bool columnTop(std::int64_t& key);
    void record(std::int32_t number, const RowSearch& of, std::int32_t slot, Column& target, std::int64_t positionCost);
    void recordTie(std::int32_t number, const RowSearch& of, std::int32_t slot, Column& target);

    State& m_state;
    SearchCounts& m_counts;
    OffsetOrder m_order;
    PagedArray<Listing, 9> m_listings; // by column, like the columns
    ColumnHeap m_columnHeap;
    std::vector<RowSearch> m_rows;
    std::unique_ptr<Pyramid> m_pyramid; // once a row goes far
    bool m_off = false;
    // Columns in the tree, with the sum of the deltas when they joined.
    Tree m_used;
    std::vector<std::int64_t> m_takenKeys; // key of the column taken in each phase of the search
};

} // namespace core::hungarian
