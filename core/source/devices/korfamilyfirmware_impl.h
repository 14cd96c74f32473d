#pragma once

// Flashing a first-family update package through the loader, written once over the model M for both revisions.
// What differs between the models is a KorFirmwareRules value of the model's own; each model's .cpp makes its
// instance.

#include "connection/addressrange.h"
#include "connection/datalinkuart.h"
#include "devices/imagedata.h"
#include "devices/memoryspacekor.h"
#include "devices/propertyidlist.h"
#include "firmware/firmwarekor.h"
#include "properties/utils.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

namespace core {

// A model's part of the update procedure.
struct KorFirmwareRules {
    // A USB core on a serial link must be able to start its stream before it is flashed.
    bool streamTest;
    const char* writingPart;
    const char* readingPart;
    // The reset of the further restart after the parts (loader 2.1.8 with a whole package, or an old loader).
    ResetTrigger::Item furtherRestart;
};

template <typename M>
struct KorFamilyFirmware {
    using Devices = typename M::Devices;
    using MemorySpace = typename M::MemorySpaceKor;
    using Descriptor = connection::MemoryDescriptorKor640;

    static constexpr const char* INVALID_PACKAGE = "Invalid firmware package!";
    static constexpr const char* CAMERA_IN_USE =
        "Camera is in use by another application. Close it to update firmware!";
    static constexpr const char* NO_LOADER = "Unable to connect to loader!";

    // Every part not empty, word-aligned and inside one flash region of the loader's map.
    static VoidResult checkParts(const std::vector<FirmwareKor::UpdateData>& parts) {
        using connection::AddressRange;
        const auto loaderMap = MemorySpace::getDeviceSpace(Devices::LOADER);
        const auto& regions = loaderMap.getMemoryDescriptors();
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const auto& part = parts[i];
            const auto number = i + 1;
            const auto fail = [](const std::string& detail) {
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
            const bool inFlash = std::any_of(regions.begin(), regions.end(), [&](const Descriptor& region) {
                return region.memoryType == Descriptor::FLASH && region.range.first <= part.address &&
                       last <= region.range.last;
            });
            if (!inFlash) {
                return fail(
                    utils::format("part {}: address: {} size: {} - not in loader flash", number, address, size));
            }
        }
        return VoidResult::createOk();
    }

    // Checks every part, then brings the core into the loader, writes each part and reads it back, and restarts
    // the core into its main firmware, all in one exclusive transaction at the rate in use.
    static VoidResult updateFirmware(M& model, const FirmwareKor& firmware, ProgressController controller,
                                     const KorFirmwareRules& rules) {
        using L = PropertyIdList;
        const auto& parts = firmware.getUpdateData();
        if (const auto checked = checkParts(parts); !checked.isOk()) {
            controller.sendErrorMessage(checked.getGeneralErrorMessage());
            return checked;
        }

        auto transaction = model.createConnectionExclusiveTransactionKor640(false);
        const auto& properties = transaction.getPropertiesTransaction();
        const auto& exclusive = transaction.getConnectionExclusiveTransaction();
        const auto baudrate = model.getCurrentBaudrate(properties);
        const auto inLoader = [&] { return model.getCurrentDeviceType(properties) == Devices::LOADER; };

        if (!inLoader()) {
            if (rules.streamTest && !canStartStream(model, transaction)) {
                controller.sendErrorMessage(CAMERA_IN_USE);
                return VoidResult::createError(CAMERA_IN_USE, "", nullptr);
            }
            const auto reset = model.resetCoreImpl(ResetTrigger::Item::RESET_TO_LOADER, "Restarting to loader...",
                                                   baudrate, controller, transaction);
            if (!reset.isOk()) {
                return reset;
            }
        }
        const bool oldLoader = model.isOldLoaderUpdateInProgress();
        if (!oldLoader) {
            const auto reset = model.resetCoreImpl(ResetTrigger::Item::STAY_IN_LOADER, "Resetting loader...",
                                                   baudrate, controller, transaction);
            if (!reset.isOk()) {
                return reset;
            }
        }
        if (!inLoader()) {
            controller.sendErrorMessage(NO_LOADER);
            return VoidResult::createError(NO_LOADER, "", nullptr);
        }
        // Taken before the parts, so that nothing is asked between the last read-back and the restarts.
        const auto loaderVersion = properties.template getValue<Version>(L::LOADER_FIRMWARE_VERSION);

        for (const auto& part : parts) {
            const auto total = static_cast<int>(part.data.size());
            auto writing = controller.createTaskBound(rules.writingPart, total, false);
            const auto written = exclusive.template writeDataWithProgress<unsigned char>(part.data, part.address,
                                                                                         writing);
            if (!written.isOk()) {
                writing.sendErrorMessage(written.toString());
                return written;
            }
            auto reading = controller.createTaskBound(rules.readingPart, total, false);
            const auto read =
                exclusive.template readDataWithProgress<unsigned char>(part.address, part.data.size(), reading);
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

        // The further restart's result does not count.
        if (loaderVersion && loaderVersion->isOk() && loaderVersion->hasValue() &&
            ((loaderVersion->getValue() >= LOADER_WITH_FURTHER_RESTART &&
              firmware.getFirmwareType() == FirmwareType::Item::ALL) ||
             oldLoader)) {
            (void)model.resetCoreImpl(rules.furtherRestart, "Restarting core...", baudrate, controller, transaction);
        }
        return model.resetCoreImpl(ResetTrigger::Item::RESET_FROM_LOADER, "Restarting core...", baudrate, controller,
                                   transaction);
    }

private:
    static inline const Version LOADER_WITH_FURTHER_RESTART{2, 1, 8};

    // A USB core on a serial link whose stream is not running: it must start (and is stopped again).
    static bool canStartStream(M& model, typename M::ConnectionExclusiveTransactionKor640& transaction) {
        const auto plugin = transaction.getPropertiesTransaction().template getValue<Plugin::Item>(
            PropertyIdList::PLUGIN_TYPE);
        const auto& link = model.getCurrentDataLink();
        if (!(plugin && plugin->isOk() && plugin->hasValue() && plugin->getValue() == Plugin::Item::USB && link &&
              typeid(*link) == typeid(connection::DataLinkUart))) {
            return true;
        }
        const auto stream = model.getOrCreateStream(transaction.getConnectionExclusiveTransaction());
        if (!stream.isOk() || stream.getValue()->isRunning()) {
            return true;
        }
        if (!stream.getValue()->startStream(ImageData::Type::POST_COLORING_RGB).isOk()) {
            return false;
        }
        (void)stream.getValue()->stopStream();
        return true;
    }
};

} // namespace core
