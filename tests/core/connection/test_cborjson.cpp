/*
 * Tests the conversion between CBOR bytes and Boost.JSON trees in both directions, the Buffer form
 * that carries byte strings through such trees, and the reading of typed values from a preset
 * document. Decoding cases turn hex into bytes, decode them and compare the text that describe
 * makes of the tree, because plain JSON text would show the unsigned and the signed 1 alike.
 * Encoding cases go the other way and compare hex. Refused input is checked by the error's general
 * text and, where the wording is fixed, by its detail including the byte offset.
 */
#include "connection/cborjson.h"
#include "devices/propertiespex1280files.h"
#include "support/simulatorlink.h"

#include <boost/json.hpp>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sstream>

namespace ZAST_UNITY_ID {

using core::connection::decodeCborJson;
using core::connection::encodeCborJson;
using testsupport::fromSimulatorHex;
using testsupport::simulatorHex;
namespace json = boost::json;

// A tree with every number's kind and every object's member order: u:1 i:-1 d:1.5 "s" [..] {k:..}.
std::string describe(const json::value& value) {
    // Works depth first: arrays and objects call describe again for their elements, and each call
    // has a stream of its own. The result has at least two characters for every kind, which
    // decoded relies on when it returns an empty string for a failure.
    std::ostringstream out;
    switch (value.kind()) {
    case json::kind::null:
        out << "null";
        break;
    case json::kind::bool_:
        out << (value.get_bool() ? "true" : "false");
        break;
    case json::kind::int64:
        out << "i:" << value.get_int64();
        break;
    case json::kind::uint64:
        out << "u:" << value.get_uint64();
        break;
    case json::kind::double_:
        // Default stream formatting drops the fraction of a whole number, so 1.0 prints as d:1 and
        // just the prefix tells it from u:1.
        out << "d:" << value.get_double();
        break;
    case json::kind::string:
        // The quotes keep the text "5" apart from a number. Nothing is escaped, so UTF-8 bytes
        // come out as they went in.
        out << '"' << value.get_string().c_str() << '"';
        break;
    case json::kind::array: {
        out << '[';
        const char* separator = "";
        for (const auto& element : value.get_array()) {
            out << separator << describe(element);
            separator = ",";
        }
        out << ']';
        break;
    }
    case json::kind::object: {
        out << '{';
        const char* separator = "";
        // A Boost.JSON object iterates in insertion order, so the text shows the order in which
        // the decoder added the members. Sorting here would hide it.
        for (const auto& member : value.get_object()) {
            out << separator << member.key() << ':' << describe(member.value());
            separator = ",";
        }
        out << '}';
        break;
    }
    }
    return out.str();
}

// Decodes hex and describes the tree. A failure is recorded with the hex and gives an empty string
// instead of reading a value that is absent, so the caller's comparison fails too and the
// remaining cases still run.
std::string decoded(const std::string& hex) {
    const auto result = decodeCborJson(fromSimulatorHex(hex));
    EXPECT_TRUE(result.isOk()) << hex << ": " << result.getDetailErrorMessage();
    return result.isOk() ? describe(result.getValue()) : std::string();
}

// The same pattern for encoding: an error is recorded and yields an empty string, which matches no
// expected hex.
std::string encoded(const json::value& value) {
    const auto result = encodeCborJson(value);
    EXPECT_TRUE(result.isOk()) << result.getDetailErrorMessage();
    return result.isOk() ? simulatorHex(result.getValue()) : std::string();
}

// Fixes the kind as uint64. A bare literal such as 1 is an int and would become int64, which the
// Buffer form does not accept.
json::value u(std::uint64_t value) {
    return value;
}
// Fixes the kind as int64 even for a value that is not negative, so the cases can tell i(1) from
// u(1).
json::value i(std::int64_t value) {
    return value;
}
// Takes values of any kind, not just bytes, so that cases can also build a data array holding 300,
// a signed number or a text.
json::array bytes(std::initializer_list<json::value> values) {
    return json::array(values.begin(), values.end());
}

TEST(CborDecoding, FollowsTheKindMapping) {
    // A negative CBOR integer with argument n stands for -1 - n, so 20 is -1 and 3B 7F FF.. is -1
    // - (2^63 - 1) = -2^63, the lowest int64. In 7F 61 61 62 62 63 FF the chunks "a" and "bc" join
    // to "abc" before the closing FF. Upper-case B (0x42) sorts before lower-case a (0x61).
    const std::vector<std::pair<std::string, std::string>> cases{
        {"A0", "{}"},
        {"80", "[]"},
        {"01", "u:1"},
        {"00", "u:0"},
        {"18 64", "u:100"},
        {"1B FF FF FF FF FF FF FF FF", "u:18446744073709551615"},
        {"20", "i:-1"},
        {"3B 7F FF FF FF FF FF FF FF", "i:-9223372036854775808"},
        {"F9 3C 00", "d:1"},
        {"FA 3F C0 00 00", "d:1.5"},
        {"FB 3F F8 00 00 00 00 00 00", "d:1.5"},
        {"F6", "null"},
        {"F4", "false"},
        {"F5", "true"},
        {"63 61 62 63", "\"abc\""},
        {"7F 61 61 62 62 63 FF", "\"abc\""},
        {"40", "{type:\"Buffer\",data:[]}"},
        {"43 00 7F FF", "{type:\"Buffer\",data:[u:0,u:127,u:255]}"},
        {"5F 41 01 42 02 03 FF", "{type:\"Buffer\",data:[u:1,u:2,u:3]}"},
        {"9F 01 20 FF", "[u:1,i:-1]"},
        // keys in ascending byte order, whatever the CBOR order
        {"A2 67 76 65 72 73 69 6F 6E 01 66 64 65 76 69 63 65 02", "{device:u:2,version:u:1}"},
        {"A3 61 62 01 61 42 02 61 61 03", "{B:u:2,a:u:3,b:u:1}"},
        // a repeated key keeps the value that comes last
        {"A2 61 61 01 61 61 82 02 03", "{a:[u:2,u:3]}"},
        {"A1 61 78 82 01 A1 61 79 40", "{x:[u:1,{y:{type:\"Buffer\",data:[]}}]}"},
    };
    for (const auto& [hex, expected] : cases) {
        EXPECT_EQ(decoded(hex), expected) << hex;
    }
}

TEST(CborDecoding, RefusesEveryMalformedInputWithTheLibrarysText) {
    // Each entry breaks one rule of well-formed or supported input. For example, 82 announces two
    // elements but just one follows, while 01 02 is a complete 1 with a byte left over. The detail
    // must be present but its wording is left open here.
    const std::vector<std::string> cases{
        "",              // nothing
        "01 02",         // bytes after the item
        "62 61",         // a cut text
        "82 01",         // a cut array
        "C1 01",         // a tag
        "D8 20 60",      // a tag of one byte
        "F7",            // undefined
        "F0",            // another simple value
        "A1 01 01",      // a map key that is not text
        "1C",            // a reserved initial byte
        "FF",            // a break outside an indefinite item
    };
    for (const auto& hex : cases) {
        const auto result = decodeCborJson(fromSimulatorHex(hex));
        EXPECT_EQ(result.getGeneralErrorMessage(), "CBOR conversion error!") << hex;
        EXPECT_FALSE(result.getDetailErrorMessage().empty()) << hex;
        EXPECT_EQ(result.getSpecificInfo(), nullptr) << hex;
        EXPECT_FALSE(result.hasValue()) << hex;
    }
}

// What the library's reader would accept as other data: a negative integer below -2^63 would wrap, text that is
// not UTF-8 would pass as text, and a string chunk that is itself indefinite would be read recursively.
TEST(CborDecoding, RefusesWhatWouldReadAsOtherData) {
    // The offset is that of the offending item's first byte, not of its container. In A1 61 61 82
    // 01 3B .. the map, the key's two bytes, the array head and the 1 fill bytes 0 to 4, so the
    // integer is at byte 5. Each text chunk must be UTF-8 by itself: C3 and A9 would join to one
    // character but are refused at the first chunk.
    const std::vector<std::pair<std::string, std::string>> refused{
        {"3B FF FF FF FF FF FF FF FF", "negative integer at byte 0 below -2^63"},
        {"3B 80 00 00 00 00 00 00 00", "negative integer at byte 0 below -2^63"},
        {"A1 61 61 82 01 3B 80 00 00 00 00 00 00 00", "negative integer at byte 5 below -2^63"},
        {"9F 3B FF FF FF FF FF FF FF FF FF", "negative integer at byte 1 below -2^63"},
        {"61 FF", "text string at byte 0 is not UTF-8"},
        {"62 C3 28", "text string at byte 0 is not UTF-8"},
        {"61 C3", "text string at byte 0 is not UTF-8"},
        {"62 C0 80", "text string at byte 0 is not UTF-8"},          // overlong
        {"63 ED A0 80", "text string at byte 0 is not UTF-8"},       // a surrogate
        {"64 F4 90 80 80", "text string at byte 0 is not UTF-8"},    // above U+10FFFF
        {"A1 61 FF 01", "text string at byte 1 is not UTF-8"},       // a map key
        {"7F 61 61 61 FF FF", "text string at byte 3 is not UTF-8"}, // a chunk
        {"7F 61 C3 61 A9 FF", "text string at byte 1 is not UTF-8"}, // a code point split between chunks
        {"7F 7F 61 61 FF FF", "string chunk at byte 1 is not a definite-length string of its type"},
        {"5F 5F 41 01 FF FF", "string chunk at byte 1 is not a definite-length string of its type"},
        {"7F 41 61 FF", "string chunk at byte 1 is not a definite-length string of its type"},
        {"82 5F 41 01 01 FF 01", "string chunk at byte 4 is not a definite-length string of its type"},
    };
    for (const auto& [hex, detail] : refused) {
        // Compares the whole result, so the general text and the exact detail both have to match.
        EXPECT_EQ(decodeCborJson(fromSimulatorHex(hex)),
                  core::ValueResult<json::value>::createError("CBOR conversion error!", detail))
            << hex;
    }
    // A chain of indefinite-length strings fails at its first link, however long.
    EXPECT_EQ(decodeCborJson(std::vector<std::uint8_t>(100000, 0x7F)),
              core::ValueResult<json::value>::createError(
                  "CBOR conversion error!", "string chunk at byte 1 is not a definite-length string of its type"));

    // These are neighbours of the refused cases and show that the limits are not too strict. 38 FF
    // is -1 - 255 = -256, F4 8F BF BF is U+10FFFF, the last code point, and an empty chunk (60)
    // inside an indefinite text is allowed.
    const std::vector<std::pair<std::string, std::string>> accepted{
        {"3B 7F FF FF FF FF FF FF FF", "i:-9223372036854775808"},
        {"38 FF", "i:-256"},
        {"62 C3 A9", "\"\xC3\xA9\""},
        {"64 F0 9F 98 80", "\"\xF0\x9F\x98\x80\""},
        {"64 F4 8F BF BF", "\"\xF4\x8F\xBF\xBF\""},
        {"7F 62 C3 A9 60 FF", "\"\xC3\xA9\""},
        // the same bytes as a byte string are no text
        {"42 C3 28", "{type:\"Buffer\",data:[u:195,u:40]}"},
    };
    for (const auto& [hex, expected] : accepted) {
        EXPECT_EQ(decoded(hex), expected) << hex;
    }
}

TEST(CborDecoding, NestingIsBoundedWithoutDeepRecursion) {
    // Builds arrays that each hold the next one, with an empty array innermost: nested(3) is 81 81
    // 80, or [[[]]]. The depth must be at least 1, because depth - 1 would wrap for 0.
    const auto nested = [](std::size_t depth) {
        std::vector<std::uint8_t> data(depth - 1, 0x81);
        data.push_back(0x80);
        return data;
    };
    const auto deepest = decodeCborJson(nested(64));
    // Must stop the test on failure, since the walk below points into the decoded value.
    ASSERT_TRUE(deepest.isOk()) << deepest.getDetailErrorMessage();
    const json::value* level = &deepest.getValue();
    // Goes down 63 times from the outermost array to reach the 64th, which is the empty one. The
    // pointer stays valid because deepest owns the whole tree.
    for (int depth = 1; depth < 64; ++depth) {
        ASSERT_TRUE(level->is_array() && level->get_array().size() == 1) << depth;
        level = &level->get_array()[0];
    }
    EXPECT_TRUE(level->is_array() && level->get_array().empty());

    const auto tooDeep = core::ValueResult<json::value>::createError("CBOR conversion error!", "nesting depth above 64");
    EXPECT_EQ(decodeCborJson(nested(65)), tooDeep);
    // maps count as well
    std::vector<std::uint8_t> maps;
    // Each round opens a map with one pair, key "k" (61 6B), whose value is the next map. With the
    // final empty map that makes 66 levels.
    for (int depth = 0; depth < 65; ++depth) {
        maps.insert(maps.end(), {0xA1, 0x61, 0x6B});
    }
    maps.push_back(0xA0);
    EXPECT_EQ(decodeCborJson(maps), tooDeep);
    // These arrays are also cut short, as no innermost element follows. The expected error is the
    // depth, so the limit has to be noticed before the end of the input is reached.
    EXPECT_EQ(decodeCborJson(std::vector<std::uint8_t>(100000, 0x81)), tooDeep);
}

TEST(CborByteString, HasTypeFirstAndOneUnsignedNumberPerByteInAnArrayReservedOnce) {
    EXPECT_EQ(describe(core::connection::makeCborByteString({})), "{type:\"Buffer\",data:[]}");
    const std::vector<std::uint8_t> data(1000, 0x5A);
    const auto object = core::connection::makeCborByteString(data);
    const auto& array = object.at("data").get_array();
    EXPECT_EQ(array.size(), 1000U);
    // Capacity equal to size shows the storage was taken once for the final count; growing step by
    // step would usually leave spare room.
    EXPECT_EQ(array.capacity(), 1000U);
    // The kind matters beyond this test: elements of kind int64 would make the encoder write a map
    // instead of a byte string.
    EXPECT_EQ(array[999].kind(), json::kind::uint64);
}

TEST(CborEncoding, FollowsTheKindTable) {
    // A double is written as a four-byte float when that keeps its value, so 1.5 takes FA and 0.1
    // needs the eight bytes of FB. For -500 the argument is 499, hex 01 F3. Keys are sorted, so
    // "pixels" precedes "version". An object becomes a byte string if it has just type "Buffer"
    // and data with unsigned numbers up to 255, in either member order; 300, i(1), a third member
    // or the type "buffer" leaves it a map.
    const std::vector<std::pair<json::value, std::string>> cases{
        {nullptr, "F6"},
        {true, "F5"},
        {false, "F4"},
        {i(5), "05"},
        {i(-1), "20"},
        {i(-500), "39 01 F3"},
        {u(500), "19 01 F4"},
        {u(0xFFFFFFFFFFFFFFFF), "1B FF FF FF FF FF FF FF FF"},
        {1.5, "FA 3F C0 00 00"},
        {0.1, "FB 3F B9 99 99 99 99 99 9A"},
        {"abc", "63 61 62 63"},
        {json::array{u(1), "a"}, "82 01 61 61"},
        {json::object{{"version", u(1)}, {"pixels", json::array{json::array{u(3), u(4)}}}},
         "A2 66 70 69 78 65 6C 73 81 82 03 04 67 76 65 72 73 69 6F 6E 01"},
        // the Buffer form is a byte string
        {json::object{{"type", "Buffer"}, {"data", json::array()}}, "40"},
        {json::object{{"data", bytes({u(1), u(255)})}, {"type", "Buffer"}}, "42 01 FF"},
        // these stay maps
        {json::object{{"type", "Buffer"}, {"data", bytes({u(1), u(300)})}},
         "A2 64 64 61 74 61 82 01 19 01 2C 64 74 79 70 65 66 42 75 66 66 65 72"},
        {json::object{{"type", "Buffer"}, {"data", bytes({u(1)})}, {"x", nullptr}},
         "A3 64 64 61 74 61 81 01 64 74 79 70 65 66 42 75 66 66 65 72 61 78 F6"},
        {json::object{{"type", "Buffer"}, {"data", bytes({i(1)})}},
         "A2 64 64 61 74 61 81 01 64 74 79 70 65 66 42 75 66 66 65 72"},
        {json::object{{"type", "buffer"}, {"data", json::array()}},
         "A2 64 64 61 74 61 80 64 74 79 70 65 66 62 75 66 66 65 72"},
    };
    for (const auto& [tree, hex] : cases) {
        EXPECT_EQ(encoded(tree), hex) << json::serialize(tree);
    }
}

TEST(CborEncoding, DecodingGivesTheTreeBackWithNonNegativeSignedNumbersAsUnsigned) {
    // The members are deliberately unsorted, and p holds a signed 7. CBOR has one encoding for a
    // non-negative integer, so the signed kind cannot survive and 7 returns as u:7.
    const json::value tree = json::object{
        {"s", "text"},
        {"n", nullptr},
        {"b", false},
        {"i", i(-7)},
        {"p", i(7)},
        {"u", u(9)},
        {"d", -2.25},
        {"a", json::array{u(1), json::array{}, json::object{}}},
        {"o", json::object{{"z", u(1)}, {"y", true}}},
        {"buf", core::connection::makeCborByteString(std::vector<std::uint8_t>{0, 1, 255})},
    };
    // This local hides the helper function bytes for the rest of the test.
    const auto bytes = encodeCborJson(tree);
    ASSERT_TRUE(bytes.isOk());
    const auto back = decodeCborJson(bytes.getValue());
    ASSERT_TRUE(back.isOk()) << back.getDetailErrorMessage();
    // In d:d:-2.25 the first d is the key and the second the kind. Key b comes before buf because
    // a prefix sorts first.
    EXPECT_EQ(describe(back.getValue()), "{a:[u:1,[],{}],b:false,buf:{type:\"Buffer\",data:[u:0,u:1,u:255]},d:d:-2.25,"
                                         "i:i:-7,n:null,o:{y:true,z:u:1},p:u:7,s:\"text\",u:u:9}");
}

TEST(CborByteString, MemberReadingNamesTheKeyUnderTheCallersMessage) {
    struct Case {
        json::value value;
        std::string detail;
    };
    // The cases cover three stages of checking. A value that is no object is "not a CBOR byte
    // string", an object with wrong members or a wrong type is "not a Buffer object", and a bad
    // element is named by its index. The first bad element counts: in [1, 256, "x"] it is index 1.
    // The signed 1 is refused although its value fits a byte.
    const std::vector<Case> cases{
        {"x", "data is not a CBOR byte string"},
        {json::array{}, "data is not a CBOR byte string"},
        {json::object{{"type", "Buffer"}}, "data is not a Buffer object"},
        {json::object{{"type", "buffer"}, {"data", json::array()}}, "data is not a Buffer object"},
        {json::object{{"type", u(1)}, {"data", json::array()}}, "data is not a Buffer object"},
        {json::object{{"type", "Buffer"}, {"data", json::object()}}, "data is not a Buffer object"},
        {json::object{{"type", "Buffer"}, {"data", json::array()}, {"x", u(1)}}, "data is not a Buffer object"},
        {json::object{{"type", "Buffer"}, {"data", bytes({u(1), u(256), "x"})}}, "data invalid byte at index 1"},
        {json::object{{"type", "Buffer"}, {"data", bytes({i(1)})}}, "data invalid byte at index 0"},
    };
    for (const auto& c : cases) {
        // The value passed in is already the Buffer object. The last argument just names it in the
        // detail text and is not looked up in it.
        EXPECT_EQ(core::connection::getCborByteString(c.value, "Invalid palette!", "data"),
                  core::ValueResult<std::vector<std::uint8_t>>::createError("Invalid palette!", c.detail))
            << json::serialize(c.value);
    }
    // Reads back what makeCborByteString built, with 0 and 255 as the limits of a byte.
    const auto read = core::connection::getCborByteString(
        core::connection::makeCborByteString(std::vector<std::uint8_t>{7, 0, 255}), "Invalid palette!", "data");
    EXPECT_EQ(read, core::ValueResult<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{7, 0, 255}));
}

TEST(PexPresetJsonValue, ReadsWholeNumbersAndTextsAndRefusesTheRest) {
    // The accepted numbers cover three kinds: a double without a fraction, an unsigned and a
    // non-negative signed number. The text "5" is not parsed as a number.
    const json::object document{{"whole", 5.0}, {"unsigned", u(7)}, {"signed", i(3)}, {"negative", i(-1)},
                                {"half", 2.5},  {"text", "5"},      {"name", "lens"}};
    EXPECT_EQ(core::getPexPresetJsonValue<std::uint64_t>(document, "whole"), core::ValueResult<std::uint64_t>(5));
    EXPECT_EQ(core::getPexPresetJsonValue<std::uint64_t>(document, "unsigned"), core::ValueResult<std::uint64_t>(7));
    EXPECT_EQ(core::getPexPresetJsonValue<std::uint64_t>(document, "signed"), core::ValueResult<std::uint64_t>(3));
    EXPECT_EQ(core::getPexPresetJsonValue<std::string>(document, "name"), core::ValueResult<std::string>("lens"));
    for (const char* key : {"negative", "half", "text"}) {
        const auto refused = core::getPexPresetJsonValue<std::uint64_t>(document, key);
        EXPECT_EQ(refused.getGeneralErrorMessage(), "Invalid preset metadata!") << key;
        EXPECT_FALSE(refused.getDetailErrorMessage().empty()) << key;
    }
    const auto notText = core::getPexPresetJsonValue<std::string>(document, "unsigned");
    EXPECT_EQ(notText.getGeneralErrorMessage(), "Invalid preset metadata!");
    EXPECT_FALSE(notText.getDetailErrorMessage().empty());
    // A missing key has the same general text as a wrong kind, but its detail is fixed and names
    // the key.
    EXPECT_EQ(core::getPexPresetJsonValue<std::uint64_t>(document, "version"),
              core::ValueResult<std::uint64_t>::createError("Invalid preset metadata!", "missing key: version"));
}

} // namespace
