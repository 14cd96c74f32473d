#pragma once

#include "dizeze/coreimage.h"
#include "dizeze/fuzz/fuzzcheck.h"

namespace fuzzsupport {

// What every loader must keep: a success gives a whole image, and samples match the size.
inline void checkLoaded(dizeze::ImageManagerError code, const dizeze::CoreImage& image) {
    if (code == dizeze::ImageManagerError::SUCCESS) {
        ZAST_FUZZ_REQUIRE(image.valid);
        ZAST_FUZZ_REQUIRE(image.data.size() == std::uint64_t{image.width} * image.height);
        if (!image.data.empty()) {
            std::array<std::uint64_t, 256> histogram{};
            ZAST_FUZZ_REQUIRE(image.getRGBArrayRepresentation(histogram).size() == image.data.size() * 3);
            image.findMinMaxRawCoords();
        }
    } else {
        ZAST_FUZZ_REQUIRE(!image.valid);
    }
}

} // namespace fuzzsupport
