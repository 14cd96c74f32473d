// The camera's dirty flags per settings group and the trigger that saves a group.

#include "devices/propertiespex1280.h"

#include "devices/propertiespex1280instances.h"
#include "devices/propertyidlist.h"
#include "devices/registeraccess_impl.h"
#include "properties/utils.h"

namespace core {

namespace {

using connection::AddressRange;
using L = PropertyIdList;

// Both ends are inclusive, so this is one 32-bit register of four bytes, wide enough for any mask
// in the table below.
constexpr AddressRange GROUP_SAVE_TRIGGER_REGISTER{0xB04, 0xB07};
constexpr auto SAVE_DEADLINE = std::chrono::seconds(10);
constexpr auto SAVE_POLL = std::chrono::milliseconds(100);

// Item n owns bit n, so item 3 is saved by writing 0x8. The bit comes straight from the
// enumerator's numeric value, so renumbering the enum would change which group the camera saves.
const std::map<PersistenceGroup::Item, std::uint32_t> PERSISTENCE_GROUP_MASKS = [] {
    std::map<PersistenceGroup::Item, std::uint32_t> masks;
    for (unsigned int item = 0; item <= 10; ++item) {
        masks.emplace(static_cast<PersistenceGroup::Item>(item), 1U << item);
    }
    // ALL sets all 32 bits rather than just the eleven known ones (0x7FF), so the wait after
    // saving ALL ends only when the whole flags word reads zero.
    masks.emplace(PersistenceGroup::Item::ALL, 0xFFFFFFFFU);
    return masks;
}();

// Writes the group's mask, then waits until the camera reports the group clean.
PropertiesPex1280::Writer<PersistenceGroup::Item> createGroupSaver(const ModelWaits& waits) {
    // The returned writer keeps a reference to waits, not a copy, so the object behind it must
    // outlive the adapter that holds the writer.
    return [&waits](connection::IDeviceInterface* device, const PersistenceGroup::Item& group) {
        const auto found = PERSISTENCE_GROUP_MASKS.find(group);
        if (found == PERSISTENCE_GROUP_MASKS.end()) {
            return VoidResult::createError("Value is not valid for this device!",
                                           utils::format("value: {}", static_cast<int>(group)), nullptr);
        }
        const auto mask = found->second;
        const auto written = PropertiesPex1280::writeRegister(device, GROUP_SAVE_TRIGGER_REGISTER, mask);
        if (!written.isOk()) {
            return written;
        }
        const auto start = waits.now();
        while (true) {
            const auto current = waits.now();
            // The time is tested before each read but after the sleep, so the first read follows
            // the trigger at once and a slow save ends in an error instead of blocking forever.
            if (current > start + SAVE_DEADLINE) {
                const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(current - start).count();
                return VoidResult::createError("Group save unfinished!", utils::format("timedout: {}[ms]", elapsed),
                                               nullptr);
            }
            const auto flags =
                PropertiesPex1280::readRegister(device, connection::MemorySpacePex1280::GROUP_DIRTY_FLAGS);
            if (!flags.isOk()) {
                return VoidResult::createFromError(flags);
            }
            // Only the requested bits count: with mask 0x8 and flags 0x12 the result is 0 and the
            // save is done, although two other groups are still dirty.
            if ((flags.getValue() & mask) == 0) {
                return VoidResult::createOk();
            }
            waits.sleep(SAVE_POLL);
        }
    };
}

} // namespace

void PropertiesPex1280::addPersistenceAdapters() {
    const auto all = PERSISTENCE_GROUP_MASKS.at(PersistenceGroup::Item::ALL);
    // The camera clears these bits itself once a save finishes, so a cached value would go stale
    // without any write from this side.
    m_alwaysRefreshedPropertyIds.insert(L::GROUP_DIRTY_FLAGS);
    addUnsignedDeviceValueSimpleAdapterArithmetic(L::GROUP_DIRTY_FLAGS, connection::MemorySpacePex1280::GROUP_DIRTY_FLAGS,
                                                  all, 1, 3, 0, 0, 0, all);

    PropertyValueEnum<PersistenceGroup::Item>::ItemMap names;
    for (const auto& [item, description] : PersistenceGroup::ALL_ITEMS) {
        names.emplace(item, description.displayText);
    }
    // The value offers the display text of every known item, while the saver accepts only items
    // found in the mask table and refuses others before touching the device. Passing *this as the
    // waits ties the writer's lifetime to this properties object.
    auto value = std::make_shared<PropertyValueEnum<PersistenceGroup::Item>>(L::GROUP_SAVE_TRIGGER, names, nullptr);
    // Never readable: nothing is cached, so every write saves.
    registeraccess::addSimpleDeviceAdapter<PersistenceGroup::Item>(
        *this, value, L::GROUP_SAVE_TRIGGER, createStatusFunction(0, 0, 1, 3), AdapterTaskCreator(getSelfReference()),
        GROUP_SAVE_TRIGGER_REGISTER, nullptr, createGroupSaver(*this), nullptr);
}

} // namespace core
