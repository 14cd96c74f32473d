#pragma once

#include <cstdint>
#include <vector>

namespace core {

// One frame as a video stream delivers it; its size travels beside it as a core::Size.
struct ImageData {
    enum class Type : std::uint32_t {
        PRE_IGC = 0,           // 16-bit raw samples, little-endian
        POST_IGC = 1,          // 8-bit grey after image processing
        POST_COLORING = 2,     // YUYV 4:2:2
        POST_COLORING_RGB = 3, // decoded packed RGB
    };

    Type type = Type::PRE_IGC;
    std::vector<unsigned char> data;

    bool operator==(const ImageData&) const = default;
};

} // namespace core
