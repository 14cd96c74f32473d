/*
 * Expands fixed tables of address rows into region descriptors whose size limits follow from the
 * region kind. A KorMap value picks the table, regionsOf builds the descriptors, and a memory
 * space holding them answers range lookups or converts the list to the model-independent form. The
 * switches over the kind must stay in step, since a code they do not list yields 0.
 */
#include "devices/memoryspacekor.h"

namespace core::connection {

namespace {

using MD = MemoryDescriptorKor640;

// Both ends are inclusive: 0x00000000 to 0x00000003 is one four-byte word.
struct RegionRow {
    std::uint32_t first;
    std::uint32_t last;
    MemoryTypeKor640 type;
};

constexpr RegionRow NO_DEVICE_MAP[] = {
    {0x00000000, 0x00000003, MD::REGISTERS},
    {0x0000000C, 0x0000000F, MD::REGISTERS},
};

// Adjacent rows stay separate regions: a range from 0x00000000 to 0x00000007 spans the first two
// rows, and neither holds it whole.
constexpr RegionRow LOADER_MAP[] = {
    {0x00000000, 0x00000003, MD::REGISTERS}, {0x00000004, 0x00000007, MD::REGISTERS},
    {0x0000000C, 0x0000000F, MD::REGISTERS}, {0x00000100, 0x00000103, MD::REGISTERS},
    {0x00000170, 0x00000173, MD::REGISTERS}, {0x00000104, 0x00000107, MD::REGISTERS},
    {0x00000400, 0x00000403, MD::REGISTERS}, {0xD0000000, 0xDFFFFFFF, MD::FLASH},
    {0x003F0000, 0x007FC543, MD::FLASH},
};

constexpr RegionRow MAIN_MAP[] = {
    {0x00000000, 0x00000FFF, MD::REGISTERS}, {0x20000000, 0x20001FFF, MD::REGISTERS},
    {0x21000000, 0x21007FFF, MD::REGISTERS}, {0x22000000, 0x22001FFF, MD::REGISTERS},
    {0x23000000, 0x23007FFF, MD::REGISTERS}, {0x30000000, 0x300040FF, MD::REGISTERS},
    {0x50000000, 0x500000F9, MD::BYTES},     {0xD0000000, 0xDFFFFFFF, MD::FLASH},
    {0xE0000000, 0xFFFFFFFF, MD::BLOCKS},    {0x003F0000, 0x007FC543, MD::FLASH},
};

template <std::size_t N>
std::vector<MemoryDescriptorKor640> regionsOf(const RegionRow (&rows)[N]) {
    std::vector<MemoryDescriptorKor640> descriptors;
    descriptors.reserve(N);
    for (const auto& row : rows) {
        // The constructor derives both size limits from the type, so a row needs to carry only its
        // bounds and kind.
        descriptors.emplace_back(AddressRange{row.first, row.last}, row.type);
    }
    return descriptors;
}

} // namespace

MemoryDescriptorKor640::MemoryDescriptorKor640(const AddressRange& range_, MemoryTypeKor640 memoryType_)
    : range(range_),
      memoryType(memoryType_),
      minimumDataSize(getMinimumDataSize(memoryType_)),
      maximumDataSize(getMaximumDataSize(memoryType_)) {}

std::uint32_t MemoryDescriptorKor640::getMinimumDataSize(MemoryTypeKor640 memoryType) {
    switch (memoryType) {
    case REGISTERS:
    case FLASH:
        return 4;
    case BYTES:
        return 1;
    case BLOCKS:
        return 8;
    default:
        return 0;
    }
}

std::uint32_t MemoryDescriptorKor640::getMaximumDataSize(MemoryTypeKor640 memoryType) {
    switch (memoryType) {
    case REGISTERS:
        return 4;
    case BYTES:
        return 1;
    case FLASH:
        // The two large limits are whole multiples of their minimum: 252 is 63 times 4 and 248 is
        // 31 times 8.
        return 252;
    case BLOCKS:
        return 248;
    default:
        return 0;
    }
}

std::uint32_t MemoryDescriptorKor640::getCommonMemoryType(MemoryTypeKor640 memoryType) {
    switch (memoryType) {
    case BYTES:
        return 1;
    case FLASH:
        return 2;
    case BLOCKS:
        return 3;
    default:
        // REGISTERS lands here along with unknown codes, so a result of 0 does not tell them
        // apart.
        return 0;
    }
}

std::vector<MemoryDescriptorKor640> getKorRegions(KorMap map) {
    switch (map) {
    case KorMap::NO_DEVICE:
        return regionsOf(NO_DEVICE_MAP);
    case KorMap::LOADER:
        return regionsOf(LOADER_MAP);
    case KorMap::MAIN:
        // Leaving the switch lets the final return also cover a value outside the enumerators.
        break;
    }
    return regionsOf(MAIN_MAP);
}

core::ValueResult<MemoryDescriptorKor640> MemorySpaceKorBase::getMemoryDescriptor(const AddressRange& range) const {
    return findMemoryDescriptor(m_descriptors, range);
}

MemorySpace MemorySpaceKorBase::toCommonMemorySpace() const {
    std::vector<MemoryDescriptor> common;
    common.reserve(m_descriptors.size());
    for (const auto& descriptor : m_descriptors) {
        // Order, ranges and sizes carry over and only the code is translated: a FLASH region
        // becomes 2 and keeps 4 and 252.
        common.push_back(MemoryDescriptor{descriptor.range, MemoryDescriptorKor640::getCommonMemoryType(descriptor.memoryType),
                                          descriptor.minimumDataSize, descriptor.maximumDataSize});
    }
    return MemorySpace(std::move(common));
}

} // namespace core::connection
