/*
 * Holds one of two package kinds in a variant and forwards each query to whichever one is held.
 * The path's ending picks the reader in readFromFile, and the package that reader returns becomes
 * the held alternative. Code that needs the concrete package goes through checkedFor, which runs
 * the package's own device check before it compares kinds.
 */
#include "firmware/firmwareupdate.h"

namespace {

// The size test comes first: for a path shorter than the ending the subtraction would wrap around
// and compare would throw std::out_of_range. For "a.ukor" and ".ukor" it compares 5 characters
// from position 1.
bool endsWith(const std::string& path, std::string_view ending) {
    return path.size() >= ending.size() && path.compare(path.size() - ending.size(), ending.size(), ending) == 0;
}

template <typename Wanted, typename Held>
core::ValueResult<std::reference_wrapper<const Wanted>> checkedFor(const Held& held, std::string_view deviceName,
                                                                   const char* requiredKind) {
    return std::visit(
        [&](const auto& firmware) -> core::ValueResult<std::reference_wrapper<const Wanted>> {
            // The device check precedes the kind check, so a package for another device reports
            // its own validation error even when its kind is wrong too.
            const auto device = firmware.validateForDevice(deviceName);
            if (!device.isOk()) {
                return core::ValueResult<std::reference_wrapper<const Wanted>>::createFromError(device);
            }
            // visit instantiates this lambda for both alternatives, so the choice must be made at
            // compile time: a cref to the other type would not convert to the declared result.
            if constexpr (std::is_same_v<std::decay_t<decltype(firmware)>, Wanted>) {
                return std::cref(firmware);
            } else {
                return core::ValueResult<std::reference_wrapper<const Wanted>>::createError(
                    "Unsupported firmware update format!", requiredKind);
            }
        },
        held);
}

} // namespace

std::string FirmwareUpdate::getDeviceName() const {
    return std::visit([](const auto& firmware) { return firmware.getDeviceName(); }, m_firmware);
}

core::Version FirmwareUpdate::getFirmwareVersion() const {
    return std::visit([](const auto& firmware) { return firmware.getFirmwareVersion(); }, m_firmware);
}

std::string FirmwareUpdate::getDisplayName() const {
    return std::visit([](const auto& firmware) { return firmware.getDisplayName(); }, m_firmware);
}

core::VoidResult FirmwareUpdate::validateForCore(const core::Version& loaderVersion, const core::Version& mainVersion,
                                                 core::Plugin::Item plugin) const {
    if (const auto* kor = std::get_if<core::FirmwareKor>(&m_firmware)) {
        return kor->validateForCore(loaderVersion, mainVersion, plugin);
    }
    return core::VoidResult::createOk();
}

core::VoidResult FirmwareUpdate::validateForDevice(std::string_view deviceName) const {
    return std::visit([&](const auto& firmware) { return firmware.validateForDevice(deviceName); }, m_firmware);
}

core::ValueResult<FirmwareUpdate> FirmwareUpdate::readFromFile(const std::string& path) {
    // No path can end in both, so the order of the two tests does not affect the result.
    if (endsWith(path, ".uzast")) {
        auto read = core::FirmwareUzast::readFromFile(path);
        if (!read.isOk()) {
            return core::ValueResult<FirmwareUpdate>::createFromError(read);
        }
        return FirmwareUpdate(read.takeValue());
    }
    if (endsWith(path, ".ukor")) {
        auto read = core::FirmwareKor::readFromFile(path);
        if (!read.isOk()) {
            return core::ValueResult<FirmwareUpdate>::createFromError(read);
        }
        return FirmwareUpdate(read.takeValue());
    }
    return core::ValueResult<FirmwareUpdate>::createError("Unsupported firmware update file!",
                                                          "Expected .ukor or .uzast file.");
}

core::ValueResult<std::reference_wrapper<const core::FirmwareKor>> FirmwareUpdate::getKorFirmwareForDevice(
    std::string_view deviceName) const {
    return checkedFor<core::FirmwareKor>(m_firmware, deviceName, "The device requires a .ukor update file.");
}

core::ValueResult<std::reference_wrapper<const core::FirmwareUzast>> FirmwareUpdate::getUzastFirmwareForDevice(
    std::string_view deviceName) const {
    return checkedFor<core::FirmwareUzast>(m_firmware, deviceName, "The device requires a .uzast update file.");
}
