// The serial number, production date and article number with its five sections, and their text helpers.

#include "devices/propertieskor640.h"

#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"
#include "properties/propertyadapterarticlenumber.h"
#include "properties/propertyadaptervaluecomponent.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/regex.hpp>

namespace core {

namespace {

using connection::AddressRange;
using connection::AddressRanges;
using MS = connection::MemorySpaceKor640;
using L = PropertyIdList;
using Transaction = PropertyValues::Transaction;

// Registers and checks the texts that identify a core: the serial number, the production date
// derived from it, and the article number. An article number has five sections joined by hyphens,
// and the code maps below serve both the pattern and the section lookups, so the two cannot drift
// apart. For the current copy and the flash copy alike, one adapter handles the whole number and
// five component adapters pick single fields from it. addMotorFocusConstraints then builds on the
// focus type of the current copy.
constexpr AddressRange ARTICLE_NUMBER_CURRENT_RANGE{0x00000134, 0x00000153};
// Both ranges include their last address and so hold 0x153 - 0x134 + 1 = 0x20, or 32 bytes.
constexpr AddressRange ARTICLE_NUMBER_IN_FLASH_RANGE{0xD0800134, 0xD0800153};
constexpr std::size_t TEXT_AREA_SIZE = 32;
constexpr std::size_t MIN_DATE_LENGTH = 5;

// Builds a regex group from the codes in key order, such as (KOR640) for a single entry or
// (9|30|60) for several if the items sort that way. The codes go in unescaped, so a new one must
// not contain characters with a meaning in a regex.
template <typename Item>
std::string joinedCodes(const std::map<Item, std::string>& codes) {
    std::string joined;
    for (const auto& [item, code] : codes) {
        joined += (joined.empty() ? "" : "|") + code;
    }
    return utils::format("({})", joined);
}

// The item whose code equals the section; the frame rate compares the section as it stands.
template <typename Item>
ValueResult<Item> itemOfSection(const std::map<Item, std::string>& codes, const std::string& text,
                                PropertiesKor640::ArticleSection section, bool normalise, const char* name) {
    // A text without exactly five sections yields an empty string here. No code is empty, so it
    // ends in the error below, which quotes the section as it was typed and not in its normalised
    // form.
    const auto raw = PropertiesKor640::getArticleNumberSection(text, section);
    const auto compared = normalise ? utils::stringToUpperTrimmed(raw) : raw;
    for (const auto& [item, code] : codes) {
        if (code == compared) {
            return item;
        }
    }
    return ValueResult<Item>::createError("Article number error", utils::format("invalid {}: {}", name, raw), nullptr);
}

// Accepts only this model's sensor. A sensor that could not be determined keeps its own error,
// while a known but different one gets a message with both item numbers. Reading and writing an
// article number both go through this check.
RankedValidationResult foreignSensorRefusal(const ValueResult<Sensor::Item>& sensor) {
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

} // namespace

// This map and the four after it hold the code of each item for one section. Lookups that
// normalise compare against upper-case text, so codes must be written in upper case.
const std::map<Sensor::Item, std::string> PropertiesKor640::ARTICLE_NUMBER_SENSORS{{Sensor::Item::KOR640, "KOR640"}};
const std::map<Core::Item, std::string> PropertiesKor640::ARTICLE_NUMBER_CORE_TYPES{
    {Core::Item::RADIOMETRIC, "R"}, {Core::Item::NON_RADIOMETRIC, "N"}};
const std::map<DetectorSensitivity::Item, std::string> PropertiesKor640::ARTICLE_NUMBER_DETECTOR_SENSITIVITIES{
    {DetectorSensitivity::Item::PERFORMANCE_NETD_50MK, "P"},
    {DetectorSensitivity::Item::SUPERIOR_NETD_30MK, "S"},
    {DetectorSensitivity::Item::ULTIMATE_NETD_30MK, "U"}};
const std::map<Focus::Item, std::string> PropertiesKor640::ARTICLE_NUMBER_FOCUSES{
    {Focus::Item::MANUAL_H25, "H25"},
    {Focus::Item::MANUAL_H34, "H34"},
    {Focus::Item::MOTORIC_E25, "E25"},
    {Focus::Item::MOTORIC_E34, "E34"},
    {Focus::Item::MOTORIC_WITH_BAYONET_B25, "B25"},
    {Focus::Item::MOTORIC_WITH_BAYONET_B34, "B34"}};
// The codes are labels, not values to calculate with: 8.57 frames per second is written as 9.
const std::map<Framerate::Item, std::string> PropertiesKor640::ARTICLE_NUMBER_FRAMERATES{
    {Framerate::Item::FPS_8_57, "9"}, {Framerate::Item::FPS_30, "30"}, {Framerate::Item::FPS_60, "60"}};

// Five, three and four digits, as in 12345-678-9012, which makes 14 characters.
std::string PropertiesKor640::getSerialNumberRegexPattern() {
    return "^[0-9]{5}-[0-9]{3}-[0-9]{4}$";
}

std::string PropertiesKor640::getArticleNumberRegexPattern() {
    // Joins the five groups in section order, so KOR640-R-P-H25-30 matches. The anchors at both
    // ends rule out extra text around the number.
    return utils::format("^{}-{}-{}-{}-{}$", joinedCodes(ARTICLE_NUMBER_SENSORS), joinedCodes(ARTICLE_NUMBER_CORE_TYPES),
                         joinedCodes(ARTICLE_NUMBER_DETECTOR_SENSITIVITIES), joinedCodes(ARTICLE_NUMBER_FOCUSES),
                         joinedCodes(ARTICLE_NUMBER_FRAMERATES));
}

// Splits at every hyphen, starting with one empty section, so four hyphens give five sections; two
// hyphens in a row leave an empty one between them. Any other number of sections returns an empty
// string, so a damaged number never yields a shifted section. The enumerator serves as the index
// and must therefore follow the order in the text, counted from 0.
std::string PropertiesKor640::getArticleNumberSection(const std::string& text, ArticleSection section) {
    std::vector<std::string> sections{""};
    for (const char c : text) {
        if (c == '-') {
            sections.emplace_back();
        } else {
            sections.back() += c;
        }
    }
    return sections.size() == 5 ? sections.at(static_cast<std::size_t>(section)) : std::string();
}

ValueResult<Sensor::Item> PropertiesKor640::getSensorFromArticleNumber(const std::string& text) {
    return itemOfSection(ARTICLE_NUMBER_SENSORS, text, ArticleSection::SENSOR, true, "sensor");
}

ValueResult<Core::Item> PropertiesKor640::getCoreTypeFromArticleNumber(const std::string& text) {
    return itemOfSection(ARTICLE_NUMBER_CORE_TYPES, text, ArticleSection::CORE_TYPE, true, "core type");
}

ValueResult<DetectorSensitivity::Item> PropertiesKor640::getDetectorSensitivityFromArticleNumber(
    const std::string& text) {
    return itemOfSection(ARTICLE_NUMBER_DETECTOR_SENSITIVITIES, text, ArticleSection::DETECTOR_SENSITIVITY, true,
                         "detector sensitivity");
}

ValueResult<Focus::Item> PropertiesKor640::getFocusFromArticleNumber(const std::string& text) {
    return itemOfSection(ARTICLE_NUMBER_FOCUSES, text, ArticleSection::FOCUS, true, "focus");
}

ValueResult<Framerate::Item> PropertiesKor640::getMaxFramerateFromArticleNumber(const std::string& text) {
    return itemOfSection(ARTICLE_NUMBER_FRAMERATES, text, ArticleSection::FRAMERATE, false, "framerate");
}

VoidResult PropertiesKor640::validateSerialNumber(const std::string& text) {
    // The pattern alone would refuse long texts too; testing the length first gives them a message
    // that names the limit.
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
    // Digits in the right places need not form a date, so the date is parsed as a last step and
    // its error becomes the result.
    const auto date = getDateFromSerialNumber(text);
    return date.isOk() ? VoidResult::createOk() : VoidResult::createFromError(date);
}

OptionalResult<std::string> PropertiesKor640::computeProductionDate(const OptionalResult<std::string>& serialNumber) {
    // An absent serial number gives an absent date, not an error; only a failed read or an
    // unusable text is reported as one.
    if (!serialNumber) {
        return {};
    }
    if (!serialNumber->isOk()) {
        return OptionalResult<std::string>::createError("Serial number error!", "", nullptr);
    }
    const auto& text = serialNumber->getValue();
    // Guards the date parser against texts too short to hold a date, since a serial number read
    // from the device has not been through validateSerialNumber here.
    if (text.size() < MIN_DATE_LENGTH) {
        return OptionalResult<std::string>::createError(
            "Invalid serial number!", utils::format("date minimum length: {}", MIN_DATE_LENGTH), nullptr);
    }
    const auto date = getDateFromSerialNumber(text);
    if (!date.isOk()) {
        return OptionalResult<std::string>(ValueResult<std::string>::createFromError(date));
    }
    // The day is dropped: a date in March 2021 becomes "March 2021".
    const auto day = date.getValue().date();
    return ValueResult<std::string>(
        utils::format("{} {}", day.month().as_long_string(), static_cast<int>(day.year())));
}

// Checks the sensor first, and only a number for this model goes on to the comparison of its frame
// rate with the frame rate lock. The lock is passed on as it is, even when absent.
RankedValidationResult PropertiesKor640::validateArticleNumberForWrite(const ArticleNumber& articleNumber,
                                                                       const OptionalResult<bool>& fpsLock) {
    const auto sensor = foreignSensorRefusal(articleNumber.sensor);
    if (!sensor.getResult().isOk()) {
        return sensor;
    }
    return validateFpsLockMaxFramerate(fpsLock, OptionalResult<Framerate::Item>(articleNumber.framerate));
}

void PropertiesKor640::addCoreSerialNumberAdapters() {
    const auto upper = [](const std::string& text, const Transaction&) { return utils::stringToUpperTrimmed(text); };
    addStringDeviceValueSimpleAdapter(L::SERIAL_NUMBER_IN_FLASH, MS::SERIAL_NUMBER_IN_FLASH, 1, 3, 1, 1,
                                      validateSerialNumber, upper);
    addStringDeviceValueSimpleAdapter(L::SERIAL_NUMBER_CURRENT, MS::SERIAL_NUMBER_CURRENT, 1, 3, 0, 0,
                                      validateSerialNumber, upper);
    // Fetches the adapter registered just above, so that registration has to come first.
    const auto source =
        std::dynamic_pointer_cast<PropertyAdapterValue<std::string>>(getPropertyAdapters().at(L::SERIAL_NUMBER_CURRENT));
    // The date has no address of its own. It is computed from the current serial number, not from
    // the flash copy.
    addValueAdapter(std::make_shared<PropertyValue<std::string>>(L::PRODUCTION_DATE, nullptr),
                    std::make_shared<PropertyAdapterValueDerivedFrom1<std::string, std::string>>(
                        L::PRODUCTION_DATE, createStatusFunction(1, 3, 0, 0), getPropertyValues(), source,
                        [](const OptionalResult<std::string>& serial, const Transaction&) {
                            return computeProductionDate(serial);
                        }));
}

void PropertiesKor640::addArticleNumberAdapters() {
    // Holds all that differs between the current and the flash copy. The calls at the end fill it
    // by position, so the order of the fields matters.
    struct Group {
        PropertyId articleNumber;
        AddressRange range;
        PropertyAdapterBase::StatusFunction status;
        PropertyId sensor;
        PropertyId coreType;
        PropertyId detectorSensitivity;
        PropertyId focus;
        PropertyId framerate;
        bool writable;
    };
    const auto addGroup = [this](const Group& g) {
        // A copy for the lambdas to capture: they outlive this call, while g refers to a
        // temporary.
        const auto range = g.range;
        const PropertyAdapterArticleNumber::Reader reader =
            [range](connection::IDeviceInterface* device) -> ValueResult<ArticleNumber> {
            const auto bytes = device->readAddressRange(range, ProgressTask());
            if (!bytes.isOk()) {
                return ValueResult<ArticleNumber>::createFromError(bytes);
            }
            const auto parsed = ArticleNumber::createFromString(dataToString(bytes.getValue()));
            if (!parsed.isOk()) {
                return parsed;
            }
            // A number that parses well but names another sensor counts as a failed read, so no
            // component shows values of a foreign model.
            const auto sensor = foreignSensorRefusal(parsed.getValue().sensor);
            if (!sensor.getResult().isOk()) {
                return ValueResult<ArticleNumber>::createFromError(sensor.getResult());
            }
            return parsed;
        };
        // Stays empty for the copy that is not writable.
        PropertyAdapterArticleNumber::Writer writer;
        if (g.writable) {
            writer = [range](connection::IDeviceInterface* device, const ArticleNumber& articleNumber) {
                const auto text = articleNumber.toString();
                if (!text.isOk()) {
                    return VoidResult::createFromError(text);
                }
                auto bytes = stringToData(text.getValue());
                const auto size = static_cast<std::size_t>(range.last - range.first) + 1;
                // Has to come before the resize, which would otherwise cut a long text short
                // without a word.
                if (bytes.size() > size) {
                    return VoidResult::createError("Article number too long",
                                                   utils::format("max length: {} value: {}", size, text.getValue()),
                                                   nullptr);
                }
                // Fills the area with zeros so that no tail of a longer earlier number remains:
                // the 17 characters of KOR640-R-P-H25-30 are followed by 15 zero bytes.
                bytes.resize(size, 0);
                return device->writeData(bytes, range.first, ProgressTask());
            };
        }
        auto adapter = std::make_shared<PropertyAdapterArticleNumber>(
            g.articleNumber, g.status, AdapterTaskCreator(getSelfReference()), AddressRanges(range), reader, writer,
            [](const ArticleNumber& articleNumber, const Transaction& transaction) {
                // The lock is looked up in the transaction each time a number is checked, so the
                // check does not rest on its state at registration.
                return validateArticleNumberForWrite(articleNumber, transaction.getValue<bool>(L::FPS_LOCK));
            });
        auto value = std::make_shared<PropertyValue<ArticleNumber>>(g.articleNumber, nullptr);
        value->setConvertToStringFunction([](const ArticleNumber& articleNumber) {
            const auto text = articleNumber.toString();
            // A number that cannot be put into text is shown as an empty string.
            return text.isOk() ? text.getValue() : std::string();
        });
        addValueAdapter(value, adapter);

        // Registers one field of the number as a property of its own. The member pointer selects
        // the field, and the adapter of the whole number is its source, so a component needs no
        // address range. defaultItem also fixes the type Item and must belong to the same
        // enumeration as the field.
        const auto addComponent = [&](auto enumValue, auto member, auto defaultItem) {
            using Item = typename std::remove_cvref_t<decltype(defaultItem)>;
            const auto id = enumValue->getPropertyId();
            addValueAdapter(enumValue, std::make_shared<PropertyAdapterValueComponent<Item, PropertyAdapterArticleNumber>>(
                                           id, g.status, getPropertyValues(), adapter, member, defaultItem));
        };
        // The sensor list is written by hand with a single entry, because any other sensor would
        // be refused by foreignSensorRefusal.
        const auto sensorName = Sensor::ALL_ITEMS.at(Sensor::Item::KOR640).displayText;
        addComponent(std::make_shared<PropertyValueEnum<Sensor::Item>>(
                         g.sensor, PropertyValueEnum<Sensor::Item>::ItemMap{{Sensor::Item::KOR640, sensorName}},
                         nullptr),
                     &ArticleNumber::sensor, Sensor::Item::KOR640);
        addComponent(createPropertyValueEnum<Core>(g.coreType, nullptr), &ArticleNumber::coreType,
                     Core::Item::NON_RADIOMETRIC);
        addComponent(createPropertyValueEnum<DetectorSensitivity>(g.detectorSensitivity, nullptr),
                     &ArticleNumber::detectorSensitivity, DetectorSensitivity::Item::PERFORMANCE_NETD_50MK);
        addComponent(createPropertyValueEnum<Focus>(g.focus, nullptr), &ArticleNumber::focus, Focus::Item::MANUAL_H25);
        addComponent(createPropertyValueEnum<Framerate>(g.framerate, nullptr), &ArticleNumber::framerate,
                     Framerate::Item::FPS_8_57);
    };
    // The current copy gets no writer and the status arguments end in 0, 0; the flash copy below
    // is writable and ends in 1, 1. The five components share the status function of their group.
    addGroup({L::ARTICLE_NUMBER_CURRENT, ARTICLE_NUMBER_CURRENT_RANGE, createStatusFunction(1, 3, 0, 0),
              L::SENSOR_TYPE_CURRENT, L::CORE_TYPE_CURRENT, L::DETECTOR_SENSITIVITY_CURRENT, L::FOCUS_TYPE_CURRENT,
              L::MAX_FRAMERATE_CURRENT, false});
    addGroup({L::ARTICLE_NUMBER_IN_FLASH, ARTICLE_NUMBER_IN_FLASH_RANGE, createStatusFunction(1, 3, 1, 1),
              L::SENSOR_TYPE_IN_FLASH, L::CORE_TYPE_IN_FLASH, L::DETECTOR_SENSITIVITY_IN_FLASH, L::FOCUS_TYPE_IN_FLASH,
              L::MAX_FRAMERATE_IN_FLASH, true});
}

void PropertiesKor640::addMotorFocusConstraints() {
    // The focus type of the current copy decides here, and the one in flash has no say. The first
    // rule governs the motor properties and the second, for the bayonet, the two lens numbers.
    addPropertyConstraints(L::FOCUS_TYPE_CURRENT, getMotorFocusConstraintStatus,
                           {L::MOTOR_FOCUS_MODE, L::CURRENT_MF_POSITION, L::TARGET_MF_POSITION, L::MAXIMAL_MF_POSITION});
    addPropertyConstraints(L::FOCUS_TYPE_CURRENT, getBayonetConstraintStatus,
                           {L::LENS_SERIAL_NUMBER, L::LENS_ARTICLE_NUMBER});
}

} // namespace core
