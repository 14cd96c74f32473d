/*
 * Covers the sensor with a quadtree whose refreshed nodes each hold a tilted plane, at or above
 * the potentials of the healthy pixels beneath up to rounding, and turns such a plane into a lower
 * bound of cost less potential. Planes at level 1 are fitted to the potentials themselves, those
 * higher up to the four planes below, so children have to be refreshed before their parent. A
 * bound reads the stored plane as it stands; one fitted earlier still holds, because potentials
 * only fall, but is looser.
 */
#include "devices/hungarian/pyramid.h"

#include <algorithm>
#include <cmath>

namespace core::hungarian {

// Sizes are halved rounding up, so a partly filled node remains at the edge: a width of 5 gives 3,
// 2, 1. Level 0 gets no nodes, as level 1 reads the pixels directly.
Pyramid::Pyramid(const State& state) : m_state(state) {
    std::int32_t height = state.height;
    std::int32_t width = state.width;
    m_levels.emplace_back(0);
    m_heights.push_back(height);
    m_widths.push_back(width);
    while (height > 1 || width > 1) {
        height = (height + 1) / 2;
        width = (width + 1) / 2;
        m_levels.emplace_back(static_cast<std::size_t>(height) * static_cast<std::size_t>(width));
        m_heights.push_back(height);
        m_widths.push_back(width);
    }
}

// Fits the nodes above the rows' dead pixels, a whole level at a time, since each level reads the
// planes of the one below.
void Pyramid::build() {
    std::vector<std::uint64_t> nodes; // ny << 32 | nx, in the level below
    nodes.reserve(m_state.rows.size());
    for (const auto& row : m_state.rows) {
        nodes.push_back(static_cast<std::uint64_t>(row.y) << 32 | static_cast<std::uint32_t>(row.x));
    }
    for (std::uint32_t level = 1; level <= top(); ++level) {
        for (auto& node : nodes) {
            // Halves both packed coordinates: (5, 3) becomes (2, 1).
            node = (node >> 33) << 32 | (node & 0xffffffffU) >> 1;
        }
        // Halving can break the order, as (2, 5), (3, 1) becomes (1, 2), (1, 0), and unique()
        // drops neighbouring duplicates only.
        std::sort(nodes.begin(), nodes.end());
        nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
        for (const auto node : nodes) {
            refresh(level, static_cast<std::int32_t>(node >> 32), static_cast<std::int32_t>(node & 0xffffffffU), 0);
        }
    }
}

// Fits a node at most once in a search with a nonzero number; number 0 fits it every time. The
// slopes are chosen first, then the base is raised until the plane covers everything present. With
// nothing present the base stays NONE_HEALTHY.
void Pyramid::refresh(std::uint32_t level, std::int32_t ny, std::int32_t nx, std::uint32_t search) {
    Node& node = m_levels[level][numberOf(level, ny, nx)];
    if (node.fitted == search && search != 0) {
        return;
    }
    node.fitted = search;
    const std::int32_t height = m_state.height;
    const std::int32_t width = m_state.width;
    Plane plane{NONE_HEALTHY, 0, 0};
    double value[2][2];
    bool present[2][2];
    if (level == 1) {
        for (std::int32_t a = 0; a < 2; ++a) {
            for (std::int32_t b = 0; b < 2; ++b) {
                const std::int32_t y = 2 * ny + a;
                const std::int32_t x = 2 * nx + b;
                present[a][b] = y < height && x < width && !m_state.isDead(y * width + x);
                if (present[a][b]) {
                    value[a][b] = static_cast<double>(potential(y * width + x));
                }
            }
        }
        fitSlopes(plane, value, present, 1.0, 1.0);
        for (std::int32_t a = 0; a < 2; ++a) {
            for (std::int32_t b = 0; b < 2; ++b) {
                if (present[a][b]) {
                    // Potentials 0, -2 above -4, -9 give rise -5.5 and run -3.5; the base becomes
                    // 1.5, and the plane 1.5, -2 above -4, -7.5 lies nowhere below them.
                    plane.base = std::max(plane.base, value[a][b] - plane.rise * a - plane.run * b);
                }
            }
        }
        node.plane = plane;
        return;
    }
    const std::uint32_t below = level - 1;
    const std::int32_t half = 1 << below;
    Plane child[2][2];
    // The offsets of the children's last pixels from their first, down and across.
    std::int32_t lastY[2];
    // Negative for a child wholly off the sensor. Such a child is never present, so neither its
    // offsets nor the distance computed from them is used.
    std::int32_t lastX[2];
    for (std::int32_t a = 0; a < 2; ++a) {
        lastY[a] = std::min(half, height - (2 * ny + a) * half) - 1;
        lastX[a] = std::min(half, width - (2 * nx + a) * half) - 1;
    }
    for (std::int32_t a = 0; a < 2; ++a) {
        for (std::int32_t b = 0; b < 2; ++b) {
            const std::int32_t childY = 2 * ny + a;
            const std::int32_t childX = 2 * nx + b;
            present[a][b] = false;
            if (childY < m_heights[below] && childX < m_widths[below]) {
                child[a][b] = m_levels[below].peek(numberOf(below, childY, childX)).plane;
                present[a][b] = child[a][b].base != NONE_HEALTHY;
            }
            if (present[a][b]) {
                // At the child's middle.
                value[a][b] = child[a][b].base + child[a][b].rise * (lastY[a] / 2.0)
                            + child[a][b].run * (lastX[b] / 2.0);
            }
        }
    }
    // The middles of two children side by side lie this far apart.
    const double across = half + (lastY[1] - lastY[0]) / 2.0;
    // With half 4 and a width of 5, the last offsets are 3 and 0, the middles 1.5 and 4, and the
    // distance 4 - 1.5 = 2.5.
    const double along = half + (lastX[1] - lastX[0]) / 2.0;
    fitSlopes(plane, value, present, across, along);
    for (std::int32_t a = 0; a < 2; ++a) {
        for (std::int32_t b = 0; b < 2; ++b) {
            if (!present[a][b]) {
                continue;
            }
            // The difference of two planes over the child is largest at one of its corners.
            const Plane& inner = child[a][b];
            // Takes the difference at the child's first pixel and adds what it can gain down and
            // across. The child's plane covers its pixels, so a parent covering that plane covers
            // them too.
            plane.base = std::max(plane.base, inner.base - plane.rise * (a * half) - plane.run * (b * half)
                                                  + std::max(0.0, (inner.rise - plane.rise) * lastY[a])
                                                  + std::max(0.0, (inner.run - plane.run) * lastX[b]));
        }
    }
    node.plane = plane;
}

// The slopes from the differences between neighbouring children.
void Pyramid::fitSlopes(Plane& plane, const double (&value)[2][2], const bool (&present)[2][2], double across,
                        double along) {
    // Averages the one or two differences available in each direction; with none the slope is 0.
    // Slopes decide only how tight the plane is, since the caller raises the base afterwards.
    double rise = 0;
    double run = 0;
    int rises = 0;
    int runs = 0;
    for (std::int32_t k = 0; k < 2; ++k) {
        if (present[0][k] && present[1][k]) {
            rise += value[1][k] - value[0][k];
            ++rises;
        }
        if (present[k][0] && present[k][1]) {
            run += value[k][1] - value[k][0];
            ++runs;
        }
    }
    plane.rise = rises > 0 ? rise / (rises * across) : 0;
    plane.run = runs > 0 ? run / (runs * along) : 0;
}

// Bounds cost less potential from below for the row at (y, x), over the node's healthy pixels not
// cheaper than scanLimit. Cost and plane both split into a part down and a part across, so each is
// minimised alone.
std::int64_t Pyramid::bound(std::uint32_t level, std::int32_t ny, std::int32_t nx, std::int32_t y, std::int32_t x,
                            std::int64_t scanLimit) const {
    const Plane& plane = m_levels[level].peek(numberOf(level, ny, nx)).plane;
    if (plane.base == NONE_HEALTHY) {
        return INFINITE;
    }
    const CostShape& shape = m_state.shape;
    const std::int32_t top = ny << level;
    const std::int32_t left = nx << level;
    const std::int32_t lastY = std::min(1 << level, m_state.height - top) - 1;
    const std::int32_t lastX = std::min(1 << level, m_state.width - left) - 1;
    const double k = shape.curvature();
    // The least of k (p - d)^2 - slope d for d from 0 to last.
    const auto least = [k](double p, double slope, std::int32_t last) {
        double d = 0;
        // The derivative is zero at d = p + slope / 2k; with k 1, p 2 and slope -2 that is d = 1,
        // value 3, against 4 at d = 0 and d = 2. Fractional d can only lower the result, which
        // keeps it a bound.
        if (k > 0) {
            d = std::clamp(p + slope / (2 * k), 0.0, static_cast<double>(last));
        } else if (slope > 0) {
            d = last;
        }
        return k * (p - d) * (p - d) - slope * d;
    };
    double value = static_cast<double>(shape.origin()) + least(y - top, plane.rise, lastY)
                 + least(x - left, plane.run, lastX) - plane.base;
    const double highest = plane.base + std::max(0.0, plane.rise * lastY) + std::max(0.0, plane.run * lastX);
    // The curvature holds within the shape's box; outside it every cost is at least the bound beyond, and every
    // potential at most 0.
    if (!shape.inside(top - y, left - x) || !shape.inside(top + lastY - y, left + lastX - x)) {
        // The smaller of the two is taken because the node may have pixels on both sides of the
        // box. The plane may rise above 0 where no potential does, hence the cap on `highest`.
        value = std::min(value, static_cast<double>(shape.beyond()) - std::min(highest, 0.0));
    }
    if (scanLimit > -INFINITE) {
        // Pixels still unscanned cost at least scanLimit and have potentials of at most `highest`.
        // Both values are lower bounds for them, so the larger may be kept.
        value = std::max(value, static_cast<double>(scanLimit) - highest);
    }
    // Rounded down with room for the rounding of the planes: each fit and bound adds a few roundings of one part in
    // 2^53, over at most 32 levels; a billionth of the value, and one, lie far above.
    value -= 1 + std::abs(value) * 1e-9;
    // Tested before the cast, because converting a double outside the integer's range is
    // undefined.
    if (value >= static_cast<double>(INFINITE)) {
        return INFINITE;
    }
    if (value <= static_cast<double>(-INFINITE)) {
        return -INFINITE;
    }
    return static_cast<std::int64_t>(std::floor(value));
}

} // namespace core::hungarian
