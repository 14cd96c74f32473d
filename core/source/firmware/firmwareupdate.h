#pragma once

// A firmware update file of either camera-core family, chosen by the path's ending.

#include "devices/devicekorcommon.h"
#include "firmware/firmwarekor.h"
#include "firmware/firmwareuzast.h"
#include "properties/device.h"
#include "properties/result.h"

#include <functional>
#include <string>
#include <string_view>
#include <variant>

class FirmwareUpdate {
public:
    explicit FirmwareUpdate(core::FirmwareKor firmware) : m_firmware(std::move(firmware)) {}
    explicit FirmwareUpdate(core::FirmwareUzast firmware) : m_firmware(std::move(firmware)) {}

    std::string getDeviceName() const;
    core::Version getFirmwareVersion() const;
    std::string getDisplayName() const;

    // A ".uzast" package carries no restrictions on the host side: always ok.
    core::VoidResult validateForCore(const core::Version& loaderVersion, const core::Version& mainVersion,
                                     core::Plugin::Item plugin) const;
    core::VoidResult validateForDevice(std::string_view deviceName) const;

    // ".uzast", then ".ukor", case-sensitive at the end of the path; a reader's error is passed on unchanged.
    // The package read is moved into the holder, never copied.
    static core::ValueResult<FirmwareUpdate> readFromFile(const std::string& path);

    // The held package itself after its own device check and the kind check; valid while this object lives.
    core::ValueResult<std::reference_wrapper<const core::FirmwareKor>> getKorFirmwareForDevice(
        std::string_view deviceName) const;
    core::ValueResult<std::reference_wrapper<const core::FirmwareUzast>> getUzastFirmwareForDevice(
        std::string_view deviceName) const;

private:
    std::variant<core::FirmwareKor, core::FirmwareUzast> m_firmware;
};
