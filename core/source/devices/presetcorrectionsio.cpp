// Readers and writers of the correction blocks in flash.

#include "devices/presetcorrectionsproperties.h"

#include "connection/deviceinterface.h"
#include "properties/utils.h"

namespace core::presetcorrections {

namespace {

// Both ends of the range are inclusive, hence the + 1: 0x000 to 0x3FF gives 1024 bytes. The
// subtraction is done in 64 bits so that the + 1 cannot wrap to 0 for a range covering the whole
// 32-bit space. The result is an int because the progress total is one, so the range must be
// shorter than 2 GiB.
int byteCount(const connection::AddressRange& range) {
    return static_cast<int>(static_cast<std::uint64_t>(range.last) - range.first + 1);
}

} // namespace

// The end is computed in 64 bits so that passing the 32-bit limit is seen instead of wrapping to a
// low address. With address 0xFFFFFF00 and size 0x200 the end would be 0x1000000FF, so the range
// shrinks to the single address 0xFFFFFF00. The size must be at least 1.
connection::AddressRange blockRange(std::uint32_t address, std::uint32_t size) {
    const std::uint64_t last = static_cast<std::uint64_t>(address) + size - 1;
    return {address, last > 0xFFFFFFFFULL ? address : static_cast<std::uint32_t>(last)};
}

template <typename M, typename R>
typename PropertyAdapterValueDeviceProgress<M>::Reader createMatrixReader(
    const connection::AddressRange& range, const std::string& name,
    const std::function<ValueResult<float>(R)>& fromRaw) {
    // Everything is captured by value, because the reader is stored and run long after the
    // references passed in here may have gone.
    return [range, name, fromRaw](connection::IDeviceInterface* device, ProgressController controller) -> ValueResult<M> {
        auto task = controller.createTaskBound(utils::format("reading {}", name), byteCount(range), true);
        const auto raw = device->readTypedDataFromRange<R>(range, task);
        if (!raw.isOk()) {
            return ValueResult<M>::createFromError(raw);
        }
        // The result is as long as what the device returned; no length is checked here. A matrix
        // block of 0x96000 bytes gives 307200 two-byte elements.
        std::vector<float> values;
        values.reserve(raw.getValue().size());
        for (const R element : raw.getValue()) {
            const auto converted = fromRaw(element);
            if (!converted.isOk()) {
                // The values converted so far are dropped, so a caller gets a whole matrix or an
                // error, never a part.
                return ValueResult<M>::createFromError(converted);
            }
            values.push_back(converted.getValue());
        }
        return M(std::move(values));
    };
}

template <typename M, typename R>
typename PropertyAdapterValueDeviceProgress<M>::Writer createMatrixWriter(
    const connection::AddressRange& range, const std::string& name, const std::function<ValueResult<R>(float)>& toRaw) {
    // The return type is deduced, so every return in this lambda must have the same type,
    // VoidResult.
    return [range, name, toRaw](connection::IDeviceInterface* device, const M& matrix, ProgressController controller) {
        std::vector<R> raw;
        raw.reserve(matrix.values.size());
        for (const float value : matrix.values) {
            const auto converted = toRaw(value);
            if (!converted.isOk()) {
                return VoidResult::createFromError(converted);
            }
            raw.push_back(converted.getValue());
        }
        // The task is created only once every element has been converted, so a refused value shows
        // no writing step. Its total comes from the data, not from the range: 307200 elements of 2
        // bytes make 614400.
        auto task = controller.createTaskBound(utils::format("writing {}", name),
                                               static_cast<int>(raw.size() * sizeof(R)), false);
        // Only the first address of the range is used. How far the write reaches follows from the
        // matrix's length, so that length must already match the block.
        return device->writeTypedData<R>(std::span<const R>(raw), range.first, task);
    };
}

// The template bodies are in this file alone, so each pair of matrix type and raw type used
// elsewhere has to be listed here, or the program does not link. SnucMatrix appears with both
// unsigned short and short because its weights have an unsigned and a signed coding.
template PropertyAdapterValueDeviceProgress<NucMatrix>::Reader createMatrixReader<NucMatrix, unsigned short>(
    const connection::AddressRange&, const std::string&, const std::function<ValueResult<float>(unsigned short)>&);
template PropertyAdapterValueDeviceProgress<NucMatrix>::Reader createMatrixReader<NucMatrix, short>(
    const connection::AddressRange&, const std::string&, const std::function<ValueResult<float>(short)>&);
template PropertyAdapterValueDeviceProgress<SnucMatrix>::Reader createMatrixReader<SnucMatrix, unsigned short>(
    const connection::AddressRange&, const std::string&, const std::function<ValueResult<float>(unsigned short)>&);
template PropertyAdapterValueDeviceProgress<SnucMatrix>::Reader createMatrixReader<SnucMatrix, short>(
    const connection::AddressRange&, const std::string&, const std::function<ValueResult<float>(short)>&);
template PropertyAdapterValueDeviceProgress<SnucMatrix>::Writer createMatrixWriter<SnucMatrix, short>(
    const connection::AddressRange&, const std::string&, const std::function<ValueResult<short>(float)>&);
template PropertyAdapterValueDeviceProgress<NucMatrix>::Writer createMatrixWriter<NucMatrix, unsigned short>(
    const connection::AddressRange&, const std::string&, const std::function<ValueResult<unsigned short>(float)>&);
template PropertyAdapterValueDeviceProgress<NucMatrix>::Writer createMatrixWriter<NucMatrix, short>(
    const connection::AddressRange&, const std::string&, const std::function<ValueResult<short>(float)>&);
template PropertyAdapterValueDeviceProgress<SnucMatrix>::Writer createMatrixWriter<SnucMatrix, unsigned short>(
    const connection::AddressRange&, const std::string&, const std::function<ValueResult<unsigned short>(float)>&);

// Works like the matrix reader, but decoding a word cannot fail, so the device read is the only
// source of errors.
PropertyAdapterValueDeviceProgress<SnucTable>::Reader createSnucTableReader(const connection::AddressRange& range,
                                                                            const std::string& name) {
    return [range, name](connection::IDeviceInterface* device, ProgressController controller) -> ValueResult<SnucTable> {
        auto task = controller.createTaskBound(utils::format("reading {}", name), byteCount(range), true);
        const auto words = device->readTypedDataFromRange<unsigned int>(range, task);
        if (!words.isOk()) {
            return ValueResult<SnucTable>::createFromError(words);
        }
        std::vector<std::pair<float, float>> entries;
        entries.reserve(words.getValue().size());
        for (const unsigned int word : words.getValue()) {
            // One word gives one pair. For 0x00080004 the low half is 4, so lower is 1.0; the high
            // half is 8, a difference of 2.0, so upper is 3.0.
            entries.push_back(decodeSnucScaleTableEntry(word));
        }
        return SnucTable(std::move(entries));
    };
}

PropertyAdapterValueDeviceProgress<SnucTable>::Writer createSnucTableWriter(const connection::AddressRange& range,
                                                                            const std::string& name) {
    return [range, name](connection::IDeviceInterface* device, const SnucTable& table, ProgressController controller) {
        // The byte total is known before encoding because each entry becomes exactly one 32-bit
        // word: 256 entries make 1024 bytes.
        auto task = controller.createTaskBound(utils::format("writing {}", name),
                                               static_cast<int>(table.values.size() * sizeof(unsigned int)), false);
        std::vector<unsigned int> words;
        words.reserve(table.values.size());
        for (const auto& entry : table.values) {
            const auto word = encodeSnucScaleTableEntry(entry);
            if (!word.isOk()) {
                // The device has not been written to at this point, since the single write comes
                // after the loop; a refused entry leaves the stored table as it was.
                return VoidResult::createFromError(word);
            }
            words.push_back(word.getValue());
        }
        return device->writeTypedData<unsigned int>(std::span<const unsigned int>(words), range.first, task);
    };
}

} // namespace core::presetcorrections
