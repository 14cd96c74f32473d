#pragma once

#include "dizeze/palette.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace dizeze {

struct MinMaxRaw {
    std::uint16_t min = 0;
    std::uint64_t minIndex = 0;
    std::uint16_t max = 0;
    std::uint64_t maxIndex = 0;
};

struct MinMaxRawCoords {
    std::uint16_t min = std::numeric_limits<std::uint16_t>::max();
    std::uint64_t minIndex = 0;
    std::uint16_t max = 0;
    std::uint64_t maxIndex = 0;
    std::int32_t maxX = std::numeric_limits<std::int32_t>::min();
    std::int32_t maxY = std::numeric_limits<std::int32_t>::min();
    std::int32_t minX = std::numeric_limits<std::int32_t>::max();
    std::int32_t minY = std::numeric_limits<std::int32_t>::max();
};

// A thermal frame of 16-bit samples with its palette and the capture metadata of the core that took it.
// Sample (x, y) is data[y * width + x].
struct CoreImage {
    bool valid = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint16_t> data;
    Palette palette;
    std::string filePath;
    std::uint64_t timestamp = 0; // milliseconds since 1970-01-01 UTC
    std::string sensorName;
    std::string sensorSerial;
    std::array<std::uint32_t, 3> sensorSerialNumber{0, 0, 0};
    double sensorFrameRate = 0;
    bool sensorHorizontalFlip = false;
    bool sensorVerticalFlip = false;
    double sensorGain = 0;
    std::uint32_t sensorIntegration = 0;
    std::uint32_t sensorInterframe = 0;
    std::uint32_t sensorInterline = 0;
    bool sensorTSensitivity = false;
    std::uint32_t sensorGfid = 0;
    std::uint32_t sensorGsk = 0;
    std::uint32_t sensorVoff1 = 0;
    std::uint32_t sensorVoff2 = 0;
    double fpaTemperature = 0;
    double shutterTemperature = 0;
    double fpgaTemperature = 0;
    std::uint32_t coreWidth = 0;
    std::uint32_t coreHeight = 0;
    std::vector<std::uint32_t> firmwareVersion;
    std::string coreSerialNumber;
    std::string coreArticleNumber;

    // Throws std::out_of_range for an index outside data.
    std::uint16_t getPixelRawData(std::uint32_t x, std::uint32_t y) const;
    // The first minimum and the last maximum; all zero without samples.
    MinMaxRaw findMinMaxRaw() const;
    // In row order, the first sample below and the first above the running extremes.
    MinMaxRawCoords findMinMaxRawCoords() const;
    // Red, green and blue of each sample's palette colour, the samples scaled from min..max onto 0..255;
    // every index used is counted into the histogram. Empty without samples.
    std::vector<std::uint8_t> getRGBArrayRepresentation(std::array<std::uint64_t, 256>& histogram) const;
};

// Whether a size describes its samples: both sides zero (no image) or neither. A side of zero beside another side
// describes no samples however long that side is; loaders and savers refuse such a size.
constexpr bool isValidImageSize(std::uint32_t width, std::uint32_t height) {
    return (width == 0) == (height == 0);
}

// A size of its own kind and the samples it claims; the savers write nothing for any other image.
bool holdsAllSamples(const CoreImage& image);

enum class ImageManagerError : int {
    SUCCESS = 0,
    NO_FILE_EXTENSION = 1,
    UNKNOWN_FILE_SUFFIX = 2,
    FILE_OPEN_FAILED = 3,
    BINARY_UNEXPECTED_FILE_SIZE = 4,
    BINARY_READ_ERROR = 5,
    CSV_LINE_FORMAT_ERROR = 6,
    CSV_VALUE_OUT_OF_RANGE = 7,
    CSV_PIXEL_COUNT_MISMATCH = 8,
    CSV_CONVERSION_ERROR = 9,
    TIFF_OPEN_FAILED = 10,
    TIFF_PHOTOMETRIC_MISMATCH = 11,
    TIFF_FORMAT_MISMATCH = 12,
    TIFF_DIMENSIONS_FAILED = 13,
    TIFF_READ_SCANLINE_FAILED = 14,
    THERMAL_READ_FAILED = 15,
    THERMAL_NO_IMAGES = 16,
    THERMAL_SIZE_MISMATCH = 17,
    THERMAL_WRITE_FAILED = 18,
    BINARY_WRITE_FAILED = 19,
    CSV_WRITE_FAILED = 20,
    TIFF_OPEN_FOR_WRITE_FAILED = 21,
    TIFF_SET_FIELD_FAILED = 22,
    TIFF_WRITE_SCANLINE_FAILED = 23,
    CONVERT_LOAD_FAILED = 24,
    CONVERT_SAVE_FAILED = 25,
};

// The fixed text of a code; "Unknown error" for any other value.
std::string imageManagerErrorToString(ImageManagerError error);

// Loads and saves images by the lower-cased extension of the path: ".mab", ".rbi", ".csv" or ".tiff".
class CoreImageManager {
public:
    static ImageManagerError loadImage(const std::string& path, CoreImage& image);
    static ImageManagerError saveImage(const std::string& path, const CoreImage& image);

    // The first image of a container.
    static ImageManagerError loadFirstThermalImage(const std::string& path, CoreImage& image);
    static ImageManagerError saveThermalImage(const std::string& path, const CoreImage& image);
    // Exactly 640 x 480 little-endian samples.
    static ImageManagerError loadBinaryImage(const std::string& path, CoreImage& image);
    static ImageManagerError saveBinaryImage(const std::string& path, const CoreImage& image);
    // 480 lines of 640 numbers joined by ';'.
    static ImageManagerError loadCsvImage(const std::string& path, CoreImage& image);
    static ImageManagerError saveCsvImage(const std::string& path, const CoreImage& image);
    // One 16-bit grey sample per pixel.
    static ImageManagerError loadTiffImage(const std::string& path, CoreImage& image);
    static ImageManagerError saveTiffImage(const std::string& path, const CoreImage& image);

    // Loads the input into a new image and saves it to the output.
    static ImageManagerError convertImage(const std::string& inputPath, const std::string& outputPath);
};

} // namespace dizeze
