#pragma once

#include "connection/addressrange.h"
#include "properties/result.h"
#include "properties/utils.h"

#include <cstdint>
#include <vector>

namespace core::connection {

// One region of camera memory in the model-independent form.
struct MemoryDescriptor {
    AddressRange range;
    // 0 ordinary memory; the first family: 1 byte-wide, 2 flash, 3 eight-byte blocks.
    std::uint32_t memoryType = 0;
    // Addresses and sizes of transfers in the region are multiples of it.
    std::uint32_t minimumDataSize = 0;
    // The most bytes one frame may carry in the region.
    std::uint32_t maximumDataSize = 0;

    bool operator==(const MemoryDescriptor&) const = default;
};

// The first descriptor, in list order, whose range holds the whole range; the lookup rule of every
// memory map, common or a model's own.
template <typename Descriptor>
core::ValueResult<Descriptor> findMemoryDescriptor(const std::vector<Descriptor>& descriptors,
                                                   const AddressRange& range) {
    for (const auto& descriptor : descriptors) {
        if (descriptor.range.contains(range)) {
            return descriptor;
        }
    }
    return core::ValueResult<Descriptor>::createError("Invalid address!",
                                                      utils::format("range: {}", range.toHexString()), nullptr);
}

// The regions of camera memory in the order the model lists them; an immutable value.
class MemorySpace {
public:
    MemorySpace() = default;
    explicit MemorySpace(std::vector<MemoryDescriptor> memoryDescriptors)
        : m_memoryDescriptors(std::move(memoryDescriptors)) {}

    core::ValueResult<MemoryDescriptor> getMemoryDescriptor(const AddressRange& range) const {
        return findMemoryDescriptor(m_memoryDescriptors, range);
    }
    const std::vector<MemoryDescriptor>& getMemoryDescriptors() const { return m_memoryDescriptors; }

private:
    std::vector<MemoryDescriptor> m_memoryDescriptors;
};

} // namespace core::connection
