/*
 * Converts the four tables of a preset slot between typed values and files of 16-bit words, low
 * byte first, on the camera. A reader builds the path from the slot number, loads the file through
 * one common function that insists on the exact size, and then decodes the words. A writer checks
 * the element count and encodes the complete table in memory before the device is contacted, so a
 * value that cannot be encoded leaves the stored file untouched. The two matrices share one float
 * scale, the GSK table is stored unscaled, and the SNUC table is stored as pairs of signed quarter
 * steps. No state is kept between calls.
 */
#include "devices/presetcorrections.h"
#include "devices/propertiespex1280files.h"

#include "connection/filesystemdeviceinterface.h"
#include "properties/utils.h"

#include <cmath>

namespace core {

namespace {

// Decoding multiplies by the step and encoding by the factor. They are reciprocals (0.25 * 4 = 1)
// and must be changed together. In signed 16 bits they cover -8192 to 8191.75.
constexpr float SNUC_SCALE_STEP = 0.25F;
constexpr float SNUC_SCALE_FACTOR = 4.0F;

// Guards the casts to int16_t, which are undefined for floats outside that range. NaN fails both
// comparisons and so is refused too.
bool inSigned16(float value) { return value >= -32768.0F && value <= 32767.0F; }

VoidResult invalidSize(const char* message, std::size_t size, std::size_t expected) {
    return VoidResult::createError(message, utils::format("size: {} expected: {}", size, expected));
}

} // namespace

// Slot 3 lives in the folder /presets/3, and slots are not padded with zeros.
std::string getPexPresetFilePath(unsigned int slot, std::string_view fileName) {
    return utils::format("/presets/{}/{}", slot, fileName);
}

// The count is in words, not bytes. Errors from opening the file system or reading the file are
// passed on unchanged.
ValueResult<std::vector<std::uint16_t>> readPexPresetU16File(connection::IDeviceInterface* device,
                                                             const std::string& path, std::size_t count,
                                                             ProgressController controller) {
    using Result = ValueResult<std::vector<std::uint16_t>>;
    const std::size_t expected = count * 2;
    // Progress is counted in bytes, hence the doubled count as the total.
    auto task = controller.createTaskBound(utils::format("reading {}", path), static_cast<int>(expected), true);
    const auto files = getPexFileSystemDeviceInterface(device);
    if (!files.isOk()) {
        return Result::createFromError(files);
    }
    const auto bytes = files.getValue()->readFile(path, task);
    if (!bytes.isOk()) {
        return Result::createFromError(bytes);
    }
    const auto& data = bytes.getValue();
    // Both shorter and longer files are refused. The loop below relies on this, since it reads up
    // to byte 2 * count - 1 without further checks.
    if (data.size() != expected) {
        return Result::createError("Invalid preset file size!",
                                   utils::format("path: {} size: {} expected: {}", path, data.size(), expected));
    }
    std::vector<std::uint16_t> words;
    words.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The low byte comes first: 0x34 followed by 0x12 gives 0x1234.
        words.push_back(static_cast<std::uint16_t>(data[2 * i] | (data[2 * i + 1] << 8U)));
    }
    return words;
}

// Writes the words with the low byte first, matching readPexPresetU16File. If the first attempt
// fails, it makes sure the slot's folder exists and tries once more.
VoidResult writePexPresetU16File(connection::IDeviceInterface* device, const std::string& path,
                                 std::span<const std::uint16_t> values, ProgressController controller) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(values.size() * 2);
    for (const auto word : values) {
        bytes.push_back(static_cast<std::uint8_t>(word & 0xFFU));
        bytes.push_back(static_cast<std::uint8_t>(word >> 8U));
    }
    auto task = controller.createTaskBound(utils::format("writing {}", path), static_cast<int>(bytes.size()), false);
    const auto files = getPexFileSystemDeviceInterface(device);
    if (!files.isOk()) {
        return VoidResult::createFromError(files);
    }
    auto* fileSystem = files.getValue();
    // Writing first and looking at the folder only on failure spares the extra device access in
    // the usual case. The first error is not reported, whatever its cause; the caller sees the
    // folder error or the result of the second attempt.
    if (fileSystem->writeFile(path, bytes, task).isOk()) {
        return VoidResult::createOk();
    }
    // For a file in slot 3 the parent path is /presets/3.
    const auto folder = ensurePexDirectoryExists(fileSystem, std::filesystem::path(path).parent_path());
    if (!folder.isOk()) {
        return folder;
    }
    return fileSystem->writeFile(path, bytes, task);
}

// The writers call this themselves, so the count is checked even when a table reaches them without
// passing through a property's validator.
VoidResult validatePexPresetElementCount(std::size_t actual, std::size_t expected, std::string_view name) {
    if (actual != expected) {
        return VoidResult::createError("Invalid preset value size!",
                                       utils::format("{} size: {} expected: {}", name, actual, expected));
    }
    return VoidResult::createOk();
}

// Scales a float and rounds it to the nearest raw word, with halves going away from zero. With a
// scale of 100, for instance, 1.234 becomes 123.4 and is stored as 123.
ValueResult<std::uint16_t> floatToPexPresetRawU16(float value, float scale) {
    using Result = ValueResult<std::uint16_t>;
    const float product = value * scale;
    // Testing the product rather than the input also catches a finite value that overflows to
    // infinity when scaled, besides NaN and infinity themselves.
    if (!std::isfinite(product)) {
        return Result::createError("Invalid preset value!", utils::format("value: {}", value));
    }
    const float rounded = std::round(product);
    // The range is tested after rounding, so a product of -0.4 is accepted as 0 and 65535.4 as
    // 65535, while 65535.5 rounds to 65536 and is refused. The test must precede the cast, which
    // is undefined outside the range.
    if (rounded < 0.0F || rounded > 65535.0F) {
        return Result::createError("Preset value out of range!",
                                   utils::format("value: {} min: 0 max: {}", value, 65535.0F / scale));
    }
    return static_cast<std::uint16_t>(rounded);
}

// The first element that cannot be encoded ends the conversion, and no partial result is returned.
ValueResult<std::vector<std::uint16_t>> pexPresetGainMatrixToWords(const NucMatrix& matrix) {
    using Result = ValueResult<std::vector<std::uint16_t>>;
    std::vector<std::uint16_t> words;
    words.reserve(matrix.values.size());
    for (const float value : matrix.values) {
        const auto raw = floatToPexPresetRawU16(value, PEX_PRESET_GAIN_SCALE);
        if (!raw.isOk()) {
            return Result::createFromError(raw);
        }
        words.push_back(raw.getValue());
    }
    return words;
}

ValueResult<std::vector<std::uint16_t>> pexPresetSnucMatrixToWords(const SnucMatrix& matrix) {
    using Result = ValueResult<std::vector<std::uint16_t>>;
    std::vector<std::uint16_t> words;
    words.reserve(matrix.values.size());
    for (const float value : matrix.values) {
        // This is only the upper limit, tested on the float before scaling. NaN passes the
        // comparison and is caught by floatToPexPresetRawU16, as are negative values that do not
        // round to zero.
        if (value > presetcorrections::SNUC_MAX_FLOAT_VALUE) {
            return Result::createError("Invalid SNUC matrix value!", utils::format("value: {} min: 0 max: 1", value));
        }
        const auto raw = floatToPexPresetRawU16(value, PEX_PRESET_GAIN_SCALE);
        if (!raw.isOk()) {
            return Result::createFromError(raw);
        }
        words.push_back(raw.getValue());
    }
    return words;
}

// Reverses the scaling of both matrices. Since encoding rounds, a value that was written and read
// back returns as the nearest step of 1 / PEX_PRESET_GAIN_SCALE.
std::vector<float> pexPresetWordsToFloats(std::span<const std::uint16_t> words) {
    std::vector<float> values;
    values.reserve(words.size());
    for (const auto word : words) {
        values.push_back(static_cast<float>(word) / PEX_PRESET_GAIN_SCALE);
    }
    return values;
}

// Checks the size only. Elements outside the raw range are found later, when the writer converts
// them.
VoidResult validatePexPresetGainMatrix(const NucMatrix& matrix) {
    if (matrix.values.size() != PEX_PRESET_MATRIX_ELEMENT_COUNT) {
        return invalidSize("Invalid matrix!", matrix.values.size(), PEX_PRESET_MATRIX_ELEMENT_COUNT);
    }
    return VoidResult::createOk();
}

std::string pexPresetGainMatrixToString(const NucMatrix& matrix) {
    return utils::format("Matrix size: {}", matrix.values.size());
}

// Any word is a valid gain, so after the size check in the common reader nothing more can fail.
ValueResult<NucMatrix> readPexPresetGainMatrix(connection::IDeviceInterface* device, unsigned int slot,
                                               ProgressController controller) {
    const auto words = readPexPresetU16File(device, getPexPresetFilePath(slot, PEX_PRESET_GAIN_FILE),
                                            PEX_PRESET_MATRIX_ELEMENT_COUNT, controller);
    if (!words.isOk()) {
        return ValueResult<NucMatrix>::createFromError(words);
    }
    return NucMatrix(pexPresetWordsToFloats(words.getValue()));
}

VoidResult writePexPresetGainMatrix(connection::IDeviceInterface* device, unsigned int slot, const NucMatrix& matrix,
                                    ProgressController controller) {
    const auto count = validatePexPresetElementCount(matrix.values.size(), PEX_PRESET_MATRIX_ELEMENT_COUNT,
                                                     "gain matrix");
    if (!count.isOk()) {
        return count;
    }
    // The whole matrix is converted before the file is opened, so one bad element stops the write
    // before the camera is touched.
    const auto words = pexPresetGainMatrixToWords(matrix);
    if (!words.isOk()) {
        return VoidResult::createFromError(words);
    }
    return writePexPresetU16File(device, getPexPresetFilePath(slot, PEX_PRESET_GAIN_FILE), words.getValue(),
                                 controller);
}

// Like the gain check, this looks at the size alone; the upper limit on the elements is enforced
// in pexPresetSnucMatrixToWords.
VoidResult validatePexPresetSnucMatrix(const SnucMatrix& matrix) {
    if (matrix.values.size() != PEX_PRESET_MATRIX_ELEMENT_COUNT) {
        return invalidSize("Invalid matrix!", matrix.values.size(), PEX_PRESET_MATRIX_ELEMENT_COUNT);
    }
    return VoidResult::createOk();
}

std::string pexPresetSnucMatrixToString(const SnucMatrix& matrix) {
    return utils::format("Matrix size: {}", matrix.values.size());
}

ValueResult<SnucMatrix> readPexPresetSnucMatrix(connection::IDeviceInterface* device, unsigned int slot,
                                                ProgressController controller) {
    using Result = ValueResult<SnucMatrix>;
    const auto words = readPexPresetU16File(device, getPexPresetFilePath(slot, PEX_PRESET_SNUC_MATRIX_FILE),
                                            PEX_PRESET_MATRIX_ELEMENT_COUNT, controller);
    if (!words.isOk()) {
        return Result::createFromError(words);
    }
    // The raw format can hold more than the SNUC limit allows, so the words are checked before
    // conversion. A single word above the limit fails the whole read.
    for (const auto word : words.getValue()) {
        if (word > presetcorrections::SNUC_RAW_MAX_VALUE) {
            return Result::createError("Invalid SNUC matrix value!",
                                       utils::format("value: {} max: {}", word, PEX_PRESET_GAIN_SCALE));
        }
    }
    return SnucMatrix(pexPresetWordsToFloats(words.getValue()));
}

VoidResult writePexPresetSnucMatrix(connection::IDeviceInterface* device, unsigned int slot,
                                    const SnucMatrix& matrix, ProgressController controller) {
    const auto count = validatePexPresetElementCount(matrix.values.size(), PEX_PRESET_MATRIX_ELEMENT_COUNT,
                                                     "SNUC matrix");
    if (!count.isOk()) {
        return count;
    }
    // Applies the SNUC upper limit as well as the raw range, unlike the gain conversion.
    const auto words = pexPresetSnucMatrixToWords(matrix);
    if (!words.isOk()) {
        return VoidResult::createFromError(words);
    }
    return writePexPresetU16File(device, getPexPresetFilePath(slot, PEX_PRESET_SNUC_MATRIX_FILE), words.getValue(),
                                 controller);
}

// Goes further than the matrix checks and looks at each entry too: 1023 passes, 1024 is refused.
// The entries are unsigned, so no lower test is needed.
VoidResult validatePexPresetGskTable(const GskTable& table) {
    if (table.values.size() != PEX_PRESET_TABLE_ELEMENT_COUNT) {
        return invalidSize("Invalid table!", table.values.size(), PEX_PRESET_TABLE_ELEMENT_COUNT);
    }
    for (const auto value : table.values) {
        if (value >= 1024) {
            return VoidResult::createError("GSK value out of range!",
                                           utils::format("value: {} min: 0 max: 1023", value));
        }
    }
    return VoidResult::createOk();
}

std::string pexPresetGskTableToString(const GskTable& table) {
    return utils::format("Table size: {}", table.values.size());
}

ValueResult<GskTable> readPexPresetGskTable(connection::IDeviceInterface* device, unsigned int slot,
                                            ProgressController controller) {
    auto words = readPexPresetU16File(device, getPexPresetFilePath(slot, PEX_PRESET_GSK_TABLE_FILE),
                                      PEX_PRESET_TABLE_ELEMENT_COUNT, controller);
    if (!words.isOk()) {
        return ValueResult<GskTable>::createFromError(words);
    }
    // The words are the table entries themselves, with no scale to undo.
    return GskTable(words.getValue());
}

VoidResult writePexPresetGskTable(connection::IDeviceInterface* device, unsigned int slot, const GskTable& table,
                                  ProgressController controller) {
    const auto count = validatePexPresetElementCount(table.values.size(), PEX_PRESET_TABLE_ELEMENT_COUNT, "GSK table");
    if (!count.isOk()) {
        return count;
    }
    // The entries are already 16-bit words and go out without a conversion step.
    return writePexPresetU16File(device, getPexPresetFilePath(slot, PEX_PRESET_GSK_TABLE_FILE), table.values,
                                 controller);
}

// Stores each entry as its lower bound and its width, both in quarter steps. For example (-1.5,
// 2.25) has a width of 3.75 and becomes -6 and 15, that is the words 0xFFFA and 0x000F.
ValueResult<std::vector<std::uint16_t>> encodePexPresetSnucTable(const SnucTable& table) {
    using Result = ValueResult<std::vector<std::uint16_t>>;
    std::vector<std::uint16_t> words;
    words.reserve(table.values.size() * 2);
    for (const auto& [lower, upper] : table.values) {
        if (!std::isfinite(lower) || !std::isfinite(upper)) {
            return Result::createError("Invalid SNUC scale table value!");
        }
        // The width is taken before rounding, so the rounding of both words shows in the upper
        // bound that is read back. The entry (0.1, 0.4) is stored as 0 and 1 and returns as (0,
        // 0.25).
        const float width = upper - lower;
        const float a = std::round(lower * SNUC_SCALE_FACTOR);
        const float b = std::round(width * SNUC_SCALE_FACTOR);
        // Also covers two finite bounds so far apart that their difference overflows to infinity.
        if (!inSigned16(a) || !inSigned16(b)) {
            return Result::createError("SNUC scale table value out of range!",
                                       utils::format("lower: {} upper: {}", lower, upper));
        }
        // The step through int16_t keeps the two's complement pattern of negative numbers; casting
        // a negative float straight to an unsigned type is undefined.
        words.push_back(static_cast<std::uint16_t>(static_cast<std::int16_t>(a)));
        words.push_back(static_cast<std::uint16_t>(static_cast<std::int16_t>(b)));
    }
    return words;
}

// Reverses encodePexPresetSnucTable: the words 0xFFFA and 0x000F are read as -6 and 15 and give
// (-1.5, 2.25).
SnucTable decodePexPresetSnucTable(std::span<const std::uint16_t> words) {
    std::vector<std::pair<float, float>> entries;
    entries.reserve(words.size() / 2);
    // Testing k + 1 keeps the second word of the pair in bounds, and an odd word at the end would
    // be dropped. It also holds for empty input, where size() - 1 would wrap around.
    for (std::size_t k = 0; k + 1 < words.size(); k += 2) {
        const float lower = static_cast<float>(static_cast<std::int16_t>(words[k])) * SNUC_SCALE_STEP;
        // The second word is a width, so it is added to the decoded lower bound. It is signed as
        // well, which lets an upper bound below the lower one survive the round trip.
        const float upper = lower + static_cast<float>(static_cast<std::int16_t>(words[k + 1])) * SNUC_SCALE_STEP;
        entries.emplace_back(lower, upper);
    }
    return SnucTable(std::move(entries));
}

// Only the number of pairs is checked; non-finite or too large bounds are refused on encoding.
VoidResult validatePexPresetSnucTable(const SnucTable& table) {
    if (table.values.size() != PEX_PRESET_TABLE_ELEMENT_COUNT) {
        return invalidSize("Invalid table!", table.values.size(), PEX_PRESET_TABLE_ELEMENT_COUNT);
    }
    return VoidResult::createOk();
}

std::string pexPresetSnucTableToString(const SnucTable& table) {
    return utils::format("Table size: {}", table.values.size());
}

ValueResult<SnucTable> readPexPresetSnucTable(connection::IDeviceInterface* device, unsigned int slot,
                                              ProgressController controller) {
    // Each entry takes two words, so the file has to hold four bytes per table element.
    const auto words = readPexPresetU16File(device, getPexPresetFilePath(slot, PEX_PRESET_SNUC_TABLE_FILE),
                                            PEX_PRESET_TABLE_ELEMENT_COUNT * 2, controller);
    if (!words.isOk()) {
        return ValueResult<SnucTable>::createFromError(words);
    }
    return decodePexPresetSnucTable(words.getValue());
}

VoidResult writePexPresetSnucTable(connection::IDeviceInterface* device, unsigned int slot, const SnucTable& table,
                                   ProgressController controller) {
    // The count is in pairs here, before encoding doubles it to words.
    const auto count = validatePexPresetElementCount(table.values.size(), PEX_PRESET_TABLE_ELEMENT_COUNT, "SNUC table");
    if (!count.isOk()) {
        return count;
    }
    const auto words = encodePexPresetSnucTable(table);
    if (!words.isOk()) {
        return VoidResult::createFromError(words);
    }
    return writePexPresetU16File(device, getPexPresetFilePath(slot, PEX_PRESET_SNUC_TABLE_FILE), words.getValue(),
                                 controller);
}

} // namespace core
