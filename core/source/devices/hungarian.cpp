#include "devices/hungarian.h"

#include "properties/utils.h"

#include <boost/heap/fibonacci_heap.hpp>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

namespace core {

namespace {

// Candidate: a position queued for a row of the search tree.
struct Edge {
    std::int64_t key;
    std::int32_t row;
    std::int32_t position;
};

struct EdgeCompare {
    bool operator()(const Edge& a, const Edge& b) const { return a.key > b.key; }
};

// The cheapest way found so far to reach a column.
struct SemiEdge {
    std::int64_t key;
    std::int64_t sequence;
    std::int32_t row;
    std::int32_t column;
};

struct SemiEdgeCompare {
    bool operator()(const SemiEdge& a, const SemiEdge& b) const {
        return std::tie(a.key, a.column, a.sequence) > std::tie(b.key, b.column, b.sequence);
    }
};

using CandidateQueue = boost::heap::fibonacci_heap<Edge, boost::heap::compare<EdgeCompare>>;
using ColumnQueue = boost::heap::fibonacci_heap<SemiEdge, boost::heap::compare<SemiEdgeCompare>>;

// Set of (row, position) pairs whose reset costs only what was inserted since the last one.
class VisitedSet {
public:
    // True when the pair was not in the set yet.
    bool insert(std::int32_t row, std::int32_t position) {
        const std::uint64_t key = (static_cast<std::uint64_t>(row) << 32) | static_cast<std::uint32_t>(position);
        if ((m_filled.size() + 1) * 2 > m_slots.size()) {
            grow();
        }
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = hash(key) & mask;; slot = (slot + 1) & mask) {
            if (m_slots[slot] == key) {
                return false;
            }
            if (m_slots[slot] == EMPTY) {
                m_slots[slot] = key;
                m_filled.push_back(slot);
                return true;
            }
        }
    }

    void clear() {
        for (const auto slot : m_filled) {
            m_slots[slot] = EMPTY;
        }
        m_filled.clear();
    }

private:
    // Rows are non-negative 32-bit numbers, so no pair has all bits set.
    static constexpr std::uint64_t EMPTY = std::numeric_limits<std::uint64_t>::max();

    static std::size_t hash(std::uint64_t key) {
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdULL;
        key ^= key >> 33;
        return static_cast<std::size_t>(key);
    }

    void grow() {
        std::vector<std::uint64_t> keys;
        keys.reserve(m_filled.size());
        for (const auto slot : m_filled) {
            keys.push_back(m_slots[slot]);
        }
        m_slots.assign(std::max<std::size_t>(64, m_slots.size() * 2), EMPTY);
        m_filled.clear();
        const std::size_t mask = m_slots.size() - 1;
        for (const auto key : keys) {
            std::size_t slot = hash(key) & mask;
            while (m_slots[slot] != EMPTY) {
                slot = (slot + 1) & mask;
            }
            m_slots[slot] = key;
            m_filled.push_back(slot);
        }
    }

    std::vector<std::uint64_t> m_slots;
    std::vector<std::size_t> m_filled;
};

constexpr std::int32_t NONE = -1;

} // namespace

// Shortest augmenting paths with row and column potentials, where each row discovers its columns by a
// best-first search over positions instead of a cost matrix. Positions and columns are numbered by the
// caller: cost(row, position), columnOf(position) (NONE for a position without column),
// forEachCandidate(position, visit), ownPosition(row) and columnPosition(column).
// Column columnCount is the root. Returns each row's column, or nothing when a search runs dry.
template <typename Cost, typename ColumnOf, typename Candidates, typename OwnPosition, typename ColumnPosition>
std::vector<std::int32_t> hungarianNeighborhoodMatcher(std::int32_t rowCount, std::int32_t columnCount,
                                                       const Cost& cost, const ColumnOf& columnOf,
                                                       const Candidates& forEachCandidate,
                                                       const OwnPosition& ownPosition,
                                                       const ColumnPosition& columnPosition) {
    struct ColumnState {
        std::int64_t v = 0;
        std::int32_t row = NONE;
        std::int32_t reachedFrom = NONE;
        std::uint32_t recordSearch = 0; // search in which the column got its queue record
        std::uint32_t usedSearch = 0;   // search in which the column joined the tree
        ColumnQueue::handle_type handle;
    };

    const std::int32_t root = columnCount;
    std::vector<std::int64_t> u(static_cast<std::size_t>(rowCount), 0);
    std::vector<std::int32_t> rowColumn(static_cast<std::size_t>(rowCount), NONE);
    // Only columns that were reached have a state; the others hold no row and a zero potential.
    std::unordered_map<std::int32_t, ColumnState> columns;
    columns.reserve(static_cast<std::size_t>(rowCount) * 8 + 1);
    ColumnState& rootState = columns[root];

    CandidateQueue candidates;
    ColumnQueue columnQueue;
    VisitedSet visited;
    std::vector<std::int32_t> usedColumns;
    std::int64_t sequence = 0;

    const auto queueEdge = [&](std::int32_t row, std::int32_t position, std::int64_t positionCost) {
        if (visited.insert(row, position)) {
            candidates.push(Edge{positionCost - u[static_cast<std::size_t>(row)] - rootState.v, row, position});
        }
    };

    for (std::int32_t r = 0; r < rowCount; ++r) {
        const auto search = static_cast<std::uint32_t>(r) + 1;
        rootState.row = r;
        rowColumn[static_cast<std::size_t>(r)] = root;
        usedColumns.clear();
        candidates.clear();
        columnQueue.clear();
        visited.clear();

        std::int32_t j0 = root;
        for (;;) {
            ColumnState& j0State = columns[j0];
            j0State.usedSearch = search;
            usedColumns.push_back(j0);
            const std::int32_t i0 = j0State.row;
            const std::int32_t own = ownPosition(i0);
            queueEdge(i0, own, cost(i0, own));

            while (!candidates.empty() && (columnQueue.empty() || candidates.top().key <= columnQueue.top().key)) {
                const Edge edge = candidates.top();
                const auto i = static_cast<std::size_t>(edge.row);
                forEachCandidate(edge.position, [&](std::int32_t position) {
                    const std::int64_t positionCost = cost(edge.row, position);
                    queueEdge(edge.row, position, positionCost);
                    const std::int32_t k = columnOf(position);
                    if (k == NONE) {
                        return;
                    }
                    ColumnState& state = columns[k];
                    if (state.usedSearch == search) {
                        return;
                    }
                    const std::int64_t key = positionCost - u[i] - rootState.v - state.v;
                    if (state.recordSearch != search) {
                        state.recordSearch = search;
                        state.handle = columnQueue.push(SemiEdge{key, sequence, edge.row, k});
                        state.reachedFrom = rowColumn[i];
                    } else if ((*state.handle).key > key) {
                        columnQueue.increase(state.handle, SemiEdge{key, sequence, edge.row, k});
                        state.reachedFrom = rowColumn[i];
                    }
                });
                // A cost that grows away from the dead pixel never queues a cheaper candidate than the one
                // expanded; should another cost do so, the expanded edge stays and expands again to no effect.
                const Edge& top = candidates.top();
                if (top.row == edge.row && top.position == edge.position) {
                    candidates.pop();
                }
            }
            if (columnQueue.empty()) {
                return {};
            }

            const SemiEdge taken = columnQueue.top();
            columnQueue.pop();
            ColumnState& takenState = columns[taken.column];
            const std::int64_t delta =
                cost(taken.row, columnPosition(taken.column)) - u[static_cast<std::size_t>(taken.row)] - takenState.v;
            for (const auto c : usedColumns) {
                ColumnState& state = columns[c];
                u[static_cast<std::size_t>(state.row)] += delta;
                state.v -= delta;
            }
            ++sequence;

            if (takenState.row != NONE) {
                j0 = taken.column;
                continue;
            }
            for (std::int32_t c = taken.column;;) {
                ColumnState& state = columns[c];
                const std::int32_t w = state.reachedFrom;
                state.row = columns[w].row;
                rowColumn[static_cast<std::size_t>(state.row)] = c;
                c = w;
                if (w == root) {
                    break;
                }
            }
            rootState.row = NONE;
            break;
        }
    }
    return rowColumn;
}

std::vector<SimplePixel> hungarianDeadPixels(int height, int width, std::vector<SimplePixel> deadPixels,
                                             const std::function<long(int, int)>& cost) {
    if (deadPixels.empty()) {
        return {};
    }
    const std::int64_t pixelCount =
        height > 0 && width > 0 ? static_cast<std::int64_t>(height) * static_cast<std::int64_t>(width) : 0;
    if (pixelCount * 2 > std::numeric_limits<std::int32_t>::max()) {
        throw std::out_of_range(utils::format("sensor too large: {} x {}", width, height));
    }
    const auto n = static_cast<std::int32_t>(pixelCount);

    std::vector<std::int32_t> dead; // linear indexes, sorted, distinct
    dead.reserve(deadPixels.size());
    for (const auto& pixel : deadPixels) {
        if (pixel.row < 0 || pixel.row >= height || pixel.column < 0 || pixel.column >= width) {
            throw std::out_of_range(utils::format("dead pixel outside the sensor: [r:{}, c:{}]", pixel.row, pixel.column));
        }
        dead.push_back(pixel.row * width + pixel.column);
    }
    std::sort(dead.begin(), dead.end());
    dead.erase(std::unique(dead.begin(), dead.end()), dead.end());

    const auto healthyCount = static_cast<std::int32_t>(n - static_cast<std::int64_t>(dead.size()));
    if (deadPixels.size() > 2 * static_cast<std::size_t>(healthyCount)) {
        return {};
    }
    const auto rowCount = static_cast<std::int32_t>(deadPixels.size());

    // Healthy pixels are numbered in raster order without a table over the sensor: a pixel's number is
    // its index less the dead pixels before it.
    const auto healthyNumber = [&](std::int32_t pixel) {
        const auto found = std::lower_bound(dead.begin(), dead.end(), pixel);
        if (found != dead.end() && *found == pixel) {
            return NONE;
        }
        return pixel - static_cast<std::int32_t>(found - dead.begin());
    };
    const auto healthyPixel = [&](std::int32_t number) {
        // dead[j] - j never decreases; the pixel lies past every dead pixel with dead[j] - j <= number.
        std::size_t low = 0;
        std::size_t high = dead.size();
        while (low < high) {
            const std::size_t middle = (low + high) / 2;
            if (dead[middle] - static_cast<std::int32_t>(middle) <= number) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return number + static_cast<std::int32_t>(low);
    };

    const auto positionCost = [&](std::int32_t row, std::int32_t position) -> std::int64_t {
        const SimplePixel& deadPixel = deadPixels[static_cast<std::size_t>(row)];
        const std::int32_t pixel = position % n;
        const std::int64_t value = cost(pixel / width - deadPixel.row, pixel % width - deadPixel.column);
        return position >= n ? value + 1 : value;
    };
    const auto columnOf = [&](std::int32_t position) {
        const std::int32_t number = healthyNumber(position % n);
        if (number == NONE) {
            return NONE;
        }
        return position >= n ? number + healthyCount : number;
    };
    const auto forEachCandidate = [&](std::int32_t position, const auto& visit) {
        const std::int32_t pixel = position % n;
        const std::int32_t y = pixel / width;
        const std::int32_t x = pixel % width;
        std::int32_t neighbours[8];
        int count = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const bool inside = (dy != 0 || dx != 0) && y + dy >= 0 && y + dy < height && x + dx >= 0
                                 && x + dx < width;
                if (inside) {
                    neighbours[count++] = pixel + dy * width + dx;
                }
            }
        }
        visit(pixel);
        visit(pixel + n);
        for (int index = 0; index < count; ++index) {
            visit(neighbours[index]);
        }
        for (int index = 0; index < count; ++index) {
            visit(neighbours[index] + n);
        }
    };
    const auto ownPosition = [&](std::int32_t row) {
        const SimplePixel& pixel = deadPixels[static_cast<std::size_t>(row)];
        return pixel.row * width + pixel.column;
    };
    const auto columnPosition = [&](std::int32_t column) {
        return column < healthyCount ? healthyPixel(column) : healthyPixel(column - healthyCount) + n;
    };

    const auto rowColumn = hungarianNeighborhoodMatcher(rowCount, 2 * healthyCount, positionCost, columnOf, forEachCandidate,
                                                        ownPosition, columnPosition);
    if (rowColumn.empty()) {
        return {};
    }
    std::vector<SimplePixel> result;
    result.reserve(rowColumn.size());
    for (const auto column : rowColumn) {
        const std::int32_t pixel = healthyPixel(column % healthyCount);
        result.push_back(SimplePixel{pixel / width, pixel % width});
    }
    return result;
}

} // namespace core
