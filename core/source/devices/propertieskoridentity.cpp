// The family's serial number, production date and article number texts: patterns, sections and checks.

#include "devices/propertieskorfamily.h"

#include "properties/utils.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/regex.hpp>

namespace core {

namespace {


constexpr std::size_t TEXT_AREA_SIZE = 32;
// One more than getDateFromSerialNumber asks for, so a text of just four characters is refused
// before it gets there.
constexpr std::size_t MIN_DATE_LENGTH = 5;

// Builds one group of alternatives for the article number pattern, in the order of the map. Codes
// go in unescaped, so a code must not contain characters with a meaning in a regular expression.
template <typename Item>
std::string joinedCodes(const std::map<Item, std::string>& codes) {
    std::string joined;
    for (const auto& [item, code] : codes) {
        // The separator is chosen before the code is appended, so the first code gets none: "P",
        // "S" and "U" become "P|S|U".
        joined += (joined.empty() ? "" : "|") + code;
    }
    return utils::format("({})", joined);
}

// The item whose code equals the section; the frame rate compares the section as it stands.
template <typename Item>
ValueResult<Item> itemOfSection(const std::map<Item, std::string>& codes, const std::string& text,
                                KorConversions::ArticleSection section, bool normalise, const char* name) {
    // The raw section is kept for the error message, while the comparison may use the normalised
    // copy.
    const auto raw = KorConversions::getArticleNumberSection(text, section);
    const auto compared = normalise ? utils::stringToUpperTrimmed(raw) : raw;
    // A text that does not split into five sections yields an empty one here. No table has an
    // empty code, so it ends in the error below.
    for (const auto& [item, code] : codes) {
        if (code == compared) {
            return item;
        }
    }
    return ValueResult<Item>::createError("Article number error", utils::format("invalid {}: {}", name, raw), nullptr);
}

} // namespace

// Three outcomes: the family's own sensor passes, a sensor that could not be determined keeps its
// own error, and a different sensor is reported with both item numbers.
RankedValidationResult KorConversions::refuseForeignSensor(const ValueResult<Sensor::Item>& sensor) {
    if (sensor.isOk() && sensor.getValue() == Sensor::Item::KOR640) {
        return RankedValidationResult::createOk();
    }
    if (!sensor.isOk()) {
        return RankedValidationResult::createError(VoidResult::createFromError(sensor));
    }
    return RankedValidationResult::createError(
        "Invalid article number!",
        utils::format("sensor type: {} expected: {}", static_cast<std::int32_t>(sensor.getValue()),
                      static_cast<std::int32_t>(Sensor::Item::KOR640)));
}

// These tables feed both the pattern and the lookup of a section, so a code added here is accepted
// by both at once. They are filled during static initialisation and must not be used by
// initialisers of other units.
const std::map<Sensor::Item, std::string> KorConversions::ARTICLE_NUMBER_SENSORS{{Sensor::Item::KOR640, "KOR640"}};
const std::map<Core::Item, std::string> KorConversions::ARTICLE_NUMBER_CORE_TYPES{
    {Core::Item::RADIOMETRIC, "R"}, {Core::Item::NON_RADIOMETRIC, "N"}};
const std::map<DetectorSensitivity::Item, std::string> KorConversions::ARTICLE_NUMBER_DETECTOR_SENSITIVITIES{
    {DetectorSensitivity::Item::PERFORMANCE_NETD_50MK, "P"},
    {DetectorSensitivity::Item::SUPERIOR_NETD_30MK, "S"},
    {DetectorSensitivity::Item::ULTIMATE_NETD_30MK, "U"}};
const std::map<Focus::Item, std::string> KorConversions::ARTICLE_NUMBER_FOCUSES{
    {Focus::Item::MANUAL_H25, "H25"},
    {Focus::Item::MANUAL_H34, "H34"},
    {Focus::Item::MOTORIC_E25, "E25"},
    {Focus::Item::MOTORIC_E34, "E34"},
    {Focus::Item::MOTORIC_WITH_BAYONET_B25, "B25"},
    {Focus::Item::MOTORIC_WITH_BAYONET_B34, "B34"}};
// The code is not always the rate itself: 8.57 frames per second is written as "9".
const std::map<Framerate::Item, std::string> KorConversions::ARTICLE_NUMBER_FRAMERATES{
    {Framerate::Item::FPS_8_57, "9"}, {Framerate::Item::FPS_30, "30"}, {Framerate::Item::FPS_60, "60"}};

// The last four digits are the year and month that getDateFromSerialNumber reads, so the end of
// the pattern and that method must change together.
std::string KorConversions::getSerialNumberRegexPattern() {
    return "^[0-9]{5}-[0-9]{3}-[0-9]{4}$";
}

// Each table becomes one group and the groups are joined by hyphens, starting with "^(KOR640)-".
// The order must be that of ArticleSection, by which the sections are picked.
std::string KorConversions::getArticleNumberRegexPattern() {
    return utils::format("^{}-{}-{}-{}-{}$", joinedCodes(ARTICLE_NUMBER_SENSORS), joinedCodes(ARTICLE_NUMBER_CORE_TYPES),
                         joinedCodes(ARTICLE_NUMBER_DETECTOR_SENSITIVITIES), joinedCodes(ARTICLE_NUMBER_FOCUSES),
                         joinedCodes(ARTICLE_NUMBER_FRAMERATES));
}

std::string KorConversions::getArticleNumberSection(const std::string& text, ArticleSection section) {
    // Starts with one empty section so that back() is valid for the first character, even if that
    // is a hyphen.
    std::vector<std::string> sections{""};
    for (const char c : text) {
        if (c == '-') {
            sections.emplace_back();
        } else {
            sections.back() += c;
        }
    }
    // The section serves as an index, so the enumerators must count from 0 in the order of the
    // text. "KOR640-R-P-H25-30" has five sections and is accepted; "KOR640-R" has two and gives an
    // empty string, as does any other count.
    return sections.size() == 5 ? sections.at(static_cast<std::size_t>(section)) : std::string();
}

ValueResult<Sensor::Item> KorConversions::getSensorFromArticleNumber(const std::string& text) {
    return itemOfSection(ARTICLE_NUMBER_SENSORS, text, ArticleSection::SENSOR, true, "sensor");
}

ValueResult<Core::Item> KorConversions::getCoreTypeFromArticleNumber(const std::string& text) {
    return itemOfSection(ARTICLE_NUMBER_CORE_TYPES, text, ArticleSection::CORE_TYPE, true, "core type");
}

ValueResult<DetectorSensitivity::Item> KorConversions::getDetectorSensitivityFromArticleNumber(
    const std::string& text) {
    return itemOfSection(ARTICLE_NUMBER_DETECTOR_SENSITIVITIES, text, ArticleSection::DETECTOR_SENSITIVITY, true,
                         "detector sensitivity");
}

ValueResult<Focus::Item> KorConversions::getFocusFromArticleNumber(const std::string& text) {
    return itemOfSection(ARTICLE_NUMBER_FOCUSES, text, ArticleSection::FOCUS, true, "focus");
}

// The only section compared without normalising, so a "30" with a blank around it is refused here.
ValueResult<Framerate::Item> KorConversions::getMaxFramerateFromArticleNumber(const std::string& text) {
    return itemOfSection(ARTICLE_NUMBER_FRAMERATES, text, ArticleSection::FRAMERATE, false, "framerate");
}

VoidResult KorConversions::validateSerialNumber(const std::string& text) {
    if (text.size() > TEXT_AREA_SIZE) {
        return VoidResult::createError("Serial number too long",
                                       utils::format("{}\nMax length: {}", text, TEXT_AREA_SIZE), nullptr);
    }
    // The whole text must match: a number on one line of several is no serial number.
    static const boost::regex pattern(getSerialNumberRegexPattern(), boost::regex::perl);
    if (!boost::regex_match(text, pattern)) {
        return VoidResult::createError(
            "Invalid format", utils::format("{}\nExpected pattern: {}", text, getSerialNumberRegexPattern()), nullptr);
    }
    // The pattern checks digits only; a month of 00 or 13 is found by this step.
    const auto date = getDateFromSerialNumber(text);
    return date.isOk() ? VoidResult::createOk() : VoidResult::createFromError(date);
}

// An absent serial number gives an absent date, not an error, so the two cases stay distinct for
// the caller. "12345-678-2403" gives "March 2024".
OptionalResult<std::string> KorConversions::computeProductionDate(const OptionalResult<std::string>& serialNumber) {
    if (!serialNumber) {
        return {};
    }
    // A failed serial number is reported with a new general error; its own details are not carried
    // over, unlike a failed date further down.
    if (!serialNumber->isOk()) {
        return OptionalResult<std::string>::createError("Serial number error!", "", nullptr);
    }
    const auto& text = serialNumber->getValue();
    if (text.size() < MIN_DATE_LENGTH) {
        return OptionalResult<std::string>::createError(
            "Invalid serial number!", utils::format("date minimum length: {}", MIN_DATE_LENGTH), nullptr);
    }
    const auto date = getDateFromSerialNumber(text);
    if (!date.isOk()) {
        return OptionalResult<std::string>(ValueResult<std::string>::createFromError(date));
    }
    // The day is always the first of the month and says nothing about production, so only month
    // and year go into the text.
    const auto day = date.getValue().date();
    return ValueResult<std::string>(
        utils::format("{} {}", day.month().as_long_string(), static_cast<int>(day.year())));
}

// The sensor comes first, and its refusal ends the check. Then the frame rate of the article
// number is held against the lock, which may be absent and is passed on as it is. Core type,
// sensitivity and focus are not examined here.
RankedValidationResult KorConversions::validateArticleNumberForWrite(const ArticleNumber& articleNumber,
                                                                       const OptionalResult<bool>& fpsLock) {
    const auto sensor = refuseForeignSensor(articleNumber.sensor);
    if (!sensor.getResult().isOk()) {
        return sensor;
    }
    return validateFpsLockMaxFramerate(fpsLock, OptionalResult<Framerate::Item>(articleNumber.framerate));
}

} // namespace core
