#pragma once

// Reading the thermal image container: the three chunk readers and the container readers over a file and over
// memory. Every chunk is verified in a buffer of its own before any of its fields is read.

#include "dizeze/chunks_fwd.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dizeze {

namespace detail {

// A size-prefixed chunk held in its own allocation.
class Chunk {
public:
    std::uint32_t getSize() const { return size; }
    const unsigned char* getBuffer() const { return buffer.get(); }

protected:
    void take(std::unique_ptr<unsigned char[]> bytes, std::uint32_t byteCount);
    void copy(const unsigned char* bytes, std::uint32_t byteCount);
    // The root table's address, or nullptr when the root offset lies outside the chunk.
    const unsigned char* rootAddress() const;

    std::uint32_t size = 0;
    std::unique_ptr<unsigned char[]> buffer;
};

} // namespace detail

class HeaderReader : public detail::Chunk {
public:
    // The chunk size (prefix + 4) for a little-endian prefix of 1 to 1019, else 0.
    static std::uint32_t checkSize(const unsigned char* prefix);

    void create(std::unique_ptr<unsigned char[]> bytes, std::uint32_t byteCount) { take(std::move(bytes), byteCount); }
    void create(const unsigned char* bytes, std::uint32_t byteCount) { copy(bytes, byteCount); }
    // 0 when the chunk passes the size-prefixed verification, else -1.
    int verify() const;
    const tfheader::Header* get() const;
    // The version numbers of the general table; empty when absent.
    std::vector<std::uint32_t> getVersion() const;
};

class ImageReader : public detail::Chunk {
public:
    // The chunk size (prefix + 4) for a little-endian prefix of 1 to 1073741819, else 0.
    static std::uint32_t checkSize(const unsigned char* prefix);

    void set(std::unique_ptr<unsigned char[]> bytes, std::uint32_t byteCount) { take(std::move(bytes), byteCount); }
    void set(const unsigned char* bytes, std::uint32_t byteCount) { copy(bytes, byteCount); }
    int verify() const;
    const tfimage::Image* get() const;

    // Copies of the data vector in the stored byte order.
    std::uint32_t get(std::unique_ptr<unsigned char[]>& bytes) const;
    std::uint32_t get(std::unique_ptr<std::uint16_t[]>& samples) const;
    // -1 when 2 x count is not the data length; nothing is copied then.
    int get(std::uint16_t* samples, std::uint32_t count) const;
    int get(std::vector<std::uint16_t>& samples) const;
};

class FooterReader : public detail::Chunk {
public:
    static std::uint32_t checkSize(const unsigned char* prefix);

    void create(std::unique_ptr<unsigned char[]> bytes, std::uint32_t byteCount) { take(std::move(bytes), byteCount); }
    void create(const unsigned char* bytes, std::uint32_t byteCount) { copy(bytes, byteCount); }
    int verify() const;
    const tffooter::Footer* get() const;
    // The index entries; nullptr when the footer has none.
    const flatbuffers::Vector<flatbuffers::Offset<tffooter::Map>>* getMap() const;
};

using ImageReaders = std::vector<std::unique_ptr<ImageReader>>;

// The images of a container. Images handed out own copies of their chunks.
class Reader {
public:
    static constexpr char FILE_SIGNATURE[] = "QZN";
    static constexpr std::size_t FILE_SIGNATURE_SIZE = sizeof(FILE_SIGNATURE) - 1;

    Reader();
    virtual ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    virtual std::uint32_t imagesCount() = 0;
    // The verified chunk of the entry; nothing past the end, for unreadable data or a chunk that fails.
    virtual std::unique_ptr<ImageReader> getImage(std::uint32_t index) = 0;
    // Entries whose chunks fail are skipped.
    virtual ImageReaders getImages() = 0;
    virtual ImageReaders getImages(std::uint32_t first, std::uint32_t count) = 0;

    const std::unique_ptr<HeaderReader>& getHeader() const { return header; }
    const std::unique_ptr<FooterReader>& getFooter() const { return footer; }

protected:
    std::uint32_t entriesCount() const;
    // Offset and size of an entry; false when the entry cannot name a chunk inside dataSize bytes.
    bool entryRange(std::uint32_t index, std::uint64_t dataSize, std::uint64_t& offset,
                    std::uint32_t& size) const;

    std::unique_ptr<HeaderReader> header;
    std::unique_ptr<FooterReader> footer;
};

class FileReader final : public Reader {
public:
    FileReader();
    ~FileReader() override;

    // 0, or -1 (cannot open), -2 (signature), -3 (header size), -4 (header fails), -5 (footer past the end).
    int open(const std::string& path);
    int close();

    std::uint32_t imagesCount() override;
    std::unique_ptr<ImageReader> getImage(std::uint32_t index) override;
    ImageReaders getImages() override;
    ImageReaders getImages(std::uint32_t first, std::uint32_t count) override;

    std::unique_ptr<ImageReader> getImageUnsafe(std::uint32_t index);
    // Rebuilds the index from the image chunks that follow start; never written back.
    int createFooter(std::uint64_t start);

private:
    bool readAt(std::uint64_t offset, unsigned char* bytes, std::uint64_t count);

    std::unique_ptr<std::ifstream> file;
    std::uint64_t fileSize = 0;
};

class MemoryReader final : public Reader {
public:
    MemoryReader();
    ~MemoryReader() override;

    // Takes the container over, or copies it; returns the parse code (the copy is dropped again on failure).
    int create(std::unique_ptr<unsigned char[]> bytes, std::uint64_t byteCount);
    int create(const unsigned char* bytes, std::uint64_t byteCount);
    // The codes of FileReader::open from -2 on.
    int parse();

    std::uint32_t imagesCount() override;
    std::unique_ptr<ImageReader> getImage(std::uint32_t index) override;
    ImageReaders getImages() override;
    ImageReaders getImages(std::uint32_t first, std::uint32_t count) override;

    std::unique_ptr<ImageReader> getImageUnsafe(std::uint32_t index) const;
    int createFooter(std::uint64_t start);

private:
    std::unique_ptr<unsigned char[]> data;
    std::uint64_t dataSize = 0;
};

} // namespace dizeze
