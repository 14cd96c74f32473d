/*
 * Checks the KOR640 device models against a scripted link: which properties exist, who may read
 * them, how raw words become values and how a lost link is reported. The typed tests run once for
 * each model listed in kortest::Models, with a fresh model and link from the fixture. A test first
 * connects a device kind, then scripts the expected requests with their answers, and then works
 * through a properties transaction, whose reads use up the script in order. The fixture checks at
 * the end that no scripted step is left over. Packet ids are part of the requests, so reads must
 * be scripted in the order in which the model sends them.
 */
#include "connection/protocolinterfacetcsi.h"
#include "connection/tcsipacket.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"
#include "properties/propertyvalueenum.h"
#include "kormodeltest.h"
#include "support/kor640link.h"
#include "support/scripteddatalink.h"

#include <gtest/gtest.h>

#include <vector>

namespace ZAST_UNITY_ID {

using core::DevicesKor640;
using core::PropertiesKor640;
using core::StatusKor640;
using core::connection::TCSIPacket;
using testsupport::Bytes;
using testsupport::ScriptedDataLink;
using L = core::PropertyIdList;
using Status = core::PropertyAdapterBase::Status;

// Splits the word with the low byte first, as the status register is answered: 0x80000010 becomes
// 10 00 00 80.
Bytes word(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 24)};
}

// A model whose engine talks to a scripted link; every exchange is scripted with its packet id.
template <typename N>
class KorModel : public ::testing::Test {
protected:
    void connect(const std::optional<core::DeviceType>& deviceType) {
        testsupport::installKorLink(*model, link, deviceType);
    }
    // Scripts one read and its answer. The length asked for is taken from the answer's size, so a
    // one-byte answer also demands that the model asks for exactly one byte.
    void expectRead(std::uint32_t address, const Bytes& answer) {
        const auto id = takeId();
        link->expectRequest(TCSIPacket::createReadRequest(id, address, static_cast<std::uint8_t>(answer.size()))
                                .getPacketData());
        link->respond(TCSIPacket::createOkResponse(id, address, answer).getPacketData());
    }
    void expectStatus(std::uint32_t value) { expectRead(0xC, word(value)); }
    // Counts the id up before use and keeps four bits: the first exchange has id 1, and 15 is
    // followed by 0. The count runs on when connect is called again, so one test can script reads
    // over several connections.
    std::uint8_t takeId() {
        m_id = static_cast<std::uint8_t>((m_id + 1) & 0x0F);
        return m_id;
    }
    std::optional<core::Properties::PropertiesTransaction> transaction() {
        return model->createPropertiesTransaction();
    }
    void refresh(const std::set<core::PropertyId>& ids) {
        auto t = transaction();
        model->refreshProperties(ids, t);
    }
    // Only the link held at this moment is checked. A test that swaps the link gives up this check
    // for the earlier one.
    void TearDown() override { EXPECT_EQ(link->getPendingSteps(), 0U) << "script not used up"; }

    std::shared_ptr<typename N::Model> model = N::create();
    std::shared_ptr<ScriptedDataLink> link = std::make_shared<ScriptedDataLink>();
    int signals = 0;
    // Stands after model and signals because it uses both. Members are destroyed in reverse order,
    // so the callback is disconnected before the counter and the model go away.
    boost::signals2::scoped_connection counting = model->connectionLostSignal.connect([this] { ++signals; });

private:
    std::uint8_t m_id = 0;
};

// Each entry of the list must supply create and the types Model, Devices, Other and Status that
// the tests below take from TypeParam.
TYPED_TEST_SUITE(KorModel, kortest::Models, kortest::ModelNames);

TYPED_TEST(KorModel, RightAfterCreationNothingIsConnected) {
    auto& model = this->model;
    auto& link = this->link;
    auto* device = model->getFamilyDeviceInterface();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(model->getDeviceInterface(), device);
    EXPECT_EQ(device->getStatusWordRange(), (core::connection::AddressRange{0xC, 0xF}));
    EXPECT_EQ(device->getMemorySpace().getMemoryDescriptors().size(), 2U);
    EXPECT_FALSE(model->getDeviceType().has_value());
    EXPECT_EQ(model->getEbusPlugin(), nullptr);
    EXPECT_EQ(model->getQdjPlugin(), nullptr);
    EXPECT_FALSE(model->getDependencyValidationIgnoreState());
    EXPECT_FALSE(model->isOldLoaderUpdateInProgress());
    EXPECT_FALSE(model->isConnectionLostReported());
    EXPECT_EQ(model->getPresetCount(), 0);
    EXPECT_FALSE(model->getSelfReference().expired());

    auto t = model->createPropertiesTransaction();
    EXPECT_EQ(model->getSizeInPixels(t), (core::Size{0, 0}));
    EXPECT_TRUE(model->getPresetAttributeIds(t).empty());
    EXPECT_FALSE(model->getCurrentBaudrate(t).has_value());
    EXPECT_FALSE(model->getCurrentPortInfo(t).has_value());
    // The properties are known before a device is there but cannot be read. Refreshing them must
    // therefore leave the transaction intact and send nothing, as the empty call list at the end
    // confirms.
    for (const auto id : {L::STATUS, L::LOGIN_ROLE}) {
        EXPECT_TRUE(t.hasProperty(id)) << id.getIdString();
        EXPECT_FALSE(t.isPropertyReadable(id)) << id.getIdString();
    }
    std::optional<core::Properties::PropertiesTransaction> held = t;
    model->refreshProperties({L::STATUS, L::LOGIN_ROLE}, held);
    EXPECT_TRUE(held.has_value());
    EXPECT_TRUE(link->getCalls().empty());
}

TYPED_TEST(KorModel, ThePluginPointersAreKeptAsGiven) {
    using M = typename TypeParam::Model;
    // Nothing lives at these addresses. They serve for comparison only, so creating a model must
    // store the pointers without reaching through them.
    auto* ebus = reinterpret_cast<core::connection::IEbusPlugin*>(0x1000);
    auto* qdj = reinterpret_cast<core::connection::IQdjPlugin*>(0x2000);
    const auto model = M::createInstance(0, nullptr, ebus, qdj);
    EXPECT_EQ(model->getEbusPlugin(), ebus);
    EXPECT_EQ(model->getQdjPlugin(), qdj);
}

TYPED_TEST(KorModel, WithoutALinkThereIsNoStream) {
    auto& model = this->model;
    const auto exclusive = model->createConnectionExclusiveTransaction(false);
    // Asking for an existing stream and asking to create one must fail in the same way, with an
    // empty detail and no specific info.
    for (const auto& result : {model->getOrCreateStream(exclusive), model->getStream(exclusive)}) {
        EXPECT_EQ(result.getGeneralErrorMessage(), "Stream source not available!");
        EXPECT_EQ(result.getDetailErrorMessage(), "");
        EXPECT_EQ(result.getSpecificInfo(), nullptr);
    }
}

TYPED_TEST(KorModel, TheDeviceKindSetsFrameSizeAndMemorySpace) {
    using D = typename TypeParam::Devices;
    auto& model = this->model;
    struct Case {
        std::optional<core::DeviceType> deviceType;
        core::Size size;
        std::size_t regions;
    };
    // The loader has regions of its own but no image, hence its size of 0 by 0. Without a device
    // kind the space falls back to the two regions that a new model has.
    for (const auto& c : std::vector<Case>{{D::MAIN_USER, {640, 480}, 10},
                                           {D::LOADER, {0, 0}, 9},
                                           {D::MAIN_ADMIN, {640, 480}, 10},
                                           {std::nullopt, {0, 0}, 2}}) {
        this->connect(c.deviceType);
        auto t = model->createPropertiesTransaction();
        EXPECT_EQ(model->getDeviceType(), c.deviceType);
        EXPECT_EQ(model->getSizeInPixels(t), c.size);
        EXPECT_EQ(model->getCurrentMemorySpace(t).getMemoryDescriptors().size(), c.regions);
    }
    // Inside a connection-state transaction the type being recorded counts.
    auto state = model->createConnectionStateTransactionData();
    state->setCurrentDeviceType(D::LOADER);
    const auto exclusive = state->createConnectionExclusiveTransaction();
    // The loop ended with no device kind, which would give 2 regions. The 9 can only come from the
    // loader kind set on the state data.
    EXPECT_EQ(model->getCurrentMemorySpace(exclusive.getPropertiesTransaction()).getMemoryDescriptors().size(), 9U);
}

TEST(Kor640Versions, VersionedPropertiesAtTheirMinimumVersions) {
    const auto model = testsupport::createKor640Model();
    const auto& versioned = model->getVersionedPropertyIds();
    EXPECT_EQ(versioned.size(), 24U);
    std::size_t versionedIds = 0;
    // Internal ids count up from 0 without a gap; the first index that yields no property ends the
    // loop.
    for (std::uint64_t index = 0; core::PropertyId::getPropertyIdByInternalId(index); ++index) {
        const auto id = *core::PropertyId::getPropertyIdByInternalId(index);
        if (id.isVersioned()) {
            ++versionedIds;
            EXPECT_TRUE(versioned.contains(id)) << id.getIdString();
        }
    }
    // Each versioned id was found in the map, and both counts are 24, so the map holds no id that
    // is not itself marked as versioned.
    EXPECT_EQ(versionedIds, 24U);
    EXPECT_EQ(versioned.at(L::AUXILARY_TRIGGER_PIN_2_IN_FLASH), core::Version(2, 1, 28));
    EXPECT_EQ(versioned.at(L::VIDEO_STANDARD_CVBS_CURRENT), core::Version(3, 0, 7));
    EXPECT_EQ(versioned.at(L::DIGITAL_ZOOM_CENTER_Y_IN_FLASH), core::Version(3, 1, 13));
    EXPECT_EQ(versioned.at(L::PLATEAU_SMOOTHING_IN_FLASH), core::Version(2, 1, 24));
    EXPECT_FALSE(versioned.contains(L::FRAMERATE_CURRENT));
    for (const auto& [id, version] : versioned) {
        EXPECT_TRUE(model->isVersionedPropertyAllowed(id, version)) << id.getIdString();
        // Lowers the patch number by one, for instance 2.1.28 to 2.1.27, to show that the minimum
        // itself is the first version allowed. An entry with patch 0 would need another way to
        // form its predecessor.
        EXPECT_FALSE(model->isVersionedPropertyAllowed(
            id, core::Version(version.getMajor(), version.getMinor(), version.getPatch() - 1)))
            << id.getIdString();
    }
    // Comparing addresses shows that repeated calls return the same map, not a new one.
    EXPECT_EQ(&versioned, &model->getVersionedPropertyIds());
}

TYPED_TEST(KorModel, VideoFormatsAllowedByPlugin) {
    using M = typename TypeParam::Model;
    using P = core::Plugin::Item;
    using V = core::VideoFormat::Item;
    // PRE_IGC, POST_IGC, POST_COLORING; format 3 is none
    const std::vector<std::pair<int, std::array<bool, 3>>> table{
        {0, {true, false, false}}, {1, {false, false, true}}, {2, {true, true, false}},  {3, {false, false, true}},
        {4, {true, true, false}},  {5, {false, false, false}}, {6, {true, false, true}}, {7, {true, true, false}},
        {8, {false, false, false}},
    };
    for (const auto& [plugin, allowed] : table) {
        for (int format = 0; format < 4; ++format) {
            // The test for format < 3 must come first, as it keeps the index inside the three
            // flags of a row. Plugin 2, for example, allows formats 0 and 1 and refuses 2 and 3.
            EXPECT_EQ(M::isValidVideoFormat(static_cast<P>(plugin), static_cast<V>(format)),
                      format < 3 && allowed[static_cast<std::size_t>(format)])
                << plugin << " " << format;
        }
    }
    EXPECT_EQ(core::getDynamicPropertyAdapters(),
              (std::vector<core::PropertyId>{L::USB_PLUGIN_FIRMWARE_VERSION, L::USB_PLUGIN_SERIAL_NUMBER}));
}

TYPED_TEST(KorModel, SourceAddressRangesJoinTheDirectSources) {
    auto& model = this->model;
    const auto ranges = model->getPropertySourceAddressRanges(model->createPropertiesTransaction());
    const core::connection::AddressRanges status(core::connection::AddressRange{0xC, 0xF});
    EXPECT_EQ(ranges.at(L::STATUS), status);
    // The login role is worked out from the status word, so it reports the address range of that
    // word and none of its own.
    EXPECT_EQ(ranges.at(L::LOGIN_ROLE), status);
    // Equal sizes mean that properties without a direct address also have an entry.
    EXPECT_EQ(ranges.size(), model->getPropertyAdapters().size());
}

// In the table, bit 0 of d admits the two main kinds and bit 1 the loader. Bit 0 of m admits the
// admin and bit 1 the user, and the loader also needs bit 1 of m. So d = 3 with m = 1 admits the
// admin alone, while d = 3 with m = 2 admits user and loader.
TYPED_TEST(KorModel, StatusFunctionFollowsTheFlagTable) {
    using D = typename TypeParam::Devices;
    using O = typename TypeParam::Other;
    using M = typename TypeParam::Model;
    // D x M -> the set of (user, admin, loader) that the pair admits
    const std::array<std::array<std::array<bool, 3>, 4>, 4> table{{
        {{{false, false, false}, {false, false, false}, {false, false, false}, {false, false, false}}},
        {{{false, false, false}, {false, true, false}, {true, false, false}, {true, true, false}}},
        {{{false, false, false}, {false, false, false}, {false, false, true}, {false, false, true}}},
        {{{false, false, false}, {false, true, false}, {true, false, true}, {true, true, true}}},
    }};
    // The order has to match the columns of the table, since k indexes both.
    const std::array<core::DeviceType, 3> kinds{D::MAIN_USER, D::MAIN_ADMIN, D::LOADER};
    for (std::uint32_t d = 0; d < 4; ++d) {
        for (std::uint32_t m = 0; m < 4; ++m) {
            // The first pair of flags governs reading and the second writing. Leaving the other
            // pair at 0 tests each direction alone, so an admitted kind gets READ_ONLY or
            // WRITE_ONLY.
            const auto reading = M::createStatusFunction(d, m, 0, 0);
            const auto writing = M::createStatusFunction(0, 0, d, m);
            EXPECT_EQ(reading(std::nullopt), Status::INACTIVE);
            EXPECT_EQ(M::createStatusFunction(3, 3, 3, 3)(std::nullopt), Status::INACTIVE);
            for (std::size_t k = 0; k < 3; ++k) {
                const bool admitted = table[d][m][k];
                EXPECT_EQ(reading(kinds[k]), admitted ? Status::READ_ONLY : Status::INACTIVE) << d << m << k;
                EXPECT_EQ(writing(kinds[k]), admitted ? Status::WRITE_ONLY : Status::INACTIVE) << d << m << k;
            }
            EXPECT_EQ(reading(core::DeviceType(9999)), Status::INACTIVE);
            // The other model's kinds are no kinds of this one.
            for (const auto& other : {O::MAIN_USER, O::MAIN_ADMIN, O::LOADER}) {
                EXPECT_EQ(reading(other), Status::INACTIVE) << d << m;
                EXPECT_EQ(writing(other), Status::INACTIVE) << d << m;
            }
        }
    }
}

TYPED_TEST(KorModel, ValueEnumOfLoginRoleTexts) {
    using M = typename TypeParam::Model;
    // No device is connected here, so the text must come from the enum item alone.
    const auto value = M::template createPropertyValueEnum<core::LoginRole>(L::LOGIN_ROLE, nullptr);
    EXPECT_EQ(value->convertToString(core::ValueResult<core::LoginRole::Item>(core::LoginRole::Item::ADMIN)), "Admin");
    EXPECT_EQ(value->getPropertyId(), L::LOGIN_ROLE);
}

TYPED_TEST(KorModel, StatusAndLoginRoleAreReadOnlyInEveryDeviceKind) {
    using D = typename TypeParam::Devices;
    auto& model = this->model;
    for (const auto& kind : {D::MAIN_USER, D::MAIN_ADMIN, D::LOADER}) {
        this->connect(kind);
        auto t = model->createPropertiesTransaction();
        for (const auto id : {L::STATUS, L::LOGIN_ROLE}) {
            EXPECT_TRUE(t.isPropertyReadable(id)) << id.getIdString();
            EXPECT_FALSE(t.isPropertyWritable(id)) << id.getIdString();
        }
    }
}

TYPED_TEST(KorModel, StatusTakesTheWholeWordAndLoginRoleFollowsIt) {
    using D = typename TypeParam::Devices;
    using S = typename TypeParam::Status;
    auto& model = this->model;
    this->connect(D::MAIN_USER);
    struct Case {
        std::uint32_t word;
        core::LoginRole::Item role;
    };
    // The role depends on bits 0x08 and 0x10 taken together: the first alone is the user, the
    // second alone the admin, both the loader and neither none. The extra bits 0x80000000 and 0x2
    // must stay in the status value without changing the role. The device kind stays MAIN_USER
    // throughout, so it does not decide the role either.
    for (const auto& c : std::vector<Case>{{0x00000008, core::LoginRole::Item::USER},
                                           {0x80000010, core::LoginRole::Item::ADMIN},
                                           {0x00000018, core::LoginRole::Item::LOADER},
                                           {0x00000002, core::LoginRole::Item::NONE}}) {
        this->expectStatus(c.word);
        auto t = model->createPropertiesTransaction();
        // Drops the value kept from the round before, so that the next access really reads. One
        // read is scripted per round, and the role and the text must be served from that same
        // word.
        t.invalidateValue(L::STATUS);
        EXPECT_EQ(t.template getValue<S>(L::STATUS), core::ValueResult<S>(S(c.word)));
        EXPECT_EQ(t.template getValue<core::LoginRole::Item>(L::LOGIN_ROLE), core::ValueResult<core::LoginRole::Item>(c.role));
        EXPECT_EQ(t.getValueAsString(L::STATUS), S(c.word).toString());
    }
}

TYPED_TEST(KorModel, AnUnchangedStatusWordAnnouncesNoChange) {
    using D = typename TypeParam::Devices;
    auto& model = this->model;
    this->connect(D::MAIN_USER);
    this->expectStatus(0x8);
    // This first read does change the value, from nothing to 0x8. The listener is connected only
    // afterwards, so that this change is not counted.
    model->createPropertiesTransaction().touch(L::STATUS);
    std::vector<core::TransactionSummary> summaries;
    boost::signals2::scoped_connection c =
        model->transactionFinishedSignal.connect([&](const core::TransactionSummary& s) { summaries.push_back(s); });
    this->expectStatus(0x8);
    model->createPropertiesTransaction().refreshValue(L::STATUS);
    EXPECT_TRUE(summaries.empty());
}

TYPED_TEST(KorModel, AFailedStatusReadIsAStatusErrorOfTheLoginRole) {
    using D = typename TypeParam::Devices;
    using S = typename TypeParam::Status;
    auto& model = this->model;
    this->connect(D::MAIN_USER);
    auto t = model->createPropertiesTransaction();
    // Puts the error straight into the values, without any exchange on the link. The role replaces
    // the message with its own and drops the detail, while an empty status leaves the role empty
    // and is no error.
    t.getValuesTransaction().setValue(L::STATUS, core::OptionalResult<S>::createError("Read error!", "x", nullptr));
    EXPECT_EQ(t.getValuesTransaction().template getValue<core::LoginRole::Item>(L::LOGIN_ROLE),
              core::OptionalResult<core::LoginRole::Item>::createError("Status error!", "", nullptr));
    t.getValuesTransaction().setValue(L::STATUS, core::OptionalResult<S>());
    EXPECT_FALSE(t.getValuesTransaction().template getValue<core::LoginRole::Item>(L::LOGIN_ROLE).has_value());
}

TYPED_TEST(KorModel, WritingTheControlRegistersIsRefusedAndSendsNothing) {
    using D = typename TypeParam::Devices;
    using S = typename TypeParam::Status;
    auto& model = this->model;
    for (const auto& kind : {D::MAIN_USER, D::MAIN_ADMIN, D::LOADER}) {
        this->connect(kind);
        auto t = model->createPropertiesTransaction();
        const auto& values = t.getValuesTransaction();
        // Fetches the adapters themselves, so that the refusal is tested at their level and not
        // just at the transaction's. The cast yields null if the value type does not match, which
        // the assertions catch before use.
        const auto status =
            std::dynamic_pointer_cast<core::PropertyAdapterValue<S>>(model->getPropertyAdapters().at(L::STATUS));
        const auto role = std::dynamic_pointer_cast<core::PropertyAdapterValue<core::LoginRole::Item>>(
            model->getPropertyAdapters().at(L::LOGIN_ROLE));
        ASSERT_NE(status, nullptr);
        ASSERT_NE(role, nullptr);
        EXPECT_FALSE(status->setValue(S(0x8), values).isOk());
        EXPECT_FALSE(role->setValue(core::LoginRole::Item::ADMIN, values).isOk());
        EXPECT_FALSE(t.template setValue<core::LoginRole::Item>(L::LOGIN_ROLE, core::LoginRole::Item::USER).isOk());
    }
    // The list also covers the three connects above, so neither installing a link nor a refused
    // write may send anything.
    EXPECT_TRUE(this->link->getCalls().empty());
}

// Joined with b0 first, the four bytes hold 14 bits for the first part, 5 for the second and 11
// for the third, above two low bits. The word 0x4833E6C0 arrives as C0 E6 33 48, thus 0xC0E63348:
// shifted right by 18 it gives 12345, by 13 and cut to 5 bits 17, by 2 and cut to 11 bits 1234.
// The text pads the second part to two digits and the third to three.
TYPED_TEST(KorModel, BolometerSerialNumberFromTheByteArea) {
    using D = typename TypeParam::Devices;
    auto& model = this->model;
    struct Case {
        std::uint32_t bytes;  // b0 in the low byte
        const char* text;
        std::array<unsigned int, 3> parts;
    };
    // The third part is wider than its padding in the last row.
    for (const auto& c : {Case{0x04200400, "1-01-001", {1, 1, 1}}, Case{0x28200400, "1-01-010", {1, 1, 10}},
                          Case{0x4833E6C0, "12345-17-1234", {12345, 17, 1234}}}) {
        // Connecting again in each round also discards the number read before; the script expects
        // four new reads without a call to invalidateValue.
        this->connect(D::MAIN_USER);
        // The area is read byte by byte, as four requests at rising addresses, each with its own
        // packet id.
        for (std::uint32_t i = 0; i < 4; ++i) {
            this->expectRead(0x50000000 + i, Bytes{static_cast<std::uint8_t>(c.bytes >> (8 * i))});
        }
        auto t = model->createPropertiesTransaction();
        EXPECT_TRUE(t.isPropertyReadable(L::BOLOMETER_SERIAL_NUMBER));
        EXPECT_FALSE(t.isPropertyWritable(L::BOLOMETER_SERIAL_NUMBER));
        const auto value = t.template getValue<std::array<unsigned int, 3>>(L::BOLOMETER_SERIAL_NUMBER);
        ASSERT_TRUE(value && value->isOk());
        EXPECT_EQ(value->getValue(), c.parts);
        EXPECT_EQ(t.getValueAsString(L::BOLOMETER_SERIAL_NUMBER), c.text);
    }
    // Main firmware only, in either mode.
    const auto status = model->getPropertyAdapters().at(L::BOLOMETER_SERIAL_NUMBER);
    for (const auto& [kind, readable] : {std::pair{D::MAIN_ADMIN, true}, std::pair{D::LOADER, false}}) {
        this->connect(kind);
        auto t = model->createPropertiesTransaction();
        EXPECT_EQ(t.isPropertyReadable(L::BOLOMETER_SERIAL_NUMBER), readable);
        EXPECT_FALSE(t.isPropertyWritable(L::BOLOMETER_SERIAL_NUMBER));
    }
    // The loader is still connected at this point, so the address range is reported even while the
    // property cannot be read.
    EXPECT_EQ(model->getPropertySourceAddressRanges(model->createPropertiesTransaction()).at(L::BOLOMETER_SERIAL_NUMBER),
              core::connection::AddressRanges(core::connection::AddressRange{0x50000000, 0x50000003}));
    (void)status;
}

TYPED_TEST(KorModel, ALostLinkIsAnnouncedOncePerInstalledLink) {
    using D = typename TypeParam::Devices;
    auto& model = this->model;
    this->connect(D::MAIN_USER);
    model->createPropertiesTransaction();
    EXPECT_EQ(this->signals, 0);
    this->link->loseConnection();
    // Each round invalidates the status so that touch has to go to the lost link again. Three
    // failures must still raise a single signal.
    for (int i = 0; i < 3; ++i) {
        auto t = model->createPropertiesTransaction();
        t.invalidateValue(L::STATUS);
        t.touch(L::STATUS);
    }
    EXPECT_EQ(this->signals, 1);
    EXPECT_TRUE(model->isConnectionLostReported());
    // A new link clears the flag.
    this->link = std::make_shared<ScriptedDataLink>();
    // This link is lost before it is installed. The flag must still read false right after
    // connecting, because the loss is noticed at the first read and not on installation.
    this->link->loseConnection();
    this->connect(D::MAIN_USER);
    EXPECT_FALSE(model->isConnectionLostReported());
    for (int i = 0; i < 2; ++i) {
        auto t = model->createPropertiesTransaction();
        t.invalidateValue(L::STATUS);
        t.touch(L::STATUS);
    }
    // One signal came from each of the two links, although the second one failed twice as well.
    EXPECT_EQ(this->signals, 2);
}

} // namespace
