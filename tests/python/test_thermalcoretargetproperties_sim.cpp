// The camera facade over the simulated first-family camera on a pty.

#include "connection/resultdeviceinfo.h"
#include "devices/modelconnection.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640v2.h"
#include "devices/propertyidlist.h"
#include "properties/logging.h"
#include "properties/progress.h"
#include "python/thermalcoretargetproperties.h"
#include "support/camerasimulator.h"
#include "support/simulatorlink.h"
#include "support/testhub.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ZAST_UNITY_ID {

using core::Baudrate;
using core::connection::SerialPortInfo;
using L = core::PropertyIdList;
using Target = ThermalCoreTargetProperties::Target;

// The identifier of a camera no model knows: each refuses it at once.
constexpr const char* FOREIGN_IDENTIFIER = "57065806";

// The short name goes into the progress messages and the long path is what gets opened: "a" gives
// portName "a" and "/dev/zast-missing-a". The tests count on no device having that path, so that
// opening it fails.
SerialPortInfo missingPort(const std::string& name) {
    SerialPortInfo port;
    port.portName = name;
    port.systemLocation = "/dev/zast-missing-" + name;
    return port;
}

// A controller whose progress and error messages are recorded; it can cancel at a progress message.
struct RecordingController {
    // The slots capture this, so the struct must stay where it was built: a copy would share the
    // notifier while the messages still went to the first object's vectors.
    RecordingController() {
        notifier->progressMessageSignal.connect([this](const std::string& text) {
            progress.push_back(text);
            // The text is stored before the cancel, so a try that is cancelled at its own
            // announcement still counts as announced. The flag is read at each message and may
            // therefore be set after construction.
            if (cancelAtProgress) {
                notifier->cancelProgress();
            }
        });
        notifier->errorMessageSignal.connect([this](const std::string& text) { errors.push_back(text); });
    }
    core::ProgressController controller() { return notifier->getOrCreateProgressController(); }

    std::shared_ptr<core::ProgressNotifier> notifier = core::ProgressNotifier::createProgressNotifier();
    std::vector<std::string> progress;
    std::vector<std::string> errors;
    bool cancelAtProgress = false;
};

// GoogleTest builds a new fixture for each test, so no link, fault or changed identifier carries
// over. The simulators are declared before the facade and are therefore destroyed after it, which
// keeps the ptys open while the facade lets go of its models.
class FacadeSim : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        // Both simulators start as the same camera; this call alone makes the second one foreign.
        // It has to come before the first connect, because a connect judges the camera by its
        // identifier.
        foreign.call({{"cmd", "set_identifier"}, {"data", FOREIGN_IDENTIFIER}});
    }

    // The plain connect of these tests: one fixed rate, no progress reporting and no reads of the
    // caller's. The result is handed back unchecked, since some tests want the failure.
    core::VoidResult connect(const testsupport::CameraSimulator& camera) {
        return facade->connectUart(testsupport::simulatorPort(camera), Baudrate::Item::B_921600, core::ProgressTask());
    }
    // Asks the first-family model itself instead of the facade, so the answer does not depend on
    // which model the facade holds active. The transaction is a temporary and ends with the
    // statement.
    bool modelHasPort() {
        const auto& model = facade->getKor640Properties();
        return model->getCurrentPortInfo(model->createPropertiesTransaction()).has_value();
    }

    testsupport::CameraSimulator sim{"kor640"};
    testsupport::CameraSimulator foreign{"kor640"};
    std::shared_ptr<ThermalCoreTargetProperties> facade = ThermalCoreTargetProperties::createInstance(
        0, std::make_shared<testsupport::SettableMainThreadIndicator>(), nullptr, nullptr);
};

// Shows the state before a first connect: a model is active from the start, so transactions can be
// created, but port and device type are empty optionals.
TEST_F(FacadeSim, ANewFacadeHasTheFirstFamilyActiveWithNothingConnected) {
    EXPECT_EQ(facade->getActiveTarget(), Target::KOR640);
    EXPECT_EQ(facade->getFirmwareDeviceName(), "KOR640");
    EXPECT_TRUE(facade->getVersionedPropertyIds().empty());
    const auto transaction = facade->createPropertiesTransaction();
    EXPECT_EQ(transaction.getProperties(), facade->getKor640Properties());
    EXPECT_FALSE(facade->isCurrentDeviceLoader(transaction));
    EXPECT_FALSE(facade->getCurrentPortInfo(transaction).has_value());
    EXPECT_FALSE(facade->getCurrentDeviceType(transaction).has_value());
}

TEST_F(FacadeSim, ASerialConnectKeepsTheModelThatKnowsTheCamera) {
    ASSERT_TRUE(connect(sim).isOk());
    EXPECT_EQ(facade->getActiveTarget(), Target::KOR640);
    const auto transaction = facade->createPropertiesTransaction();
    EXPECT_TRUE(facade->hasTransactionOwner(transaction));
    // The optional is read without a check; the ASSERT above ends the test first if the connect
    // failed. The port must be the simulator's slave path, so the link leads to this camera and
    // not to the foreign one.
    EXPECT_EQ(facade->getCurrentPortInfo(transaction)->systemLocation, sim.slavePath());
    EXPECT_EQ(facade->getCurrentDeviceType(transaction), core::DevicesKor640::MAIN_USER);
    EXPECT_FALSE(facade->isCurrentDeviceLoader(transaction));
    EXPECT_FALSE(facade->getCurrentMemorySpace(transaction).getMemoryDescriptors().empty());
}

// Connects to a known camera first, so that there is a link which the failing connect has to give
// up. The expected detail text is not written out but collected from the models themselves.
TEST_F(FacadeSim, AFailedSerialConnectListsEachModelsMessageAndLeavesNoLink) {
    ASSERT_TRUE(connect(sim).isOk());
    const auto failed = connect(foreign);
    EXPECT_EQ(failed.getGeneralErrorMessage(), "Connect failed.");
    // The same connect is run on two models directly, and their own messages then make up the
    // expected text. The state transaction is a temporary that lives until the end of the
    // statement, so it is closed before the next model is tried. The checks at the end of the test
    // also cover these direct tries.
    const auto model = facade->getKor640Properties()->createConnectionStateTransaction().connectUart(
        testsupport::simulatorPort(foreign), Baudrate::Item::B_921600, core::ProgressTask());
    const auto revision = facade->getKor640V2Properties()->createConnectionStateTransaction().connectUart(
        testsupport::simulatorPort(foreign), Baudrate::Item::B_921600, core::ProgressTask());
    // The second family's refusal comes first, the second revision's last.
    EXPECT_EQ(failed.getDetailErrorMessage(), "Invalid device!\n" + model.toString() + "\n" + revision.toString())
        << "one line per model tried";
    // A plain refusal carries no specific info, unlike a cancelled search, whose result points to
    // INFO_USER_CANCELLED.
    EXPECT_EQ(failed.getSpecificInfo(), nullptr);
    EXPECT_EQ(facade->getActiveTarget(), Target::KOR640);
    EXPECT_FALSE(modelHasPort());
}

// The callback notes the active target before it reads, so runs lists which models got as far as
// the caller's reads. A model that refuses the camera earlier leaves no entry.
TEST_F(FacadeSim, ATryCountsOnlyWhenItsCameraIsStillThereAfterTheCallersReads) {
    std::vector<Target> runs;
    const auto connectWith = [&](const std::function<void()>& reads) {
        return facade->connectUart(testsupport::simulatorPort(sim), Baudrate::Item::B_921600, core::ProgressTask(),
                                   [&] {
                                       runs.push_back(facade->getActiveTarget());
                                       reads();
                                   });
    };
    ASSERT_TRUE(connectWith([] {}).isOk());
    EXPECT_EQ(runs, std::vector<Target>{Target::KOR640});
    EXPECT_TRUE(facade->isConnected());

    // The camera hangs up at the caller's first read: the try fails, and no model is tried after it.
    runs.clear();
    const auto failed = connectWith([&] {
        // The hang-up is placed inside the reads, after the model has accepted the camera. The
        // read that follows runs into the closed line, and that is what turns the try into a
        // failure.
        sim.call({{"cmd", "disconnect"}});
        (void)facade->createPropertiesTransaction().getValue<core::Version>(L::MAIN_FIRMWARE_VERSION);
    });
    // The detail has two lines: the second family's refusal, then the loss during the first
    // family's reads. A third line or a second entry in runs would mean that the second revision
    // had been tried after the loss.
    EXPECT_EQ(runs, std::vector<Target>{Target::KOR640});
    EXPECT_EQ(failed.getGeneralErrorMessage(), "Connect failed.");
    EXPECT_EQ(failed.getDetailErrorMessage(), "Invalid device!\nConnection lost!");
    EXPECT_FALSE(facade->isConnected());
    EXPECT_FALSE(modelHasPort());
    // The one loss is the hang-up. Replacing the link of the first connect by that of the second
    // added nothing to the count.
    EXPECT_EQ(facade->getConnectionLossCount(), 1U);

    // The automatic search tries a port whose camera hung up so at no other rate. One whose camera only fell silent
    // is tried at the next, where a camera that answers only there connects.
    const auto trying = [](const testsupport::CameraSimulator& camera, std::initializer_list<const char*> bps) {
        std::vector<std::string> lines;
        for (const char* speed : bps) {
            lines.push_back("Trying port " + testsupport::simulatorPort(camera).portName + ", " + speed + " bps");
        }
        return lines;
    };
    // Two rounds with a new camera each: it hangs up in the first and falls silent in the second.
    // The foreign state of one round cannot reach the next, as the simulator and the recording are
    // built anew.
    for (const bool hangUp : {true, false}) {
        testsupport::CameraSimulator other("kor640");
        RecordingController recording;
        bool first = true;
        bool closed = false;
        const auto searched = facade->connectUartAuto({testsupport::simulatorPort(other)}, recording.controller(), [&] {
            // The exchange gives true once, so the fault is set in the first run of the reads. If
            // the search goes on to the next rate, its reads run undisturbed and can succeed.
            const bool fault = std::exchange(first, false);
            if (fault) {
                other.call(hangUp ? nlohmann::json{{"cmd", "disconnect"}}
                                  : nlohmann::json{{"cmd", "add_fault"}, {"kind", "silence"}, {"count", 3}});
            }
            // The link is fetched before the read, because a link lost during the read may no
            // longer be the model's current one, and the watchdog question below needs that very
            // link.
            const auto link = facade->getKor640Properties()->getCurrentDataLink();
            (void)facade->createPropertiesTransaction().getValue<core::Version>(L::MAIN_FIRMWARE_VERSION);
            if (fault && !hangUp) {
                // Held off the CPU through an unanswered read, the port may have been closed under the reads, which
                // loses the link as a hang-up does.
                closed = testsupport::closedByItsWatchdog(link);
                // From now on the camera hears only a host at the other rate.
                other.call({{"cmd", "set_line_rate"}, {"rate", static_cast<int>(Baudrate::Item::B_115200)}});
            }
        });
        // A hang-up and a port closed by its watchdog count alike: one message for 921600 and
        // "Connect failed.". A camera that was silent and kept its port gives two messages, 921600
        // and 115200, an empty error text and a link.
        const bool lost = hangUp || closed;
        EXPECT_EQ(recording.progress, lost ? trying(other, {"921600"}) : trying(other, {"921600", "115200"}));
        EXPECT_EQ(searched.getGeneralErrorMessage(), lost ? "Connect failed." : "") << hangUp;
        EXPECT_EQ(modelHasPort(), !lost) << hangUp;
        EXPECT_EQ(facade->getActiveTarget(), Target::KOR640) << hangUp;
    }
}

// A port name that another camera takes once the one behind it has hung up, as a serial adapter plugged in again
// takes the name of the one that went away: a link to the simulators' slaves by one name.
class RenamedPort {
public:
    // mkdtemp replaces the six X in the string's own buffer, so folder holds the real name
    // afterwards. If it fails, the constructor throws before anything was created; the destructor
    // does not run then, and nothing is left to remove.
    explicit RenamedPort(const testsupport::CameraSimulator& first) {
        std::string folder = (std::filesystem::temp_directory_path() / "zast-renamed-XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr) {
            throw std::runtime_error("no scratch folder");
        }
        m_folder = folder;
        m_port.portName = "renamed";
        m_port.systemLocation = (m_folder / "port").string();
        // Needs systemLocation, which the line above has just set.
        pointAt(first);
    }
    // remove_all deletes the link itself and does not follow it, so the simulator's slave stays
    // untouched.
    ~RenamedPort() { std::filesystem::remove_all(m_folder); }
    // A copy would name the same folder, and the first of the two to be destroyed would remove it
    // from under the other.
    RenamedPort(const RenamedPort&) = delete;
    RenamedPort& operator=(const RenamedPort&) = delete;

    void pointAt(const testsupport::CameraSimulator& camera) {
        // create_symlink fails when the path exists, so the old link goes first. On the
        // constructor's call there is none yet; remove then returns false without an error.
        std::filesystem::remove(m_port.systemLocation);
        std::filesystem::create_symlink(camera.slavePath(), m_port.systemLocation);
    }
    const SerialPortInfo& port() const { return m_port; }

private:
    std::filesystem::path m_folder;
    SerialPortInfo m_port;
};

// The order behind a search that once succeeded with its camera gone: the camera hangs up at the caller's reads,
// and before the next try opens the port again, another camera has taken its name. Neither connect may open it.
TEST_F(FacadeSim, ACameraThatHungUpAtTheCallersReadsEndsTheTriesThoughAnotherCameraTakesItsPortName) {
    // Lives through both rounds, so its transcript would show a request from the plain connect as
    // well as one from the automatic search.
    testsupport::CameraSimulator next("kor640");
    for (const bool automatic : {false, true}) {
        testsupport::CameraSimulator gone("kor640");
        RenamedPort renamed(gone);
        std::vector<Target> runs;
        const auto reads = [&] {
            runs.push_back(facade->getActiveTarget());
            // Runs once per round. The camera hangs up and the name moves on before the read that
            // notices the loss, so from then on opening the port by name would reach the other
            // camera.
            if (runs.size() == 1) {
                gone.call({{"cmd", "disconnect"}});
                renamed.pointAt(next);
            }
            (void)facade->createPropertiesTransaction().getValue<core::Version>(L::MAIN_FIRMWARE_VERSION);
        };
        RecordingController recording;
        const auto result =
            automatic ? facade->connectUartAuto({renamed.port()}, recording.controller(), reads)
                      : facade->connectUart(renamed.port(), Baudrate::Item::B_921600, core::ProgressTask(), reads);
        EXPECT_EQ(result.getGeneralErrorMessage(), "Connect failed.") << automatic;
        EXPECT_EQ(runs, std::vector<Target>{Target::KOR640}) << automatic;
        EXPECT_FALSE(facade->isConnected()) << automatic;
        EXPECT_EQ(facade->getActiveTarget(), Target::KOR640) << automatic;
        // The port name does lead to this camera by now; a transcript without requests shows that
        // neither connect spoke to it.
        EXPECT_TRUE(testsupport::transcriptOf(next, "request").empty()) << automatic;
        if (automatic) {
            EXPECT_EQ(recording.progress, std::vector<std::string>{"Trying port renamed, 921600 bps"});
        }
    }
}

TEST_F(FacadeSim, AnAutomaticConnectTriesEveryPortAtEachRate) {
    const auto trying = [](const std::string& port, int speed) {
        return "Trying port " + port + ", " + std::to_string(speed) + " bps";
    };
    // The text for a port that cannot be opened is taken from a real try instead of being written
    // out. It is the detail expected once per rate in the one-port case below.
    const auto missingDetail = facade->connectUart(missingPort("a"), Baudrate::Item::B_921600, core::ProgressTask())
                                   .getDetailErrorMessage();
    const auto simPort = testsupport::simulatorPort(sim);
    struct Case {
        std::vector<SerialPortInfo> ports;
        std::vector<std::string> progress;
        std::string general;
        std::string detail;
    };
    // The rate is the outer loop and the port the inner one: a and b at 921600, then a and b at
    // 115200. With one port the detail has a line per rate; with two it is empty and the general
    // text differs. An empty list fails without a try. In the last case the search ends at the
    // simulator's port, so 115200 is not reached.
    const Case cases[] = {
        {{}, {}, "Error, no ports available.", ""},
        {{missingPort("a")},
         {trying("a", 921600), trying("a", 115200)},
         "Connect failed.",
         "baudrate 921600: " + missingDetail + "\nbaudrate 115200: " + missingDetail},
        {{missingPort("a"), missingPort("b")},
         {trying("a", 921600), trying("b", 921600), trying("a", 115200), trying("b", 115200)},
         "Error, unable to connect to any port.",
         ""},
        {{missingPort("a"), simPort}, {trying("a", 921600), trying(simPort.portName, 921600)}, "", ""},
    };
    for (const auto& c : cases) {
        // Drops the link an earlier step may have left, so that modelHasPort speaks for this case
        // alone.
        facade->disconnectCore();
        RecordingController recording;
        const auto result = facade->connectUartAuto(c.ports, recording.controller());
        EXPECT_EQ(recording.progress, c.progress) << c.ports.size();
        EXPECT_EQ(facade->getActiveTarget(), Target::KOR640);
        // An empty general text marks the case that is expected to connect.
        if (c.general.empty()) {
            EXPECT_TRUE(result.isOk());
            EXPECT_TRUE(recording.errors.empty());
            EXPECT_TRUE(modelHasPort());
            continue;
        }
        EXPECT_EQ(result.getGeneralErrorMessage(), c.general);
        EXPECT_EQ(result.getDetailErrorMessage(), c.detail);
        // The failure is also reported through the controller, once and without the detail.
        EXPECT_EQ(recording.errors, std::vector<std::string>{c.general});
        EXPECT_FALSE(modelHasPort());
    }
}

TEST_F(FacadeSim, ACancelledAutomaticConnectSucceedsOnlyWhenAModelConnected) {
    struct Case {
        const char* what;
        bool cancelFirst;
        std::vector<SerialPortInfo> ports;
        std::size_t tries;
        bool connected;
    };
    // The number is the count of progress messages. Cancelled beforehand there is none; cancelled
    // at port a, the search stops before b, which leaves one. In the last case the cancel comes at
    // the announcement too, yet the try under way completes and counts as a success.
    for (const auto& c : {Case{"before the first try", true, {missingPort("a")}, 0, false},
                          Case{"during a failing try", false, {missingPort("a"), missingPort("b")}, 1, false},
                          Case{"during a try that connects", false, {testsupport::simulatorPort(sim)}, 1, true}}) {
        facade->disconnectCore();
        RecordingController recording;
        recording.cancelAtProgress = true;
        // The controller is created before the cancel, so the search is handed one that is already
        // cancelled.
        auto controller = recording.controller();
        if (c.cancelFirst) {
            recording.notifier->cancelProgress();
        }
        const auto result = facade->connectUartAuto(c.ports, controller);
        EXPECT_EQ(recording.progress.size(), c.tries) << c.what;
        // A cancel is no error to the user: the result says so, but no error message is sent.
        EXPECT_TRUE(recording.errors.empty()) << c.what;
        EXPECT_EQ(modelHasPort(), c.connected) << c.what;
        if (c.connected) {
            EXPECT_TRUE(result.isOk()) << c.what;
            continue;
        }
        EXPECT_EQ(result.getGeneralErrorMessage(), "Connect failed.") << c.what;
        EXPECT_EQ(result.getDetailErrorMessage(), "User cancelled") << c.what;
        // The info is compared by address, so the result has to point to this very constant and
        // not to an equal copy.
        EXPECT_EQ(result.getSpecificInfo(), &core::connection::INFO_USER_CANCELLED) << c.what;
    }
}

TEST_F(FacadeSim, PlugInConnectsWithoutPlugInsFailWithAnEmptyDetail) {
    ASSERT_TRUE(connect(sim).isOk());
    // Both connects run while the list is being built, before the loop body starts. The checks in
    // the body therefore see the state after the second connect in both passes.
    for (const auto& result : {facade->connectEbus(core::connection::EbusDevice("gige-1")),
                               facade->connectQdj(core::connection::QdjDevice{"qdj-1", 0})}) {
        EXPECT_EQ(result.getGeneralErrorMessage(), "Connect failed.");
        EXPECT_EQ(result.getDetailErrorMessage(), "");
        EXPECT_EQ(facade->getActiveTarget(), Target::KOR640);
    }
    EXPECT_FALSE(modelHasPort()) << "the failed try dropped the link";

    ASSERT_TRUE(connect(sim).isOk());
    facade->disconnectCore();
    EXPECT_FALSE(modelHasPort());
    EXPECT_EQ(facade->getActiveTarget(), Target::KOR640);
}

// Every query here answers a transaction of another object with an empty value instead of
// throwing. The setter ignores such a transaction, which the model's own list shows by staying
// empty.
TEST_F(FacadeSim, TransactionsOfAnotherPropertiesObjectHaveNoOwner) {
    const auto hub = testsupport::TestHub::createInstance();
    const auto foreignTransaction = hub->createPropertiesTransaction();
    EXPECT_FALSE(facade->hasTransactionOwner(foreignTransaction));
    EXPECT_FALSE(facade->getCurrentDeviceType(foreignTransaction).has_value());
    EXPECT_TRUE(facade->getCurrentMemorySpace(foreignTransaction).getMemoryDescriptors().empty());
    EXPECT_TRUE(facade->getPropertiesToTouchAfterConnect(foreignTransaction).empty());
    EXPECT_FALSE(facade->getCurrentPortInfo(foreignTransaction).has_value());
    EXPECT_FALSE(facade->isCurrentDeviceLoader(foreignTransaction));

    const auto& model = facade->getKor640Properties();
    const std::vector<core::PropertyId> ids{L::STATUS};
    facade->setPropertiesToTouchAfterConnect(ids, foreignTransaction);
    EXPECT_TRUE(model->getPropertiesToTouchAfterConnect(model->createPropertiesTransaction()).empty());
    {
        // The inner scope ends the facade's transaction before the model is asked through one of
        // its own, so the list is shown to belong to the model and not to the transaction.
        const auto owned = facade->createPropertiesTransaction();
        facade->setPropertiesToTouchAfterConnect(ids, owned);
        EXPECT_EQ(facade->getPropertiesToTouchAfterConnect(owned), ids);
    }
    EXPECT_EQ(model->getPropertiesToTouchAfterConnect(model->createPropertiesTransaction()), ids);
}

// The refresh is started once with a transaction of a strange object and once with an empty
// optional. In both cases it must leave a transaction of the active model behind.
TEST_F(FacadeSim, RefreshesRunOnTheActiveModelOnly) {
    ASSERT_TRUE(connect(sim).isOk());
    const auto hub = testsupport::TestHub::createInstance();
    for (const bool foreignFirst : {true, false}) {
        std::optional<core::Properties::PropertiesTransaction> transaction;
        if (foreignFirst) {
            transaction.emplace(hub->createPropertiesTransaction());
        }
        // The connect has already sent requests; without clearing them the check below would pass
        // even if the refresh sent nothing.
        sim.call({{"cmd", "clear_transcript"}});
        facade->refreshProperties({L::STATUS}, transaction);
        ASSERT_TRUE(transaction.has_value());
        EXPECT_EQ(transaction->getProperties(), facade->getKor640Properties());
        EXPECT_FALSE(testsupport::transcriptOf(sim, "request").empty()) << "the status word was read";
    }
}

TEST_F(FacadeSim, TheModelsSignalsReachTheFacade) {
    int lost = 0;
    // Addresses are compared, not contents: equal lists mean that the facade passes on the very
    // object the model emitted, in the same order. The pointers are not followed later, as the
    // objects may be gone by then.
    std::vector<const core::TransactionChanges*> forwarded;
    std::vector<const core::TransactionChanges*> emitted;
    facade->connectionLostSignal.connect([&] { ++lost; });
    facade->transactionFinishedSignal.connect(
        [&](const core::TransactionSummary& summary) { forwarded.push_back(&summary.getTransactionChanges()); });
    facade->getKor640Properties()->transactionFinishedSignal.connect(
        [&](const core::TransactionSummary& summary) { emitted.push_back(&summary.getTransactionChanges()); });

    ASSERT_TRUE(connect(sim).isOk());
    // With this status word the refresh below ends in a lost link: the transaction comes back
    // empty and the lost signal has fired once.
    sim.call({{"cmd", "set_status"}, {"value", 0x0A}});
    std::optional<core::Properties::PropertiesTransaction> transaction;
    facade->refreshProperties({L::STATUS}, transaction);
    EXPECT_FALSE(transaction.has_value());
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(emitted.empty());
    EXPECT_EQ(forwarded, emitted);
}

TEST_F(FacadeSim, AModelThatOutlivesTheFacadeDeliversToNothing) {
    ASSERT_TRUE(connect(sim).isOk());
    // This must be a copy of the shared pointer. A reference would lead into the facade, which the
    // next line destroys.
    const auto model = facade->getKor640Properties();
    facade.reset();
    // Under ASan, a slot left connected would touch the freed facade here.
    model->connectionLostSignal();
    // Also ends a state transaction without the facade, so the signals of a real disconnect run
    // through the model as well as the one called by hand.
    model->createConnectionStateTransaction().disconnectCore();
    EXPECT_FALSE(model->getDeviceType().has_value());
}

TEST_F(FacadeSim, TriggersRunOnTheActiveModel) {
    const auto& model = facade->getKor640Properties();
    // The model is the yardstick for each trigger, so a newly added trigger is covered without a
    // change here.
    for (const auto& [item, description] : core::CommonTrigger::ALL_ITEMS) {
        EXPECT_EQ(facade->supportsCommonTrigger(item), model->supportsCommonTrigger(item));
    }
    for (const auto& [item, description] : core::ResetTrigger::ALL_ITEMS) {
        EXPECT_EQ(facade->supportsResetTrigger(item), model->supportsResetTrigger(item));
    }
    // Nothing connected: the model's refusal comes back unchanged.
    const auto refused =
        facade->activateCommonTriggerAndWaitTillFinished(core::CommonTrigger::Item::NUC_OFFSET_UPDATE, false);
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Access denied!");
    EXPECT_EQ(refused.getDetailErrorMessage(), "unknown device");

    ASSERT_TRUE(connect(sim).isOk());
    // The count is taken after the connect and compared as a difference of one, so shutter
    // movements before this point do not matter.
    const auto shutters = sim.call({{"cmd", "shutter_count"}});
    EXPECT_TRUE(facade->activateCommonTriggerAndWaitTillFinished(core::CommonTrigger::Item::NUC_OFFSET_UPDATE, false)
                    .isOk());
    EXPECT_EQ(sim.call({{"cmd", "shutter_count"}}), shutters.get<int>() + 1);
    // A reset trigger's wait is discarded; the camera restarts and the link stays the model's.
    EXPECT_TRUE(
        facade->activateResetTriggerAndWaitTillFinished(core::ResetTrigger::Item::SOFTWARE_RESET, false).isOk());
}

// The functions are static, so no camera or fixture is needed. Results are compared with EXPECT_EQ
// even for floating point, because both sides are meant to be the same calculation and not merely
// close.
TEST(Facade, TheStaticConversionsAreTheFirstFamilys) {
    using F = ThermalCoreTargetProperties;
    using M = core::PropertiesKor640;
    for (const unsigned value : {0U, 1U, 2048U, 4095U}) {
        EXPECT_EQ(F::dacToVoltage(value), M::dacToVoltage(value));
        EXPECT_EQ(F::getIntegrationTimeUsFromPsync(value), M::getIntegrationTimeUsFromPsync(value));
    }
    for (const double value : {0.0, 0.5, 1.25, 3.3}) {
        EXPECT_EQ(F::voltageToDac(value), M::voltageToDac(value));
        EXPECT_EQ(F::voltageToAmplifiedVoltage(value), M::voltageToAmplifiedVoltage(value));
        EXPECT_EQ(F::amplifiedVoltageToVoltage(value), M::amplifiedVoltageToVoltage(value));
        // The factor spreads the samples to 0, 5, 12.5 and 33 microseconds.
        EXPECT_EQ(F::getIntegrationTimePsyncFromUs(value * 10), M::getIntegrationTimePsyncFromUs(value * 10));
    }
    SerialPortInfo bridge;
    bridge.portName = "z";
    bridge.vendorIdentifier = 0x0403;
    bridge.productIdentifier = 0x6015;
    // The bridge has the last name and the last place, yet is expected first, so its identifiers
    // must outweigh the name.
    std::vector<SerialPortInfo> ports{missingPort("b"), missingPort("a"), bridge};
    auto sorted = ports;
    M::sortUarts(sorted);
    F::sortUarts(ports);
    // Ends the test on a size mismatch, before the indexing below could run past the shorter list.
    ASSERT_EQ(ports.size(), sorted.size());
    EXPECT_EQ(ports[0].portName, "z");
    for (std::size_t i = 0; i < ports.size(); ++i) {
        EXPECT_EQ(ports[i].portName, sorted[i].portName);
    }
}

} // namespace
