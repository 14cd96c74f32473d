// The dead-pixel map reader and writer of the first family.

#include "devices/propertieskorfamily.h"

#include "devices/deadpixels.h"
#include "devices/propertyidlist.h"
#include "properties/buffereddatareader.h"
#include "properties/utils.h"

namespace core {

namespace {

using connection::AddressRange;
using MS = connection::KorRegisters;
using L = PropertyIdList;

// Shared headline of the refusals and failed writes below; the particular cause goes into the
// detail text.
const char* const WRITE_ERROR = "Unable to write dead pixels";

// Ties a map's property id to its two address ranges. The order of the fields matters, since the
// table below fills them by position and the lookup unpacks them by position.
struct MapRanges {
    PropertyId id;
    AddressRange list;
    AddressRange replacements;
};

// The four maps with their list and replacement ranges, in registration order.
const std::vector<MapRanges>& mapRanges() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<MapRanges> maps{
        {L::DEAD_PIXELS_FACTORY_CURRENT, MS::DEAD_PIXELS_FACTORY_CURRENT, MS::DEAD_PIXELS_REPLACEMENTS_FACTORY_CURRENT},
        {L::DEAD_PIXELS_FACTORY_IN_FLASH, MS::DEAD_PIXELS_FACTORY_IN_FLASH,
         MS::DEAD_PIXELS_REPLACEMENTS_FACTORY_IN_FLASH},
        {L::DEAD_PIXELS_USER_CURRENT, MS::DEAD_PIXELS_USER_CURRENT, MS::DEAD_PIXELS_REPLACEMENTS_USER_CURRENT},
        {L::DEAD_PIXELS_USER_IN_FLASH, MS::DEAD_PIXELS_USER_IN_FLASH, MS::DEAD_PIXELS_REPLACEMENTS_USER_IN_FLASH},
    };
    return maps;
}

// Both ends count, hence the + 1: 0x100 to 0x1FF is 256. The sum is made in 64 bits, so a range
// over the full 32-bit address space does not wrap to 0.
std::uint64_t rangeSize(const AddressRange& range) {
    return std::uint64_t{range.last} - range.first + 1;
}

// One list of a map, read chunk by chunk until its end entry; the range's last address bounds it.
template <typename Deserialize>
auto readList(connection::IDeviceInterface* device, const AddressRange& range, const Deserialize& deserialize,
              const ProgressTask& task) {
    // The reader takes an exclusive end, so the inclusive last address is raised by one.
    BufferedDataReader reader(
        [device](std::uint32_t address) { return device->readSomeData(address, ProgressTask()); }, range.first,
        range.last + 1);
    // The deserializer asks for as many bytes as it needs through the callback. The callback holds
    // the local reader by reference, so it must not be kept after this call.
    return deserialize([&reader](std::uint64_t count) { return reader.getData(count); }, KorConversions::SENSOR_SIZE,
                       task);
}

} // namespace

// Returns a function that reads the pixel list, then the replacements, and joins them into one
// map. Both ranges are captured by value, so the function can outlive the arguments.
KorConversions::DeadPixelsReader KorConversions::createDeadPixelsReader(const AddressRange& listRange,
                                                                            const AddressRange& replacementRange) {
    return [listRange, replacementRange](connection::IDeviceInterface* device,
                                         ProgressController controller) -> ValueResult<DeadPixels> {
        // The task has no known total, because the length of a list shows only when its end entry
        // is reached.
        const auto task = controller.createTaskUnbound("reading dead pixels", true);
        const auto deadPixels = readList(device, listRange, DeadPixel::deserializeDeadPixels, task);
        // A failed pixel list ends the read before the replacements are requested, so no partial
        // map is returned.
        if (!deadPixels.isOk()) {
            return ValueResult<DeadPixels>::createFromError(deadPixels);
        }
        const auto replacements = readList(device, replacementRange, ReplacementPixel::deserializeReplacements, task);
        if (!replacements.isOk()) {
            return ValueResult<DeadPixels>::createFromError(replacements);
        }
        return DeadPixels::createDeadPixels(deadPixels.getValue(), replacements.getValue());
    };
}

// Makes the checks that need no device, from the cheap ones to those that serialize the map, and
// returns the first refusal.
VoidResult KorConversions::checkDeadPixelsForWrite(const DeadPixels& value, const AddressRange& listRange,
                                                  const AddressRange& replacementRange) {
    const auto fail = [](const std::string& detail) { return VoidResult::createError(WRITE_ERROR, detail, nullptr); };
    // Pixel numbers count along the camera's rows: a map of another sensor would land on other pixels.
    if (const auto& resolution = value.getResolutionInPixels(); resolution != SENSOR_SIZE) {
        return fail(utils::format("resolution {} x {} does not match the camera's {} x {}", resolution.width,
                                  resolution.height, SENSOR_SIZE.width, SENSOR_SIZE.height));
    }
    // Limits the number of pixels; the byte size against the range is a separate limit, tested
    // next.
    if (value.getSize() > MS::MAX_DEADPIXELS_COUNT) {
        return fail(utils::format("Too many dead pixels! pixels size: {} max size: {}", value.getSize(),
                                  MS::MAX_DEADPIXELS_COUNT));
    }
    const auto list = value.serializeDeadPixels();
    // Compares serialized bytes, not pixels, with the room in the range; a list that fills it
    // exactly is accepted.
    if (list.size() > rangeSize(listRange)) {
        return fail(
            utils::format("Too many dead pixels! data size: {} max size: {}", list.size(), rangeSize(listRange)));
    }
    // The replacements are checked for validity before they are serialized, and the cause is
    // carried over into the detail text.
    const auto checked = value.createAndCheckReplacementsList(value.getDeadPixelToReplacementsMap());
    if (!checked.isOk()) {
        return fail(checked.getDetailErrorMessage());
    }
    const auto records = value.serializeReplacements();
    if (records.size() > rangeSize(replacementRange)) {
        return fail(utils::format("Too many dead pixels replacements! data size: {} max size: {}", records.size(),
                                  rangeSize(replacementRange)));
    }
    return VoidResult::createOk();
}

// Finds the ranges by property id, so a caller can test a map without knowing its addresses. An id
// that is not in the table is an error, not a pass.
VoidResult KorConversions::checkDeadPixelsForWrite(PropertyId id, const DeadPixels& value) {
    for (const auto& [each, listRange, replacementRange] : mapRanges()) {
        if (each == id) {
            return checkDeadPixelsForWrite(value, listRange, replacementRange);
        }
    }
    return VoidResult::createError(WRITE_ERROR, utils::format("not a dead-pixel map: {}", id.getIdString()), nullptr);
}

KorConversions::DeadPixelsWriter KorConversions::createDeadPixelsWriter(const AddressRange& listRange,
                                                                            const AddressRange& replacementRange) {
    return [listRange, replacementRange](connection::IDeviceInterface* device, const DeadPixels& value,
                                         ProgressController controller) -> VoidResult {
        // The full check runs before the first write, so a refused map leaves the camera's memory
        // untouched.
        const auto checked = checkDeadPixelsForWrite(value, listRange, replacementRange);
        if (!checked.isOk()) {
            return checked;
        }
        const auto list = value.serializeDeadPixels();
        const auto records = value.serializeReplacements();
        // The total is the bytes of both lists, since the two writes below share this task: 400
        // and 600 bytes make 1000.
        const auto task =
            controller.createTaskBound("writing dead pixels", static_cast<int>(list.size() + records.size()), false);
        // The pixel list goes first, and a failed write ends the loop, so the replacements are
        // then not sent. Pointers are used in the pairs to avoid copying the byte vectors.
        for (const auto& [bytes, address] : {std::pair{&list, listRange.first}, std::pair{&records, replacementRange.first}}) {
            const auto written = device->writeData(*bytes, address, task);
            if (!written.isOk()) {
                // Only the detail of the device error is kept; the headline is replaced by the
                // common one.
                return VoidResult::createError(WRITE_ERROR, written.getDetailErrorMessage(), nullptr);
            }
        }
        return VoidResult::createOk();
    };
}

} // namespace core
