// The first family's identity texts: patterns, article-number sections, serial-number checks, production date.

#include "devices/propertieskor640.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"

#include <gtest/gtest.h>

namespace ZAST_UNITY_ID {

using core::ArticleNumber;
using core::Framerate;
using core::OptionalResult;
using core::PropertiesKor640;
using core::RankedValidationResult;
using core::ValueResult;
using core::VoidResult;
using Section = PropertiesKor640::ArticleSection;

// Joins both messages into one string; the separator remains when the detail is empty.
std::string text(const VoidResult& result) {
    return result.isOk() ? "OK" : result.getGeneralErrorMessage() + " / " + result.getDetailErrorMessage();
}

// Prints a value as its number, so the extractor tests expect "0" or "1" for an enum. Errors go
// through the overload above and look the same for every type. A type that does not convert to
// int, such as a string, cannot be used here.
template <typename T>
std::string text(const ValueResult<T>& result) {
    return result.isOk() ? std::to_string(static_cast<int>(result.getValue())) : text(VoidResult::createFromError(result));
}

// Compares the patterns as whole strings, so adding, dropping or reordering a family code fails
// here and has to be repeated in this test.
TEST(Kor640Identity, PatternsAreBuiltFromTheFamilyCodes) {
    EXPECT_EQ(PropertiesKor640::getSerialNumberRegexPattern(), "^[0-9]{5}-[0-9]{3}-[0-9]{4}$");
    EXPECT_EQ(PropertiesKor640::getArticleNumberRegexPattern(),
              "^(KOR640)-(R|N)-(P|S|U)-(H25|H34|E25|E34|B25|B34)-(9|30|60)$");
}

// An empty section still counts as a part: "----" has five empty ones. With four or six parts
// every section comes back empty, and a closing dash is enough to make a sixth.
TEST(Kor640Identity, SectionsOfExactlyFiveParts) {
    struct Case {
        std::string text;
        Section section;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{
             {"KOR640-R-P-B34-60", Section::SENSOR, "KOR640"},
             {"KOR640-R-P-B34-60", Section::FOCUS, "B34"},
             {"KOR640-R-P-B34-60", Section::FRAMERATE, "60"},
             {"a--c-d-e", Section::CORE_TYPE, ""},
             {"a--c-d-e", Section::DETECTOR_SENSITIVITY, "c"},
             {"----", Section::FRAMERATE, ""},
             {"KOR640-R-P-B34", Section::SENSOR, ""},
             {"KOR640-R-P-B34-60-", Section::SENSOR, ""},
             {"", Section::SENSOR, ""},
         }) {
        EXPECT_EQ(PropertiesKor640::getArticleNumberSection(c.text, c.section), c.expected) << c.text;
    }
}

// Most sections are matched without regard to case or non-printable characters, so "kor640" with a
// tab is accepted. A blank is printable and stays, which makes "p q" invalid.
TEST(Kor640Identity, SectionExtractors) {
    EXPECT_EQ(text(PropertiesKor640::getSensorFromArticleNumber("kor640\t-R-P-B34-60")), "0");
    EXPECT_EQ(text(PropertiesKor640::getSensorFromArticleNumber("PEX1280-R-P-B34-60")),
              "Article number error / invalid sensor: PEX1280");
    EXPECT_EQ(text(PropertiesKor640::getCoreTypeFromArticleNumber("KOR640-n-P-B34-60")), "1");
    EXPECT_EQ(text(PropertiesKor640::getCoreTypeFromArticleNumber("KOR640-X-P-B34-60")),
              "Article number error / invalid core type: X");
    EXPECT_EQ(text(PropertiesKor640::getDetectorSensitivityFromArticleNumber("KOR640-R-u-B34-60")), "2");
    EXPECT_EQ(text(PropertiesKor640::getDetectorSensitivityFromArticleNumber("KOR640-R-p q-B34-60")),
              "Article number error / invalid detector sensitivity: p q");
    EXPECT_EQ(text(PropertiesKor640::getFocusFromArticleNumber("KOR640-R-P-e25\x01-60")), "2")
        << "non-printable characters are dropped";
    // Three parts instead of five give an empty section, so nothing follows the colon in the
    // message.
    EXPECT_EQ(text(PropertiesKor640::getFocusFromArticleNumber("KOR640-R-P")), "Article number error / invalid focus: ");
    EXPECT_EQ(text(PropertiesKor640::getMaxFramerateFromArticleNumber("KOR640-R-P-B34-9")), "0");
    EXPECT_EQ(text(PropertiesKor640::getMaxFramerateFromArticleNumber("KOR640-R-P-B34-30")), "1");
    EXPECT_EQ(text(PropertiesKor640::getMaxFramerateFromArticleNumber("KOR640-R-P-B34-30\x01")),
              "Article number error / invalid framerate: 30\x01")
        << "the frame rate is compared as it stands";
    // A leading blank is enough for a refusal, as no trimming takes place.
    EXPECT_EQ(text(PropertiesKor640::getMaxFramerateFromArticleNumber("KOR640-R-P-B34- 60")),
              "Article number error / invalid framerate:  60");
}

// The last four digits are year and month, so 2103 passes while months 00 and 13 fail even though
// they fit the pattern.
TEST(Kor640Identity, SerialNumberValidator) {
    const std::string pattern = "^[0-9]{5}-[0-9]{3}-[0-9]{4}$";
    const auto format = [&](const std::string& t) { return "Invalid format / " + t + "\nExpected pattern: " + pattern; };
    // The two lengths lie on either side of the limit: 32 characters get as far as the pattern
    // check, and 33 are refused for their length before it.
    const std::string thirtyTwo(32, '7');
    const std::string thirtyThree(33, '7');
    struct Case {
        std::string text;
        std::string expected;
    };
    // The rows with line breaks show that the pattern must cover the whole text: one good line
    // among others, or a line break at the end, is refused.
    for (const auto& c : std::vector<Case>{
             {"12345-678-2103", "OK"},
             {"12345-678-9912", "OK"},
             {"12345-678-2100", "Invalid date! / month is out of range"},
             {"12345-678-2113", "Invalid date! / month is out of range"},
             {"1234", format("1234")},
             {thirtyTwo, format(thirtyTwo)},
             {thirtyThree, "Serial number too long / " + thirtyThree + "\nMax length: 32"},
             {"junk\n12345-678-2103", format("junk\n12345-678-2103")},
             {"12345-678-2103\njunk", format("12345-678-2103\njunk")},
             {"12345-678-2103\n", format("12345-678-2103\n")},
         }) {
        EXPECT_EQ(text(PropertiesKor640::validateSerialNumber(c.text)), c.expected) << c.text;
    }
}

// The date comes from the last four characters; the rest is not checked against the pattern.
// "x2113" gets as far as the month check, while "2103" is one character short of the minimum of 5.
TEST(Kor640Identity, ProductionDateFromTheWorkingSerialNumber) {
    // Keeps three outcomes apart: no serial number loaded yet, a date, or an error.
    const auto date = [](const OptionalResult<std::string>& serial) {
        const auto result = PropertiesKor640::computeProductionDate(serial);
        return !result ? std::string("not loaded") : result->isOk() ? result->getValue() : text(VoidResult::createFromError(*result));
    };
    const auto loaded = [](std::string t) { return OptionalResult<std::string>(ValueResult<std::string>(std::move(t))); };
    EXPECT_EQ(date({}), "not loaded");
    // The original message is replaced by a general one, and its detail "x" does not appear.
    EXPECT_EQ(date(OptionalResult<std::string>::createError("Invalid format", "x", nullptr)), "Serial number error! / ");
    EXPECT_EQ(date(loaded("2103")), "Invalid serial number! / date minimum length: 5");
    EXPECT_EQ(date(loaded("x2113")), "Invalid date! / month is out of range");
    EXPECT_EQ(date(loaded("12345-678-2103")), "March 2021");
    // Two-digit years count from 2000, so 99 means 2099.
    EXPECT_EQ(date(loaded("12345-678-9912")), "December 2099");
}

TEST(Kor640Identity, AWrittenArticleNumberNeedsTheFamilySensorAndTheFpsLock) {
    // Sets just sensor and frame rate and leaves the other fields at their defaults. The rank is
    // put in front of the message, because a caller can treat a plain error differently from data
    // that is not ready.
    const auto check = [](core::Sensor::Item sensor, Framerate::Item max, const OptionalResult<bool>& lock) {
        ArticleNumber number;
        number.sensor = sensor;
        number.framerate = max;
        const auto result = PropertiesKor640::validateArticleNumberForWrite(number, lock);
        if (result.getResult().isOk()) {
            return std::string("OK");
        }
        const auto rank = result.getErrorRank() == RankedValidationResult::ErrorRank::ERROR ? "error: " : "other: ";
        return rank + text(result.getResult());
    };
    using S = core::Sensor::Item;
    using F = Framerate::Item;
    const OptionalResult<bool> unlocked(ValueResult<bool>(false));
    const OptionalResult<bool> locked(ValueResult<bool>(true));
    // The lock is open here, so the sensor alone causes the refusal.
    EXPECT_EQ(check(S::PEX1280, F::FPS_8_57, unlocked), "error: Invalid article number! / sensor type: 1 expected: 0");
    EXPECT_EQ(check(S::KOR640, F::FPS_60, unlocked), "OK");
    EXPECT_EQ(check(S::KOR640, F::FPS_8_57, locked), "OK");
    EXPECT_EQ(check(S::KOR640, F::FPS_30, locked),
              "error: Cannot set higher framerate while lock is active! / FPS_LOCK is true but framerate value is 30");
    // An unknown lock does not count as open: the write is refused, but with another rank than a
    // real conflict.
    EXPECT_EQ(check(S::KOR640, F::FPS_30, {}), "other: Data not ready! / unknown fps lock");
}

// The text is made by the property's adapter, so the test needs a small property store holding
// just that adapter.
TEST(Kor640Identity, PresetIdentityText) {
    core::PresetId id;
    id.lens = core::Lens::Item::KOR_14;
    id.lensVariant = core::LensVariant::Item::B;
    id.presetVersion = core::PresetVersion::Item::PRESET_VERSION_WITH_SNUC;
    id.range = core::Range::Item::HIGH_GAIN;
    const auto store = core::PropertyValues::createInstance();
    const auto active = core::PropertyIdList::ACTIVE_LENS_RANGE;
    store->addProperty(PropertiesKor640::createPresetIdValueAdapter(active));
    // Opens a fresh transaction per call, sets the value and reads its text back within it.
    const auto textOf = [&](const core::PresetId& presetId) {
        const auto t = store->createTransaction();
        t.setValue<core::PresetId>(active, OptionalResult<core::PresetId>(ValueResult<core::PresetId>(presetId)));
        return t.getValueAsString(active);
    };
    EXPECT_EQ(textOf(id), "Lens 14 mm f/1.20, Range High gain, LensVariant B, version SNUC");
    // Values without a name in their enum must not fail: the text shows the bare number, 9 and 7,
    // in their place.
    id.lensVariant = static_cast<core::LensVariant::Item>(9);
    id.presetVersion = static_cast<core::PresetVersion::Item>(7);
    EXPECT_EQ(textOf(id), "Lens 14 mm f/1.20, Range High gain, LensVariant 9, version 7");
}

} // namespace
