#include "devices/hungarian/costorder.h"

#include "properties/utils.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace core::hungarian {

void Cost::refuse(std::int32_t dr, std::int32_t dc, long value) {
    throw std::invalid_argument(utils::format("cost out of range: offset ({}, {}) costs {}, outside 0 to {}", dr, dc,
                                              value, LARGEST_REPLACEMENT_COST));
}

CostShape::CostShape(std::int32_t height, std::int32_t width, const Cost& cost)
    : m_height(height), m_width(width), m_cost(cost), m_halfHeight(std::min(height - 1, FIRST_HALF_SIDE)),
      m_halfWidth(std::min(width - 1, FIRST_HALF_SIDE)) {
    evaluate();
}

void CostShape::grow(std::int64_t cost) {
    while (m_beyond <= cost && (m_halfHeight < m_height - 1 || m_halfWidth < m_width - 1)) {
        m_halfHeight = std::min(m_height - 1, std::max(2 * m_halfHeight, 1));
        m_halfWidth = std::min(m_width - 1, std::max(2 * m_halfWidth, 1));
        evaluate();
    }
}

// Evaluates the whole box line by line, keeping the costs of the lines before, at and after the current one, each
// with the least of every three neighbouring values.
void CostShape::evaluate() {
    const std::int32_t halfHeight = m_halfHeight;
    const std::int32_t halfWidth = m_halfWidth;
    const auto stride = static_cast<std::size_t>(2 * halfWidth + 1);
    m_origin = m_cost(0, 0);
    m_curvature = std::numeric_limits<double>::infinity();
    m_beyond = INFINITE;
    m_cheapest.assign(static_cast<std::size_t>(2 * halfHeight + 1) * stride, 0);
    // The cheapest neighbours are kept in 32 bits: those above, which the fast search never admits, are cut to it.
    constexpr std::int64_t MOST = std::numeric_limits<std::int32_t>::max();
    std::vector<std::int64_t> costs(4 * stride);
    std::vector<std::int64_t> across(4 * stride);
    // Four lines, so that the one being filled leaves the three in use.
    const auto line = [&](std::vector<std::int64_t>& values, std::int32_t dr) {
        return values.data() + static_cast<std::size_t>(dr & 3) * stride;
    };
    const auto fill = [&](std::int32_t dr) {
        std::int64_t* values = line(costs, dr);
        for (std::int32_t dc = -halfWidth; dc <= halfWidth; ++dc) {
            values[dc + halfWidth] = m_cost(dr, dc);
        }
        std::int64_t* least = line(across, dr);
        for (std::size_t c = 1; c + 1 < stride; ++c) {
            least[c] = std::min({values[c - 1], values[c], values[c + 1]});
        }
    };
    // Offsets on an edge of the box beyond which the table goes on.
    const bool linesGoOn = halfHeight < m_height - 1;
    const bool sidesGoOn = halfWidth < m_width - 1;
    fill(-halfHeight);
    for (std::int32_t dr = -halfHeight; dr <= halfHeight; ++dr) {
        if (dr < halfHeight) {
            fill(dr + 1);
        }
        const std::int64_t* here = line(costs, dr);
        const std::int32_t sr = dr > 0 ? 1 : (dr < 0 ? -1 : 0);
        const std::int64_t* inner = line(costs, dr - sr);
        const bool lineOnEdge = linesGoOn && std::abs(dr) == halfHeight;
        for (std::int32_t dc = -halfWidth; dc <= halfWidth; ++dc) {
            const std::int64_t value = here[dc + halfWidth];
            if (lineOnEdge || (sidesGoOn && std::abs(dc) == halfWidth)) {
                m_beyond = std::min(m_beyond, value);
            }
            if (dr == 0 && dc == 0) {
                continue;
            }
            const std::int32_t sc = dc > 0 ? 1 : (dc < 0 ? -1 : 0);
            const bool inward = (sc != 0 && here[dc - sc + halfWidth] <= value)
                             || (sr != 0 && inner[dc + halfWidth] <= value)
                             || (sr != 0 && sc != 0 && inner[dc - sc + halfWidth] <= value);
            if (!inward) {
                throw std::invalid_argument(utils::format(
                    "cost falls away from the dead pixel: offset ({}, {}) costs less than each neighbour one step "
                    "nearer",
                    dr, dc));
            }
            const double distance = static_cast<double>(dr) * dr + static_cast<double>(dc) * dc;
            const double rise = static_cast<double>(value) - static_cast<double>(m_origin);
            if (rise < m_curvature * distance) {
                m_curvature = rise / distance;
            }
        }
        if (std::abs(dr) < halfHeight) {
            const std::int64_t* above = line(across, dr - 1);
            const std::int64_t* below = line(across, dr + 1);
            std::int32_t* cheapest = m_cheapest.data() + static_cast<std::size_t>(dr + halfHeight) * stride;
            for (std::size_t c = 1; c + 1 < stride; ++c) {
                cheapest[c] = static_cast<std::int32_t>(
                    std::clamp<std::int64_t>(std::min({above[c], below[c], here[c - 1], here[c + 1]}), 0, MOST));
            }
        }
    }
    if (!std::isfinite(m_curvature)) {
        m_curvature = 0;
    }
    // Rounded down by far more than the rounding of the divisions above (2^-52 each), so that the bound it gives holds.
    m_curvature = std::max(0.0, m_curvature * (1 - 1e-12));
}

bool OffsetOrder::extend(std::size_t index) {
    if (m_offsets.empty() && m_frontier.empty()) {
        list(0, 0);
        m_frontier.push_back(Offset{m_cost(0, 0), 0, 0});
    }
    while (m_offsets.size() <= index) {
        if (m_frontier.empty()) {
            return false;
        }
        std::pop_heap(m_frontier.begin(), m_frontier.end(), later);
        const Offset offset = m_frontier.back();
        m_frontier.pop_back();
        // Where the precondition holds, every offset cheaper was listed through a neighbour before; the box, where it
        // is checked, grows past twice this cost.
        m_shape.cover(offset.cost);
        m_offsets.push_back(offset);
        for (std::int32_t dr = -1; dr <= 1; ++dr) {
            for (std::int32_t dc = -1; dc <= 1; ++dc) {
                const std::int32_t r = offset.dr + dr;
                const std::int32_t c = offset.dc + dc;
                if ((dr == 0 && dc == 0) || r <= -m_height || r >= m_height || c <= -m_width || c >= m_width
                    || !list(r, c)) {
                    continue;
                }
                m_frontier.push_back(Offset{m_cost(r, c), r, c});
                std::push_heap(m_frontier.begin(), m_frontier.end(), later);
            }
        }
    }
    return true;
}

bool OffsetOrder::list(std::int32_t dr, std::int32_t dc) {
    return m_listed.insert(static_cast<std::uint64_t>(dr + m_height - 1) << 32
                           | static_cast<std::uint32_t>(dc + m_width - 1));
}

} // namespace core::hungarian
