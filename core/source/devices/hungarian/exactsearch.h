#pragma once

// The exact search of the replacement assignment, internal to it: one augmentation by shortest paths as the method
// defines it. The fast search (devices/hungarian/fastsearch.h) takes the same columns with the same records; where
// it cannot tell them, this one decides.
// - Keeps, for one search: the candidates (a row and a position, a pixel or the pixel plus the pixel count for its
//   second slot) in a Fibonacci heap by key, the (row, position) pairs queued, the columns reached in a Fibonacci
//   heap by (key, column order) with a handle per column, the tree and each row's key shift.
// - Invariant: every row in the tree expands its positions from its own one in the order of their cost, each
//   listing its pixel's slots and its neighbours' as candidates, while no column reached has a lower key than the
//   cheapest candidate left; a column keeps the record of the lowest key, the first met among equal ones, and
//   columns of one key are taken in column order.
// - Time per augmentation: for each position expanded, up to 18 candidates queued and columns reached, each a
//   Fibonacci heap push or key decrease in constant time and a pop in logarithmic time. Memory: about 64 bytes per
//   candidate queued and per column reached, and a handle (8 bytes) per column of the pages reached; the handles'
//   pages stay for the next search.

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
