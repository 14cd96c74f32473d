// The TIFF loader and saver of CoreImageManager. libtiff's messages are swallowed per handle; its global
// handlers are never touched.

#include "dizeze/coreimage.h"

#include <tiffio.h>

#include <memory>

namespace dizeze {

namespace {

constexpr tmsize_t MAX_SINGLE_ALLOCATION = tmsize_t{256} * 1024 * 1024;
constexpr std::uint64_t MAX_SAMPLES = std::uint64_t{1} << 27;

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
    image.data.resize(std::size_t{width} * height);
    for (std::uint32_t row = 0; row < height; ++row) {
        if (TIFFReadScanline(tiff.get(), image.data.data() + std::size_t{row} * width, row, 0) != 1) {
            return ImageManagerError::TIFF_READ_SCANLINE_FAILED;
        }
    }
    image.valid = true;
    return ImageManagerError::SUCCESS;
}

ImageManagerError CoreImageManager::saveTiffImage(const std::string& path, const CoreImage& image) {
    if (image.data.size() != std::uint64_t{image.width} * image.height) {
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
