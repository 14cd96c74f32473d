#pragma once

// The state both searches of the replacement assignment work on, internal to it.
// - Keeps: the sensor and its dead pixels, the cost and its shape, the rows (dead pixels) and the columns (the slots
//   of the pixels, and the root) with their potentials, which row holds which column, and each column's record of
//   the current search. Slot s of pixel p is column 2p + s, so that both slots of a pixel share a cache line; the
//   root column, 2N, holds the row being assigned during its search.
// - Invariant, between augmentations: each row assigned so far holds one column and that column holds it; u + v is
//   at most the cost of every row at every slot (its pixel's cost, plus one for a second slot), and equal where the
//   row holds the slot. Row potentials only rise, column potentials only fall, and a column that never held a row has
//   potential 0, as the root always has. With costs from 0 to C that meet the precondition, every u lies in 0 to
//   C + 1 and every v in -C - 1 to 0.
// - Keys: in a search, a column's key is the least, over the ways found to it, of a row's cost at the slot less the
//   slot's potential less the row's key shift: its potential less the key at which the column it holds joined the
//   search's tree (the root, holding the row being assigned, at 0). Columns are taken by key, each at a key no lower
//   than the one before. The potentials move once, when the search takes a free column (augment below).
// - Time per augmentation: the tree's columns and the path's once. Memory: 32 bytes per column of the pages the
//   searches write (devices/hungarian/containers.h), 24 bytes per row.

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

    std::int64_t v;             // potential
    std::int64_t key;           // of the record, in the search `recordSearch`
    std::uint32_t recordSearch; // search in which the column got its record
    std::uint32_t treeSearch;   // search in which the column joined the tree
    std::int32_t held;          // the row it holds, plus one; 0 for none; DEAD for the slots of a dead pixel
    // The record's row: the column was reached from the column that row holds, which stays so during the search.
    std::int32_t record;

    bool dead() const { return held == DEAD; }
    bool holdsRow() const { return held > 0; }
    std::int32_t heldRow() const { return held - 1; }
    void hold(std::int32_t row) { held = row + 1; }
};

// A dead pixel, with its potential and the column it holds.
struct Row {
    std::int64_t u = 0;
    std::int32_t y = 0;
    std::int32_t x = 0;
    std::int32_t column = NONE;
};

// The columns in a search's tree, each with the key at which it joined, in the order they joined.
using Tree = std::vector<std::pair<std::int32_t, std::int64_t>>;

class State {
public:
    // 2^9 columns, 16 KB, to a page: a line of 256 pixels, few beside the lines a region's searches cover on a wide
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
    // The sensor line of a pixel.
    std::int32_t yOf(std::int32_t pixel) const {
        return static_cast<std::int32_t>(m_byWidth.quotient(static_cast<std::uint32_t>(pixel)));
    }

    // The cost of a pixel for the dead pixel at (y, x).
    std::int64_t costAt(std::int32_t y, std::int32_t x, std::int32_t pixel) const {
        const std::int32_t line = yOf(pixel);
        return cost(line - y, pixel - line * width - x);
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
            const std::int32_t w = row(column(c).record).column;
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

} // namespace core::hungarian
