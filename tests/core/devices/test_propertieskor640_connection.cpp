/*
 * Tests the Kor640 properties and connection code without hardware: UART ordering, text and serial
 * number conversion, and link behaviour against a scripted data link. The link tests queue the
 * expected request packets and their replies first, then run a transaction on the model that
 * consumes them in order. Packet ids rise by one with every read, so the script and the model must
 * agree on how many reads came before. The typed suites repeat the same body for the types in
 * kortest::Models, with a flag deciding whether the preset table read is part of the script.
 */
#include "connection/tcsipacket.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"
#include "kormodeltest.h"
#include "support/kor640link.h"
#include "support/scripteddatalink.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace ZAST_UNITY_ID {

using core::PropertiesKor640;
using core::connection::SerialPortInfo;

// Leaving out the identifiers gives 0/0, which the sorting tests expect to land among the
// unrecognised ports.
SerialPortInfo port(const std::string& name, std::uint16_t vendor = 0, std::uint16_t product = 0) {
    SerialPortInfo info;
    info.portName = name;
    info.systemLocation = "/dev/" + name;
    info.vendorIdentifier = vendor;
    info.productIdentifier = product;
    return info;
}

std::vector<std::string> namesOf(const std::vector<SerialPortInfo>& ports) {
    std::vector<std::string> names;
    for (const auto& p : ports) {
        names.push_back(p.portName);
    }
    return names;
}

// Plain descending order would give COM3, COM2, COM1. COM3 comes last here because it has no
// recognised vendor and product pair, while COM2 and COM1 do.
TEST(Kor640Ports, KnownBridgesFirstEachGroupInDescendingNameOrder) {
    std::vector<SerialPortInfo> ports{port("COM1", 0x0403, 0x6015), port("COM3"), port("COM2", 0x04B4, 0x00F8)};
    PropertiesKor640::sortUarts(ports);
    EXPECT_EQ(namesOf(ports), (std::vector<std::string>{"COM2", "COM1", "COM3"}));

    // Both identifiers must match: ttyACM0 has vendor 0x0403 but still falls into the second
    // group. Names compare by character, not by number, so COM10 precedes COM1 only because it is
    // the longer string with the same prefix. The byte 0xE9 must rank as unsigned, above 't'
    // (0x74), for t\xE9 to come before ttyACM0.
    std::vector<SerialPortInfo> mixed{port("COM1"),
                                      port("ttyUSB0", 0x0403, 0x00F9),
                                      port("COM10"),
                                      port("ttyUSB1", 0x0403, 0x00F8),
                                      port("ttyACM0", 0x0403, 0x6001),  // a vendor of the table, another product
                                      port("ttyUSB", 0x04B4, 0x6015),
                                      port("t\xE9")};
    PropertiesKor640::sortUarts(mixed);
    EXPECT_EQ(namesOf(mixed),
              (std::vector<std::string>{"ttyUSB1", "ttyUSB0", "ttyUSB", "t\xE9", "ttyACM0", "COM10", "COM1"}));
}

TEST(Kor640Text, ControlCharactersAreDroppedWhereverTheyStand) {
    // 0, 31, 127 and the newline are dropped, and a zero in the middle does not end the text. The
    // space and 0xE9 are kept, so the limit is not plain 7-bit ASCII. The expected literal is
    // split before C because C would otherwise be read as another digit of the hex escape.
    const std::vector<unsigned char> bytes{'A', 0, 'B', 31, 127, ' ', 0xE9, '\n', 'C', 0};
    EXPECT_EQ(PropertiesKor640::dataToString(bytes), std::string("AB \xE9" "C"));
    EXPECT_EQ(PropertiesKor640::stringToData("L1"), (std::vector<unsigned char>{'L', '1'}));
    EXPECT_TRUE(PropertiesKor640::stringToData("").empty());
}

TEST(Kor640Text, TheBolometerSerialNumberIsUnpackedFromThirtyBits) {
    // The bytes form a big-endian word, 0x12345678, whose lowest two bits are skipped. Shifting
    // right by 18 gives 0x48D = 1165, the five bits from bit 13 give 2, and the eleven bits from
    // bit 2 give 0x59E = 1438.
    const std::vector<unsigned char> a{0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(PropertiesKor640::unpackBolometerSerialNumber(a), (std::array<unsigned int, 3>{1165, 2, 1438}));
    // 0x00042004 has just bits 18, 13 and 2 set, the lowest bit of each field, so a boundary
    // shifted by one bit would change a result.
    const std::vector<unsigned char> b{0x00, 0x04, 0x20, 0x04};
    EXPECT_EQ(PropertiesKor640::unpackBolometerSerialNumber(b), (std::array<unsigned int, 3>{1, 1, 1}));
}

} // namespace

namespace ZAST_UNITY_ID {

using testsupport::Bytes;

// Least significant byte first, whatever the host's byte order: 0x8 becomes 08 00 00 00.
Bytes wordBytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Three unanswered requests in a row make the engine count the connection lost: the model signals it once,
// at the end of that transaction.
template <typename N>
class KorConnectionLost : public ::testing::Test {};

TYPED_TEST_SUITE(KorConnectionLost, kortest::Models, kortest::ModelNames);

TYPED_TEST(KorConnectionLost, ThreeUnansweredRequestsAreSignalledOnceAtTheTransactionsEnd) {
    using core::connection::TCSIPacket;
    const auto model = TypeParam::create();
    const auto link = std::make_shared<testsupport::ScriptedDataLink>();
    std::uint8_t id = 0;
    // Advances the shared id, and answer reuses it, so an answer must be queued directly after the
    // read it belongs to.
    const auto expectRead = [&](std::uint32_t address) {
        link->expectRequest(TCSIPacket::createReadRequest(++id, address, 4).getPacketData());
    };
    const auto answer = [&](std::uint32_t address, const Bytes& payload) {
        link->respond(TCSIPacket::createOkResponse(id, address, payload).getPacketData());
    };
    expectRead(0x0);
    answer(0x0, {0x57, 0x06, 0x4C, 0x06});
    expectRead(0xC);
    answer(0xC, wordBytes(0x8));
    // Queued only for models that read the table; otherwise the step would stay in the script and
    // the final pending count would not be zero.
    if (TypeParam::READS_PRESET_TABLE) {
        expectRead(0xA10);
        answer(0xA10, wordBytes(0));  // no presets
    }
    ASSERT_TRUE(model->createConnectionStateTransaction().setDataLinkInterface(link, core::ProgressTask()).isOk());

    int signals = 0;
    // Connected after identification, so only later signals are counted. The scoped connection is
    // destroyed before the counter it captures by reference.
    boost::signals2::scoped_connection counting = model->connectionLostSignal.connect([&] { ++signals; });
    // Each unanswered attempt takes a new id, so the fourth request, the one that succeeds, is
    // numbered three higher than the first.
    for (int i = 0; i < 3; ++i) {
        expectRead(0xC);
        link->noResponse();
    }
    expectRead(0xC);
    answer(0xC, wordBytes(0x8));
    {
        // The inner block matters: the signal is raised when the transaction is destroyed, so the
        // count is still 0 inside and 1 just after. Invalidating the status forces a fresh read,
        // and the value is still good because the fourth request is answered.
        auto t = model->createPropertiesTransaction();
        t.invalidateValue(core::PropertyIdList::STATUS);
        EXPECT_TRUE(t.template getValue<typename TypeParam::Status>(core::PropertyIdList::STATUS)->isOk());
        EXPECT_EQ(signals, 0);
    }
    EXPECT_EQ(signals, 1);
    expectRead(0xC);
    answer(0xC, wordBytes(0x8));
    {
        // A later transaction that gets its answer at once must not repeat the signal.
        auto t = model->createPropertiesTransaction();
        t.invalidateValue(core::PropertyIdList::STATUS);
        EXPECT_TRUE(t.template getValue<typename TypeParam::Status>(core::PropertyIdList::STATUS)->isOk());
    }
    EXPECT_EQ(signals, 1);
    EXPECT_EQ(link->getPendingSteps(), 0U);
}

} // namespace

namespace ZAST_UNITY_ID {

// A scripted link that answers the identification with the given identifier and status word.
// A refused identifier is answered only; main firmware of the first model is asked for the preset header.
std::shared_ptr<testsupport::ScriptedDataLink> identifyingLink(std::uint8_t& id, const Bytes& identifier,
                                                               std::uint32_t status, bool accepted,
                                                               bool presetTable) {
    using core::connection::TCSIPacket;
    auto link = std::make_shared<testsupport::ScriptedDataLink>();
    // The id is taken by reference and continues across links. With the preset read, the first
    // link uses ids 1 to 3, the second 4 to 6 and the refused one 7, so links must be built in the
    // order they are installed.
    link->expectRequest(TCSIPacket::createReadRequest(++id, 0x0, 4).getPacketData());
    link->respond(TCSIPacket::createOkResponse(id, 0x0, identifier).getPacketData());
    if (accepted) {
        link->expectRequest(TCSIPacket::createReadRequest(++id, 0xC, 4).getPacketData());
        link->respond(TCSIPacket::createOkResponse(id, 0xC, wordBytes(status)).getPacketData());
    }
    if (accepted && presetTable) {
        // The preset table's header, without presets.
        link->expectRequest(TCSIPacket::createReadRequest(++id, 0xA10, 4).getPacketData());
        link->respond(TCSIPacket::createOkResponse(id, 0xA10, wordBytes(0)).getPacketData());
    }
    return link;
}

template <typename N>
class KorLinkInstallation : public ::testing::Test {};

TYPED_TEST_SUITE(KorLinkInstallation, kortest::Models, kortest::ModelNames);

TYPED_TEST(KorLinkInstallation, StatisticsStartAfreshAndARefusedLinkIsDroppedEverywhere) {
    using L = core::PropertyIdList;
    constexpr bool PRESETS = TypeParam::READS_PRESET_TABLE;
    // One read each for the identifier and the status, plus the preset header where the model has
    // one.
    const std::size_t identificationReads = PRESETS ? 3 : 2;
    const auto model = TypeParam::create();
    const auto engineLink = [&] {
        return model->getFamilyDeviceInterface()->getProtocolInterface()->getDataLinkInterface();
    };
    const auto operations = [&] {
        return model->createConnectionInfoTransaction().getConnectionStats().operationsCount;
    };
    std::uint8_t id = 0;
    const Bytes accepted{0x57, 0x06, 0x4C, 0x06};

    auto first = identifyingLink(id, accepted, 0x8, true, PRESETS);
    ASSERT_TRUE(model->createConnectionStateTransaction().setDataLinkInterface(first, core::ProgressTask()).isOk());
    EXPECT_EQ(operations(), identificationReads);
    auto second = identifyingLink(id, accepted, 0x8, true, PRESETS);
    ASSERT_TRUE(model->createConnectionStateTransaction().setDataLinkInterface(second, core::ProgressTask()).isOk());
    // Had the counter carried on from the first link, this would be 6 with presets or 4 without.
    EXPECT_EQ(operations(), identificationReads) << "counted from the new link's identification on";
    EXPECT_EQ(engineLink(), second);
    EXPECT_TRUE(model->createPropertiesTransaction().hasProperty(L::USB_PLUGIN_SERIAL_NUMBER));

    // The other revision's own identifier.
    constexpr bool FIRST = std::is_same_v<TypeParam, kortest::Kor640>;
    // Only the third byte differs from the accepted identifier, and the refusal text must show all
    // four bytes as received.
    const Bytes foreign{0x57, 0x06, static_cast<std::uint8_t>(FIRST ? 0x54 : 0x4D), 0x06};
    auto refused = identifyingLink(id, foreign, 0x8, false, PRESETS);
    const auto result = model->createConnectionStateTransaction().setDataLinkInterface(refused, core::ProgressTask());
    EXPECT_EQ(result.getGeneralErrorMessage(), "Unknown device type!");
    EXPECT_EQ(result.getDetailErrorMessage(), FIRST ? "id: [0x57 0x06 0x54 0x06]" : "id: [0x57 0x06 0x4D 0x06]");
    // A refusal must not fall back to the second link: engine and model both end up without one,
    // and the device type and the properties that came with it are gone too.
    EXPECT_EQ(engineLink(), nullptr);
    EXPECT_EQ(model->getCurrentDataLink(), nullptr);
    EXPECT_FALSE(model->getDeviceType().has_value());
    EXPECT_FALSE(model->isConnectionLostReported());
    EXPECT_FALSE(model->createPropertiesTransaction().hasProperty(L::USB_PLUGIN_SERIAL_NUMBER));
    EXPECT_EQ(model->getFamilyDeviceInterface()->getMemorySpace().getMemoryDescriptors().size(), 2U);
    // Zero pending steps shows that the reads happened in full, and that the refused link was
    // asked for nothing beyond its identifier.
    for (const auto& link : {first, second, refused}) {
        EXPECT_EQ(link->getPendingSteps(), 0U);
    }
}

} // namespace
