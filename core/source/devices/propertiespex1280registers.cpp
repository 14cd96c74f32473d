// The register table of the family: one row list per register group, registered by a loop through the codec
// factories, with the structured values and the rules at their place in the rows.

#include "devices/propertiespex1280.h"

#include "devices/propertieskorfamily.h"
#include "devices/propertiespex1280instances.h"
#include "devices/propertyidlist.h"
#include "devices/registeraccess_impl.h"
#include "properties/propertyadapterarticlenumber.h"
#include "properties/propertyadaptervaluecomponent.h"
#include "properties/propertyadaptervaluedevicecomposite.h"
#include "properties/propertydependencyvalidatorfor2.h"
#include "properties/propertyvaluearithmetic.h"
#include "properties/utils.h"

#include <bit>
#include <cmath>
#include <span>
#include <vector>

namespace core {

namespace {

using connection::AddressRange;
using connection::AddressRanges;
using MS = connection::MemorySpacePex1280;
using L = PropertyIdList;
using Transaction = PropertyValues::Transaction;
using ConbrightComposite = PropertyAdapterValueDeviceComposite<Conbright, PropertyAdapterValueDeviceSimple>;
using SerialNumber = std::array<unsigned int, 3>;

// Ranges are byte addresses with both ends included: 0xC3F - 0xC00 + 1 = 64, which equals
// ADMIN_PUBLIC_KEY_SIZE. Change the two together, since the key's validator checks against the
// size while its reader and writer work on the range.
constexpr AddressRange ADMIN_PUBLIC_KEY_RANGE{0xC00, 0xC3F};
constexpr AddressRange ARTICLE_NUMBER_RANGE{0x130, 0x14F};
// Four bytes, one 32-bit register, which addVersion reads with a single readRegister call.
constexpr AddressRange MAIN_FIRMWARE_VERSION_RANGE{0x100, 0x103};
// Twelve bytes, matching the three unsigned words of SerialNumber.
constexpr AddressRange BOLOMETER_SERIAL_NUMBER_RANGE{0x500, 0x50B};
constexpr std::size_t ADMIN_PUBLIC_KEY_SIZE = 64;
// Serves both as the offset between kelvin and Celsius and as the lower bound of the temperature
// rows. A raw word of 0 converts to exactly this value, so it still lies within those bounds.
constexpr double ABSOLUTE_ZERO = -273.15;

// The first pair of masks governs reading, the second writing. The adders hand them on in this
// order, either to the model or to createStatusFunction, so the fields can't be reordered without
// changing the constants below, which are filled by position.
struct Access {
    PropertiesPex1280::DeviceFlags readDevice;
    PropertiesPex1280::ModeFlags readMode;
    PropertiesPex1280::DeviceFlags writeDevice;
    PropertiesPex1280::ModeFlags writeMode;
};

// Zero write masks mean no write access. In the other constants a mode mask of 3 sets both mode
// bits, while 1 keeps just the lower one, the bit that the ADMIN constants use.
constexpr Access READ_ONLY{1, 3, 0, 0};
constexpr Access BOTH{1, 3, 1, 3};
constexpr Access ADMIN_WRITES{1, 3, 1, 1};
// Unlike ADMIN_WRITES, this narrows the read mode as well, so the value isn't readable in the
// wider mode either.
constexpr Access ADMIN_ONLY{1, 1, 1, 1};

// Evaluated in addDouble alone. CENTI_KELVIN and NONE both end in the centikelvin reader without
// an inverse; a writable row needs one of the other two, because those supply the function that
// turns a double back into a register word.
enum class Conversion { NONE, CENTI_KELVIN, CENTI_KELVIN_WITH_INVERSE, SINGLE_PRECISION };

// Declared ahead of its definition because Adder takes a Row and Row in turn stores an Adder.
struct Row;
using Adder = void (*)(PropertiesPex1280&, const Row&);

// One property of the table; the bounds used are those of the row's kind.
struct Row {
    PropertyId id;
    AddressRange range;
    // A plain function pointer, so a free function, a static member or a template instance such as
    // addEnum<Framerate> fits, but a lambda with captures doesn't.
    Adder add;
    Access access;
    // Read by addUnsigned and addBool; the other adders ignore it. It has to cover max: a mask of
    // 0x7 can carry values up to 7.
    unsigned int mask = 0;
    // min and max reach the model through addUnsigned only. An unsigned row that leaves them out
    // would get the bounds 0 to 0.
    unsigned int min = 0;
    unsigned int max = 0;
    // Bounds in converted units, not raw words, and used by addDouble only. Rows are filled by
    // position, so a double row must write 0, 0, 0 for mask, min and max to get here.
    double lowest = 0.0;
    double highest = 0.0;
    Conversion conversion = Conversion::NONE;
};

// The register counts hundredths of a kelvin: 30015 becomes 300.15 K, which is about 27.0 degrees
// Celsius.
ValueResult<double> fromCentiKelvin(unsigned int word) {
    return static_cast<double>(word) / 100.0 + ABSOLUTE_ZERO;
}

// Inverse of fromCentiKelvin, rounding to the nearest step: 27.0 gives 300.15 * 100 + 0.5 =
// 30015.5, cut to 30015. Without the added half, a product landing just under a whole number would
// lose one step.
ValueResult<unsigned int> toCentiKelvin(double value) {
    const double word = std::fma(value - ABSOLUTE_ZERO, 100.0, 0.5);
    // Converting a negative double to an unsigned type is undefined in C++, so results at or below
    // zero are pinned to 0 before the cast.
    return word <= 0.0 ? 0U : static_cast<unsigned int>(word);
}

// The word holds the bits of an IEEE 754 single, not a number to scale: 0x3F800000 reads as 1.0.
// std::bit_cast compiles only while float and unsigned int have the same size.
ValueResult<double> fromSingle(unsigned int word) {
    return static_cast<double>(std::bit_cast<float>(word));
}

// Narrows to float first, so a value without an exact single form, such as 0.1, reads back
// slightly changed. Powers of two survive: 0.25 becomes 0x3E800000 and returns as 0.25.
ValueResult<unsigned int> toSingle(double value) {
    return std::bit_cast<unsigned int>(static_cast<float>(value));
}

// Passes mask and bounds side by side because they differ in several rows: a mask of 0x7 with a
// maximum of 4 has room for 5 to 7, yet those lie outside the bounds.
void addUnsigned(PropertiesPex1280& model, const Row& row) {
    const auto& a = row.access;
    model.addUnsignedDeviceValueSimpleAdapterArithmetic(row.id, row.range, row.mask, a.readDevice, a.readMode,
                                                        a.writeDevice, a.writeMode, row.min, row.max);
}

// Takes the mask that selects the bit but no bounds, so min and max of a bool row have no effect.
void addBool(PropertiesPex1280& model, const Row& row) {
    const auto& a = row.access;
    model.addBoolDeviceValueSimpleAdapter(row.id, row.range, row.mask, a.readDevice, a.readMode, a.writeDevice,
                                          a.writeMode);
}

// Chooses the pair of conversions from row.conversion. The reader is either fromSingle or, for
// each remaining kind, fromCentiKelvin.
void addDouble(PropertiesPex1280& model, const Row& row) {
    const auto& a = row.access;
    const bool single = row.conversion == Conversion::SINGLE_PRECISION;
    // Stays empty for plain CENTI_KELVIN. The rows of that kind are READ_ONLY; making one writable
    // also means switching it to CENTI_KELVIN_WITH_INVERSE.
    std::function<ValueResult<unsigned int>(double)> toDevice;
    if (single) {
        toDevice = toSingle;
    } else if (row.conversion == Conversion::CENTI_KELVIN_WITH_INVERSE) {
        toDevice = toCentiKelvin;
    }
    model.addDoubleDeviceValueSimpleAdapter(row.id, row.range, a.readDevice, a.readMode, a.writeDevice, a.writeMode,
                                            row.lowest, row.highest, single ? fromSingle : fromCentiKelvin, toDevice);
}

// The text's extent comes from the range alone; mask, bounds and conversion aren't consulted.
void addText(PropertiesPex1280& model, const Row& row) {
    const auto& a = row.access;
    model.addStringDeviceValueSimpleAdapter(row.id, row.range, a.readDevice, a.readMode, a.writeDevice, a.writeMode);
}

// The enumeration is picked in the table itself, as in addEnum<VideoFormat>; each instance has the
// Adder signature and can stand in a row like any other function.
template <typename E>
void addEnum(PropertiesPex1280& model, const Row& row) {
    const auto& a = row.access;
    model.addEnumDeviceValueSimpleAdapter<E>(row.id, row.range, a.readDevice, a.readMode, a.writeDevice, a.writeMode,
                                             nullptr);
}

// The sensor of this family, then the frame-rate lock: a record of another family is never written.
RankedValidationResult validateArticleNumberForWrite(const ArticleNumber& articleNumber,
                                                     const OptionalResult<bool>& fpsLock) {
    // The sensor is itself a result and may carry an error. It is tested first because getValue
    // below relies on a valid one, and the original error is passed on instead of the mismatch
    // message.
    const auto& sensor = articleNumber.sensor;
    if (!sensor.isOk()) {
        return RankedValidationResult::createError(VoidResult::createFromError(sensor));
    }
    if (sensor.getValue() != Sensor::Item::PEX1280) {
        return RankedValidationResult::createError(
            "Invalid article number!", utils::format("sensor type: {} expected: {}",
                                                     static_cast<std::int32_t>(sensor.getValue()),
                                                     static_cast<std::int32_t>(Sensor::Item::PEX1280)));
    }
    // Reached only with a matching sensor, so the lock's verdict concerns the frame rate of a
    // record of this family.
    return validateFpsLockMaxFramerate(fpsLock, OptionalResult<Framerate::Item>(articleNumber.framerate));
}

// Builds the choice list for a property from a subset of E's items, taking the display texts from
// E::ALL_ITEMS so they aren't spelled out a second time here.
template <typename E>
typename PropertyValueEnum<typename E::Item>::ItemMap allowedItems(std::initializer_list<typename E::Item> items) {
    typename PropertyValueEnum<typename E::Item>::ItemMap names;
    for (const auto item : items) {
        names.emplace(item, E::ALL_ITEMS.at(item).displayText);
    }
    return names;
}

} // namespace

// Rows that are not plain codecs; each registers at its place in its group's list.
struct PropertiesPex1280::StructuredRows {
    // Registers one adapter for the whole record and five component properties that go through it.
    // The record is stored as text: reading goes from text to parsed record to sensor check,
    // writing from record to text.
    static void addArticleNumber(PropertiesPex1280& model, const Row& row) {
        const auto status = createStatusFunction(row.access.readDevice, row.access.readMode, row.access.writeDevice,
                                                 row.access.writeMode);
        const auto textReader = createStringReader(row.range);
        // The lambdas hold their own copies of the text reader and writer, because the adapter
        // goes on using them after this method has returned.
        const PropertyAdapterArticleNumber::Reader reader =
            [textReader](connection::IDeviceInterface* device) -> ValueResult<ArticleNumber> {
            const auto text = textReader(device);
            if (!text.isOk()) {
                return ValueResult<ArticleNumber>::createFromError(text);
            }
            const auto parsed = ArticleNumber::createFromString(text.getValue());
            if (!parsed.isOk()) {
                return parsed;
            }
            // A successful parse doesn't settle the sensor field, which has its own result and is
            // checked separately.
            const auto& sensor = parsed.getValue().sensor;
            if (!sensor.isOk()) {
                return ValueResult<ArticleNumber>::createFromError(sensor);
            }
            // Mirrors the check made before writing: a record naming another sensor is reported as
            // an error on reading and never becomes a value of this property.
            if (sensor.getValue() != Sensor::Item::PEX1280) {
                return ValueResult<ArticleNumber>::createError(
                    "Invalid article number!",
                    utils::format("sensor type: {} expected: {}", static_cast<std::int32_t>(sensor.getValue()),
                                  static_cast<std::int32_t>(Sensor::Item::PEX1280)),
                    nullptr);
            }
            return parsed;
        };
        const auto textWriter = createStringWriter(row.range);
        const PropertyAdapterArticleNumber::Writer writer = [textWriter](connection::IDeviceInterface* device,
                                                                         const ArticleNumber& articleNumber) {
            // If the record can't be expressed as text, the error returns here and nothing is sent
            // to the device.
            const auto text = articleNumber.toString();
            if (!text.isOk()) {
                return VoidResult::createFromError(text);
            }
            return textWriter(device, text.getValue());
        };
        // The validator asks the transaction for FPS_LOCK each time it runs, so it judges by the
        // value held there and not by one captured at registration.
        auto adapter = std::make_shared<PropertyAdapterArticleNumber>(
            row.id, status, AdapterTaskCreator(model.getSelfReference()), AddressRanges(row.range), reader, writer,
            [](const ArticleNumber& articleNumber, const Transaction& transaction) {
                return validateArticleNumberForWrite(articleNumber, transaction.getValue<bool>(L::FPS_LOCK));
            });
        auto value = std::make_shared<PropertyValue<ArticleNumber>>(row.id, nullptr);
        // Display must yield some string, so a record that can't be formatted shows as an empty
        // one; the writer above reports the same failure as an error.
        value->setConvertToStringFunction([](const ArticleNumber& articleNumber) {
            const auto text = articleNumber.toString();
            return text.isOk() ? text.getValue() : std::string();
        });
        model.addValueAdapter(value, adapter);

        // Item is deduced from defaultItem, so the default, the names and the member must belong
        // to the same enumeration. Each component shares the status function and the adapter of
        // the whole record, hence also its access rights. Capturing by reference is fine since the
        // lambda is called only within this method.
        const auto addComponent = [&](PropertyId id, auto names, auto member, auto defaultItem) {
            using Item = std::remove_cvref_t<decltype(defaultItem)>;
            model.addValueAdapter(std::make_shared<PropertyValueEnum<Item>>(id, names, nullptr),
                                  std::make_shared<PropertyAdapterValueComponent<Item, PropertyAdapterArticleNumber>>(
                                      id, status, model.getPropertyValues(), adapter, member, defaultItem));
        };
        addComponent(L::SENSOR_TYPE_CURRENT, allowedItems<Sensor>({Sensor::Item::PEX1280}), &ArticleNumber::sensor,
                     Sensor::Item::PEX1280);
        addComponent(L::CORE_TYPE_CURRENT, allowedItems<Core>({Core::Item::RADIOMETRIC, Core::Item::NON_RADIOMETRIC}),
                     &ArticleNumber::coreType, Core::Item::NON_RADIOMETRIC);
        addComponent(L::DETECTOR_SENSITIVITY_CURRENT,
                     allowedItems<DetectorSensitivity>({DetectorSensitivity::Item::PERFORMANCE_NETD_50MK}),
                     &ArticleNumber::detectorSensitivity, DetectorSensitivity::Item::PERFORMANCE_NETD_50MK);
        addComponent(L::FOCUS_TYPE_CURRENT, allowedItems<Focus>({Focus::Item::MANUAL_H34}), &ArticleNumber::focus,
                     Focus::Item::MANUAL_H34);
        // Two rates are offered, with the lower as default. This property is also the second
        // operand of the rule set up in addFramerateRule.
        addComponent(L::MAX_FRAMERATE_CURRENT,
                     allowedItems<Framerate>({Framerate::Item::FPS_8_57, Framerate::Item::FPS_30}),
                     &ArticleNumber::framerate, Framerate::Item::FPS_8_57);
    }

    // Always registers as read-only: the write masks are fixed at 0 and no writer is given, so the
    // write half of the row's access has no influence.
    static void addVersion(PropertiesPex1280& model, const Row& row) {
        const auto range = row.range;
        const Reader<Version> reader = [range](connection::IDeviceInterface* device) -> ValueResult<Version> {
            const auto word = readRegister(device, range);
            if (!word.isOk()) {
                return ValueResult<Version>::createFromError(word);
            }
            const auto w = word.getValue();
            // Top byte, next byte and lower 16 bits become the three parts: 0x01020003 gives 1, 2
            // and 3.
            return Version(w >> 24, (w >> 16) & 0xFF, w & 0xFFFF);
        };
        registeraccess::addSimpleDeviceAdapter<Version>(
            model, std::make_shared<PropertyValue<Version>>(row.id, nullptr), row.id,
            createStatusFunction(row.access.readDevice, row.access.readMode, 0, 0),
            AdapterTaskCreator(model.getSelfReference()), range, reader, nullptr, nullptr);
    }

    // Read-only whatever the row's write masks say, like addVersion, but the value spans three
    // registers and is fetched in one typed read.
    static void addBolometerSerialNumber(PropertiesPex1280& model, const Row& row) {
        const auto range = row.range;
        const Reader<SerialNumber> reader = [range](connection::IDeviceInterface* device) -> ValueResult<SerialNumber> {
            SerialNumber words{};
            // The length of the read follows from the span, three words or 12 bytes from
            // range.first; range.last doesn't limit it. Changing the size of SerialNumber
            // therefore calls for a matching range.
            const auto read = device->readTypedData<unsigned int>(std::span<unsigned int>(words), range.first,
                                                                  ProgressTask());
            if (!read.isOk()) {
                return ValueResult<SerialNumber>::createFromError(read);
            }
            return words;
        };
        auto value = std::make_shared<PropertyValue<SerialNumber>>(row.id, nullptr);
        value->setConvertToStringFunction([](const SerialNumber& words) {
            // The second word is padded with zeros to two digits and the third to three, so 7, 5
            // and 42 show as 7-05-042.
            return utils::format("{}-{}-{}", words[0], utils::justifyRight(std::to_string(words[1]), '0', 2),
                                 utils::justifyRight(std::to_string(words[2]), '0', 3));
        });
        registeraccess::addSimpleDeviceAdapter<SerialNumber>(
            model, value, row.id, createStatusFunction(row.access.readDevice, row.access.readMode, 0, 0),
            AdapterTaskCreator(model.getSelfReference()), range, reader, nullptr, nullptr);
    }

    // Publishes two registers as one Conbright property plus one property per member. The
    // components share the composite and its status function, so all three have the same access.
    // Read access is fixed at 1 and 3; the caller supplies the write masks and the upper limit.
    static void addPair(PropertiesPex1280& model, PropertyId pairId, const AddressRange& contrastRange,
                        const AddressRange& brightnessRange, PropertyId contrastId, PropertyId brightnessId,
                        DeviceFlags writeDevice, ModeFlags writeMode, unsigned int maximum) {
        const auto status = createStatusFunction(1, 3, writeDevice, writeMode);
        const Reader<Conbright> reader = [contrastRange,
                                          brightnessRange](connection::IDeviceInterface* device) -> ValueResult<Conbright> {
            // Contrast and brightness are read one after the other, and a failure of either gives
            // an error for the whole pair, never a half-filled record.
            const auto contrast = readRegister(device, contrastRange);
            if (!contrast.isOk()) {
                return ValueResult<Conbright>::createFromError(contrast);
            }
            const auto brightness = readRegister(device, brightnessRange);
            if (!brightness.isOk()) {
                return ValueResult<Conbright>::createFromError(brightness);
            }
            Conbright record;
            record.contrast = contrast.getValue();
            record.brightness = brightness.getValue();
            return record;
        };
        Writer<Conbright> writer;
        // With a zero write mode the writer remains an empty function, in keeping with a status
        // that grants no writing.
        if (writeMode != 0) {
            writer = [contrastRange, brightnessRange](connection::IDeviceInterface* device, const Conbright& record) {
                // Both members are checked before the first register is touched, so a record with
                // one unset member changes nothing on the device.
                for (const auto* member : {&record.contrast, &record.brightness}) {
                    if (!member->isOk()) {
                        return VoidResult::createFromError(*member);
                    }
                }
                // Contrast goes first; if that write fails, brightness isn't attempted and the
                // error is returned.
                const auto written = writeRegister(device, contrastRange, record.contrast.getValue());
                if (!written.isOk()) {
                    return written;
                }
                return writeRegister(device, brightnessRange, record.brightness.getValue());
            };
        }
        // The two registers are listed as separate ranges, so the adapter covers exactly these and
        // no addresses between them.
        auto composite = std::make_shared<ConbrightComposite>(
            pairId, status, AdapterTaskCreator(model.getSelfReference()),
            AddressRanges(std::vector<AddressRange>{contrastRange, brightnessRange}), reader, writer);
        auto value = std::make_shared<PropertyValue<Conbright>>(pairId, nullptr);
        value->setConvertToStringFunction([](const Conbright& record) {
            return utils::format("contrast: {}, brightness: {}", record.contrast.toString(),
                                 record.brightness.toString());
        });
        model.addValueAdapter(value, composite);
        // The defaults are the full limit for contrast and half of it, rounded down, for
        // brightness: a maximum of 65535 gives 65535 and 32767. Both tuples must have the same
        // type to share the list, which holds because both members do.
        for (const auto& [id, member, defaultValue] :
             {std::tuple{contrastId, &Conbright::contrast, maximum},
              std::tuple{brightnessId, &Conbright::brightness, maximum / 2}}) {
            model.addValueAdapter(
                std::make_shared<PropertyValueArithmetic<unsigned int>>(id, 0U, maximum, nullptr),
                std::make_shared<PropertyAdapterValueComponent<unsigned int, ConbrightComposite>>(
                    id, status, model.getPropertyValues(), composite, member, defaultValue));
        }
    }

    // The row merely fixes the place in the list. Ids, ranges and access are given here, so
    // editing the row's access column wouldn't change the pair; the 1 and 3 have to be kept equal
    // to BOTH by hand.
    static void addMgcPair(PropertiesPex1280& model, const Row&) {
        addPair(model, L::MGC_CONTRAST_BRIGHTNESS_CURRENT, MS::MGC_CONTRAST_CURRENT, MS::MGC_BRIGHTNESS_CURRENT,
                L::MGC_CONTRAST_CURRENT, L::MGC_BRIGHTNESS_CURRENT, 1, 3, 65535);
    }

    // Write masks of 0 leave the pair without a writer, in line with READ_ONLY in its row. The
    // limit is the largest 32-bit value, so no register content exceeds it.
    static void addFrameBlockMedianPair(PropertiesPex1280& model, const Row&) {
        addPair(model, L::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT, MS::AUTO_LINEAR_CONTRAST_CURRENT,
                MS::AUTO_LINEAR_BRIGHTNESS_CURRENT, L::FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT,
                L::FRAME_BLOCK_MEDIAN_BRIGHTNESS_CURRENT, 0, 0, 4294967295U);
    }

    // Over FRAMERATE_CURRENT and MAX_FRAMERATE_CURRENT, both registered before it.
    static void addFramerateRule(PropertiesPex1280& model, const Row&) {
        // The row's id, range and access are unused. The lambda returns a reference to the model's
        // ignore flag and captures the model by reference, so later changes to the flag are seen,
        // and the model must outlive the validator.
        model.addPropertyDependencyValidator(
            std::make_shared<PropertyDependencyValidatorFor2<Framerate::Item, Framerate::Item>>(
                L::FRAMERATE_CURRENT, L::MAX_FRAMERATE_CURRENT, validateFramerate, model.getPropertyValues(),
                [&model]() -> const bool& { return model.getDependencyValidationIgnoreState(); }));
    }

    // An empty key is accepted without further checks; any other must pass as a lowercase hex
    // token of size 64. Reading and writing then use the plain text functions over the row's
    // range.
    static void addAdminPublicKey(PropertiesPex1280& model, const Row& row) {
        auto value = std::make_shared<PropertyValue<std::string>>(row.id, [](const std::string& key) {
            return key.empty() ? VoidResult::createOk()
                               : validateLowercaseHexToken(key, ADMIN_PUBLIC_KEY_SIZE, "admin public key");
        });
        registeraccess::addSimpleDeviceAdapter<std::string>(
            model, value, row.id,
            createStatusFunction(row.access.readDevice, row.access.readMode, row.access.writeDevice,
                                 row.access.writeMode),
            AdapterTaskCreator(model.getSelfReference()), row.range, createStringReader(row.range),
            createStringWriter(row.range), nullptr);
    }

    // Calls the adders strictly in array order, so the position of a row decides when its property
    // exists. Rows that build on others must stand below them.
    static void addRows(PropertiesPex1280& model, std::span<const Row> rows) {
        for (const auto& row : rows) {
            row.add(model, row);
        }
    }
};

using S = PropertiesPex1280::StructuredRows;

// The key is the one row here, with admin rights needed for reading as well as writing.
void PropertiesPex1280::addSecurityAdapters() {
    static const Row rows[] = {
        {L::ADMIN_PUBLIC_KEY, ADMIN_PUBLIC_KEY_RANGE, S::addAdminPublicKey, ADMIN_ONLY},
    };
    S::addRows(*this, rows);
}

void PropertiesPex1280::addGeneralAdapters() {
    // Columns are id, range, adder, access, mask, min, max, lowest, highest and conversion;
    // omitted ones take the defaults from Row. The article number row brings five further
    // properties with it, among them MAX_FRAMERATE_CURRENT. LED_R_BRIGHTNESS_CURRENT starts at 1,
    // while the other two LED rows allow 0.
    static const Row rows[] = {
        {L::FPGA_BOARD_TEMPERATURE, MS::FPGA_BOARD_TEMPERATURE, addDouble, READ_ONLY, 0, 0, 0, ABSOLUTE_ZERO, 1000.0,
         Conversion::CENTI_KELVIN},
        {L::SHUTTER_TEMPERATURE, MS::SHUTTER_TEMPERATURE, addDouble, READ_ONLY, 0, 0, 0, ABSOLUTE_ZERO, 1000.0,
         Conversion::CENTI_KELVIN},
        {L::SERIAL_NUMBER_CURRENT, MS::SERIAL_NUMBER_CURRENT, addText, ADMIN_WRITES},
        {L::FPS_LOCK, MS::FPS_LOCK, addBool, READ_ONLY, 0x1},
        {L::ARTICLE_NUMBER_CURRENT, ARTICLE_NUMBER_RANGE, S::addArticleNumber, ADMIN_WRITES},
        {L::PLUGIN_TYPE, MS::PLUGIN_TYPE, addEnum<PluginPex1280>, READ_ONLY},
        {L::MAIN_FIRMWARE_VERSION, MAIN_FIRMWARE_VERSION_RANGE, S::addVersion, READ_ONLY},
        {L::LED_R_BRIGHTNESS_CURRENT, MS::LED_R_BRIGHTNESS_CURRENT, addUnsigned, BOTH, 0x7, 1, 7},
        {L::LED_G_BRIGHTNESS_CURRENT, MS::LED_G_BRIGHTNESS_CURRENT, addUnsigned, BOTH, 0x7, 0, 7},
        {L::LED_B_BRIGHTNESS_CURRENT, MS::LED_B_BRIGHTNESS_CURRENT, addUnsigned, BOTH, 0x7, 0, 7},
    };
    S::addRows(*this, rows);
}

// The frame-rate rule also involves MAX_FRAMERATE_CURRENT, which comes from the article number
// row, so addGeneralAdapters has to run before this method for both operands to be registered.
void PropertiesPex1280::addVideoAdapters() {
    // FRAMERATE_CURRENT appears twice on purpose of order: the first row registers the property,
    // the second attaches the rule and must stay below it.
    static const Row rows[] = {
        {L::TEST_PATTERN, MS::TEST_PATTERN, addEnum<ImageGeneratorPex1280>, BOTH},
        {L::FRAMERATE_CURRENT, MS::FRAMERATE_CURRENT, addEnum<Framerate>, BOTH},
        {L::FRAMERATE_CURRENT, MS::FRAMERATE_CURRENT, S::addFramerateRule, BOTH},
        {L::VIDEO_FORMAT_CURRENT, MS::VIDEO_FORMAT_CURRENT, addEnum<VideoFormat>, BOTH},
    };
    S::addRows(*this, rows);
}

void PropertiesPex1280::addNUCAdapters() {
    // The adaptive threshold is writable, hence the conversion with an inverse. The period uses a
    // 16-bit mask but accepts just 120 to 7200. The two counters span the full 32 bits, so their
    // bounds exclude nothing.
    static const Row rows[] = {
        {L::NUC_ENABLE, MS::NUC_ENABLE, addBool, ADMIN_WRITES, 0x1},
        {L::SNUC_ENABLE, MS::SNUC_ENABLE, addBool, ADMIN_WRITES, 0x1},
        {L::NUC_UPDATE_MODE_ENABLE, MS::NUC_UPDATE_MODE_ENABLE, addBool, ADMIN_WRITES, 0x1},
        {L::NUC_UPDATE_MODE_CURRENT, MS::NUC_UPDATE_MODE_CURRENT, addEnum<ShutterUpdateModePex1280>, BOTH},
        {L::NUC_MAX_PERIOD_CURRENT, MS::NUC_MAX_PERIOD_CURRENT, addUnsigned, BOTH, 0xFFFF, 120, 7200},
        {L::NUC_ADAPTIVE_THRESHOLD_CURRENT, MS::NUC_ADAPTIVE_THRESHOLD_CURRENT, addDouble, BOTH, 0, 0, 0, 0.25, 10.0,
         Conversion::CENTI_KELVIN_WITH_INVERSE},
        {L::INTERNAL_SHUTTER_POSITION, MS::INTERNAL_SHUTTER_POSITION, addEnum<InternalShutterState>, BOTH},
        {L::SHUTTER_COUNTER, MS::SHUTTER_COUNTER, addUnsigned, READ_ONLY, 0xFFFFFFFF, 0, 0xFFFFFFFF},
        {L::TIME_FROM_LAST_NUC_OFFSET_UPDATE, MS::TIME_FROM_LAST_NUC_OFFSET_UPDATE, addUnsigned, READ_ONLY, 0xFFFFFFFF,
         0, 0xFFFFFFFF},
        {L::USE_INTERNAL_SHUTTER, MS::USE_INTERNAL_SHUTTER, addBool, ADMIN_ONLY, 0x1},
    };
    S::addRows(*this, rows);
    // A row alone doesn't put an id into this set. A new property that needs the same treatment
    // must be added here as well as to the table.
    m_alwaysRefreshedPropertyIds.insert({L::SHUTTER_COUNTER, L::TIME_FROM_LAST_NUC_OFFSET_UPDATE});
}

void PropertiesPex1280::addConnectionAdapters() {
    static const Row rows[] = {
        {L::UART_BAUDRATE_CURRENT, MS::UART_BAUDRATE_CURRENT, addEnum<BaudratePex1280>, BOTH},
    };
    S::addRows(*this, rows);
}

void PropertiesPex1280::addBolometerAdapters() {
    // The CURRENT rows for GSK, GFID, C_INT and T_INT are read-only, and their MANUAL counterparts
    // repeat the same masks, bounds or enumeration with admin writing; keep each pair in step. For
    // T_INT the 14-bit mask could hold 16383, but the bounds stop at 1314.
    static const Row rows[] = {
        {L::BOLOMETER_SERIAL_NUMBER, BOLOMETER_SERIAL_NUMBER_RANGE, S::addBolometerSerialNumber, READ_ONLY},
        {L::BOLOMETER_TEMPERATURE_IN_CELSIUS, MS::BOLOMETER_TEMPERATURE_IN_CELSIUS, addDouble, READ_ONLY, 0, 0, 0,
         ABSOLUTE_ZERO, 1000.0, Conversion::CENTI_KELVIN},
        {L::CURRENT_GSK_DAC, MS::CURRENT_GSK_DAC, addUnsigned, READ_ONLY, 0x3FF, 0, 1023},
        {L::CURRENT_GFID_DAC, MS::CURRENT_GFID_DAC, addUnsigned, READ_ONLY, 0xFF, 0, 255},
        {L::CURRENT_C_INT, MS::CURRENT_C_INT, addEnum<SensorCintPex1280>, READ_ONLY},
        {L::CURRENT_T_INT, MS::CURRENT_T_INT, addUnsigned, READ_ONLY, 0x3FFF, 1, 1314},
        {L::MANUAL_GSK_DAC_CURRENT, MS::MANUAL_GSK_DAC_CURRENT, addUnsigned, ADMIN_WRITES, 0x3FF, 0, 1023},
        {L::MANUAL_GFID_DAC_CURRENT, MS::MANUAL_GFID_DAC_CURRENT, addUnsigned, ADMIN_WRITES, 0xFF, 0, 255},
        {L::MANUAL_C_INT_CURRENT, MS::MANUAL_C_INT_CURRENT, addEnum<SensorCintPex1280>, ADMIN_WRITES},
        {L::MANUAL_T_INT_CURRENT, MS::MANUAL_T_INT_CURRENT, addUnsigned, ADMIN_WRITES, 0x3FFF, 1, 1314},
        {L::INTERLINE_CURRENT, MS::INTERLINE_CURRENT, addUnsigned, ADMIN_WRITES, 0xFF, 0, 255},
        {L::INTERFRAME_CURRENT, MS::INTERFRAME_CURRENT, addUnsigned, ADMIN_WRITES, 0xFF, 0, 255},
        {L::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT, MS::BOLOMETER_CONFIGURATION_SELECT,
         addEnum<BolometerConfigurationSelectPex1280>, ADMIN_WRITES},
    };
    S::addRows(*this, rows);
}

void PropertiesPex1280::addFiltersAdapters() {
    // Here mask and maximum coincide: 0x7F is 127, so each value the mask lets through is within
    // bounds.
    static const Row rows[] = {
        {L::SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT, MS::SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT, addBool, BOTH, 0x1},
        {L::SMART_MEDIAN_THRESHOLD_CURRENT, MS::SMART_MEDIAN_THRESHOLD_CURRENT, addUnsigned, BOTH, 0x7F, 0, 127},
    };
    S::addRows(*this, rows);
}

void PropertiesPex1280::addIGCAdapters() {
    // For the two pair rows, the adder ignores range and access. Several unsigned rows have a mask
    // wider than the limit, such as 0x3F, which holds 63, against a maximum of 49, so the bounds
    // must be stated separately. The last two rows store floats: their limits 0.25 and 4.0
    // correspond to the words 0x3E800000 and 0x40800000.
    static const Row rows[] = {
        {L::IMAGE_EQUALIZATION_TYPE_CURRENT, MS::IMAGE_EQUALIZATION_TYPE_CURRENT, addEnum<ImageEqualizationTypePex1280>,
         BOTH},
        {L::MGC_CONTRAST_BRIGHTNESS_CURRENT, MS::MGC_CONTRAST_CURRENT, S::addMgcPair, BOTH},
        {L::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT, MS::AUTO_LINEAR_CONTRAST_CURRENT, S::addFrameBlockMedianPair,
         READ_ONLY},
        {L::AGC_NH_SMOOTHING_CURRENT, MS::AGC_NH_SMOOTHING_CURRENT, addUnsigned, BOTH, 0x7, 0, 4},
        {L::LINEAR_GAIN_WEIGHT_CURRENT, MS::LINEAR_GAIN_WEIGHT_CURRENT, addUnsigned, BOTH, 0xF, 0, 10},
        {L::CLIP_LIMIT_CURRENT, MS::CLIP_LIMIT_CURRENT, addUnsigned, BOTH, 0x7F, 1, 100},
        {L::PLATEAU_TAIL_REJECTION_CURRENT, MS::PLATEAU_TAIL_REJECTION_CURRENT, addUnsigned, BOTH, 0x3F, 0, 49},
        {L::PLATEAU_SMOOTHING_CURRENT, MS::PLATEAU_SMOOTHING_CURRENT, addUnsigned, BOTH, 0x7F, 0, 100},
        {L::MAX_AMPLIFICATION_CURRENT, MS::MAX_AMPLIFICATION_CURRENT, addDouble, BOTH, 0, 0, 0, 0.25, 4.0,
         Conversion::SINGLE_PRECISION},
        {L::GAMMA_CORRECTION_CURRENT, MS::GAMMA_CORRECTION_CURRENT, addDouble, BOTH, 0, 0, 0, 0.25, 4.0,
         Conversion::SINGLE_PRECISION},
    };
    S::addRows(*this, rows);
}

} // namespace core
