// The camera facade with the second-family model, over the simulated cameras of both families.

#include "connection/resultdeviceinfo.h"
#include "devices/devicepex1280.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640v2.h"
#include "devices/propertiespex1280.h"
#include "devices/propertyidlist.h"
#include "firmware/firmwarekor.h"
#include "firmware/firmwareupdate.h"
#include "properties/logging.h"
#include "properties/progress.h"
#include "python/thermalcoretargetproperties.h"
#include "support/camerasimulator.h"
#include "support/fakeplugins.h"
#include "support/simulatorlink.h"
#include "support/testhub.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace ZAST_UNITY_ID {

using core::Baudrate;
using L = core::PropertyIdList;
using Target = ThermalCoreTargetProperties::Target;
using Pex = std::shared_ptr<core::PropertiesPex1280>;

// Written to the foreign simulator in SetUp, which makes an ordinary kor640 camera one that no
// model accepts. The simulator's reset command undoes this in the GigE test.
constexpr const char* FOREIGN_IDENTIFIER = "57065806";

// Holds a camera of each family plus one that is foreign at first. The GigE plug-in leads to the
// foreign one, so a test chooses between a refused and an accepted GigE connect by resetting that
// camera.
class FacadePex1280Sim : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        // Done before any test connects, because the models decide by this identifier whether to
        // accept the camera.
        foreign.call({{"cmd", "set_identifier"}, {"data", FOREIGN_IDENTIFIER}});
        pex()->setSleeper([](const std::chrono::nanoseconds&) {});
        facade->getKor640Properties()->setSleeper([](const std::chrono::nanoseconds&) {});
    }
    // The second-family model, reached through the variant.
    Pex pex() {
        // The facade gives out this model only while it is the active one, so the target is
        // switched for a moment and put back. The restore lets tests call this between checks of
        // getActiveTarget(). std::get throws if the variant holds another model.
        const Target before = facade->getActiveTarget();
        facade->setActiveTarget(Target::PEX1280);
        const auto model = std::get<Pex>(facade->getActiveModel());
        facade->setActiveTarget(before);
        return model;
    }
    core::VoidResult connect(const testsupport::CameraSimulator& camera) {
        return facade->connectUart(testsupport::simulatorPort(camera), Baudrate::Item::B_921600, core::ProgressTask());
    }
    // Goes through pex(), so the target changes briefly and is then restored.
    bool pexHasLink() { return pex()->getCurrentDataLink() != nullptr; }
    // Asks the first-family model with a transaction of its own, so the answer does not depend on
    // which model is active. A port is present only while that model is connected.
    bool korHasPort() {
        const auto& model = facade->getKor640Properties();
        return model->getCurrentPortInfo(model->createPropertiesTransaction()).has_value();
    }

    testsupport::CameraSimulator pexSim{"pex1280"};
    testsupport::CameraSimulator foreign{"kor640"};
    testsupport::CameraSimulator korSim{"kor640"};
    // Its camera first answers with a foreign identifier.
    testsupport::FakeEbusPlugin ebus{foreign};
    // Declared last because it receives a raw pointer to ebus and is therefore destroyed before
    // it. There is no QDJ plug-in in this fixture.
    std::shared_ptr<ThermalCoreTargetProperties> facade = ThermalCoreTargetProperties::createInstance(
        0, std::make_shared<testsupport::SettableMainThreadIndicator>(), &ebus, nullptr);
};

TEST_F(FacadePex1280Sim, EveryTargetAboveTheFirstFamilysIsTheSecondFamily) {
    // Tries the first value after the first family's two targets, one that is not a named target,
    // and the largest 32-bit value. All must end as PEX1280.
    for (const auto value : {2U, 7U, 0xFFFFFFFFU}) {
        // Returns to the first family in each round, so the next line has to make the switch.
        // Otherwise 7 would find PEX1280 still active from 2 and prove nothing.
        facade->setActiveTarget(Target::KOR640);
        facade->setActiveTarget(static_cast<Target>(value));
        EXPECT_EQ(facade->getActiveTarget(), Target::PEX1280) << value;
        EXPECT_EQ(facade->getFirmwareDeviceName(), "PEX1280");
        ASSERT_TRUE(std::holds_alternative<Pex>(facade->getActiveModel()));
        EXPECT_EQ(facade->createPropertiesTransaction().getProperties(), std::get<Pex>(facade->getActiveModel()));
    }
    // The facade was created without a QDJ plug-in, and the model must show that same null.
    EXPECT_EQ(pex()->getQdjPlugin(), nullptr);
    facade->setActiveTarget(Target::KOR640);
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<core::PropertiesKor640>>(facade->getActiveModel()));
}

TEST_F(FacadePex1280Sim, ASerialConnectTriesTheSecondFamilyFirst) {
    // Here the second family is tried on a camera that is not its own. It must fail without
    // keeping a link, because the port has to be free for the first family.
    ASSERT_TRUE(connect(korSim).isOk());
    EXPECT_EQ(facade->getActiveTarget(), Target::KOR640);
    EXPECT_FALSE(pexHasLink());

    ASSERT_TRUE(connect(pexSim).isOk());
    EXPECT_EQ(facade->getActiveTarget(), Target::PEX1280);
    EXPECT_FALSE(korHasPort());
    // Stays open to the end of the test. Each facade call below takes it to find the owning model,
    // which must be the second family and not merely whichever model was used before.
    const auto transaction = facade->createPropertiesTransaction();
    EXPECT_EQ(transaction.getProperties(), pex());
    EXPECT_TRUE(facade->hasTransactionOwner(transaction));
    EXPECT_EQ(facade->getCurrentDeviceType(transaction), core::DevicesPex1280::MAIN_USER);
    EXPECT_EQ(facade->getCurrentPortInfo(transaction)->systemLocation, pexSim.slavePath());
    EXPECT_FALSE(facade->getCurrentMemorySpace(transaction).getMemoryDescriptors().empty());
    EXPECT_FALSE(facade->isCurrentDeviceLoader(transaction));
    const std::vector<core::PropertyId> ids{L::STATUS};
    facade->setPropertiesToTouchAfterConnect(ids, transaction);
    EXPECT_EQ(facade->getPropertiesToTouchAfterConnect(transaction), ids);
    EXPECT_EQ(pex()->getPropertiesToTouchAfterConnect(transaction), ids);
}

TEST_F(FacadePex1280Sim, AFailedConnectListsTheSecondFamilyFirstAndRestoresTheTarget) {
    // Starts from a target that a new facade does not have, so that finding PEX1280 after the
    // failure shows a restore and not the default.
    facade->setActiveTarget(Target::PEX1280);
    const auto failed = connect(foreign);
    EXPECT_EQ(failed.getGeneralErrorMessage(), "Connect failed.");
    // Both first-family models are asked directly for their own refusal of the same camera. The
    // expected text is then built from these, with the second family's "Invalid device!" in front.
    const auto korLine = facade->getKor640Properties()->createConnectionStateTransaction().connectUart(
        testsupport::simulatorPort(foreign), Baudrate::Item::B_921600, core::ProgressTask());
    const auto revisionLine = facade->getKor640V2Properties()->createConnectionStateTransaction().connectUart(
        testsupport::simulatorPort(foreign), Baudrate::Item::B_921600, core::ProgressTask());
    EXPECT_EQ(failed.getDetailErrorMessage(),
              "Invalid device!\n" + korLine.toString() + "\n" + revisionLine.toString());
    EXPECT_EQ(facade->getActiveTarget(), Target::PEX1280);
    EXPECT_FALSE(pexHasLink());
    EXPECT_FALSE(korHasPort());

    // The automatic connect tries it first too.
    ASSERT_TRUE(facade->connectUartAuto({testsupport::simulatorPort(pexSim)}, core::ProgressController()).isOk());
    EXPECT_EQ(facade->getActiveTarget(), Target::PEX1280);
    EXPECT_TRUE(pexHasLink());
}

TEST_F(FacadePex1280Sim, TheGigEConnectSkipsTheSecondFamilyButDropsItsLinkWhenAnotherConnects) {
    ASSERT_TRUE(connect(pexSim).isOk());
    // Drops the requests of the serial connect, so the transcript covers only what happens during
    // the GigE attempt.
    pexSim.call({{"cmd", "clear_transcript"}});
    // A camera no first-family model accepts.
    const auto failed = facade->connectEbus(core::connection::EbusDevice("gige-1"));
    EXPECT_EQ(failed.getGeneralErrorMessage(), "Connect failed.");
    EXPECT_EQ(failed.getDetailErrorMessage(), "");
    EXPECT_EQ(facade->getActiveTarget(), Target::PEX1280);
    // The GigE attempt does not involve this model, so when it fails the existing link must
    // remain. A failed serial connect, which does try this model, leaves none.
    EXPECT_TRUE(pexHasLink());
    EXPECT_TRUE(testsupport::transcriptOf(pexSim, "request").empty()) << "nothing asked the camera";

    // After the reset the camera is an ordinary kor640 again, and the same GigE connect now
    // succeeds. Only this success may take the link away from the second family.
    foreign.call({{"cmd", "reset"}});
    ASSERT_TRUE(facade->connectEbus(core::connection::EbusDevice("gige-1")).isOk());
    EXPECT_EQ(facade->getActiveTarget(), Target::KOR640);
    EXPECT_FALSE(pexHasLink());
    // The port is free again.
    const auto again = pex()->createConnectionStateTransaction().connectUart(
        testsupport::simulatorPort(pexSim), Baudrate::Item::B_921600, core::ProgressTask());
    EXPECT_TRUE(again.isOk()) << again.toString();
}

TEST_F(FacadePex1280Sim, TriggersAndSignalsOfTheSecondFamilyGoThroughTheFacade) {
    // Taken once and kept, because the slots below and the signal emitted by hand have to belong
    // to the same model object.
    const auto model = pex();
    int lost = 0;
    // Only the addresses are compared and nothing is read through them. Matching lists prove that
    // each finished transaction was passed on once, in order, as the same object.
    std::vector<const core::TransactionChanges*> forwarded;
    std::vector<const core::TransactionChanges*> emitted;
    facade->connectionLostSignal.connect([&] { ++lost; });
    facade->transactionFinishedSignal.connect(
        [&](const core::TransactionSummary& summary) { forwarded.push_back(&summary.getTransactionChanges()); });
    model->transactionFinishedSignal.connect(
        [&](const core::TransactionSummary& summary) { emitted.push_back(&summary.getTransactionChanges()); });

    ASSERT_TRUE(connect(pexSim).isOk());
    for (const auto& [item, description] : core::CommonTrigger::ALL_ITEMS) {
        EXPECT_EQ(facade->supportsCommonTrigger(item), model->supportsCommonTrigger(item));
    }
    for (const auto& [item, description] : core::ResetTrigger::ALL_ITEMS) {
        EXPECT_EQ(facade->supportsResetTrigger(item), model->supportsResetTrigger(item));
    }
    pexSim.call({{"cmd", "clear_transcript"}});
    ASSERT_TRUE(
        facade->activateCommonTriggerAndWaitTillFinished(core::CommonTrigger::Item::NUC_OFFSET_UPDATE, false).isOk());
    // The transcript was emptied just before the trigger, so any request found here was caused by
    // it.
    EXPECT_FALSE(testsupport::transcriptOf(pexSim, "request").empty());

    // Emits the signal by hand, without a real failure. The facade must pass it on exactly once,
    // which a doubled connection between the two would break.
    model->connectionLostSignal();
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(emitted.empty());
    EXPECT_EQ(forwarded, emitted);
}

TEST_F(FacadePex1280Sim, ALostConnectionIsTheActiveModels) {
    EXPECT_FALSE(facade->isConnectionLost());
    // Each connect drops the other family's link, so the other model has none to lose.
    for (auto& [camera, other] : {std::pair<testsupport::CameraSimulator&, Target>{korSim, Target::PEX1280},
                                  std::pair<testsupport::CameraSimulator&, Target>{pexSim, Target::KOR640}}) {
        // In the second round the facade still has the lost first-family connection behind it. A
        // new connect has to start with a clean state for the model that becomes active.
        ASSERT_TRUE(connect(camera).isOk());
        EXPECT_FALSE(facade->isConnectionLost());
        camera.call({{"cmd", "disconnect"}});
        // Unplugging alone is not checked; this read makes the model talk to the camera and notice
        // the loss. The transaction is a temporary and ends with the statement.
        facade->createPropertiesTransaction().refreshValue(L::STATUS);
        EXPECT_TRUE(facade->isConnectionLost());
        // The flag follows the active model: the other one has no link to lose, so switching to it
        // must turn the answer to false although the camera is still unplugged.
        facade->setActiveTarget(other);
        EXPECT_FALSE(facade->isConnectionLost());
    }
}

TEST_F(FacadePex1280Sim, AFirstFamilyFileIsRefusedForTheSecondFamily) {
    const auto dir = std::filesystem::temp_directory_path() / ("zast-facade-pex-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "main.ukor").string();
    const std::vector<core::FirmwareKor::UpdateData> parts{
        {"", "main.bin", 0xD0100000, std::vector<std::uint8_t>(64, 0x5A)}};
    const auto created =
        core::FirmwareKor::createFirmware(parts, core::Version(3, 2, 0), core::FirmwareType::Item::ALL, "KOR640");
    // Both checks come before any use of the values, since getValue() is meaningful only for a
    // successful result.
    ASSERT_TRUE(created.isOk());
    ASSERT_TRUE(created.getValue().saveToFile(path).isOk());
    const auto file = FirmwareUpdate::readFromFile(path);
    ASSERT_TRUE(file.isOk());

    ASSERT_TRUE(connect(pexSim).isOk());
    pexSim.call({{"cmd", "clear_transcript"}});
    // Asks the package itself for second-family firmware. Its refusal supplies the expected
    // messages, so the test fixes where the error comes from and not its wording.
    const auto check = file.getValue().getUzastFirmwareForDevice("PEX1280");
    ASSERT_FALSE(check.isOk());
    // Both calls run while the list is built, before the first comparison. The read returns a
    // package type and the update none, so the read's error is converted to give the list one
    // element type.
    for (const auto& result : {core::VoidResult::createFromError(facade->readFirmwareFromFile(path)),
                               facade->updateFirmware(file.getValue(), core::ProgressController())}) {
        EXPECT_EQ(result.getGeneralErrorMessage(), check.getGeneralErrorMessage());
        EXPECT_EQ(result.getDetailErrorMessage(), check.getDetailErrorMessage());
    }
    std::filesystem::remove_all(dir);
    // Neither the read nor the update may have sent a request, because the package is refused
    // before the camera is asked.
    EXPECT_TRUE(testsupport::transcriptOf(pexSim, "request").empty());
}

TEST_F(FacadePex1280Sim, ASecondFamilyModelThatOutlivesTheFacadeDeliversToNothing) {
    ASSERT_TRUE(connect(pexSim).isOk());
    // Has to happen before the reset, since pex() works through the facade. The copied pointer
    // then keeps the model alive alone.
    const auto model = pex();
    facade.reset();
    // Under ASan, a slot left connected would touch the freed facade here.
    model->connectionLostSignal();
    model->createConnectionStateTransaction().disconnectCore();
    EXPECT_EQ(model->getCurrentDataLink(), nullptr);
}

} // namespace
