// The flash preset table of both first-family models over the simulator's pty: the connect-time build, the item
// bindings, availability by identity, the address check, failures with their log records, and link changes.

#include "connection/tcsipacket.h"
#include "devices/presetcorrectionsproperties.h"
#include "devices/propertyidlist.h"
#include "kor640simtesting.h"
#include "kormodeltest.h"
#include "properties/logging.h"
#include "properties/progress.h"
#include "support/camerasimulator.h"
#include "support/kor640link.h"
#include "support/recordinglogsink.h"
#include "support/simulatorlink.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace ZAST_UNITY_ID {

using core::PresetId;
using core::PropertyId;
using core::VoidResult;
using core::connection::TCSIPacket;
using kor640sim::Request;
using boost::posix_time::ptime;
using boost::posix_time::time_from_string;
using Bytes = std::vector<std::uint8_t>;
using L = core::PropertyIdList;
using Lens = core::Lens::Item;
using Range = core::Range::Item;
using Version = core::PresetVersion::Item;
using Transaction = core::Properties::PropertiesTransaction;
using nlohmann_json = nlohmann::json;
namespace pc = core::presetcorrections;

constexpr std::uint8_t READ = TCSIPacket::CMD_READ;
constexpr std::uint8_t WRITE = TCSIPacket::CMD_WRITE;
// The simulator's default layout: preset i at BASE + i * STRIDE, entries at these offsets.
constexpr std::uint32_t BASE = 0xD1000000;
// Presets sit 0x200000 bytes apart, and the farthest block, entry 4 at 0x100000, spans 0x96000
// bytes. It ends at 0x196000, so neighbouring presets do not overlap as long as the stride stays
// above that.
constexpr std::uint32_t STRIDE = 0x200000;
const std::map<int, std::uint32_t> OFFSETS{{1, 0x0},   {2, 0x4},   {6, 0x10},   {7, 0x14},     {8, 0x18},
                                           {9, 0x1C},  {10, 0x20}, {11, 0x24},  {12, 0x28},    {13, 0x2C},
                                           {5, 0x100}, {14, 0x400}, {3, 0x1000}, {4, 0x100000}};

// Presets count from 0 and entries from 1: preset 1, entry 4 gives 0xD1000000 + 0x200000 +
// 0x100000 = 0xD1300000. An entry that OFFSETS lacks, such as 15, throws from at() instead of
// yielding a wrong address.
std::uint32_t entryAddress(int preset, int entry) { return BASE + preset * STRIDE + OFFSETS.at(entry); }

// Turns a result into one comparable string, so a failed expectation prints the general and detail
// messages instead of a bare false.
std::string text(const VoidResult& r) {
    return r.isOk() ? "OK" : r.getGeneralErrorMessage() + " / " + r.getDetailErrorMessage();
}

// Keeps three outcomes of a cached read apart: nothing there at all, a value, or an error that was
// stored in place of the value.
template <typename T>
std::string text(const core::OptionalResult<T>& value) {
    // The emptiness test has to come first, because the later arms dereference the optional;
    // createFromError is reached only when the result holds an error.
    return !value ? "not loaded" : value->isOk() ? "value" : text(VoidResult::createFromError(*value));
}

// Builds the identity that a flash word stands for in these tests, with the variant fixed to A.
// The words used below pair up as 0x10 for KOR_25, R1, ONUC; 0x1011 for KOR_25, R2, SNUC; and 0x21
// for KOR_14, R2, ONUC. Bit 12 is what separates SNUC from ONUC.
PresetId identity(Lens lens, Range range, Version version) {
    PresetId id;
    id.lens = lens;
    id.range = range;
    id.lensVariant = core::LensVariant::Item::A;
    id.presetVersion = version;
    return id;
}

// Lays a word out low byte first, as the simulator's memory holds it: word(0x1021) is 21 10 00 00.
Bytes word(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Runs a real model against a simulated camera. A test first loads a preset table into the
// simulator, then connects, which makes the model query the table and register its preset items.
// Afterwards it compares three sides: the model's properties, the simulator's transcript or
// memory, and the captured log. The table has to be loaded before the connect, because that is
// when the model asks for it.
template <typename N>
class Kor640PresetTable : public ::testing::Test {
protected:
    // Silences the connection channel and lets the properties channel through from WARNING up, so
    // that the records compared below are those of the preset table build and not of the traffic
    // beneath it.
    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), logging::severityLevel::WARNING);
    }
    // The filter is set through a free function and outlives the fixture, so it is put back to
    // NONE for the tests that run afterwards.
    void TearDown() override {
        logging::setChannelFilter(std::string(logging::CORE_PROPERTIES_CHANNEL_NAME), logging::SEVERITY_NONE);
    }
    // Entries 1-15 of each preset at the default layout, with changes.
    static std::vector<std::vector<std::optional<std::uint32_t>>> layout(int presets) {
        std::vector<std::vector<std::optional<std::uint32_t>>> rows(presets);
        for (int i = 0; i < presets; ++i) {
            // Runs to 15 although OFFSETS ends at 14, so the last column of each row is empty and
            // reaches the simulator as null.
            for (int e = 1; e <= 15; ++e) {
                rows[i].push_back(OFFSETS.contains(e) ? std::optional(entryAddress(i, e)) : std::nullopt);
            }
        }
        return rows;
    }
    // Sends the table to the simulator as one JSON command. An address without a value becomes
    // null, which the simulator answers with an error status when that entry is queried.
    // Identities go along only when given; otherwise the presets keep the simulator's defaults,
    // which begin with KOR_25, R1, ONUC and KOR_25, R2, SNUC.
    void load(int entries, int presets, const std::vector<std::vector<std::optional<std::uint32_t>>>& addresses,
              const std::vector<std::uint32_t>& identities = {}, bool contents = true) {
        nlohmann_json rows = nlohmann_json::array();
        for (const auto& row : addresses) {
            nlohmann_json items = nlohmann_json::array();
            for (const auto& address : row) {
                // Both arms are wrapped as JSON because the conditional operator needs one common
                // type for a number and a null.
                items.push_back(address ? nlohmann_json(*address) : nlohmann_json(nullptr));
            }
            rows.push_back(items);
        }
        nlohmann_json command{{"cmd", "load_preset_table"}, {"entries", entries}, {"presets", presets},
                              {"addresses", rows},          {"contents", contents}};
        if (!identities.empty()) {
            command["identities"] = identities;
        }
        sim.call(command);
    }
    void load(int entries, int presets) { load(entries, presets, layout(presets)); }
    // Sets the status word before opening the port, since the connect reads it to decide what kind
    // of device it meets: 0x08 is user mode, 0x10 admin and 0x18 a loader. The connection-state
    // transaction is a temporary and is gone on return, so a caller can open a properties
    // transaction right away.
    VoidResult connect(std::uint32_t status = 0x08) {
        sim.call({{"cmd", "set_status"}, {"value", status}});
        return model->createConnectionStateTransaction().connectUart(
            testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600, core::ProgressTask());
    }
    // Changes the simulated memory behind the model's back, without a request over the link. Used
    // before a connect, it decides what the first read will find.
    void writeMemory(std::uint32_t address, const Bytes& data) {
        sim.call({{"cmd", "write_memory"}, {"address", address}, {"data", testsupport::simulatorHex(data)}});
    }
    // The hub's own records.
    std::vector<std::string> records() {
        // Takes the lines out of the sink, so each call covers only what was logged since the one
        // before. Tests call it once and drop the result to start from an empty log.
        std::vector<std::string> lines;
        for (const auto& line : log.takeLines()) {
            if (line.starts_with("[CORE_PROPERTIES]")) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    bool registered(PropertyId id) const { return model->getPropertyAdapters().contains(id); }
    // Counts the preset ids that have an adapter, not the entries of the id maps. The difference
    // matters after a disconnect, when the maps are still there but the adapters are gone and the
    // count is 0. A complete preset adds 15.
    std::size_t registeredPresetIds() const {
        std::size_t count = 0;
        for (const auto& ids : model->getPresetAttributeIds(model->createPropertiesTransaction())) {
            for (const auto& [attribute, id] : ids) {
                count += registered(id) ? 1 : 0;
            }
        }
        return count;
    }
    // The second revision's SNUC matrix words are signed.
    static constexpr bool SIGNED_SNUC = std::is_same_v<typename N::Model::SnucMatrixRaw, short>;

    // Packs both permissions into one number for the tables below: 0 is neither, 1 read-only, 3
    // readable and writable.
    static unsigned statusOf(const Transaction& t, PropertyId id) {
        return (t.isPropertyReadable(id) ? 1U : 0U) | (t.isPropertyWritable(id) ? 2U : 0U);
    }

    // Members are destroyed in reverse order: the model goes first, while the simulator it talks
    // to still runs, and the log sink goes last, so it is there for whatever the other two log on
    // their way out.
    testsupport::RecordingLogSink log;
    testsupport::CameraSimulator sim{N::PROFILE};
    std::shared_ptr<typename N::Model> model = N::create();
};

// Each test is instantiated once per model type. The fixture is then a dependent base, which is
// why its members need this-> and value reads need the template keyword.
TYPED_TEST_SUITE(Kor640PresetTable, kortest::Models, kortest::ModelNames);

// Compares the whole transcript, so a content read during the connect would show up as a surplus
// request. The expected length is 3 opening reads plus 3 presets * 15 queries * 2 requests = 93.
TYPED_TEST(Kor640PresetTable, AConnectAsksForEveryEntryOfEveryPresetAndReadsNoContents) {
    this->load(14, 3);
    this->sim.call({{"cmd", "clear_transcript"}});
    ASSERT_EQ(text(this->connect()), "OK");
    const auto requests = kor640sim::requestsOf(this->sim);
    // The opening reads come before any query: 0xC holds the status word and 0xA10 the header of
    // the preset table.
    std::vector<Request> expected{{READ, 0x0, 4}, {READ, 0xC, 4}, {READ, 0xA10, 4}};
    for (int i = 0; i < 3; ++i) {
        for (int a = 1; a <= 15; ++a) {
            // One address query is a pair: the write to 0xA08 names the entry and preset, and the
            // read of 0xA0C fetches the address. The order cannot be swapped, as the read returns
            // the answer to the last write.
            expected.push_back({WRITE, 0xA08, 4});
            expected.push_back({READ, 0xA0C, 4});
        }
    }
    EXPECT_EQ(requests, expected);
    std::vector<Bytes> queries;
    for (const auto& [address, data] : kor640sim::writesOf(this->sim)) {
        // Bytes 0-1 of a query carry the entry and bytes 2-3 the preset, counted from 0, so this
        // picks the queries of the second preset. Entry 9 of it is sent as 09 00 01 00.
        if (data[2] == 1) {
            queries.push_back(data);
        }
    }
    std::vector<Bytes> second;
    for (std::uint8_t e = 1; e <= 14; ++e) {
        second.push_back({e, 0, 1, 0});
    }
    // The fifteenth query asks for entry 4 a second time instead of an entry 15: both kinds of
    // correction matrix share one flash address, and the preset's version decides which one
    // applies.
    second.push_back({4, 0, 1, 0});
    EXPECT_EQ(queries, second) << "the SNUC matrix is entry 4";
    EXPECT_EQ(this->model->getPresetCount(), 3U);
    EXPECT_EQ(this->registeredPresetIds(), 3U * 15U);
    EXPECT_TRUE(this->records().empty());

    const auto t = this->model->createPropertiesTransaction();
    // This value is built from the identities, which are read from flash only now, after the
    // transcript was compared. The list keeps the order of the presets.
    EXPECT_EQ(t.template getValue<std::vector<PresetId>>(L::ALL_VALID_LENS_RANGES)->getValue(),
              (std::vector<PresetId>{identity(Lens::KOR_25, Range::R1, Version::PRESET_VERSION_WITH_ONUC),
                                     identity(Lens::KOR_25, Range::R2, Version::PRESET_VERSION_WITH_SNUC),
                                     identity(Lens::KOR_25, Range::R3, Version::PRESET_VERSION_WITH_ONUC)}));
}

TYPED_TEST(Kor640PresetTable, ItemsReadWithTheirKindsAndStatuses) {
    this->load(14, 2);
    this->writeMemory(entryAddress(0, 6), word(0xABCD0000 | 7700));  // bits above the mask are ignored
    ASSERT_TRUE(this->connect().isOk());
    const auto t = this->model->createPropertiesTransaction();
    // Reads the item of the first preset; the second preset's items are checked separately with
    // index 1.
    const auto u = [&](const L::PresetPropertyIds& ids) { return t.template getValue<unsigned int>(ids[0])->getValue(); };
    EXPECT_EQ(u(L::PRESET_GSKS), 7700U);
    // 4499 is also the lower limit for writing this item, so a value exactly on the limit reads
    // without an error.
    EXPECT_EQ(u(L::PRESET_GFIDS), 4499U);
    EXPECT_EQ(u(L::PRESET_TINTS), 1U);
    EXPECT_EQ(u(L::PRESET_VOFFS), 0U);
    EXPECT_EQ(u(L::PRESET_IFDS), 100U);
    EXPECT_EQ(u(L::PRESET_NFDS), 200U);
    EXPECT_EQ(u(L::PRESET_MFDS), 300U);
    EXPECT_EQ(t.template getValue<core::SensorCint::Item>(L::PRESET_CINTS[1])->getValue(),
              core::SensorCint::Item::CINT_2_5_GAIN_2_60);
    // The word counts seconds from 1970-01-01, and this date is 1700000000.
    EXPECT_EQ(t.template getValue<ptime>(L::PRESET_TIMESTAMPS[0])->getValue(), time_from_string("2023-11-14 22:13:20"));
    EXPECT_EQ(t.getValueAsString(L::PRESET_IDS[1]),
              "Lens 25 mm f/1.20, Range -50 °C ... +600 °C, LensVariant A, version SNUC");
    EXPECT_EQ(t.getValueAsString(L::PRESET_GSK_TABLES[0]), "Gsk table size: 256");
    EXPECT_EQ(t.template getValue<core::GskTable>(L::PRESET_GSK_TABLES[1])->getValue().values.at(2), 7647 + 66 + 1);

    // User mode: the matrices and the scale table are writable, the rest read-only; ONUC or SNUC by version.
    struct Row {
        // The list is held by reference, which is fine for the static id lists. The two numbers
        // are statusOf results: the first for preset 0, an ONUC preset, the second for preset 1, a
        // SNUC preset.
        const L::PresetPropertyIds& ids;
        unsigned onuc;
        unsigned snuc;
    };
    const std::vector<Row> rows{
        {L::PRESET_TIMESTAMPS, 1, 1},   {L::PRESET_IDS, 1, 1},         {L::PRESET_GAIN_MATRICES, 3, 3},
        {L::PRESET_ONUC_MATRICES, 3, 0}, {L::PRESET_GSK_TABLES, 1, 1},  {L::PRESET_GSKS, 1, 1},
        {L::PRESET_CINTS, 1, 1},        {L::PRESET_MFDS, 1, 1},        {L::PRESET_SNUC_TABLES, 0, 3},
        {L::PRESET_SNUC_MATRICES, 0, 3}};
    // Permissions depend on the identity, so it is read before they are asked for. The second
    // preset's identity was already loaded by the string check above.
    for (const auto& row : rows) {
        (void)t.template getValue<PresetId>(L::PRESET_IDS[0]);
        EXPECT_EQ(this->statusOf(t, row.ids[0]), row.onuc) << row.ids[0].getIdString();
        EXPECT_EQ(this->statusOf(t, row.ids[1]), row.snuc) << row.ids[1].getIdString();
    }
    // The second preset is a SNUC preset, so its ONUC matrix is unavailable. Reading it gives an
    // empty optional and not a stored error.
    EXPECT_EQ(text(t.template getValue<core::NucMatrix>(L::PRESET_ONUC_MATRICES[1])), "not loaded");
}

TYPED_TEST(Kor640PresetTable, AGskTableReadOutsideItsLimitsIsCachedAsTheError) {
    this->load(14, 1);
    // Elements are two bytes wide, so offset 6 is element 3, and DE 1D is 0x1DDE = 7646, one below
    // the lower limit.
    this->writeMemory(entryAddress(0, 5) + 6, {0xDE, 0x1D});  // 7646
    ASSERT_TRUE(this->connect().isOk());
    const auto t = this->model->createPropertiesTransaction();
    (void)t.template getValue<PresetId>(L::PRESET_IDS[0]);
    // A single element out of range fails the whole table. The error takes the value's place in
    // the cache, so the read reports it instead of coming back empty.
    EXPECT_EQ(text(t.template getValue<core::GskTable>(L::PRESET_GSK_TABLES[0])),
              "GSK value out of range! / value: 7646 min: 7647 max: 16193");
}

TYPED_TEST(Kor640PresetTable, AvailabilityFollowsTheIdentity) {
    // The first preset gets the word of erased flash, the second a valid SNUC identity. The
    // connect uses admin mode, in which the identity and the plain items are writable too.
    this->load(14, 2, this->layout(2), {0xFFFFFFFF, 0x1011});
    ASSERT_TRUE(this->connect(0x10).isOk());
    const auto t = this->model->createPropertiesTransaction();
    // The result follows the order of the list: identity, timestamp, GSK, gain matrix, ONUC
    // matrix, SNUC matrix, SNUC table. The last three are the ones that change with the version.
    const auto statuses = [&](int i) {
        std::vector<unsigned> seen;
        for (const auto* ids : {&L::PRESET_IDS, &L::PRESET_TIMESTAMPS, &L::PRESET_GSKS, &L::PRESET_GAIN_MATRICES,
                                &L::PRESET_ONUC_MATRICES, &L::PRESET_SNUC_MATRICES, &L::PRESET_SNUC_TABLES}) {
            seen.push_back(this->statusOf(t, (*ids)[i]));
        }
        return seen;
    };
    (void)t.template getValue<PresetId>(L::PRESET_IDS[0]);
    (void)t.template getValue<PresetId>(L::PRESET_IDS[1]);
    // Only the identity itself stays readable and writable. That leaves a way to bring an erased
    // preset back, as the write below does.
    EXPECT_EQ(statuses(0), (std::vector<unsigned>{3, 0, 0, 0, 0, 0, 0})) << "erased identity";
    EXPECT_EQ(statuses(1), (std::vector<unsigned>{3, 3, 3, 3, 0, 3, 3})) << "SNUC preset";
    // The erased preset is left out of the valid ranges, although it still counts as a preset and
    // has its adapters.
    EXPECT_EQ(t.template getValue<std::vector<PresetId>>(L::ALL_VALID_LENS_RANGES)->getValue().size(), 1U);

    // A written identity changes the availability at once.
    ASSERT_EQ(text(t.template setValue<PresetId>(L::PRESET_IDS[0],
                                        identity(Lens::KOR_14, Range::R2, Version::PRESET_VERSION_WITH_ONUC))),
              "OK");
    EXPECT_EQ(kor640sim::storedBytes(this->sim, entryAddress(0, 2), 4), word(0x21));
    // No reconnect or further read lies between the write and this check: the stored identity
    // alone opens the ONUC matrix and keeps both SNUC items closed.
    EXPECT_EQ(statuses(0), (std::vector<unsigned>{3, 3, 3, 3, 3, 0, 0}));
    ASSERT_EQ(text(t.template setValue<PresetId>(L::PRESET_IDS[0],
                                        identity(Lens::KOR_14, Range::R2, Version::PRESET_VERSION_WITH_SNUC))),
              "OK");
    // Only bit 12 differs from the previous word, 0x21, and that one bit swaps the ONUC matrix for
    // the two SNUC items.
    EXPECT_EQ(kor640sim::storedBytes(this->sim, entryAddress(0, 2), 4), word(0x1021));
    EXPECT_EQ(statuses(0), (std::vector<unsigned>{3, 3, 3, 3, 0, 3, 3}));

}

TYPED_TEST(Kor640PresetTable, AnIdentityWithoutCameraValuesWritesNothing) {
    this->load(14, 1);
    ASSERT_TRUE(this->connect(0x10).isOk());
    // The connect itself writes its address queries, so the transcript is cleared after it;
    // otherwise the check for no writes could not hold.
    this->sim.call({{"cmd", "clear_transcript"}});
    const auto t = this->model->createPropertiesTransaction();
    // The call itself reports success here, because the identity is refused only when it is
    // converted for the camera. The reason has to be fetched with getLastWriteResult. Limit
    // violations of plain items differ: setValue returns those directly.
    ASSERT_TRUE(t.template setValue<PresetId>(L::PRESET_IDS[0],
                                     identity(Lens::PEX_9, Range::R2, Version::PRESET_VERSION_WITH_SNUC))
                    .isOk());
    // The failed write reads the word back.
    EXPECT_EQ(t.template getValue<PresetId>(L::PRESET_IDS[0])->getValue(),
              identity(Lens::KOR_25, Range::R1, Version::PRESET_VERSION_WITH_ONUC));
    EXPECT_EQ(text(t.getLastWriteResult(L::PRESET_IDS[0])), "Value out of range! / value: 14");
    EXPECT_TRUE(kor640sim::writesOf(this->sim).empty());
    EXPECT_EQ(kor640sim::storedBytes(this->sim, entryAddress(0, 2), 4), word(0x10));
}

// Covers the limits on both sides and the bytes that end up in flash. Values exactly on a limit
// are accepted, the next one beyond is refused with the limits in the message.
TYPED_TEST(Kor640PresetTable, AdminWritesReadBackAndLandInFlash) {
    this->load(14, 1);
    ASSERT_TRUE(this->connect(0x10).isOk());
    const auto t = this->model->createPropertiesTransaction();
    (void)t.template getValue<PresetId>(L::PRESET_IDS[0]);

    // One second before the epoch would be -1, which the unsigned word cannot hold. An undefined
    // time is refused by the same check.
    EXPECT_EQ(text(t.template setValue<ptime>(L::PRESET_TIMESTAMPS[0], time_from_string("1969-12-31 23:59:59"))),
              "Value out of range! / value: 1969-12-31T23:59:59 min: 1970-01-01T00:00:00 max: 2106-02-07T06:28:15");
    EXPECT_EQ(text(t.template setValue<ptime>(L::PRESET_TIMESTAMPS[0], ptime(boost::posix_time::not_a_date_time))),
              "Value out of range! / value: not-a-date-time min: 1970-01-01T00:00:00 max: 2106-02-07T06:28:15");
    // The upper limit is 2^32 - 1 seconds. With .700 the time lies past it, so the fraction must
    // go before the comparison, and the word stored is 0xFFFFFFFF.
    ASSERT_EQ(text(t.template setValue<ptime>(L::PRESET_TIMESTAMPS[0], time_from_string("2106-02-07 06:28:15.700"))), "OK")
        << "fractions are dropped";
    EXPECT_EQ(kor640sim::storedBytes(this->sim, entryAddress(0, 1), 4), word(0xFFFFFFFF));
    ASSERT_EQ(text(t.template setValue<ptime>(L::PRESET_TIMESTAMPS[0], time_from_string("2000-01-01 00:00:00"))), "OK");
    EXPECT_EQ(kor640sim::storedBytes(this->sim, entryAddress(0, 1), 4), word(946684800));
    EXPECT_EQ(t.template getValue<ptime>(L::PRESET_TIMESTAMPS[0])->getValue(), time_from_string("2000-01-01 00:00:00"));

    std::vector<std::uint16_t> gsk(256, 9000);
    gsk[255] = 16193;
    ASSERT_EQ(text(t.template setValue<core::GskTable>(L::PRESET_GSK_TABLES[0], core::GskTable(gsk))), "OK");
    // Byte offset 508 is element 254, so the four bytes cover the last two elements: 9000 = 0x2328
    // and the upper limit 16193 = 0x3F41, each low byte first.
    EXPECT_EQ(kor640sim::storedBytes(this->sim, entryAddress(0, 5) + 508, 4), (Bytes{0x28, 0x23, 0x41, 0x3F}));
    EXPECT_EQ(t.template getValue<core::GskTable>(L::PRESET_GSK_TABLES[0])->getValue(), core::GskTable(gsk));
    // Any one element beyond the limit refuses the table as a whole, here element 3.
    gsk[3] = 16194;
    EXPECT_EQ(text(t.template setValue<core::GskTable>(L::PRESET_GSK_TABLES[0], core::GskTable(gsk))),
              "GSK value out of range! / value: 16194 min: 7647 max: 16193");

    ASSERT_EQ(text(t.template setValue<unsigned int>(L::PRESET_GFIDS[0], 13044)), "OK");
    EXPECT_EQ(kor640sim::storedBytes(this->sim, entryAddress(0, 7), 4), word(13044));
    EXPECT_EQ(text(t.template setValue<unsigned int>(L::PRESET_GFIDS[0], 13045)),
              "Value out of range! / value: 13045 min: 4499 max: 13044");
    ASSERT_EQ(text(t.template setValue<core::SensorCint::Item>(L::PRESET_CINTS[0], core::SensorCint::Item::CINT_6_5_GAIN_1_00)),
              "OK");
    // The camera's code for the setting goes into flash, here 5 for this item.
    EXPECT_EQ(kor640sim::storedBytes(this->sim, entryAddress(0, 8), 4), word(5));
}

// Writes and reads whole matrices in user mode, where they are writable. Preset 0 is used for the
// ONUC matrix and preset 1 for the SNUC items, since each exists only under its own version.
TYPED_TEST(Kor640PresetTable, CorrectionBlocksRoundTripInUserMode) {
    this->load(14, 2);
    ASSERT_TRUE(this->connect().isOk());
    const auto t = this->model->createPropertiesTransaction();
    (void)t.template getValue<PresetId>(L::PRESET_IDS[0]);
    (void)t.template getValue<PresetId>(L::PRESET_IDS[1]);

    // The simulator's formulas: offsets (n * 5 + i) as signed 16 bits, SNUC (n + i) % 16385, or as signed words
    // (n + i) % 16384 - 8192 on the second revision.
    constexpr bool SIGNED = TestFixture::SIGNED_SNUC;
    const auto offsets = t.template getValue<core::NucMatrix>(L::PRESET_ONUC_MATRICES[0]);
    ASSERT_TRUE(offsets && offsets->isOk()) << text(offsets);
    // By the formula, element 7000 of preset 0 is 35000, which wraps to 35000 - 65536 = -30536 as
    // a signed 16-bit word.
    EXPECT_EQ(offsets->getValue().values[7000], -30536.0F);
    auto changed = offsets->getValue().values;
    changed[0] = -32768.0F;
    // The last element gets a fraction to show the rounding: 32767.4 is stored as 32767, bytes FF
    // 7F, at byte offset 2 * (307200 - 1) = 0x95FFE.
    changed[pc::MATRIX_SIZE - 1] = 32767.4F;
    ASSERT_EQ(text(t.template setValue<core::NucMatrix>(L::PRESET_ONUC_MATRICES[0], core::NucMatrix(changed))), "OK");
    EXPECT_EQ(kor640sim::storedBytes(this->sim, entryAddress(0, 4), 2), (Bytes{0x00, 0x80}));
    EXPECT_EQ(kor640sim::storedBytes(this->sim, entryAddress(0, 4) + 0x95FFE, 2), (Bytes{0xFF, 0x7F}));
    changed[pc::MATRIX_SIZE - 1] = 32767.0F;
    // Dropping the cached matrix forces a read from the camera, so the comparison sees what was
    // stored. The expected last element was therefore set to the rounded 32767 first.
    t.invalidateValue(L::PRESET_ONUC_MATRICES[0]);
    EXPECT_EQ(t.template getValue<core::NucMatrix>(L::PRESET_ONUC_MATRICES[0])->getValue(), core::NucMatrix(changed));
    const auto snuc = t.template getValue<core::SnucMatrix>(L::PRESET_SNUC_MATRICES[1]);
    ASSERT_TRUE(snuc && snuc->isOk()) << text(snuc);
    // One step is 1/16384. Unsigned, (16383 + 1) % 16385 = 16384 gives 1.0; signed, (16383 + 1) %
    // 16384 - 8192 = -8192 gives -0.5.
    EXPECT_EQ(snuc->getValue().values[16383], SIGNED ? -0.5F : 1.0F);
    const auto table = t.template getValue<core::SnucTable>(L::PRESET_SNUC_TABLES[1]);
    ASSERT_TRUE(table && table->isOk());
    EXPECT_EQ(table->getValue().values[130], (std::pair<float, float>{0.5F, 33.0F}));

    auto values = snuc->getValue().values;
    values[0] = 0.25F;
    values[pc::MATRIX_SIZE - 1] = SIGNED ? -0.5F : 1.0F;
    // The size of the burst log is taken before the write, so its growth shows that the matrix
    // went out in bursts.
    const auto before = this->sim.call({{"cmd", "burst_log"}}).size();
    ASSERT_EQ(text(t.template setValue<core::SnucMatrix>(L::PRESET_SNUC_MATRICES[1], core::SnucMatrix(values))), "OK");
    EXPECT_GT(this->sim.call({{"cmd", "burst_log"}}).size(), before);
    // 0.25 * 16384 = 4096 = 0x1000 in both revisions; only the ends of their ranges differ.
    EXPECT_EQ(kor640sim::storedBytes(this->sim, entryAddress(1, 4), 2), (Bytes{0x00, 0x10}));
    // On the signed revision -0.5 is -8192, or 0xE000; on the unsigned one 1.0 is 16384, or
    // 0x4000.
    EXPECT_EQ(kor640sim::storedBytes(this->sim, entryAddress(1, 4) + 0x95FFE, 2), (SIGNED ? Bytes{0x00, 0xE0} : Bytes{0x00, 0x40}));
    EXPECT_EQ(t.template getValue<core::SnucMatrix>(L::PRESET_SNUC_MATRICES[1])->getValue(), core::SnucMatrix(values));

    // 0.5 would need 8192, but the largest signed step is 8191, and 8191 / 16384 is the 0.499939
    // of the message. Elements 0 to 8 are valid, so the absence of writes shows that the whole
    // matrix is converted before the first byte is sent.
    if (SIGNED) {
        // The first element outside the signed range ends the write before anything is sent.
        values[9] = 0.5F;
        this->sim.call({{"cmd", "clear_transcript"}});
        (void)t.template setValue<core::SnucMatrix>(L::PRESET_SNUC_MATRICES[1], core::SnucMatrix(values));
        EXPECT_EQ(text(t.getLastWriteResult(L::PRESET_SNUC_MATRICES[1])),
                  "Invalid value! / value: 0.5 min: -0.5 max: 0.499939");
        EXPECT_TRUE(kor640sim::writesOf(this->sim).empty());
        // Element 9 keeps its earlier content: (9 + 1) % 16384 - 8192 = -8182 = 0xE00A.
        EXPECT_EQ(kor640sim::storedBytes(this->sim, entryAddress(1, 4) + 18, 2), (Bytes{0x0A, 0xE0}));
    }
}

TYPED_TEST(Kor640PresetTable, ALensRangeSwitchSelectsTheFirstPresetOfTheIdentityAndTheCameraTakesIt) {
    // Presets 1 and 2 share one identity.
    this->load(14, 3, this->layout(3), {0x10, 0x1011, 0x1011});
    ASSERT_TRUE(this->connect().isOk());
    const auto second = identity(Lens::KOR_25, Range::R2, Version::PRESET_VERSION_WITH_SNUC);
    const auto notifier = core::ProgressNotifier::createProgressNotifier();
    std::vector<std::string> steps;
    // Collects the names of the progress tasks, so the test can tell that a switch reports exactly
    // one step.
    notifier->unboundTaskCreatedSignal.connect([&](const std::string& name, bool) { steps.push_back(name); });
    // Refreshes before reading, so that a preset change in the camera reaches the model. Without
    // it the identity cached before the switch could be returned.
    const auto active = [&] {
        std::optional<Transaction> t = this->model->createPropertiesTransaction();
        this->model->refreshProperties({L::ACTIVE_LENS_RANGE}, t);
        return t->template getValue<PresetId>(L::ACTIVE_LENS_RANGE);
    };
    ASSERT_EQ(active()->getValue(), identity(Lens::KOR_25, Range::R1, Version::PRESET_VERSION_WITH_ONUC));

    this->sim.call({{"cmd", "clear_transcript"}});
    ASSERT_EQ(text(this->model->setLensRangeCurrent(second, notifier->getOrCreateProgressController())), "OK");
    EXPECT_EQ(steps, std::vector<std::string>{"Set preset"});
    // The switch is two writes in this order: the preset index to 0xA00, then the word 0x10 to
    // 0x4. Presets 1 and 2 both match the identity, and index 1 shows that the first match wins.
    EXPECT_EQ(kor640sim::writesOf(this->sim),
              (std::vector<std::pair<std::uint32_t, Bytes>>{{0xA00, {1, 0, 0, 0}}, {0x4, {0x10, 0, 0, 0}}}));
    // 0xA04 holds the index in use, so this tells a request that was merely written from one the
    // camera has carried out.
    EXPECT_EQ(kor640sim::storedBytes(this->sim, 0xA04, 4), (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(active()->getValue(), second);

    // The active identity again, in either form: nothing is written.
    this->sim.call({{"cmd", "clear_transcript"}});
    ASSERT_TRUE(this->model->setLensRangeCurrent(second, notifier->getOrCreateProgressController()).isOk());
    ASSERT_TRUE(this->model->setLensRangeCurrent(1U, notifier->getOrCreateProgressController()).isOk());
    EXPECT_TRUE(kor640sim::writesOf(this->sim).empty());
}

// Goes through the ways a table can be bad. A table error never fails the connect, except where
// the link itself is lost: it leaves a log record and either no presets or those that could still
// be built.
TYPED_TEST(Kor640PresetTable, TableFailuresAreLoggedAndLeaveTheConnect) {
    using Rows = std::vector<std::vector<std::optional<std::uint32_t>>>;
    // Takes the rows by value, so each case alters its own copy of the good table. The preset
    // counts from 0 and the entry from 1.
    const auto with = [](Rows rows, int preset, int entry, std::optional<std::uint32_t> address) {
        rows[preset][entry - 1] = address;
        return rows;
    };
    // Besides the log records, a case fixes the number of presets and of registered ids, since one
    // missing item may cost either that item or the whole table.
    struct Case {
        std::string what;
        int entries;
        int presets;
        Rows addresses;
        std::vector<std::string> records;
        std::uint8_t count;
        std::size_t registered;
    };
    const Rows two = this->layout(2);
    const std::string critical = "[CORE_PROPERTIES][CRITICAL] ";
    const std::string warning = "[CORE_PROPERTIES][WARNING] ";
    const std::string missing = "Read error!TCSI response error code: 0x08 - INCORRECT VALUE address: 0x00000A0C";
    // A count of 29 is 2 * 15 - 1: just the second preset's scale table is absent, while an error
    // in a required entry of one preset discards both. For the overlap, 0xD1000014 + 2 puts four
    // bytes at 0x16 to 0x19, across GFID (0x14 to 0x17) and CINT (0x18 to 0x1B). The same range as
    // another item is accepted, so only partial overlaps conflict there. Of 17 presets the first
    // 16 are kept.
    const std::vector<Case> cases{
        {"required entry missing", 14, 2, with(two, 1, 3, std::nullopt),
         {critical + "Preset table error!" + missing}, 0, 0},
        {"entry 14 required with N = 14", 14, 2, with(two, 1, 14, std::nullopt),
         {critical + "Preset table error!" + missing}, 0, 0},
        {"entry 14 optional with N = 13", 13, 2, with(two, 1, 14, std::nullopt),
         {warning + "Optional SNUC preset adapter not available!" + missing}, 2, 29},
        {"outside flash", 14, 2, with(two, 0, 6, 0x100),
         {critical + "Preset table error!Invalid memory range - flash expected!address range: [0x00000100 - "
                     "0x00000103]"},
         0, 0},
        {"over a stored register", 14, 2, with(two, 1, 6, 0xD0800114),
         {critical + "Preset table error!Invalid memory range - conflict!property: PRESET_2_GSK address range: "
                     "[0xD0800114 - 0xD0800117] properties in conflict: SERIAL_NUMBER_IN_FLASH"},
         0, 0},
        {"over another preset's items", 14, 2, with(two, 1, 6, entryAddress(0, 7) + 2),
         {critical + "Preset table error!Invalid memory range - conflict!property: PRESET_2_GSK address range: "
                     "[0xD1000016 - 0xD1000019] properties in conflict: PRESET_1_GFID, PRESET_1_CINT"},
         0, 0},
        {"exactly over another preset's item", 14, 2, with(two, 1, 6, entryAddress(0, 7)), {}, 2, 30},
        {"scale table not registered", 14, 2, with(two, 1, 14, 0xD0800A00),
         {critical + "Failed to create SNUC table with error - Invalid memory range - conflict!"}, 2, 29},
        {"no identity entry", 1, 2, two,
         {critical + "Preset table error!Invalid preset table!entries per preset: 1 min: 2"}, 0, 0},
        {"more presets than slots", 14, 17, this->layout(17),
         {warning + "Preset table error!Too many presets!presets count: 17 max: 16"}, 16, 16 * 15},
        {"no presets", 0, 0, {}, {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from a fresh simulator, so a table or fault of the previous case cannot
        // carry over.
        this->sim.call({{"cmd", "reset"}});
        this->load(c.entries, c.presets, c.addresses, {}, false);
        (void)this->records();
        // Dropping the old records just before the connect ties those compared next to this one
        // table build.
        ASSERT_EQ(text(this->connect()), "OK");
        EXPECT_EQ(this->records(), c.records);
        EXPECT_EQ(this->model->getPresetCount(), c.count);
        EXPECT_EQ(this->registeredPresetIds(), c.registered);
        if (c.count == 0) {
            // No preset registered: the valid lens ranges are the empty list.
            const auto t = this->model->createPropertiesTransaction();
            const auto valid = t.template getValue<std::vector<PresetId>>(L::ALL_VALID_LENS_RANGES);
            ASSERT_EQ(text(valid), "value");
            EXPECT_TRUE(valid->getValue().empty());
            EXPECT_EQ(t.getValueAsString(L::ALL_VALID_LENS_RANGES), "Presets count: 0");
        }
        // Closes the link while the simulator is still in this case's state; the next reset then
        // happens without a connected model.
        this->model->createConnectionStateTransaction().disconnectCore();
    }

    // An unreadable header.
    this->sim.call({{"cmd", "reset"}});
    this->load(14, 2);
    // Makes the header read fail with a status. The link still works, so the connect succeeds,
    // just without presets.
    this->sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"status", 4}, {"address", 0xA10}});
    (void)this->records();
    ASSERT_EQ(text(this->connect()), "OK");
    const auto lines = this->records();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(lines[0].starts_with(critical + "Preset table error!Read error!")) << lines[0];
    EXPECT_EQ(this->model->getPresetCount(), 0U);
    EXPECT_EQ(this->registeredPresetIds(), 0U);

    // A query answered only at its fourth attempt has lost the link: the table ends there, asking nothing more,
    // and so does the connect.
    this->sim.call({{"cmd", "reset"}});
    this->load(14, 2);
    // Three attempts stay silent and the fourth would be answered. By then the link counts as
    // lost, so the late answer no longer helps.
    this->sim.call({{"cmd", "add_fault"}, {"kind", "silence"}, {"count", 3}, {"address", 0xA08}});
    this->sim.call({{"cmd", "clear_transcript"}});
    (void)this->records();
    EXPECT_EQ(text(this->connect()), "Connection lost! / camera lost while connecting");
    EXPECT_EQ(this->model->getCurrentDataLink(), nullptr);
    const auto sent = kor640sim::requestsOf(this->sim);
    const auto queries = std::count(sent.begin(), sent.end(), Request{WRITE, 0xA08, 4});
    EXPECT_LE(queries, 4);
    // Held off the CPU through an unanswered attempt, the query fails on the port its watchdog closed.
    const bool closed = queries < 4;
    EXPECT_EQ(this->records(), std::vector<std::string>{critical + "Preset table error!" +
                                                        (closed ? "Write error!uart !opened" : "Connection lost!")});
    EXPECT_EQ(this->model->getPresetCount(), 0U);
    EXPECT_EQ(this->registeredPresetIds(), 0U);
    // The address is never fetched: the table build stops at the query that lost the link.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), Request{READ, 0xA0C, 4}), 0);
}

// Separates what belongs to a link from what belongs to the model: adapters and the preset count
// vanish with the link, while the ids stay and are used again.
TYPED_TEST(Kor640PresetTable, EveryLinkChangeRemovesThePresetsAndAReconnectBuildsTheSameIds) {
    this->load(14, 2);
    ASSERT_TRUE(this->connect().isOk());
    const auto ids = this->model->getPresetAttributeIds(this->model->createPropertiesTransaction());
    ASSERT_EQ(ids.size(), 2U);
    EXPECT_EQ(ids[1].at(core::PresetAttribute::SNUC_MATRIX), L::PRESET_SNUC_MATRICES[1]);
    EXPECT_EQ(this->registeredPresetIds(), 30U);

    this->model->createConnectionStateTransaction().disconnectCore();
    EXPECT_EQ(this->model->getPresetCount(), 0U);
    EXPECT_EQ(this->registeredPresetIds(), 0U);
    EXPECT_EQ(this->model->getPresetAttributeIds(this->model->createPropertiesTransaction()), ids) << "the maps stay";

    // Reconnects in admin mode, which changes permissions but not the ids or their number.
    ASSERT_TRUE(this->connect(0x10).isOk());
    EXPECT_EQ(this->model->getPresetAttributeIds(this->model->createPropertiesTransaction()), ids);
    EXPECT_EQ(this->registeredPresetIds(), 30U);
    EXPECT_EQ(this->model->getPresetCount(), 2U);

    // A loader has no presets; nor has a link whose connect fails.
    ASSERT_TRUE(this->connect(0x18).isOk());
    EXPECT_EQ(this->registeredPresetIds(), 0U);
    ASSERT_TRUE(this->connect().isOk());
    EXPECT_EQ(this->registeredPresetIds(), 30U);
    // An identifier of zeros makes the connect fail. The presets of the link before it must be
    // gone all the same, although no new table was built.
    this->sim.call({{"cmd", "set_identifier"}, {"data", "00 00 00 00"}});
    EXPECT_FALSE(this->connect().isOk());
    EXPECT_EQ(this->registeredPresetIds(), 0U);
    EXPECT_EQ(this->model->getPresetCount(), 0U);
}

} // namespace
