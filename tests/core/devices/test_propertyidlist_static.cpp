/*
 * Copies ids and a vector's size out of the property id list while the program loads, for a test
 * in another unit to compare later. It has no functions; the initialisers are the whole check.
 */
#include "devices/propertyidlist.h"

#include <string>
#include <utility>
#include <vector>

// Filled during static initialisation, as a model's own tables are.
extern const std::vector<std::pair<core::PropertyId, std::string>> STATIC_ID_TABLE;
// A const at namespace scope is visible in its own unit only, unless it was declared extern first.
// Without these declarations the test could not link to the definitions.
extern const std::size_t STATIC_USER_PALETTES_COUNT;

const std::vector<std::pair<core::PropertyId, std::string>> STATIC_ID_TABLE{
    {core::PropertyIdList::FRAMERATE_CURRENT, "FRAMERATE_CURRENT"},
    {core::PropertyIdList::ERROR_MESSAGE, "ERROR"},
    {core::PropertyIdList::PRESET_SNUC_MATRICES[15], "PRESET_16_SNUC_MATRIX"},
    {core::PropertyIdList::GROUP_SAVE_TRIGGER, "GROUP_SAVE_TRIGGER"},
};
const std::size_t STATIC_USER_PALETTES_COUNT = core::PropertyIdList::PALETTES_USER_IN_FLASH.size();
