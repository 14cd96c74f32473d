/*
 * Registers device properties in pairs of a value object and an adapter that reads and, where
 * permitted, writes a register range, then attaches the rules that limit access to them. Compound
 * records, the article number and the contrast and brightness pair, get one adapter for the whole
 * record, and smaller properties expose single members through it. The constraint methods compute
 * a status from another property's value in the running transaction. They connect to the adapters
 * through property ids: the focus type taken from the article number in use, for instance, decides
 * which motor and lens properties are available.
 */
#pragma once

// The bodies of the fixed registrars that both revisions of the first family bind alike: serial and article
// numbers, filters, dead-pixel maps, focus and the constraints. Included where a model instantiates the family.

#include "devices/propertieskorfamily.h"

#include "devices/deadpixels.h"
#include "devices/deadpixelsproperties.h"
#include "devices/modelconnection.h"
#include "devices/pluginconstraint.h"
#include "devices/propertyidlist.h"
#include "properties/compositerecords.h"
#include "properties/propertyadapterarticlenumber.h"
#include "properties/propertyadaptervaluecomponent.h"
#include "properties/propertyadaptervaluederived.h"
#include "properties/propertyadaptervaluedevicecomposite.h"
#include "properties/propertyvalue.h"
#include "properties/propertyvaluearithmetic.h"
#include "properties/propertyvalueenum.h"
#include "properties/utils.h"

namespace core {

namespace korfixed {

using connection::AddressRange;
using connection::AddressRanges;
using MS = connection::KorRegisters;
using L = PropertyIdList;
using Status = PropertyAdapterBase::Status;
using Item = Plugin::Item;
using ConbrightComposite = PropertyAdapterValueDeviceComposite<Conbright, PropertyAdapterValueDeviceSimple>;
using DeadPixelsAdapter = PropertyAdapterValueDeviceProgress<DeadPixels>;

// Both ends are inclusive, so the range holds 0x153 - 0x134 + 1 = 32 bytes. The stored copy below
// has the same length and the same low address digits.
inline constexpr AddressRange ARTICLE_NUMBER_CURRENT_RANGE{0x00000134, 0x00000153};
inline constexpr AddressRange ARTICLE_NUMBER_IN_FLASH_RANGE{0xD0800134, 0xD0800153};
// Keeps the low 14 bits of a 16-bit word. The same constant is the upper limit of the contrast and
// brightness properties, so a value within limits, at most 16383, passes through the mask
// unchanged.
inline constexpr std::uint32_t CONBRIGHT_MASK = 0x3FFF;

// Drops the value and keeps only success or the error, so members of different types can be
// reported through one result type.
template <typename T>
VoidResult memberResult(const ValueResult<T>& member) {
    return member.isOk() ? VoidResult::createOk() : VoidResult::createFromError(member);
}

// The status for a loaded plug-in, and the fallback for a plug-in not loaded or failed.
template <typename Rule>
PropertyAdapterBase::ConstraintFunction pluginConstraint(Rule rule, Status fallback) {
    // The rule and the fallback are captured by value because the returned function outlives this
    // call. The plug-in is looked up anew in each transaction instead of being fixed at
    // registration.
    return [rule, fallback](const PropertyValues::Transaction& transaction) {
        // Two separate conditions lead to the fallback: no value in the transaction, and a value
        // that holds an error. The pointer-like test has to come before isOk().
        const auto plugin = transaction.getValue<Item>(L::PLUGIN_TYPE);
        return plugin && plugin->isOk() ? rule(plugin->getValue()) : fallback;
    };
}

} // namespace korfixed

// Forwards to the shared helper with this object as the target. The constraint is evaluated from
// the source property, and its status applies to each listed target.
template <typename Traits>
void PropertiesKorFamily<Traits>::addPropertyConstraints(PropertyId source,
                                                         const PropertyAdapterBase::ConstraintFunction& constraint,
                                                         std::initializer_list<PropertyId> const& targets) {
    modelconnection::addPropertyConstraints(*this, source, constraint, targets);
}

// Order matters here: the serial number in use has to be registered before the production date,
// because the date's adapter is built on the adapter looked up under that id.
template <typename Traits>
void PropertiesKorFamily<Traits>::addCoreSerialNumberAdapters() {
    // Shared by both serial numbers, so they get the same trimming and upper-casing. The lens
    // strings in addFocusAdapters pass nullptr in this position and get no such conversion.
    const auto upper = [](const std::string& text, const PropertyValues::Transaction&) { return utils::stringToUpperTrimmed(text); };
    addStringDeviceValueSimpleAdapter(korfixed::L::SERIAL_NUMBER_IN_FLASH, korfixed::MS::SERIAL_NUMBER_IN_FLASH, 1, 3, 1, 1,
                                      validateSerialNumber, upper);
    addStringDeviceValueSimpleAdapter(korfixed::L::SERIAL_NUMBER_CURRENT, korfixed::MS::SERIAL_NUMBER_CURRENT, 1, 3, 0, 0,
                                      validateSerialNumber, upper);
    // The cast yields a null pointer if the adapter registered under this id does not handle
    // std::string, so the value type of the serial number and this cast must be changed together.
    const auto source =
        std::dynamic_pointer_cast<PropertyAdapterValue<std::string>>(getPropertyAdapters().at(korfixed::L::SERIAL_NUMBER_CURRENT));
    // The production date has no register of its own; it is computed from the serial number in
    // use. Its write flags are 0, 0, so it is never offered for writing.
    addValueAdapter(std::make_shared<PropertyValue<std::string>>(korfixed::L::PRODUCTION_DATE, nullptr),
                    std::make_shared<PropertyAdapterValueDerivedFrom1<std::string, std::string>>(
                        korfixed::L::PRODUCTION_DATE, createStatusFunction(1, 3, 0, 0), getPropertyValues(), source,
                        [](const OptionalResult<std::string>& serial, const PropertyValues::Transaction&) {
                            // The serial arrives as an optional result and is passed on unchecked,
                            // which leaves a missing or failed serial for computeProductionDate to
                            // handle.
                            return computeProductionDate(serial);
                        }));
}

// Builds the same set of properties twice, for the article number in use and for the stored one.
// In each set a single adapter reads and parses the text, and five enum properties present the
// sensor, core type, detector sensitivity, focus and frame rate members of the parsed result.
template <typename Traits>
void PropertiesKorFamily<Traits>::addArticleNumberAdapters() {
    // The groups below are filled by position, and six of these fields have the same type.
    // Swapping two ids would still compile but would bind a property to the wrong member of the
    // article number.
    struct Group {
        PropertyId articleNumber;
        connection::AddressRange range;
        PropertyAdapterBase::StatusFunction status;
        PropertyId sensor;
        PropertyId coreType;
        PropertyId detectorSensitivity;
        PropertyId focus;
        PropertyId framerate;
        bool writable;
    };
    const auto addGroup = [this](const Group& g) {
        // A local copy for the reader and writer to capture by value. The group is a temporary
        // that is gone once addGroup returns, while the adapter keeps both functions.
        const auto range = g.range;
        const PropertyAdapterArticleNumber::Reader reader =
            [range](connection::IDeviceInterface* device) -> ValueResult<ArticleNumber> {
            // Reads the full 32 bytes in one go. A read error is passed on as the result, and
            // parsing is not attempted.
            const auto bytes = device->readAddressRange(range, ProgressTask());
            if (!bytes.isOk()) {
                return ValueResult<ArticleNumber>::createFromError(bytes);
            }
            const auto parsed = ArticleNumber::createFromString(dataToString(bytes.getValue()));
            if (!parsed.isOk()) {
                return parsed;
            }
            // Text that parses correctly can still be rejected: the sensor must also be one this
            // family accepts. On refusal the whole article number becomes an error, so none of its
            // components is taken from a foreign device.
            const auto sensor = refuseForeignSensor(parsed.getValue().sensor);
            if (!sensor.getResult().isOk()) {
                return ValueResult<ArticleNumber>::createFromError(sensor.getResult());
            }
            return parsed;
        };
        // Stays an empty function for a group that is not writable. The flag must agree with the
        // write flags in the group's status function, since the two are set independently.
        PropertyAdapterArticleNumber::Writer writer;
        if (g.writable) {
            writer = [range](connection::IDeviceInterface* device, const ArticleNumber& articleNumber) {
                // Turning the record back into text can fail, and in that case nothing is sent to
                // the device.
                const auto text = articleNumber.toString();
                if (!text.isOk()) {
                    return VoidResult::createFromError(text);
                }
                auto bytes = stringToData(text.getValue());
                // The last address is inclusive, hence the + 1: 0xD0800153 - 0xD0800134 is 31,
                // which gives a size of 32 bytes.
                const auto size = static_cast<std::size_t>(range.last - range.first) + 1;
                // A text of exactly 32 bytes is accepted and fills the range without a terminating
                // zero. With 33 bytes the write is refused here, before the device is touched.
                if (bytes.size() > size) {
                    return VoidResult::createError("Article number too long",
                                                   utils::format("max length: {} value: {}", size, text.getValue()),
                                                   nullptr);
                }
                // Pads with zeros up to the range size, so a shorter number also overwrites the
                // tail of a longer one stored earlier. A text of 20 bytes, for example, is
                // followed by 12 zeros.
                bytes.resize(size, 0);
                return device->writeData(bytes, range.first, ProgressTask());
            };
        }
        auto adapter = std::make_shared<PropertyAdapterArticleNumber>(
            g.articleNumber, g.status, AdapterTaskCreator(getSelfReference()), connection::AddressRanges(range), reader, writer,
            [](const ArticleNumber& articleNumber, const PropertyValues::Transaction& transaction) {
                // The frame rate lock is read from the transaction at validation time and handed
                // over as an optional result, so the validator also has to deal with a lock that
                // is missing or failed.
                return validateArticleNumberForWrite(articleNumber, transaction.getValue<bool>(korfixed::L::FPS_LOCK));
            });
        auto value = std::make_shared<PropertyValue<ArticleNumber>>(g.articleNumber, nullptr);
        value->setConvertToStringFunction([](const ArticleNumber& articleNumber) {
            // A record that cannot be expressed as text is shown as an empty string; the error
            // itself is not visible in this output.
            const auto text = articleNumber.toString();
            return text.isOk() ? text.getValue() : std::string();
        });
        addValueAdapter(value, adapter);

        // Registers one enum property on top of the article number adapter. The item type is
        // deduced from the default item, so that argument must have the same enum type as the
        // member pointed to. Capturing by reference is fine because the lambda is called only
        // while addGroup is running.
        const auto addComponent = [&](auto enumValue, auto member, auto defaultItem) {
            using Item = typename std::remove_cvref_t<decltype(defaultItem)>;
            const auto id = enumValue->getPropertyId();
            addValueAdapter(enumValue, std::make_shared<PropertyAdapterValueComponent<Item, PropertyAdapterArticleNumber>>(
                                           id, g.status, getPropertyValues(), adapter, member, defaultItem));
        };
        // The sensor property gets a hand-made map with a single entry, so KOR640 is the one
        // choice it offers. The other four components use the item lists of their enums.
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
    // The number in use is read-only: write flags 0, 0 go with writable set to false. Its focus
    // component is the source property for addMotorFocusConstraints.
    addGroup({korfixed::L::ARTICLE_NUMBER_CURRENT, korfixed::ARTICLE_NUMBER_CURRENT_RANGE, createStatusFunction(1, 3, 0, 0),
              korfixed::L::SENSOR_TYPE_CURRENT, korfixed::L::CORE_TYPE_CURRENT, korfixed::L::DETECTOR_SENSITIVITY_CURRENT, korfixed::L::FOCUS_TYPE_CURRENT,
              korfixed::L::MAX_FRAMERATE_CURRENT, false});
    // The stored number can be written, with write flags 1, 1 and a writer to match. The read
    // flags are the same as for the number in use.
    addGroup({korfixed::L::ARTICLE_NUMBER_IN_FLASH, korfixed::ARTICLE_NUMBER_IN_FLASH_RANGE, createStatusFunction(1, 3, 1, 1),
              korfixed::L::SENSOR_TYPE_IN_FLASH, korfixed::L::CORE_TYPE_IN_FLASH, korfixed::L::DETECTOR_SENSITIVITY_IN_FLASH, korfixed::L::FOCUS_TYPE_IN_FLASH,
              korfixed::L::MAX_FRAMERATE_IN_FLASH, true});
}

// Both rules depend on the focus type in use, which comes from the current article number and not
// from a separate register. One rule governs the motor mode and positions, the other the lens
// serial and article numbers; together they cover the six properties that addFocusAdapters
// registers.
template <typename Traits>
void PropertiesKorFamily<Traits>::addMotorFocusConstraints() {
    addPropertyConstraints(korfixed::L::FOCUS_TYPE_CURRENT, getMotorFocusConstraintStatus,
                           {korfixed::L::MOTOR_FOCUS_MODE, korfixed::L::CURRENT_MF_POSITION, korfixed::L::TARGET_MF_POSITION, korfixed::L::MAXIMAL_MF_POSITION});
    addPropertyConstraints(korfixed::L::FOCUS_TYPE_CURRENT, getBayonetConstraintStatus,
                           {korfixed::L::LENS_SERIAL_NUMBER, korfixed::L::LENS_ARTICLE_NUMBER});
}

template <typename Traits>
void PropertiesKorFamily<Traits>::addFiltersAdapters() {
    // A register in use and its stored copy, with the field mask and the limits.
    struct Row {
        PropertyId current;
        connection::AddressRange currentRange;
        PropertyId stored;
        connection::AddressRange storedRange;
        // The mask has to be wide enough for max, or the top of the permitted range could not be
        // represented. 0x3F reaches 63 and covers the limit 49; 0x7F reaches 127 and covers 100.
        unsigned int mask;
        unsigned int min;
        unsigned int max;
    };
    // Rows are filled by position, and ids, ranges and numbers each repeat a type, so a swapped
    // pair would compile. The clip limit is the one row here whose minimum is 1 instead of 0.
    const Row levels[] = {
        {korfixed::L::LINEAR_GAIN_WEIGHT_CURRENT, korfixed::MS::LINEAR_GAIN_WEIGHT_CURRENT, korfixed::L::LINEAR_GAIN_WEIGHT_IN_FLASH,
         korfixed::MS::LINEAR_GAIN_WEIGHT_IN_FLASH, 0xF, 0, 10},
        {korfixed::L::CLIP_LIMIT_CURRENT, korfixed::MS::CLIP_LIMIT_CURRENT, korfixed::L::CLIP_LIMIT_IN_FLASH, korfixed::MS::CLIP_LIMIT_IN_FLASH, 0x7F, 1, 100},
        {korfixed::L::PLATEAU_TAIL_REJECTION_CURRENT, korfixed::MS::PLATEAU_TAIL_REJECTION_CURRENT, korfixed::L::PLATEAU_TAIL_REJECTION_IN_FLASH,
         korfixed::MS::PLATEAU_TAIL_REJECTION_IN_FLASH, 0x3F, 0, 49},
        {korfixed::L::SMART_MEDIAN_THRESHOLD_CURRENT, korfixed::MS::SMART_MEDIAN_THRESHOLD_CURRENT, korfixed::L::SMART_MEDIAN_THRESHOLD_IN_FLASH,
         korfixed::MS::SMART_MEDIAN_THRESHOLD_IN_FLASH, 0x1F, 0, 31},
        {korfixed::L::SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_CURRENT, korfixed::MS::SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_CURRENT,
         korfixed::L::SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_IN_FLASH, korfixed::MS::SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_IN_FLASH, 0x1F, 0, 31},
    };
    // Same layout as the table above, but run through its own loop after the contrast and
    // brightness records, so these properties are registered later than the levels.
    const Row smoothing[] = {
        {korfixed::L::AGC_NH_SMOOTHING_CURRENT, korfixed::MS::AGC_NH_SMOOTHING_CURRENT, korfixed::L::AGC_NH_SMOOTHING_IN_FLASH,
         korfixed::MS::AGC_NH_SMOOTHING_IN_FLASH, 0x7, 0, 4},
        {korfixed::L::PLATEAU_SMOOTHING_CURRENT, korfixed::MS::PLATEAU_SMOOTHING_CURRENT, korfixed::L::PLATEAU_SMOOTHING_IN_FLASH,
         korfixed::MS::PLATEAU_SMOOTHING_IN_FLASH, 0x7F, 0, 100},
    };
    // Registers one record of two 16-bit words plus a separate property for each word. The range
    // comes in by reference, but the reader and writer capture a copy, so they do not depend on
    // the caller's object.
    const auto addConbright = [this](PropertyId compositeId, const connection::AddressRange& range, PropertyId contrastId,
                                     PropertyId brightnessId, DeviceFlags readDevice, ModeFlags readMode,
                                     DeviceFlags writeDevice, ModeFlags writeMode) {
        const auto status = createStatusFunction(readDevice, readMode, writeDevice, writeMode);
        const Reader<Conbright> reader = [range](connection::IDeviceInterface* device) -> ValueResult<Conbright> {
            // The range must cover at least two words, since elements 0 and 1 are accessed below:
            // contrast comes first, brightness second. The writer uses the same order.
            const auto words = device->readTypedDataFromRange<unsigned short>(range, ProgressTask());
            if (!words.isOk()) {
                return ValueResult<Conbright>::createFromError(words);
            }
            Conbright record;
            // Strips the top two bits, which are not part of the value: a word of 0xC123 gives
            // 0x0123.
            record.contrast = words.getValue().at(0) & korfixed::CONBRIGHT_MASK;
            record.brightness = words.getValue().at(1) & korfixed::CONBRIGHT_MASK;
            return record;
        };
        Writer<Conbright> writer;
        // With a write mode of 0 the writer stays empty, matching a status function that grants no
        // write access. The frame block median record is registered this way.
        if (writeMode != 0) {
            writer = [range](connection::IDeviceInterface* device, const Conbright& record) {
                // Both members are checked before anything is sent. If either holds an error, the
                // first one found is returned, contrast before brightness, and the device keeps
                // both old words.
                for (const auto* member : {&record.contrast, &record.brightness}) {
                    if (!member->isOk()) {
                        return korfixed::memberResult(*member);
                    }
                }
                const unsigned short words[] = {
                    static_cast<unsigned short>(record.contrast.getValue() & korfixed::CONBRIGHT_MASK),
                    static_cast<unsigned short>(record.brightness.getValue() & korfixed::CONBRIGHT_MASK)};
                // Sends both words in a single write starting at the first address, so changing
                // one member also rewrites the other with the value held in the record.
                return device->writeTypedData<unsigned short>(std::span<const unsigned short>(words), range.first,
                                                              ProgressTask());
            };
        }
        auto composite = std::make_shared<korfixed::ConbrightComposite>(compositeId, status, AdapterTaskCreator(getSelfReference()),
                                                              connection::AddressRanges(range), reader, writer);
        auto value = std::make_shared<PropertyValue<Conbright>>(compositeId, nullptr);
        value->setConvertToStringFunction([](const Conbright& record) {
            // Each member is passed with its own result, so an error in one does not hide the
            // state of the other.
            return createCompositeValueString(
                {{"contrast", korfixed::memberResult(record.contrast)}, {"brightness", korfixed::memberResult(record.brightness)}});
        });
        addValueAdapter(value, composite);
        // Both properties refer to the same composite adapter and differ only in the member
        // pointer, so neither has a register access of its own.
        for (const auto& [id, member] :
             {std::pair{contrastId, &Conbright::contrast}, std::pair{brightnessId, &Conbright::brightness}}) {
            // The limits run from 0 to 16383, the largest value the 14-bit mask lets through. A
            // larger limit would admit numbers that lose their high bits in the writer.
            addValueAdapter(std::make_shared<PropertyValueArithmetic<unsigned int>>(id, 0U, korfixed::CONBRIGHT_MASK, nullptr),
                            std::make_shared<PropertyAdapterValueComponent<unsigned int, korfixed::ConbrightComposite>>(
                                id, status, getPropertyValues(), composite, member, 0U));
        }
    };

    addEnumDeviceValueSimpleAdapter<TimeDomainAveraging>(korfixed::L::TIME_DOMAIN_AVERAGE_CURRENT, korfixed::MS::TIME_DOMAIN_AVERAGE_CURRENT,
                                                         1, 3, 1, 3, nullptr, nullptr);
    addEnumDeviceValueSimpleAdapter<TimeDomainAveraging>(korfixed::L::TIME_DOMAIN_AVERAGE_IN_FLASH,
                                                         korfixed::MS::TIME_DOMAIN_AVERAGE_IN_FLASH, 1, 3, 1, 3, nullptr, nullptr);
    addEnumDeviceValueSimpleAdapter<ImageEqualizationTypeKor640>(
        korfixed::L::IMAGE_EQUALIZATION_TYPE_CURRENT, korfixed::MS::IMAGE_EQUALIZATION_TYPE_CURRENT, 1, 3, 1, 3, nullptr, nullptr);
    addEnumDeviceValueSimpleAdapter<ImageEqualizationTypeKor640>(
        korfixed::L::IMAGE_EQUALIZATION_TYPE_IN_FLASH, korfixed::MS::IMAGE_EQUALIZATION_TYPE_IN_FLASH, 1, 3, 1, 3, nullptr, nullptr);
    for (const auto& row : levels) {
        addUnsignedDeviceValueSimpleAdapterArithmetic(row.current, row.currentRange, row.mask, 1, 3, 1, 3, row.min,
                                                      row.max);
        addUnsignedDeviceValueSimpleAdapterArithmetic(row.stored, row.storedRange, row.mask, 1, 3, 1, 3, row.min,
                                                      row.max);
    }
    addConbright(korfixed::L::MGC_CONTRAST_BRIGHTNESS_CURRENT, korfixed::MS::MGC_CONTRAST_BRIGHTNESS_CURRENT, korfixed::L::MGC_CONTRAST_CURRENT,
                 korfixed::L::MGC_BRIGHTNESS_CURRENT, 1, 3, 1, 3);
    addConbright(korfixed::L::MGC_CONTRAST_BRIGHTNESS_IN_FLASH, korfixed::MS::MGC_CONTRAST_BRIGHTNESS_IN_FLASH, korfixed::L::MGC_CONTRAST_IN_FLASH,
                 korfixed::L::MGC_BRIGHTNESS_IN_FLASH, 1, 3, 1, 3);
    // Write flags 0, 0 make this record and its two components read-only. Unlike the two records
    // above, it has no stored counterpart here.
    addConbright(korfixed::L::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT, korfixed::MS::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT,
                 korfixed::L::FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT, korfixed::L::FRAME_BLOCK_MEDIAN_BRIGHTNESS_CURRENT, 1, 3, 0, 0);
    for (const auto& row : smoothing) {
        addUnsignedDeviceValueSimpleAdapterArithmetic(row.current, row.currentRange, row.mask, 1, 3, 1, 3, row.min,
                                                      row.max);
        addUnsignedDeviceValueSimpleAdapterArithmetic(row.stored, row.storedRange, row.mask, 1, 3, 1, 3, row.min,
                                                      row.max);
    }
    addBoolDeviceValueSimpleAdapter(korfixed::L::SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT, korfixed::MS::SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT,
                                    0x1, 1, 3, 1, 3);
    addBoolDeviceValueSimpleAdapter(korfixed::L::SPATIAL_MEDIAN_FILTER_ENABLE_IN_FLASH, korfixed::MS::SPATIAL_MEDIAN_FILTER_ENABLE_IN_FLASH,
                                    0x1, 1, 3, 1, 3);
}

// Registers four dead-pixel maps, factory and user, each in use and stored, followed by the
// switches for the correction. Write mode 1 marks the factory side and 3 the user side, and the
// switches follow the same split, so a new entry should keep to it.
template <typename Traits>
void PropertiesKorFamily<Traits>::addDPRAdapters() {
    // A map consists of two register ranges, the pixel list and the replacements. The read flags
    // and the write device flag are the same for each map, so only the write mode is a parameter.
    const auto addMap = [this](PropertyId id, const connection::AddressRange& listRange, const connection::AddressRange& replacementRange,
                               ModeFlags writeMode) {
        auto value = std::make_shared<PropertyValue<DeadPixels>>(id, nullptr);
        value->setConvertToStringFunction(
            [](const DeadPixels& map) { return utils::format("Dead pixels size: {}", map.getSize()); });
        // Both ranges are declared to the adapter because a single map property spans them. List
        // and replacements have the same type, so their order must stay the same in the range
        // vector, the reader and the writer.
        auto adapter = std::make_shared<korfixed::DeadPixelsAdapter>(id, createStatusFunction(1, 3, 1, writeMode),
                                                 AdapterTaskCreator(getSelfReference()),
                                                 connection::AddressRanges(std::vector<connection::AddressRange>{listRange, replacementRange}),
                                                 createDeadPixelsReader(listRange, replacementRange),
                                                 createDeadPixelsWriter(listRange, replacementRange));
        addValueAdapter(value, adapter);
    };
    addMap(korfixed::L::DEAD_PIXELS_FACTORY_CURRENT, korfixed::MS::DEAD_PIXELS_FACTORY_CURRENT, korfixed::MS::DEAD_PIXELS_REPLACEMENTS_FACTORY_CURRENT,
           1);
    addMap(korfixed::L::DEAD_PIXELS_FACTORY_IN_FLASH, korfixed::MS::DEAD_PIXELS_FACTORY_IN_FLASH,
           korfixed::MS::DEAD_PIXELS_REPLACEMENTS_FACTORY_IN_FLASH, 1);
    addMap(korfixed::L::DEAD_PIXELS_USER_CURRENT, korfixed::MS::DEAD_PIXELS_USER_CURRENT, korfixed::MS::DEAD_PIXELS_REPLACEMENTS_USER_CURRENT, 3);
    addMap(korfixed::L::DEAD_PIXELS_USER_IN_FLASH, korfixed::MS::DEAD_PIXELS_USER_IN_FLASH, korfixed::MS::DEAD_PIXELS_REPLACEMENTS_USER_IN_FLASH, 3);
    addBoolDeviceValueSimpleAdapter(korfixed::L::DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT, korfixed::MS::ENABLE_ADMIN_DP_REPLACEMENT,
                                    0x1, 1, 3, 1, 1);
    addBoolDeviceValueSimpleAdapter(korfixed::L::DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT,
                                    korfixed::MS::ENABLE_USER_DP_REPLACEMENT_CURRENT, 0x1, 1, 3, 1, 3);
    addBoolDeviceValueSimpleAdapter(korfixed::L::DEAD_PIXELS_CORRECTION_ENABLED_USER_IN_FLASH,
                                    korfixed::MS::ENABLE_USER_DP_REPLACEMENT_IN_FLASH, 0x1, 1, 3, 1, 3);
}

// Registers the motor focus and lens properties regardless of the focus type fitted. Whether they
// are usable is decided separately, by the rules in addMotorFocusConstraints.
template <typename Traits>
void PropertiesKorFamily<Traits>::addFocusAdapters() {
    addEnumDeviceValueSimpleAdapter<MotorFocusMode>(korfixed::L::MOTOR_FOCUS_MODE, korfixed::MS::MOTOR_FOCUS_MODE, 1, 3, 1, 3, nullptr,
                                                    nullptr);
    // The 12-bit mask reaches 4095, which leaves room for the position limit of 3000. The current
    // position is read-only with write flags 0, 0, while the target below can be set.
    addUnsignedDeviceValueSimpleAdapterArithmetic(korfixed::L::CURRENT_MF_POSITION, korfixed::MS::CURRENT_MF_POSITION, 0xFFF, 1, 3, 0, 0, 0,
                                                  3000);
    addUnsignedDeviceValueSimpleAdapterArithmetic(korfixed::L::TARGET_MF_POSITION, korfixed::MS::TARGET_MF_POSITION, 0xFFF, 1, 3, 1, 3, 0,
                                                  3000);
    // Uses the same mask and limits as the other positions, but its write mode is 1 where the
    // target has 3, so it is writable in fewer modes.
    addUnsignedDeviceValueSimpleAdapterArithmetic(korfixed::L::MAXIMAL_MF_POSITION, korfixed::MS::MAXIMAL_MF_POSITION, 0xFFF, 1, 3, 1, 1, 0,
                                                  3000);
    addStringDeviceValueSimpleAdapter(korfixed::L::LENS_SERIAL_NUMBER, korfixed::MS::LENS_SERIAL_NUMBER, 1, 3, 1, 1,
                                      validateLensSerialNumber, nullptr);
    addStringDeviceValueSimpleAdapter(korfixed::L::LENS_ARTICLE_NUMBER, korfixed::MS::LENS_ARTICLE_NUMBER, 1, 3, 1, 1,
                                      validateLensArticleNumber, nullptr);
}

// Derives the access to video, trigger and video standard properties from the plug-in type. The
// fallback for an unknown plug-in is chosen per rule: the video format becomes read-only, while
// the trigger properties stay writable.
template <typename Traits>
void PropertiesKorFamily<Traits>::addPluginConstraints() {
    // USB and an unknown plug-in give the same result, read-only. Any other plug-in that was read
    // successfully allows changes.
    const auto videoFormat = korfixed::pluginConstraint(
        [](korfixed::Item plugin) { return plugin == korfixed::Item::USB ? korfixed::Status::READ_ONLY : korfixed::Status::READ_WRITE; }, korfixed::Status::READ_ONLY);
    addPropertyConstraints(korfixed::L::PLUGIN_TYPE, videoFormat, {korfixed::L::VIDEO_FORMAT_CURRENT});
    addPropertyConstraints(korfixed::L::PLUGIN_TYPE, videoFormat, {korfixed::L::VIDEO_FORMAT_IN_FLASH});
    // Covers the trigger mode and pins 0 and 1. Pin 2 has its own rule below because more plug-ins
    // lack it.
    addPropertyConstraints(
        korfixed::L::PLUGIN_TYPE,
        korfixed::pluginConstraint(
            [](korfixed::Item plugin) {
                return plugin == korfixed::Item::GIGE || plugin == korfixed::Item::NOLT ? korfixed::Status::INACTIVE : korfixed::Status::READ_WRITE;
            },
            korfixed::Status::READ_WRITE),
        {korfixed::L::AUXILARY_TRIGGER_MODE_CURRENT, korfixed::L::AUXILARY_TRIGGER_MODE_IN_FLASH, korfixed::L::AUXILARY_TRIGGER_PIN_0_CURRENT,
         korfixed::L::AUXILARY_TRIGGER_PIN_0_IN_FLASH, korfixed::L::AUXILARY_TRIGGER_PIN_1_CURRENT, korfixed::L::AUXILARY_TRIGGER_PIN_1_IN_FLASH});
    addPropertyConstraints(
        korfixed::L::PLUGIN_TYPE,
        korfixed::pluginConstraint(
            [](korfixed::Item plugin) {
                // ONVIF, QDJ, GIGE, NOLT and CMOS.
                constexpr std::uint32_t WITHOUT_PIN_2 = 0xB5;
                // The conversion to unsigned turns a negative enum value into a very large number,
                // which the check for less than 8 then rejects.
                const auto number = static_cast<std::uint32_t>(plugin);
                // Each set bit in 0xB5, binary 10110101, marks one plug-in number: 0, 2, 4, 5 and
                // 7. Number 5 shifts to binary 101, whose lowest bit is 1, so the pin is inactive;
                // number 3 shifts to 10110 and stays writable. The range check comes first because
                // a shift by 32 or more is undefined. Renumbering the enum would require a new
                // mask.
                return number < 8 && ((WITHOUT_PIN_2 >> number) & 1U) != 0 ? korfixed::Status::INACTIVE : korfixed::Status::READ_WRITE;
            },
            korfixed::Status::READ_WRITE),
        {korfixed::L::AUXILARY_TRIGGER_PIN_2_CURRENT, korfixed::L::AUXILARY_TRIGGER_PIN_2_IN_FLASH});
    addPropertyConstraints(korfixed::L::PLUGIN_TYPE, PluginTypeConstraint<korfixed::Item::HDMI>(),
                           {korfixed::L::VIDEO_STANDARD_HDMI_CURRENT, korfixed::L::VIDEO_STANDARD_HDMI_IN_FLASH});
    addPropertyConstraints(korfixed::L::PLUGIN_TYPE, PluginTypeConstraint<korfixed::Item::CVBS>(),
                           {korfixed::L::VIDEO_STANDARD_CVBS_CURRENT, korfixed::L::VIDEO_STANDARD_CVBS_IN_FLASH});
}

// Changes are allowed only when the freeze state is known and off. A frozen image, a missing value
// and a failed read all lead to read-only, so the doubtful cases take the stricter side.
template <typename Traits>
void PropertiesKorFamily<Traits>::addImageFreezeConstraints() {
    addPropertyConstraints(
        korfixed::L::IMAGE_FREEZE,
        [](const PropertyValues::Transaction& transaction) {
            const auto freeze = transaction.getValue<bool>(korfixed::L::IMAGE_FREEZE);
            return freeze && freeze->isOk() && !freeze->getValue() ? korfixed::Status::READ_WRITE : korfixed::Status::READ_ONLY;
        },
        {korfixed::L::TEST_PATTERN, korfixed::L::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT});
}

// Here an unknown plug-in makes the baud rate inactive, the opposite of the trigger rules, where
// it leaves full access. ONVIF, QDJ and GIGE have the same effect as no plug-in at all.
template <typename Traits>
void PropertiesKorFamily<Traits>::addConnectionConstraints() {
    addPropertyConstraints(
        korfixed::L::PLUGIN_TYPE,
        korfixed::pluginConstraint(
            [](korfixed::Item plugin) {
                return plugin == korfixed::Item::ONVIF || plugin == korfixed::Item::QDJ || plugin == korfixed::Item::GIGE ? korfixed::Status::INACTIVE
                                                                                             : korfixed::Status::READ_WRITE;
            },
            korfixed::Status::INACTIVE),
        {korfixed::L::UART_BAUDRATE_CURRENT, korfixed::L::UART_BAUDRATE_IN_FLASH});
}

// The bolometer temperature is available only while the status word was read successfully and
// reports a valid TFPA. The checks run from left to right, so the word is not examined when it is
// missing or holds an error.
template <typename Traits>
void PropertiesKorFamily<Traits>::addStatusConstraints() {
    addPropertyConstraints(
        korfixed::L::STATUS,
        [](const PropertyValues::Transaction& transaction) {
            const auto status = transaction.template getValue<StatusWord>(korfixed::L::STATUS);
            return status && status->isOk() && status->getValue().isValidTfpa() ? korfixed::Status::READ_WRITE
                                                                                 : korfixed::Status::INACTIVE;
        },
        {korfixed::L::BOLOMETER_TEMPERATURE_IN_CELSIUS});
}

} // namespace core
