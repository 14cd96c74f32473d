// Serial and article numbers of both first-family models, and the rules and constraints that read them, over the
// simulator's pty.

#include "connection/datalinkuart.h"
#include "connection/tcsipacket.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"
#include "kormodeltest.h"
#include "properties/logging.h"
#include "properties/propertyadapterarticlenumber.h"
#include "support/camerasimulator.h"
#include "support/kor640link.h"
#include "support/simulatorlink.h"

#include <gtest/gtest.h>

namespace ZAST_UNITY_ID {

using core::ArticleNumber;
using core::PropertyId;
using core::ValueResult;
using core::VoidResult;
using core::connection::TCSIPacket;
using testsupport::fromSimulatorHex;
using Bytes = std::vector<std::uint8_t>;
using L = core::PropertyIdList;
using Transaction = core::Properties::PropertiesTransaction;
using F = core::Framerate::Item;

// Runs a model against a simulated camera and compares up to three views of one value: what the
// model returns, what the camera's memory holds and which requests were sent. A test puts bytes
// into memory past the model, drops the cached value with invalidateValue and reads it again with
// touch or getValue. Writes go the other way, through setValue, and are checked in the simulator's
// memory. For refusals the transcript is cleared first and then searched for write requests. The
// fixture connects as MAIN_USER, so a test that writes stored copies calls enter with MAIN_ADMIN
// first.
std::string text(const VoidResult& result) {
    return result.isOk() ? "OK" : result.getGeneralErrorMessage() + " / " + result.getDetailErrorMessage();
}

// Fills the text up with zero bytes to the 32 bytes of a text area, so a comparison with stored
// also proves that nothing of an older, longer text is left behind. A text above 32 characters
// would be cut.
Bytes area(const std::string& t) {
    Bytes bytes(t.begin(), t.end());
    bytes.resize(32, 0);
    return bytes;
}

// The model of either revision, connected to the simulator of its profile in the device state asked for.
template <typename N>
class KorIdentityOnSimulator : public ::testing::Test {
protected:
    using D = typename N::Devices;

    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        enter(D::MAIN_USER);
    }
    // The status goes into the simulator before connecting, because the device type is established
    // by the connection; the last check proves that the model recognised the state. A test may
    // call this again to move the same model to another state.
    void enter(const core::DeviceType& type) {
        // Admin and loader have their own status words; any other type falls through to 0x08, the
        // word for MAIN_USER.
        const std::uint32_t status = type == D::MAIN_ADMIN ? 0x10 : type == D::LOADER ? 0x18 : 0x08;
        sim.call({{"cmd", "set_status"}, {"value", status}});
        const auto state = model->createConnectionStateTransaction();
        ASSERT_TRUE(state.connectUart(testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600,
                                      core::ProgressTask())
                        .isOk());
        ASSERT_EQ(state.getCurrentDeviceType(), type);
    }
    // Changes the camera without the model's knowledge. A value the model has already cached stays
    // as it was until the test invalidates it.
    void writeMemory(std::uint32_t address, const Bytes& data) {
        sim.call({{"cmd", "write_memory"}, {"address", address}, {"data", testsupport::simulatorHex(data)}});
    }
    // A new working article number in the camera, read again by the model.
    void cameraArticleNumber(const std::string& t) {
        // The working article number lies at 0x134 and its stored copy at 0xD0800134. The serial
        // number (0x114) and the frame rate (0x204) have the same distance of 0xD0800000 between
        // working value and copy.
        writeMemory(0x134, area(t));
        const auto transaction = model->createPropertiesTransaction();
        // Invalidate comes before touch: the cached number has to go first for the touch to fetch
        // the new one from the camera.
        transaction.invalidateValue(L::ARTICLE_NUMBER_CURRENT);
        transaction.touch(L::ARTICLE_NUMBER_CURRENT);
    }
    // Asks the simulator directly, so a check on these bytes does not depend on what the model has
    // cached.
    Bytes stored(std::uint32_t address, std::size_t size) {
        return fromSimulatorHex(sim.call({{"cmd", "read_memory"}, {"address", address}, {"size", size}}));
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    // Counts the requests since the last clearTranscript whose command is anything but CMD_READ.
    // Zero therefore means that a refused value caused no request that could change the camera.
    std::size_t writesSent() {
        std::size_t count = 0;
        for (const auto& hex : testsupport::transcriptOf(sim, "request")) {
            count += TCSIPacket(fromSimulatorHex(hex)).getStatusOrCommand() != TCSIPacket::CMD_READ ? 1 : 0;
        }
        return count;
    }
    // Packs both rights into one number for a single comparison: bit 0 is readable, bit 1 is
    // writable. So 0 is no access, 1 is read only and 3 is read and write.
    static unsigned statusOf(const Transaction& t, PropertyId id) {
        return (t.isPropertyReadable(id) ? 1U : 0U) | (t.isPropertyWritable(id) ? 2U : 0U);
    }
    Transaction transaction() { return model->createPropertiesTransaction(); }

    // Declared before the model on purpose: members are destroyed in reverse order, so the fixture
    // lets go of the model while the simulator is still there.
    testsupport::CameraSimulator sim{N::PROFILE};
    std::shared_ptr<typename N::Model> model = N::create();
};

// Each test below is instantiated once for each type in kortest::Models, which supplies the
// devices, the profile and the model as TypeParam.
TYPED_TEST_SUITE(KorIdentityOnSimulator, kortest::Models, kortest::ModelNames);

TYPED_TEST(KorIdentityOnSimulator, WorkingValuesAreReadOnlyAndStoredCopiesWritableInAdminMode) {
    using D = typename TypeParam::Devices;
    const std::vector<PropertyId> working{L::SERIAL_NUMBER_CURRENT,  L::PRODUCTION_DATE,
                                          L::ARTICLE_NUMBER_CURRENT, L::SENSOR_TYPE_CURRENT,
                                          L::CORE_TYPE_CURRENT,      L::DETECTOR_SENSITIVITY_CURRENT,
                                          L::FOCUS_TYPE_CURRENT,     L::MAX_FRAMERATE_CURRENT};
    const std::vector<PropertyId> stored{L::SERIAL_NUMBER_IN_FLASH, L::ARTICLE_NUMBER_IN_FLASH,
                                         L::SENSOR_TYPE_IN_FLASH,   L::CORE_TYPE_IN_FLASH,
                                         L::DETECTOR_SENSITIVITY_IN_FLASH, L::FOCUS_TYPE_IN_FLASH,
                                         L::MAX_FRAMERATE_IN_FLASH};
    // The number beside each type is the statusOf value expected for the stored copies: 1 for the
    // user, 3 for the admin, 0 for the loader. The working values have no such column, as they are
    // 1 in both main states and 0 in the loader.
    for (const auto& [type, copy] : {std::pair{D::MAIN_USER, 1U}, std::pair{D::MAIN_ADMIN, 3U},
                                     std::pair{D::LOADER, 0U}}) {
        this->enter(type);
        // Taken anew after each enter, so the rights are asked in the state just connected.
        const Transaction t = this->transaction();
        for (const auto id : working) {
            EXPECT_EQ(this->statusOf(t, id), type == D::LOADER ? 0U : 1U) << id.getIdString();
        }
        for (const auto id : stored) {
            EXPECT_EQ(this->statusOf(t, id), copy) << id.getIdString();
        }
    }
}

TYPED_TEST(KorIdentityOnSimulator, TheSimulatorsIdentityReadsAsValuesAndSections) {
    const Transaction t = this->transaction();
    EXPECT_EQ(t.getValue<std::string>(L::SERIAL_NUMBER_CURRENT)->getValue(), "12345-678-2312");
    // The date comes from the last group of the serial number: 2312 is year 23, month 12.
    EXPECT_EQ(t.getValue<std::string>(L::PRODUCTION_DATE)->getValue(), "December 2023");
    EXPECT_EQ(t.getValueAsString(L::ARTICLE_NUMBER_CURRENT), "KOR640-R-P-B34-60");
    EXPECT_EQ(t.getValue<core::Core::Item>(L::CORE_TYPE_CURRENT)->getValue(), core::Core::Item::RADIOMETRIC);
    // The sections are parts of the article number: in KOR640-R-P-B34-60, R gives RADIOMETRIC, B34
    // the motoric focus with bayonet and 60 the frame rate. This one is read from the stored copy,
    // the other two from the working number.
    EXPECT_EQ(t.getValue<core::Focus::Item>(L::FOCUS_TYPE_IN_FLASH)->getValue(),
              core::Focus::Item::MOTORIC_WITH_BAYONET_B34);
    EXPECT_EQ(t.getValue<F>(L::MAX_FRAMERATE_CURRENT)->getValue(), F::FPS_60);

    // Texts that fail their checks are cached as the error, also in the sections and the date.
    this->writeMemory(0x114, area("1234"));
    this->writeMemory(0x134, area("PEX1280-R-P-B34-60"));
    // Only the two source texts are invalidated. The production date was already read above and is
    // not named here, yet it must turn into an error along with its serial number.
    t.invalidateValue(L::SERIAL_NUMBER_CURRENT);
    t.invalidateValue(L::ARTICLE_NUMBER_CURRENT);
    EXPECT_EQ(t.getValue<std::string>(L::SERIAL_NUMBER_CURRENT)->getGeneralErrorMessage(), "Invalid format");
    EXPECT_EQ(text(VoidResult::createFromError(*t.getValue<std::string>(L::PRODUCTION_DATE))), "Serial number error! / ");
    const auto sensor = t.getValue<core::Sensor::Item>(L::SENSOR_TYPE_CURRENT);
    // Two levels are told apart here: the optional says whether there is an answer at all, the
    // result inside it whether that answer is a value or an error.
    ASSERT_TRUE(sensor.has_value());
    EXPECT_EQ(text(VoidResult::createFromError(*sensor)), "Invalid article number! / sensor type: 1 expected: 0");
}

TYPED_TEST(KorIdentityOnSimulator, StoredCopiesAreWrittenWholeInAdminMode) {
    using D = typename TypeParam::Devices;
    this->enter(D::MAIN_ADMIN);
    const Transaction t = this->transaction();
    // The lock takes part in the rule on the stored maximal frame rate, so its value is loaded
    // before the writes below.
    t.touch(L::FPS_LOCK);
    ASSERT_EQ(text(t.setValue<std::string>(L::SERIAL_NUMBER_IN_FLASH, "54321-876-1901\n")), "OK")
        << "the transform drops the line break before the check";
    // The text has 14 characters without the line break, so 18 zero bytes must follow it.
    EXPECT_EQ(this->stored(0xD0800114, 32), area("54321-876-1901"));

    // Only the last section changes, from 60 to 30; the others are taken over from the stored
    // number.
    ASSERT_EQ(text(t.setValue<F>(L::MAX_FRAMERATE_IN_FLASH, F::FPS_30)), "OK");
    EXPECT_EQ(this->stored(0xD0800134, 32), area("KOR640-R-P-B34-30")) << "a section writes the whole article number";
    const auto bursts = this->sim.call({{"cmd", "burst_log"}});
    ASSERT_FALSE(bursts.empty());
    // The last burst starts at the beginning of the area and not at the place of the changed
    // section, which shows that the number was written as a whole.
    EXPECT_EQ(bursts.back()["address"], 0xD0800134U);

    ArticleNumber foreign = t.getValue<ArticleNumber>(L::ARTICLE_NUMBER_IN_FLASH)->getValue();
    foreign.sensor = core::Sensor::Item::PEX1280;
    // Forgets the two successful writes above, which writesSent would otherwise count.
    this->clearTranscript();
    // The one-item sensor section refuses it before the article number's own check would.
    EXPECT_FALSE(t.setValue<ArticleNumber>(L::ARTICLE_NUMBER_IN_FLASH, foreign).isOk());
    EXPECT_EQ(this->writesSent(), 0U);
    EXPECT_EQ(this->stored(0xD0800134, 32), area("KOR640-R-P-B34-30"));
}

TYPED_TEST(KorIdentityOnSimulator, TheFpsLockKeepsTheStoredMaximalFrameRateLow) {
    using D = typename TypeParam::Devices;
    this->enter(D::MAIN_ADMIN);
    // Sets the word of the FPS lock before the transaction first reads it, so no invalidation is
    // needed here, unlike at the end of the test.
    this->writeMemory(0x220, {1, 0, 0, 0});
    const Transaction t = this->transaction();
    EXPECT_TRUE(t.getValue<bool>(L::FPS_LOCK)->getValue());
    this->clearTranscript();
    // The stored record breaks the lock: a section write would not start from it, only the whole value programs it.
    EXPECT_EQ(text(t.setValue<F>(L::MAX_FRAMERATE_IN_FLASH, F::FPS_8_57)),
              "Unable to write! / current record not valid: write the whole value");
    // The number read back still carries 60 frames. Writing it unchanged is refused as well, since
    // the rule looks at the value to be written and not at whether it differs from the stored one.
    auto article = t.getValue<ArticleNumber>(L::ARTICLE_NUMBER_IN_FLASH)->getValue();
    EXPECT_EQ(t.setValue<ArticleNumber>(L::ARTICLE_NUMBER_IN_FLASH, article).getGeneralErrorMessage(),
              "Cannot set higher framerate while lock is active!");
    EXPECT_EQ(this->writesSent(), 0U);
    // The rule ties two properties together, so the same single result is found from the side of
    // the lock and from the side of the stored maximum.
    const auto results = t.getValueDependencyValidationResults(L::FPS_LOCK);
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].getResult().getGeneralErrorMessage(), "Cannot set higher framerate while lock is active!");
    EXPECT_EQ(t.getValueDependencyValidationResults(L::MAX_FRAMERATE_IN_FLASH).size(), 1U);

    // FPS_8_57 passes under the lock and appears in the text as a rounded 9.
    article.framerate = F::FPS_8_57;
    ASSERT_EQ(text(t.setValue<ArticleNumber>(L::ARTICLE_NUMBER_IN_FLASH, article)), "OK");
    EXPECT_EQ(this->stored(0xD0800134, 32), area("KOR640-R-P-B34-9"));

    this->writeMemory(0x220, {0, 0, 0, 0});
    // The model still holds the lock as set until it is invalidated and read again. After that a
    // section write works too, because the stored record no longer breaks a rule, and the maximum
    // may rise from 9 to 60.
    t.invalidateValue(L::FPS_LOCK);
    t.touch(L::FPS_LOCK);
    ASSERT_EQ(text(t.setValue<F>(L::MAX_FRAMERATE_IN_FLASH, F::FPS_60)), "OK");
    EXPECT_EQ(this->stored(0xD0800134, 32), area("KOR640-R-P-B34-60"));
}

TYPED_TEST(KorIdentityOnSimulator, AFrameRateAboveTheMaximumIsRefused) {
    // Lowers the maximum from 60 to 30, so that 60 becomes a frame rate the camera offers but the
    // article number forbids.
    this->cameraArticleNumber("KOR640-R-P-B34-30");
    const Transaction t = this->transaction();
    this->clearTranscript();
    EXPECT_EQ(text(t.setValue<F>(L::FRAMERATE_CURRENT, F::FPS_60)), "Invalid framerate! / value: 60 max: 30");
    EXPECT_EQ(this->writesSent(), 0U);
    EXPECT_EQ(text(t.setValue<F>(L::FRAMERATE_CURRENT, F::FPS_8_57)), "OK");
    // The frame rate is stored as a code in a little-endian word: 0 is 8.57 frames, and the 2
    // written below is read as 60.
    EXPECT_EQ(this->stored(0x204, 4), (Bytes{0, 0, 0, 0}));

    // A camera frame rate above the maximum shows among both properties' results.
    this->writeMemory(0x204, {2, 0, 0, 0});
    t.invalidateValue(L::FRAMERATE_CURRENT);
    t.touch(L::FRAMERATE_CURRENT);
    for (const auto id : {L::FRAMERATE_CURRENT, L::MAX_FRAMERATE_CURRENT}) {
        const auto results = t.getValueDependencyValidationResults(id);
        ASSERT_EQ(results.size(), 1U) << id.getIdString();
        EXPECT_EQ(text(results[0].getResult()), "Invalid framerate! / value: 60 max: 30");
    }
}

TYPED_TEST(KorIdentityOnSimulator, AStoredMaximumAgainstBothRulesReportsTheFrameRateFirst) {
    this->enter(TypeParam::Devices::MAIN_ADMIN);
    this->writeMemory(0x220, {1, 0, 0, 0});        // the FPS lock on
    this->writeMemory(0xD0800204, {2, 0, 0, 0});   // a stored frame rate of 60
    this->writeMemory(0xD0800134, area("KOR640-R-P-B34-30"));
    // The working number gets 30 as well, because the last check uses the working maximum as the
    // source for the stored one.
    this->cameraArticleNumber("KOR640-R-P-B34-30");
    const Transaction t = this->transaction();
    // Loads the parties of both rules; the stored maximum itself comes with its article number.
    for (const auto id : {L::FPS_LOCK, L::FRAMERATE_IN_FLASH, L::ARTICLE_NUMBER_IN_FLASH}) {
        t.touch(id);
    }
    // A stored maximum of 30 is below the stored frame rate and above what the lock allows: the frame-rate rule,
    // registered first, answers first.
    const auto results = t.getValueDependencyValidationResults(L::MAX_FRAMERATE_IN_FLASH);
    ASSERT_EQ(results.size(), 2U);
    EXPECT_EQ(text(results[0].getResult()), "Invalid framerate! / value: 60 max: 30");
    EXPECT_EQ(results[1].getResult().getGeneralErrorMessage(), "Cannot set higher framerate while lock is active!");
    // Asks whether the working maximum could be copied to the stored one. Both rules object, but
    // only one result comes back, and it is that of the rule registered first.
    EXPECT_EQ(text(t.validateSourcePropertyValueForWrite(L::MAX_FRAMERATE_IN_FLASH, L::MAX_FRAMERATE_CURRENT).getResult()),
              "Invalid framerate! / value: 60 max: 30");
}

TYPED_TEST(KorIdentityOnSimulator, TheFocusKindEnablesTheMotorAndTheLensNumbers) {
    const std::vector<PropertyId> motor{L::MOTOR_FOCUS_MODE, L::CURRENT_MF_POSITION, L::TARGET_MF_POSITION,
                                        L::MAXIMAL_MF_POSITION};
    const std::vector<PropertyId> lens{L::LENS_SERIAL_NUMBER, L::LENS_ARTICLE_NUMBER};
    struct Case {
        const char* article;
        bool motor;
        bool lens;
    };
    // Each row shows one combination: E25 has a motor but no lens numbers, B34 has both and H25
    // has neither.
    for (const auto& c : std::vector<Case>{{"KOR640-R-P-E25-60", true, false},
                                           {"KOR640-R-P-B34-60", true, true},
                                           {"KOR640-R-P-H25-60", false, false}}) {
        // Changes the number on the live connection: the rights must follow the article number
        // read again, without a new connect.
        this->cameraArticleNumber(c.article);
        const Transaction t = this->transaction();
        for (const auto id : motor) {
            EXPECT_EQ(t.isPropertyReadable(id), c.motor) << c.article << " " << id.getIdString();
        }
        // The target position is the one motor property whose write access is checked here too.
        EXPECT_EQ(t.isPropertyWritable(L::TARGET_MF_POSITION), c.motor) << c.article;
        for (const auto id : lens) {
            EXPECT_EQ(t.isPropertyReadable(id), c.lens) << c.article << " " << id.getIdString();
        }
    }
}

TYPED_TEST(KorIdentityOnSimulator, EachArticleNumberHasFiveComponentsWithTheDefaultsOfTheFamily) {
    const std::pair<PropertyId, std::vector<PropertyId>> sets[] = {
        {L::ARTICLE_NUMBER_CURRENT,
         {L::SENSOR_TYPE_CURRENT, L::CORE_TYPE_CURRENT, L::DETECTOR_SENSITIVITY_CURRENT, L::FOCUS_TYPE_CURRENT,
          L::MAX_FRAMERATE_CURRENT}},
        {L::ARTICLE_NUMBER_IN_FLASH,
         {L::SENSOR_TYPE_IN_FLASH, L::CORE_TYPE_IN_FLASH, L::DETECTOR_SENSITIVITY_IN_FLASH, L::FOCUS_TYPE_IN_FLASH,
          L::MAX_FRAMERATE_IN_FLASH}},
    };
    this->enter(TypeParam::Devices::MAIN_ADMIN);
    const Transaction t = this->transaction();
    for (const auto& [composite, components] : sets) {
        // The model hands out its adapters by their base type, so the cast also proves that the
        // article number has the adapter with components. at throws for an id that is not
        // registered.
        const auto adapter = std::dynamic_pointer_cast<core::PropertyAdapterArticleNumber>(
            this->model->getPropertyAdapters().at(composite));
        ASSERT_NE(adapter, nullptr) << composite.getIdString();
        EXPECT_EQ(adapter->getDefaultValue().toString().getValue(), "KOR640-N-P-H25-9");
        for (const auto id : components) {
            // A component takes its rights from the whole: in admin mode the working sections are
            // read only like their number, and the stored ones are writable like theirs.
            EXPECT_EQ(this->statusOf(t, id), this->statusOf(t, composite)) << id.getIdString();
        }
    }

    // A component write writes the whole number.
    ArticleNumber number = t.getValue<ArticleNumber>(L::ARTICLE_NUMBER_IN_FLASH)->getValue();
    this->clearTranscript();
    ASSERT_EQ(text(t.setValue<core::Core::Item>(L::CORE_TYPE_IN_FLASH, core::Core::Item::NON_RADIOMETRIC)), "OK");
    EXPECT_EQ(this->stored(0xD0800134, 32), area("KOR640-N-P-B34-60"));
    const auto bursts = this->sim.call({{"cmd", "burst_log"}});
    ASSERT_FALSE(bursts.empty());
    EXPECT_EQ(bursts.back()["address"], 0xD0800134U);
    // The number read before the write is changed in this one field only, so the comparison proves
    // that the other four components survived. There is no invalidation in between: the model's
    // value must follow a component write by itself.
    number.coreType = core::Core::Item::NON_RADIOMETRIC;
    EXPECT_EQ(t.getValue<ArticleNumber>(L::ARTICLE_NUMBER_IN_FLASH)->getValue(), number);
}

} // namespace
