// The camera facade with the second-revision model, over the simulated cameras of both first-family models.

#include "connection/resultdeviceinfo.h"
#include "devices/devicekor640v2.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640v2.h"
#include "devices/propertiespex1280.h"
#include "devices/propertyidlist.h"
#include "properties/logging.h"
#include "properties/progress.h"
#include "python/thermalcoretargetproperties.h"
#include "support/camerasimulator.h"
#include "support/fakeplugins.h"
#include "support/simulatorlink.h"
#include "support/testhub.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace ZAST_UNITY_ID {

using core::Baudrate;
using core::connection::SerialPortInfo;
using L = core::PropertyIdList;
using Target = ThermalCoreTargetProperties::Target;
using V2 = std::shared_ptr<core::PropertiesKor640V2>;

// No model knows this identifier.
constexpr const char* FOREIGN_IDENTIFIER = "57065806";
// Device kind in bits 3-4 of the status word.
constexpr int MAIN_USER_STATUS = 0x08;
// With bits 3-4 as the device kind, 0x18 gives 3 (binary 11), while 0x08 above gives 1 (binary
// 01).
constexpr int LOADER_STATUS = 0x18;

// Describes a port whose device path is not expected to exist: "a" becomes /dev/zast-missing-a. A
// connect to it fails without any camera being involved, and different names keep several such
// ports distinct.
SerialPortInfo missingPort(const std::string& name) {
    SerialPortInfo port;
    port.portName = name;
    port.systemLocation = "/dev/zast-missing-" + name;
    return port;
}

// Holds one facade over two cameras, one per first-family model. Both plug-ins lead to the
// second-revision camera, so a GigE or QDJ connect can succeed only on that model unless a test
// changes the camera's identifier.
class FacadeKor640V2Sim : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        facade->getKor640Properties()->setSleeper([](const std::chrono::nanoseconds&) {});
        v2()->setSleeper([](const std::chrono::nanoseconds&) {});
    }
    // Returns the facade's own pointer by reference, so the result is valid only while the facade
    // lives. A test that outlives the facade must copy it first.
    const V2& v2() const { return facade->getKor640V2Properties(); }
    core::VoidResult connect(const testsupport::CameraSimulator& camera) {
        return facade->connectUart(testsupport::simulatorPort(camera), Baudrate::Item::B_921600, core::ProgressTask());
    }
    // A template because the models are unrelated pointer types to the caller; it also serves
    // inside std::visit, where the type changes with the active target.
    template <typename Model>
    static bool hasLink(const Model& model) {
        return model->getCurrentDataLink() != nullptr;
    }

    // The declaration order is a lifetime rule. The plug-ins are built on v2Sim and the facade
    // receives raw pointers to the plug-ins, so destruction in reverse order releases the facade
    // first, then the plug-ins, then the cameras.
    testsupport::CameraSimulator v2Sim{"kor640v2"};
    testsupport::CameraSimulator korSim{"kor640"};
    testsupport::FakeEbusPlugin ebus{v2Sim};
    testsupport::FakeQdjPlugin qdj{v2Sim};
    std::shared_ptr<ThermalCoreTargetProperties> facade = ThermalCoreTargetProperties::createInstance(
        0, std::make_shared<testsupport::SettableMainThreadIndicator>(), &ebus, &qdj);
};

TEST_F(FacadeKor640V2Sim, TargetOneIsTheSecondRevision) {
    facade->setActiveTarget(Target::KOR640V2);
    EXPECT_EQ(facade->getActiveTarget(), Target::KOR640V2);
    EXPECT_EQ(facade->getFirmwareDeviceName(), "KOR640V2");
    ASSERT_TRUE(std::holds_alternative<V2>(facade->getActiveModel()));
    // The variant's position is checked as well as its type: index 1 has to stay the second
    // revision for callers that go by the number.
    EXPECT_EQ(facade->getActiveModel().index(), 1U);
    EXPECT_EQ(std::get<V2>(facade->getActiveModel()), v2());
    EXPECT_EQ(facade->createPropertiesTransaction().getProperties(), v2());
    EXPECT_EQ(v2()->getEbusPlugin(), &ebus);
    EXPECT_EQ(v2()->getQdjPlugin(), &qdj);
    // Setting the target that is already active must not replace the model, or links and settings
    // held by it would be lost.
    facade->setActiveTarget(Target::KOR640V2);
    EXPECT_EQ(std::get<V2>(facade->getActiveModel()), v2()) << "the same target keeps the same model";
}

TEST_F(FacadeKor640V2Sim, ASerialConnectReachesTheSecondRevisionLastInTheTryOrder) {
    // The first family refuses the second revision's identifier; the second revision takes it.
    const auto refusal = facade->getKor640Properties()->createConnectionStateTransaction().connectUart(
        testsupport::simulatorPort(v2Sim), Baudrate::Item::B_921600, core::ProgressTask());
    // This attempt goes to the first-family model directly, past the facade. It shows that the
    // model really turns this camera down, so the facade's success below must come from trying a
    // further model.
    EXPECT_EQ(refusal.getGeneralErrorMessage(), "Unknown device type!");
    ASSERT_TRUE(connect(v2Sim).isOk());
    EXPECT_EQ(facade->getActiveTarget(), Target::KOR640V2);
    EXPECT_TRUE(hasLink(v2()));
    EXPECT_FALSE(hasLink(facade->getKor640Properties()));

    {
        // The inner block ends this transaction before the next connect. While it is open, the
        // facade's answers are compared with those of the model that owns it.
        const auto transaction = facade->createPropertiesTransaction();
        EXPECT_EQ(transaction.getProperties(), v2());
        EXPECT_TRUE(facade->hasTransactionOwner(transaction));
        EXPECT_EQ(facade->getCurrentDeviceType(transaction), core::DevicesKor640V2::MAIN_USER);
        EXPECT_EQ(facade->getCurrentPortInfo(transaction)->systemLocation, v2Sim.slavePath());
        const auto space = facade->getCurrentMemorySpace(transaction).getMemoryDescriptors();
        EXPECT_FALSE(space.empty());
        EXPECT_EQ(space, v2()->getCurrentMemorySpace(transaction).getMemoryDescriptors());
        EXPECT_FALSE(facade->isCurrentDeviceLoader(transaction));

        // Every model keeps the list; the facade answers with the owner's.
        const std::vector<core::PropertyId> ids{L::STATUS};
        // Set once through the facade with the second revision's transaction. The first-family
        // model is then asked with a transaction of its own and must hold the same list, so the
        // setting survives a later change of model.
        facade->setPropertiesToTouchAfterConnect(ids, transaction);
        EXPECT_EQ(facade->getPropertiesToTouchAfterConnect(transaction), ids);
        const auto& kor = facade->getKor640Properties();
        EXPECT_EQ(kor->getPropertiesToTouchAfterConnect(kor->createPropertiesTransaction()), ids);
        EXPECT_EQ(v2()->getPropertiesToTouchAfterConnect(transaction), ids);
    }

    // A first-family camera is driven as first family; the second revision loses its link.
    ASSERT_TRUE(connect(korSim).isOk());
    EXPECT_EQ(facade->getActiveTarget(), Target::KOR640);
    EXPECT_TRUE(hasLink(facade->getKor640Properties()));
    EXPECT_FALSE(hasLink(v2()));
}

TEST_F(FacadeKor640V2Sim, AFailedConnectListsTheSecondRevisionLastAndLeavesNoLink) {
    // Connects first so that there is a link to lose and a known target to return to; otherwise
    // the checks after the failure would also pass on an untouched facade.
    ASSERT_TRUE(connect(v2Sim).isOk());
    const auto port = missingPort("a");
    const auto failed = facade->connectUart(port, Baudrate::Item::B_921600, core::ProgressTask());
    EXPECT_EQ(failed.getGeneralErrorMessage(), "Connect failed.");
    EXPECT_EQ(facade->getActiveTarget(), Target::KOR640V2) << "the target of the call's start";

    // One line per model, in try order: second family, first family, second revision.
    std::vector<std::string> lines;
    // Repeats the failed connect on each model by itself and collects its text, so the expected
    // lines come from the models and are not written out here. The target is switched only to
    // reach each model through the variant.
    for (const Target target : {Target::PEX1280, Target::KOR640, Target::KOR640V2}) {
        facade->setActiveTarget(target);
        std::visit(
            [&](const auto& model) {
                lines.push_back(model->createConnectionStateTransaction()
                                    .connectUart(port, Baudrate::Item::B_921600, core::ProgressTask())
                                    .toString());
                // Covers the first connect too: v2Sim was linked before the failed call, and no
                // model may still hold a link here.
                EXPECT_FALSE(hasLink(model));
            },
            facade->getActiveModel());
    }
    // The three lines are joined by newlines with none at the end, so an extra, missing or
    // reordered attempt changes the string.
    EXPECT_EQ(failed.getDetailErrorMessage(), lines[0] + "\n" + lines[1] + "\n" + lines[2]);
}

TEST_F(FacadeKor640V2Sim, PlugInConnectsTryTheSecondRevisionAfterTheFirstFamily) {
    // GigE: the first family refuses the camera, then the second revision takes it.
    ASSERT_TRUE(facade->connectEbus(core::connection::EbusDevice("gige-1")).isOk());
    EXPECT_EQ(facade->getActiveTarget(), Target::KOR640V2);
    EXPECT_TRUE(hasLink(v2()));
    // The count includes the refused attempt: one call for the first family plus one for the
    // second revision gives 2.
    EXPECT_EQ(ebus.calls.size(), 2U) << "first family, then second revision";

    // Moves the facade to the first family first, so the QDJ connect has to change the target back
    // and drop the other link. Without this step the checks below would hold already.
    ASSERT_TRUE(connect(korSim).isOk());
    ASSERT_TRUE(facade->connectQdj(core::connection::QdjDevice{"qdj-1", 0}).isOk());
    EXPECT_EQ(facade->getActiveTarget(), Target::KOR640V2);
    EXPECT_TRUE(hasLink(v2()));
    EXPECT_FALSE(hasLink(facade->getKor640Properties()));

    ASSERT_TRUE(facade->connectUartAuto({testsupport::simulatorPort(v2Sim)}, core::ProgressController()).isOk());
    EXPECT_EQ(facade->getActiveTarget(), Target::KOR640V2);

    // Neither first-family model knows the camera: no message of theirs is passed on.
    v2Sim.call({{"cmd", "set_identifier"}, {"data", FOREIGN_IDENTIFIER}});
    // Selects a target other than the last connected one. The failed connect must then return to
    // KOR640, the target at the start of the call, and not to the model that was linked before.
    facade->setActiveTarget(Target::KOR640);
    const auto failed = facade->connectEbus(core::connection::EbusDevice("gige-1"));
    EXPECT_EQ(failed.getGeneralErrorMessage(), "Connect failed.");
    EXPECT_EQ(failed.getDetailErrorMessage(), "");
    EXPECT_EQ(facade->getActiveTarget(), Target::KOR640);
    EXPECT_FALSE(hasLink(v2()));
}

TEST_F(FacadeKor640V2Sim, ACancelledAutomaticConnectSucceedsOnlyWhenTheSecondRevisionConnected) {
    for (const bool connects : {false, true}) {
        // The loop runs the failing case first and the connecting case second. Disconnecting at
        // the top makes both start without a link, so hasLink reflects this round alone.
        facade->disconnectCore();
        const auto notifier = core::ProgressNotifier::createProgressNotifier();
        std::vector<std::string> errors;
        // Cancels from inside the first progress message, while the connect is still running. The
        // slot captures the notifier pointer by reference, so it does not keep the notifier alive
        // through its own signal.
        notifier->progressMessageSignal.connect([&](const std::string&) { notifier->cancelProgress(); });
        notifier->errorMessageSignal.connect([&](const std::string& text) { errors.push_back(text); });
        // With a real camera the single port connects in spite of the cancel, and that success
        // must be kept. With two missing ports nothing connects, so the cancel itself becomes the
        // result.
        const std::vector<SerialPortInfo> ports =
            connects ? std::vector<SerialPortInfo>{testsupport::simulatorPort(v2Sim)}
                     : std::vector<SerialPortInfo>{missingPort("a"), missingPort("b")};
        const auto result = facade->connectUartAuto(ports, notifier->getOrCreateProgressController());
        EXPECT_TRUE(errors.empty()) << connects;
        EXPECT_EQ(hasLink(v2()), connects);
        if (connects) {
            EXPECT_TRUE(result.isOk());
            EXPECT_EQ(facade->getActiveTarget(), Target::KOR640V2);
        } else {
            EXPECT_EQ(result.getDetailErrorMessage(), "User cancelled");
            // Compares addresses: callers recognise a cancel by this one object and not by the
            // wording of the message.
            EXPECT_EQ(result.getSpecificInfo(), &core::connection::INFO_USER_CANCELLED);
        }
    }
}

TEST_F(FacadeKor640V2Sim, ASecondRevisionConnectDropsTheFirstFamilysLink) {
    int lost = 0;
    facade->connectionLostSignal.connect([&] { ++lost; });
    ASSERT_TRUE(connect(korSim).isOk());
    ASSERT_TRUE(connect(v2Sim).isOk());
    const auto& kor = facade->getKor640Properties();
    EXPECT_FALSE(hasLink(kor));
    // Its port is free: the model opens it again on its own.
    ASSERT_TRUE(kor->createConnectionStateTransaction()
                    .connectUart(testsupport::simulatorPort(korSim), Baudrate::Item::B_921600, core::ProgressTask())
                    .isOk());
    // Closes the link made just above, so the first-family camera is no longer in use when it is
    // unplugged in the next step.
    kor->createConnectionStateTransaction().disconnectCore();
    korSim.call({{"cmd", "disconnect"}});
    std::optional<core::Properties::PropertiesTransaction> transaction;
    // The optional is filled only if the refresh could be done. A value here shows that unplugging
    // the other camera did not affect the active link, and the counter below must still be 0.
    facade->refreshProperties({L::STATUS}, transaction);
    EXPECT_TRUE(transaction.has_value()) << "the second revision still answers";
    EXPECT_EQ(lost, 0);
}

TEST_F(FacadeKor640V2Sim, TheLoaderIsTheSecondRevisionsOwn) {
    v2Sim.call({{"cmd", "set_status"}, {"value", LOADER_STATUS}});
    ASSERT_TRUE(connect(v2Sim).isOk());
    {
        const auto transaction = facade->createPropertiesTransaction();
        EXPECT_EQ(facade->getCurrentDeviceType(transaction), core::DevicesKor640V2::LOADER);
        EXPECT_TRUE(facade->isCurrentDeviceLoader(transaction));
    }
    v2Sim.call({{"cmd", "set_status"}, {"value", MAIN_USER_STATUS}});
    // Connects again after the status change, so the device kind is taken anew: the first connect
    // saw the loader (3 in bits 3-4), this one sees the main program (1).
    ASSERT_TRUE(connect(v2Sim).isOk());
    EXPECT_FALSE(facade->isCurrentDeviceLoader(facade->createPropertiesTransaction()));
}

TEST_F(FacadeKor640V2Sim, TriggersAndSignalsOfTheSecondRevisionGoThroughTheFacade) {
    facade->setActiveTarget(Target::KOR640V2);
    // Walks through the whole trigger list and compares the facade with the model, so a trigger
    // added later is covered without a change here.
    for (const auto& [item, description] : core::CommonTrigger::ALL_ITEMS) {
        EXPECT_EQ(facade->supportsCommonTrigger(item), v2()->supportsCommonTrigger(item));
    }
    for (const auto& [item, description] : core::ResetTrigger::ALL_ITEMS) {
        EXPECT_EQ(facade->supportsResetTrigger(item), v2()->supportsResetTrigger(item));
    }
    // Nothing connected: the model's own refusal comes back unchanged.
    const auto own = v2()->createConnectionExclusiveTransactionKor640(true).activateCommonTriggerAndWaitTillFinished(
        core::CommonTrigger::Item::NUC_OFFSET_UPDATE);
    // Both calls pass true for the same option as the model's own call above, since the texts are
    // comparable only if the two requests are alike.
    const auto refused =
        facade->activateCommonTriggerAndWaitTillFinished(core::CommonTrigger::Item::NUC_OFFSET_UPDATE, true);
    EXPECT_FALSE(refused.isOk());
    EXPECT_EQ(refused.toString(), own.toString());

    int lost = 0;
    // The addresses serve as identities and are never followed, so they may outlive the objects
    // they point to. Equal lists mean that the facade passed on the same objects, in the same
    // order, with none dropped or repeated.
    std::vector<const core::TransactionChanges*> forwarded;
    std::vector<const core::TransactionChanges*> emitted;
    facade->connectionLostSignal.connect([&] { ++lost; });
    facade->transactionFinishedSignal.connect(
        [&](const core::TransactionSummary& summary) { forwarded.push_back(&summary.getTransactionChanges()); });
    v2()->transactionFinishedSignal.connect(
        [&](const core::TransactionSummary& summary) { emitted.push_back(&summary.getTransactionChanges()); });

    ASSERT_TRUE(connect(v2Sim).isOk());
    // The count is taken before the trigger and must grow by exactly 1, which shows that the
    // request reached the camera and ran once.
    const auto shutters = v2Sim.call({{"cmd", "shutter_count"}});
    EXPECT_TRUE(facade->activateCommonTriggerAndWaitTillFinished(core::CommonTrigger::Item::NUC_OFFSET_UPDATE, false)
                    .isOk());
    EXPECT_EQ(v2Sim.call({{"cmd", "shutter_count"}}), shutters.get<int>() + 1);
    EXPECT_TRUE(
        facade->activateResetTriggerAndWaitTillFinished(core::ResetTrigger::Item::SOFTWARE_RESET, false).isOk());

    // 0x0A is 0x08 with bit 1 added, so bits 3-4 still say main program. The refresh that follows
    // must then yield no transaction and report the loss exactly once.
    v2Sim.call({{"cmd", "set_status"}, {"value", 0x0A}});
    std::optional<core::Properties::PropertiesTransaction> transaction;
    facade->refreshProperties({L::STATUS}, transaction);
    EXPECT_FALSE(transaction.has_value());
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(emitted.empty());
    EXPECT_EQ(forwarded, emitted);
}

TEST_F(FacadeKor640V2Sim, ASecondRevisionModelThatOutlivesTheFacadeDeliversToNothing) {
    ASSERT_TRUE(connect(v2Sim).isOk());
    // A copy, not a reference: v2() returns a pointer stored in the facade, which the next line
    // releases. The copy keeps the model alive on its own.
    const V2 model = v2();
    facade.reset();
    // Under ASan, a slot left connected would touch the freed facade here.
    model->connectionLostSignal();
    model->createConnectionStateTransaction().disconnectCore();
    EXPECT_FALSE(hasLink(model));
}

} // namespace
