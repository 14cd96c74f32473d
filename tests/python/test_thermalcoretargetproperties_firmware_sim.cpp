// Firmware files through the camera facade, over the simulated first-family cameras of both revisions on a pty.

#include "firmware/firmwareupdate.h"
#include "properties/logging.h"
#include "properties/progress.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640v2.h"
#include "python/thermalcoretargetproperties.h"
#include "support/camerasimulator.h"
#include "support/simulatorlink.h"
#include "support/testhub.h"
#include "core/firmware/uzastfixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ZAST_UNITY_ID {

using core::FirmwareKor;
using core::Version;

// Puts both message levels on one line, so a single comparison covers them and a mismatch prints
// the whole error. A refused file reads "Invalid device type! / device type in config: KOR640V2
// expected: KOR640"; success is just "OK". The expected strings below depend on the " / "
// separator.
std::string text(const core::Result& result) {
    return result.isOk() ? "OK" : result.getGeneralErrorMessage() + " / " + result.getDetailErrorMessage();
}

// The facade over a simulator of the profile.
class FacadeFirmwareFixture : public ::testing::Test {
protected:
    explicit FacadeFirmwareFixture(const char* profile) : sim(profile) {}

    // Runs before each test on a fresh fixture. Both first-family models get a sleeper that
    // returns at once, because a connect may end on either of them and any wait made through the
    // sleeper would otherwise cost real time.
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        facade->getKor640Properties()->setSleeper([](const std::chrono::nanoseconds&) {});
        facade->getKor640V2Properties()->setSleeper([](const std::chrono::nanoseconds&) {});
        std::filesystem::create_directories(dir);
    }
    // Deletes the directory with everything saved in it. GoogleTest also calls this after a failed
    // assertion in the test body, so the next test in the process finds the same path unused.
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A package of one part in the loader's flash, saved under the name.
    std::string savePackage(const std::string& name, const std::string& device) {
        // The part is 64 bytes of 0x5A at 0xD0100000. The tests read address and size back from
        // the loaded package instead of repeating these numbers, so the part can be changed here
        // alone.
        const std::vector<FirmwareKor::UpdateData> parts{{"", "main.bin", 0xD0100000, std::vector<std::uint8_t>(64, 0x5A)}};
        const auto created = FirmwareKor::createFirmware(parts, Version(3, 2, 0), core::FirmwareType::Item::ALL, device);
        const std::string path = (dir / name).string();
        // The order matters: getValue() is reached only after isOk() has held. Failure throws
        // because this helper returns a string, and the ASSERT macros work only in functions
        // returning void; GoogleTest reports the exception as a failure of the running test.
        if (!created.isOk() || !created.getValue().saveToFile(path).isOk()) {
            throw std::runtime_error("cannot write the test package");
        }
        return path;
    }
    // Reads through the facade, so the package has to suit the active model. A test that needs a
    // package the facade refuses must use FirmwareUpdate::readFromFile instead, as the refusal
    // tests do.
    FirmwareUpdate readPackage(const std::string& path) {
        const auto read = facade->readFirmwareFromFile(path);
        if (!read.isOk()) {
            throw std::runtime_error(text(read));
        }
        return read.getValue();
    }
    core::VoidResult update(const FirmwareUpdate& firmware) {
        return facade->updateFirmware(firmware, core::ProgressController());
    }
    // Counts the transcript entries since the last clear_transcript. Connecting talks to the
    // camera as well, so a test that expects 0 has to clear the transcript after its connect.
    std::size_t requestCount() { return sim.call({{"cmd", "transcript"}}).size(); }

    // The process id keeps test processes running side by side apart: process 4321 works in
    // zast-facade-firmware-4321. Tests within one process share the name and take turns, which
    // works because TearDown removes the directory.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zast-facade-firmware-" + std::to_string(::getpid()));
    // Declared before the facade on purpose. Members are destroyed in reverse order, so the
    // fixture lets go of the facade, and of any link it holds, while the simulated camera still
    // exists.
    testsupport::CameraSimulator sim;
    // The last two arguments are the plug-ins. They are null here, so these tests reach the camera
    // over the serial port alone.
    std::shared_ptr<ThermalCoreTargetProperties> facade = ThermalCoreTargetProperties::createInstance(
        0, std::make_shared<testsupport::SettableMainThreadIndicator>(), nullptr, nullptr);
};

// Leaves connecting to the tests. The file-reading test never connects and depends on a new facade
// already expecting KOR640.
class FacadeFirmwareSim : public FacadeFirmwareFixture {
protected:
    FacadeFirmwareSim() : FacadeFirmwareFixture("kor640") {}
};

class FacadeFirmwareV2Sim : public FacadeFirmwareFixture {
protected:
    FacadeFirmwareV2Sim() : FacadeFirmwareFixture("kor640v2") {}

    // The base part must run first, since it silences the sleepers before the connect. The connect
    // itself selects the second revision; no test here sets the target by hand. Clearing the
    // transcript last makes requestCount() start at 0 for the test body. A failed ASSERT in SetUp
    // keeps the body from running.
    void SetUp() override {
        FacadeFirmwareFixture::SetUp();
        ASSERT_TRUE(facade->connectUart(testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600,
                                        core::ProgressTask())
                        .isOk());
        ASSERT_EQ(facade->getActiveTarget(), ThermalCoreTargetProperties::Target::KOR640V2);
        sim.call({{"cmd", "clear_transcript"}});
    }
    // A second-family archive whose manifest names the device.
    std::string saveUzast(const std::string& name, const std::string& device) {
        // Only the manifest's device name varies; the version stays "0.2.0". The result is a
        // well-formed archive, so a refusal comes from its device or its kind and not from damage.
        const std::string path = (dir / name).string();
        fwtest::writeZip(path, fwtest::uzastEntries(fwtest::manifest(device, "0.2.0")));
        return path;
    }
};

TEST_F(FacadeFirmwareSim, AFileIsReturnedWholeOnlyWhenItHoldsAPackageForTheActiveModel) {
    const auto read = facade->readFirmwareFromFile(savePackage("good.ukor", "KOR640"));
    ASSERT_EQ(text(read), "OK");
    EXPECT_EQ(read.getValue().getDeviceName(), "KOR640");
    EXPECT_EQ(read.getValue().getFirmwareVersion(), Version(3, 2, 0));
    EXPECT_EQ(read.getValue().getKorFirmwareForDevice("KOR640").getValue().get().getUpdateData().size(), 1u);

    // The file is never created. The facade has to return the same text as a direct read, so the
    // expected message is taken from that read and not spelled out.
    const std::string missing = (dir / "missing.ukor").string();
    EXPECT_EQ(text(facade->readFirmwareFromFile(missing)), text(FirmwareUpdate::readFromFile(missing)));
    // image.bin does not exist either, yet the answer is about the file type. The name's ending is
    // therefore judged before a missing file is reported.
    EXPECT_EQ(text(facade->readFirmwareFromFile((dir / "image.bin").string())),
              "Unsupported firmware update file! / Expected .ukor or .uzast file.");
    EXPECT_EQ(text(facade->readFirmwareFromFile(savePackage("other.ukor", "KOR640V2"))),
              "Invalid device type! / device type in config: KOR640V2 expected: KOR640");
}

TEST_F(FacadeFirmwareSim, AnUpdateFlashesTheCheckedPackageAndPassesTheModelsResultOn) {
    ASSERT_TRUE(facade->connectUart(testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600,
                                    core::ProgressTask())
                    .isOk());
    // The package is kept in a named variable because stored is a reference obtained through it
    // and is used until the end of the test.
    const FirmwareUpdate good = readPackage(savePackage("good.ukor", "KOR640"));
    const auto& stored = good.getKorFirmwareForDevice("KOR640").getValue().get().getUpdateData().at(0);
    ASSERT_EQ(text(update(good)), "OK");
    // One part must give exactly one burst, at the part's own address. The memory read that
    // follows compares all 64 bytes, so both the place and the content of the write are checked.
    const auto bursts = sim.call({{"cmd", "burst_log"}});
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_EQ(bursts[0]["address"], stored.address);
    EXPECT_EQ(sim.call({{"cmd", "read_memory"}, {"address", stored.address}, {"size", stored.data.size()}}),
              testsupport::simulatorHex(stored.data));

    // The first update left 0x5A in these four bytes. With the flash told to keep them, the new
    // part 1, 2, 3, 4 cannot be read back, and the update must end with the model's verification
    // error and not with "OK".
    sim.call({{"cmd", "keep_flash"}, {"address", stored.address}, {"size", 4}});
    EXPECT_EQ(text(update(FirmwareUpdate(FirmwareKor::createFirmware({{"", "p.bin", stored.address, {1, 2, 3, 4}}},
                                                                     Version(3, 2, 1), core::FirmwareType::Item::ALL,
                                                                     "KOR640")
                                             .getValue()))),
              "Incorrect data uploaded! / possibly flash memory corrupted");
}

TEST_F(FacadeFirmwareSim, APackageOfTheWrongDeviceOrKindNeverReachesTheCamera) {
    ASSERT_TRUE(facade->connectUart(testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600,
                                    core::ProgressTask())
                    .isOk());
    sim.call({{"cmd", "clear_transcript"}});
    // The cases separate two checks. PEX1280 in an archive is wrong in device and in kind, and the
    // device message wins, so the name is compared first. The archive naming KOR640 passes that
    // comparison and fails on its kind. The last package has the right kind but names the other
    // revision.
    const struct {
        FirmwareUpdate firmware;
        std::string outcome;
    } cases[] = {
        {FirmwareUpdate(core::FirmwareUzast("PEX1280", Version(0, 2, 0), {1, 2})),
         "Invalid device type! / device type in manifest: PEX1280 expected: KOR640"},
        {FirmwareUpdate(core::FirmwareUzast("KOR640", Version(0, 2, 0), {1, 2})),
         "Unsupported firmware update format! / The device requires a .ukor update file."},
        {FirmwareUpdate::readFromFile(savePackage("v2.ukor", "KOR640V2")).getValue(),
         "Invalid device type! / device type in config: KOR640V2 expected: KOR640"},
    };
    for (const auto& c : cases) {
        // All cases share the same source lines, so the trace is what tells them apart when one
        // fails.
        SCOPED_TRACE(c.outcome);
        EXPECT_EQ(text(update(c.firmware)), c.outcome);
    }
    // Checked once after the loop: the count would stay above 0 if any of the three updates had
    // sent even one request.
    EXPECT_EQ(requestCount(), 0u);
}

TEST_F(FacadeFirmwareV2Sim, OnTheSecondRevisionAFileMustHoldAKor640V2Package) {
    const auto read = facade->readFirmwareFromFile(savePackage("v2.ukor", "KOR640V2"));
    ASSERT_EQ(text(read), "OK");
    EXPECT_EQ(read.getValue().getDeviceName(), "KOR640V2");
    EXPECT_EQ(read.getValue().getKorFirmwareForDevice("KOR640V2").getValue().get().getUpdateData().size(), 1u);

    // One file has the right format and the wrong device, the other the right device and the wrong
    // format. Both are readable packages, so only the match with the active model can refuse them.
    const struct {
        std::string path;
        std::string outcome;
    } cases[] = {
        {savePackage("kor640.ukor", "KOR640"), "Invalid device type! / device type in config: KOR640 expected: KOR640V2"},
        {saveUzast("v2.uzast", "KOR640V2"),
         "Unsupported firmware update format! / The device requires a .ukor update file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Each file is tried at both entrances, reading and updating, and both must give the same
        // message. An update therefore does not rely on the package having been read through the
        // facade.
        EXPECT_EQ(text(facade->readFirmwareFromFile(c.path)), c.outcome);
        // This direct read does not compare the device with the active model, which is how the
        // test gets hold of a package that the facade itself would not return.
        const auto file = FirmwareUpdate::readFromFile(c.path);
        ASSERT_TRUE(file.isOk());
        EXPECT_EQ(text(update(file.getValue())), c.outcome);
    }
    EXPECT_EQ(requestCount(), 0u);
}

TEST_F(FacadeFirmwareV2Sim, OnTheSecondRevisionAnUpdateRunsThisModelsProcedure) {
    const FirmwareUpdate good = readPackage(savePackage("good.ukor", "KOR640V2"));
    const auto& stored = good.getKorFirmwareForDevice("KOR640V2").getValue().get().getUpdateData().at(0);
    auto notifier = core::ProgressNotifier::createProgressNotifier();
    std::vector<std::string> tasks;
    // Collects the task titles in the order they are created. The slot writes to a local vector by
    // reference, so tasks has to stay alive for as long as the notifier can emit.
    notifier->boundTaskCreatedSignal.connect([&](const std::string& name, int, bool) { tasks.push_back(name); });
    ASSERT_EQ(text(facade->updateFirmware(good, notifier->getOrCreateProgressController())), "OK");
    // The revision's own texts.
    EXPECT_EQ(tasks, (std::vector<std::string>{
                         "Updating part of firmware, please do not close the application or disconnect the device.",
                         "Checking updated part of firmware, please do not close the application or disconnect the "
                         "device."}));
    const auto bursts = sim.call({{"cmd", "burst_log"}});
    ASSERT_EQ(bursts.size(), 1u);
    EXPECT_EQ(bursts[0]["address"], stored.address);
    EXPECT_EQ(sim.call({{"cmd", "read_memory"}, {"address", stored.address}, {"size", stored.data.size()}}),
              testsupport::simulatorHex(stored.data));
    // The update must not move the facade to another model; the failing update below depends on
    // the second revision still being active.
    EXPECT_EQ(facade->getActiveTarget(), ThermalCoreTargetProperties::Target::KOR640V2);

    // The model's failure comes back unchanged.
    sim.call({{"cmd", "keep_flash"}, {"address", stored.address}, {"size", 4}});
    // The address still holds 0x5A from the update above, so the kept bytes differ from 1, 2, 3, 4
    // and the check after writing must fail.
    EXPECT_EQ(text(update(FirmwareUpdate(FirmwareKor::createFirmware({{"", "p.bin", stored.address, {1, 2, 3, 4}}},
                                                                     Version(3, 2, 1), core::FirmwareType::Item::ALL,
                                                                     "KOR640V2")
                                             .getValue()))),
              "Incorrect data uploaded! / possibly flash memory corrupted");
}

} // namespace
