#include "connection/tcsipacket.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"
#include "support/kor640link.h"
#include "support/scripteddatalink.h"

#include <gtest/gtest.h>

namespace {

using core::DevicesKor640;
using core::PropertiesKor640;
using core::StatusKor640;
using core::connection::TCSIPacket;
using testsupport::Bytes;
using L = core::PropertyIdList;

class Kor640Refresh : public ::testing::Test {
protected:
    void SetUp() override { testsupport::installKor640Link(*model, link, DevicesKor640::MAIN_USER); }
    void TearDown() override { EXPECT_EQ(link->getPendingSteps(), 0U) << "script not used up"; }

    void expectStatus(std::uint32_t value) {
        m_id = static_cast<std::uint8_t>((m_id + 1) & 0x0F);
        const Bytes answer{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                           static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
        link->expectRequest(TCSIPacket::createReadRequest(m_id, 0xC, 4).getPacketData());
        link->respond(TCSIPacket::createOkResponse(m_id, 0xC, answer).getPacketData());
    }
    std::size_t requests() const { return link->getWrites().size(); }
    // The transaction after the refresh, empty when the refresh released it.
    std::optional<core::Properties::PropertiesTransaction> refresh(const std::set<core::PropertyId>& ids) {
        std::optional<core::Properties::PropertiesTransaction> t = model->createPropertiesTransaction();
        model->refreshProperties(ids, t);
        return t;
    }

    std::shared_ptr<PropertiesKor640> model = testsupport::createKor640Model();
    std::shared_ptr<testsupport::ScriptedDataLink> link = std::make_shared<testsupport::ScriptedDataLink>();
    int signals = 0;
    bool stateOpenedInSlot = false;
    boost::signals2::scoped_connection counting = model->connectionLostSignal.connect([this] {
        ++signals;
        // The transaction is released before the signal: a connection-state transaction can be opened here.
        stateOpenedInSlot = model->createConnectionStateTransactionData() != nullptr;
    });

private:
    std::uint8_t m_id = 0;
};

TEST_F(Kor640Refresh, WithoutATransactionOfItsOwnOrADeviceTypeNothingHappens) {
    std::optional<core::Properties::PropertiesTransaction> none;
    model->refreshProperties({L::STATUS}, none);
    EXPECT_FALSE(none.has_value());

    const auto other = testsupport::createKor640Model();
    std::optional<core::Properties::PropertiesTransaction> foreign = other->createPropertiesTransaction();
    model->refreshProperties({L::STATUS}, foreign);
    EXPECT_FALSE(foreign.has_value());

    testsupport::installKor640Link(*model, link, std::nullopt);
    EXPECT_TRUE(refresh({L::STATUS, L::LOGIN_ROLE}).has_value());
    EXPECT_EQ(requests(), 0U);
    EXPECT_EQ(signals, 0);
}

TEST_F(Kor640Refresh, AMismatchingWordEndsTheTransactionEveryTime) {
    struct Case {
        const char* what;
        std::uint32_t word;
    };
    int expectedSignals = 0;
    for (const auto& c : {Case{"not ready", 0x0000000A}, Case{"admin while user is current", 0x00000010},
                          Case{"loader", 0x00000018}, Case{"no device kind", 0x00000000}}) {
        expectStatus(c.word);
        stateOpenedInSlot = false;
        const auto before = requests();
        EXPECT_FALSE(refresh({L::STATUS, L::LOGIN_ROLE}).has_value()) << c.what;
        EXPECT_EQ(signals, ++expectedSignals) << c.what;
        EXPECT_TRUE(stateOpenedInSlot) << c.what;
        EXPECT_TRUE(model->isConnectionLostReported());
        EXPECT_EQ(requests(), before + 1) << c.what << ": only the status read";
        testsupport::installKor640Link(*model, link, DevicesKor640::MAIN_USER);
    }
}

TEST_F(Kor640Refresh, AMatchingWordInvalidatesWhatIsAskedForAndItsSources) {
    // The status read, then the request invalidates the value it cached, which reads it again.
    expectStatus(0x8);
    expectStatus(0x80000008);
    auto t = refresh({L::STATUS});
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->getValue<StatusKor640>(L::STATUS), core::ValueResult<StatusKor640>(StatusKor640(0x80000008)));
    t.reset();

    // A request for the login role invalidates its source.
    expectStatus(0x8);
    expectStatus(0x10000008);
    t = refresh({L::LOGIN_ROLE});
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->getValue<StatusKor640>(L::STATUS), core::ValueResult<StatusKor640>(StatusKor640(0x10000008)));
    EXPECT_EQ(t->getValue<core::LoginRole::Item>(L::LOGIN_ROLE),
              core::ValueResult<core::LoginRole::Item>(core::LoginRole::Item::USER));
    EXPECT_EQ(signals, 0);
}

TEST_F(Kor640Refresh, AWordIsTakenOnceAndReadsBetweenRefreshesAreJoined) {
    expectStatus(0x8);
    ASSERT_TRUE(refresh({}).has_value());
    EXPECT_FALSE(model->getDeviceInterfaceKor640()->takeStatusWord().has_value());

    // A raw read sees the not-ready bit; the next refresh reads a clean word but judges both.
    expectStatus(0x0000000A);
    {
        const auto exclusive = model->createConnectionExclusiveTransaction(false);
        const auto raw = exclusive.readData<unsigned int>(0xC, 1);
        ASSERT_TRUE(raw.isOk()) << raw.getGeneralErrorMessage();
    }
    expectStatus(0x8);
    EXPECT_FALSE(refresh({}).has_value());
    EXPECT_EQ(signals, 1);
}

} // namespace
