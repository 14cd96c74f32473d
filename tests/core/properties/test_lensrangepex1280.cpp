/*
 * Checks lens range properties where a list of available preset indexes stands between the index
 * and the slots. An index gives an identity only if the list contains it, and both the valid list
 * and the search for a write walk the list in its own order. A test scripts that list with list()
 * before it connects, or with relist() inside an open transaction, and then reads or writes by
 * property id. An accepted identity becomes a write of the selected index, and the outcome is
 * reported under the lens range.
 */
#include "core/properties/lensrangetesthelpers.h"

#include "properties/propertyadapterlensrangepex1280.h"
#include "support/testadapter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZAST_UNITY_ID {

using namespace lensrangetest;
using core::PropertyAdapterAllValidLensRangesPex1280;
using core::PropertyAdapterLensRangePex1280;
using Indexes = std::vector<unsigned int>;
using Rank = core::RankedValidationResult::ErrorRank;

const PropertyId ACTIVE = PropertyIdList::ACTIVE_LENS_RANGE;
const PropertyId SELECTED = PropertyIdList::SELECTED_LENS_RANGE_CURRENT;
const PropertyId ALL_VALID = PropertyIdList::ALL_VALID_LENS_RANGES;
const PropertyId AVAILABLE = PropertyIdList::AVAILABLE_PRESET_INDEXES;

// The second family's lens ranges over slots 0 to 3; the available list is a scripted adapter that lists all
// four until a test says otherwise.
class LensRangesPex : public LensRangeModel {
protected:
    // One adapter class serves both the selected and the active range; just the id, the status and
    // the index adapter differ. The available list is created first because all three derived
    // adapters take it. The slots are handed over here, so a test only has to adjust the list and
    // connect.
    void SetUp() override {
        LensRangeModel::SetUp();
        available = std::make_shared<testsupport::TestAdapter<Indexes>>(AVAILABLE, fixed(Status::READ_ONLY));
        model->addValueAdapter(std::make_shared<core::PropertyValue<Indexes>>(AVAILABLE, nullptr), available);
        list({0, 1, 2, 3});
        const auto values = model->getPropertyValues();
        selected = std::make_shared<PropertyAdapterLensRangePex1280>(SELECTED, fixed(Status::READ_WRITE), values,
                                                                     selectedIndex, available);
        active = std::make_shared<PropertyAdapterLensRangePex1280>(ACTIVE, fixed(Status::READ_ONLY), values,
                                                                   currentIndex, available);
        allValid = std::make_shared<PropertyAdapterAllValidLensRangesPex1280>(ALL_VALID, fixed(Status::READ_ONLY),
                                                                              values, available);
        addDerived<PresetId>(selected);
        addDerived<PresetId>(active);
        addDerived<std::vector<PresetId>>(allValid);
        for (core::IPropertyAdapterPresetIds* adapter :
             std::vector<core::IPropertyAdapterPresetIds*>{selected.get(), active.get(), allValid.get()}) {
            adapter->setPresetIdAdapters(slotList(0, 4));
        }
    }

    // What the next loads of the available list give.
    void list(const Indexes& indexes) { available->setRepeatedRead(core::ValueResult<Indexes>(indexes)); }
    // A new script does not touch a value that is already loaded, so the list is also invalidated
    // and the next read in this transaction loads it again.
    void relist(const Indexes& indexes, const core::Properties::PropertiesTransaction& transaction) {
        list(indexes);
        transaction.invalidateValue(AVAILABLE);
    }

    std::shared_ptr<testsupport::TestAdapter<Indexes>> available;
    std::shared_ptr<PropertyAdapterLensRangePex1280> selected;
    std::shared_ptr<PropertyAdapterLensRangePex1280> active;
    std::shared_ptr<PropertyAdapterAllValidLensRangesPex1280> allValid;
};

TEST_F(LensRangesPex, OnlyListedSlotsCountAndTheFirstListedMatchWins) {
    list({2, 0, 1});
    connect();
    const auto transaction = model->createPropertiesTransaction();
    // The result follows the list {2, 0, 1}: the identities of slot 2, slot 0 and slot 1, in that
    // order.
    EXPECT_EQ(transaction.getValue<std::vector<PresetId>>(ALL_VALID)->getValue(),
              (std::vector<PresetId>{FIRST, FIRST, SECOND}));

    // FIRST is in slots 0 and 2; slot 2 is listed first.
    ASSERT_EQ(text(transaction.setValue<PresetId>(SELECTED, FIRST)), "ok");
    // The selected index was 0, whose slot holds FIRST as well, yet index 2 is written. Whether a
    // write is needed is decided on the index and not on the identity it leads to.
    EXPECT_EQ(device->getWord<unsigned int>(SELECTED_INDEX_ADDRESS), 2U);
    EXPECT_EQ(transaction.getValue<PresetId>(SELECTED)->getValue(), FIRST);
    ASSERT_EQ(text(transaction.setValue<PresetId>(SELECTED, SECOND)), "ok");
    EXPECT_EQ(device->getWord<unsigned int>(SELECTED_INDEX_ADDRESS), 1U);
    EXPECT_EQ(device->getWriteCount(), 2);

    // Slot 1 no longer listed: its identity can be neither written nor listed.
    relist({2, 0}, transaction);
    EXPECT_EQ(transaction.getValue<std::vector<PresetId>>(ALL_VALID)->getValue(),
              (std::vector<PresetId>{FIRST, FIRST}));
    EXPECT_EQ(text(transaction.setValue<PresetId>(SELECTED, SECOND)), expectedCombinationError(SECOND));
    EXPECT_EQ(device->getWriteCount(), 2);
}

TEST_F(LensRangesPex, AnUnlistedIndexIsNoPresetAndAListedOneBeyondTheSlotsIsInvalid) {
    list({0, 1});
    device->setWord<unsigned int>(CURRENT_INDEX_ADDRESS, 3);
    connect();
    const auto transaction = model->createPropertiesTransaction();
    // Index 3 has a slot but is not in the list {0, 1}. The result is a good read of the default
    // identity, not an error.
    const auto none = transaction.getValue<PresetId>(ACTIVE);
    ASSERT_EQ(text(*none), "ok");
    EXPECT_EQ(none->getValue(), PresetId{});

    // Index 4 is put into the list too, but the slots end at position 3. Being listed, it no
    // longer counts as no preset, and both the active range and the valid list become the error.
    device->setWord<unsigned int>(CURRENT_INDEX_ADDRESS, 4);
    transaction.invalidateValue(currentIndex->getPropertyId());
    relist({0, 4}, transaction);
    const std::string invalid = "Invalid preset / preset index: 4 presets count: 4";
    EXPECT_EQ(text(*transaction.getValue<PresetId>(ACTIVE)), invalid);
    EXPECT_EQ(text(*transaction.getValue<std::vector<PresetId>>(ALL_VALID)), invalid);
    // The search reaches the entry beyond the slots before it finds nothing.
    EXPECT_EQ(text(transaction.setValue<PresetId>(SELECTED, SECOND)), invalid);

    // Errors of the index and of the list become the lens range's.
    device->failReadsAt(CURRENT_INDEX_ADDRESS, 5);
    transaction.invalidateValue(currentIndex->getPropertyId());
    EXPECT_EQ(text(*transaction.getValue<PresetId>(ACTIVE)),
              text(*transaction.getValue<unsigned int>(currentIndex->getPropertyId())));
    available->setRepeatedRead(core::ValueResult<Indexes>::createError("Read error!", "list failed"));
    transaction.invalidateValue(AVAILABLE);
    EXPECT_EQ(text(*transaction.getValue<PresetId>(SELECTED)), "Read error! / list failed");
    EXPECT_EQ(text(*transaction.getValue<std::vector<PresetId>>(ALL_VALID)), "Read error! / list failed");
}

// The search walks the list in order and stops at the first slot it cannot judge, even if a later
// slot holds the identity. Missing data gives DATA_NOT_READY, while a failed read gives ERROR with
// the text of that read.
TEST_F(LensRangesPex, TheWriteCheckWaitsForMissingDataAndPassesOnFailures) {
    struct Case {
        std::string name;
        std::function<void(const core::Properties::PropertiesTransaction&)> arrange;
        PresetId presetId;
        std::string expected;
        Rank rank;
    };
    const std::string notReady = "Data not ready! / available preset indexes not loaded";
    // The bare {} in the first case makes the load give no result, while list({}) further down
    // gives a loaded list without entries. The first is reported as not ready, the second as a
    // combination error.
    const std::vector<Case> cases{
        {"list not loadable", [this](const auto&) { available->setRepeatedRead({}); }, FIRST, notReady,
         Rank::DATA_NOT_READY},
        {"list failed",
         [this](const auto&) {
             available->setRepeatedRead(core::ValueResult<Indexes>::createError("Read error!", "list failed"));
         },
         FIRST, "Read error! / list failed", Rank::ERROR},
        {"slot before the match not loadable",
         [this](const auto& transaction) {
             // With the order {3, 0} slot 3 is looked at first. It is inactive and so blocks the
             // match in slot 0, with the same message as a list that is not loaded.
             list({3, 0});
             slots[3]->setStatus(Status::INACTIVE, transaction.getValuesTransaction());
         },
         FIRST, notReady, Rank::DATA_NOT_READY},
        {"slot before the match failed",
         [this](const auto&) {
             list({1, 0});
             device->failReadsAt(slotAddress(1), 5);
         },
         FIRST, "Read error! / scripted failure - address: 0x00000310 size: 16", Rank::ERROR},
        {"empty list", [this](const auto&) { list({}); }, FIRST, expectedCombinationError(FIRST), Rank::ERROR},
        {"range not defined", [](const auto&) {}, HALF, "Range not defined! / ", Rank::ERROR},
    };
    connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // From here to the end of the inner loop the traces of the previous case are removed:
        // scripted failures, the stored list, an inactive slot and the stored slot values. The
        // list script itself stays, so the last case still runs with the empty list. Its range
        // error shows that the identity is checked before the list is searched.
        device->clearFailures();
        const auto transaction = model->createPropertiesTransaction();
        transaction.resetValue(AVAILABLE);
        for (const auto& slot : slots) {
            slot->setStatus(Status::READ_ONLY, transaction.getValuesTransaction());
            transaction.resetValue(slot->getPropertyId());
        }
        // Comes after the resets, which would otherwise set the inactive slot back to READ_ONLY.
        c.arrange(transaction);
        const auto check = selected->validateValueForWrite(c.presetId, transaction.getValuesTransaction());
        EXPECT_EQ(text(check.getResult()), c.expected);
        EXPECT_EQ(check.getErrorRank(), c.rank);
        EXPECT_EQ(text(transaction.setValue<PresetId>(SELECTED, c.presetId)), c.expected);
    }
    EXPECT_EQ(device->getWriteCount(), 0);

    // The empty list is an empty valid list.
    const auto transaction = model->createPropertiesTransaction();
    relist({}, transaction);
    const auto valid = transaction.getValue<std::vector<PresetId>>(ALL_VALID);
    ASSERT_EQ(text(*valid), "ok");
    EXPECT_TRUE(valid->getValue().empty());
}

TEST_F(LensRangesPex, WritesGoThroughTheIndexAndAreReportedUnderTheLensRange) {
    connect();
    {
        const auto transaction = model->createPropertiesTransaction();
        ASSERT_EQ(transaction.getValue<PresetId>(SELECTED)->getValue(), FIRST);
        ASSERT_EQ(text(transaction.setValue<PresetId>(SELECTED, FIRST)), "ok");
        EXPECT_EQ(device->getWriteCount(), 0);
        EXPECT_EQ(text(transaction.setValue<PresetId>(ACTIVE, FIRST)),
                  "Unable to write! / adapter in non-writable mode - property: ACTIVE_LENS_RANGE");
    }
    device->failWritesAt(SELECTED_INDEX_ADDRESS, 5);
    {
        const auto transaction = model->createPropertiesTransaction();
        ASSERT_EQ(text(transaction.setValue<PresetId>(SELECTED, SECOND)), "ok");
    }
    // The failed write counts as one attempt and was not repeated. Since setValue had returned ok,
    // the test looks for the failure in the summary and in the last write results.
    EXPECT_EQ(device->getWriteCount(), 1);
    const auto& errors = lastSummary().getPropertiesLastWriteErrors();
    ASSERT_TRUE(errors.contains(SELECTED));
    EXPECT_EQ(text(errors.at(SELECTED)), text(selectedIndex->getLastWriteResult()));
    EXPECT_FALSE(selected->getLastWriteResult().isOk());
    EXPECT_EQ(text(selected->getLastWriteResult()), text(selectedIndex->getLastWriteResult()));

    // With the failure gone, the same identity is sent again, and the success replaces the error
    // in the last write result.
    device->clearFailures();
    {
        const auto transaction = model->createPropertiesTransaction();
        ASSERT_EQ(text(transaction.setValue<PresetId>(SELECTED, SECOND)), "ok");
        EXPECT_EQ(transaction.getValue<PresetId>(SELECTED)->getValue(), SECOND);
    }
    EXPECT_TRUE(lastSummary().valueWritten(SELECTED));
    EXPECT_EQ(text(selected->getLastWriteResult()), "ok");
}

} // namespace
