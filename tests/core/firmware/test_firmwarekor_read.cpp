/*
 * Builds small update packages on disk, reads them back through FirmwareKor and checks the loaded
 * values or the exact error texts. A test takes a valid configuration and part list, changes one
 * thing, turns both into zip entries and stores them. Damage that must be in the archive itself is
 * forged into the finished file afterwards, so the order is write, forge, read. Reading goes
 * through readFromFile for the whole package, through getUpdateDataFromJsonValue for one part, or
 * straight through ZipArchiveReader. The fixture's temporary folder is the state that a test's
 * helper calls share.
 */
#include "firmware/firmwarekor.h"
#include "firmware/ziparchivereader.h"
#include "packagefixture.h"
#include "zipfixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

using core::FirmwareKor;
using fwtest::PartFile;
using fwtest::ZipEntry;

namespace ZAST_UNITY_ID {

// Compares the whole failed result: the ok flag, both message texts and the absence of specific
// info. The texts must match exactly, so rewording a message in the reader breaks the tests that
// pass it here.
void expectError(const core::Result& result, const std::string& general, const std::string& detail) {
    EXPECT_FALSE(result.isOk());
    EXPECT_EQ(result.getGeneralErrorMessage(), general);
    EXPECT_EQ(result.getDetailErrorMessage(), detail);
    EXPECT_EQ(result.getSpecificInfo(), nullptr);
}

// Throws instead of using a gtest ASSERT macro, because those expand to a plain return and can't
// stand in a function that returns a value. gtest reports the exception as a failure of the
// calling test. The reader is moved out of the optional, so the caller owns it.
core::ZipArchiveReader openArchive(const std::string& path) {
    int error = 0;
    auto archive = core::ZipArchiveReader::openFile(path, error);
    if (!archive) {
        throw std::runtime_error("cannot open test archive");
    }
    return std::move(*archive);
}

class FirmwareKorReadTest : public ::testing::Test {
protected:
    // Stores the entries in the order given and returns the path. A test that needs several
    // packages side by side must pass different names, since the default points each call at
    // package.ukor.
    std::string writePackage(const std::vector<ZipEntry>& entries, const std::string& name = "package.ukor") {
        const std::string path = m_dir.file(name);
        fwtest::writeZip(path, entries);
        return path;
    }

    // gtest builds a new fixture object for each test, so one test's packages are not seen by the
    // next.
    fwtest::TempDir m_dir;
};

TEST_F(FirmwareKorReadTest, OnlyTheExactExtensionIsRead) {
    // The content is a valid package, which leaves the file name as the reason for the refusals in
    // the loop.
    const auto entries = fwtest::packageEntries(fwtest::makeConfig(fwtest::twoParts()), fwtest::twoParts());
    for (const std::string name : {"package.UKOR", "package.ukor ", "package.zip"}) {
        SCOPED_TRACE(name);
        const std::string path = writePackage(entries, name);
        expectError(FirmwareKor::readFromFile(path), "File is not .ukor!", "");
    }
    // ".ukor" alone passes the name check and then cannot be opened.
    expectError(FirmwareKor::readFromFile(".ukor"), "Failed to open UKOR file.", "libzip error: 9");
}

// Codes 9 and 19 are libzip's ZIP_ER_NOENT and ZIP_ER_NOZIP: there is no such file, and the file
// is not a zip archive.
TEST_F(FirmwareKorReadTest, ArchivesLibzipCannotOpen) {
    expectError(FirmwareKor::readFromFile(m_dir.file("missing.ukor")), "Failed to open UKOR file.", "libzip error: 9");

    fwtest::writeFileBytes(m_dir.file("text.ukor"), fwtest::bytesOf("this is not a zip archive at all"));
    expectError(FirmwareKor::readFromFile(m_dir.file("text.ukor")), "Failed to open UKOR file.", "libzip error: 19");

    const std::string path =
        writePackage(fwtest::packageEntries(fwtest::makeConfig(fwtest::twoParts()), fwtest::twoParts()));
    auto bytes = fwtest::readFileBytes(path);
    // A zip without an archive comment ends in a 22-byte end record. Cutting 30 bytes removes that
    // record and the last 8 bytes of the central directory before it, so the archive can't be
    // opened even though its entries are still there.
    bytes.resize(bytes.size() - 30);
    fwtest::writeFileBytes(path, bytes);
    const auto result = FirmwareKor::readFromFile(path);
    // The libzip code for a truncated file is left open here, so expectError with its exact detail
    // text doesn't fit. rfind with position 0 can match only at the start, which makes it a prefix
    // test.
    EXPECT_EQ(result.getGeneralErrorMessage(), "Failed to open UKOR file.");
    EXPECT_EQ(result.getDetailErrorMessage().rfind("libzip error: ", 0), 0u) << result.getDetailErrorMessage();
}

TEST_F(FirmwareKorReadTest, ValidPackageKeepsPartsInListOrderAndTheWholeDocument) {
    auto parts = fwtest::twoParts();
    // CMOS_PLEORA is the text in the document. The getters checked at the end must map it to the
    // item CMOS_GIGE and the display name CMOS/GigE.
    auto config = fwtest::makeConfig(parts, "CMOS_PLEORA");
    // The hash text is kept as written, upper case included.
    std::string upper = FirmwareKor::getHashForData(parts[1].bytes);
    for (char& c : upper) {
        // toupper is undefined for negative values other than EOF, and char may be signed, hence
        // the step through unsigned char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Element 1 is boot.bin. The change must come before the document is serialized into
    // config.json below; the read then has to accept the upper-case hash as matching the data.
    config["update_files"].as_array()[1].as_object()["hash"] = upper;
    // Entries in another order than the list, one deflated, and a readme no part names.
    std::vector<ZipEntry> entries{{"readme.txt", fwtest::bytesOf("hello")},
                                  {parts[1].name, parts[1].bytes, true},
                                  {"config.json", fwtest::bytesOf(boost::json::serialize(config))},
                                  {parts[0].name, parts[0].bytes}};
    const auto result = FirmwareKor::readFromFile(writePackage(entries));
    ASSERT_TRUE(result.isOk()) << result.getGeneralErrorMessage() << " / " << result.getDetailErrorMessage();
    const FirmwareKor& package = result.getValue();

    // main.bin is expected first because it leads update_files, although boot.bin is stored ahead
    // of it in the archive.
    const std::vector<FirmwareKor::UpdateData> expected{
        {FirmwareKor::getHashForData(parts[0].bytes), "main.bin", 0x20000, parts[0].bytes},
        {upper, "boot.bin", 0x100, parts[1].bytes}};
    EXPECT_EQ(package.getUpdateData(), expected);
    // Equality over the whole document also proves that the upper-case hash was not rewritten
    // while it was checked.
    EXPECT_EQ(package.getJsonConfig(), config);
    EXPECT_EQ(package.getDeviceName(), "KOR640");
    EXPECT_EQ(package.getFirmwareVersion(), core::Version(3, 1, 2));
    EXPECT_EQ(package.getFirmwareType(), core::FirmwareType::Item::CMOS_GIGE);
    EXPECT_EQ(package.getDisplayName(), "CMOS/GigE");
}

TEST_F(FirmwareKorReadTest, GettersReadTheConfigurationOnEveryCall) {
    const auto config = fwtest::makeConfig(fwtest::twoParts(), "ANALOG");
    // The part list is empty, so what the getters return can come from the configuration alone.
    FirmwareKor package({}, config);
    EXPECT_EQ(package.getDisplayName(), "Analog");
    // The copy must hold its own configuration: after package is assigned the HDMI one, copy still
    // reports Analog.
    FirmwareKor copy = package;
    EXPECT_EQ(copy.getFirmwareType(), core::FirmwareType::Item::ANALOG);
    package = FirmwareKor({}, fwtest::makeConfig(fwtest::twoParts(), "HDMI"));
    EXPECT_EQ(package.getDisplayName(), "HDMI");
    EXPECT_EQ(copy.getDisplayName(), "Analog");
}

// The same entries are written under three names and one entry is altered in each file, so an
// alteration can't carry over into the next check.
TEST_F(FirmwareKorReadTest, EntriesLibzipCannotOpenMatterOnlyWhenNeeded) {
    const auto parts = fwtest::twoParts();
    auto entries = fwtest::packageEntries(fwtest::makeConfig(parts), parts);
    // This entry is in the archive but not in the configuration's part list, which was built from
    // parts alone.
    entries.push_back({"odd.bin", fwtest::bytesOf("unsupported method")});

    const std::string extra = writePackage(entries, "extra.ukor");
    // With its method changed to 97 the entry can't be opened, yet the package must still load
    // because no part refers to it.
    fwtest::forgeMethod(extra, "odd.bin", 97);
    EXPECT_TRUE(FirmwareKor::readFromFile(extra).isOk());

    const std::string part = writePackage(entries, "part.ukor");
    fwtest::forgeMethod(part, "boot.bin", 97);
    // For a listed part, the general text of the part's own error moves into the detail, under the
    // package's general text. The same failure on config.json below is passed on directly, with an
    // empty detail.
    expectError(FirmwareKor::readFromFile(part), "Read firmware error!", "Failed to open file in zip archive.");

    const std::string config = writePackage(entries, "config.ukor");
    fwtest::forgeMethod(config, "config.json", 97);
    expectError(FirmwareKor::readFromFile(config), "Failed to open file in zip archive.", "");
}

struct NameCase {
    // The test body compares this text too: "different case" selects another stored name, so
    // renaming that label changes what is tested.
    const char* label;
    std::string partName;
    std::vector<std::string> folders; // folder entries, written in this order
    // Whether the folder entries precede the part in the archive. Without folders the value makes
    // no difference.
    bool foldersFirst;
    // False means the part must be refused, even where an entry of exactly that name exists.
    bool found;
};

// A part inside folders is found only if each folder has its own entry, outer before inner, and
// all of them precede the part. For a/b/main.bin that means a/, then a/b/, then the file; the
// cases swap or drop one of these. Absolute names and names with a .. component are refused
// whatever the archive holds.
TEST_F(FirmwareKorReadTest, PartNamesFollowTheFolderRuleAndNeverLeaveTheArchive) {
    const std::vector<NameCase> cases{
        {"plain", "main.bin", {}, true, true},
        {"folder ahead", "fw/main.bin", {"fw/"}, true, true},
        {"no folder entry", "fw/main.bin", {}, true, false},
        {"folder behind", "fw/main.bin", {"fw/"}, false, false},
        {"nested, outer first", "a/b/main.bin", {"a/", "a/b/"}, true, true},
        {"nested, inner first", "a/b/main.bin", {"a/b/", "a/"}, true, false},
        {"nested, outer missing", "a/b/main.bin", {"a/b/"}, true, false},
        {"absolute", "/main.bin", {}, true, false},
        {"parent component", "../main.bin", {}, true, false},
        {"inner parent component", "fw/../main.bin", {"fw/"}, true, false},
        {"different case", "MAIN.bin", {}, true, false},
    };
    const std::vector<std::uint8_t> bytes{1, 2, 3, 4};
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<ZipEntry> entries;
        std::vector<ZipEntry> folders;
        for (const std::string& folder : c.folders) {
            folders.push_back({folder, {}, false, true});
        }
        // Other cases store the part under the very name that is asked for, so a refusal can't be
        // put down to a missing entry. Here main.bin is stored and MAIN.bin is asked for, which
        // shows that case counts.
        const std::string stored = std::string(c.label) == "different case" ? "main.bin" : c.partName;
        if (c.foldersFirst) {
            entries = folders;
        }
        entries.push_back({stored, bytes});
        if (!c.foldersFirst) {
            entries.insert(entries.end(), folders.begin(), folders.end());
        }
        const std::string path = writePackage(entries);
        const auto archive = openArchive(path);
        // Calling the part reader directly keeps its own detail text, which readFromFile would
        // replace with the part's general text.
        const auto part = FirmwareKor::getUpdateDataFromJsonValue(
            boost::json::value(fwtest::partObject({c.partName, bytes, "0x0"})), archive);
        if (c.found) {
            ASSERT_TRUE(part.isOk()) << part.getDetailErrorMessage();
            EXPECT_EQ(part.getValue().data, bytes);
        } else {
            expectError(part, "Read firmware error!", "unable to read extracted update data");
        }
    }
}

// Points TMPDIR at another folder for the lifetime of the object and then puts the earlier state
// back. The environment belongs to the whole process, so code running at the same time would see
// the change as well.
class ScopedTempDirectory {
public:
    explicit ScopedTempDirectory(const std::string& path) {
        // The text is copied because the pointer from getenv may become invalid with the setenv
        // call that follows.
        if (const char* old = std::getenv("TMPDIR")) {
            m_old = old;
        }
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    // A variable that was unset before is removed again rather than set to an empty text, which
    // would be a different state.
    ~ScopedTempDirectory() {
        if (m_old) {
            ::setenv("TMPDIR", m_old->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

private:
    // Empty if TMPDIR was not set when the object was built.
    std::optional<std::string> m_old;
};

TEST_F(FirmwareKorReadTest, ReadingCreatesNothingOnDisk) {
    // Declared before scoped and therefore destroyed after it: TMPDIR is restored while this
    // folder object still exists.
    const fwtest::TempDir temp;
    const ScopedTempDirectory scoped(temp.path().string());
    // Confirms that the redirection works. Without it the listings below would watch a folder the
    // reader might never use, and the test would pass without proving anything.
    ASSERT_EQ(std::filesystem::temp_directory_path(), temp.path());

    const auto parts = fwtest::twoParts();
    const std::string good = writePackage(fwtest::packageEntries(fwtest::makeConfig(parts), parts), "good.ukor");
    auto broken = fwtest::makeConfig(parts);
    // Erasing one member and adding another keeps the count at the seven the reader expects, so
    // the failure comes from the missing device and not from the key count.
    broken.erase("device");
    broken["other"] = 1;
    const std::string bad = writePackage(fwtest::packageEntries(broken, parts), "bad.ukor");

    for (const bool symlink : {false, true}) {
        SCOPED_TRACE(symlink ? "symlink" : "folder");
        const auto planted = temp.path() / "korupdate";
        // The second round has to clear the folder left by the first before it can create the
        // link. remove_all deletes a link itself and does not follow it to its target.
        std::filesystem::remove_all(planted);
        if (symlink) {
            // The link leads to the folder with the packages, so a file written or deleted through
            // it would show up in that folder's listing.
            std::filesystem::create_directory_symlink(m_dir.path(), planted);
        } else {
            std::filesystem::create_directory(planted);
            fwtest::writeFileBytes(planted / "keep.txt", fwtest::bytesOf("kept"));
        }
        // The listings are taken after the planting, so whatever differs later was caused by the
        // reads.
        const auto tempBefore = fwtest::listFolder(temp.path());
        const auto packageBefore = fwtest::listFolder(m_dir.path());
        const auto plantedBefore = fwtest::listFolder(planted);

        EXPECT_TRUE(FirmwareKor::readFromFile(good).isOk());
        EXPECT_EQ(fwtest::listFolder(temp.path()), tempBefore);
        EXPECT_EQ(fwtest::listFolder(m_dir.path()), packageBefore);
        // The failing read is checked separately, because an early return could leave files behind
        // that a successful read would tidy up.
        EXPECT_FALSE(FirmwareKor::readFromFile(bad).isOk());
        EXPECT_EQ(fwtest::listFolder(temp.path()), tempBefore);
        EXPECT_EQ(fwtest::listFolder(m_dir.path()), packageBefore);
        // The planted item must also keep its kind: a link replaced by a real folder would fail
        // here.
        EXPECT_EQ(std::filesystem::is_symlink(planted), symlink);
        EXPECT_EQ(fwtest::listFolder(planted), plantedBefore);
    }
}

// Documents broken in one place, read through readFromFile.
struct DocumentCase {
    const char* label;
    // Applied to a valid configuration before it is packed, so a case describes its difference
    // alone.
    std::function<void(boost::json::object&)> change;
    // An empty text means that the changed document must still load.
    std::string general;
    std::string detail;
};

// The order pinned here is version number and key count, device, plugin, version, main
// restrictions, loader restrictions, then parts. Moving a check in the reader changes which
// message the user gets and fails a case below.
TEST_F(FirmwareKorReadTest, DocumentChecksRunInOrderAndTheFirstFailureDecides) {
    using O = boost::json::object;
    const std::string READ = "Read firmware error!";
    const std::string NEWER = "Read firmware data error! Please update application to newest version.";
    // Cases with two faults expect the message of the earlier check. A case that removes a member
    // adds x to stay at seven keys, unless the count is what it tests. For ukor_version, 0 and -3
    // load while 2 is refused, with the key count text even though the count is right.
    const std::vector<DocumentCase> cases{
        {"valid", [](O&) {}, "", ""},
        {"ukor_version 0", [](O& o) { o["ukor_version"] = 0; }, "", ""},
        {"negative ukor_version", [](O& o) { o["ukor_version"] = -3; }, "", ""},
        {"eight members", [](O& o) { o["extra"] = 1; }, NEWER, "found 8 json keys, expected: 7"},
        {"six members", [](O& o) { o.erase("loader_restrictions"); }, NEWER, "found 6 json keys, expected: 7"},
        {"ukor_version 2", [](O& o) { o["ukor_version"] = 2; }, NEWER, "found 7 json keys, expected: 7"},
        {"device missing, parts fine", [](O& o) { o.erase("device"); o["x"] = 1; }, READ, "key: device not found"},
        {"device missing before a bad plugin",
         [](O& o) { o.erase("device"); o["x"] = 1; o["plugin"] = "usb"; }, READ, "key: device not found"},
        {"device not a string", [](O& o) { o["device"] = 5; }, READ, "key: device not string, is type: int64"},
        {"plugin lower case", [](O& o) { o["plugin"] = "usb"; }, READ, "unknown device type: usb"},
        {"plugin as identifier", [](O& o) { o["plugin"] = "CMOS_GIGE"; }, READ, "unknown device type: CMOS_GIGE"},
        {"plugin before version",
         [](O& o) { o["plugin"] = "usb"; o["version"] = "1.2"; }, READ, "unknown device type: usb"},
        {"version", [](O& o) { o["version"] = "1.2"; }, "Invalid version format!", "parts: 2 expected: 3"},
        {"version before main restrictions",
         [](O& o) { o["version"] = "1.2"; o["main_restrictions"] = O(); }, "Invalid version format!",
         "parts: 2 expected: 3"},
        {"main restrictions not an array", [](O& o) { o["main_restrictions"] = O(); }, READ,
         "key: main_restrictions not array, is type: object"},
        {"main before loader",
         [](O& o) {
             // Both lists are wrong, in different ways: an array with a number in it here, a plain
             // number for the loader. The expected text names the element's type, so it can only
             // come from the main list.
             o["main_restrictions"] = boost::json::array{1};
             o["loader_restrictions"] = 2;
         },
         "Invalid restriction!", "restriction not object, type: int64"},
        {"loader restriction", [](O& o) { o["loader_restrictions"] = boost::json::array{O{{"from", nullptr}}}; },
         "Invalid restriction!", "found 1 json keys, expected: 3"},
        {"loader before parts",
         [](O& o) {
             // An object with one key of three is an invalid restriction, and it must be reported
             // before the empty part list set next.
             o["loader_restrictions"] = boost::json::array{O{{"from", nullptr}}};
             o["update_files"] = boost::json::array();
         },
         "Invalid restriction!", "found 1 json keys, expected: 3"},
        {"parts empty", [](O& o) { o["update_files"] = boost::json::array(); }, READ, "update_files is empty"},
        {"part not an object", [](O& o) { o["update_files"].as_array().push_back(3); }, READ, READ},
        {"part hash differs",
         [](O& o) { o["update_files"].as_array()[0].as_object()["hash"] = std::string(64, '0'); }, READ, READ},
    };
    const auto parts = fwtest::twoParts();
    for (const DocumentCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Built anew for each case, so changes don't pile up from one to the next.
        auto config = fwtest::makeConfig(parts);
        c.change(config);
        const auto result = FirmwareKor::readFromFile(writePackage(fwtest::packageEntries(config, parts)));
        if (c.general.empty()) {
            EXPECT_TRUE(result.isOk()) << result.getGeneralErrorMessage() << " / " << result.getDetailErrorMessage();
        } else {
            expectError(result, c.general, c.detail);
        }
    }
}

// Packages that are damaged or built to harm the reader: each gets a clear error, none crashes, allocates by a
// declared size or leaks.
struct HostileCase {
    const char* label;
    // Creates the complete archive at the path, including any forging after the write.
    std::function<void(const std::string& path)> write;
    std::string general;
    std::string detail;
};

TEST_F(FirmwareKorReadTest, HostileAndDamagedArchives) {
    const std::string READ = "Read firmware error!";
    const std::string DATA = "Read firmware data error!";
    const auto parts = fwtest::twoParts();
    const auto config = fwtest::makeConfig(parts);
    // Puts raw text into config.json, which allows documents that no JSON value could produce. The
    // inner lambda captures copies because it runs later, from the case table, when the caller's
    // temporary text is gone.
    const auto withText = [parts](const std::string& text) {
        return [parts, text](const std::string& path) { fwtest::writeZip(path, fwtest::packageEntries(text, parts)); };
    };
    // Starts from the valid configuration and copies it on each call, because the captured one is
    // const and has to stay unchanged. The parts are stored as they are, whatever the change does
    // to the list.
    const auto withConfig = [parts, config](const std::function<void(boost::json::object&)>& change) {
        return [parts, config, change](const std::string& path) {
            auto changed = config;
            change(changed);
            fwtest::writeZip(path, fwtest::packageEntries(changed, parts));
        };
    };
    // Writes a valid package and then overwrites the sizes that the named entries declare. The
    // stored data stays as it was, so declaration and content disagree.
    const auto forged = [parts, config](std::vector<std::pair<std::string, std::uint32_t>> sizes, bool deflate) {
        return [parts, config, sizes, deflate](const std::string& path) {
            auto entries = fwtest::packageEntries(config, parts);
            for (auto& entry : entries) {
                entry.deflate = deflate;
            }
            fwtest::writeZip(path, entries);
            for (const auto& [name, size] : sizes) {
                fwtest::forgeDeclaredSize(path, name, size);
            }
        };
    };
    // An object holding 33 nested arrays: one level more than the parser allows.
    const std::string deep = "{\"a\":" + std::string(33, '[') + std::string(33, ']') + "}";
    // A fault inside a part shows up as READ with the part's general text as detail, so READ, DATA
    // means that the part's data could not be read. The two parts of 200 MiB are each below the
    // limit of 268435456 bytes, but their sum of 419430400 is not; that check covers the package
    // as a whole and reports its own numbers.
    const std::vector<HostileCase> cases{
        {"config claims 3 GiB", forged({{"config.json", 0xC0000000u}}, false), DATA,
         "entry config.json size: 3221225472 max: 1048576"},
        {"part claims 3 GiB", forged({{"boot.bin", 0xC0000000u}}, false), READ, DATA},
        {"two parts claim 200 MiB each", forged({{"main.bin", 200u << 20}, {"boot.bin", 200u << 20}}, false), DATA,
         "update data size: 419430400 max: 268435456"},
        {"part claims more than it holds", forged({{"main.bin", 4096}}, true), READ, DATA},
        {"part claims less than it holds", forged({{"main.bin", 4}}, true), READ, DATA},
        {"config claims less than it holds", forged({{"config.json", 10}}, true), DATA,
         "unable to read entry config.json"},
        {"stored part with a flipped byte",
         [parts, config](const std::string& path) {
             // A recognisable run of bytes for flipByteOf to search for; it works because the
             // entry is stored uncompressed. The configuration is built from the same bytes before
             // the flip, so its hash is the right one for the undamaged part. The error is DATA,
             // from reading the entry, and not the READ that a differing hash gives.
             auto changed = parts;
             changed[0].bytes = {0x5A, 0xA5, 0x3C, 0xC3, 0x96, 0x69, 0x0F, 0xF0};
             fwtest::writeZip(path, fwtest::packageEntries(fwtest::makeConfig(changed), changed));
             fwtest::flipByteOf(path, changed[0].bytes);
         },
         READ, DATA},
        {"no config.json",
         [parts](const std::string& path) {
             // A JSON file under another name must not be taken as the configuration.
             fwtest::writeZip(path, {{"other.json", fwtest::bytesOf("{}")}, {parts[0].name, parts[0].bytes}});
         },
         DATA, "unable to open file config.json"},
        {"not JSON", withText("{\"ukor_version\": 1,"), DATA, "config.json is not valid JSON"},
        {"comment", withText("{} // comment"), DATA, "config.json is not valid JSON"},
        {"trailing comma", withText("{\"a\": 1,}"), DATA, "config.json is not valid JSON"},
        {"invalid UTF-8", withText("{\"device\": \"\xC3\x28\"}"), DATA, "config.json is not valid JSON"},
        {"nested too deep", withText(deep), DATA, "config.json is not valid JSON"},
        {"empty text", withText(""), DATA, "config.json is not valid JSON"},
        {"root an array", withText("[1, 2]"), DATA, "config.json root is not an object"},
        {"root a string", withText("\"config\""), DATA, "config.json root is not an object"},
        {"ukor_version missing", withConfig([](auto& o) { o.erase("ukor_version"); o["x"] = 1; }), READ,
         "key: ukor_version not found"},
        {"ukor_version a string", withConfig([](auto& o) { o["ukor_version"] = "1"; }), READ,
         "key: ukor_version not integer, is type: string"},
        {"ukor_version a double", withConfig([](auto& o) { o["ukor_version"] = 1.0; }), READ,
         "key: ukor_version not integer, is type: double"},
        {"ukor_version beyond int64", withText(R"({"ukor_version":18446744073709551615,"a":1,"b":2,"c":3,"d":4,"e":5,"f":6})"),
         READ, "key: ukor_version not integer, is type: uint64"},
        {"update_files missing", withConfig([](auto& o) { o.erase("update_files"); o["x"] = 1; }), READ,
         "key: update_files not found"},
        {"update_files an object", withConfig([](auto& o) { o["update_files"] = boost::json::object(); }), READ,
         "key: update_files not array, is type: object"},
        {"part a string", withConfig([](auto& o) { o["update_files"].as_array()[0] = "main.bin"; }), READ, READ},
        {"part named absolute",
         [parts](const std::string& path) {
             // The new name goes into both the part list and the archive, so the refusal is about
             // the form of the name and not about a missing entry.
             auto changed = parts;
             changed[0].name = "/etc/main.bin";
             fwtest::writeZip(path, fwtest::packageEntries(fwtest::makeConfig(changed), changed));
         },
         READ, READ},
        {"part named above the archive",
         [parts](const std::string& path) {
             auto changed = parts;
             changed[0].name = "../main.bin";
             fwtest::writeZip(path, fwtest::packageEntries(fwtest::makeConfig(changed), changed));
         },
         READ, READ},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.label);
        // One path serves all cases, so c.write has to replace the previous archive completely.
        const std::string path = m_dir.file("hostile.ukor");
        c.write(path);
        expectError(FirmwareKor::readFromFile(path), c.general, c.detail);
    }
}

TEST_F(FirmwareKorReadTest, DamagedPartEntriesNameTheEntry) {
    // The flipped byte and the forged sizes seen on the part itself.
    std::vector<PartFile> parts{{"main.bin", {0x5A, 0xA5, 0x3C, 0xC3, 0x96, 0x69, 0x0F, 0xF0}, "0x0"}};
    // The configuration is only ballast here: the part is read directly, which shows the detail
    // that readFromFile hides behind the general text.
    const std::string path = writePackage(fwtest::packageEntries(fwtest::makeConfig(parts), parts));
    fwtest::flipByteOf(path, parts[0].bytes);
    const auto value = boost::json::value(fwtest::partObject(parts[0]));
    expectError(FirmwareKor::getUpdateDataFromJsonValue(value, openArchive(path)), "Read firmware data error!",
                "unable to read entry main.bin");

    // A second archive from the unchanged parts, under its own name, so the flipped byte in the
    // first can't be what causes the next error.
    const std::string big = writePackage(fwtest::packageEntries(fwtest::makeConfig(parts), parts), "big.ukor");
    // 0x10000001 is 268435457, one byte above the limit. The declared size is enough for the
    // refusal; the entry still holds its eight bytes.
    fwtest::forgeDeclaredSize(big, "main.bin", 0x10000001u);
    expectError(FirmwareKor::getUpdateDataFromJsonValue(value, openArchive(big)), "Read firmware data error!",
                "entry main.bin size: 268435457 max: 268435456");
}

// Two entries of one name: the host would read the first, the camera's loader may take the other.
TEST_F(FirmwareKorReadTest, AnArchiveWithTwoEntriesOfOneNameIsRefused) {
    // A repeated name is refused even for an entry that no part uses, unlike an unreadable entry
    // of that kind, which is tolerated.
    const auto parts = fwtest::twoParts();
    const auto config = boost::json::serialize(fwtest::makeConfig(parts));
    // The twin is first written with one letter changed, such as main.bim for main.bin, and
    // renamed afterwards. Both names must have the same length, so that the rename shifts nothing
    // in the archive.
    const struct {
        const char* label;
        std::vector<ZipEntry> entries;
        std::string forged; // renamed to its twin, given as the last entry's name
        std::string detail;
    } cases[] = {
        {"config.json", {{"config.json", fwtest::bytesOf(config)}, {parts[0].name, parts[0].bytes},
                         {parts[1].name, parts[1].bytes}, {"config.jsom", fwtest::bytesOf("{}")}},
         "config.json", "duplicate entry config.json"},
        {"a part", {{"config.json", fwtest::bytesOf(config)}, {parts[0].name, parts[0].bytes},
                    {parts[1].name, parts[1].bytes}, {"main.bim", {0, 0, 0, 0}}},
         "main.bin", "duplicate entry main.bin"},
        {"an entry no part names", {{"readme", {}}, {"config.json", fwtest::bytesOf(config)},
                                    {parts[0].name, parts[0].bytes}, {parts[1].name, parts[1].bytes}, {"readmf", {}}},
         "readme", "duplicate entry readme"},
        {"a folder", {{"fw/", {}, false, true}, {"config.json", fwtest::bytesOf(config)},
                      {parts[0].name, parts[0].bytes}, {parts[1].name, parts[1].bytes}, {"fx/", {}, false, true}},
         "fw/", "duplicate entry fw/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = writePackage(c.entries);
        // The entry to rename is taken from the end of the list, so the twin has to stay last in
        // each case.
        fwtest::forgeName(path, c.entries.back().name, c.forged);
        expectError(FirmwareKor::readFromFile(path), "Read firmware data error!", c.detail);
    }

    // A folder and the entries inside it are different names.
    auto inFolder = parts;
    inFolder[0].name = "fw/main.bin";
    // The folder entry goes in front, as the part in fw/ would not be found otherwise.
    std::vector<ZipEntry> entries{{"fw/", {}, false, true}};
    for (const auto& entry : fwtest::packageEntries(fwtest::makeConfig(inFolder), inFolder)) {
        entries.push_back(entry);
    }
    const auto read = FirmwareKor::readFromFile(writePackage(entries));
    ASSERT_TRUE(read.isOk()) << read.getGeneralErrorMessage() << " / " << read.getDetailErrorMessage();
    // The file name keeps its folder, just as the document gives it.
    EXPECT_EQ(read.getValue().getUpdateData()[0].filename, "fw/main.bin");
}

TEST_F(FirmwareKorReadTest, PartNamesAreAtMost255Bytes) {
    const std::vector<std::uint8_t> bytes{1, 2, 3, 4};
    // 63 folder levels of "dd/" and a name filling the rest.
    std::vector<ZipEntry> folders;
    std::string folder;
    for (int level = 0; level < 63; ++level) {
        // folder grows by one level per round and each stage gets an entry, outer first, so the
        // names tested below fail on length and not on a missing folder.
        folder += "dd/";
        folders.push_back({folder, {}, false, true});
    }
    for (const std::size_t size : {std::size_t{255}, std::size_t{256}}) {
        SCOPED_TRACE(size);
        // 63 levels of three bytes make 189, so the last component has 66 bytes for a total of 255
        // and 67 for 256. The limit covers the whole path, not one component.
        const std::vector<PartFile> parts{{folder + std::string(size - folder.size(), 'p'), bytes, "0x0"}};
        auto entries = folders;
        for (const auto& entry : fwtest::packageEntries(fwtest::makeConfig(parts), parts)) {
            entries.push_back(entry);
        }
        const std::string path = writePackage(entries);
        const auto value = boost::json::value(fwtest::partObject(parts[0]));
        if (size == 255) {
            EXPECT_TRUE(FirmwareKor::readFromFile(path).isOk());
            EXPECT_TRUE(FirmwareKor::getUpdateDataFromJsonValue(value, openArchive(path)).isOk());
        } else {
            // Both ways in give the same detail here. A length error is not wrapped like other
            // part errors, so the user sees the numbers.
            expectError(FirmwareKor::readFromFile(path), "Read firmware error!", "filename size: 256 max: 255");
            expectError(FirmwareKor::getUpdateDataFromJsonValue(value, openArchive(path)), "Read firmware error!",
                        "filename size: 256 max: 255");
        }
    }
}

// Every level of a part's folders is looked up; a long name many times over once cost its length squared
// each time.
TEST_F(FirmwareKorReadTest, ALongNameListedManyTimesIsRefusedAtOnce) {
    // All 3000 folder entries are really there and in the right order, so the lookup would succeed
    // if the length did not stop it.
    std::vector<ZipEntry> entries;
    std::string folder;
    for (int level = 0; level < 3000; ++level) {
        folder += "a/";
        entries.push_back({folder, {}, false, true});
    }
    // The list names one file 150 times. The archive gets a single entry for it below, because a
    // second one would be refused as a duplicate.
    const std::vector<PartFile> parts(150, PartFile{folder + "part.bin", {1, 2, 3, 4}, "0x0"});
    entries.push_back({parts[0].name, parts[0].bytes});
    entries.push_back({"config.json", fwtest::bytesOf(boost::json::serialize(fwtest::makeConfig(parts)))});
    // 3000 levels of two bytes plus the eight of part.bin give 6008.
    expectError(FirmwareKor::readFromFile(writePackage(entries)), "Read firmware error!",
                "filename size: 6008 max: 255");
}

TEST_F(FirmwareKorReadTest, ArchiveReaderWorksOnBytes) {
    const auto parts = fwtest::twoParts();
    const std::string path = writePackage(fwtest::packageEntries(fwtest::makeConfig(parts), parts));
    // Starts at a value other than the 19 expected at the end, so that 19 has to come from the
    // failed open.
    int error = -1;
    const auto archive = core::ZipArchiveReader::openBytes(fwtest::readFileBytes(path), error);
    ASSERT_TRUE(archive.has_value());
    // Two parts and config.json.
    EXPECT_EQ(archive->getEntryCount(), 3u);
    const auto index = archive->findEntry("main.bin");
    ASSERT_TRUE(index.has_value());
    // The second argument is the largest size accepted, and it is inclusive: the part has eight
    // bytes, so 8 succeeds and 7 below gives TOO_LARGE.
    const auto read = archive->readEntry(*index, 8);
    EXPECT_EQ(read.status, core::ZipArchiveReader::ReadStatus::OK);
    EXPECT_EQ(read.data, parts[0].bytes);
    EXPECT_EQ(archive->readEntry(*index, 7).status, core::ZipArchiveReader::ReadStatus::TOO_LARGE);
    EXPECT_FALSE(archive->findEntry("Main.bin").has_value());
    // Bytes that are no archive give an empty optional and the same libzip code as a text file
    // opened by path.
    EXPECT_FALSE(core::ZipArchiveReader::openBytes(fwtest::bytesOf("nope"), error).has_value());
    EXPECT_EQ(error, 19);
}

} // namespace
