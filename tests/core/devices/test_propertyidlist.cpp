/*
 * Pins the property id list down to exact numbers: how many ids it registers, at which internal id
 * each group starts, which id strings they carry and which are service or versioned ids. The tests
 * walk the registry by internal id, counting up from 0, and compare with literal positions, so a
 * member added or moved in the list shows up as shifted indexes further on. They share one
 * registry for the whole process and look up only strings that are already registered, since an
 * unknown one would add an id and upset the counts. Two constants from another unit show whether
 * the list was ready during static initialisation.
 */
#include "devices/propertyidlist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Built while the program loads, in whatever order the units run.
extern const std::vector<std::pair<core::PropertyId, std::string>> STATIC_ID_TABLE;
// Taken from the size of one of the list's vectors while the program loads, so it is right only if
// that vector was already filled at that moment.
extern const std::size_t STATIC_USER_PALETTES_COUNT;

namespace ZAST_UNITY_ID {

using core::PropertyId;
using core::PropertyIdList;

// This program creates no id of its own, so the registry holds the list alone.
std::vector<PropertyId> registeredIds() {
    std::vector<PropertyId> ids;
    // The loop has no upper bound of its own: the first index without an id ends it, so ids are
    // expected to be numbered without gaps from 0.
    for (std::uint64_t index = 0;; ++index) {
        const auto id = PropertyId::getPropertyIdByInternalId(index);
        if (!id) {
            return ids;
        }
        ids.push_back(*id);
    }
}

// Splits the 437 ids into three groups that must add up: 208 service, 24 versioned and 205 plain
// ones. A new member in the list changes the total and one of these counts, and shifts the start
// indexes in the tests below.
TEST(PropertyIdList, TheRegistryHoldsTheListAlone) {
    const auto ids = registeredIds();
    ASSERT_EQ(ids.size(), 437u);
    int service = 0;
    int versioned = 0;
    for (const auto& id : ids) {
        service += id.isService() ? 1 : 0;
        versioned += id.isVersioned() ? 1 : 0;
        // The subtraction at the end counts the plain ids correctly only if no id carries both
        // flags; otherwise it would be taken off twice.
        EXPECT_FALSE(id.isService() && id.isVersioned()) << id.getIdString();
        EXPECT_EQ(id.getInfo(), "") << id.getIdString();
        // An id belongs to its own equivalence set, so a set of one means that nothing ties this
        // id to another.
        EXPECT_EQ(PropertyId::getEquivalentPropertyIds(id), std::set<PropertyId>{id}) << id.getIdString();
    }
    EXPECT_EQ(service, 208);
    EXPECT_EQ(versioned, 24);
    EXPECT_EQ(static_cast<int>(ids.size()) - service - versioned, 205);
}

TEST(PropertyIdList, EachGroupStartsAtItsIndex) {
    // A group's size is the distance to the next start: the first holds 14 - 0 = 14 ids, and the
    // presets hold 387 - 147 = 240, which is 15 families of 16 slots. The last start, 436, is also
    // the last id of the 437.
    const std::vector<std::pair<std::uint64_t, PropertyId>> groups{
        {0, PropertyIdList::STATUS},
        {14, PropertyIdList::ARTICLE_NUMBER_CURRENT},
        {26, PropertyIdList::LED_R_BRIGHTNESS_CURRENT},
        {32, PropertyIdList::AUXILARY_TRIGGER_MODE_CURRENT},
        {40, PropertyIdList::PALETTE_INDEX_CURRENT},
        {65, PropertyIdList::GAMMA_CORRECTION_CURRENT},
        {71, PropertyIdList::SHUTTER_COUNTER},
        {84, PropertyIdList::UART_BAUDRATE_CURRENT},
        {86, PropertyIdList::BOLOMETER_TEMPERATURE_ADC},
        {105, PropertyIdList::INTERLINE_CURRENT},
        {137, PropertyIdList::MOTOR_FOCUS_MODE},
        {143, PropertyIdList::AVAILABLE_PRESET_INDEXES},
        {147, PropertyIdList::PRESET_TIMESTAMPS[0]},
        {387, PropertyIdList::ACTIVE_LENS_RANGE},
        {391, PropertyIdList::BOOT_TO_LOADER_IN_FLASH},
        {392, PropertyIdList::PALETTES_FACTORY_CURRENT[0]},
        {424, PropertyIdList::DEAD_PIXELS_FACTORY_CURRENT},
        {428, PropertyIdList::RETICLE_MODE_CURRENT},
        {434, PropertyIdList::ADMIN_PUBLIC_KEY},
        {436, PropertyIdList::GROUP_SAVE_TRIGGER},
    };
    for (const auto& [index, id] : groups) {
        EXPECT_EQ(id.getInternalId(), index) << id.getIdString();
    }
}

// Ties a family's id array to the lookup function that must return the same ids, together with
// what the id strings and flags should be.
struct PresetFamily {
    // Refers to the list's own array instead of copying it; the list has static storage, so the
    // reference stays valid for all tests.
    const PropertyIdList::PresetPropertyIds& ids;
    // Takes the slot counted from 0, although the id strings count from 1.
    std::function<PropertyId(std::uint32_t)> lookup;
    std::string item;
    bool isService;
};

// Built on the first call, thus during a test run and not while the program loads. The order of
// the rows matters: the slot test counts one index through all of them, so they must stand in the
// order in which the list registers its families.
const std::vector<PresetFamily>& presetFamilies() {
    static const std::vector<PresetFamily> families{
        {PropertyIdList::PRESET_TIMESTAMPS, PropertyIdList::getPresetTimestampPropertyId, "TIMESTAMP", false},
        {PropertyIdList::PRESET_IDS, PropertyIdList::getPresetIdPropertyId, "PRESET_ID", false},
        {PropertyIdList::PRESET_GAIN_MATRICES, PropertyIdList::getPresetGainMatrixPropertyId, "GAIN_MATRIX", false},
        {PropertyIdList::PRESET_ONUC_MATRICES, PropertyIdList::getPresetOnucMatrixPropertyId, "ONUC_MATRIX", false},
        {PropertyIdList::PRESET_GSK_TABLES, PropertyIdList::getPresetGskTablePropertyId, "GSK_TABLE", true},
        {PropertyIdList::PRESET_GSKS, PropertyIdList::getPresetGskPropertyId, "GSK", true},
        {PropertyIdList::PRESET_GFIDS, PropertyIdList::getPresetGfidPropertyId, "GFID", true},
        {PropertyIdList::PRESET_CINTS, PropertyIdList::getPresetCintPropertyId, "CINT", true},
        {PropertyIdList::PRESET_TINTS, PropertyIdList::getPresetTintPropertyId, "TINT", true},
        {PropertyIdList::PRESET_VOFFS, PropertyIdList::getPresetVoffPropertyId, "VOFF", true},
        {PropertyIdList::PRESET_IFDS, PropertyIdList::getPresetIfdPropertyId, "IFD", true},
        {PropertyIdList::PRESET_NFDS, PropertyIdList::getPresetNfdPropertyId, "NFD", true},
        {PropertyIdList::PRESET_MFDS, PropertyIdList::getPresetMfdPropertyId, "MFD", true},
        {PropertyIdList::PRESET_SNUC_TABLES, PropertyIdList::getPresetSnucTablePropertyId, "SNUC_TABLE", false},
        {PropertyIdList::PRESET_SNUC_MATRICES, PropertyIdList::getPresetSnucMatrixPropertyId, "SNUC_MATRIX", false},
    };
    return families;
}

// The id of slot s in family f, both counted from 0, must be 147 + 16 * f + s. GSK_TABLE is family
// 4, so its slot 0 is expected at 147 + 64 = 211 with the string "PRESET_1_GSK_TABLE".
TEST(PropertyIdList, PresetFamiliesFollowEachOtherSlotBySlot) {
    std::uint64_t index = 147;
    for (const auto& family : presetFamilies()) {
        for (std::uint32_t slot = 0; slot < 16; ++slot, ++index) {
            // The checked access throws if a family has fewer than 16 ids, so a short array fails
            // the test instead of being read past its end.
            const auto id = family.ids.at(slot);
            const auto expected = "PRESET_" + std::to_string(slot + 1) + "_" + family.item;
            EXPECT_EQ(id.getIdString(), expected);
            EXPECT_EQ(id.getInternalId(), index) << expected;
            EXPECT_EQ(id.isService(), family.isService) << expected;
            EXPECT_FALSE(id.isVersioned()) << expected;
            EXPECT_EQ(family.lookup(slot), id) << expected;
        }
        // 16 is the first slot outside the range. The largest 32-bit value covers a lookup that
        // would add an offset before its range check and wrap round to a valid index.
        EXPECT_THROW(family.lookup(16), std::out_of_range) << family.item;
        EXPECT_THROW(family.lookup(std::numeric_limits<std::uint32_t>::max()), std::out_of_range) << family.item;
    }
    // 15 families of 16 slots end at 147 + 240 = 387, where the next group starts.
    EXPECT_EQ(index, 387u);
}

TEST(PropertyIdList, PalettesAndTheirLookups) {
    // The "{}" in a pattern stands for the palette's number within its family, counted from 1.
    struct Family {
        const std::vector<PropertyId>& ids;
        std::string pattern;
        bool isService;
    };
    // The rows follow the order of registration, because one index runs through all four families.
    const std::vector<Family> families{
        {PropertyIdList::PALETTES_FACTORY_CURRENT, "PALETTE_FACTORY_{}_CURRENT", false},
        {PropertyIdList::PALETTES_USER_CURRENT, "PALETTE_USER_{}_CURRENT", false},
        {PropertyIdList::PALETTES_FACTORY_IN_FLASH, "PALETTE_FACTORY_{}_IN_FLASH", true},
        {PropertyIdList::PALETTES_USER_IN_FLASH, "PALETTE_USER_{}_IN_FLASH", false},
    };
    std::uint64_t index = 392;
    for (const auto& family : families) {
        // The sizes come from the list itself, so a changed number of palettes is caught by the
        // end index: 14 + 2 + 14 + 2 = 32 ids from 392 lead to 424.
        for (std::size_t number = 1; number <= family.ids.size(); ++number, ++index) {
            const auto& id = family.ids[number - 1];
            auto expected = family.pattern;
            expected.replace(expected.find("{}"), 2, std::to_string(number));
            EXPECT_EQ(id.getIdString(), expected);
            EXPECT_EQ(id.getInternalId(), index) << expected;
            EXPECT_EQ(id.isService(), family.isService) << expected;
            EXPECT_FALSE(id.isVersioned()) << expected;
        }
    }
    EXPECT_EQ(index, 424u);

    EXPECT_EQ(PropertyIdList::getPalettesCount(), 16u);
    // The lookups take one number for both kinds, factory palettes first. Index 13 is factory
    // palette 14, index 14 is user palette 14 - 13 = 1 and index 15 is user palette 2.
    for (std::uint32_t palette = 0; palette < 16; ++palette) {
        const bool factory = palette < 14;
        const auto number = std::to_string(factory ? palette + 1 : palette - 13);
        const std::string kind = factory ? "FACTORY" : "USER";
        EXPECT_EQ(PropertyIdList::getPaletteCurrentId(palette).getIdString(),
                  "PALETTE_" + kind + "_" + number + "_CURRENT");
        EXPECT_EQ(PropertyIdList::getPaletteInFlashId(palette).getIdString(),
                  "PALETTE_" + kind + "_" + number + "_IN_FLASH");
    }
    EXPECT_THROW(PropertyIdList::getPaletteCurrentId(16), std::out_of_range);
    EXPECT_THROW(PropertyIdList::getPaletteInFlashId(16), std::out_of_range);
    EXPECT_THROW(PropertyIdList::getPaletteInFlashId(std::numeric_limits<std::uint32_t>::max()), std::out_of_range);
}

TEST(PropertyIdList, ServiceGroupsAndRecordIds) {
    // The bolometer and maintenance groups, whole.
    for (std::uint64_t index = 86; index < 105; ++index) {
        EXPECT_TRUE(PropertyId::getPropertyIdByInternalId(index)->isService()) << index;
    }
    // These are the last three ids of the list, so the end of the loop has to move along when the
    // list grows.
    for (std::uint64_t index = 434; index < 437; ++index) {
        EXPECT_TRUE(PropertyId::getPropertyIdByInternalId(index)->isService()) << index;
    }
    // Records are service ids, their members are not.
    for (const auto& record : {PropertyIdList::IMAGE_FLIP_CURRENT, PropertyIdList::MGC_CONTRAST_BRIGHTNESS_IN_FLASH,
                               PropertyIdList::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT}) {
        EXPECT_TRUE(record.isService()) << record.getIdString();
    }
    for (const auto& member : {PropertyIdList::FLIP_IMAGE_VERTICALLY_CURRENT, PropertyIdList::MGC_BRIGHTNESS_IN_FLASH,
                               PropertyIdList::FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT}) {
        EXPECT_FALSE(member.isService()) << member.getIdString();
    }
}

TEST(PropertyIdList, EveryIdStringFindsItsOwnIdAndTheRenamedMembersTheirs) {
    const auto ids = registeredIds();
    for (const auto& id : ids) {
        // With a known string the call returns the existing id. An unknown string would create
        // one, and the comparison with the id from the registry would then fail.
        EXPECT_EQ(PropertyId::getOrCreatePropertyId(id.getIdString(), "", false), id) << id.getIdString();
    }
    // Confirms that none of the lookups above added an id.
    ASSERT_EQ(registeredIds().size(), ids.size());

    // The member's name differs from its id string in these rows, and the registry knows the
    // string only. Looking up the member's name instead would create another id.
    const std::vector<std::pair<PropertyId, std::string>> renamed{
        {PropertyIdList::ERROR_MESSAGE, "ERROR"},
        {PropertyIdList::DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT, "DEAD_PIXELS_CORRECTION_ENABLED_CURRENT"},
        {PropertyIdList::DEAD_PIXELS_CORRECTION_ENABLED_USER_IN_FLASH, "DEAD_PIXELS_CORRECTION_ENABLED_IN_FLASH"},
        {PropertyIdList::DEAD_PIXELS_USER_CURRENT, "DEAD_PIXELS_CURRENT"},
        {PropertyIdList::DEAD_PIXELS_USER_IN_FLASH, "DEAD_PIXELS_IN_FLASH"},
    };
    for (const auto& [member, idString] : renamed) {
        EXPECT_EQ(member.getIdString(), idString);
        EXPECT_EQ(PropertyId::getOrCreatePropertyId(idString, "", false), member) << idString;
    }
}

TEST(PropertyIdList, ExistsBeforeTheStaticTablesOfOtherUnits) {
    // Stops here on an empty table, since the loop below would then pass without having compared
    // anything.
    ASSERT_FALSE(STATIC_ID_TABLE.empty());
    for (const auto& [id, idString] : STATIC_ID_TABLE) {
        EXPECT_EQ(id.getIdString(), idString);
    }
    EXPECT_EQ(STATIC_USER_PALETTES_COUNT, 2u);
}

} // namespace
