/*
 * Exercises the container format end to end: chunks and files are built with the writers or put
 * together by hand, then read back through the file and memory readers. The ContainerChunks tests
 * handle single header, image and footer chunks in memory, each a FlatBuffers table behind a
 * four-byte size prefix. The Container tests handle whole files, where a three-byte signature is
 * followed by the header, the images and a footer that indexes them. Damaged input is mostly a
 * valid container with a field overwritten or the end cut, and both readers are then held to the
 * same result.
 */
#include "dizeze/containertesting.h"
#include "dizeze/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace ZAST_UNITY_ID {

using namespace dizezetesting;
using Bytes = std::vector<unsigned char>;

// Hands back a reader that has its bytes but has not been verified, so each caller checks verify
// itself and can expect it to fail.
std::unique_ptr<dizeze::HeaderReader> headerOf(const Bytes& bytes) {
    auto header = std::make_unique<dizeze::HeaderReader>();
    header->create(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return header;
}

// Generated accessors return the default for an absent field, so a stored zero and a missing one
// look alike through them. The vtable offset tells them apart: 0 means the field was left out. The
// table comes in as a void pointer because generated tables derive privately from
// flatbuffers::Table; it must not be null.
bool hasField(const void* table, flatbuffers::voffset_t field) {
    return reinterpret_cast<const flatbuffers::Table*>(table)->GetOptionalFieldOffset(field) != 0;
}

std::vector<std::uint16_t> samplesOf(const dizeze::ImageReader& image) {
    std::vector<std::uint16_t> samples;
    // The status is dropped here, so a failed read shows up only in the comparison of the returned
    // samples.
    image.get(samples);
    return samples;
}

// The samples of every image the reader lists, in order.
std::vector<std::vector<std::uint16_t>> listOf(dizeze::Reader& reader) {
    std::vector<std::vector<std::uint16_t>> list;
    // Images are dereferenced without a null check, which relies on getImages leaving out entries
    // that give no image.
    for (const auto& image : reader.getImages()) {
        list.push_back(samplesOf(*image));
    }
    return list;
}

// The prefix counts the bytes behind it, so a chunk is prefix + 4 bytes long, and 0 stands for a
// refused size. Headers end at 1023 bytes: prefix 1019 gives 1023, while 1020 gives 1024 and is
// refused for a header but accepted for the other two. Images and footers end at 1073741823 bytes,
// so 1073741820 is the first prefix refused there. 0xFFFFFFFF + 4 would wrap to 3 in 32 bits and
// has to come out as 0 as well.
TEST(ContainerChunks, CheckSizeAcceptsEachClassRange) {
    struct Case {
        std::uint32_t prefix;
        std::uint32_t header;
        std::uint32_t chunk;
    };
    const std::vector<Case> cases = {
        {0, 0, 0},
        {1, 5, 5},
        {1019, 1023, 1023},
        {1020, 0, 1024},
        {1073741819, 0, 1073741823},
        {1073741820, 0, 0},
        {0xFFFFFFFF, 0, 0},
    };
    for (const auto& c : cases) {
        // The buffer holds the prefix and nothing else, so checkSize has to manage with these four
        // bytes.
        Bytes prefix(4);
        writeU32(prefix, 0, c.prefix);
        EXPECT_EQ(dizeze::HeaderReader::checkSize(prefix.data()), c.header) << c.prefix;
        EXPECT_EQ(dizeze::ImageReader::checkSize(prefix.data()), c.chunk) << c.prefix;
        EXPECT_EQ(dizeze::FooterReader::checkSize(prefix.data()), c.chunk) << c.prefix;
    }
}

TEST(ContainerChunks, VerifyRefusesBrokenAndOversizedChunks) {
    dizeze::HeaderWriter writer;
    fillHeader(writer);
    writer.finish();
    const Bytes finished = bytesOf(writer);
    EXPECT_EQ(headerOf(finished)->verify(), 0);

    Bytes wrongPrefix = finished;
    // The right prefix is size - 4, so this one claims one byte more than the chunk holds.
    writeU32(wrongPrefix, 0, static_cast<std::uint32_t>(finished.size() - 3));
    Bytes badRoot = finished;
    // The root offset follows the prefix at byte 4; this value points far beyond the end of the
    // chunk.
    writeU32(badRoot, 4, 0x00FFFFFF);
    // The first entry is a bare prefix with no table behind it, the last has no bytes at all.
    for (const auto& bytes : {Bytes(finished.begin(), finished.begin() + 4), wrongPrefix, badRoot, Bytes{}}) {
        EXPECT_EQ(headerOf(bytes)->verify(), -1) << bytes.size();
    }

    // A header that would verify but is larger than a header may be.
    dizeze::HeaderWriter large;
    // The long string alone nearly fills the 1023 bytes a header may have, and the other fields
    // push it over.
    fillHeader(large, std::string(1000, 'a'));
    large.finish();
    ASSERT_GT(large.getSize(), 1023u);
    EXPECT_EQ(headerOf(bytesOf(large))->verify(), -1);
    // The same bytes give a root through ImageReader, whose size limit is far higher, so it is the
    // header's limit that refuses them above.
    dizeze::ImageReader asImage;
    asImage.set(large.getBuffer(), large.getSize());
    EXPECT_NE(asImage.get(), nullptr);

    // A chunk announced as 2^30 bytes is refused before a byte of it is read: the buffer holds only 16.
    auto small = std::make_unique<unsigned char[]>(16);
    dizeze::ImageReader oversized;
    // 1u << 30 is 1073741824, one more than the largest chunk. The reader takes ownership of the
    // buffer, so it must not be used here afterwards.
    oversized.set(std::move(small), 1u << 30);
    EXPECT_EQ(oversized.verify(), -1);
    dizeze::FooterReader oversizedFooter;
    oversizedFooter.create(std::make_unique<unsigned char[]>(16), 1u << 30);
    EXPECT_EQ(oversizedFooter.verify(), -1);
}

// FlatBuffers normally leaves out scalars equal to their default, so a header filled with zeros
// shows whether the writer forces them in. The footer fields depend on this: their values are
// known only after the images are written, and they can be overwritten in place only if they
// already take up room in the header.
TEST(ContainerChunks, HeaderHoldsEveryScalarAndTakesTheFooterInPlace) {
    dizeze::HeaderWriter writer;
    writer.setGeneral({}, 0, tfheader::Origin::Unknown, tfheader::Type::Unknown);
    writer.setCore("", 0, 0, {}, "", "");
    writer.setSoftware("", {}, 0);
    writer.setImage(0, 0);
    writer.finish();
    const Bytes before = bytesOf(writer);
    const auto header = headerOf(before);
    ASSERT_EQ(header->verify(), 0);
    const auto* root = header->get();
    EXPECT_TRUE(hasField(root->general(), tfheader::General::VT_TIMESTAMP));
    EXPECT_TRUE(hasField(root->general(), tfheader::General::VT_ORIGIN));
    EXPECT_TRUE(hasField(root->general(), tfheader::General::VT_TYPE));
    EXPECT_TRUE(hasField(root->core(), tfheader::Core::VT_WIDTH));
    EXPECT_TRUE(hasField(root->core(), tfheader::Core::VT_HEIGHT));
    EXPECT_TRUE(hasField(root->software(), tfheader::Software::VT_TIME));
    EXPECT_TRUE(hasField(root->image(), tfheader::Image::VT_FIRST));
    EXPECT_TRUE(hasField(root->image(), tfheader::Image::VT_SECOND));
    // Nothing above sets the footer, so finish itself has to reserve both of its fields.
    EXPECT_TRUE(hasField(root->footer(), tfheader::Footer::VT_OFFSET));
    EXPECT_TRUE(hasField(root->footer(), tfheader::Footer::VT_SIZE));
    // Tables that were not set stay null, in contrast to the zero scalars of the tables that were.
    EXPECT_EQ(root->sensor(), nullptr);
    EXPECT_EQ(root->camera(), nullptr);
    EXPECT_EQ(root->sequence(), nullptr);

    // Every byte of both values differs from the others, so swapped or misplaced bytes would show
    // up in the values read back.
    writer.updateFinishedFooter(0x0102030405060708ULL, 0x0A0B0C0D);
    const Bytes after = bytesOf(writer);
    ASSERT_EQ(after.size(), before.size());
    const auto patched = headerOf(after);
    ASSERT_EQ(patched->verify(), 0);
    EXPECT_EQ(patched->get()->footer()->offset(), 0x0102030405060708ULL);
    EXPECT_EQ(patched->get()->footer()->size(), 0x0A0B0C0Du);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        differing += before[i] != after[i] ? 1 : 0;
    }
    // The offset takes 8 bytes and the size 4, so more than 12 changed bytes would mean that the
    // update touched something besides the footer fields.
    EXPECT_LE(differing, 12u);
}

TEST(ContainerChunks, OptionalTablesStayAbsent) {
    dizeze::ImageWriter image;
    image.setGeometry(2, 1, 2, tfimage::DataType::Raw16, tfimage::Endianness::Little);
    image.finish();
    // Without capture information there is no timestamp to give, and the writer reports 0.
    EXPECT_EQ(image.getTimestamp(), 0u);
    dizeze::ImageReader reader;
    reader.set(image.getBuffer(), image.getSize());
    ASSERT_EQ(reader.verify(), 0);
    EXPECT_EQ(reader.get()->information(), nullptr);
    EXPECT_EQ(reader.get()->palette(), nullptr);
    EXPECT_EQ(reader.get()->gps(), nullptr);
    EXPECT_EQ(reader.get()->geometry()->width(), 2u);

    dizeze::FooterWriter footer;
    footer.finish();
    dizeze::FooterReader footerReader;
    footerReader.create(footer.getBuffer(), footer.getSize());
    ASSERT_EQ(footerReader.verify(), 0);
    // An index without entries is still a vector of size 0 and not null, so code that walks the
    // map needs no special case for a footer without images.
    ASSERT_NE(footerReader.getMap(), nullptr);
    EXPECT_EQ(footerReader.getMap()->size(), 0u);
}

TEST(ContainerChunks, ImageSamplesAreCopiedInStoredOrder) {
    const Frame frame = makeFrame(3, 2, 0x1234);
    const Bytes chunk = imageChunk(frame);
    dizeze::ImageReader image;
    image.set(chunk.data(), static_cast<std::uint32_t>(chunk.size()));
    ASSERT_EQ(image.verify(), 0);

    std::unique_ptr<unsigned char[]> bytes;
    // This overload returns a count of bytes, 3 * 2 * 2 = 12, while the one for 16-bit samples
    // below returns 6.
    ASSERT_EQ(image.get(bytes), 12u);
    EXPECT_EQ(std::memcmp(bytes.get(), frame.samples.data(), 12), 0);
    std::unique_ptr<std::uint16_t[]> samples;
    ASSERT_EQ(image.get(samples), 6u);
    EXPECT_EQ(std::vector<std::uint16_t>(samples.get(), samples.get() + 6), frame.samples);
    EXPECT_EQ(samplesOf(image), frame.samples);

    // One slot more than the image needs, filled with a marker. The count passed must match the 6
    // samples exactly: both 7 and 5 are refused, and the marker shows that nothing was copied
    // before the refusal.
    std::vector<std::uint16_t> out(7, 0xBEEF);
    EXPECT_EQ(image.get(out.data(), 7), -1);
    EXPECT_EQ(image.get(out.data(), 5), -1);
    EXPECT_EQ(out, std::vector<std::uint16_t>(7, 0xBEEF));
    EXPECT_EQ(image.get(out.data(), 6), 0);
    EXPECT_EQ(std::vector<std::uint16_t>(out.begin(), out.begin() + 6), frame.samples);

    // No data vector at all.
    dizeze::ImageWriter empty;
    empty.finish();
    dizeze::ImageReader none;
    none.set(empty.getBuffer(), empty.getSize());
    ASSERT_EQ(none.verify(), 0);
    // A missing data vector counts as zero samples and not as an error; a request for exactly 0
    // samples therefore succeeds too.
    EXPECT_EQ(none.get(bytes), 0u);
    EXPECT_EQ(none.get(samples), 0u);
    EXPECT_EQ(none.get(out.data(), 0), 0);
    // Old contents have to go even though there is nothing to copy, or the caller would take them
    // for samples of this image.
    std::vector<std::uint16_t> cleared{1, 2};
    EXPECT_EQ(none.get(cleared), 0);
    EXPECT_TRUE(cleared.empty());
}

// Shared by the tests that need files. GoogleTest builds a new fixture object for each test, so
// each one gets a TempDir of its own and file names can repeat between tests.
class Container : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir.file(name); }

    // The open code of a file reader and the parse code of a memory reader over the same bytes.
    std::pair<int, int> codes(const Bytes& bytes) const {
        // One name serves every call, so the file of the previous case is replaced before it is
        // opened.
        const std::string file = path("codes.mab");
        writeBytes(file, bytes);
        dizeze::FileReader reader;
        dizeze::MemoryReader memory;
        return {reader.open(file), memory.create(bytes.data(), bytes.size())};
    }

    TempDir dir;
};

// Walks the checks in the order a reader makes them. -2 is a bad signature, -3 a header size that
// is short, refused or past the end, -4 a header that fails to verify, -5 a footer outside the
// bytes; -1, for a file that cannot be opened, exists only for the file reader.
TEST_F(Container, OpenCodes) {
    ASSERT_TRUE(writeContainer(path("valid.mab"), {makeFrame(4, 2, 1), makeFrame(4, 2, 2)}));
    const Bytes valid = readBytes(path("valid.mab"));
    // 3 bytes of signature, 4 of prefix, then as many bytes as the prefix says.
    const std::size_t headerEnd = 3 + readU32(valid, 3) + 4;
    // These are positions of the footer's offset and size fields within the file, not their
    // values, so they can be passed on to readU32 and writeU32.
    const FooterFields fields = footerFieldsOf(valid);
    const std::uint32_t footerSize = readU32(valid, fields.size);

    Bytes badSignature = valid;
    badSignature[1] = 'X';
    Bytes prefix0 = valid;
    writeU32(prefix0, 3, 0);
    Bytes prefix1020 = valid;
    // 1020 + 4 is 1024 bytes, one more than a header may have, although the prefix itself is well
    // formed.
    writeU32(prefix1020, 3, 1020);
    Bytes brokenHeader = valid;
    brokenHeader[8] ^= 0x7F; // the root offset
    Bytes footerPastEnd = valid;
    // In a finished file the footer ends at the last byte, so one more byte of size already
    // reaches past the end.
    writeU32(footerPastEnd, fields.size, footerSize + 1);
    Bytes footerAtEnd = valid;
    // The footer has to lie within the file but need not end with it: a byte behind it does no
    // harm.
    footerAtEnd.resize(valid.size() + 1);

    struct Case {
        std::string name;
        Bytes bytes;
        int code;
    };
    const std::vector<Case> cases = {
        {"valid", valid, 0},
        {"empty", {}, -2},
        {"two bytes", {'Q', 'Z'}, -2},
        {"wrong signature", badSignature, -2},
        {"signature only", {'Q', 'Z', 'N'}, -3},
        {"short prefix", {'Q', 'Z', 'N', 10, 0}, -3},
        {"prefix 0", prefix0, -3},
        {"prefix 1020", prefix1020, -3},
        {"header past the end", Bytes(valid.begin(), valid.begin() + static_cast<long>(headerEnd) - 1), -3},
        {"header fails", brokenHeader, -4},
        {"footer one byte past the end", footerPastEnd, -5},
        {"footer ends before the end", footerAtEnd, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codes(c.bytes), std::make_pair(c.code, c.code)) << c.name;
    }
    dizeze::FileReader missing;
    EXPECT_EQ(missing.open(path("missing.mab")), -1);
    // A reader whose open failed can still be asked for its count, and it lists nothing.
    EXPECT_EQ(missing.imagesCount(), 0u);
    // The Format functions fold all failure codes into a null pointer; callers that need the
    // reason have to use the readers directly.
    EXPECT_EQ(dizeze::Format::readFile(path("missing.mab")), nullptr);
    EXPECT_EQ(dizeze::Format::readMemory(badSignature.data(), badSignature.size()), nullptr);
    EXPECT_EQ(dizeze::Format::readMemory(std::make_unique<unsigned char[]>(2), 2), nullptr);
    EXPECT_NE(dizeze::Format::readMemory(valid.data(), valid.size()), nullptr);
}

// Checks each index entry against the file's layout: offsets count from the start of the file, and
// the chunks follow one another without gaps.
TEST_F(Container, IndexOfTwoImages) {
    const std::uint64_t first = 0x1'0000'0010ULL;
    const std::uint64_t second = 0x2'0000'0005ULL; // smaller in its low 32 bits: wraps
    ASSERT_TRUE(writeContainer(path("two.mab"), {makeFrame(4, 2, 1, first), makeFrame(3, 3, 2, second)}));
    const Bytes bytes = readBytes(path("two.mab"));
    const auto reader = dizeze::Format::readFile(path("two.mab"));
    ASSERT_NE(reader, nullptr);
    const auto* maps = reader->getFooter()->getMap();
    ASSERT_EQ(reader->imagesCount(), 2u);
    const std::uint32_t headerChunk = reader->getHeader()->getSize();
    // The size the reader reports includes the four bytes of the prefix.
    EXPECT_EQ(headerChunk, readU32(bytes, 3) + 4);
    // Building the same frame again gives a chunk of the same size, which predicts where the
    // second image starts.
    const std::uint32_t firstChunk = static_cast<std::uint32_t>(imageChunk(makeFrame(4, 2, 1, first)).size());
    EXPECT_EQ(maps->Get(0)->offset(), 3u + headerChunk);
    EXPECT_EQ(maps->Get(0)->size(), firstChunk);
    EXPECT_EQ(maps->Get(1)->offset(), 3u + headerChunk + firstChunk);
    EXPECT_EQ(maps->Get(1)->size(), imageChunk(makeFrame(3, 3, 2, second)).size());
    EXPECT_EQ(maps->Get(0)->time_offset(), 0u);
    // The offset is taken from the first image's timestamp in 32 bits: 0x5 - 0x10 wraps to
    // 0xFFFFFFF5, which here equals the full 64-bit difference as well.
    EXPECT_EQ(maps->Get(1)->time_offset(), static_cast<std::uint32_t>(0x5u - 0x10u));
    for (std::uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(maps->Get(i)->type(), tffooter::Type::Image);
        EXPECT_EQ(maps->Get(i)->compression(), nullptr);
    }
    EXPECT_EQ(reader->getHeader()->getVersion(), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(listOf(*reader), (std::vector<std::vector<std::uint16_t>>{makeFrame(4, 2, 1).samples,
                                                                       makeFrame(3, 3, 2).samples}));
    EXPECT_EQ(reader->getImage(2), nullptr);
    // The largest index would wrap to 0 if a bounds check added one to it, and the first image
    // would come back.
    EXPECT_EQ(reader->getImage(std::numeric_limits<std::uint32_t>::max()), nullptr);

    // The memory reader lists the same.
    const auto memory = dizeze::Format::readMemory(bytes.data(), bytes.size());
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(listOf(*memory), listOf(*reader));
}

// A footer that lies within the file but is absent or unusable does not fail the open. The reader
// scans the chunks behind the header instead and builds the index from those that are whole.
TEST_F(Container, IndexIsRebuiltWhenTheFooterIsMissingOrBroken) {
    const std::vector<Frame> frames = {makeFrame(4, 2, 1, 100), makeFrame(4, 2, 2, 130), makeFrame(4, 2, 3, 170)};
    ASSERT_TRUE(writeContainer(path("three.mab"), frames));
    const Bytes finished = readBytes(path("three.mab"));
    const FooterFields fields = footerFieldsOf(finished);
    // Reads the footer's position out of the finished header. The field may be unaligned within
    // the byte vector, hence memcpy.
    const std::uint64_t footerOffset = [&] {
        std::uint64_t value = 0;
        std::memcpy(&value, finished.data() + fields.offset, 8);
        return value;
    }();

    // No footer named, the file ending after the last image: all three come from the scan.
    Bytes unnamed(finished.begin(), finished.begin() + static_cast<long>(footerOffset));
    // An offset of 0 stands for a header that names no footer.
    writeU64(unnamed, fields.offset, 0);
    // A footer whose prefix no longer fits: replaced by the scan, which stops there.
    Bytes brokenFooter = finished;
    // The prefix now disagrees with the size the header records. The range named by the header
    // still lies in the file, so this is not the -5 case of OpenCodes.
    writeU32(brokenFooter, footerOffset, readU32(finished, footerOffset) + 1);
    // An unfinished writer, cut inside its third image.
    ASSERT_TRUE(writeContainer(path("cut.mab"), frames, false));
    Bytes cut = readBytes(path("cut.mab"));
    // Without a footer the file ends with the third image, so ten bytes less leave that chunk
    // incomplete and only two can be listed.
    cut.resize(cut.size() - 10);

    const auto expected = [&](std::size_t count) {
        std::vector<std::vector<std::uint16_t>> list;
        for (std::size_t i = 0; i < count; ++i) {
            list.push_back(frames[i].samples);
        }
        return list;
    };
    struct Case {
        std::string name;
        Bytes bytes;
        std::size_t images;
    };
    for (const auto& c : std::vector<Case>{{"unnamed", unnamed, 3}, {"broken", brokenFooter, 3}, {"cut", cut, 2}}) {
        writeBytes(path("case.mab"), c.bytes);
        dizeze::FileReader file;
        ASSERT_EQ(file.open(path("case.mab")), 0) << c.name;
        ASSERT_EQ(file.imagesCount(), c.images) << c.name;
        EXPECT_EQ(listOf(file), expected(c.images)) << c.name;
        // The scan takes time offsets from the images themselves: 130 - 100 = 30.
        EXPECT_EQ(file.getFooter()->getMap()->Get(1)->time_offset(), 30u) << c.name;
        dizeze::MemoryReader memory;
        ASSERT_EQ(memory.create(c.bytes.data(), c.bytes.size()), 0) << c.name;
        EXPECT_EQ(listOf(memory), expected(c.images)) << c.name;
    }
    // The rebuilt index is never written back.
    EXPECT_EQ(readBytes(path("case.mab")), cut);
}

// The index may name anything, so each entry is checked when its image is fetched. One bad entry
// gives null for its own index and leaves the count and the other entries alone.
TEST_F(Container, EntriesThatNameNoChunkGiveNoImage) {
    const Bytes first = imageChunk(makeFrame(4, 2, 1));
    const Bytes second = imageChunk(makeFrame(4, 2, 2));
    Bytes broken = imageChunk(makeFrame(4, 2, 3));
    // Overwrites the root offset but keeps the size, so the chunk can be located and fails only
    // when verified.
    writeU32(broken, 4, 0x00FFFFF0);
    // With no images and no footer, the length of the container is where its first image will
    // start.
    const std::uint64_t start = assemble({}, {}, false).size();
    const std::uint64_t total = start + first.size() + second.size() + broken.size();
    const auto size32 = [](const Bytes& b) { return static_cast<std::uint32_t>(b.size()); };
    // Only entries 0 and 6 name whole chunks. The wrapping one starts at 2^64 - 8, so adding its
    // 16 bytes gives 8 in 64 bits; a check that compares just that sum with the file size would
    // accept it.
    const std::vector<Entry> entries = {
        {start, size32(first)},
        {start + first.size() + second.size(), size32(broken)}, // no longer verifies
        {start, 0xFFFFFFF0u},                                    // absurd size
        {total + 100000, size32(first)},                         // past the end of the file
        {~std::uint64_t{0} - 7, 16},                             // an offset that wraps
        {start, 4},                                              // too small to be a chunk
        {start + first.size(), size32(second)},
    };
    const Bytes bytes = assemble({first, second, broken}, entries);
    writeBytes(path("entries.mab"), bytes);
    dizeze::FileReader file;
    ASSERT_EQ(file.open(path("entries.mab")), 0);
    dizeze::MemoryReader memory;
    ASSERT_EQ(memory.create(bytes.data(), bytes.size()), 0);
    for (dizeze::Reader* reader : std::initializer_list<dizeze::Reader*>{&file, &memory}) {
        ASSERT_EQ(reader->imagesCount(), entries.size());
        for (std::uint32_t i = 1; i < 6; ++i) {
            EXPECT_EQ(reader->getImage(i), nullptr) << i;
        }
        // The listing skips the five bad entries and keeps the order of the rest.
        EXPECT_EQ(listOf(*reader),
                  (std::vector<std::vector<std::uint16_t>>{makeFrame(4, 2, 1).samples, makeFrame(4, 2, 2).samples}));
    }
    // getImageUnsafe still refuses ranges outside the file or of absurd size but leaves out
    // verification: entry 1, whose table is broken, comes back as an image. Its caller has to
    // verify before reading.
    EXPECT_EQ(file.getImageUnsafe(2), nullptr);
    EXPECT_EQ(memory.getImageUnsafe(4), nullptr);
    EXPECT_NE(memory.getImageUnsafe(1), nullptr);
}

TEST_F(Container, ImageRangesStopAtTheEnd) {
    std::vector<Frame> frames;
    for (std::uint16_t i = 0; i < 8; ++i) {
        frames.push_back(makeFrame(2, 2, i));
    }
    ASSERT_TRUE(writeContainer(path("eight.mab"), frames));
    const auto reader = dizeze::Format::readFile(path("eight.mab"));
    ASSERT_NE(reader, nullptr);
    const auto seedsOf = [](const dizeze::ImageReaders& images) {
        std::vector<std::uint16_t> seeds;
        for (const auto& image : images) {
            // The first sample of a frame equals the seed it was made with, so it identifies the
            // image.
            seeds.push_back(samplesOf(*image).front());
        }
        return seeds;
    };
    // The arguments are a start and a count; ten images from 5 on are cut to the three that exist.
    EXPECT_EQ(seedsOf(reader->getImages(5, 10)), (std::vector<std::uint16_t>{5, 6, 7}));
    // 6 + 4294967295 wraps to 5 in 32 bits, so an end computed that way would lie before the start
    // and give an empty range.
    EXPECT_EQ(seedsOf(reader->getImages(6, std::numeric_limits<std::uint32_t>::max())),
              (std::vector<std::uint16_t>{6, 7}));
    EXPECT_TRUE(reader->getImages(8, 1).empty());
    EXPECT_EQ(reader->getImages().size(), 8u);
    EXPECT_EQ(reader->getImage(reader->imagesCount()), nullptr);
}

// Takes a writer through its states: 1 open, 2 header begun, 4 ready for the next image, 3 image
// begun, 0 closed. Calls that do not fit the current state return -1, or null for the getters, and
// leave the state and the file as they were.
TEST_F(Container, WriterStates) {
    const std::string file = path("states.mab");
    auto writer = dizeze::Format::writeFile(file);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->getState(), 1);
    EXPECT_EQ(writer->open(file), -1);
    EXPECT_EQ(writer->finishImage(), -1);
    EXPECT_EQ(writer->finishHeader(), -1);
    EXPECT_EQ(writer->createImage(), -1);
    EXPECT_EQ(writer->getHeader(), nullptr);
    EXPECT_EQ(writer->finish(), -1);
    ASSERT_EQ(writer->createHeader(), 0);
    EXPECT_EQ(writer->getState(), 2);
    EXPECT_EQ(writer->createHeader(), -1);
    EXPECT_EQ(writer->getImage(), nullptr);
    EXPECT_EQ(writer->finishImage(), -1);
    // An unfinished header leaves no trace in the file, not even the signature.
    EXPECT_TRUE(readBytes(file).empty());
    fillHeader(*writer->getHeader());
    ASSERT_EQ(writer->finishHeader(), 0);
    EXPECT_EQ(writer->getState(), 4);
    EXPECT_EQ(writer->getHeader(), nullptr);
    for (std::uint16_t i = 0; i < 2; ++i) {
        ASSERT_EQ(writer->createImage(), 0);
        EXPECT_EQ(writer->getState(), 3);
        // An image without samples is a valid chunk and is counted below.
        writer->getImage()->setData(nullptr, 0);
        // The refused calls must not write anything, so the size is compared around them.
        const auto before = std::filesystem::file_size(file);
        EXPECT_EQ(writer->createImage(), -1);
        EXPECT_EQ(writer->finishHeader(), -1);
        EXPECT_EQ(writer->finish(), -1);
        EXPECT_EQ(std::filesystem::file_size(file), before);
        ASSERT_EQ(writer->finishImage(), 0);
        EXPECT_EQ(writer->getState(), 4);
    }
    // A null image is refused without closing the writer, as the finish that follows still
    // succeeds.
    EXPECT_EQ(writer->setImage(nullptr), -1);
    ASSERT_EQ(writer->finish(), 0);
    EXPECT_EQ(writer->getState(), 0);
    EXPECT_EQ(writer->finish(), -1);
    EXPECT_EQ(writer->createHeader(), -1);
    const auto reader = dizeze::Format::readFile(file);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->imagesCount(), 2u);

    // The owned forms finish what they are given.
    auto again = dizeze::Format::writeFile(path("owned.mab"));
    auto header = std::make_unique<dizeze::HeaderWriter>();
    fillHeader(*header);
    // Neither object was finished by the test: setHeader and setImage take ownership, finish the
    // chunk and write it in one step, with no create call before.
    ASSERT_EQ(again->setHeader(std::move(header)), 0);
    auto image = std::make_unique<dizeze::ImageWriter>();
    fillImage(*image, makeFrame(2, 2, 9));
    ASSERT_EQ(again->setImage(std::move(image)), 0);
    ASSERT_EQ(again->finish(), 0);
    const auto owned = dizeze::Format::readFile(path("owned.mab"));
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(listOf(*owned), (std::vector<std::vector<std::uint16_t>>{makeFrame(2, 2, 9).samples}));

    EXPECT_EQ(dizeze::Format::writeFile(path("no-such-folder/x.mab")), nullptr);
}

TEST_F(Container, ContainerWithoutImages) {
    ASSERT_TRUE(writeContainer(path("empty.mab"), {}));
    const auto reader = dizeze::Format::readFile(path("empty.mab"));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->imagesCount(), 0u);
    EXPECT_TRUE(reader->getImages().empty());
    ASSERT_NE(reader->getHeader()->get()->footer(), nullptr);
    // The footer is written even with no image to index. A non-zero offset tells this file from
    // the bare one below, whose empty index comes from the scan.
    EXPECT_NE(reader->getHeader()->get()->footer()->offset(), 0u);

    // Signature and header alone: an empty index.
    ASSERT_TRUE(writeContainer(path("bare.mab"), {}, false));
    const auto bare = dizeze::Format::readFile(path("bare.mab"));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->imagesCount(), 0u);
}

TEST_F(Container, WriteFailuresAreReported) {
    // The full device takes the open and fails once the buffered bytes are written.
    auto writer = dizeze::Format::writeFile("/dev/full");
    ASSERT_NE(writer, nullptr);
    std::vector<int> results;
    results.push_back(writer->createHeader());
    // createHeader writes nothing yet, so there is a header to fill even on a full device.
    fillHeader(*writer->getHeader());
    results.push_back(writer->finishHeader());
    // One frame is 640 * 480 * 2 = 614400 bytes, enough to push buffered bytes out to the device.
    // The loop ends as soon as a failure closes the writer, because getImage would then have no
    // image to give.
    for (int i = 0; i < 3 && writer->getState() == 4; ++i) {
        results.push_back(writer->createImage());
        fillImage(*writer->getImage(), makeFrame(640, 480, 1));
        results.push_back(writer->finishImage());
    }
    results.push_back(writer->finish());
    EXPECT_EQ(results.back(), -1);
    EXPECT_EQ(writer->getState(), 0);
    // Which call fails first depends on the buffering, so just the pattern is checked: from the
    // first -1 on, every result is -1.
    const auto failure = std::find(results.begin(), results.end(), -1);
    ASSERT_NE(failure, results.end());
    EXPECT_TRUE(std::all_of(failure, results.end(), [](int result) { return result == -1; }));

    // A header its readers would refuse is not written.
    auto large = dizeze::Format::writeFile(path("large.mab"));
    ASSERT_EQ(large->createHeader(), 0);
    fillHeader(*large->getHeader(), std::string(1000, 'a'));
    // The refusal closes the writer and leaves the file empty, so nobody can go on to append
    // images to a container without a header.
    EXPECT_EQ(large->finishHeader(), -1);
    EXPECT_EQ(large->getState(), 0);
    EXPECT_EQ(large->createImage(), -1);
    EXPECT_TRUE(readBytes(path("large.mab")).empty());
}

} // namespace
