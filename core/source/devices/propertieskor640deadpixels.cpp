// The dead-pixel maps of the first family: factory and user map, each working and stored, and the enable flags.

#include "devices/propertieskor640.h"

#include "devices/deadpixelsproperties.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"
#include "properties/buffereddatareader.h"
#include "properties/utils.h"

namespace core {

namespace {

using connection::AddressRange;
using connection::AddressRanges;
using L = PropertyIdList;
using MS = connection::MemorySpaceKor640;
using Adapter = PropertyAdapterValueDeviceProgress<DeadPixels>;

// Reads, checks and writes the dead-pixel maps, each held in the device as two address ranges: the
// list of dead pixels and the list of their replacements. addDPRAdapters walks the table of maps
// and gives each adapter a reader and a writer bound to its two ranges. The reader joins both
// lists into one DeadPixels value; the writer runs checkDeadPixelsForWrite before it sends the
// first byte. The overload that takes a property id makes the same check without a device.
const char* const WRITE_ERROR = "Unable to write dead pixels";

// The loops below unpack this struct by position, so the order of the fields matters.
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

std::uint64_t rangeSize(const AddressRange& range) {
    // Both ends belong to the range, hence the + 1: 0x100 to 0x11F gives 32 bytes. Widening to 64
    // bits first keeps a range over the full 32-bit space from wrapping to 0.
    return std::uint64_t{range.last} - range.first + 1;
}

// One list of a map, read chunk by chunk until its end entry; the range's last address bounds it.
template <typename Deserialize>
auto readList(connection::IDeviceInterface* device, const AddressRange& range, const Deserialize& deserialize,
              const ProgressTask& task) {
    // The reader wants the end as one past the last address. Its single reads get an empty
    // ProgressTask, since progress is reported through the task handed to deserialize.
    BufferedDataReader reader(
        [device](std::uint32_t address) { return device->readSomeData(address, ProgressTask()); }, range.first,
        range.last + 1);
    // The lambda refers to the local reader, so it must not be kept beyond this call.
    return deserialize([&reader](std::uint64_t count) { return reader.getData(count); }, Size{640, 480}, task);
}

} // namespace

PropertiesKor640::DeadPixelsReader PropertiesKor640::createDeadPixelsReader(const AddressRange& listRange,
                                                                            const AddressRange& replacementRange) {
    // The ranges are captured by value because the adapter calls this function long after the
    // references passed in may have gone.
    return [listRange, replacementRange](connection::IDeviceInterface* device,
                                         ProgressController controller) -> ValueResult<DeadPixels> {
        // Unbound, because the length of a list is known only when its end entry turns up.
        const auto task = controller.createTaskUnbound("reading dead pixels", true);
        const auto deadPixels = readList(device, listRange, DeadPixel::deserializeDeadPixels, task);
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

// Applies the limits from cheapest to dearest: number of pixels, bytes of the list, validity of
// the replacements, bytes of the replacements. Nothing is changed, and the first limit broken
// decides the error text.
VoidResult PropertiesKor640::checkDeadPixelsForWrite(const DeadPixels& value, const AddressRange& listRange,
                                                    const AddressRange& replacementRange) {
    const auto fail = [](const std::string& detail) { return VoidResult::createError(WRITE_ERROR, detail, nullptr); };
    if (value.getSize() > MS::MAX_DEADPIXELS_COUNT) {
        return fail(utils::format("Too many dead pixels! pixels size: {} max size: {}", value.getSize(),
                                  MS::MAX_DEADPIXELS_COUNT));
    }
    const auto list = value.serializeDeadPixels();
    // A list longer than its range would run over whatever lies behind it in the device; a list
    // that fills the range exactly is still accepted.
    if (list.size() > rangeSize(listRange)) {
        return fail(
            utils::format("Too many dead pixels! data size: {} max size: {}", list.size(), rangeSize(listRange)));
    }
    // Only the success of this check counts here; the list it builds is dropped, and the bytes
    // come from serializeReplacements.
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

// Finds the ranges by id, so a caller needs to know only the property. An id outside the four maps
// is an error, not a silent pass.
VoidResult PropertiesKor640::checkDeadPixelsForWrite(PropertyId id, const DeadPixels& value) {
    for (const auto& [each, listRange, replacementRange] : mapRanges()) {
        if (each == id) {
            return checkDeadPixelsForWrite(value, listRange, replacementRange);
        }
    }
    return VoidResult::createError(WRITE_ERROR, utils::format("not a dead-pixel map: {}", id.getIdString()), nullptr);
}

PropertiesKor640::DeadPixelsWriter PropertiesKor640::createDeadPixelsWriter(const AddressRange& listRange,
                                                                            const AddressRange& replacementRange) {
    return [listRange, replacementRange](connection::IDeviceInterface* device, const DeadPixels& value,
                                         ProgressController controller) -> VoidResult {
        // Repeated here so that a value arriving by any route is refused before the device is
        // touched.
        const auto checked = checkDeadPixelsForWrite(value, listRange, replacementRange);
        if (!checked.isOk()) {
            return checked;
        }
        const auto list = value.serializeDeadPixels();
        const auto records = value.serializeReplacements();
        // One task spans both writes, so its length is the sum of the two byte counts.
        const auto task =
            controller.createTaskBound("writing dead pixels", static_cast<int>(list.size() + records.size()), false);
        // The pairs hold pointers, which spares a copy of the byte vectors. The list goes first,
        // and a failed write ends the loop, so the replacements are not sent after a list that did
        // not arrive.
        for (const auto& [bytes, address] : {std::pair{&list, listRange.first}, std::pair{&records, replacementRange.first}}) {
            const auto written = device->writeData(*bytes, address, task);
            if (!written.isOk()) {
                return VoidResult::createError(WRITE_ERROR, written.getDetailErrorMessage(), nullptr);
            }
        }
        return VoidResult::createOk();
    };
}

void PropertiesKor640::addDPRAdapters() {
    const auto addMap = [this](PropertyId id, const AddressRange& listRange, const AddressRange& replacementRange,
                               ModeFlags writeMode) {
        auto value = std::make_shared<PropertyValue<DeadPixels>>(id, nullptr);
        value->setConvertToStringFunction(
            [](const DeadPixels& map) { return utils::format("Dead pixels size: {}", map.getSize()); });
        // The adapter is told both ranges, since one DeadPixels value covers the list and the
        // replacements together.
        auto adapter = std::make_shared<Adapter>(id, createStatusFunction(1, 3, 1, writeMode),
                                                 AdapterTaskCreator(getSelfReference()),
                                                 AddressRanges(std::vector<AddressRange>{listRange, replacementRange}),
                                                 createDeadPixelsReader(listRange, replacementRange),
                                                 createDeadPixelsWriter(listRange, replacementRange));
        addValueAdapter(value, adapter);
    };
    for (const auto& [id, listRange, replacementRange] : mapRanges()) {
        // The factory maps get write mode 1 and the user maps 3; the other status arguments are
        // the same for all four. The enable flags below follow the same split in their last
        // argument.
        const bool factory = id == L::DEAD_PIXELS_FACTORY_CURRENT || id == L::DEAD_PIXELS_FACTORY_IN_FLASH;
        addMap(id, listRange, replacementRange, factory ? 1 : 3);
    }
    addBoolDeviceValueSimpleAdapter(L::DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT, MS::ENABLE_ADMIN_DP_REPLACEMENT,
                                    0x1, 1, 3, 1, 1);
    addBoolDeviceValueSimpleAdapter(L::DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT,
                                    MS::ENABLE_USER_DP_REPLACEMENT_CURRENT, 0x1, 1, 3, 1, 3);
    addBoolDeviceValueSimpleAdapter(L::DEAD_PIXELS_CORRECTION_ENABLED_USER_IN_FLASH,
                                    MS::ENABLE_USER_DP_REPLACEMENT_IN_FLASH, 0x1, 1, 3, 1, 3);
}

} // namespace core
