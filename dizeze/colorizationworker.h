#pragma once

// The computations the colorization threads run, for the colorization unit and its benchmark, and, into memory
// the caller owns, for callers that run them on their own thread.

#include "dizeze/imagecolorization.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace core::colorization {

using PixelVector = ImageColorization::PixelVector;
using PixelFormatFunction = ImageColorization::PixelFormatFunction;

PixelVector mono8(const dizeze::Palette::Table& rgb, const unsigned char* bytes, std::size_t count,
                  const PixelFormatFunction& pack, int alpha);
PixelVector mono14(const dizeze::Palette::Table& rgb, const unsigned char* bytes, std::size_t count,
                   const PixelFormatFunction& pack, int alpha);
PixelVector yuyv422(const unsigned char* bytes, std::size_t count, const PixelFormatFunction& pack, int alpha);

// The same pixels written to out, which holds pixelCount(type, count) of them; nothing else is allocated for
// them, and no pixel is left unwritten.
void mono8(const dizeze::Palette::Table& rgb, const unsigned char* bytes, std::size_t count,
           const PixelFormatFunction& pack, int alpha, std::uint32_t* out);
void mono14(const dizeze::Palette::Table& rgb, const unsigned char* bytes, std::size_t count,
            const PixelFormatFunction& pack, int alpha, std::uint32_t* out);
void yuyv422(const unsigned char* bytes, std::size_t count, const PixelFormatFunction& pack, int alpha,
             std::uint32_t* out);

// The pixels of a frame of count bytes of the type, or nothing for a type that has no colorization.
std::optional<std::size_t> pixelCount(ImageData::Type type, std::size_t count);
// ImageColorization::getColorData's pixels on the calling thread, into out as above; grey and raw frames are
// looked up in rgb, YUYV frames ignore it. Writes nothing for a type that has no colorization.
void colorData(ImageData::Type type, const dizeze::Palette::Table& rgb, const unsigned char* bytes, std::size_t count,
               const PixelFormatFunction& pack, int alpha, std::uint32_t* out);

// The palette index of each 16-bit sample, for the synchronous form.
std::vector<std::uint8_t> mono14Indices(const unsigned char* bytes, std::size_t count);

} // namespace core::colorization
