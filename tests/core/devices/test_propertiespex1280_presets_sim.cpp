/*
 * Drives the camera's property model against a simulated camera and checks how preset slots appear
 * as properties. The fixture owns both ends: tests change registers and files straight in the
 * simulator or through the device interface, then look at the result through a properties
 * transaction, or set a property and read the camera's memory back. The slot contents hang on the
 * slot's identity, and the lens range properties hang on the mask of available slots and the index
 * registers. Tests that change a register therefore refresh the affected property before they read
 * it. Writability also depends on the mode, which must be set before the connection is made.
 */
#include "connection/tcsipacket.h"
#include "devices/presetcorrections.h"
#include "devices/propertiespex1280.h"
#include "devices/propertiespex1280files.h"
#include "devices/propertyidlist.h"
#include "properties/logging.h"
#include "support/camerasimulator.h"
#include "support/simulatorlink.h"
#include "support/testhub.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/json/object.hpp>
#include <gtest/gtest.h>

namespace ZAST_UNITY_ID {

using core::PresetAttribute;
using core::PresetId;
using core::connection::TCSIPacket;
using testsupport::fromSimulatorHex;
using L = core::PropertyIdList;
using Indexes = std::vector<unsigned int>;
using Ids = std::vector<PresetId>;

// The two identities differ in both lens and range, so a test that uses both can tell which slot a
// result came from.
const PresetId PEX35_R1{core::Lens::Item::PEX_35, core::LensVariant::Item::B,
                        core::PresetVersion::Item::PRESET_VERSION_WITH_SNUC, core::Range::Item::R1};
const PresetId PEX50_R2{core::Lens::Item::PEX_50, core::LensVariant::Item::B,
                        core::PresetVersion::Item::PRESET_VERSION_WITH_SNUC, core::Range::Item::R2};

// Joins the general and the detail text with " / ". Besides serving as a failure message, the
// joined text is compared exactly in some tests, so a change of the separator breaks them.
std::string describe(const core::Result& r) { return r.getGeneralErrorMessage() + " / " + r.getDetailErrorMessage(); }

// The ids of a slot other than its PRESET_ID.
std::vector<core::PropertyId> contentsOf(unsigned slot) {
    // Slots count from 0. These nine ids together with the PRESET_ID make up the ten attributes
    // that the mapping test expects for a slot.
    return {L::getPresetTimestampPropertyId(slot), L::getPresetGainMatrixPropertyId(slot),
            L::getPresetGskTablePropertyId(slot),  L::getPresetGskPropertyId(slot),
            L::getPresetGfidPropertyId(slot),      L::getPresetCintPropertyId(slot),
            L::getPresetTintPropertyId(slot),      L::getPresetSnucTablePropertyId(slot),
            L::getPresetSnucMatrixPropertyId(slot)};
}

// The second-family model on the pex1280 profile over the pty, in the mode set before the connect.
class Pex1280Presets : public ::testing::Test {
protected:
    // Logging is set up before a test body runs, and the connection channel is filtered so that
    // its traffic does not fill the test output.
    Pex1280Presets() {
        logging::initLogging(nullptr);
        logging::setChannelFilter(std::string(logging::CORE_CONNECTION_CHANNEL_NAME), logging::SEVERITY_NONE);
    }

    // Sets up the simulator first and connects last, because the mode has to be in place when the
    // connection is made. The return type must stay void: ASSERT_TRUE can only be used in a
    // function that returns nothing.
    void connect(bool admin) {
        // Bit 31 of the status word selects admin mode; a status of 0 gives user mode.
        sim.call({{"cmd", "set_status"}, {"value", admin ? 0x80000000U : 0U}});
        // The article number that gives the focus token of new preset documents.
        const std::string article = "PEX-RAD-50-H25-30";
        // The field is 32 bytes, filled with zeros first. The 17 characters of the article number
        // are followed by 15 zero bytes, which also clear whatever the memory held before. The
        // copy does not check the length, so the text must not exceed 32 characters.
        std::vector<std::uint8_t> field(32, 0);
        std::copy(article.begin(), article.end(), field.begin());
        sim.call({{"cmd", "write_memory"}, {"address", 0x130}, {"data", testsupport::simulatorHex(field)}});
        const auto state = model->createConnectionStateTransaction();
        const auto connected =
            state.connectUart(testsupport::simulatorPort(sim), core::Baudrate::Item::B_921600, core::ProgressTask());
        ASSERT_TRUE(connected.isOk()) << describe(connected);
    }
    // Gives tests a way to write presets beneath the property layer, for example in user mode,
    // where the slot properties refuse writes.
    core::connection::IDeviceInterface* device() { return model->getDeviceInterface(); }
    // Stores the word with its lowest byte first, so 0x105 goes out as 05 01 00 00. It changes the
    // simulator's memory directly, without the model taking part.
    void setWord(std::uint32_t address, std::uint32_t value) {
        std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
        sim.call({{"cmd", "write_memory"}, {"address", address}, {"data", testsupport::simulatorHex(bytes)}});
    }
    std::uint32_t cameraWord(std::uint32_t address) {
        const auto bytes = fromSimulatorHex(sim.call({{"cmd", "read_memory"}, {"address", address}, {"size", 4}}));
        // Reverses the byte order of setWord. The last byte is widened to an unsigned 32-bit value
        // before the shift, since a byte is otherwise promoted to int and a value of 0x80 or more
        // would reach the sign bit.
        return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    }
    std::vector<std::uint8_t> get(const std::string& path) {
        return fromSimulatorHex(sim.call({{"cmd", "get_file"}, {"path", path}}));
    }
    // Places raw bytes in the camera's file without passing the model's checks, which lets a test
    // store contents that a property write would refuse.
    void put(const std::string& path, const std::vector<std::uint8_t>& data) {
        sim.call({{"cmd", "put_file"}, {"path", path}, {"data", testsupport::simulatorHex(data)}});
    }

    // Declared before the model on purpose: members are destroyed in reverse order, so the
    // simulator outlives the model that is connected to it.
    testsupport::CameraSimulator sim{"pex1280"};
    std::shared_ptr<core::PropertiesPex1280> model = core::PropertiesPex1280::createInstance(
        0, std::make_shared<testsupport::SettableMainThreadIndicator>(), nullptr);
};

// Makes no connection, so the mapping and the registration of the slot properties must already
// exist in a model that has just been created.
TEST_F(Pex1280Presets, TheSlotsAreMappedByAttributeAndOnlyEightAreRegistered) {
    const auto t = model->createPropertiesTransaction();
    const auto& maps = model->getPresetAttributeIds(t);
    ASSERT_EQ(maps.size(), 8U);
    for (unsigned slot = 0; slot < maps.size(); ++slot) {
        EXPECT_EQ(maps[slot].size(), 10U);
        EXPECT_EQ(maps[slot].at(PresetAttribute::PRESET_ID), L::getPresetIdPropertyId(slot));
        for (const auto& [attribute, id] : maps[slot]) {
            EXPECT_TRUE(t.hasProperty(id)) << id.getIdString();
        }
    }
    // The slot argument counts from 0 while the id text counts from 1: slot 3 is PRESET_4.
    EXPECT_EQ(maps[3].at(PresetAttribute::GAIN_MATRIX).getIdString(), "PRESET_4_GAIN_MATRIX");
    EXPECT_EQ(maps[7].at(PresetAttribute::SNUC_MATRIX).getIdString(), "PRESET_8_SNUC_MATRIX");
    // The id list can form an id for slot 8, but the model registers slots 0 to 7 only.
    EXPECT_FALSE(t.hasProperty(L::getPresetGainMatrixPropertyId(8)));
    EXPECT_FALSE(t.hasProperty(L::getPresetOnucMatrixPropertyId(0)));
    EXPECT_FALSE(t.hasProperty(L::SELECTED_PRESET_INDEX_IN_FLASH));
    EXPECT_FALSE(t.hasProperty(L::SELECTED_LENS_RANGE_IN_FLASH));

    const auto& refreshed = model->getAlwaysRefreshedPropertyIds();
    EXPECT_TRUE(refreshed.contains(L::AVAILABLE_PRESET_INDEXES));
    EXPECT_TRUE(refreshed.contains(L::CURRENT_PRESET_INDEX));
    EXPECT_FALSE(refreshed.contains(L::SELECTED_PRESET_INDEX_CURRENT));
}

TEST_F(Pex1280Presets, TheIndexRegistersInBothModes) {
    for (const bool admin : {false, true}) {
        // Both rounds share one simulator and one model. The reset removes the register values
        // left by the first round before the second connection is made in the other mode.
        sim.call({{"cmd", "reset"}});
        connect(admin);
        // Bit n of the mask stands for slot n, and bits above 7 are ignored. 0x105 has bits 0, 2
        // and 8 set and yields slots 0 and 2; 0xFFFFFF80 yields slot 7 alone. An empty mask is a
        // valid empty list, not an error.
        const struct {
            std::uint32_t word;
            Indexes indexes;
            std::string text;
        } cases[] = {
            {0x105, {0, 2}, "0, 2"},
            {0, {}, ""},
            {0xFFFFFF80, {7}, "7"},
            {0xFF, {0, 1, 2, 3, 4, 5, 6, 7}, "0, 1, 2, 3, 4, 5, 6, 7"},
        };
        for (const auto& c : cases) {
            setWord(0x900, c.word);
            // Held in an optional because refreshProperties takes it in that form; the test then
            // makes sure that a transaction is still there before using it.
            std::optional<core::Properties::PropertiesTransaction> t = model->createPropertiesTransaction();
            // A refresh re-reads the available indexes.
            model->refreshProperties({L::AVAILABLE_PRESET_INDEXES}, t);
            ASSERT_TRUE(t.has_value());
            EXPECT_EQ(t->getValue<Indexes>(L::AVAILABLE_PRESET_INDEXES), core::ValueResult<Indexes>(c.indexes));
            EXPECT_EQ(t->getValueAsString(L::AVAILABLE_PRESET_INDEXES), c.text);
            EXPECT_FALSE(t->isPropertyWritable(L::AVAILABLE_PRESET_INDEXES));
        }

        const auto t = model->createPropertiesTransaction();
        EXPECT_FALSE(t.isPropertyWritable(L::CURRENT_PRESET_INDEX)) << admin;
        EXPECT_FALSE(t.isPropertyWritable(L::ACTIVE_LENS_RANGE)) << admin;
        EXPECT_FALSE(t.isPropertyWritable(L::ALL_VALID_LENS_RANGES)) << admin;
        EXPECT_TRUE(t.isPropertyWritable(L::SELECTED_LENS_RANGE_CURRENT)) << admin;
        // The selectable index runs from 0 to 11, wider than the eight registered slots. A refused
        // 12 must leave the earlier 11 in the camera's register.
        ASSERT_TRUE(t.setValue(L::SELECTED_PRESET_INDEX_CURRENT, 11U).isOk()) << admin;
        EXPECT_EQ(cameraWord(0x90C), 11U);
        EXPECT_FALSE(t.setValue(L::SELECTED_PRESET_INDEX_CURRENT, 12U).isOk());
        EXPECT_EQ(cameraWord(0x90C), 11U);
    }
}

TEST_F(Pex1280Presets, ASlotShowsItsContentsOnlyWithADefinedIdentity) {
    connect(true);
    {
        const auto t = model->createPropertiesTransaction();
        // Two layers are checked: the optional says that the property has a result at all, and the
        // result itself is an error because the slot holds no identity yet.
        const auto empty = t.getValue<PresetId>(L::getPresetIdPropertyId(2));
        ASSERT_TRUE(empty.has_value());
        EXPECT_FALSE(empty->isOk());
        EXPECT_TRUE(t.isPropertyWritable(L::getPresetIdPropertyId(2)));
        for (const auto id : contentsOf(2)) {
            EXPECT_FALSE(t.isPropertyReadable(id)) << id.getIdString();
            EXPECT_FALSE(t.isPropertyWritable(id)) << id.getIdString();
        }
        // An identity without a range keeps them hidden.
        PresetId noRange = PEX35_R1;
        noRange.range = core::Range::Item::NOT_DEFINED;
        t.setValue(L::getPresetIdPropertyId(2), noRange);
        // Drops the value held for the property, so the next read shows what the slot really
        // stores and not what was just set.
        t.resetValue(L::getPresetIdPropertyId(2));
        const auto stored = t.getValue<PresetId>(L::getPresetIdPropertyId(2));
        ASSERT_TRUE(stored.has_value());
        // Accepts either outcome, a failed read or an identity whose range is undefined. What
        // matters is that no defined range comes back.
        EXPECT_FALSE(stored->isOk() && stored->getValue().range != core::Range::Item::NOT_DEFINED);
        EXPECT_FALSE(t.isPropertyReadable(L::getPresetGskPropertyId(2)));
    }
    {
        const auto t = model->createPropertiesTransaction();
        // Writing a full identity creates the slot's document, which is what makes the nine
        // content properties readable and, in admin mode, writable.
        const auto written = t.setValue(L::getPresetIdPropertyId(2), PEX35_R1);
        ASSERT_TRUE(written.isOk()) << describe(written);
        EXPECT_EQ(t.getValue<PresetId>(L::getPresetIdPropertyId(2)), core::ValueResult<PresetId>(PEX35_R1));
        for (const auto id : contentsOf(2)) {
            EXPECT_TRUE(t.isPropertyReadable(id)) << id.getIdString();
            EXPECT_TRUE(t.isPropertyWritable(id)) << id.getIdString();
        }
        // The new document's defaults.
        EXPECT_EQ(t.getValue<unsigned>(L::getPresetGskPropertyId(2)), core::ValueResult<unsigned>(368U));
        EXPECT_EQ(t.getValue<unsigned>(L::getPresetGfidPropertyId(2)), core::ValueResult<unsigned>(179U));
        EXPECT_EQ(t.getValue<unsigned>(L::getPresetTintPropertyId(2)), core::ValueResult<unsigned>(1260U));
        EXPECT_EQ(t.getValue<core::SensorCint::Item>(L::getPresetCintPropertyId(2)),
                  core::ValueResult<core::SensorCint::Item>(core::SensorCint::Item::CINT_6_0_GAIN_1_00));
        // The scalar limits.
        const struct {
            core::PropertyId id;
            unsigned max;
        } limits[] = {{L::getPresetGskPropertyId(2), 1023},
                      {L::getPresetGfidPropertyId(2), 255},
                      {L::getPresetTintPropertyId(2), 16383}};
        // Tries each limit at the edge and one above it, such as 1023 and then 1024 for GSK. The
        // last check shows that the refused write left the accepted maximum in place.
        for (const auto& l : limits) {
            EXPECT_TRUE(t.setValue(l.id, l.max).isOk()) << l.id.getIdString();
            EXPECT_FALSE(t.setValue(l.id, l.max + 1).isOk()) << l.id.getIdString();
            EXPECT_EQ(t.getValue<unsigned>(l.id), core::ValueResult<unsigned>(l.max)) << l.id.getIdString();
        }
        // Other slots stay hidden.
        EXPECT_FALSE(t.isPropertyReadable(L::getPresetGskPropertyId(1)));
    }
}

TEST_F(Pex1280Presets, InUserModeNothingOfASlotIsWritable) {
    connect(false);
    // The identity is written through the device interface, since the property cannot be written
    // in user mode. The contents then become readable but stay locked.
    ASSERT_TRUE(core::writePexPresetId(device(), 0, PEX35_R1).isOk());
    const auto t = model->createPropertiesTransaction();
    EXPECT_EQ(t.getValue<PresetId>(L::getPresetIdPropertyId(0)), core::ValueResult<PresetId>(PEX35_R1));
    EXPECT_FALSE(t.isPropertyWritable(L::getPresetIdPropertyId(0)));
    for (const auto id : contentsOf(0)) {
        EXPECT_TRUE(t.isPropertyReadable(id)) << id.getIdString();
        EXPECT_FALSE(t.isPropertyWritable(id)) << id.getIdString();
    }
    EXPECT_FALSE(t.setValue(L::getPresetGskPropertyId(0), 5U).isOk());
    // 368 is the default of a new document, so the refused 5 has changed nothing.
    EXPECT_EQ(t.getValue<unsigned>(L::getPresetGskPropertyId(0)), core::ValueResult<unsigned>(368U));
}

TEST_F(Pex1280Presets, TheLensRangesFollowTheIndexesOverTheSlots) {
    connect(true);
    ASSERT_TRUE(core::writePexPresetId(device(), 0, PEX35_R1).isOk());
    ASSERT_TRUE(core::writePexPresetId(device(), 1, PEX35_R1).isOk()); // not available
    ASSERT_TRUE(core::writePexPresetId(device(), 2, PEX50_R2).isOk());
    // Bits 0 and 2 make slots 0 and 2 available. Slot 1 holds a complete identity too, yet must
    // not appear in the list.
    setWord(0x900, 0b101);
    setWord(0x904, 2);
    {
        const auto t = model->createPropertiesTransaction();
        EXPECT_EQ(t.getValue<PresetId>(L::ACTIVE_LENS_RANGE), core::ValueResult<PresetId>(PEX50_R2));
        EXPECT_EQ(t.getValue<Ids>(L::ALL_VALID_LENS_RANGES), core::ValueResult<Ids>(Ids{PEX35_R1, PEX50_R2}));
        EXPECT_EQ(t.getValueAsString(L::ALL_VALID_LENS_RANGES), "Presets count: 2");

        // Selecting by identity is a lookup in reverse: the model finds the slot holding PEX50_R2
        // and writes its index, 2, to the register.
        ASSERT_TRUE(t.setValue(L::SELECTED_LENS_RANGE_CURRENT, PEX50_R2).isOk());
        EXPECT_EQ(cameraWord(0x90C), 2U);
        EXPECT_EQ(t.getValue<PresetId>(L::SELECTED_LENS_RANGE_CURRENT), core::ValueResult<PresetId>(PEX50_R2));
    }
    // The index names a slot that is not available.
    setWord(0x904, 1);
    std::optional<core::Properties::PropertiesTransaction> t = model->createPropertiesTransaction();
    model->refreshProperties({L::ACTIVE_LENS_RANGE}, t);
    ASSERT_TRUE(t.has_value());
    // Slot 1 has an identity but its mask bit is clear, so the result is a successful read of an
    // undefined PresetId, not an error.
    EXPECT_EQ(t->getValue<PresetId>(L::ACTIVE_LENS_RANGE), core::ValueResult<PresetId>(PresetId{}));
}

TEST_F(Pex1280Presets, TablesThroughTheSlotProperties) {
    connect(true);
    const auto t = model->createPropertiesTransaction();
    // The identity has to come first, because the tables of a slot without one are neither
    // readable nor writable.
    ASSERT_TRUE(t.setValue(L::getPresetIdPropertyId(0), PEX35_R1).isOk());

    std::vector<float> values(core::PEX_PRESET_MATRIX_ELEMENT_COUNT);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Dividing by a power of two keeps each value exact in binary, from 0 up to 999/256 =
        // 3.90234375. The matrix can therefore be compared for equality after its round trip.
        values[i] = static_cast<float>(i % 1000) / 256.0F;
    }
    const core::NucMatrix gain(values);
    const auto written = t.setValue(L::getPresetGainMatrixPropertyId(0), gain);
    ASSERT_TRUE(written.isOk()) << describe(written);
    // The file takes two bytes per element: 1310720 elements give 2621440 bytes.
    EXPECT_EQ(get("/presets/0/gain.bin").size(), 2621440U);
    // Without this reset the comparison below could be met by the matrix just set, and would not
    // prove that the file reads back correctly.
    t.resetValue(L::getPresetGainMatrixPropertyId(0));
    const auto back = t.getValue<core::NucMatrix>(L::getPresetGainMatrixPropertyId(0));
    ASSERT_TRUE(back.has_value() && back->isOk());
    EXPECT_TRUE(back->getValue() == gain);
    EXPECT_EQ(t.getValueAsString(L::getPresetGainMatrixPropertyId(0)), "Matrix size: 1310720");

    // A GSK table is checked both ways.
    std::vector<std::uint8_t> file(512, 0);
    // The table has 256 entries of two bytes, low byte first. Bytes 510 and 511 form the last
    // entry, so the range check must reach the end of the table to find it.
    file[510] = 0x00;
    file[511] = 0x04; // 1024
    put("/presets/0/gsk_table.bin", file);
    const auto read = t.getValue<core::GskTable>(L::getPresetGskTablePropertyId(0));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(describe(*read), "GSK value out of range! / value: 1024 min: 0 max: 1023");
    std::vector<std::uint16_t> table(256, 1023);
    EXPECT_TRUE(t.setValue(L::getPresetGskTablePropertyId(0), core::GskTable(table)).isOk());
    // 1023 is 0x03FF, so the high byte of the last entry is 0x03 once the good table has replaced
    // the bad file.
    EXPECT_EQ(get("/presets/0/gsk_table.bin")[511], 0x03);
    table[0] = 1024;
    EXPECT_FALSE(t.setValue(L::getPresetGskTablePropertyId(0), core::GskTable(table)).isOk());
    // Byte 1 is the high byte of entry 0. It would be 0x04 if the table with 1024 had been
    // written, so 0x03 shows that the refused write did not touch the file.
    EXPECT_EQ(get("/presets/0/gsk_table.bin")[1], 0x03);
}

// Writes nothing to the camera after connecting. The expected values are the simulator's own
// starting state for slot 7, so a change to that state must be matched here.
TEST_F(Pex1280Presets, TheSlotTheCameraStartsWithReadsThroughItsProperties) {
    connect(false);
    const PresetId pex19{core::Lens::Item::PEX_19, core::LensVariant::Item::A,
                         core::PresetVersion::Item::PRESET_VERSION_WITH_SNUC, core::Range::Item::R2};
    const auto t = model->createPropertiesTransaction();
    EXPECT_EQ(t.getValue<Indexes>(L::AVAILABLE_PRESET_INDEXES), core::ValueResult<Indexes>(Indexes{7}));
    EXPECT_EQ(t.getValue<unsigned>(L::CURRENT_PRESET_INDEX), core::ValueResult<unsigned>(7U));
    EXPECT_EQ(t.getValue<unsigned>(L::SELECTED_PRESET_INDEX_CURRENT), core::ValueResult<unsigned>(7U));
    EXPECT_EQ(t.getValue<PresetId>(L::ACTIVE_LENS_RANGE), core::ValueResult<PresetId>(pex19));
    EXPECT_EQ(t.getValue<Ids>(L::ALL_VALID_LENS_RANGES), core::ValueResult<Ids>(Ids{pex19}));

    EXPECT_EQ(t.getValue<unsigned>(L::getPresetGskPropertyId(7)), core::ValueResult<unsigned>(407U));
    EXPECT_EQ(t.getValue<unsigned>(L::getPresetGfidPropertyId(7)), core::ValueResult<unsigned>(107U));
    EXPECT_EQ(t.getValue<unsigned>(L::getPresetTintPropertyId(7)), core::ValueResult<unsigned>(1007U));
    EXPECT_EQ(t.getValue<core::SensorCint::Item>(L::getPresetCintPropertyId(7)),
              core::ValueResult<core::SensorCint::Item>(core::SensorCint::Item::CINT_2_0_GAIN_3_00));
    EXPECT_EQ(t.getValue<boost::posix_time::ptime>(L::getPresetTimestampPropertyId(7))->getValue(),
              boost::posix_time::ptime(boost::gregorian::date(2023, 11, 14), boost::posix_time::hours(22) +
                                                                              boost::posix_time::minutes(13) +
                                                                              boost::posix_time::seconds(20) +
                                                                              boost::posix_time::milliseconds(7)));
    const auto gsk = t.getValue<core::GskTable>(L::getPresetGskTablePropertyId(7));
    ASSERT_TRUE(gsk.has_value() && gsk->isOk()) << describe(*gsk);
    // The expected value wraps: 255 * 4 + 7 is 1027, and modulo 1024 that leaves 3.
    EXPECT_EQ(gsk->getValue().values.at(255), (255 * 4 + 7) % 1024);
    const auto scale = t.getValue<core::SnucTable>(L::getPresetSnucTablePropertyId(7));
    ASSERT_TRUE(scale.has_value() && scale->isOk()) << describe(*scale);
    EXPECT_EQ(scale->getValue().values.at(130), (std::pair<float, float>{2.25F, 34.75F}));
    const auto snuc = t.getValue<core::SnucMatrix>(L::getPresetSnucMatrixPropertyId(7));
    ASSERT_TRUE(snuc.has_value() && snuc->isOk()) << describe(*snuc);
    EXPECT_EQ(snuc->getValue().values.size(), core::PEX_PRESET_MATRIX_ELEMENT_COUNT);
    // The divisor is a power of two, so the quotient is exact and plain equality is enough.
    EXPECT_EQ(snuc->getValue().values.at(16384 + 1), 10.0F / 16384.0F);
    EXPECT_FALSE(t.isPropertyWritable(L::getPresetGainMatrixPropertyId(7))) << "user mode";
}

TEST_F(Pex1280Presets, AnAvailableSlotThatNamesNoLensOrRangeIsNoValidLensRange) {
    connect(true);
    // Slot 7's metadata serves as a complete template. Each copy changes a single field, so the
    // outcome can be traced to the range name or to the lens alone.
    const auto metadata = core::readPexPresetMetadata(device(), 7);
    ASSERT_TRUE(metadata.isOk()) << describe(metadata);
    auto noRange = metadata.getValue();
    noRange["name"] = "R9";
    auto noLens = metadata.getValue();
    noLens["lens"] = "L-PEX-12-HE25-A";
    ASSERT_TRUE(core::writePexPresetMetadata(device(), 0, noRange).isOk());
    ASSERT_TRUE(core::writePexPresetMetadata(device(), 1, noLens).isOk());
    // 0x83 sets bits 0, 1 and 7: the two altered slots and the intact one are all available, and
    // only their identities can keep slots out of the list.
    setWord(0x900, 0x83);
    std::optional<core::Properties::PropertiesTransaction> t = model->createPropertiesTransaction();
    model->refreshProperties({L::AVAILABLE_PRESET_INDEXES}, t);
    ASSERT_TRUE(t.has_value());
    // A document whose lens or range is not recognised reads as a successful but undefined
    // identity, unlike an empty slot, whose identity is an error.
    EXPECT_EQ(t->getValue<PresetId>(L::getPresetIdPropertyId(0)), core::ValueResult<PresetId>(PresetId{}));
    EXPECT_EQ(t->getValue<PresetId>(L::getPresetIdPropertyId(1)), core::ValueResult<PresetId>(PresetId{}));
    const auto valid = t->getValue<Ids>(L::ALL_VALID_LENS_RANGES);
    ASSERT_TRUE(valid.has_value() && valid->isOk());
    ASSERT_EQ(valid->getValue().size(), 1U);
    EXPECT_EQ(valid->getValue()[0].lens, core::Lens::Item::PEX_19);
    EXPECT_EQ(t->getValueAsString(L::ALL_VALID_LENS_RANGES), "Presets count: 1");
}

TEST_F(Pex1280Presets, AFailedReadOfTheAvailableMaskIsPassedOn) {
    connect(false);
    // Added after the connection so that connecting is not disturbed. The fault covers the mask
    // register at 0x900 only, and its count leaves room for repeated reads.
    sim.call({{"cmd", "add_fault"}, {"kind", "status"}, {"status", 4}, {"address", 0x900}, {"count", 100}});
    std::optional<core::Properties::PropertiesTransaction> t = model->createPropertiesTransaction();
    model->refreshProperties({L::AVAILABLE_PRESET_INDEXES}, t);
    ASSERT_TRUE(t.has_value());
    const auto available = t->getValue<Indexes>(L::AVAILABLE_PRESET_INDEXES);
    ASSERT_TRUE(available.has_value());
    ASSERT_FALSE(available->isOk());
    EXPECT_EQ(available->getGeneralErrorMessage(), "Read error!");
    const auto valid = t->getValue<Ids>(L::ALL_VALID_LENS_RANGES);
    ASSERT_TRUE(valid.has_value());
    // The list depends on the mask, so it must carry the same error text. An empty list here would
    // wrongly look like a camera without valid presets.
    EXPECT_EQ(describe(*valid), describe(*available));
    const auto active = t->getValue<PresetId>(L::ACTIVE_LENS_RANGE);
    ASSERT_TRUE(active.has_value());
    // The active range also needs the mask, to tell whether the current slot is available, and so
    // fails with the same error although the fault is not on the index register.
    EXPECT_EQ(describe(*active), describe(*available));
}

} // namespace
