#pragma once

// The assignment of devices/hungarian.h, counting the ways its augmentations went, for the tests; internal to it.

#include "devices/hungarian.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace core::hungarian {

// Augmentations by the fast search, by the exact search after the fast one could not tell the result, and by the
// exact search alone once the fast one is off; rows the fast search started again, and of those the ones beyond the
// most entries.
struct SearchCounts {
    std::uint64_t fast = 0;
    std::uint64_t fallbacks = 0;
    std::uint64_t exactOnly = 0;
    std::uint64_t restarts = 0;
    std::uint64_t restartsBeyondMost = 0;
};

std::vector<SimplePixel> assignCounting(int height, int width, std::vector<SimplePixel> deadPixels,
                                        const std::function<long(int, int)>& cost, SearchCounts& counts);

} // namespace core::hungarian
