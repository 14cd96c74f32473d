/*
 * Replaces the program's global operator new and delete with versions built on malloc and free,
 * counting each request in two relaxed atomics. The default array forms forward to these, so array
 * allocations are counted too.
 */
#include "allocationcounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> largeAllocations{0};
}

std::uint64_t allocationCount() {
    return allocations.load(std::memory_order_relaxed);
}

std::uint64_t largeAllocationCount() {
    return largeAllocations.load(std::memory_order_relaxed);
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (size >= LARGE_ALLOCATION) {
        largeAllocations.fetch_add(1, std::memory_order_relaxed);
    }
    // malloc(0) may return null, which here would be taken for exhausted memory.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
