#pragma once

#include <cstddef>
#include <cstdint>

// Heap allocations of the whole program so far (the program's operator new is replaced).
std::uint64_t allocationCount();
// Those of them of at least LARGE_ALLOCATION bytes.
inline constexpr std::size_t LARGE_ALLOCATION = 1024 * 1024;
std::uint64_t largeAllocationCount();
