/*
 * Checks how a dead pixel map is written to and read from CSV text, and how column and row numbers
 * given as text become coordinates. The text counts from one, the map from zero. The fixture gives
 * each test a directory of its own, and its import helper writes the content to a new file, reads
 * it into a map that already holds a pixel, and checks that a failure leaves that map alone.
 * Import takes the delimiter from the header and either reads the replacements or assigns them
 * itself.
 */
#include "core/devices/deadpixelstesting.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ZAST_UNITY_ID {

using namespace deadpixelstesting;
using core::DeadPixels;
using Map = DeadPixels::DeadPixelToReplacementsMap;

// Enough for an import without replacements. An import with them needs the full header.
const std::string ROW_HEADER = "Row;Column";
// Begins with ROW_HEADER, so telling the two apart means looking for this longer one.
const std::string FULL_HEADER =
    "Row;Column;Replacement 1 Row;Replacement 1 Column;Replacement 2 Row;Replacement 2 Column";

class DeadPixelsCsv : public ::testing::Test {
protected:
    DeadPixelsCsv() {
        // mkdtemp writes the final name over the X's, so it needs a string it can change.
        std::string pattern = (std::filesystem::temp_directory_path() / "deadpixelscsv-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no temporary directory");
        }
        m_directory = pattern;
    }
    // Takes the files along with the directory, so the tests need not delete what they write
    // there.
    ~DeadPixelsCsv() override { std::filesystem::remove_all(m_directory); }

    std::string write(const std::string& content) {
        const std::string path = (m_directory / ("file" + std::to_string(++m_files) + ".csv")).string();
        // The temporary stream is closed at the end of this statement, so the content is in the
        // file before the path is returned. Binary mode keeps "\n" a single byte.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // Builds a name without creating anything, which the tests for absent files and folders rely
    // on.
    std::string path(const std::string& name) const { return (m_directory / name).string(); }

    // Reads the bytes as they are, so comparisons cover the line ends too.
    static std::string read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream content;
        content << file.rdbuf();
        return content.str();
    }

    // Imports a file into a map holding one pixel; a failure must leave that pixel as it was.
    core::VoidResult import(const std::string& content, bool withReplacements, DeadPixels* result = nullptr) {
        // The pixel has a replacement, so losing either of them would be noticed.
        DeadPixels map = mapOf({deadPixel({100, 100}, {{99, 100}})});
        const DeadPixels before = map;
        const auto imported = map.importPixelsFromCSV(write(content), withReplacements);
        if (!imported.isOk()) {
            EXPECT_EQ(map, before) << "a failed import changed the map";
        }
        // Filled after a failure too, in which case it holds the starting pixel.
        if (result != nullptr) {
            *result = map;
        }
        return imported;
    }

private:
    std::filesystem::path m_directory;
    int m_files = 0;
};

TEST_F(DeadPixelsCsv, ExportWritesOneBasedCellsAndAPairPerReplacement) {
    const DeadPixels map =
        mapOf({deadPixel({0, 0}), deadPixel({10, 20}, {{9, 20}, {10, 19}}), deadPixel({300, 3}, {{299, 3}})});
    ASSERT_TRUE(map.exportPixelsToCSV(path("with.csv"), true).isOk());
    // {10, 20} with {9, 20} and {10, 19} becomes 11;21;10;21;11;20. A row ends after its last
    // replacement, with no empty cells to fill it up.
    EXPECT_EQ(read(path("with.csv")), FULL_HEADER + "\n1;1\n11;21;10;21;11;20\n301;4;300;4\n");
    ASSERT_TRUE(map.exportPixelsToCSV(path("without.csv"), false).isOk());
    EXPECT_EQ(read(path("without.csv")), ROW_HEADER + "\n1;1\n11;21\n301;4\n");

    ASSERT_TRUE(DeadPixels().exportPixelsToCSV(path("empty.csv"), true).isOk());
    EXPECT_EQ(read(path("empty.csv")), FULL_HEADER + "\n");
    // Exporting over an existing file truncates it.
    ASSERT_TRUE(DeadPixels().exportPixelsToCSV(path("with.csv"), false).isOk());
    EXPECT_EQ(read(path("with.csv")), ROW_HEADER + "\n");
}

TEST_F(DeadPixelsCsv, ExportReportsFilesItCannotOpenOrWrite) {
    const DeadPixels map = mapOf({deadPixel({1, 1})});
    expectError(map.exportPixelsToCSV(path("missing/folder/file.csv"), true), "Error exporting dead pixels",
                "Unable to open file!");
    // On Linux this device can be opened but refuses writes for lack of space, which reaches the
    // error that comes after opening. Where it does not exist, the check is skipped.
    if (std::filesystem::exists("/dev/full")) {
        expectError(map.exportPixelsToCSV("/dev/full", true), "Error exporting dead pixels", "Unable to write file!");
    }
}

TEST_F(DeadPixelsCsv, ExportWithReplacementsImportsBackEqual) {
    // Covers a shared replacement, {0, 1}, a pixel without any, and the last row and column.
    const DeadPixels map = mapOf({deadPixel({0, 0}, {{0, 1}}), deadPixel({1, 0}, {{0, 1}, {2, 0}}),
                                  deadPixel({5, 5}), deadPixel({479, 639}, {{478, 638}, {479, 638}})});
    ASSERT_TRUE(map.exportPixelsToCSV(path("map.csv"), true).isOk());
    DeadPixels imported;
    ASSERT_TRUE(imported.importPixelsFromCSV(path("map.csv"), true).isOk());
    EXPECT_EQ(imported, map);

    ASSERT_TRUE(DeadPixels().exportPixelsToCSV(path("empty.csv"), true).isOk());
    // A file with nothing but the header is valid and empties a map that had entries, with either
    // setting.
    for (const bool withReplacements : {true, false}) {
        DeadPixels cleared = map;
        ASSERT_TRUE(cleared.importPixelsFromCSV(path("empty.csv"), withReplacements).isOk());
        EXPECT_EQ(cleared, DeadPixels());
    }
}

TEST_F(DeadPixelsCsv, HeadersAndDelimiters) {
    // The header must match as a whole: different case, a space or a trailing delimiter is enough
    // to refuse it. A full header also serves an import without replacements, but not the other
    // way round. The last entry writes a lone line feed, so it is a wrong header and not an empty
    // file.
    const struct {
        std::string header;
        bool withReplacements;
        bool accepted;
    } cases[] = {
        {ROW_HEADER, false, true},
        {"Ligne;Colonne", false, true},
        {FULL_HEADER, false, true},
        {"Row,Column", false, true},
        {"Ligne,Colonne", false, true},
        {FULL_HEADER, true, true},
        {"Row,Column,Replacement 1 Row,Replacement 1 Column,Replacement 2 Row,Replacement 2 Column", true, true},
        {ROW_HEADER, true, false},
        {"Ligne;Colonne", true, false},
        {"Row;Column;", false, false},
        {"row;column", false, false},
        {"Row; Column", false, false},
        {"Row;Column;Replacement 1 Row;Replacement 1 Column", false, false},
        {"Row;Column,", false, false},
        {"", false, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.header + (test.withReplacements ? " with replacements" : " without replacements"));
        const auto result = import(test.header + "\n", test.withReplacements);
        if (test.accepted) {
            EXPECT_TRUE(result.isOk()) << result.getDetailErrorMessage();
        } else {
            expectError(result, "Error importing dead pixels", "Invalid file header");
        }
    }
    // The delimiter of the header is the one of the data lines.
    DeadPixels map;
    ASSERT_TRUE(import("Row,Column\n3,4\n", false, &map).isOk());
    EXPECT_TRUE(map.containsDeadPixel({2, 3}));
    // With a comma as delimiter, "3;4" is a single cell.
    expectError(import("Row,Column\n3;4\n", false), "Error importing dead pixels", "row 2: expected min 2 columns");
}

TEST_F(DeadPixelsCsv, ImportFailuresNameTheFileLine) {
    const std::pair<std::string, std::string> cases[] = {
        {ROW_HEADER + "\n1;1\n\n2;2\n", "row 3: expected min 2 columns"},
        {ROW_HEADER + "\n5\n", "row 2: expected min 2 columns"},
        {ROW_HEADER + "\n5;;\n", "row 2: expected min 2 columns"},
        {ROW_HEADER + "\n0;5\n", "row 2 columns 1,2: invalid coordinates"},
        {ROW_HEADER + "\n1;1\nabc;5\n", "row 3 columns 1,2: invalid coordinates"},
        {ROW_HEADER + "\n-3;5\n", "row 2 columns 1,2: invalid coordinates"},
        {ROW_HEADER + "\n7;;8\n", "row 2 columns 1,2: invalid coordinates"},
        {ROW_HEADER + "\n481;5\n", "row 2 columns 1,2: invalid coordinates"},
        {ROW_HEADER + "\n5;641\n", "row 2 columns 1,2: invalid coordinates"},
        {ROW_HEADER + "\n99999999999;5\n", "row 2 columns 1,2: invalid coordinates"},
        {ROW_HEADER + "\n1;1\n2;2\n1;1\n", "row 4: dead pixel coordinates duplicity"},
        {FULL_HEADER + "\n5;5;5;6\n5;6\n", "replacement cannot use dead pixel: [r:4, c:5]"},
        {FULL_HEADER + "\n1;1;2;2\n1;3;2;2\n3;3;2;2\n", "replacement for too many ded pixels: 3 max allowed: 2"},
    };
    for (const auto& [content, detail] : cases) {
        SCOPED_TRACE(content);
        // The content's header picks the setting. The last two cases carry replacements and fail
        // in the map check, whose message shows zero-based coordinates instead of a file line.
        expectError(import(content, content.starts_with(FULL_HEADER)), "Error importing dead pixels", detail);
    }
    DeadPixels map = mapOf({deadPixel({1, 1})});
    expectError(map.importPixelsFromCSV(path("absent.csv"), false), "Error importing dead pixels",
                "Unable to open file!");
    // No bytes at all, unlike an empty first line, which counts as a wrong header.
    expectError(import("", false), "Error importing dead pixels", "File is empty or unreadable!");
}

TEST_F(DeadPixelsCsv, ImportReadsCellsLeniently) {
    DeadPixels map;
    // Trailing empty cells are dropped, numbers end at the first non-digit, the last line needs no "\n".
    ASSERT_TRUE(import(ROW_HEADER + "\n7;8;;\n12abc; +3\n 2;2;9;9", false, &map).isOk());
    // "7;8;;" gives {6, 7}, "12abc; +3" gives {11, 2} and " 2;2;9;9" gives {1, 1}. A leading space
    // or plus sign is accepted.
    EXPECT_EQ(map.getSize(), 3U);
    for (const auto& pixel : {PixelCoordinates{6, 7}, PixelCoordinates{11, 2}, PixelCoordinates{1, 1}}) {
        ASSERT_TRUE(map.containsDeadPixel(pixel)) << pixel.toString();
        EXPECT_EQ(map.getDeadPixel(pixel)->getReplacements().size(), 1U) << pixel.toString();
    }

    // Bad replacement pairs are skipped; the rest are sorted.
    ASSERT_TRUE(import(FULL_HEADER + "\n10;10;0;0;9;10\n20;20;481;1\n30;30;31;31;29;30\n40;40;x;1\n50;50;5", true,
                       &map)
                    .isOk());
    // 0;0 is no pixel, so {9, 9} keeps just its second pair. 481;1 lies below the last row, x is
    // no number, and the lone 5 has no column. The dead pixels of these lines are kept all the
    // same.
    EXPECT_EQ(map.getDeadPixelToReplacementsMap(),
              (Map{{{9, 9}, {{8, 9}}}, {{19, 19}, {}}, {{29, 29}, {{28, 29}, {30, 30}}}, {{39, 39}, {}},
                   {{49, 49}, {}}}));

    // The same replacement twice passes the check as two equal neighbours.
    ASSERT_TRUE(import(FULL_HEADER + "\n10;10;9;10;9;10\n", true, &map).isOk());
    EXPECT_EQ(map.getDeadPixelToReplacementsMap(), (Map{{{9, 9}, {{8, 9}, {8, 9}}}}));
    // The list is made of DeadPixel objects, which keep their replacements distinct, so the pair
    // held by the map shrinks to one here.
    EXPECT_EQ(map.createDeadPixelsList().at(0).getReplacements(), (Coordinates{{8, 9}}));
}

// A line takes at most 4 KiB before its line feed: leading zeros fill one up to that, the header's too.
TEST_F(DeadPixelsCsv, ImportTakesLinesOfUpTo4KiB) {
    const std::string line = "11;21;10;21;11;20";
    // Leading zeros add length without changing the value, so the first cell is still 11. The line
    // has exactly 4096 bytes without its line feed.
    const std::string longest = std::string(4096 - line.size(), '0') + line;
    const Map map = {{{10, 20}, {{9, 20}, {10, 19}}}};
    for (const auto& content : {FULL_HEADER + "\n" + longest + "\n", FULL_HEADER + "\n" + longest}) {
        DeadPixels imported;
        ASSERT_TRUE(import(content, true, &imported).isOk());
        EXPECT_EQ(imported.getDeadPixelToReplacementsMap(), map);
    }
    // One more zero makes 4097 bytes, which is refused with or without a line feed. The header
    // filled up to 4097 bytes fails on its length, while at 4096 it gets past that and fails as a
    // header, so the length is checked first.
    const std::pair<std::string, std::string> cases[] = {
        {FULL_HEADER + "\n0" + longest + "\n1;1\n", "row 2: line too long, max allowed: 4096 bytes"},
        {FULL_HEADER + "\n1;1\n0" + longest, "row 3: line too long, max allowed: 4096 bytes"},
        {FULL_HEADER + std::string(4097 - FULL_HEADER.size(), ';') + "\n",
         "row 1: line too long, max allowed: 4096 bytes"},
        {FULL_HEADER + std::string(4096 - FULL_HEADER.size(), ';') + "\n", "Invalid file header"},
    };
    for (const auto& [content, detail] : cases) {
        SCOPED_TRACE(detail);
        expectError(import(content, true), "Error importing dead pixels", detail);
    }
}

TEST_F(DeadPixelsCsv, ImportWithoutReplacementsAssignsOneEach) {
    DeadPixels map;
    ASSERT_TRUE(import(FULL_HEADER + "\n1;1;5;5\n3;3\n4;3\n", false, &map).isOk());
    // The pair 5;5 in the first line is ignored. The result is what recomputeReplacements gives
    // for the same three pixels.
    EXPECT_EQ(map.getDeadPixelToReplacementsMap(), (Map{{{0, 0}, {{0, 1}}}, {{2, 2}, {{1, 2}}}, {{3, 2}, {{3, 1}}}}));
}

TEST(DeadPixelsCoordinates, ColumnFirstThenRowBothOneBased) {
    const DeadPixels map;
    EXPECT_EQ(map.getCoordinatesFromString("3", "2"), (PixelCoordinates{1, 2}));
    EXPECT_EQ(map.getCoordinatesFromString("640", "480"), (PixelCoordinates{479, 639}));
    // Numbers start at 1 and end at the sensor's 640 columns and 480 rows. 4294967297 is 2^32 + 1,
    // which would pass as 1 if it were cut to 32 bits.
    const std::pair<std::string, std::string> empty[] = {
        {"0", "1"}, {"1", "0"}, {"641", "1"}, {"1", "481"}, {"x", "1"}, {"1", ""}, {"-1", "1"}, {"4294967297", "1"},
    };
    for (const auto& [column, row] : empty) {
        EXPECT_FALSE(map.getCoordinatesFromString(column, row).has_value()) << column << ", " << row;
    }
}

TEST_F(DeadPixelsCsv, AtMost65536DeadPixels) {
    std::string content = FULL_HEADER + "\n";
    for (std::uint32_t i = 0; i < 65536; ++i) {
        // Walks the sensor row by row, so no pixel repeats. The last line is 103;256, which leaves
        // 480;640 free.
        content += std::to_string(i / 640 + 1) + ";" + std::to_string(i % 640 + 1) + "\n";
    }
    DeadPixels map;
    ASSERT_TRUE(map.importPixelsFromCSV(write(content), true).isOk());
    EXPECT_EQ(map.getSize(), 65536U);

    const DeadPixels full = map;
    expectError(map.insertPixel(core::DeadPixel({479, 639})), "Invalid replacements!",
                "too many dead pixels: 65537 max allowed: 65536");
    EXPECT_EQ(map, full);
    // Replacing a present pixel keeps the count and passes.
    EXPECT_TRUE(map.insertPixel(core::DeadPixel({0, 0})).isOk());

    content += "480;640\n";
    expectError(import(content, true), "Error importing dead pixels",
                "row 65538: too many rows, max allowed: 65536 dead pixels");
}

} // namespace
