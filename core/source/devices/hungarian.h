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

// Gives every dead pixel one healthy pixel so that the summed cost is smallest; a healthy pixel serves at most two
// dead pixels and its second use costs one more. The cost takes the row and column offsets of the candidate from
// the dead pixel. Entry i of the result replaces input entry i. The result is empty for an empty input and when no
// assignment exists (more than twice as many dead pixels as healthy ones). A pixel outside the sensor throws
// std::out_of_range.
//
// The cost must not fall away from the dead pixel: every offset but (0, 0) has a neighbour one step nearer (dr, dc
// or both moved by one towards 0) that costs no more. So no offset costs less than (0, 0), and a search that grows
// from the dead pixel through neighbours meets the candidates in the order of their cost, as the assignment's does.
// It checks this on every offset within 16 steps of a dead pixel and on every offset that costs up to twice what
// its searches look at, and throws std::invalid_argument where it does not hold; beyond, it takes the cost to meet
// it. Costs from 0 to 2^29 where it looks keep it fast; others take it the slow way, to the same result.
std::vector<SimplePixel> hungarianDeadPixels(int height, int width, std::vector<SimplePixel> deadPixels,
                                             const std::function<long(int, int)>& cost);

} // namespace core
