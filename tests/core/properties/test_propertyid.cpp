/*
 * Exercises the registry behind core::PropertyId, which hands out ids by string, finds them again
 * by index and merges ids into equivalence sets. The registry is shared by the whole process, and
 * no test here takes anything out of it, so each test sees the ids left by those that ran before.
 * Tests that need an unused name or an unmerged id therefore go through freshName. The two
 * fixed-name constants are built in another unit before main starts.
 */
#include "properties/propertyid.h"

#include <gtest/gtest.h>

extern const core::PropertyId STATIC_PROPERTY_ID;
extern const core::PropertyId STATIC_SERVICE_PROPERTY_ID;

namespace ZAST_UNITY_ID {

using core::PropertyId;
using Ids = std::set<PropertyId>;

// Names not used before in this process, so a test holds when it is repeated.
std::string freshName(const std::string& name) {
    // The counter is shared by all names, not kept per name: the first two calls with "A" and "B"
    // give "A_1" and "B_2".
    static int run = 0;
    return name + "_" + std::to_string(++run);
}

TEST(PropertyId, StoresWorkFromStaticInitialisation) {
    // The info text and the versioned flag differ on purpose from those used at creation; the
    // checks below show that the stored record wins.
    EXPECT_EQ(PropertyId::getOrCreatePropertyId("TEST_STATIC_ID", "other", false), STATIC_PROPERTY_ID);
    EXPECT_EQ(PropertyId::getPropertyIdByInternalId(STATIC_PROPERTY_ID.getInternalId()), STATIC_PROPERTY_ID);
    EXPECT_EQ(STATIC_PROPERTY_ID.getIdString(), "TEST_STATIC_ID");
    EXPECT_EQ(STATIC_PROPERTY_ID.getInfo(), "static");
    EXPECT_TRUE(STATIC_PROPERTY_ID.isVersioned());
    EXPECT_FALSE(STATIC_PROPERTY_ID.isService());
    EXPECT_TRUE(STATIC_SERVICE_PROPERTY_ID.isService());
    EXPECT_NE(STATIC_PROPERTY_ID, STATIC_SERVICE_PROPERTY_ID);
}

TEST(PropertyId, CreationFlagsAndRecord) {
    // This id and the service id after it must be created back to back, since the index check
    // further down expects neighbours.
    const auto ordinary = PropertyId::createPropertyId("TEST_ORDINARY", "info text", true);
    const auto service = PropertyId::createServicePropertyId("TEST_SERVICE", "", false);
    const auto explicitService = PropertyId::createPropertyId("TEST_EXPLICIT", "", false, true);
    const auto serviceVersioned = PropertyId::getOrCreateServicePropertyId("TEST_SERVICE_VERSIONED", "", true);

    EXPECT_FALSE(ordinary.isService());
    EXPECT_TRUE(ordinary.isVersioned());
    EXPECT_EQ(ordinary.getInfo(), "info text");
    EXPECT_TRUE(service.isService());
    EXPECT_FALSE(service.isVersioned());
    EXPECT_TRUE(explicitService.isService());
    EXPECT_TRUE(serviceVersioned.isService());
    EXPECT_TRUE(serviceVersioned.isVersioned());

    const auto& data = ordinary.getPropertyData();
    EXPECT_EQ(data.idString, "TEST_ORDINARY");
    EXPECT_EQ(data.info, "info text");
    EXPECT_TRUE(data.isVersioned);
    EXPECT_FALSE(data.isService);

    // Consecutive indexes, ordered by index.
    EXPECT_EQ(service.getInternalId(), ordinary.getInternalId() + 1);
    EXPECT_LT(ordinary, service);
}

TEST(PropertyId, GetOrCreateLeavesAnExistingRecordUnchanged) {
    const auto name = freshName("TEST_GET_OR_CREATE");
    const auto created = PropertyId::getOrCreatePropertyId(name, "first", false);
    // Info, versioned flag and service flag all differ from the first call, so overwriting any of
    // them would show below.
    const auto again = PropertyId::getOrCreatePropertyId(name, "second", true, true);
    const auto asService = PropertyId::getOrCreateServicePropertyId(name, "third", true);
    EXPECT_EQ(again, created);
    EXPECT_EQ(asService, created);
    EXPECT_EQ(created.getInfo(), "first");
    EXPECT_FALSE(created.isVersioned());
    EXPECT_FALSE(created.isService());
}

TEST(PropertyId, RepeatedIdStringGivesANewIdAndTheLookupKeepsTheFirst) {
    const auto name = freshName("TEST_REPEATED");
    const auto first = PropertyId::createPropertyId(name, "one", false);
    // The create functions don't search for the string first, unlike getOrCreate, so one string
    // can belong to two ids with separate records.
    const auto second = PropertyId::createServicePropertyId(name, "two", true);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.getIdString(), second.getIdString());
    EXPECT_EQ(second.getInfo(), "two");
    EXPECT_TRUE(second.isService());
    EXPECT_EQ(PropertyId::getOrCreatePropertyId(name, "", false), first);
}

TEST(PropertyId, LookupByIndexChecksTheIndex) {
    // This must be the newest id for the arithmetic to hold: with index 41, count is 42, so 41 is
    // found and 42 is the first free index.
    const auto last = PropertyId::createPropertyId("TEST_LAST", "", false);
    const auto count = last.getInternalId() + 1;
    EXPECT_EQ(PropertyId::getPropertyIdByInternalId(count - 1), last);
    EXPECT_FALSE(PropertyId::getPropertyIdByInternalId(count).has_value());
    // The largest index guards the range check against wrapping: a test written as index + 1 <=
    // count would turn it into 0 and let it through.
    EXPECT_FALSE(PropertyId::getPropertyIdByInternalId(~0ull).has_value());
}

TEST(PropertyId, EquivalenceSetsMerge) {
    // Merged sets outlive the test, so fixed names would fail the single-member check below on a
    // repeated run.
    const auto make = [](const char* name) { return PropertyId::getOrCreatePropertyId(freshName(name), "", false); };
    const auto a = make("TEST_EQ_A");
    const auto b = make("TEST_EQ_B");
    const auto c = make("TEST_EQ_C");
    const auto d = make("TEST_EQ_D");
    const auto e = make("TEST_EQ_E");
    const auto f = make("TEST_EQ_F");
    const auto g = make("TEST_EQ_G");
    const auto h = make("TEST_EQ_H");
    const auto single = make("TEST_EQ_SINGLE");

    EXPECT_EQ(PropertyId::getEquivalentPropertyIds(a), (Ids{a}));

    PropertyId::registerEquivalentPropertyIds({a, b});
    // Only b is common to the two calls, yet a and c end up in one set.
    PropertyId::registerEquivalentPropertyIds({b, c});
    for (const auto& id : {a, b, c}) {
        EXPECT_EQ(PropertyId::getEquivalentPropertyIds(id), (Ids{a, b, c})) << id.getIdString();
    }

    PropertyId::registerEquivalentPropertyIds({d, e});
    PropertyId::registerEquivalentPropertyIds({f, g});
    // Joins two sets that both exist already. All four members must see the union, including d and
    // g, which no call names together.
    PropertyId::registerEquivalentPropertyIds({e, f});
    for (const auto& id : {d, e, f, g}) {
        EXPECT_EQ(PropertyId::getEquivalentPropertyIds(id), (Ids{d, e, f, g})) << id.getIdString();
    }

    PropertyId::registerEquivalentPropertyIds({});
    EXPECT_EQ(PropertyId::getEquivalentPropertyIds(a), (Ids{a, b, c}));
    EXPECT_EQ(PropertyId::getEquivalentPropertyIds(h), (Ids{h}));

    PropertyId::registerEquivalentPropertyIds({single});
    EXPECT_EQ(PropertyId::getEquivalentPropertyIds(single), (Ids{single}));

    // The returned set is a copy.
    auto copy = PropertyId::getEquivalentPropertyIds(a);
    copy.insert(h);
    EXPECT_EQ(PropertyId::getEquivalentPropertyIds(a), (Ids{a, b, c}));
}

} // namespace
