/*
 * Checks the package class from its smallest helpers upwards: reading single JSON members,
 * restrictions, versions and hashes, then parts read from a real archive, and finally the checks
 * of a whole package against a device, a plug-in and versions. Most tests run a table of cases and
 * compare both the general and the detail message, so the wording and the order of the checks are
 * fixed here as well. Parts need an archive on disk, which a fixture writes; the other packages
 * are built straight from JSON objects, because the constructor checks nothing.
 */
#include "firmware/firmwarekor.h"
#include "firmware/firmwaretypebimap.h"
#include "firmware/ziparchivereader.h"
#include "packagefixture.h"
#include "properties/utils.h"
#include "zipfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <optional>

using core::FirmwareKor;
using core::Plugin;
using core::Version;
using fwtest::PartFile;
namespace json = boost::json;

namespace ZAST_UNITY_ID {

// Compares both messages in full, so a test that expects no detail passes "" and fails if one
// turns up.
void expectError(const core::Result& result, const std::string& general, const std::string& detail) {
    EXPECT_FALSE(result.isOk());
    EXPECT_EQ(result.getGeneralErrorMessage(), general);
    EXPECT_EQ(result.getDetailErrorMessage(), detail);
}

// "" as general message stands for success.
void expectOutcome(const core::Result& result, const std::string& general, const std::string& detail) {
    // The empty text can serve as the mark for success because no failure in these tables has an
    // empty general message.
    if (general.empty()) {
        EXPECT_TRUE(result.isOk()) << result.getGeneralErrorMessage() << " / " << result.getDetailErrorMessage();
    } else {
        expectError(result, general, detail);
    }
}

TEST(FirmwareKorJson, StringMembersNameTheirKindOnError) {
    // Has one member for each JSON kind. The C++ type of a number selects its kind: the signed -1
    // is kept as int64 and the unsigned literal as uint64.
    const json::object object{{"s", "text"}, {"n", nullptr}, {"b", true}, {"i", -1}, {"u", 18446744073709551615u},
                              {"d", 1.5}, {"a", json::array()}, {"o", json::object()}};
    EXPECT_EQ(FirmwareKor::getStringFromJson(object, "s").getValue(), "text");
    // A missing key and a key of the wrong kind share the general message; only the detail tells
    // them apart.
    expectError(FirmwareKor::getStringFromJson(object, "missing"), "Read firmware error!", "key: missing not found");
    const std::map<std::string, std::string> kinds{{"n", "null"},     {"b", "bool"},  {"i", "int64"}, {"u", "uint64"},
                                                   {"d", "double"}, {"a", "array"}, {"o", "object"}};
    for (const auto& [key, kind] : kinds) {
        expectError(FirmwareKor::getStringFromJson(object, key), "Read firmware error!",
                    "key: " + key + " not string, is type: " + kind);
    }
}

// The texts in the config are not always the names of the enumerators: "CMOS_PLEORA" stands for
// CMOS_GIGE, and the text "CMOS_GIGE" is refused.
TEST(FirmwareKorJson, FirmwareTypeTextsMatchExactly) {
    const std::vector<std::pair<std::string, core::FirmwareType::Item>> texts{
        {"CMOS_PLEORA", core::FirmwareType::Item::CMOS_GIGE}, {"HDMI", core::FirmwareType::Item::HDMI},
        {"ANALOG", core::FirmwareType::Item::ANALOG},          {"USB", core::FirmwareType::Item::USB},
        {"ALL", core::FirmwareType::Item::ALL}};
    const auto& map = FirmwareKor::getFirmwareTypeToJsonStringBimap();
    // Equal sizes together with the lookups below prove that the map has no entries besides these
    // five.
    EXPECT_EQ(map.size(), texts.size());
    for (const auto& [text, item] : texts) {
        EXPECT_EQ(FirmwareKor::getFirmwareTypeFromJson({{"plugin", text}}).getValue(), item);
        // Goes the other way, from the type to its text, so both directions of the map are
        // covered.
        EXPECT_EQ(map.left.at(item), text);
    }
    // The refused text is repeated unchanged in the detail, so for the empty text the message
    // simply ends after the colon and the space.
    for (const std::string text : {"usb", "CMOS_GIGE", "Analog", ""}) {
        expectError(FirmwareKor::getFirmwareTypeFromJson({{"plugin", text}}), "Read firmware error!",
                    "unknown device type: " + text);
    }
    expectError(FirmwareKor::getFirmwareTypeFromJson({}), "Read firmware error!", "key: plugin not found");
}

// Changes the caller's objects after construction and expects the package to keep the earlier
// values. A package holding references would report HDMI here instead of ALL.
TEST(FirmwareKorPackage, TheConstructorCopiesBothAndATypelessPackageRaises) {
    std::vector<FirmwareKor::UpdateData> parts{{"h1", "a.bin", 0xD0000000, {1, 2, 3, 4}},
                                               {"h2", "b.bin", 0xD0001000, {5, 6, 7, 8}}};
    json::object config{{"plugin", "ALL"}, {"device", "KOR640"}};
    // Copies are kept because the originals are changed below and could no longer serve as the
    // expected values.
    const auto givenParts = parts;
    const auto givenConfig = config;
    const FirmwareKor package(parts, config);
    parts[0].data[0] = 9;
    config["plugin"] = "HDMI";
    EXPECT_EQ(package.getUpdateData(), givenParts);
    EXPECT_EQ(package.getJsonConfig(), givenConfig);
    EXPECT_EQ(package.getFirmwareType(), core::FirmwareType::Item::ALL);

    // Nothing is checked on construction; the type getter expects a checked document.
    for (const auto& document : {json::object{{"plugin", "all"}}, json::object{{"plugin", 4}}, json::object{}}) {
        // The three documents lack a type in different ways: an unknown text, a number in place of
        // the text, and no member at all.
        const FirmwareKor typeless({}, document);
        EXPECT_THROW(typeless.getFirmwareType(), std::bad_optional_access) << json::serialize(document);
    }
}

// The label appears only in the trace of a failing case. Empty messages mean that the restriction
// is accepted.
struct RestrictionCase {
    const char* label;
    const char* restriction; // JSON text
    std::string general;
    std::string detail;
};

// Each refused case has one fault, except the last, where both ends are wrong: "1" has one part
// and 2 is no string. The message for "from" must win, which fixes the order of the two checks.
// The accepted cases show the limits: the error member may be of any kind, and a condition may
// hold further members, while the restriction itself must have exactly three.
TEST(FirmwareKorJson, RestrictionsAndConditionsAreCheckedInTableOrder) {
    const std::string R = "Invalid restriction!";
    const std::string C = "Invalid condition!";
    const std::vector<RestrictionCase> cases{
        {"from-only", R"({"from":{"inclusive":"1.0.0"},"to":null,"error":"e"})", "", ""},
        {"range", R"({"from":{"exclusive":"1.0.0"},"to":{"inclusive":"2.0.0"},"error":"e"})", "", ""},
        {"error of any type", R"({"from":null,"to":null,"error":5})", "", ""},
        {"extra member in a condition", R"({"from":{"inclusive":"1.0.0","note":1},"to":null,"error":"e"})", "", ""},
        {"not an object", R"([1])", R, "restriction not object, type: array"},
        {"four members", R"({"from":null,"to":null,"error":"e","x":1})", R, "found 4 json keys, expected: 3"},
        {"no error", R"({"from":null,"to":null,"x":"e"})", R, "missing error message"},
        {"no from", R"({"x":null,"to":null,"error":"e"})", R, "missing condition: from"},
        {"no to", R"({"from":null,"x":null,"error":"e"})", R, "missing condition: to"},
        {"condition not an object", R"({"from":"1.0.0","to":null,"error":"e"})", C,
         "condition not object, type: string"},
        {"both condition keys", R"({"from":{"inclusive":"1.0.0","exclusive":"1.0.0"},"to":null,"error":"e"})", C,
         "condition must be inclusive or exclusive"},
        {"neither condition key", R"({"from":null,"to":{"since":"1.0.0"},"error":"e"})", C,
         "condition must be inclusive or exclusive"},
        {"version not a string", R"({"from":null,"to":{"exclusive":2},"error":"e"})", C,
         "condition version not string, type: int64"},
        {"bad version", R"({"from":{"inclusive":"1.0"},"to":null,"error":"e"})", "Invalid version format!",
         "parts: 2 expected: 3"},
        {"from checked before to", R"({"from":{"inclusive":"1"},"to":{"inclusive":2},"error":"e"})",
         "Invalid version format!", "parts: 1 expected: 3"},
    };
    for (const RestrictionCase& c : cases) {
        SCOPED_TRACE(c.label);
        const json::value restriction = json::parse(c.restriction);
        // Checks the restriction alone first; the same messages are then expected from the list
        // that contains it.
        expectOutcome(FirmwareKor::validateRestriction(restriction), c.general, c.detail);
        // The list check passes the first failure on whole, behind a valid restriction.
        const json::object object{
            {"main_restrictions", json::array{json::parse(R"({"from":null,"to":null,"error":"ok"})"), restriction}}};
        const auto list = FirmwareKor::getMainRestrictionsFromJson(object);
        expectOutcome(list, c.general, c.detail);
        // Some cases are meant to fail and then have no value to read. An accepted list must come
        // back unchanged, including an error member that is not text.
        if (list.isOk()) {
            EXPECT_EQ(list.getValue(), object.at("main_restrictions").as_array());
        }
    }
    // Null is the way to leave an end open, so it passes as a condition.
    EXPECT_TRUE(FirmwareKor::validateCondition(nullptr).isOk());
    expectError(FirmwareKor::getLoaderRestrictionsFromJson({}), "Read firmware error!",
                "key: loader_restrictions not found");
    // The loader list is read under its own key, which the messages name; the main list is covered
    // by the cases above.
    expectError(FirmwareKor::getLoaderRestrictionsFromJson({{"loader_restrictions", "x"}}), "Read firmware error!",
                "key: loader_restrictions not array, is type: string");
}

TEST(FirmwareKorJson, VersionText) {
    // A row holds the text, the version or nothing, and the detail of the refusal. The number of
    // parts is checked first: "" splits into one empty piece and is refused for its count, while
    // "1..2" has three pieces and fails on the empty one. In "-0.7rc.010" the signed zero counts
    // as 0, the letters after 7 are dropped and 010 is read as decimal 10, not octal. 4294967297
    // is 2^32 + 1 and would become 1 if it were cut to 32 bits.
    const std::vector<std::tuple<std::string, std::optional<Version>, std::string>> cases{
        {"1.2.3", Version(1, 2, 3), ""},
        {"1.2.3abc", Version(1, 2, 3), ""},
        {" 1.2.3", Version(1, 2, 3), ""},
        {"+1.2.3", Version(1, 2, 3), ""},
        {"-0.7rc.010", Version(0, 7, 10), ""},
        {"4294967295.0.0", Version(4294967295u, 0, 0), ""},
        {"1.2", std::nullopt, "parts: 2 expected: 3"},
        {"1.2.3.4", std::nullopt, "parts: 4 expected: 3"},
        {"", std::nullopt, "parts: 1 expected: 3"},
        {"1..2", std::nullopt, "not valid integer: ''"},
        {"1.x.2", std::nullopt, "not valid integer: 'x'"},
        {"1.+.2", std::nullopt, "not valid integer: '+'"},
        // Pieces that would only reach a 32-bit value by wrapping.
        {"4294967297.0.0", std::nullopt, "not valid integer: '4294967297'"},
        {"-1.0.0", std::nullopt, "not valid integer: '-1'"},
        {"1.0.99999999999999999999999", std::nullopt, "not valid integer: '99999999999999999999999'"},
    };
    for (const auto& [text, version, detail] : cases) {
        SCOPED_TRACE(text);
        const auto result = FirmwareKor::versionFromJsonString(text);
        // The optional selects the branch: a version means that the text must be read, and none
        // means that it must be refused with the given detail.
        if (version) {
            ASSERT_TRUE(result.isOk()) << result.getDetailErrorMessage();
            EXPECT_EQ(result.getValue(), *version);
        } else {
            expectError(result, "Invalid version format!", detail);
        }
    }
    // The second field is a number, so the zero of 10 is kept and nothing is padded.
    EXPECT_EQ(FirmwareKor::versionToJsonString(Version(1, 10, 0)), "1.10.0");
    EXPECT_EQ(FirmwareKor::versionToJsonString(Version(4294967295u, 0, 7)), "4294967295.0.7");
}

// Compares with the published SHA-256 digests of the empty input and of "abc", so the hash does
// not depend on the class agreeing with itself.
TEST(FirmwareKorHash, KnownDigestsInLowerCase) {
    EXPECT_EQ(FirmwareKor::getHashForData({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(FirmwareKor::getHashForData(fwtest::bytesOf("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The text is each digest byte as the hex helper writes it, lower-cased.
    std::vector<std::uint8_t> bytes(1000);
    // Counts up from 7 and wraps at 256, so index 248 holds 255 and index 249 holds 0. The 1000
    // bytes span several of the 64-byte blocks that SHA-256 works on.
    std::iota(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(7));
    const std::string hash = FirmwareKor::getHashForData(bytes);
    // 32 digest bytes give 64 hex digits. The test stops on another length, because the loop below
    // reads the text in pairs.
    ASSERT_EQ(hash.size(), 64u);
    for (std::size_t i = 0; i < hash.size(); i += 2) {
        // Reads a pair back into its byte and writes it again with the helper. A pair such as "0f"
        // becomes 15 and must return with its leading zero.
        const auto byte = static_cast<unsigned char>(std::stoul(hash.substr(i, 2), nullptr, 16));
        std::string expected = utils::numberToHex<unsigned char>(byte, false);
        std::transform(expected.begin(), expected.end(), expected.begin(), ::tolower);
        EXPECT_EQ(hash.substr(i, 2), expected);
    }
}

// Gives the part tests a real archive to read from. The test framework makes a new fixture object
// for each test, so each starts with its own folder member.
class FirmwareKorPartTest : public ::testing::Test {
protected:
    // Uses one fixed file name, so a test should ask for one archive and put all its entries into
    // it.
    core::ZipArchiveReader archiveOf(const std::vector<fwtest::ZipEntry>& entries) {
        const std::string path = m_dir.file("parts.ukor");
        fwtest::writeZip(path, entries);
        int error = 0;
        auto archive = core::ZipArchiveReader::openFile(path, error);
        if (!archive) {
            // The fatal assertions of the test framework work only in functions that return
            // nothing. An exception ends the test just as well.
            throw std::runtime_error("cannot open test archive");
        }
        // Moves the reader out of the holder that openFile returned, so that the caller owns it.
        return std::move(*archive);
    }

    // As a fixture member it outlives the readers, which are locals of the test bodies.
    fwtest::TempDir m_dir;
};

// The change turns a valid part object into the case's input. The address is compared only when
// the part is accepted, so failing cases leave it at 0.
struct PartCase {
    const char* label;
    std::function<void(json::object&)> change;
    std::string general;
    std::string detail;
    std::uint32_t address = 0;
};

// Several cases carry two faults, or one that a later check would also meet, to show which comes
// first. Four members hide the missing file, a bad hash member hides a bad filename, and the empty
// entry is refused for its size although its hash does not match either.
TEST_F(FirmwareKorPartTest, PartObjectChecksRunInOrder) {
    const std::vector<std::uint8_t> eight{1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<std::uint8_t> six{1, 2, 3, 4, 5, 6};
    // One entry of whole flash words, one of six bytes that breaks the alignment, and one without
    // data.
    const auto archive = archiveOf({{"eight.bin", eight}, {"six.bin", six}, {"empty.bin", {}}});
    const std::string R = "Read firmware error!";
    const std::string hashEight = FirmwareKor::getHashForData(eight);
    // The six-byte case needs its own matching hash, or it would be refused for the hash and never
    // show the alignment message.
    const std::string hashSix = FirmwareKor::getHashForData(six);
    std::string upper = hashEight;
    // Only the letters change, so the text is still the same digest in another spelling.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);

    // The range of an address ends at 32 bits: 0x100000000 is 2^32, the first value that does not
    // fit. The prefix is required in either case, underscores between digits are skipped, and an
    // address need not be aligned, as 3 is accepted.
    const std::vector<PartCase> cases{
        {"valid", [](json::object&) {}, "", "", 0x0001A000},
        {"four members, nothing else read", [](json::object& o) { o["filename"] = "missing.bin"; o["x"] = 1; }, R,
         "update_files has an object whose keys are not equal to 3, found: 4, expected: 3"},
        {"two members", [](json::object& o) { o.erase("hash"); }, R,
         "update_files has an object whose keys are not equal to 3, found: 2, expected: 3"},
        {"hash renamed", [](json::object& o) { o.erase("hash"); o["sha"] = "x"; }, R, "key: hash not found"},
        {"hash before filename", [](json::object& o) { o["hash"] = 1; o["filename"] = 2; }, R,
         "key: hash not string, is type: int64"},
        {"address not a string", [](json::object& o) { o["address"] = 0; }, R,
         "key: address not string, is type: int64"},
        {"no such entry", [](json::object& o) { o["filename"] = "nothing.bin"; }, R,
         "unable to read extracted update data"},
        {"empty entry", [](json::object& o) { o["filename"] = "empty.bin"; }, R,
         "file empty.bin is of size 0, or does not exist in the .ukor file"},
        {"hash differs", [](json::object& o) { o["hash"] = std::string(64, 'a'); }, R,
         "hashes do not match between eight.bin and config, expected: " + std::string(64, 'a') + ", got: " +
             hashEight},
        {"hash upper case with control characters",
         [upper](json::object& o) { o["hash"] = "\n" + upper.substr(0, 10) + "\t" + upper.substr(10) + "\r"; }, "",
         "", 0x0001A000},
        {"six bytes", [hashSix](json::object& o) { o["filename"] = "six.bin"; o["hash"] = hashSix; },
         "Read firmware data error!", "invalid alignment: 6 must be 4 multiple"},
        {"odd address", [](json::object& o) { o["address"] = "0x00000003"; }, "", "", 3},
        {"upper-case prefix", [](json::object& o) { o["address"] = "0X0001A000"; }, "", "", 0x0001A000},
        {"underscore", [](json::object& o) { o["address"] = "0x0001_A000"; }, "", "", 0x0001A000},
        {"no prefix", [](json::object& o) { o["address"] = "1A000"; }, R, "address range does not start with 0x"},
        {"prefix alone", [](json::object& o) { o["address"] = "0x"; }, R,
         "address range failed to convert to uint32_t"},
        {"33 bits", [](json::object& o) { o["address"] = "0x100000000"; }, R,
         "address range failed to convert to uint32_t"},
    };
    for (const PartCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Made afresh for each case, so no change carries over to the next. The address is written
        // in lower case without leading zeros and is still the number 0x0001A000.
        json::object part{{"hash", hashEight}, {"address", "0x1a000"}, {"filename", "eight.bin"}};
        c.change(part);
        const auto result = FirmwareKor::getUpdateDataFromJsonValue(part, archive);
        expectOutcome(result, c.general, c.detail);
        if (result.isOk()) {
            EXPECT_EQ(result.getValue().address, c.address);
            // The hash is kept as the config wrote it, control characters and upper case included;
            // it is normalised for the comparison only. Code that compares it later has to do the
            // same.
            EXPECT_EQ(result.getValue().hash, part.at("hash").as_string());
            // All accepted cases keep the filename "eight.bin", so one expected content is enough.
            EXPECT_EQ(result.getValue().data, eight);
        }
    }
    expectError(FirmwareKor::getUpdateDataFromJsonValue(json::value(7), archive), R,
                "update_files is not an array of json objects");
}

// A list fails as soon as one of its parts does, even behind a valid one.
TEST_F(FirmwareKorPartTest, PartListWrapsTheFailedPart) {
    const std::vector<std::uint8_t> four{1, 2, 3, 4};
    const auto archive = archiveOf({{"a.bin", four}, {"empty.bin", {}}});
    const auto good = fwtest::partObject({"a.bin", four, "0x0"});
    // Only the filename changes, so the bad part still has the right number of members and a
    // readable address.
    auto bad = good;
    bad["filename"] = "empty.bin";
    // Holds the same part twice: the list check does not refuse repeated files.
    const auto list = FirmwareKor::getUpdateDataFromJson({{"update_files", json::array{good, good}}}, archive);
    ASSERT_TRUE(list.isOk());
    EXPECT_EQ(list.getValue().size(), 2u);
    // The detail of the list's failure is the general message of the failed part, which is why the
    // same text appears twice. The part's own detail, with the file name, is not passed on.
    expectError(FirmwareKor::getUpdateDataFromJson({{"update_files", json::array{good, bad}}}, archive),
                "Read firmware error!", "Read firmware error!");
    // A package must update something, so an empty part list is a failure, unlike an empty list of
    // restrictions.
    expectError(FirmwareKor::getUpdateDataFromJson({{"update_files", json::array()}}, archive), "Read firmware error!",
                "update_files is empty");
    expectError(FirmwareKor::getUpdateDataFromJson({}, archive), "Read firmware error!",
                "key: update_files not found");
}

// A package built from objects, for the checks against a core.
FirmwareKor packageWith(const std::string& plugin, json::array main = {}, json::array loader = {},
                        const std::string& device = "KOR640") {
    // There are no parts here, so the part list is empty. Only the constructor accepts such a
    // config, which is enough for checks that read the plug-in, the device and the restrictions.
    auto config = fwtest::makeConfig({}, plugin);
    // The arrays go in unchecked, so a caller can also pass a malformed restriction.
    config["main_restrictions"] = std::move(main);
    config["loader_restrictions"] = std::move(loader);
    config["device"] = device;
    return FirmwareKor({}, config);
}

// Tries each firmware type with a range of plug-in numbers and expects success exactly for those
// in its row. A type may fit several plug-ins: USB firmware also fits ONVIF.
TEST(FirmwareKorCore, PluginTable) {
    using P = Plugin::Item;
    const std::map<std::string, std::vector<P>> accepted{
        {"CMOS_PLEORA", {P::QDJ, P::GIGE, P::CMOS}},
        {"HDMI", {P::HDMI}},
        {"ANALOG", {P::CVBS}},
        {"USB", {P::ONVIF, P::USB}},
        {"ALL", {P::ONVIF, P::HDMI, P::QDJ, P::CVBS, P::GIGE, P::NOLT, P::USB, P::CMOS}},
    };
    for (const auto& [type, plugins] : accepted) {
        const FirmwareKor package = packageWith(type);
        // Goes through numbers instead of names, so values that stand in no row are tried too and
        // must be refused, even for ALL.
        for (int value = 0; value <= 10; ++value) {
            const auto plugin = static_cast<P>(value);
            SCOPED_TRACE(type + " with plug-in " + std::to_string(value));
            // The row alone decides the expected outcome, so a plug-in added to the check needs an
            // entry in the table as well.
            const bool fits = std::find(plugins.begin(), plugins.end(), plugin) != plugins.end();
            expectOutcome(package.validateForPlugin(plugin), fits ? "" : "Wrong plugin type", "");
        }
    }
    // With an unknown type this check returns an error, whereas the type getter throws for the
    // same config.
    auto broken = fwtest::makeConfig({}, "none");
    expectError(FirmwareKor({}, broken).validateForPlugin(P::USB), "Could not determine what plugin is firmware for.",
                "");
}

// Keeps the tables readable as JSON text; a mistake in the text raises an exception here and does
// not pass as a case.
json::value restriction(const char* text) {
    return json::parse(text);
}

// A restriction names the versions that are refused, not those that are allowed.
TEST(FirmwareKorCore, VersionRestrictions) {
    struct Case {
        const char* restriction;
        Version version;
        // True when the version lies between the two ends, so that the restriction applies and its
        // error text becomes the general message.
        bool refused;
    };
    // With "from" inclusive 1.0.0 and "to" exclusive 2.0.0, version 1.9.9 is refused, while 0.9.9
    // and 2.0.0 lie outside and pass. An end given as null is open, so two nulls refuse even the
    // lowest and the highest version.
    const std::vector<Case> cases{
        {R"({"from":{"inclusive":"1.0.0"},"to":null,"error":"e"})", Version(1, 0, 0), true},
        {R"({"from":{"inclusive":"1.0.0"},"to":null,"error":"e"})", Version(0, 99, 99), false},
        {R"({"from":{"exclusive":"1.0.0"},"to":null,"error":"e"})", Version(1, 0, 0), false},
        {R"({"from":{"exclusive":"1.0.0"},"to":null,"error":"e"})", Version(1, 0, 1), true},
        {R"({"from":null,"to":{"exclusive":"2.0.0"},"error":"e"})", Version(1, 99, 99), true},
        {R"({"from":null,"to":{"exclusive":"2.0.0"},"error":"e"})", Version(2, 0, 0), false},
        {R"({"from":null,"to":{"inclusive":"2.0.0"},"error":"e"})", Version(2, 0, 0), true},
        {R"({"from":{"inclusive":"1.0.0"},"to":{"exclusive":"2.0.0"},"error":"e"})", Version(1, 9, 9), true},
        {R"({"from":{"inclusive":"1.0.0"},"to":{"exclusive":"2.0.0"},"error":"e"})", Version(2, 0, 0), false},
        {R"({"from":{"inclusive":"1.0.0"},"to":{"exclusive":"2.0.0"},"error":"e"})", Version(0, 9, 9), false},
        {R"({"from":null,"to":null,"error":"e"})", Version(0, 0, 0), true},
        {R"({"from":null,"to":null,"error":"e"})", Version(4294967295u, 4294967295u, 4294967295u), true},
        // Fields compare as numbers, not as text.
        {R"({"from":{"exclusive":"1.9.0"},"to":null,"error":"e"})", Version(1, 10, 0), true},
        {R"({"from":null,"to":{"exclusive":"1.10.0"},"error":"e"})", Version(1, 9, 0), true},
    };
    for (const Case& c : cases) {
        // The same restriction appears with several versions, so the trace names both.
        SCOPED_TRACE(std::string(c.restriction) + " at " + FirmwareKor::versionToJsonString(c.version));
        expectOutcome(FirmwareKor::validateForVersion(c.version, json::array{restriction(c.restriction)}),
                      c.refused ? "e" : "", "");
    }
    // Version 1.0.0 matches both entries and must get the text of the first. Version 6.0.0 is
    // outside the first range and reaches the second, which has no ends and matches everything.
    const json::array two{restriction(R"({"from":null,"to":{"exclusive":"5.0.0"},"error":"first"})"),
                          restriction(R"({"from":null,"to":null,"error":"second"})")};
    expectError(FirmwareKor::validateForVersion(Version(1, 0, 0), two), "first", "");
    expectError(FirmwareKor::validateForVersion(Version(6, 0, 0), two), "second", "");
    // Without restrictions no version is refused.
    EXPECT_TRUE(FirmwareKor::validateForVersion(Version(1, 0, 0), json::array()).isOk());

    // A matching restriction without a usable text still refuses.
    expectError(FirmwareKor::validateForVersion(Version(1, 0, 0),
                                                json::array{restriction(R"({"from":null,"to":null,"error":7})")}),
                "Invalid restriction!", "error message not string, type: int64");
    // An empty text would leave the refusal without a message, so the check reports the
    // restriction itself instead.
    expectError(FirmwareKor::validateForVersion(Version(1, 0, 0),
                                                json::array{restriction(R"({"from":null,"to":null,"error":""})")}),
                "Invalid restriction!", "error message empty");
    // A non-matching one with such a text is no fault, and an unchecked array is reported, not acted on.
    EXPECT_TRUE(FirmwareKor::validateForVersion(
                    Version(1, 0, 0),
                    json::array{restriction(R"({"from":{"inclusive":"2.0.0"},"to":null,"error":7})")})
                    .isOk());
    // The entry is a plain number, so there are no ends to compare and its kind is named in the
    // detail.
    expectError(FirmwareKor::validateForVersion(Version(1, 0, 0), json::array{1}), "Invalid restriction!",
                "restriction not object, type: int64");
}

// Several checks would fail at once in the first two calls, so the message shows which one comes
// first.
TEST(FirmwareKorCore, CoreCheckReportsPluginThenLoaderThenMain) {
    const json::array refuseMain{restriction(R"({"from":null,"to":{"exclusive":"2.0.0"},"error":"main too old"})")};
    const json::array refuseLoader{
        restriction(R"({"from":null,"to":{"exclusive":"2.0.0"},"error":"loader too old"})")};
    // Mind the order of arguments: this helper takes the main restrictions first, whereas
    // validateForCore takes the loader's version before the main one.
    const FirmwareKor package = packageWith("USB", refuseMain, refuseLoader);
    const Version old(1, 0, 0);
    const Version fresh(2, 0, 0);
    // The plug-in and both versions are wrong here, and the plug-in is reported.
    expectError(package.validateForCore(old, old, Plugin::Item::HDMI), "Wrong plugin type", "");
    expectError(package.validateForCore(old, old, Plugin::Item::USB), "loader too old", "");
    // The loader passes with 2.0.0, the excluded end of its range, so the check gets as far as the
    // main version.
    expectError(package.validateForCore(fresh, old, Plugin::Item::USB), "main too old", "");
    // Uses ONVIF, which USB firmware accepts as well, so the success covers the plug-in table too.
    EXPECT_TRUE(package.validateForCore(fresh, fresh, Plugin::Item::ONVIF).isOk());
    expectError(package.validateForMainVersion(old), "main too old", "");
    expectError(package.validateForLoaderVersion(old), "loader too old", "");
    // The highest fields just below 2.0.0 are still inside the range, because the major number
    // decides first.
    expectError(package.validateForMainVersion(Version(1, 99, 99)), "main too old", "");

    // A package built from an unchecked object returns the list's failure.
    const FirmwareKor broken = packageWith("USB", json::array{json::object{{"from", nullptr}}});
    // Version 2.0.0 would pass the usual restriction; the form of the entry is checked before any
    // version is compared with it.
    expectError(broken.validateForMainVersion(fresh), "Invalid restriction!", "found 1 json keys, expected: 3");
}

// The name in the config must equal the device's in full. "KOR640" is only the beginning of
// "KOR640V2" and is refused, and so is the same name in lower case.
TEST(FirmwareKorCore, DeviceNameComparesByteForByte) {
    const FirmwareKor package = packageWith("USB", {}, {}, "KOR640V2");
    EXPECT_TRUE(package.validateForDevice("KOR640V2").isOk());
    // The detail gives the config's name first and the requested one after "expected".
    expectError(package.validateForDevice("KOR640"), "Invalid device type!",
                "device type in config: KOR640V2 expected: KOR640");
    expectError(package.validateForDevice("kor640v2"), "Invalid device type!",
                "device type in config: KOR640V2 expected: kor640v2");
}

} // namespace
