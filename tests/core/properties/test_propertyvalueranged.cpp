// The implementation headers let this test instantiate a one-byte item type of its own.
#include "properties/byreferencefunctions.h"
#include "properties/propertyvaluearithmetic.h"
#include "properties/propertyvalueenum_impl.h"

#include "core/properties/valuetesthelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <type_traits>

namespace ZAST_UNITY_ID {

using core::Baudrate;
using core::OptionalResult;
using core::PropertyValueArithmetic;
using core::PropertyValueEnum;
using core::VoidResult;
using valuetest::failed;
using valuetest::loaded;
using valuetest::testId;

// The underlying type is a character type, which a stream would print as a character and not as a
// number. FIVE is left out of the map in the test below.
enum class ByteItem : std::uint8_t { ZERO = 0, FIVE = 5, TEN = 10 };

using BaudrateValue = PropertyValueEnum<Baudrate::Item>;
// A copied or moved object would carry a validator that still refers to the map of the object it
// came from, so both must stay impossible.
static_assert(!std::is_copy_constructible_v<BaudrateValue> && !std::is_move_constructible_v<BaudrateValue>,
              "the membership validator points back at its object");

// Recognised by its address. It marks refusals of the extra validator, as the built-in ones carry
// no specific info.
const core::ResultSpecificInfo EXTRA_INFO;

// B_9600 is missing on purpose; the refusal and empty-text checks rely on it.
const BaudrateValue::ItemMap COMMON_RATES{{Baudrate::Item::B_115200, "115200 bps"}, {Baudrate::Item::B_921600, "921600 bps"}};

// For refusals by the property's own check: the null specific info tells them apart from those of
// ExtraValidator.
void expectRefused(const VoidResult& result, const std::string& general, const std::string& detail) {
    EXPECT_EQ(result.getGeneralErrorMessage(), general);
    EXPECT_EQ(result.getDetailErrorMessage(), detail);
    EXPECT_EQ(result.getSpecificInfo(), nullptr);
}

// A validator that counts its calls and refuses one value.
template <typename T>
struct ExtraValidator {
    T refused;
    int calls = 0;

    // The returned function keeps a pointer to this object, so the object must outlive the
    // property it is given to. The tests declare it before the property for that reason.
    std::function<VoidResult(const T&)> function() {
        return [this](const T& value) {
            // Counts before comparing, so refused values are included.
            ++calls;
            return value == refused ? VoidResult::createError("Extra!", "extra detail", &EXTRA_INFO)
                                    : VoidResult::createOk();
        };
    }
};

TEST(PropertyValueEnum, RefusesItemsMissingFromItsMap) {
    ExtraValidator<Baudrate::Item> extra{Baudrate::Item::B_921600};
    const auto value = std::make_shared<BaudrateValue>(testId("ENUM_RATE"), COMMON_RATES, extra.function());
    // Usable only while the property lives, because the check looks into the property's own map.
    const auto& validate = value->getValidator();

    // The detail shows the number behind the item, which is 0 for B_9600. The next two values come
    // from casts and are refused in the same way, negative numbers included.
    expectRefused(validate(Baudrate::Item::B_9600), "Value is not valid for this property!", "value: 0");
    expectRefused(validate(static_cast<Baudrate::Item>(-1)), "Value is not valid for this property!", "value: -1");
    expectRefused(validate(static_cast<Baudrate::Item>(200)), "Value is not valid for this property!", "value: 200");
    // The map is consulted first, so none of the three refused items got as far as the extra
    // validator.
    EXPECT_EQ(extra.calls, 0);

    EXPECT_TRUE(validate(Baudrate::Item::B_115200).isOk());
    const auto refused = validate(Baudrate::Item::B_921600);
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Extra!");
    EXPECT_EQ(refused.getDetailErrorMessage(), "extra detail");
    EXPECT_EQ(refused.getSpecificInfo(), &EXTRA_INFO);
    // One call for the accepted item and one for the refused item, whose error is passed on
    // unchanged.
    EXPECT_EQ(extra.calls, 2);

    // Another property of the same item type with a larger set accepts the item.
    const BaudrateValue wider(testId("ENUM_RATE_WIDE"), {{Baudrate::Item::B_9600, "9600 bps"}}, nullptr);
    // The permitted items belong to each object and not to the item type, so the item refused
    // above is fine here.
    EXPECT_TRUE(wider.getValidator()(Baudrate::Item::B_9600).isOk());
}

TEST(PropertyValueEnum, OneByteItemsAreWrittenAsNumbers) {
    const PropertyValueEnum<ByteItem> value(testId("ENUM_BYTE"), {{ByteItem::ZERO, "zero"}, {ByteItem::TEN, "ten"}},
                                            nullptr);
    expectRefused(value.getValidator()(ByteItem::FIVE), "Value is not valid for this property!", "value: 5");
    // Written as 200 and not -56: the unsigned byte keeps its value on the way to the text.
    expectRefused(value.getValidator()(static_cast<ByteItem>(200)), "Value is not valid for this property!",
                  "value: 200");
    EXPECT_TRUE(value.getValidator()(ByteItem::TEN).isOk());
    EXPECT_EQ(value.convertToString(loaded(ByteItem::TEN)), "ten");
}

TEST(PropertyValueEnum, AnEmptyMapRefusesEverything) {
    ExtraValidator<Baudrate::Item> extra{Baudrate::Item::B_9600};
    const BaudrateValue value(testId("ENUM_EMPTY"), {}, extra.function());
    // An empty map means that no item is permitted, not that there is no restriction. The items
    // have no text either.
    for (const auto item : Baudrate::ALL_ITEMS) {
        EXPECT_FALSE(value.getValidator()(item).isOk());
        EXPECT_EQ(value.convertToString(loaded(item)), "");
    }
    EXPECT_EQ(extra.calls, 0);
}

TEST(PropertyValueEnum, TextIsTheDisplayTextOfTheItem) {
    const auto value = std::make_shared<BaudrateValue>(testId("ENUM_TEXT"), COMMON_RATES, nullptr);
    // Nothing is loaded yet, so there is no item to look up.
    EXPECT_EQ(value->getValueAsString(), "");
    value->setCurrentValue(loaded(Baudrate::Item::B_921600));
    EXPECT_EQ(value->getValueAsString(), "921600 bps");
    // An item outside the map gives an empty text, not its number, and no error.
    EXPECT_EQ(value->convertToString(loaded(Baudrate::Item::B_9600)), "");
    EXPECT_EQ(value->convertToString(failed<Baudrate::Item>("Read error!", "no response")), "");

    // A to-text function comes first.
    value->setConvertToStringFunction([](const Baudrate::Item& item) { return "rate " + std::to_string(static_cast<int>(item)); });
    // The function was set after the value was stored and still takes effect, so the text is made
    // when it is asked for. B_921600 has the number 7.
    EXPECT_EQ(value->getValueAsString(), "rate 7");
    EXPECT_EQ(value->convertToString(failed<Baudrate::Item>("Read error!", "no response")), "");
}

TEST(PropertyValueEnum, StoreAccessFindsItsItemType) {
    const auto values = core::PropertyValues::createInstance();
    const auto id = testId("ENUM_STORE");
    values->addProperty(std::make_shared<BaudrateValue>(id, COMMON_RATES, nullptr));
    const auto transaction = values->createTransaction();
    transaction.setValue(id, loaded(Baudrate::Item::B_115200));
    EXPECT_EQ(transaction.getValue<Baudrate::Item>(id), loaded(Baudrate::Item::B_115200));
    EXPECT_EQ(transaction.getValueAsString(id), "115200 bps");
    // The item type is not interchangeable with a plain integer, so this read finds nothing.
    EXPECT_EQ(transaction.getValue<int>(id), OptionalResult<int>());
}

TEST(PropertyValueArithmetic, RefusesValuesOutsideItsInclusiveBounds) {
    const PropertyValueArithmetic<unsigned int> word(testId("RANGE_WORD"), 0u, 65535u, nullptr);
    EXPECT_TRUE(word.getValidator()(0u).isOk());
    EXPECT_TRUE(word.getValidator()(65535u).isOk());
    expectRefused(word.getValidator()(65536u), "Value out of range!", "value: 65536 min: 0 max: 65535");
    // This is what -1 turns into as an unsigned int, so a negative number converted by a caller is
    // still refused.
    expectRefused(word.getValidator()(4294967295u), "Value out of range!", "value: 4294967295 min: 0 max: 65535");

    const PropertyValueArithmetic<int> offset(testId("RANGE_OFFSET"), 0, 100, nullptr);
    expectRefused(offset.getValidator()(-1), "Value out of range!", "value: -1 min: 0 max: 100");
    EXPECT_TRUE(offset.getValidator()(100).isOk());

    // Both bounds are exact in binary, 255.9375 being 255 + 15/16, so the checks on the bounds
    // themselves involve no rounding.
    const PropertyValueArithmetic<double> gain(testId("RANGE_GAIN"), -1.5, 255.9375, nullptr);
    EXPECT_TRUE(gain.getValidator()(255.9375).isOk());
    EXPECT_TRUE(gain.getValidator()(-1.5).isOk());
    // Messages use six significant digits, so 255.9375 appears as 255.938. The property's own text
    // uses 17.
    expectRefused(gain.getValidator()(256.0), "Value out of range!", "value: 256 min: -1.5 max: 255.938");
    // The value lies one step below the minimum. At six digits both read -1.5, so the message
    // seems to contradict itself although the refusal is right.
    expectRefused(gain.getValidator()(std::nextafter(-1.5, -2.0)), "Value out of range!",
                  "value: -1.5 min: -1.5 max: 255.938");
}

TEST(PropertyValueArithmetic, NaNIsOutOfRange) {
    ExtraValidator<double> extra{0.0};
    const PropertyValueArithmetic<double> gain(testId("RANGE_NAN"), 0.0, 1.0, extra.function());
    // NaN compares false with everything, so a check for "below minimum or above maximum" would
    // let it pass. The value has to be shown to lie inside the bounds.
    expectRefused(gain.getValidator()(std::numeric_limits<double>::quiet_NaN()), "Value out of range!",
                  "value: nan min: 0 max: 1");
    EXPECT_EQ(extra.calls, 0);
}

TEST(PropertyValueArithmetic, ExtraValidatorOnlyForValuesInRange) {
    ExtraValidator<int> extra{5};
    const PropertyValueArithmetic<int> value(testId("RANGE_EXTRA"), 0, 10, extra.function());
    // 11 fails the bounds and leaves the count at 0; 4 and 5 lie inside and bring it to 2, with
    // only 5 refused by the extra validator.
    EXPECT_FALSE(value.getValidator()(11).isOk());
    EXPECT_EQ(extra.calls, 0);
    EXPECT_TRUE(value.getValidator()(4).isOk());
    const auto refused = value.getValidator()(5);
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Extra!");
    EXPECT_EQ(refused.getSpecificInfo(), &EXTRA_INFO);
    EXPECT_EQ(extra.calls, 2);
}

TEST(PropertyValueArithmetic, MinimumAboveMaximumRefusesEverything) {
    ExtraValidator<int> extra{0};
    // Inverted bounds are accepted at construction. No number is both at least 10 and at most 0: 0
    // fails the minimum, 10 the maximum and 5 both.
    const PropertyValueArithmetic<int> value(testId("RANGE_INVERTED"), 10, 0, extra.function());
    for (const int number : {std::numeric_limits<int>::min(), 0, 5, 10, std::numeric_limits<int>::max()}) {
        EXPECT_FALSE(value.getValidator()(number).isOk()) << number;
    }
    EXPECT_EQ(extra.calls, 0);
}

TEST(PropertyValueArithmetic, BoundsAndExactTypeThroughTheBase) {
    const auto ranged = std::make_shared<PropertyValueArithmetic<double>>(testId("RANGE_CAST"), -2.5, 7.25, nullptr);
    const auto plain = std::make_shared<core::PropertyValue<double>>(testId("RANGE_PLAIN"), nullptr);
    const core::PropertyValueBase* base = ranged.get();

    // Code that holds only a base pointer can ask for the bounds this way. The cast needs the
    // exact number type, so the int variant below gives null.
    const auto* found = dynamic_cast<const PropertyValueArithmetic<double>*>(base);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getMinValidValue(), -2.5);
    EXPECT_EQ(found->getMaxValidValue(), 7.25);
    EXPECT_EQ(dynamic_cast<const PropertyValueArithmetic<int>*>(base), nullptr);
    // A plain property of the same number type has no bounds, which the null pointer reports.
    EXPECT_EQ(dynamic_cast<const PropertyValueArithmetic<double>*>(
                  static_cast<const core::PropertyValueBase*>(plain.get())),
              nullptr);

    // The base's text form stays.
    ranged->setCurrentValue(loaded(0.1));
    // All 17 digits, not the six of the range messages.
    EXPECT_EQ(ranged->getValueAsString(), "0.10000000000000001");
}

TEST(ByReferenceFunctions, WrapByValueFunctionsAndKeepEmptyOnesEmpty) {
    // The item type is spelled out because it can't be deduced from a lambda.
    const auto validator = core::toByReferenceValidator<Baudrate::Item>([](Baudrate::Item item) {
        return item == Baudrate::Item::B_9600 ? VoidResult::createError("Too slow!", "") : VoidResult::createOk();
    });
    ASSERT_TRUE(validator);
    EXPECT_FALSE(validator(Baudrate::Item::B_9600).isOk());
    EXPECT_TRUE(validator(Baudrate::Item::B_115200).isOk());

    std::vector<double> written;
    // The device pointer is handed through untouched, so null is fine as long as the wrapped
    // function doesn't use it.
    const auto writer = core::toByReferenceDeviceWriter<double>([&](core::connection::IDeviceInterface* device, double v) {
        EXPECT_EQ(device, nullptr);
        written.push_back(v);
        return VoidResult::createOk();
    });
    ASSERT_TRUE(writer);
    EXPECT_TRUE(writer(nullptr, 1.5).isOk());
    EXPECT_EQ(written, std::vector<double>{1.5});

    // The transaction is passed along with the item; a default-constructed one is empty, which the
    // function checks.
    const auto transform = core::toByReferenceTransform<Baudrate::Item>(
        [](Baudrate::Item item, const core::PropertyValues::Transaction& transaction) {
            EXPECT_TRUE(transaction.isEmpty());
            return item == Baudrate::Item::B_9600 ? Baudrate::Item::B_115200 : item;
        });
    ASSERT_TRUE(transform);
    EXPECT_EQ(transform(Baudrate::Item::B_9600, core::PropertyValues::Transaction()), Baudrate::Item::B_115200);

    // An empty function must come back empty. A wrapper around it would look callable and throw
    // std::bad_function_call when used.
    EXPECT_FALSE(core::toByReferenceValidator<Baudrate::Item>(nullptr));
    EXPECT_FALSE(core::toByReferenceTransform<Baudrate::Item>(nullptr));
    EXPECT_FALSE(core::toByReferenceDeviceWriter<Baudrate::Item>(nullptr));
    EXPECT_FALSE(core::toByReferenceDeviceWriter<bool>(nullptr));

    // An empty wrapped validator still means that there is no extra validator.
    const BaudrateValue value(testId("WRAPPED_EMPTY"), COMMON_RATES,
                              core::toByReferenceValidator<Baudrate::Item>(nullptr));
    // The item is in the map, so the check goes on to the extra validator stage; a wrapper around
    // nothing would be called there and throw.
    EXPECT_TRUE(value.getValidator()(Baudrate::Item::B_921600).isOk());
}

} // namespace
