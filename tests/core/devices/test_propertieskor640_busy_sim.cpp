// A camera that answers CAMERA NOT READY to every request, on both first-family models over the simulator: each call
// ends after one transfer's busy waits, and a reset after its reconnect attempts. The waits are counted, not slept.

#include "connection/resultdeviceinfo.h"
#include "devices/korfamilyoperations_impl.h"
#include "devices/modelconnection.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640v2.h"
#include "devices/propertyidlist.h"
#include "kor640simtesting.h"
#include "properties/logging.h"
#include "properties/progress.h"
#include "support/testhub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <type_traits>

namespace ZAST_UNITY_ID {

using core::CommonTrigger;
using core::PropertiesKor640;
using core::PropertiesKor640V2;
using core::ResetTrigger;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using L = core::PropertyIdList;

constexpr std::uint8_t CAMERA_NOT_READY = 1;

// Any type other than PropertiesKor640 falls to the second profile, so a model added to Models
// needs a branch of its own here.
template <typename Model>
constexpr const char* profileOf() {
    return std::is_same_v<Model, PropertiesKor640> ? "kor640" : "kor640v2";
}

// Puts the model on a simulated camera whose busy answers busy() switches on. The model's waits
// add up in waited and the simulator's transcript counts the requests, so a test compares both
// with BUSY_ANSWERS and ONE_TRANSFER, which come from the device's own limits and follow them when
// they change.
template <typename Model>
class Kor640BusySim : public ::testing::Test {
protected:
    using Device = std::remove_pointer_t<decltype(std::declval<Model&>().getFamilyDeviceInterface())>;
    // One transfer waits out at most this many busy answers, the last one ending it.
    static constexpr int BUSY_ANSWERS = static_cast<int>(Device::BUSY_DELAY_LIMIT / Device::BUSY_DEVICE_DELAY);
    // The busy answer that ends the transfer is not followed by a wait, so a limit of 4 answers
    // would give 3 waits.
    static constexpr nanoseconds ONE_TRANSFER = (BUSY_ANSWERS - 1) * Device::BUSY_DEVICE_DELAY;

    // The sleepers go in before the connect, which would otherwise use the model's own. The
    // transcript is cleared last so that requests() leaves out the connect, and tests that do not
    // reset waited rely on the connect adding nothing to it.
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        // Busy waits and the model's own waits move one clock; nothing is slept.
        model->getFamilyDeviceInterface()->setBusySleeper([this](const nanoseconds& d) { waited += d; });
        model->setSleeper([this](const nanoseconds& d) { waited += d; });
        // The model's clock runs on the counted waits, so a deadline measured with it comes nearer
        // by what the model has waited and not by the time the test takes.
        model->setClock([this] { return std::chrono::steady_clock::time_point{} + waited; });
        ASSERT_TRUE(connect().isOk());
        clearTranscript();
    }

    core::VoidResult connect() {
        return model->createConnectionStateTransaction().connectUart(
            testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600, core::ProgressTask());
    }
    // The first after requests are answered normally, then count requests get the busy status. A
    // count of 100000 is far above what a test here sends, so it stands for a camera that stays
    // busy until clear_faults.
    void busy(int count, int after = 0) {
        sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"status", CAMERA_NOT_READY}, {"count", count},
                  {"after", after}});
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    std::size_t requests() { return kor640sim::requestsOf(sim).size(); }
    // A read as a caller makes it: the status refresh, then the property.
    core::VoidResult read(core::PropertyId id) {
        // The transaction is optional because refreshProperties may take it away when the link is
        // lost, so it must be tested before touch() uses it.
        std::optional<core::Properties::PropertiesTransaction> transaction = model->createPropertiesTransaction();
        model->refreshProperties({id}, transaction);
        if (!transaction) {
            return core::VoidResult::createError("Connection lost!", "");
        }
        transaction->touch(id);
        return transaction->getPropertyValidationResult(id);
    }

    testsupport::CameraSimulator sim{profileOf<Model>()};
    std::shared_ptr<Model> model =
        Model::createInstance(0, std::make_shared<testsupport::SettableMainThreadIndicator>(), nullptr, nullptr);
    nanoseconds waited{0};
};
using Models = ::testing::Types<PropertiesKor640, PropertiesKor640V2>;
TYPED_TEST_SUITE(Kor640BusySim, Models);

// The cases reach the device in different ways, but each must stop after exactly BUSY_ANSWERS
// requests and ONE_TRANSFER of waiting. A further request would mean that a step after the busy
// one had been tried.
TYPED_TEST(Kor640BusySim, EachCallEndsAfterOneTransferWithItsBusyError) {
    struct Case {
        const char* what;
        std::function<core::VoidResult()> call;
        std::string general;
    };
    auto& test = *this;
    const Case cases[] = {
        {"plain read", [&] { return test.read(L::LED_R_BRIGHTNESS_CURRENT); }, "Camera is busy!"},
        {"flash read, its plug-in source not loaded",
         [&] {
             // Without the plug-in type in the cache the flash read depends on a second value from
             // the camera; still one transfer is allowed for both together.
             test.model->createPropertiesTransaction().resetValue(L::PLUGIN_TYPE);
             return test.read(L::AUXILARY_TRIGGER_PIN_0_IN_FLASH);
         },
         "Camera is busy!"},
        {"write",
         [&] {
             const auto transaction = test.model->createPropertiesTransaction();
             // setValue reports success although the camera is busy; the error of the write itself
             // is kept as the property's last write result.
             EXPECT_TRUE(transaction.template setValue<unsigned int>(L::LED_R_BRIGHTNESS_CURRENT, 6).isOk());
             return transaction.getLastWriteResult(L::LED_R_BRIGHTNESS_CURRENT);
         },
         "Camera is busy!"},
        {"confirmed write",
         [&] {
             return test.model->createConnectionExclusiveTransactionKor640(false)
                 .getConnectionExclusiveTransaction()
                 .template setValueAndConfirm<unsigned int>(L::LED_R_BRIGHTNESS_CURRENT, 7);
         },
         "Camera is busy!"},
        {"trigger",
         [&] {
             return test.model->createConnectionExclusiveTransactionKor640(false)
                 .activateCommonTriggerAndWaitTillFinished(CommonTrigger::Item::NUC_OFFSET_UPDATE);
         },
         "Camera is busy!"},
        {"capture",
         [&] {
             // The value result's error is turned into a void one to fit the table. The general
             // text is the capture's own, while the busy total stays in the detail.
             return core::VoidResult::createFromError(
                 test.model->createConnectionExclusiveTransactionKor640(false).captureImages(
                     1, core::ProgressController()));
         },
         "Image capture failed!"},
    };
    for (const auto& c : cases) {
        this->busy(100000);
        this->clearTranscript();
        this->waited = nanoseconds{0};
        const auto result = c.call();
        EXPECT_EQ(result.getGeneralErrorMessage(), c.general) << c.what;
        EXPECT_NE(result.getDetailErrorMessage().find("busyDelayTotal: 10000ms"), std::string::npos) << c.what;
        EXPECT_EQ(this->requests(), static_cast<std::size_t>(this->BUSY_ANSWERS)) << c.what;
        EXPECT_EQ(this->waited, this->ONE_TRANSFER) << c.what;
        // A bound apart from the device's constants: raising them would move ONE_TRANSFER along,
        // but this line would still fail from 15 seconds on.
        EXPECT_LT(this->waited, seconds(15)) << c.what;

        // The next call asks the camera again, and a camera answering again is read as ever.
        this->sim.call({{"cmd", "clear_faults"}});
        this->clearTranscript();
        EXPECT_TRUE(this->read(L::LED_R_BRIGHTNESS_CURRENT).isOk()) << c.what;
        // At least one request shows that the good result came from the camera and not from the
        // cache.
        EXPECT_GT(this->requests(), 0U) << c.what;
        EXPECT_TRUE(this->model->getCurrentDataLink()) << c.what;
    }
}

TYPED_TEST(Kor640BusySim, ACallOverSeveralTransactionsEndsAtItsFirstBusyTransfer) {
    this->busy(100000);
    {
        // Kept in a named variable, since the call lasts as long as this object; the end of the
        // block closes it.
        const auto call = this->model->beginCall();
        EXPECT_EQ(this->read(L::LED_R_BRIGHTNESS_CURRENT).getGeneralErrorMessage(), "Camera is busy!");
        // The cached busy error is not asked again within the call, nor is anything else.
        EXPECT_EQ(this->read(L::LED_R_BRIGHTNESS_CURRENT).getGeneralErrorMessage(), "Camera is busy!");
        EXPECT_EQ(this->read(L::LED_G_BRIGHTNESS_CURRENT).getGeneralErrorMessage(), "Camera is busy!");
        EXPECT_EQ(this->requests(), static_cast<std::size_t>(this->BUSY_ANSWERS));
    }
    // Without an open call every transaction is one: the cached busy error is read again.
    EXPECT_EQ(this->read(L::LED_R_BRIGHTNESS_CURRENT).getGeneralErrorMessage(), "Camera is busy!");
    // The transcript and waited were not reset, so these are totals: one transfer inside the call
    // and one after it.
    EXPECT_EQ(this->requests(), static_cast<std::size_t>(2 * this->BUSY_ANSWERS));
    EXPECT_EQ(this->waited, 2 * this->ONE_TRANSFER);
}

TYPED_TEST(Kor640BusySim, ACameraBusyForAWhileIsWaitedOutAsBefore) {
    // One less than BUSY_ANSWERS is the longest busy spell a transfer survives; one more busy
    // answer would end it.
    for (const int answers : {1, 3, 10, this->BUSY_ANSWERS - 1}) {
        this->busy(answers);
        this->clearTranscript();
        this->waited = nanoseconds{0};
        // Drops the value read in the round before, which would otherwise satisfy the read from
        // the cache without a request or a wait.
        this->model->createPropertiesTransaction().resetValue(L::LED_R_BRIGHTNESS_CURRENT);
        EXPECT_TRUE(this->read(L::LED_R_BRIGHTNESS_CURRENT).isOk()) << answers;
        // Here a good answer follows the last busy one, so 3 busy answers cost 3 waits, unlike a
        // transfer that fails.
        EXPECT_EQ(this->waited, answers * TestFixture::Device::BUSY_DEVICE_DELAY) << answers;
    }
}

// SetUp has connected already; this second connect meets the busy camera at its first read. One
// transfer's requests mean that nothing was asked after it, and the link is gone afterwards.
TYPED_TEST(Kor640BusySim, AConnectToABusyCameraEndsAfterItsIdentification) {
    this->busy(100000);
    const auto result = this->connect();
    EXPECT_EQ(result.getGeneralErrorMessage(), "Camera is busy!");
    EXPECT_TRUE(core::modelconnection::isCameraBusy(result));
    EXPECT_EQ(this->requests(), static_cast<std::size_t>(this->BUSY_ANSWERS));
    EXPECT_FALSE(this->model->getCurrentDataLink());
}

TYPED_TEST(Kor640BusySim, AResetEndsAfterItsReconnectAttempts) {
    using Operations = core::KorFamilyOperations<TypeParam>;
    // The trigger is written; its wait and every reconnect attempt find the camera busy.
    this->busy(100000, 1);
    auto exclusive = this->model->createConnectionExclusiveTransactionKor640(false);
    const auto result = this->model->resetCoreImpl(ResetTrigger::Item::SOFTWARE_RESET, "Resetting...", std::nullopt,
                                                   core::ProgressController(), exclusive);
    EXPECT_EQ(result.getGeneralErrorMessage(), "Unable to reconnect!");
    // The wait's transfer, then one identification per attempt, each at the first rate only.
    const auto transfers = 1 + Operations::RECONNECT_ATTEMPTS;
    // The leading 1 is the trigger write that was let through. With 3 attempts, for example, there
    // would be 4 busy transfers and 2 pauses, as pauses lie between attempts.
    EXPECT_EQ(this->requests(), 1 + static_cast<std::size_t>(transfers * this->BUSY_ANSWERS));
    EXPECT_EQ(this->waited, transfers * this->ONE_TRANSFER + (Operations::RECONNECT_ATTEMPTS - 1) *
                                                                std::chrono::duration_cast<nanoseconds>(
                                                                    Operations::RECONNECT_PAUSE));
    EXPECT_LT(this->waited, seconds(120));
}

} // namespace
