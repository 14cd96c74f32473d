#include "dizeze/imagecolorization.h"

#include "dizeze/colorizationworker.h"

#include <bit>
#include <cstring>
#include <utility>

namespace core {

namespace colorization {

namespace {

using PackPointer = std::uint32_t (*)(int, int, int, int);

constexpr std::uint32_t lowByte(int value) {
    return static_cast<std::uint32_t>(value) & 0xFFu;
}

struct ArgbPacker {
    std::uint32_t operator()(int red, int green, int blue, int alpha) const {
        return lowByte(alpha) << 24 | lowByte(red) << 16 | lowByte(green) << 8 | lowByte(blue);
    }
};

struct BgraPacker {
    std::uint32_t operator()(int red, int green, int blue, int alpha) const {
        return lowByte(blue) << 24 | lowByte(green) << 16 | lowByte(red) << 8 | lowByte(alpha);
    }
};

struct CallingPacker {
    const PixelFormatFunction& pack;
    std::uint32_t operator()(int red, int green, int blue, int alpha) const { return pack(red, green, blue, alpha); }
};

// Runs body with a packer the compiler can inline for the two built-in functions, which are pure and may be
// called in any order; any other function is called through as it is, once per pixel in pixel order.
template <typename Body>
PixelVector withPacker(const PixelFormatFunction& pack, Body&& body) {
    if (const auto* pointer = pack.target<PackPointer>()) {
        if (*pointer == &ImageColorization::ARGB_PIXEL_FORMAT) {
            return body(ArgbPacker{}, true);
        }
        if (*pointer == &ImageColorization::BGRA_PIXEL_FORMAT) {
            return body(BgraPacker{}, true);
        }
    }
    return body(CallingPacker{pack}, false);
}

// Little-endian 16-bit sample; on a little-endian machine a plain load, which the loops vectorise.
std::uint16_t sampleAt(const unsigned char* bytes, std::size_t index) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint16_t sample;
        std::memcpy(&sample, bytes + 2 * index, sizeof(sample));
        return sample;
    } else {
        return static_cast<std::uint16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8);
    }
}

// The palette index of a sample, in single precision at every step, truncated.
std::uint8_t scaledIndex(std::uint16_t sample, std::uint16_t min, float range) {
    float x = static_cast<float>(sample - min) / range;
    x = x * 255.0f;
    if (x > 255.0f) {
        x = 255.0f;
    }
    if (x < 0.0f) {
        x = 0.0f;
    }
    return static_cast<std::uint8_t>(x);
}

struct Extremes {
    std::uint16_t min;
    std::uint16_t max;
};

Extremes extremesOf(const unsigned char* bytes, std::size_t samples) {
    Extremes extremes{0xFFFF, 0};
    for (std::size_t i = 0; i < samples; ++i) {
        const std::uint16_t sample = sampleAt(bytes, i);
        extremes.min = sample < extremes.min ? sample : extremes.min;
        extremes.max = sample > extremes.max ? sample : extremes.max;
    }
    return extremes;
}

// A table over min..max pays when the band is narrow against the frame.
bool tablePays(const Extremes& extremes, std::size_t samples) {
    return std::size_t{extremes.max} - extremes.min + 1 <= samples / 4;
}

int limitToByte(int value) {
    value = value > 255 ? 255 : value;
    return value < 0 ? 0 : value;
}

} // namespace

PixelVector mono8(const dizeze::Palette::Table& rgb, const unsigned char* bytes, std::size_t count,
                  const PixelFormatFunction& pack, int alpha) {
    return withPacker(pack, [&](auto packer, bool pure) {
        PixelVector pixels(count);
        if (pure) {
            std::uint32_t colours[256];
            for (std::size_t i = 0; i < 256; ++i) {
                colours[i] = packer(rgb[i][0], rgb[i][1], rgb[i][2], alpha);
            }
            for (std::size_t i = 0; i < count; ++i) {
                pixels[i] = colours[bytes[i]];
            }
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                const auto& entry = rgb[bytes[i]];
                pixels[i] = packer(entry[0], entry[1], entry[2], alpha);
            }
        }
        return pixels;
    });
}

PixelVector mono14(const dizeze::Palette::Table& rgb, const unsigned char* bytes, std::size_t count,
                   const PixelFormatFunction& pack, int alpha) {
    const std::size_t samples = count / 2;
    if (samples == 0) {
        return {};
    }
    const Extremes extremes = extremesOf(bytes, samples);
    return withPacker(pack, [&](auto packer, bool pure) {
        PixelVector pixels(samples);
        if (extremes.max == extremes.min) {
            const auto& entry = rgb[0];
            for (auto& pixel : pixels) {
                pixel = packer(entry[0], entry[1], entry[2], alpha);
            }
            return pixels;
        }
        const auto range = static_cast<float>(extremes.max - extremes.min);
        if (pure) {
            std::uint32_t colours[256];
            for (std::size_t i = 0; i < 256; ++i) {
                colours[i] = packer(rgb[i][0], rgb[i][1], rgb[i][2], alpha);
            }
            if (tablePays(extremes, samples)) {
                std::vector<std::uint32_t> band(std::size_t{extremes.max} - extremes.min + 1);
                for (std::size_t offset = 0; offset < band.size(); ++offset) {
                    const auto sample = static_cast<std::uint16_t>(extremes.min + offset);
                    band[offset] = colours[scaledIndex(sample, extremes.min, range)];
                }
                const std::uint32_t* bandStart = band.data() - extremes.min;
                for (std::size_t i = 0; i < samples; ++i) {
                    pixels[i] = bandStart[sampleAt(bytes, i)];
                }
            } else {
                for (std::size_t i = 0; i < samples; ++i) {
                    pixels[i] = colours[scaledIndex(sampleAt(bytes, i), extremes.min, range)];
                }
            }
        } else {
            for (std::size_t i = 0; i < samples; ++i) {
                const auto& entry = rgb[scaledIndex(sampleAt(bytes, i), extremes.min, range)];
                pixels[i] = packer(entry[0], entry[1], entry[2], alpha);
            }
        }
        return pixels;
    });
}

std::vector<std::uint8_t> mono14Indices(const unsigned char* bytes, std::size_t count) {
    const std::size_t samples = count / 2;
    std::vector<std::uint8_t> indices(samples);
    if (samples == 0) {
        return indices;
    }
    const Extremes extremes = extremesOf(bytes, samples);
    if (extremes.max != extremes.min) {
        const auto range = static_cast<float>(extremes.max - extremes.min);
        for (std::size_t i = 0; i < samples; ++i) {
            indices[i] = scaledIndex(sampleAt(bytes, i), extremes.min, range);
        }
    }
    return indices;
}

PixelVector yuyv422(const unsigned char* bytes, std::size_t count, const PixelFormatFunction& pack, int alpha) {
    return withPacker(pack, [&](auto packer, bool) {
        PixelVector pixels(count / 2);
        const std::size_t groups = count / 4;
        for (std::size_t g = 0; g < groups; ++g) {
            const unsigned char* group = bytes + 4 * g;
            const int d = group[1] - 128;
            const int e = group[3] - 128;
            const int red = 409 * e;
            const int green = -100 * d - 208 * e;
            const int blue = 516 * d;
            for (int k = 0; k < 2; ++k) {
                const int c = 298 * group[2 * k] - 4640;
                pixels[2 * g + k] = packer(limitToByte((c + red) >> 8), limitToByte((c + green) >> 8),
                                           limitToByte((c + blue) >> 8), alpha);
            }
        }
        return pixels;
    });
}

} // namespace colorization

std::uint32_t ImageColorization::BGRA_PIXEL_FORMAT(int red, int green, int blue, int alpha) {
    return colorization::BgraPacker{}(red, green, blue, alpha);
}

std::uint32_t ImageColorization::ARGB_PIXEL_FORMAT(int red, int green, int blue, int alpha) {
    return colorization::ArgbPacker{}(red, green, blue, alpha);
}

namespace {

ImageData rgbFrame(const dizeze::Palette::Table& rgb, const std::vector<std::uint8_t>& indices) {
    ImageData frame;
    frame.type = ImageData::Type::POST_COLORING_RGB;
    frame.data.resize(indices.size() * 3);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const auto& entry = rgb[indices[i]];
        frame.data[3 * i] = entry[0];
        frame.data[3 * i + 1] = entry[1];
        frame.data[3 * i + 2] = entry[2];
    }
    return frame;
}

} // namespace

ImageData ImageColorization::mono8ColorizationWithPalette(const dizeze::Palette& palette,
                                                          const std::vector<unsigned char>& frame) {
    return rgbFrame(palette.getRgb(), frame);
}

ImageData ImageColorization::mono14ColorizationWithPalette(const dizeze::Palette& palette,
                                                           const std::vector<unsigned char>& frame) {
    return rgbFrame(palette.getRgb(), colorization::mono14Indices(frame.data(), frame.size()));
}

std::future<ImageColorization::PixelVector> ImageColorization::mono8ColorizationWithPaletteAsync(
    const dizeze::Palette& palette, const std::vector<unsigned char>& frame, PixelFormatFunction pack, int alpha) {
    return std::async(std::launch::async, [rgb = palette.getRgb(), bytes = frame, pack = std::move(pack), alpha] {
        return colorization::mono8(rgb, bytes.data(), bytes.size(), pack, alpha);
    });
}

std::future<ImageColorization::PixelVector> ImageColorization::mono14ColorizationWithPaletteAsync(
    const dizeze::Palette& palette, const std::vector<unsigned char>& frame, PixelFormatFunction pack, int alpha) {
    return std::async(std::launch::async, [rgb = palette.getRgb(), bytes = frame, pack = std::move(pack), alpha] {
        return colorization::mono14(rgb, bytes.data(), bytes.size(), pack, alpha);
    });
}

std::future<ImageColorization::PixelVector> ImageColorization::YUYV422ColorizationAsync(
    const std::vector<unsigned char>& frame, PixelFormatFunction pack, int alpha) {
    return std::async(std::launch::async, [bytes = frame, pack = std::move(pack), alpha] {
        return colorization::yuyv422(bytes.data(), bytes.size(), pack, alpha);
    });
}

std::future<ImageColorization::PixelVector> ImageColorization::getColorData(std::optional<dizeze::Palette> palette,
                                                                            ImageData frame, PixelFormatFunction pack,
                                                                            int alpha) {
    switch (frame.type) {
    case ImageData::Type::POST_COLORING:
        return YUYV422ColorizationAsync(frame.data, std::move(pack), alpha);
    case ImageData::Type::POST_IGC:
        return mono8ColorizationWithPaletteAsync(palette.value_or(dizeze::Palette()), frame.data, std::move(pack),
                                                 alpha);
    case ImageData::Type::PRE_IGC:
        return mono14ColorizationWithPaletteAsync(palette.value_or(dizeze::Palette()), frame.data, std::move(pack),
                                                  alpha);
    case ImageData::Type::POST_COLORING_RGB:
        break;
    }
    return {};
}

} // namespace core
