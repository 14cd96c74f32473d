#pragma once

// The pyramid of the fast search, internal to the replacement assignment: node (level, r, c) covers the pixels of rows
// r 2^level to (r + 1) 2^level - 1 and the same columns; level 0 is the pixels themselves. Each node keeps a plane
// that lies above the potential of each of its healthy pixels (the larger of its first slot's and its second slot's
// less one), or none when it has no healthy pixel. A plane stays above as potentials fall, so a node is fitted anew
// only when a search opens it, once per search. Until then a node holds the zero plane, above every potential: the
// pyramid keeps only the nodes that hold a dead pixel, fitted when it is built, and those the searches opened.

#include "devices/hungarian/state.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace core::hungarian {

class Pyramid {
public:
    struct Plane {
        double base; // at the node's first pixel; NONE_HEALTHY when it has no healthy pixel
        double rise; // per row
        double run;  // per column
    };
    static constexpr double NONE_HEALTHY = -std::numeric_limits<double>::infinity();

    explicit Pyramid(const State& state);

    // Fits the nodes that hold a dead pixel, from the bottom up.
    void build();

    std::uint32_t top() const { return static_cast<std::uint32_t>(m_rows.size() - 1); }
    std::int32_t rows(std::uint32_t level) const { return m_rows[level]; }
    std::int32_t columns(std::uint32_t level) const { return m_columns[level]; }

    std::int64_t potential(std::int32_t pixel) const {
        return std::max(m_state.columns.peek(2 * static_cast<std::size_t>(pixel)).v,
                        m_state.columns.peek(2 * static_cast<std::size_t>(pixel) + 1).v - 1);
    }

    // Fits the node's plane anew to its children's planes, or to its pixels, unless it was so in this search.
    void refresh(std::uint32_t level, std::int32_t r, std::int32_t c, std::uint32_t search);

    // A lower bound of the slots' cost less potential for the dead pixel at (y, x), over the node's pixels whose
    // cost is at least `scanLimit`; INFINITE when it has no healthy pixel.
    std::int64_t bound(std::uint32_t level, std::int32_t r, std::int32_t c, std::int32_t y, std::int32_t x,
                       std::int64_t scanLimit) const;

private:
    struct Node {
        Plane plane;
        std::uint32_t fitted; // search of the last fit
    };
    // 2^7 nodes, 4 KB, to a page: the nodes open in a search lie close together in each level.
    using Level = PagedArray<Node, 7>;

    std::size_t numberOf(std::uint32_t level, std::int32_t r, std::int32_t c) const {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(m_columns[level]) + static_cast<std::size_t>(c);
    }
    static void fitSlopes(Plane& plane, const double (&value)[2][2], const bool (&present)[2][2], double across,
                          double along);

    const State& m_state;
    std::vector<Level> m_levels; // level 0 holds nothing
    std::vector<std::int32_t> m_rows;
    std::vector<std::int32_t> m_columns;
};

} // namespace core::hungarian
