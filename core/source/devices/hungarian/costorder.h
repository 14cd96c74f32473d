#pragma once

// The cost as the replacement assignment sees it, internal to it.
// - CostShape: what is known of the cost over a box of offsets around the dead pixel, which grows with the
//   searches until it holds every offset that costs up to twice what they look at. Every offset in the box meets the
//   precondition of devices/hungarian.h (else std::invalid_argument); the box keeps the least rise of the cost over
//   its value at (0, 0) per squared distance, the least cost on its edge (a lower bound of every offset outside, by
//   the precondition), and the cheapest neighbour of each offset inside.
// - OffsetOrder: the offsets in the order of their cost, found by a best-first search from (0, 0).
// - Cost: the cost function, each value checked to lie in the range of devices/hungarian.h (else
//   std::invalid_argument).

#include "devices/hungarian.h"
#include "devices/hungarian/containers.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

namespace core::hungarian {

using CostFunction = std::function<long(int, int)>;

// No bound: above every cost (at most LARGEST_REPLACEMENT_COST, 2^60) and every bound and key of the fast search,
// with room to add two below it.
constexpr std::int64_t INFINITE = std::numeric_limits<std::int64_t>::max() / 4;

class Cost {
public:
    explicit Cost(const CostFunction& function) : m_function(function) {}

    std::int64_t operator()(std::int32_t dr, std::int32_t dc) const {
        const long value = m_function(dr, dc);
        if (static_cast<unsigned long>(value) > static_cast<unsigned long>(LARGEST_REPLACEMENT_COST)) [[unlikely]] {
            refuse(dr, dc, value);
        }
        return value;
    }

private:
    [[noreturn]] static void refuse(std::int32_t dr, std::int32_t dc, long value);

    const CostFunction& m_function;
};

class CostShape {
public:
    // The box starts with every offset within this many steps of the dead pixel: the whole table of a sensor up to
    // 33 x 33 and of one up to 65 x 65 from its middle, in about 4,200 cost calls, little beside a region's searches.
    static constexpr std::int32_t FIRST_HALF_SIDE = 32;

    CostShape(std::int32_t height, std::int32_t width, const Cost& cost);

    std::int64_t origin() const { return m_origin; }
    // The largest k with cost(dr, dc) >= origin + k (dr^2 + dc^2) over the box.
    double curvature() const { return m_curvature; }
    // A lower bound of the cost of every offset outside the box; INFINITE when the box holds the whole table.
    std::int64_t beyond() const { return m_beyond; }
    bool inside(std::int32_t dr, std::int32_t dc) const {
        return std::abs(dr) <= m_rows && std::abs(dc) <= m_columns;
    }

    // Grows the box until it holds every offset that costs no more than twice `level`. Bounds of the parts of the
    // sensor outside it then lie well above what the searches take, and do not bring them there at each step: with
    // the edge just above `level`, a 64 x 64 block took two and a half times as long.
    void cover(std::int64_t level) {
        if (level >= m_beyond / 2) [[unlikely]] {
            grow(level < INFINITE / 2 ? 2 * level : INFINITE);
        }
    }

    // The cost of the offset's cheapest neighbour, for an offset whose neighbours all lie in the box; else -1.
    std::int64_t cheapestNeighbour(std::int32_t dr, std::int32_t dc) const {
        if (std::abs(dr) >= m_rows || std::abs(dc) >= m_columns) {
            return -1;
        }
        return m_cheapest[static_cast<std::size_t>(dr + m_rows) * static_cast<std::size_t>(2 * m_columns + 1)
                          + static_cast<std::size_t>(dc + m_columns)];
    }

private:
    // Widens the box until its edge costs more than `level`, or to the whole table, and takes it in anew.
    void grow(std::int64_t level);
    void take();

    std::int32_t m_height;
    std::int32_t m_width;
    const Cost& m_cost;
    std::int32_t m_rows = 0;    // the box: |dr| <= m_rows, |dc| <= m_columns
    std::int32_t m_columns = 0;
    std::int64_t m_origin = 0;
    double m_curvature = 0;
    std::int64_t m_beyond = INFINITE;
    // By offset, row by row, in 32 bits: exact for every cost the fast search takes.
    std::vector<std::int32_t> m_cheapest;
};

// The offsets from a dead pixel in the order of their cost, found by a best-first search from (0, 0) as far as asked
// for; the shape checks them (each offset cheaper than one taken lies in its box).
class OffsetOrder {
public:
    struct Offset {
        std::int64_t cost;
        std::int32_t dr;
        std::int32_t dc;
    };

    OffsetOrder(std::int32_t height, std::int32_t width, const Cost& cost, CostShape& shape)
        : m_height(height), m_width(width), m_cost(cost), m_shape(shape) {}

    // Whether the offset at `index` exists, finding it if needed.
    bool find(std::size_t index) { return index < m_offsets.size() || extend(index); }

    const Offset& operator[](std::size_t index) const { return m_offsets[index]; }

private:
    static bool later(const Offset& a, const Offset& b) { return a.cost > b.cost; }
    bool extend(std::size_t index);
    // Whether the offset was not listed before; lists it.
    bool list(std::int32_t dr, std::int32_t dc);

    std::int32_t m_height;
    std::int32_t m_width;
    const Cost& m_cost;
    CostShape& m_shape;
    PairSet m_listed;
    std::vector<Offset> m_offsets;
    std::vector<Offset> m_frontier;
};

} // namespace core::hungarian
