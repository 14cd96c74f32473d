#include "devices/hungarian/exactsearch.h"

#include <boost/heap/fibonacci_heap.hpp>

#include <array>
#include <bit>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace core::hungarian {

namespace {

// A position queued for a row of the search tree, by the key of its cost.
struct Edge {
    std::int64_t key;
    std::int32_t row;
    std::int32_t position;
};

struct EdgeCompare {
    bool operator()(const Edge& a, const Edge& b) const { return a.key > b.key; }
};

// The cheapest way found so far to a column.
struct SemiEdge {
    std::int64_t key;
    // Columns taken before the record was made. It decides nothing here: a column has one record at a time, so no
    // two records share their key and column order.
    std::int64_t sequence;
    std::int64_t order; // the column's order: slot * pixels + pixel
    std::int32_t row;
    std::int32_t column;
};

struct SemiEdgeCompare {
    bool operator()(const SemiEdge& a, const SemiEdge& b) const {
        return std::tie(a.key, a.order, a.sequence) > std::tie(b.key, b.order, b.sequence);
    }
};

using CandidateQueue = boost::heap::fibonacci_heap<Edge, boost::heap::compare<EdgeCompare>>;
using ColumnQueue = boost::heap::fibonacci_heap<SemiEdge, boost::heap::compare<SemiEdgeCompare>>;

// The handle of a column's record in the column queue, as bytes that read as zero until written.
struct RecordHandle {
    using Handle = ColumnQueue::handle_type;
    static_assert(std::is_trivially_copyable_v<Handle>);

    alignas(Handle) std::array<unsigned char, sizeof(Handle)> bytes;

    Handle get() const { return std::bit_cast<Handle>(bytes); }
    void set(const Handle& handle) { bytes = std::bit_cast<decltype(bytes)>(handle); }
};

} // namespace

struct ExactSearch::Queues {
    Queues(std::size_t columns, std::size_t rows) : handles(columns), keyShift(rows) {}

    CandidateQueue candidates;
    ColumnQueue columnQueue;
    PairSet visited; // (row, position) pairs queued in this search
    // Of the columns with a record in this search; pages of 2^9, like the columns'.
    PagedArray<RecordHandle, 9> handles;
    Tree tree;
    std::vector<std::int64_t> keyShift; // by row, of the rows in the tree
    std::int64_t sequence = 0;          // columns taken so far, over all searches
};

ExactSearch::ExactSearch(State& state) : m_state(state) {}

ExactSearch::~ExactSearch() = default;

bool ExactSearch::augment(std::int32_t r) {
    State& s = m_state;
    if (!m_queues) {
        m_queues = std::make_unique<Queues>(static_cast<std::size_t>(s.root) + 1, s.rows.size());
    }
    Queues& q = *m_queues;
    const std::uint32_t search = ++s.search;
    q.tree.clear();
    q.candidates.clear();
    q.columnQueue.clear();
    q.visited.clear();
    const auto queueEdge = [&](std::int32_t row, std::int32_t position, std::int64_t positionCost) {
        const std::uint64_t pair = (static_cast<std::uint64_t>(row) << 32) | static_cast<std::uint32_t>(position);
        if (q.visited.insert(pair)) {
            q.candidates.push(Edge{positionCost - q.keyShift[static_cast<std::size_t>(row)], row, position});
        }
    };
    s.column(s.root).hold(r);
    s.row(r).column = s.root;
    std::int32_t j0 = s.root;
    std::int64_t joinKey = 0;
    for (;;) {
        Column& joined = s.column(j0);
        joined.treeSearch = search;
        q.tree.emplace_back(j0, joinKey);
        const std::int32_t i0 = joined.heldRow();
        q.keyShift[static_cast<std::size_t>(i0)] = s.row(i0).u - joinKey;
        queueEdge(i0, s.row(i0).y * s.width + s.row(i0).x, s.shape.origin());
        while (!q.candidates.empty()
               && (q.columnQueue.empty() || q.candidates.top().key <= q.columnQueue.top().key)) {
            const Edge edge = q.candidates.top();
            const Row& of = s.row(edge.row);
            const std::int64_t shift = q.keyShift[static_cast<std::size_t>(edge.row)];
            // The position's cost: every cheaper offset lies in the box, where the precondition is checked.
            s.shape.cover(edge.key + shift);
            const std::int32_t pixel = edge.position % s.pixels;
            const std::int32_t y = pixel / s.width;
            const std::int32_t x = pixel % s.width;
            const auto visit = [&](std::int32_t candidate, std::int32_t slot) {
                const std::int64_t positionCost = s.costAt(of.y, of.x, candidate) + slot;
                queueEdge(edge.row, candidate + slot * s.pixels, positionCost);
                if (s.isDead(candidate)) {
                    return;
                }
                const std::int32_t number = 2 * candidate + slot;
                Column& target = s.column(number);
                if (target.treeSearch == search) {
                    return;
                }
                const std::int64_t key = positionCost - shift - target.v;
                if (target.recordSearch == search && target.key <= key) {
                    return;
                }
                const SemiEdge semi{key, q.sequence, static_cast<std::int64_t>(slot) * s.pixels + candidate, edge.row,
                                    number};
                RecordHandle& handle = q.handles[static_cast<std::size_t>(number)];
                if (target.recordSearch != search) {
                    target.recordSearch = search;
                    handle.set(q.columnQueue.push(semi));
                } else {
                    q.columnQueue.increase(handle.get(), semi);
                }
                target.key = key;
                target.record = edge.row;
            };
            std::int32_t neighbours[8];
            std::int32_t count = 0;
            for (std::int32_t dy = -1; dy <= 1; ++dy) {
                for (std::int32_t dx = -1; dx <= 1; ++dx) {
                    if ((dy != 0 || dx != 0) && y + dy >= 0 && y + dy < s.height && x + dx >= 0 && x + dx < s.width) {
                        neighbours[count++] = pixel + dy * s.width + dx;
                    }
                }
            }
            // The pixel's own slots, then the neighbours' first slots, then their second slots.
            visit(pixel, 0);
            visit(pixel, 1);
            for (std::int32_t k = 0; k < count; ++k) {
                visit(neighbours[k], 0);
            }
            for (std::int32_t k = 0; k < count; ++k) {
                visit(neighbours[k], 1);
            }
            // No candidate queued now is cheaper than the one expanded, and the heap puts none of the same key
            // before it; should one come first, the one expanded stays and expands again to no effect.
            const Edge& top = q.candidates.top();
            if (top.row == edge.row && top.position == edge.position) {
                q.candidates.pop();
            }
        }
        if (q.columnQueue.empty()) {
            return false;
        }
        const SemiEdge taken = q.columnQueue.top();
        q.columnQueue.pop();
        ++q.sequence;
        joinKey = taken.key;
        if (s.column(taken.column).holdsRow()) {
            j0 = taken.column;
            continue;
        }
        s.augment(q.tree, taken.key, taken.column);
        return true;
    }
}

} // namespace core::hungarian
