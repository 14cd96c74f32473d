#pragma once

#include <cstdint>

// Heap allocations of the whole program so far (the program's operator new is replaced).
std::uint64_t allocationCount();
