#pragma once

#include "devices/imagedata.h"
#include "dizeze/palette.h"

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <vector>

namespace core {

// Frames to colours: 8-bit grey and 16-bit raw frames through a palette, YUYV 4:2:2 frames by the BT.601 integer
// formula. The asynchronous forms compute on a thread started for the call and pack each pixel into 32 bits with
// the caller's function; releasing their future before the result is taken waits for that thread.
class ImageColorization {
public:
    using PixelFormatFunction = std::function<std::uint32_t(int red, int green, int blue, int alpha)>;
    using PixelVector = std::vector<std::uint32_t>;

    ImageColorization() = delete;

    // blue << 24 | green << 16 | red << 8 | alpha, each by its low 8 bits: bytes A, R, G, B in memory.
    static std::uint32_t BGRA_PIXEL_FORMAT(int red, int green, int blue, int alpha);
    // alpha << 24 | red << 16 | green << 8 | blue, each by its low 8 bits: bytes B, G, R, A in memory.
    static std::uint32_t ARGB_PIXEL_FORMAT(int red, int green, int blue, int alpha);

    // Red, green and blue bytes per pixel (type POST_COLORING_RGB).
    static ImageData mono8ColorizationWithPalette(const dizeze::Palette& palette, const std::vector<unsigned char>& frame);
    static ImageData mono14ColorizationWithPalette(const dizeze::Palette& palette,
                                                   const std::vector<unsigned char>& frame);

    // One pixel per byte, each its palette entry.
    static std::future<PixelVector> mono8ColorizationWithPaletteAsync(const dizeze::Palette& palette,
                                                                      const std::vector<unsigned char>& frame,
                                                                      PixelFormatFunction pack, int alpha);
    // One pixel per little-endian 16-bit sample, scaled between the frame's minimum and maximum.
    static std::future<PixelVector> mono14ColorizationWithPaletteAsync(const dizeze::Palette& palette,
                                                                       const std::vector<unsigned char>& frame,
                                                                       PixelFormatFunction pack, int alpha);
    // One pixel per two bytes of Y0 U Y1 V groups.
    static std::future<PixelVector> YUYV422ColorizationAsync(const std::vector<unsigned char>& frame,
                                                             PixelFormatFunction pack, int alpha);

    // Picks the form by the frame's type; grey and raw frames without a palette take the default one. A frame of
    // decoded RGB or an unknown type gives a future without shared state.
    static std::future<PixelVector> getColorData(std::optional<dizeze::Palette> palette, ImageData frame,
                                                 PixelFormatFunction pack, int alpha);
};

} // namespace core
