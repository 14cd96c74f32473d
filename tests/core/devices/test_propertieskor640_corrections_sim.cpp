// The correction-block properties of both first-family models over the simulator's pty: registration, address
// check, statuses and round trips through flash bursts.

#include "connection/datalinkuart.h"
#include "devices/presetcorrectionsproperties.h"
#include "devices/propertyidlist.h"
#include "kor640simtesting.h"
#include "kormodeltest.h"
#include "properties/logging.h"
#include "support/camerasimulator.h"
#include "support/kor640link.h"
#include "support/simulatorlink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

namespace ZAST_UNITY_ID {

using core::NucMatrix;
using core::PropertyId;
using core::SnucTable;
using core::VoidResult;
using Bytes = std::vector<std::uint8_t>;
using L = core::PropertyIdList;
using Transaction = core::Properties::PropertiesTransaction;
namespace pc = core::presetcorrections;

// Flash address from which the accepted blocks are laid out. A gain matrix of 307200 two-byte
// words takes 0x96000 bytes, so a block placed at A + 0x100000 starts clear of its last byte,
// 0xD1095FFF.
constexpr std::uint32_t A = 0xD1000000;

// Joins both messages, so one comparison with a literal checks the general and the detail part,
// and a failing test prints the reason.
std::string text(const VoidResult& r) {
    return r.isOk() ? "OK" : r.getGeneralErrorMessage() + " / " + r.getDetailErrorMessage();
}

// Keeps three outcomes apart: an empty optional, a value and an error. The error is turned into a
// VoidResult first, so the overload above formats it and read errors compare with the same kind of
// literal as write errors.
template <typename T>
std::string text(const core::OptionalResult<T>& value) {
    return !value ? "not loaded" : value->isOk() ? "value" : text(VoidResult::createFromError(*value));
}

// Each test gets its own simulator, link and model. The correction properties are not there at the
// start: a test registers the ones it needs at addresses of its choice and then works on them
// through transactions.
template <typename N>
class Kor640Corrections : public ::testing::Test {
protected:
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        // The link has to be open before enter runs, since enter installs it on the model.
        link = testsupport::openSimulatorLink(sim);
        ASSERT_NE(link, nullptr);
        enter(N::Devices::MAIN_USER);
    }
    void enter(const core::DeviceType& type) {
        // The simulated status is set before the link is installed, so camera and model agree on
        // the device type. A type other than MAIN_ADMIN and LOADER gets 0x08.
        const std::uint32_t status =
            type == N::Devices::MAIN_ADMIN ? 0x10 : type == N::Devices::LOADER ? 0x18 : 0x08;
        sim.call({{"cmd", "set_status"}, {"value", status}});
        testsupport::installKorLink(*model, link, type);
    }
    // With skipCheck left false the address check applies; true registers the matrix even over a
    // range that is already taken.
    VoidResult addGain(PropertyId id, std::uint32_t address, bool skipCheck = false) {
        return model->template addNucMatrixAdapter<unsigned short>(id, address, "preset 1 nuc matrix", pc::gainFromRaw,
                                                          pc::gainToRaw, skipCheck);
    }
    // The second revision's SNUC matrix words are signed.
    static constexpr bool SIGNED_SNUC = std::is_same_v<typename N::Model::SnucMatrixRaw, short>;
    VoidResult addSnuc(PropertyId id, std::uint32_t address) {
        // Chosen at compile time: the raw type and the pair of converters must both match the
        // model's matrix words, and just the matching call is instantiated for a given model.
        if constexpr (SIGNED_SNUC) {
            return model->template addSnucMatrixAdapter<short>(id, address, "preset 1 snuc matrix",
                                                               pc::snucFromSignedRaw, pc::snucToSignedRaw, true);
        } else {
            return model->template addSnucMatrixAdapter<unsigned short>(id, address, "preset 1 snuc matrix",
                                                                        pc::snucFromRaw, pc::snucToRaw, true);
        }
    }
    void writeMemory(std::uint32_t address, const Bytes& data) {
        sim.call({{"cmd", "write_memory"}, {"address", address}, {"data", testsupport::simulatorHex(data)}});
    }
    // Packs both rights into one number: 1 is readable, 2 is writable, 3 is both and 0 is neither.
    static unsigned statusOf(const Transaction& t, PropertyId id) {
        return (t.isPropertyReadable(id) ? 1U : 0U) | (t.isPropertyWritable(id) ? 2U : 0U);
    }

    // Members are destroyed in reverse order, so the simulator outlives the fixture's hold on the
    // link and the model.
    testsupport::CameraSimulator sim{N::PROFILE};
    std::shared_ptr<core::connection::DataLinkUart> link;
    std::shared_ptr<typename N::Model> model = N::create();
};

TYPED_TEST_SUITE(Kor640Corrections, kortest::Models, kortest::ModelNames);

TYPED_TEST(Kor640Corrections, TheAddressCheckWantsFreeFlash) {
    const auto gain = L::getPresetGainMatrixPropertyId(0);
    const auto table = L::getPresetSnucTablePropertyId(0);
    // Not flash, and flash that overlaps a stored register: for the matrix unless skipped, for the table always.
    EXPECT_EQ(text(this->addGain(gain, 0x00000100)),
              "Invalid memory range - flash expected! / address range: [0x00000100 - 0x000960FF]");
    // 256 entries of 4 bytes make 0x400 bytes, hence the end at 0xD0800DEF.
    EXPECT_EQ(text(this->model->addSnucTableAdapter(table, 0xD08009F0, "preset 1 snuc scale table")),
              "Invalid memory range - conflict! / property: PRESET_1_SNUC_TABLE address range: "
              "[0xD08009F0 - 0xD0800DEF] properties in conflict: SELECTED_PRESET_INDEX_IN_FLASH");
    // A refused registration must leave no adapter behind; the same two ids are registered
    // successfully further down.
    EXPECT_FALSE(this->model->getPropertyAdapters().contains(gain));
    EXPECT_FALSE(this->model->getPropertyAdapters().contains(table));
    // This matrix would reach from 0xD0800000 to 0xD0895FFF, over the very register the table
    // collided with. It passes because the check is skipped.
    EXPECT_EQ(text(this->addGain(gain, 0xD0800000, true)), "OK");

    // A partner over exactly the same range does not count; any other overlap does.
    const auto otherTable = L::getPresetSnucTablePropertyId(1);
    ASSERT_EQ(text(this->model->addSnucTableAdapter(table, A, "preset 1 snuc scale table")), "OK");
    EXPECT_EQ(text(this->model->addSnucTableAdapter(otherTable, A, "preset 2 snuc scale table")), "OK");
    // Starting 0x95C00 below A, the 0x96000 bytes overlap the tables by their full 0x400 bytes, so
    // both are named as conflicts. The index 2 is zero-based, while the printed name counts from
    // one.
    EXPECT_EQ(text(this->addGain(L::getPresetGainMatrixPropertyId(2), A - 0x95C00)),
              "Invalid memory range - conflict! / property: PRESET_3_GAIN_MATRIX address range: "
              "[0xD0F6A400 - 0xD10003FF] properties in conflict: PRESET_1_SNUC_TABLE, PRESET_2_SNUC_TABLE");
}

TYPED_TEST(Kor640Corrections, StatusesAndTexts) {
    const auto gain = L::getPresetGainMatrixPropertyId(0);
    const auto offset = L::getPresetOnucMatrixPropertyId(0);
    const auto snuc = L::getPresetSnucMatrixPropertyId(0);
    const auto table = L::getPresetSnucTablePropertyId(0);
    ASSERT_TRUE(this->addGain(gain, A).isOk());
    ASSERT_TRUE(this->model->template addNucMatrixAdapter<short>(offset, A + 0x100000, "preset 1 onuc matrix", pc::offsetFromRaw,
                                                  pc::offsetToRaw, true).isOk());
    ASSERT_TRUE(this->addSnuc(snuc, A + 0x100000).isOk());
    ASSERT_TRUE(this->model->addSnucTableAdapter(table, A + 0x200000, "preset 1 snuc scale table").isOk());
    for (const auto& [type, expected] : {std::pair{TypeParam::Devices::MAIN_USER, 3U}, std::pair{TypeParam::Devices::MAIN_ADMIN, 3U},
                                         std::pair{TypeParam::Devices::LOADER, 0U}}) {
        // The transaction is created after the device type has changed, so the statuses are those
        // of the new type. Main modes give 3 for all four properties, the loader gives 0.
        this->enter(type);
        const auto t = this->model->createPropertiesTransaction();
        for (const auto id : {gain, offset, snuc, table}) {
            EXPECT_EQ(this->statusOf(t, id), expected) << id.getIdString();
        }
    }
    // The loop ended in LOADER, where none of these properties is readable, so the reads below
    // need a main mode again.
    this->enter(TypeParam::Devices::MAIN_USER);
    const auto t = this->model->createPropertiesTransaction();
    // An erased table reads as (-0.25, -0.25) per entry; erased SNUC values are above 16384, or -1 as signed words.
    EXPECT_EQ(t.getValueAsString(table), "Matrix size: 256");
    const auto erased = t.template getValue<core::SnucMatrix>(snuc);
    // The same erased word 0xFFFF is a legal -1 for signed words but 65535 for unsigned ones, and
    // there one word out of range turns the whole read into an error.
    if (TestFixture::SIGNED_SNUC) {
        ASSERT_TRUE(erased && erased->isOk()) << text(erased);
        EXPECT_EQ(erased->getValue().values.back(), -1.0F / 16384.0F);
    } else {
        EXPECT_EQ(text(erased), "Invalid value! / value: 65535 max: 16384");
    }
    // Refusals by the validators send nothing.
    this->sim.call({{"cmd", "clear_transcript"}});
    EXPECT_EQ(text(t.template setValue<NucMatrix>(gain, NucMatrix(std::vector<float>(pc::MATRIX_SIZE - 1, 1.0F)))),
              "Invalid matrix! / size: 307199 expected: 307200");
    EXPECT_EQ(text(t.template setValue<SnucTable>(table, SnucTable(std::vector<std::pair<float, float>>(255)))),
              "Invalid matrix! / size: 255 expected: 256");
    EXPECT_TRUE(kor640sim::writesOf(this->sim).empty());
}

TYPED_TEST(Kor640Corrections, RoundTripsThroughFlashBursts) {
    const auto gain = L::getPresetGainMatrixPropertyId(0);
    const auto table = L::getPresetSnucTablePropertyId(0);
    ASSERT_TRUE(this->addGain(gain, A).isOk());
    ASSERT_TRUE(this->model->addSnucTableAdapter(table, A + 0x100000, "preset 1 snuc scale table").isOk());
    this->enter(TypeParam::Devices::MAIN_ADMIN);
    this->enter(TypeParam::Devices::MAIN_USER);

    std::vector<std::pair<float, float>> entries(pc::SNUC_TABLE_SIZE, {0.5F, 2.0F});
    // Entry 0 differs from the rest, so a shifted or reordered table would show in the stored
    // bytes and in the value read back.
    entries[0] = {1.0F, 3.0F};
    {
        const auto t = this->model->createPropertiesTransaction();
        ASSERT_EQ(text(t.template setValue<SnucTable>(table, SnucTable(entries))), "OK");
    }
    // Eight bytes cover the first two entries, four bytes each: (1.0, 3.0) and then (0.5, 2.0).
    EXPECT_EQ(kor640sim::storedBytes(this->sim, A + 0x100000, 8), (Bytes{0x04, 0x00, 0x08, 0x00, 0x02, 0x00, 0x06, 0x00}));

    std::vector<unsigned short> raw(pc::MATRIX_SIZE);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // The cast wraps modulo 65536: index 9362 gives 65534 and index 9363 gives 5. As 7 is odd,
        // the first 65536 elements take every 16-bit value once, so the round trip covers the full
        // raw range.
        raw[i] = static_cast<unsigned short>(i * 7);
    }
    {
        const auto t = this->model->createPropertiesTransaction();
        const auto read = t.template getValue<NucMatrix>(gain);
        ASSERT_TRUE(read && read->isOk()) << text(read);
        // Unlike the unsigned SNUC words, a gain word of 65535 is accepted and reads as just under
        // 4.0.
        EXPECT_EQ(read->getValue().values[1], 65535.0F / 16384.0F) << "erased flash";
        std::vector<float> values(pc::MATRIX_SIZE);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // Dividing a 16-bit integer by a power of two is exact in a float, so converting back
            // must give the identical word and the bytes can be compared without a tolerance.
            values[i] = static_cast<float>(raw[i] / 16384.0);
        }
        this->sim.call({{"cmd", "clear_transcript"}});
        // The burst log also holds earlier bursts; this count marks where those of the matrix
        // write begin.
        const auto before = this->sim.call({{"cmd", "burst_log"}}).size();
        ASSERT_EQ(text(t.template setValue<NucMatrix>(gain, NucMatrix(values))), "OK");
        const auto bursts = this->sim.call({{"cmd", "burst_log"}});
        ASSERT_GT(bursts.size(), before);
        EXPECT_EQ(bursts[before]["address"], A);
        // The number of bursts is left open, but the first must start at the matrix's address and
        // each one must have been committed.
        for (std::size_t i = before; i < bursts.size(); ++i) {
            EXPECT_EQ(bursts[i]["outcome"], "committed");
        }
    }
    Bytes expected(raw.size() * 2);
    // The words are copied in the host's byte order, which therefore has to be the order the
    // camera stores.
    std::memcpy(expected.data(), raw.data(), expected.size());
    EXPECT_EQ(kor640sim::storedBytes(this->sim, A, expected.size()), expected);
    const auto t = this->model->createPropertiesTransaction();
    // The table must have survived the matrix write unchanged.
    EXPECT_EQ(t.template getValue<SnucTable>(table)->getValue(), SnucTable(entries));
    const auto back = t.template getValue<NucMatrix>(gain);
    ASSERT_TRUE(back && back->isOk());
    // Element 12345 lies past the first wrap: 86415 becomes 20879, which reads as about 1.2744.
    EXPECT_EQ(back->getValue().values[12345], static_cast<float>(raw[12345] / 16384.0));
}

} // namespace
