/*
 * Drives Palette through its colour conversions, its text and raw readers and its writer, and
 * compares the results with known entries. ramp() supplies a table whose entries all differ,
 * textOf() turns a table into the expected file text, and expectSame() checks that a refused read
 * left a palette as it was. The file tests put folders, links and device files beside ordinary
 * files to reach open and read failures. Two rules run through the tests: the RGB and YCbCr tables
 * change together, and a read that returns false keeps the old colours.
 */
#include "dizeze/tempdir.h"

#include "dizeze/palette.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ZAST_UNITY_ID {

using dizeze::Palette;
using dizezetesting::TempDir;

// Red equals the index, so no two entries match and a shifted or swapped row shows up in a
// comparison; entry 100 is {100, 155, 50}.
Palette::Table ramp() {
    Palette::Table table{};
    for (int i = 0; i < 256; ++i) {
        // All three values fit a byte: at i = 255 they are 255, 0 and 127, the halving rounding
        // down.
        table[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i / 2)};
    }
    return table;
}

// 256 lines of the table's entries, each ended by a newline.
std::string textOf(const Palette::Table& table) {
    std::string text;
    for (const auto& entry : table) {
        text += std::to_string(entry[0]) + ";" + std::to_string(entry[1]) + ";" + std::to_string(entry[2]) + "\n";
    }
    return text;
}

// Compares the three parts one by one because Palette's own equality ignores YCbCr and would let a
// change in that table pass.
void expectSame(const Palette& actual, const Palette& expected) {
    EXPECT_EQ(actual.getName(), expected.getName());
    EXPECT_EQ(actual.getRgb(), expected.getRgb());
    EXPECT_EQ(actual.getYCbCr(), expected.getYCbCr());
}

TEST(Palette, DefaultIsTheGreyRampWithCentredChroma) {
    const Palette palette;
    EXPECT_EQ(palette.getName(), "gray");
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        EXPECT_EQ(palette.getRgb()[i], (Palette::Entry{v, v, v}));
        EXPECT_EQ(palette.getYCbCr()[i], (Palette::Entry{v, 128, 128}));
    }
    Palette::Table back{};
    // Chroma 128 adds nothing to any channel, so greys survive the way back exactly, while
    // saturated colours may lose a step, as the red in ConversionEdgeCases does.
    Palette::convertYCbCrtoRGB(palette.getYCbCr(), back);
    EXPECT_EQ(back, palette.getRgb());
}

TEST(Palette, TablesStayInStepAndEqualityIgnoresYCbCr) {
    const Palette fromRgb("iron", ramp());
    Palette::Table derived{};
    // The static conversion is the yardstick: the constructor and setRgb must both fill the YCbCr
    // table with just what it gives.
    Palette::convertRGBtoYCbCr(ramp(), derived);
    EXPECT_EQ(fromRgb.getYCbCr(), derived);

    Palette set;
    set.setRgb(ramp());
    EXPECT_EQ(set.getYCbCr(), derived);

    // setYCbCr keeps the table it is given, though converting the derived RGB back would differ.
    Palette::Table ycbcr{};
    for (auto& entry : ycbcr) {
        entry = {0, 0, 0};
    }
    Palette fromYCbCr;
    fromYCbCr.setYCbCr(ycbcr);
    EXPECT_EQ(fromYCbCr.getYCbCr(), ycbcr);
    // With both chromas at 0 red and blue fall far below zero and are clamped to 0, while green
    // gains about 135 from the same offsets. All entries are alike, so index 7 stands for any of
    // them.
    EXPECT_EQ(fromYCbCr.getRgb()[7], (Palette::Entry{0, 135, 0}));

    Palette renamed = fromYCbCr;
    renamed.setName("other");
    EXPECT_EQ(renamed.getRgb(), fromYCbCr.getRgb());
    EXPECT_EQ(renamed.getYCbCr(), fromYCbCr.getYCbCr());
    // The tables were just shown to be equal, so the name alone makes the two differ.
    EXPECT_NE(renamed, fromYCbCr);

    // Same name and RGB, other YCbCr: equal. White is reached from a chroma off centre too.
    Palette otherYCbCr;
    Palette::Table table = otherYCbCr.getYCbCr();
    // One step of blue chroma lifts blue to about 256.8, clamped to 255, and lowers green to about
    // 254.7, rounded to 255; the derived RGB stays white.
    table[255] = {255, 129, 128};
    otherYCbCr.setYCbCr(table);
    // Makes sure the YCbCr tables really differ, without which the equality below would prove
    // nothing.
    EXPECT_NE(otherYCbCr.getYCbCr(), Palette().getYCbCr());
    EXPECT_EQ(otherYCbCr, Palette());
}

TEST(Palette, ConversionEdgeCases) {
    // One colour, its conversion and the way back; back is kept apart from rgb because rounding
    // and clamping lose a step, as with red: 255 becomes luma 76 and returns as 254.
    struct Case {
        Palette::Entry rgb;
        Palette::Entry ycbcr;
        Palette::Entry back;
    };
    const std::vector<Case> cases = {
        {{255, 0, 0}, {76, 85, 255}, {254, 0, 0}},   {{0, 255, 0}, {150, 44, 21}, {0, 255, 1}},
        {{0, 0, 255}, {29, 255, 107}, {0, 0, 254}},  {{255, 255, 255}, {255, 128, 128}, {255, 255, 255}},
        {{0, 0, 0}, {0, 128, 128}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        Palette::Table rgb{};
        // The conversions work on whole tables, so a case fills all 256 entries with one colour
        // and looks at entry 0.
        rgb.fill(c.rgb);
        Palette::Table ycbcr{};
        Palette::convertRGBtoYCbCr(rgb, ycbcr);
        // The casts to int make a failure print numbers; a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(ycbcr[0], c.ycbcr) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
        Palette::Table back{};
        Palette::convertYCbCrtoRGB(ycbcr, back);
        EXPECT_EQ(back[0], c.back) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
    }
    // Triples outside what the RGB cases produce, where the result leaves 0 to 255 and has to be
    // clamped.
    const std::vector<std::pair<Palette::Entry, Palette::Entry>> fromYCbCr = {
        {{0, 0, 0}, {0, 135, 0}},
        {{255, 255, 255}, {255, 121, 255}},
    };
    for (const auto& [ycbcrEntry, rgbEntry] : fromYCbCr) {
        Palette::Table ycbcr{};
        ycbcr.fill(ycbcrEntry);
        Palette::Table rgb{};
        Palette::convertYCbCrtoRGB(ycbcr, rgb);
        EXPECT_EQ(rgb[0], rgbEntry);
    }
}

TEST(Palette, ReadFromStringTakesLinesAsTheTextFormatAllows) {
    struct Case {
        std::string line;
        bool accepted;
        Palette::Entry entry;
    };
    // Empty fields are dropped before the values are counted, so ";1;2;3;" holds three. A number
    // ends at the first character that does not belong to it, which makes "0x10" a 0, but a field
    // without a leading number refuses the line, as do values outside 0 to 255.
    const std::vector<Case> cases = {
        {"  12 ; 34 ; 56\r", true, {12, 34, 56}},
        {"12;;34;56", true, {12, 34, 56}},
        {";1;2;3;", true, {1, 2, 3}},
        {"+7;0;0", true, {7, 0, 0}},
        {"-0;1;2", true, {0, 1, 2}},
        {"0x10;0;0", true, {0, 0, 0}},
        {"255;255;255", true, {255, 255, 255}},
        {"1;2", false, {}},
        {"1;2;3;4", false, {}},
        {"256;0;0", false, {}},
        {"0;-1;0", false, {}},
        {"abc;1;2", false, {}},
        {"99999999999;1;2", false, {}},
        {"", false, {}},
        {"   ", false, {}},
    };
    const Palette::Table base = ramp();
    for (const auto& c : cases) {
        // The line under test stands at index 100 of an otherwise valid text.
        std::string text;
        for (int i = 0; i < 256; ++i) {
            text += (i == 100 ? c.line : "1;2;3") + "\n";
        }
        Palette palette("before", base);
        palette.setYCbCr(Palette("x", base).getYCbCr());
        // Copied after setYCbCr, since that call replaces the RGB table too and its rounding can
        // move entries away from the ramp.
        const Palette original = palette;
        EXPECT_EQ(Palette::readFromString(text, palette), c.accepted) << '"' << c.line << '"';
        if (c.accepted) {
            EXPECT_EQ(palette.getRgb()[100], c.entry) << '"' << c.line << '"';
            // The old entry 0 was near {0, 255, 0}, so {1, 2, 3} shows that the other lines were
            // taken over as well.
            EXPECT_EQ(palette.getRgb()[0], (Palette::Entry{1, 2, 3}));
            EXPECT_EQ(palette.getName(), "before");
            EXPECT_EQ(palette.getYCbCr(), Palette("x", palette.getRgb()).getYCbCr());
        } else {
            // A hundred good lines come before the bad one; none of them may have reached the
            // palette.
            expectSame(palette, original);
        }
    }
}

TEST(Palette, ReadFromStringNeedsExactly256Lines) {
    const std::string full = textOf(ramp());
    std::string withoutLastNewline = full;
    withoutLastNewline.pop_back();
    const std::string lines255 = full.substr(0, full.rfind('\n', full.size() - 2) + 1);
    struct Case {
        std::string name;
        std::string text;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"256 lines", full, true},
        {"no final newline", withoutLastNewline, true},
        {"an empty 257th line", full + "\n", false},
        {"257 lines", full + "1;2;3\n", false},
        {"255 lines", lines255, false},
        {"empty text", "", false},
    };
    for (const auto& c : cases) {
        // Starts from the grey default, which differs from the ramp, so an accepted text must
        // visibly replace it.
        Palette palette;
        const Palette original = palette;
        EXPECT_EQ(Palette::readFromString(c.text, palette), c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(palette.getRgb(), ramp()) << c.name;
        } else {
            expectSame(palette, original);
        }
    }
}

TEST(Palette, PaletteFilesAreNamedAfterTheirStem) {
    const TempDir dir;
    Palette palette("keep", ramp());
    // A file that cannot be opened leaves the name alone as well as the colours.
    EXPECT_FALSE(Palette::readFromPltFile(dir.file("missing.plt"), palette));
    EXPECT_EQ(palette.getName(), "keep");
    // A folder, and a file whose reads fail (the process's own memory at address 0), read as no palette.
    std::filesystem::create_directory(dir.file("folder.plt"));
    for (const auto& path : {dir.file("folder.plt"), std::string("/proc/self/mem")}) {
        EXPECT_FALSE(Palette::readFromPltFile(path, palette)) << path;
        EXPECT_EQ(palette.getName(), "keep") << path;
    }

    dizezetesting::writeText(dir.file("bad.one.plt"), "1;2;3\n");
    EXPECT_FALSE(Palette::readFromPltFile(dir.file("bad.one.plt"), palette));
    // Once the content has been read the name is set, before parsing is known to succeed, so a
    // refused text renames the palette but keeps its table. Only the last extension is cut off.
    EXPECT_EQ(palette.getName(), "bad.one");
    EXPECT_EQ(palette.getRgb(), ramp());

    Palette saved("ignored", ramp());
    ASSERT_TRUE(Palette::saveAsPltFile(dir.file("iron.plt"), saved));
    // Equal lengths show that the name "ignored" was not written; the format carries colours
    // alone, and the name comes from the path on loading.
    EXPECT_EQ(dizezetesting::readBytes(dir.file("iron.plt")).size(), textOf(ramp()).size());
    Palette loaded;
    ASSERT_TRUE(Palette::readFromPltFile(dir.file("iron.plt"), loaded));
    EXPECT_EQ(loaded.getName(), "iron");
    EXPECT_EQ(loaded.getRgb(), ramp());

    Palette::Table ycbcr{};
    ycbcr.fill({0, 0, 0});
    Palette derived;
    derived.setYCbCr(ycbcr);
    // The text format stores RGB, so a palette set from YCbCr is saved as its derived colours. The
    // path has no extension, which makes the stem the whole file name.
    ASSERT_TRUE(Palette::saveAsPltFile(dir.file("derived"), derived));
    std::string expected;
    for (int i = 0; i < 256; ++i) {
        expected += "0;135;0\n";
    }
    const auto bytes = dizezetesting::readBytes(dir.file("derived"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
    ASSERT_TRUE(Palette::readFromPltFile(dir.file("derived"), loaded));
    EXPECT_EQ(loaded.getName(), "derived");
}

// A text palette file takes at most 1 MiB: a valid one padded with leading zeros up to that loads, one more
// zero, an endless device and a large file without a newline are refused without being read to their end.
TEST(Palette, TextFilesAreReadNoFurtherThanAnyPaletteReaches) {
    constexpr std::size_t LIMIT = 1024 * 1024;
    const TempDir dir;
    const std::string text = textOf(ramp());
    // The zeros run into the ramp's first number, itself 0, so the padding changes neither its
    // value nor the count of 256 lines.
    const std::string padded = std::string(LIMIT - text.size(), '0') + text;
    dizezetesting::writeText(dir.file("full.plt"), padded);
    dizezetesting::writeText(dir.file("over.plt"), "0" + padded);
    {
        std::ofstream sparse(dir.file("flat.plt"), std::ios::binary);
    }
    // Growing the empty file adds zero bytes without a newline, and they need not take up disk
    // space where sparse files are supported.
    std::filesystem::resize_file(dir.file("flat.plt"), 200'000'000);
    std::filesystem::create_symlink("/dev/zero", dir.file("zero.plt"));

    Palette loaded;
    ASSERT_TRUE(Palette::readFromPltFile(dir.file("full.plt"), loaded));
    EXPECT_EQ(loaded.getRgb(), ramp());
    for (const auto* name : {"over", "flat", "zero"}) {
        Palette refused("keep", ramp());
        EXPECT_FALSE(Palette::readFromPltFile(dir.file(std::string(name) + ".plt"), refused)) << name;
        // A text that is too long is treated like a malformed one: renamed after the stem, colours
        // kept.
        EXPECT_EQ(refused.getName(), name);
        EXPECT_EQ(refused.getRgb(), ramp()) << name;
    }
}

TEST(Palette, SavingFailsWhenTheFileCannotBeWritten) {
    const TempDir dir;
    const Palette palette;
    // The missing parent folder is not created on the way; the save reports failure.
    EXPECT_FALSE(Palette::saveAsPltFile(dir.file("no-such-folder/x.plt"), palette));
    // The device accepts the open and fails every write.
    EXPECT_FALSE(Palette::saveAsPltFile("/dev/full", palette));
}

TEST(Palette, RawPalettesTakeExactly768Bytes) {
    // 256 entries of three bytes each, in the order red, green, blue.
    std::vector<unsigned char> bytes(768);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Wraps modulo 256. Bytes 3, 4 and 5 are 21, 28 and 35, the entry 1 checked below.
        bytes[i] = static_cast<unsigned char>(i * 7);
    }
    Palette palette("keep", ramp());
    const Palette original = palette;
    for (const std::size_t size : {767u, 769u, 0u}) {
        EXPECT_FALSE(Palette::readFromHex(std::vector<unsigned char>(size, 1), palette)) << size;
        expectSame(palette, original);
    }
    ASSERT_TRUE(Palette::readFromHex(bytes, palette));
    // Raw bytes come without a path, so the name stays; readFromHexFile below takes it from the
    // stem.
    EXPECT_EQ(palette.getName(), "keep");
    EXPECT_EQ(palette.getRgb()[1], (Palette::Entry{21, 28, 35}));
    EXPECT_EQ(palette.getYCbCr(), Palette("x", palette.getRgb()).getYCbCr());

    const TempDir dir;
    dizezetesting::writeBytes(dir.file("hot.pal"), bytes);
    Palette fromFile("keep", ramp());
    ASSERT_TRUE(Palette::readFromHexFile(dir.file("hot.pal"), fromFile));
    EXPECT_EQ(fromFile.getName(), "hot");
    EXPECT_EQ(fromFile.getRgb(), palette.getRgb());

    // Any other size, a missing file and a folder leave the palette untouched.
    dizezetesting::writeBytes(dir.file("short.pal"), std::vector<unsigned char>(767, 1));
    dizezetesting::writeBytes(dir.file("long.pal"), std::vector<unsigned char>(769, 1));
    std::filesystem::create_directory(dir.file("folder.pal"));
    std::filesystem::create_symlink("/dev/zero", dir.file("zero.pal"));
    // Unlike the text reader, this one renames only on success, so the name is compared too. The
    // link to /dev/zero never reaches an end, and the read must stop by itself once there are too
    // many bytes.
    for (const auto* name : {"short.pal", "long.pal", "missing.pal", "folder.pal", "zero.pal"}) {
        Palette untouched("keep", ramp());
        EXPECT_FALSE(Palette::readFromHexFile(dir.file(name), untouched)) << name;
        expectSame(untouched, Palette("keep", ramp()));
    }
}

} // namespace
