/*
 * Checks the holder that wraps a package of either family: how the end of a path picks the reader,
 * and which checks reach the package inside. The fixture writes real archives into a temporary
 * folder, read() turns a path into a holder or throws, and the tests compare names, versions and
 * exact error texts. Where no file is needed, a holder is built straight from a package object.
 */
#include "firmware/firmwareupdate.h"
#include "packagefixture.h"
#include "uzastfixture.h"
#include "zipfixture.h"

#include <gtest/gtest.h>

using core::FirmwareKor;
using core::FirmwareUzast;
using core::Plugin;
using core::Version;

namespace ZAST_UNITY_ID {

// Non-fatal expectations throughout, so one run shows every part of an error that differs. The
// specific info must be null as well.
void expectError(const core::Result& result, const std::string& general, const std::string& detail) {
    EXPECT_FALSE(result.isOk());
    EXPECT_EQ(result.getGeneralErrorMessage(), general);
    EXPECT_EQ(result.getDetailErrorMessage(), detail);
    EXPECT_EQ(result.getSpecificInfo(), nullptr);
}

// The package lies inside the holder: no copy was made.
template <typename Package>
bool inside(const Package& package, const FirmwareUpdate& update) {
    // Both objects are compared as byte ranges, and the whole package must fit. With a holder of
    // 200 bytes at address 1000, a package of 150 bytes at 1040 ends at 1190 and passes, while one
    // at 1060 ends at 1210 and fails.
    const auto* at = reinterpret_cast<const char*>(&package);
    const auto* begin = reinterpret_cast<const char*>(&update);
    return at >= begin && at + sizeof(Package) <= begin + sizeof(FirmwareUpdate);
}

// GoogleTest builds a new fixture object for each test, so each starts with its own empty folder.
class FirmwareUpdateTest : public ::testing::Test {
protected:
    // A first-family package for the device, plug-in kind "USB", version 3.1.2.
    std::string writeKor(const std::string& name, const std::string& device = "KOR640") {
        auto config = fwtest::makeConfig(fwtest::twoParts());
        config["device"] = device;
        const std::string path = m_dir.file(name);
        fwtest::writeZip(path, fwtest::packageEntries(config, fwtest::twoParts()));
        return path;
    }
    std::string writeUzast(const std::string& name, const fwtest::Bytes& manifest) {
        const std::string path = m_dir.file(name);
        fwtest::writeZip(path, fwtest::uzastEntries(manifest));
        return path;
    }
    FirmwareUpdate read(const std::string& path) {
        const auto result = FirmwareUpdate::readFromFile(path);
        // An ASSERT macro cannot be used in a function that returns a value, so a failed read
        // throws and carries both error texts into the test report.
        if (!result.isOk()) {
            throw std::runtime_error(result.getGeneralErrorMessage() + " / " + result.getDetailErrorMessage());
        }
        return result.getValue();
    }

    fwtest::TempDir m_dir;
};

TEST_F(FirmwareUpdateTest, TheReaderIsChosenByThePathsEndAlone) {
    const auto kor = read(writeKor("a.uzast.ukor"));
    EXPECT_EQ(kor.getDeviceName(), "KOR640");
    EXPECT_EQ(kor.getDisplayName(), "USB");
    EXPECT_EQ(kor.getFirmwareVersion(), Version(3, 1, 2));

    const auto uzast = read(writeUzast("b.ukor.uzast", fwtest::manifest("PEX1280", "0.2.0")));
    EXPECT_EQ(uzast.getDeviceName(), "PEX1280");
    EXPECT_EQ(uzast.getDisplayName(), "PEX1280");
    EXPECT_EQ(uzast.getFirmwareVersion(), Version(0, 2, 0));

    // The content is a good first-family package each time, so only the name can cause the
    // refusal: upper case, another ending, a trailing space, a missing dot.
    for (const std::string name : {"c.UKOR", "c.UZAST", "c.zip", "c.ukor ", "ukor"}) {
        SCOPED_TRACE(name);
        expectError(FirmwareUpdate::readFromFile(writeKor(name)), "Unsupported firmware update file!",
                    "Expected .ukor or .uzast file.");
    }
    // The readers' own errors pass unchanged.
    expectError(FirmwareUpdate::readFromFile(".ukor"), "Failed to open UKOR file.", "libzip error: 9");
    // A bare extension counts as a matching end, so the reader is reached and fails on a file that
    // the working directory must not contain.
    expectError(FirmwareUpdate::readFromFile(".uzast"), "Failed to open firmware update.", "file: .uzast");
    expectError(FirmwareUpdate::readFromFile(writeUzast("d.uzast", fwtest::manifest("PEX1280", "1.2"))),
                "Invalid version format!", "parts: 2 expected: 3");
    fwtest::writeFileBytes(m_dir.file("e.ukor"), fwtest::bytesOf("not a zip archive"));
    expectError(FirmwareUpdate::readFromFile(m_dir.file("e.ukor")), "Failed to open UKOR file.", "libzip error: 19");
}

TEST_F(FirmwareUpdateTest, CoreChecksApplyToFirstFamilyPackagesOnly) {
    FirmwareKor restricted({}, fwtest::makeConfig(fwtest::twoParts()));
    // The limit itself is refused: 3.0.0 gives the restriction's message and 3.0.1 passes. The
    // plug-in check below therefore uses 3.0.1, so that only the kind is wrong.
    restricted.addMainRestrictionTo(Version(3, 0, 0), true, "Main firmware too old");
    const FirmwareUpdate kor(restricted);
    EXPECT_TRUE(kor.validateForCore(Version(0, 0, 0), Version(3, 0, 1), Plugin::Item::USB).isOk());
    expectError(kor.validateForCore(Version(0, 0, 0), Version(3, 0, 0), Plugin::Item::USB), "Main firmware too old",
                "");
    expectError(kor.validateForCore(Version(0, 0, 0), Version(3, 0, 1), Plugin::Item::HDMI), "Wrong plugin type", "");

    // Neither the versions nor the plug-in kind matter for this family, so opposite extremes of
    // both pass.
    const FirmwareUpdate uzast(FirmwareUzast("PEX1280", Version(0, 2, 0), {1}));
    EXPECT_TRUE(uzast.validateForCore(Version(0, 0, 0), Version(0, 0, 0), Plugin::Item::HDMI).isOk());
    EXPECT_TRUE(uzast.validateForCore(Version(9, 9, 9), Version(1, 0, 0), Plugin::Item::USB).isOk());
    expectError(uzast.validateForDevice("KOR640"), "Invalid device type!",
                "device type in manifest: PEX1280 expected: KOR640");
    expectError(kor.validateForDevice("PEX1280"), "Invalid device type!",
                "device type in config: KOR640 expected: PEX1280");
}

TEST_F(FirmwareUpdateTest, ThePackageForADeviceIsCheckedByDeviceFirstThenByKind) {
    const auto kor = read(writeKor("kor.ukor"));
    const auto korForPex = read(writeKor("pex.ukor", "PEX1280"));
    const auto uzast = read(writeUzast("pex.uzast", fwtest::manifest("PEX1280", "0.2.0")));
    const auto uzastForKor = read(writeUzast("kor.uzast", fwtest::manifest("KOR640", "0.2.0")));

    // The device matches here, so the check gets as far as the kind of package.
    expectError(korForPex.getUzastFirmwareForDevice("PEX1280"), "Unsupported firmware update format!",
                "The device requires a .uzast update file.");
    expectError(uzastForKor.getKorFirmwareForDevice("KOR640"), "Unsupported firmware update format!",
                "The device requires a .ukor update file.");
    // Device and kind are both wrong here, and the device error wins, which pins the order of the
    // two checks.
    expectError(uzast.getKorFirmwareForDevice("KOR640"), "Invalid device type!",
                "device type in manifest: PEX1280 expected: KOR640");
    expectError(kor.getUzastFirmwareForDevice("PEX1280"), "Invalid device type!",
                "device type in config: KOR640 expected: PEX1280");
    // A device name that is only the beginning of the requested one does not match.
    expectError(kor.getKorFirmwareForDevice("KOR640V2"), "Invalid device type!",
                "device type in config: KOR640 expected: KOR640V2");

    // The result refers to the package within the holder, so the holder must outlive it.
    const auto korPart = kor.getKorFirmwareForDevice("KOR640");
    ASSERT_TRUE(korPart.isOk());
    EXPECT_TRUE(inside(korPart.getValue().get(), kor));
    const auto uzastPart = uzast.getUzastFirmwareForDevice("PEX1280");
    ASSERT_TRUE(uzastPart.isOk());
    EXPECT_TRUE(inside(uzastPart.getValue().get(), uzast));
}

} // namespace
