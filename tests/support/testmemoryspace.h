/*
 * Describes a small device memory map as a list of regions, each with a kind and size limits, and
 * plugs it into the generic device interface templates. A TestMemorySpace is filled at
 * construction, and the lookup and the conversion to the common form both work on that one list.
 * The aliases at the end name the plain and the flash-capable interface over this map.
 */
#pragma once

#include "connection/addressrange.h"
#include "connection/memoryspace.h"
#include "connection/tcsideviceinterfacebase.h"
#include "properties/device.h"
#include "properties/result.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// The memory kinds of the test map; flash has the code the first family gives it.
enum class TestMemoryType : std::uint32_t { REGISTERS = 1, BYTES = 4, FLASH = 8, BLOCKS = 16, PACKETS = 32 };

// One region: its addresses, its kind and the smallest and largest data size for it. The packet
// region, for example, is listed with 1 and 128.
struct TestMemoryDescriptor {
    core::connection::AddressRange range;
    TestMemoryType memoryType = TestMemoryType::REGISTERS;
    std::uint32_t minimumDataSize = 0;
    std::uint32_t maximumDataSize = 0;

    // Compares all four members, so two descriptors of the same range but different size limits
    // are unequal.
    bool operator==(const TestMemoryDescriptor&) const = default;
};

// A model memory map with the regions of the camera simulator's generic profile.
class TestMemorySpace {
public:
    // Both ends belong to a range: 0x0 to 0x3 is one four-byte word.
    static constexpr core::connection::AddressRange IDENTIFIER{0x00000000, 0x00000003};
    static constexpr core::connection::AddressRange STATUS_WORD{0x0000000C, 0x0000000F};
    // Covers the identifier and the status word too, which is why genericRegions lists this range
    // and not those two beside it.
    static constexpr core::connection::AddressRange REGISTERS{0x00000000, 0x00000FFF};
    static constexpr core::connection::AddressRange BYTE_AREA{0x00001000, 0x000010FF};
    static constexpr core::connection::AddressRange PACKET_AREA{0x00002000, 0x00002FFF};
    static constexpr core::connection::AddressRange BLOCK_AREA{0x10000000, 0x100FFFFF};
    static constexpr core::connection::AddressRange FLASH{0x20000000, 0x203FFFFF};

    // Holds no regions at all, unlike getDeviceSpace without a type, which still has two.
    TestMemorySpace() = default;
    explicit TestMemorySpace(std::vector<TestMemoryDescriptor> descriptors) : m_descriptors(std::move(descriptors)) {}

    // Without a device type: the identifier and the status word only.
    static TestMemorySpace getDeviceSpace(const std::optional<core::DeviceType>& deviceType);
    // The whole generic map.
    static std::vector<TestMemoryDescriptor> genericRegions();

    core::ValueResult<TestMemoryDescriptor> getMemoryDescriptor(const core::connection::AddressRange& range) const {
        return core::connection::findMemoryDescriptor(m_descriptors, range);
    }
    // Byte-wide 1, flash 2, eight-byte blocks 3, every other kind 0.
    core::connection::MemorySpace toCommonMemorySpace() const;
    // The reference points into this object and must not outlive it.
    const std::vector<TestMemoryDescriptor>& getMemoryDescriptors() const { return m_descriptors; }

private:
    std::vector<TestMemoryDescriptor> m_descriptors;
};

// Checks the map against the concept here, so a changed signature is reported at this line.
static_assert(core::connection::TcsiMemoryMap<TestMemorySpace, TestMemoryDescriptor>);

using TestDeviceInterface = core::connection::TcsiDeviceInterfaceBase<TestMemorySpace, TestMemoryDescriptor>;
using TestFlashDeviceInterface =
    core::connection::TcsiFlashDeviceInterfaceBase<TestMemorySpace, TestMemoryDescriptor, TestMemoryType,
                                                   TestMemoryType::FLASH>;

} // namespace testsupport

// Keeps files that include this header from instantiating the templates themselves. The arguments
// must stay the same as in the definitions in testmemoryspace.cpp.
extern template class core::connection::TcsiDeviceInterfaceBase<testsupport::TestMemorySpace,
                                                                 testsupport::TestMemoryDescriptor>;
extern template class core::connection::TcsiFlashDeviceInterfaceBase<
    testsupport::TestMemorySpace, testsupport::TestMemoryDescriptor, testsupport::TestMemoryType,
    testsupport::TestMemoryType::FLASH>;
