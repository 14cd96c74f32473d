#include "devices/hungarian.h"

#include "devices/hungarian/counting.h"
#include "devices/hungarian/exactsearch.h"
#include "devices/hungarian/fastsearch.h"
#include "devices/hungarian/state.h"

#include "properties/utils.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

// Shortest augmenting paths with row and column potentials, one augmentation per dead pixel in input order. Each row
// finds its columns by a best-first search around its dead pixel instead of a cost matrix. An augmentation runs the
// fast search (devices/hungarian/fastsearch.h), which takes the same columns as the exact search
// (devices/hungarian/exactsearch.h) at a fraction of its work; where the fast one cannot tell what the exact one
// would take, or once it is off, the exact one runs instead, so that the result is the exact search's everywhere,
// ties included. Both work on the state of devices/hungarian/state.h, which checks the cost's range and, through its
// shape (devices/hungarian/costorder.h), the cost's precondition.

namespace core {

namespace hungarian {

namespace {

// Each row's pixel, or nothing when a search runs dry.
std::vector<std::int32_t> augmentAll(State& state, SearchCounts& counts) {
    FastSearch fast(state, counts);
    ExactSearch exact(state);
    const auto rowCount = static_cast<std::int32_t>(state.rows.size());
    for (std::int32_t r = 0; r < rowCount; ++r) {
        const bool fastOn = fast.on();
        const int found = fastOn ? fast.augment(r) : -1;
        if (found == 0) {
            return {};
        }
        if (found > 0) {
            ++counts.fast;
            continue;
        }
        ++(fastOn && fast.on() ? counts.fallbacks : counts.exactOnly);
        if (!exact.augment(r)) {
            return {};
        }
    }
    std::vector<std::int32_t> result;
    result.reserve(state.rows.size());
    for (const auto& row : state.rows) {
        result.push_back(row.column >> 1);
    }
    return result;
}

} // namespace

std::vector<SimplePixel> assignCounting(int height, int width, std::vector<SimplePixel> deadPixels,
                                        const std::function<long(int, int)>& cost, SearchCounts& counts) {
    if (deadPixels.empty()) {
        return {};
    }
    const std::int64_t pixelCount =
        height > 0 && width > 0 ? static_cast<std::int64_t>(height) * static_cast<std::int64_t>(width) : 0;
    if (pixelCount * 2 > std::numeric_limits<std::int32_t>::max()) {
        throw std::out_of_range(utils::format("sensor too large: {} x {}", width, height));
    }
    for (const auto& pixel : deadPixels) {
        if (pixel.row < 0 || pixel.row >= height || pixel.column < 0 || pixel.column >= width) {
            throw std::out_of_range(
                utils::format("dead pixel outside the sensor: [r:{}, c:{}]", pixel.row, pixel.column));
        }
    }
    std::vector<std::int32_t> dead; // linear indexes, sorted, distinct
    dead.reserve(deadPixels.size());
    for (const auto& pixel : deadPixels) {
        dead.push_back(pixel.row * width + pixel.column);
    }
    std::sort(dead.begin(), dead.end());
    dead.erase(std::unique(dead.begin(), dead.end()), dead.end());
    const std::int64_t healthyCount = pixelCount - static_cast<std::int64_t>(dead.size());
    if (static_cast<std::int64_t>(deadPixels.size()) > 2 * healthyCount) {
        return {};
    }

    State state(height, width, deadPixels, cost);
    const auto pixels = augmentAll(state, counts);
    if (pixels.empty()) {
        return {};
    }
    std::vector<SimplePixel> result;
    result.reserve(pixels.size());
    for (const auto pixel : pixels) {
        result.push_back(SimplePixel{pixel / width, pixel % width});
    }
    return result;
}

} // namespace hungarian

std::vector<SimplePixel> hungarianDeadPixels(int height, int width, std::vector<SimplePixel> deadPixels,
                                             const std::function<long(int, int)>& cost) {
    hungarian::SearchCounts counts;
    return hungarian::assignCounting(height, width, std::move(deadPixels), cost, counts);
}

} // namespace core
