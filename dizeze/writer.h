#pragma once

// Writing the thermal image container: the three chunk builders and the container writer over a file.

#include "dizeze/chunks_fwd.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dizeze {

namespace detail {

// A builder of one size-prefixed chunk.
class ChunkWriter {
public:
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // The finished bytes, size prefix included.
    const unsigned char* getBuffer() const;
    std::uint32_t getSize() const;

protected:
    explicit ChunkWriter(bool forceDefaults);
    ~ChunkWriter();

    std::unique_ptr<flatbuffers::FlatBufferBuilder> builder;
};

} // namespace detail

class HeaderWriter final : public detail::ChunkWriter {
public:
    HeaderWriter();

    void setGeneral(const std::vector<std::uint32_t>& version, std::uint64_t timestamp, tfheader::Origin origin,
                    tfheader::Type type);
    void setSensor(const std::string& name, const std::vector<std::uint32_t>& serialNumber);
    void setCore(const std::string& name, std::uint32_t width, std::uint32_t height,
                 const std::vector<std::uint32_t>& firmwareVersion, const std::string& serialNumber,
                 const std::string& articleNumber);
    void setSoftware(const std::string& name, const std::vector<std::uint32_t>& version, std::uint64_t time);
    void setImage(std::uint32_t first, std::uint32_t second);
    // Adds the footer table with offset and size 0 and finishes the chunk.
    void finish();
    // Writes the footer values into the finished chunk in place; its length stays.
    void updateFinishedFooter(std::uint64_t offset, std::uint32_t size);

private:
    std::uint32_t general = 0;
    std::uint32_t sensor = 0;
    std::uint32_t core = 0;
    std::uint32_t software = 0;
    std::uint32_t image = 0;
    std::uint32_t footer = 0;
};

class ImageWriter final : public detail::ChunkWriter {
public:
    ImageWriter();

    void setData(const unsigned char* bytes, std::size_t length);
    void setGeometry(std::uint32_t width, std::uint32_t height, std::uint32_t pixelSize, tfimage::DataType dataType,
                     tfimage::Endianness endianness);
    void setSensor(double frameRate, bool horizontalFlip, bool verticalFlip, double gain, std::uint32_t integration,
                   std::uint32_t interframe, std::uint32_t interline, bool tSensitivity, std::uint32_t gfid,
                   std::uint32_t gsk, std::uint32_t voff1, double fpaTemperature, double shutterTemperature,
                   double fpgaTemperature);
    void setInformation(std::uint64_t timestamp);
    void finish();
    // 0 until setInformation.
    std::uint64_t getTimestamp() const { return timestamp; }

private:
    std::uint32_t data = 0;
    std::uint32_t geometry = 0;
    std::uint32_t palette = 0;
    std::uint32_t sensor = 0;
    std::uint32_t information = 0;
    std::uint64_t timestamp = 0;
};

class FooterWriter final : public detail::ChunkWriter {
public:
    FooterWriter();

    void addMap(std::uint64_t offset, std::uint32_t size, std::uint32_t timeOffset, tffooter::Type type);
    void finish();

private:
    std::vector<std::uint32_t> maps;
};

// Writes a container step by step. States: 0 closed, 1 open, 2 header being filled, 3 image being filled,
// 4 ready for images. A call in another state than its own answers -1 (or no writer) and changes nothing.
class Writer {
public:
    static constexpr char FILE_SIGNATURE[] = "QZN";
    static constexpr std::size_t FILE_SIGNATURE_SIZE = sizeof(FILE_SIGNATURE) - 1;

    Writer();
    virtual ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    virtual int finishHeader() = 0;
    virtual int finishImage() = 0;
    virtual int finish() = 0;
    virtual int updateFooter() = 0;
    virtual int updateHeader() = 0;

    int createHeader();
    HeaderWriter* getHeader() const;
    int setHeader(std::unique_ptr<HeaderWriter> headerWriter);
    int createImage();
    ImageWriter* getImage() const;
    int setImage(std::unique_ptr<ImageWriter> imageWriter);
    void prepareFooter();
    int finishFooter();

    int getState() const { return state; }

    static bool isBigEndian();
    static tfimage::Endianness getCurrentEndianness();

protected:
    std::unique_ptr<HeaderWriter> header;
    std::unique_ptr<ImageWriter> image;
    std::unique_ptr<FooterWriter> footer;
    int state = 0;
};

class FileWriter final : public Writer {
public:
    FileWriter();
    // Closes the file without finishing it; readers rebuild its index.
    ~FileWriter() override;

    int open(const std::string& path);

    // A failed write closes the file, sets state 0 and answers -1; what was written stays.
    int finishHeader() override;
    int finishImage() override;
    int finish() override;
    int updateFooter() override;
    int updateHeader() override;

private:
    int fail();

    std::unique_ptr<std::ofstream> file;
    std::optional<std::uint64_t> firstTimestamp;
};

} // namespace dizeze
