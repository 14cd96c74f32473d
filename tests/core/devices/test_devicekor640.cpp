/*
 * Checks the constant knowledge about two revisions of a camera family: device kinds, status word
 * bits, value tables and memory maps. Most tests are typed and run once for each revision through
 * a struct of aliases, so both have to give the same numbers under separate types. The tables
 * translate between items and camera values, and the maps decide which address ranges may be
 * accessed and in what sizes. The expected values are written out by hand here, so a change to a
 * constant has to be made in both places.
 */
#include "devices/devicekor640.h"
#include "devices/devicekor640v2.h"
#include "devices/memoryspacekor640.h"
#include "connection/tcsideviceinterfacebase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace ZAST_UNITY_ID {

using core::DevicesKor640;
using core::StatusKor640;
using core::connection::AddressRange;
using core::connection::MemoryDescriptorKor640;
using core::connection::MemorySpaceKor640;

using core::DevicesKor640V2;
using core::StatusKor640V2;
using core::connection::MemorySpaceKor640V2;

// Checked at compile time: both maps have to fit the concept together with their own descriptor
// type, or this file does not build.
static_assert(core::connection::TcsiMemoryMap<MemorySpaceKor640, MemoryDescriptorKor640>);
static_assert(core::connection::TcsiMemoryMap<MemorySpaceKor640V2, core::connection::MemoryDescriptorKor640V2>);
// The revisions share many values, so an alias of one type to the other could pass the value
// checks below. These two lines keep the types apart.
static_assert(!std::is_same_v<MemorySpaceKor640, MemorySpaceKor640V2>);
static_assert(!std::is_same_v<StatusKor640, StatusKor640V2>);

// The vocabulary of each revision under its own names; the other revision's kinds for the cross checks.
struct Kor640Names {
    using Devices = DevicesKor640;
    using Other = DevicesKor640V2;
    using Status = StatusKor640;
    using Space = MemorySpaceKor640;
    using SensorCint = core::SensorCintKor640;
    using Baudrate = core::BaudrateKor640;
    using ImageEqualizationType = core::ImageEqualizationTypeKor640;
    using Range = core::RangeKor640;
    using Lens = core::LensKor640;
    using LensVariant = core::LensVariantKor640;
    using PresetVersion = core::PresetVersionKor640;
};

// Has to offer the same alias names as the struct above, because the typed tests reach everything
// through them. An alias used by a test but absent in one struct stops the build for that
// revision. Other points back at the first revision, which makes the cross checks work in both
// directions.
struct Kor640V2Names {
    using Devices = DevicesKor640V2;
    using Other = DevicesKor640;
    using Status = StatusKor640V2;
    using Space = MemorySpaceKor640V2;
    using SensorCint = core::SensorCintKor640V2;
    using Baudrate = core::BaudrateKor640V2;
    using ImageEqualizationType = core::ImageEqualizationTypeKor640V2;
    using Range = core::RangeKor640V2;
    using Lens = core::LensKor640V2;
    using LensVariant = core::LensVariantKor640V2;
    using PresetVersion = core::PresetVersionKor640V2;
};

// Carries no state; it exists to give the typed tests a suite whose parameter is one of the alias
// structs.
template <typename Names>
class KorVocabulary : public ::testing::Test {};
using Revisions = ::testing::Types<Kor640Names, Kor640V2Names>;
// Each TYPED_TEST below is instantiated once per entry of Revisions, with TypeParam set to that
// entry. A further revision joins by adding its struct to the list.
TYPED_TEST_SUITE(KorVocabulary, Revisions);

// --- Device kinds and the status word

TYPED_TEST(KorVocabulary, ThreeKindsInLoadOrderWithTheirFrameSizes) {
    using D = typename TypeParam::Devices;
    using O = typename TypeParam::Other;
    // The identifiers have to be consecutive: with user at n, admin is n + 1 and loader n + 2. The
    // absolute value of n is left open.
    EXPECT_EQ(D::MAIN_ADMIN.getInternalId(), D::MAIN_USER.getInternalId() + 1);
    EXPECT_EQ(D::LOADER.getInternalId(), D::MAIN_ADMIN.getInternalId() + 1);
    // The kinds of the other revision must be unequal to all three here, and the size lookup
    // treats them as unknown.
    for (const auto& other : {O::MAIN_USER, O::MAIN_ADMIN, O::LOADER}) {
        EXPECT_NE(other, D::MAIN_USER);
        EXPECT_NE(other, D::MAIN_ADMIN);
        EXPECT_NE(other, D::LOADER);
        EXPECT_EQ(D::getSizeInPixels(other), (core::Size{0, 0}));
    }
    EXPECT_EQ(D::getSizeInPixels(D::MAIN_USER), (core::Size{640, 480}));
    EXPECT_EQ(D::getSizeInPixels(D::MAIN_ADMIN), (core::Size{640, 480}));
    EXPECT_EQ(D::getSizeInPixels(D::LOADER), (core::Size{0, 0}));
    // A kind that belongs to neither revision gives an empty size, not an error. The loader gives
    // the same answer, so a zero size alone does not mean that the kind is unknown.
    EXPECT_EQ(D::getSizeInPixels(core::DeviceType(9999)), (core::Size{0, 0}));
}

// Every accessor as a bit pattern of the word: what each single bit turns on.
template <typename S, typename D>
std::vector<bool> flagsOf(const S& s) {
    // The position in this list is the index used by the bit table of the next test, so inserting
    // or moving an entry means renumbering that table. The loader kind is left out because it
    // needs two bits at once and no single bit could produce it.
    return {s.isNucActive(),
            s.isCameraNotReady(),
            s.isValidTfpa(),
            s.isMotorfocusBusy(),
            s.isMotorfocusAvailable(),
            s.getBayonetState() == 1,
            s.getBayonetState() == 2,
            s.isMotorfocusRunning(),
            s.isMotorfocusPositionReached(),
            s.isAnyTriggerActive(),
            s.nucRegistersChanged(),
            s.bolometerRegistersChanged(),
            s.focusRegistersChanged(),
            s.presetsRegistersChanged(),
            s.getDeviceType() == D::MAIN_USER,
            s.getDeviceType() == D::MAIN_ADMIN};
}

// Sets one bit at a time and compares the complete accessor list, which catches an accessor that
// reads a wrong bit as well as one that reacts to a bit too many.
TYPED_TEST(KorVocabulary, StatusWordAccessorsReadExactlyTheirBits) {
    using D = typename TypeParam::Devices;
    using S = typename TypeParam::Status;
    // bit -> index of the accessor it sets, -1 for none
    const std::vector<std::pair<unsigned, int>> cases = {
        {0, 0},   {1, 1},   {2, 2},   {3, 14},  {4, 15},  {5, 3},   {6, 4},   {7, 5},  {8, 6},
        {9, 7},   {10, 8},  {11, 9},  {27, 10}, {28, 11}, {30, 12}, {31, 13}, {29, -1},
    };
    std::vector<std::pair<unsigned, int>> all = cases;
    // The table names 17 bits; the 15 bits from 12 to 26 are added here as bits that turn nothing
    // on, so the loop below covers the whole 32-bit word.
    for (unsigned bit = 12; bit <= 26; ++bit) {
        all.emplace_back(bit, -1);
    }
    for (const auto& [bit, accessor] : all) {
        // For bit 7 the word is 0x80, the bayonet state is 1, and just flag 5 may be true. For an
        // entry of -1 no index matches, so all flags have to be false.
        const auto flags = flagsOf<S, D>(S(1U << bit));
        for (int i = 0; i < static_cast<int>(flags.size()); ++i) {
            EXPECT_EQ(flags[static_cast<std::size_t>(i)], i == accessor) << "bit " << bit << " accessor " << i;
        }
    }
    // Bits 3 and 4 form one field: 0x08 is user, 0x10 is admin, and both together, 0x18, are the
    // loader.
    EXPECT_EQ(S(0x18).getDeviceType(), D::LOADER);
    // With both kind bits clear there is no kind, and the accessor returns an empty optional
    // rather than a default.
    EXPECT_FALSE(S(0x2).getDeviceType().has_value());
    // The bayonet state is a two-bit number in bits 7 and 8, so 0x80 | 0x100 reads as 3, a value
    // the single-bit loop cannot reach.
    EXPECT_EQ(S(0x180).getBayonetState(), 3U);
    // Bits 3-4 name this revision's kinds only.
    using O = typename TypeParam::Other;
    const std::pair<std::uint32_t, std::optional<core::DeviceType>> kinds[] = {
        {0x08, D::MAIN_USER}, {0x10, D::MAIN_ADMIN}, {0x18, D::LOADER}, {0, std::nullopt}};
    for (const auto& [word, kind] : kinds) {
        // Repeats each kind with bit 1, the not-ready bit, also set: 0x08 and 0x0A both have to
        // give the user kind.
        for (const std::uint32_t extra : {0U, 0x2U}) {
            const auto type = S(word | extra).getDeviceType();
            EXPECT_EQ(type, kind) << word;
            for (const auto& other : {O::MAIN_USER, O::MAIN_ADMIN, O::LOADER}) {
                // An empty optional is unequal to any kind, so the row without a kind passes here
                // too.
                EXPECT_NE(type, other) << word;
            }
        }
    }
}

TYPED_TEST(KorVocabulary, StatusWordTextAndEquality) {
    using S = typename TypeParam::Status;
    // The text depends on bit 1 alone, and in the inverse sense: a set bit prints N.
    EXPECT_EQ(S(0x18).toString(), "isReady: Y");
    EXPECT_EQ(S(0x2).toString(), "isReady: N");
    // This word has all bits set except bit 1, so no other bit may turn the answer to N.
    EXPECT_EQ(S(0xFFFFFFFD).toString(), "isReady: Y");
    EXPECT_EQ(S(0x8), S(0x8));
    // Equality covers the raw word, not just the device kind: these two name the same kind and
    // differ in bit 31.
    EXPECT_NE(S(0x8), S(0x80000008));
}

// --- Family tables

template <typename Map>
std::vector<std::tuple<int, std::string, std::string, std::uint32_t>> rowsOf(const Map& map) {
    // Flattens a table to plain tuples so that one comparison covers item number, both texts and
    // camera value. Rows keep the iteration order of the table, so a missing, extra or moved row
    // fails.
    std::vector<std::tuple<int, std::string, std::string, std::uint32_t>> rows;
    for (const auto& [item, d] : map) {
        rows.emplace_back(static_cast<int>(item), d.displayText, d.identifier, static_cast<std::uint32_t>(d.deviceValue));
    }
    return rows;
}

using Rows = std::vector<std::tuple<int, std::string, std::string, std::uint32_t>>;

TYPED_TEST(KorVocabulary, FamilyTablesHoldExactlyTheFamilysRows) {
    using N = TypeParam;
    // Item numbers and camera values run in opposite directions here: item 0 is stored as 5 and
    // item 5 as 0. An item number must therefore not be sent as the camera value.
    EXPECT_EQ(rowsOf(N::SensorCint::ALL_ITEMS),
              (Rows{{0, "6.5 pF (1.00x)", "CINT_6_5_GAIN_1_00", 5}, {1, "5.5 pF (1.18x)", "CINT_5_5_GAIN_1_18", 4},
                    {2, "4.5 pF (1.44x)", "CINT_4_5_GAIN_1_44", 3}, {3, "3.5 pF (1.86x)", "CINT_3_5_GAIN_1_86", 2},
                    {4, "2.5 pF (2.60x)", "CINT_2_5_GAIN_2_60", 1}, {5, "1.5 pF (4.30x)", "CINT_1_5_GAIN_4_30", 0}}));
    // The family accepts two speeds, and their item numbers 4 and 7 are not consecutive. The first
    // text is built from the common speed table, while the second is spelled out.
    EXPECT_EQ(rowsOf(N::Baudrate::ALL_ITEMS),
              (Rows{{4, std::to_string(core::Baudrate::getBaudrateSpeed(core::Baudrate::Item::B_115200)), "B_115200", 4},
                    {7, "921600", "B_921600", 7}}));
    EXPECT_EQ(rowsOf(N::ImageEqualizationType::ALL_ITEMS),
              (Rows{{0, "Automatic", "AUTO_GAIN_CONTROL", 0}, {1, "Manual", "MANUAL_GAIN_CONTROL", 1}}));
    // The camera values have a gap between 2 and 7, and the undefined item, though first in order,
    // is stored as 0xF.
    EXPECT_EQ(rowsOf(N::Range::ALL_ITEMS),
              (Rows{{0, "Undefined", "NOT_DEFINED", 0xF}, {1, "-50 °C ... +160 °C", "R1", 0},
                    {2, "-50 °C ... +600 °C", "R2", 1}, {3, "+300 °C ... +1500 °C", "R3", 2},
                    {4, "High gain", "HIGH_GAIN", 7}, {5, "Low gain", "LOW_GAIN", 8}, {6, "Super gain", "SUPER_GAIN", 9}}));
    // The value sits in bits 4 to 7. From item 1 on it is (item - 1) * 0x10, so item 8 is 0x70 and
    // item 13 is 0xC0. The undefined item takes 0xF0, which leaves 0xD0 and 0xE0 without a row.
    EXPECT_EQ(rowsOf(N::Lens::ALL_ITEMS),
              (Rows{{0, "Undefined", "NOT_DEFINED", 0xF0},       {1, "35 mm f/1.10", "KOR_35", 0x00},
                    {2, "25 mm f/1.20", "KOR_25", 0x10},         {3, "14 mm f/1.20", "KOR_14", 0x20},
                    {4, "7.5 mm f/1.20", "KOR_7_5", 0x30},       {5, "50 mm f/1.20", "KOR_50", 0x40},
                    {6, "7 mm f/1.00", "KOR_7", 0x50},           {7, "73.1 mm f/1.15", "KOR_73", 0x60},
                    {8, "13 mm f/1.00", "KOR_13", 0x70},         {9, "19 mm f/1.00", "KOR_19", 0x80},
                    {10, "60 mm f/1.00", "KOR_60", 0x90},        {11, "100 mm f/1.00", "KOR_100", 0xA0},
                    {12, "35-105 mm f/1.60", "KOR_35_105", 0xB0}, {13, "50-150 mm f/1.60", "KOR_50_150", 0xC0}}));
    // This value occupies the top byte, so B is 0x01000000 and not 1. Zero means A; the undefined
    // item has all eight bits set.
    EXPECT_EQ(rowsOf(N::LensVariant::ALL_ITEMS),
              (Rows{{0, "Undefined", "Undefined", 0xFF000000}, {1, "A", "A", 0}, {2, "B", "B", 0x01000000},
                    {3, "C", "C", 0x02000000}}));
    // Zero is a real version in this table, ONUC, so a word of zeros does not decode to the
    // undefined item.
    EXPECT_EQ(rowsOf(N::PresetVersion::ALL_ITEMS),
              (Rows{{0, "PRESET_VERSION_NOT_DEFINED", "PRESET_VERSION_NOT_DEFINED", 0xF000},
                    {1, "SNUC", "PRESET_VERSION_WITH_SNUC", 0x1000}, {2, "ONUC", "PRESET_VERSION_WITH_ONUC", 0}}));
}

// Every row, OR'ed with random bits outside its field, decodes to the row's item; getDeviceValue gives it back.
template <typename Table>
void expectEveryRowRoundTrips(std::uint32_t mask) {
    // The fixed seed gives the same words on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const auto& [item, description] : Table::ALL_ITEMS) {
        const auto value = static_cast<std::uint32_t>(description.deviceValue);
        // Compares the whole result, so an error would fail here as well as a wrong number.
        EXPECT_EQ(Table::getDeviceValue(item), core::ValueResult<unsigned int>(value));
        for (int i = 0; i < 8; ++i) {
            // The row's own bits stay as they are and noise goes just into bits outside the mask.
            // For the lens value 0x70 with mask 0xF0, the upper 24 bits and the low four may
            // change while the field still reads 0x70.
            const std::uint32_t word = value | (static_cast<std::uint32_t>(random()) & ~mask);
            const auto decoded = Table::getFromDeviceValue(word);
            // Stops the test before getValue is called on a failed decode; the streamed word shows
            // which noise caused it.
            ASSERT_TRUE(decoded.isOk()) << word;
            EXPECT_EQ(decoded.getValue(), item) << word;
        }
    }
}

TYPED_TEST(KorVocabulary, PresetIdentityWordRowsDecodeWhateverTheOtherBitsHold) {
    using N = TypeParam;
    // The four masks do not overlap, and each must match the field that its table decodes. A mask
    // that is too narrow would let the noise alter the field and make the decode fail or give
    // another item.
    expectEveryRowRoundTrips<typename N::Range>(0x0000000F);
    expectEveryRowRoundTrips<typename N::Lens>(0x000000F0);
    expectEveryRowRoundTrips<typename N::LensVariant>(0xFF000000);
    expectEveryRowRoundTrips<typename N::PresetVersion>(0x0000F000);
    // The low byte is 0x7A; masked with 0xF0 it leaves 0x70, the row of KOR_13. The remaining
    // digits belong to other fields or to none.
    EXPECT_EQ(N::Lens::getFromDeviceValue(0x5A5A5A7A).getValue(), core::Lens::Item::KOR_13);
    EXPECT_EQ(N::PresetVersion::getFromDeviceValue(0).getValue(),
              core::PresetVersion::Item::PRESET_VERSION_WITH_ONUC);
}

TYPED_TEST(KorVocabulary, PresetIdentityFieldWithoutARowFailsNamingTheWholeWord) {
    using N = TypeParam;
    // Takes the base result type, so the same check serves tables with different item types. The
    // null specific info shows that no extra error object comes with a table miss.
    const auto expectOutOfRange = [](const core::Result& result, const std::string& detail) {
        EXPECT_EQ(result.getGeneralErrorMessage(), "Value out of range!");
        EXPECT_EQ(result.getDetailErrorMessage(), detail);
        EXPECT_EQ(result.getSpecificInfo(), nullptr);
    };
    expectOutOfRange(N::Range::getFromDeviceValue(0x0000000A), "value: 10");
    // The field is 0xA as in the line before, yet the message gives 4294967050, which is
    // 0xFFFFFF0A. The error reports the word as passed in, not the masked field.
    expectOutOfRange(N::Range::getFromDeviceValue(0xFFFFFF0A), "value: 4294967050");
    expectOutOfRange(N::LensVariant::getFromDeviceValue(0x03000000), "value: 50331648");
    expectOutOfRange(N::Lens::getFromDeviceValue(0xE0), "value: 224");
    expectOutOfRange(N::PresetVersion::getFromDeviceValue(0x2000), "value: 8192");
}

TYPED_TEST(KorVocabulary, PresetIdentityItemOutsideTheFamilyHasNoCameraValue) {
    using N = TypeParam;
    // The item enumeration is shared between families, so an item of another one compiles here and
    // has to be refused at run time. The message then holds the item number, 16, not a camera
    // value.
    const auto lens = N::Lens::getDeviceValue(core::Lens::Item::PEX_35);
    EXPECT_EQ(lens.getGeneralErrorMessage(), "Value out of range!");
    EXPECT_EQ(lens.getDetailErrorMessage(), "value: 16");
    const auto range = N::Range::getDeviceValue(static_cast<core::Range::Item>(99));
    EXPECT_EQ(range.getDetailErrorMessage(), "value: 99");
    // The variant items run from 0 to 3, so 4 is the first number past the end; the next line
    // tries one below the start. Both have to give an error instead of a made-up value.
    EXPECT_FALSE(N::LensVariant::getDeviceValue(static_cast<core::LensVariant::Item>(4)).isOk());
    EXPECT_FALSE(N::PresetVersion::getDeviceValue(static_cast<core::PresetVersion::Item>(-1)).isOk());
}

TYPED_TEST(KorVocabulary, PresetIdentityWordIsTheOrOfTheFourFields) {
    using N = TypeParam;
    // Joins the fields with a plain OR, which works because each table returns its value already
    // shifted into place and the fields share no bits.
    const auto word = [](core::Lens::Item lens, core::LensVariant::Item variant, core::PresetVersion::Item version,
                         core::Range::Item range) {
        return N::Lens::getDeviceValue(lens).getValue() |
               N::LensVariant::getDeviceValue(variant).getValue() |
               N::PresetVersion::getDeviceValue(version).getValue() |
               N::Range::getDeviceValue(range).getValue();
    };
    // 0x10 for the lens, 0x01000000 for variant B, 0x1000 for SNUC and 0x1 for R2 add up to
    // 0x01001011.
    EXPECT_EQ(word(core::Lens::Item::KOR_25, core::LensVariant::Item::B, core::PresetVersion::Item::PRESET_VERSION_WITH_SNUC,
                   core::Range::Item::R2),
              0x01001011U);
    // With all four fields undefined each one is filled with ones. Bits 8 to 11 and 16 to 23
    // belong to no field and stay zero.
    EXPECT_EQ(word(core::Lens::Item::NOT_DEFINED, core::LensVariant::Item::Undefined,
                   core::PresetVersion::Item::PRESET_VERSION_NOT_DEFINED, core::Range::Item::NOT_DEFINED),
              0xFF00F0FFU);
}

// --- Memory map

TEST(MemoryDescriptorKor640, SizesFollowTheTypeCode) {
    struct Case {
        std::uint32_t type, minimum, maximum, common;
    };
    // Codes 1, 4, 8 and 16 have sizes; code 2 and the unlisted codes 0, 3 and 32 give zeros. Code
    // 3 shows that codes are not combined bit by bit, since it does not inherit the sizes of code
    // 1. The upper limits 252 and 248 are the largest multiples of their minimums, 4 and 8, that
    // are below 256.
    for (const auto& c : std::vector<Case>{{1, 4, 4, 0}, {2, 0, 0, 0}, {4, 1, 1, 1}, {8, 4, 252, 2}, {16, 8, 248, 3},
                                           {0, 0, 0, 0}, {3, 0, 0, 0}, {32, 0, 0, 0}}) {
        // The address range is the same for all cases, so the sizes can come from the type code
        // alone.
        const MemoryDescriptorKor640 descriptor(AddressRange{0x10, 0x1F}, c.type);
        EXPECT_EQ(descriptor.minimumDataSize, c.minimum) << c.type;
        EXPECT_EQ(descriptor.maximumDataSize, c.maximum) << c.type;
        EXPECT_EQ(MemoryDescriptorKor640::getMinimumDataSize(c.type), c.minimum);
        EXPECT_EQ(MemoryDescriptorKor640::getMaximumDataSize(c.type), c.maximum);
        // Common type 0 stands for code 1 and also for the codes without sizes, so it cannot be
        // used to tell whether a code is valid; the sizes can.
        EXPECT_EQ(MemoryDescriptorKor640::getCommonMemoryType(c.type), c.common);
    }
}

using Regions = std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>;

template <typename Space>
Regions regionsOf(const Space& space) {
    // Keeps the order of the descriptors instead of sorting them, so the comparisons below also
    // fix the order in which the map lists its regions.
    Regions regions;
    for (const auto& d : space.getMemoryDescriptors()) {
        regions.emplace_back(d.range.first, d.range.last, d.memoryType);
    }
    return regions;
}

TYPED_TEST(KorVocabulary, TheMapOfEachDeviceKind) {
    using D = typename TypeParam::Devices;
    using Space = typename TypeParam::Space;
    using O = typename TypeParam::Other;
    // Before the kind is known, just two words are reachable: the one at 0x0 and the status word
    // at 0xC.
    EXPECT_EQ(regionsOf(Space::getDeviceSpace(std::nullopt)),
              (Regions{{0x0, 0x3, 1}, {0xC, 0xF, 1}}));
    // The loader exposes single words instead of one large register block. The order is not by
    // address: 0x170 comes before 0x104, and the comparison expects exactly that.
    EXPECT_EQ(regionsOf(Space::getDeviceSpace(D::LOADER)),
              (Regions{{0x0, 0x3, 1}, {0x4, 0x7, 1}, {0xC, 0xF, 1}, {0x100, 0x103, 1}, {0x170, 0x173, 1},
                       {0x104, 0x107, 1}, {0x400, 0x403, 1}, {0xD0000000, 0xDFFFFFFF, 8}, {0x003F0000, 0x007FC543, 8}}));
    // The ranges include their last address, so the first region is 4096 bytes long. The type
    // codes decide the transfer size: the region at 0x50000000 works in single bytes, the one at
    // 0xE0000000 in blocks of at least eight.
    const Regions main{{0x0, 0xFFF, 1},
                       {0x20000000, 0x20001FFF, 1},
                       {0x21000000, 0x21007FFF, 1},
                       {0x22000000, 0x22001FFF, 1},
                       {0x23000000, 0x23007FFF, 1},
                       {0x30000000, 0x300040FF, 1},
                       {0x50000000, 0x500000F9, 4},
                       {0xD0000000, 0xDFFFFFFF, 8},
                       {0xE0000000, 0xFFFFFFFF, 16},
                       {0x003F0000, 0x007FC543, 8}};
    EXPECT_EQ(regionsOf(Space::getDeviceSpace(D::MAIN_USER)), main);
    EXPECT_EQ(regionsOf(Space::getDeviceSpace(D::MAIN_ADMIN)), main);
    // A kind that the map does not know gets the main map, not the small identification map; only
    // an absent kind leads to that one.
    EXPECT_EQ(regionsOf(Space::getDeviceSpace(core::DeviceType(9999))), main);
    // The other revision's loader is just another type here.
    EXPECT_EQ(regionsOf(Space::getDeviceSpace(O::LOADER)), main);
}

TYPED_TEST(KorVocabulary, LookupTakesTheFirstRegionHoldingTheWholeRange) {
    using D = typename TypeParam::Devices;
    using Space = typename TypeParam::Space;
    // One lookup: the kind selects the map, and the range has to fit into a single region of it.
    struct Case {
        std::optional<core::DeviceType> deviceType;
        AddressRange range;
        std::optional<std::uint32_t> type;  // empty: refused
    };
    // The loader range 0x0 to 0x7 is refused although both halves are mapped, because they are two
    // separate regions. For the main map, 0xFFC to 0xFFF fits while 0xFFC to 0x1003 runs past the
    // end. The range ending at 0xFFFFFFFF checks the top of the address space, where an exclusive
    // end would overflow 32 bits.
    const std::vector<Case> cases{
        {std::nullopt, {0x0, 0x3}, 1},
        {std::nullopt, {0xC, 0xF}, 1},
        {std::nullopt, {0x4, 0x7}, std::nullopt},
        {D::LOADER, {0x0, 0x7}, std::nullopt},
        {D::LOADER, {0x8, 0xB}, std::nullopt},
        {D::LOADER, Space::UART_BAUDRATE_CURRENT, 1},
        {D::LOADER, {0xD0000000, 0xD0000003}, 8},
        {D::LOADER, {0xDFFFFFFC, 0xDFFFFFFF}, 8},
        {D::MAIN_USER, {0xFFC, 0x1003}, std::nullopt},
        {D::MAIN_USER, {0xFFC, 0xFFF}, 1},
        {D::MAIN_USER, {0xFFFFFFF8, 0xFFFFFFFF}, 16},
        {D::MAIN_USER, {0x500000F9, 0x500000F9}, 4},
    };
    for (const auto& c : cases) {
        const auto found = Space::getDeviceSpace(c.deviceType).getMemoryDescriptor(c.range);
        if (c.type) {
            // A failed lookup must stop the test here, because the next line reads the descriptor
            // out of the result.
            ASSERT_TRUE(found.isOk()) << c.range.toHexString();
            EXPECT_EQ(found.getValue().memoryType, *c.type) << c.range.toHexString();
        } else {
            // A refusal names the requested range and not a region, and carries no specific info,
            // since the camera takes no part in the lookup.
            EXPECT_EQ(found.getGeneralErrorMessage(), "Invalid address!");
            EXPECT_EQ(found.getDetailErrorMessage(), "range: " + c.range.toHexString());
            EXPECT_EQ(found.getSpecificInfo(), nullptr);
        }
    }
}

TYPED_TEST(KorVocabulary, TheCommonFormKeepsOrderRangesAndSizes) {
    using D = typename TypeParam::Devices;
    using Space = typename TypeParam::Space;
    for (const auto& deviceType : std::vector<std::optional<core::DeviceType>>{std::nullopt, D::LOADER,
                                                                                D::MAIN_USER}) {
        const auto space = Space::getDeviceSpace(deviceType);
        const auto common = space.toCommonMemorySpace().getMemoryDescriptors();
        // The loop below uses one index for both lists, so a different count has to end the test
        // first.
        ASSERT_EQ(common.size(), space.getMemoryDescriptors().size());
        for (std::size_t i = 0; i < common.size(); ++i) {
            const auto& own = space.getMemoryDescriptors()[i];
            EXPECT_EQ(common[i].range, own.range);
            EXPECT_EQ(common[i].minimumDataSize, own.minimumDataSize);
            EXPECT_EQ(common[i].maximumDataSize, own.maximumDataSize);
            // The codes of both revisions are translated with the first revision's function, so
            // the second one has to use the same numbering.
            EXPECT_EQ(common[i].memoryType, MemoryDescriptorKor640::getCommonMemoryType(own.memoryType));
        }
    }
    std::vector<std::uint32_t> loaderCodes;
    const auto loader = Space::getDeviceSpace(D::LOADER).toCommonMemorySpace();
    for (const auto& d : loader.getMemoryDescriptors()) {
        loaderCodes.push_back(d.memoryType);
    }
    // Seven word regions of code 1 become 0 and the two regions of code 8 become 2, in the loader
    // map's own order.
    EXPECT_EQ(loaderCodes, (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0, 0, 2, 2}));
}

// One named register with its expected limits. The range is a copy of the constant, while first,
// last and size are typed in independently, so an error in one of them shows up against the
// others.
struct RangeRow {
    const char* name;
    AddressRange range;
    std::uint32_t first;
    std::uint32_t last;
    std::uint32_t size;
};

// The registers of both revisions, under the second revision's names.
using MS = MemorySpaceKor640V2;
// A setting usually has a working register and a stored one 0xD0800000 higher, such as FRAME_RATE
// at 0x204 and 0xD0800204. The dead pixel blocks break this pattern: their stored copies follow
// one another from 0xD0801000 to 0xD0814FFF. The names are used as data by the pairing test below,
// so their endings have to stay exact.
const RangeRow RANGES[] = {
    {"STATUS", MS::STATUS, 0x0000000C, 0x0000000F, 4},
    {"MAIN_FIRMWARE_VERSION", MS::MAIN_FIRMWARE_VERSION, 0x00000100, 0x00000103, 4},
    {"LOADER_FIRMWARE_VERSION", MS::LOADER_FIRMWARE_VERSION, 0x00000170, 0x00000173, 4},
    {"PLUGIN_TYPE", MS::PLUGIN_TYPE, 0x00000104, 0x00000107, 4},
    {"MAIN_FIRMWARE_TYPE", MS::MAIN_FIRMWARE_TYPE, 0x00000108, 0x0000010B, 4},
    {"FPGA_BOARD_TEMPERATURE", MS::FPGA_BOARD_TEMPERATURE, 0x0000010C, 0x0000010F, 4},
    {"SHUTTER_TEMPERATURE", MS::SHUTTER_TEMPERATURE, 0x00000110, 0x00000113, 4},
    {"LED_R_BRIGHTNESS_CURRENT", MS::LED_R_BRIGHTNESS_CURRENT, 0x00000164, 0x00000167, 4},
    {"LED_R_BRIGHTNESS_IN_FLASH", MS::LED_R_BRIGHTNESS_IN_FLASH, 0xD0800164, 0xD0800167, 4},
    {"LED_G_BRIGHTNESS_CURRENT", MS::LED_G_BRIGHTNESS_CURRENT, 0x00000168, 0x0000016B, 4},
    {"LED_G_BRIGHTNESS_IN_FLASH", MS::LED_G_BRIGHTNESS_IN_FLASH, 0xD0800168, 0xD080016B, 4},
    {"LED_B_BRIGHTNESS_CURRENT", MS::LED_B_BRIGHTNESS_CURRENT, 0x0000016C, 0x0000016F, 4},
    {"LED_B_BRIGHTNESS_IN_FLASH", MS::LED_B_BRIGHTNESS_IN_FLASH, 0xD080016C, 0xD080016F, 4},
    {"AUXILARY_TRIGGER_MODE_CURRENT", MS::AUXILARY_TRIGGER_MODE_CURRENT, 0x00000174, 0x00000177, 4},
    {"AUXILARY_TRIGGER_MODE_IN_FLASH", MS::AUXILARY_TRIGGER_MODE_IN_FLASH, 0xD0800174, 0xD0800177, 4},
    {"AUXILARY_TRIGGER_PIN_0_CURRENT", MS::AUXILARY_TRIGGER_PIN_0_CURRENT, 0x00000178, 0x0000017B, 4},
    {"AUXILARY_TRIGGER_PIN_0_IN_FLASH", MS::AUXILARY_TRIGGER_PIN_0_IN_FLASH, 0xD0800178, 0xD080017B, 4},
    {"AUXILARY_TRIGGER_PIN_1_CURRENT", MS::AUXILARY_TRIGGER_PIN_1_CURRENT, 0x0000017C, 0x0000017F, 4},
    {"AUXILARY_TRIGGER_PIN_1_IN_FLASH", MS::AUXILARY_TRIGGER_PIN_1_IN_FLASH, 0xD080017C, 0xD080017F, 4},
    {"AUXILARY_TRIGGER_PIN_2_CURRENT", MS::AUXILARY_TRIGGER_PIN_2_CURRENT, 0x00000180, 0x00000183, 4},
    {"AUXILARY_TRIGGER_PIN_2_IN_FLASH", MS::AUXILARY_TRIGGER_PIN_2_IN_FLASH, 0xD0800180, 0xD0800183, 4},
    {"FPS_LOCK", MS::FPS_LOCK, 0x00000220, 0x00000223, 4},
    {"FRAME_RATE_CURRENT", MS::FRAME_RATE_CURRENT, 0x00000204, 0x00000207, 4},
    {"FRAME_RATE_IN_FLASH", MS::FRAME_RATE_IN_FLASH, 0xD0800204, 0xD0800207, 4},
    {"IMAGE_FLIP_CURRENT", MS::IMAGE_FLIP_CURRENT, 0x00000208, 0x0000020B, 4},
    {"IMAGE_FLIP_IN_FLASH", MS::IMAGE_FLIP_IN_FLASH, 0xD0800208, 0xD080020B, 4},
    {"IMAGE_FREEZE", MS::IMAGE_FREEZE, 0x0000020C, 0x0000020F, 4},
    {"GAMMA_CORRECTION_CURRENT", MS::GAMMA_CORRECTION_CURRENT, 0x00000634, 0x00000637, 4},
    {"GAMMA_CORRECTION_IN_FLASH", MS::GAMMA_CORRECTION_IN_FLASH, 0xD0800634, 0xD0800637, 4},
    {"MAX_AMPLIFICATION_CURRENT", MS::MAX_AMPLIFICATION_CURRENT, 0x00000638, 0x0000063B, 4},
    {"MAX_AMPLIFICATION_IN_FLASH", MS::MAX_AMPLIFICATION_IN_FLASH, 0xD0800638, 0xD080063B, 4},
    {"TEST_PATTERN", MS::TEST_PATTERN, 0x00000214, 0x00000217, 4},
    {"VIDEO_FORMAT_CURRENT", MS::VIDEO_FORMAT_CURRENT, 0x00000210, 0x00000213, 4},
    {"VIDEO_FORMAT_IN_FLASH", MS::VIDEO_FORMAT_IN_FLASH, 0xD0800210, 0xD0800213, 4},
    {"VIDEO_STANDARD_HDMI_CURRENT", MS::VIDEO_STANDARD_HDMI_CURRENT, 0x00000240, 0x00000243, 4},
    {"VIDEO_STANDARD_HDMI_IN_FLASH", MS::VIDEO_STANDARD_HDMI_IN_FLASH, 0xD0800240, 0xD0800243, 4},
    {"VIDEO_STANDARD_CVBS_CURRENT", MS::VIDEO_STANDARD_CVBS_CURRENT, 0x00000244, 0x00000247, 4},
    {"VIDEO_STANDARD_CVBS_IN_FLASH", MS::VIDEO_STANDARD_CVBS_IN_FLASH, 0xD0800244, 0xD0800247, 4},
    {"RETICLE_MODE_CURRENT", MS::RETICLE_MODE_CURRENT, 0x00000234, 0x00000237, 4},
    {"RETICLE_MODE_IN_FLASH", MS::RETICLE_MODE_IN_FLASH, 0xD0800234, 0xD0800237, 4},
    {"CROSS_SHIFT_X_AXIS_CURRENT", MS::CROSS_SHIFT_X_AXIS_CURRENT, 0x00000238, 0x0000023B, 4},
    {"CROSS_SHIFT_X_AXIS_IN_FLASH", MS::CROSS_SHIFT_X_AXIS_IN_FLASH, 0xD0800238, 0xD080023B, 4},
    {"CROSS_SHIFT_Y_AXIS_CURRENT", MS::CROSS_SHIFT_Y_AXIS_CURRENT, 0x0000023C, 0x0000023F, 4},
    {"CROSS_SHIFT_Y_AXIS_IN_FLASH", MS::CROSS_SHIFT_Y_AXIS_IN_FLASH, 0xD080023C, 0xD080023F, 4},
    {"SHUTTER_COUNTER", MS::SHUTTER_COUNTER, 0x00000300, 0x00000303, 4},
    {"TIME_FROM_LAST_NUC_OFFSET_UPDATE", MS::TIME_FROM_LAST_NUC_OFFSET_UPDATE, 0x00000304, 0x00000307, 4},
    {"NUC_UPDATE_MODE_CURRENT", MS::NUC_UPDATE_MODE_CURRENT, 0x00000308, 0x0000030B, 4},
    {"NUC_UPDATE_MODE_IN_FLASH", MS::NUC_UPDATE_MODE_IN_FLASH, 0xD0800308, 0xD080030B, 4},
    {"NUC_ENABLE", MS::NUC_ENABLE, 0x0000030C, 0x0000030F, 4},
    {"INTERNAL_SHUTTER_POSITION", MS::INTERNAL_SHUTTER_POSITION, 0x00000314, 0x00000317, 4},
    {"SNUC_ENABLE", MS::SNUC_ENABLE, 0x00000318, 0x0000031B, 4},
    {"NUC_MAX_PERIOD_CURRENT", MS::NUC_MAX_PERIOD_CURRENT, 0x00000320, 0x00000323, 4},
    {"NUC_MAX_PERIOD_IN_FLASH", MS::NUC_MAX_PERIOD_IN_FLASH, 0xD0800320, 0xD0800323, 4},
    {"NUC_UPDATE_MODE_ENABLE", MS::NUC_UPDATE_MODE_ENABLE, 0x00000310, 0x00000313, 4},
    {"NUC_ADAPTIVE_THRESHOLD_CURRENT", MS::NUC_ADAPTIVE_THRESHOLD_CURRENT, 0x00000324, 0x00000327, 4},
    {"NUC_ADAPTIVE_THRESHOLD_IN_FLASH", MS::NUC_ADAPTIVE_THRESHOLD_IN_FLASH, 0xD0800324, 0xD0800327, 4},
    {"UART_BAUDRATE_CURRENT", MS::UART_BAUDRATE_CURRENT, 0x00000400, 0x00000403, 4},
    {"UART_BAUDRATE_IN_FLASH", MS::UART_BAUDRATE_IN_FLASH, 0xD0800400, 0xD0800403, 4},
    {"BOOT_TO_LOADER_IN_FLASH", MS::BOOT_TO_LOADER_IN_FLASH, 0xD0800000, 0xD0800003, 4},
    {"BOLOMETER_TEMPERATURE_ADC", MS::BOLOMETER_TEMPERATURE_ADC, 0x00000500, 0x00000503, 4},
    {"CURRENT_GSK_DAC", MS::CURRENT_GSK_DAC, 0x00000504, 0x00000507, 4},
    {"MANUAL_GSK_DAC_CURRENT", MS::MANUAL_GSK_DAC_CURRENT, 0x0000051C, 0x0000051F, 4},
    {"MANUAL_GSK_DAC_IN_FLASH", MS::MANUAL_GSK_DAC_IN_FLASH, 0xD080051C, 0xD080051F, 4},
    {"CURRENT_GFID_DAC", MS::CURRENT_GFID_DAC, 0x00000508, 0x0000050B, 4},
    {"MANUAL_GFID_DAC_CURRENT", MS::MANUAL_GFID_DAC_CURRENT, 0x00000520, 0x00000523, 4},
    {"MANUAL_GFID_DAC_IN_FLASH", MS::MANUAL_GFID_DAC_IN_FLASH, 0xD0800520, 0xD0800523, 4},
    {"CURRENT_VOFF_DAC", MS::CURRENT_VOFF_DAC, 0x0000050C, 0x0000050F, 4},
    {"MANUAL_VOFF_DAC_CURRENT", MS::MANUAL_VOFF_DAC_CURRENT, 0x00000524, 0x00000527, 4},
    {"MANUAL_VOFF_DAC_IN_FLASH", MS::MANUAL_VOFF_DAC_IN_FLASH, 0xD0800524, 0xD0800527, 4},
    {"MANUAL_T_INT_CURRENT", MS::MANUAL_T_INT_CURRENT, 0x0000052C, 0x0000052F, 4},
    {"MANUAL_T_INT_IN_FLASH", MS::MANUAL_T_INT_IN_FLASH, 0xD080052C, 0xD080052F, 4},
    {"CURRENT_T_INT", MS::CURRENT_T_INT, 0x00000518, 0x0000051B, 4},
    {"MANUAL_C_INT_CURRENT", MS::MANUAL_C_INT_CURRENT, 0x00000528, 0x0000052B, 4},
    {"MANUAL_C_INT_IN_FLASH", MS::MANUAL_C_INT_IN_FLASH, 0xD0800528, 0xD080052B, 4},
    {"CURRENT_C_INT", MS::CURRENT_C_INT, 0x00000514, 0x00000517, 4},
    {"TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT", MS::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT, 0x00000510, 0x00000513, 4},
    {"TIME_DOMAIN_AVERAGE_CURRENT", MS::TIME_DOMAIN_AVERAGE_CURRENT, 0x00000600, 0x00000603, 4},
    {"TIME_DOMAIN_AVERAGE_IN_FLASH", MS::TIME_DOMAIN_AVERAGE_IN_FLASH, 0xD0800600, 0xD0800603, 4},
    {"IMAGE_EQUALIZATION_TYPE_CURRENT", MS::IMAGE_EQUALIZATION_TYPE_CURRENT, 0x00000604, 0x00000607, 4},
    {"IMAGE_EQUALIZATION_TYPE_IN_FLASH", MS::IMAGE_EQUALIZATION_TYPE_IN_FLASH, 0xD0800604, 0xD0800607, 4},
    {"LINEAR_GAIN_WEIGHT_CURRENT", MS::LINEAR_GAIN_WEIGHT_CURRENT, 0x00000620, 0x00000623, 4},
    {"LINEAR_GAIN_WEIGHT_IN_FLASH", MS::LINEAR_GAIN_WEIGHT_IN_FLASH, 0xD0800620, 0xD0800623, 4},
    {"CLIP_LIMIT_CURRENT", MS::CLIP_LIMIT_CURRENT, 0x00000624, 0x00000627, 4},
    {"CLIP_LIMIT_IN_FLASH", MS::CLIP_LIMIT_IN_FLASH, 0xD0800624, 0xD0800627, 4},
    {"PLATEAU_TAIL_REJECTION_CURRENT", MS::PLATEAU_TAIL_REJECTION_CURRENT, 0x00000628, 0x0000062B, 4},
    {"PLATEAU_TAIL_REJECTION_IN_FLASH", MS::PLATEAU_TAIL_REJECTION_IN_FLASH, 0xD0800628, 0xD080062B, 4},
    {"SMART_MEDIAN_THRESHOLD_CURRENT", MS::SMART_MEDIAN_THRESHOLD_CURRENT, 0x00000630, 0x00000633, 4},
    {"SMART_MEDIAN_THRESHOLD_IN_FLASH", MS::SMART_MEDIAN_THRESHOLD_IN_FLASH, 0xD0800630, 0xD0800633, 4},
    {"SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_CURRENT", MS::SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_CURRENT, 0x0000062C, 0x0000062F, 4},
    {"SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_IN_FLASH", MS::SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_IN_FLASH, 0xD080062C, 0xD080062F, 4},
    {"MGC_CONTRAST_BRIGHTNESS_CURRENT", MS::MGC_CONTRAST_BRIGHTNESS_CURRENT, 0x00000608, 0x0000060B, 4},
    {"MGC_CONTRAST_BRIGHTNESS_IN_FLASH", MS::MGC_CONTRAST_BRIGHTNESS_IN_FLASH, 0xD0800608, 0xD080060B, 4},
    {"FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT", MS::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT, 0x0000060C, 0x0000060F, 4},
    {"AGC_NH_SMOOTHING_CURRENT", MS::AGC_NH_SMOOTHING_CURRENT, 0x00000610, 0x00000613, 4},
    {"AGC_NH_SMOOTHING_IN_FLASH", MS::AGC_NH_SMOOTHING_IN_FLASH, 0xD0800610, 0xD0800613, 4},
    {"PLATEAU_SMOOTHING_CURRENT", MS::PLATEAU_SMOOTHING_CURRENT, 0x0000063C, 0x0000063F, 4},
    {"PLATEAU_SMOOTHING_IN_FLASH", MS::PLATEAU_SMOOTHING_IN_FLASH, 0xD080063C, 0xD080063F, 4},
    {"SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT", MS::SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT, 0x00000614, 0x00000617, 4},
    {"SPATIAL_MEDIAN_FILTER_ENABLE_IN_FLASH", MS::SPATIAL_MEDIAN_FILTER_ENABLE_IN_FLASH, 0xD0800614, 0xD0800617, 4},
    {"DEAD_PIXELS_FACTORY_CURRENT", MS::DEAD_PIXELS_FACTORY_CURRENT, 0x20000000, 0x20001FFF, 8192},
    {"DEAD_PIXELS_REPLACEMENTS_FACTORY_CURRENT", MS::DEAD_PIXELS_REPLACEMENTS_FACTORY_CURRENT, 0x21000000, 0x21007FFF, 32768},
    {"DEAD_PIXELS_FACTORY_IN_FLASH", MS::DEAD_PIXELS_FACTORY_IN_FLASH, 0xD0801000, 0xD0802FFF, 8192},
    {"DEAD_PIXELS_REPLACEMENTS_FACTORY_IN_FLASH", MS::DEAD_PIXELS_REPLACEMENTS_FACTORY_IN_FLASH, 0xD0803000, 0xD080AFFF, 32768},
    {"DEAD_PIXELS_USER_CURRENT", MS::DEAD_PIXELS_USER_CURRENT, 0x22000000, 0x22001FFF, 8192},
    {"DEAD_PIXELS_REPLACEMENTS_USER_CURRENT", MS::DEAD_PIXELS_REPLACEMENTS_USER_CURRENT, 0x23000000, 0x23007FFF, 32768},
    {"DEAD_PIXELS_USER_IN_FLASH", MS::DEAD_PIXELS_USER_IN_FLASH, 0xD080B000, 0xD080CFFF, 8192},
    {"DEAD_PIXELS_REPLACEMENTS_USER_IN_FLASH", MS::DEAD_PIXELS_REPLACEMENTS_USER_IN_FLASH, 0xD080D000, 0xD0814FFF, 32768},
    {"ENABLE_ADMIN_DP_REPLACEMENT", MS::ENABLE_ADMIN_DP_REPLACEMENT, 0x00000804, 0x00000807, 4},
    {"ENABLE_USER_DP_REPLACEMENT_CURRENT", MS::ENABLE_USER_DP_REPLACEMENT_CURRENT, 0x00000800, 0x00000803, 4},
    {"ENABLE_USER_DP_REPLACEMENT_IN_FLASH", MS::ENABLE_USER_DP_REPLACEMENT_IN_FLASH, 0xD0800800, 0xD0800803, 4},
    {"MOTOR_FOCUS_MODE", MS::MOTOR_FOCUS_MODE, 0x00000900, 0x00000903, 4},
    {"CURRENT_MF_POSITION", MS::CURRENT_MF_POSITION, 0x00000904, 0x00000907, 4},
    {"TARGET_MF_POSITION", MS::TARGET_MF_POSITION, 0x00000908, 0x0000090B, 4},
    {"MAXIMAL_MF_POSITION", MS::MAXIMAL_MF_POSITION, 0x0000090C, 0x0000090F, 4},
    {"LENS_SERIAL_NUMBER", MS::LENS_SERIAL_NUMBER, 0x00000910, 0x0000092F, 32},
    {"LENS_ARTICLE_NUMBER", MS::LENS_ARTICLE_NUMBER, 0x00000930, 0x0000094F, 32},
    {"SELECTED_PRESET_INDEX_CURRENT", MS::SELECTED_PRESET_INDEX_CURRENT, 0x00000A00, 0x00000A03, 4},
    {"SELECTED_PRESET_INDEX_IN_FLASH", MS::SELECTED_PRESET_INDEX_IN_FLASH, 0xD0800A00, 0xD0800A03, 4},
    {"CURRENT_PRESET_INDEX", MS::CURRENT_PRESET_INDEX, 0x00000A04, 0x00000A07, 4},
    {"SERIAL_NUMBER_IN_FLASH", MS::SERIAL_NUMBER_IN_FLASH, 0xD0800114, 0xD0800133, 32},
    {"SERIAL_NUMBER_CURRENT", MS::SERIAL_NUMBER_CURRENT, 0x00000114, 0x00000133, 32},
    {"PALETTE_INDEX_CURRENT", MS::PALETTE_INDEX_CURRENT, 0x00000200, 0x00000203, 4},
    {"PALETTE_INDEX_IN_FLASH", MS::PALETTE_INDEX_IN_FLASH, 0xD0800200, 0xD0800203, 4},
};

// True when all six names exist in Space. An absent name makes the requirement false instead of
// stopping the build, because the names depend on the template parameter.
template <typename Space>
constexpr bool HAS_ZOOM_REGISTERS = requires {
    Space::DIGITAL_ZOOM_SCALE_CURRENT;
    Space::DIGITAL_ZOOM_SCALE_IN_FLASH;
    Space::DIGITAL_ZOOM_CENTER_X_CURRENT;
    Space::DIGITAL_ZOOM_CENTER_X_IN_FLASH;
    Space::DIGITAL_ZOOM_CENTER_Y_CURRENT;
    Space::DIGITAL_ZOOM_CENTER_Y_IN_FLASH;
};

// The first revision's own registers.
const RangeRow ZOOM_RANGES[] = {
    {"DIGITAL_ZOOM_SCALE_CURRENT", MemorySpaceKor640::DIGITAL_ZOOM_SCALE_CURRENT, 0x00000224, 0x00000227, 4},
    {"DIGITAL_ZOOM_SCALE_IN_FLASH", MemorySpaceKor640::DIGITAL_ZOOM_SCALE_IN_FLASH, 0xD0800224, 0xD0800227, 4},
    {"DIGITAL_ZOOM_CENTER_X_CURRENT", MemorySpaceKor640::DIGITAL_ZOOM_CENTER_X_CURRENT, 0x00000228, 0x0000022B, 4},
    {"DIGITAL_ZOOM_CENTER_X_IN_FLASH", MemorySpaceKor640::DIGITAL_ZOOM_CENTER_X_IN_FLASH, 0xD0800228, 0xD080022B, 4},
    {"DIGITAL_ZOOM_CENTER_Y_CURRENT", MemorySpaceKor640::DIGITAL_ZOOM_CENTER_Y_CURRENT, 0x0000022C, 0x0000022F, 4},
    {"DIGITAL_ZOOM_CENTER_Y_IN_FLASH", MemorySpaceKor640::DIGITAL_ZOOM_CENTER_Y_IN_FLASH, 0xD080022C, 0xD080022F, 4},
};

TEST(MemorySpaceKor, TheNamedRangesOfBothRevisions) {
    // Guards against a row being dropped from the table, which the loops below could not notice. A
    // new register needs a new row and a new count.
    EXPECT_EQ(std::size(RANGES), 123U);
    for (const auto& row : ZOOM_RANGES) {
        EXPECT_EQ(row.range.first, row.first) << row.name;
        EXPECT_EQ(row.range.last, row.last) << row.name;
    }
    // One set of constants: the first revision's names are the same objects.
    EXPECT_EQ(&MemorySpaceKor640::STATUS, &MemorySpaceKor640V2::STATUS);
    // The addresses are taken from the class members and not from table rows, since rows hold
    // copies and would differ even for one shared constant.
    EXPECT_EQ(&MemorySpaceKor640::PALETTE_INDEX_IN_FLASH, &MemorySpaceKor640V2::PALETTE_INDEX_IN_FLASH);
    // The zoom registers are reachable through the first revision alone, so code written for both
    // must not name them without such a check.
    static_assert(HAS_ZOOM_REGISTERS<MemorySpaceKor640> && !HAS_ZOOM_REGISTERS<MemorySpaceKor640V2>);
    EXPECT_EQ(MemorySpaceKor640::MAX_DEADPIXELS_COUNT, 2047U);
    for (const auto& row : RANGES) {
        EXPECT_EQ(row.range.first, row.first) << row.name;
        EXPECT_EQ(row.range.last, row.last) << row.name;
        // Both limits are inclusive, hence the + 1: 0x114 to 0x133 is 0x1F + 1 = 32 bytes.
        EXPECT_EQ(row.range.last - row.range.first + 1, row.size) << row.name;
    }
    EXPECT_EQ(MS::MAX_DEADPIXELS_COUNT, 2047U);
}

// Pairs the rows by name instead of by position, so the order of the table does not matter to this
// test.
TEST(MemorySpaceKor, StoredCopiesLieAboveTheirWorkingRegisters) {
    int pairs = 0;
    for (const auto& stored : RANGES) {
        const std::string name = stored.name;
        const auto at = name.rfind("_IN_FLASH");
        // Rows without the stored ending are skipped, and so are the dead pixel blocks, whose
        // distance is different: 0xD0801000 - 0x20000000 is 0xB0801000.
        if (at == std::string::npos || name.find("DEAD_PIXELS") != std::string::npos) {
            continue;
        }
        // Swaps the ending, so PALETTE_INDEX_IN_FLASH looks for PALETTE_INDEX_CURRENT. Names that
        // begin with CURRENT, such as CURRENT_GSK_DAC, are registers of their own and do not
        // match.
        const auto working = std::find_if(std::begin(RANGES), std::end(RANGES), [&](const RangeRow& row) {
            return name.substr(0, at) + "_CURRENT" == row.name;
        });
        // This happens for BOOT_TO_LOADER_IN_FLASH, which has no row with the working ending.
        if (working == std::end(RANGES)) {
            continue;  // a stored setting without a working register
        }
        ++pairs;
        // Checking the same distance at the start and at the end also proves that both copies have
        // the same length.
        EXPECT_EQ(stored.range.first - working->range.first, 0xD0800000U) << name;
        EXPECT_EQ(stored.range.last - working->range.last, 0xD0800000U) << name;
    }
    // Without this count a misspelled name would be skipped silently above and its distance never
    // checked.
    EXPECT_EQ(pairs, 41);
}

} // namespace
