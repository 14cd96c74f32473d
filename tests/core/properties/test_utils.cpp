/*
 * Pins down the exact output of the text helpers: placeholder formatting, joining, upper-casing
 * with removal of characters, hexadecimal numbers and right justification. Most tests walk a table
 * of inputs and expected strings. The upper-case tests also switch the process-wide LC_CTYPE
 * locale, and checkUpperTrimmedUnder() has to put it back so that later tests are not affected.
 */
#include "properties/utils.h"

#include <gtest/gtest.h>

#include <boost/date_time/gregorian/gregorian.hpp>

#include <clocale>
#include <cstdint>
#include <iomanip>
#include <limits>

namespace ZAST_UNITY_ID {

TEST(Format, SubstitutesInOrder) {
    const std::string text("text");
    const std::string_view view("view");
    const char array[] = "array";
    // Arguments fill the "{}" pairs from left to right; surplus pairs stay in the text and surplus
    // arguments are dropped. Braces have no escape form, so "{{}}" with 7 gives "{7}". Values
    // print as a standard stream prints them: six significant digits for doubles, 1 for true, and
    // the character A for the 8-bit value 65.
    const std::pair<std::string, std::string> cases[] = {
        {utils::format("parts: {} expected: 3", 4), "parts: 4 expected: 3"},
        {utils::format("no placeholder", 4), "no placeholder"},
        {utils::format("Trying port {}, {} bps", "ttyUSB0"), "Trying port ttyUSB0, {} bps"},
        {utils::format("kept {} {}"), "kept {} {}"},
        {utils::format("{{}}", 7), "{7}"},
        {utils::format("{ } {}", 7), "{ } 7"},
        {utils::format("{", 7), "{"},
        {utils::format("{}{}{}", 1, 2), "12{}"},
        {utils::format("{} {} {} {} {} {}", 1, 2, 3, 4, 5, 6), "1 2 3 4 5 6"},
        {utils::format("{} {} {}", 0.1, 2.0, 1234567.0), "0.1 2 1.23457e+06"},
        {utils::format("{}", 0.0000001), "1e-07"},
        {utils::format("{}", 1.5f), "1.5"},
        {utils::format("{}", static_cast<std::uint8_t>(65)), "A"},
        {utils::format("{} {}", -5, std::numeric_limits<std::uint64_t>::max()), "-5 18446744073709551615"},
        {utils::format("{} {}", static_cast<std::int16_t>(-3), static_cast<std::uint16_t>(65535)), "-3 65535"},
        {utils::format("{}|{}|{}", text, view, array), "text|view|array"},
        {utils::format("{} {}", static_cast<const char*>("ptr"), true), "ptr 1"},
        {utils::format("year {}", boost::gregorian::greg_year(2024)), "year 2024"},
        // A manipulator consumes one "{}" and applies to the later arguments only.
        {utils::format("{} {}{} {}", 255, std::hex, 255, 16), "255 ff 10"},
        {utils::format("{}{}", std::setw(4), 7), "   7"},
        {utils::format("{} tail", 1, 2, 3), "1 tail"},
        {utils::format("", 1), ""},
    };
    for (const auto& [actual, expected] : cases) {
        EXPECT_EQ(actual, expected);
    }
}

TEST(Format, EachCallUsesAFreshStream) {
    EXPECT_EQ(utils::format("{}{}", std::hex, 255), "ff");
    // std::hex stays set on a stream, so a stream shared between calls would give "ff" here.
    EXPECT_EQ(utils::format("{}", 255), "255");
    EXPECT_EQ(utils::format("{}", 3.14159265), "3.14159");
}

TEST(TextHelpers, JoinStringVector) {
    EXPECT_EQ(utils::joinStringVector({}, ", "), "");
    EXPECT_EQ(utils::joinStringVector({"a"}, ", "), "a");
    EXPECT_EQ(utils::joinStringVector({"a", "b", "c"}, ", "), "a, b, c");
    // Empty elements still count: two of them have one separator between them.
    EXPECT_EQ(utils::joinStringVector({"", ""}, "-"), "-");
}

// Checks the helper's table with LC_CTYPE set to the locale and restores the process locale.
void checkUpperTrimmedUnder(const char* locale) {
    // Control characters, 0x7F and bytes from 0x80 up are removed wherever they stand, while
    // spaces stay even at the ends. The explicit length 5 is needed to carry the embedded null
    // character into the string.
    const std::pair<std::string, std::string> cases[] = {
        {" ab\tc\nd", " ABCD"},
        {"", ""},
        {"  keep spaces  ", "  KEEP SPACES  "},
        {std::string("a\0b\r\x7f", 5), "AB"},
        {"x\x80\xff\xc3\xa9y\xe9\xb5", "XY"},
        {"Mixed-123_z", "MIXED-123_Z"},
    };
    // Passing nullptr only queries the name. It is copied because a later setlocale() call may
    // overwrite the returned text.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr) << locale;
    for (const auto& [input, expected] : cases) {
        // A non-fatal check, so the function still reaches the restore below after a mismatch.
        EXPECT_EQ(utils::stringToUpperTrimmed(input), expected) << locale;
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(TextHelpers, StringToUpperTrimmed) {
    checkUpperTrimmedUnder("C");
    // This locale has to exist on the machine: its absence fails the test, whereas a missing
    // Latin-1 locale skips the next one.
    checkUpperTrimmedUnder("C.UTF-8");
}

// In Latin-1 a byte such as 0xE9 is a lower-case letter, so a helper relying on the locale would
// convert it and keep it. The expected table stays the same and wants it removed.
TEST(TextHelpers, StringToUpperTrimmedIgnoresASingleByteLocale) {
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    for (const char* latin1 : {"en_US.ISO-8859-1", "de_DE.ISO-8859-1", "en_US", "de_DE", "fr_FR"}) {
        if (std::setlocale(LC_CTYPE, latin1) != nullptr) {
            // Probing has already switched the locale. It must be restored first, because
            // checkUpperTrimmedUnder() saves the current one as the one to return to.
            std::setlocale(LC_CTYPE, saved.c_str());
            checkUpperTrimmedUnder(latin1);
            return;
        }
    }
    GTEST_SKIP() << "no Latin-1 locale on this machine";
}

TEST(TextHelpers, NumberToHex) {
    struct Case {
        unsigned int value;
        bool prefix;
        const char* expected;
    };
    // Digits are upper case and padded to an even count, so 0xABC gives "0ABC" and 0 gives "00".
    // The prefix comes on top of that.
    const Case cases[] = {
        {0xABC, false, "0ABC"}, {0xABC, true, "0x0ABC"}, {5, false, "05"},
        {0x1234, false, "1234"}, {0, true, "0x00"},      {0, false, "00"},
        {0xFFFFFFFF, false, "FFFFFFFF"}, {0x10000000, true, "0x10000000"}, {0xabcdef, false, "ABCDEF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utils::numberToHex<unsigned int>(c.value, c.prefix), c.expected) << c.value;
    }
    // An unsigned char has to be printed as a number here, although a stream would print it as a
    // character.
    EXPECT_EQ(utils::numberToHex<unsigned char>(static_cast<unsigned char>(0xF), true), "0x0F");
    EXPECT_EQ(utils::numberToHex<unsigned char>(static_cast<unsigned char>(0xFF), false), "FF");
    EXPECT_EQ(utils::numberToHex<unsigned char>(static_cast<unsigned char>(0), false), "00");
}

TEST(TextHelpers, JustifyRight) {
    // The width is a minimum: nine characters with width 8 are returned uncut.
    EXPECT_EQ(utils::justifyRight("123456789", '0', 8), "123456789");
    EXPECT_EQ(utils::justifyRight("7", '0', 3), "007");
    EXPECT_EQ(utils::justifyRight("12", ' ', 2), "12");
    EXPECT_EQ(utils::justifyRight("", '0', 2), "00");
    EXPECT_EQ(utils::justifyRight("AB", '0', 0), "AB");
}

} // namespace
