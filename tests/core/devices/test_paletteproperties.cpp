/*
 * Writes palettes to a hub property through transactions and checks both the stored value and
 * whether the hub's latest summary reports a change. Each transaction sits in its own block, so it
 * has ended before the summary is read. The second half shows that a palette differing just in its
 * YCbCr table counts as the same value.
 */
#include "devices/paletteproperties.h"
#include "support/testhub.h"

#include <gtest/gtest.h>

namespace ZAST_UNITY_ID {

TEST(PaletteProperty, IsWrittenAndReadBackAndAnotherYCbCrIsNoChange) {
    const auto id = core::PropertyId::createPropertyId("TEST_PALETTE_VALUE", "", false);
    const auto hub = testsupport::TestHub::createInstance();
    hub->addTestProperty<dizeze::Palette>(id);
    hub->applyDeviceType(core::DeviceType::createDeviceType());

    dizeze::Palette::Table rgb{};
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // Entries run from {0, 0, 255} to {255, 0, 0}, so no two are alike and a shifted or
        // reordered table would not compare equal.
        rgb[i] = {static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(255 - i)};
    }
    const dizeze::Palette written("rainbow", rgb);
    {
        const auto transaction = hub->createPropertiesTransaction();
        ASSERT_TRUE(transaction.setValue<dizeze::Palette>(id, written).isOk());
        const auto read = transaction.getValue<dizeze::Palette>(id);
        ASSERT_TRUE(read.has_value() && read->isOk() && read->hasValue());
        EXPECT_EQ(read->getValue(), written);
        // Palette equality leaves the YCbCr table out, so it needs its own comparison.
        EXPECT_EQ(read->getValue().getYCbCr(), written.getYCbCr());
    }
    ASSERT_FALSE(hub->summaries.empty());
    EXPECT_TRUE(hub->summaries.back().valueChanged(id));

    // The same name and RGB table reached through another YCbCr table (white also comes from Cb 129).
    dizeze::Palette twin;
    auto ycbcr = twin.getYCbCr();
    ycbcr[255] = {255, 129, 128};
    twin.setYCbCr(ycbcr);
    // The rest relies on this: the twin must equal a default palette although its last YCbCr entry
    // was changed.
    ASSERT_EQ(twin, dizeze::Palette());
    {
        const auto transaction = hub->createPropertiesTransaction();
        // Replaces the rainbow palette with the default one, a real change that sets the starting
        // point for writing the twin.
        ASSERT_TRUE(transaction.setValue<dizeze::Palette>(id, dizeze::Palette()).isOk());
    }
    EXPECT_TRUE(hub->summaries.back().valueChanged(id));
    {
        const auto transaction = hub->createPropertiesTransaction();
        ASSERT_TRUE(transaction.setValue<dizeze::Palette>(id, twin).isOk());
        // The write succeeds, yet the stored YCbCr table is still the default's and not the
        // twin's: an equal value does not replace the one held.
        EXPECT_EQ(transaction.getValue<dizeze::Palette>(id)->getValue().getYCbCr(), dizeze::Palette().getYCbCr());
    }
    EXPECT_FALSE(hub->summaries.back().valueChanged(id));
}

} // namespace
