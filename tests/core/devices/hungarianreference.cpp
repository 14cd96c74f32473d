#include "core/devices/hungarianreference.h"

#include "properties/utils.h"

#include <boost/heap/fibonacci_heap.hpp>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <deque>

// The replacement assignment as it was before its fast search, kept to compare against.
namespace hungarianreference {

using core::SimplePixel;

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

// Numbers keys in the order they are first added; open addressing with linear probing. Forgetting
// costs only what was added since, so a set that is emptied often may keep a large table.
template <typename Key>
class KeyIndex {
public:
    static constexpr Key EMPTY = std::numeric_limits<Key>::max();

    // The key's number and whether it was added now. EMPTY is no valid key.
    std::pair<std::uint32_t, bool> insert(Key key) {
        if ((m_filled.size() + 1) * 2 > m_keys.size()) {
            grow();
        }
        const std::size_t mask = m_keys.size() - 1;
        for (std::size_t slot = hash(key) & mask;; slot = (slot + 1) & mask) {
            if (m_keys[slot] == key) {
                return {m_numbers[slot], false};
            }
            if (m_keys[slot] == EMPTY) {
                const auto number = static_cast<std::uint32_t>(m_filled.size());
                m_keys[slot] = key;
                m_numbers[slot] = number;
                m_filled.push_back(slot);
                return {number, true};
            }
        }
    }

    void clear() {
        for (const auto slot : m_filled) {
            m_keys[slot] = EMPTY;
        }
        m_filled.clear();
    }

private:
    // Runs of 8 consecutive keys stay together, so neighbouring pixels share cache lines.
    static std::size_t hash(Key key) {
        auto value = static_cast<std::uint64_t>(key) >> 3;
        value ^= value >> 33;
        value *= 0xff51afd7ed558ccdULL;
        value ^= value >> 33;
        return static_cast<std::size_t>(value << 3 | (static_cast<std::uint64_t>(key) & 7));
    }

    void grow() {
        std::vector<Key> keys;
        keys.reserve(m_filled.size());
        for (const auto slot : m_filled) {
            keys.push_back(m_keys[slot]);
        }
        m_keys.assign(std::max<std::size_t>(64, m_keys.size() * 2), EMPTY);
        m_numbers.assign(m_keys.size(), 0);
        m_filled.clear();
        for (const auto key : keys) {
            insert(key);
        }
    }

    std::vector<Key> m_keys;
    std::vector<std::uint32_t> m_numbers;
    std::vector<std::size_t> m_filled; // slots in the order of their numbers
};

constexpr std::int32_t NONE = -1;

} // namespace

// Shortest augmenting paths with row and column potentials, where each row discovers its columns by a
// best-first search over positions instead of a cost matrix. Positions and columns are numbered by the
// caller: cost(row, position); forEachCandidate(row, position, visit) calls visit(candidate, its cost for
// the row, its column or NONE) for the candidates of a position in order; ownPosition(row);
// columnPosition(column). Column columnCount is the root. Returns each row's column, or nothing when a
// search runs dry.
template <typename Cost, typename Candidates, typename OwnPosition, typename ColumnPosition>
std::vector<std::int32_t> hungarianNeighborhoodMatcher(std::int32_t rowCount, std::int32_t columnCount,
                                                       const Cost& cost, const Candidates& forEachCandidate,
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
    KeyIndex<std::int32_t> columnNumbers;
    std::deque<ColumnState> columnStates; // stable references
    const auto columns = [&](std::int32_t column) -> ColumnState& {
        const auto [number, added] = columnNumbers.insert(column);
        if (added) {
            columnStates.emplace_back();
        }
        return columnStates[number];
    };
    ColumnState& rootState = columns(root);

    CandidateQueue candidates;
    ColumnQueue columnQueue;
    KeyIndex<std::uint64_t> visited; // (row, position) pairs queued in this search
    std::vector<std::int32_t> usedColumns;
    std::int64_t sequence = 0;

    const auto queueEdge = [&](std::int32_t row, std::int32_t position, std::int64_t positionCost) {
        const std::uint64_t pair = (static_cast<std::uint64_t>(row) << 32) | static_cast<std::uint32_t>(position);
        if (visited.insert(pair).second) {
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
            ColumnState& j0State = columns(j0);
            j0State.usedSearch = search;
            usedColumns.push_back(j0);
            const std::int32_t i0 = j0State.row;
            const std::int32_t own = ownPosition(i0);
            queueEdge(i0, own, cost(i0, own));

            while (!candidates.empty() && (columnQueue.empty() || candidates.top().key <= columnQueue.top().key)) {
                const Edge edge = candidates.top();
                const auto i = static_cast<std::size_t>(edge.row);
                forEachCandidate(edge.row, edge.position, [&](std::int32_t position, std::int64_t positionCost,
                                                              std::int32_t k) {
                    queueEdge(edge.row, position, positionCost);
                    if (k == NONE) {
                        return;
                    }
                    ColumnState& state = columns(k);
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
            ColumnState& takenState = columns(taken.column);
            const std::int64_t delta =
                cost(taken.row, columnPosition(taken.column)) - u[static_cast<std::size_t>(taken.row)] - takenState.v;
            for (const auto c : usedColumns) {
                ColumnState& state = columns(c);
                u[static_cast<std::size_t>(state.row)] += delta;
                state.v -= delta;
            }
            ++sequence;

            if (takenState.row != NONE) {
                j0 = taken.column;
                continue;
            }
            for (std::int32_t c = taken.column;;) {
                ColumnState& state = columns(c);
                const std::int32_t w = state.reachedFrom;
                state.row = columns(w).row;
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
    // Each candidate pixel is looked at once for both of its slots.
    const auto forEachCandidate = [&](std::int32_t row, std::int32_t position, const auto& visit) {
        const SimplePixel& deadPixel = deadPixels[static_cast<std::size_t>(row)];
        const std::int32_t pixel = position % n;
        const std::int32_t y = pixel / width;
        const std::int32_t x = pixel % width;
        struct Candidate {
            std::int32_t pixel;
            std::int64_t cost;
            std::int32_t column;
        };
        Candidate candidates[9];
        int count = 0;
        const auto add = [&](std::int32_t dy, std::int32_t dx) {
            const std::int32_t number = healthyNumber(pixel + dy * width + dx);
            candidates[count++] = Candidate{pixel + dy * width + dx,
                                            cost(y + dy - deadPixel.row, x + dx - deadPixel.column), number};
        };
        add(0, 0);
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dy != 0 || dx != 0) && y + dy >= 0 && y + dy < height && x + dx >= 0 && x + dx < width) {
                    add(dy, dx);
                }
            }
        }
        const auto second = [&](const Candidate& candidate) {
            visit(candidate.pixel + n, candidate.cost + 1,
                  candidate.column == NONE ? NONE : candidate.column + healthyCount);
        };
        // The pixel's own slots, then the neighbours' first slots, then their second slots.
        visit(candidates[0].pixel, candidates[0].cost, candidates[0].column);
        second(candidates[0]);
        for (int index = 1; index < count; ++index) {
            visit(candidates[index].pixel, candidates[index].cost, candidates[index].column);
        }
        for (int index = 1; index < count; ++index) {
            second(candidates[index]);
        }
    };
    const auto ownPosition = [&](std::int32_t row) {
        const SimplePixel& pixel = deadPixels[static_cast<std::size_t>(row)];
        return pixel.row * width + pixel.column;
    };
    const auto columnPosition = [&](std::int32_t column) {
        return column < healthyCount ? healthyPixel(column) : healthyPixel(column - healthyCount) + n;
    };

    const auto rowColumn = hungarianNeighborhoodMatcher(rowCount, 2 * healthyCount, positionCost, forEachCandidate,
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

} // namespace hungarianreference
