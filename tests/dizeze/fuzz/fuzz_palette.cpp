// Palette text and raw bytes: a refused input leaves the palette as it was, an accepted one keeps the YCbCr
// table in step with the RGB table.

#include "dizeze/fuzz/fuzzcheck.h"
#include "dizeze/palette.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

dizeze::Palette startingPalette() {
    dizeze::Palette::Table rgb{};
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(~i)};
    }
    return dizeze::Palette("start", rgb);
}

void check(bool accepted, const dizeze::Palette& palette, const dizeze::Palette& before) {
    if (accepted) {
        dizeze::Palette::Table derived{};
        dizeze::Palette::convertRGBtoYCbCr(palette.getRgb(), derived);
        ZAST_FUZZ_REQUIRE(palette.getYCbCr() == derived);
        ZAST_FUZZ_REQUIRE(palette.getName() == before.getName());
    } else {
        ZAST_FUZZ_REQUIRE(palette == before);
        ZAST_FUZZ_REQUIRE(palette.getYCbCr() == before.getYCbCr());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const dizeze::Palette before = startingPalette();

    dizeze::Palette fromText = before;
    const std::string text(reinterpret_cast<const char*>(data), size);
    check(dizeze::Palette::readFromString(text, fromText), fromText, before);

    dizeze::Palette fromBytes = before;
    check(dizeze::Palette::readFromHex(std::vector<unsigned char>(data, data + size), fromBytes), fromBytes, before);
    return 0;
}
