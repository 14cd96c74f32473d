/*
 * Checks three lens range properties that are derived from preset slots on a fake device: the
 * active range, the selected range and the list of valid ranges. The first two turn an index into
 * the identity held by the slot it names, while the list gathers the defined identities of the
 * slots. Reads go through a properties transaction, which loads the sources and recomputes the
 * derived values. Writing an identity first looks it up in the slots and then becomes a write of
 * that slot's index. A test normally hands over the slots, connects and then opens a transaction.
 */
#include "core/properties/lensrangetesthelpers.h"

#include "properties/propertyadapterlensrangekor.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace ZAST_UNITY_ID {

using namespace lensrangetest;
using Current = core::PropertyAdapterCurrentLensRangeKor<core::PropertiesKor640>;
using Selected = core::PropertyAdapterSelectedLensRangeKor<core::PropertiesKor640>;
using AllValid = core::PropertyAdapterAllValidLensRangesKor<core::PropertiesKor640>;

const PropertyId ACTIVE = PropertyIdList::ACTIVE_LENS_RANGE;
const PropertyId SELECTED = PropertyIdList::SELECTED_LENS_RANGE_CURRENT;
const PropertyId ALL_VALID = PropertyIdList::ALL_VALID_LENS_RANGES;

// The first family's three lens ranges over slots 0 to 3, handed over before the connect unless a test says not.
class LensRangesKor : public LensRangeModel {
protected:
    // The base SetUp runs first, as the adapters are built from the model, its values and the
    // index adapters that the base class holds. Active is read-only over currentIndex, selected is
    // writable over selectedIndex, and the list takes no index because it depends on the slots
    // alone.
    void SetUp() override {
        LensRangeModel::SetUp();
        const auto values = model->getPropertyValues();
        active = std::make_shared<Current>(ACTIVE, fixed(Status::READ_ONLY), taskCreator(), values, currentIndex);
        selected = std::make_shared<Selected>(SELECTED, fixed(Status::READ_WRITE), taskCreator(), values, selectedIndex);
        allValid = std::make_shared<AllValid>(ALL_VALID, fixed(Status::READ_ONLY), taskCreator(), values);
        addDerived<PresetId>(active);
        addDerived<PresetId>(selected);
        addDerived<std::vector<PresetId>>(allValid);
    }

    // Gives the same slot list to each of the three adapters. An index refers to a position in
    // this list, so after slotList(4, 2) index 0 means slot 4. A later call replaces the earlier
    // list, and an empty list is allowed.
    void handOver(const core::IPropertyAdapterPresetIds::PresetIdAdapters& list) {
        for (core::IPropertyAdapterPresetIds* adapter :
             std::vector<core::IPropertyAdapterPresetIds*>{selected.get(), active.get(), allValid.get()}) {
            adapter->setPresetIdAdapters(list);
        }
    }

    std::shared_ptr<Current> active;
    std::shared_ptr<Selected> selected;
    std::shared_ptr<AllValid> allValid;
};

// Without slots an index cannot be resolved, so both single values are errors that name the index
// and a count of 0. The list needs no index and is a loaded, empty value instead of an error.
TEST_F(LensRangesKor, BeforeTheSlotsAreHandedOverTheIndexNamesNoPresetAndNoRangeIsValid) {
    connect();
    const auto transaction = model->createPropertiesTransaction();
    EXPECT_EQ(text(*transaction.getValue<PresetId>(ACTIVE)), "Invalid preset / preset index: 1 presets count: 0");
    EXPECT_EQ(text(*transaction.getValue<PresetId>(SELECTED)), "Invalid preset / preset index: 0 presets count: 0");
    EXPECT_EQ(transaction.getValue<std::vector<PresetId>>(ALL_VALID)->getValue(), std::vector<PresetId>{});
}

TEST_F(LensRangesKor, ValuesFollowTheCachedIndexAndSlots) {
    handOver(slotList(0, 4));
    connect();
    const auto transaction = model->createPropertiesTransaction();
    EXPECT_EQ(transaction.getValue<PresetId>(ACTIVE)->getValue(), SECOND);
    EXPECT_EQ(transaction.getValue<PresetId>(SELECTED)->getValue(), FIRST);
    // Slot order, the duplicate kept, the undefined slot left out.
    EXPECT_EQ(transaction.getValue<std::vector<PresetId>>(ALL_VALID)->getValue(),
              (std::vector<PresetId>{FIRST, SECOND, FIRST}));
    // The selected range depends on its index and on every slot handed over, not just on the slot
    // the index names at the moment.
    EXPECT_EQ(selected->getSourcePropertyIds(),
              (std::set<PropertyId>{selectedIndex->getPropertyId(), slots[0]->getPropertyId(),
                                    slots[1]->getPropertyId(), slots[2]->getPropertyId(), slots[3]->getPropertyId()}));

    // Four slots allow the positions 0 to 3, so 7 is an error. The index is invalidated so that
    // the next read takes the new word from the device and recomputes the range.
    device->setWord<unsigned int>(CURRENT_INDEX_ADDRESS, 7);
    transaction.invalidateValue(currentIndex->getPropertyId());
    EXPECT_EQ(text(*transaction.getValue<PresetId>(ACTIVE)), "Invalid preset / preset index: 7 presets count: 4");

    device->failReadsAt(CURRENT_INDEX_ADDRESS, 5);
    transaction.invalidateValue(currentIndex->getPropertyId());
    const auto failed = transaction.getValue<PresetId>(ACTIVE);
    const auto index = transaction.getValue<unsigned int>(currentIndex->getPropertyId());
    EXPECT_EQ(text(*failed), text(*index));
    EXPECT_EQ(failed->getSpecificInfo(), index->getSpecificInfo());

    // A new identity in the slot the index names changes the lens range in the same transaction.
    device->setWord<PresetId>(slotAddress(0), OTHER);
    transaction.invalidateValue(slots[0]->getPropertyId());
    EXPECT_EQ(transaction.getValue<PresetId>(SELECTED)->getValue(), OTHER);
}

TEST_F(LensRangesKor, OneUnloadedSlotUnloadsTheValidListAndTheFirstFailedSlotIsItsError) {
    handOver(slotList(0, 4));
    connect();
    {
        const auto transaction = model->createPropertiesTransaction();
        // An inactive slot has no value, and then the list has none either, which is not the same
        // as an error. The slot goes back to READ_ONLY so that the second part starts with all
        // four slots readable.
        slots[2]->setStatus(Status::INACTIVE, transaction.getValuesTransaction());
        EXPECT_FALSE(transaction.getValue<std::vector<PresetId>>(ALL_VALID).has_value());
        slots[2]->setStatus(Status::READ_ONLY, transaction.getValuesTransaction());
    }
    device->failReadsAt(slotAddress(1), 5);
    device->failReadsAt(slotAddress(3), 1);
    const auto transaction = model->createPropertiesTransaction();
    const auto list = transaction.getValue<std::vector<PresetId>>(ALL_VALID);
    const auto slot = transaction.getValue<PresetId>(slots[1]->getPropertyId());
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(text(*list), text(*slot));
    EXPECT_EQ(list->getSpecificInfo(), slot->getSpecificInfo());
}

TEST_F(LensRangesKor, TheWriteCheckNeedsADefinedIdentityThatASlotHolds) {
    handOver(slotList(0, 4));
    connect();
    struct Case {
        PresetId presetId;
        std::string expected;
    };
    // These two differ from a stored identity in one field each, the lens variant or the preset
    // version. Both are refused, so a match needs the whole identity and not just the lens and the
    // range.
    PresetId otherVariant = FIRST;
    otherVariant.lensVariant = Variant::C;
    PresetId otherVersion = SECOND;
    otherVersion.presetVersion = Version::PRESET_VERSION_WITH_SNUC;
    const PresetId unknownItems{static_cast<Lens>(99), Variant::A, Version::PRESET_VERSION_WITH_SNUC,
                                static_cast<Range>(42)};
    const std::vector<Case> cases{
        {PresetId{Lens::NOT_DEFINED, Variant::A, Version::PRESET_VERSION_WITH_SNUC, Range::R1}, "Lens not defined! / "},
        {PresetId{}, "Lens not defined! / "},
        {HALF, "Range not defined! / "},
        {OTHER, expectedCombinationError(OTHER)},
        {otherVariant, expectedCombinationError(otherVariant)},
        {otherVersion, expectedCombinationError(otherVersion)},
        {unknownItems, "Invalid lens range combination! / preset for lens: 99 and range: 42 not found"},
    };
    const auto transaction = model->createPropertiesTransaction();
    for (const auto& c : cases) {
        const auto check = selected->validateValueForWrite(c.presetId, transaction.getValuesTransaction());
        EXPECT_EQ(text(check.getResult()), c.expected);
        EXPECT_EQ(check.getErrorRank(), core::RankedValidationResult::ErrorRank::ERROR) << c.expected;
        EXPECT_EQ(text(transaction.setValue<PresetId>(SELECTED, c.presetId)), c.expected);
    }
    EXPECT_EQ(device->getWriteCount(), 0);
    EXPECT_EQ(text(transaction.setValue<PresetId>(ACTIVE, SECOND)),
              "Unable to write! / adapter in non-writable mode - property: ACTIVE_LENS_RANGE");
}

// OTHER is in none of the four slots, so the search has to pass slot 1, whose read fails. While
// the link holds, the failed slot is skipped, slots 2 and 3 are read once each and the result is
// the combination error. If that read also loses the link, the search ends there with slot 1's
// error and leaves slots 2 and 3 unread.
TEST_F(LensRangesKor, ASlotThatFailsOnALostLinkEndsTheWriteChecksSearchWithItsError) {
    handOver(slotList(0, 4));
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "the read loses the link" : "the link holds");
        model->connectionLost = false;
        connect();
        device->failReadsAt(slotAddress(1), 1);
        // Sets the flag during the transfer of slot 1, so the link is already lost when the check
        // handles that slot's failure. The hook refers to locals of this loop and is removed
        // before the round ends.
        device->setTransferHook([&](FakeDeviceInterface::Transfer, unsigned int address, std::size_t) {
            if (address == slotAddress(1) && lost) {
                model->connectionLost = true;
            }
        });
        const auto transaction = model->createPropertiesTransaction();
        // Dropping the stored slot values makes the check read the slots itself, which the read
        // counts below rely on.
        for (const auto& adapter : slots) {
            transaction.resetValue(adapter->getPropertyId());
        }
        const auto check = selected->validateValueForWrite(OTHER, transaction.getValuesTransaction());
        // Taken from the values transaction, this is the result that the check stored, not a new
        // read.
        const auto slot = transaction.getValuesTransaction().getValue<PresetId>(slots[1]->getPropertyId());
        ASSERT_TRUE(slot.has_value());
        EXPECT_EQ(text(check.getResult()), lost ? text(*slot) : expectedCombinationError(OTHER));
        for (std::size_t later = 2; later < 4; ++later) {
            EXPECT_EQ(device->getReadCount(slotAddress(later)), lost ? 0 : 1) << later;
        }
        device->setTransferHook(nullptr);
        device->clearFailures();
    }
}

TEST_F(LensRangesKor, WritingSelectsTheLowestSlotThroughTheIndexAdapter) {
    handOver(slotList(0, 4));
    connect();
    {
        const auto transaction = model->createPropertiesTransaction();
        ASSERT_EQ(text(transaction.setValue<PresetId>(SELECTED, SECOND)), "ok");
        EXPECT_EQ(device->getWord<unsigned int>(SELECTED_INDEX_ADDRESS), 1U);
        EXPECT_EQ(transaction.getValue<PresetId>(SELECTED)->getValue(), SECOND);

        // FIRST is in slots 0 and 2.
        ASSERT_EQ(text(transaction.setValue<PresetId>(SELECTED, FIRST)), "ok");
        EXPECT_EQ(device->getWord<unsigned int>(SELECTED_INDEX_ADDRESS), 0U);
        EXPECT_EQ(device->getWriteCount(), 2);

        // Already selected: nothing is written.
        ASSERT_EQ(text(transaction.setValue<PresetId>(SELECTED, FIRST)), "ok");
        EXPECT_EQ(device->getWriteCount(), 2);
    }
    EXPECT_TRUE(lastSummary().valueWritten(SELECTED));

    // setValue still returns ok when the device write fails, so its result does not prove that the
    // device took the value. The range keeps FIRST, and the failure appears in the summary and in
    // the last write results of both the range and the index adapter.
    device->failWritesAt(SELECTED_INDEX_ADDRESS, 5);
    {
        const auto transaction = model->createPropertiesTransaction();
        ASSERT_EQ(text(transaction.setValue<PresetId>(SELECTED, SECOND)), "ok");
        EXPECT_EQ(transaction.getValue<PresetId>(SELECTED)->getValue(), FIRST);
    }
    const auto& errors = lastSummary().getPropertiesLastWriteErrors();
    ASSERT_TRUE(errors.contains(SELECTED));
    EXPECT_EQ(text(errors.at(SELECTED)), text(selectedIndex->getLastWriteResult()));
    EXPECT_EQ(text(selected->getLastWriteResult()), text(selectedIndex->getLastWriteResult()));
    EXPECT_FALSE(selected->getLastWriteResult().isOk());
}

TEST_F(LensRangesKor, ReplacedSlotsNoLongerCount) {
    handOver(slotList(0, 4));
    connect();
    const auto transaction = model->createPropertiesTransaction();
    const auto& values = transaction.getValuesTransaction();
    ASSERT_EQ(transaction.getValue<PresetId>(SELECTED)->getValue(), FIRST);
    ASSERT_EQ(transaction.getValue<std::vector<PresetId>>(ALL_VALID)->getValue().size(), 3U);

    handOver(slotList(4, 2));
    EXPECT_FALSE(slots[0]->getSubsidiaryAdaptersPropertyIds().contains(SELECTED));
    EXPECT_TRUE(slots[4]->getSubsidiaryAdaptersPropertyIds().contains(ALL_VALID));

    // Neither the replacement nor a change of an old slot recomputes anything.
    device->setWord<PresetId>(slotAddress(0), SECOND);
    transaction.invalidateValue(slots[0]->getPropertyId());
    // The values transaction returns what is stored without loading, so the old results are still
    // visible here.
    EXPECT_EQ(values.getValue<PresetId>(SELECTED)->getValue(), FIRST);
    EXPECT_EQ(values.getValue<std::vector<PresetId>>(ALL_VALID)->getValue().size(), 3U);

    // The next read loads the new slots, and the index now names them.
    EXPECT_EQ(transaction.getValue<std::vector<PresetId>>(ALL_VALID)->getValue(),
              (std::vector<PresetId>{OTHER, SECOND}));
    // Reading the list loaded slots 4 and 5, which also recomputed the selected range: index 0 now
    // means slot 4 with OTHER. Index 1, set below, then means slot 5 with SECOND.
    EXPECT_EQ(values.getValue<PresetId>(SELECTED)->getValue(), OTHER);
    device->setWord<unsigned int>(SELECTED_INDEX_ADDRESS, 1);
    transaction.invalidateValue(selectedIndex->getPropertyId());
    EXPECT_EQ(transaction.getValue<PresetId>(SELECTED)->getValue(), SECOND);

    // With no slot left the next read gives the empty list.
    handOver({});
    EXPECT_EQ(transaction.getValue<std::vector<PresetId>>(ALL_VALID)->getValue(), std::vector<PresetId>{});
}

} // namespace
