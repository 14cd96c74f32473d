/*
 * Builds dizeze containers for tests in two ways: writeContainer() goes through the library's file
 * writer, while assemble() joins finished chunks in memory, where a test can give footer entries
 * that do not fit them. Both use fillHeader(), and fillImage() gives images the same fixed
 * metadata on either path. The remaining helpers read or overwrite numbers in the assembled bytes,
 * and footerFieldsOf() finds where the header stores the footer's position.
 */
#pragma once

#include "dizeze/format.h"
#include "dizeze/reader.h"
#include "dizeze/writer.h"
#include "tffooter_generated.h"
#include "tfheader_generated.h"
#include "tfimage_generated.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace dizezetesting {

// The samples are expected to number width times height, which makeFrame() ensures; a frame filled
// by hand must keep to it.
struct Frame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint16_t> samples;
    std::optional<std::uint64_t> timestamp;
};

inline Frame makeFrame(std::uint32_t width, std::uint32_t height, std::uint16_t seed,
                       std::optional<std::uint64_t> timestamp = std::nullopt) {
    // Widening the width first keeps the product from overflowing 32 bits.
    Frame frame{width, height, std::vector<std::uint16_t>(std::size_t{width} * height), timestamp};
    for (std::size_t i = 0; i < frame.samples.size(); ++i) {
        // The cast wraps at 65536: seed 65530 gives 25 for the second sample, since 65530 + 31 =
        // 65561.
        frame.samples[i] = static_cast<std::uint16_t>(seed + i * 31);
    }
    return frame;
}

inline void fillHeader(dizeze::HeaderWriter& header, const std::string& articleNumber = "ART-1") {
    header.setGeneral({1, 2, 3}, 1700000000123, tfheader::Origin::Device, tfheader::Type::Single);
    header.setSensor("sensor", {7, 8, 9});
    header.setCore("KOR-640", 640, 480, {4, 5, 6}, "SN-1", articleNumber);
    header.setSoftware("Orvalen", {4, 5, 6}, 1700000000456);
    header.setImage(0, 1);
}

inline void fillImage(dizeze::ImageWriter& image, const Frame& frame) {
    // The size is in bytes, two for each 16-bit sample, and agrees with the 2 passed to
    // setGeometry().
    image.setData(reinterpret_cast<const unsigned char*>(frame.samples.data()), frame.samples.size() * 2);
    image.setGeometry(frame.width, frame.height, 2, tfimage::DataType::Raw16, dizeze::Writer::getCurrentEndianness());
    image.setSensor(30.0, true, false, 1.5, 10, 11, 12, true, 13, 14, 15, 20.5, 21.5, 22.5);
    // Without a timestamp the information is not set at all, so a reader test can cover its
    // absence.
    if (frame.timestamp) {
        image.setInformation(*frame.timestamp);
    }
}

// Writes a container of the frames; without finishing, the writer is dropped after the last frame.
inline bool writeContainer(const std::string& path, const std::vector<Frame>& frames, bool finish = true) {
    auto writer = dizeze::Format::writeFile(path);
    if (!writer || writer->createHeader() != 0) {
        return false;
    }
    // The header is filled between createHeader() and finishHeader(), and it is finished before
    // the first image is created. Each image below follows the same create, fill, finish order.
    fillHeader(*writer->getHeader());
    if (writer->finishHeader() != 0) {
        return false;
    }
    for (const auto& frame : frames) {
        if (writer->createImage() != 0) {
            return false;
        }
        fillImage(*writer->getImage(), frame);
        if (writer->finishImage() != 0) {
            return false;
        }
    }
    // With finish false this reports success without calling finish(), which leaves a file whose
    // writing was broken off.
    return !finish || writer->finish() == 0;
}

// Copies the chunk's buffer so that the bytes outlive the writer, as imageChunk() needs for its
// local one. The chunk has to be finished first.
inline std::vector<unsigned char> bytesOf(const dizeze::detail::ChunkWriter& chunk) {
    return std::vector<unsigned char>(chunk.getBuffer(), chunk.getBuffer() + chunk.getSize());
}

inline std::vector<unsigned char> imageChunk(const Frame& frame) {
    dizeze::ImageWriter image;
    fillImage(image, frame);
    image.finish();
    return bytesOf(image);
}

// Written to the footer as given, without comparison with the real chunks, so a test can name a
// wrong offset or size.
struct Entry {
    std::uint64_t offset;
    std::uint32_t size;
};

// A container put together by hand: signature, header naming the footer, the chunks, then a footer of the
// given entries (or no footer when entries is empty and withFooter is false).
inline std::vector<unsigned char> assemble(const std::vector<std::vector<unsigned char>>& chunks,
                                           const std::vector<Entry>& entries, bool withFooter = true) {
    dizeze::HeaderWriter header;
    fillHeader(header);
    header.finish();
    std::vector<unsigned char> bytes(dizeze::Reader::FILE_SIGNATURE,
                                     dizeze::Reader::FILE_SIGNATURE + dizeze::Reader::FILE_SIGNATURE_SIZE);
    bytes.insert(bytes.end(), header.getBuffer(), header.getBuffer() + header.getSize());
    for (const auto& chunk : chunks) {
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    }
    // This flag alone decides: true with no entries still appends a footer, one without any image.
    if (withFooter) {
        dizeze::FooterWriter footer;
        for (const auto& entry : entries) {
            footer.addMap(entry.offset, entry.size, 0, tffooter::Type::Image);
        }
        footer.finish();
        // Must run before the footer is appended, because the current size is the footer's offset.
        // With a 3-byte signature, a header of 200 and chunks of 1000 bytes, that is 1203.
        header.updateFinishedFooter(bytes.size(), footer.getSize());
        bytes.insert(bytes.end(), footer.getBuffer(), footer.getBuffer() + footer.getSize());
        // Replaces the earlier copy of the header, which did not know the footer yet. The 3 is the
        // length of the signature, and the header must have kept its size or it would overwrite
        // the first chunk.
        std::memcpy(bytes.data() + 3, header.getBuffer(), header.getSize());
    }
    return bytes;
}

// Uses the byte order of the machine and checks no bounds: the caller must leave four bytes from
// the offset on.
inline std::uint32_t readU32(const std::vector<unsigned char>& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

inline void writeU32(std::vector<unsigned char>& bytes, std::size_t offset, std::uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, 4);
}

// Overwrites eight bytes in place, so the offset must leave that many before the end.
inline void writeU64(std::vector<unsigned char>& bytes, std::size_t offset, std::uint64_t value) {
    std::memcpy(bytes.data() + offset, &value, 8);
}

} // namespace dizezetesting

namespace dizezetesting {

// File positions of the header's footer offset and size.
struct FooterFields {
    std::size_t offset;
    std::size_t size;
};

inline FooterFields footerFieldsOf(const std::vector<unsigned char>& file) {
    dizeze::HeaderReader header;
    // Skips the 3-byte signature, and the header itself tells its size.
    header.create(file.data() + 3, dizeze::HeaderReader::checkSize(file.data() + 3));
    // Generated table types inherit flatbuffers::Table privately, so the cast is needed to call
    // GetAddressOf().
    const auto* table = reinterpret_cast<const flatbuffers::Table*>(header.get()->footer());
    const auto position = [&](flatbuffers::voffset_t field) {
        // Turns an address in the reader's buffer into a file position: a field 40 bytes into the
        // header is at 43 in the file. GetAddressOf() gives null for a field that is not stored,
        // so the header needs both footer fields present.
        return static_cast<std::size_t>(3 + (table->GetAddressOf(field) - header.getBuffer()));
    };
    return {position(tfheader::Footer::VT_OFFSET), position(tfheader::Footer::VT_SIZE)};
}

} // namespace dizezetesting
