// The adapter kinds through which the family's registers become properties.

#include "devices/propertieskor640.h"

#include "devices/propertieskor640instances.h"
#include "devices/registeraccess_impl.h"
#include "properties/propertyvaluearithmetic.h"
#include "properties/propertyvalueenum.h"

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
// An enumeration without its own mask falls back to the 0 above, and its reader would then see 0
// whatever the register holds. A new enumeration therefore needs a mask here, ahead of the code
// that uses it and wide enough for its items' device values: 0x7 lets 0 to 7 through, and a word
// of 0x1D comes out as 5.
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

// T sets how the bytes are grouped and whether they carry a sign: the readers below use unsigned
// int for masked words, int for signed ones and unsigned short for the 16-bit fixed-point format.
template <typename T>
ValueResult<std::vector<T>> readWords(connection::IDeviceInterface* device, const AddressRange& range) {
    return device->readTypedDataFromRange<T>(range, ProgressTask());
}

// The first word of the range, as every register of the family is read.
ValueResult<std::uint32_t> readFirstWord(connection::IDeviceInterface* device, const AddressRange& range) {
    const auto words = readWords<unsigned int>(device, range);
    if (!words.isOk()) {
        return ValueResult<std::uint32_t>::createFromError(words);
    }
    // at throws std::out_of_range on an empty vector, so a successful read has to deliver at least
    // one word.
    return words.getValue().at(0);
}

// Writes one word at range.first; range.last has no part in it, so the range must begin at the
// register itself. The span points to a local array and is valid just until this call returns.
template <typename T>
VoidResult writeWord(connection::IDeviceInterface* device, const AddressRange& range, T word) {
    const T words[] = {word};
    return device->writeTypedData<T>(std::span<const T>(words), range.first, ProgressTask());
}

// Round half away from zero into 32 bits, saturating; NaN gives 0.
std::uint32_t toUnsignedSaturated(double value) {
    // This test comes first because converting NaN, or a number of -1 or less, to an unsigned type
    // is undefined in C++.
    if (std::isnan(value) || value <= 0.0) {
        return 0;
    }
    const double rounded = std::round(value);
    // 4294967295 is exact in a double, so the comparison is sharp; above it the cast would be
    // undefined. 2.5 passes both tests and becomes 3.
    if (rounded >= 4294967295.0) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(rounded);
}

// The bits that the field covers within the word: 12 bits at shift 8 give 0xFFF and then 0xFFF00.
// A width of 32 is handled apart because shifting a 32-bit number by its full width is undefined;
// for the same reason field.shift must stay below 32.
std::uint32_t fieldMask(const PropertiesKor640::FixedPointField& field) {
    const std::uint32_t ones = field.widthBits >= 32 ? 0xFFFFFFFFU : ((1U << field.widthBits) - 1U);
    return ones << field.shift;
}

// Raw steps per unit: 4 fraction bits give 16, so 2.5 is stored as 40. The reader divides by this
// and the writer multiplies.
double fieldScale(const PropertiesKor640::FixedPointField& field) {
    return std::ldexp(1.0, static_cast<int>(field.fractionBits));
}

} // namespace

// Common end of the adapter kinds below. They prepare a value, a status function, a reader and, if
// writing is wanted, a writer; this passes them with the range and this object to the shared
// register code.
template <typename T>
void PropertiesKor640::addValueAdapterImpl(
    const std::shared_ptr<PropertyValue<T>>& value, PropertyId propertyId,
    const PropertyAdapterBase::StatusFunction& statusFunction, const AdapterTaskCreator& taskCreator,
    const AddressRange& range, const Reader<T>& reader, const Writer<T>& writer,
    const std::function<T(const T&, const PropertyValues::Transaction&)>& transform) {
    registeraccess::addSimpleDeviceAdapter<T>(*this, value, propertyId, statusFunction, taskCreator, range, reader,
                                              writer, transform);
}

// Video formats get their own adapter class in place of the simple one, from the same arguments.
// The specialisation has to stand before the enumeration kind is instantiated for VideoFormat
// further down, since C++ does not allow a template to be specialised after a use that would have
// instantiated it.
template <>
void PropertiesKor640::addValueAdapterImpl<VideoFormat::Item>(
    const std::shared_ptr<PropertyValue<VideoFormat::Item>>& value, PropertyId propertyId,
    const PropertyAdapterBase::StatusFunction& statusFunction, const AdapterTaskCreator& taskCreator,
    const AddressRange& range, const Reader<VideoFormat::Item>& reader, const Writer<VideoFormat::Item>& writer,
    const std::function<VideoFormat::Item(const VideoFormat::Item&, const Transaction&)>& transform) {
    auto adapter = std::make_shared<VideoFormatAdapterKor<PropertiesKor640>>(
        this, propertyId, statusFunction, taskCreator, AddressRanges(range), reader, writer, transform);
    addValueAdapter(value, adapter);
}

// READ_MASK lives in the unnamed namespace, so this member is how code outside this unit gets at a
// mask.
template <typename E>
std::uint32_t PropertiesKor640::getEnumReadMask() {
    return READ_MASK<E>;
}

// The decode table is built once, here, and the returned function holds its own copies of table
// and range. It stays valid after the arguments are gone, and a read costs one device access and
// one lookup.
template <typename E>
PropertiesKor640::Reader<typename E::Item> PropertiesKor640::createEnumReader(const AddressRange& range) {
    using Item = typename E::Item;
    // Keyed by the unsigned camera value; of two items with one value the lower one stays.
    std::map<std::uint32_t, Item> decode;
    for (const auto& [item, description] : E::ALL_ITEMS) {
        decode.emplace(static_cast<std::uint32_t>(description.deviceValue), item);
    }
    return [range, decode](connection::IDeviceInterface* device) -> ValueResult<Item> {
        const auto words = readWords<unsigned int>(device, range);
        if (!words.isOk()) {
            return ValueResult<Item>::createFromError(words);
        }
        // Bits outside the mask are dropped before the lookup, so other contents of the register
        // do not disturb it: with the mask 0x3 a word of 0x16 is looked up as 2.
        const std::uint32_t masked = words.getValue().at(0) & READ_MASK<E>;
        const auto found = decode.find(masked);
        // A mask can let through numbers that belong to no item, so a miss becomes an error and
        // not some default item. The message shows the masked number, not the full word.
        if (found == decode.end()) {
            return ValueResult<Item>::createError("Value out of range!", utils::format("value: {}", masked), nullptr);
        }
        return found->second;
    };
}

// Reverse of the enumeration reader, except that the item is looked up at write time in
// E::ALL_ITEMS itself. The device value is sent as the whole word, without a mask and without
// reading the register first, so bits outside the read mask are replaced too.
template <typename E>
PropertiesKor640::Writer<typename E::Item> PropertiesKor640::createEnumWriter(const AddressRange& range) {
    using Item = typename E::Item;
    return [range](connection::IDeviceInterface* device, const Item& item) {
        const auto found = E::ALL_ITEMS.find(item);
        // An item missing from the table is refused here, before the device is touched.
        if (found == E::ALL_ITEMS.end()) {
            return VoidResult::createError("Value out of range!",
                                           utils::format("value: {}", static_cast<std::int64_t>(item)), nullptr);
        }
        return writeWord<unsigned int>(device, range, static_cast<std::uint32_t>(found->second.deviceValue));
    };
}

// Joins the parts of an enumeration property. Display texts, reader and writer all draw on
// E::ALL_ITEMS, so one table decides what an item is called, which number it is decoded from and
// which number is sent for it.
template <typename E>
void PropertiesKor640::addEnumDeviceValueSimpleAdapter(
    PropertyId propertyId, const AddressRange& range, DeviceFlags readDevice, ModeFlags readMode,
    DeviceFlags writeDevice, ModeFlags writeMode, const std::function<VoidResult(typename E::Item)>& validator,
    const std::function<typename E::Item(typename E::Item, const Transaction&)>& transform) {
    using Item = typename E::Item;
    typename PropertyValueEnum<Item>::ItemMap names;
    for (const auto& [item, description] : E::ALL_ITEMS) {
        names.emplace(item, description.displayText);
    }
    typename PropertyValue<Item>::Validator valueValidator;
    // An empty std::function must stay recognisable as empty: inside the lambda it would look set,
    // and calling it would throw std::bad_function_call. The wrapper is therefore made just when
    // there is something to call.
    if (validator) {
        valueValidator = [validator](const Item& item) { return validator(item); };
    }
    auto value = std::make_shared<PropertyValueEnum<Item>>(propertyId, names, valueValidator);
    const auto status = createStatusFunction(readDevice, readMode, writeDevice, writeMode);
    typename PropertyAdapterValueDeviceSimple<Item>::Transform adapterTransform;
    // Same guard as for the validator: without a transform, adapterTransform stays empty.
    if (transform) {
        adapterTransform = [transform](const Item& item, const Transaction& t) { return transform(item, t); };
    }
    // writeMode alone decides whether there is a writer: 0 gives an empty one, whatever
    // writeDevice says. The other kinds that take write flags follow the same rule.
    addValueAdapterImpl<Item>(value, propertyId, status, AdapterTaskCreator(getSelfReference()), range,
                              createEnumReader<E>(range), writeMode != 0 ? createEnumWriter<E>(range) : nullptr,
                              adapterTransform);
}

// The template bodies are in this unit, so other units can link just to the enumerations
// instantiated here. To add one, give it a READ_MASK specialisation above and then a line in the
// list below.
#define ZAST_INSTANTIATE_ENUM_KIND(E)                                                                                 \
    template std::uint32_t PropertiesKor640::getEnumReadMask<E>();                                                  \
    template PropertiesKor640::Reader<E::Item> PropertiesKor640::createEnumReader<E>(const AddressRange&);          \
    template PropertiesKor640::Writer<E::Item> PropertiesKor640::createEnumWriter<E>(const AddressRange&);          \
    template void PropertiesKor640::addEnumDeviceValueSimpleAdapter<E>(                                               \
        PropertyId, const AddressRange&, DeviceFlags, ModeFlags, DeviceFlags, ModeFlags,                              \
        const std::function<VoidResult(E::Item)>&, const std::function<E::Item(E::Item, const Transaction&)>&)
ZAST_INSTANTIATE_ENUM_KIND(AuxilaryPinTriggerMode);
ZAST_INSTANTIATE_ENUM_KIND(AuxilaryPinTriggerState);
ZAST_INSTANTIATE_ENUM_KIND(BaudrateKor640);
ZAST_INSTANTIATE_ENUM_KIND(FirmwareType);
ZAST_INSTANTIATE_ENUM_KIND(Framerate);
ZAST_INSTANTIATE_ENUM_KIND(ImageEqualizationTypeKor640);
ZAST_INSTANTIATE_ENUM_KIND(ImageGenerator);
ZAST_INSTANTIATE_ENUM_KIND(InternalShutterState);
ZAST_INSTANTIATE_ENUM_KIND(MotorFocusMode);
ZAST_INSTANTIATE_ENUM_KIND(OnucState);
ZAST_INSTANTIATE_ENUM_KIND(Plugin);
ZAST_INSTANTIATE_ENUM_KIND(ReticleMode);
ZAST_INSTANTIATE_ENUM_KIND(SensorCintKor640);
ZAST_INSTANTIATE_ENUM_KIND(ShutterUpdateMode);
ZAST_INSTANTIATE_ENUM_KIND(TimeDomainAveraging);
ZAST_INSTANTIATE_ENUM_KIND(VideoFormat);
ZAST_INSTANTIATE_ENUM_KIND(VideoStandartCvbs);
ZAST_INSTANTIATE_ENUM_KIND(VideoStandartHdmi);
#undef ZAST_INSTANTIATE_ENUM_KIND

void PropertiesKor640::addCintAdapter(PropertyId propertyId, const AddressRange& range, bool writable) {
    // No transform: an item outside the family's table stays as it is, so the value refuses it.
    const std::uint32_t write = writable ? 1 : 0;
    // A writable register passes 1 for both write flags. Otherwise both are 0, and the enumeration
    // kind then leaves the writer empty.
    addEnumDeviceValueSimpleAdapter<SensorCintKor640>(propertyId, range, 1, 3, write, write, nullptr, nullptr);
}

// The shared register code gets readFirstWord as its way to fetch a word, so the unsigned and the
// bool registers are read through the same function and report a failed read alike.
PropertiesKor640::Reader<unsigned int> PropertiesKor640::createUnsignedReader(const AddressRange& range,
                                                                             unsigned int mask) {
    return registeraccess::createMaskedUnsignedReader(readFirstWord, range, mask);
}

// The number is sent as the whole word. Unlike the fixed-point writer, this one does not read the
// register first, so nothing of the old contents is kept.
PropertiesKor640::Writer<unsigned int> PropertiesKor640::createUnsignedWriter(const AddressRange& range) {
    return [range](connection::IDeviceInterface* device, const unsigned int& value) {
        return writeWord<unsigned int>(device, range, value);
    };
}

// Reading the word as int keeps its sign without further work: 0xFFFFFFFF arrives as -1.
PropertiesKor640::Reader<int> PropertiesKor640::createSignedReader(const AddressRange& range) {
    return [range](connection::IDeviceInterface* device) -> ValueResult<int> {
        const auto words = readWords<int>(device, range);
        if (!words.isOk()) {
            return ValueResult<int>::createFromError(words);
        }
        return words.getValue().at(0);
    };
}

PropertiesKor640::Writer<int> PropertiesKor640::createSignedWriter(const AddressRange& range) {
    return [range](connection::IDeviceInterface* device, const int& value) {
        return writeWord<int>(device, range, value);
    };
}

// Passes the bytes of the whole range to dataToString, so the zeros with which the writer fills up
// a short text come along.
PropertiesKor640::Reader<std::string> PropertiesKor640::createStringReader(const AddressRange& range) {
    return [range](connection::IDeviceInterface* device) -> ValueResult<std::string> {
        const auto bytes = device->readAddressRange(range, ProgressTask());
        if (!bytes.isOk()) {
            return ValueResult<std::string>::createFromError(bytes);
        }
        return dataToString(bytes.getValue());
    };
}

PropertiesKor640::Writer<std::string> PropertiesKor640::createStringWriter(const AddressRange& range) {
    return [range](connection::IDeviceInterface* device, const std::string& text) {
        auto bytes = stringToData(text);
        // The range includes its last address, hence the + 1: 0x100 to 0x10F is 16 bytes. A
        // shorter text is filled up with zeros, which wipes the rest of a longer text stored
        // before; a longer one is cut to the range without an error, so its length has to be
        // checked by the validator.
        bytes.resize(static_cast<std::size_t>(range.last - range.first) + 1, 0);
        return device->writeData(bytes, range.first, ProgressTask());
    };
}

// The mask has to match the writer's, or a written value would be read back from other bits; the
// bool adapter below passes one mask to both.
PropertiesKor640::Reader<bool> PropertiesKor640::createBoolReader(const AddressRange& range, unsigned int mask) {
    return registeraccess::createBoolReader(readFirstWord, range, mask);
}

PropertiesKor640::Writer<bool> PropertiesKor640::createBoolWriter(const AddressRange& range, unsigned int mask) {
    return registeraccess::createBoolWriter(range, mask);
}

// Both states of a bool are acceptable, so the value gets no validator and the adapter no
// transform.
void PropertiesKor640::addBoolDeviceValueSimpleAdapter(PropertyId propertyId, const AddressRange& range,
                                                       unsigned int mask, DeviceFlags readDevice, ModeFlags readMode,
                                                       DeviceFlags writeDevice, ModeFlags writeMode) {
    auto value = std::make_shared<PropertyValue<bool>>(propertyId, nullptr);
    const auto status = createStatusFunction(readDevice, readMode, writeDevice, writeMode);
    addValueAdapterImpl<bool>(value, propertyId, status, AdapterTaskCreator(getSelfReference()), range,
                              createBoolReader(range, mask), writeMode != 0 ? createBoolWriter(range, mask) : nullptr,
                              nullptr);
}

// The mask limits what is read, while min and max limit what the value accepts. They are set
// independently and must fit together: with a mask of 0xFF and a max above 255, a written 300
// would read back as 44.
void PropertiesKor640::addUnsignedDeviceValueSimpleAdapterArithmetic(PropertyId propertyId, const AddressRange& range,
                                                                     unsigned int mask, DeviceFlags readDevice,
                                                                     ModeFlags readMode, DeviceFlags writeDevice,
                                                                     ModeFlags writeMode, unsigned int min,
                                                                     unsigned int max) {
    auto value = std::make_shared<PropertyValueArithmetic<unsigned int>>(propertyId, min, max, nullptr);
    const auto status = createStatusFunction(readDevice, readMode, writeDevice, writeMode);
    addValueAdapterImpl<unsigned int>(value, propertyId, status, AdapterTaskCreator(getSelfReference()), range,
                                      createUnsignedReader(range, mask),
                                      writeMode != 0 ? createUnsignedWriter(range) : nullptr, nullptr);
}

// There is no mask parameter as in the unsigned kind: the full word is the number, and clearing
// high bits would turn negative numbers into positive ones.
void PropertiesKor640::addSignedDeviceValueSimpleAdapterArithmetic(PropertyId propertyId, const AddressRange& range,
                                                                   DeviceFlags readDevice, ModeFlags readMode,
                                                                   DeviceFlags writeDevice, ModeFlags writeMode,
                                                                   int min, int max) {
    auto value = std::make_shared<PropertyValueArithmetic<int>>(propertyId, min, max, nullptr);
    const auto status = createStatusFunction(readDevice, readMode, writeDevice, writeMode);
    addValueAdapterImpl<int>(value, propertyId, status, AdapterTaskCreator(getSelfReference()), range,
                             createSignedReader(range), writeMode != 0 ? createSignedWriter(range) : nullptr, nullptr);
}

PropertiesKor640::Reader<double> PropertiesKor640::createFixedPointReader(const AddressRange& range,
                                                                         const FixedPointField& field) {
    return [range, field](connection::IDeviceInterface* device) -> ValueResult<double> {
        const auto words = readWords<unsigned int>(device, range);
        if (!words.isOk()) {
            return ValueResult<double>::createFromError(words);
        }
        // With 4 fraction bits, 12 bits width and shift 8, the word 0x2805 is masked to 0x2800,
        // shifted down to 0x28 = 40 and divided by 16, giving 2.5. The cast to double comes before
        // the division, or the fraction would be lost.
        return static_cast<double>((words.getValue().at(0) & fieldMask(field)) >> field.shift) / fieldScale(field);
    };
}

// Reads, changes and writes back, because the field may share its word with other bits that have
// to survive. A write therefore takes two device accesses, and either can fail.
PropertiesKor640::Writer<double> PropertiesKor640::createFixedPointWriter(const AddressRange& range,
                                                                         const FixedPointField& field) {
    return [range, field](connection::IDeviceInterface* device, const double& number) {
        // Without the current word the bits outside the field are unknown: nothing is written.
        const auto current = readWords<unsigned int>(device, range);
        if (!current.isOk()) {
            return VoidResult::createFromError(current);
        }
        const std::uint32_t mask = fieldMask(field);
        // Rounds like the transform, so a number that has been through it lands on the same raw
        // step.
        const std::uint32_t raw = toUnsignedSaturated(number * fieldScale(field));
        // Writing 2.5 to the 12-bit field at shift 8 over the word 0x12345678 keeps 0x12300078 and
        // adds 0x2800, giving 0x12302878. The mask protects the neighbouring bits but cuts a raw
        // number that is too wide, so 256.0, raw 4096, would be stored as 0; the limits of the
        // value have to rule that out.
        const std::uint32_t word = ((raw << field.shift) & mask) | (current.getValue().at(0) & ~mask);
        return writeWord<unsigned int>(device, range, word);
    };
}

// Moves a requested number onto the grid of the register, so that the value held equals the one
// read back later: at 4 fraction bits 2.53 becomes 40.48, rounds to 40 and returns as 2.5.
PropertiesKor640::Transform<double> PropertiesKor640::createFixedPointTransform(const FixedPointField& field) {
    return [field](const double& number, const Transaction&) {
        if (!std::isfinite(number)) {
            return number;
        }
        const double rounded = std::round(number * fieldScale(field));
        const double largest = std::ldexp(1.0, static_cast<int>(field.widthBits)) - 1.0;
        // The test uses the rounded number. For 12 bits with 4 fraction bits the largest raw
        // number is 4095, so 255.96 still rounds to 255.9375, while 255.97 would need 4096 and is
        // returned as it came, for the limits to judge, not pulled back silently to the maximum.
        if (rounded < 0.0 || rounded > largest) {
            return number;
        }
        return rounded / fieldScale(field);
    };
}

void PropertiesKor640::addUnsignedFixedPointDeviceValueSimpleAdapter(
    PropertyId propertyId, const AddressRange& range, DeviceFlags readDevice, ModeFlags readMode,
    DeviceFlags writeDevice, ModeFlags writeMode, unsigned int fractionBits, unsigned int widthBits, unsigned int shift,
    double min, double max) {
    // Reader, writer and transform share this one field description. If they differed, a number
    // would be rounded to one grid and stored on another.
    const FixedPointField field{fractionBits, widthBits, shift};
    auto value = std::make_shared<PropertyValueArithmetic<double>>(propertyId, min, max, nullptr);
    const auto status = createStatusFunction(readDevice, readMode, writeDevice, writeMode);
    addValueAdapterImpl<double>(value, propertyId, status, AdapterTaskCreator(getSelfReference()), range,
                                createFixedPointReader(range, field),
                                writeMode != 0 ? createFixedPointWriter(range, field) : nullptr,
                                createFixedPointTransform(field));
}

// Decodes a 16-bit word whose low 12 bits count sixteenths and whose bit 0x1000 is the sign.
// Without isSigned that bit is ignored, apart from the pattern for negative zero.
PropertiesKor640::Reader<double> PropertiesKor640::createMCP9804Reader(const AddressRange& range, bool isSigned) {
    return [range, isSigned](connection::IDeviceInterface* device) -> ValueResult<double> {
        const auto words = readWords<unsigned short>(device, range);
        if (!words.isOk()) {
            return ValueResult<double>::createFromError(words);
        }
        const unsigned int h = words.getValue().at(0);
        // Sign bit set and count zero stands for -0.0, which is what the writer sends for it. It
        // has to be caught before the general path, where the signed case would give -4096 steps,
        // or -256.0.
        if ((h & 0x1FFFU) == 0x1000U) {
            return -0.0;
        }
        int n = static_cast<int>(h & 0x0FFFU);
        // The count is in two's complement together with the sign bit: 0x1FF8 has the low bits
        // 0xFF8 = 4088, less 4096 is -8, and times 0.0625 gives -0.5. Unsigned, the same word
        // gives 255.5.
        if (isSigned && (h & 0x1000U) != 0) {
            n -= 4096;
        }
        return n * 0.0625;
    };
}

PropertiesKor640::Writer<double> PropertiesKor640::createMCP9804Writer(const AddressRange& range) {
    return [range](connection::IDeviceInterface* device, const double& number) {
        // -0.5 becomes -8, whose low 12 bits are 0xFF8; with the sign bit added below the word is
        // 0x1FF8. The cast to a 32-bit integer is undefined for NaN and for numbers beyond its
        // range, so those must have been refused before a write.
        const auto n = static_cast<std::int32_t>(std::round(number * 16.0));
        unsigned short h = static_cast<unsigned short>(static_cast<std::uint32_t>(n) & 0x0FFFU);
        // signbit and not a comparison with 0, because -0.0 < 0 is false and the sign of negative
        // zero would be lost.
        if (std::signbit(number)) {
            h = static_cast<unsigned short>(h | 0x1000U);
        }
        // Two halfwords go out, four bytes in all: the encoded number at range.first and a zero
        // after it. The reader uses just the first.
        const unsigned short words[] = {h, 0};
        return device->writeTypedData<unsigned short>(std::span<const unsigned short>(words), range.first,
                                                      ProgressTask());
    };
}

// Rounds to sixteenths as the register stores them: 21.53 becomes 344.48, then 344, and returns as
// 21.5.
PropertiesKor640::Transform<double> PropertiesKor640::createMCP9804Transform(bool isSigned) {
    // A value outside the 13-bit field is left for the limits to refuse.
    return [isSigned](const double& number, const Transaction&) {
        if (!std::isfinite(number)) {
            return number;
        }
        const double rounded = std::round(number * 16.0);
        // 4095 is the largest count that 12 bits hold, and -4096 the lowest number that the sign
        // bit adds. Without a sign the lower bound is 0.
        if (rounded > 4095.0 || rounded < (isSigned ? -4096.0 : 0.0)) {
            return number;
        }
        // The comparison holds for both zeros, so the sign is taken from the number: -0.02 becomes
        // -0.0, the same value that the reader returns for 0x1000.
        if (rounded == 0.0) {
            return std::signbit(number) ? -0.0 : 0.0;
        }
        return rounded * 0.0625;
    };
}

void PropertiesKor640::addFixedPointMCP9804DeviceValueSimpleAdapter(PropertyId propertyId, const AddressRange& range,
                                                                    DeviceFlags readDevice, ModeFlags readMode,
                                                                    DeviceFlags writeDevice, ModeFlags writeMode,
                                                                    bool isSigned, std::optional<double> min,
                                                                    std::optional<double> max) {
    // A missing limit is replaced by one the format can hold: 255.9375 is 4095 sixteenths, and
    // -128.0 is sent as 0x1800. Limits given by the caller are used as they are, so they have to
    // fit the format.
    auto value = std::make_shared<PropertyValueArithmetic<double>>(
        propertyId, min.value_or(isSigned ? -128.0 : 0.0), max.value_or(255.9375), nullptr);
    const auto status = createStatusFunction(readDevice, readMode, writeDevice, writeMode);
    // The writer is not told about isSigned; it takes the sign from the number, so for an unsigned
    // register the lower limit has to keep negative numbers out.
    addValueAdapterImpl<double>(value, propertyId, status, AdapterTaskCreator(getSelfReference()), range,
                                createMCP9804Reader(range, isSigned),
                                writeMode != 0 ? createMCP9804Writer(range) : nullptr, createMCP9804Transform(isSigned));
}

void PropertiesKor640::addStringDeviceValueSimpleAdapter(
    PropertyId propertyId, const AddressRange& range, DeviceFlags readDevice, ModeFlags readMode,
    DeviceFlags writeDevice, ModeFlags writeMode, const std::function<VoidResult(const std::string&)>& validator,
    const std::function<std::string(const std::string&, const Transaction&)>& transform) {
    // The validator is passed on without a lambda around it, as the transform is below, so an
    // empty one stays empty and needs no guard as in the enumeration kind.
    auto value = std::make_shared<PropertyValue<std::string>>(propertyId, validator);
    const auto status = createStatusFunction(readDevice, readMode, writeDevice, writeMode);
    addValueAdapterImpl<std::string>(value, propertyId, status, AdapterTaskCreator(getSelfReference()), range,
                                     createStringReader(range), writeMode != 0 ? createStringWriter(range) : nullptr,
                                     transform);
}

PropertiesKor640::Reader<Version> PropertiesKor640::createVersionReader(const AddressRange& range) {
    return [range](connection::IDeviceInterface* device) -> ValueResult<Version> {
        const auto bytes = device->readAddressRange(range, ProgressTask());
        if (!bytes.isOk()) {
            return ValueResult<Version>::createFromError(bytes);
        }
        const auto& b = bytes.getValue();
        // The bytes come lowest first: 0x2C 0x01 0x05 0x02 gives Version(2, 5, 300), the last
        // number being 44 + 256 * 1. at throws if there are fewer than four bytes, so the range
        // has to cover four.
        return Version(b.at(3), b.at(2), b.at(0) + 256U * b.at(1));
    };
}

// A version is read-only: both write flags are 0 and the writer is empty. With nothing to be set,
// it needs neither validator nor transform.
void PropertiesKor640::addVersionAdapter(PropertyId propertyId, const AddressRange& range) {
    auto value = std::make_shared<PropertyValue<Version>>(propertyId, nullptr);
    addValueAdapterImpl<Version>(value, propertyId, createStatusFunction(3, 3, 0, 0),
                                 AdapterTaskCreator(getSelfReference()), range, createVersionReader(range), nullptr,
                                 nullptr);
}

} // namespace core

// Registrations of other units of the model.
namespace core {
// No adapter kind above uses arrays of three words, so this line is what gives other units a
// definition to link to.
template void PropertiesKor640::addValueAdapterImpl<std::array<unsigned int, 3>>(
    const std::shared_ptr<PropertyValue<std::array<unsigned int, 3>>>&, PropertyId,
    const PropertyAdapterBase::StatusFunction&, const AdapterTaskCreator&, const connection::AddressRange&,
    const Reader<std::array<unsigned int, 3>>&, const Writer<std::array<unsigned int, 3>>&,
    const std::function<std::array<unsigned int, 3>(const std::array<unsigned int, 3>&,
                                                    const PropertyValues::Transaction&)>&);
} // namespace core
