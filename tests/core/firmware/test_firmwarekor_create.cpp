/*
 * Checks how a firmware package is built from parts, turned into its JSON configuration, saved as
 * a ZIP archive and read back, and how raw flash data and address ranges are taken from .jic and
 * .map files. The creation tests call a small wrapper that fixes version and device, then compare
 * the stored parts and configuration, or the exact refusal text. Save tests build one known
 * package in a fixture and look at the written archive through libzip, Python and the project's
 * own reader, so a mistake shared by writer and reader would still show. Tests that touch the disk
 * work in the temporary folder their fixture holds.
 */
#include "firmware/firmwarekor.h"
#include "firmware/ziparchivereader.h"
#include "packagefixture.h"
#include "zipfixture.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <functional>
#include <random>

using core::FirmwareKor;
using core::FirmwareType;
using core::Version;
namespace json = boost::json;

namespace ZAST_UNITY_ID {

// The general message shared by refusals in creating, saving and .jic extraction; the detail
// message tells the causes apart.
const std::string CREATE_ERROR = "Creating update data file failed.";

// Checks all four parts of a refusal. The detail is compared as a whole, so failures whose text
// ends in a variable system message are checked by prefix in the save test instead.
void expectCreateError(const core::Result& result, const std::string& detail) {
    EXPECT_FALSE(result.isOk());
    EXPECT_EQ(result.getGeneralErrorMessage(), CREATE_ERROR);
    EXPECT_EQ(result.getDetailErrorMessage(), detail);
    EXPECT_EQ(result.getSpecificInfo(), nullptr);
}

// Fills the hash field with a dummy text. createFirmware has to replace it with the hash of the
// data it stores, which the first test checks, so a value passed through unchanged would fail
// there.
FirmwareKor::UpdateData part(const std::string& name, std::uint32_t address, std::vector<std::uint8_t> data) {
    return {"ignored", name, address, std::move(data)};
}

// Takes bits from the lowest up and pushes each in from the right, so bit 0 ends at bit 31.
// 0x78563412 becomes 0x482C6A1E. It is kept to a plain loop to serve as an independent reference
// for the mirroring in createFirmware.
std::uint32_t reverseBits(std::uint32_t word) {
    std::uint32_t reversed = 0;
    for (int bit = 0; bit < 32; ++bit) {
        reversed = (reversed << 1) | ((word >> bit) & 1U);
    }
    return reversed;
}

// Fixes version 1.0.5 and device KOR640, so that a test varies only the parts and, where needed,
// the type.
core::ValueResult<FirmwareKor> create(const std::vector<FirmwareKor::UpdateData>& parts,
                                FirmwareType::Item type = FirmwareType::Item::USB) {
    return FirmwareKor::createFirmware(parts, Version(1, 0, 5), type, "KOR640");
}

TEST(FirmwareKorCreate, PartsArePaddedMirroredAndHashedOnACopy) {
    // The part with the higher address comes first and the other has six bytes, so this one input
    // needs sorting as well as padding.
    const std::vector<FirmwareKor::UpdateData> input{part("b.bin", 0x100, {0x12, 0x34, 0x56, 0x78}),
                                                     part("a.bin", 0x0, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06})};
    // createFirmware sorts, pads and mirrors, and all of that must happen on its own copy;
    // comparing with this snapshot shows any write to the caller's vector.
    const auto copy = input;
    const auto result = create(input);
    ASSERT_TRUE(result.isOk()) << result.getDetailErrorMessage();
    EXPECT_EQ(input, copy);

    const auto& parts = result.getValue().getUpdateData();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].filename, "a.bin");
    // Six bytes are filled with 0xFF to eight, then each group of four is mirrored as one
    // little-endian 32-bit word. 01 02 03 04 turns into 20 C0 40 80: the byte order flips and the
    // bits in each byte flip too, 04 giving 20. The padding thus lands in front of 60 A0, which
    // come from 06 and 05.
    EXPECT_EQ(parts[0].data, (std::vector<std::uint8_t>{0x20, 0xC0, 0x40, 0x80, 0xFF, 0xFF, 0x60, 0xA0}));
    EXPECT_EQ(parts[1].filename, "b.bin");
    EXPECT_EQ(parts[1].address, 0x100u);
    EXPECT_EQ(parts[1].data, (std::vector<std::uint8_t>{0x1E, 0x6A, 0x2C, 0x48}));
    for (const auto& stored : parts) {
        // The hash covers the padded and mirrored bytes, not the ones the caller gave.
        EXPECT_EQ(stored.hash, FirmwareKor::getHashForData(stored.data));
    }

    // A failure leaves the caller's parts as they were, too.
    auto failing = input;
    // One byte at 0x102 lies inside b.bin, which covers 0x100 to 0x103, so creation fails on the
    // overlap.
    failing.push_back(part("c.bin", 0x102, {1}));
    const auto before = failing;
    EXPECT_FALSE(create(failing).isOk());
    EXPECT_EQ(failing, before);
}

TEST(FirmwareKorCreate, MirroringMatchesAPlainBitReversalOfEveryWord) {
    // A fixed seed gives the same words on each run, so a failing word index can be reproduced.
    std::mt19937 random(7);
    std::vector<std::uint32_t> words(1001);
    std::vector<std::uint8_t> bytes;
    for (auto& word : words) {
        word = static_cast<std::uint32_t>(random());
        for (int k = 0; k < 4; ++k) {
            // The lowest byte goes first, which matches the little-endian word layout the
            // mirroring works on.
            bytes.push_back(static_cast<std::uint8_t>(word >> (8 * k)));
        }
    }
    const auto result = create({part("p.bin", 0, bytes)});
    ASSERT_TRUE(result.isOk());
    const auto& stored = result.getValue().getUpdateData()[0].data;
    // 1001 words make 4004 bytes, already a multiple of four, so no padding may be added. The odd
    // word count also covers a leftover word if the mirroring handles several at once.
    ASSERT_EQ(stored.size(), bytes.size());
    for (std::size_t w = 0; w < words.size(); ++w) {
        std::uint32_t got = 0;
        // Reads from the highest byte down to rebuild the little-endian word, undoing the split
        // made above.
        for (int k = 3; k >= 0; --k) {
            got = (got << 8) | stored[4 * w + static_cast<std::size_t>(k)];
        }
        // Stops at the first wrong word instead of reporting up to 1001 failures.
        ASSERT_EQ(got, reverseBits(words[w])) << "word " << w;
    }
}

// One arrangement of parts with its expected outcome. The detail is read only when the order is
// empty; a successful case leaves it blank.
struct LayoutCase {
    const char* label;
    std::vector<FirmwareKor::UpdateData> parts;
    std::vector<std::string> order; // empty: refused
    std::string detail;
};

TEST(FirmwareKorCreate, PartsAreSortedByAddressAndMustNotOverlap) {
    const std::vector<std::uint8_t> eight(8, 1);
    // Ends are exclusive and counted after padding: parts at 0 and 8 with eight bytes may touch,
    // while six bytes at 0 grow to eight and collide with a part at 7. Ends also need more than 32
    // bits: 0xFFFFFFF0 plus 32 would wrap to 0x10 and hide the collision with 0xFFFFFFF8. A part
    // ending exactly at 2^32 is still accepted. The message names the parts in address order,
    // whatever order they were given in.
    const std::vector<LayoutCase> cases{
        {"given high first", {part("B", 1048576, eight), part("A", 0, eight)}, {"A", "B"}, ""},
        {"touching", {part("A", 0, eight), part("B", 8, eight)}, {"A", "B"}, ""},
        {"overlapping", {part("A", 0, eight), part("B", 6, eight)}, {}, "updateData overlaps between A and B"},
        {"overlap after padding", {part("A", 0, {1, 2, 3, 4, 5, 6}), part("B", 7, eight)}, {},
         "updateData overlaps between A and B"},
        {"equal addresses", {part("A", 64, eight), part("B", 64, eight)}, {}, "updateData overlaps between A and B"},
        {"end past 32 bits", {part("B", 0xFFFFFFF8u, eight), part("A", 0xFFFFFFF0u, std::vector<std::uint8_t>(32, 1))},
         {}, "updateData overlaps between A and B"},
        {"first pair in address order",
         {part("D", 300, eight), part("C", 200, eight), part("B", 104, eight), part("A", 100, eight)}, {},
         "updateData overlaps between A and B"},
        {"top of the address space", {part("A", 0xFFFFFFF8u, eight), part("B", 0, eight)}, {"B", "A"}, ""},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.label);
        const auto result = create(c.parts);
        if (c.order.empty()) {
            expectCreateError(result, c.detail);
            continue;
        }
        ASSERT_TRUE(result.isOk()) << result.getDetailErrorMessage();
        // The configuration has to list the files in the same sorted order as the stored parts, so
        // both are compared index by index.
        const auto& files = result.getValue().getJsonConfig().at("update_files").as_array();
        ASSERT_EQ(files.size(), c.order.size());
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            EXPECT_EQ(result.getValue().getUpdateData()[i].filename, c.order[i]);
            EXPECT_EQ(files[i].at("filename").as_string(), c.order[i]);
        }
    }
}

TEST(FirmwareKorCreate, RefusedInputs) {
    const std::vector<std::uint8_t> four{1, 2, 3, 4};
    // Apart from the two lists with empty data, each list holds one fault, and addresses are kept
    // apart so that no overlap can answer first. With two empty parts the first listed is
    // reported, and an empty part listed before a badly named one wins although its address is
    // higher. The name config.json is taken by the archive's configuration entry. A name of 256
    // characters is one over the limit.
    const std::vector<std::pair<std::vector<FirmwareKor::UpdateData>, std::string>> cases{
        {{}, "update data list is empty"},
        {{part("a", 0, four), part("b", 8, {}), part("c", 16, {})}, "data in b! part is empty"},
        {{part("a", 0, four), part("c", 16, {}), part("b/x", 8, four)}, "data in c! part is empty"},
        {{part("", 0, four)}, "invalid part name: ''"},
        {{part("fw/main.bin", 0, four)}, "invalid part name: 'fw/main.bin'"},
        {{part(".", 0, four)}, "invalid part name: '.'"},
        {{part("..", 0, four)}, "invalid part name: '..'"},
        {{part("a", 0, four), part("config.json", 8, four)}, "invalid part name: 'config.json'"},
        {{part("a", 0, four), part("b", 8, four), part("a", 16, four)}, "duplicate part name: a"},
        {{part("a", 0, four), part(std::string(256, 'n'), 8, four)}, "part name size: 256 max: 255"},
    };
    for (const auto& [parts, detail] : cases) {
        SCOPED_TRACE(detail);
        expectCreateError(create(parts), detail);
    }
    // The type is checked before anything else.
    expectCreateError(create({}, static_cast<FirmwareType::Item>(5)), "unknown firmware type: 5");
}

TEST(FirmwareKorCreate, ConfigurationMembersInOrder) {
    // createJsonConfig is called directly here and accepts parts without data. It copies the given
    // hash texts rather than computing them, which is why made-up hashes can be looked for below.
    const std::vector<FirmwareKor::UpdateData> parts{{"h1", "one.bin", 0x1A000, {}}, {"h2", "two.bin", 0xF, {}}};
    const json::object config = FirmwareKor::createJsonConfig(FirmwareType::Item::USB, Version(1, 0, 5), parts, "KOR640");
    const std::vector<std::string> keys{"ukor_version",        "device",      "plugin",     "version",
                                        "main_restrictions", "loader_restrictions", "update_files"};
    std::vector<std::string> got;
    for (const auto& member : config) {
        got.emplace_back(member.key());
    }
    // Boost.JSON ignores member order when it compares objects, so the order is checked through a
    // separate list of keys.
    EXPECT_EQ(got, keys);
    EXPECT_TRUE(config.at("ukor_version").is_uint64());
    EXPECT_EQ(config.at("ukor_version").as_uint64(), 1u);
    EXPECT_EQ(config.at("device").as_string(), "KOR640");
    EXPECT_EQ(config.at("plugin").as_string(), "USB");
    EXPECT_EQ(config.at("version").as_string(), "1.0.5");
    EXPECT_TRUE(config.at("main_restrictions").as_array().empty());
    EXPECT_TRUE(config.at("loader_restrictions").as_array().empty());
    const auto& files = config.at("update_files").as_array();
    ASSERT_EQ(files.size(), 2u);
    std::vector<std::string> fileKeys;
    for (const auto& member : files[0].as_object()) {
        fileKeys.emplace_back(member.key());
    }
    EXPECT_EQ(fileKeys, (std::vector<std::string>{"hash", "address", "filename"}));
    // Addresses are written as text with eight upper-case hex digits: 0x1A000 gives 0x0001A000 and
    // 0xF gives 0x0000000F.
    EXPECT_EQ(files[0].at("address").as_string(), "0x0001A000");
    EXPECT_EQ(files[1].at("address").as_string(), "0x0000000F");
    EXPECT_EQ(files[1].at("hash").as_string(), "h2");

    // The plugin text is not always the enumerator's name, so a rename of either must not be
    // assumed to carry over to the other.
    EXPECT_EQ(FirmwareKor::createJsonConfig(FirmwareType::Item::CMOS_GIGE, Version(2, 14, 0), {}, "X").at("plugin"),
              "CMOS_PLEORA");
    EXPECT_EQ(FirmwareKor::createJsonConfig(FirmwareType::Item::CMOS_GIGE, Version(2, 14, 0), {}, "X").at("version"),
              "2.14.0");

    const std::string text = json::serialize(config);
    // None of the values used here contains a blank, so a blank in the text could only come from
    // formatting.
    EXPECT_EQ(text.find(' '), std::string::npos);
    // Parsing gives the version number back as a signed integer where the original is unsigned;
    // Boost.JSON compares the two by value, so the objects still match.
    EXPECT_EQ(json::parse(text).as_object(), config);
}

TEST(FirmwareKorCreate, RestrictionBuilders) {
    EXPECT_EQ(FirmwareKor::createCondition(Version(2, 0, 0), true), (json::object{{"inclusive", "2.0.0"}}));
    EXPECT_EQ(FirmwareKor::createCondition(Version(2, 0, 1), false), (json::object{{"exclusive", "2.0.1"}}));

    // Takes the package by value, because the result it comes from is a temporary that ends with
    // this statement.
    auto package = create({part("a", 0, {1, 2, 3, 4})}).getValue();
    const Version v1(1, 0, 0);
    const Version v2(2, 0, 0);
    package.addMainRestrictionTo(v2, false, "first");
    package.addMainRestrictionFrom(v1, true, "second");
    package.addMainRestrictionRange(v1, false, v2, true, "third");
    package.addLoaderRestrictionFrom(v2, false, "l1");
    package.addLoaderRestrictionTo(v1, true, "l2");
    package.addLoaderRestrictionRange(v1, true, v2, false, "l3");
    // Builds an expected entry. An open end is a JSON null and not a missing member: a "to"
    // restriction has a null "from", and the other way round.
    const auto restrictionOf = [](const json::value& from, const json::value& to, const char* error) {
        return json::object{{"from", from}, {"to", to}, {"error", error}};
    };
    const json::value ex2 = json::object{{"exclusive", "2.0.0"}};
    const json::value in1 = json::object{{"inclusive", "1.0.0"}};
    const json::value ex1 = json::object{{"exclusive", "1.0.0"}};
    const json::value in2 = json::object{{"inclusive", "2.0.0"}};
    // Entries must appear in the order of the add calls, and the main and loader lists must stay
    // separate.
    const json::array main{restrictionOf(nullptr, ex2, "first"), restrictionOf(in1, nullptr, "second"),
                           restrictionOf(ex1, in2, "third")};
    const json::array loader{restrictionOf(ex2, nullptr, "l1"), restrictionOf(nullptr, in1, "l2"),
                             restrictionOf(in1, ex2, "l3")};
    EXPECT_EQ(package.getJsonConfig().at("main_restrictions"), main);
    EXPECT_EQ(package.getJsonConfig().at("loader_restrictions"), loader);
    std::vector<std::string> keys;
    for (const auto& member : main[0].as_object()) {
        keys.emplace_back(member.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"from", "to", "error"}));

    // A configuration without the list gets one holding the new restriction.
    FirmwareKor bare({}, json::object{{"device", "KOR640"}});
    bare.addLoaderRestrictionTo(v1, false, "only");
    EXPECT_EQ(bare.getJsonConfig().at("loader_restrictions"),
              (json::array{restrictionOf(nullptr, json::object{{"exclusive", "1.0.0"}}, "only")}));
}

class FirmwareKorSaveTest : public ::testing::Test {
protected:
    // Hands over main.bin before boot.bin, but sorting puts boot.bin at index 0 and main.bin at
    // index 1. The five bytes of boot.bin are stored as eight.
    static FirmwareKor package() {
        auto result = FirmwareKor::createFirmware(
            {part("main.bin", 0x20000, std::vector<std::uint8_t>(1000, 0x5A)), part("boot.bin", 0x100, {1, 2, 3, 4, 5})},
            Version(3, 1, 2), FirmwareType::Item::ALL, "KOR640V2");
        return result.getValue();
    }

    // Returns the entry names in archive order. An archive that cannot be opened gives an empty
    // list, which then fails the caller's comparison.
    static std::vector<std::string> namesByLibzip(const std::string& path) {
        int error = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
        if (archive == nullptr) {
            return {};
        }
        std::vector<std::string> names;
        for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
            names.emplace_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW));
        }
        // Closes the archive without writing anything back, which suits a read-only look.
        zip_discard(archive);
        return names;
    }

    // Lists the names with Python's zipfile as a second opinion independent of libzip. Only
    // standard output is captured, so a Python error shows up as output that doesn't match.
    static std::string namesByPython(const std::string& path) {
        const std::string command = std::string(ZAST_PYTHON_EXECUTABLE)
            + " -c \"import sys, zipfile; print(','.join(zipfile.ZipFile(sys.argv[1]).namelist()))\" '" + path + "'";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return {};
        }
        std::string output;
        char buffer[256];
        // Output longer than the buffer arrives in pieces and is joined; the newline added by
        // print stays in the result, so callers must expect it.
        while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
            output += buffer;
        }
        ::pclose(pipe);
        return output;
    }

    // GoogleTest builds a new fixture object for each test, so no test sees files saved by
    // another.
    fwtest::TempDir m_dir;
};

TEST_F(FirmwareKorSaveTest, SavedPackageReadsBackWhole) {
    auto saved = package();
    saved.addMainRestrictionTo(Version(2, 0, 0), false, "main below 2.0.0");
    saved.addLoaderRestrictionRange(Version(1, 0, 0), true, Version(1, 5, 0), false, "loader 1.x");
    const std::string path = m_dir.file("saved.ukor");
    ASSERT_TRUE(saved.saveToFile(path).isOk());

    // The configuration comes first, followed by the parts in address order.
    EXPECT_EQ(namesByLibzip(path), (std::vector<std::string>{"config.json", "boot.bin", "main.bin"}));
    EXPECT_EQ(namesByPython(path), "config.json,boot.bin,main.bin\n");

    // The configuration is stored compactly, the parts byte for byte.
    int error = 0;
    const auto archive = core::ZipArchiveReader::openFile(path, error);
    ASSERT_TRUE(archive.has_value());
    const auto config = archive->readEntry(0, FirmwareKor::MAX_CONFIG_SIZE);
    EXPECT_EQ(std::string(config.data.begin(), config.data.end()), json::serialize(saved.getJsonConfig()));
    // Entry 2 is part 1, because entry 0 holds the configuration.
    EXPECT_EQ(archive->readEntry(2, FirmwareKor::MAX_UPDATE_DATA_SIZE).data, saved.getUpdateData()[1].data);

    const auto read = FirmwareKor::readFromFile(path);
    ASSERT_TRUE(read.isOk()) << read.getGeneralErrorMessage() << " / " << read.getDetailErrorMessage();
    // Saved parts are already padded and mirrored, so reading must return them as stored and not
    // mirror them a second time.
    EXPECT_EQ(read.getValue().getUpdateData(), saved.getUpdateData());
    EXPECT_EQ(read.getValue().getJsonConfig(), saved.getJsonConfig());
    EXPECT_EQ(read.getValue().getDeviceName(), "KOR640V2");
    EXPECT_EQ(read.getValue().getFirmwareVersion(), Version(3, 1, 2));
    EXPECT_EQ(read.getValue().getFirmwareType(), FirmwareType::Item::ALL);

    const auto& back = read.getValue();
    // A restriction describes the versions that are refused, and its text becomes the general
    // message. With an exclusive upper end of 2.0.0, version 1.99.99 is refused and 2.0.0 passes.
    // The loader range includes 1.0.0 but not 1.5.0, and 0.9.9 lies below it.
    EXPECT_EQ(back.validateForMainVersion(Version(1, 99, 99)).getGeneralErrorMessage(), "main below 2.0.0");
    EXPECT_TRUE(back.validateForMainVersion(Version(2, 0, 0)).isOk());
    EXPECT_EQ(back.validateForLoaderVersion(Version(1, 0, 0)).getGeneralErrorMessage(), "loader 1.x");
    EXPECT_TRUE(back.validateForLoaderVersion(Version(1, 5, 0)).isOk());
    EXPECT_TRUE(back.validateForLoaderVersion(Version(0, 9, 9)).isOk());
}

TEST_F(FirmwareKorSaveTest, FailedSavesWriteNothing) {
    const auto saved = package();
    const std::string missing = (m_dir.path() / "no-such-folder" / "p.ukor").string();
    const auto result = saved.saveToFile(missing);
    EXPECT_EQ(result.getGeneralErrorMessage(), CREATE_ERROR);
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // message is left open.
    EXPECT_EQ(result.getDetailErrorMessage().rfind("Failed to write zip file: ", 0), 0u) << result.getDetailErrorMessage();
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "no-such-folder"));
    EXPECT_TRUE(fwtest::listFolder(m_dir.path()).empty());

    // A folder where the archive should go is left as it was.
    const auto folder = m_dir.path() / "folder.ukor";
    std::filesystem::create_directory(folder);
    fwtest::writeFileBytes(folder / "inside.txt", fwtest::bytesOf("x"));
    const auto onFolder = saved.saveToFile(folder.string());
    EXPECT_EQ(onFolder.getGeneralErrorMessage(), CREATE_ERROR);
    EXPECT_EQ(onFolder.getDetailErrorMessage().rfind("Failed to create zip file: ", 0), 0u)
        << onFolder.getDetailErrorMessage();
    EXPECT_EQ(fwtest::listFolder(folder), (std::vector<std::string>{"inside.txt"}));
    // The folder has to go, since the last check of this test expects a single file in the
    // directory.
    std::filesystem::remove_all(folder);

    // Names that setUpdateData let in are refused before the archive is opened; the file there stays.
    const std::string existing = m_dir.file("existing.ukor");
    fwtest::writeFileBytes(existing, fwtest::bytesOf("old content"));
    // The two parts named a touch at address 4 without overlapping, so the name is the only thing
    // wrong.
    const std::vector<std::pair<std::vector<FirmwareKor::UpdateData>, std::string>> cases{
        {{part("a", 0, {1, 2, 3, 4}), part("a", 4, {1, 2, 3, 4})}, "duplicate part name: a"},
        {{part("config.json", 0, {1, 2, 3, 4})}, "invalid part name: 'config.json'"},
        {{part("fw/a", 0, {1, 2, 3, 4})}, "invalid part name: 'fw/a'"},
    };
    for (const auto& [parts, detail] : cases) {
        SCOPED_TRACE(detail);
        // Each case changes its own copy, so the parts of one case don't reach the next.
        auto broken = saved;
        broken.setUpdateData(parts);
        expectCreateError(broken.saveToFile(existing), detail);
        EXPECT_EQ(fwtest::readFileBytes(existing), fwtest::bytesOf("old content"));
        // Saving to a path that doesn't exist yet must not leave a file behind either; the listing
        // after the loop shows that.
        expectCreateError(broken.saveToFile(m_dir.file("new.ukor")), detail);
    }
    EXPECT_EQ(fwtest::listFolder(m_dir.path()), (std::vector<std::string>{"existing.ukor"}));
}

TEST_F(FirmwareKorSaveTest, SavingOverAnArchiveReplacesItWhole) {
    const std::string path = m_dir.file("p.ukor");
    // The old archive has one name the new package lacks and one it shares, so both leftover
    // entries and entries kept with old content are at stake.
    fwtest::writeZip(path, {{"old.txt", fwtest::bytesOf("old")}, {"main.bin", {9, 9, 9, 9}}});
    const auto saved = package();
    ASSERT_TRUE(saved.saveToFile(path).isOk());
    EXPECT_EQ(namesByLibzip(path), (std::vector<std::string>{"config.json", "boot.bin", "main.bin"}));
    EXPECT_TRUE(FirmwareKor::readFromFile(path).isOk());
    // No temporary file may remain beside the finished archive.
    EXPECT_EQ(fwtest::listFolder(m_dir.path()), (std::vector<std::string>{"p.ukor"}));
}

class FlashImageTest : public ::testing::Test {
protected:
    fwtest::TempDir m_dir;
};

TEST_F(FlashImageTest, JicRangesBehindTheHeader) {
    std::vector<std::uint8_t> bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Neighbouring bytes differ by 7 and the pattern repeats only after 256 bytes, so a slice
        // shifted by a few bytes can't compare equal.
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    const std::string path = m_dir.file("image.jic");
    fwtest::writeFileBytes(path, bytes);
    fwtest::writeFileBytes(m_dir.file("image.JIC"), bytes);

    // Addresses count from behind a 159-byte header, which leaves 1000 - 159 = 841 bytes. The end
    // is exclusive, so 0 to 841 is the largest range that fits.
    const auto whole = FirmwareKor::createRawUpdateDataFromJic(path, 0, 841);
    ASSERT_TRUE(whole.isOk());
    EXPECT_EQ(whole.getValue(), std::vector<std::uint8_t>(bytes.begin() + 159, bytes.end()));
    const auto slice = FirmwareKor::createRawUpdateDataFromJic(path, 10, 14);
    ASSERT_TRUE(slice.isOk());
    // Start 10 maps to file offset 169 and end 14 to 173, giving four bytes.
    EXPECT_EQ(slice.getValue(), std::vector<std::uint8_t>(bytes.begin() + 169, bytes.begin() + 173));
    // Equal start and end give a successful but empty result. It is only refused later, when a
    // part is created from it.
    const auto none = FirmwareKor::createRawUpdateDataFromJic(path, 20, 20);
    ASSERT_TRUE(none.isOk());
    EXPECT_TRUE(none.getValue().empty());
    expectCreateError(FirmwareKor::createFirmware({part("p", 0, none.getValue())}, Version(1, 0, 0),
                                                  FirmwareType::Item::USB, "KOR640"),
                      "data in p! part is empty");

    // The extension check is case-sensitive, so the same bytes under .JIC are refused. End 842 is
    // one byte too far. The largest addresses guard against wrapping: in 32 bits, 0xFFFFFFF0 + 159
    // is 143 and 0xFFFFFFFF + 159 is 158, a range that would seem to fit the file.
    const std::vector<std::tuple<std::string, unsigned int, unsigned int, std::string>> failures{
        {m_dir.file("image.JIC"), 0, 10, "Data is not .jic file format."},
        {m_dir.file("missing.jic"), 0, 10, "File " + m_dir.file("missing.jic") + " is not accessible for read."},
        {path, 11, 10, "Start address is bigger than end address."},
        {path, 0, 842, "Not enough data in input file!"},
        {path, 0xFFFFFFF0u, 0xFFFFFFFFu, "Not enough data in input file!"},
        {path, 0, 0xFFFFFFFFu, "Not enough data in input file!"},
    };
    for (const auto& [file, start, end, detail] : failures) {
        SCOPED_TRACE(detail);
        expectCreateError(FirmwareKor::createRawUpdateDataFromJic(file, start, end), detail);
    }
}

TEST_F(FlashImageTest, MapFileGivesItsOneRange) {
    const std::string head = "BLOCK\tSTART ADDRESS\tEND ADDRESS\n";
    const std::string line = "Page_0\t0x00000000\t0x001FFFFF\n";
    // A usable file has the exact head line and one data line with three fields and eight
    // upper-case hex digits per address. Tabs around the head line and empty lines before the data
    // are tolerated; a trailing blank or carriage returns are not. An empty line after the data
    // ends the reading, so text behind it is ignored, while a second data line directly below is
    // refused. The end is returned as written, 0x001FFFFF as 2097151, but an end below the start
    // is raised to the start.
    const std::vector<std::tuple<const char*, std::string, std::optional<core::connection::AddressRange>>> cases{
        {"plain", head + line, core::connection::AddressRange{0, 2097151}},
        {"leading tab on the head line", "\t" + head + line, core::connection::AddressRange{0, 2097151}},
        {"tabs around the head line", "\t\t" + head.substr(0, head.size() - 1) + "\t\n" + line,
         core::connection::AddressRange{0, 2097151}},
        {"empty lines first", head + "\n\n" + line, core::connection::AddressRange{0, 2097151}},
        {"text after an empty line", head + line + "\nanything\tat all\n", core::connection::AddressRange{0, 2097151}},
        {"no final newline", head + "Page_0\t0x00000010\t0x00000020", core::connection::AddressRange{16, 32}},
        {"end below start", head + "Page_0\t0x00001000\t0x00000010\n", core::connection::AddressRange{0x1000, 0x1000}},
        {"trailing blank on the head line", "BLOCK\tSTART ADDRESS\tEND ADDRESS \n" + line, std::nullopt},
        {"other head", "BLOCK\tSTART\tEND\n" + line, std::nullopt},
        {"lower-case digits", head + "Page_0\t0x00000000\t0x001fffff\n", std::nullopt},
        {"seven digits", head + "Page_0\t0x0000000\t0x001FFFFF\n", std::nullopt},
        {"two data lines", head + line + line, std::nullopt},
        {"no data line", head, std::nullopt},
        {"four fields", head + "Page_0\t0x00000000\t0x001FFFFF\tx\n", std::nullopt},
        {"carriage returns", "BLOCK\tSTART ADDRESS\tEND ADDRESS\r\nPage_0\t0x00000000\t0x001FFFFF\r\n", std::nullopt},
        {"empty file", "", std::nullopt},
    };
    for (const auto& [label, text, range] : cases) {
        SCOPED_TRACE(label);
        const std::string path = m_dir.file("image.map");
        fwtest::writeFileBytes(path, fwtest::bytesOf(text));
        EXPECT_EQ(FirmwareKor::getAddressRangeFromMapFile(path), range);
    }
    // A missing file gives the same empty result as one with unusable text, so a caller can't tell
    // the two apart.
    EXPECT_EQ(FirmwareKor::getAddressRangeFromMapFile(m_dir.file("missing.map")), std::nullopt);
}

} // namespace

