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

// Gives every dead pixel one healthy pixel so that the summed cost is smallest; a healthy pixel
// serves at most two dead pixels and its second use costs one more. The cost takes the row and
// column offsets of the candidate from the dead pixel. Entry i of the result replaces input entry i.
// The result is empty for an empty input and when no assignment exists (more than twice as many
// dead pixels as healthy ones). A pixel outside the sensor throws std::out_of_range.
std::vector<SimplePixel> hungarianDeadPixels(int height, int width, std::vector<SimplePixel> deadPixels,
                                             const std::function<long(int, int)>& cost);

} // namespace core
