// The implementation header lets this test instantiate its own value types.
#include "properties/propertyvalue_impl.h"
#include "properties/propertyvaluearithmetic.h"

#include "core/properties/valuetesthelpers.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cmath>
#include <limits>
#include <vector>

namespace ZAST_UNITY_ID {

using core::OptionalResult;
using core::PropertyValue;
using core::PropertyValues;
using core::ValueResult;
using core::VoidResult;
using valuetest::failed;
using valuetest::loaded;
using valuetest::testId;
namespace pt = boost::posix_time;

// A value type of this test only: no default text, compared member by member.
struct LocalRecord {
    int count;
    double level;
    // The defaulted comparison uses == on level, so a record holding NaN is unequal even to its
    // own copy.
    bool operator==(const LocalRecord&) const = default;
};

// Counts its copies, to show that an equal result is not copied in.
struct CopyCounted {
    int number;
    // Grows for the whole run, so tests compare it with a count taken earlier rather than with a
    // fixed number.
    static inline int copies = 0;
    explicit CopyCounted(int n) : number(n) {}
    // Declaring the copy constructor leaves the type without an implicit move constructor, so
    // constructing from a temporary is counted as a copy too.
    CopyCounted(const CopyCounted& other) : number(other.number) { ++copies; }
    CopyCounted& operator=(const CopyCounted& other) {
        number = other.number;
        ++copies;
        return *this;
    }
    bool operator==(const CopyCounted& other) const { return number == other.number; }
};

// Two objects whose addresses are what matters: results are told apart by which one they point to,
// not by any content.
const core::ResultSpecificInfo INFO_A;
const core::ResultSpecificInfo INFO_B;

template <typename T>
std::shared_ptr<PropertyValue<T>> makeValue(const std::string& name) {
    // The empty second argument is the validator.
    return std::make_shared<PropertyValue<T>>(testId(name), nullptr);
}

// Whether storing `after` over `before` is announced.
template <typename T>
bool announcesChange(const OptionalResult<T>& before, const OptionalResult<T>& after) {
    const auto value = makeValue<T>("EQUALITY");
    // Stored before the slot is connected, so this first change is not counted.
    value->setCurrentValue(before);
    int announcements = 0;
    value->valueChangedSignal.connect([&](unsigned long) { ++announcements; });
    value->setCurrentValue(after);
    // More than one announcement fails the calling test here, besides making the function return
    // false.
    EXPECT_LE(announcements, 1);
    return announcements == 1;
}

// Reads the text through a new property each time, with no to-text function set, so the outcome is
// the default text of the type. An empty result leaves the property as if never loaded.
template <typename T>
std::string textOf(const OptionalResult<T>& result) {
    const auto value = makeValue<T>("TEXT");
    value->setCurrentValue(result);
    return value->getValueAsString();
}

const double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(PropertyValue, StoringAnnouncesOnceAfterTheNewValueIsInPlace) {
    const auto id = testId("ANNOUNCE");
    const auto value = std::make_shared<PropertyValue<int>>(id, nullptr);
    std::vector<std::string> seen;
    for (const char* slot : {"first", "second"}) {
        // The slot name is captured by value because the loop variable is gone by the time the
        // signal fires; the rest outlives the connection's use in this test.
        value->valueChangedSignal.connect([&, slot](unsigned long registryIndex) {
            EXPECT_EQ(registryIndex, id.getInternalId());
            // Reading the property inside the slot is the point of the test: if the signal fired
            // before the store, the first entry would be "first:" instead of "first:4".
            seen.push_back(slot + std::string(":") + value->getValueAsString());
        });
    }
    value->setCurrentValue(loaded(4));
    EXPECT_EQ(seen, (std::vector<std::string>{"first:4", "second:4"}));
    // An equal store adds no entries, so the size stays 2; the store of 5 then reaches both slots
    // and makes it 4.
    value->setCurrentValue(loaded(4));
    EXPECT_EQ(seen.size(), 2u);
    value->setCurrentValue(loaded(5));
    EXPECT_EQ(seen.size(), 4u);
}

TEST(PropertyValue, AnEqualResultIsNotCopiedIn) {
    const auto value = makeValue<CopyCounted>("NOT_COPIED");
    value->setCurrentValue(loaded(CopyCounted(1)));
    const auto equal = loaded(CopyCounted(1));
    const auto different = loaded(CopyCounted(2));
    // Taken after both results are built, because wrapping the objects makes copies of its own.
    const auto copiesBefore = CopyCounted::copies;
    value->setCurrentValue(equal);
    EXPECT_EQ(CopyCounted::copies, copiesBefore);
    value->setCurrentValue(different);
    // Exactly one copy: the comparison works on references and the store copies the value once.
    EXPECT_EQ(CopyCounted::copies, copiesBefore + 1);
    EXPECT_EQ(value->getCurrentValue()->getValue().number, 2);
}

TEST(PropertyValue, EqualResultsAreNotAnnounced) {
    // Results: the messages and the specific-info object.
    EXPECT_FALSE(announcesChange<int>({}, {}));
    // A loaded zero is not the same as nothing loaded, in either direction.
    EXPECT_TRUE(announcesChange<int>({}, loaded(0)));
    EXPECT_TRUE(announcesChange<int>(loaded(0), {}));
    EXPECT_FALSE(announcesChange(failed<int>("Read error!", "no response", &INFO_A),
                                 failed<int>("Read error!", "no response", &INFO_A)));
    // Both messages match here, so only the specific-info pointer makes the difference; in the
    // next check only the detail text does.
    EXPECT_TRUE(announcesChange(failed<int>("Read error!", "no response", &INFO_A),
                                failed<int>("Read error!", "no response", &INFO_B)));
    EXPECT_TRUE(announcesChange(failed<int>("Read error!", "no response"), failed<int>("Read error!", "busy")));
    EXPECT_TRUE(announcesChange(failed<int>("Read error!", ""), loaded(0)));

    // Floating point: no tolerance, NaN never equal, signed zeros equal.
    EXPECT_TRUE(announcesChange(loaded(NaN), loaded(NaN)));
    EXPECT_FALSE(announcesChange(loaded(0.0), loaded(-0.0)));
    // The second value is the very next double after 0.1, the smallest difference that can exist.
    EXPECT_TRUE(announcesChange(loaded(0.1), loaded(std::nextafter(0.1, 1.0))));
    // Elements follow the same rule as single numbers: one NaN makes two otherwise identical
    // vectors differ.
    EXPECT_TRUE(announcesChange(loaded(std::vector<float>{1.0f, std::nanf("")}),
                                loaded(std::vector<float>{1.0f, std::nanf("")})));

    // Time stamps: the instant at microsecond resolution; special values equal only themselves.
    const pt::ptime stamp(boost::gregorian::date(2024, 1, 31), pt::microseconds(36001500000));
    // The stamp lies 36001.5 seconds after midnight, at 10:00:01.5. One microsecond more is enough
    // to count as a change.
    EXPECT_FALSE(announcesChange(loaded(stamp), loaded(stamp)));
    EXPECT_TRUE(announcesChange(loaded(stamp), loaded(stamp + pt::microseconds(1))));
    // Unlike NaN, a time that is not a date is equal to itself, so storing it again stays silent.
    EXPECT_FALSE(announcesChange(loaded(pt::ptime(pt::not_a_date_time)), loaded(pt::ptime(pt::not_a_date_time))));
    EXPECT_TRUE(announcesChange(loaded(pt::ptime(pt::pos_infin)), loaded(pt::ptime(pt::neg_infin))));

    // Containers: length and elements in order.
    using Numbers = std::vector<unsigned int>;
    EXPECT_FALSE(announcesChange(loaded(Numbers{1, 2, 3}), loaded(Numbers{1, 2, 3})));
    EXPECT_TRUE(announcesChange(loaded(Numbers{1, 2, 3}), loaded(Numbers{1, 3, 2})));
    // The shorter vector is a prefix of the longer one, and the extra element is zero; the length
    // alone must make them unequal.
    EXPECT_TRUE(announcesChange(loaded(Numbers{1, 2}), loaded(Numbers{1, 2, 0})));
    using Triple = std::array<unsigned int, 3>;
    EXPECT_FALSE(announcesChange(loaded(Triple{1, 2, 3}), loaded(Triple{1, 2, 3})));
    EXPECT_TRUE(announcesChange(loaded(Triple{1, 2, 3}), loaded(Triple{1, 2, 4})));
    EXPECT_FALSE(announcesChange(loaded(core::Version(1, 2, 3)), loaded(core::Version(1, 2, 3))));
    EXPECT_TRUE(announcesChange(loaded(core::Version(1, 2, 3)), loaded(core::Version(1, 2, 4))));
    EXPECT_FALSE(announcesChange(loaded(LocalRecord{1, 0.5}), loaded(LocalRecord{1, 0.5})));
    EXPECT_TRUE(announcesChange(loaded(LocalRecord{1, 0.5}), loaded(LocalRecord{1, NaN})));
}

TEST(PropertyValue, ResetAnnouncesOnlyWhenSomethingWasLoaded) {
    const auto value = makeValue<bool>("RESET");
    int announcements = 0;
    value->valueChangedSignal.connect([&](unsigned long) { ++announcements; });
    value->resetValue();
    EXPECT_EQ(announcements, 0);
    // An error counts as something loaded. This store is the first announcement and the reset
    // after it the second, while a reset of an already empty property adds none.
    value->setCurrentValue(failed<bool>("Read error!", "no response"));
    value->resetValue();
    EXPECT_EQ(announcements, 2);
    EXPECT_FALSE(value->hasValueResult());
    value->resetValue();
    EXPECT_EQ(announcements, 2);
}

TEST(PropertyValue, ValidationResultIsTheCachedErrorAndNeverRunsTheValidator) {
    int validatorCalls = 0;
    // Refuses everything and counts its calls, so a validator run during a store or a status query
    // would show in either the results or the count.
    PropertyValue<int> value(testId("VALIDATION"), [&](const int&) {
        ++validatorCalls;
        return VoidResult::createError("Refused!", "always");
    });

    // With nothing loaded there is no error to report, so the answer is OK, the same as for a good
    // value.
    EXPECT_TRUE(value.getValidationResult().isOk());
    value.setCurrentValue(loaded(3));
    EXPECT_TRUE(value.hasValueResult());
    EXPECT_TRUE(value.getValidationResult().isOk());
    value.setCurrentValue(failed<int>("Read error!", "no response", &INFO_A));
    // All parts of the stored error must come through: both messages and the specific-info
    // pointer.
    const auto result = value.getValidationResult();
    EXPECT_EQ(result.getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(result.getDetailErrorMessage(), "no response");
    EXPECT_EQ(result.getSpecificInfo(), &INFO_A);
    // True for an error as well: it tells that a result is present, not that a value can be read.
    EXPECT_TRUE(value.hasValueResult());
    EXPECT_EQ(validatorCalls, 0);
    // Calling the validator directly does run it, so this has to follow the check that the count
    // is still zero.
    ASSERT_TRUE(value.getValidator());
    EXPECT_FALSE(value.getValidator()(1).isOk());
}

TEST(PropertyValue, ValueEqualsComparesValuesOfOneTypeOnly) {
    const auto a = makeValue<double>("EQUALS_A");
    const auto b = makeValue<double>("EQUALS_B");
    const auto otherType = makeValue<int>("EQUALS_INT");
    const auto ranged = std::make_shared<core::PropertyValueArithmetic<double>>(testId("EQUALS_RANGED"), 0.0, 1.0,
                                                                                 nullptr);
    EXPECT_FALSE(a->valueEquals(nullptr));
    // Neither property holds anything yet, so the type alone makes them unequal.
    EXPECT_FALSE(a->valueEquals(otherType.get()));
    // Two properties of one type that were never loaded count as equal; once a is loaded and b is
    // not, they differ.
    EXPECT_TRUE(a->valueEquals(b.get()));
    // The ranged property derives from PropertyValue<double>, so it passes the type check, and its
    // bounds play no part in the comparison.
    EXPECT_TRUE(a->valueEquals(ranged.get()));

    a->setCurrentValue(loaded(0.5));
    EXPECT_FALSE(a->valueEquals(b.get()));
    b->setCurrentValue(loaded(0.5));
    ranged->setCurrentValue(loaded(0.5));
    EXPECT_TRUE(a->valueEquals(b.get()));
    EXPECT_TRUE(ranged->valueEquals(a.get()));
    a->setCurrentValue(loaded(NaN));
    // Compares the property with itself, which rules out a shortcut on equal pointers: the NaN
    // inside must still decide.
    EXPECT_FALSE(a->valueEquals(a.get()));
}

TEST(PropertyValue, TypedStoreAccessChecksTheType) {
    const auto values = PropertyValues::createInstance();
    const auto id = testId("TYPED");
    const auto rangedId = testId("TYPED_RANGED");
    const auto value = std::make_shared<PropertyValue<std::string>>(id, nullptr);
    values->addProperty(value);
    values->addProperty(
        std::make_shared<core::PropertyValueArithmetic<unsigned int>>(rangedId, 0u, 10u, nullptr));
    int announcements = 0;
    values->propertyValueChangedSignal.connect([&](unsigned long, PropertyValues::Transaction) { ++announcements; });
    const auto transaction = values->createTransaction();

    transaction.setValue(id, loaded(std::string("text")));
    // Reads back through the same transaction, so a store is visible at once and not only after
    // the transaction ends.
    EXPECT_EQ(transaction.getValue<std::string>(id), loaded(std::string("text")));
    EXPECT_EQ(announcements, 1);

    // Another type: empty, like a value never loaded, and no change.
    EXPECT_EQ(transaction.getValue<int>(id), OptionalResult<int>());
    // The type must match exactly. The mismatch raises no error; the store is simply ignored, so
    // the string stays and the count remains 1.
    transaction.setValue(id, loaded(5));
    EXPECT_EQ(value->getCurrentValue(), loaded(std::string("text")));
    EXPECT_EQ(announcements, 1);

    // The subclasses pass for their own type.
    transaction.setValue(rangedId, loaded(7u));
    EXPECT_EQ(transaction.getValue<unsigned int>(rangedId), loaded(7u));
    // No conversion takes place even between integer types: 7 would fit an int, but the property
    // holds unsigned int.
    EXPECT_EQ(transaction.getValue<int>(rangedId), OptionalResult<int>());
    // Each id is listed once, for the store that matched its type.
    EXPECT_EQ(transaction.getPropertiesChanged(), (std::set<core::PropertyId>{id, rangedId}));
}

TEST(PropertyValue, DefaultTexts) {
    EXPECT_EQ(textOf(loaded(true)), "True");
    EXPECT_EQ(textOf(loaded(false)), "False");
    EXPECT_EQ(textOf(loaded(std::numeric_limits<int>::min())), "-2147483648");
    EXPECT_EQ(textOf(loaded(42)), "42");
    // The top of the unsigned range would come out as -1 if it passed through a signed int.
    EXPECT_EQ(textOf(loaded(4294967295u)), "4294967295");
    // Doubles are written with 17 significant digits, enough to read the same double back. This
    // exposes the rounding in 0.1, while 2.5 is exact and stays short.
    EXPECT_EQ(textOf(loaded(0.1)), "0.10000000000000001");
    EXPECT_EQ(textOf(loaded(2.5)), "2.5");
    // The exponent 20 is beyond the 17 digits, so the text changes to exponent form.
    EXPECT_EQ(textOf(loaded(1e20)), "1e+20");
    EXPECT_EQ(textOf(loaded(NaN)), "nan");
    EXPECT_EQ(textOf(loaded(-std::numeric_limits<double>::infinity())), "-inf");
    EXPECT_EQ(textOf(loaded(std::string("as is"))), "as is");
    EXPECT_EQ(textOf(loaded(core::Version(1, 10, 272))), "1.10.272");

    const boost::gregorian::date day(2024, 1, 31);
    // A fraction of a second is written with all six digits, 500 ms as .500000, and is left out
    // entirely when it is zero, as in the next check.
    EXPECT_EQ(textOf(loaded(pt::ptime(day, pt::hours(10) + pt::seconds(1) + pt::milliseconds(500)))),
              "2024-01-31T10:00:01.500000");
    EXPECT_EQ(textOf(loaded(pt::ptime(day, pt::hours(10) + pt::seconds(1)))), "2024-01-31T10:00:01");
    EXPECT_EQ(textOf(loaded(pt::ptime(pt::not_a_date_time))), "not-a-date-time");
    EXPECT_EQ(textOf(loaded(pt::ptime(pt::pos_infin))), "+infinity");

    // No default text for the other types.
    EXPECT_EQ(textOf(loaded(std::array<unsigned int, 3>{1, 2, 3})), "");
    EXPECT_EQ(textOf(loaded(std::vector<unsigned int>{1})), "");
    EXPECT_EQ(textOf(loaded(LocalRecord{1, 2.0})), "");
}

TEST(PropertyValue, NoTextWithoutAValue) {
    EXPECT_EQ(textOf<int>({}), "");
    EXPECT_EQ(textOf(failed<int>("Read error!", "no response")), "");
    // An OK result without value, as createFromError of an OK result makes it.
    const auto withoutValue = OptionalResult<int>(ValueResult<int>::createFromError(VoidResult::createOk()));
    // Stops the test if the result is not OK, since the checks below are meant for a result that
    // is neither an error nor a value.
    ASSERT_TRUE(withoutValue->isOk());
    EXPECT_EQ(textOf(withoutValue), "");

    const auto value = makeValue<int>("WITHOUT_VALUE");
    // The function takes a reference to a number, and here there is none to refer to. The empty
    // text below, without "#", shows that it isn't called.
    value->setConvertToStringFunction([](const int& number) { return "#" + std::to_string(number); });
    value->setCurrentValue(withoutValue);
    EXPECT_EQ(value->getValueAsString(), "");
    EXPECT_TRUE(value->getValidationResult().isOk());
    EXPECT_FALSE(announcesChange(withoutValue, withoutValue));
}

TEST(PropertyValue, ToTextFunctionReplacesTheDefault) {
    // Arrays have no default text, so whatever comes back must stem from the function.
    const auto triple = makeValue<std::array<unsigned int, 3>>("TO_TEXT");
    triple->setConvertToStringFunction([](const std::array<unsigned int, 3>& parts) {
        return std::to_string(parts[0]) + "-" + std::to_string(parts[1]) + "-" + std::to_string(parts[2]);
    });
    triple->setCurrentValue(loaded(std::array<unsigned int, 3>{12, 3, 45}));
    EXPECT_EQ(triple->getValueAsString(), "12-3-45");
    // convertToString serves any result, not only the stored one.
    EXPECT_EQ(triple->convertToString(loaded(std::array<unsigned int, 3>{1, 2, 3})), "1-2-3");
    // An error never reaches the function; its text stays empty.
    EXPECT_EQ(triple->convertToString(failed<std::array<unsigned int, 3>>("Read error!", "")), "");

    const auto flag = makeValue<bool>("TO_TEXT_BOOL");
    // The default for true would be "True", so "on" proves that the function takes precedence.
    flag->setConvertToStringFunction([](const bool& on) { return on ? std::string("on") : std::string("off"); });
    flag->setCurrentValue(loaded(true));
    EXPECT_EQ(flag->getValueAsString(), "on");
}

} // namespace
