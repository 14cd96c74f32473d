#include "devices/hungarian.h"

#include "properties/utils.h"

#include <boost/heap/fibonacci_heap.hpp>

#include <algorithm>
#include <bit>
#include <memory>
#include <limits>
#include <stdexcept>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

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

    std::size_t size() const { return m_filled.size(); }

    // Calls visit(key, number) for every key.
    template <typename Visit>
    void forEach(const Visit& visit) const {
        for (const auto slot : m_filled) {
            visit(m_keys[slot], m_numbers[slot]);
        }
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

// A set of pixels emptied in constant time: a slot holds a key only while its stamp is the current one.
class PixelSet {
public:
    void clear() {
        m_count = 0;
        if (++m_stamp == 0) {
            for (auto& slot : m_slots) {
                slot.stamp = 0;
            }
            m_stamp = 1;
        }
    }

    // Whether the key was added now.
    bool insert(std::int32_t key) {
        if ((m_count + 1) * 2 > m_slots.size()) {
            grow();
        }
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = hash(key) & mask;; at = (at + 1) & mask) {
            Slot& slot = m_slots[at];
            if (slot.stamp != m_stamp) {
                slot = Slot{key, m_stamp};
                ++m_count;
                return true;
            }
            if (slot.key == key) {
                return false;
            }
        }
    }

private:
    struct Slot {
        std::int32_t key = 0;
        std::uint32_t stamp = 0;
    };

    std::size_t hash(std::int32_t key) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(key)) * 0x9e3779b97f4a7c15ULL) >> m_shift);
    }

    void grow() {
        std::vector<std::int32_t> keys;
        keys.reserve(m_count);
        for (const auto& slot : m_slots) {
            if (slot.stamp == m_stamp) {
                keys.push_back(slot.key);
            }
        }
        const std::size_t size = std::max<std::size_t>(64, m_slots.size() * 2);
        m_slots.assign(size, Slot{});
        m_shift = 64 - std::countr_zero(size);
        m_stamp = 1;
        m_count = 0;
        for (const auto key : keys) {
            insert(key);
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
    std::uint32_t m_stamp = 1;
    int m_shift = 58;
};

// A value for each number below a limit, `absent` until set: a hash table while few numbers are in use,
// one array over the whole range once so many are that the array costs no more than the work done.
class SparseArray {
public:
    SparseArray(std::int64_t limit, std::int32_t absent) : m_limit(limit), m_absent(absent) {}

    std::int32_t& operator[](std::int32_t key) {
        if (!m_dense.empty()) {
            return m_dense[static_cast<std::size_t>(key)];
        }
        const auto [number, added] = m_index.insert(key);
        if (added) {
            m_values.push_back(m_absent);
            if (static_cast<std::int64_t>(m_values.size()) * 16 > m_limit) {
                m_dense.assign(static_cast<std::size_t>(m_limit), m_absent);
                m_index.forEach([this](std::int32_t known, std::uint32_t at) { m_dense[static_cast<std::size_t>(known)] = m_values[at]; });
                m_index = KeyIndex<std::int32_t>();
                m_values = std::vector<std::int32_t>();
                return m_dense[static_cast<std::size_t>(key)];
            }
        }
        return m_values[number];
    }

private:
    std::int64_t m_limit;
    std::int32_t m_absent;
    KeyIndex<std::int32_t> m_index;
    std::vector<std::int32_t> m_values;
    std::vector<std::int32_t> m_dense;
};

// A column of the assignment as far as it was reached: its potential and what every look at a column
// needs, kept apart from the rest of its state so that many share a cache line.
struct ColumnKey {
    std::int64_t v = 0;
    std::int64_t key = 0;           // of the record in the current search
    std::uint32_t recordSearch = 0; // search in which the column got its record
    std::uint32_t usedSearch = 0;   // search in which the column joined the tree
    std::int32_t column = 0;        // the caller's column number
    std::int32_t heapPosition = NONE;
};

// The row a column holds and the rest of the search state of both the fast and the exact search.
struct ColumnState {
    std::int32_t row = NONE;
    std::int32_t recordRow = NONE;
    std::int64_t recordReach = 0; // candidate key of the discovery that set the record
    std::int64_t joined = 0;      // sum of the deltas when the column joined the tree
    std::int32_t reachedFrom = NONE;
    std::int32_t recordPhase = 0;
    bool tied = false; // an equal record of another row came at the same candidate key in the same phase
    ColumnQueue::handle_type handle;
};

// Column states by number: the states in chunks that never move, the keys in one array that may.
class StateStore {
public:
    ColumnState& operator[](std::int32_t number) {
        const auto at = static_cast<std::uint32_t>(number);
        return m_chunks[at >> CHUNK_BITS][at & (CHUNK - 1)];
    }
    ColumnKey& key(std::int32_t number) { return m_keys[static_cast<std::size_t>(number)]; }
    const ColumnKey& key(std::int32_t number) const { return m_keys[static_cast<std::size_t>(number)]; }
    std::int32_t size() const { return static_cast<std::int32_t>(m_keys.size()); }
    // A new state for the column; its number is the size before.
    void add(std::int32_t column) {
        if ((m_keys.size() & (CHUNK - 1)) == 0) {
            m_chunks.push_back(std::make_unique<ColumnState[]>(CHUNK));
        }
        m_keys.emplace_back().column = column;
    }

private:
    static constexpr std::uint32_t CHUNK_BITS = 10;
    static constexpr std::size_t CHUNK = std::size_t{1} << CHUNK_BITS;
    std::vector<std::unique_ptr<ColumnState[]>> m_chunks;
    std::vector<ColumnKey> m_keys;
};

// Where a row's exploration found a healthy pixel: when a position of cost `reach` was expanded, and the
// row's cost at the pixel's first slot.
struct Reached {
    std::int64_t reach;
    std::int64_t cost;
};

// A healthy pixel found by a row's exploration: the state number of its first slot, the second slot's
// follows it, and the caller's number for its Reached.
struct Discovery {
    std::int32_t first;
    std::int32_t source;
};

// What a row has explored of the grid so far, kept over all searches.
// One or both slots of a found pixel with a lower bound of their costs less their columns' potentials; the
// bound holds for good since potentials only fall. Slots of equal bound may come in any order: no record
// depends on the order of one row's slots.
struct Bound {
    std::int64_t bound;
    std::int32_t state;  // of the pixel's first slot; MORE stands for what is not explored yet
    std::int32_t source; // the pixel's source for reachedOf, times four, plus the slots held
    bool operator>(const Bound& other) const { return bound > other.bound; }
};
constexpr std::int32_t MORE = -1;
constexpr std::int32_t BOTH_SLOTS = 3; // slots held: 1 the first, 2 the second

// A binary min-heap of bounds that can also raise its top in place.
class BoundHeap {
public:
    bool empty() const { return m_items.empty(); }
    const Bound& top() const { return m_items.front(); }
    void push(const Bound& item) {
        std::size_t at = m_items.size();
        m_items.push_back(item);
        while (at > 0) {
            const std::size_t parent = (at - 1) / 2;
            if (!(m_items[parent] > item)) {
                break;
            }
            m_items[at] = m_items[parent];
            at = parent;
        }
        m_items[at] = item;
    }
    void pop() {
        const Bound item = m_items.back();
        m_items.pop_back();
        if (!m_items.empty()) {
            down(item);
        }
    }
    // Replaces the top with an item no smaller.
    void raiseTop(const Bound& item) { down(item); }

private:
    void down(const Bound& item) {
        const std::size_t size = m_items.size();
        std::size_t at = 0;
        for (;;) {
            std::size_t child = 2 * at + 1;
            if (child >= size) {
                break;
            }
            if (child + 1 < size && m_items[child] > m_items[child + 1]) {
                ++child;
            }
            if (!(item > m_items[child])) {
                break;
            }
            m_items[at] = m_items[child];
            at = child;
        }
        m_items[at] = item;
    }

    std::vector<Bound> m_items;
};

struct RowExploration {
    std::vector<Discovery> found; // found by the exploration and not queued yet, from `queued` on
    BoundHeap pending;          // the slots not looked at in the current search
    // Slots looked at in earlier searches, largest bound first, none smaller than a slot in `taken`.
    std::vector<Bound> ready;
    std::vector<Bound> taken;   // taken in the row's last search, with fresh bounds
    std::size_t queued = 0;

    // The smallest bound not looked at in the current search, if any, and whether it is in `ready`.
    std::pair<const Bound*, bool> next() const {
        if (ready.empty()) {
            return {pending.empty() ? nullptr : &pending.top(), false};
        }
        if (pending.empty() || pending.top() > ready.back()) {
            return {&ready.back(), true};
        }
        return {&pending.top(), false};
    }
    std::int32_t budget = 0;    // pixels to expand before the exploration pauses
    bool complete = false;      // the whole sensor was explored
};

// Binary heap of column states by (key, column), with positions kept in the states for key decreases.
class ColumnHeap {
public:
    explicit ColumnHeap(StateStore& states) : m_states(states) {}

    bool empty() const { return m_heap.empty(); }
    std::int32_t top() const { return m_heap.front(); }
    void clear() {
        for (const auto state : m_heap) {
            m_states.key(state).heapPosition = NONE;
        }
        m_heap.clear();
    }
    void push(std::int32_t state) {
        m_heap.push_back(state);
        up(m_heap.size() - 1);
    }
    void decreased(std::int32_t state) { up(static_cast<std::size_t>(m_states.key(state).heapPosition)); }
    void pop() {
        m_states.key(m_heap.front()).heapPosition = NONE;
        const std::int32_t last = m_heap.back();
        m_heap.pop_back();
        if (!m_heap.empty()) {
            m_heap.front() = last;
            down(0);
        }
    }

private:
    bool less(std::int32_t a, std::int32_t b) const {
        const ColumnKey& first = m_states.key(a);
        const ColumnKey& second = m_states.key(b);
        return first.key < second.key || (first.key == second.key && first.column < second.column);
    }
    void place(std::size_t at, std::int32_t state) {
        m_heap[at] = state;
        m_states.key(state).heapPosition = static_cast<std::int32_t>(at);
    }
    void up(std::size_t at) {
        const std::int32_t state = m_heap[at];
        while (at > 0) {
            const std::size_t parent = (at - 1) / 2;
            if (!less(state, m_heap[parent])) {
                break;
            }
            place(at, m_heap[parent]);
            at = parent;
        }
        place(at, state);
    }
    void down(std::size_t at) {
        const std::int32_t state = m_heap[at];
        for (;;) {
            std::size_t child = 2 * at + 1;
            if (child >= m_heap.size()) {
                break;
            }
            if (child + 1 < m_heap.size() && less(m_heap[child + 1], m_heap[child])) {
                ++child;
            }
            if (!less(m_heap[child], state)) {
                break;
            }
            place(at, m_heap[child]);
            at = child;
        }
        place(at, state);
    }

    StateStore& m_states;
    std::vector<std::int32_t> m_heap;
};

} // namespace

// Shortest augmenting paths with row and column potentials, where each row discovers its columns by a
// best-first search over positions instead of a cost matrix. Positions and columns are numbered by the
// caller: cost(row, position); forEachCandidate(row, position, visit) calls visit(candidate, its cost for
// the row, its column or NONE) for the candidates of a position in order; ownPosition(row);
// columnPosition(column); explore(row, budget, pairOf, found) runs or resumes a row's best-first search over
// the pixels from its own one until it expanded at least `budget` pixels and then every pixel of the last
// cost, and calls found(source, first slot's state) for each healthy pixel newly found, in order, where
// reachedOf(row, source) gives the pixel's Reached; it returns whether the whole sensor was explored, and
// reports through descent() a pixel found cheaper than the one expanded. Column columnCount is the root.
// Returns each row's column, or nothing when a search runs dry.
//
// Each augmentation first runs a fast search on the rows' kept explorations: it takes the same columns
// with the same keys and records, since every slot whose key could be the smallest is looked at before a
// column is taken, and a column keeps the record of the lowest key that the exact search meets first.
// Where two rows meet a column at the same key from candidates of the same key in one phase, the order
// depends on the candidate queue; when such a column is taken, or a cost is not monotone around a row,
// the augmentation runs as the exact search instead.
template <typename Cost, typename Candidates, typename OwnPosition, typename ColumnPosition, typename Explore,
          typename ReachedOf>
std::vector<std::int32_t> hungarianNeighborhoodMatcher(std::int32_t rowCount, std::int32_t columnCount,
                                                       const Cost& cost, const Candidates& forEachCandidate,
                                                       const OwnPosition& ownPosition,
                                                       const ColumnPosition& columnPosition, const Explore& explore,
                                                       const ReachedOf& reachedOf, const bool& descent) {
    std::vector<std::int64_t> u(static_cast<std::size_t>(rowCount), 0);
    std::vector<std::int32_t> rowColumn(static_cast<std::size_t>(rowCount), NONE); // state numbers
    // Only columns that were reached have a state; the others hold no row and a zero potential. Column c
    // and c + half are the two slots of a pixel and get consecutive states.
    const std::int32_t half = columnCount / 2;
    SparseArray columnNumbers(half, NONE);
    StateStore columnStates;
    const std::int32_t root = columnStates.size();
    columnStates.add(columnCount);
    const auto pairOf = [&](std::int32_t first) {
        std::int32_t& number = columnNumbers[first];
        if (number == NONE) {
            number = columnStates.size();
            columnStates.add(first);
            columnStates.add(first + half);
        }
        return number;
    };
    const auto stateOf = [&](std::int32_t column) {
        if (column == columnCount) {
            return root;
        }
        return column < half ? pairOf(column) : pairOf(column - half) + 1;
    };
    const auto state = [&](std::int32_t number) -> ColumnState& { return columnStates[number]; };
    const auto keyOf = [&](std::int32_t number) -> ColumnKey& { return columnStates.key(number); };

    std::vector<RowExploration> explorations(static_cast<std::size_t>(rowCount));
    const auto exploreFurther = [&](std::int32_t row) {
        RowExploration& exploration = explorations[static_cast<std::size_t>(row)];
        exploration.budget += std::max(1, exploration.budget / 2);
        exploration.complete = explore(row, exploration.budget, pairOf, [&](std::int32_t source, std::int32_t first) {
            exploration.found.push_back(Discovery{first, source});
        });
    };

    std::uint32_t search = 0;
    std::vector<std::int32_t> usedColumns;

    // Explores the row further until it finds more or has seen everything, and queues what it found.
    // Queues the row's next discoveries of one reach, exploring further when all found are queued.
    const auto exploreMore = [&](std::int32_t row) {
        RowExploration& exploration = explorations[static_cast<std::size_t>(row)];
        while (!exploration.complete && exploration.found.size() == exploration.queued) {
            exploreFurther(row);
        }
        if (exploration.found.size() == exploration.queued) {
            return;
        }
        const std::int64_t reach = reachedOf(row, exploration.found[exploration.queued].source).reach;
        for (; exploration.queued < exploration.found.size(); ++exploration.queued) {
            const Discovery& discovery = exploration.found[exploration.queued];
            const Reached reached = reachedOf(row, discovery.source);
            if (reached.reach != reach) {
                break;
            }
            exploration.pending.push(Bound{std::min(reached.cost - keyOf(discovery.first).v,
                                                    reached.cost + 1 - keyOf(discovery.first + 1).v),
                                           discovery.first, discovery.source * 4 + BOTH_SLOTS});
        }
        // A slot costs no less than the pixel it is reached from, and what is found later is reached from a
        // pixel no cheaper than the last one.
        if (exploration.queued < exploration.found.size() || !exploration.complete) {
            const std::size_t at = std::min(exploration.queued, exploration.found.size() - 1);
            exploration.pending.push(Bound{reachedOf(row, exploration.found[at].source).reach, MORE, 0});
        }
        if (exploration.queued == exploration.found.size()) {
            exploration.found.clear();
            exploration.queued = 0;
        }
    };

    // The fast search for row r: 1 when it augmented, 0 when the search ran dry, -1 when it cannot tell the
    // exact result, with no potential changed. A row's slots are looked at in the order of their bounds, so
    // a record is kept by its key and then by where the exact search would have met it: the phase in which
    // its candidate leaves the queue and the candidate's key.
    struct Cursor {
        std::int64_t key;
        std::int32_t row;
        bool operator>(const Cursor& other) const { return key > other.key; }
    };
    std::vector<Cursor> cursors; // heap of the rows' next bounds
    std::vector<std::int64_t> offset(static_cast<std::size_t>(rowCount), 0);
    std::vector<std::int64_t> takenKeys; // key of the column taken in each phase of the search
    std::vector<std::uint32_t> joinPhase(static_cast<std::size_t>(rowCount), 0);
    ColumnHeap columnHeap(columnStates);
    const auto fastAugment = [&](std::int32_t r) -> int {
        ++search;
        cursors.clear();
        columnHeap.clear();
        usedColumns.clear();
        takenKeys.clear();
        const std::int64_t rootV = keyOf(root).v;
        std::int64_t total = 0; // sum of the deltas so far
        const auto join = [&](std::int32_t column) {
            ColumnState& joined = state(column);
            keyOf(column).usedSearch = search;
            joined.joined = total;
            usedColumns.push_back(column);
            const std::int32_t row = joined.row;
            // u[row] + v[root] stays as it is now while the row is in the tree.
            offset[static_cast<std::size_t>(row)] = u[static_cast<std::size_t>(row)] + rootV - total;
            joinPhase[static_cast<std::size_t>(row)] = static_cast<std::uint32_t>(takenKeys.size());
            RowExploration& exploration = explorations[static_cast<std::size_t>(row)];
            // A slot taken out of turn may lie above slots left in `ready`; it waits in `pending` instead.
            std::sort(exploration.taken.begin(), exploration.taken.end(), std::greater<>{});
            for (const Bound& slot : exploration.taken) {
                if (!exploration.ready.empty() && slot > exploration.ready.back()) {
                    exploration.pending.push(slot);
                } else {
                    exploration.ready.push_back(slot);
                }
            }
            exploration.taken.clear();
            if (exploration.budget == 0) {
                exploreMore(row);
            }
            if (const Bound* next = exploration.next().first) {
                cursors.push_back(Cursor{next->bound - offset[static_cast<std::size_t>(row)], row});
                std::push_heap(cursors.begin(), cursors.end(), std::greater<>{});
            }
        };
        // The phase in which the exact search takes a candidate of the row with this key from its queue.
        const auto phaseOf = [&](std::int32_t row, std::int64_t reachKey) {
            return static_cast<std::int32_t>(
                std::lower_bound(takenKeys.begin() + joinPhase[static_cast<std::size_t>(row)], takenKeys.end(), reachKey)
                - takenKeys.begin());
        };
        const auto record = [&](std::int32_t row, std::int32_t column, std::int64_t positionCost, std::int64_t reachKey) {
            ColumnKey& targetKey = keyOf(column);
            if (targetKey.usedSearch == search) {
                return;
            }
            const std::int64_t key = positionCost - offset[static_cast<std::size_t>(row)] - targetKey.v;
            const bool fresh = targetKey.recordSearch != search;
            if (!fresh && targetKey.key < key) {
                return;
            }
            ColumnState& target = state(column);
            const std::int32_t recordPhase = phaseOf(row, reachKey);
            if (!fresh && targetKey.key == key) {
                if (std::tie(recordPhase, reachKey) > std::tie(target.recordPhase, target.recordReach)) {
                    return;
                }
                if (recordPhase == target.recordPhase && reachKey == target.recordReach) {
                    target.tied = target.tied || target.recordRow != row;
                    return;
                }
            }
            target.recordRow = row;
            target.reachedFrom = rowColumn[static_cast<std::size_t>(row)];
            target.recordReach = reachKey;
            target.recordPhase = recordPhase;
            target.tied = false;
            if (fresh) {
                targetKey.recordSearch = search;
                targetKey.key = key;
                columnHeap.push(column);
            } else if (targetKey.key > key) {
                targetKey.key = key;
                columnHeap.decreased(column);
            }
        };

        state(root).row = r;
        rowColumn[static_cast<std::size_t>(r)] = root;
        join(root);
        if (descent) {
            return -1;
        }
        for (;;) {
            while (!cursors.empty() && (columnHeap.empty() || cursors.front().key <= keyOf(columnHeap.top()).key)) {
                std::pop_heap(cursors.begin(), cursors.end(), std::greater<>{});
                const std::int32_t row = cursors.back().row;
                cursors.pop_back();
                const std::int64_t rowOffset = offset[static_cast<std::size_t>(row)];
                RowExploration& exploration = explorations[static_cast<std::size_t>(row)];
                BoundHeap& pending = exploration.pending;
                // The row's slots while it stays the cheapest candidate.
                for (;;) {
                    const auto [smallest, fromReady] = exploration.next();
                    if (smallest == nullptr) {
                        break;
                    }
                    const Bound next = *smallest;
                    const std::int64_t nextKey = next.bound - rowOffset;
                    if ((!cursors.empty() && nextKey > cursors.front().key)
                        || (!columnHeap.empty() && nextKey > keyOf(columnHeap.top()).key)) {
                        cursors.push_back(Cursor{nextKey, row});
                        std::push_heap(cursors.begin(), cursors.end(), std::greater<>{});
                        break;
                    }
                    if (next.state == MORE) {
                        pending.pop();
                        exploreMore(row);
                        if (descent) {
                            return -1;
                        }
                        continue;
                    }
                    const std::int32_t source = next.source >> 2;
                    const std::int32_t slots = next.source & BOTH_SLOTS;
                    const Reached reached = reachedOf(row, source);
                    // Each slot of the entry with its fresh bound, and whether it is still within reach. A
                    // stale slot within reach is taken now: a record does not depend on the order in which
                    // one row's slots come.
                    std::int64_t bounds[2] = {0, 0};
                    std::int32_t within = 0;
                    for (std::int32_t slot = 0; slot < 2; ++slot) {
                        if ((slots >> slot & 1) == 0) {
                            continue;
                        }
                        bounds[slot] = reached.cost + slot - keyOf(next.state + slot).v;
                        const std::int64_t key = bounds[slot] - rowOffset;
                        if (!((!cursors.empty() && key > cursors.front().key)
                              || (!columnHeap.empty() && key > keyOf(columnHeap.top()).key))) {
                            within |= 1 << slot;
                        }
                    }
                    const auto entry = [&](std::int32_t part) {
                        const std::int64_t bound =
                            part == BOTH_SLOTS ? std::min(bounds[0], bounds[1]) : bounds[part >> 1];
                        return Bound{bound, next.state, source * 4 + part};
                    };
                    if (within == 0) {
                        if (fromReady) {
                            exploration.ready.pop_back();
                            pending.push(entry(slots));
                        } else {
                            pending.raiseTop(entry(slots));
                        }
                        continue;
                    }
                    if (fromReady) {
                        exploration.ready.pop_back();
                    } else {
                        pending.pop();
                    }
                    exploration.taken.push_back(entry(within));
                    if (within != slots) {
                        pending.push(entry(slots & ~within));
                    }
                    for (std::int32_t slot = 0; slot < 2; ++slot) {
                        if ((within >> slot & 1) != 0) {
                            record(row, next.state + slot, reached.cost + slot, reached.reach - rowOffset);
                        }
                    }
                }
            }
            if (columnHeap.empty()) {
                return 0;
            }
            const std::int32_t taken = columnHeap.top();
            columnHeap.pop();
            ColumnState& takenState = state(taken);
            if (takenState.tied) {
                return -1;
            }
            takenKeys.push_back(keyOf(taken).key);
            // The taken column's cost less the potentials as they are now.
            total += keyOf(taken).key + rootV - total;
            if (takenState.row != NONE) {
                join(taken);
                if (descent) {
                    return -1;
                }
                continue;
            }
            for (const auto c : usedColumns) {
                ColumnState& used = state(c);
                const std::int64_t moved = total - used.joined;
                u[static_cast<std::size_t>(used.row)] += moved;
                keyOf(c).v -= moved;
            }
            for (std::int32_t c = taken;;) {
                ColumnState& reached = state(c);
                const std::int32_t w = reached.reachedFrom;
                reached.row = state(w).row;
                rowColumn[static_cast<std::size_t>(reached.row)] = c;
                c = w;
                if (w == root) {
                    break;
                }
            }
            state(root).row = NONE;
            return 1;
        }
    };

    // The exact search, as the Part describes it.
    CandidateQueue candidates;
    ColumnQueue columnQueue;
    KeyIndex<std::uint64_t> visited; // (row, position) pairs queued in this search
    std::int64_t sequence = 0;
    const auto exactAugment = [&](std::int32_t r) -> bool {
        ++search;
        usedColumns.clear();
        candidates.clear();
        columnQueue.clear();
        visited.clear();
        const auto queueEdge = [&](std::int32_t row, std::int32_t position, std::int64_t positionCost) {
            const std::uint64_t pair =
                (static_cast<std::uint64_t>(row) << 32) | static_cast<std::uint32_t>(position);
            if (visited.insert(pair).second) {
                candidates.push(Edge{positionCost - u[static_cast<std::size_t>(row)] - keyOf(root).v, row, position});
            }
        };
        state(root).row = r;
        rowColumn[static_cast<std::size_t>(r)] = root;
        std::int32_t j0 = root;
        for (;;) {
            keyOf(j0).usedSearch = search;
            usedColumns.push_back(j0);
            const std::int32_t i0 = state(j0).row;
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
                    const std::int32_t number = stateOf(k);
                    ColumnKey& targetKey = keyOf(number);
                    if (targetKey.usedSearch == search) {
                        return;
                    }
                    ColumnState& target = state(number);
                    const std::int64_t key = positionCost - u[i] - keyOf(root).v - targetKey.v;
                    if (targetKey.recordSearch != search) {
                        targetKey.recordSearch = search;
                        target.handle = columnQueue.push(SemiEdge{key, sequence, edge.row, k});
                        target.reachedFrom = rowColumn[i];
                    } else if ((*target.handle).key > key) {
                        columnQueue.increase(target.handle, SemiEdge{key, sequence, edge.row, k});
                        target.reachedFrom = rowColumn[i];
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
                return false;
            }

            const SemiEdge taken = columnQueue.top();
            columnQueue.pop();
            const std::int32_t takenNumber = stateOf(taken.column);
            const std::int64_t delta = cost(taken.row, columnPosition(taken.column))
                                     - u[static_cast<std::size_t>(taken.row)] - keyOf(takenNumber).v;
            for (const auto c : usedColumns) {
                u[static_cast<std::size_t>(state(c).row)] += delta;
                keyOf(c).v -= delta;
            }
            ++sequence;

            if (state(takenNumber).row != NONE) {
                j0 = takenNumber;
                continue;
            }
            for (std::int32_t c = takenNumber;;) {
                ColumnState& reached = state(c);
                const std::int32_t w = reached.reachedFrom;
                reached.row = state(w).row;
                rowColumn[static_cast<std::size_t>(reached.row)] = c;
                c = w;
                if (w == root) {
                    break;
                }
            }
            state(root).row = NONE;
            return true;
        }
    };

    for (std::int32_t r = 0; r < rowCount; ++r) {
        const int fast = descent ? -1 : fastAugment(r);
        if (fast == 0) {
            return {};
        }
        if (fast < 0 && !exactAugment(r)) {
            return {};
        }
    }
    std::vector<std::int32_t> result;
    result.reserve(rowColumn.size());
    for (const auto number : rowColumn) {
        result.push_back(keyOf(number).column);
    }
    return result;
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

    // A row's best-first search over the pixels, cheapest first; a pixel is found when a neighbour is expanded.
    bool descent = false;
    // A row's search as far as it went: what it may expand next and what it expanded, of which the pixels
    // it found are rebuilt when it resumes.
    struct RowSearch {
        std::vector<std::pair<std::int64_t, std::int32_t>> frontier;
        std::vector<std::int32_t> expanded;
        std::int64_t last = std::numeric_limits<std::int64_t>::min();
        std::int32_t shared = 0;   // expansions taken from the shared search, NONE once the row searches alone
        std::int32_t reported = 0; // healthy pixels found while sharing
        std::vector<Reached> own;  // of the healthy pixels found alone
    };
    std::vector<RowSearch> rowSearches(static_cast<std::size_t>(rowCount));
    PixelSet seen;                   // pixels found by the search running
    SparseArray pixelPairs(n, -2);   // first slot's state of a healthy pixel, NONE for a dead one, -2 until asked

    // The search in offsets from a pixel whose search has not come to an edge of the sensor: it is the same
    // for every such pixel, ties of cost included since an offset orders as its pixel does, so the rows
    // share it while their own search would not have met an edge.
    struct SharedExpansion {
        std::int64_t cost;
        std::int32_t foundEnd; // in sharedFound, of the offsets found up to this expansion
        std::int32_t up;       // how far the offsets seen up to this expansion reach in each direction
        std::int32_t down;
        std::int32_t left;
        std::int32_t right;
        bool descent;
    };
    struct SharedFound {
        Reached reached;
        std::int32_t offset; // row offset * width + column offset
    };
    struct SharedPixel {
        std::int64_t cost;
        std::int32_t offset;
        std::int32_t dy;
        std::int32_t dx;
        bool operator>(const SharedPixel& other) const {
            return std::tie(cost, offset) > std::tie(other.cost, other.offset);
        }
    };
    std::vector<SharedExpansion> sharedExpansions;
    std::vector<SharedFound> sharedFound;
    std::vector<SharedPixel> sharedFrontier;
    PixelSet sharedSeen;
    bool sharedEnded = false;
    // One expansion more; false once the offsets seen would no longer fit on the sensor together, where an
    // offset would also stand for more than one pixel.
    const auto extendShared = [&]() -> bool {
        if (sharedEnded) {
            return false;
        }
        if (sharedExpansions.empty() && sharedFrontier.empty()) {
            sharedSeen.clear();
            sharedSeen.insert(0);
            sharedFrontier.push_back(SharedPixel{cost(0, 0), 0, 0, 0});
        }
        SharedExpansion expansion = sharedExpansions.empty() ? SharedExpansion{0, 0, 0, 0, 0, 0, false}
                                                             : sharedExpansions.back();
        std::pop_heap(sharedFrontier.begin(), sharedFrontier.end(), std::greater<>{});
        const SharedPixel pixel = sharedFrontier.back();
        sharedFrontier.pop_back();
        expansion.cost = pixel.cost;
        expansion.descent = false;
        for (std::int32_t dy = -1; dy <= 1; ++dy) {
            for (std::int32_t dx = -1; dx <= 1; ++dx) {
                if (dy == 0 && dx == 0) {
                    continue;
                }
                const std::int32_t y = pixel.dy + dy;
                const std::int32_t x = pixel.dx + dx;
                expansion.up = std::max(expansion.up, -y);
                expansion.down = std::max(expansion.down, y);
                expansion.left = std::max(expansion.left, -x);
                expansion.right = std::max(expansion.right, x);
                if (expansion.up + expansion.down >= height || expansion.left + expansion.right >= width) {
                    sharedEnded = true;
                    return false;
                }
                const std::int32_t offset = y * width + x;
                if (!sharedSeen.insert(offset)) {
                    continue;
                }
                const std::int64_t offsetCost = cost(y, x);
                if (offsetCost < pixel.cost) {
                    expansion.descent = true;
                }
                sharedFrontier.push_back(SharedPixel{offsetCost, offset, y, x});
                std::push_heap(sharedFrontier.begin(), sharedFrontier.end(), std::greater<>{});
                sharedFound.push_back(SharedFound{Reached{pixel.cost, offsetCost}, offset});
            }
        }
        expansion.foundEnd = static_cast<std::int32_t>(sharedFound.size());
        sharedExpansions.push_back(expansion);
        return true;
    };

    const auto explore = [&](std::int32_t row, std::int32_t budget, const auto& pairOf, const auto& found) {
        const SimplePixel& deadPixel = deadPixels[static_cast<std::size_t>(row)];
        RowSearch& rowSearch = rowSearches[static_cast<std::size_t>(row)];
        const std::int32_t own = deadPixel.row * width + deadPixel.column;
        std::int32_t skip = 0; // found pixels already reported
        // Whether the pixel is healthy; its Reached is the shared search's number `shared`, or the row's own.
        const auto report = [&](std::int32_t pixel, std::int32_t shared, std::int64_t reach, std::int64_t pixelCost) {
            std::int32_t& pair = pixelPairs[pixel];
            if (pair == -2) {
                const std::int32_t number = healthyNumber(pixel);
                pair = number == NONE ? NONE : pairOf(number);
            }
            if (pair == NONE) {
                return false;
            }
            if (skip > 0) {
                --skip;
            } else if (shared != NONE) {
                found(shared, pair);
            } else {
                rowSearch.own.push_back(Reached{reach, pixelCost});
                found(~static_cast<std::int32_t>(rowSearch.own.size() - 1), pair);
            }
            return true;
        };
        if (rowSearch.shared != NONE) {
            for (;;) {
                const auto at = static_cast<std::size_t>(rowSearch.shared);
                if (at == sharedExpansions.size() && !extendShared()) {
                    break;
                }
                const SharedExpansion& expansion = sharedExpansions[at];
                // The pixel expanded next is the row's own next one, even where its neighbours leave the sensor.
                if (rowSearch.shared >= budget && expansion.cost > sharedExpansions[at - 1].cost) {
                    return false;
                }
                if (deadPixel.row < expansion.up || deadPixel.row + expansion.down >= height
                    || deadPixel.column < expansion.left || deadPixel.column + expansion.right >= width) {
                    break;
                }
                descent = descent || expansion.descent;
                for (auto index = at == 0 ? 0 : sharedExpansions[at - 1].foundEnd; index < expansion.foundEnd; ++index) {
                    const SharedFound& offset = sharedFound[static_cast<std::size_t>(index)];
                    if (report(own + offset.offset, index, 0, 0)) {
                        ++rowSearch.reported;
                    }
                }
                ++rowSearch.shared;
            }
            // From here on alone: the search starts again and finds what it found before first.
            skip = rowSearch.reported;
            rowSearch.shared = NONE;
        }
        auto& frontier = rowSearch.frontier;
        seen.clear();
        if (rowSearch.expanded.empty()) {
            seen.insert(own);
            frontier.emplace_back(cost(0, 0), own);
        } else {
            for (const auto pixel : rowSearch.expanded) {
                seen.insert(pixel);
            }
            for (const auto& [reach, pixel] : frontier) {
                seen.insert(pixel);
            }
        }
        while (!frontier.empty()) {
            const auto [reach, pixel] = frontier.front();
            if (static_cast<std::int64_t>(rowSearch.expanded.size()) >= budget && reach > rowSearch.last) {
                return false;
            }
            std::pop_heap(frontier.begin(), frontier.end(), std::greater<>{});
            frontier.pop_back();
            rowSearch.expanded.push_back(pixel);
            rowSearch.last = reach;
            const std::int32_t y = pixel / width;
            const std::int32_t x = pixel % width;
            for (std::int32_t dy = -1; dy <= 1; ++dy) {
                for (std::int32_t dx = -1; dx <= 1; ++dx) {
                    if ((dy == 0 && dx == 0) || y + dy < 0 || y + dy >= height || x + dx < 0 || x + dx >= width) {
                        continue;
                    }
                    const std::int32_t neighbour = pixel + dy * width + dx;
                    if (!seen.insert(neighbour)) {
                        continue;
                    }
                    const std::int64_t neighbourCost = cost(y + dy - deadPixel.row, x + dx - deadPixel.column);
                    if (neighbourCost < reach) {
                        descent = true;
                    }
                    frontier.emplace_back(neighbourCost, neighbour);
                    std::push_heap(frontier.begin(), frontier.end(), std::greater<>{});
                    report(neighbour, NONE, reach, neighbourCost);
                }
            }
        }
        rowSearch.frontier = {};
        rowSearch.expanded = {};
        return true;
    };

    const auto reachedOf = [&](std::int32_t row, std::int32_t source) -> const Reached& {
        return source >= 0 ? sharedFound[static_cast<std::size_t>(source)].reached
                           : rowSearches[static_cast<std::size_t>(row)].own[static_cast<std::size_t>(~source)];
    };
    const auto rowColumn = hungarianNeighborhoodMatcher(rowCount, 2 * healthyCount, positionCost, forEachCandidate,
                                                        ownPosition, columnPosition, explore, reachedOf, descent);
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
