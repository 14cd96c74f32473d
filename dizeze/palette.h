#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dizeze {

// A named table of 256 colours, held twice: as RGB and as full-range YCbCr, kept in step.
class Palette {
public:
    using Entry = std::array<std::uint8_t, 3>;
    using Table = std::array<Entry, 256>;

    static constexpr char DEFAULT_PALETTE_NAME[] = "gray";
    static constexpr char PLT_FILE_DELIMITER = ';';

    // The grey ramp named DEFAULT_PALETTE_NAME.
    Palette();
    Palette(const std::string& name, const Table& rgb);

    // Name and RGB table; the YCbCr tables are not compared.
    bool operator==(const Palette& other) const;
    bool operator!=(const Palette& other) const { return !(*this == other); }

    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }

    const Table& getRgb() const { return m_rgb; }
    // Recomputes the YCbCr table.
    void setRgb(const Table& rgb);
    const Table& getYCbCr() const { return m_ycbcr; }
    // Keeps the given table and recomputes the RGB table from it.
    void setYCbCr(const Table& ycbcr);

    static void convertRGBtoYCbCr(const Table& rgb, Table& ycbcr);
    static void convertYCbCrtoRGB(const Table& ycbcr, Table& rgb);

    // Text form: 256 lines of "red;green;blue". On failure the palette is left as it was.
    static bool readFromString(const std::string& text, Palette& palette);
    // Names the palette after the file's stem once the file is read; a folder or a failed read is no palette. A file
    // larger than any palette can be (1 MiB) is no palette and is read no further than that.
    static bool readFromPltFile(const std::string& path, Palette& palette);
    // Exactly 768 bytes: red, green and blue of each entry in turn.
    static bool readFromHex(std::vector<unsigned char> bytes, Palette& palette);
    static bool readFromHexFile(const std::string& path, Palette& palette);
    // False when the file cannot be opened or a write fails.
    static bool saveAsPltFile(const std::string& path, const Palette& palette);

private:
    std::string m_name;
    Table m_rgb{};
    Table m_ycbcr{};
};

} // namespace dizeze
