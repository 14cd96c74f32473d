// The family's lens-number checks, the focus constraints and the date of a serial number.

#include "devices/propertieskorfamily.h"

#include "devices/propertyidlist.h"
#include "properties/utils.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <cctype>

namespace core {

namespace {

using L = PropertyIdList;
using Status = PropertyAdapterBase::Status;

// Either pattern below admits at most 14 characters, so this limit never refuses a text that would
// match; it only gives an overlong one its own message.
constexpr std::size_t LENS_TEXT_LENGTH = 32;
const char* const LENS_SERIAL_NUMBER_PATTERN = "^[0-9]{5}-[0-9]{3}-[0-9]{4}$";
const char* const LENS_ARTICLE_NUMBER_PATTERN = "^L-KOR-(35|25|14|7)-QY-(11|12)$";

// An empty text is no number, which keeps std::stoi from throwing later. Taking the character as
// unsigned char matters, since std::isdigit is undefined for negative values.
bool isNumber(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The length first, then the whole text against the pattern: a match of one line of several is no match.
VoidResult validateLensText(const std::string& text, const char* pattern) {
    if (text.size() > LENS_TEXT_LENGTH) {
        return VoidResult::createError("Serial number too long",
                                       utils::format("{}\nMax length: {}", text, LENS_TEXT_LENGTH), nullptr);
    }
    const boost::regex expression(pattern, boost::regex::perl);
    if (!boost::regex_match(text, expression)) {
        return VoidResult::createError("Invalid format", utils::format("{}\nExpected pattern: {}", text, pattern),
                                       nullptr);
    }
    return VoidResult::createOk();
}

// A focus that is absent, failed or not allowed gives INACTIVE. The tests run from left to right,
// so getValue is reached only for a valid result.
Status focusConstraint(const PropertyValues::Transaction& transaction, bool (*allows)(Focus::Item)) {
    const auto focus = transaction.getValue<Focus::Item>(L::FOCUS_TYPE_CURRENT);
    return focus && focus->isOk() && allows(focus->getValue()) ? Status::READ_WRITE : Status::INACTIVE;
}

} // namespace

ValueResult<boost::posix_time::ptime> KorConversions::getDateFromSerialNumber(const std::string& serialNumber) {
    using Result = ValueResult<boost::posix_time::ptime>;
    // Without this test the subtraction below would wrap around for a shorter text and substr
    // would throw.
    if (serialNumber.size() < 4) {
        return Result::createError("Invalid serial number!", "too short", nullptr);
    }
    // The last four characters are year and month: "12345-678-2403" gives "24" and "03", thus 1
    // March 2024. The rest of the text is not looked at.
    const auto digits = serialNumber.substr(serialNumber.size() - 4);
    const auto year = digits.substr(0, 2);
    const auto month = digits.substr(2, 2);
    if (!isNumber(year)) {
        return Result::createError("Invalid date!", "year is not a number", nullptr);
    }
    if (!isNumber(month)) {
        return Result::createError("Invalid date!", "month is not a number", nullptr);
    }
    const int monthNumber = std::stoi(month);
    // The date constructor throws for a month such as 13, so the range is tested first and
    // reported as an error result.
    if (monthNumber < 1 || monthNumber > 12) {
        return Result::createError("Invalid date!", "month is out of range", nullptr);
    }
    // Two digits always mean 2000 to 2099, and the day is fixed to the first.
    const boost::gregorian::date day(static_cast<unsigned short>(2000 + std::stoi(year)),
                                     static_cast<unsigned short>(monthNumber), 1);
    return boost::posix_time::ptime(day);
}

VoidResult KorConversions::validateLensSerialNumber(const std::string& text) {
    const auto checked = validateLensText(text, LENS_SERIAL_NUMBER_PATTERN);
    if (!checked.isOk()) {
        return checked;
    }
    // The pattern accepts any four final digits, so "12345-678-2413" gets this far and is refused
    // for its month.
    const auto date = getDateFromSerialNumber(text);
    return date.isOk() ? VoidResult::createOk() : VoidResult::createFromError(date);
}

VoidResult KorConversions::validateLensArticleNumber(const std::string& text) {
    return validateLensText(text, LENS_ARTICLE_NUMBER_PATTERN);
}

PropertyAdapterBase::Status KorConversions::getMotorFocusConstraintStatus(
    const PropertyValues::Transaction& transaction) {
    // The predicate is passed as a plain function pointer, so the two constraints differ in
    // nothing else.
    return focusConstraint(transaction, &Focus::isMotoric);
}

PropertyAdapterBase::Status KorConversions::getBayonetConstraintStatus(const PropertyValues::Transaction& transaction) {
    return focusConstraint(transaction, &Focus::isWithBayonet);
}

} // namespace core
