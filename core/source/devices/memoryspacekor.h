/*
 * Models device memory as a list of regions, each an address range with a kind code that fixes its
 * size limits. getKorRegions supplies one of three lists, and a memory space holds a list to find
 * the region of a range or to translate the whole list to the model-independent form. The named
 * registers are compile-time constants independent of that list, so a constant may name a range
 * that the list in use does not cover. The class template joins the shared constants with those of
 * one revision.
 */
#pragma once

// The memory map of the first family's revisions: the region kinds, the region lists of the device kinds and the
// register ranges both revisions have. MemorySpaceKor is instantiated once per model.

#include "connection/addressrange.h"
#include "connection/memoryspace.h"
#include "properties/device.h"
#include "properties/result.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace core::connection {

// 1 registers, 4 byte-wide area, 8 flash written by bursts, 16 eight-byte blocks; other codes have no sizes.
using MemoryTypeKor640 = std::uint32_t;

// One region with its limits. The sizes are computed once, in the constructor, while the fields
// stay public: assigning memoryType later leaves both sizes at the values of the old kind, so
// build a new descriptor instead.
struct MemoryDescriptorKor640 {
    // The codes are distinct bits, but the lookups compare whole values. A combination such as 1 |
    // 8 = 9 matches no case and gets sizes of 0.
    static constexpr MemoryTypeKor640 REGISTERS = 1;
    // Takes the default branch in all three static lookups, so its sizes and its common code are
    // 0. None of the three region tables contains it.
    static constexpr MemoryTypeKor640 UNUSED = 2;
    static constexpr MemoryTypeKor640 BYTES = 4;
    static constexpr MemoryTypeKor640 FLASH = 8;
    static constexpr MemoryTypeKor640 BLOCKS = 16;

    // Accepts any code without a check; for FLASH the sizes become 4 and 252, for an unknown code
    // both become 0. Code that divides by minimumDataSize has to rule out 0 first.
    MemoryDescriptorKor640(const AddressRange& range, MemoryTypeKor640 memoryType);

    AddressRange range;
    MemoryTypeKor640 memoryType;
    std::uint32_t minimumDataSize;
    std::uint32_t maximumDataSize;

    static std::uint32_t getMinimumDataSize(MemoryTypeKor640 memoryType);
    // Equals the minimum for REGISTERS (4) and BYTES (1), so those kinds allow a single size only.
    // A new kind needs a case here, in getMinimumDataSize and, unless 0 is right for it, in
    // getCommonMemoryType.
    static std::uint32_t getMaximumDataSize(MemoryTypeKor640 memoryType);
    // The code of the model-independent map: 4 -> 1, 8 -> 2, 16 -> 3, 0 otherwise.
    static std::uint32_t getCommonMemoryType(MemoryTypeKor640 memoryType);

    // Compares the range, the code and both sizes, so two descriptors with the same range but
    // different kinds are unequal.
    bool operator==(const MemoryDescriptorKor640&) const = default;
};

// The registers of both revisions.
struct KorRegisters {
    // The stored copy of a setting lies this far above its working register.
    static constexpr std::uint32_t FLASH_COPY_OFFSET = 0xD0800000;
    // The dead pixel tables below span 0x2000 bytes, which is 2048 four-byte words, one more than
    // this limit.
    static constexpr std::uint32_t MAX_DEADPIXELS_COUNT = 2047;

    // The one constant in this struct that lies inside a region of all three maps, so it can be
    // looked up before the device kind is known.
    static constexpr AddressRange STATUS{0x0000000C, 0x0000000F};
    static constexpr AddressRange MAIN_FIRMWARE_VERSION{0x00000100, 0x00000103};
    static constexpr AddressRange LOADER_FIRMWARE_VERSION{0x00000170, 0x00000173};
    static constexpr AddressRange PLUGIN_TYPE{0x00000104, 0x00000107};
    // The loader's map has no row for this word: its row for PLUGIN_TYPE ends at 0x00000107, one
    // byte before this range starts. The main map covers it with its row from 0x00000000 to
    // 0x00000FFF.
    static constexpr AddressRange MAIN_FIRMWARE_TYPE{0x00000108, 0x0000010B};
    static constexpr AddressRange FPGA_BOARD_TEMPERATURE{0x0000010C, 0x0000010F};
    static constexpr AddressRange SHUTTER_TEMPERATURE{0x00000110, 0x00000113};
    static constexpr AddressRange LED_R_BRIGHTNESS_CURRENT{0x00000164, 0x00000167};
    // An example of the offset: 0x00000164 + 0xD0800000 = 0xD0800164. Both ranges of a pair are
    // written out as literals, so moving a register means changing both by the same amount.
    static constexpr AddressRange LED_R_BRIGHTNESS_IN_FLASH{0xD0800164, 0xD0800167};
    static constexpr AddressRange LED_G_BRIGHTNESS_CURRENT{0x00000168, 0x0000016B};
    static constexpr AddressRange LED_G_BRIGHTNESS_IN_FLASH{0xD0800168, 0xD080016B};
    static constexpr AddressRange LED_B_BRIGHTNESS_CURRENT{0x0000016C, 0x0000016F};
    static constexpr AddressRange LED_B_BRIGHTNESS_IN_FLASH{0xD080016C, 0xD080016F};
    static constexpr AddressRange AUXILARY_TRIGGER_MODE_CURRENT{0x00000174, 0x00000177};
    static constexpr AddressRange AUXILARY_TRIGGER_MODE_IN_FLASH{0xD0800174, 0xD0800177};
    static constexpr AddressRange AUXILARY_TRIGGER_PIN_0_CURRENT{0x00000178, 0x0000017B};
    static constexpr AddressRange AUXILARY_TRIGGER_PIN_0_IN_FLASH{0xD0800178, 0xD080017B};
    static constexpr AddressRange AUXILARY_TRIGGER_PIN_1_CURRENT{0x0000017C, 0x0000017F};
    static constexpr AddressRange AUXILARY_TRIGGER_PIN_1_IN_FLASH{0xD080017C, 0xD080017F};
    static constexpr AddressRange AUXILARY_TRIGGER_PIN_2_CURRENT{0x00000180, 0x00000183};
    static constexpr AddressRange AUXILARY_TRIGGER_PIN_2_IN_FLASH{0xD0800180, 0xD0800183};
    // The constants are not sorted by address: 0x220 stands before 0x204. Search the whole struct
    // for an overlap before adding a range.
    static constexpr AddressRange FPS_LOCK{0x00000220, 0x00000223};
    static constexpr AddressRange FRAME_RATE_CURRENT{0x00000204, 0x00000207};
    static constexpr AddressRange FRAME_RATE_IN_FLASH{0xD0800204, 0xD0800207};
    static constexpr AddressRange IMAGE_FLIP_CURRENT{0x00000208, 0x0000020B};
    static constexpr AddressRange IMAGE_FLIP_IN_FLASH{0xD0800208, 0xD080020B};
    static constexpr AddressRange IMAGE_FREEZE{0x0000020C, 0x0000020F};
    static constexpr AddressRange GAMMA_CORRECTION_CURRENT{0x00000634, 0x00000637};
    static constexpr AddressRange GAMMA_CORRECTION_IN_FLASH{0xD0800634, 0xD0800637};
    static constexpr AddressRange MAX_AMPLIFICATION_CURRENT{0x00000638, 0x0000063B};
    static constexpr AddressRange MAX_AMPLIFICATION_IN_FLASH{0xD0800638, 0xD080063B};
    static constexpr AddressRange TEST_PATTERN{0x00000214, 0x00000217};
    static constexpr AddressRange VIDEO_FORMAT_CURRENT{0x00000210, 0x00000213};
    static constexpr AddressRange VIDEO_FORMAT_IN_FLASH{0xD0800210, 0xD0800213};
    static constexpr AddressRange VIDEO_STANDARD_HDMI_CURRENT{0x00000240, 0x00000243};
    static constexpr AddressRange VIDEO_STANDARD_HDMI_IN_FLASH{0xD0800240, 0xD0800243};
    static constexpr AddressRange VIDEO_STANDARD_CVBS_CURRENT{0x00000244, 0x00000247};
    static constexpr AddressRange VIDEO_STANDARD_CVBS_IN_FLASH{0xD0800244, 0xD0800247};
    static constexpr AddressRange RETICLE_MODE_CURRENT{0x00000234, 0x00000237};
    static constexpr AddressRange RETICLE_MODE_IN_FLASH{0xD0800234, 0xD0800237};
    static constexpr AddressRange CROSS_SHIFT_X_AXIS_CURRENT{0x00000238, 0x0000023B};
    static constexpr AddressRange CROSS_SHIFT_X_AXIS_IN_FLASH{0xD0800238, 0xD080023B};
    static constexpr AddressRange CROSS_SHIFT_Y_AXIS_CURRENT{0x0000023C, 0x0000023F};
    static constexpr AddressRange CROSS_SHIFT_Y_AXIS_IN_FLASH{0xD080023C, 0xD080023F};
    static constexpr AddressRange SHUTTER_COUNTER{0x00000300, 0x00000303};
    static constexpr AddressRange TIME_FROM_LAST_NUC_OFFSET_UPDATE{0x00000304, 0x00000307};
    static constexpr AddressRange NUC_UPDATE_MODE_CURRENT{0x00000308, 0x0000030B};
    static constexpr AddressRange NUC_UPDATE_MODE_IN_FLASH{0xD0800308, 0xD080030B};
    static constexpr AddressRange NUC_ENABLE{0x0000030C, 0x0000030F};
    static constexpr AddressRange INTERNAL_SHUTTER_POSITION{0x00000314, 0x00000317};
    static constexpr AddressRange SNUC_ENABLE{0x00000318, 0x0000031B};
    static constexpr AddressRange NUC_MAX_PERIOD_CURRENT{0x00000320, 0x00000323};
    static constexpr AddressRange NUC_MAX_PERIOD_IN_FLASH{0xD0800320, 0xD0800323};
    static constexpr AddressRange NUC_UPDATE_MODE_ENABLE{0x00000310, 0x00000313};
    static constexpr AddressRange NUC_ADAPTIVE_THRESHOLD_CURRENT{0x00000324, 0x00000327};
    static constexpr AddressRange NUC_ADAPTIVE_THRESHOLD_IN_FLASH{0xD0800324, 0xD0800327};
    // This working register has a row of its own in the loader's map, so a lookup finds it there
    // as well as in the main map.
    static constexpr AddressRange UART_BAUDRATE_CURRENT{0x00000400, 0x00000403};
    static constexpr AddressRange UART_BAUDRATE_IN_FLASH{0xD0800400, 0xD0800403};
    // Taking the offset away gives 0x00000000, the first word of each map. No constant ending in
    // _CURRENT pairs with this one.
    static constexpr AddressRange BOOT_TO_LOADER_IN_FLASH{0xD0800000, 0xD0800003};
    static constexpr AddressRange BOLOMETER_TEMPERATURE_ADC{0x00000500, 0x00000503};
    // CURRENT_ in front and _CURRENT at the end mark different words in this group: this one is
    // 0x504, while MANUAL_GSK_DAC_CURRENT is 0x51C. Only the MANUAL_ ranges have a stored
    // counterpart here, for example 0xD080051C.
    static constexpr AddressRange CURRENT_GSK_DAC{0x00000504, 0x00000507};
    static constexpr AddressRange MANUAL_GSK_DAC_CURRENT{0x0000051C, 0x0000051F};
    static constexpr AddressRange MANUAL_GSK_DAC_IN_FLASH{0xD080051C, 0xD080051F};
    static constexpr AddressRange CURRENT_GFID_DAC{0x00000508, 0x0000050B};
    static constexpr AddressRange MANUAL_GFID_DAC_CURRENT{0x00000520, 0x00000523};
    static constexpr AddressRange MANUAL_GFID_DAC_IN_FLASH{0xD0800520, 0xD0800523};
    static constexpr AddressRange CURRENT_VOFF_DAC{0x0000050C, 0x0000050F};
    static constexpr AddressRange MANUAL_VOFF_DAC_CURRENT{0x00000524, 0x00000527};
    static constexpr AddressRange MANUAL_VOFF_DAC_IN_FLASH{0xD0800524, 0xD0800527};
    static constexpr AddressRange MANUAL_T_INT_CURRENT{0x0000052C, 0x0000052F};
    static constexpr AddressRange MANUAL_T_INT_IN_FLASH{0xD080052C, 0xD080052F};
    static constexpr AddressRange CURRENT_T_INT{0x00000518, 0x0000051B};
    static constexpr AddressRange MANUAL_C_INT_CURRENT{0x00000528, 0x0000052B};
    static constexpr AddressRange MANUAL_C_INT_IN_FLASH{0xD0800528, 0xD080052B};
    static constexpr AddressRange CURRENT_C_INT{0x00000514, 0x00000517};
    // The suffix does not promise a stored counterpart: neither this range nor
    // FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT has an _IN_FLASH constant.
    static constexpr AddressRange TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT{0x00000510, 0x00000513};
    static constexpr AddressRange TIME_DOMAIN_AVERAGE_CURRENT{0x00000600, 0x00000603};
    static constexpr AddressRange TIME_DOMAIN_AVERAGE_IN_FLASH{0xD0800600, 0xD0800603};
    static constexpr AddressRange IMAGE_EQUALIZATION_TYPE_CURRENT{0x00000604, 0x00000607};
    static constexpr AddressRange IMAGE_EQUALIZATION_TYPE_IN_FLASH{0xD0800604, 0xD0800607};
    static constexpr AddressRange LINEAR_GAIN_WEIGHT_CURRENT{0x00000620, 0x00000623};
    static constexpr AddressRange LINEAR_GAIN_WEIGHT_IN_FLASH{0xD0800620, 0xD0800623};
    static constexpr AddressRange CLIP_LIMIT_CURRENT{0x00000624, 0x00000627};
    static constexpr AddressRange CLIP_LIMIT_IN_FLASH{0xD0800624, 0xD0800627};
    static constexpr AddressRange PLATEAU_TAIL_REJECTION_CURRENT{0x00000628, 0x0000062B};
    static constexpr AddressRange PLATEAU_TAIL_REJECTION_IN_FLASH{0xD0800628, 0xD080062B};
    static constexpr AddressRange SMART_MEDIAN_THRESHOLD_CURRENT{0x00000630, 0x00000633};
    static constexpr AddressRange SMART_MEDIAN_THRESHOLD_IN_FLASH{0xD0800630, 0xD0800633};
    static constexpr AddressRange SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_CURRENT{0x0000062C, 0x0000062F};
    static constexpr AddressRange SMART_TIME_DOMAIN_AVERAGE_THRESHOLD_IN_FLASH{0xD080062C, 0xD080062F};
    static constexpr AddressRange MGC_CONTRAST_BRIGHTNESS_CURRENT{0x00000608, 0x0000060B};
    static constexpr AddressRange MGC_CONTRAST_BRIGHTNESS_IN_FLASH{0xD0800608, 0xD080060B};
    static constexpr AddressRange FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT{0x0000060C, 0x0000060F};
    static constexpr AddressRange AGC_NH_SMOOTHING_CURRENT{0x00000610, 0x00000613};
    static constexpr AddressRange AGC_NH_SMOOTHING_IN_FLASH{0xD0800610, 0xD0800613};
    static constexpr AddressRange PLATEAU_SMOOTHING_CURRENT{0x0000063C, 0x0000063F};
    static constexpr AddressRange PLATEAU_SMOOTHING_IN_FLASH{0xD080063C, 0xD080063F};
    static constexpr AddressRange SPATIAL_MEDIAN_FILTER_ENABLE_CURRENT{0x00000614, 0x00000617};
    static constexpr AddressRange SPATIAL_MEDIAN_FILTER_ENABLE_IN_FLASH{0xD0800614, 0xD0800617};
    // Spans 0x2000 = 8192 bytes. The region kind is REGISTERS with a maximum of 4, so covering it
    // takes 2048 pieces; the stored table lies in FLASH, where pieces of 252 bring that down to
    // 33, the last one of 128 bytes.
    static constexpr AddressRange DEAD_PIXELS_FACTORY_CURRENT{0x20000000, 0x20001FFF};
    static constexpr AddressRange DEAD_PIXELS_REPLACEMENTS_FACTORY_CURRENT{0x21000000, 0x21007FFF};
    // FLASH_COPY_OFFSET does not apply to the dead pixel tables: 0x20000000 + 0xD0800000 would be
    // 0xF0800000, which lies in the BLOCKS region. The four stored tables follow one another
    // without a gap instead, from 0xD0801000 to 0xD0814FFF, so growing one means moving those
    // after it.
    static constexpr AddressRange DEAD_PIXELS_FACTORY_IN_FLASH{0xD0801000, 0xD0802FFF};
    static constexpr AddressRange DEAD_PIXELS_REPLACEMENTS_FACTORY_IN_FLASH{0xD0803000, 0xD080AFFF};
    static constexpr AddressRange DEAD_PIXELS_USER_CURRENT{0x22000000, 0x22001FFF};
    static constexpr AddressRange DEAD_PIXELS_REPLACEMENTS_USER_CURRENT{0x23000000, 0x23007FFF};
    static constexpr AddressRange DEAD_PIXELS_USER_IN_FLASH{0xD080B000, 0xD080CFFF};
    static constexpr AddressRange DEAD_PIXELS_REPLACEMENTS_USER_IN_FLASH{0xD080D000, 0xD0814FFF};
    // Has no stored counterpart here, unlike the user switch at 0x800 next to it.
    static constexpr AddressRange ENABLE_ADMIN_DP_REPLACEMENT{0x00000804, 0x00000807};
    static constexpr AddressRange ENABLE_USER_DP_REPLACEMENT_CURRENT{0x00000800, 0x00000803};
    static constexpr AddressRange ENABLE_USER_DP_REPLACEMENT_IN_FLASH{0xD0800800, 0xD0800803};
    static constexpr AddressRange MOTOR_FOCUS_MODE{0x00000900, 0x00000903};
    static constexpr AddressRange CURRENT_MF_POSITION{0x00000904, 0x00000907};
    static constexpr AddressRange TARGET_MF_POSITION{0x00000908, 0x0000090B};
    static constexpr AddressRange MAXIMAL_MF_POSITION{0x0000090C, 0x0000090F};
    // Spans 32 bytes, eight times the size limit of its REGISTERS region, so it cannot be covered
    // in one piece. The article number and the device serial number have the same length.
    static constexpr AddressRange LENS_SERIAL_NUMBER{0x00000910, 0x0000092F};
    static constexpr AddressRange LENS_ARTICLE_NUMBER{0x00000930, 0x0000094F};
    static constexpr AddressRange SELECTED_PRESET_INDEX_CURRENT{0x00000A00, 0x00000A03};
    static constexpr AddressRange SELECTED_PRESET_INDEX_IN_FLASH{0xD0800A00, 0xD0800A03};
    // A separate word from SELECTED_PRESET_INDEX_CURRENT at 0xA00, and without a stored
    // counterpart here.
    static constexpr AddressRange CURRENT_PRESET_INDEX{0x00000A04, 0x00000A07};
    static constexpr AddressRange SERIAL_NUMBER_IN_FLASH{0xD0800114, 0xD0800133};
    static constexpr AddressRange SERIAL_NUMBER_CURRENT{0x00000114, 0x00000133};
    static constexpr AddressRange PALETTE_INDEX_CURRENT{0x00000200, 0x00000203};
    static constexpr AddressRange PALETTE_INDEX_IN_FLASH{0xD0800200, 0xD0800203};
};

// The registers of a revision that has none beyond those of both.
struct KorNoExtraRegisters {};

// The region lists of the three maps.
enum class KorMap { NO_DEVICE, LOADER, MAIN };
// Builds a new vector on each call, so the caller owns the result and can move it into a memory
// space.
std::vector<MemoryDescriptorKor640> getKorRegions(KorMap map);

// The regions of one device kind in search order.
class MemorySpaceKorBase : public KorRegisters {
public:
    // Takes the list by value and moves it in, so a caller that passes a temporary avoids a copy.
    // The list is not checked for order, overlap or emptiness; where regions overlap, the earlier
    // one wins a lookup.
    explicit MemorySpaceKorBase(std::vector<MemoryDescriptorKor640> descriptors)
        : m_descriptors(std::move(descriptors)) {}

    // The first region that holds the whole range, else "Invalid address!" / "range: {}".
    core::ValueResult<MemoryDescriptorKor640> getMemoryDescriptor(const AddressRange& range) const;
    // The reference is valid only while this object lives. Since getDeviceSpace returns by value,
    // store its result in a variable before looping over the regions.
    const std::vector<MemoryDescriptorKor640>& getMemoryDescriptors() const { return m_descriptors; }
    // Produces a separate map and leaves this one unchanged; registers appear in it with code 0.
    MemorySpace toCommonMemorySpace() const;

private:
    std::vector<MemoryDescriptorKor640> m_descriptors;
};

// The map of a revision whose kinds are D; Extra holds the registers only that revision has.
template <typename D, typename Extra>
class MemorySpaceKor : public MemorySpaceKorBase, public Extra {
public:
    // Register names come from two bases, KorRegisters and Extra. A name declared in both makes
    // its unqualified use through this class ambiguous and fails to compile, so Extra must not
    // redeclare a shared register.
    explicit MemorySpaceKor(std::vector<MemoryDescriptorKor640> descriptors)
        : MemorySpaceKorBase(std::move(descriptors)) {}

    // No device kind: identifier and status word; D::LOADER: the loader's map; any other type: main firmware.
    static MemorySpaceKor getDeviceSpace(const std::optional<core::DeviceType>& deviceType);
};

} // namespace core::connection
