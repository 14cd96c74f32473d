#pragma once

// The fast search of the replacement assignment, internal to it. It takes the same columns with the same keys and
// records as the exact search (devices/hungarian/exactsearch.h), without expanding every position of every row.
//
// Words. A pixel's bound: its cost for the row less the larger of its slots' potentials (the second slot's less
// one), a lower bound of what either slot costs less potential; it holds for good, as column potentials only fall.
// A slot's key: its cost less potential less the row's key shift (devices/hungarian/state.h). A row reaches a slot
// when it offers the slot its key; the slot's record keeps the lowest. A phase ends with each column taken. A row's
// horizon: LOOK_AHEAD above the key at which it looks; its turn: the key at which it looks further, kept in the heap
// (devices/hungarian/columnheap.h) among the columns.
//
// Keeps, per row and between searches (FastRow):
// - the watch list: the healthy pixels whose bound lies within WATCH_RANGE above the row's potential, each with its
//   least bound when last seen, its cost and its number; the row reaches their slots each time it joins a search.
// - the entries: what else of the sensor the row may still look at, by bound, largest first: single pixels, the
//   scan (the offsets in cost order after the first `scanned`, all cheaper than the scan limit already scanned) and,
//   once the row scanned FAR_AFTER offsets, nodes of the pyramid (devices/hungarian/pyramid.h) with the children
//   already done. A row whose entries grow beyond its allowance restarts: it forgets them and looks again from the
//   whole sensor, its watch list kept.
// Per search: the tree, the key of the column taken in each phase, the ties and the heap.
//
// Invariant: every slot that a row in the tree has not reached in this search has a key no lower than the row's turn.
// So when the heap's least item is a column, no slot can be reached below it, and the columns come in the exact
// search's order. The record a column keeps is the one the exact search makes first among those of the lowest key:
// the one of the phase in which its candidate leaves the exact search's queue, then of that candidate's listing key
// (the cost of the position whose expansion first lists the pixel, its cheapest neighbour, less the key shift).
// Two rows that reach a column at the same key from candidates of the same key in one phase tie: the order of the
// exact search's queue decides, which this search does not know, so when a tied column is taken it gives up and the
// exact search runs. It keeps bounds in 32 bits: it admits costs from 0 to FAST_LARGEST_COST, and slot potentials
// down to -FAST_LARGEST_COST; beyond, it is off for good and the exact search runs alone.
//
// Time per augmentation: for each row joining or at its turn, a pass over its watch list; for each entry it looks
// at, the reaches of a pixel's two slots, the bounds of a node's four children or the offsets of a scan step, and an
// insertion into its sorted entries (a search from the small end and a move of those after); a heap push per reach
// and per turn. Memory: per row, 12 bytes per watched pixel and per entry, kept between searches and bounded by the
// restarts; per search, 24 bytes per heap item and 16 per column of the tree.

#include "devices/hungarian/columnheap.h"
#include "devices/hungarian/costorder.h"
#include "devices/hungarian/counting.h"
#include "devices/hungarian/pyramid.h"
#include "devices/hungarian/state.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace core::hungarian {

// Then every bound lies between 0 and 2 FAST_LARGEST_COST + 1, within 32 bits.
constexpr std::int64_t FAST_LARGEST_COST = std::int64_t{1} << 29;

class FastSearch {
public:
    FastSearch(State& state, SearchCounts& counts);
    ~FastSearch();
    FastSearch(const FastSearch&) = delete;
    FastSearch& operator=(const FastSearch&) = delete;

    // Whether it may run: not once a cost or potential lay beyond what its bounds hold.
    bool on() const { return !m_off && m_state.lowest >= -FAST_LARGEST_COST; }

    // 1 when it assigned row r, 0 when the search ran dry, -1 when it cannot tell the exact result; then no
    // potential changed.
    int augment(std::int32_t r);

private:
    // Something a row may still look at. The bound is rounded down to 32 bits, which keeps it one: no pixel's
    // bound lies below 0.
    struct Entry {
        enum Kind : std::uint32_t { PIXEL = 0, SCAN = 1, NODE = 2 };

        std::int32_t bound;
        std::uint32_t ref; // the pixel, or the node's number in its level
        std::uint32_t tag; // the kind in bits 0-1; of a node, its children done in bits 2-5, its level from bit 8

        static Entry pixel(std::int32_t bound, std::uint32_t pixel) { return {bound, pixel, PIXEL}; }
        static Entry scan(std::int32_t bound) { return {bound, 0, SCAN}; }
        static Entry node(std::int32_t bound, std::uint32_t number, std::uint32_t level, std::uint32_t done) {
            return {bound, number, NODE | done << 2 | level << 8};
        }
        Kind kind() const { return static_cast<Kind>(tag & 3); }
        std::uint32_t done() const { return (tag >> 2) & 15; }
        std::uint32_t level() const { return tag >> 8; }
    };

    // What the fast search keeps of a row between searches.
    struct FastRow {
        std::int32_t y = 0; // the dead pixel
        std::int32_t x = 0;
        std::int64_t keyShift = 0;          // in the current search
        std::int64_t scanLimit = -INFINITE; // every offset cheaper was scanned
        std::uint32_t joinPhase = 0;        // phase of the current search in which the row joined
        std::uint32_t scanned = 0;          // offsets scanned
        bool started = false;
        bool inPyramid = false; // looks further through the pyramid
        std::uint32_t turnSearch = 0; // search in which `turnKey` holds
        std::int64_t turnKey = 0;
        // The watch list: the least bound of each pixel's slots when last seen, and apart from it their cost and
        // number, so that a pass over the bounds reads little.
        std::vector<std::int32_t> watchBound;
        std::vector<std::pair<std::int32_t, std::uint32_t>> watchPixel;
        std::vector<Entry> entries;        // largest bound first
        std::int64_t entriesBound = INFINITE; // of the last of `entries`
        std::vector<std::uint32_t> watchedAtRestart; // the watched pixels when the row last restarted, sorted
        std::uint32_t restartAfter = 0;              // entries beyond which the row restarts

        std::size_t size() const { return watchBound.size() + entries.size(); }
    };

    // The listing cost of a column's pixel for the row of its record.
    struct ListingCache {
        std::int64_t cost;
        std::int32_t row; // plus one; 0 while none is known
    };

    // A column whose record ties another row's, as long as the record stays as it was.
    struct Tie {
        std::int32_t column;
        std::int32_t row;
        std::int64_t key;
    };

    Column& column(std::int32_t number) { return m_state.column(number); }
    FastRow& fastRow(std::int32_t row) { return m_rows[static_cast<std::size_t>(row)]; }

    std::int64_t listingCost(const FastRow& of, std::int32_t pixel);
    Entry pixelEntry(std::int64_t cost, std::int32_t pixel);
    static void push(FastRow& of, const Entry& entry);
    void scanMore(FastRow& of);
    void pushNode(FastRow& of, std::uint32_t level, std::int32_t ny, std::int32_t nx, std::uint32_t done);
    void restart(FastRow& of);
    void expandNode(FastRow& of, const Entry& entry, std::int64_t horizon);
    std::int64_t reachWatched(std::int32_t row, FastRow& of, std::int64_t key);
    bool lookFurther(std::int32_t row, FastRow& of, std::int64_t key, std::int64_t rest);
    bool join(std::int32_t joined, std::int64_t key);
    std::uint32_t phaseOf(const FastRow& of, std::int64_t listingKey) const;
    bool liveTop(std::int64_t& key);
    void reach(std::int32_t row, const FastRow& of, std::int32_t slot, Column& target, std::int64_t positionCost);
    void breakTie(std::int32_t row, const FastRow& of, std::int32_t slot, Column& target);
    bool tied(std::int32_t taken);

    State& m_state;
    SearchCounts& m_counts;
    OffsetOrder m_order;
    PagedArray<ListingCache, 9> m_listings; // by column, like the columns
    ColumnHeap m_heap;
    std::vector<FastRow> m_rows;
    std::unique_ptr<Pyramid> m_pyramid; // once a row goes far
    bool m_off = false;
    Tree m_tree;
    std::vector<std::int64_t> m_takenKeys; // key of the column taken in each phase
    std::vector<Tie> m_ties;               // of this search
};

} // namespace core::hungarian
