/*
 * The test wraps a dead pixel map and a coordinate list in property values and checks that their
 * text and equality follow the stored contents, not the object that holds them.
 */
#include "core/devices/deadpixelstesting.h"

#include "devices/deadpixelsproperties.h"
#include "properties/utils.h"

namespace ZAST_UNITY_ID {

using namespace deadpixelstesting;

TEST(DeadPixelsProperties, MapsAndCoordinateListsArePropertyValues) {
    const auto mapId = core::PropertyId::createPropertyId("TEST_DEAD_PIXELS_MAP", "", false);
    core::PropertyValue<core::DeadPixels> map(mapId, nullptr);
    map.setConvertToStringFunction(
        [](const core::DeadPixels& value) { return utils::format("Dead pixels size: {}", value.getSize()); });
    map.setCurrentValue(core::ValueResult<core::DeadPixels>(mapOf({deadPixel({1, 1}, {{0, 1}})})));
    EXPECT_EQ(map.getValueAsString(), "Dead pixels size: 1");

    core::PropertyValue<core::DeadPixels> same(mapId, nullptr);
    same.setCurrentValue(core::ValueResult<core::DeadPixels>(mapOf({deadPixel({1, 1}, {{0, 1}})})));
    EXPECT_TRUE(map.valueEquals(&same));
    // The pixel stays at {1, 1} and just the coordinate given with it changes from {0, 1} to {1,
    // 0}, so equality has to compare more than pixel positions or the map size.
    same.setCurrentValue(core::ValueResult<core::DeadPixels>(mapOf({deadPixel({1, 1}, {{1, 0}})})));
    EXPECT_FALSE(map.valueEquals(&same));

    const auto listId = core::PropertyId::createPropertyId("TEST_PIXEL_LIST", "", false);
    core::PropertyValue<std::vector<core::PixelCoordinates>> list(listId, nullptr);
    list.setCurrentValue(core::ValueResult<Coordinates>(Coordinates{{2, 3}}));
    core::PropertyValue<std::vector<core::PixelCoordinates>> other(listId, nullptr);
    other.setCurrentValue(core::ValueResult<Coordinates>(Coordinates{{2, 3}}));
    EXPECT_TRUE(list.valueEquals(&other));
    // The two properties hold different value types; the comparison answers false instead of
    // failing.
    EXPECT_FALSE(list.valueEquals(&map));
}

} // namespace
