/*
 * Checks how a model that already has a link to a simulated camera frames its transfers, derives
 * its status and login role, and ends a refresh. The fixture opens the link, installs it in the
 * model and empties the simulator's transcript, so each test starts with no recorded requests. A
 * test then changes the camera through simulator commands, acts through a model transaction and
 * compares the parsed transcript with the exact requests expected. The camera's status word steers
 * most of it, because the login role is taken from the same word and a refresh stops on what it
 * finds there.
 */
#include "connection/datalinkuart.h"
#include "connection/tcsipacket.h"
#include "devices/propertiespex1280.h"
#include "devices/propertiespex1280instances.h"
#include "devices/propertyidlist.h"
#include "properties/logging.h"
#include "support/camerasimulator.h"
#include "support/pex1280link.h"
#include "support/scripteddatalink.h"
#include "support/simulatorlink.h"

#include <gtest/gtest.h>

namespace ZAST_UNITY_ID {

using core::DevicesPex1280;
using core::StatusPex1280;
using core::connection::TCSIPacket;
using testsupport::fromSimulatorHex;
using L = core::PropertyIdList;

struct Request {
    std::uint8_t command;
    std::uint32_t address;
    std::size_t size;

    bool operator==(const Request&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Request& r) {
    return out << "{" << int(r.command) << ", " << std::hex << r.address << std::dec << ", " << r.size << "}";
}

constexpr std::uint8_t READ = TCSIPacket::CMD_READ;
constexpr std::uint8_t WRITE = TCSIPacket::CMD_WRITE;

// The second-family model on the simulator's pex1280 core over the pty, through the stand-in for a connect.
class Pex1280ModelOnSimulator : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        link = testsupport::openSimulatorLink(sim);
        ASSERT_NE(link, nullptr);
        testsupport::installPex1280Link(*model, link, DevicesPex1280::MAIN_USER);
        clearTranscript();
    }

    // Turns the simulator's hex transcript into comparable records, in the order the frames were
    // sent.
    std::vector<Request> requests() {
        std::vector<Request> parsed;
        for (const auto& hex : testsupport::transcriptOf(sim, "request")) {
            const TCSIPacket packet(fromSimulatorHex(hex));
            const auto payload = packet.getPayloadData();
            // A read request carries the wanted byte count in its first payload byte, while the
            // payload of a write is the data itself, so the size comes from a different place for
            // each.
            const std::size_t size = packet.getStatusOrCommand() == READ ? payload[0] : payload.size();
            parsed.push_back({packet.getStatusOrCommand(), packet.getAddress(), size});
        }
        return parsed;
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    void setStatus(std::uint32_t value) { sim.call({{"cmd", "set_status"}, {"value", value}}); }
    // The transaction goes in as an optional that the model can empty. An empty result therefore
    // means that the refresh ended the connection, and a filled one can still be used for reading.
    std::optional<core::Properties::PropertiesTransaction> refresh(const std::set<core::PropertyId>& ids) {
        std::optional<core::Properties::PropertiesTransaction> t = model->createPropertiesTransaction();
        model->refreshProperties(ids, t);
        return t;
    }

    // Declared first, so it is destroyed last: the model and the link are released while the
    // simulator still exists.
    testsupport::CameraSimulator sim{"pex1280"};
    std::shared_ptr<core::connection::DataLinkUart> link;
    std::shared_ptr<core::PropertiesPex1280> model = testsupport::createPex1280Model();
};

// The 300 bytes read split into 128 + 128 + 44, and the 40 words written, 160 bytes, into 128 +
// 32. Each frame's address advances by the size of the one before.
TEST_F(Pex1280ModelOnSimulator, RawTransfersGoInFramesOfUpTo128Bytes) {
    const auto exclusive = model->createConnectionExclusiveTransaction(false);
    const auto read = exclusive.readData<unsigned char>(0x200, 300);
    ASSERT_TRUE(read.isOk()) << read.getGeneralErrorMessage();
    const std::vector<unsigned int> words(40, 0x01020304);
    ASSERT_TRUE(exclusive.writeData<unsigned int>(words, 0x700).isOk());
    EXPECT_EQ(requests(), (std::vector<Request>{{READ, 0x200, 128},
                                                {READ, 0x280, 128},
                                                {READ, 0x300, 44},
                                                {WRITE, 0x700, 128},
                                                {WRITE, 0x780, 32}}));
    // 0x79C is 0x700 + 156, the last of the 40 words, so this also proves the second write frame.
    // The bytes are stored with the least significant first.
    EXPECT_EQ(fromSimulatorHex(sim.call({{"cmd", "read_memory"}, {"address", 0x79C}, {"size", 4}})),
              (std::vector<std::uint8_t>{0x04, 0x03, 0x02, 0x01}));
}

TEST_F(Pex1280ModelOnSimulator, StatusAndLoginRoleFollowTheCamera) {
    struct Case {
        std::uint32_t word;
        core::LoginRole::Item role;
    };
    for (const auto& c : std::vector<Case>{{0x00000000, core::LoginRole::Item::USER},
                                           {0x80000000, core::LoginRole::Item::ADMIN},
                                           {0x00000011, core::LoginRole::Item::USER}}) {
        setStatus(c.word);
        auto t = model->createPropertiesTransaction();
        // Dropping the status forces one read of register 0x8. The role and the text that follow
        // add no request, which is why three cases give three reads.
        t.invalidateValue(L::STATUS);
        EXPECT_EQ(t.getValue<StatusPex1280>(L::STATUS), core::ValueResult<StatusPex1280>(StatusPex1280(c.word)));
        EXPECT_EQ(t.getValue<core::LoginRole::Item>(L::LOGIN_ROLE), core::ValueResult<core::LoginRole::Item>(c.role));
        EXPECT_EQ(t.getValueAsString(L::STATUS), StatusPex1280(c.word).toString());
    }
    EXPECT_EQ(requests(), (std::vector<Request>{{READ, 0x8, 4}, {READ, 0x8, 4}, {READ, 0x8, 4}}));
}

TEST_F(Pex1280ModelOnSimulator, TheErrorBitOrAnotherLoginEndsTheNextRefresh) {
    int signals = 0;
    // Declared after the counter it captures, so the slot is disconnected before the counter goes
    // out of scope.
    boost::signals2::scoped_connection counting = model->connectionLostSignal.connect([&] { ++signals; });
    EXPECT_TRUE(refresh({L::STATUS}).has_value());

    setStatus(0x2);
    EXPECT_FALSE(refresh({L::STATUS}).has_value());
    EXPECT_EQ(signals, 1);
    EXPECT_FALSE(refresh({L::LOGIN_ROLE}).has_value()) << "again while the word holds the bit";
    EXPECT_EQ(signals, 2);

    setStatus(0x0);
    EXPECT_TRUE(refresh({L::LOGIN_ROLE}).has_value());
    // The error bit is clear here. What ends the refresh is the role changing from user to admin
    // after the successful refresh just before.
    setStatus(0x80000000);
    EXPECT_FALSE(refresh({L::LOGIN_ROLE}).has_value());
    EXPECT_EQ(signals, 3);
}

} // namespace
