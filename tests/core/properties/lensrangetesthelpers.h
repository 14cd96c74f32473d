#pragma once

#include "core/properties/modeltesthelpers.h"

#include "devices/devicekorcommonproperties.h"
#include "devices/propertyidlist.h"
#include "properties/propertyadapterlensrange.h"
#include "properties/propertyvalue.h"
#include "support/devicetestadapter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lensrangetest {

using namespace modeltest;
using core::PresetId;
using core::PropertyIdList;
using Status = core::PropertyAdapterBase::Status;
using Lens = core::Lens::Item;
using Range = core::Range::Item;
using Variant = core::LensVariant::Item;
using Version = core::PresetVersion::Item;
using SlotAdapter = testsupport::DeviceTestAdapter<PresetId>;
using IndexAdapter = testsupport::DeviceTestAdapter<unsigned int>;

inline const PresetId FIRST{Lens::KOR_35, Variant::A, Version::PRESET_VERSION_WITH_SNUC, Range::R1};
inline const PresetId SECOND{Lens::KOR_25, Variant::Undefined, Version::PRESET_VERSION_WITH_ONUC, Range::R2};
// Lens given, range not: never in a valid list.
inline const PresetId HALF{Lens::KOR_14, Variant::Undefined, Version::PRESET_VERSION_WITH_SNUC, Range::NOT_DEFINED};
inline const PresetId OTHER{Lens::KOR_50, Variant::B, Version::PRESET_VERSION_WITH_ONUC, Range::R3};

inline core::PropertyAdapterBase::StatusFunction fixed(Status status) {
    return [status](const std::optional<core::DeviceType>&) { return status; };
}

inline std::string expectedCombinationError(const PresetId& presetId) {
    return "Invalid lens range combination! / preset for lens: " + core::Lens::ALL_ITEMS.at(presetId.lens).displayText +
           " and range: " + core::Range::ALL_ITEMS.at(presetId.range).displayText + " not found";
}

// The test model with two preset-index registers and six preset slots of its own in the fake device's memory:
// slots 0 to 3 hold FIRST, SECOND, FIRST and HALF, slots 4 and 5 OTHER and SECOND; the current index is 1 and
// the selected one 0. The families' fixtures add their lens ranges before connecting.
class LensRangeModel : public ModelTest {
protected:
    static constexpr std::uint32_t CURRENT_INDEX_ADDRESS = 0x200;
    static constexpr std::uint32_t SELECTED_INDEX_ADDRESS = 0x204;
    static constexpr std::uint32_t SLOTS_ADDRESS = 0x300;
    static constexpr std::size_t SLOTS = 6;

    static std::uint32_t slotAddress(std::size_t slot) {
        return static_cast<std::uint32_t>(SLOTS_ADDRESS + slot * sizeof(PresetId));
    }

    void SetUp() override {
        ModelTest::SetUp();
        currentIndex = addIndex(PropertyIdList::CURRENT_PRESET_INDEX, CURRENT_INDEX_ADDRESS);
        selectedIndex = addIndex(PropertyIdList::SELECTED_PRESET_INDEX_CURRENT, SELECTED_INDEX_ADDRESS);
        const std::vector<PresetId> contents{FIRST, SECOND, FIRST, HALF, OTHER, SECOND};
        for (std::size_t slot = 0; slot < SLOTS; ++slot) {
            const std::uint32_t address = slotAddress(slot); // 16 bytes
            auto adapter = std::make_shared<SlotAdapter>(
                PropertyIdList::getPresetIdPropertyId(static_cast<std::uint32_t>(slot)), fixed(Status::READ_ONLY),
                taskCreator(), core::connection::AddressRange{address, address + 15});
            model->addValueAdapter(std::make_shared<core::PropertyValue<PresetId>>(adapter->getPropertyId(), nullptr),
                                   adapter);
            slots.push_back(adapter);
            device->setWord<PresetId>(address, contents[slot]);
        }
        device->setWord<unsigned int>(CURRENT_INDEX_ADDRESS, 1);
        device->setWord<unsigned int>(SELECTED_INDEX_ADDRESS, 0);
    }

    core::Properties::AdapterTaskCreator taskCreator() const {
        return core::Properties::AdapterTaskCreator(model->getSelfReference());
    }

    // Slots first to last of the given range, as the model hands them over.
    core::IPropertyAdapterPresetIds::PresetIdAdapters slotList(std::size_t first, std::size_t count) const {
        return {slots.begin() + static_cast<std::ptrdiff_t>(first),
                slots.begin() + static_cast<std::ptrdiff_t>(first + count)};
    }

    template <typename T>
    void addDerived(const std::shared_ptr<core::PropertyAdapterBase>& adapter) {
        model->addValueAdapter(std::make_shared<core::PropertyValue<T>>(adapter->getPropertyId(), nullptr), adapter);
    }

    std::shared_ptr<IndexAdapter> currentIndex;
    std::shared_ptr<IndexAdapter> selectedIndex;
    std::vector<std::shared_ptr<core::PropertyAdapterValue<PresetId>>> slots;

private:
    std::shared_ptr<IndexAdapter> addIndex(PropertyId id, std::uint32_t address) {
        auto adapter = std::make_shared<IndexAdapter>(id, fixed(Status::READ_WRITE), taskCreator(),
                                                      core::connection::AddressRange{address, address + 3});
        model->addValueAdapter(std::make_shared<core::PropertyValue<unsigned int>>(id, nullptr), adapter);
        return adapter;
    }
};

} // namespace lensrangetest
