// The TIFF loader and saver of CoreImageManager. libtiff's messages are swallowed per handle; its global
// handlers are never touched.

#include "dizeze/coreimage.h"

#include <tiffio.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

namespace dizeze {

namespace {

constexpr tmsize_t MAX_SINGLE_ALLOCATION = tmsize_t{256} * 1024 * 1024;
constexpr std::uint64_t MAX_SAMPLES = std::uint64_t{1} << 27;
// Room made before the first row: a large frame of the cameras, 1280 x 1024.
constexpr std::uint64_t INITIAL_SAMPLES = 1280 * 1024;
// A compressed first row wider than this is made only once its strip has been seen to decode that far; later
// rows at most double the samples already read.
constexpr std::uint64_t MAX_UNPROVEN_ROW_BYTES = 1 << 20;

int swallow(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TiffHandle openTiff(const std::string& path, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        return nullptr;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, MAX_SINGLE_ALLOCATION);
    TIFFOpenOptionsSetErrorHandlerExtR(options, swallow, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, swallow, nullptr);
    TiffHandle tiff(TIFFOpenExt(path.c_str(), mode, options));
    TIFFOpenOptionsFree(options);
    return tiff;
}

// How many of the claimed bytes uncompressed strips hold: their declared sizes as far as they lie within the
// file.
std::uint64_t bytesHeld(TIFF* tiff, const std::string& path, std::uint64_t claimed) {
    std::error_code error;
    const std::uint64_t fileSize = std::filesystem::file_size(path, error);
    if (error) {
        return claimed;
    }
    std::uint64_t held = 0;
    const std::uint32_t strips = TIFFNumberOfStrips(tiff);
    for (std::uint32_t strip = 0; strip < strips && held < claimed; ++strip) {
        const std::uint64_t offset = TIFFGetStrileOffset(tiff, strip);
        if (offset < fileSize) {
            held += std::min(TIFFGetStrileByteCount(tiff, strip), fileSize - offset);
        }
    }
    return std::min(held, claimed);
}

// Whether the first strip decodes to at least the given bytes, found through a handle of its own with a buffer
// that grows only as far as the data proves itself.
bool firstStripDecodesTo(const std::string& path, std::uint64_t bytes) {
    const TiffHandle tiff = openTiff(path, "r");
    if (!tiff) {
        return false;
    }
    std::vector<unsigned char> buffer;
    for (std::uint64_t size = MAX_UNPROVEN_ROW_BYTES;; size *= 2) {
        const std::uint64_t step = std::min(size, bytes);
        buffer.resize(static_cast<std::size_t>(step));
        if (TIFFReadEncodedStrip(tiff.get(), 0, buffer.data(), static_cast<tmsize_t>(step))
            != static_cast<tmsize_t>(step)) {
            return false;
        }
        if (step == bytes) {
            return true;
        }
    }
}

} // namespace

ImageManagerError CoreImageManager::loadTiffImage(const std::string& path, CoreImage& image) {
    const TiffHandle tiff = openTiff(path, "r");
    if (!tiff) {
        return ImageManagerError::TIFF_OPEN_FAILED;
    }
    std::uint16_t photometric = 0;
    if (TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric) != 1 || photometric != PHOTOMETRIC_MINISBLACK) {
        return ImageManagerError::TIFF_PHOTOMETRIC_MISMATCH;
    }
    std::uint16_t bitsPerSample = 1;
    std::uint16_t samplesPerPixel = 1;
    TIFFGetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    if (bitsPerSample != 16 || samplesPerPixel != 1) {
        return ImageManagerError::TIFF_FORMAT_MISMATCH;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1) {
        return ImageManagerError::TIFF_DIMENSIONS_FAILED;
    }
    // The tags are outside input: nothing is sized by them beyond what a sane frame needs.
    if (std::uint64_t{width} * height > MAX_SAMPLES) {
        return ImageManagerError::TIFF_DIMENSIONS_FAILED;
    }
    if (TIFFScanlineSize64(tiff.get()) != std::uint64_t{width} * 2) {
        return ImageManagerError::TIFF_FORMAT_MISMATCH;
    }
    image.filePath = path;
    image.width = width;
    image.height = height;
    // The samples grow with the rows read, and no row is made that the strips are not known to hold: a file
    // whose tags claim more than its strips hold fails at the first missing row instead of after a buffer of
    // the claimed size. A failure keeps the rows read.
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
    const std::uint64_t rowBytes = std::uint64_t{width} * 2;
    const std::uint64_t held =
        compression == COMPRESSION_NONE ? bytesHeld(tiff.get(), path, rowBytes * height) : rowBytes * height;
    if (compression != COMPRESSION_NONE && height > 0 && rowBytes > MAX_UNPROVEN_ROW_BYTES
        && !firstStripDecodesTo(path, rowBytes)) {
        image.data.clear();
        return ImageManagerError::TIFF_READ_SCANLINE_FAILED;
    }
    std::vector<std::uint16_t>& data = image.data;
    data.clear();
    data.reserve(static_cast<std::size_t>(std::min(held / 2, INITIAL_SAMPLES)));
    for (std::uint32_t row = 0; row < height; ++row) {
        if ((std::uint64_t{row} + 1) * rowBytes > held) {
            return ImageManagerError::TIFF_READ_SCANLINE_FAILED;
        }
        const std::size_t offset = data.size();
        data.resize(offset + width);
        if (TIFFReadScanline(tiff.get(), data.data() + offset, row, 0) != 1) {
            data.resize(offset);
            return ImageManagerError::TIFF_READ_SCANLINE_FAILED;
        }
    }
    image.valid = true;
    return ImageManagerError::SUCCESS;
}

ImageManagerError CoreImageManager::saveTiffImage(const std::string& path, const CoreImage& image) {
    if (!holdsAllSamples(image)) {
        return ImageManagerError::TIFF_WRITE_SCANLINE_FAILED;
    }
    const TiffHandle tiff = openTiff(path, "w");
    if (!tiff) {
        return ImageManagerError::TIFF_OPEN_FOR_WRITE_FAILED;
    }
    TIFF* handle = tiff.get();
    const bool fieldsSet = TIFFSetField(handle, TIFFTAG_IMAGEWIDTH, image.width) == 1 &&
                           TIFFSetField(handle, TIFFTAG_IMAGELENGTH, image.height) == 1 &&
                           TIFFSetField(handle, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
                           TIFFSetField(handle, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) == 1 &&
                           TIFFSetField(handle, TIFFTAG_COMPRESSION, COMPRESSION_NONE) == 1 &&
                           TIFFSetField(handle, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1 &&
                           TIFFSetField(handle, TIFFTAG_BITSPERSAMPLE, 16) == 1 &&
                           TIFFSetField(handle, TIFFTAG_ROWSPERSTRIP, image.height) == 1;
    if (!fieldsSet) {
        return ImageManagerError::TIFF_SET_FIELD_FAILED;
    }
    const auto scanline = static_cast<std::size_t>(TIFFScanlineSize64(handle));
    const auto* bytes = reinterpret_cast<const unsigned char*>(image.data.data());
    for (std::uint32_t row = 0; row < image.height; ++row) {
        // libtiff takes a non-constant buffer but only reads it for uncompressed data.
        auto* line = const_cast<unsigned char*>(bytes + std::size_t{row} * scanline);
        if (TIFFWriteScanline(handle, line, row, 0) != 1) {
            return ImageManagerError::TIFF_WRITE_SCANLINE_FAILED;
        }
    }
    if (TIFFFlush(handle) != 1) {
        return ImageManagerError::TIFF_WRITE_SCANLINE_FAILED;
    }
    return ImageManagerError::SUCCESS;
}

} // namespace dizeze
