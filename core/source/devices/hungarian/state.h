#pragma once

// The state both searches of the replacement assignment work on, internal to it: the sensor and its dead pixels, the
// cost, the rows (dead pixels) and the columns (the slots of the pixels, and the root) with their potentials, and
// which row holds which column. Slot s of pixel p is column 2p + s, so that both slots of a pixel share a cache
// line; the root column, 2N, holds the row being assigned during its search.
//
// Between augmentations: each row assigned so far holds one column and that column holds it; u + v is at most the
// cost of every row at every slot (its pixel's cost, plus one for a second slot), and equal where the row holds the
// slot. Row potentials only rise, column potentials only fall, and a column that never held a row has potential 0,
// as the root always has. With costs from 0 to C that meet the precondition, every u lies in 0 to C + 1 and every v
// in -C - 1 to 0.
//
// In a search, a column's key is the least, over the ways found to it, of a row's cost at the slot less the slot's
// potential less the row's key shift: its potential less the key at which the column it holds joined the search's
// tree (the root, holding the row being assigned, at 0). Columns are taken by key, each at a key no lower than the
// one before. The potentials move once, when the search takes a free column (augment below).

#include "devices/hungarian.h"
#include "devices/hungarian/containers.h"
#include "devices/hungarian/costorder.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace core::hungarian {

constexpr std::int32_t NONE = -1;

struct Column {
    static constexpr std::int32_t DEAD = -1;
    static constexpr std::uint32_t TIED_BIT = 1U << 31;

    std::int64_t v;             // potential
    std::int64_t key;           // of the record, in the search `recordSearch`
    std::uint32_t recordSearch; // search in which the column got its record
    std::uint32_t treeSearch;   // search in which the column joined the tree
    std::int32_t held;          // the row it holds, plus one; 0 for none; DEAD for the slots of a dead pixel
    // The record's row, with TIED_BIT set when the fast search met an equal record of another row at the same
    // candidate key in the same phase. The record was reached from the column that row holds, which stays so
    // during the search.
    std::uint32_t record;

    bool dead() const { return held == DEAD; }
    bool holdsRow() const { return held > 0; }
    std::int32_t heldRow() const { return held - 1; }
    void hold(std::int32_t row) { held = row + 1; }
    std::int32_t recordRow() const { return static_cast<std::int32_t>(record & ~TIED_BIT); }
    bool tied() const { return (record & TIED_BIT) != 0; }
    void setRecord(std::int32_t row) { record = static_cast<std::uint32_t>(row); }
    void markTied() { record |= TIED_BIT; }
};

// A dead pixel, with its potential and the column it holds.
struct Row {
    std::int64_t u = 0;
    std::int32_t y = 0;
    std::int32_t x = 0;
    std::int32_t column = NONE;
};

// How often each way ran, for the tests: augmentations by the fast search, by the exact search after the fast one
// could not tell the result, and by the exact search alone once the fast one is off; rows started again, and of
// those the ones beyond the most entries.
struct SearchCounts {
    std::uint64_t fast = 0;
    std::uint64_t fallbacks = 0;
    std::uint64_t exactOnly = 0;
    std::uint64_t restarts = 0;
    std::uint64_t restartsBeyondMost = 0;
};

// The columns in a search's tree, each with the key at which it joined, in the order they joined.
using Tree = std::vector<std::pair<std::int32_t, std::int64_t>>;

class State {
public:
    // 2^9 columns, 16 KB, to a page: a row of 256 pixels, few beside the rows a region's searches cover on a wide
    // sensor, and a directory of a pointer per 256 pixels.
    using Columns = PagedArray<Column, 9>;

    State(std::int32_t height, std::int32_t width, const std::vector<SimplePixel>& deadPixels,
          const CostFunction& function)
        : cost(function), height(height), width(width), pixels(height * width), root(2 * pixels),
          shape(height, width, cost), columns(static_cast<std::size_t>(root) + 1), rows(deadPixels.size()),
          m_byWidth(static_cast<std::uint32_t>(width)) {
        for (std::size_t i = 0; i < deadPixels.size(); ++i) {
            rows[i].y = deadPixels[i].row;
            rows[i].x = deadPixels[i].column;
            const auto pixel = static_cast<std::size_t>(deadPixels[i].row * width + deadPixels[i].column);
            columns[2 * pixel].held = Column::DEAD;
            columns[2 * pixel + 1].held = Column::DEAD;
        }
    }

    Column& column(std::int32_t number) { return columns[static_cast<std::size_t>(number)]; }
    // Both slots of a pixel, which share a page.
    Column* slotsOf(std::int32_t pixel) { return &columns[2 * static_cast<std::size_t>(pixel)]; }
    Row& row(std::int32_t number) { return rows[static_cast<std::size_t>(number)]; }
    bool isDead(std::int32_t pixel) const { return columns.peek(2 * static_cast<std::size_t>(pixel)).dead(); }
    std::int32_t rowOf(std::int32_t pixel) const {
        return static_cast<std::int32_t>(m_byWidth.quotient(static_cast<std::uint32_t>(pixel)));
    }

    std::int64_t costOf(std::int32_t dr, std::int32_t dc) const { return cost(dr, dc); }
    // The cost of a pixel for the dead pixel at (y, x).
    std::int64_t costAt(std::int32_t y, std::int32_t x, std::int32_t pixel) const {
        const std::int32_t row = rowOf(pixel);
        return costOf(row - y, pixel - row * width - x);
    }

    // Ends a search that took the free column `taken` at `key`. Every row in the tree rises by `key` less the key
    // at which the column it holds joined, and that column falls by as much: u + v stays on the tree's records and
    // below the cost elsewhere. Then, along the records from `taken` back to the root, each column gets the row of
    // the column its record came from; the root then holds no row.
    void augment(const Tree& tree, std::int64_t key, std::int32_t taken) {
        for (const auto& [number, joinKey] : tree) {
            Column& joined = column(number);
            const std::int64_t moved = key - joinKey;
            row(joined.heldRow()).u += moved;
            if (number != root) {
                joined.v -= moved;
                lowest = std::min(lowest, joined.v);
            }
        }
        for (std::int32_t c = taken;;) {
            const std::int32_t w = row(column(c).recordRow()).column;
            column(c).held = column(w).held;
            row(column(c).heldRow()).column = c;
            c = w;
            if (w == root) {
                break;
            }
        }
        column(root).held = 0;
    }

    const Cost cost;
    const std::int32_t height;
    const std::int32_t width;
    const std::int32_t pixels;
    const std::int32_t root;
    CostShape shape;
    Columns columns;
    std::vector<Row> rows;
    std::uint32_t search = 0; // number of the current search, from 1
    std::int64_t lowest = 0;  // the least potential of a slot

private:
    Divider m_byWidth;
};

// The assignment of devices/hungarian.h, counting its ways.
std::vector<SimplePixel> assignCounting(int height, int width, std::vector<SimplePixel> deadPixels,
                                        const CostFunction& cost, SearchCounts& counts);

} // namespace core::hungarian
