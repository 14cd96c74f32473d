#pragma once

// The fast search's heap, internal to the replacement assignment (devices/hungarian/fastsearch.h): the columns a
// search reached, and the rows' turns to look further, by key, then column order, smallest first.
// - Keeps: each item pushed since the last clear, as (key, column order, column or row); the capacity of its vectors
//   stays across searches.
// - Invariant: no key lies below the current key, that of the last items made current; those wait in `m_current`,
//   a binary heap by column order; every other item waits in the bucket of the highest bit in which its key differs
//   from the current key (a radix heap), so that the least keys lie in the lowest bucket.
// - Time: a push takes constant time, a pop the logarithm of the items of the current key; an item moves to a lower
//   bucket at most 64 times over its life. Memory: 24 bytes per item pushed in the search.
// Column order puts first slots before second slots, each in raster order (slot * pixels + pixel); a row's turn
// comes before every column of its key. An item that no longer matches its column or row (one whose record got a
// lower key since, or a turn taken already) stays; its user drops it when it comes to the top.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace core::hungarian {

class ColumnHeap {
public:
    // A column, or a row's turn.
    struct Item {
        std::int64_t key;
        std::int64_t order;  // column order; -1 for a row's turn
        std::int32_t target; // the column, or -1 - row

        bool isTurn() const { return target < 0; }
        std::int32_t column() const { return target; }
        std::int32_t row() const { return -1 - target; }
    };

    explicit ColumnHeap(std::int32_t pixels) : m_pixels(pixels) {}

    bool empty() {
        settle();
        return m_current.empty();
    }
    // Only when not empty.
    Item top() const {
        const Current& item = m_current.front();
        return Item{m_currentKey, item.order, item.target};
    }
    void clear() {
        for (auto& bucket : m_buckets) {
            bucket.clear();
        }
        m_current.clear();
        m_count = 0;
        m_currentKey = NOTHING_CURRENT;
        m_behind = false;
    }
    // Whether a key came below the current one.
    bool behind() const { return m_behind; }
    void push(std::int32_t column, std::int64_t key) {
        add(Item{key, static_cast<std::int64_t>(column & 1) * m_pixels + (column >> 1), column});
    }
    void pushTurn(std::int32_t row, std::int64_t key) { add(Item{key, -1, -1 - row}); }
    void pop() {
        std::pop_heap(m_current.begin(), m_current.end(), laterOrder);
        m_current.pop_back();
        --m_count;
    }

private:
    // Below every key: until the first items are made current, all wait in the last bucket.
    static constexpr std::int64_t NOTHING_CURRENT = std::numeric_limits<std::int64_t>::min();
    // Bucket 0 holds nothing (an item of the current key waits in `m_current`); bucket b > 0 those whose key first
    // differs from it in bit b - 1: 64 bits, 65 buckets.
    static constexpr std::size_t BUCKETS = 65;

    // Of the current key, in a heap by column order alone. Column orders lie below 2^31, as columns do.
    struct Current {
        std::int32_t order;
        std::int32_t target;
    };
    static bool laterOrder(const Current& a, const Current& b) { return a.order > b.order; }

    // Runs for every reach and turn: inlined whole, vector growth included, it saves the searches of a region about
    // a sixtieth of their instructions.
    [[gnu::flatten]] void add(const Item& item) {
        ++m_count;
        if (item.key < m_currentKey) {
            // Never so with potentials that hold; the search then falls back to the exact one.
            m_behind = true;
        }
        if (m_currentKey == NOTHING_CURRENT) {
            m_buckets[BUCKETS - 1].push_back(item);
            return;
        }
        if (item.key == m_currentKey) {
            m_current.push_back(Current{static_cast<std::int32_t>(item.order), item.target});
            std::push_heap(m_current.begin(), m_current.end(), laterOrder);
            return;
        }
        m_buckets[bucketOf(item.key)].push_back(item);
    }

    std::size_t bucketOf(std::int64_t key) const {
        return static_cast<std::size_t>(64 - std::countl_zero(static_cast<std::uint64_t>(key ^ m_currentKey)));
    }

    // Makes the items of the least key the current ones.
    void settle() {
        if (!m_current.empty() || m_count == 0) {
            return;
        }
        std::size_t first = 1;
        while (m_buckets[first].empty()) {
            ++first;
        }
        auto& bucket = m_buckets[first];
        std::int64_t least = bucket.front().key;
        for (const Item& item : bucket) {
            least = std::min(least, item.key);
        }
        m_currentKey = least;
        // All of them go to lower buckets.
        m_spare.assign(bucket.begin(), bucket.end());
        bucket.clear();
        for (const Item& item : m_spare) {
            if (item.key == m_currentKey) {
                m_current.push_back(Current{static_cast<std::int32_t>(item.order), item.target});
            } else {
                m_buckets[bucketOf(item.key)].push_back(item);
            }
        }
        m_spare.clear();
        std::make_heap(m_current.begin(), m_current.end(), laterOrder);
    }

    std::int32_t m_pixels;
    std::int64_t m_currentKey = NOTHING_CURRENT;
    std::size_t m_count = 0; // items waiting
    std::vector<Item> m_buckets[BUCKETS];
    std::vector<Current> m_current;
    std::vector<Item> m_spare;
    bool m_behind = false;
};

} // namespace core::hungarian
