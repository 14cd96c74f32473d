/*
 * Holds the storage behind the PropertyIdList references and creates the ids in it. The macro
 * lists of the header are expanded here three times: into placeholder members, into references
 * bound to them, and into the calls that replace the placeholders. The first
 * PropertyIdListInitializer constructed in the program runs the creation, and later ones find the
 * flag set. Lookups then read through the references, so they depend on that creation having run.
 */
#include "devices/propertyidlist.h"

#include "properties/utils.h"

#include <string>
#include <utility>

namespace core {

namespace {

enum class Kind { PLAIN, SERVICE, VERSIONED };

// The slot numbers are discarded and only their count matters: the sequence 0 to 15 expands to
// sixteen PropertyId(0) values.
template <std::size_t... Slot>
constexpr PropertyIdList::PresetPropertyIds unsetPresetIds(std::index_sequence<Slot...>) {
    return {(static_cast<void>(Slot), PropertyId(0))...};
}

// Placeholders until the list is created.
constexpr PropertyIdList::PresetPropertyIds unsetPresetIds() {
    return unsetPresetIds(std::make_index_sequence<PropertyIdList::PRESET_SLOTS_COUNT>());
}

// Constant-initialised, so it is valid before any dynamic initialisation and the creation can run from the
// first unit that needs it; the members are overwritten there.
struct Storage {
// The order of members here doesn't decide an id's index; the order of creation in
// createPropertyIds does.
#define ZAST_STORE_SINGLE_PROPERTY_ID(member, idString, kind) PropertyId member{0};
    ZAST_PROPERTY_IDS_BEFORE_PRESETS(ZAST_STORE_SINGLE_PROPERTY_ID)
    ZAST_PROPERTY_IDS_BEFORE_PALETTES(ZAST_STORE_SINGLE_PROPERTY_ID)
    ZAST_PROPERTY_IDS_AFTER_PALETTES(ZAST_STORE_SINGLE_PROPERTY_ID)
#undef ZAST_STORE_SINGLE_PROPERTY_ID
#define ZAST_STORE_PRESET_FAMILY(member, itemName, kind, lookup)                                                      \
    PropertyIdList::PresetPropertyIds member = unsetPresetIds();
    ZAST_PROPERTY_ID_PRESET_FAMILIES(ZAST_STORE_PRESET_FAMILY)
#undef ZAST_STORE_PRESET_FAMILY
#define ZAST_STORE_PALETTE_FAMILY(member, pattern, count, kind) std::vector<PropertyId> member;
    ZAST_PROPERTY_ID_PALETTE_FAMILIES(ZAST_STORE_PALETTE_FAMILY)
#undef ZAST_STORE_PALETTE_FAMILY
};

// constinit makes the build fail if this ever needs dynamic initialisation, which could otherwise
// overwrite ids already created from another unit.
constinit Storage storage{};
constinit bool created = false;

// PLAIN and VERSIONED ids use the same factory and differ in its last argument.
PropertyId createId(const std::string& idString, Kind kind) {
    if (kind == Kind::SERVICE) {
        return PropertyId::createServicePropertyId(idString, "", false);
    }
    return PropertyId::createPropertyId(idString, "", kind == Kind::VERSIONED);
}

// Anything but SERVICE becomes PLAIN, so a family can't be VERSIONED through this function.
PropertyIdList::PresetPropertyIds createPresetPropertyIds(const std::string& itemName, bool isService) {
    auto ids = unsetPresetIds();
    // Slots count from 1 and elements from 0: with "GSK", slot 1 gives "PRESET_1_GSK" in element 0
    // and slot 16 fills element 15.
    for (std::size_t slot = 1; slot <= ids.size(); ++slot) {
        const auto kind = isService ? Kind::SERVICE : Kind::PLAIN;
        ids[slot - 1] = createId(utils::format("PRESET_{}_{}", slot, itemName), kind);
    }
    return ids;
}

std::vector<PropertyId> createPaletteIds(const char* pattern, int count, Kind kind) {
    std::vector<PropertyId> ids;
    for (int number = 1; number <= count; ++number) {
        ids.push_back(createId(utils::format(pattern, number), kind));
    }
    return ids;
}

// With 14 factory and 2 user palettes, index 13 is the last factory one, 14 is user.at(0) and 15
// is user.at(1); 16 becomes user.at(2), which throws.
PropertyId paletteId(const std::vector<PropertyId>& factory, const std::vector<PropertyId>& user,
                     std::uint32_t index) {
    if (index < factory.size()) {
        return factory[index];
    }
    return user.at(index - factory.size());
}

} // namespace

// Binding a reference to a static member is constant initialisation, so the references are valid
// before the ids exist and show the created values later without being rebound.
#define ZAST_DEFINE_SINGLE_PROPERTY_ID(member, idString, kind)                                                        \
    constinit const PropertyId& PropertyIdList::member = storage.member;
ZAST_PROPERTY_IDS_BEFORE_PRESETS(ZAST_DEFINE_SINGLE_PROPERTY_ID)
ZAST_PROPERTY_IDS_BEFORE_PALETTES(ZAST_DEFINE_SINGLE_PROPERTY_ID)
ZAST_PROPERTY_IDS_AFTER_PALETTES(ZAST_DEFINE_SINGLE_PROPERTY_ID)
#undef ZAST_DEFINE_SINGLE_PROPERTY_ID

#define ZAST_DEFINE_PRESET_FAMILY(member, itemName, kind, lookup)                                                     \
    constinit const PropertyIdList::PresetPropertyIds& PropertyIdList::member = storage.member;                     \
    PropertyId PropertyIdList::lookup(std::uint32_t index) {                                                         \
        return member.at(index);                                                                                     \
    }
ZAST_PROPERTY_ID_PRESET_FAMILIES(ZAST_DEFINE_PRESET_FAMILY)
#undef ZAST_DEFINE_PRESET_FAMILY

#define ZAST_DEFINE_PALETTE_FAMILY(member, pattern, count, kind)                                                      \
    constinit const std::vector<PropertyId>& PropertyIdList::member = storage.member;
ZAST_PROPERTY_ID_PALETTE_FAMILIES(ZAST_DEFINE_PALETTE_FAMILY)
#undef ZAST_DEFINE_PALETTE_FAMILY

std::uint32_t PropertyIdList::getPalettesCount() {
    return static_cast<std::uint32_t>(PALETTES_FACTORY_CURRENT.size() + PALETTES_USER_CURRENT.size());
}

PropertyId PropertyIdList::getPaletteCurrentId(std::uint32_t index) {
    return paletteId(PALETTES_FACTORY_CURRENT, PALETTES_USER_CURRENT, index);
}

PropertyId PropertyIdList::getPaletteInFlashId(std::uint32_t index) {
    return paletteId(PALETTES_FACTORY_IN_FLASH, PALETTES_USER_IN_FLASH, index);
}

void PropertyIdList::createPropertyIds() {
#define ZAST_CREATE_SINGLE_PROPERTY_ID(member, idString, kind) storage.member = createId(idString, Kind::kind);
#define ZAST_CREATE_PRESET_FAMILY(member, itemName, kind, lookup)                                                     \
    storage.member = createPresetPropertyIds(itemName, Kind::kind == Kind::SERVICE);
#define ZAST_CREATE_PALETTE_FAMILY(member, pattern, count, kind)                                                      \
    storage.member = createPaletteIds(pattern, count, Kind::kind);
    // This order fixes the registry indices and must match the numbers in the header: singles,
    // preset families, singles, palette families, singles.
    ZAST_PROPERTY_IDS_BEFORE_PRESETS(ZAST_CREATE_SINGLE_PROPERTY_ID)
    ZAST_PROPERTY_ID_PRESET_FAMILIES(ZAST_CREATE_PRESET_FAMILY)
    ZAST_PROPERTY_IDS_BEFORE_PALETTES(ZAST_CREATE_SINGLE_PROPERTY_ID)
    ZAST_PROPERTY_ID_PALETTE_FAMILIES(ZAST_CREATE_PALETTE_FAMILY)
    ZAST_PROPERTY_IDS_AFTER_PALETTES(ZAST_CREATE_SINGLE_PROPERTY_ID)
#undef ZAST_CREATE_SINGLE_PROPERTY_ID
#undef ZAST_CREATE_PRESET_FAMILY
#undef ZAST_CREATE_PALETTE_FAMILY
}

namespace detail {

PropertyIdListInitializer::PropertyIdListInitializer() {
    // Static initialisation runs on the loading thread only.
    if (!created) {
        // Set before the creation starts, so an initializer constructed meanwhile wouldn't start a
        // second one.
        created = true;
        PropertyIdList::createPropertyIds();
    }
}

} // namespace detail

} // namespace core
