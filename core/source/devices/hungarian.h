#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace core {

// A pixel position as the assignment sees it, 0-based.
struct SimplePixel {
    std::int32_t row = 0;
    std::int32_t column = 0;

    bool operator==(const SimplePixel&) const = default;
};

// The largest cost the assignment admits. With the one more of a second slot, the row and column potentials and the
// keys of its searches then stay within a few times this, far inside 64 bits.
constexpr long LARGEST_REPLACEMENT_COST = long{1} << 60;

// Gives every dead pixel one healthy pixel so that the summed cost is smallest; a healthy pixel serves at most two
// dead pixels and its second use costs one more. The cost takes the row and column offsets of the candidate from
// the dead pixel. Entry i of the result replaces input entry i. The result is empty for an empty input and when no
// assignment exists (more than twice as many dead pixels as healthy ones). A pixel outside the sensor throws
// std::out_of_range.
//
// Every cost it asks for must lie in 0 to LARGEST_REPLACEMENT_COST; one outside throws std::invalid_argument.
//
// The cost must not fall away from the dead pixel: every offset but (0, 0) has a neighbour one step nearer (dr, dc
// or both moved by one towards 0) that costs no more. A search that grows from the dead pixel through neighbours
// then meets the candidates in the order of their cost, as the assignment's do. It checks this on a box of offsets,
// the same for every dead pixel: at first all within 32 steps, then doubled while an offset on its edge costs no more
// than twice the cost up to which its searches look, so that it grows with what they look at, never with the sensor;
// where it fails there, it throws std::invalid_argument. A cost that falls away only beyond the box gives a valid
// assignment (a healthy pixel for each dead pixel, none for more than two), which need not be the least.
//
// Costs from 0 to 2^29 where it looks keep it fast; others take it the slow way, to the same result.
std::vector<SimplePixel> hungarianDeadPixels(int height, int width, std::vector<SimplePixel> deadPixels,
                                             const std::function<long(int, int)>& cost);

} // namespace core
