/*
 * Exercises the conversions between correction values and their raw 16-bit words, the validators
 * for whole matrices and tables, and the packing of scale table entries into 32-bit words. The
 * conversion tests feed tables of cases to a shared helper that expects either a raw value or a
 * refusal with its exact detail text. Round trips then show that raw words survive the way to
 * float and back. The last test puts the correction types into property values and checks how they
 * compare.
 */
#include "devices/presetcorrectionsproperties.h"
#include "properties/utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace ZAST_UNITY_ID {

using namespace core::presetcorrections;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// The cases below spell these limits out as literals, in values and in messages such as "max: 4"
// or "expected: 307200". A changed constant stops the build here and points to the expectations
// that need to follow.
static_assert(NUC_MIN_VALUE == 0.0F && NUC_MAX_VALUE == 4.0F);
static_assert(ONUC_MIN_VALUE == -32768 && ONUC_MAX_VALUE == 32767);
static_assert(SNUC_RAW_MAX_VALUE == 16384 && SNUC_MIN_FLOAT_VALUE == 0.0F && SNUC_MAX_FLOAT_VALUE == 1.0F);
static_assert(MATRIX_SIZE == 640 * 480 && SNUC_TABLE_SIZE == 256 && TABLE_SIZE == 256);
static_assert(GSK_MIN_VALUE == 7647 && GSK_MAX_VALUE == 16193);

// Either the raw value or the refusal's detail (the general message is always "Invalid value!").
template <typename R>
struct ToRawCase {
    float value;
    std::optional<R> raw;
    // Compared only when raw is empty, which is why the accepted rows leave it blank.
    std::string detail;
};

// A failed ASSERT leaves just this helper, so the caller's loop goes on with its next case; the
// trace names the value that failed.
template <typename R>
void expectToRaw(const ToRawCase<R>& c, const core::ValueResult<R>& result) {
    SCOPED_TRACE(utils::format("value {}", c.value));
    if (c.raw) {
        ASSERT_TRUE(result.isOk()) << result.getDetailErrorMessage();
        EXPECT_EQ(result.getValue(), *c.raw);
    } else {
        ASSERT_FALSE(result.isOk());
        EXPECT_EQ(result.getGeneralErrorMessage(), "Invalid value!");
        EXPECT_EQ(result.getDetailErrorMessage(), c.detail);
    }
}

// Gain is scaled by 16384, so 1.5 / 16384 becomes 1.5 and rounds to 2. The upper limit 4.0 would
// give 65536, one more than 16 bits hold, and is stored as 65535 instead of being refused. NaN is
// neither below the minimum nor above the maximum, so a plain pair of comparisons would let it
// through; its row requires a refusal.
TEST(PresetCorrections, GainToRawRoundsHalvesAwayAndSaturatesAtFour) {
    const ToRawCase<unsigned short> cases[] = {
        {0.0F, 0, ""},
        {-0.0F, 0, ""},
        {1.0F, 16384, ""},
        {0.5F / 16384.0F, 1, ""},
        {1.5F / 16384.0F, 2, ""},
        {0.49F / 16384.0F, 0, ""},
        {3.99994F, 65535, ""},
        {4.0F, 65535, ""},
        {4.0001F, std::nullopt, "value: 4.0001 min: 0 max: 4"},
        {-0.5F, std::nullopt, "value: -0.5 min: 0 max: 4"},
        {NaN, std::nullopt, "value: nan min: 0 max: 4"},
        {INF, std::nullopt, "value: inf min: 0 max: 4"},
    };
    for (const auto& c : cases) {
        expectToRaw(c, gainToRaw(c.value));
    }
}

// The limits apply after rounding: 32767.4 lies above the stated maximum but rounds to 32767 and
// is accepted, while 32767.5 would round to 32768 and is refused. The negative end mirrors this at
// -32768.4 and -32768.5.
TEST(PresetCorrections, OffsetToRawRoundsAndRefusesWhatLeavesSixteenBits) {
    const ToRawCase<short> cases[] = {
        {0.0F, 0, ""},
        {-0.0F, 0, ""},
        {2.5F, 3, ""},
        {-2.5F, -3, ""},
        {2.49F, 2, ""},
        {32767.4F, 32767, ""},
        {-32768.4F, -32768, ""},
        {32767.5F, std::nullopt, "value: 32767.5 min: -32768 max: 32767"},
        {-32768.5F, std::nullopt, "value: -32768.5 min: -32768 max: 32767"},
        {NaN, std::nullopt, "value: nan min: -32768 max: 32767"},
        {-INF, std::nullopt, "value: -inf min: -32768 max: 32767"},
    };
    for (const auto& c : cases) {
        expectToRaw(c, offsetToRaw(c.value));
    }
}

// The limits apply to the float itself. Here 1.0 maps to 16384, which fits the word, so the upper
// end needs no saturation as gain does.
TEST(PresetCorrections, SnucToRawAcceptsNegativeZeroAndRefusesOutsideUnitRange) {
    const ToRawCase<unsigned short> cases[] = {
        {0.0F, 0, ""},
        {-0.0F, 0, ""},
        {0.5F, 8192, ""},
        {0.5F / 16384.0F, 1, ""},
        {1.0F, 16384, ""},
        {1.0001F, std::nullopt, "value: 1.0001 min: 0 max: 1"},
        {-0.25F, std::nullopt, "value: -0.25 min: 0 max: 1"},
        {NaN, std::nullopt, "value: nan min: 0 max: 1"},
        {INF, std::nullopt, "value: inf min: 0 max: 1"},
    };
    for (const auto& c : cases) {
        expectToRaw(c, snucToRaw(c.value));
    }
}

// The signed form uses the same scale of 16384, but accepts -0.5 to 8191 / 16384, which is the raw
// range -8192 to 8191. The value 0.5 would be 8192 and is refused.
TEST(PresetCorrections, SignedSnucToRawRoundsHalvesAwayInsideItsHalfRange) {
    static_assert(SIGNED_SNUC_MIN_FLOAT_VALUE == -0.5F && SIGNED_SNUC_MAX_FLOAT_VALUE == 0.5F - 1.0F / 16384.0F);
    const std::string limits = " min: -0.5 max: 0.499939";
    const ToRawCase<short> cases[] = {
        {0.0F, 0, ""},
        {-0.0F, 0, ""},
        {-0.5F, -8192, ""},
        {0.49993896484375F, 8191, ""},
        {0.5F / 16384.0F, 1, ""},
        {-0.5F / 16384.0F, -1, ""},
        {-1.5F / 16384.0F, -2, ""},
        {0.49F / 16384.0F, 0, ""},
        {0.5F, std::nullopt, "value: 0.5" + limits},
        {-0.50001F, std::nullopt, "value: -0.50001" + limits},
        {NaN, std::nullopt, "value: nan" + limits},
        {-INF, std::nullopt, "value: -inf" + limits},
    };
    for (const auto& c : cases) {
        expectToRaw(c, snucToSignedRaw(c.value));
    }
    // Every signed word reads as raw / 16384; the words inside the half range come back unchanged.
    EXPECT_EQ(snucFromSignedRaw(-32768).getValue(), -2.0F);
    EXPECT_EQ(snucFromSignedRaw(32767).getValue(), 32767.0F / 16384.0F);
    // Reading accepts more than writing: -32768 reads as -2.0, which snucToSignedRaw would refuse.
    // The round trip therefore stays within -8192 to 8191.
    for (int raw = -8192; raw <= 8191; ++raw) {
        const auto word = static_cast<short>(raw);
        ASSERT_EQ(snucToSignedRaw(snucFromSignedRaw(word).getValue()).getValue(), word);
    }
    // The signed matrix is checked for its length only.
    EXPECT_TRUE(validateSignedSnucMatrix(core::SnucMatrix(std::vector<float>(MATRIX_SIZE, -2.0F))).isOk());
    EXPECT_EQ(validateSignedSnucMatrix(core::SnucMatrix(std::vector<float>(MATRIX_SIZE + 1))).getDetailErrorMessage(),
              "size: 307201 expected: 307200");
}

// The comparisons can be exact because a 16-bit integer fits a float's 24-bit significand and
// dividing by 16384, a power of two, loses nothing.
TEST(PresetCorrections, RawValuesConvertToFloatAndBackUnchanged) {
    EXPECT_EQ(gainFromRaw(65535).getValue(), 65535.0F / 16384.0F);
    EXPECT_EQ(gainFromRaw(16384).getValue(), 1.0F);
    EXPECT_EQ(offsetFromRaw(-32768).getValue(), -32768.0F);
    EXPECT_EQ(snucFromRaw(16384).getValue(), 1.0F);
    for (unsigned raw = 0; raw <= 0xFFFF; ++raw) {
        const auto gain = static_cast<unsigned short>(raw);
        ASSERT_EQ(gainToRaw(gainFromRaw(gain).getValue()).getValue(), gain);
        // Reinterprets the same 16 bits as signed, so one loop also covers the negative offsets:
        // 0xFFFF becomes -1.
        const auto offset = static_cast<short>(static_cast<std::int16_t>(gain));
        ASSERT_EQ(offsetToRaw(offsetFromRaw(offset).getValue()).getValue(), offset);
        // Larger words are refused by snucFromRaw and would have no value to convert back.
        if (raw <= SNUC_RAW_MAX_VALUE) {
            ASSERT_EQ(snucToRaw(snucFromRaw(gain).getValue()).getValue(), gain);
        }
    }
}

TEST(PresetCorrections, RawSnucValueAboveOneIsRefused) {
    // The first word past 1.0, 16385, and the largest 16-bit word.
    for (const unsigned short raw : {16385, 65535}) {
        const auto result = snucFromRaw(raw);
        ASSERT_FALSE(result.isOk());
        EXPECT_EQ(result.getGeneralErrorMessage(), "Invalid value!");
        EXPECT_EQ(result.getDetailErrorMessage(), utils::format("value: {} max: 16384", raw));
    }
}

// Returns void because ASSERT requires it. A failure ends this helper but not the calling test.
void expectError(const core::VoidResult& result, const std::string& general, const std::string& detail) {
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.getGeneralErrorMessage(), general);
    EXPECT_EQ(result.getDetailErrorMessage(), detail);
}

TEST(PresetCorrections, MatrixValidatorsCheckLengthThenSnucElements) {
    // Gain and offset elements are left to the conversion.
    EXPECT_TRUE(validateNucMatrix(core::NucMatrix(std::vector<float>(MATRIX_SIZE, NaN))).isOk());
    expectError(validateNucMatrix(core::NucMatrix(std::vector<float>(MATRIX_SIZE - 1))), "Invalid matrix!",
                "size: 307199 expected: 307200");
    expectError(validateNucMatrix(core::NucMatrix()), "Invalid matrix!", "size: 0 expected: 307200");
    expectError(validateSnucMatrix(core::SnucMatrix(std::vector<float>(MATRIX_SIZE + 1))), "Invalid matrix!",
                "size: 307201 expected: 307200");

    std::vector<float> snuc(MATRIX_SIZE, 1.0F);
    // Negative zero compares equal to 0, so it must pass the lower limit.
    snuc.front() = -0.0F;
    EXPECT_TRUE(validateSnucMatrix(core::SnucMatrix(snuc)).isOk());
    for (const auto& [bad, text] : {std::pair{NaN, "nan"}, {-INF, "-inf"}, {-0.5F, "-0.5"}, {1.0001F, "1.0001"}}) {
        auto matrix = snuc;
        matrix[5] = bad;
        // A second bad element further on; the message must name the one at index 5, showing that
        // the first in order is reported.
        matrix[10] = 2.0F;
        expectError(validateSnucMatrix(core::SnucMatrix(matrix)), "Invalid SNUC matrix value!",
                    utils::format("value: {} min: 0 max: 1", text));
    }
}

TEST(PresetCorrections, SnucTableValidatorChecksLengthThenEveryEntry) {
    const std::vector<std::pair<float, float>> valid(SNUC_TABLE_SIZE, {1.0F, 3.0F});
    EXPECT_TRUE(validateSnucTable(core::SnucTable(valid)).isOk());
    expectError(validateSnucTable(core::SnucTable({valid.begin(), valid.end() - 1})), "Invalid matrix!",
                "size: 255 expected: 256");

    auto table = valid;
    // Index 7 is out of range and index 9 is not a number; the error for index 7 wins because it
    // comes first.
    table[7] = {0.0F, 9000.0F};
    table[9] = {NaN, 0.0F};
    expectError(validateSnucTable(core::SnucTable(table)), "SNUC scale table value out of range!",
                "lower: 0 upper: 9000");
    // Now a non-finite entry precedes the out-of-range one and the message changes with it. The
    // entry's position decides which error is reported, not the kind of fault.
    table[3] = {0.0F, INF};
    expectError(validateSnucTable(core::SnucTable(table)), "Invalid SNUC scale table value!", "");
}

TEST(PresetCorrections, GskTableValidatorChecksLengthThenEveryValue) {
    std::vector<std::uint16_t> table(TABLE_SIZE, 7647);
    table[1] = 16193;
    EXPECT_TRUE(validateGskTable(core::GskTable(table)).isOk());
    expectError(validateGskTable(core::GskTable(std::vector<std::uint16_t>(257, 8000))), "Invalid GSK table!",
                "size: 257 expected: 256");
    // Both values lie one step outside the limits, above at index 5 and below at index 6, and the
    // first is reported.
    table[5] = 16194;
    table[6] = 7646;
    expectError(validateGskTable(core::GskTable(table)), "GSK value out of range!",
                "value: 16194 min: 7647 max: 16193");
    // Moves the low value to index 5 so that the lower limit is the one reported.
    table[5] = 7646;
    expectError(validateGskTable(core::GskTable(table)), "GSK value out of range!",
                "value: 7646 min: 7647 max: 16193");
}

// The low 16 bits hold the lower value and the high 16 bits the difference upper minus lower, both
// signed and in quarters. For {1.0, 3.0} that is 4 and 8, giving 0x00080004. Halves round away
// from zero: -0.125 is -0.5 quarters and becomes -1, or 0xFFFF.
TEST(PresetCorrections, ScaleWordsEncodeAndDecode) {
    struct Case {
        std::pair<float, float> entry;
        unsigned int word;
        // Differs from entry when the input is not a multiple of 0.25: 0.375 is 1.5 quarters, is
        // stored as 2 and reads back as 0.5.
        std::pair<float, float> decoded;
    };
    const Case cases[] = {
        {{0.0F, 0.0F}, 0x00000000U, {0.0F, 0.0F}},
        {{1.0F, 3.0F}, 0x00080004U, {1.0F, 3.0F}},
        {{-0.125F, 0.0F}, 0x0001FFFFU, {-0.25F, 0.0F}},
        {{0.375F, 0.375F}, 0x00000002U, {0.5F, 0.5F}},
        {{-0.375F, -0.375F}, 0x0000FFFEU, {-0.5F, -0.5F}},
        {{-8192.0F, -0.25F}, 0x7FFF8000U, {-8192.0F, -0.25F}},
        {{8191.75F, -0.25F}, 0x80007FFFU, {8191.75F, -0.25F}},
        {{-0.25F, -0.5F}, 0xFFFFFFFFU, {-0.25F, -0.5F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utils::format("word {}", c.word));
        const auto word = encodeSnucScaleTableEntry(c.entry);
        ASSERT_TRUE(word.isOk()) << word.getDetailErrorMessage();
        EXPECT_EQ(word.getValue(), c.word);
        EXPECT_EQ(decodeSnucScaleTableEntry(c.word), c.decoded);
    }
}

// Either field can overflow. With {0, 9000} the difference is 36000 quarters, above 32767; with
// {8192, 8192} the difference is 0 but the lower value needs 32768. The entry {0, -8192.25} needs
// -32769, one below the signed minimum.
TEST(PresetCorrections, ScaleEntriesOutsideTheFieldsAreRefused) {
    struct Case {
        std::pair<float, float> entry;
        std::string general;
        std::string detail;
    };
    const Case cases[] = {
        {{0.0F, 9000.0F}, "SNUC scale table value out of range!", "lower: 0 upper: 9000"},
        {{8192.0F, 8192.0F}, "SNUC scale table value out of range!", "lower: 8192 upper: 8192"},
        {{0.0F, -8192.25F}, "SNUC scale table value out of range!", "lower: 0 upper: -8192.25"},
        {{NaN, 0.0F}, "Invalid SNUC scale table value!", ""},
        {{0.0F, -INF}, "Invalid SNUC scale table value!", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        const auto word = encodeSnucScaleTableEntry(c.entry);
        ASSERT_FALSE(word.isOk());
        EXPECT_EQ(word.getGeneralErrorMessage(), c.general);
        EXPECT_EQ(word.getDetailErrorMessage(), c.detail);
    }
}

TEST(PresetCorrections, CorrectionTypesArePropertyValuesComparedMemberWise) {
    const auto id = core::PropertyId::createPropertyId("TEST_CORRECTION_DATA", "", false);
    // Takes a value and a differing one of the same type. Rebuilding the value from its members
    // gives a separate object, so equality has to come from the contents, both directly and
    // through the property values.
    const auto check = [&id](const auto& value, const auto& other) {
        using T = std::decay_t<decltype(value)>;
        EXPECT_EQ(value, T(value.values));
        EXPECT_NE(value, other);
        core::PropertyValue<T> first(id, nullptr);
        first.setCurrentValue(core::ValueResult<T>(value));
        core::PropertyValue<T> second(id, nullptr);
        second.setCurrentValue(core::ValueResult<T>(T(value.values)));
        EXPECT_TRUE(first.valueEquals(&second));
        second.setCurrentValue(core::ValueResult<T>(other));
        EXPECT_FALSE(first.valueEquals(&second));
    };
    check(core::NucMatrix({1.0F, 2.0F}), core::NucMatrix({1.0F, 2.5F}));
    // This pair shares its first element and differs in length, so comparing just the common part
    // would not be enough.
    check(core::SnucMatrix({0.5F}), core::SnucMatrix({0.5F, 0.5F}));
    check(core::SnucTable({{1.0F, 3.0F}}), core::SnucTable({{1.0F, 3.25F}}));
    check(core::GskTable({7647, 16193}), core::GskTable({7647, 16192}));
}

} // namespace
