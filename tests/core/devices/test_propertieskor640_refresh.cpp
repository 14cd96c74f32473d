/*
 * Drives the model's property refresh over a scripted link, where every expected request and its
 * answer is queued beforehand. A refresh reads the status word first. If that word does not fit
 * the current device kind, or cannot be reached, the refresh empties the caller's transaction and
 * then fires the connection-lost signal. Otherwise it resets the groups whose change bits are set
 * and invalidates status-based values that were asked for, so they are read again. Answers have to
 * be queued in the order of the reads, and each test must use up its script.
 */
#include "connection/tcsipacket.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"
#include "properties/propertyvalueenum.h"
#include "kormodeltest.h"
#include "support/kor640link.h"
#include "support/scripteddatalink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace ZAST_UNITY_ID {

using core::DevicesKor640;
using core::PropertiesKor640;
using core::StatusKor640;
using testsupport::Bytes;
using L = core::PropertyIdList;

// Puts a register value in the order the link delivers it, low byte first: 0x80000012 becomes 12
// 00 00 80.
Bytes wordBytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

template <typename N>
class KorRefresh : public ::testing::Test {
protected:
    // Starts with a ready link in user mode, the device kind that the status word 0x8 matches.
    void SetUp() override { testsupport::installKorLink(*model, link, N::Devices::MAIN_USER); }
    // A leftover step means that a read the test expected never took place, which no other check
    // would notice.
    void TearDown() override { EXPECT_EQ(link->getPendingSteps(), 0U) << "script not used up"; }

    void expectStatus(std::uint32_t value) { expectRead(0xC, value); }
    void expectRead(std::uint32_t address, std::uint32_t value) {
        exchanges.expectRead(*link, address, wordBytes(value));
    }
    // The preset group's index, read once and cached as value; a plain word unless the model registers it.
    void readPresetIndex(std::uint32_t value) {
        // Brings both models to the same state: where the index has no adapter yet, one is added
        // that reads the register directly. The tests can then use the same id for either model.
        if (!model->getPropertyAdapters().contains(L::CURRENT_PRESET_INDEX)) {
            const core::connection::AddressRange range{0xA04, 0xA07};
            // Captures the range by value, because the adapter keeps the reader long after this
            // function has returned. A failed read is passed on as the error; otherwise the one
            // word read is the value.
            const core::PropertyAdapterValueDeviceSimple<unsigned int>::Reader reader =
                [range](core::connection::IDeviceInterface* device) -> core::ValueResult<unsigned int> {
                const auto words = device->readTypedDataFromRange<unsigned int>(range, core::ProgressTask());
                if (!words.isOk()) {
                    return core::ValueResult<unsigned int>::createFromError(words);
                }
                return words.getValue().at(0);
            };
            model->addValueAdapter(
                std::make_shared<core::PropertyValue<unsigned int>>(L::CURRENT_PRESET_INDEX, nullptr),
                std::make_shared<core::PropertyAdapterValueDeviceSimple<unsigned int>>(
                    L::CURRENT_PRESET_INDEX, N::Model::createStatusFunction(1, 3, 0, 0),
                    core::Properties::AdapterTaskCreator(model->getSelfReference()),
                    core::connection::AddressRanges(range), reader, nullptr, nullptr));
        }
        // Active once the device kind is set again.
        testsupport::installKorLink(*model, link, std::nullopt);
        // Clearing the kind and setting it again lets the new adapter take effect. The answer is
        // queued next, and the touch consumes it and leaves the value cached.
        testsupport::installKorLink(*model, link, N::Devices::MAIN_USER);
        expectRead(0xA04, value);
        model->createPropertiesTransaction().touch(L::CURRENT_PRESET_INDEX);
    }
    // Counts writes on the link, one for each request sent, reads included.
    std::size_t requests() const { return link->getWrites().size(); }
    // The transaction after the refresh, empty when the refresh released it.
    std::optional<core::Properties::PropertiesTransaction> refresh(const std::set<core::PropertyId>& ids) {
        // The refresh takes the optional by reference and empties it when the connection is given
        // up, so the caller learns the outcome from whether a transaction comes back.
        std::optional<core::Properties::PropertiesTransaction> t = model->createPropertiesTransaction();
        model->refreshProperties(ids, t);
        return t;
    }

    std::shared_ptr<typename N::Model> model = N::create();
    std::shared_ptr<testsupport::ScriptedDataLink> link = std::make_shared<testsupport::ScriptedDataLink>();
    testsupport::RequestScript exchanges;
    int signals = 0;
    bool stateOpenedInSlot = false;
    // Declared last and therefore destroyed first: the slot is disconnected before the counters
    // and the model it uses go away.
    boost::signals2::scoped_connection counting = model->connectionLostSignal.connect([this] {
        ++signals;
        // The transaction is released before the signal: a connection-state transaction can be opened here.
        stateOpenedInSlot = model->createConnectionStateTransactionData() != nullptr;
    });
};

TYPED_TEST_SUITE(KorRefresh, kortest::Models, kortest::ModelNames);

TYPED_TEST(KorRefresh, WithoutATransactionOfItsOwnOrADeviceTypeNothingHappens) {
    auto& model = this->model;
    auto& link = this->link;
    auto& signals = this->signals;
    // An empty optional is legal input and stays empty; no status read is queued, so a request
    // would not fit the script.
    std::optional<core::Properties::PropertiesTransaction> none;
    model->refreshProperties({L::STATUS}, none);
    EXPECT_FALSE(none.has_value());

    // Another model of the same kind, and one of the other revision.
    const auto same = TypeParam::create();
    // A transaction of another model is released, but nothing is read and no loss is signalled.
    std::optional<core::Properties::PropertiesTransaction> foreign = same->createPropertiesTransaction();
    model->refreshProperties({L::STATUS}, foreign);
    EXPECT_FALSE(foreign.has_value());
    // Picks the revision not under test. Both arms are converted to the common base pointer, as
    // the conditional needs one type.
    const std::shared_ptr<core::Properties> other =
        std::is_same_v<TypeParam, kortest::Kor640> ? std::shared_ptr<core::Properties>(kortest::Kor640V2::create())
                                                   : std::shared_ptr<core::Properties>(kortest::Kor640::create());
    foreign = other->createPropertiesTransaction();
    model->refreshProperties({L::STATUS}, foreign);
    EXPECT_FALSE(foreign.has_value());

    // Without a device kind there is nothing to compare a status word with, so the refresh leaves
    // the transaction alone and sends nothing.
    testsupport::installKorLink(*model, link, std::nullopt);
    EXPECT_TRUE(this->refresh({L::STATUS, L::LOGIN_ROLE}).has_value());
    EXPECT_EQ(this->requests(), 0U);
    EXPECT_EQ(signals, 0);
}

TYPED_TEST(KorRefresh, AMismatchingWordEndsTheTransactionEveryTime) {
    using D = typename TypeParam::Devices;
    auto& model = this->model;
    auto& link = this->link;
    auto& signals = this->signals;
    auto& stateOpenedInSlot = this->stateOpenedInSlot;
    struct Case {
        const char* what;
        std::uint32_t word;
    };
    int expectedSignals = 0;
    // Each word breaks the match with user mode in its own way. 0x0A is the user word 0x8 with bit
    // 1 added, which marks a camera that is not ready.
    for (const auto& c : {Case{"not ready", 0x0000000A}, Case{"admin while user is current", 0x00000010},
                          Case{"loader", 0x00000018}, Case{"no device kind", 0x00000000}}) {
        this->expectStatus(c.word);
        stateOpenedInSlot = false;
        const auto before = this->requests();
        EXPECT_FALSE(this->refresh({L::STATUS, L::LOGIN_ROLE}).has_value()) << c.what;
        // Counts up once per case, so both a missing and a doubled signal fail the test.
        EXPECT_EQ(signals, ++expectedSignals) << c.what;
        EXPECT_TRUE(stateOpenedInSlot) << c.what;
        EXPECT_TRUE(model->isConnectionLostReported());
        EXPECT_EQ(this->requests(), before + 1) << c.what << ": only the status read";
        // Installing the link again puts the model back into user mode, so that the next word is
        // judged, and its loss signalled, afresh.
        testsupport::installKorLink(*model, link, D::MAIN_USER);
    }
}

TYPED_TEST(KorRefresh, AMatchingWordInvalidatesWhatIsAskedForAndItsSources) {
    using S = typename TypeParam::Status;
    auto& signals = this->signals;
    // The status read, then the request invalidates the value it cached, which reads it again.
    this->expectStatus(0x8);
    // The first word serves the refresh's own check. This second one answers the getValue below,
    // which shows that the cached word was dropped.
    this->expectStatus(0x80000008);
    auto t = this->refresh({L::STATUS});
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->template getValue<S>(L::STATUS), core::ValueResult<S>(S(0x80000008)));
    // Releases the transaction before the next refresh opens its own.
    t.reset();

    // A request for the login role invalidates its source.
    this->expectStatus(0x8);
    // The role is derived from the status word, so asking for it has to drop that word. The low
    // bits are still 0x8, hence the role stays USER.
    this->expectStatus(0x10000008);
    t = this->refresh({L::LOGIN_ROLE});
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->template getValue<S>(L::STATUS), core::ValueResult<S>(S(0x10000008)));
    EXPECT_EQ(t->template getValue<core::LoginRole::Item>(L::LOGIN_ROLE),
              core::ValueResult<core::LoginRole::Item>(core::LoginRole::Item::USER));
    EXPECT_EQ(signals, 0);
}

TYPED_TEST(KorRefresh, AWordIsTakenOnceAndOnlyTheRefreshsOwnReadEndsIt) {
    auto& model = this->model;
    this->expectStatus(0x8);
    ASSERT_TRUE(this->refresh({}).has_value());
    // The refresh has already taken the word of its own read, so none is left for a later caller
    // to judge again.
    EXPECT_FALSE(model->getFamilyDeviceInterface()->takeStatusWord().has_value());

    // A raw read, as a status query or a trigger wait makes, sees the camera not ready, in admin mode and with
    // changed presets. The refresh's own word is clean: the transaction stays, and the joined change bit still
    // resets the preset index, which the request then reads again.
    this->readPresetIndex(3);
    // Combines bit 31 for changed presets, 0x10 for admin and 0x2 for not ready. Only the change
    // bit may have an effect later.
    this->expectStatus(0x80000012);
    {
        // The inner scope ends the exclusive transaction before the refresh opens a properties
        // transaction.
        const auto exclusive = model->createConnectionExclusiveTransaction(false);
        const auto raw = exclusive.template readData<unsigned int>(0xC, 1);
        ASSERT_TRUE(raw.isOk()) << raw.getGeneralErrorMessage();
    }
    this->expectStatus(0x8);
    // Queued after the clean status word, since the index is read again only once the refresh has
    // seen the change bit.
    this->expectRead(0xA04, 4);
    EXPECT_TRUE(this->refresh({L::CURRENT_PRESET_INDEX}).has_value());
    EXPECT_FALSE(model->getFamilyDeviceInterface()->takeStatusWord().has_value());
    EXPECT_EQ(this->signals, 0);
}

TYPED_TEST(KorRefresh, AStatusWordItCannotReadEndsTheTransactionBeforeAnythingMoreIsRead) {
    using D = typename TypeParam::Devices;
    auto& model = this->model;
    std::vector<std::chrono::nanoseconds> busyWaits;
    // Records the waits instead of sleeping, so busy answers cost no time and can be counted over
    // all cases at the end.
    model->getFamilyDeviceInterface()->setBusySleeper(
        [&busyWaits](const std::chrono::nanoseconds& delay) { busyWaits.push_back(delay); });
    for (const auto& c : testsupport::statusReadCases(0xC, 0x8)) {
        // A new link per case keeps unused steps and request counts of one case out of the next.
        this->link = std::make_shared<testsupport::ScriptedDataLink>();
        testsupport::installKorLink(*model, this->link, D::MAIN_USER);
        // LED_R_BRIGHTNESS_CURRENT is cached; a refresh that goes on reads nothing for it.
        this->expectRead(0x164, 5);
        model->createPropertiesTransaction().touch(L::LED_R_BRIGHTNESS_CURRENT);
        this->signals = 0;
        this->stateOpenedInSlot = false;
        c.script(this->exchanges, *this->link);
        // Taken after the brightness was cached, so the difference covers the refresh alone.
        const auto before = this->requests();
        {
            const auto t = this->refresh({L::LED_R_BRIGHTNESS_CURRENT});
            // Not every failed status read ends the transaction: only when the camera is out of
            // reach is it released and the loss signalled. In the other cases the cached 5 is
            // still served.
            EXPECT_EQ(t.has_value(), !c.outOfReach) << c.what;
            EXPECT_EQ(this->requests(), before + c.requests) << c.what;
            EXPECT_EQ(this->stateOpenedInSlot, c.outOfReach) << c.what;
            if (t) {
                EXPECT_EQ(t->template getValue<unsigned int>(L::LED_R_BRIGHTNESS_CURRENT),
                          core::ValueResult<unsigned int>(5U))
                    << c.what;
            }
        }
        EXPECT_EQ(this->signals, c.outOfReach ? 1 : 0) << c.what << ": reported once";
        EXPECT_EQ(this->link->getPendingSteps(), 0U) << c.what;
    }
    EXPECT_EQ(busyWaits.size(), 19U);
}

TYPED_TEST(KorRefresh, AChangedGroupIsResetAndReadAgain) {
    this->readPresetIndex(3);

    // Other groups' bits leave it cached; bit 31 resets it and the touch reads it again.
    this->expectStatus(0x58000008);
    EXPECT_TRUE(this->refresh({L::CURRENT_PRESET_INDEX}).has_value());
    this->expectStatus(0x80000008);
    this->expectRead(0xA04, 4);
    EXPECT_TRUE(this->refresh({L::CURRENT_PRESET_INDEX}).has_value());
    EXPECT_EQ(this->signals, 0);
}

TYPED_TEST(KorRefresh, AnIdWithoutAdapterRefreshesItsFirstEquivalentOnTheSecondRevision) {
    using S = typename TypeParam::Status;
    auto& model = this->model;
    // Two ids of the test: the first has no adapter, the second follows the status word.
    static const auto ids = [] {
        const auto without = core::PropertyId::createPropertyId("TEST_KOR_REFRESH_WITHOUT_ADAPTER", "", false);
        const auto with = core::PropertyId::createPropertyId("TEST_KOR_REFRESH_WITH_ADAPTER", "", false);
        core::PropertyId::registerEquivalentPropertyIds({without, with});
        return std::pair{without, with};
    }();
    // The derived adapter needs its source with the concrete value type, so the registered status
    // adapter is cast back to it.
    const auto source = std::dynamic_pointer_cast<core::PropertyAdapterValue<S>>(model->getPropertyAdapters().at(L::STATUS));
    model->addValueAdapter(
        TypeParam::Model::template createPropertyValueEnum<core::LoginRole>(ids.second, nullptr),
        std::make_shared<core::PropertyAdapterValueDerivedFrom1<core::LoginRole::Item, S>>(
            ids.second, TypeParam::Model::createStatusFunction(3, 3, 0, 0), model->getPropertyValues(), source,
            [](const core::OptionalResult<S>&, const core::PropertyValues::Transaction&) {
                return core::OptionalResult<core::LoginRole::Item>(core::LoginRole::Item::USER);
            }));

    // The refresh's own status read caches the word; the equivalent's source is then invalidated, so the next
    // read of the status goes to the camera again.
    this->expectStatus(0x8);
    // On the first revision an id without an adapter is passed over: the refresh sends its one
    // status read and the cached 0x8 remains. On the second, the equivalent's source is dropped
    // and a second read follows.
    const bool equivalents = std::is_same_v<TypeParam, kortest::Kor640V2>;
    if (equivalents) {
        this->expectStatus(0x10000008);
    }
    auto t = this->refresh({ids.first});
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->template getValue<S>(L::STATUS)->getValue().getWord(), equivalents ? 0x10000008U : 0x8U);
    EXPECT_EQ(this->requests(), equivalents ? 2U : 1U);
}

TYPED_TEST(KorRefresh, EachGroupHasItsChangeBit) {
    using M = typename TypeParam::Model;
    using S = typename TypeParam::Status;
    using G = typename M::UpdateGroup;
    const std::pair<G, unsigned> bits[] = {{G::NUC, 27}, {G::BOLOMETER, 28}, {G::FOCUS, 30}, {G::PRESETS, 31}};
    for (const auto& [group, bit] : bits) {
        // Tries all 32 single-bit words for each group, so a group that reacted to a second bit
        // would be found as well.
        for (unsigned other = 0; other < 32; ++other) {
            EXPECT_EQ(M::isUpdateGroupChanged(S(1U << other), group), other == bit) << bit << " " << other;
        }
    }
    // Group values outside the enumeration give false even when every bit is set; 29 is the bit
    // between the used ones, so the value is not simply taken as a bit number.
    EXPECT_FALSE(M::isUpdateGroupChanged(S(0xFFFFFFFF), static_cast<G>(4)));
    EXPECT_FALSE(M::isUpdateGroupChanged(S(0xFFFFFFFF), static_cast<G>(29)));
    this->link->clearCalls();
}

} // namespace
