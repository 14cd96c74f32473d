#pragma once

// The correction data of a preset: gain, offset and SNUC matrices, the SNUC scale table and the GSK table,
// with the fixed-point conversions and validators of their flash encodings.

#include "properties/result.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace core {

// One gain or offset correction value per pixel, in camera memory order.
struct NucMatrix {
    NucMatrix() = default;
    explicit NucMatrix(std::vector<float> matrix) : values(std::move(matrix)) {}

    const std::vector<float>& getValues() const { return values; }

    std::vector<float> values;

    bool operator==(const NucMatrix&) const = default;
};

// One SNUC weight (0.0 to 1.0) per pixel.
struct SnucMatrix {
    SnucMatrix() = default;
    explicit SnucMatrix(std::vector<float> matrix) : values(std::move(matrix)) {}

    const std::vector<float>& getValues() const { return values; }

    std::vector<float> values;

    bool operator==(const SnucMatrix&) const = default;
};

// The SNUC scale table of a preset: one (lower, upper) pair per entry.
struct SnucTable {
    SnucTable() = default;
    explicit SnucTable(std::vector<std::pair<float, float>> entries) : values(std::move(entries)) {}

    const std::vector<std::pair<float, float>>& getValues() const { return values; }

    std::vector<std::pair<float, float>> values;

    bool operator==(const SnucTable&) const = default;
};

// The GSK table of a preset.
struct GskTable {
    GskTable() = default;
    explicit GskTable(std::vector<std::uint16_t> table) : values(std::move(table)) {}

    const std::vector<std::uint16_t>& getValues() const { return values; }

    std::vector<std::uint16_t> values;

    bool operator==(const GskTable&) const = default;
};

namespace presetcorrections {

inline constexpr float NUC_MIN_VALUE = 0.0F;
inline constexpr float NUC_MAX_VALUE = 4.0F;
inline constexpr std::int16_t ONUC_MIN_VALUE = -32768;
inline constexpr std::int16_t ONUC_MAX_VALUE = 32767;
inline constexpr std::uint16_t SNUC_RAW_MAX_VALUE = 16384;
inline constexpr float SNUC_MIN_FLOAT_VALUE = 0.0F;
inline constexpr float SNUC_MAX_FLOAT_VALUE = 1.0F;
// Length of a gain, offset or SNUC matrix (640 x 480).
inline constexpr std::size_t MATRIX_SIZE = 307200;
// Entries of the SNUC scale table.
inline constexpr std::size_t SNUC_TABLE_SIZE = 256;
// Entries of the GSK table.
inline constexpr std::size_t TABLE_SIZE = 256;
inline constexpr std::uint32_t GSK_MIN_VALUE = 7647;
inline constexpr std::uint32_t GSK_MAX_VALUE = 16193;

// Gain: raw / 16384; a float outside 0..4 (or NaN) is refused, 4.0 saturates to 65535.
ValueResult<float> gainFromRaw(unsigned short raw);
ValueResult<unsigned short> gainToRaw(float value);
// Offset: the raw value as float; a float that rounds outside -32768..32767 (or NaN) is refused.
ValueResult<float> offsetFromRaw(short raw);
ValueResult<short> offsetToRaw(float value);
// SNUC: raw / 16384, raw at most 16384; a float that is not finite, negative or above 1 is refused.
ValueResult<float> snucFromRaw(unsigned short raw);
ValueResult<unsigned short> snucToRaw(float value);
// Signed SNUC: raw / 16384; a float outside -0.5..0.49993896484375 (or NaN) is refused, nearest(x * 16384) stored.
inline constexpr float SIGNED_SNUC_MIN_FLOAT_VALUE = -0.5F;
inline constexpr float SIGNED_SNUC_MAX_FLOAT_VALUE = 0.49993896484375F;
ValueResult<float> snucFromSignedRaw(short raw);
ValueResult<short> snucToSignedRaw(float value);

VoidResult validateNucMatrix(const NucMatrix& matrix);
VoidResult validateSnucMatrix(const SnucMatrix& matrix);
// The length only: the signed coding refuses its elements when they are written.
VoidResult validateSignedSnucMatrix(const SnucMatrix& matrix);
VoidResult validateSnucTable(const SnucTable& table);
// 256 values, each GSK_MIN_VALUE..GSK_MAX_VALUE.
VoidResult validateGskTable(const GskTable& table);

// Scale word: bits 0-15 lower x 4, bits 16-31 (upper - lower) x 4, both signed 16-bit.
ValueResult<unsigned int> encodeSnucScaleTableEntry(const std::pair<float, float>& entry);
std::pair<float, float> decodeSnucScaleTableEntry(unsigned int word);

} // namespace presetcorrections

} // namespace core
