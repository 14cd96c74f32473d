/*
 * Checks the article number in both directions: five components written as a dashed text, and such
 * a text parsed back into components. Each component is a ValueResult, so a number can hold an
 * item or an error for each of them, and the tests follow those errors into the text form and into
 * equality. Parse failures are compared by their full message text, which makes the wording part
 * of what is tested.
 */
#include "devices/devicekorcommon.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ZAST_UNITY_ID {

using core::ArticleNumber;
using core::ValueResult;

// Compared only as the tail of an error message and never run as a regular expression here, so it
// has to match the reported pattern character for character.
constexpr const char* EXPECTED_PATTERN = "^(KOR640|PEX1280)-(R|N)-(P|S|U)-(H25|H34|E25|E34|B25|B34)-(9|30|60)$";

// "ok", or the general and the detail message.
template <typename T>
std::string text(const ValueResult<T>& result) {
    // Flattening a result to one string lets a single comparison cover both messages, and a failed
    // test prints them.
    return result.isOk() ? "ok" : result.getGeneralErrorMessage() + " / " + result.getDetailErrorMessage();
}

ArticleNumber articleNumber(core::Sensor::Item sensor, core::Core::Item coreType,
                            core::DetectorSensitivity::Item sensitivity, core::Focus::Item focus,
                            core::Framerate::Item framerate) {
    ArticleNumber number;
    number.sensor = sensor;
    number.coreType = coreType;
    number.detectorSensitivity = sensitivity;
    number.focus = focus;
    number.framerate = framerate;
    return number;
}

// Has no content: the test tells one info from another, or from none, by its address.
struct Info final : core::ResultSpecificInfo {};

TEST(ArticleNumber, DefaultValue) {
    const ArticleNumber number;
    EXPECT_TRUE(number.isAllComponentsOk());
    EXPECT_EQ(number.toString().getValue(), "KOR640-N-P-H25-9");
    EXPECT_EQ(ArticleNumber::createFromString("KOR640-N-P-H25-9").getValue(), number);
}

// Goes through the full product of the item tables, so a new item is covered as soon as it is in
// ALL_ITEMS.
TEST(ArticleNumber, EveryValidCombinationSurvivesItsText) {
    int combinations = 0;
    for (const auto& [sensor, sensorRow] : core::Sensor::ALL_ITEMS) {
        for (const auto& [coreType, coreRow] : core::Core::ALL_ITEMS) {
            for (const auto& [sensitivity, sensitivityRow] : core::DetectorSensitivity::ALL_ITEMS) {
                for (const auto& [focus, focusRow] : core::Focus::ALL_ITEMS) {
                    for (const auto& [framerate, framerateRow] : core::Framerate::ALL_ITEMS) {
                        const auto number = articleNumber(sensor, coreType, sensitivity, focus, framerate);
                        const auto written = number.toString();
                        ASSERT_TRUE(written.isOk());
                        const auto parsed = ArticleNumber::createFromString(written.getValue());
                        // Stops here on a parse error, so that getValue is only reached for a
                        // result that holds a value.
                        ASSERT_EQ(text(parsed), "ok") << written.getValue();
                        EXPECT_EQ(parsed.getValue(), number) << written.getValue();
                        ++combinations;
                    }
                }
            }
        }
    }
    // 2 sensors, 2 core types, 3 sensitivities, 6 focus items and 3 framerates give 216. The fixed
    // count fails when a table grows or shrinks, which the loops alone would not notice.
    EXPECT_EQ(combinations, 2 * 2 * 3 * 6 * 3);
}

TEST(ArticleNumber, ParsingNormalisesCaseAndDropsNonPrintableCharacters) {
    const auto expected = articleNumber(core::Sensor::Item::PEX1280, core::Core::Item::RADIOMETRIC,
                                        core::DetectorSensitivity::Item::ULTIMATE_NETD_30MK,
                                        core::Focus::Item::MOTORIC_WITH_BAYONET_B34, core::Framerate::Item::FPS_30);
    // The explicit length 21 keeps the three NUL bytes after the 18 visible characters. The
    // literal with \x7f is split because the digits 34 would otherwise be taken into the hex
    // escape.
    for (const std::string& input :
         {std::string("pex1280-r-u-b34-30"), std::string("PEX1280-R-U-B34-30\r\n"),
          std::string("PEX1280-R-U-B34-30\0\0\0", 21), std::string("\tPEX1280-R-U-B\x7f" "34-30")}) {
        const auto parsed = ArticleNumber::createFromString(input);
        ASSERT_EQ(text(parsed), "ok") << input;
        EXPECT_EQ(parsed.getValue(), expected) << input;
    }
}

// A trailing dash already makes a sixth, empty section. In the last input the length 18 keeps a
// NUL and the dash behind it, so that text also has six sections. The message repeats the input
// untouched, with its lower case and its NUL.
TEST(ArticleNumber, ASectionCountOtherThanFiveFailsWithTheTextAsPassedAndThePattern) {
    for (const std::string& input : {std::string("kor640-n-p-h25-9-"), std::string("KOR640-N-P-H25"),
                                     std::string(""), std::string("KOR640"), std::string("KOR640-N-P-H25-9\0-", 18)}) {
        const auto parsed = ArticleNumber::createFromString(input);
        EXPECT_EQ(text(parsed), "Invalid format / " + input + "\nExpected pattern: " + EXPECTED_PATTERN);
        EXPECT_EQ(parsed.getSpecificInfo(), nullptr);
    }
}

// Sections are judged from left to right and the first bad one is reported: KOR640-X-Y-H25-9 names
// X, not Y. A space is printable, so it is not dropped and spoils the section it stands in.
TEST(ArticleNumber, TheFirstSectionWithoutItsExactCodeFailsTheWhole) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {" KOR640-N-P-H25-9", "invalid sensor:  KOR640"},
        {"-N-P-H25-9", "invalid sensor: "},
        {"KOR64-N-P-H25-9", "invalid sensor: KOR64"},
        {"KOR640--R-P-H25", "invalid core type: "},
        {"KOR640-X-Y-H25-9", "invalid core type: X"},
        {"KOR640-NR-P-H25-9", "invalid core type: NR"},
        {"kor640-n--h25-9", "invalid detector sensitivity: "},
        {"KOR640-N-P-H25 -9", "invalid focus: H25 "},
        {"KOR640-N-P-H2-9", "invalid focus: H2"},
        {"KOR640-N-P-H25-", "invalid framerate: "},
        {"KOR640-N-P-H25-8.57", "invalid framerate: 8.57"},
    };
    for (const auto& [input, detail] : cases) {
        const auto parsed = ArticleNumber::createFromString(input);
        EXPECT_EQ(text(parsed), "Article number error / " + detail) << input;
        EXPECT_FALSE(parsed.hasValue()) << input;
        EXPECT_EQ(parsed.getSpecificInfo(), nullptr) << input;
    }
}

TEST(ArticleNumber, MemberErrorsReachTheTextFormAndTheComparisons) {
    // Static, so the object outlives each result that holds its address.
    static const Info info;
    const ArticleNumber valid;
    auto broken = valid;
    broken.coreType = ValueResult<core::Core::Item>::createError("Core type unknown", "raw: 7", &info);
    broken.focus = ValueResult<core::Focus::Item>::createError("Focus unknown", "raw: 9");
    EXPECT_FALSE(broken.isAllComponentsOk());
    const auto written = broken.toString();
    // Two components are broken, but the text form passes on the error of the first in text order,
    // together with its specific info.
    EXPECT_EQ(text(written), "Core type unknown / raw: 7");
    EXPECT_EQ(written.getSpecificInfo(), &info);

    // Two errors are equal when their messages and info agree. With the same messages but no info,
    // the numbers differ.
    auto sameError = valid;
    sameError.coreType = broken.coreType;
    sameError.focus = broken.focus;
    EXPECT_EQ(sameError, broken);
    auto otherInfo = sameError;
    otherInfo.coreType = ValueResult<core::Core::Item>::createError("Core type unknown", "raw: 7");
    EXPECT_FALSE(otherInfo == broken);
    EXPECT_FALSE(valid == broken);

    // An error without a value still differs from the same item held as a value.
    auto errorOnly = valid;
    errorOnly.framerate = ValueResult<core::Framerate::Item>::createError("Invalid framerate");
    EXPECT_FALSE(errorOnly == valid);
}

// A value outside the table is reported by its raw number. Once the sensor is bad as well, it
// hides the focus error because it comes first in the text.
TEST(ArticleNumber, AnItemOutsideTheTypeHasNoTextForm) {
    ArticleNumber number;
    number.focus = static_cast<core::Focus::Item>(6);
    EXPECT_EQ(text(number.toString()), "Article number error / invalid focus: 6");
    number.sensor = static_cast<core::Sensor::Item>(-1);
    EXPECT_EQ(text(number.toString()), "Article number error / invalid sensor: -1");
}

} // namespace
