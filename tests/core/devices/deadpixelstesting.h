/*
 * Lets GoogleTest print dead pixel maps readably when a comparison fails, and gives the tests
 * short ways to build pixels and maps and to check errors.
 */
#pragma once

#include "devices/deadpixels.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace core {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of its
// type.
inline void PrintTo(const PixelCoordinates& coordinates, std::ostream* stream) {
    *stream << coordinates.toString();
}
inline void PrintTo(const DeadPixels& map, std::ostream* stream) {
    *stream << map.getResolutionInPixels().width << " x " << map.getResolutionInPixels().height << " {";
    for (const auto& [pixel, replacements] : map.getDeadPixelToReplacementsMap()) {
        *stream << " " << pixel.toString() << ":";
        for (const auto& replacement : replacements) {
            *stream << replacement.toString();
        }
    }
    *stream << " }";
}
} // namespace core

namespace deadpixelstesting {

using core::PixelCoordinates;
using Coordinates = std::vector<PixelCoordinates>;

// Without replacements the result is a dead pixel that has none assigned yet.
inline core::DeadPixel deadPixel(PixelCoordinates coordinates, const Coordinates& replacements = {}) {
    core::DeadPixel pixel(coordinates);
    for (const auto& replacement : replacements) {
        pixel.addReplacement(replacement);
    }
    return pixel;
}

// A map built through insertPixel; every insert must pass.
inline core::DeadPixels mapOf(const std::vector<core::DeadPixel>& pixels) {
    core::DeadPixels map;
    for (const auto& pixel : pixels) {
        // A rejected insert fails the test but does not stop it; the remaining pixels are still
        // inserted.
        EXPECT_TRUE(map.insertPixel(pixel).isOk()) << pixel.getCoordinates().toString();
    }
    return map;
}

// Both messages must match exactly, so pass an empty detail where none is expected.
inline void expectError(const core::Result& result, const std::string& general, const std::string& detail) {
    EXPECT_FALSE(result.isOk());
    EXPECT_EQ(result.getGeneralErrorMessage(), general);
    EXPECT_EQ(result.getDetailErrorMessage(), detail);
    EXPECT_EQ(result.getSpecificInfo(), nullptr);
}

} // namespace deadpixelstesting
