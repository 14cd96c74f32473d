/*
 * Tests CoreImage, an in-memory thermal image with its metadata, and CoreImageManager, which
 * loads, saves and converts it as container, raw, CSV or TIFF file, picking the format by
 * extension. Most tests save an image and load it back, or write a damaged file and check both the
 * error code and what the failed load left in the image. That differs by format: a raw file of the
 * wrong size changes nothing, while a container load keeps what it had read by then. The last
 * tests cover searching for extremes and mapping samples to palette colours, which need no files.
 */
#include "dizeze/containertesting.h"
#include "dizeze/tempdir.h"

#include "dizeze/coreimage.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <set>
#include <cstdio>
#include <string>
#include <vector>

namespace ZAST_UNITY_ID {

using dizeze::CoreImage;
using dizeze::CoreImageManager;
using Error = dizeze::ImageManagerError;
using dizezetesting::TempDir;

// A 640 x 480 image with every stored field set to a value of its own.
CoreImage sampleImage() {
    CoreImage image;
    image.width = 640;
    image.height = 480;
    image.data.resize(640 * 480);
    for (std::size_t i = 0; i < image.data.size(); ++i) {
        // The cast keeps the low 16 bits, so the values wrap many times over the 307200 samples
        // and use both bytes of a sample.
        image.data[i] = static_cast<std::uint16_t>(i * 13 + 7);
    }
    image.timestamp = 1700000000123;
    image.sensorName = "Bolometer";
    image.sensorSerialNumber = {11, 22, 33};
    image.sensorFrameRate = 29.97;
    image.sensorHorizontalFlip = true;
    image.sensorVerticalFlip = false;
    image.sensorGain = 1.25;
    image.sensorIntegration = 101;
    image.sensorInterframe = 102;
    image.sensorInterline = 103;
    image.sensorTSensitivity = true;
    image.sensorGfid = 201;
    image.sensorGsk = 202;
    image.sensorVoff1 = 203;
    image.sensorVoff2 = 204;
    image.fpaTemperature = 30.5;
    image.shutterTemperature = 31.5;
    image.fpgaTemperature = 32.5;
    image.coreWidth = 640;
    image.coreHeight = 480;
    image.firmwareVersion = {3, 14, 15};
    image.coreSerialNumber = "SN-42";
    image.coreArticleNumber = "A-B-C";
    return image;
}

CoreImage smallImage(std::uint32_t width, std::uint32_t height) {
    CoreImage image;
    image.width = width;
    image.height = height;
    // One factor is widened first, so the product is computed as size_t and not in 32 bits.
    image.data.resize(std::size_t{width} * height);
    for (std::size_t i = 0; i < image.data.size(); ++i) {
        // Unlike sampleImage, this leaves all metadata at its defaults; only size and samples are
        // set.
        image.data[i] = static_cast<std::uint16_t>(i * 977);
    }
    return image;
}

// Pins the defaults other code builds on, above all that a new image is not valid until a load has
// succeeded.
TEST(CoreImage, NewImageAndRecordsStartEmpty) {
    const CoreImage image;
    EXPECT_FALSE(image.valid);
    EXPECT_EQ(image.width, 0u);
    EXPECT_EQ(image.height, 0u);
    EXPECT_TRUE(image.data.empty());
    EXPECT_EQ(image.palette, dizeze::Palette());
    EXPECT_EQ(image.timestamp, 0u);
    EXPECT_EQ(image.sensorSerialNumber, (std::array<std::uint32_t, 3>{0, 0, 0}));
    EXPECT_EQ(image.sensorFrameRate, 0.0);
    EXPECT_FALSE(image.sensorTSensitivity);
    EXPECT_TRUE(image.firmwareVersion.empty());
    EXPECT_TRUE(image.coreArticleNumber.empty());

    const dizeze::MinMaxRawCoords coords;
    // The search starts with the extremes swapped, so that the first smaller or larger sample
    // replaces them. The INT32 limits mark coordinates that were not found.
    EXPECT_EQ(coords.min, 65535);
    EXPECT_EQ(coords.max, 0);
    EXPECT_EQ(coords.minIndex, 0u);
    EXPECT_EQ(coords.maxIndex, 0u);
    EXPECT_EQ(coords.maxX, INT32_MIN);
    EXPECT_EQ(coords.maxY, INT32_MIN);
    EXPECT_EQ(coords.minX, INT32_MAX);
    EXPECT_EQ(coords.minY, INT32_MAX);

    // Declaration order.
    EXPECT_LT(offsetof(CoreImage, valid), offsetof(CoreImage, width));
    // These comparisons fix the order in which the fields are declared, so moving one of them past
    // its neighbour here fails the test.
    EXPECT_LT(offsetof(CoreImage, data), offsetof(CoreImage, palette));
    EXPECT_LT(offsetof(CoreImage, filePath), offsetof(CoreImage, timestamp));
    EXPECT_LT(offsetof(CoreImage, sensorSerial), offsetof(CoreImage, sensorSerialNumber));
    EXPECT_LT(offsetof(CoreImage, sensorInterline), offsetof(CoreImage, sensorTSensitivity));
    EXPECT_LT(offsetof(CoreImage, sensorVoff2), offsetof(CoreImage, fpaTemperature));
    EXPECT_LT(offsetof(CoreImage, coreHeight), offsetof(CoreImage, firmwareVersion));
    EXPECT_LT(offsetof(CoreImage, coreSerialNumber), offsetof(CoreImage, coreArticleNumber));
}

TEST(CoreImage, ErrorTexts) {
    EXPECT_EQ(dizeze::imageManagerErrorToString(Error::SUCCESS), "Success");
    EXPECT_EQ(dizeze::imageManagerErrorToString(Error::CSV_CONVERSION_ERROR),
              "CSV image: String to integer conversion exception");
    EXPECT_EQ(dizeze::imageManagerErrorToString(Error::THERMAL_WRITE_FAILED), "Thermal image: Failed to write file");
    EXPECT_EQ(dizeze::imageManagerErrorToString(Error::CONVERT_SAVE_FAILED), "Convert image: Failed to save output image");
    // A set drops duplicates, so a size of 26 proves that the codes 0 to 25 each have a text of
    // their own.
    std::set<std::string> texts;
    for (int code = 0; code < 26; ++code) {
        texts.insert(dizeze::imageManagerErrorToString(static_cast<Error>(code)));
    }
    EXPECT_EQ(texts.size(), 26u);
    EXPECT_EQ(texts.count("Unknown error"), 0u);
    // 26 is the first value behind the last code; a new error code has to move this bound and the
    // two counts above.
    for (const int code : {26, -1, 1000}) {
        EXPECT_EQ(dizeze::imageManagerErrorToString(static_cast<Error>(code)), "Unknown error") << code;
    }
}

// The extension is compared without regard to case, and "tif" is not taken for "tiff". A name such
// as ".mab" is all stem and has no extension.
TEST(CoreImage, DispatchByExtension) {
    const TempDir dir;
    const CoreImage image = sampleImage();
    struct Case {
        std::string name;
        Error save;
    };
    const std::vector<Case> cases = {
        {"a.MAB", Error::SUCCESS},      {"b.Rbi", Error::SUCCESS},           {"c.CSV", Error::SUCCESS},
        {"d.tiff", Error::SUCCESS},     {"e.tif", Error::UNKNOWN_FILE_SUFFIX}, {"noext", Error::NO_FILE_EXTENSION},
        {".mab", Error::NO_FILE_EXTENSION}, {"f.png", Error::UNKNOWN_FILE_SUFFIX},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        EXPECT_EQ(CoreImageManager::saveImage(path, image), c.save) << c.name;
        CoreImage loaded;
        // For the refused names no file was saved, yet loading gives the suffix error and not a
        // failure to open: the name is judged before the file is touched.
        const Error load = CoreImageManager::loadImage(path, loaded);
        EXPECT_EQ(load, c.save) << c.name;
        if (c.save == Error::SUCCESS) {
            EXPECT_EQ(loaded.filePath, path) << c.name;
            // Only path, samples and the valid flag are compared, because raw and CSV files carry
            // no metadata.
            EXPECT_EQ(loaded.data, image.data) << c.name;
            EXPECT_TRUE(loaded.valid) << c.name;
        }
    }
}

TEST(CoreImage, ContainerRoundTrip) {
    const TempDir dir;
    const std::string path = dir.file("x.mab");
    const CoreImage image = sampleImage();
    ASSERT_EQ(CoreImageManager::saveImage(path, image), Error::SUCCESS);

    CoreImage loaded;
    // Marks three fields before loading to tell apart what a load overwrites. sensorVoff2 and the
    // palette come out as they were set here, while the sensorSerial text is emptied.
    loaded.sensorVoff2 = 77;
    loaded.palette.setName("kept");
    loaded.sensorSerial = "text";
    ASSERT_EQ(CoreImageManager::loadImage(path, loaded), Error::SUCCESS);
    EXPECT_TRUE(loaded.valid);
    EXPECT_EQ(loaded.filePath, path);
    EXPECT_EQ(loaded.width, 640u);
    EXPECT_EQ(loaded.height, 480u);
    EXPECT_EQ(loaded.data, image.data);
    EXPECT_EQ(loaded.timestamp, image.timestamp);
    EXPECT_EQ(loaded.sensorName, image.sensorName);
    EXPECT_EQ(loaded.sensorSerialNumber, image.sensorSerialNumber);
    EXPECT_EQ(loaded.sensorSerial, "");
    EXPECT_EQ(loaded.coreWidth, 640u);
    EXPECT_EQ(loaded.coreHeight, 480u);
    EXPECT_EQ(loaded.firmwareVersion, image.firmwareVersion);
    EXPECT_EQ(loaded.coreSerialNumber, image.coreSerialNumber);
    EXPECT_EQ(loaded.coreArticleNumber, image.coreArticleNumber);
    EXPECT_EQ(loaded.sensorFrameRate, image.sensorFrameRate);
    EXPECT_EQ(loaded.sensorHorizontalFlip, image.sensorHorizontalFlip);
    EXPECT_EQ(loaded.sensorVerticalFlip, image.sensorVerticalFlip);
    EXPECT_EQ(loaded.sensorGain, image.sensorGain);
    EXPECT_EQ(loaded.sensorIntegration, image.sensorIntegration);
    EXPECT_EQ(loaded.sensorInterframe, image.sensorInterframe);
    EXPECT_EQ(loaded.sensorInterline, image.sensorInterline);
    EXPECT_EQ(loaded.sensorTSensitivity, image.sensorTSensitivity);
    EXPECT_EQ(loaded.sensorGfid, image.sensorGfid);
    EXPECT_EQ(loaded.sensorGsk, image.sensorGsk);
    EXPECT_EQ(loaded.sensorVoff1, image.sensorVoff1);
    EXPECT_EQ(loaded.fpaTemperature, image.fpaTemperature);
    EXPECT_EQ(loaded.shutterTemperature, image.shutterTemperature);
    EXPECT_EQ(loaded.fpgaTemperature, image.fpgaTemperature);
    // Still the value set before the load and not the 204 of the saved image: a container load
    // leaves this field alone.
    EXPECT_EQ(loaded.sensorVoff2, 77u);
    EXPECT_EQ(loaded.palette.getName(), "kept");

    // The header as saving writes it; one image, without capture information.
    const auto reader = dizeze::Format::readFile(path);
    // Opens the same file with the container reader, so the header is checked as stored and not
    // just as CoreImage maps it back.
    ASSERT_NE(reader, nullptr);
    const auto* header = reader->getHeader()->get();
    EXPECT_EQ(reader->getHeader()->getVersion(), image.firmwareVersion);
    EXPECT_EQ(header->general()->timestamp(), image.timestamp);
    EXPECT_EQ(header->general()->origin(), tfheader::Origin::Device);
    EXPECT_EQ(header->general()->type(), tfheader::Type::Single);
    EXPECT_EQ(header->sensor()->name()->str(), "Bolometer");
    EXPECT_EQ(header->sensor()->serial_number()->size(), 3u);
    EXPECT_EQ(header->core()->name()->str(), "KOR-640");
    EXPECT_EQ(header->software()->name()->str(), "Orvalen");
    // The firmware version is stored twice, as the header's version and as that of the software.
    EXPECT_EQ(std::vector<std::uint32_t>(header->software()->version()->begin(), header->software()->version()->end()),
              image.firmwareVersion);
    // The time is not a field of the image, so just a lower bound can be checked.
    EXPECT_GT(header->software()->time(), 1700000000000u);
    EXPECT_EQ(header->image()->first(), 0u);
    EXPECT_EQ(header->image()->second(), 1u);
    EXPECT_EQ(header->camera(), nullptr);
    EXPECT_EQ(header->sequence(), nullptr);
    ASSERT_EQ(reader->imagesCount(), 1u);
    const auto stored = reader->getImage(0);
    EXPECT_EQ(stored->get()->information(), nullptr);
    // Two bytes per sample, matching the Raw16 type and the byte order checked next to it.
    EXPECT_EQ(stored->get()->geometry()->pixel_size(), 2u);
    EXPECT_EQ(stored->get()->geometry()->data_type(), tfimage::DataType::Raw16);
    EXPECT_EQ(stored->get()->geometry()->endianness(), tfimage::Endianness::Little);
}

TEST(CoreImage, FailedContainerLoadsKeepWhatWasRead) {
    const TempDir dir;
    // The old values differ from those in the test containers, so each check shows whether a field
    // was read or left.
    CoreImage original = smallImage(2, 2);
    original.coreArticleNumber = "old";
    original.sensorSerialNumber = {1, 2, 3};

    // 15: only the path.
    CoreImage image = original;
    // The path is set before the file is opened, so it changes even when nothing can be read.
    EXPECT_EQ(CoreImageManager::loadFirstThermalImage(dir.file("missing.mab"), image), Error::THERMAL_READ_FAILED);
    EXPECT_EQ(image.filePath, dir.file("missing.mab"));
    EXPECT_EQ(image.coreArticleNumber, "old");
    EXPECT_FALSE(image.valid);

    // 16: the header's metadata.
    ASSERT_TRUE(dizezetesting::writeContainer(dir.file("empty.mab"), {}));
    // Each case starts from the same image again; otherwise fields read by an earlier case could
    // pass for results of this one.
    image = original;
    EXPECT_EQ(CoreImageManager::loadFirstThermalImage(dir.file("empty.mab"), image), Error::THERMAL_NO_IMAGES);
    // This value and the serial numbers come from the header that the container helper fills in,
    // so the metadata was copied before the missing image was noticed.
    EXPECT_EQ(image.coreArticleNumber, "ART-1");
    EXPECT_EQ(image.sensorSerialNumber, (std::array<std::uint32_t, 3>{7, 8, 9}));
    EXPECT_EQ(image.data, original.data);
    EXPECT_FALSE(image.valid);

    // 17: also size and samples. A size whose 32-bit product would wrap to the sample count fails too, and so
    // does a side of zero beside another.
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::size_t samples;
    };
    // 3 * 3 asks for 9 samples and finds 4. 65536 * 65536 is 2^32, which is 0 in 32 bits and would
    // match the empty data. In the last two the product really is 0 and equals the sample count,
    // so the zero side has to be refused by itself.
    for (const auto& c : std::vector<Case>{{3, 3, 4}, {65536, 65536, 0}, {0, 4294967295, 0}, {5, 0, 0}}) {
        dizezetesting::Frame frame = dizezetesting::makeFrame(2, 2, 5);
        // Changes the samples and the size separately, so the container itself stays well formed
        // and just its geometry disagrees with the data.
        frame.samples.resize(c.samples);
        frame.width = c.width;
        frame.height = c.height;
        ASSERT_TRUE(dizezetesting::writeContainer(dir.file("odd.mab"), {frame}));
        image = original;
        EXPECT_EQ(CoreImageManager::loadFirstThermalImage(dir.file("odd.mab"), image), Error::THERMAL_SIZE_MISMATCH);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        // The samples have already replaced the old ones although the load failed, which is why
        // callers must look at the code or the valid flag.
        EXPECT_EQ(image.data, frame.samples);
        EXPECT_FALSE(image.valid);
    }

}

// A header larger than every reader accepts (1023 bytes) is refused before anything is written; the largest
// that fits saves and loads back.
TEST(CoreImage, SavedContainersLoadBack) {
    const TempDir dir;
    const std::string path = dir.file("image.mab");
    CoreImage image = smallImage(2, 2);
    std::size_t length = 0;
    // Looks for the longest article number that still fits: each round tries length + 1 and the
    // loop leaves at the first refusal, so length stays at the last size that was saved. Measuring
    // it this way keeps the test independent of how the other header fields are laid out.
    for (;; ++length) {
        image.coreArticleNumber = std::string(length + 1, 'a');
        if (CoreImageManager::saveThermalImage(dir.file("probe.mab"), image) != Error::SUCCESS) {
            break;
        }
        // Ends the search with a failure if no limit shows up; 1024 characters alone exceed a
        // header's 1023 bytes.
        ASSERT_LT(length, 1024u);
    }
    image.coreArticleNumber = std::string(length, 'a');
    ASSERT_EQ(CoreImageManager::saveThermalImage(path, image), Error::SUCCESS);
    const auto saved = dizezetesting::readBytes(path);

    CoreImage loaded;
    ASSERT_EQ(CoreImageManager::loadImage(path, loaded), Error::SUCCESS);
    EXPECT_EQ(loaded.coreArticleNumber, image.coreArticleNumber);
    EXPECT_EQ(loaded.data, image.data);

    // One character more crosses the limit. The refusal has to come before the target is opened
    // for writing, as the earlier file must keep its bytes and a new name must not appear.
    image.coreArticleNumber += 'a';
    EXPECT_EQ(CoreImageManager::saveThermalImage(path, image), Error::THERMAL_WRITE_FAILED);
    EXPECT_EQ(dizezetesting::readBytes(path), saved);
    EXPECT_EQ(CoreImageManager::saveThermalImage(dir.file("new.mab"), image), Error::THERMAL_WRITE_FAILED);
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.mab")));
}

TEST(CoreImage, RawFiles) {
    const TempDir dir;
    // A raw file is nothing but samples: 640 * 480 * 2 = 614400 bytes.
    std::vector<unsigned char> bytes(614400);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // 251 does not divide the 1280 bytes of a row, so neighbouring rows differ and a shifted
        // row would not go unnoticed.
        bytes[i] = static_cast<unsigned char>(i % 251);
    }
    // Sample (5, 2) little-endian.
    const std::size_t index = 2 * 640 + 5;
    // The sample has index 1285 and takes bytes 2570 and 2571; low byte first gives 0x1234.
    bytes[2 * index] = 0x34;
    bytes[2 * index + 1] = 0x12;
    dizezetesting::writeBytes(dir.file("frame.rbi"), bytes);
    CoreImage image;
    ASSERT_EQ(CoreImageManager::loadBinaryImage(dir.file("frame.rbi"), image), Error::SUCCESS);
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 480u);
    EXPECT_EQ(image.getPixelRawData(5, 2), 0x1234);
    EXPECT_TRUE(image.valid);
    // Row 480 is the first one past the end, and for the 2 x 2 image row 2 is; both throw instead
    // of reading beyond the samples.
    EXPECT_THROW(image.getPixelRawData(0, 480), std::out_of_range);
    EXPECT_THROW(smallImage(2, 2).getPixelRawData(1, 2), std::out_of_range);

    // With no header to give a size, the length is all that identifies a raw file, so one byte
    // less or more is refused. The check comes before any field is set: even the path stays empty,
    // unlike in a failed container load.
    for (const std::size_t size : {614399u, 614401u}) {
        dizezetesting::writeBytes(dir.file("wrong.rbi"), std::vector<unsigned char>(size, 1));
        CoreImage untouched = smallImage(2, 2);
        EXPECT_EQ(CoreImageManager::loadBinaryImage(dir.file("wrong.rbi"), untouched),
                  Error::BINARY_UNEXPECTED_FILE_SIZE);
        EXPECT_EQ(untouched.width, 2u);
        EXPECT_EQ(untouched.data, smallImage(2, 2).data);
        EXPECT_TRUE(untouched.filePath.empty());
    }
    EXPECT_EQ(CoreImageManager::loadBinaryImage(dir.file("missing.rbi"), image), Error::FILE_OPEN_FAILED);

    // Another size is still written as it is.
    ASSERT_EQ(CoreImageManager::saveBinaryImage(dir.file("small.rbi"), smallImage(3, 2)), Error::SUCCESS);
    // 3 * 2 samples of two bytes. The saver takes any size, but such a file cannot be loaded again
    // as the loader accepts just 614400 bytes.
    EXPECT_EQ(dizezetesting::readBytes(dir.file("small.rbi")).size(), 12u);
}

// Joins count copies of the value with ';' between them and none at the end; a count of 0 gives an
// empty string.
std::string csvLine(std::size_t count, const std::string& value = "1") {
    std::string line;
    for (std::size_t i = 0; i < count; ++i) {
        line += (i > 0 ? ";" : "") + value;
    }
    return line;
}

// Puts the ending behind every line, the last one included, so a file without a final line feed
// has to be put together by the caller.
std::string csvText(std::size_t lines, const std::string& line, const std::string& ending = "\n") {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        text += line + ending;
    }
    return text;
}

TEST(CoreImage, CsvFiles) {
    const TempDir dir;
    const std::string good = csvLine(640);
    // 479 good lines, to which a case adds the one line it is about.
    const std::string rest = csvText(479, good);
    struct Case {
        std::string name;
        std::string text;
        Error code;
    };
    // A line takes at most 64 KiB before its line feed: leading zeros fill one up to that.
    const std::string longest = std::string(65536 - good.size(), '0') + good;
    // A good line has 640 digits and 639 separators, 1279 characters, so 64257 zeros in front
    // bring it to 65536 without changing its first number. Empty fields are skipped: "1;;", 639
    // ones and a trailing ';' make 640 numbers. The wrong count within a line is a format error,
    // the wrong number of lines a pixel count error. 65536 and -1 are numbers outside 16 bits,
    // while 99999999999 does not fit an int and already fails in the conversion.
    const std::vector<Case> cases = {
        {"480 lines", csvText(480, good), Error::SUCCESS},
        {"a line of the longest length", longest + "\n" + rest, Error::SUCCESS},
        {"the last line of the longest length", rest + longest, Error::SUCCESS},
        {"a line a byte longer", "0" + longest + "\n" + rest, Error::CSV_LINE_FORMAT_ERROR},
        {"the last line a byte longer", rest + "0" + longest, Error::CSV_LINE_FORMAT_ERROR},
        {"no final newline", rest + good, Error::SUCCESS},
        {"CRLF lines", csvText(480, good, "\r\n"), Error::SUCCESS},
        {"doubled and trailing separators", "1;;" + csvLine(639) + ";\n" + rest, Error::SUCCESS},
        {"65535", csvLine(639) + ";65535\n" + rest, Error::SUCCESS},
        {"blank before a number", csvLine(639) + "; 7\n" + rest, Error::SUCCESS},
        {"639 numbers", csvLine(639) + "\n" + rest, Error::CSV_LINE_FORMAT_ERROR},
        {"641 numbers", csvLine(641) + "\n" + rest, Error::CSV_LINE_FORMAT_ERROR},
        {"empty line", "\n" + csvText(480, good), Error::CSV_LINE_FORMAT_ERROR},
        {"empty line at the end", csvText(480, good) + "\n", Error::CSV_LINE_FORMAT_ERROR},
        {"negative", csvLine(639) + ";-1\n" + rest, Error::CSV_VALUE_OUT_OF_RANGE},
        {"65536", csvLine(639) + ";65536\n" + rest, Error::CSV_VALUE_OUT_OF_RANGE},
        {"no digits", csvLine(639) + ";x1\n" + rest, Error::CSV_CONVERSION_ERROR},
        {"beyond int", csvLine(639) + ";99999999999\n" + rest, Error::CSV_CONVERSION_ERROR},
        {"479 lines", rest, Error::CSV_PIXEL_COUNT_MISMATCH},
        {"481 lines", csvText(481, good), Error::CSV_PIXEL_COUNT_MISMATCH},
    };
    for (const auto& c : cases) {
        dizezetesting::writeText(dir.file("case.csv"), c.text);
        CoreImage image;
        EXPECT_EQ(CoreImageManager::loadCsvImage(dir.file("case.csv"), image), c.code) << c.name;
        // A failed load must not leave the image marked valid, whatever samples it has read by
        // then.
        EXPECT_EQ(image.valid, c.code == Error::SUCCESS) << c.name;
    }

    // Decimal numbers joined by ';', a line feed after each row; the round trip is exact.
    CoreImage small = smallImage(3, 2);
    // Holds both ends of the 16-bit range and numbers of different lengths, so padding or a signed
    // conversion would show in the text.
    small.data = {0, 65535, 10, 7, 300, 42};
    ASSERT_EQ(CoreImageManager::saveCsvImage(dir.file("small.csv"), small), Error::SUCCESS);
    const auto bytes = dizezetesting::readBytes(dir.file("small.csv"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0;65535;10\n7;300;42\n");
    const CoreImage image = sampleImage();
    ASSERT_EQ(CoreImageManager::saveCsvImage(dir.file("full.csv"), image), Error::SUCCESS);
    CoreImage loaded;
    ASSERT_EQ(CoreImageManager::loadCsvImage(dir.file("full.csv"), loaded), Error::SUCCESS);
    EXPECT_EQ(loaded.data, image.data);
    EXPECT_EQ(CoreImageManager::loadCsvImage(dir.file("missing.csv"), loaded), Error::FILE_OPEN_FAILED);
}

// An endless device and a large file without a line feed end at the first line's limit.
TEST(CoreImage, CsvLinesAreReadNoFurtherThanTheirLimit) {
    const TempDir dir;
    {
        // The inner scope closes the empty file before it is resized.
        std::ofstream sparse(dir.file("flat.csv"), std::ios::binary);
    }
    // The file grows without data being written and reads as zero bytes, so there is no line feed
    // in all 200 million of them.
    std::filesystem::resize_file(dir.file("flat.csv"), 200'000'000);
    // The link gives the device a .csv name, which loadImage needs to pick the CSV loader. Without
    // a limit on the line, this read would not end.
    std::filesystem::create_symlink("/dev/zero", dir.file("zero.csv"));
    for (const auto* name : {"flat.csv", "zero.csv"}) {
        CoreImage image;
        EXPECT_EQ(CoreImageManager::loadImage(dir.file(name), image), Error::CSV_LINE_FORMAT_ERROR) << name;
        // Room for the full picture is made before the first line is read, so the size alone does
        // not tell a loaded image from a failed one.
        EXPECT_EQ(image.data.size(), 640u * 480u) << name;
        EXPECT_FALSE(image.valid) << name;
    }
}

// A TIFF written with libtiff directly; photometric 0 leaves the tag out.
void writeTiff(const std::string& path, std::uint32_t width, std::uint32_t height, std::uint16_t bits,
               std::uint16_t samplesPerPixel, std::uint16_t photometric, std::uint16_t compression = COMPRESSION_NONE) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    // ASSERT leaves just this helper, not the test that called it; the test goes on and fails
    // later at the load.
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samplesPerPixel);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (photometric != 0) {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    }
    // Puts all rows into one strip.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    // The scanline size follows from width, bits and samples per pixel, so the row can be made
    // only after those tags are set. With 16 bits each sample reads as 0x1111.
    std::vector<unsigned char> row(static_cast<std::size_t>(TIFFScanlineSize64(tiff)), 0x11);
    for (std::uint32_t y = 0; y < height; ++y) {
        TIFFWriteScanline(tiff, row.data(), y, 0);
    }
    TIFFClose(tiff);
}

TEST(CoreImage, TiffFiles) {
    const TempDir dir;
    const CoreImage image = smallImage(5, 3);
    ASSERT_EQ(CoreImageManager::saveTiffImage(dir.file("x.tiff"), image), Error::SUCCESS);
    {
        // Reads the saved file with libtiff itself, so the tags are checked without relying on the
        // loader under test.
        TIFF* tiff = TIFFOpen(dir.file("x.tiff").c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t rowsPerStrip = 0;
        // TIFFGetField takes untyped pointers and writes as many bytes as the tag's type has: 32
        // bits for the sizes above, 16 for the tags read through this one. A variable of the wrong
        // width would be overrun or half filled.
        std::uint16_t value = 0;
        EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width), 1);
        EXPECT_EQ(width, 5u);
        EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height), 1);
        EXPECT_EQ(height, 3u);
        EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip), 1);
        EXPECT_EQ(rowsPerStrip, 3u);
        const std::vector<std::pair<ttag_t, std::uint16_t>> fields = {
            {TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG}, {TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK},
            {TIFFTAG_COMPRESSION, COMPRESSION_NONE},     {TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT},
            {TIFFTAG_BITSPERSAMPLE, 16},
        };
        for (const auto& [tag, expected] : fields) {
            EXPECT_EQ(TIFFGetField(tiff, tag, &value), 1) << tag;
            EXPECT_EQ(value, expected) << tag;
        }
        // The defaulted form also answers when the tag is not in the file, with the standard's
        // default, so these two checks hold whether or not the saver writes the tags.
        EXPECT_EQ(TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &value), 1);
        EXPECT_EQ(value, 1);
        EXPECT_EQ(TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &value), 1);
        EXPECT_EQ(value, SAMPLEFORMAT_UINT);
        // Closed before the loader opens the same file.
        TIFFClose(tiff);
    }
    CoreImage loaded;
    ASSERT_EQ(CoreImageManager::loadTiffImage(dir.file("x.tiff"), loaded), Error::SUCCESS);
    EXPECT_EQ(loaded.data, image.data);
    EXPECT_EQ(loaded.width, 5u);

    // 1000 x 3 shows that TIFF sizes are free, unlike the fixed 640 x 480 of raw and CSV files.
    writeTiff(dir.file("wide.tiff"), 1000, 3, 16, 1, PHOTOMETRIC_MINISBLACK);
    writeTiff(dir.file("eight.tiff"), 4, 4, 8, 1, PHOTOMETRIC_MINISBLACK);
    // This one is off in two ways, three samples per pixel and RGB, and the photometric error is
    // the one expected. A file that leaves the tag out gets the same code.
    writeTiff(dir.file("rgb.tiff"), 4, 4, 16, 3, PHOTOMETRIC_RGB);
    writeTiff(dir.file("nophotometric.tiff"), 4, 4, 16, 1, 0);
    dizezetesting::writeText(dir.file("text.tiff"), "not a tiff");
    struct Case {
        std::string name;
        Error code;
    };
    for (const auto& c : std::vector<Case>{{"wide.tiff", Error::SUCCESS},
                                           {"eight.tiff", Error::TIFF_FORMAT_MISMATCH},
                                           {"rgb.tiff", Error::TIFF_PHOTOMETRIC_MISMATCH},
                                           {"nophotometric.tiff", Error::TIFF_PHOTOMETRIC_MISMATCH},
                                           {"text.tiff", Error::TIFF_OPEN_FAILED},
                                           {"missing.tiff", Error::TIFF_OPEN_FAILED}}) {
        CoreImage result;
        EXPECT_EQ(CoreImageManager::loadTiffImage(dir.file(c.name), result), c.code) << c.name;
    }
    CoreImage wide;
    ASSERT_EQ(CoreImageManager::loadTiffImage(dir.file("wide.tiff"), wide), Error::SUCCESS);
    EXPECT_EQ(wide.width, 1000u);
    EXPECT_EQ(wide.height, 3u);
    EXPECT_EQ(wide.data.size(), 3000u);

    // Compressed strips load the same, also with rows wider than a megabyte.
    for (const std::uint32_t width : {1000u, 600000u}) {
        writeTiff(dir.file("deflate.tiff"), width, 3, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE);
        CoreImage compressed;
        ASSERT_EQ(CoreImageManager::loadTiffImage(dir.file("deflate.tiff"), compressed), Error::SUCCESS) << width;
        EXPECT_EQ(compressed.height, 3u);
        EXPECT_EQ(compressed.data, std::vector<std::uint16_t>(std::size_t{width} * 3, 0x1111)) << width;
    }
}

// A little-endian baseline TIFF by hand: 16-bit grey, one strip of 16 bytes, with the size tags given.
std::vector<unsigned char> handMadeTiff(std::uint32_t width, std::uint32_t height,
                                        std::uint16_t compression = COMPRESSION_NONE) {
    // Header of eight bytes: the byte order mark for little-endian, the TIFF number, and the
    // position 8 at which the directory starts.
    std::vector<unsigned char> bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
    struct Tag {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint32_t value;
    };
    // Type 4 is a 32-bit and type 3 a 16-bit value, and the tags stand in ascending order as TIFF
    // demands. The strip position adds up what lies before it: 8 bytes of header, 2 for the tag
    // count, 9 tags of 12 bytes and 4 for the next directory, 122 in all. A tag added here has to
    // change the 9 as well.
    const std::vector<Tag> tags = {
        {256, 4, width}, {257, 4, height}, {258, 3, 16}, {259, 3, compression}, {262, 3, 1},
        {273, 4, 8 + 2 + 9 * 12 + 4}, {277, 3, 1}, {278, 4, height}, {279, 4, 16},
    };
    const auto put16 = [&bytes](std::uint16_t v) {
        bytes.push_back(static_cast<unsigned char>(v));
        bytes.push_back(static_cast<unsigned char>(v >> 8));
    };
    const auto put32 = [&](std::uint32_t v) {
        put16(static_cast<std::uint16_t>(v));
        put16(static_cast<std::uint16_t>(v >> 16));
    };
    put16(static_cast<std::uint16_t>(tags.size()));
    for (const auto& t : tags) {
        put16(t.tag);
        put16(t.type);
        put32(1);
        // A 16-bit value takes the first two bytes of the four-byte field; two zero bytes fill the
        // rest.
        if (t.type == 3) {
            put16(static_cast<std::uint16_t>(t.value));
            put16(0);
        } else {
            put32(t.value);
        }
    }
    // A next directory at 0 ends the file's list of images.
    put32(0);
    // The strip's 16 bytes hold eight samples of 0x2222 and bring the file to 138 bytes, whatever
    // size the tags claim.
    bytes.resize(bytes.size() + 16, 0x22);
    return bytes;
}

TEST(CoreImage, AbsurdTiffSizesFailWithoutAllocating) {
    const TempDir dir;
    // 65536 * 65537 is 2^32 + 65536, which wraps to 65536 in 32 bits and would then look like a
    // modest image.
    dizezetesting::writeBytes(dir.file("huge.tiff"), handMadeTiff(65536, 65537));
    // 2 * 4 samples fill the 16 bytes exactly, which proves that the hand-made file is readable
    // and the failures below come from the sizes.
    dizezetesting::writeBytes(dir.file("tiny.tiff"), handMadeTiff(2, 4));
    CoreImage tiny;
    ASSERT_EQ(CoreImageManager::loadTiffImage(dir.file("tiny.tiff"), tiny), Error::SUCCESS);
    EXPECT_EQ(tiny.data, std::vector<std::uint16_t>(8, 0x2222));

    CoreImage image = smallImage(2, 2);
    const Error code = CoreImageManager::loadTiffImage(dir.file("huge.tiff"), image);
    // The file may be turned down at the open or at the check of its size. Both come before the
    // image is changed, so it keeps its old size and samples.
    EXPECT_TRUE(code == Error::TIFF_DIMENSIONS_FAILED || code == Error::TIFF_OPEN_FAILED) << static_cast<int>(code);
    EXPECT_EQ(image.data.size(), 4u);
    EXPECT_EQ(image.width, 2u);

    // 138 bytes whose tags claim 2^27 samples (256 MiB) fail with no buffer of that size made: the samples grow
    // row by row, no row is made beyond what uncompressed strips hold, and a compressed row wider than a
    // megabyte only once its strip has decoded that far.
    const struct {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        std::uint16_t compression;
    } claims[] = {
        {"uncompressed", 16384, 8192, COMPRESSION_NONE},
        {"one row", 1u << 27, 1, COMPRESSION_NONE},
        {"two bytes more than the strip", 3, 3, COMPRESSION_NONE},
        {"PackBits", 16384, 8192, COMPRESSION_PACKBITS},
        {"Deflate", 16384, 8192, COMPRESSION_ADOBE_DEFLATE},
        {"PackBits, one row", 1u << 27, 1, COMPRESSION_PACKBITS},
    };
    // 16384 * 8192 is 2^27 samples, and so is the single row. The smallest lie is 3 x 3: its 18
    // bytes miss the strip by two, so the first two rows can be read and the third cannot.
    for (const auto& c : claims) {
        const auto bytes = handMadeTiff(c.width, c.height, c.compression);
        ASSERT_EQ(bytes.size(), 138u);
        dizezetesting::writeBytes(dir.file("claim.tiff"), bytes);
        CoreImage claimed = smallImage(2, 2);
        EXPECT_EQ(CoreImageManager::loadTiffImage(dir.file("claim.tiff"), claimed), Error::TIFF_READ_SCANLINE_FAILED)
            << c.name;
        // By the time a row fails, the size from the tags has been stored and the old samples are
        // gone, unlike for the huge file above.
        EXPECT_EQ(claimed.width, c.width) << c.name;
        EXPECT_TRUE(claimed.data.empty()) << c.name;
        // The size is 0 after the failure, but the capacity can still give away a large buffer
        // made on the way. The bound is 1310720 samples, 2.5 MiB, against the 256 MiB claimed.
        EXPECT_LE(claimed.data.capacity(), 1280u * 1024u) << c.name;
        EXPECT_FALSE(claimed.valid) << c.name;
    }
}

// Runs the call with stderr going to a file and returns what was written there.
template <typename Call>
std::string capturedStderr(const TempDir& dir, Call&& call) {
    // Sends out what is still buffered, so that earlier output does not end up in the capture.
    std::fflush(stderr);
    // Keeps a second descriptor for the real stderr, without which it could not be restored. The
    // switch is made at descriptor level and so also catches what a library prints.
    const int saved = dup(2);
    FILE* capture = std::fopen(dir.file("stderr.txt").c_str(), "w");
    dup2(fileno(capture), 2);
    call();
    // Must come before the descriptor is switched back, or text still in the buffer would go to
    // the real stderr and be missing from the result.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(capture);
    const auto bytes = dizezetesting::readBytes(dir.file("stderr.txt"));
    return std::string(bytes.begin(), bytes.end());
}

TEST(CoreImage, BrokenTiffsPrintNothing) {
    const TempDir dir;
    std::vector<unsigned char> broken = handMadeTiff(4, 4);
    // The directory starts at 8 and its first tag ends at byte 22, so a cut at 30 falls inside the
    // second tag.
    broken.resize(30);
    dizezetesting::writeBytes(dir.file("broken.tiff"), broken);
    dizezetesting::writeText(dir.file("text.tiff"), "II*\0garbage");
    // By default libtiff reports errors and warnings on stderr. Callers learn of a failure from
    // the returned code, so nothing may be printed for a failed load or save.
    const std::string printed = capturedStderr(dir, [&] {
        CoreImage image;
        CoreImageManager::loadTiffImage(dir.file("broken.tiff"), image);
        CoreImageManager::loadTiffImage(dir.file("text.tiff"), image);
        CoreImageManager::loadTiffImage(dir.file("huge.tiff"), image);
        CoreImageManager::saveTiffImage(dir.file("no-such-folder/x.tiff"), smallImage(2, 2));
    });
    EXPECT_EQ(printed, "");
}

TEST(CoreImage, SaversReportWriteFailuresAndShortData) {
    const TempDir dir;
    const CoreImage image = sampleImage();
    // The Linux device /dev/full accepts the open and refuses the data, so a saver has to notice
    // the failure when it writes or flushes.
    EXPECT_EQ(CoreImageManager::saveThermalImage("/dev/full", image), Error::THERMAL_WRITE_FAILED);
    EXPECT_EQ(CoreImageManager::saveBinaryImage("/dev/full", image), Error::BINARY_WRITE_FAILED);
    EXPECT_EQ(CoreImageManager::saveCsvImage("/dev/full", image), Error::CSV_WRITE_FAILED);
    // Which step fails first is left to libtiff, so any error will do here.
    EXPECT_NE(CoreImageManager::saveTiffImage("/dev/full", image), Error::SUCCESS);

    // Short data, and a side of zero beside another, which no sample fills.
    CoreImage shortData = smallImage(4, 4);
    // One sample less than 4 * 4.
    shortData.data.resize(15);
    CoreImage zeroWide;
    // 0 * 4294967295 is 0 and equals the empty data, so comparing the product with the sample
    // count is not enough to refuse it. zeroHigh is the same with the sides swapped.
    zeroWide.height = 4294967295;
    CoreImage zeroHigh;
    zeroHigh.width = 3;
    struct Case {
        std::string name;
        Error code;
    };
    for (const auto& c : std::vector<Case>{{"s.mab", Error::THERMAL_WRITE_FAILED},
                                           {"s.rbi", Error::BINARY_WRITE_FAILED},
                                           {"s.csv", Error::CSV_WRITE_FAILED},
                                           {"s.tiff", Error::TIFF_WRITE_SCANLINE_FAILED}}) {
        for (const CoreImage* image : {&shortData, &zeroWide, &zeroHigh}) {
            EXPECT_EQ(CoreImageManager::saveImage(dir.file(c.name), *image), c.code) << c.name;
            // Bad input must not leave a file behind, not even an empty one.
            EXPECT_FALSE(std::filesystem::exists(dir.file(c.name))) << c.name;
        }
    }
    // No image at all still saves as an empty one where the format allows it.
    EXPECT_EQ(CoreImageManager::saveImage(dir.file("empty.csv"), CoreImage()), Error::SUCCESS);
    // With both sides 0 there are no rows and so no text, in contrast to the images above with
    // just one side of zero.
    EXPECT_EQ(dizezetesting::readBytes(dir.file("empty.csv")).size(), 0u);
}

TEST(CoreImage, ConvertImage) {
    const TempDir dir;
    ASSERT_EQ(CoreImageManager::saveImage(dir.file("in.mab"), sampleImage()), Error::SUCCESS);
    // Each path picks its format by its own extension, so the conversion is a load followed by a
    // save.
    EXPECT_EQ(CoreImageManager::convertImage(dir.file("in.mab"), dir.file("out.csv")), Error::SUCCESS);
    CoreImage loaded;
    ASSERT_EQ(CoreImageManager::loadImage(dir.file("out.csv"), loaded), Error::SUCCESS);
    // The samples are compared and nothing else, since CSV has no place for the metadata of the
    // container.
    EXPECT_EQ(loaded.data, sampleImage().data);
    EXPECT_EQ(CoreImageManager::convertImage(dir.file("missing.mab"), dir.file("out.csv")), Error::CONVERT_LOAD_FAILED);
    EXPECT_EQ(CoreImageManager::convertImage(dir.file("in.mab"), dir.file("no-such-folder/out.csv")),
              Error::CONVERT_SAVE_FAILED);
    // An unknown suffix of the output is reported as a failed save too: the code tells which half
    // failed, not why.
    EXPECT_EQ(CoreImageManager::convertImage(dir.file("in.mab"), dir.file("out.png")), Error::CONVERT_SAVE_FAILED);
}

TEST(CoreImage, MinimumAndMaximum) {
    CoreImage image = smallImage(3, 2);
    // Both extremes occur twice, at 1 and 3 and at 2 and 4, so the test shows which one each
    // search picks. findMinMaxRaw gives the first minimum and the last maximum,
    // findMinMaxRawCoords the first of both. With a width of 3, index 2 is column 2 of row 0.
    image.data = {5, 1, 9, 1, 9, 3};
    const auto raw = image.findMinMaxRaw();
    EXPECT_EQ(raw.min, 1);
    EXPECT_EQ(raw.minIndex, 1u);
    EXPECT_EQ(raw.max, 9);
    EXPECT_EQ(raw.maxIndex, 4u);
    const auto coords = image.findMinMaxRawCoords();
    EXPECT_EQ(coords.min, 1);
    EXPECT_EQ(coords.minIndex, 1u);
    EXPECT_EQ(coords.minX, 1);
    EXPECT_EQ(coords.minY, 0);
    EXPECT_EQ(coords.max, 9);
    EXPECT_EQ(coords.maxIndex, 2u);
    EXPECT_EQ(coords.maxX, 2);
    EXPECT_EQ(coords.maxY, 0);

    // No sample is smaller than the starting minimum of 65535, so the minimum's coordinates stay
    // unset although its value is right. The maximum starts at 0 and is found at the first sample.
    image.data.assign(6, 65535);
    const auto high = image.findMinMaxRawCoords();
    EXPECT_EQ(high.min, 65535);
    EXPECT_EQ(high.minIndex, 0u);
    EXPECT_EQ(high.minX, INT32_MAX);
    EXPECT_EQ(high.minY, INT32_MAX);
    EXPECT_EQ(high.max, 65535);
    EXPECT_EQ(high.maxX, 0);
    // The mirrored case: nothing exceeds the starting maximum of 0, so now the maximum's
    // coordinates stay unset.
    image.data.assign(6, 0);
    const auto low = image.findMinMaxRawCoords();
    EXPECT_EQ(low.max, 0);
    EXPECT_EQ(low.maxX, INT32_MIN);
    EXPECT_EQ(low.maxY, INT32_MIN);
    EXPECT_EQ(low.minX, 0);

    const CoreImage empty;
    // Without samples the two searches differ: this one returns its starting values, while
    // findMinMaxRaw returns zeros throughout.
    const auto none = empty.findMinMaxRawCoords();
    EXPECT_EQ(none.min, 65535);
    EXPECT_EQ(none.maxX, INT32_MIN);
    const auto zero = empty.findMinMaxRaw();
    EXPECT_EQ(zero.min, 0);
    EXPECT_EQ(zero.max, 0);
    EXPECT_EQ(zero.minIndex, 0u);
    EXPECT_EQ(zero.maxIndex, 0u);
}

TEST(CoreImage, RgbRepresentation) {
    CoreImage image = smallImage(4, 1);
    dizeze::Palette::Table rgb{};
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // Red equals the palette index and green its complement, so every colour in the output
        // tells which entry was picked.
        rgb[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7};
    }
    image.palette.setRgb(rgb);
    // Step 2.0: 0, 1 -> 0.5 rounds away to 1, 3 -> 1.5 -> 2, 510 -> 255.
    image.data = {100, 101, 103, 610};
    std::array<std::uint64_t, 256> histogram{};
    // The count set beforehand shows that the histogram is added to and not cleared; it ends at
    // 11. Callers who want the counts of one image have to pass a zeroed array.
    histogram[1] = 10;
    const auto bytes = image.getRGBArrayRepresentation(histogram);
    // Three bytes per sample in the order red, green, blue: indices 0, 1, 2 and 255.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 255, 7, 1, 254, 7, 2, 253, 7, 255, 0, 7}));
    EXPECT_EQ(histogram[0], 1u);
    EXPECT_EQ(histogram[1], 11u);
    EXPECT_EQ(histogram[2], 1u);
    EXPECT_EQ(histogram[255], 1u);

    // Equal samples have a range of 0, which gives no step to divide by; all of them take palette
    // entry 0 and are counted there.
    image.data.assign(4, 300);
    std::array<std::uint64_t, 256> equal{};
    const auto flat = image.getRGBArrayRepresentation(equal);
    EXPECT_EQ(equal[0], 4u);
    EXPECT_EQ(flat, (std::vector<std::uint8_t>{0, 255, 7, 0, 255, 7, 0, 255, 7, 0, 255, 7}));

    const CoreImage empty;
    std::array<std::uint64_t, 256> untouched{};
    // An image without samples returns no bytes and leaves the caller's counts as they were.
    untouched[3] = 5;
    EXPECT_TRUE(empty.getRGBArrayRepresentation(untouched).empty());
    EXPECT_EQ(untouched[3], 5u);
}

} // namespace
