// The register codecs of the family and the factories that make properties of them.

#include "devices/propertiespex1280.h"

#include "devices/propertiespex1280instances.h"
#include "devices/registeraccess_impl.h"
#include "properties/propertyvaluearithmetic.h"
#include "properties/utils.h"

#include <algorithm>
#include <vector>

namespace core {

namespace {

using connection::AddressRange;

// Both ends of a range are inclusive, hence the + 1: first 0x130 and last 0x14F give 32 bytes.
std::size_t fieldSize(const AddressRange& range) {
    return static_cast<std::size_t>(range.last - range.first) + 1;
}

} // namespace

PropertiesPex1280::Reader<unsigned int> PropertiesPex1280::createUnsignedReader(const AddressRange& range,
                                                                               unsigned int mask) {
    return registeraccess::createMaskedUnsignedReader(readRegister, range, mask);
}

// Read-modify-write, so fields sharing the register keep their bits. The value is not shifted: the
// caller passes it already aligned with the mask, and bits outside the mask are dropped without an
// error. With a register of 0xF5, mask 0x0F and value 0x03, the word written is 0xF3.
PropertiesPex1280::Writer<unsigned int> PropertiesPex1280::createUnsignedWriter(const AddressRange& range,
                                                                               unsigned int mask) {
    return [range, mask](connection::IDeviceInterface* device, const unsigned int& value) {
        const auto current = readRegister(device, range);
        // Without the current word the neighbouring bits are unknown, so a failed read ends the
        // call before anything is written.
        if (!current.isOk()) {
            return VoidResult::createFromError(current);
        }
        return writeRegister(device, range, (current.getValue() & ~mask) | (value & mask));
    };
}

// Reads the whole field in one transfer and cuts the text at the first zero byte. The range is
// captured by value because the reader is called after this function has returned.
PropertiesPex1280::Reader<std::string> PropertiesPex1280::createStringReader(const AddressRange& range) {
    return [range](connection::IDeviceInterface* device) -> ValueResult<std::string> {
        std::vector<unsigned char> bytes(fieldSize(range));
        const auto read = device->readData(bytes, range.first, ProgressTask());
        if (!read.isOk()) {
            return ValueResult<std::string>::createFromError(read);
        }
        // With no zero byte, find returns the end and the text fills the field; a field starting
        // with zero gives an empty string.
        const auto end = std::find(bytes.begin(), bytes.end(), 0);
        return std::string(bytes.begin(), end);
    };
}

// Counterpart of the string reader. A text as long as the field is accepted and stored without a
// terminator, which the reader handles; a longer one is refused before the device is touched, not
// truncated.
PropertiesPex1280::Writer<std::string> PropertiesPex1280::createStringWriter(const AddressRange& range) {
    return [range](connection::IDeviceInterface* device, const std::string& text) {
        const auto size = fieldSize(range);
        if (text.size() > size) {
            return VoidResult::createError("String too long!", utils::format("size: {} max: {}", text.size(), size),
                                           nullptr);
        }
        std::vector<unsigned char> bytes(text.begin(), text.end());
        // Zero padding overwrites the rest of an earlier, longer text. In a 4-byte field, "AB" is
        // written as 0x41 0x42 0x00 0x00.
        bytes.resize(size, 0);
        return device->writeData(bytes, range.first, ProgressTask());
    };
}

// Ties a value limited to min and max to a masked register. The reader is created whatever the
// read flags are, while access by device and mode goes through the status function.
void PropertiesPex1280::addUnsignedDeviceValueSimpleAdapterArithmetic(PropertyId propertyId, const AddressRange& range,
                                                                      unsigned int mask, DeviceFlags readDevice,
                                                                      ModeFlags readMode, DeviceFlags writeDevice,
                                                                      ModeFlags writeMode, unsigned int min,
                                                                      unsigned int max) {
    auto value = std::make_shared<PropertyValueArithmetic<unsigned int>>(propertyId, min, max, nullptr);
    // Both flag sets must be non-zero; if either is empty, the adapter gets no writer.
    const bool writable = writeDevice != 0 && writeMode != 0;
    registeraccess::addSimpleDeviceAdapter<unsigned int>(
        *this, value, propertyId, createStatusFunction(readDevice, readMode, writeDevice, writeMode),
        AdapterTaskCreator(getSelfReference()), range, createUnsignedReader(range, mask),
        writable ? createUnsignedWriter(range, mask) : nullptr, nullptr);
}

void PropertiesPex1280::addBoolDeviceValueSimpleAdapter(PropertyId propertyId, const AddressRange& range,
                                                        unsigned int mask, DeviceFlags readDevice, ModeFlags readMode,
                                                        DeviceFlags writeDevice, ModeFlags writeMode) {
    auto value = std::make_shared<PropertyValue<bool>>(propertyId, nullptr);
    const bool writable = writeDevice != 0 && writeMode != 0;
    registeraccess::addSimpleDeviceAdapter<bool>(
        *this, value, propertyId, createStatusFunction(readDevice, readMode, writeDevice, writeMode),
        AdapterTaskCreator(getSelfReference()), range, registeraccess::createBoolReader(readRegister, range, mask),
        writable ? registeraccess::createBoolWriter(range, mask) : nullptr, nullptr);
}

// The conversions between register word and number come from the caller, and either may fail; its
// error then becomes the result. There is no mask here: a write replaces the whole register, so
// the range must not share its word with another field.
void PropertiesPex1280::addDoubleDeviceValueSimpleAdapter(
    PropertyId propertyId, const AddressRange& range, DeviceFlags readDevice, ModeFlags readMode,
    DeviceFlags writeDevice, ModeFlags writeMode, double min, double max,
    const std::function<ValueResult<double>(unsigned int)>& fromDevice,
    const std::function<ValueResult<unsigned int>(double)>& toDevice) {
    auto value = std::make_shared<PropertyValueArithmetic<double>>(propertyId, min, max, nullptr);
    // The conversion is copied into the lambda, since the caller's function object may be gone by
    // the time a read runs.
    const Reader<double> reader = [range, fromDevice](connection::IDeviceInterface* device) -> ValueResult<double> {
        const auto word = readRegister(device, range);
        if (!word.isOk()) {
            return ValueResult<double>::createFromError(word);
        }
        return fromDevice(word.getValue());
    };
    Writer<double> writer;
    // An empty toDevice also leaves the writer empty, whatever the flags say; calling an empty
    // std::function would throw.
    if (writeDevice != 0 && writeMode != 0 && toDevice) {
        writer = [range, toDevice](connection::IDeviceInterface* device, const double& number) {
            const auto word = toDevice(number);
            // The conversion runs before any device access, so a number it refuses leaves the
            // register unchanged.
            if (!word.isOk()) {
                return VoidResult::createFromError(word);
            }
            return writeRegister(device, range, word.getValue());
        };
    }
    registeraccess::addSimpleDeviceAdapter<double>(*this, value, propertyId,
                                                   createStatusFunction(readDevice, readMode, writeDevice, writeMode),
                                                   AdapterTaskCreator(getSelfReference()), range, reader, writer,
                                                   nullptr);
}

// Unlike the numeric and bool factories, this one also leaves out the reader when the read flags
// are empty, so a field can be write-only. The value carries no length limit of its own; the
// writer checks the length against the range.
void PropertiesPex1280::addStringDeviceValueSimpleAdapter(PropertyId propertyId, const AddressRange& range,
                                                          DeviceFlags readDevice, ModeFlags readMode,
                                                          DeviceFlags writeDevice, ModeFlags writeMode) {
    auto value = std::make_shared<PropertyValue<std::string>>(propertyId, nullptr);
    const bool readable = readDevice != 0 && readMode != 0;
    const bool writable = writeDevice != 0 && writeMode != 0;
    registeraccess::addSimpleDeviceAdapter<std::string>(
        *this, value, propertyId, createStatusFunction(readDevice, readMode, writeDevice, writeMode),
        AdapterTaskCreator(getSelfReference()), range, readable ? createStringReader(range) : nullptr,
        writable ? createStringWriter(range) : nullptr, nullptr);
}

} // namespace core
