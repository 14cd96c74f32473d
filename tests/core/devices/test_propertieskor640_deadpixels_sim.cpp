// The dead-pixel maps of both first-family models over the simulator's pty.

#include "connection/datalinkuart.h"
#include "connection/tcsipacket.h"
#include "deadpixelstesting.h"
#include "devices/deadpixelsproperties.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"
#include "kor640simtesting.h"
#include "kormodeltest.h"
#include "properties/logging.h"
#include "properties/progress.h"
#include "support/fakedeviceinterface.h"
#include "support/kor640link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace ZAST_UNITY_ID {

using core::DeadPixels;
using core::PixelCoordinates;
using core::PropertyId;
using core::VoidResult;
using core::connection::TCSIPacket;
using deadpixelstesting::deadPixel;
using deadpixelstesting::mapOf;
using kor640sim::Request;
using Bytes = std::vector<std::uint8_t>;
using L = core::PropertyIdList;

// Taking the base Result lets plain write results and errors converted from reads share one
// format, with both messages in a single literal.
std::string text(const core::Result& result) {
    return result.isOk() ? "OK" : result.getGeneralErrorMessage() + " / " + result.getDetailErrorMessage();
}

// A map of the given number of dead pixels, without replacements, row by row from the top left.
DeadPixels mapOfSize(std::uint32_t count) {
    DeadPixels map;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Index 641 becomes row 1, column 1. A failed insertion is reported here, since it would
        // leave the map smaller than the count the tests calculate with.
        EXPECT_TRUE(map.insertPixel(core::DeadPixel({i / 640, i % 640})).isOk());
    }
    return map;
}

// Ties a map's property to the start addresses of its two parts: the list of dead pixels and the
// records of their replacements. The list's range is 0x2000 bytes and the records' range 0x8000.
struct MapBinding {
    PropertyId id;
    std::uint32_t list;
    std::uint32_t records;
    bool userWritable;
};

// Tests pick entries by index, so the order matters: 0 and 1 are the factory maps, 2 and 3 the
// user maps, each pair with working memory before flash. Addresses from 0xD0000000 up are treated
// as flash. There each list's range ends right where its records begin, which makes an overrun of
// the list land in the records.
const MapBinding MAPS[] = {
    {L::DEAD_PIXELS_FACTORY_CURRENT, 0x20000000, 0x21000000, false},
    {L::DEAD_PIXELS_FACTORY_IN_FLASH, 0xD0801000, 0xD0803000, false},
    {L::DEAD_PIXELS_USER_CURRENT, 0x22000000, 0x23000000, true},
    {L::DEAD_PIXELS_USER_IN_FLASH, 0xD080B000, 0xD080D000, true},
};

// The model of either revision on the simulator of its profile, connected in the device state asked for; the names
// of the progress tasks are kept.
template <typename N>
class KorDeadPixels : public ::testing::Test {
protected:
    using D = typename N::Devices;

    void SetUp() override {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
        // The first connection is made before the signals are connected, so it leaves nothing in
        // the recorded tasks.
        enter(D::MAIN_USER);
        const auto notifier = model->getCommunicationProgressNotifier();
        // A task with a known total is kept with that number, such as "writing dead pixels 32".
        // The handler below has no total to add, so the text alone tells which kind of task was
        // created.
        notifier->boundTaskCreatedSignal.connect([this](const std::string& name, int total, bool cancellable) {
            tasks.push_back(name + " " + std::to_string(total) + (cancellable ? " cancellable" : ""));
        });
        notifier->unboundTaskCreatedSignal.connect([this](const std::string& name, bool cancellable) {
            tasks.push_back(name + (cancellable ? " cancellable" : ""));
        });
    }
    void enter(const core::DeviceType& type) {
        // The status has to be set before connecting, because the device type asserted below is
        // the one found on the connected camera. Types other than MAIN_ADMIN and LOADER get 0x08.
        const std::uint32_t status = type == D::MAIN_ADMIN ? 0x10 : type == D::LOADER ? 0x18 : 0x08;
        sim.call({{"cmd", "set_status"}, {"value", status}});
        const auto state = model->createConnectionStateTransaction();
        ASSERT_TRUE(state.connectUart(testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600,
                                      core::ProgressTask())
                        .isOk());
        ASSERT_EQ(state.getCurrentDeviceType(), type);
    }
    void writeMemory(std::uint32_t address, const Bytes& data) {
        sim.call({{"cmd", "write_memory"}, {"address", address}, {"data", testsupport::simulatorHex(data)}});
    }
    void clearTranscript() { sim.call({{"cmd", "clear_transcript"}}); }
    // The bytes written at each address, frames of one stretch joined.
    std::map<std::uint32_t, Bytes> writtenStretches() {
        std::map<std::uint32_t, Bytes> stretches;
        for (const auto& [address, bytes] : kor640sim::writesOf(sim)) {
            // A frame joins the stretch that ends exactly where the frame starts: 16 bytes at
            // 0x100 followed by a write at 0x110 become one stretch at 0x100. This relies on
            // frames arriving in ascending order. Two memory ranges that touch also merge, so a
            // stretch can span a list and its records. The init capture is there because a
            // structured binding cannot be captured directly in C++17.
            auto joined = std::find_if(stretches.begin(), stretches.end(), [address = address](const auto& s) {
                return s.first + s.second.size() == address;
            });
            if (joined == stretches.end()) {
                stretches[address] = bytes;
            } else {
                joined->second.insert(joined->second.end(), bytes.begin(), bytes.end());
            }
        }
        return stretches;
    }
    core::OptionalResult<DeadPixels> readAgain(PropertyId id) {
        const core::Properties::PropertiesTransaction t = model->createPropertiesTransaction();
        // Without dropping the held value first, the read could be answered from the cache and
        // would say nothing about the camera's memory.
        t.invalidateValue(id);
        return t.getValue<DeadPixels>(id);
    }

    testsupport::CameraSimulator sim{N::PROFILE};
    std::shared_ptr<typename N::Model> model = N::create();
    std::vector<std::string> tasks;
};

TYPED_TEST_SUITE(KorDeadPixels, kortest::Models, kortest::ModelNames);

// The first model's triggers.
class Kor640DeadPixels : public KorDeadPixels<kortest::Kor640> {};

TYPED_TEST(KorDeadPixels, AccessByDeviceStateAndAddressRanges) {
    const std::vector<PropertyId> ids{L::DEAD_PIXELS_FACTORY_CURRENT,
                                      L::DEAD_PIXELS_FACTORY_IN_FLASH,
                                      L::DEAD_PIXELS_USER_CURRENT,
                                      L::DEAD_PIXELS_USER_IN_FLASH,
                                      L::DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT,
                                      L::DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT,
                                      L::DEAD_PIXELS_CORRECTION_ENABLED_USER_IN_FLASH};
    for (const auto& map : MAPS) {
        using core::connection::AddressRange;
        // The list's 0x2000 bytes hold 2048 four-byte entries including the end entry, and the
        // records' 0x8000 bytes hold 4096 eight-byte records including the end record. Both ranges
        // are inclusive, hence 0x1FFF and 0x7FFF.
        EXPECT_EQ(this->model->getPropertyAdapters().at(map.id)->getAddressRanges(),
                  core::connection::AddressRanges(std::vector<AddressRange>{{map.list, map.list + 0x1FFF},
                                                                            {map.records, map.records + 0x7FFF}}))
            << map.id.getIdString();
    }

    for (const auto& type : {TypeParam::Devices::MAIN_USER, TypeParam::Devices::MAIN_ADMIN, TypeParam::Devices::LOADER}) {
        this->enter(type);
        const core::Properties::PropertiesTransaction t = this->model->createPropertiesTransaction();
        const bool main = type != TypeParam::Devices::LOADER;
        for (const auto id : ids) {
            // Factory properties, the enable flag among them, are readable in both main modes but
            // writable in admin mode only. User properties are writable in both, and the loader
            // gives access to none of the seven.
            const bool factory = id == L::DEAD_PIXELS_FACTORY_CURRENT || id == L::DEAD_PIXELS_FACTORY_IN_FLASH ||
                                 id == L::DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT;
            EXPECT_EQ(t.isPropertyReadable(id), main) << id.getIdString();
            EXPECT_EQ(t.isPropertyWritable(id), main && (!factory || type == TypeParam::Devices::MAIN_ADMIN))
                << id.getIdString();
        }
    }
}

TYPED_TEST(KorDeadPixels, EmptyMapsReadUpToTheirEndEntries) {
    for (const auto& map : MAPS) {
        SCOPED_TRACE(map.id.getIdString());
        // Transcript and tasks are emptied for each map, so the exact comparisons below see a
        // single read.
        this->clearTranscript();
        this->tasks.clear();
        const auto value = this->readAgain(map.id);
        ASSERT_TRUE(value && value->isOk()) << text(VoidResult::createFromError(*value));
        EXPECT_EQ(value->getValue(), DeadPixels());
        EXPECT_EQ(this->model->createPropertiesTransaction().getValueAsString(map.id), "Dead pixels size: 0");
        // The task carries no total: how much there is to read is not known until the end entry
        // turns up.
        EXPECT_EQ(this->tasks, std::vector<std::string>{"reading dead pixels cancellable"});
        // For the flash maps the value, the text and the task are checked, but not how the read is
        // split into frames.
        if (map.list < 0xD0000000) {
            // Working memory answers 4 bytes a frame: one for the list, two for the end record.
            EXPECT_EQ(kor640sim::requestsOf(this->sim),
                      (std::vector<Request>{{TCSIPacket::CMD_READ, map.list, 4},
                                            {TCSIPacket::CMD_READ, map.records, 4},
                                            {TCSIPacket::CMD_READ, map.records + 4, 4}}));
        }
    }
}

TYPED_TEST(KorDeadPixels, UserMapsGoRoundThroughWorkingMemoryAndFlash) {
    // The pixels have one or two replacements each, and (479, 639) is the last pixel of a 640 x
    // 480 sensor, so the far corner goes through the encoding too.
    const auto written = mapOf({deadPixel({10, 20}, {{10, 21}}), deadPixel({100, 200}, {{99, 200}, {101, 200}}),
                                deadPixel({479, 639}, {{478, 639}})});
    for (const auto& map : {MAPS[2], MAPS[3]}) {
        SCOPED_TRACE(map.id.getIdString());
        // The burst log carries over from one map to the next, so the bursts of this write are
        // those after the present count.
        const auto earlier = this->sim.call({{"cmd", "burst_log"}}).size();
        this->tasks.clear();
        ASSERT_EQ(text(this->model->createPropertiesTransaction().template setValue<DeadPixels>(map.id, written)), "OK");
        // Three entries and the end entry, four bytes each, make the 16 bytes.
        EXPECT_EQ(kor640sim::storedBytes(this->sim, map.list, 16), written.serializeDeadPixels());
        const auto records = written.serializeReplacements();
        EXPECT_EQ(kor640sim::storedBytes(this->sim, map.records, records.size()), records);
        ASSERT_FALSE(this->tasks.empty());
        // The total counts bytes of both parts, end markers included. Just the first task is
        // compared, as further ones may follow the write.
        EXPECT_EQ(this->tasks.front(), "writing dead pixels " + std::to_string(16 + records.size()));
        if (map.list >= 0xD0000000) {
            std::vector<std::uint32_t> bursts;
            const auto log = this->sim.call({{"cmd", "burst_log"}});
            for (std::size_t i = earlier; i < log.size(); ++i) {
                const auto& burst = log[i];
                EXPECT_EQ(burst["outcome"], "committed");
                bursts.push_back(burst["address"]);
            }
            // One burst for each part, the list before the records; a map this small needs no
            // more.
            EXPECT_EQ(bursts, (std::vector<std::uint32_t>{map.list, map.records}));
        }
        // Reading from the camera again proves the stored form can be decoded, not merely that the
        // cache kept what was set.
        const auto back = this->readAgain(map.id);
        ASSERT_TRUE(back && back->isOk());
        EXPECT_EQ(back->getValue(), written);
        EXPECT_EQ(this->model->createPropertiesTransaction().getValueAsString(map.id), "Dead pixels size: 3");
    }
}

TYPED_TEST(KorDeadPixels, TheFactoryMapIsWrittenInAdminModeOnly) {
    const auto written = mapOf({deadPixel({1, 1}, {{1, 2}})});
    for (const auto& map : {MAPS[0], MAPS[1]}) {
        SCOPED_TRACE(map.id.getIdString());
        // The previous pass ended in admin mode, so each pass has to return to user mode before it
        // tries the forbidden write.
        this->enter(TypeParam::Devices::MAIN_USER);
        this->clearTranscript();
        EXPECT_FALSE(this->model->createPropertiesTransaction().template setValue<DeadPixels>(map.id, written).isOk());
        // The refusal must come before any traffic: an error returned after a partial write would
        // fail here.
        EXPECT_TRUE(kor640sim::writesOf(this->sim).empty());
        this->enter(TypeParam::Devices::MAIN_ADMIN);
        ASSERT_EQ(text(this->model->createPropertiesTransaction().template setValue<DeadPixels>(map.id, written)), "OK");
        EXPECT_EQ(this->readAgain(map.id)->getValue(), written);
    }
}

TYPED_TEST(KorDeadPixels, FullEmptyAndOversizedMapsOnTheCamera) {
    // 2047 dead pixels and the end entry fill the list's range exactly; the end record follows in the next range.
    const auto full = mapOfSize(2047);
    this->clearTranscript();
    ASSERT_EQ(text(this->model->createPropertiesTransaction().template setValue<DeadPixels>(L::DEAD_PIXELS_USER_IN_FLASH, full)),
              "OK");
    auto list = full.serializeDeadPixels();
    ASSERT_EQ(list.size(), 8192U);
    // The records begin at 0xD080D000, directly after the list, so the eight zero bytes of the end
    // record join the same stretch: 8192 + 8 = 8200.
    list.resize(8200, 0);
    EXPECT_EQ(this->writtenStretches(), (std::map<std::uint32_t, Bytes>{{0xD080B000, list}}));

    // One dead pixel in the camera; an empty map writes the list's end entry and the end record, nothing else.
    this->writeMemory(0x22000000, {1, 0, 0, 0, 0, 0, 0, 0});
    // Makes sure the camera, and the value held for it, start out non-empty, so the empty map
    // written next is a real change.
    ASSERT_EQ(this->readAgain(L::DEAD_PIXELS_USER_CURRENT)->getValue().getSize(), 1U);
    this->clearTranscript();
    ASSERT_EQ(text(this->model->createPropertiesTransaction().template setValue<DeadPixels>(L::DEAD_PIXELS_USER_CURRENT, DeadPixels())),
              "OK");
    // In working memory the two ranges lie far apart, so the end entry and the end record show up
    // as separate stretches. The old list needs no clearing, because a zero in its first entry
    // already ends it.
    EXPECT_EQ(this->writtenStretches(), (std::map<std::uint32_t, Bytes>{{0x22000000, Bytes(4, 0)}, {0x23000000, Bytes(8, 0)}}));

    // 2048 are refused before any write, with the writer's error; the value read back is the camera's.
    this->clearTranscript();
    // One pixel more would need 2049 entries with the end entry, 8196 bytes in a range of 8192.
    EXPECT_EQ(text(this->model->createPropertiesTransaction().template setValue<DeadPixels>(L::DEAD_PIXELS_USER_CURRENT,
                                                                                             mapOfSize(2048))),
              "Unable to write dead pixels / Too many dead pixels! pixels size: 2048 max size: 2047");
    EXPECT_TRUE(kor640sim::writesOf(this->sim).empty());
    // The camera still holds the empty map of the step before, and the refused map must not stay
    // behind as the property's value.
    EXPECT_EQ(this->model->createPropertiesTransaction().template getValue<DeadPixels>(L::DEAD_PIXELS_USER_CURRENT)->getValue(),
              DeadPixels());
}

TYPED_TEST(KorDeadPixels, ARefusedMapIsTheWritersErrorAndTheCacheHoldsTheCamerasMap) {
    const auto id = L::DEAD_PIXELS_USER_CURRENT;
    this->writeMemory(0x22000000, {1, 0, 0, 0, 0, 0, 0, 0});
    // Kept as the whole optional result, so later comparisons cover presence, success and content
    // at once.
    const auto camera = this->readAgain(id);
    ASSERT_TRUE(camera && camera->isOk());
    ASSERT_EQ(camera->getValue().getSize(), 1U);
    // Opens a new transaction at each call, so the check after the loop looks at the model once
    // the loop's exclusive transactions have ended.
    const auto cachedMap = [this, id] {
        return this->model->createPropertiesTransaction().getValuesTransaction().template getValue<DeadPixels>(id);
    };
    const auto written = mapOf({deadPixel({10, 20}, {{10, 21}})});

    // The camera refuses the list: a plain and a confirmed write both answer with the writer's error.
    for (const bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed ? "confirmed" : "plain");
        // The fault is set again in each pass. It is tied to the write command, so the read-back,
        // which starts at the same address, still gets through.
        this->sim.call({{"cmd", "add_fault"},
                        {"kind", "status"},
                        {"status", static_cast<int>(TCSIPacket::Status::WRONG_ADDRESS)},
                        {"command", TCSIPacket::CMD_WRITE},
                        {"address", 0x22000000}});
        this->clearTranscript();
        const auto exclusive = this->model->createConnectionExclusiveTransactionKor640(false);
        // Both kinds of write run under the same exclusive transaction, so the last write result
        // and the value compared below belong to the call just made.
        const auto& transaction = exclusive.getPropertiesTransaction();
        const auto result = confirmed
                                ? exclusive.getConnectionExclusiveTransaction().template setValueAndConfirm<DeadPixels>(id, written)
                                : transaction.template setValue<DeadPixels>(id, written);
        EXPECT_EQ(result.getGeneralErrorMessage(), "Unable to write dead pixels");
        // The caller's result and the one recorded for the property must agree, whichever way the
        // write was made.
        EXPECT_EQ(result, transaction.getLastWriteResult(id));
        // One list write, refused, then one read-back of the map.
        EXPECT_EQ(kor640sim::writesOf(this->sim).size(), 1U);
        EXPECT_EQ(transaction.getValuesTransaction().template getValue<DeadPixels>(id), camera);
    }
    EXPECT_EQ(cachedMap(), camera);

    // A map of another sensor is refused before anything is written.
    DeadPixels foreign(core::Size{1280, 1024});
    // Row 1000, column 1200 is valid on the 1280 x 1024 map but lies outside 640 x 480.
    ASSERT_TRUE(foreign.insertPixel(core::DeadPixel({1000, 1200})).isOk());
    for (const auto& map : MAPS) {
        SCOPED_TRACE(map.id.getIdString());
        // Admin mode makes all four maps writable, so the refusal can be due to the resolution and
        // not to missing access.
        this->enter(TypeParam::Devices::MAIN_ADMIN);
        this->clearTranscript();
        EXPECT_EQ(text(this->model->createPropertiesTransaction().template setValue<DeadPixels>(map.id, foreign)),
                  "Unable to write dead pixels / resolution 1280 x 1024 does not match the camera's 640 x 480");
        EXPECT_TRUE(kor640sim::writesOf(this->sim).empty());
        // The static check gives the same text without a model or a connection, so callers can
        // test a map before they try to write it.
        EXPECT_EQ(text(TypeParam::Model::checkDeadPixelsForWrite(map.id, foreign)),
                  "Unable to write dead pixels / resolution 1280 x 1024 does not match the camera's 640 x 480");
    }
}

TYPED_TEST(KorDeadPixels, BadCameraListsReadAsErrors) {
    // A list that fills its range without an end entry: the reader stops at the range's end.
    Bytes endless(8192);
    // Entries run from 1 to 2048. Zero would be read as the end of the list, so none may appear in
    // the 8192 bytes.
    for (std::uint32_t i = 0; i < 2048; ++i) {
        const std::uint32_t number = i + 1;
        std::memcpy(&endless[i * 4], &number, 4);
    }
    this->writeMemory(0xD080B000, endless);
    const auto noEnd = this->readAgain(L::DEAD_PIXELS_USER_IN_FLASH);
    ASSERT_TRUE(noEnd.has_value());
    EXPECT_EQ(text(VoidResult::createFromError(*noEnd)), "Read error! / Unexpected end of memory");
    for (const auto& request : kor640sim::requestsOf(this->sim)) {
        // 0xD080D000 is where the records start, so this also shows that no record is fetched
        // after the list has failed.
        EXPECT_LT(request.address, 0xD080D000U) << "nothing read past the list's range";
    }

    // A replacement record naming a dead pixel past the list: the map's own error, unchanged.
    this->writeMemory(0x22000000, {1, 0, 0, 0, 0, 0, 0, 0});
    core::ReplacementPixel record({0, 1});
    // The list just written has a single dead pixel, so index 5 refers to nothing.
    record.setPixelIndexA(5);
    this->writeMemory(0x23000000, core::ReplacementPixel::serializeReplacements({record}, {640, 480}));
    const auto badIndex = this->readAgain(L::DEAD_PIXELS_USER_CURRENT);
    ASSERT_TRUE(badIndex.has_value());
    EXPECT_EQ(text(VoidResult::createFromError(*badIndex)), "Invalid dead pixels data! / Invalid replacement index A: 5");
}

TEST_F(Kor640DeadPixels, CleanTriggersEmptyTheWorkingListsAndDropTheCachedMaps) {
    // The factory map can be written in admin mode only, and both maps have to be filled before
    // the triggers run.
    enter(core::DevicesKor640::MAIN_ADMIN);
    const auto written = mapOf({deadPixel({5, 5}, {{5, 6}})});
    for (const auto id : {L::DEAD_PIXELS_USER_CURRENT, L::DEAD_PIXELS_FACTORY_CURRENT}) {
        ASSERT_EQ(text(model->createPropertiesTransaction().setValue<DeadPixels>(id, written)), "OK");
        // Confirms that the camera really holds a map; otherwise the empty result after the
        // trigger would prove nothing.
        ASSERT_EQ(readAgain(id)->getValue(), written);
    }
    for (const auto& [trigger, id] : {std::pair{core::CommonTrigger::Item::CLEAN_DP, L::DEAD_PIXELS_USER_CURRENT},
                                      std::pair{core::CommonTrigger::Item::CLEAN_FACTORY_DP,
                                                L::DEAD_PIXELS_FACTORY_CURRENT}}) {
        SCOPED_TRACE(id.getIdString());
        ASSERT_TRUE(
            model->createConnectionExclusiveTransactionKor640(false).activateCommonTriggerAndWaitTillFinished(trigger).isOk());
        // Read without invalidating the value first, unlike readAgain. An empty map here means
        // that the trigger itself dropped the cached one.
        const auto after = model->createPropertiesTransaction().getValue<DeadPixels>(id);
        ASSERT_TRUE(after && after->isOk());
        EXPECT_EQ(after->getValue(), DeadPixels());
    }
}

// The writer's checks and failures, on a memory image with ranges of the test's own.
TEST(Kor640DeadPixelsWriter, ChecksComeFirstAndEveryFailureIsTheWritersOwn) {
    using core::connection::AddressRange;
    using core::PropertiesKor640;
    // The two ranges are adjacent and together fill the 0xA000 bytes of the fake device exactly.
    const AddressRange list{0x0, 0x1FFF};
    const AddressRange records{0x2000, 0x9FFF};
    // Each case breaks one limit. 2048 pixels exceed the fixed count even with the full range. Two
    // pixels need 2 x 4 + 4 = 12 bytes where the list has 8. One replacement needs 8 + 8 = 16
    // bytes where the records have 8.
    const struct {
        std::string name;
        DeadPixels map;
        AddressRange list;
        AddressRange records;
        std::string detail;
    } refusals[] = {
        {"2048", mapOfSize(2048), list, records, "Too many dead pixels! pixels size: 2048 max size: 2047"},
        {"list range", mapOfSize(2), {0x0, 0x7}, records, "Too many dead pixels! data size: 12 max size: 8"},
        {"record range", mapOf({deadPixel({0, 0}, {{0, 1}})}), list, {0x2000, 0x2007},
         "Too many dead pixels replacements! data size: 16 max size: 8"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        testsupport::FakeDeviceInterface device(0xA000);
        // The factory function binds the ranges and returns the writer, which is then called with
        // the device and the map.
        const auto result = PropertiesKor640::createDeadPixelsWriter(c.list, c.records)(&device, c.map, {});
        deadpixelstesting::expectError(result, "Unable to write dead pixels", c.detail);
        // In the record case the list itself would fit, so zero writes shows that both parts are
        // measured before the first byte is sent.
        EXPECT_EQ(device.getWriteCount(), 0);
    }

    // A failed record write after the list was written: the write's detail, the list stays written.
    const auto map = mapOf({deadPixel({0, 0}, {{0, 1}})});
    testsupport::FakeDeviceInterface device(0xA000);
    // The scripted failure sits at the start of the records, so the list goes out first and the
    // second step fails.
    device.failWritesAt(records.first, 4);
    const auto failed = PropertiesKor640::createDeadPixelsWriter(list, records)(&device, map, {});
    deadpixelstesting::expectError(failed, "Unable to write dead pixels",
                                   "scripted failure - address: 0x00002000 size: 16");
    // One pixel and the end entry make 8 bytes. Nothing is rolled back: after a failed record
    // write the camera holds the new list with its old records, and a caller must not take the
    // error to mean that the camera is unchanged.
    EXPECT_EQ(device.getBytes(0, 8), map.serializeDeadPixels());
}

} // namespace
