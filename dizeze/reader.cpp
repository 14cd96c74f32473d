/*
 * Opens a container held in a file or in memory: a signature, a size-prefixed header, image
 * chunks, and a footer that indexes them. Both readers take the same path: check the signature,
 * verify the header, then load the footer it names or, when none is usable, rebuild one by walking
 * the chunks after the header. Image lookups then go through that footer, so a reader must be
 * opened or created before it has entries. Chunk bytes are copied into a separate allocation and
 * verified there, and the "unsafe" getters leave that verification to their caller. The Format
 * functions wrap these steps and turn an error code into a null pointer.
 */
#include "dizeze/reader.h"

#include "dizeze/format.h"
#include "dizeze/writer.h"
#include "tffooter_generated.h"
#include "tfheader_generated.h"
#include "tfimage_generated.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>

namespace dizeze {

namespace {

// With the four prefix bytes added, a header takes at most 1023 bytes and any other chunk
// 1073741823, one below 2^30, so a chunk size fits in 32 bits.
constexpr std::uint32_t MAX_HEADER_PREFIX = 1019;
constexpr std::uint32_t MAX_CHUNK_PREFIX = 1073741819;
constexpr std::uint32_t PREFIX_SIZE = 4;

// Limits on the verifier's work: a chunk whose tables nest deeper than this, or that visits more
// tables, fails verification. Tables can be shared through offsets, so the byte size alone does
// not bound the visits.
constexpr flatbuffers::uoffset_t MAX_DEPTH = 64;
constexpr flatbuffers::uoffset_t MAX_TABLES = 1000000;

// Left uninitialised: every caller fills it completely or drops it unread.
std::unique_ptr<unsigned char[]> allocateBytes(std::uint64_t size) {
    return std::unique_ptr<unsigned char[]>(new unsigned char[size]);
}

// Little-endian whatever the host order: bytes 10 01 00 00 (hex) give 272. Each byte is widened
// before its shift, as shifting a promoted int by 24 could reach the sign bit. Four readable bytes
// are required.
std::uint32_t readPrefix(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Zero means "no valid chunk". The range is tested before the addition, which could otherwise
// wrap: a prefix of 4294967295 plus 4 would become 3. For a header, 1019 gives 1023 and 1020 gives
// 0.
std::uint32_t chunkSize(const unsigned char* prefix, std::uint32_t maxPrefix) {
    const auto value = readPrefix(prefix);
    return value >= 1 && value <= maxPrefix ? value + PREFIX_SIZE : 0;
}

// Whether [offset, offset + size) lies within size bytes of data, without overflow.
bool fitsIn(std::uint64_t offset, std::uint64_t size, std::uint64_t dataSize) {
    // The subtraction runs only once offset <= dataSize holds, so it cannot wrap. With 12 bytes of
    // data, offset 10 and size 5 fail because 5 > 2; an empty range at offset 12 fits.
    return offset <= dataSize && size <= dataSize - offset;
}

// The class cap comes first: the verifier has no limit of its own.
template <typename Root>
int verifyChunk(const unsigned char* buffer, std::uint32_t size, std::uint32_t maxPrefix) {
    // The test against PREFIX_SIZE must precede the subtraction, which would wrap for a size below
    // 4.
    if (buffer == nullptr || size <= PREFIX_SIZE || size - PREFIX_SIZE > maxPrefix) {
        return -1;
    }
    // The size-prefixed check also requires the stored prefix to equal size - 4, so a buffer
    // longer or shorter than its chunk fails. The null identifier below means that no file
    // identifier is compared.
    flatbuffers::Verifier verifier(buffer, size, MAX_DEPTH, MAX_TABLES, true);
    return verifier.VerifySizePrefixedBuffer<Root>(nullptr) ? 0 : -1;
}

// Reads bytes of the data being scanned; false when they cannot be read.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    virtual bool read(std::uint64_t offset, unsigned char* bytes, std::uint64_t count) = 0;
};

// Walks the image chunks from start and returns a verified footer listing those that verify, up to the first gap.
std::unique_ptr<FooterReader> scanChunks(ByteSource& source, std::uint64_t start) {
    FooterWriter writer;
    // Empty until the first verified image sets it. An optional is needed because 0 is a possible
    // time: it is what an image without an information table gets.
    std::optional<std::uint64_t> baseTime;
    const std::uint64_t dataSize = source.size();
    std::uint64_t pos = start;
    while (pos < dataSize) {
        unsigned char prefix[PREFIX_SIZE] = {};
        // Fewer than four bytes left cannot hold a prefix; the scan ends there and keeps what it
        // has listed.
        if (dataSize - pos < PREFIX_SIZE || !source.read(pos, prefix, PREFIX_SIZE)) {
            break;
        }
        const std::uint32_t size = ImageReader::checkSize(prefix);
        // Checked before allocating, so a prefix that claims more than the remaining data costs no
        // memory.
        if (size == 0 || !fitsIn(pos, size, dataSize)) {
            break;
        }
        auto bytes = allocateBytes(size);
        if (!source.read(pos, bytes.get(), size)) {
            break;
        }
        ImageReader image;
        image.set(std::move(bytes), size);
        // Each chunk is found from the size of the one before, so the scan stops at a failing
        // chunk instead of searching for a later one.
        if (image.verify() != 0) {
            break;
        }
        const auto* information = image.get()->information();
        const std::uint64_t time = information != nullptr ? information->timestamp() : 0;
        if (!baseTime) {
            baseTime = time;
        }
        // Time since the first listed image, modulo 2^32. With a base of 1000, a timestamp of 1250
        // gives 250, while an earlier one of 990 wraps to 4294967286.
        const auto timeOffset = static_cast<std::uint32_t>(time) - static_cast<std::uint32_t>(*baseTime);
        writer.addMap(pos, size, timeOffset, tffooter::Type::Image);
        // Chunks are expected back to back, with no padding. The range check above keeps pos at or
        // below dataSize, so the sum cannot overflow.
        pos += size;
    }
    writer.finish();
    auto footer = std::make_unique<FooterReader>();
    footer->create(writer.getBuffer(), writer.getSize());
    // On failure the caller ends up without a footer, which entriesCount() reports as zero
    // entries.
    if (footer->verify() != 0) {
        return nullptr;
    }
    return footer;
}

// The footer the header names: -5 when it reaches past the data, else a verified footer or nothing.
template <typename ReadFooter>
int readNamedFooter(const HeaderReader& header, std::uint64_t dataSize, std::unique_ptr<FooterReader>& footer,
                    ReadFooter&& readFooter) {
    // The header must have passed verify() already: get() is dereferenced without a null test.
    const auto* table = header.get()->footer();
    const std::uint64_t offset = table != nullptr ? table->offset() : 0;
    const std::uint64_t size = table != nullptr ? table->size() : 0;
    footer.reset();
    // Offset 0 is where the signature sits, so it stands for "no footer". Returning 0 with an
    // empty footer tells the caller to rebuild the index.
    if (offset == 0) {
        return 0;
    }
    // Tested before the size limits, so a range past the end is an error even if its size is
    // unusable. With 100 bytes of data, offset 90 and size 20 give -5, whereas offset 90 and size
    // 3 give 0 and a rebuild.
    if (!fitsIn(offset, size, dataSize)) {
        return -5;
    }
    if (size <= PREFIX_SIZE || size - PREFIX_SIZE > MAX_CHUNK_PREFIX) {
        return 0;
    }
    auto bytes = allocateBytes(size);
    if (!readFooter(offset, bytes.get(), size)) {
        return 0;
    }
    auto candidate = std::make_unique<FooterReader>();
    // The size limit above makes this narrowing to 32 bits lossless.
    candidate->create(std::move(bytes), static_cast<std::uint32_t>(size));
    if (candidate->verify() == 0) {
        footer = std::move(candidate);
    }
    return 0;
}

// Fetches the entries in [first, end) and verifies each once. Failing entries leave no
// placeholder, so positions can shift: if entry 1 of entries 0 to 2 fails, the result holds
// entries 0 and 2. An empty or reversed range gives an empty list.
template <typename GetUnsafe>
ImageReaders collectImages(std::uint64_t first, std::uint64_t end, GetUnsafe&& getUnsafe) {
    ImageReaders images;
    for (std::uint64_t index = first; index < end; ++index) {
        auto image = getUnsafe(static_cast<std::uint32_t>(index));
        if (image && image->verify() == 0) {
            images.push_back(std::move(image));
        }
    }
    return images;
}

} // namespace

namespace detail {

// A null buffer forces the size to 0, so the two members agree and verify() rejects the chunk.
void Chunk::take(std::unique_ptr<unsigned char[]> bytes, std::uint32_t byteCount) {
    buffer = std::move(bytes);
    size = buffer ? byteCount : 0;
}

// The source must not lie in this chunk's own buffer, which is released before the bytes are
// copied. A null source empties the chunk.
void Chunk::copy(const unsigned char* bytes, std::uint32_t byteCount) {
    if (bytes == nullptr) {
        buffer.reset();
        size = 0;
        return;
    }
    buffer = allocateBytes(byteCount);
    std::memcpy(buffer.get(), bytes, byteCount);
    size = byteCount;
}

// The root offset follows the prefix and counts from its own position: a stored 16 puts the root
// at byte 20. The sum is 64-bit so that a huge offset cannot wrap back into range. Only the start
// of the table is checked here, so verify() must succeed before fields are read.
const unsigned char* Chunk::rootAddress() const {
    if (!buffer || size < 2 * PREFIX_SIZE) {
        return nullptr;
    }
    const std::uint64_t offset = PREFIX_SIZE + static_cast<std::uint64_t>(readPrefix(buffer.get() + PREFIX_SIZE));
    return offset < size ? buffer.get() + offset : nullptr;
}

} // namespace detail

std::uint32_t HeaderReader::checkSize(const unsigned char* prefix) {
    return chunkSize(prefix, MAX_HEADER_PREFIX);
}

int HeaderReader::verify() const {
    return verifyChunk<tfheader::Header>(buffer.get(), size, MAX_HEADER_PREFIX);
}

// Points into this reader's buffer, so it is valid only until the chunk is replaced or destroyed.
const tfheader::Header* HeaderReader::get() const {
    return reinterpret_cast<const tfheader::Header*>(rootAddress());
}

std::vector<std::uint32_t> HeaderReader::getVersion() const {
    const auto* root = get();
    // Verification accepts absent optional fields, hence a null test at each level.
    if (root == nullptr || root->general() == nullptr || root->general()->version() == nullptr) {
        return {};
    }
    const auto* version = root->general()->version();
    return std::vector<std::uint32_t>(version->begin(), version->end());
}

std::uint32_t ImageReader::checkSize(const unsigned char* prefix) {
    return chunkSize(prefix, MAX_CHUNK_PREFIX);
}

int ImageReader::verify() const {
    return verifyChunk<tfimage::Image>(buffer.get(), size, MAX_CHUNK_PREFIX);
}

const tfimage::Image* ImageReader::get() const {
    return reinterpret_cast<const tfimage::Image*>(rootAddress());
}

namespace {

// Shared by the copying get() overloads; null for an absent root or data vector, which they treat
// as length 0.
const flatbuffers::Vector<std::uint8_t>* dataOf(const ImageReader& reader) {
    const auto* root = reader.get();
    return root != nullptr ? root->data() : nullptr;
}

} // namespace

std::uint32_t ImageReader::get(std::unique_ptr<unsigned char[]>& bytes) const {
    const auto* data = dataOf(*this);
    const std::uint32_t length = data != nullptr ? data->size() : 0;
    // Allocated even for length 0, so the caller gets a non-null pointer to an empty array.
    bytes = allocateBytes(length);
    if (length > 0) {
        std::memcpy(bytes.get(), data->data(), length);
    }
    return length;
}

std::uint32_t ImageReader::get(std::unique_ptr<std::uint16_t[]>& samples) const {
    const auto* data = dataOf(*this);
    // Rounds down: 7 data bytes give 3 samples, and the last byte is not copied.
    const std::uint32_t count = data != nullptr ? data->size() / 2 : 0;
    samples = std::unique_ptr<std::uint16_t[]>(new std::uint16_t[count]);
    if (count > 0) {
        std::memcpy(samples.get(), data->data(), std::size_t{count} * 2);
    }
    return count;
}

int ImageReader::get(std::uint16_t* samples, std::uint32_t count) const {
    const auto* data = dataOf(*this);
    const std::uint64_t length = data != nullptr ? data->size() : 0;
    // Compared in 64 bits: a count of 2147483648 doubled would be 0 in 32 bits and would match an
    // empty image. A count of 0 succeeds when there is no data, and samples is not touched then.
    if (std::uint64_t{count} * 2 != length) {
        return -1;
    }
    if (length > 0) {
        std::memcpy(samples, data->data(), length);
    }
    return 0;
}

// Returns 0 even without data; the caller sees that case as an empty vector.
int ImageReader::get(std::vector<std::uint16_t>& samples) const {
    const auto* data = dataOf(*this);
    const std::size_t count = data != nullptr ? data->size() / 2 : 0;
    samples.resize(count);
    if (count > 0) {
        std::memcpy(samples.data(), data->data(), count * 2);
    }
    return 0;
}

std::uint32_t FooterReader::checkSize(const unsigned char* prefix) {
    return chunkSize(prefix, MAX_CHUNK_PREFIX);
}

int FooterReader::verify() const {
    return verifyChunk<tffooter::Footer>(buffer.get(), size, MAX_CHUNK_PREFIX);
}

const tffooter::Footer* FooterReader::get() const {
    return reinterpret_cast<const tffooter::Footer*>(rootAddress());
}

const flatbuffers::Vector<flatbuffers::Offset<tffooter::Map>>* FooterReader::getMap() const {
    const auto* root = get();
    return root != nullptr ? root->maps() : nullptr;
}

Reader::Reader() = default;
Reader::~Reader() = default;

std::uint32_t Reader::entriesCount() const {
    const auto* maps = footer ? footer->getMap() : nullptr;
    return maps != nullptr ? maps->size() : 0;
}

// Verification covers the footer's structure, not whether its entries point inside the data, so
// the range is checked here before anything is allocated or read. The outputs may be written even
// when the result is false.
bool Reader::entryRange(std::uint32_t index, std::uint64_t dataSize, std::uint64_t& offset,
                        std::uint32_t& size) const {
    if (index >= entriesCount()) {
        return false;
    }
    // The index test above also guarantees that the footer and its map exist, since entriesCount()
    // is 0 without them.
    const auto* map = footer->getMap()->Get(index);
    if (map == nullptr) {
        return false;
    }
    offset = map->offset();
    size = map->size();
    return size > PREFIX_SIZE && size - PREFIX_SIZE <= MAX_CHUNK_PREFIX && fitsIn(offset, size, dataSize);
}

FileReader::FileReader() = default;
// Defined here because the header only forward-declares std::ifstream, and destroying the
// unique_ptr that holds it needs the complete type.
FileReader::~FileReader() = default;

bool FileReader::readAt(std::uint64_t offset, unsigned char* bytes, std::uint64_t count) {
    // The offset is bounded first because streamoff is signed and the cast below could turn a
    // larger value negative.
    if (!file || !file->is_open() ||
        offset > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max())) {
        return false;
    }
    // An earlier short read leaves failbit set, which would make the seek and each later read
    // fail.
    file->clear();
    file->seekg(static_cast<std::streamoff>(offset));
    file->read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
    // Reading exactly up to the last byte does not set eofbit, so a chunk that ends the file still
    // passes.
    return file->good() && static_cast<std::uint64_t>(file->gcount()) == count;
}

int FileReader::open(const std::string& path) {
    close();
    auto stream = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!stream->is_open()) {
        return -1;
    }
    file = std::move(stream);
    file->seekg(0, std::ios::end);
    const auto end = file->tellg();
    // tellg() gives -1 on failure; that and an empty file both become size 0. Later range checks
    // use this value and do not ask the file again.
    fileSize = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    file->seekg(0);

    unsigned char signature[FILE_SIGNATURE_SIZE] = {};
    if (!readAt(0, signature, FILE_SIGNATURE_SIZE) ||
        std::memcmp(signature, FILE_SIGNATURE, FILE_SIGNATURE_SIZE) != 0) {
        return -2;
    }
    unsigned char prefix[PREFIX_SIZE] = {};
    // A file too short for the prefix yields 0 and so takes the same -3 exit as a prefix out of
    // range.
    const std::uint32_t headerSize =
        readAt(FILE_SIGNATURE_SIZE, prefix, PREFIX_SIZE) ? HeaderReader::checkSize(prefix) : 0;
    if (headerSize == 0 || !fitsIn(FILE_SIGNATURE_SIZE, headerSize, fileSize)) {
        close();
        return -3;
    }
    auto bytes = allocateBytes(headerSize);
    header = std::make_unique<HeaderReader>();
    // The read must come before create(), which takes the buffer away. Its result is tested before
    // verify(), so a partly filled buffer is not examined.
    const bool headerRead = readAt(FILE_SIGNATURE_SIZE, bytes.get(), headerSize);
    header->create(std::move(bytes), headerSize);
    if (!headerRead || header->verify() != 0) {
        close();
        return -4;
    }
    const int footerCode = readNamedFooter(*header, fileSize, footer,
                                           [this](std::uint64_t offset, unsigned char* out, std::uint64_t count) {
                                               return readAt(offset, out, count);
                                           });
    if (footerCode != 0) {
        return footerCode;
    }
    if (!footer) {
        // A prefix of 200 makes a 204-byte header at bytes 3 to 206, so the scan starts at 207.
        createFooter(FILE_SIGNATURE_SIZE + std::uint64_t{headerSize});
    }
    return 0;
}

// Can be called repeatedly: open() runs it first and again on some failures. Images already handed
// out stay valid, as they own their bytes.
int FileReader::close() {
    if (file) {
        file->close();
        file.reset();
    }
    fileSize = 0;
    header.reset();
    footer.reset();
    return 0;
}

std::uint32_t FileReader::imagesCount() {
    return file && file->is_open() ? entriesCount() : 0;
}

// Null for an index or range that does not fit or a failed read. A non-null result is still
// unverified, so call verify() before reading its fields.
std::unique_ptr<ImageReader> FileReader::getImageUnsafe(std::uint32_t index) {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    if (!entryRange(index, fileSize, offset, size)) {
        return nullptr;
    }
    auto bytes = allocateBytes(size);
    if (!readAt(offset, bytes.get(), size)) {
        return nullptr;
    }
    auto image = std::make_unique<ImageReader>();
    image->set(std::move(bytes), size);
    return image;
}

std::unique_ptr<ImageReader> FileReader::getImage(std::uint32_t index) {
    auto image = getImageUnsafe(index);
    // The explicit move is needed because a conditional expression does not move a local
    // implicitly.
    return image && image->verify() == 0 ? std::move(image) : nullptr;
}

ImageReaders FileReader::getImages() {
    // The largest count stands for "all"; the overload below cuts it to the number of entries.
    return getImages(0, std::numeric_limits<std::uint32_t>::max());
}

ImageReaders FileReader::getImages(std::uint32_t first, std::uint32_t count) {
    // Summed in 64 bits: first 5 with count 4294967295 would wrap to 4 in 32 bits and return
    // nothing.
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{first} + count, imagesCount());
    return collectImages(first, end, [this](std::uint32_t index) { return getImageUnsafe(index); });
}

int FileReader::createFooter(std::uint64_t start) {
    // A local class of a member function may use FileReader's private members, so the scan reads
    // through readAt() without exposing it.
    class FileSource final : public ByteSource {
    public:
        explicit FileSource(FileReader& reader) : m_reader(reader) {}
        std::uint64_t size() const override { return m_reader.fileSize; }
        bool read(std::uint64_t offset, unsigned char* bytes, std::uint64_t count) override {
            return m_reader.readAt(offset, bytes, count);
        }

    private:
        FileReader& m_reader;
    };
    FileSource source(*this);
    // Replaces the current footer, with null if the rebuilt one fails verification; the return
    // value is 0 either way.
    footer = scanChunks(source, start);
    return 0;
}

MemoryReader::MemoryReader() = default;
MemoryReader::~MemoryReader() = default;

int MemoryReader::create(std::unique_ptr<unsigned char[]> bytes, std::uint64_t byteCount) {
    data = std::move(bytes);
    dataSize = data ? byteCount : 0;
    return parse();
}

int MemoryReader::create(const unsigned char* bytes, std::uint64_t byteCount) {
    auto copy = allocateBytes(byteCount);
    // memcpy needs valid pointers even for zero bytes, so a null source is acceptable with a count
    // of 0; parse() then returns -2.
    if (byteCount > 0) {
        std::memcpy(copy.get(), bytes, byteCount);
    }
    const int code = create(std::move(copy), byteCount);
    if (code != 0) {
        data.reset();
        dataSize = 0;
    }
    return code;
}

int MemoryReader::parse() {
    // Cleared first so that a repeated parse that fails early leaves no header or footer from the
    // previous data.
    header.reset();
    footer.reset();
    if (!data || dataSize < FILE_SIGNATURE_SIZE ||
        std::memcmp(data.get(), FILE_SIGNATURE, FILE_SIGNATURE_SIZE) != 0) {
        return -2;
    }
    // No read can fail here as it does for a file, so the four prefix bytes are checked to be
    // present before they are touched.
    const std::uint32_t headerSize = fitsIn(FILE_SIGNATURE_SIZE, PREFIX_SIZE, dataSize)
                                         ? HeaderReader::checkSize(data.get() + FILE_SIGNATURE_SIZE)
                                         : 0;
    if (headerSize == 0 || !fitsIn(FILE_SIGNATURE_SIZE, headerSize, dataSize)) {
        return -3;
    }
    header = std::make_unique<HeaderReader>();
    // Copied because the header begins at byte 3 of the container, where its fields would be
    // misaligned; a fresh allocation is suitably aligned.
    header->create(data.get() + FILE_SIGNATURE_SIZE, headerSize);
    if (header->verify() != 0) {
        header.reset();
        return -4;
    }
    const int footerCode =
        readNamedFooter(*header, dataSize, footer, [this](std::uint64_t offset, unsigned char* out, std::uint64_t count) {
            // Needs no bounds check: readNamedFooter() has already tested this range against
            // dataSize.
            std::memcpy(out, data.get() + offset, count);
            return true;
        });
    if (footerCode != 0) {
        return footerCode;
    }
    if (!footer) {
        createFooter(FILE_SIGNATURE_SIZE + std::uint64_t{headerSize});
    }
    return 0;
}

std::uint32_t MemoryReader::imagesCount() {
    return data ? entriesCount() : 0;
}

std::unique_ptr<ImageReader> MemoryReader::getImageUnsafe(std::uint32_t index) const {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    if (!data || !entryRange(index, dataSize, offset, size)) {
        return nullptr;
    }
    auto image = std::make_unique<ImageReader>();
    // This overload copies, so the image stays valid after the reader is gone.
    image->set(data.get() + offset, size);
    return image;
}

std::unique_ptr<ImageReader> MemoryReader::getImage(std::uint32_t index) {
    auto image = getImageUnsafe(index);
    return image && image->verify() == 0 ? std::move(image) : nullptr;
}

ImageReaders MemoryReader::getImages() {
    return getImages(0, std::numeric_limits<std::uint32_t>::max());
}

ImageReaders MemoryReader::getImages(std::uint32_t first, std::uint32_t count) {
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{first} + count, imagesCount());
    return collectImages(first, end, [this](std::uint32_t index) { return getImageUnsafe(index); });
}

int MemoryReader::createFooter(std::uint64_t start) {
    class MemorySource final : public ByteSource {
    public:
        explicit MemorySource(const MemoryReader& reader) : m_reader(reader) {}
        std::uint64_t size() const override { return m_reader.dataSize; }
        bool read(std::uint64_t offset, unsigned char* bytes, std::uint64_t count) override {
            // In range because scanChunks() tests each offset and count against size() before
            // reading.
            std::memcpy(bytes, m_reader.data.get() + offset, count);
            return true;
        }

    private:
        const MemoryReader& m_reader;
    };
    MemorySource source(*this);
    footer = scanChunks(source, start);
    return 0;
}

// Any nonzero code becomes null; call FileReader::open() directly to learn which step failed. A
// container without images still yields a reader.
std::unique_ptr<FileReader> Format::readFile(const std::string& path) {
    auto reader = std::make_unique<FileReader>();
    return reader->open(path) == 0 ? std::move(reader) : nullptr;
}

std::unique_ptr<MemoryReader> Format::readMemory(const unsigned char* bytes, std::uint64_t size) {
    auto reader = std::make_unique<MemoryReader>();
    return reader->create(bytes, size) == 0 ? std::move(reader) : nullptr;
}

// Takes ownership at once, so the bytes are freed with the reader if parsing fails.
std::unique_ptr<MemoryReader> Format::readMemory(std::unique_ptr<unsigned char[]> bytes, std::uint64_t size) {
    auto reader = std::make_unique<MemoryReader>();
    return reader->create(std::move(bytes), size) == 0 ? std::move(reader) : nullptr;
}

std::unique_ptr<FileWriter> Format::writeFile(const std::string& path) {
    auto writer = std::make_unique<FileWriter>();
    return writer->open(path) == 0 ? std::move(writer) : nullptr;
}

// For a single chunk outside a container: the bytes must start with the four-byte prefix, and size
// must count it.
std::unique_ptr<ImageReader> Format::getImage(std::unique_ptr<unsigned char[]> bytes, std::uint32_t size) {
    auto image = std::make_unique<ImageReader>();
    image->set(std::move(bytes), size);
    return image->verify() == 0 ? std::move(image) : nullptr;
}

} // namespace dizeze
