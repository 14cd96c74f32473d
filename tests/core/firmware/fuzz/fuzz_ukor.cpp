// First-family packages through the update file holder, fed from a memory file named ".ukor".

#include "core/firmware/fuzz/packagefile.h"
#include "firmware/firmwareupdate.h"
#include "properties/utils.h"

// Input that is refused must come with a message, and input that is accepted must keep the
// promises checked below. A broken promise ends in ZAST_FUZZ_REQUIRE.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::PackageFile file(data, size, ".ukor");
    const auto read = FirmwareUpdate::readFromFile(file.path());
    if (!read.isOk()) {
        ZAST_FUZZ_REQUIRE(!read.getGeneralErrorMessage().empty());
        return 0;
    }
    // Refers into the read result, and the package below refers into this holder in turn, so both
    // have to stay alive until the end.
    const FirmwareUpdate& update = read.getValue();
    const auto held = update.getKorFirmwareForDevice(update.getDeviceName());
    ZAST_FUZZ_REQUIRE(held.isOk());
    const core::FirmwareKor& package = held.getValue().get();
    // What a package read guarantees of its parts.
    ZAST_FUZZ_REQUIRE(!package.getUpdateData().empty());
    for (const auto& part : package.getUpdateData()) {
        // A part must fill whole flash words: with words of four bytes, eight bytes pass and six
        // do not.
        ZAST_FUZZ_REQUIRE(!part.data.empty() && part.data.size() % core::FirmwareKor::FLASH_WORD_SIZE == 0);
        ZAST_FUZZ_REQUIRE(part.filename.size() <= core::FirmwareKor::MAX_PART_NAME_SIZE);
        // Both sides are normalised because the package keeps the hash as its config wrote it,
        // possibly in upper case, while the computed one is lower case.
        ZAST_FUZZ_REQUIRE(utils::stringToUpperTrimmed(core::FirmwareKor::getHashForData(part.data))
                          == utils::stringToUpperTrimmed(part.hash));
    }
    // The getters and checks answer on every package read.
    update.getDisplayName();
    // The results are dropped on purpose here and in the loop: a refusal is a proper answer too,
    // and only a crash or an exception counts.
    update.getFirmwareVersion();
    for (const auto plugin : {core::Plugin::Item::ONVIF, core::Plugin::Item::USB, core::Plugin::Item::CMOS}) {
        update.validateForCore(core::Version(0, 0, 0), core::Version(1, 2, 3), plugin);
        update.validateForCore(core::Version(4294967295U, 0, 0), core::Version(2, 0, 0), plugin);
    }
    // A holder carries a package of one family, so asking this one for the other family must fail.
    ZAST_FUZZ_REQUIRE(!update.getUzastFirmwareForDevice(update.getDeviceName()).isOk());
    return 0;
}
