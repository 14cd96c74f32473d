/*
 * Checks the reader of second-family packages, from the file name through size, archive structure
 * and manifest to the finished object. Each test writes a good archive or a deliberately damaged
 * one into the fixture's folder, calls readFromFile and compares the exact error or the values
 * read. Damage that libzip would not write itself is patched into the finished file by the forge
 * helpers. The last test builds a package in memory and needs no folder.
 */
#include "firmware/firmwareuzast.h"
#include "uzastfixture.h"
#include "zipfixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

using core::FirmwareUzast;
using fwtest::Bytes;
using fwtest::ZipEntry;
using fwtest::cborText;
using fwtest::concat;

namespace ZAST_UNITY_ID {

// A failure is reported at a line in this helper, so callers that loop over cases add a
// SCOPED_TRACE to tell which case it was.
void expectError(const core::Result& result, const std::string& general, const std::string& detail) {
    EXPECT_FALSE(result.isOk());
    EXPECT_EQ(result.getGeneralErrorMessage(), general);
    EXPECT_EQ(result.getDetailErrorMessage(), detail);
    EXPECT_EQ(result.getSpecificInfo(), nullptr);
}

// The general message for faults inside an archive that could be opened. A version text that
// cannot be parsed brings its own general message instead.
const std::string INVALID = "Invalid firmware update.";

class FirmwareUzastTest : public ::testing::Test {
protected:
    // The default name is reused, and writeZip replaces an existing file. A test must therefore
    // finish with one package before it writes the next under the same name.
    std::string writePackage(const std::vector<ZipEntry>& entries, const std::string& name = "package.uzast") {
        const std::string path = m_dir.file(name);
        fwtest::writeZip(path, entries);
        return path;
    }

    fwtest::TempDir m_dir;
};

TEST_F(FirmwareUzastTest, FilesThatAreNoPackageAreRefusedByNameOrAtOpening) {
    const std::string good = writePackage(fwtest::uzastEntries(fwtest::manifest("PEX1280", "0.2.0")));
    // A copy of a good package, so the upper-case extension is the only thing that can be refused.
    const std::string upper = m_dir.file("package.UZAST");
    std::filesystem::copy_file(good, upper);
    expectError(FirmwareUzast::readFromFile(upper), "File is not .uzast!", "");
    // No file of this name exists, yet the error is about the name: the name is checked before
    // anything is opened.
    expectError(FirmwareUzast::readFromFile(good + ".zip"), "File is not .uzast!", "");
    expectError(FirmwareUzast::readFromFile("uzast"), "File is not .uzast!", "");

    // ".uzast" alone passes the name check.
    expectError(FirmwareUzast::readFromFile(".uzast"), "Failed to open firmware update.", "file: .uzast");
    const std::string missing = m_dir.file("missing.uzast");
    expectError(FirmwareUzast::readFromFile(missing), "Failed to open firmware update.", "file: " + missing);

    // An empty file can be opened, so it gets a reading error of its own rather than a libzip
    // number.
    fwtest::writeFileBytes(m_dir.file("empty.uzast"), {});
    expectError(FirmwareUzast::readFromFile(m_dir.file("empty.uzast")), "Failed to read firmware update.",
                "Firmware file is empty.");
    fwtest::writeFileBytes(m_dir.file("text.uzast"), fwtest::bytesOf("this is not a zip archive at all"));
    expectError(FirmwareUzast::readFromFile(m_dir.file("text.uzast")), "Failed to open firmware update.",
                "libzip error: 19");
}

TEST_F(FirmwareUzastTest, AFileAboveTheLimitIsRefusedBeforeItIsRead) {
    // Sparse: nothing of it is written, and nothing is read.
    const std::string path = m_dir.file("large.uzast");
    fwtest::writeFileBytes(path, fwtest::readFileBytes(writePackage(fwtest::uzastEntries(fwtest::manifest("PEX1280", "0.2.0")))));
    // One byte above the limit, the smallest size that must be refused: 268435456 + 1 = 268435457.
    // The file still begins with a good package, so size is the only reason left.
    std::filesystem::resize_file(path, FirmwareUzast::MAX_PACKAGE_SIZE + 1);
    expectError(FirmwareUzast::readFromFile(path), "Failed to read firmware update.",
                "file size: 268435457 max: 268435456");
}

// The manifest is a map of four pairs, with version ahead of device and two keys the reader does
// not need: build is the number 42 and notes an empty array. The order of the keys must not
// matter.
TEST_F(FirmwareUzastTest, AGoodPackageHoldsTheWholeFileAndItsManifest) {
    // Further members and entries are ignored, and a deflated manifest reads as well.
    const Bytes manifest = concat({{0xA4}, cborText("version"), cborText("0.2.0"), cborText("build"), {0x18, 0x2A},
                                   cborText("device"), cborText("PEX1280"), cborText("notes"), {0x80}});
    // The nested manifest.cbor is a decoy: if the reader matched the last part of the name instead
    // of the whole, it would report OTHER and 9.9.9. The real one comes last, so its position must
    // not matter either.
    const std::string path = writePackage({{"image.bin", Bytes(5000, 0x3C), true},
                                           {"fw/", {}, false, true},
                                           {"fw/manifest.cbor", fwtest::manifest("OTHER", "9.9.9")},
                                           {"manifest.cbor", manifest, true}});
    // Taken before the read, so it can be compared both with the bytes held in memory and with the
    // file afterwards, which must be unchanged.
    const Bytes file = fwtest::readFileBytes(path);

    const auto read = FirmwareUzast::readFromFile(path);
    ASSERT_TRUE(read.isOk()) << read.getGeneralErrorMessage() << " / " << read.getDetailErrorMessage();
    const FirmwareUzast& package = read.getValue();
    EXPECT_EQ(package.getDeviceName(), "PEX1280");
    EXPECT_EQ(package.getDisplayName(), "PEX1280");
    EXPECT_EQ(package.getFirmwareVersion(), core::Version(0, 2, 0));
    EXPECT_EQ(package.getData(), file);
    EXPECT_EQ(fwtest::readFileBytes(path), file);
}

// A pipe has no size to ask for in advance and cannot be rewound or opened a second time for the
// same bytes. The reader must take everything in one pass and parse the archive from memory.
TEST_F(FirmwareUzastTest, APackageFedOnceThroughAPipeIsRead) {
    const Bytes file = fwtest::readFileBytes(writePackage(fwtest::uzastEntries(fwtest::manifest("PEX1280", "1.0.3"))));
    const std::string fifo = m_dir.file("pipe.uzast");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe blocks until the other end is opened too, so writing needs its own thread. It
    // uses the locals by reference, which the join below keeps valid.
    std::thread writer([&] {
        std::ofstream out(fifo, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    });
    const auto read = FirmwareUzast::readFromFile(fifo);
    // Join before any ASSERT: a fatal assertion returns from the test, and destroying a thread
    // that is still joinable ends the whole process.
    writer.join();
    ASSERT_TRUE(read.isOk()) << read.getGeneralErrorMessage() << " / " << read.getDetailErrorMessage();
    EXPECT_EQ(read.getValue().getFirmwareVersion(), core::Version(1, 0, 3));
    EXPECT_EQ(read.getValue().getData(), file);
}

// The entry is looked up by its exact full name: one in a subfolder or with a capital letter
// counts as missing.
TEST_F(FirmwareUzastTest, TheManifestEntryMustBeThereAndReadable) {
    const Bytes manifest = fwtest::manifest("PEX1280", "0.2.0");
    expectError(FirmwareUzast::readFromFile(writePackage({{"image.bin", Bytes(8, 1)}})), INVALID,
                "manifest.cbor is missing.");
    expectError(FirmwareUzast::readFromFile(writePackage({{"fw/", {}, false, true}, {"fw/manifest.cbor", manifest}})),
                INVALID, "manifest.cbor is missing.");
    expectError(FirmwareUzast::readFromFile(writePackage({{"Manifest.cbor", manifest}})), INVALID,
                "manifest.cbor is missing.");

    // Each case breaks a good package in one place. The manifest has 30 bytes, so a declared size
    // of 2097152 is refused for the number alone, while a declared 3 is within the limit and only
    // fails on reading. The damaged byte no longer fits the stored checksum.
    const struct {
        const char* what;
        void (*forge)(const std::string&, const Bytes&);
        std::string detail;
    } cases[] = {
        {"declared size above the limit",
         [](const std::string& path, const Bytes&) { fwtest::forgeDeclaredSize(path, "manifest.cbor", 2097152); },
         "manifest.cbor size: 2097152 max: 1048576"},
        {"declared size short of the data",
         [](const std::string& path, const Bytes&) { fwtest::forgeDeclaredSize(path, "manifest.cbor", 3); },
         "Unable to read manifest.cbor."},
        {"damaged data", [](const std::string& path, const Bytes& bytes) { fwtest::flipByteOf(path, bytes); },
         "Unable to read manifest.cbor."},
        {"unknown compression method",
         [](const std::string& path, const Bytes&) { fwtest::forgeMethod(path, "manifest.cbor", 77); },
         "Unable to open manifest.cbor."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh package for each case, as the forging changes the file in place and faults would
        // otherwise add up.
        const std::string path = writePackage(fwtest::uzastEntries(manifest));
        c.forge(path, manifest);
        expectError(FirmwareUzast::readFromFile(path), INVALID, c.detail);
    }
}

// The camera reads the package itself and may take the other of two entries of one name.
TEST_F(FirmwareUzastTest, AnArchiveWithTwoEntriesOfOneNameIsRefused) {
    // The duplicate is written with a different last letter, such as manifest.cboR, and renamed
    // afterwards. The image case shows that the rule covers entries other than the manifest too.
    const Bytes manifest = fwtest::manifest("PEX1280", "0.2.0");
    const struct {
        const char* what;
        std::vector<ZipEntry> entries;
        std::string forged;
    } cases[] = {
        {"manifest", {{"manifest.cbor", manifest}, {"image.bin", Bytes(8, 1)}, {"manifest.cboR", fwtest::manifest("X", "9.9.9")}},
         "manifest.cbor"},
        {"image", {{"image.bin", Bytes(8, 1)}, {"manifest.cbor", manifest}, {"image.biN", Bytes(8, 2)}}, "image.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = writePackage(c.entries);
        // The entry to rename must be the last in the list. Its name is still unique at this
        // point, which the patching relies on.
        fwtest::forgeName(path, c.entries.back().name, c.forged);
        expectError(FirmwareUzast::readFromFile(path), INVALID, "duplicate entry " + c.forged);
    }
}

TEST_F(FirmwareUzastTest, TheManifestMustBeAMapWithDeviceAndVersionTexts) {
    // Seventy one-element arrays around an empty map, 71 bytes in all.
    Bytes deep(70, 0x81);
    deep.push_back(0xA0);
    // The cases go from structure to content. The map must fill the entry exactly, so one extra
    // byte is refused, and the truncated one announces six characters but has two. Device and
    // version must be text strings, not byte strings or numbers. Only then is the version parsed,
    // which explains the different general message of the last three.
    const struct {
        const char* what;
        Bytes manifest;
        std::string general;
        std::string detail;
    } cases[] = {
        {"empty entry", {}, INVALID, "manifest.cbor is not a valid CBOR map."},
        {"array", concat({{0x82}, cborText("PEX1280"), cborText("0.2.0")}), INVALID,
         "manifest.cbor is not a valid CBOR map."},
        {"map and one more byte", concat({fwtest::manifest("PEX1280", "0.2.0"), {0x00}}), INVALID,
         "manifest.cbor is not a valid CBOR map."},
        {"too deeply nested", deep, INVALID, "manifest.cbor is not a valid CBOR map."},
        {"truncated", {0xA2, 0x66, 'd', 'e'}, INVALID, "manifest.cbor is not a valid CBOR map."},
        {"no device", concat({{0xA1}, cborText("version"), cborText("0.2.0")}), INVALID,
         "Manifest device is missing or invalid."},
        {"device as a byte string", concat({{0xA2}, cborText("device"), {0x43, 'P', 'E', 'X'}, cborText("version"),
                                            cborText("0.2.0")}),
         INVALID, "Manifest device is missing or invalid."},
        {"no version", concat({{0xA1}, cborText("device"), cborText("PEX1280")}), INVALID,
         "Manifest version is missing or invalid."},
        {"version as the number 2",
         concat({{0xA2}, cborText("device"), cborText("PEX1280"), cborText("version"), {0x02}}), INVALID,
         "Manifest version is missing or invalid."},
        {"two version parts", fwtest::manifest("PEX1280", "1.2"), "Invalid version format!", "parts: 2 expected: 3"},
        {"negative part", fwtest::manifest("PEX1280", "-1.0.0"), "Invalid version format!",
         "One or more parts are out of range."},
        {"no number", fwtest::manifest("PEX1280", "a.0.0"), "Invalid version format!",
         "One or more parts are not valid integers."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectError(FirmwareUzast::readFromFile(writePackage(fwtest::uzastEntries(c.manifest))), c.general, c.detail);
    }
}

TEST(FirmwareUzastDevice, TheDeviceNameIsComparedByteForByte) {
    const FirmwareUzast package("pex1280", core::Version(0, 2, 0), {1, 2, 3});
    EXPECT_TRUE(package.validateForDevice("pex1280").isOk());
    // Differs in case, is one character short, is one character long, or is empty.
    for (const char* name : {"PEX1280", "pex128", "pex12800", ""}) {
        SCOPED_TRACE(name);
        expectError(package.validateForDevice(name), "Invalid device type!",
                    std::string("device type in manifest: pex1280 expected: ") + name);
    }
}

} // namespace
