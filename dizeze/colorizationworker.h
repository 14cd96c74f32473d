#pragma once

// The computations the colorization threads run, for the colorization unit and its benchmark.

#include "dizeze/imagecolorization.h"

#include <cstddef>

namespace core::colorization {

using PixelVector = ImageColorization::PixelVector;
using PixelFormatFunction = ImageColorization::PixelFormatFunction;

PixelVector mono8(const dizeze::Palette::Table& rgb, const unsigned char* bytes, std::size_t count,
                  const PixelFormatFunction& pack, int alpha);
PixelVector mono14(const dizeze::Palette::Table& rgb, const unsigned char* bytes, std::size_t count,
                   const PixelFormatFunction& pack, int alpha);
PixelVector yuyv422(const unsigned char* bytes, std::size_t count, const PixelFormatFunction& pack, int alpha);

// The palette index of each 16-bit sample, for the synchronous form.
std::vector<std::uint8_t> mono14Indices(const unsigned char* bytes, std::size_t count);

} // namespace core::colorization
