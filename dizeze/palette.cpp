#include "dizeze/palette.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

namespace dizeze {

namespace {

std::uint8_t clampToByte(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
}

// The centred chroma, rounded, then stored around 128: below -128 gives 0, above 127 gives 255.
std::uint8_t chromaToByte(double centred) {
    const double c = std::round(centred);
    if (c < -128.0) {
        return 0;
    }
    return static_cast<std::uint8_t>(std::min(c, 127.0) + 128.0);
}

// The largest text palette file read. A valid one has 256 lines of three values: as saved, at most 12 bytes a
// line ("255;255;255" and a newline), 3 KiB in all. The parser also takes blanks and a sign before a value,
// leading zeros, text after the digits, doubled, leading and trailing separators and a carriage return; 4 KiB a
// line leaves ample room for them.
constexpr std::size_t MAX_PLT_FILE_BYTES = 256 * 4096;
// A raw palette file holds its 768 bytes and nothing else.
constexpr std::size_t HEX_FILE_BYTES = 768;

enum class ReadResult { OK, FAILED, TOO_LARGE };

// The rest of the file, at most `limit` bytes: TOO_LARGE, after reading one byte more, for a longer one (an
// endless source ends there too). FAILED when a read fails (a folder, an I/O error): istream::read reports it as
// badbit, where reading through the buffer's iterators would throw.
ReadResult readWhole(std::istream& file, std::string& text, std::size_t limit) {
    char chunk[4096];
    for (;;) {
        const std::size_t wanted = std::min(sizeof(chunk), limit + 1 - text.size());
        if (!file.read(chunk, static_cast<std::streamsize>(wanted)) && file.gcount() == 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(file.gcount()));
        if (text.size() > limit) {
            return ReadResult::TOO_LARGE;
        }
    }
    return file.bad() ? ReadResult::FAILED : ReadResult::OK;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One colour value read as a decimal integer the way std::stoi reads it: leading blanks, an optional sign,
// digits, and the rest ignored. Nothing without digits, and nothing outside 0..255.
std::optional<std::uint8_t> parseValue(std::string_view piece) {
    std::size_t pos = 0;
    while (pos < piece.size() && isBlank(piece[pos])) {
        ++pos;
    }
    bool negative = false;
    if (pos < piece.size() && (piece[pos] == '+' || piece[pos] == '-')) {
        negative = piece[pos] == '-';
        ++pos;
    }
    const std::size_t digitsStart = pos;
    long long value = 0;
    while (pos < piece.size() && piece[pos] >= '0' && piece[pos] <= '9') {
        // Anything above 255 fails, so the value needs no more room than that.
        value = std::min(value * 10 + (piece[pos] - '0'), 1000LL);
        ++pos;
    }
    if (pos == digitsStart || value > 255 || (negative && value != 0)) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

// The values of one line, empty pieces dropped; nothing unless there are exactly three valid ones.
std::optional<Palette::Entry> parseLine(std::string_view line) {
    Palette::Entry entry{};
    std::size_t count = 0;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find(Palette::PLT_FILE_DELIMITER, start);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        if (end > start) {
            if (count == entry.size()) {
                return std::nullopt;
            }
            const auto value = parseValue(line.substr(start, end - start));
            if (!value) {
                return std::nullopt;
            }
            entry[count++] = *value;
        }
        start = end + 1;
    }
    if (count != entry.size()) {
        return std::nullopt;
    }
    return entry;
}

std::string stemOf(const std::string& path) {
    return std::filesystem::path(path).stem().string();
}

} // namespace

Palette::Palette() : m_name(DEFAULT_PALETTE_NAME) {
    for (std::size_t i = 0; i < m_rgb.size(); ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        m_rgb[i] = {v, v, v};
    }
    convertRGBtoYCbCr(m_rgb, m_ycbcr);
}

Palette::Palette(const std::string& name, const Table& rgb) : m_name(name), m_rgb(rgb) {
    convertRGBtoYCbCr(m_rgb, m_ycbcr);
}

bool Palette::operator==(const Palette& other) const {
    return m_name == other.m_name && m_rgb == other.m_rgb;
}

void Palette::setRgb(const Table& rgb) {
    m_rgb = rgb;
    convertRGBtoYCbCr(m_rgb, m_ycbcr);
}

void Palette::setYCbCr(const Table& ycbcr) {
    m_ycbcr = ycbcr;
    convertYCbCrtoRGB(m_ycbcr, m_rgb);
}

void Palette::convertRGBtoYCbCr(const Table& rgb, Table& ycbcr) {
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        const double r = rgb[i][0];
        const double g = rgb[i][1];
        const double b = rgb[i][2];
        const double y = std::fma(b, 0.114, std::fma(r, 0.299, g * 0.587));
        const double cb = std::fma(b, 0.5, std::fma(r, -0.16874, g * -0.33126));
        const double cr = std::fma(b, -0.08131, std::fma(r, 0.5, g * -0.418689));
        ycbcr[i] = {clampToByte(y), chromaToByte(cb), chromaToByte(cr)};
    }
}

void Palette::convertYCbCrtoRGB(const Table& ycbcr, Table& rgb) {
    for (std::size_t i = 0; i < ycbcr.size(); ++i) {
        const double y = ycbcr[i][0];
        const double cb = static_cast<int>(ycbcr[i][1]) - 128;
        const double cr = static_cast<int>(ycbcr[i][2]) - 128;
        const double r = std::fma(cr, 1.402, y);
        const double g = std::fma(cr, -0.71414, std::fma(cb, -0.34414, y));
        const double b = std::fma(cb, 1.772, y);
        rgb[i] = {clampToByte(r), clampToByte(g), clampToByte(b)};
    }
}

bool Palette::readFromString(const std::string& text, Palette& palette) {
    Table scratch{};
    std::size_t count = 0;
    const std::string_view all(text);
    std::size_t start = 0;
    // Lines as a line reader cuts them: a final newline starts no new line.
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) {
            end = all.size();
        }
        if (count == scratch.size()) {
            return false;
        }
        const auto entry = parseLine(all.substr(start, end - start));
        if (!entry) {
            return false;
        }
        scratch[count++] = *entry;
        start = end + 1;
    }
    if (count != scratch.size()) {
        return false;
    }
    palette.setRgb(scratch);
    return true;
}

bool Palette::readFromPltFile(const std::string& path, Palette& palette) {
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        return false;
    }
    std::string text;
    const ReadResult read = readWhole(file, text, MAX_PLT_FILE_BYTES);
    if (read == ReadResult::FAILED) {
        return false;
    }
    palette.setName(stemOf(path));
    return read == ReadResult::OK && readFromString(text, palette);
}

bool Palette::readFromHex(std::vector<unsigned char> bytes, Palette& palette) {
    Table rgb{};
    if (bytes.size() != rgb.size() * 3) {
        return false;
    }
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
    }
    palette.setRgb(rgb);
    return true;
}

bool Palette::readFromHexFile(const std::string& path, Palette& palette) {
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        return false;
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size != HEX_FILE_BYTES) {
        return false;
    }
    // The reported size is not trusted to bound the read: a file that grew since holds no palette.
    std::string text;
    const ReadResult read = readWhole(file, text, HEX_FILE_BYTES);
    if (read == ReadResult::FAILED) {
        return false;
    }
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    palette.setName(stemOf(path));
    if (read == ReadResult::TOO_LARGE || bytes.empty()) {
        return false;
    }
    return readFromHex(bytes, palette);
}

bool Palette::saveAsPltFile(const std::string& path, const Palette& palette) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        return false;
    }
    for (const auto& entry : palette.m_rgb) {
        file << static_cast<unsigned>(entry[0]) << PLT_FILE_DELIMITER << static_cast<unsigned>(entry[1])
             << PLT_FILE_DELIMITER << static_cast<unsigned>(entry[2]) << '\n';
        file.flush();
        if (!file) {
            return false;
        }
    }
    file.close();
    return !file.fail();
}

} // namespace dizeze
