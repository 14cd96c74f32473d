/*
 * Converts correction values between floats and the raw words of the camera, and checks whole
 * matrices and tables. Gains and SNUC values are fixed-point numbers with 14 fraction bits,
 * offsets are whole numbers, and a SNUC scale table entry packs two quarter-step fields into one
 * word. The conversions to raw refuse a value out of range with an error instead of wrapping it.
 * The validators look at the element count first, and some then go through the values, stopping at
 * the first bad one.
 */
#include "devices/presetcorrections.h"

#include "properties/utils.h"

#include <algorithm>
#include <cmath>

namespace core::presetcorrections {

namespace {

// The raw word that stands for 1.0, which is 2^14: raw 8192 is 0.5 and raw 24576 is 1.5.
constexpr double RAW_ONE = 16384.0;

template <typename R, typename L>
ValueResult<R> refusedValue(float value, L min, L max) {
    return ValueResult<R>::createError("Invalid value!", utils::format("value: {} min: {} max: {}", value, min, max));
}

VoidResult invalidMatrixSize(std::size_t size, std::size_t expected) {
    return VoidResult::createError("Invalid matrix!", utils::format("size: {} expected: {}", size, expected));
}

} // namespace

ValueResult<float> gainFromRaw(unsigned short raw) { return static_cast<float>(raw / RAW_ONE); }

ValueResult<unsigned short> gainToRaw(float value) {
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well.
    if (!(value >= NUC_MIN_VALUE && value <= NUC_MAX_VALUE)) {
        return refusedValue<unsigned short>(value, NUC_MIN_VALUE, NUC_MAX_VALUE);
    }
    const double raw = std::round(static_cast<double>(value) * RAW_ONE);
    // Rounding can reach one past the largest word: 3.99999 times 16384 is about 65535.8 and
    // rounds to 65536, which the cast could not hold.
    return static_cast<unsigned short>(std::min(raw, 65535.0));
}

ValueResult<float> offsetFromRaw(short raw) { return static_cast<float>(raw); }

ValueResult<short> offsetToRaw(float value) {
    // Rounded before the range check, so a value less than half a step beyond a limit is still
    // accepted. Halves go away from zero: 12.5 becomes 13 and -12.5 becomes -13. NaN and
    // infinities fail the negated check.
    const double raw = std::round(static_cast<double>(value));
    if (!(raw >= ONUC_MIN_VALUE && raw <= ONUC_MAX_VALUE)) {
        return refusedValue<short>(value, ONUC_MIN_VALUE, ONUC_MAX_VALUE);
    }
    return static_cast<short>(raw);
}

ValueResult<float> snucFromRaw(unsigned short raw) {
    // Unlike a gain, an unsigned SNUC word has an upper limit below the full range of its type, so
    // reading can fail too.
    if (raw > SNUC_RAW_MAX_VALUE) {
        return ValueResult<float>::createError("Invalid value!",
                                               utils::format("value: {} max: {}", raw, SNUC_RAW_MAX_VALUE));
    }
    return static_cast<float>(raw / RAW_ONE);
}

ValueResult<unsigned short> snucToRaw(float value) {
    if (!std::isfinite(value) || value < SNUC_MIN_FLOAT_VALUE || value > SNUC_MAX_FLOAT_VALUE) {
        return refusedValue<unsigned short>(value, SNUC_MIN_FLOAT_VALUE, SNUC_MAX_FLOAT_VALUE);
    }
    const double raw = std::round(static_cast<double>(value) * RAW_ONE);
    // The clamp keeps the rounded word within the limit that snucFromRaw accepts, so a written
    // value can be read back.
    return static_cast<unsigned short>(std::clamp(raw, 0.0, static_cast<double>(SNUC_RAW_MAX_VALUE)));
}

ValueResult<float> snucFromSignedRaw(short raw) { return static_cast<float>(raw / RAW_ONE); }

ValueResult<short> snucToSignedRaw(float value) {
    if (!(value >= SIGNED_SNUC_MIN_FLOAT_VALUE && value <= SIGNED_SNUC_MAX_FLOAT_VALUE)) {
        return refusedValue<short>(value, SIGNED_SNUC_MIN_FLOAT_VALUE, SIGNED_SNUC_MAX_FLOAT_VALUE);
    }
    // Nothing clamps here: the limits checked above must themselves keep the product within a
    // short, that is from -2.0 to 32767/16384, about 1.99994.
    return static_cast<short>(std::round(static_cast<double>(value) * RAW_ONE));
}

// Checks the element count alone; snucToSignedRaw refuses a single value out of range.
VoidResult validateSignedSnucMatrix(const SnucMatrix& matrix) {
    if (matrix.values.size() != MATRIX_SIZE) {
        return invalidMatrixSize(matrix.values.size(), MATRIX_SIZE);
    }
    return VoidResult::createOk();
}

VoidResult validateNucMatrix(const NucMatrix& matrix) {
    if (matrix.values.size() != MATRIX_SIZE) {
        return invalidMatrixSize(matrix.values.size(), MATRIX_SIZE);
    }
    return VoidResult::createOk();
}

VoidResult validateSnucMatrix(const SnucMatrix& matrix) {
    if (matrix.values.size() != MATRIX_SIZE) {
        return invalidMatrixSize(matrix.values.size(), MATRIX_SIZE);
    }
    for (const float value : matrix.values) {
        // The same test as in snucToRaw, so a matrix that passes here converts without an error.
        if (!std::isfinite(value) || value < SNUC_MIN_FLOAT_VALUE || value > SNUC_MAX_FLOAT_VALUE) {
            return VoidResult::createError("Invalid SNUC matrix value!",
                                           utils::format("value: {} min: 0 max: 1", value));
        }
    }
    return VoidResult::createOk();
}

VoidResult validateSnucTable(const SnucTable& table) {
    if (table.values.size() != SNUC_TABLE_SIZE) {
        return invalidMatrixSize(table.values.size(), SNUC_TABLE_SIZE);
    }
    for (const auto& entry : table.values) {
        // The encoder serves as the check and its word is dropped, so the table passes exactly
        // when all of its entries can be encoded.
        if (const auto word = encodeSnucScaleTableEntry(entry); !word.isOk()) {
            return VoidResult::createFromError(word);
        }
    }
    return VoidResult::createOk();
}

VoidResult validateGskTable(const GskTable& table) {
    if (table.values.size() != TABLE_SIZE) {
        return VoidResult::createError("Invalid GSK table!",
                                       utils::format("size: {} expected: {}", table.values.size(), TABLE_SIZE));
    }
    for (const std::uint16_t value : table.values) {
        if (value < GSK_MIN_VALUE || value > GSK_MAX_VALUE) {
            return VoidResult::createError("GSK value out of range!", utils::format("value: {} min: {} max: {}", value,
                                                                                    GSK_MIN_VALUE, GSK_MAX_VALUE));
        }
    }
    return VoidResult::createOk();
}

// Packs the pair as quarter steps: upper minus lower in the high half, lower in the low half, both
// signed. For lower -1.0 and upper 2.5 the difference is 14 (0x000E) and the low field -4
// (0xFFFC), giving 0x000EFFFC.
ValueResult<unsigned int> encodeSnucScaleTableEntry(const std::pair<float, float>& entry) {
    const auto [lower, upper] = entry;
    if (!std::isfinite(lower) || !std::isfinite(upper)) {
        return ValueResult<unsigned int>::createError("Invalid SNUC scale table value!");
    }
    // Subtracting in double keeps two large floats from overflowing. Difference and lower bound
    // are rounded separately, so the decoded upper bound can be off by up to a quarter, the lower
    // by an eighth.
    const double difference = std::round((static_cast<double>(upper) - static_cast<double>(lower)) * 4.0);
    const double low = std::round(static_cast<double>(lower) * 4.0);
    const auto inField = [](double field) { return field >= -32768.0 && field <= 32767.0; };
    if (!inField(difference) || !inField(low)) {
        return ValueResult<unsigned int>::createError("SNUC scale table value out of range!",
                                                      utils::format("lower: {} upper: {}", lower, upper));
    }
    // Going through the 16-bit unsigned type stops the sign of a negative low field from spreading
    // into the difference's half.
    const auto differenceBits = static_cast<std::uint16_t>(static_cast<std::int16_t>(difference));
    const auto lowBits = static_cast<std::uint16_t>(static_cast<std::int16_t>(low));
    return (static_cast<unsigned int>(differenceBits) << 16U) | lowBits;
}

std::pair<float, float> decodeSnucScaleTableEntry(unsigned int word) {
    // The signed casts restore negative fields: 0x000EFFFC gives low -4 and difference 14, hence
    // lower -1.0 and upper -1.0 + 3.5 = 2.5.
    const auto low = static_cast<std::int16_t>(static_cast<std::uint16_t>(word & 0xFFFFU));
    const auto difference = static_cast<std::int16_t>(static_cast<std::uint16_t>(word >> 16U));
    const float lower = static_cast<float>(low) * 0.25F;
    return {lower, lower + static_cast<float>(difference) * 0.25F};
}

} // namespace core::presetcorrections
