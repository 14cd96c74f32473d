/*
 * Checks that an empty registry gives out index 0 first and then counts up by one. The opening
 * assertion must run before any id exists, and other tests creating ids in this program would
 * upset the fixed indexes.
 */
#include "properties/propertyid.h"

#include <gtest/gtest.h>

namespace ZAST_UNITY_ID {

using core::PropertyId;

// Runs in a program of its own, so the registry starts empty.
TEST(PropertyIdFreshRegistry, IndexesStartAtZero) {
    EXPECT_FALSE(PropertyId::getPropertyIdByInternalId(0).has_value());
    const auto first = PropertyId::getOrCreatePropertyId("FIRST", "", false);
    const auto second = PropertyId::createPropertyId("SECOND", "", false);
    EXPECT_EQ(first.getInternalId(), 0u);
    EXPECT_EQ(second.getInternalId(), 1u);
    EXPECT_EQ(PropertyId::getPropertyIdByInternalId(1), second);
    EXPECT_EQ(PropertyId::getPropertyIdByInternalId(0), first);
    EXPECT_FALSE(PropertyId::getPropertyIdByInternalId(2).has_value());
}

} // namespace
