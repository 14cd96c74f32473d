// Flashing a first-family update package through the loader.

#include "devices/propertieskor640.h"

#include "connection/datalinkuart.h"
#include "devices/imagedata.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"
#include "firmware/firmwarekor.h"
#include "properties/utils.h"

#include <typeinfo>

namespace core {

namespace {

using connection::AddressRange;
using L = PropertyIdList;
using MD = connection::MemoryDescriptorKor640;

const char* const INVALID_PACKAGE = "Invalid firmware package!";
const char* const CAMERA_IN_USE = "Camera is in use by another application. Close it to update firmware!";
const char* const NO_LOADER = "Unable to connect to loader!";
const char* const WRITING_PART = "Updating part of firmware, please do not close the application, disconnect the "
                                 "device or connect to the camera stream.";
const char* const READING_PART = "Checking updated part of firmware, please do not close the application, "
                                 "disconnect the device or connect to the camera stream.";
const Version LOADER_WITH_FURTHER_RESTART(2, 1, 8);

// Every part not empty, word-aligned and inside one flash region of the loader's map.
VoidResult checkParts(const std::vector<FirmwareKor::UpdateData>& parts) {
    const auto loaderMap = connection::MemorySpaceKor640::getDeviceSpace(DevicesKor640::LOADER);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto& part = parts[i];
        const auto number = i + 1;
        const auto fail = [&](const std::string& detail) {
            return VoidResult::createError(INVALID_PACKAGE, detail, nullptr);
        };
        if (part.data.empty()) {
            return fail(utils::format("part {}: data size = 0", number));
        }
        const std::uint64_t size = part.data.size();
        const auto address = AddressRange::addressToHexString(part.address);
        if (part.address % FirmwareKor::FLASH_WORD_SIZE != 0 || size % FirmwareKor::FLASH_WORD_SIZE != 0) {
            return fail(utils::format("part {}: address: {} size: {} - not aligned to {}", number, address, size,
                                      FirmwareKor::FLASH_WORD_SIZE));
        }
        const std::uint64_t last = std::uint64_t{part.address} + size - 1;
        const auto& regions = loaderMap.getMemoryDescriptors();
        const bool inFlash = std::any_of(regions.begin(), regions.end(), [&](const MD& region) {
            return region.memoryType == MD::FLASH && region.range.first <= part.address && last <= region.range.last;
        });
        if (!inFlash) {
            return fail(utils::format("part {}: address: {} size: {} - not in loader flash", number, address, size));
        }
    }
    return VoidResult::createOk();
}

} // namespace

VoidResult PropertiesKor640::updateFirmware(const FirmwareKor& firmware, ProgressController controller) {
    const auto& parts = firmware.getUpdateData();
    if (const auto checked = checkParts(parts); !checked.isOk()) {
        controller.sendErrorMessage(checked.getGeneralErrorMessage());
        return checked;
    }

    auto transaction = createConnectionExclusiveTransactionKor640(false);
    const auto& properties = transaction.getPropertiesTransaction();
    const auto& exclusive = transaction.getConnectionExclusiveTransaction();
    const auto baudrate = getCurrentBaudrate(properties);
    const auto inLoader = [&] { return getCurrentDeviceType(properties) == DevicesKor640::LOADER; };

    if (!inLoader()) {
        const auto plugin = properties.getValue<Plugin::Item>(L::PLUGIN_TYPE);
        const auto& link = getCurrentDataLink();
        if (plugin && plugin->isOk() && plugin->hasValue() && plugin->getValue() == Plugin::Item::USB && link &&
            typeid(*link) == typeid(connection::DataLinkUart)) {
            const auto stream = getOrCreateStream(exclusive);
            if (stream.isOk() && !stream.getValue()->isRunning()) {
                if (!stream.getValue()->startStream(ImageData::Type::POST_COLORING_RGB).isOk()) {
                    controller.sendErrorMessage(CAMERA_IN_USE);
                    return VoidResult::createError(CAMERA_IN_USE, "", nullptr);
                }
                (void)stream.getValue()->stopStream();
            }
        }
        const auto reset = resetCoreImpl(ResetTrigger::Item::RESET_TO_LOADER, "Restarting to loader...", baudrate,
                                         controller, transaction);
        if (!reset.isOk()) {
            return reset;
        }
    }
    const bool oldLoader = isOldLoaderUpdateInProgress();
    if (!oldLoader) {
        const auto reset = resetCoreImpl(ResetTrigger::Item::STAY_IN_LOADER, "Resetting loader...", baudrate,
                                         controller, transaction);
        if (!reset.isOk()) {
            return reset;
        }
    }
    if (!inLoader()) {
        controller.sendErrorMessage(NO_LOADER);
        return VoidResult::createError(NO_LOADER, "", nullptr);
    }

    for (const auto& part : parts) {
        const auto total = static_cast<int>(part.data.size());
        auto writing = controller.createTaskBound(WRITING_PART, total, false);
        const auto written = exclusive.writeDataWithProgress<unsigned char>(part.data, part.address, writing);
        if (!written.isOk()) {
            writing.sendErrorMessage(written.toString());
            return written;
        }
        auto reading = controller.createTaskBound(READING_PART, total, false);
        const auto read = exclusive.readDataWithProgress<unsigned char>(part.address, part.data.size(), reading);
        if (!read.isOk()) {
            reading.sendErrorMessage(read.toString());
            return VoidResult::createFromError(read);
        }
        if (read.getValue() != part.data) {
            const auto mismatch =
                VoidResult::createError("Incorrect data uploaded!", "possibly flash memory corrupted", nullptr);
            reading.sendErrorMessage(mismatch.toString());
            return mismatch;
        }
    }

    // The only reset that restarts the core and keeps it in the loader; its result does not count.
    const auto loaderVersion = properties.getValue<Version>(L::LOADER_FIRMWARE_VERSION);
    if (loaderVersion && loaderVersion->isOk() && loaderVersion->hasValue() &&
        ((loaderVersion->getValue() >= LOADER_WITH_FURTHER_RESTART &&
          firmware.getFirmwareType() == FirmwareType::Item::ALL) ||
         oldLoader)) {
        (void)resetCoreImpl(ResetTrigger::Item::STAY_IN_LOADER, "Restarting core...", baudrate, controller,
                            transaction);
    }
    return resetCoreImpl(ResetTrigger::Item::RESET_FROM_LOADER, "Restarting core...", baudrate, controller,
                         transaction);
}

} // namespace core
