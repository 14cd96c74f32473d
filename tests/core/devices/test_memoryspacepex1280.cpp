/*
 * Checks the address map that the Pex1280 memory space offers with and without a device type.
 * Descriptors pair an inclusive address range with a memory type, and the transfer sizes follow
 * from that type. The lookup returns the first descriptor in list order that holds the requested
 * range whole, so the tests probe both sides of the descriptor boundaries as well as overlapping
 * lists. The last tests cover the conversion to the common form and compare the named register
 * ranges with literal addresses, then look those ranges up in the full map.
 */
#include "devices/deviceinterfacepex1280.h"
#include "devices/devicepex1280.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ZAST_UNITY_ID {

using core::DevicesPex1280;
using core::DeviceType;
using core::connection::AddressRange;
using core::connection::MemoryDescriptorPex1280;
using core::connection::MemorySpacePex1280;
using core::connection::MemoryTypePex1280;

// Checked while compiling, so a descriptor or map that stops meeting the generic concepts breaks
// the build here before any test runs.
static_assert(core::connection::TcsiMemoryDescriptor<MemoryDescriptorPex1280>);
static_assert(core::connection::TcsiMemoryMap<MemorySpacePex1280, MemoryDescriptorPex1280>);

constexpr auto REGISTERS = MemoryTypePex1280::REGISTERS;

// Sizes come from the memory type and not from the range: REGISTERS gives 1 to 128 bytes, while
// the other values tried, on either side of it and at the 32-bit maximum, give 0 for both limits.
TEST(MemoryDescriptorPex1280, TransferSizesFollowTheKind) {
    const MemoryDescriptorPex1280 registers({0x10, 0x8F}, REGISTERS);
    // The binding also fixes the order of the descriptor's members as range, type, minimum,
    // maximum; reordering them would fail the checks below or stop them compiling.
    const auto& [range, type, minimum, maximum] = registers;
    EXPECT_EQ(range, (AddressRange{0x10, 0x8F}));
    EXPECT_EQ(type, REGISTERS);
    EXPECT_EQ(minimum, 1U);
    EXPECT_EQ(maximum, 128U);
    EXPECT_EQ(static_cast<std::uint32_t>(REGISTERS), 1U);

    for (const std::uint32_t kind : {0U, 2U, 3U, 0xFFFFFFFFU}) {
        const MemoryDescriptorPex1280 other({0x0, 0x3}, static_cast<MemoryTypePex1280>(kind));
        EXPECT_EQ(other.minimumDataSize, 0U) << kind;
        EXPECT_EQ(other.maximumDataSize, 0U) << kind;
        EXPECT_EQ(MemoryDescriptorPex1280::getMinimumDataSize(other.memoryType), 0U);
        EXPECT_EQ(MemoryDescriptorPex1280::getMaximumDataSize(other.memoryType), 0U);
    }
}

// Strips the descriptors down to their ranges so that a whole map compares in one line, checking
// type and sizes on the way. It uses EXPECT because the fatal ASSERT macros need a function
// returning void.
std::vector<AddressRange> rangesOf(const MemorySpacePex1280& space) {
    std::vector<AddressRange> ranges;
    for (const auto& descriptor : space.getMemoryDescriptors()) {
        EXPECT_EQ(descriptor.memoryType, REGISTERS);
        EXPECT_EQ(descriptor.minimumDataSize, 1U);
        EXPECT_EQ(descriptor.maximumDataSize, 128U);
        ranges.push_back(descriptor.range);
    }
    return ranges;
}

TEST(MemorySpacePex1280, TheWholeSpaceForAnyDeviceTypeAndOnlyIdentificationWithoutOne) {
    // The two ranges touch without a gap, 0xB07 being followed by 0xB08, and together cover the
    // 32-bit address space. They remain separate descriptors, which matters for lookups across
    // that point.
    const std::vector<AddressRange> whole{{0x0, 0xB07}, {0xB08, 0xFFFFFFFF}};
    for (const auto& type : {DevicesPex1280::MAIN_USER, DevicesPex1280::MAIN_ADMIN, DeviceType::createDeviceType()}) {
        EXPECT_EQ(rangesOf(MemorySpacePex1280::getDeviceSpace(type)), whole);
    }
    // Without a device type the map shrinks to three registers of four bytes, 0x0 to 0xB, kept as
    // three descriptors rather than one of twelve bytes.
    EXPECT_EQ(rangesOf(MemorySpacePex1280::getDeviceSpace(std::nullopt)),
              (std::vector<AddressRange>{{0x0, 0x3}, {0x4, 0x7}, {0x8, 0xB}}));
}

// One lookup: which map to ask, the inclusive range to find, and the position of the expected
// descriptor in that map's list.
struct LookupCase {
    std::string name;
    // False asks for the map built from std::nullopt, so index then counts within the three small
    // descriptors.
    bool withDeviceType;
    AddressRange range;
    // The descriptor found; none: refused.
    std::optional<std::size_t> index;
};

// GoogleTest finds this overload through the namespace of LookupCase, so it must stay beside the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const LookupCase& c, std::ostream* out) {
    *out << c.name;
}

// A range is refused when no single descriptor holds it, even if neighbours cover it together:
// 0xB06 to 0xB09 begins in descriptor 0 and ends in 1, and 0x0 to 0x7 without a type spans
// descriptors 0 and 1. The rows ending at 0xFFFFFFFF guard the inclusive end, since an end plus
// one would wrap to 0 in 32 bits. The vector must be defined above the instantiation that copies
// it.
const std::vector<LookupCase> LOOKUP_CASES{
    {"SaveTrigger", true, {0xB04, 0xB07}, 0},
    {"DirtyFlagsToSaveTrigger", true, {0xB00, 0xB07}, 0},
    {"AcrossTheBoundary", true, {0xB06, 0xB09}, std::nullopt},
    {"OneByteEachSide", true, {0xB07, 0xB08}, std::nullopt},
    {"FirstOfTheUpperRange", true, {0xB08, 0xB0B}, 1},
    {"LastAddresses", true, {0xFFFFFFFC, 0xFFFFFFFF}, 1},
    {"LastAddress", true, {0xFFFFFFFF, 0xFFFFFFFF}, 1},
    {"AdminPassword", true, {0x10, 0x8F}, 0},
    {"Identifier", false, {0x0, 0x3}, 0},
    {"Trigger", false, {0x4, 0x7}, 1},
    {"Status", false, {0x8, 0xB}, 2},
    {"IdentifierAndTrigger", false, {0x0, 0x7}, std::nullopt},
    {"UpdateStatus", false, {0xC, 0xF}, std::nullopt},
    {"RegisterAboveTheStatus", false, {0x100, 0x103}, std::nullopt},
    {"LastAddressesWithoutType", false, {0xFFFFFFFC, 0xFFFFFFFF}, std::nullopt},
};

class MemoryDescriptorLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(MemoryDescriptorLookup, FirstDescriptorHoldingTheWholeRange) {
    const auto& c = GetParam();
    // Naming the optional type in one branch gives the conditional a common type to which
    // std::nullopt can convert.
    const auto space = MemorySpacePex1280::getDeviceSpace(
        c.withDeviceType ? std::optional<DeviceType>(DevicesPex1280::MAIN_USER) : std::nullopt);
    const auto found = space.getMemoryDescriptor(c.range);
    if (c.index) {
        ASSERT_TRUE(found.isOk()) << found.getDetailErrorMessage();
        // Compares with the descriptor at the expected position, so finding the range in a
        // different descriptor fails too.
        EXPECT_EQ(found.getValue(), space.getMemoryDescriptors().at(*c.index));
    } else {
        ASSERT_FALSE(found.isOk());
        EXPECT_EQ(found.getGeneralErrorMessage(), "Invalid address!");
        EXPECT_EQ(found.getDetailErrorMessage(), "range: " + c.range.toHexString());
        EXPECT_EQ(found.getSpecificInfo(), nullptr);
    }
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MemoryDescriptorLookup, ::testing::ValuesIn(LOOKUP_CASES),
                         [](const ::testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

// The range 0x10 to 0x13 lies in both descriptors and the first one answers. The range 0xFC to
// 0x103 runs past 0xFF, so the search must pass over the partly matching first entry and go on to
// the second.
TEST(MemorySpacePex1280, OverlappingDescriptorsAnswerInListOrder) {
    const MemorySpacePex1280 space({{{0x0, 0xFF}, static_cast<MemoryTypePex1280>(7)}, {{0x0, 0xFFF}, REGISTERS}});
    EXPECT_EQ(space.getMemoryDescriptor({0x10, 0x13}).getValue().memoryType, static_cast<MemoryTypePex1280>(7));
    EXPECT_EQ(space.getMemoryDescriptor({0xFC, 0x103}).getValue().memoryType, REGISTERS);
}

TEST(MemorySpacePex1280, CommonFormKeepsRegionsAndSizesWithTypeZero) {
    // The list is unsorted and overlapping on purpose: 0x0 to 0x3 comes last and repeats part of
    // the first range. A conversion that sorted, merged or dropped entries would fail the
    // comparison by index. Type 5 has sizes 0, which must also carry over.
    const MemorySpacePex1280 mixed({{{0x0, 0xFF}, REGISTERS},
                                    {{0x100, 0x1FF}, static_cast<MemoryTypePex1280>(5)},
                                    {{0x0, 0x3}, REGISTERS}});
    for (const auto& space : {MemorySpacePex1280::getDeviceSpace(DevicesPex1280::MAIN_USER),
                              MemorySpacePex1280::getDeviceSpace(std::nullopt), mixed}) {
        const auto common = space.toCommonMemorySpace();
        const auto& own = space.getMemoryDescriptors();
        ASSERT_EQ(common.getMemoryDescriptors().size(), own.size());
        for (std::size_t i = 0; i < own.size(); ++i) {
            const auto& c = common.getMemoryDescriptors()[i];
            EXPECT_EQ(c.range, own[i].range);
            EXPECT_EQ(c.memoryType, 0U);
            EXPECT_EQ(c.minimumDataSize, own[i].minimumDataSize);
            EXPECT_EQ(c.maximumDataSize, own[i].maximumDataSize);
        }
    }
}

TEST(MemorySpacePex1280, NamedRegisterRanges) {
    using M = MemorySpacePex1280;
    // Holds the range taken from the class beside the literal bounds it must have; both bounds are
    // inclusive.
    struct Named {
        const char* name;
        AddressRange range;
        std::uint32_t first;
        std::uint32_t last;
    };
// Builds the text and the constant from one token, so the name in a failure message cannot drift
// from the range being checked. The bounds are typed separately and stay independent of the class.
#define ZAST_NAMED(name, first, last) {#name, M::name, first, last}
    const std::vector<Named> named{
        ZAST_NAMED(STATUS, 0x008, 0x00B),
        ZAST_NAMED(GROUP_DIRTY_FLAGS, 0xB00, 0xB03),
        ZAST_NAMED(FPGA_BOARD_TEMPERATURE, 0x108, 0x10B),
        ZAST_NAMED(SHUTTER_TEMPERATURE, 0x10C, 0x10F),
        ZAST_NAMED(SERIAL_NUMBER_CURRENT, 0x110, 0x12F),
        ZAST_NAMED(FPS_LOCK, 0x15C, 0x15F),
        ZAST_NAMED(PLUGIN_TYPE, 0x104, 0x107),
        ZAST_NAMED(LED_R_BRIGHTNESS_CURRENT, 0x150, 0x153),
        ZAST_NAMED(LED_G_BRIGHTNESS_CURRENT, 0x154, 0x157),
        ZAST_NAMED(LED_B_BRIGHTNESS_CURRENT, 0x158, 0x15B),
        ZAST_NAMED(TEST_PATTERN, 0x200, 0x203),
        ZAST_NAMED(FRAMERATE_CURRENT, 0x204, 0x207),
        ZAST_NAMED(VIDEO_FORMAT_CURRENT, 0x208, 0x20B),
        ZAST_NAMED(NUC_ENABLE, 0x300, 0x303),
        ZAST_NAMED(SNUC_ENABLE, 0x304, 0x307),
        ZAST_NAMED(NUC_UPDATE_MODE_ENABLE, 0x308, 0x30B),
        ZAST_NAMED(NUC_UPDATE_MODE_CURRENT, 0x30C, 0x30F),
        ZAST_NAMED(NUC_MAX_PERIOD_CURRENT, 0x310, 0x313),
        ZAST_NAMED(NUC_ADAPTIVE_THRESHOLD_CURRENT, 0x314, 0x317),
        ZAST_NAMED(INTERNAL_SHUTTER_POSITION, 0x318, 0x31B),
        ZAST_NAMED(SHUTTER_COUNTER, 0x31C, 0x31F),
        ZAST_NAMED(TIME_FROM_LAST_NUC_OFFSET_UPDATE, 0x320, 0x323),
        ZAST_NAMED(USE_INTERNAL_SHUTTER, 0x3FC, 0x3FF),
        ZAST_NAMED(UART_BAUDRATE_CURRENT, 0x400, 0x403),
        ZAST_NAMED(BOLOMETER_TEMPERATURE_IN_CELSIUS, 0x50C, 0x50F),
        ZAST_NAMED(CURRENT_GSK_DAC, 0x510, 0x513),
        ZAST_NAMED(CURRENT_GFID_DAC, 0x514, 0x517),
        ZAST_NAMED(CURRENT_C_INT, 0x518, 0x51B),
        ZAST_NAMED(CURRENT_T_INT, 0x51C, 0x51F),
        ZAST_NAMED(MANUAL_GSK_DAC_CURRENT, 0x520, 0x523),
        ZAST_NAMED(MANUAL_GFID_DAC_CURRENT, 0x524, 0x527),
        ZAST_NAMED(MANUAL_C_INT_CURRENT, 0x528, 0x52B),
        ZAST_NAMED(MANUAL_T_INT_CURRENT, 0x52C, 0x52F),
        ZAST_NAMED(INTERLINE_CURRENT, 0x530, 0x533),
        ZAST_NAMED(INTERFRAME_CURRENT, 0x534, 0x537),
        ZAST_NAMED(BOLOMETER_CONFIGURATION_SELECT, 0x538, 0x53B),
        ZAST_NAMED(SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT, 0x600, 0x603),
        ZAST_NAMED(SMART_MEDIAN_THRESHOLD_CURRENT, 0x604, 0x607),
        ZAST_NAMED(IMAGE_EQUALIZATION_TYPE_CURRENT, 0x700, 0x703),
        ZAST_NAMED(MGC_CONTRAST_CURRENT, 0x704, 0x707),
        ZAST_NAMED(MGC_BRIGHTNESS_CURRENT, 0x708, 0x70B),
        ZAST_NAMED(AUTO_LINEAR_CONTRAST_CURRENT, 0x710, 0x713),
        ZAST_NAMED(AUTO_LINEAR_BRIGHTNESS_CURRENT, 0x714, 0x717),
        ZAST_NAMED(AGC_NH_SMOOTHING_CURRENT, 0x70C, 0x70F),
        ZAST_NAMED(LINEAR_GAIN_WEIGHT_CURRENT, 0x718, 0x71B),
        ZAST_NAMED(CLIP_LIMIT_CURRENT, 0x71C, 0x71F),
        ZAST_NAMED(PLATEAU_TAIL_REJECTION_CURRENT, 0x720, 0x723),
        ZAST_NAMED(PLATEAU_SMOOTHING_CURRENT, 0x728, 0x72B),
        ZAST_NAMED(MAX_AMPLIFICATION_CURRENT, 0x724, 0x727),
        ZAST_NAMED(GAMMA_CORRECTION_CURRENT, 0x72C, 0x72F),
        ZAST_NAMED(DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT, 0x800, 0x803),
        ZAST_NAMED(DEAD_PIXELS_CORRECTION_ENABLED_FACTORY_CURRENT, 0x804, 0x807),
        ZAST_NAMED(PALETTE_INDEX_CURRENT, 0x20C, 0x20F),
        ZAST_NAMED(CURRENT_PRESET_INDEX, 0x904, 0x907),
        ZAST_NAMED(SELECTED_PRESET_INDEX_CURRENT, 0x90C, 0x90F),
    };
#undef ZAST_NAMED
    // Catches a row lost from the list; adding a row means raising this number. A range newly
    // added to the class is not noticed until it gets a row.
    EXPECT_EQ(named.size(), 55U);
    const auto space = MemorySpacePex1280::getDeviceSpace(DevicesPex1280::MAIN_USER);
    for (const auto& n : named) {
        EXPECT_EQ(n.range.first, n.first) << n.name;
        EXPECT_EQ(n.range.last, n.last) << n.name;
        // The last address is inclusive, so a difference of 3 means four bytes. STATUS runs from
        // 0x8 to 0xB and starts on a multiple of 4, so it passes.
        const bool oneRegister = n.last - n.first == 3 && n.first % 4 == 0;
        // Comparing the two conditions for equality makes the exception strict:
        // SERIAL_NUMBER_CURRENT, 32 bytes from 0x110 to 0x12F, must differ from the one-register
        // shape, and no other row may.
        EXPECT_EQ(!oneRegister, std::string(n.name) == "SERIAL_NUMBER_CURRENT") << n.name;
        EXPECT_TRUE(space.getMemoryDescriptor(n.range).isOk()) << n.name;
    }
}

} // namespace
