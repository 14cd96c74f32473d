#pragma once

#include <cstdint>
#include <vector>

namespace core {

// The three per-pixel matrices of a first-family core's post-processing area, in record order.
struct PostProcessingMatrices {
    // Word 2 of each record, signed, times 2^-14.
    std::vector<float> firstMatrix;
    // Words 1 and 3, copied unchanged.
    std::vector<std::int16_t> secondMatrix;
    std::vector<std::int16_t> thirdMatrix;

    bool operator==(const PostProcessingMatrices&) const = default;
};

} // namespace core
