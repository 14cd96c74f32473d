// Writes the seed files of the imaging library's fuzz corpora: make_fuzz_corpus <corpus folder>.
// The container seeds come from the project's own writer, then cut or patched as the tests do.

#include "dizeze/containertesting.h"
#include "dizeze/tempdir.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace dizezetesting;
using Bytes = std::vector<unsigned char>;

void palettes(const std::filesystem::path& folder) {
    std::string valid;
    for (int i = 0; i < 256; ++i) {
        valid += std::to_string(i) + ";" + std::to_string(255 - i) + ";" + std::to_string(i / 2) + "\n";
    }
    writeText((folder / "valid.plt").string(), valid);
    writeText((folder / "no-final-newline.plt").string(), valid.substr(0, valid.size() - 1));
    // The lambda is called on the spot. Each line has a plus sign, blanks, an empty second field,
    // a negative zero, a hexadecimal fourth field and a CRLF ending.
    writeText((folder / "blanks-and-crlf.plt").string(), [&] {
        std::string text;
        for (int i = 0; i < 256; ++i) {
            text += "  +" + std::to_string(i) + " ;; -0 ; 0x10\r\n";
        }
        return text;
    }());
    writeText((folder / "bad-line.plt").string(), valid.substr(0, 200) + "1;2\n" + valid.substr(200));
    writeText((folder / "257-lines.plt").string(), valid + "1;2;3\n");
    // One value too large for 32 bits, then the two nearest neighbours of the byte range, -1 and
    // 256.
    writeText((folder / "overflow.plt").string(), "99999999999;1;2\n-1;0;0\n256;0;0\n");
    // 768 bytes are 256 entries of three. The values wrap at 256, so byte 37 holds 259 - 256 = 3.
    Bytes raw(768);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        raw[i] = static_cast<unsigned char>(i * 7);
    }
    writeBytes((folder / "raw-768.pal").string(), raw);
}

// The writer works on paths, so containers are first made in a scratch folder and read back; the
// seeds are copies or patched copies of those bytes.
void containers(const std::filesystem::path& folder) {
    const TempDir scratch;
    const std::vector<Frame> frames = {makeFrame(8, 4, 1, 100), makeFrame(8, 4, 2, 50), makeFrame(4, 4, 3)};
    writeContainer(scratch.file("three.mab"), frames);
    const Bytes three = readBytes(scratch.file("three.mab"));
    writeBytes((folder / "three-images.mab").string(), three);

    writeContainer(scratch.file("empty.mab"), {});
    writeBytes((folder / "no-images.mab").string(), readBytes(scratch.file("empty.mab")));

    writeContainer(scratch.file("unfinished.mab"), frames, false);
    Bytes unfinished = readBytes(scratch.file("unfinished.mab"));
    writeBytes((folder / "unfinished.mab").string(), unfinished);
    // The last ten bytes go. The min keeps the iterator from moving before the beginning if the
    // file were shorter than that.
    unfinished.erase(unfinished.end() - std::min<std::ptrdiff_t>(10, std::ssize(unfinished)), unfinished.end());
    writeBytes((folder / "cut-in-third.mab").string(), unfinished);

    // The members used here are positions within the bytes, not the values stored there; readU32
    // and writeU32 take them as offsets.
    const FooterFields fields = footerFieldsOf(three);
    // Each variant starts from a fresh copy of the good container, so it carries one change only.
    Bytes pastEnd = three;
    writeU32(pastEnd, fields.size, readU32(three, fields.size) + 1);
    writeBytes((folder / "footer-past-end.mab").string(), pastEnd);

    Bytes brokenFooter = three;
    std::uint64_t footerOffset = 0;
    // memcpy reads the 64-bit offset without needing the position to be aligned.
    std::memcpy(&footerOffset, three.data() + fields.offset, 8);
    // The first four bytes of the footer itself change here, while its recorded offset and size
    // stay right, so a reader gets as far as the footer's content.
    writeU32(brokenFooter, footerOffset, readU32(three, footerOffset) + 1);
    writeBytes((folder / "broken-footer.mab").string(), brokenFooter);

    const Bytes chunk = imageChunk(frames[0]);
    // A container assembled with no chunks and no entries ends where the first chunk would begin,
    // which gives the true offset for the entries below.
    const std::uint64_t start = assemble({}, {}, false).size();
    const auto size = static_cast<std::uint32_t>(chunk.size());
    // One right entry and three wrong ones: a length near 4 GiB, an offset of 2^64 - 8 whose sum
    // with 16 wraps round to 8, and a start nine bytes into the chunk whose full length then runs
    // past the chunk's end.
    writeBytes((folder / "bad-entries.mab").string(),
               assemble({chunk}, {{start, size}, {start, 0xFFFFFFF0u}, {~std::uint64_t{0} - 7, 16}, {start + 9, size}}));

    // Three signature bytes and a four-byte length come before the header, so a header of 100
    // bytes would keep 107.
    Bytes header(three.begin(), three.begin() + 7 + readU32(three, 3));
    writeBytes((folder / "header-only.mab").string(), header);
    Bytes prefix = three;
    // Only the length at offset 3 changes; the header bytes behind it stay as they were and no
    // longer match it.
    writeU32(prefix, 3, 1020);
    writeBytes((folder / "header-prefix-1020.mab").string(), prefix);
    writeBytes((folder / "signature-only.mab").string(), Bytes{'Q', 'Z', 'N'});
}

void rawImages(const std::filesystem::path& folder) {
    // 614400 bytes are 640 x 480 samples of two bytes. The next seed lacks one byte and so ends in
    // half a sample.
    writeBytes((folder / "full.rbi").string(), Bytes(614400, 0x11));
    writeBytes((folder / "one-short.rbi").string(), Bytes(614399, 0x22));
    writeBytes((folder / "tiny.rbi").string(), Bytes(7, 0x33));
}

// Joins count copies of the value with semicolons and adds no separator or newline at the end:
// three times "1" gives "1;1;1", and a count of 0 gives an empty line.
std::string csvLine(std::size_t count, const std::string& value) {
    std::string line;
    for (std::size_t i = 0; i < count; ++i) {
        line += (i > 0 ? ";" : "") + value;
    }
    return line;
}

void csvImages(const std::filesystem::path& folder) {
    std::string full;
    for (int i = 0; i < 480; ++i) {
        full += csvLine(640, "1") + "\n";
    }
    writeText((folder / "full.csv").string(), full);
    // The largest 16-bit value with a CRLF ending, then a last line without any line ending; two
    // lines in place of 480.
    writeText((folder / "crlf-last-line.csv").string(), csvLine(640, "65535") + "\r\n" + csvLine(640, "7"));
    writeText((folder / "short-line.csv").string(), csvLine(639, "1") + "\n");
    // Empty, negative, too large, non-numeric and blank-led fields on one line, followed by a
    // blank line.
    writeText((folder / "bad-values.csv").string(), "1;;-1;65536;x;99999999999; 5;\n\n");
}

// A TIFF through libtiff: width x height, the given bits, samples and photometric, tiled or compressed on request.
void writeTiff(const std::string& path, std::uint32_t width, std::uint32_t height, std::uint16_t bits,
               std::uint16_t samples, std::uint16_t photometric, bool tiled = false,
               std::uint16_t compression = COMPRESSION_NONE) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) {
        return;
    }
    // The layout tags must be set before the buffers are sized, because libtiff works out tile and
    // scanline sizes from them.
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    if (tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
        Bytes tile(static_cast<std::size_t>(TIFFTileSize(tiff)), 0x44);
        // A single tile is written, which covers the image only up to 16 x 16, the size the tiled
        // seed uses.
        TIFFWriteTile(tiff, tile.data(), 0, 0, 0, 0);
    } else {
        // The whole image is one strip. A row of 8 grey 16-bit pixels takes 16 bytes, one of 4 RGB
        // pixels 12.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
        Bytes row(static_cast<std::size_t>(TIFFScanlineSize64(tiff)), 0x55);
        for (std::uint32_t y = 0; y < height; ++y) {
            TIFFWriteScanline(tiff, row.data(), y, 0);
        }
    }
    // Closing also writes the directory with the tags, without which the file could not be read.
    TIFFClose(tiff);
}

// A baseline 16-bit grey TIFF by hand, one strip, with the size tags given.
Bytes handMadeTiff(std::uint32_t width, std::uint32_t height) {
    // Little-endian mark, the number 42 and the offset of the directory, which follows directly at
    // byte 8.
    Bytes bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto put16 = [&bytes](std::uint32_t v) {
        bytes.push_back(static_cast<unsigned char>(v));
        bytes.push_back(static_cast<unsigned char>(v >> 8));
    };
    const auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // Each row is tag, type and value, with type 3 for 16 bits and 4 for 32, in the ascending
    // order TIFF asks for. The strip offset is 8 + 2 + 9 * 12 + 4 = 122: header, entry count, nine
    // entries and the link to the next directory. A tag added here must also change both nines.
    const std::uint32_t tags[][3] = {{256, 4, width}, {257, 4, height}, {258, 3, 16}, {259, 3, 1}, {262, 3, 1},
                                     {273, 4, 8 + 2 + 9 * 12 + 4}, {277, 3, 1}, {278, 4, height}, {279, 4, 16}};
    put16(9);
    for (const auto& tag : tags) {
        put16(tag[0]);
        put16(tag[1]);
        put32(1);
        // A 16-bit value fills the first half of the four-byte value field, so two zero bytes pad
        // it to keep entries at 12 bytes.
        if (tag[1] == 3) {
            put16(tag[2]);
            put16(0);
        } else {
            put32(tag[2]);
        }
    }
    put32(0);
    // The pixel data is 16 bytes whatever size is claimed, which is right for 2 x 4 samples of two
    // bytes.
    bytes.resize(bytes.size() + 16, 0x22);
    return bytes;
}

void tiffImages(const std::filesystem::path& folder) {
    writeTiff((folder / "grey16.tiff").string(), 8, 4, 16, 1, PHOTOMETRIC_MINISBLACK);
    writeTiff((folder / "grey8.tiff").string(), 8, 4, 8, 1, PHOTOMETRIC_MINISBLACK);
    writeTiff((folder / "rgb.tiff").string(), 4, 4, 8, 3, PHOTOMETRIC_RGB);
    writeTiff((folder / "tiled.tiff").string(), 16, 16, 16, 1, PHOTOMETRIC_MINISBLACK, true);
    writeTiff((folder / "deflate.tiff").string(), 8, 4, 16, 1, PHOTOMETRIC_MINISBLACK, false, COMPRESSION_ADOBE_DEFLATE);
    writeTiff((folder / "lzw.tiff").string(), 8, 4, 16, 1, PHOTOMETRIC_MINISBLACK, false, COMPRESSION_LZW);
    writeBytes((folder / "hand-made.tiff").string(), handMadeTiff(2, 4));
    // The product is 2^32 + 65536, which would wrap to 65536 in 32-bit arithmetic.
    writeBytes((folder / "absurd-size.tiff").string(), handMadeTiff(65536, 65537));
    // 138 bytes whose tags claim 2^27 samples.
    writeBytes((folder / "claims-256-mib.tiff").string(), handMadeTiff(16384, 8192));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root(argv[1]);
    // The folders must exist before the seeds are written, since the file streams do not create
    // them. Existing folders are accepted, so the tool can run again over an old corpus.
    std::filesystem::create_directories(root / "palette");
    std::filesystem::create_directories(root / "container");
    for (const char* target : {"rawimage", "csvimage", "tiffimage"}) {
        std::filesystem::create_directories(root / target);
    }
    palettes(root / "palette");
    containers(root / "container");
    rawImages(root / "rawimage");
    csvImages(root / "csvimage");
    tiffImages(root / "tiffimage");
    return 0;
}
