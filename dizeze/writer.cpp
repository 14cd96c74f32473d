/*
 * Builds a thermal image container chunk by chunk with FlatBuffers and writes it to a file. A
 * caller opens the file, fills and finishes the header, does the same for each image, and then
 * finishes the file; the state number refuses steps out of this order. Each image leaves an entry
 * in the footer chunk, which stays in memory until the end. The header is written twice: first
 * with a footer position of 0, then again over the same bytes once the real position is known.
 */
#include "dizeze/writer.h"

#include "dizeze/reader.h"
#include "tffooter_generated.h"
#include "tfheader_generated.h"
#include "tfimage_generated.h"

#include <bit>
#include <fstream>

namespace dizeze {

namespace {

// A starting capacity only; the builder reallocates when a chunk outgrows it.
constexpr std::size_t INITIAL_BUILDER_SIZE = 1024;

// Turns a stored raw offset back into the typed one the generated builders take. The value 0 means
// the table was never set, and FlatBuffers leaves a field with a null offset out of the chunk.
template <typename T>
flatbuffers::Offset<T> offsetOf(std::uint32_t value) {
    return flatbuffers::Offset<T>(value);
}

} // namespace

namespace detail {

ChunkWriter::ChunkWriter(bool forceDefaults)
    : builder(std::make_unique<flatbuffers::FlatBufferBuilder>(INITIAL_BUILDER_SIZE)) {
    // With forceDefaults, a scalar equal to its schema default still takes up bytes. The header
    // depends on this: its footer values start as 0 and are patched later, and a field that was
    // left out could not be patched.
    builder->ForceDefaults(forceDefaults);
    builder->DedupVtables(true);
}

ChunkWriter::~ChunkWriter() = default;

const unsigned char* ChunkWriter::getBuffer() const {
    return builder->GetBufferPointer();
}

std::uint32_t ChunkWriter::getSize() const {
    return builder->GetSize();
}

} // namespace detail

HeaderWriter::HeaderWriter() : ChunkWriter(true) {}

// The nested vector is complete before CreateGeneral opens its table, because FlatBuffers cannot
// build a vector or string inside an open table. The other setters keep the same order. Calling a
// setter again makes the root point at the new table, while the old one stays in the chunk as
// unused bytes.
void HeaderWriter::setGeneral(const std::vector<std::uint32_t>& version, std::uint64_t timestamp,
                              tfheader::Origin origin, tfheader::Type type) {
    general = tfheader::CreateGeneral(*builder, builder->CreateVector(version), timestamp, origin, type).o;
}

void HeaderWriter::setSensor(const std::string& name, const std::vector<std::uint32_t>& serialNumber) {
    const auto nameOffset = builder->CreateString(name);
    sensor = tfheader::CreateSensor(*builder, nameOffset, builder->CreateVector(serialNumber)).o;
}

// The children are built in separate statements because C++ does not fix the order in which
// arguments are evaluated; as nested calls their layout in the chunk could differ between
// compilers.
void HeaderWriter::setCore(const std::string& name, std::uint32_t width, std::uint32_t height,
                           const std::vector<std::uint32_t>& firmwareVersion, const std::string& serialNumber,
                           const std::string& articleNumber) {
    const auto nameOffset = builder->CreateString(name);
    const auto versionOffset = builder->CreateVector(firmwareVersion);
    const auto serialOffset = builder->CreateString(serialNumber);
    const auto articleOffset = builder->CreateString(articleNumber);
    core = tfheader::CreateCore(*builder, nameOffset, width, height, versionOffset, serialOffset, articleOffset).o;
}

void HeaderWriter::setSoftware(const std::string& name, const std::vector<std::uint32_t>& version,
                               std::uint64_t time) {
    const auto nameOffset = builder->CreateString(name);
    software = tfheader::CreateSoftware(*builder, nameOffset, builder->CreateVector(version), time).o;
}

void HeaderWriter::setImage(std::uint32_t first, std::uint32_t second) {
    image = tfheader::CreateImage(*builder, first, second).o;
}

void HeaderWriter::finish() {
    // Has to be made before HeaderBuilder opens the root table. The two zeros reserve the room
    // that updateFinishedFooter fills.
    footer = tfheader::CreateFooter(*builder, 0, 0).o;
    tfheader::HeaderBuilder root(*builder);
    root.add_general(offsetOf<tfheader::General>(general));
    root.add_sensor(offsetOf<tfheader::Sensor>(sensor));
    root.add_core(offsetOf<tfheader::Core>(core));
    root.add_software(offsetOf<tfheader::Software>(software));
    root.add_image(offsetOf<tfheader::Image>(image));
    root.add_footer(offsetOf<tfheader::Footer>(footer));
    builder->FinishSizePrefixed(root.Finish());
}

// Call only after finish, which creates the footer table this looks up.
void HeaderWriter::updateFinishedFooter(std::uint64_t offset, std::uint32_t size) {
    auto* root = tfheader::GetMutableSizePrefixedHeader(builder->GetBufferPointer());
    auto* table = root->mutable_footer();
    table->mutate_offset(offset);
    table->mutate_size(size);
}

ImageWriter::ImageWriter() : ChunkWriter(false) {}

// Copies the bytes into the builder, so the caller's buffer is not needed afterwards.
void ImageWriter::setData(const unsigned char* bytes, std::size_t length) {
    data = builder->CreateVector(bytes, length).o;
}

void ImageWriter::setGeometry(std::uint32_t width, std::uint32_t height, std::uint32_t pixelSize,
                              tfimage::DataType dataType, tfimage::Endianness endianness) {
    geometry = tfimage::CreateGeometry(*builder, width, height, pixelSize, dataType, endianness).o;
}

void ImageWriter::setSensor(double frameRate, bool horizontalFlip, bool verticalFlip, double gain,
                            std::uint32_t integration, std::uint32_t interframe, std::uint32_t interline,
                            bool tSensitivity, std::uint32_t gfid, std::uint32_t gsk, std::uint32_t voff1,
                            double fpaTemperature, double shutterTemperature, double fpgaTemperature) {
    sensor = tfimage::CreateSensor(*builder, frameRate, horizontalFlip, verticalFlip, gain, integration, interframe,
                                   interline, tSensitivity, gfid, gsk, voff1, fpaTemperature, shutterTemperature,
                                   fpgaTemperature)
                 .o;
}

void ImageWriter::setInformation(std::uint64_t value) {
    information = tfimage::CreateInformation(*builder, value).o;
    // Kept beside the chunk so that the footer entry can be computed without parsing the finished
    // image.
    timestamp = value;
}

// A table whose setter was not called still has offset 0 and is left out.
void ImageWriter::finish() {
    tfimage::ImageBuilder root(*builder);
    root.add_data(offsetOf<flatbuffers::Vector<std::uint8_t>>(data));
    root.add_geometry(offsetOf<tfimage::Geometry>(geometry));
    root.add_information(offsetOf<tfimage::Information>(information));
    root.add_sensor(offsetOf<tfimage::Sensor>(sensor));
    root.add_palette(offsetOf<tfimage::Palette>(palette));
    builder->FinishSizePrefixed(root.Finish());
}

FooterWriter::FooterWriter() : ChunkWriter(false) {}

void FooterWriter::addMap(std::uint64_t offset, std::uint32_t size, std::uint32_t timeOffset, tffooter::Type type) {
    // The table goes into the builder at once and only its offset is remembered, since the vector
    // that refers to the tables has to be built in one piece in finish.
    maps.push_back(tffooter::CreateMap(*builder, offset, size, timeOffset, type).o);
}

void FooterWriter::finish() {
    std::vector<flatbuffers::Offset<tffooter::Map>> offsets;
    offsets.reserve(maps.size());
    for (const auto map : maps) {
        offsets.push_back(offsetOf<tffooter::Map>(map));
    }
    const auto vector = builder->CreateVector(offsets);
    builder->FinishSizePrefixed(tffooter::CreateFooter(*builder, vector));
}

Writer::Writer() = default;
Writer::~Writer() = default;

int Writer::createHeader() {
    if (state != 1) {
        return -1;
    }
    header = std::make_unique<HeaderWriter>();
    state = 2;
    return 0;
}

HeaderWriter* Writer::getHeader() const {
    // Once the header is written the state is 4, so no caller gets at it again, although the
    // object lives on until the file is finished.
    return state == 2 ? header.get() : nullptr;
}

// The one-call form of createHeader and finishHeader. The writer passed in must be filled but not
// finished, as finishHeader does that. It is taken by value, so a refused one is destroyed.
int Writer::setHeader(std::unique_ptr<HeaderWriter> headerWriter) {
    if (state != 1 || !headerWriter) {
        return -1;
    }
    header = std::move(headerWriter);
    state = 2;
    return finishHeader();
}

int Writer::createImage() {
    if (state != 4) {
        return -1;
    }
    image = std::make_unique<ImageWriter>();
    state = 3;
    return 0;
}

ImageWriter* Writer::getImage() const {
    return state == 3 ? image.get() : nullptr;
}

int Writer::setImage(std::unique_ptr<ImageWriter> imageWriter) {
    if (state != 4 || !imageWriter) {
        return -1;
    }
    image = std::move(imageWriter);
    state = 3;
    return finishImage();
}

void Writer::prepareFooter() {
    footer = std::make_unique<FooterWriter>();
}

int Writer::finishFooter() {
    footer->finish();
    return 0;
}

bool Writer::isBigEndian() {
    return std::endian::native == std::endian::big;
}

tfimage::Endianness Writer::getCurrentEndianness() {
    return isBigEndian() ? tfimage::Endianness::Big : tfimage::Endianness::Little;
}

FileWriter::FileWriter() = default;
FileWriter::~FileWriter() = default;

int FileWriter::open(const std::string& path) {
    if (state != 0) {
        return -1;
    }
    // Opened in a local first, so a failure leaves the object closed and unchanged. An existing
    // file is emptied.
    auto stream = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    if (!stream->is_open()) {
        return -1;
    }
    file = std::move(stream);
    firstTimestamp.reset();
    state = 1;
    return 0;
}

// Drops the file and all chunks, so that the object can be opened again, and returns -1 for
// callers to pass on.
int FileWriter::fail() {
    if (file) {
        file->close();
        file.reset();
    }
    header.reset();
    image.reset();
    footer.reset();
    state = 0;
    return -1;
}

int FileWriter::finishHeader() {
    if (state != 2) {
        return -1;
    }
    header->finish();
    // A chunk the readers would refuse is not written.
    if (HeaderReader::checkSize(header->getBuffer()) != header->getSize()) {
        return fail();
    }
    // The signature takes 3 bytes, so the header chunk starts at offset 3, where finish returns to
    // overwrite it.
    file->write(FILE_SIGNATURE, FILE_SIGNATURE_SIZE);
    file->write(reinterpret_cast<const char*>(header->getBuffer()), header->getSize());
    if (!*file) {
        return fail();
    }
    prepareFooter();
    state = 4;
    return 0;
}

// Runs between finishing the image and writing it: the size is known by then, and the stream
// position is still the image's first byte. After a header chunk of 400 bytes the first image gets
// offset 403.
int FileWriter::updateFooter() {
    if (!firstTimestamp) {
        firstTimestamp = image->getTimestamp();
    }
    const auto position = file->tellp();
    if (position < 0) {
        return -1;
    }
    // Unsigned 32-bit subtraction gives the right distance even across a wrap of the low half:
    // 4294967290 followed by 4294967300 gives 4 - 4294967290, which is 10.
    const auto timeOffset = static_cast<std::uint32_t>(image->getTimestamp()) - static_cast<std::uint32_t>(*firstTimestamp);
    footer->addMap(static_cast<std::uint64_t>(position), image->getSize(), timeOffset, tffooter::Type::Image);
    return 0;
}

int FileWriter::finishImage() {
    if (state != 3) {
        return -1;
    }
    image->finish();
    if (!*file || updateFooter() != 0) {
        return fail();
    }
    file->write(reinterpret_cast<const char*>(image->getBuffer()), image->getSize());
    if (!*file) {
        return fail();
    }
    // Frees the pixels; only the footer entry of a written image stays in memory.
    image.reset();
    state = 4;
    return 0;
}

// Must run after finishFooter and before the footer is written, when the stream position is the
// place the footer will take.
int FileWriter::updateHeader() {
    const auto position = file->tellp();
    if (position < 0) {
        return -1;
    }
    header->updateFinishedFooter(static_cast<std::uint64_t>(position), footer->getSize());
    return 0;
}

int FileWriter::finish() {
    if (state != 4) {
        return -1;
    }
    finishFooter();
    if (!*file || updateHeader() != 0) {
        return fail();
    }
    file->write(reinterpret_cast<const char*>(footer->getBuffer()), footer->getSize());
    // Only scalars changed in place, so the header has its old length and the rewrite ends just
    // before the first image.
    file->seekp(static_cast<std::streamoff>(FILE_SIGNATURE_SIZE));
    file->write(reinterpret_cast<const char*>(header->getBuffer()), header->getSize());
    file->close();
    // Stream errors stick, so this one test after closing covers both writes, the seek and the
    // final flush.
    const bool written = !file->fail();
    file.reset();
    footer.reset();
    header.reset();
    state = 0;
    return written ? 0 : -1;
}

} // namespace dizeze
