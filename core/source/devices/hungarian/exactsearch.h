#pragma once

// The exact search of the replacement assignment, internal to it: one augmentation by shortest paths as the method
// defines it. Every row in the search tree expands its positions (a pixel, or the pixel plus the pixel count for its
// second slot) from its own one in the order of their cost, each listing its pixel's slots and its neighbours' as
// candidates; a column keeps the record of the lowest key, the first met among equal ones, and columns of one key
// are taken in column order. The fast search takes the same columns with the same records; where it cannot tell
// them, this one decides.

#include "devices/hungarian/state.h"

#include <cstdint>
#include <memory>

namespace core::hungarian {

class ExactSearch {
public:
    explicit ExactSearch(State& state);
    ~ExactSearch();
    ExactSearch(const ExactSearch&) = delete;
    ExactSearch& operator=(const ExactSearch&) = delete;

    // Assigns row r, moving rows along the path found; false when the search runs dry.
    bool augment(std::int32_t r);

private:
    struct Queues; // the two Fibonacci heaps and what goes with them

    State& m_state;
    std::unique_ptr<Queues> m_queues;
};

} // namespace core::hungarian
