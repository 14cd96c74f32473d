// Writes the seed files of the package and CBOR fuzz corpora: make_package_fuzz_corpus <corpus folder>.
// The archives are written with libzip directly, as the package tests write theirs.

#include "connection/cborjson.h"
#include "packagefixture.h"
#include "uzastfixture.h"
#include "zipfixture.h"

#include <boost/json.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using fwtest::Bytes;
using fwtest::PartFile;
using fwtest::ZipEntry;

// Writes one plain package, one with the less common forms the reader has to accept, and one with
// two entries of the same name.
void ukor(const std::filesystem::path& folder) {
    const auto parts = fwtest::twoParts();
    fwtest::writeZip(folder / "valid.ukor", fwtest::packageEntries(fwtest::makeConfig(parts), parts));

    // A deflated part below a folder, and restrictions of all three shapes.
    std::vector<PartFile> nested{{"fw/main.bin", {1, 2, 3, 4, 5, 6, 7, 8}, "0x0001_a000"}};
    // The config is made from the part itself, so its hash fits the bytes. The underscore in the
    // part's address is an accepted way of writing the number.
    auto config = fwtest::makeConfig(nested, "ALL");
    // The first restriction has only an upper end and the second only a lower one; the loader
    // restriction below has both. A null end leaves that side open.
    config["main_restrictions"] = boost::json::array{
        boost::json::object{{"from", nullptr}, {"to", boost::json::object{{"exclusive", "2.0.0"}}}, {"error", "old"}},
        boost::json::object{{"from", boost::json::object{{"inclusive", "3.0.0"}}}, {"to", nullptr}, {"error", "new"}}};
    config["loader_restrictions"] = boost::json::array{boost::json::object{
        {"from", boost::json::object{{"inclusive", "1.0.0"}}}, {"to", boost::json::object{{"inclusive", "1.5.0"}}},
        {"error", "loader"}}};
    // The folder has an entry of its own ahead of the files, so the reader also meets an entry
    // that carries no data.
    fwtest::writeZip(folder / "folder-and-restrictions.ukor",
                     {{"fw/", {}, false, true},
                      {"config.json", fwtest::bytesOf(boost::json::serialize(config))},
                      {nested[0].name, nested[0].bytes, true}});

    // Two entries of one name.
    const std::filesystem::path twice = folder / "duplicate-entry.ukor";
    // Starts from the same valid entries as the first seed, so the repeated name is the only
    // difference.
    auto entries = fwtest::packageEntries(fwtest::makeConfig(parts), parts);
    // libzip does not add a second entry under a name already in the archive, so this one goes in
    // under another name. That name is as long as "main.bin", which lets it be overwritten without
    // moving any other byte.
    entries.push_back({"main.bim", {0, 0, 0, 0}});
    fwtest::writeZip(twice, entries);
    // Must come after the archive is written, as it changes the finished file.
    fwtest::forgeName(twice, "main.bim", "main.bin");
}

void uzast(const std::filesystem::path& folder) {
    fwtest::writeZip(folder / "valid.uzast", fwtest::uzastEntries(fwtest::manifest("PEX1280", "0.2.0")));
    // The first byte opens a map of three pairs, so it has to change along with the number of keys
    // that follow.
    const Bytes manifest = fwtest::concat({{0xA3}, fwtest::cborText("version"), fwtest::cborText("1.10.0"),
                                           fwtest::cborText("build"), {0x18, 0x2A}, fwtest::cborText("device"),
                                           fwtest::cborText("PEX1280")});
    fwtest::writeZip(folder / "deflated-manifest.uzast",
                     {{"image.bin", Bytes(600, 0x3C), true}, {"manifest.cbor", manifest, true}});
}

void cbor(const std::filesystem::path& folder) {
    // Seeds given as trees go through the project's encoder. Those that need an exact byte form
    // are spelled out as bytes further down, because a tree cannot say how it is to be encoded.
    const auto write = [&folder](const std::string& name, const boost::json::value& tree) {
        fwtest::writeFileBytes(folder / name, core::connection::encodeCborJson(tree).getValue());
    };
    write("deadpixels.cbor", boost::json::object{{"version", 1U},
                                                 {"pixels", boost::json::array{boost::json::array{3U, 4U},
                                                                               boost::json::array{1279U, 1023U}}}});
    Bytes colours(1024);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        // The cast keeps the low eight bits, so the values wrap: index 51 gives 255 and index 52
        // gives 260 - 256 = 4.
        colours[i] = static_cast<std::uint8_t>(i * 5);
    }
    // JSON has no type for raw bytes, so the helper wraps them in a form that the encoder can tell
    // from an ordinary value.
    write("palette.cbor", boost::json::object{{"name", "Iron"}, {"data", core::connection::makeCborByteString(colours)}});
    // Holds one value of several kinds. 1.5 has an exact binary form and 0.1 has not, and the text
    // contains a character of two UTF-8 bytes.
    write("kinds.cbor", boost::json::array{nullptr, true, -7, 1.5, 0.1, "text \xC3\xA9", boost::json::object{}});
    // Indefinite lengths, a half float, the widest numbers and a repeated key.
    fwtest::writeFileBytes(folder / "indefinite.cbor",
                           {0xBF, 0x61, 'a', 0x9F, 0x01, 0x20, 0xF9, 0x3C, 0x00, 0xFF, 0x61, 'b', 0x7F, 0x61, 'x',
                            0x61, 'y', 0xFF, 0x61, 'c', 0x5F, 0x41, 0x01, 0x42, 0x02, 0x03, 0xFF, 0x61, 'a', 0xF6,
                            0xFF});
    fwtest::writeFileBytes(folder / "wide-numbers.cbor",
                           {0x82, 0x1B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3B, 0x7F, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xFF});
    // Refused: a negative number below -2^63, text that is not UTF-8, a nested indefinite chunk, a tag.
    fwtest::writeFileBytes(folder / "wrapping-negative.cbor",
                           {0x81, 0x3B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    fwtest::writeFileBytes(folder / "not-utf8.cbor", {0xA1, 0x62, 0xC3, 0x28, 0x01});
    fwtest::writeFileBytes(folder / "nested-chunk.cbor", {0x7F, 0x7F, 0x61, 'a', 0xFF, 0xFF});
    fwtest::writeFileBytes(folder / "tag.cbor", {0xC1, 0x1A, 0x00, 0x01, 0x00, 0x00});
}

} // namespace

int main(int argc, char** argv) {
    // Wrong usage ends with 2 before any folder or file is made.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root(argv[1]);
    // The folders must exist before the seeds are written into them. Existing folders are no
    // error, so the program can run again over the same corpus.
    for (const char* name : {"ukor", "uzast", "cbor"}) {
        std::filesystem::create_directories(root / name);
    }
    ukor(root / "ukor");
    uzast(root / "uzast");
    cbor(root / "cbor");
    return 0;
}
