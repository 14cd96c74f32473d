// Writes the seed files of the imaging library's fuzz corpora: make_fuzz_corpus <corpus folder>.
// The container seeds come from the project's own writer, then cut or patched as the tests do.

#include "dizeze/containertesting.h"
#include "dizeze/tempdir.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace dizezetesting;
using Bytes = std::vector<unsigned char>;

void palettes(const std::filesystem::path& folder) {
    std::string valid;
    for (int i = 0; i < 256; ++i) {
        valid += std::to_string(i) + ";" + std::to_string(255 - i) + ";" + std::to_string(i / 2) + "\n";
    }
    writeText((folder / "valid.plt").string(), valid);
    writeText((folder / "no-final-newline.plt").string(), valid.substr(0, valid.size() - 1));
    writeText((folder / "blanks-and-crlf.plt").string(), [&] {
        std::string text;
        for (int i = 0; i < 256; ++i) {
            text += "  +" + std::to_string(i) + " ;; -0 ; 0x10\r\n";
        }
        return text;
    }());
    writeText((folder / "bad-line.plt").string(), valid.substr(0, 200) + "1;2\n" + valid.substr(200));
    writeText((folder / "257-lines.plt").string(), valid + "1;2;3\n");
    writeText((folder / "overflow.plt").string(), "99999999999;1;2\n-1;0;0\n256;0;0\n");
    Bytes raw(768);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        raw[i] = static_cast<unsigned char>(i * 7);
    }
    writeBytes((folder / "raw-768.pal").string(), raw);
}

void containers(const std::filesystem::path& folder) {
    const TempDir scratch;
    const std::vector<Frame> frames = {makeFrame(8, 4, 1, 100), makeFrame(8, 4, 2, 50), makeFrame(4, 4, 3)};
    writeContainer(scratch.file("three.mab"), frames);
    const Bytes three = readBytes(scratch.file("three.mab"));
    writeBytes((folder / "three-images.mab").string(), three);

    writeContainer(scratch.file("empty.mab"), {});
    writeBytes((folder / "no-images.mab").string(), readBytes(scratch.file("empty.mab")));

    writeContainer(scratch.file("unfinished.mab"), frames, false);
    Bytes unfinished = readBytes(scratch.file("unfinished.mab"));
    writeBytes((folder / "unfinished.mab").string(), unfinished);
    unfinished.resize(unfinished.size() - 10);
    writeBytes((folder / "cut-in-third.mab").string(), unfinished);

    const FooterFields fields = footerFieldsOf(three);
    Bytes pastEnd = three;
    writeU32(pastEnd, fields.size, readU32(three, fields.size) + 1);
    writeBytes((folder / "footer-past-end.mab").string(), pastEnd);

    Bytes brokenFooter = three;
    std::uint64_t footerOffset = 0;
    std::memcpy(&footerOffset, three.data() + fields.offset, 8);
    writeU32(brokenFooter, footerOffset, readU32(three, footerOffset) + 1);
    writeBytes((folder / "broken-footer.mab").string(), brokenFooter);

    const Bytes chunk = imageChunk(frames[0]);
    const std::uint64_t start = assemble({}, {}, false).size();
    const auto size = static_cast<std::uint32_t>(chunk.size());
    writeBytes((folder / "bad-entries.mab").string(),
               assemble({chunk}, {{start, size}, {start, 0xFFFFFFF0u}, {~std::uint64_t{0} - 7, 16}, {start + 9, size}}));

    Bytes header(three.begin(), three.begin() + 7 + readU32(three, 3));
    writeBytes((folder / "header-only.mab").string(), header);
    Bytes prefix = three;
    writeU32(prefix, 3, 1020);
    writeBytes((folder / "header-prefix-1020.mab").string(), prefix);
    writeBytes((folder / "signature-only.mab").string(), Bytes{'Q', 'Z', 'N'});
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root(argv[1]);
    std::filesystem::create_directories(root / "palette");
    std::filesystem::create_directories(root / "container");
    palettes(root / "palette");
    containers(root / "container");
    return 0;
}
