#pragma once

// The pyramid of the fast search, internal to the replacement assignment: node (level, ny, nx) covers the pixels at
// y from ny 2^level to (ny + 1) 2^level - 1 and x from nx 2^level to (nx + 1) 2^level - 1; level 0 is the pixels
// themselves.
// - Keeps, per node: a plane over its pixels, and the search of its last fit.
// - Invariant: a node's plane lies above the potential of each of its healthy pixels (the larger of its first
//   slot's and its second slot's less one), or is none when it has no healthy pixel. A plane stays above as
//   potentials fall, so a node is fitted anew only when a search opens it, once per search. Until then a node holds
//   the zero plane, above every potential: only the nodes that hold a dead pixel, fitted when the pyramid is built,
//   and those the searches opened use memory.
// - Time: a fit or a bound in constant time (from the four children, or four pixels); the build, a fit per node
//   that holds a dead pixel. Memory: 32 bytes per node of the 4 KB pages the fits write, and the address space of a
//   node per four pixels.

#include "devices/hungarian/state.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace core::hungarian {

class Pyramid {
public:
    struct Plane {
        double base; // at the node's first pixel; NONE_HEALTHY when it has no healthy pixel
        double rise; // per pixel down
        double run;  // per pixel across
    };
    static constexpr double NONE_HEALTHY = -std::numeric_limits<double>::infinity();

    explicit Pyramid(const State& state);

    // Fits the nodes that hold a dead pixel, from the bottom up.
    void build();

    std::uint32_t top() const { return static_cast<std::uint32_t>(m_heights.size() - 1); }
    // The level's nodes down and across.
    std::int32_t height(std::uint32_t level) const { return m_heights[level]; }
    std::int32_t width(std::uint32_t level) const { return m_widths[level]; }

    std::int64_t potential(std::int32_t pixel) const {
        return std::max(m_state.columns.peek(2 * static_cast<std::size_t>(pixel)).v,
                        m_state.columns.peek(2 * static_cast<std::size_t>(pixel) + 1).v - 1);
    }

    // Fits the node's plane anew to its children's planes, or to its pixels, unless it was so in this search.
    void refresh(std::uint32_t level, std::int32_t ny, std::int32_t nx, std::uint32_t search);

    // A lower bound of the slots' cost less potential for the dead pixel at (y, x), over the node's pixels whose
    // cost is at least `scanLimit`; INFINITE when it has no healthy pixel.
    std::int64_t bound(std::uint32_t level, std::int32_t ny, std::int32_t nx, std::int32_t y, std::int32_t x,
                       std::int64_t scanLimit) const;

private:
    struct Node {
        Plane plane;
        std::uint32_t fitted; // search of the last fit
    };
    // 2^7 nodes, 4 KB, to a page: the nodes open in a search lie close together in each level.
    using Level = PagedArray<Node, 7>;

    std::size_t numberOf(std::uint32_t level, std::int32_t ny, std::int32_t nx) const {
        return static_cast<std::size_t>(ny) * static_cast<std::size_t>(m_widths[level]) + static_cast<std::size_t>(nx);
    }
    static void fitSlopes(Plane& plane, const double (&value)[2][2], const bool (&present)[2][2], double across,
                          double along);

    const State& m_state;
    std::vector<Level> m_levels; // level 0 holds nothing
    std::vector<std::int32_t> m_heights;
    std::vector<std::int32_t> m_widths;
};

} // namespace core::hungarian
