#include "devices/propertyidlist.h"

#include <gtest/gtest.h>

#include <string>

namespace ZAST_UNITY_ID {

using core::PropertyId;

// A program of its own: the lookup creates an id for a string it does not know, which would change the
// registry that the list's tests count.
TEST(PropertyIdListLookup, TheMemberNamesOfRenamedIdsFindNothing) {
    for (const std::string name :
         {"ERROR_MESSAGE", "DEAD_PIXELS_USER_CURRENT", "DEAD_PIXELS_USER_IN_FLASH",
          "DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT", "DEAD_PIXELS_CORRECTION_ENABLED_USER_IN_FLASH"}) {
        // A new id after the list's 437.
        EXPECT_GE(PropertyId::getOrCreatePropertyId(name, "", false).getInternalId(), 437u) << name;
    }
    EXPECT_EQ(PropertyId::getOrCreatePropertyId("ERROR", "", false), core::PropertyIdList::ERROR_MESSAGE);
}

} // namespace
