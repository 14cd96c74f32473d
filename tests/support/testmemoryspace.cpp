/*
 * Supplies the region tables of the test memory map and its translation into the common memory
 * space, and emits the code of the two device interface templates for this map. Whether a device
 * type is given decides the table: getDeviceSpace builds from two single words without one, and
 * from genericRegions with one.
 */
#include "support/testmemoryspace.h"

#include "connection/tcsideviceinterfacebase_impl.h"

// The header declares both instantiations extern, so this file has to define them; the _impl
// header included above brings the member definitions they need.
template class core::connection::TcsiDeviceInterfaceBase<testsupport::TestMemorySpace,
                                                         testsupport::TestMemoryDescriptor>;
template class core::connection::TcsiFlashDeviceInterfaceBase<testsupport::TestMemorySpace,
                                                              testsupport::TestMemoryDescriptor,
                                                              testsupport::TestMemoryType,
                                                              testsupport::TestMemoryType::FLASH>;

namespace testsupport {

std::vector<TestMemoryDescriptor> TestMemorySpace::genericRegions() {
    return {
        {REGISTERS, TestMemoryType::REGISTERS, 4, 4},  {BYTE_AREA, TestMemoryType::BYTES, 1, 1},
        {PACKET_AREA, TestMemoryType::PACKETS, 1, 128}, {BLOCK_AREA, TestMemoryType::BLOCKS, 8, 248},
        {FLASH, TestMemoryType::FLASH, 4, 252},
    };
}

TestMemorySpace TestMemorySpace::getDeviceSpace(const std::optional<core::DeviceType>& deviceType) {
    if (!deviceType) {
        return TestMemorySpace({{IDENTIFIER, TestMemoryType::REGISTERS, 4, 4},
                                {STATUS_WORD, TestMemoryType::REGISTERS, 4, 4}});
    }
    // Only the presence of a type counts, not which one it is: each device type gets the same five
    // regions.
    return TestMemorySpace(genericRegions());
}

core::connection::MemorySpace TestMemorySpace::toCommonMemorySpace() const {
    std::vector<core::connection::MemoryDescriptor> common;
    for (const auto& descriptor : m_descriptors) {
        // Register and packet regions have no case below and keep this 0, so the common form no
        // longer tells them apart.
        std::uint32_t type = 0;
        switch (descriptor.memoryType) {
        case TestMemoryType::BYTES:
            type = 1;
            break;
        case TestMemoryType::FLASH:
            type = 2;
            break;
        case TestMemoryType::BLOCKS:
            type = 3;
            break;
        default:
            break;
        }
        common.push_back({descriptor.range, type, descriptor.minimumDataSize, descriptor.maximumDataSize});
    }
    return core::connection::MemorySpace(std::move(common));
}

} // namespace testsupport
