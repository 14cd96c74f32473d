// Container bytes through the memory reader and, over a memory file, through the file reader: both must
// give the same code, the same images and the same header fields. The image loader then reads it too.

#include "dizeze/format.h"
#include "dizeze/fuzz/fuzz_imagefiles.h"
#include "dizeze/fuzz/fuzzcheck.h"
#include "dizeze/reader.h"
#include "tffooter_generated.h"
#include "tfheader_generated.h"
#include "tfimage_generated.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The header fields that image loading reads, flattened into one text so two readers can be compared.
std::string headerFields(const dizeze::HeaderReader& header) {
    // Tables missing from the header add nothing to the text, while a present table adds its
    // fields in a fixed order, so two equal headers give equal strings.
    std::string fields;
    // A missing vector and an empty one both give ";", so the comparison does not tell them apart;
    // {1, 2} gives "1,2,;".
    const auto numbers = [&fields](const flatbuffers::Vector<std::uint32_t>* values) {
        if (values != nullptr) {
            for (const auto value : *values) {
                fields += std::to_string(value) + ",";
            }
        }
        fields += ";";
    };
    // A missing string is written as "-", which keeps it apart from an empty one.
    const auto text = [&fields](const flatbuffers::String* value) {
        fields += (value != nullptr ? value->str() : std::string("-")) + ";";
    };
    const auto* root = header.get();
    if (const auto* general = root->general()) {
        numbers(general->version());
        fields += std::to_string(general->timestamp()) + ";";
    }
    if (const auto* sensor = root->sensor()) {
        text(sensor->name());
        numbers(sensor->serial_number());
    }
    if (const auto* core = root->core()) {
        text(core->name());
        fields += std::to_string(core->width()) + "x" + std::to_string(core->height()) + ";";
        numbers(core->firmware_version());
        text(core->serial_number());
        text(core->article_number());
    }
    if (const auto* software = root->software()) {
        text(software->name());
        numbers(software->version());
        fields += std::to_string(software->time()) + ";";
    }
    return fields;
}

// Every image with its samples and the fields a loader reads.
std::vector<std::string> imageList(dizeze::Reader& reader) {
    std::vector<std::string> list;
    for (std::uint32_t i = 0; i < reader.imagesCount(); ++i) {
        const auto image = reader.getImage(i);
        if (!image) {
            // The placeholder holds the position, so both readers must refuse the same indices and
            // not just the same number of images.
            list.emplace_back("-");
            continue;
        }
        std::vector<std::uint16_t> samples;
        image->get(samples);
        // The samples go in as raw bytes, two per sample; the explicit length keeps zero bytes
        // from ending the string.
        std::string entry(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
        if (const auto* geometry = image->get()->geometry()) {
            entry += std::to_string(geometry->width()) + "x" + std::to_string(geometry->height());
        }
        if (const auto* sensor = image->get()->sensor()) {
            entry += std::to_string(sensor->frame_rate()) + std::to_string(sensor->gfid());
        }
        list.push_back(entry);
    }
    // The bulk list may be shorter than the count, since single images can be refused, but not
    // longer.
    ZAST_FUZZ_REQUIRE(reader.getImages().size() <= reader.imagesCount());
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dizeze::MemoryReader memory;
    const int memoryCode = memory.create(data, size);
    // The bare format check and the reader must agree on acceptance: a non-null result exactly
    // when create gives 0.
    ZAST_FUZZ_REQUIRE((dizeze::Format::readMemory(data, size) != nullptr) == (memoryCode == 0));

    const int fd = memfd_create("container", 0);
    ZAST_FUZZ_REQUIRE(fd >= 0);
    std::size_t written = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. An empty
    // input skips it and leaves an empty file.
    while (written < size) {
        const auto count = write(fd, data + written, size - written);
        ZAST_FUZZ_REQUIRE(count > 0);
        written += static_cast<std::size_t>(count);
    }
    dizeze::FileReader file;
    // Opening through /proc gives a descriptor with its own position at the start, so the offset
    // left behind by the writes does not matter.
    const int fileCode = file.open("/proc/self/fd/" + std::to_string(fd));
    ZAST_FUZZ_REQUIRE(fileCode == memoryCode);
    // Headers and images are compared only after success, as getHeader is dereferenced without a
    // null check.
    if (fileCode == 0) {
        ZAST_FUZZ_REQUIRE(headerFields(*file.getHeader()) == headerFields(*memory.getHeader()));
        ZAST_FUZZ_REQUIRE(imageList(file) == imageList(memory));
    }
    file.close();

    dizeze::CoreImage image;
    // This runs for refused containers too. The image is passed by reference, so checkLoaded sees
    // what the loader left in it.
    fuzzsupport::checkLoaded(dizeze::CoreImageManager::loadFirstThermalImage("/proc/self/fd/" + std::to_string(fd), image),
                             image);
    // The path above resolves only while fd is open, so it is closed last; without the close, each
    // input run in this process would use up a descriptor.
    close(fd);
    return 0;
}
