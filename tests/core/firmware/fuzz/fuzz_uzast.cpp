// Second-family packages through the update file holder, fed from a memory file named ".uzast".

#include "core/firmware/fuzz/packagefile.h"
#include "firmware/firmwareupdate.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::PackageFile file(data, size, ".uzast");
    const auto read = FirmwareUpdate::readFromFile(file.path());
    if (!read.isOk()) {
        ZAST_FUZZ_REQUIRE(!read.getGeneralErrorMessage().empty());
        return 0;
    }
    const FirmwareUpdate& update = read.getValue();
    const auto held = update.getUzastFirmwareForDevice(update.getDeviceName());
    ZAST_FUZZ_REQUIRE(held.isOk());
    // The package is the whole file as it was read.
    const auto& bytes = held.getValue().get().getData();
    ZAST_FUZZ_REQUIRE(bytes.size() == size && std::equal(bytes.begin(), bytes.end(), data));
    ZAST_FUZZ_REQUIRE(update.getDisplayName() == update.getDeviceName());
    ZAST_FUZZ_REQUIRE(update.validateForCore(core::Version(0, 0, 0), core::Version(0, 0, 0), core::Plugin::Item::USB).isOk());
    ZAST_FUZZ_REQUIRE(!update.getKorFirmwareForDevice(update.getDeviceName()).isOk());
    return 0;
}
