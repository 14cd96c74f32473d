// The register codecs of both revisions of the first family.

#include "devices/propertieskorfamily.h"

#include "devices/devicekor640.h"
#include "devices/registeraccess.h"
#include "properties/compositerecords.h"
#include "properties/utils.h"

#include <cmath>
#include <limits>

namespace core {

namespace {

using connection::AddressRange;
using connection::AddressRanges;
using Transaction = PropertyValues::Transaction;

// The bits of an enumeration register that carry the camera value.
template <typename E>
constexpr std::uint32_t READ_MASK = 0;
// Each mask keeps the low bits of the word: 0x3 keeps bits 0 and 1, so a word of 0x16 is decoded
// as 2.
template <>
constexpr std::uint32_t READ_MASK<AuxilaryPinTriggerMode> = 0x3;
template <>
constexpr std::uint32_t READ_MASK<AuxilaryPinTriggerState> = 0x7;
template <>
constexpr std::uint32_t READ_MASK<BaudrateKor640> = 0xF;
template <>
constexpr std::uint32_t READ_MASK<FirmwareType> = 0xF;
template <>
constexpr std::uint32_t READ_MASK<Framerate> = 0x3;
template <>
constexpr std::uint32_t READ_MASK<ImageEqualizationTypeKor640> = 0x1;
template <>
constexpr std::uint32_t READ_MASK<ImageGenerator> = 0x7;
template <>
constexpr std::uint32_t READ_MASK<InternalShutterState> = 0x1;
template <>
constexpr std::uint32_t READ_MASK<MotorFocusMode> = 0x7;
template <>
constexpr std::uint32_t READ_MASK<OnucState> = 0x3;
template <>
constexpr std::uint32_t READ_MASK<Plugin> = 0xF;
template <>
constexpr std::uint32_t READ_MASK<ReticleMode> = 0x7;
template <>
constexpr std::uint32_t READ_MASK<SensorCintKor640> = 0x7;
template <>
constexpr std::uint32_t READ_MASK<ShutterUpdateMode> = 0x3;
template <>
constexpr std::uint32_t READ_MASK<TimeDomainAveraging> = 0x3;
template <>
constexpr std::uint32_t READ_MASK<VideoFormat> = 0x3;
template <>
constexpr std::uint32_t READ_MASK<VideoStandartCvbs> = 0x3;
template <>
constexpr std::uint32_t READ_MASK<VideoStandartHdmi> = 0x3;

// Reads the whole range as elements of type T; callers here then use the first element through
// at(0), which throws if the result is empty.
template <typename T>
ValueResult<std::vector<T>> readWords(connection::IDeviceInterface* device, const AddressRange& range) {
    return device->readTypedDataFromRange<T>(range, ProgressTask());
}

// The first word of the range, as every register of the family is read.
ValueResult<std::uint32_t> readFirstWord(connection::IDeviceInterface* device, const AddressRange& range) {
    // A failed read is passed on as an error with its own message, so at(0) below is reached only
    // after a successful read.
    const auto words = readWords<unsigned int>(device, range);
    if (!words.isOk()) {
        return ValueResult<std::uint32_t>::createFromError(words);
    }
    return words.getValue().at(0);
}

// Writes a single element at the start of the range, whatever the range's length. T sets the width
// and sign of what is sent.
template <typename T>
VoidResult writeWord(connection::IDeviceInterface* device, const AddressRange& range, T word) {
    const T words[] = {word};
    return device->writeTypedData<T>(std::span<const T>(words), range.first, ProgressTask());
}

// Round half away from zero into 32 bits, saturating; NaN gives 0.
std::uint32_t toUnsignedSaturated(double value) {
    // NaN needs its own test because each comparison with it is false, so it would slip past the
    // limits and reach the cast.
    if (std::isnan(value) || value <= 0.0) {
        return 0;
    }
    const double rounded = std::round(value);
    // The limit is tested before the cast, as converting a double that does not fit into 32 bits
    // is undefined.
    if (rounded >= 4294967295.0) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(rounded);
}

std::uint32_t fieldMask(const KorRegisterCodecs::FixedPointField& field) {
    // Shifting a 32-bit one by 32 places is undefined, so a full-width field takes its mask
    // directly. For a width of 8 and a shift of 8, ones is 0xFF and the result 0xFF00.
    const std::uint32_t ones = field.widthBits >= 32 ? 0xFFFFFFFFU : ((1U << field.widthBits) - 1U);
    return ones << field.shift;
}

// Number of raw steps per unit: 4 fraction bits give 16.0, so one step is 0.0625.
double fieldScale(const KorRegisterCodecs::FixedPointField& field) {
    return std::ldexp(1.0, static_cast<int>(field.fractionBits));
}

} // namespace


std::string KorRegisterCodecs::dataToString(std::span<const unsigned char> data) {
    std::string text;
    for (const auto byte : data) {
        // Drops control characters, the zero padding included, wherever they stand in the data.
        // Bytes from 128 upwards are kept, so the text is not limited to ASCII.
        if (byte >= 32 && byte != 127) {
            text += static_cast<char>(byte);
        }
    }
    return text;
}

// Adds no terminator and no padding; createStringWriter fits the bytes to the register range.
std::vector<unsigned char> KorRegisterCodecs::stringToData(const std::string& text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

template <typename E>
std::uint32_t KorRegisterCodecs::getEnumReadMask() {
    return READ_MASK<E>;
}

// Builds the decode table once, when the reader is created, and copies it with the range into the
// returned function, so the reader does not depend on this call's locals.
template <typename E>
KorRegisterCodecs::Reader<typename E::Item> KorRegisterCodecs::createEnumReader(const AddressRange& range) {
    using Item = typename E::Item;
    // Keyed by the unsigned camera value; of two items with one value the lower one stays.
    std::map<std::uint32_t, Item> decode;
    for (const auto& [item, description] : E::ALL_ITEMS) {
        // The table is keyed by the unmasked camera value, so an item whose value has bits outside
        // READ_MASK can never be found by the lookup below.
        decode.emplace(static_cast<std::uint32_t>(description.deviceValue), item);
    }
    return [range, decode](connection::IDeviceInterface* device) -> ValueResult<Item> {
        const auto words = readWords<unsigned int>(device, range);
        if (!words.isOk()) {
            return ValueResult<Item>::createFromError(words);
        }
        // Bits outside the mask are dropped before the lookup, so they cannot turn a known value
        // into an unknown one.
        const std::uint32_t masked = words.getValue().at(0) & READ_MASK<E>;
        const auto found = decode.find(masked);
        // A masked value without an item is an error, not a default, and the message shows the
        // masked number.
        if (found == decode.end()) {
            return ValueResult<Item>::createError("Value out of range!", utils::format("value: {}", masked), nullptr);
        }
        return found->second;
    };
}

template <typename E>
KorRegisterCodecs::Writer<typename E::Item> KorRegisterCodecs::createEnumWriter(const AddressRange& range) {
    using Item = typename E::Item;
    return [range](connection::IDeviceInterface* device, const Item& item) {
        // An item cast from an arbitrary number may be missing from the table; it is refused
        // before anything is sent.
        const auto found = E::ALL_ITEMS.find(item);
        if (found == E::ALL_ITEMS.end()) {
            return VoidResult::createError("Value out of range!",
                                           utils::format("value: {}", static_cast<std::int64_t>(item)), nullptr);
        }
        // The whole word is replaced without reading it first, so this writer does not preserve
        // other bits of the register.
        return writeWord<unsigned int>(device, range, static_cast<std::uint32_t>(found->second.deviceValue));
    };
}

// Hands readFirstWord to the shared helper, which thus reads the register in the same way as the
// other codecs here.
KorRegisterCodecs::Reader<unsigned int> KorRegisterCodecs::createUnsignedReader(const AddressRange& range,
                                                                             unsigned int mask) {
    return registeraccess::createMaskedUnsignedReader(readFirstWord, range, mask);
}

// Has no mask parameter: the value goes out as the complete word.
KorRegisterCodecs::Writer<unsigned int> KorRegisterCodecs::createUnsignedWriter(const AddressRange& range) {
    return [range](connection::IDeviceInterface* device, const unsigned int& value) {
        return writeWord<unsigned int>(device, range, value);
    };
}

// Reads the word as int directly, so a negative number needs no conversion from the unsigned form.
KorRegisterCodecs::Reader<int> KorRegisterCodecs::createSignedReader(const AddressRange& range) {
    return [range](connection::IDeviceInterface* device) -> ValueResult<int> {
        const auto words = readWords<int>(device, range);
        if (!words.isOk()) {
            return ValueResult<int>::createFromError(words);
        }
        return words.getValue().at(0);
    };
}

KorRegisterCodecs::Writer<int> KorRegisterCodecs::createSignedWriter(const AddressRange& range) {
    return [range](connection::IDeviceInterface* device, const int& value) {
        return writeWord<int>(device, range, value);
    };
}

KorRegisterCodecs::Reader<std::string> KorRegisterCodecs::createStringReader(const AddressRange& range) {
    return [range](connection::IDeviceInterface* device) -> ValueResult<std::string> {
        const auto bytes = device->readAddressRange(range, ProgressTask());
        if (!bytes.isOk()) {
            return ValueResult<std::string>::createFromError(bytes);
        }
        return dataToString(bytes.getValue());
    };
}

// The text always fills the whole range, so no remains of a longer earlier text stay behind.
KorRegisterCodecs::Writer<std::string> KorRegisterCodecs::createStringWriter(const AddressRange& range) {
    return [range](connection::IDeviceInterface* device, const std::string& text) {
        auto bytes = stringToData(text);
        // Both ends of the range are inclusive, hence the + 1: 0x100 to 0x10F is 16 bytes. Shorter
        // text is padded with zeros, which dataToString drops on reading, and longer text is cut.
        bytes.resize(static_cast<std::size_t>(range.last - range.first) + 1, 0);
        return device->writeData(bytes, range.first, ProgressTask());
    };
}

// The mask picks the bits that carry the flag; reading goes through readFirstWord here too.
KorRegisterCodecs::Reader<bool> KorRegisterCodecs::createBoolReader(const AddressRange& range, unsigned int mask) {
    return registeraccess::createBoolReader(readFirstWord, range, mask);
}

KorRegisterCodecs::Writer<bool> KorRegisterCodecs::createBoolWriter(const AddressRange& range, unsigned int mask) {
    return registeraccess::createBoolWriter(range, mask);
}

// Isolates the field, shifts it down and divides by the scale. With width 8, shift 8 and 4
// fraction bits, the word 0x1234 gives 0x12, which is 18, and 18 / 16 is 1.125.
KorRegisterCodecs::Reader<double> KorRegisterCodecs::createFixedPointReader(const AddressRange& range,
                                                                         const FixedPointField& field) {
    return [range, field](connection::IDeviceInterface* device) -> ValueResult<double> {
        const auto words = readWords<unsigned int>(device, range);
        if (!words.isOk()) {
            return ValueResult<double>::createFromError(words);
        }
        return static_cast<double>((words.getValue().at(0) & fieldMask(field)) >> field.shift) / fieldScale(field);
    };
}

// Reads, changes and writes back one word, so that fields sharing the register keep their bits.
KorRegisterCodecs::Writer<double> KorRegisterCodecs::createFixedPointWriter(const AddressRange& range,
                                                                         const FixedPointField& field) {
    return [range, field](connection::IDeviceInterface* device, const double& number) {
        // Without the current word the bits outside the field are unknown: nothing is written.
        const auto current = readWords<unsigned int>(device, range);
        if (!current.isOk()) {
            return VoidResult::createFromError(current);
        }
        const std::uint32_t mask = fieldMask(field);
        // Negative numbers and NaN become 0 here, because the field has no sign.
        const std::uint32_t raw = toUnsignedSaturated(number * fieldScale(field));
        // The mask keeps a raw value that is too wide from spilling into neighbouring bits.
        // Writing 1.125 with width 8, shift 8 and 4 fraction bits over 0x5634 gives 0x1200 |
        // 0x0034, which is 0x1234.
        const std::uint32_t word = ((raw << field.shift) & mask) | (current.getValue().at(0) & ~mask);
        return writeWord<unsigned int>(device, range, word);
    };
}

// Snaps a number to the nearest step the field can hold, so it equals what a later read returns:
// with 4 fraction bits, 1.13 becomes 18 steps and thus 1.125.
KorRegisterCodecs::Transform<double> KorRegisterCodecs::createFixedPointTransform(const FixedPointField& field) {
    return [field](const double& number, const Transaction&) {
        if (!std::isfinite(number)) {
            return number;
        }
        const double rounded = std::round(number * fieldScale(field));
        // Largest raw value of the field: a width of 8 gives 255, which is 15.9375 with 4 fraction
        // bits.
        const double largest = std::ldexp(1.0, static_cast<int>(field.widthBits)) - 1.0;
        // A number outside the field is returned unchanged, not clamped, so that a later range
        // check still sees what was entered.
        if (rounded < 0.0 || rounded > largest) {
            return number;
        }
        return rounded / fieldScale(field);
    };
}

// Decodes a 16-bit value in steps of 1/16: the low 12 bits are the magnitude part and bit 12 is
// the sign.
KorRegisterCodecs::Reader<double> KorRegisterCodecs::createMCP9804Reader(const AddressRange& range, bool isSigned) {
    return [range, isSigned](connection::IDeviceInterface* device) -> ValueResult<double> {
        const auto words = readWords<unsigned short>(device, range);
        if (!words.isOk()) {
            return ValueResult<double>::createFromError(words);
        }
        const unsigned int h = words.getValue().at(0);
        // The sign bit alone stands for negative zero, in both modes. It needs its own branch
        // because the integer n below cannot hold a negative zero.
        if ((h & 0x1FFFU) == 0x1000U) {
            return -0.0;
        }
        int n = static_cast<int>(h & 0x0FFFU);
        // The negative form is two's complement over 13 bits: 0x1FF0 has 0xFF0, or 4080, in its
        // low bits, and 4080 - 4096 is -16, which gives -1.0. Without isSigned the sign bit is
        // ignored.
        if (isSigned && (h & 0x1000U) != 0) {
            n -= 4096;
        }
        return n * 0.0625;
    };
}

KorRegisterCodecs::Writer<double> KorRegisterCodecs::createMCP9804Writer(const AddressRange& range) {
    return [range](connection::IDeviceInterface* device, const double& number) {
        // The cast needs a finite number of moderate size; createMCP9804Transform leaves others
        // unchanged, so limits have to stop them before this point.
        const auto n = static_cast<std::int32_t>(std::round(number * 16.0));
        unsigned short h = static_cast<unsigned short>(static_cast<std::uint32_t>(n) & 0x0FFFU);
        // Uses signbit and not a comparison with zero, so -0.0 also sets the bit and is stored as
        // 0x1000. For -1.0, n is -16, its low 12 bits are 0xFF0 and the result is 0x1FF0.
        if (std::signbit(number)) {
            h = static_cast<unsigned short>(h | 0x1000U);
        }
        // The second half is sent as zero, so the write covers a full 32-bit word.
        const unsigned short words[] = {h, 0};
        return device->writeTypedData<unsigned short>(std::span<const unsigned short>(words), range.first,
                                                      ProgressTask());
    };
}

// Rounds to the 1/16 step that the register can store: 25.03 times 16 is 400.48, which becomes 400
// and so 25.0.
KorRegisterCodecs::Transform<double> KorRegisterCodecs::createMCP9804Transform(bool isSigned) {
    // A value outside the 13-bit field is left for the limits to refuse.
    return [isSigned](const double& number, const Transaction&) {
        if (!std::isfinite(number)) {
            return number;
        }
        const double rounded = std::round(number * 16.0);
        if (rounded > 4095.0 || rounded < (isSigned ? -4096.0 : 0.0)) {
            return number;
        }
        // A number that rounds to zero keeps its sign: -0.01 gives -0.0, which the writer stores
        // with the sign bit set.
        if (rounded == 0.0) {
            return std::signbit(number) ? -0.0 : 0.0;
        }
        return rounded * 0.0625;
    };
}

KorRegisterCodecs::Reader<Version> KorRegisterCodecs::createVersionReader(const AddressRange& range) {
    return [range](connection::IDeviceInterface* device) -> ValueResult<Version> {
        const auto bytes = device->readAddressRange(range, ProgressTask());
        if (!bytes.isOk()) {
            return ValueResult<Version>::createFromError(bytes);
        }
        const auto& b = bytes.getValue();
        // The bytes run from the least significant part up: 05 01 02 03 gives Version(3, 2, 261),
        // as 5 + 256 * 1 is 261. A result of fewer than four bytes makes at() throw.
        return Version(b.at(3), b.at(2), b.at(0) + 256U * b.at(1));
    };
}

KorRegisterCodecs::Reader<ImageFlip> KorRegisterCodecs::createImageFlipReader(const AddressRange& range) {
    return [range](connection::IDeviceInterface* device) -> ValueResult<ImageFlip> {
        const auto word = readFirstWord(device, range);
        if (!word.isOk()) {
            return ValueResult<ImageFlip>::createFromError(word);
        }
        ImageFlip flip;
        // Bit 0 is the vertical flip and bit 1 the horizontal one; createImageFlipWriter must use
        // the same places. Other bits are ignored.
        flip.vertical = (word.getValue() & 0x1U) != 0;
        flip.horizontal = (word.getValue() & 0x2U) != 0;
        return flip;
    };
}

KorRegisterCodecs::Writer<ImageFlip> KorRegisterCodecs::createImageFlipWriter(const AddressRange& range) {
    return [range](connection::IDeviceInterface* device, const ImageFlip& flip) {
        // Each direction carries its own result and may hold an error, so both are checked before
        // getValue is used and before anything is written.
        for (const auto* member : {&flip.vertical, &flip.horizontal}) {
            if (!member->isOk()) {
                return VoidResult::createFromError(*member);
            }
        }
        // Horizontal flip alone gives 2, both give 3; the remaining bits of the word are written
        // as zero.
        return writeWord<unsigned int>(device, range,
                                       (flip.vertical.getValue() ? 1U : 0U) | (flip.horizontal.getValue() ? 2U : 0U));
    };
}

// The codec templates are defined in this source file, so other files can link only to the
// enumerations instantiated here.
#define ZAST_INSTANTIATE_ENUM_CODECS(E)                                                                               \
    template std::uint32_t KorRegisterCodecs::getEnumReadMask<E>();                                                  \
    template KorRegisterCodecs::Reader<E::Item> KorRegisterCodecs::createEnumReader<E>(const AddressRange&);        \
    template KorRegisterCodecs::Writer<E::Item> KorRegisterCodecs::createEnumWriter<E>(const AddressRange&)
// An enumeration added to this list also needs its READ_MASK above: with the primary template's 0,
// each word would be masked to 0 whatever the camera sent.
ZAST_KOR_FAMILY_ENUMERATIONS(ZAST_INSTANTIATE_ENUM_CODECS);
#undef ZAST_INSTANTIATE_ENUM_CODECS

} // namespace core
