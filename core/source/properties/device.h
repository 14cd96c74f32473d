#pragma once

#include "properties/result.h"

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <vector>

namespace core {

// A registered kind of device; ids are registry indexes, valid within one process.
class DeviceType {
public:
    explicit DeviceType(std::uint64_t internalId) : m_internalId(internalId) {}

    std::uint64_t getInternalId() const { return m_internalId; }

    // Appends a type whose id is the registry's size; for static initialisation, not thread-safe.
    static DeviceType createDeviceType();
    static const std::vector<DeviceType>& getAllDeviceTypes();

    auto operator<=>(const DeviceType&) const = default;

private:
    std::uint64_t m_internalId;

    // Constant-initialised, so other units may register before this unit's initialisers run.
    static std::vector<DeviceType> m_allDevices;
};

struct Baudrate {
    enum class Item : std::int32_t {
        B_9600 = 0,
        B_19200 = 1,
        B_38400 = 2,
        B_57600 = 3,
        B_115200 = 4,
        B_230400 = 5,
        B_460800 = 6,
        B_921600 = 7,
        B_2000000 = 8,
        B_3000000 = 9,
    };

    // All items in ascending order; a constant, usable from any static initialiser.
    static constexpr std::array<Item, 10> ALL_ITEMS{Item::B_9600,   Item::B_19200,  Item::B_38400,  Item::B_57600,
                                                    Item::B_115200, Item::B_230400, Item::B_460800, Item::B_921600,
                                                    Item::B_2000000, Item::B_3000000};

    // Speed in bit/s, 0 for a value outside the items.
    static std::uint32_t getBaudrateSpeed(Item item);
};

class Version {
public:
    static constexpr std::uint64_t VERSION_SIZE = 3;

    Version(std::uint32_t major, std::uint32_t minor, std::uint32_t patch)
        : m_major(major), m_minor(minor), m_patch(patch) {}

    std::uint32_t getMajor() const { return m_major; }
    std::uint32_t getMinor() const { return m_minor; }
    std::uint32_t getPatch() const { return m_patch; }

    std::string toString() const;
    // Three dot-separated decimal parts; a negative part is refused.
    static ValueResult<Version> fromString(const std::string& text);

    auto operator<=>(const Version&) const = default;

private:
    std::uint32_t m_major;
    std::uint32_t m_minor;
    std::uint32_t m_patch;
};

} // namespace core
