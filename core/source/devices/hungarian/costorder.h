#pragma once

// The cost as the replacement assignment sees it, internal to it.
// - Cost: the cost function, each value checked to lie in the range of devices/hungarian.h (else
//   std::invalid_argument). A call costs the function's own and a comparison.
// - CostShape: what is known of the cost over a box of offsets around the dead pixel, the same for every dead pixel.
//   Keeps the box, the least rise of the cost over its value at (0, 0) per squared distance, the least cost on its
//   edge and the cheapest neighbour of each offset inside. Invariant: every offset in the box meets the precondition
//   of devices/hungarian.h (else std::invalid_argument), and the box is the whole table or every offset on its edge
//   costs more than twice the largest cost up to which the searches looked; where the precondition holds beyond, so
//   does every offset outside. Time: a cost call and a few comparisons per offset each time the box doubles, so that
//   its growths together cost about as much as the last; an augmentation that does not grow it only compares.
//   Memory: 4 bytes per offset of the box.
// - OffsetOrder: the offsets in the order of their cost, found by a best-first search from (0, 0) as far as the
//   searches asked. Keeps the offsets found (16 bytes each) and the frontier, for good. Invariant: each offset found
//   costs no less than those before it and lies in the box. Time: a heap pop and up to 8 cost calls and heap pushes
//   per offset found.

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
        return std::abs(dr) <= m_halfHeight && std::abs(dc) <= m_halfWidth;
    }

    // Grows the box until its edge costs more than twice `cost`. Bounds of the parts of the sensor outside it then lie
    // well above what the searches look at, and do not bring them there at each step: with the edge just above
    // `cost`, a 64 x 64 block took two and a half times as long.
    void cover(std::int64_t cost) {
        if (cost >= m_beyond / 2) [[unlikely]] {
            grow(cost < INFINITE / 2 ? 2 * cost : INFINITE);
        }
    }

    // The cost of the offset's cheapest neighbour, for an offset whose neighbours all lie in the box; else -1.
    std::int64_t cheapestNeighbour(std::int32_t dr, std::int32_t dc) const {
        if (std::abs(dr) >= m_halfHeight || std::abs(dc) >= m_halfWidth) {
            return -1;
        }
        return m_cheapest[static_cast<std::size_t>(dr + m_halfHeight) * static_cast<std::size_t>(2 * m_halfWidth + 1)
                          + static_cast<std::size_t>(dc + m_halfWidth)];
    }

private:
    // Widens the box until its edge costs more than `cost`, or to the whole table, and evaluates it anew.
    void grow(std::int64_t cost);
    void evaluate();

    std::int32_t m_height;
    std::int32_t m_width;
    const Cost& m_cost;
    std::int32_t m_halfHeight = 0; // the box: |dr| <= m_halfHeight, |dc| <= m_halfWidth
    std::int32_t m_halfWidth = 0;
    std::int64_t m_origin = 0;
    double m_curvature = 0;
    std::int64_t m_beyond = INFINITE;
    // By offset, line by line, in 32 bits: exact for every cost the fast search admits.
    std::vector<std::int32_t> m_cheapest;
};

// The offsets from a dead pixel in the order of their cost, found by a best-first search from (0, 0) as far as asked
// for; the shape checks them, each lying in its box.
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
