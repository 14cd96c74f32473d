/*
 * Runs a camera model against a scripted data link and checks how it refreshes properties, follows
 * its device type and reports a lost connection. A test first scripts the exchanges it expects and
 * then starts a refresh or a transaction; the requests are counted, and steps left over fail the
 * test at teardown. A refresh receives its transaction in an optional. A STATUS word that fits the
 * current login leaves the transaction there, while an error bit, another login or a camera out of
 * reach empties it and raises the connection-lost signal. The fixture's slot counts these signals
 * and tries to open a connection-state transaction from inside them.
 */
#include "connection/filesystemdeviceinterface.h"
#include "connection/protocolinterfacetcsi.h"
#include "connection/tcsipacket.h"
#include "devices/propertiespex1280.h"
#include "devices/propertiespex1280instances.h"
#include "devices/propertyidlist.h"
#include "support/pex1280link.h"
#include "support/scripteddatalink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace ZAST_UNITY_ID {

using core::DevicesPex1280;
using core::PropertiesPex1280;
using core::StatusPex1280;
using testsupport::Bytes;
using L = core::PropertyIdList;

// The four bytes of a register as the link delivers them, low byte first: 0x80000002 becomes 02 00
// 00 80.
Bytes word(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// A model whose engine talks to a scripted link; every exchange is scripted with its packet id.
class Pex1280Model : public ::testing::Test {
protected:
    // Words read after a refresh took its word stay for the next one: each connect starts clean.
    void connect(const std::optional<core::DeviceType>& deviceType) {
        // Puts the link and the device type in place without sending a request. connectThrough()
        // instead lets the model identify the camera itself, which takes two scripted reads.
        testsupport::installPex1280Link(*model, link, deviceType);
        model->getDeviceInterfacePex1280()->clearStatusWord();
    }
    // Scripts one read of the STATUS word. Two reads need two calls, each with the word that read
    // is to see.
    void expectStatus(std::uint32_t value) { exchanges.expectRead(*link, 0x8, word(value)); }
    void expectRead(testsupport::ScriptedDataLink& on, std::uint32_t address, const Bytes& answer) {
        exchanges.expectRead(on, address, answer);
    }
    void expectUnanswered(testsupport::ScriptedDataLink& on, std::uint32_t address) {
        exchanges.expectUnanswered(on, address, 4);
    }
    // The model's own connect over a scripted link: identifier, then a ready user-mode STATUS word.
    void connectThrough(const std::shared_ptr<testsupport::ScriptedDataLink>& on) {
        expectRead(*on, 0x0, {0x57, 0x06, 0x48, 0x06});
        expectRead(*on, 0x8, word(0));
        const auto state = model->createConnectionStateTransaction();
        const auto connected = state.setDataLinkInterface(on, core::ProgressTask());
        ASSERT_TRUE(connected.isOk()) << connected.getGeneralErrorMessage();
    }
    // Counts from the creation of the current link, so tests that share a link between cases take
    // the number before and compare the difference.
    std::size_t requests() const { return link->getWrites().size(); }
    // The transaction after the refresh, empty when the refresh released it.
    std::optional<core::Properties::PropertiesTransaction> refresh(const std::set<core::PropertyId>& ids) {
        // The optional is passed by reference, so the model can release the transaction by
        // emptying it. When it is returned filled, the transaction stays open for as long as the
        // caller keeps it.
        std::optional<core::Properties::PropertiesTransaction> t = model->createPropertiesTransaction();
        model->refreshProperties(ids, t);
        return t;
    }
    // Looks only at the link held in the member at the end. A test that replaces the link or
    // scripts a second one has to check the others itself.
    void TearDown() override { EXPECT_EQ(link->getPendingSteps(), 0U) << "script not used up"; }

    std::shared_ptr<PropertiesPex1280> model = testsupport::createPex1280Model();
    std::shared_ptr<testsupport::ScriptedDataLink> link = std::make_shared<testsupport::ScriptedDataLink>();
    testsupport::RequestScript exchanges;
    int signals = 0;
    // Set by the slot on each signal, so a test that checks several cases clears it before each
    // one.
    bool stateOpenedInSlot = false;
    // Declared last and therefore destroyed first: the slot is disconnected before the counter,
    // the flag and the model it uses go away.
    boost::signals2::scoped_connection counting = model->connectionLostSignal.connect([this] {
        ++signals;
        // The transaction is released before the signal: a connection-state transaction can be opened here.
        stateOpenedInSlot = model->createConnectionStateTransactionData() != nullptr;
    });
};

// Covers the state before any link: no device type, frame size 0 x 0 and the memory space for an
// unknown device.
TEST_F(Pex1280Model, RightAfterCreationNothingIsConnected) {
    auto* device = model->getDeviceInterfacePex1280();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(model->getDeviceInterface(), device);
    EXPECT_NE(dynamic_cast<core::connection::IFileSystemDeviceInterface*>(model->getDeviceInterface()), nullptr);
    EXPECT_NE(dynamic_cast<core::connection::ITcsiBusDeviceInterface*>(model->getDeviceInterface()), nullptr);
    EXPECT_EQ(device->getStatusWordRange(), (core::connection::AddressRange{0x8, 0xB}));
    EXPECT_EQ(device->getMemorySpace().getMemoryDescriptors(),
              core::connection::MemorySpacePex1280::getDeviceSpace(std::nullopt).getMemoryDescriptors());
    EXPECT_EQ(device->getProtocolInterface()->getStatus(), device->getStatus());
    // Engine and statistics are the model's own.
    const auto other = testsupport::createPex1280Model();
    EXPECT_NE(other->getDeviceInterfacePex1280()->getProtocolInterface(), device->getProtocolInterface());
    EXPECT_NE(other->getDeviceInterfacePex1280()->getStatus(), device->getStatus());

    EXPECT_FALSE(model->getDeviceType().has_value());
    EXPECT_EQ(model->getQdjPlugin(), nullptr);
    EXPECT_EQ(model->getCurrentDataLink(), nullptr);
    EXPECT_FALSE(model->isConnectionLostReported());
    EXPECT_FALSE(model->getDependencyValidationIgnoreState());
    EXPECT_FALSE(model->getLastPortInfo().has_value());
    EXPECT_FALSE(model->getLastQdjDevice().has_value());
    EXPECT_FALSE(model->getSelfReference().expired());

    auto t = model->createPropertiesTransaction();
    EXPECT_EQ(model->getSizeInPixels(t), (core::Size{0, 0}));
    EXPECT_EQ(model->getPresetAttributeIds(t).size(), 8U);
    // Both properties are registered from the start but have no value to read until a device type
    // is known.
    for (const auto id : {L::STATUS, L::LOGIN_ROLE}) {
        EXPECT_TRUE(t.hasProperty(id)) << id.getIdString();
        EXPECT_FALSE(t.isPropertyReadable(id)) << id.getIdString();
    }
    std::optional<core::Properties::PropertiesTransaction> held = t;
    // Without a device type the refresh returns early and leaves the transaction with its owner;
    // this is not treated as a lost connection.
    model->refreshProperties({L::STATUS, L::LOGIN_ROLE}, held);
    EXPECT_TRUE(held.has_value());
    EXPECT_TRUE(link->getCalls().empty());
}

TEST(Pex1280ModelPlugin, ThePluginPointerIsKeptAsGiven) {
    // An arbitrary address that is only compared. The test relies on creation not calling through
    // the pointer.
    auto* qdj = reinterpret_cast<core::connection::IQdjPlugin*>(0x2000);
    EXPECT_EQ(PropertiesPex1280::createInstance(0, nullptr, qdj)->getQdjPlugin(), qdj);
}

// The case without a device type stands between the two with one, so the size must fall back to 0
// x 0 and then return to 1280 x 1024.
TEST_F(Pex1280Model, TheDeviceTypeSetsFrameSizeAndMemorySpace) {
    struct Case {
        std::optional<core::DeviceType> deviceType;
        core::Size size;
    };
    for (const auto& c : std::vector<Case>{{DevicesPex1280::MAIN_USER, {1280, 1024}},
                                           {std::nullopt, {0, 0}},
                                           {DevicesPex1280::MAIN_ADMIN, {1280, 1024}}}) {
        connect(c.deviceType);
        auto t = model->createPropertiesTransaction();
        EXPECT_EQ(model->getDeviceType(), c.deviceType);
        EXPECT_EQ(model->getSizeInPixels(t), c.size);
        EXPECT_EQ(model->getCurrentMemorySpace(t).getMemoryDescriptors(),
                  core::connection::MemorySpacePex1280::getDeviceSpace(c.deviceType)
                      .toCommonMemorySpace()
                      .getMemoryDescriptors());
    }
    // Inside a connection-state transaction the type being recorded counts.
    auto state = model->createConnectionStateTransactionData();
    // The model still has the admin type from the last pass of the loop. The state transaction
    // records no type, and the space seen from inside it must follow that record.
    state->setCurrentDeviceType(std::nullopt);
    const auto exclusive = state->createConnectionExclusiveTransaction();
    EXPECT_EQ(model->getCurrentMemorySpace(exclusive.getPropertiesTransaction()).getMemoryDescriptors().size(), 3U);
}

TEST_F(Pex1280Model, VersionedPropertiesAtTheirMinimumVersions) {
    const auto& versioned = model->getVersionedPropertyIds();
    // The whole map is compared, so a property that is added, dropped or given another minimum
    // version fails here.
    const std::map<core::PropertyId, core::Version> expected{
        {L::GAMMA_CORRECTION_CURRENT, {0, 1, 0}},
        {L::MAX_AMPLIFICATION_CURRENT, {0, 1, 0}},
        {L::PLATEAU_SMOOTHING_CURRENT, {0, 1, 0}},
        {L::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT, {0, 2, 0}},
        {L::SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT, {0, 2, 0}},
        {L::SMART_MEDIAN_THRESHOLD_CURRENT, {0, 2, 0}},
        {L::AVAILABLE_PRESET_INDEXES, {0, 2, 0}},
        {L::CURRENT_PRESET_INDEX, {0, 2, 0}},
        {L::SELECTED_PRESET_INDEX_CURRENT, {0, 2, 0}},
        {L::GROUP_DIRTY_FLAGS, {0, 2, 0}},
        {L::GROUP_SAVE_TRIGGER, {0, 2, 0}},
    };
    EXPECT_EQ(versioned, expected);
    // Equal addresses show that both calls return the same map and not a fresh one each time.
    EXPECT_EQ(&versioned, &model->getVersionedPropertyIds());
    // Every entry's version is x.y.0: the one just below is the previous minor's last patch.
    for (const auto& [id, version] : versioned) {
        EXPECT_TRUE(model->isVersionedPropertyAllowed(id, version)) << id.getIdString();
        if (id.isVersioned()) {
            // The version just below {0, 2, 0} is taken as 0.1.999 and the one below {0, 1, 0} as
            // 0.0.999. Subtracting one needs a minor number of at least 1, which holds for the
            // entries above.
            EXPECT_FALSE(model->isVersionedPropertyAllowed(id, core::Version(0, version.getMinor() - 1, 999)))
                << id.getIdString();
        }
    }
}

// STATUS and LOGIN_ROLE come from the same word at 0x8 to 0xB, so one read serves both. The size
// check asks for one entry per registered adapter.
TEST_F(Pex1280Model, SourceAddressRangesJoinTheDirectSources) {
    const auto ranges = model->getPropertySourceAddressRanges(model->createPropertiesTransaction());
    const core::connection::AddressRanges status(core::connection::AddressRange{0x8, 0xB});
    EXPECT_EQ(ranges.at(L::STATUS), status);
    EXPECT_EQ(ranges.at(L::LOGIN_ROLE), status);
    EXPECT_EQ(ranges.size(), model->getPropertyAdapters().size());
}

// Three ways in which a refresh stops before its status read. An empty optional stays empty, a
// transaction of another model is released, and one without a device type is kept. None of them
// raises the signal.
TEST_F(Pex1280Model, ARefreshWithoutATransactionOfItsOwnOrADeviceTypeReadsNothing) {
    connect(DevicesPex1280::MAIN_USER);
    std::optional<core::Properties::PropertiesTransaction> none;
    model->refreshProperties({L::STATUS}, none);
    EXPECT_FALSE(none.has_value());

    const auto other = testsupport::createPex1280Model();
    std::optional<core::Properties::PropertiesTransaction> foreign = other->createPropertiesTransaction();
    model->refreshProperties({L::STATUS}, foreign);
    EXPECT_FALSE(foreign.has_value());

    connect(std::nullopt);
    EXPECT_TRUE(refresh({L::STATUS, L::LOGIN_ROLE}).has_value());
    EXPECT_EQ(requests(), 0U);
    EXPECT_EQ(signals, 0);
}

// The refresh checks two things in the word it reads: bit 1 reports an error, and bit 31 is set
// for an admin login and must agree with the current device type. 0x80000002 agrees with the admin
// login and still ends the refresh, because of the error bit.
TEST_F(Pex1280Model, AnErrorWordOrAnotherLoginEndsEveryRefreshThatFindsIt) {
    struct Case {
        const char* what;
        core::DeviceType current;
        std::uint32_t word;
    };
    // Goes up by one per case: after a new connect(), an earlier report does not hold back the
    // next one.
    int expectedSignals = 0;
    for (const auto& c : {Case{"error bit", DevicesPex1280::MAIN_USER, 0x00000002},
                          Case{"error bit again", DevicesPex1280::MAIN_USER, 0x00000003},
                          Case{"admin while user", DevicesPex1280::MAIN_USER, 0x80000000},
                          Case{"user while admin", DevicesPex1280::MAIN_ADMIN, 0x00000000},
                          Case{"error bit while admin", DevicesPex1280::MAIN_ADMIN, 0x80000002}}) {
        connect(c.current);
        expectStatus(c.word);
        stateOpenedInSlot = false;
        const auto before = requests();
        EXPECT_FALSE(refresh({L::STATUS, L::LOGIN_ROLE}).has_value()) << c.what;
        EXPECT_EQ(signals, ++expectedSignals) << c.what;
        EXPECT_TRUE(stateOpenedInSlot) << c.what;
        EXPECT_TRUE(model->isConnectionLostReported());
        // Nothing that was asked for is read after the word has ended the refresh.
        EXPECT_EQ(requests(), before + 1) << c.what << ": only the status read";
    }
}

TEST_F(Pex1280Model, AMatchingWordRefreshesWhatIsAskedForAndItsSources) {
    struct Case {
        const char* what;
        core::DeviceType current;
        std::set<core::PropertyId> ids;
        // The STATUS words in the order they are read. The last one must be the value seen
        // afterwards: in the first case that is 0x08000000 and not 0x0.
        std::vector<std::uint32_t> words;
    };
    const std::vector<Case> cases{
        // The status read, then the request invalidates the value it cached, which reads it again.
        {"status", DevicesPex1280::MAIN_USER, {L::STATUS}, {0x0, 0x08000000}},
        {"login role", DevicesPex1280::MAIN_ADMIN, {L::LOGIN_ROLE}, {0x80000000, 0x90000000}},
        {"nothing asked", DevicesPex1280::MAIN_USER, {}, {0x10000000}},
        // An id without adapter is skipped.
        {"unregistered", DevicesPex1280::MAIN_USER, {L::LOADER_FIRMWARE_VERSION, L::STATUS}, {0x18000000, 0x1}},
    };
    for (const auto& c : cases) {
        connect(c.current);
        for (const auto w : c.words) {
            expectStatus(w);
        }
        // Asking for nothing costs one request, the refresh's own status read. Asking for STATUS
        // or LOGIN_ROLE costs a second one.
        const auto before = requests();
        auto t = refresh(c.ids);
        ASSERT_TRUE(t.has_value()) << c.what;
        EXPECT_EQ(requests(), before + c.words.size()) << c.what;
        EXPECT_EQ(t->getValue<StatusPex1280>(L::STATUS),
                  core::ValueResult<StatusPex1280>(StatusPex1280(c.words.back())))
            << c.what;
        // The role comes from bit 31 of the same word: 0x90000000 has it set and gives ADMIN,
        // 0x08000000 does not and gives USER.
        EXPECT_EQ(t->getValue<core::LoginRole::Item>(L::LOGIN_ROLE),
                  core::ValueResult<core::LoginRole::Item>(c.current == DevicesPex1280::MAIN_ADMIN
                                                               ? core::LoginRole::Item::ADMIN
                                                               : core::LoginRole::Item::USER))
            << c.what;
    }
    EXPECT_EQ(signals, 0);
}

TEST_F(Pex1280Model, AWordIsTakenOnceAndOnlyTheRefreshsOwnReadEndsIt) {
    connect(DevicesPex1280::MAIN_USER);
    expectStatus(0x0);
    // Even an empty request reads the STATUS word, which the refresh then takes out of the device
    // interface.
    ASSERT_TRUE(refresh({}).has_value());
    EXPECT_FALSE(model->getDeviceInterfacePex1280()->takeStatusWord().has_value()) << "taken by the refresh";

    // A raw read, as a status query or a trigger wait makes, sees the error bit, admin mode and changed bolometer
    // registers. The refresh's own word is clean: the transaction stays, and the joined change bit still makes
    // the request read its bolometer value again.
    expectRead(*link, 0x518, word(0));
    // Caches the value first, so that a second read of 0x518 can only come from the change bit
    // seen later.
    model->createPropertiesTransaction().touch(L::CURRENT_C_INT);
    // 0x90000002 combines admin mode (0x80000000), the change bit for the bolometer registers
    // (0x10000000) and the error bit (0x2).
    expectStatus(0x90000002);
    {
        // The block ends the exclusive transaction before the refresh opens one of its own.
        const auto exclusive = model->createConnectionExclusiveTransaction(false);
        const auto raw = exclusive.readData<unsigned int>(0x8, 1);
        ASSERT_TRUE(raw.isOk()) << raw.getGeneralErrorMessage();
    }
    expectStatus(0x0);
    // If the change bit from the raw read were lost, the cached value would be kept and this step
    // would remain in the script, which TearDown reports.
    expectRead(*link, 0x518, word(0));
    EXPECT_TRUE(refresh({L::CURRENT_C_INT}).has_value());
    EXPECT_EQ(signals, 0);
}

TEST_F(Pex1280Model, AStatusWordItCannotReadEndsTheTransactionBeforeAnythingMoreIsRead) {
    std::vector<std::chrono::nanoseconds> busyWaits;
    // Records the waits for a busy camera instead of sleeping, so the cases run without real
    // delays.
    model->getDeviceInterfacePex1280()->setBusySleeper(
        [&busyWaits](const std::chrono::nanoseconds& delay) { busyWaits.push_back(delay); });
    auto cases = testsupport::statusReadCases(0x8, 0x0);
    // Adds a case to the shared list: a word with only the busy bit set takes one request and does
    // not count as out of reach. The script ignores its arguments and goes through expectStatus(),
    // which uses the link member.
    cases.push_back({"busy bit", [this](auto&, auto&) { expectStatus(0x1); }, 1, false});
    for (const auto& c : cases) {
        // A new link for each case keeps the requests and leftover steps of one case out of the
        // next. It has to be in the member before the case's script runs, because expectStatus()
        // writes to it.
        link = std::make_shared<testsupport::ScriptedDataLink>();
        connect(DevicesPex1280::MAIN_USER);
        // LED_R_BRIGHTNESS_CURRENT is cached; a refresh that goes on reads nothing for it.
        expectRead(*link, 0x150, word(5));
        model->createPropertiesTransaction().touch(L::LED_R_BRIGHTNESS_CURRENT);
        signals = 0;
        stateOpenedInSlot = false;
        // Scripted after touch(), so that the cached brightness value is not read from the steps
        // meant for the refresh.
        c.script(exchanges, *link);
        const auto before = requests();
        {
            // Kept in a block of its own: a lost connection can also be reported at the end of a
            // transaction, so the transaction must be over before the signals are counted. A
            // second report would show up there.
            const auto t = refresh({L::LED_R_BRIGHTNESS_CURRENT});
            EXPECT_EQ(t.has_value(), !c.outOfReach) << c.what;
            EXPECT_EQ(requests(), before + c.requests) << c.what;
            EXPECT_EQ(stateOpenedInSlot, c.outOfReach) << c.what;
            if (t) {
                EXPECT_EQ(t->getValue<unsigned int>(L::LED_R_BRIGHTNESS_CURRENT), core::ValueResult<unsigned int>(5U))
                    << c.what;
            }
        }
        EXPECT_EQ(signals, c.outOfReach ? 1 : 0) << c.what << ": reported once";
        EXPECT_EQ(link->getPendingSteps(), 0U) << c.what;
    }
    // The total over all cases together, since the list is not cleared between them.
    EXPECT_EQ(busyWaits.size(), 19U);
}

TEST_F(Pex1280Model, AConnectionLostByTheEngineIsReportedOnceAtTheEndOfATransactionPerLink) {
    connectThrough(link);
    EXPECT_EQ(model->getDeviceType(), DevicesPex1280::MAIN_USER);
    EXPECT_EQ(model->getCurrentDataLink(), link);
    // The status read goes unanswered until the device interface gives up; the third silence loses the link.
    for (int i = 0; i < 5; ++i) {
        expectUnanswered(*link, 0x8);
    }
    {
        auto t = model->createPropertiesTransaction();
        // The read fails inside the transaction, but the signal waits until the block closes: a
        // slot may want to open a connection-state transaction, which it can do once this one is
        // released.
        t.refreshValue(L::STATUS);
        EXPECT_EQ(signals, 0) << "only at the end of the transaction";
    }
    EXPECT_TRUE(model->getDeviceInterfacePex1280()->getProtocolInterface()->isConnectionLost());
    EXPECT_EQ(signals, 1);
    EXPECT_TRUE(model->isConnectionLostReported());
    { auto t = model->createPropertiesTransaction(); }
    // Another transaction ending on the same lost link adds no second report.
    EXPECT_EQ(signals, 1);

    // A new link is watched afresh.
    const auto next = std::make_shared<testsupport::ScriptedDataLink>();
    // Connecting over the new link clears the reported flag, so a loss on this link is reported
    // again and the count reaches 2.
    connectThrough(next);
    EXPECT_FALSE(model->isConnectionLostReported());
    for (int i = 0; i < 5; ++i) {
        expectUnanswered(*next, 0x8);
    }
    {
        auto t = model->createPropertiesTransaction();
        t.refreshValue(L::STATUS);
    }
    EXPECT_EQ(signals, 2);
    // TearDown looks at the first link only, so the second one is checked here.
    EXPECT_EQ(next->getPendingSteps(), 0U);
}

} // namespace
