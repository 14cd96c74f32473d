/*
 * Moves frames of 16-bit samples between CoreImage and files, and derives extremes and palette
 * colours from them. loadImage and saveImage pick a format from the path's extension and hand over
 * to that format's loader or saver. A loader fills the caller's image step by step and sets valid
 * only as its last act, so a failure can leave some fields already replaced and the returned code
 * has to be checked. The savers here ask holdsAllSamples before they open the target, which keeps
 * an existing file intact when the image is refused. convertImage chains one load and one save
 * through a temporary CoreImage.
 */
#include "dizeze/coreimage.h"

#include "dizeze/format.h"
#include "dizeze/reader.h"
#include "dizeze/textline.h"
#include "dizeze/writer.h"
#include "tfheader_generated.h"
#include "tfimage_generated.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace dizeze {

namespace {

// The raw and CSV loaders take their dimensions from here, since neither form stores any.
constexpr std::uint32_t RAW_WIDTH = 640;
constexpr std::uint32_t RAW_HEIGHT = 480;
constexpr std::size_t RAW_SAMPLES = std::size_t{RAW_WIDTH} * RAW_HEIGHT;
// 640 x 480 is 307200 samples, at two bytes each 614400 bytes.
constexpr std::uint64_t RAW_FILE_SIZE = RAW_SAMPLES * 2;
constexpr char CSV_DELIMITER = ';';

// The longest CSV line the loader takes in, line feed not counted. A line holds 640 samples: as saved, at most
// 5 digits each and a separator between them, 3839 bytes. The loader also accepts blanks and a sign before the
// digits, leading zeros, text after them, doubled separators, a trailing separator and a carriage return; 64 KiB
// leaves about 100 bytes a sample for them. A longer line fails as a line of the wrong format before more of it
// is read, and since no line after the 480th can pass, no file is read beyond 481 such lines.
constexpr std::size_t CSV_MAX_LINE_BYTES = 64 * 1024;

// FlatBuffers returns a null pointer for a string field that was not stored; it becomes an empty
// string here.
std::string text(const flatbuffers::String* value) {
    return value != nullptr ? value->str() : std::string();
}

// The same six characters std::isspace accepts in the "C" locale. Comparing them directly keeps
// the result independent of the global locale and of char being signed.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The two failures stay apart because loadCsvImage reports a different error code for each.
enum class CsvValue { OK, NOT_A_NUMBER, OUT_OF_RANGE };

// A decimal piece read as std::stoi reads it: blanks, a sign, digits, the rest ignored; beyond int is no number.
CsvValue parseSample(std::string_view piece, std::uint16_t& sample) {
    std::size_t pos = 0;
    while (pos < piece.size() && isBlank(piece[pos])) {
        ++pos;
    }
    bool negative = false;
    if (pos < piece.size() && (piece[pos] == '+' || piece[pos] == '-')) {
        negative = piece[pos] == '-';
        ++pos;
    }
    const std::size_t digits = pos;
    long long value = 0;
    // This is 2^31, one more than the largest int, because the digits are gathered without their
    // sign: "-2147483648" is still an int and goes on to the range check, while "2147483648" is
    // rejected after the loop.
    constexpr long long INT_LIMIT = 2147483648LL;
    while (pos < piece.size() && piece[pos] >= '0' && piece[pos] <= '9') {
        value = value * 10 + (piece[pos] - '0');
        // Checking after each digit means value is at most 2147483648 before the next
        // multiplication by ten, so a run of digits of any length cannot overflow long long.
        if (value > INT_LIMIT) {
            return CsvValue::NOT_A_NUMBER;
        }
        ++pos;
    }
    // An unmoved pos means there was no digit at all, as in "+", "abc" or a piece of blanks only.
    if (pos == digits || (!negative && value == INT_LIMIT)) {
        return CsvValue::NOT_A_NUMBER;
    }
    // "-0" passes as 0, while "-5" is a proper number outside the sample range.
    if (negative && value != 0) {
        return CsvValue::OUT_OF_RANGE;
    }
    // "65535" is the largest value accepted; "65536" is out of range. The caller's sample is
    // written only after this last check.
    if (value > 65535) {
        return CsvValue::OUT_OF_RANGE;
    }
    sample = static_cast<std::uint16_t>(value);
    return CsvValue::OK;
}

std::uint64_t nowInMilliseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

} // namespace

// The product is taken in 64 bits: in 32 bits 65536 x 65536 would wrap to 0 and match an empty
// data vector. An image of 0 x 0 without samples passes.
bool holdsAllSamples(const CoreImage& image) {
    return isValidImageSize(image.width, image.height)
        && image.data.size() == std::uint64_t{image.width} * image.height;
}

// Only the combined index is checked, not x against width: in a frame 640 wide, (640, 0) gives the
// sample at (0, 1). Callers that need a column check make it themselves.
std::uint16_t CoreImage::getPixelRawData(std::uint32_t x, std::uint32_t y) const {
    return data.at(static_cast<std::size_t>(std::uint64_t{y} * width + x));
}

MinMaxRaw CoreImage::findMinMaxRaw() const {
    // Without samples minmax_element returns the end iterator twice, which must not be
    // dereferenced.
    if (data.empty()) {
        return {};
    }
    // Among equal values minmax_element picks the first smallest and the last largest: samples 5,
    // 9, 5, 9 give the indexes 0 and 3. findMinMaxRawCoords would report index 1 for that maximum.
    const auto [min, max] = std::minmax_element(data.begin(), data.end());
    return {*min, static_cast<std::uint64_t>(min - data.begin()), *max, static_cast<std::uint64_t>(max - data.begin())};
}

// Both comparisons are strict, so the first of equal samples keeps its place. The search starts
// from min 65535 and max 0, and a side that no sample beats keeps its default coordinates: in a
// frame of zeros only, maxX and maxY stay at the smallest int32 value.
MinMaxRawCoords CoreImage::findMinMaxRawCoords() const {
    MinMaxRawCoords result;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint64_t index = std::uint64_t{y} * width + x;
            // Indexes only rise in this scan, so the first one past the end of data means no later
            // one can be inside; a frame with too few samples yields the extremes of those it has.
            if (index >= data.size()) {
                return result;
            }
            const std::uint16_t sample = data[index];
            if (sample < result.min) {
                result.min = sample;
                result.minIndex = index;
                result.minX = static_cast<std::int32_t>(x);
                result.minY = static_cast<std::int32_t>(y);
            }
            if (sample > result.max) {
                result.max = sample;
                result.maxIndex = index;
                result.maxX = static_cast<std::int32_t>(x);
                result.maxY = static_cast<std::int32_t>(y);
            }
        }
    }
    return result;
}

std::vector<std::uint8_t> CoreImage::getRGBArrayRepresentation(std::array<std::uint64_t, 256>& histogram) const {
    std::vector<std::uint8_t> rgb;
    if (data.empty()) {
        return rgb;
    }
    const MinMaxRaw extremes = findMinMaxRaw();
    // The range is split into 255 steps so that min lands on index 0 and max on 255. With min 1000
    // and max 6100 a step is 20, and sample 3050 gives 102.5, rounded away from zero to 103. A
    // flat frame would make the step zero, so it uses 1 and every sample gets index 0.
    const double step = extremes.max > extremes.min ? (extremes.max - extremes.min) / 255.0 : 1.0;
    const auto& table = palette.getRgb();
    rgb.resize(data.size() * 3);
    std::size_t out = 0;
    for (const std::uint16_t sample : data) {
        const double scaled = std::round((sample - extremes.min) / step);
        // The clamp keeps the index inside the 256 histogram entries whatever the floating-point
        // division and rounding yield.
        const auto index = static_cast<std::size_t>(std::clamp(scaled, 0.0, 255.0));
        // Counts are added to what the histogram already holds; a caller that wants the counts of
        // one image passes it zeroed.
        ++histogram[index];
        rgb[out++] = table[index][0];
        rgb[out++] = table[index][1];
        rgb[out++] = table[index][2];
    }
    return rgb;
}

std::string imageManagerErrorToString(ImageManagerError error) {
    // The position of a text is the numeric value of its ImageManagerError, 0 to 25. A new code
    // needs its text at the matching position, or the texts after it shift to the wrong codes.
    static constexpr const char* TEXTS[] = {
        "Success",
        "No file extension provided",
        "Unknown file suffix",
        "File could not be opened",
        "Binary image: Unexpected file size",
        "Binary image: File read error",
        "CSV image: Line format error",
        "CSV image: Value out of range",
        "CSV image: Pixel count mismatch",
        "CSV image: String to integer conversion exception",
        "TIFF image: Failed to open TIFF file",
        "TIFF image: Photometric interpretation mismatch",
        "TIFF image: Bit depth or samples per pixel mismatch",
        "TIFF image: Failed to get image dimensions",
        "TIFF image: Failed to read scanline",
        "Thermal image: Failed to read file",
        "Thermal image: No images found",
        "Thermal image: Raw data size mismatch",
        "Thermal image: Failed to write file",
        "Binary image: Failed to write file",
        "CSV image: Failed to write file",
        "TIFF image: Failed to open file for writing",
        "TIFF image: Failed to set TIFF field",
        "TIFF image: Failed to write scanline",
        "Convert image: Failed to load input image",
        "Convert image: Failed to save output image",
    };
    const auto code = static_cast<int>(error);
    // An enum class can hold a number without an enumerator through a cast, so the index is
    // checked on both sides.
    if (code < 0 || code >= static_cast<int>(std::size(TEXTS))) {
        return "Unknown error";
    }
    return TEXTS[code];
}

namespace {

// NONE and UNKNOWN are kept apart because a path without an extension and one with an unsupported
// extension give different errors.
enum class FileKind { NONE, UNKNOWN, THERMAL, BINARY, CSV, TIFF };

// Only the last extension counts, so "a.csv.TIFF" is a TIFF. std::filesystem sees no extension in
// a name such as ".csv", which gives NONE, while "frame." has the extension "." and gives UNKNOWN,
// as does ".tif".
FileKind kindOf(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    if (extension.empty()) {
        return FileKind::NONE;
    }
    // Only ASCII letters are lowered, without the locale; the known extensions need no more.
    for (auto& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (extension == ".mab") {
        return FileKind::THERMAL;
    }
    if (extension == ".rbi") {
        return FileKind::BINARY;
    }
    if (extension == ".csv") {
        return FileKind::CSV;
    }
    if (extension == ".tiff") {
        return FileKind::TIFF;
    }
    return FileKind::UNKNOWN;
}

} // namespace

ImageManagerError CoreImageManager::loadImage(const std::string& path, CoreImage& image) {
    switch (kindOf(path)) {
    case FileKind::NONE:
        return ImageManagerError::NO_FILE_EXTENSION;
    case FileKind::THERMAL:
        return loadFirstThermalImage(path, image);
    case FileKind::BINARY:
        return loadBinaryImage(path, image);
    case FileKind::CSV:
        return loadCsvImage(path, image);
    case FileKind::TIFF:
        return loadTiffImage(path, image);
    // The kind is named instead of caught by a default label, so a compiler that checks switches
    // over enums can point out a FileKind added without a case.
    case FileKind::UNKNOWN:
        break;
    }
    return ImageManagerError::UNKNOWN_FILE_SUFFIX;
}

// The extension alone decides what is written, whatever format the image was loaded from. Capture
// metadata goes into the thermal format; the raw and CSV savers write samples only.
ImageManagerError CoreImageManager::saveImage(const std::string& path, const CoreImage& image) {
    switch (kindOf(path)) {
    case FileKind::NONE:
        return ImageManagerError::NO_FILE_EXTENSION;
    case FileKind::THERMAL:
        return saveThermalImage(path, image);
    case FileKind::BINARY:
        return saveBinaryImage(path, image);
    case FileKind::CSV:
        return saveCsvImage(path, image);
    case FileKind::TIFF:
        return saveTiffImage(path, image);
    case FileKind::UNKNOWN:
        break;
    }
    return ImageManagerError::UNKNOWN_FILE_SUFFIX;
}

// Header data is copied first, then the size and samples of the first image, then its sensor
// settings. A container without images therefore fails with the header fields already taken over.
ImageManagerError CoreImageManager::loadFirstThermalImage(const std::string& path, CoreImage& image) {
    image.filePath = path;
    const auto reader = Format::readFile(path);
    if (!reader) {
        return ImageManagerError::THERMAL_READ_FAILED;
    }
    const auto* header = reader->getHeader()->get();
    // Sub-tables of a FlatBuffers table are optional and read as null when absent, so each one is
    // tested before use.
    if (const auto* general = header->general()) {
        image.timestamp = general->timestamp();
    } else {
        image.timestamp = 0;
    }
    const auto* sensor = header->sensor();
    image.sensorName = sensor != nullptr ? text(sensor->name()) : std::string();
    // The stored serial number comes back when it is whole.
    if (sensor != nullptr && sensor->serial_number() != nullptr && sensor->serial_number()->size() == 3) {
        const auto* serial = sensor->serial_number();
        image.sensorSerialNumber = {serial->Get(0), serial->Get(1), serial->Get(2)};
        image.sensorSerial.clear();
    }
    const auto* core = header->core();
    // A missing core table resets these fields, so an image object used for a second load does not
    // keep the core data of the first.
    image.coreWidth = core != nullptr ? core->width() : 0;
    image.coreHeight = core != nullptr ? core->height() : 0;
    image.firmwareVersion.clear();
    if (core != nullptr && core->firmware_version() != nullptr) {
        image.firmwareVersion.assign(core->firmware_version()->begin(), core->firmware_version()->end());
    }
    image.coreSerialNumber = core != nullptr ? text(core->serial_number()) : std::string();
    image.coreArticleNumber = core != nullptr ? text(core->article_number()) : std::string();

    const auto images = reader->getImages();
    if (images.empty()) {
        return ImageManagerError::THERMAL_NO_IMAGES;
    }
    const ImageReader& first = *images.front();
    const auto* root = first.get();
    const auto* geometry = root->geometry();
    // Missing geometry counts as 0 x 0, which the check below accepts only when there are no
    // samples either.
    image.width = geometry != nullptr ? geometry->width() : 0;
    image.height = geometry != nullptr ? geometry->height() : 0;
    first.get(image.data);
    // Geometry and samples are read separately, so their agreement is established here: 640 x 480
    // needs exactly 307200 samples.
    if (!holdsAllSamples(image)) {
        return ImageManagerError::THERMAL_SIZE_MISMATCH;
    }
    const tfimage::Sensor* settings = root->sensor();
    // Takes a pointer to one of the table's getters and calls it, or returns that getter's type
    // value-initialised, zero or false, when the image has no sensor table. The call inside
    // decltype is never evaluated, so a null settings is not dereferenced there.
    const auto field = [settings](auto getter) {
        using Value = decltype((settings->*getter)());
        return settings != nullptr ? (settings->*getter)() : Value{};
    };
    image.sensorFrameRate = field(&tfimage::Sensor::frame_rate);
    image.sensorHorizontalFlip = field(&tfimage::Sensor::horizontal_flip);
    image.sensorVerticalFlip = field(&tfimage::Sensor::vertical_flip);
    image.sensorGain = field(&tfimage::Sensor::gain);
    image.sensorIntegration = field(&tfimage::Sensor::integration);
    image.sensorInterframe = field(&tfimage::Sensor::interframe);
    image.sensorInterline = field(&tfimage::Sensor::interline);
    image.sensorTSensitivity = field(&tfimage::Sensor::t_sensitivity);
    image.sensorGfid = field(&tfimage::Sensor::gfid);
    image.sensorGsk = field(&tfimage::Sensor::gsk);
    image.sensorVoff1 = field(&tfimage::Sensor::voff1);
    image.fpaTemperature = field(&tfimage::Sensor::fpa_temperature);
    image.shutterTemperature = field(&tfimage::Sensor::shutter_temperature);
    image.fpgaTemperature = field(&tfimage::Sensor::fpga_temperature);
    image.valid = true;
    return ImageManagerError::SUCCESS;
}

ImageManagerError CoreImageManager::saveThermalImage(const std::string& path, const CoreImage& image) {
    if (!holdsAllSamples(image)) {
        return ImageManagerError::THERMAL_WRITE_FAILED;
    }
    // The time is taken once, so that the probe and the header in the file are filled with the
    // same values.
    const std::uint64_t savedAt = nowInMilliseconds();
    // One function fills both the probe and the real header. A field set outside it would escape
    // the check made on the probe.
    const auto fillHeader = [&image, savedAt](HeaderWriter& header) {
        header.setGeneral(image.firmwareVersion, image.timestamp, tfheader::Origin::Device, tfheader::Type::Single);
        header.setSensor(image.sensorName, std::vector<std::uint32_t>(image.sensorSerialNumber.begin(),
                                                                      image.sensorSerialNumber.end()));
        // The core name here and the software name below are fixed texts; loadFirstThermalImage
        // does not read them back.
        header.setCore("KOR-640", image.coreWidth, image.coreHeight, image.firmwareVersion, image.coreSerialNumber,
                       image.coreArticleNumber);
        header.setSoftware("Orvalen", image.firmwareVersion, savedAt);
        header.setImage(0, 1);
    };
    // A header the readers refuse would make a file that cannot be loaded: it is refused before the file is
    // opened, so an existing file stays as it is.
    HeaderWriter probe;
    fillHeader(probe);
    probe.finish();
    // The header passes only when checkSize returns exactly the size the probe was built to; any
    // other result counts as refused.
    if (HeaderReader::checkSize(probe.getBuffer()) != probe.getSize()) {
        return ImageManagerError::THERMAL_WRITE_FAILED;
    }
    const auto writer = Format::writeFile(path);
    if (!writer) {
        return ImageManagerError::THERMAL_WRITE_FAILED;
    }
    // The header is created, filled and finished before the image is begun. A null header or image
    // is skipped without an error of its own, so the result rests on what finish returns at the
    // end.
    writer->createHeader();
    if (auto* header = writer->getHeader()) {
        fillHeader(*header);
    }
    writer->finishHeader();
    writer->createImage();
    if (auto* frame = writer->getImage()) {
        // setData below receives the samples as they lie in memory, so the byte order of this
        // machine is passed along with the geometry.
        frame->setGeometry(image.width, image.height, 2, tfimage::DataType::Raw16, Writer::getCurrentEndianness());
        frame->setSensor(image.sensorFrameRate, image.sensorHorizontalFlip, image.sensorVerticalFlip, image.sensorGain,
                         image.sensorIntegration, image.sensorInterframe, image.sensorInterline,
                         image.sensorTSensitivity, image.sensorGfid, image.sensorGsk, image.sensorVoff1,
                         image.fpaTemperature, image.shutterTemperature, image.fpgaTemperature);
        // The length is in bytes, twice the number of samples: 307200 samples make 614400.
        frame->setData(reinterpret_cast<const unsigned char*>(image.data.data()), image.data.size() * 2);
    }
    writer->finishImage();
    return writer->finish() == 0 ? ImageManagerError::SUCCESS : ImageManagerError::THERMAL_WRITE_FAILED;
}

// The form has no header, so the exact file size is the only test of its content. The image stays
// untouched until that test passes, and metadata such as the timestamp is not changed at all.
ImageManagerError CoreImageManager::loadBinaryImage(const std::string& path, CoreImage& image) {
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        return ImageManagerError::FILE_OPEN_FAILED;
    }
    file.seekg(0, std::ios::end);
    const auto size = file.tellg();
    // tellg returns -1 on failure; that is caught before the cast would turn it into a huge
    // unsigned number.
    if (size < 0 || static_cast<std::uint64_t>(size) != RAW_FILE_SIZE) {
        return ImageManagerError::BINARY_UNEXPECTED_FILE_SIZE;
    }
    // The size query left the position at the end, where a read would get nothing.
    file.seekg(0);
    image.filePath = path;
    image.width = RAW_WIDTH;
    image.height = RAW_HEIGHT;
    image.data.resize(RAW_SAMPLES);
    // The bytes go straight into the samples without swapping, so the file's byte order has to be
    // that of the machine.
    file.read(reinterpret_cast<char*>(image.data.data()), static_cast<std::streamsize>(RAW_FILE_SIZE));
    if (!file || static_cast<std::uint64_t>(file.gcount()) != RAW_FILE_SIZE) {
        return ImageManagerError::BINARY_READ_ERROR;
    }
    image.valid = true;
    return ImageManagerError::SUCCESS;
}

// Writes the samples alone, row after row, so width and height cannot be recovered from the file.
ImageManagerError CoreImageManager::saveBinaryImage(const std::string& path, const CoreImage& image) {
    if (!holdsAllSamples(image)) {
        return ImageManagerError::BINARY_WRITE_FAILED;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        return ImageManagerError::BINARY_WRITE_FAILED;
    }
    file.write(reinterpret_cast<const char*>(image.data.data()), static_cast<std::streamsize>(image.data.size() * 2));
    // Closing flushes what the stream still buffers, so a write error such as a full disk may show
    // only now; fail is asked after it for that reason.
    file.close();
    return file.fail() ? ImageManagerError::BINARY_WRITE_FAILED : ImageManagerError::SUCCESS;
}

// Works line by line in two passes, one that counts the pieces and one that parses and stores
// them. The first faulty line or sample ends the load with its own code, and the samples stored
// before it remain in data.
ImageManagerError CoreImageManager::loadCsvImage(const std::string& path, CoreImage& image) {
    std::ifstream file(path);
    if (!file.is_open()) {
        return ImageManagerError::FILE_OPEN_FAILED;
    }
    image.filePath = path;
    image.width = RAW_WIDTH;
    image.height = RAW_HEIGHT;
    image.data.resize(RAW_SAMPLES);
    // Counts the samples written. The size of data cannot serve for this, since it is set to the
    // full frame beforehand.
    std::size_t stored = 0;
    // Room for the longest line and the terminating zero that istream::getline stores.
    std::vector<char> buffer(CSV_MAX_LINE_BYTES + 1);
    std::string_view all;
    for (;;) {
        const LineRead read = readLine(file, buffer, all);
        if (read == LineRead::END) {
            break;
        }
        if (read == LineRead::TOO_LONG) {
            return ImageManagerError::CSV_LINE_FORMAT_ERROR;
        }
        std::size_t pieces = 0;
        std::size_t start = 0;
        // Count first: a line of the wrong length fails before any of its samples is stored.
        while (start <= all.size()) {
            std::size_t end = all.find(CSV_DELIMITER, start);
            if (end == std::string_view::npos) {
                end = all.size();
            }
            // Empty pieces do not count, so "1;;2;" has two. An empty line has none and fails the
            // width check.
            pieces += end > start ? 1 : 0;
            // After the last piece end equals all.size(), so start moves one past it and the loop
            // stops. For "7;8" start takes the values 0, 2 and 4 against a size of 3.
            start = end + 1;
        }
        if (pieces != image.width) {
            return ImageManagerError::CSV_LINE_FORMAT_ERROR;
        }
        start = 0;
        while (start <= all.size()) {
            std::size_t end = all.find(CSV_DELIMITER, start);
            if (end == std::string_view::npos) {
                end = all.size();
            }
            // Skips the same empty pieces as the count above; if the two passes differed, a line
            // could store more or fewer than 640 samples.
            if (end > start) {
                std::uint16_t sample = 0;
                switch (parseSample(all.substr(start, end - start), sample)) {
                case CsvValue::NOT_A_NUMBER:
                    return ImageManagerError::CSV_CONVERSION_ERROR;
                case CsvValue::OUT_OF_RANGE:
                    return ImageManagerError::CSV_VALUE_OUT_OF_RANGE;
                case CsvValue::OK:
                    break;
                }
                // Keeps the write below inside data: the first sample of a 481st line finds all
                // 307200 places taken.
                if (stored >= RAW_SAMPLES) {
                    return ImageManagerError::CSV_PIXEL_COUNT_MISMATCH;
                }
                image.data[stored++] = sample;
            }
            start = end + 1;
        }
    }
    // Catches a file that ends early: 479 good lines store only 306560 samples.
    if (stored != RAW_SAMPLES) {
        return ImageManagerError::CSV_PIXEL_COUNT_MISMATCH;
    }
    image.valid = true;
    return ImageManagerError::SUCCESS;
}

ImageManagerError CoreImageManager::saveCsvImage(const std::string& path, const CoreImage& image) {
    if (!holdsAllSamples(image)) {
        return ImageManagerError::CSV_WRITE_FAILED;
    }
    std::ofstream file(path, std::ios::trunc);
    if (!file.is_open()) {
        return ImageManagerError::CSV_WRITE_FAILED;
    }
    std::string line;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        line.clear();
        for (std::uint32_t x = 0; x < image.width; ++x) {
            // The separator goes before every sample but the first, so a line neither starts nor
            // ends with one.
            if (x > 0) {
                line += CSV_DELIMITER;
            }
            line += std::to_string(image.data[std::size_t{y} * image.width + x]);
        }
        line += '\n';
        file << line;
        // Flushing each row brings a write error to light at that row, and the loop stops there
        // instead of formatting the rest of the frame.
        file.flush();
        if (!file) {
            return ImageManagerError::CSV_WRITE_FAILED;
        }
    }
    file.close();
    return file.fail() ? ImageManagerError::CSV_WRITE_FAILED : ImageManagerError::SUCCESS;
}

// Starts from a fresh image, so metadata the input format lacks keeps its defaults: a CSV
// converted to ".mab" is stored with timestamp 0. The specific code of a failed load or save is
// reduced to one of two conversion codes.
ImageManagerError CoreImageManager::convertImage(const std::string& inputPath, const std::string& outputPath) {
    CoreImage image;
    if (loadImage(inputPath, image) != ImageManagerError::SUCCESS) {
        return ImageManagerError::CONVERT_LOAD_FAILED;
    }
    // The output is opened only after the input has loaded completely, so a failed load leaves an
    // existing output file as it was.
    if (saveImage(outputPath, image) != ImageManagerError::SUCCESS) {
        return ImageManagerError::CONVERT_SAVE_FAILED;
    }
    return ImageManagerError::SUCCESS;
}

} // namespace dizeze
