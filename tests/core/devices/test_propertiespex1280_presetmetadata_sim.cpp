/*
 * Exercises the reading, editing and writing of PEX 1280 preset metadata: a CBOR document per
 * preset slot, whose bolometer scalars are a second CBOR map packed inside a byte string. The
 * first tests call the pure functions on in-memory JSON objects and need no device. The later ones
 * use a fixture that connects a real model to a camera simulator, plants files through the
 * simulator's own commands, calls the function under test through the model's device interface,
 * then checks the stored file and the recorded requests. The transcript is shared state that keeps
 * growing, so a test that compares requests clears it just before the call it measures.
 */
#include "connection/cborjson.h"
#include "connection/filesystemdeviceinterface.h"
#include "connection/resultdeviceinfo.h"
#include "connection/tcsipacket.h"
#include "devices/propertiespex1280.h"
#include "devices/propertiespex1280files.h"
#include "devices/propertiespex1280instances.h"
#include "devices/propertyidlist.h"
#include "properties/logging.h"
#include "properties/propertyvalueenum.h"
#include "support/camerasimulator.h"
#include "support/simulatorlink.h"
#include "support/testhub.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/json.hpp>

#include <gtest/gtest.h>

namespace ZAST_UNITY_ID {

using core::PresetId;
using core::PropertiesPex1280;
using core::connection::TCSIPacket;
using testsupport::fromSimulatorHex;
using boost::posix_time::ptime;
using Bytes = std::vector<std::uint8_t>;
using LensItem = core::Lens::Item;
using VariantItem = core::LensVariant::Item;
using VersionItem = core::PresetVersion::Item;
using RangeItem = core::Range::Item;
using CintItem = core::SensorCint::Item;

constexpr std::uint8_t OPEN = TCSIPacket::CMD_FILE_OPEN;
constexpr std::uint8_t MKDIR = TCSIPacket::CMD_FILE_MKDIR;
constexpr std::uint8_t MEMORY_READ = TCSIPacket::CMD_READ;

// The preset that "L-PEX-35-HE25-B", "R1" and version 0 stand for. The focus token HE25 has no
// place in a PresetId, so functions that write the lens text must get it from elsewhere.
const PresetId PEX35_B_R1{LensItem::PEX_35, VariantItem::B, VersionItem::PRESET_VERSION_WITH_SNUC, RangeItem::R1};
// {"cint": 5, "gfid": 179, "gsk": 368, "tint": 1260}
const std::string DEFAULT_SCALARS = "A4 64 63 69 6E 74 05 64 67 66 69 64 18 B3 63 67 73 6B 19 01 70 64 74 69 6E 74 19 04 EC";

// Lets CBOR be written as spaced byte pairs; the spaces are removed first, so the simulator's hex
// decoder sees digits only.
Bytes hexBytes(const std::string& text) {
    std::string digits;
    for (const char c : text) {
        if (c != ' ') {
            digits += c;
        }
    }
    return fromSimulatorHex(digits);
}

// Joins both message parts so that one comparison pins the general and the detailed text together.
std::string describe(const core::Result& r) {
    return r.getGeneralErrorMessage() + " / " + r.getDetailErrorMessage();
}

// Encodes the scalars to CBOR and wraps the resulting bytes as a byte string. The wrapper is
// itself a JSON object, which is why the return type is an object although the document will hold
// bytes rather than a nested map.
boost::json::object scalarsOf(const boost::json::object& scalars) {
    return core::connection::makeCborByteString(core::connection::encodeCborJson(scalars).getValue());
}

// A valid document with the given scalars and an extra member of the test's own.
boost::json::object metadataWith(const boost::json::object& scalars) {
    // Lens, name and version together read as PEX35_B_R1. The timestamp of 5 and the "extra"
    // member are there to be recognised afterwards, so a test can tell whether an edit left the
    // rest of the document alone.
    boost::json::object metadata;
    metadata["bolometer_kind"] = std::uint64_t{2};
    metadata["bolometer_scalars"] = scalarsOf(scalars);
    metadata["lens"] = "L-PEX-35-HE25-B";
    metadata["name"] = "R1";
    metadata["version"] = std::uint64_t{0};
    metadata["timestamp_ms"] = std::uint64_t{5};
    metadata["extra"] = "kept";
    return metadata;
}

// The number of pieces is the number of dashes plus one, and empty pieces are kept: "--" gives
// three empty strings, and the empty text gives one. Callers rely on this to tell a missing token
// from a missing piece.
TEST(Pex1280PresetMetadata, LensDesignationsSplitAtEveryDash) {
    using Pieces = std::vector<std::string>;
    const std::pair<const char*, Pieces> cases[] = {
        {"", {""}}, {"A-", {"A", ""}}, {"--", {"", "", ""}}, {"L-PEX-35-HE25-B", {"L", "PEX", "35", "HE25", "B"}}};
    for (const auto& [text, pieces] : cases) {
        EXPECT_EQ(core::splitPexMetadataTokens(text), pieces) << text;
    }
}

// The scalars cover each way a lookup can go: "gsk" is absent, "gfid" is a signed literal, "tint"
// has the wrong type, and "big" exceeds the 32-bit maximum of 4294967295.
TEST(Pex1280PresetMetadata, ScalarsReadWithTheirDefaultAndAreStoredUnsigned) {
    boost::json::object scalars{{"gfid", 179}, {"tint", "text"}, {"own", 1}};
    scalars["big"] = std::uint64_t{5000000000};
    auto metadata = metadataWith(scalars);

    // An absent key yields the caller's default, 368, while a present one wins over it: "gfid"
    // gives 179, not 1. The value 5000000000 is refused instead of being cut down to 32 bits.
    EXPECT_EQ(core::getPexPresetScalarFromMetadata(metadata, "gsk", 368), core::ValueResult<unsigned>(368U));
    EXPECT_EQ(core::getPexPresetScalarFromMetadata(metadata, "gfid", 1), core::ValueResult<unsigned>(179U));
    EXPECT_EQ(core::getPexPresetScalarFromMetadata(metadata, "big", 1).getGeneralErrorMessage(),
              "Invalid preset metadata!");

    // The copy is taken before the edits so that the loop below can compare the other members with
    // their earlier values.
    const auto before = metadata;
    // Setting replaces a value whatever its type was, here the text "text", and adds a key that is
    // absent.
    ASSERT_TRUE(core::setPexPresetScalarToMetadata(metadata, "tint", 7).isOk());
    ASSERT_TRUE(core::setPexPresetScalarToMetadata(metadata, "gsk", 500).isOk());
    const auto stored = core::decodePexPresetScalars(metadata);
    ASSERT_TRUE(stored.isOk());
    // Boost.JSON treats signed and unsigned numbers of equal value as equal, so the stored kind
    // has to be asserted separately; as_uint64 also throws for a signed value.
    EXPECT_TRUE(stored.getValue().at("tint").is_uint64());
    EXPECT_EQ(stored.getValue().at("tint").as_uint64(), 7U);
    EXPECT_EQ(stored.getValue().at("gsk").as_uint64(), 500U);
    EXPECT_EQ(stored.getValue().at("gfid").as_uint64(), 179U);
    EXPECT_EQ(stored.getValue().at("own").as_uint64(), 1U);
    // The four original scalars plus the added "gsk". Scalars unknown to the camera code, such as
    // "own", survive the decode and encode round trip.
    EXPECT_EQ(stored.getValue().size(), 5U);
    for (const auto& member : before) {
        if (member.key() != "bolometer_scalars") {
            EXPECT_EQ(metadata.at(member.key()), member.value()) << member.key();
        }
    }

    // Scalars that are no map refuse both directions.
    metadata["bolometer_scalars"] = core::connection::makeCborByteString(hexBytes("80"));
    // The byte 80 is an empty CBOR array: the byte string is well formed and decodes, so the
    // refusal comes from the check on the decoded type.
    EXPECT_EQ(describe(core::setPexPresetScalarToMetadata(metadata, "gsk", 1)),
              "Invalid preset metadata! / decoded bolometer_scalars is not an object");
}

TEST(Pex1280PresetMetadata, APresetIdIsCheckedInOrderAndStoredAsLensNameAndVersion) {
    const auto id = [](LensItem lens, VariantItem variant, VersionItem version, RangeItem range) {
        return PresetId{lens, variant, version, range};
    };
    const auto snuc = VersionItem::PRESET_VERSION_WITH_SNUC;
    // Each row has one bad part, so its message shows which check refused it. Range 99 is no
    // enumerator and is reported by number. The long focus token gives "L-PEX-35-" with 9
    // characters, 300 for the token and 2 for "-B", which makes the 311 in the message.
    const struct {
        PresetId id;
        std::string focus;
        std::string error;
    } refused[] = {
        {PEX35_B_R1, "", "Invalid PEX lens focus token! / focus token is empty"},
        {id(LensItem::KOR_14, VariantItem::B, snuc, RangeItem::R1), "HE25", "Unsupported PEX preset lens! / value: 3"},
        {id(LensItem::PEX_35, VariantItem::Undefined, snuc, RangeItem::R1), "HE25",
         "Unsupported PEX preset lens variant! / value: 0"},
        {id(LensItem::PEX_35, VariantItem::B, snuc, static_cast<RangeItem>(99)), "HE25",
         "Unsupported PEX preset range! / value: 99"},
        {PEX35_B_R1, std::string(300, 'F'), "Preset lens too long! / size: 311 max: 256"},
        {id(LensItem::PEX_35, VariantItem::B, VersionItem::PRESET_VERSION_WITH_ONUC, RangeItem::R1), "HE25",
         "Unsupported PEX preset version! / value: 2"},
    };
    // Starts with an old lens and an unrelated member, so a partial write would show: a refusal
    // found late, such as the one for the version, must still leave the object exactly as it was.
    const boost::json::object original{{"lens", "old"}, {"other", 1}};
    for (const auto& c : refused) {
        auto metadata = original;
        EXPECT_EQ(describe(core::writePexPresetIdToMetadata(metadata, c.id, c.focus)), c.error);
        EXPECT_EQ(metadata, original) << c.error;
    }

    auto metadata = original;
    ASSERT_TRUE(core::writePexPresetIdToMetadata(metadata, PEX35_B_R1, "HE25").isOk());
    EXPECT_EQ(metadata.at("lens"), "L-PEX-35-HE25-B");
    EXPECT_EQ(metadata.at("name"), "R1");
    EXPECT_TRUE(metadata.at("version").is_uint64());
    EXPECT_EQ(metadata.at("version").as_uint64(), 0U);
    EXPECT_EQ(metadata.at("other"), 1);
    // The id survives the round trip although the focus token does not belong to it; reading
    // requires the token to be present but does not return it.
    EXPECT_EQ(core::readPexPresetIdFromMetadata(metadata), PEX35_B_R1);
}

TEST(Pex1280PresetMetadata, ADocumentNamesAPresetOrTheUndefinedOne) {
    const std::string r1Text = core::Range::ALL_ITEMS.at(RangeItem::R1).displayText;
    // Rows marked as defined must read as PEX35_B_R1, the others as a default PresetId. Case is
    // ignored, control bytes are dropped, and the range may be given by its short name or its
    // display text. "L-PEX-35--B" has the right count of five pieces but an empty fourth, so
    // counting pieces is not enough to refuse it.
    const struct {
        const char* name;
        std::string lens;
        boost::json::value version;
        std::string range;
        bool defined;
    } cases[] = {
        {"as written", "L-PEX-35-HE25-B", 0U, "R1", true},
        {"lower case", "l-pex-35-he25-b", 0U, "r1", true},
        {"the range's display text", "L-PEX-35-HE25-B", 0U, r1Text, true},
        {"control bytes dropped", "L\t-PEX-35-HE25-b\r", 0U, "r1\n", true},
        {"no focus token", "L-PEX-35--B", 0U, "R1", false},
        {"4 pieces", "L-PEX-35-B", 0U, "R1", false},
        {"6 pieces", "L-PEX-35-HE25-B-X", 0U, "R1", false},
        {"not L", "K-PEX-35-HE25-B", 0U, "R1", false},
        {"focal token 12", "L-PEX-12-HE25-B", 0U, "R1", false},
        {"variant D", "L-PEX-35-HE25-D", 0U, "R1", false},
        {"version 1", "L-PEX-35-HE25-B", 1U, "R1", false},
        {"version text", "L-PEX-35-HE25-B", "0", "R1", false},
        {"no range", "L-PEX-35-HE25-B", 0U, "R9", false},
        {"NOT_DEFINED", "L-PEX-35-HE25-B", 0U, "NOT_DEFINED", false},
    };
    // The objects hold just three members, without kind or scalars: reading an id does not
    // validate the document as a whole, and a bad id is a value here, not an error.
    for (const auto& c : cases) {
        const boost::json::object metadata{{"lens", c.lens}, {"version", c.version}, {"name", c.range}};
        EXPECT_EQ(core::readPexPresetIdFromMetadata(metadata), c.defined ? PEX35_B_R1 : PresetId{}) << c.name;
    }
    // With no version member the id is undefined; the absence is not taken as version 0, which
    // would have made this a valid preset.
    EXPECT_EQ(core::readPexPresetIdFromMetadata({{"lens", "L-PEX-35-HE25-B"}, {"name", "R1"}}), PresetId{});
}

TEST(Pex1280PresetMetadata, TextsOfPresetIdsAndCintItems) {
    EXPECT_EQ(core::pexPresetIdToString(PEX35_B_R1),
              "Lens: " + core::Lens::ALL_ITEMS.at(LensItem::PEX_35).displayText +
                  ", LensVariant: B, Version: SNUC, Name: " + core::Range::ALL_ITEMS.at(RangeItem::R1).displayText);
    // Values outside the enums must still give a text, so the number stands in for the missing
    // display name: lens 40 and range 99.
    EXPECT_EQ(core::pexPresetIdToString({static_cast<LensItem>(40), VariantItem::A, VersionItem::PRESET_VERSION_WITH_ONUC,
                                         static_cast<RangeItem>(99)}),
              "Lens: 40, LensVariant: A, Version: ONUC, Name: 99");

    const auto value = PropertiesPex1280::createPropertyValueEnum<core::SensorCintPex1280>(
        core::PropertyIdList::getPresetCintPropertyId(0), nullptr);
    // Walks the item table itself, so an item added to SensorCintPex1280 is covered without a
    // change here.
    for (const auto& [item, description] : core::SensorCintPex1280::ALL_ITEMS) {
        EXPECT_EQ(value->convertToString(core::ValueResult<CintItem>(item)), description.displayText);
    }
}

// The functions called with the device interface of a model connected to the pex1280 profile over the pty.
class Pex1280PresetFiles : public ::testing::Test {
protected:
    // The article number is put in the simulator's memory before connecting, and the transcript is
    // cleared last so that the traffic of the connection does not count as a test's own. EXPECT is
    // used because GoogleTest's ASSERT macros cannot be used in a constructor; a failed connection
    // is therefore recorded and the test body still runs.
    Pex1280PresetFiles() {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        setArticle("PEX-RAD-50-H25-30");
        const auto state = model->createConnectionStateTransaction();
        const auto connected =
            state.connectUart(testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600, core::ProgressTask());
        EXPECT_TRUE(connected.isOk()) << describe(connected);
        clearTranscript();
    }

    core::connection::IDeviceInterface* device() { return model->getDeviceInterface(); }
    // Writes the whole 32-byte field, padded with zeros, so nothing of a longer earlier article
    // number remains behind a shorter one. Text beyond 32 bytes is cut, and text of exactly 32
    // leaves no terminating zero.
    void setArticle(const std::string& text) {
        Bytes field(32, 0);
        std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(text.size(), 32)),
                  field.begin());
        sim.call({{"cmd", "write_memory"}, {"address", 0x130}, {"data", testsupport::simulatorHex(field)}});
    }
    void put(const std::string& path, const Bytes& data) {
        sim.call({{"cmd", "put_file"}, {"path", path}, {"data", testsupport::simulatorHex(data)}});
    }
    // Encodes and stores the object without the checks of writePexPresetMetadata, so tests can
    // also plant documents which that function would refuse.
    void putMetadata(unsigned slot, const boost::json::object& metadata) {
        put(core::getPexPresetMetadataPath(slot), core::connection::encodeCborJson(metadata).getValue());
    }
    Bytes get(const std::string& path) { return fromSimulatorHex(sim.call({{"cmd", "get_file"}, {"path", path}})); }
    // Decodes the file's bytes directly instead of calling readPexPresetMetadata, so what a write
    // produced is judged independently of the read code. A root that is no object makes as_object
    // throw.
    boost::json::object storedMetadata(unsigned slot) {
        return core::connection::decodeCborJson(get(core::getPexPresetMetadataPath(slot))).getValue().as_object();
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    // (command, address, path or size) of every request.
    std::vector<std::tuple<std::uint8_t, std::uint32_t, std::string>> requests() {
        std::vector<std::tuple<std::uint8_t, std::uint32_t, std::string>> parsed;
        for (const auto& hex : testsupport::transcriptOf(sim, "request")) {
            // Parses the recorded bytes back into a packet, so tests compare meaning rather than
            // raw hex.
            const TCSIPacket packet(fromSimulatorHex(hex));
            const auto payload = packet.getPayloadData();
            const auto command = packet.getStatusOrCommand();
            std::string what;
            // The payload is read according to the command: opens and mkdirs carry the path as
            // text, and a memory read carries its size in the first byte, so a read of 32 bytes
            // becomes "32". Other commands get an empty string.
            if (command == OPEN || command == MKDIR) {
                what.assign(payload.begin(), payload.end());
            } else if (command == MEMORY_READ) {
                what = std::to_string(payload[0]);
            }
            parsed.emplace_back(command, packet.getAddress(), what);
        }
        return parsed;
    }
    // Drops the remaining requests but keeps the order, which is what the folder tests compare.
    std::vector<std::tuple<std::uint8_t, std::uint32_t, std::string>> opensAndMkdirs() {
        auto all = requests();
        std::erase_if(all, [](const auto& r) { return std::get<0>(r) != OPEN && std::get<0>(r) != MKDIR; });
        return all;
    }

    // Slot folders are made by the tests themselves.
    testsupport::CameraSimulator sim{"pex1280", {"no_presets"}};
    // Declared after the simulator, so it is created later and destroyed earlier: the model never
    // outlives the simulator it is connected to.
    std::shared_ptr<PropertiesPex1280> model =
        PropertiesPex1280::createInstance(0, std::make_shared<testsupport::SettableMainThreadIndicator>(), nullptr);
};

using Requests = std::vector<std::tuple<std::uint8_t, std::uint32_t, std::string>>;

TEST_F(Pex1280PresetFiles, TheDocumentIsCheckedWhenRead) {
    // CBOR keys with their length byte in front: 6E is a text of 14 characters, 71 one of 17. In
    // the rows below, A1 and A2 open a map of one or two members, and 41 introduces a byte string
    // of one byte, so "41 A0" is a byte string holding an empty map.
    const std::string kind = "6E 62 6F 6C 6F 6D 65 74 65 72 5F 6B 69 6E 64 ";
    const std::string scalars = "71 62 6F 6C 6F 6D 65 74 65 72 5F 73 63 61 6C 61 72 73 ";
    const struct {
        const char* name;
        std::string document;
        std::string detail; // empty: any text
    } cases[] = {
        {"root an array", "80", ""},
        {"no kind", "A1 " + scalars + "41 A0", "missing key: bolometer_kind"},
        {"kind 3", "A2 " + kind + "03 " + scalars + "41 A0", "bolometer_kind: 3 expected: 2"},
        {"no scalars", "A1 " + kind + "02", "missing key: bolometer_scalars"},
        {"scalars a number", "A2 " + kind + "02 " + scalars + "05", "bolometer_scalars is not a CBOR byte string"},
        {"scalars an array", "A2 " + kind + "02 " + scalars + "41 80", "decoded bolometer_scalars is not an object"},
    };
    // Every row overwrites the file of slot 1, so each read sees only its own document.
    for (const auto& c : cases) {
        put("/presets/1/metadata.cbor", hexBytes(c.document));
        const auto read = core::readPexPresetMetadata(device(), 1);
        EXPECT_EQ(read.getGeneralErrorMessage(), "Invalid preset metadata!") << c.name;
        if (!c.detail.empty()) {
            EXPECT_EQ(read.getDetailErrorMessage(), c.detail) << c.name;
        }
    }
    // Kind and scalars are all that a read demands. Lens, name, version and timestamp may be
    // absent, and the size of 2 shows that no defaults are filled in.
    put("/presets/1/metadata.cbor", hexBytes("A2 " + kind + "02 " + scalars + "41 A0"));
    const auto minimal = core::readPexPresetMetadata(device(), 1);
    ASSERT_TRUE(minimal.isOk()) << describe(minimal);
    EXPECT_EQ(minimal.getValue().size(), 2U);

    // An empty slot: the read's own error.
    const auto empty = core::readPexPresetMetadata(device(), 4);
    // The same file is read through the device interface for comparison. Messages and specific
    // info must match, so a failed transfer is passed on unchanged and not reported as invalid
    // metadata.
    const auto direct = model->getDeviceInterfacePex1280()->readCborFile("/presets/4/metadata.cbor", {});
    EXPECT_FALSE(empty.isOk());
    EXPECT_EQ(describe(empty), describe(direct));
    EXPECT_EQ(empty.getSpecificInfo(), direct.getSpecificInfo());
}

TEST_F(Pex1280PresetFiles, AWrittenDocumentIsCheckedBoundedAndGetsItsFolder) {
    auto kind3 = metadataWith({});
    kind3["bolometer_kind"] = 3;
    EXPECT_EQ(describe(core::writePexPresetMetadata(device(), 1, kind3)),
              "Invalid preset metadata! / bolometer_kind: 3 expected: 2");

    // A padding member brings the encoding to 1024 and 1025 bytes.
    auto sized = [](std::size_t size) {
        // Lengthens the pad one character at a time until the size fits. The loop has no other
        // exit, so the requested size must be reachable: CBOR's length prefix grows at 24 and 256
        // characters, where the total jumps by two. Both sizes used here need a pad well beyond
        // 256, where each step adds exactly one byte.
        auto metadata = metadataWith({});
        for (std::size_t n = 0;; ++n) {
            metadata["pad"] = std::string(n, 'p');
            if (core::connection::encodeCborJson(metadata).getValue().size() == size) {
                return metadata;
            }
        }
    };
    EXPECT_EQ(describe(core::writePexPresetMetadata(device(), 1, sized(1025))),
              "Preset metadata too large! / encoded size: 1025 max encoded CBOR size: 1024");
    // Neither the wrong kind nor the oversized document caused a request: both checks come before
    // the device is touched, so a refused write cannot leave a half-made folder or file.
    EXPECT_TRUE(requests().empty());

    // Slot 6 has no folder, nor has "/presets".
    ASSERT_TRUE(core::writePexPresetMetadata(device(), 6, sized(1024)).isOk());
    // The limit is inclusive, as 1024 bytes are stored in full. Fetching the file uses a simulator
    // command and adds no open to the transcript compared next.
    EXPECT_EQ(get("/presets/6/metadata.cbor").size(), 1024U);
    // The file is opened first, and folders are looked at only once that fails. The search goes
    // outwards from "/presets/6" to "/presets", creation goes inwards because a parent must exist
    // before its child, and then the open is repeated.
    EXPECT_EQ(opensAndMkdirs(), (Requests{{OPEN, 0x502, "/presets/6/metadata.cbor"},
                                          {OPEN, 0, "/presets/6"},
                                          {OPEN, 0, "/presets"},
                                          {MKDIR, 0, "/presets"},
                                          {MKDIR, 0, "/presets/6"},
                                          {OPEN, 0x502, "/presets/6/metadata.cbor"}}));
}

TEST_F(Pex1280PresetFiles, TheFocusTokenComesFromOneReadOfTheArticleNumber) {
    // The token is the fourth piece of the article number, in upper case. H and E in front of 25
    // or 34 both become HE, while B34 stays as it is. Five pieces are needed, though the last may
    // be empty: the long row ends in a dash and passes, "PEX-RAD-50-H25" has only four and fails,
    // and "PEX-RAD-50--30" has five with an empty token.
    const struct {
        std::string article;
        std::string token;
        std::string error;
    } cases[] = {
        {"PEX-RAD-50-H25-30", "HE25", ""},
        {"PEX-RAD-50-E25-30", "HE25", ""},
        {"pex-rad-50-e25-30\t", "HE25", ""},
        {"PEX-RAD-50-H34-30", "HE34", ""},
        {"PEX-RAD-50-E34-30", "HE34", ""},
        {"PEX-RAD-50-B34-30", "B34", ""},
        {"PEX-RAD-50-xy34567890123456789-", "XY34567890123456789", ""},
        {"PEX-RAD-50-H25", "", "Invalid PEX article number! / value: PEX-RAD-50-H25"},
        {"PEX-RAD-50--30", "", "Invalid PEX article number! / missing focus token"},
    };
    for (const auto& c : cases) {
        setArticle(c.article);
        clearTranscript();
        const auto token = core::readPexLensFocusToken(device());
        if (c.error.empty()) {
            EXPECT_EQ(token, core::ValueResult<std::string>(c.token)) << c.article << ": " << describe(token);
        } else {
            EXPECT_EQ(describe(token), c.error);
        }
        // One read of the 32-byte field at 0x130 and nothing else, for refused article numbers
        // too: a bad text is not read again.
        EXPECT_EQ(requests(), (Requests{{MEMORY_READ, 0x130, "32"}})) << c.article;
    }

    // Makes the memory read answer with an error status. The device's code must still be found in
    // the result's specific info, so callers can tell a device error from an article number that
    // does not parse.
    sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"command", MEMORY_READ}, {"status", 4}});
    const auto failed = core::readPexLensFocusToken(device());
    EXPECT_FALSE(failed.isOk());
    EXPECT_TRUE(core::connection::getDeviceInfoCode(failed.getSpecificInfo()).has_value());
}

TEST_F(Pex1280PresetFiles, APresetIdWrittenToAnEmptySlotMakesTheDocument) {
    // Confirms that the slot has no document yet; the transcript is cleared afterwards because
    // this attempt sends requests of its own.
    EXPECT_FALSE(core::readPexPresetId(device(), 0).isOk());
    clearTranscript();
    ASSERT_TRUE(core::writePexPresetId(device(), 0, PEX35_B_R1).isOk());
    const auto sent = requests();
    ASSERT_FALSE(sent.empty());
    // The article number is read before any file work, since the lens text cannot be built without
    // the focus token.
    EXPECT_EQ(sent.front(), std::make_tuple(MEMORY_READ, 0x130U, std::string("32")));
    // Unlike a plain metadata write, this begins with the slot's folder instead of the file. After
    // both folders are made, "/presets/0" is opened again, and the file is opened once, for the
    // write.
    EXPECT_EQ(opensAndMkdirs(), (Requests{{OPEN, 0, "/presets/0"},
                                          {OPEN, 0, "/presets"},
                                          {MKDIR, 0, "/presets"},
                                          {MKDIR, 0, "/presets/0"},
                                          {OPEN, 0, "/presets/0"},
                                          {OPEN, 0x502, "/presets/0/metadata.cbor"}}));

    // The defaults that a new document gets besides the id. The scalars are compared as encoded
    // bytes, so key order and number widths count as well as the values.
    boost::json::object expected;
    expected["bolometer_kind"] = std::uint64_t{2};
    expected["bolometer_scalars"] = core::connection::makeCborByteString(hexBytes(DEFAULT_SCALARS));
    expected["lens"] = "L-PEX-35-HE25-B";
    expected["name"] = "R1";
    expected["timestamp_ms"] = std::uint64_t{0};
    expected["version"] = std::uint64_t{0};
    EXPECT_EQ(core::readPexPresetMetadata(device(), 0), core::ValueResult<boost::json::object>(expected));
    EXPECT_EQ(core::readPexPresetId(device(), 0), core::ValueResult<PresetId>(PEX35_B_R1));

    // The other functions read the new document's defaults.
    EXPECT_EQ(core::readPexPresetTimestamp(device(), 0),
              core::ValueResult<ptime>(ptime(boost::gregorian::date(1970, 1, 1))));
    // The reads below pass 1 as their fallback, which equals none of these values, so a match
    // proves that the number came from the stored document.
    const std::pair<const char*, unsigned> defaults[] = {{"gsk", 368}, {"gfid", 179}, {"tint", 1260}};
    for (const auto& [key, value] : defaults) {
        EXPECT_EQ(core::readPexPresetScalar(device(), 0, key, 1), core::ValueResult<unsigned>(value)) << key;
    }
    // The caller supplies the translation from device value to item. The new document's cint of 5
    // is looked up here and gives CINT_6_0_GAIN_1_00.
    std::map<unsigned, CintItem> valueToItem;
    for (const auto& [item, description] : core::SensorCintPex1280::ALL_ITEMS) {
        valueToItem.emplace(static_cast<unsigned>(description.deviceValue), item);
    }
    EXPECT_EQ(core::readPexPresetCint(device(), 0, valueToItem),
              core::ValueResult<CintItem>(CintItem::CINT_6_0_GAIN_1_00));
}

TEST_F(Pex1280PresetFiles, APresetIdWrittenToADocumentChangesOnlyLensNameAndVersion) {
    auto old = metadataWith({{"gsk", 400}});
    // The old lens text cannot be parsed as a preset, which must not stop a new id from replacing
    // it.
    old["lens"] = "anything";
    putMetadata(2, old);
    const PresetId id{LensItem::PEX_9, VariantItem::A, VersionItem::PRESET_VERSION_WITH_SNUC, RangeItem::R2};
    ASSERT_TRUE(core::writePexPresetId(device(), 2, id).isOk());
    // The version is not touched in the expectation because SNUC is stored as 0, the value already
    // there. HE25 comes from the article number set by the fixture.
    auto expected = old;
    expected["lens"] = "L-PEX-9-HE25-A";
    expected["name"] = "R2";
    EXPECT_EQ(storedMetadata(2), expected);
    EXPECT_EQ(core::readPexPresetId(device(), 2), core::ValueResult<PresetId>(id));

    // "R9" names no range. The document is otherwise valid, so the read succeeds and returns the
    // undefined id instead of an error.
    auto nothing = old;
    nothing["name"] = "R9";
    putMetadata(2, nothing);
    EXPECT_EQ(core::readPexPresetId(device(), 2), core::ValueResult<PresetId>(PresetId{}));
}

TEST_F(Pex1280PresetFiles, TimeStampsAreMillisecondsSince1970) {
    using boost::posix_time::milliseconds;
    using boost::posix_time::microseconds;
    const ptime epoch(boost::gregorian::date(1970, 1, 1));
    // The second row is the last millisecond of the year 9999, and the third is one more, the
    // first value refused. The last row is 2 to the power of 63, which no longer fits a signed
    // 64-bit integer and must not turn into a negative time.
    const struct {
        std::uint64_t stored;
        std::optional<ptime> time;
    } reads[] = {
        {1000, epoch + milliseconds(1000)},
        {253402300799999ULL, ptime(boost::gregorian::date(9999, 12, 31), milliseconds(86399999))},
        {253402300800000ULL, std::nullopt},
        {9000000000000000ULL, std::nullopt},
        {9223372036854775808ULL, std::nullopt},
    };
    for (const auto& r : reads) {
        auto metadata = metadataWith({});
        metadata["timestamp_ms"] = r.stored;
        putMetadata(3, metadata);
        const auto read = core::readPexPresetTimestamp(device(), 3);
        if (r.time) {
            EXPECT_EQ(read, core::ValueResult<ptime>(*r.time)) << r.stored;
        } else {
            EXPECT_EQ(describe(read), "Invalid preset timestamp! / timestamp_ms: " + std::to_string(r.stored));
        }
    }

    // Stores the timestamp 5 again, so the check after the refused writes can show that none of
    // them changed the file.
    putMetadata(3, metadataWith({}));
    // Negative infinity sorts before every date and so gets the message for times before the
    // epoch; positive infinity and not_a_date_time get the other one.
    const std::pair<ptime, std::string> refused[] = {
        {epoch - milliseconds(1), "timestamp is before Unix epoch"},
        {ptime(boost::posix_time::neg_infin), "timestamp is before Unix epoch"},
        {ptime(boost::posix_time::pos_infin), "timestamp is not a date"},
        {ptime(boost::posix_time::not_a_date_time), "timestamp is not a date"},
    };
    for (const auto& [time, detail] : refused) {
        EXPECT_EQ(describe(core::writePexPresetTimestamp(device(), 3, time)), "Invalid preset timestamp! / " + detail);
    }
    EXPECT_EQ(storedMetadata(3).at("timestamp_ms"), 5U);
    // Fractions of a millisecond are cut off, not rounded: 900 microseconds are stored as 0.
    ASSERT_TRUE(core::writePexPresetTimestamp(device(), 3, epoch + microseconds(900)).isOk());
    EXPECT_EQ(storedMetadata(3).at("timestamp_ms"), 0U);
    // One day is 86400000 milliseconds, so this is 2 January 1970 with 123 milliseconds: both the
    // date and the time of day must enter the sum.
    ASSERT_TRUE(core::writePexPresetTimestamp(device(), 3, epoch + milliseconds(86400123)).isOk());
    EXPECT_EQ(storedMetadata(3).at("timestamp_ms"), 86400123U);
}

TEST_F(Pex1280PresetFiles, ScalarsAndCintAreEditedInTheDocument) {
    putMetadata(5, metadataWith({{"gfid", 17}, {"cint", 2}, {"tint", 900}}));
    // The fallback is only returned, not stored; "gsk" enters the document with the write that
    // follows.
    EXPECT_EQ(core::readPexPresetScalar(device(), 5, "gsk", 368), core::ValueResult<unsigned>(368U));
    ASSERT_TRUE(core::writePexPresetScalar(device(), 5, "gsk", 500).isOk());
    auto expected = metadataWith({{"gfid", 17}, {"cint", 2}, {"tint", 900}, {"gsk", 500}});
    EXPECT_EQ(storedMetadata(5), expected);

    // Both directions are built from the same item table, so a value written through one map can
    // be read back through the other.
    std::map<unsigned, CintItem> valueToItem;
    std::map<CintItem, unsigned> itemToValue;
    for (const auto& [item, description] : core::SensorCintPex1280::ALL_ITEMS) {
        valueToItem.emplace(static_cast<unsigned>(description.deviceValue), item);
        itemToValue.emplace(item, static_cast<unsigned>(description.deviceValue));
    }
    // Device values 0 to 5 belong to the items numbered 6 to 11, hence the offset: a stored 2
    // gives item 8. The value 6 has no entry and is reported as unknown, not replaced by a
    // default.
    for (unsigned stored = 0; stored <= 6; ++stored) {
        putMetadata(5, metadataWith({{"cint", stored}}));
        const auto read = core::readPexPresetCint(device(), 5, valueToItem);
        if (stored < 6) {
            EXPECT_EQ(read, core::ValueResult<CintItem>(static_cast<CintItem>(stored + 6)));
        } else {
            EXPECT_EQ(describe(read), "Unknown PEX CINT value! / 6");
        }
    }
    // A missing cint, unlike an unknown one, is no error: it reads as the item for device value 5,
    // the same as in a newly made document.
    putMetadata(5, metadataWith({}));
    EXPECT_EQ(core::readPexPresetCint(device(), 5, valueToItem),
              core::ValueResult<CintItem>(CintItem::CINT_6_0_GAIN_1_00));

    clearTranscript();
    // This item is not in the table of the PEX 1280, so the map has no device value for it. The
    // message shows the item's own number, 0, and the refusal comes before any request is sent.
    EXPECT_EQ(describe(core::writePexPresetCint(device(), 5, itemToValue, CintItem::CINT_6_5_GAIN_1_00)),
              "CINT value is not valid for PEX! / value: 0");
    EXPECT_TRUE(requests().empty());
    ASSERT_TRUE(core::writePexPresetCint(device(), 5, itemToValue, CintItem::CINT_3_0_GAIN_2_00).isOk());
    // Only "cint" is added to the empty scalars; the write does not fill in defaults for the other
    // keys.
    EXPECT_EQ(storedMetadata(5), metadataWith({{"cint", 2}}));
}

} // namespace
