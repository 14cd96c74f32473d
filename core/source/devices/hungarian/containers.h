#pragma once

// Containers of the replacement assignment, internal to it (devices/hungarian.cpp and the units beside this file).
// - PagedArray: an array that reads as zeros and takes memory only for the pages written, so that what the
//   assignment keeps per pixel costs as much as the part of the sensor its searches look at.
// - PairSet: a set of 64-bit keys that empties in the time of what was added.
// - Divider: the division of pixel numbers by the sensor width, by a multiplication.
// - ColumnHeap: the fast search's columns and rows' turns by key, then column order.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace core::hungarian {

// Zero bytes. Large ones come from the system in whole pages of their own, which it gives memory as they are first
// written; small ones from the heap.
class ZeroMemory {
public:
    // Bytes to be written soon (`dense`) are mapped at once rather than a page at a time.
    ZeroMemory(std::size_t bytes, bool dense);
    ~ZeroMemory();
    ZeroMemory(ZeroMemory&& other) noexcept : m_data(other.m_data), m_bytes(other.m_bytes) { other.m_data = nullptr; }
    ZeroMemory& operator=(ZeroMemory&&) = delete;

    void* data() const { return m_data; }

private:
    // Below this, a mapping of its own costs more than clearing the bytes.
    static constexpr std::size_t MAPPED = std::size_t{1} << 18;

    void* m_data;
    std::size_t m_bytes;
};

// Values that read as T{} (all zero) until written. Memory comes in pages of 2^PAGE_BITS values at the first
// mutable access to one, cut from blocks of up to 64 pages in the order they are taken, so that only a block's last
// pages may wait unused; the directory keeps one pointer per page, and takes memory only where it is written.
// An array of up to FLAT_MOST bytes is one mapping of zero pages instead, which the system gives memory as they are
// written, and is read without the directory.
template <typename T, unsigned PAGE_BITS>
class PagedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);

public:
    static constexpr std::size_t PAGE = std::size_t{1} << PAGE_BITS;
    // The columns of a 640 x 480 sensor (20 MB): no more address space than a large region's searches take anyway.
    // Read without the directory, the searches of a dead band there take a twenty-fifth fewer instructions.
    static constexpr std::size_t FLAT_MOST = std::size_t{32} << 20;

    explicit PagedArray(std::size_t size)
        : m_directory(flat(size) ? size * sizeof(T) : (size / PAGE + 1) * sizeof(T*), false),
          m_flat(flat(size) ? static_cast<T*>(m_directory.data()) : nullptr),
          m_blockPages(std::min(size / PAGE + 1, BLOCK_PAGES)) {}

    T& operator[](std::size_t at) {
        if (m_flat != nullptr) [[likely]] {
            return m_flat[at];
        }
        T* page = pages()[at >> PAGE_BITS];
        if (page == nullptr) [[unlikely]] {
            page = take(at >> PAGE_BITS);
        }
        return page[at & (PAGE - 1)];
    }

    // Reads without taking a page.
    const T& peek(std::size_t at) const {
        static const T zero{};
        if (m_flat != nullptr) [[likely]] {
            return m_flat[at];
        }
        const T* page = pages()[at >> PAGE_BITS];
        return page != nullptr ? page[at & (PAGE - 1)] : zero;
    }

private:
    // A block is a mapping of its own, which the system fills at once: 64 pages hold a few rows of a region's columns
    // (1 MB) in one call.
    static constexpr std::size_t BLOCK_PAGES = 64;

    static constexpr bool flat(std::size_t size) { return size <= FLAT_MOST / sizeof(T); }
    T** pages() const { return static_cast<T**>(m_directory.data()); }

    [[gnu::noinline]] T* take(std::size_t number) {
        if (m_blocks.empty() || m_taken == m_blockPages) {
            m_blocks.emplace_back(m_blockPages * PAGE * sizeof(T), true);
            m_taken = 0;
        }
        T* page = static_cast<T*>(m_blocks.back().data()) + m_taken++ * PAGE;
        pages()[number] = page;
        return page;
    }

    ZeroMemory m_directory; // or the whole array, when flat
    T* m_flat;
    std::size_t m_blockPages; // no more than the array has
    std::vector<ZeroMemory> m_blocks;
    std::size_t m_taken = 0; // pages of the last block
};

// A set of 64-bit keys emptied in the time of what was added; open addressing with linear probing.
class PairSet {
public:
    static constexpr std::uint64_t EMPTY = std::numeric_limits<std::uint64_t>::max();

    // Whether the key was added now. EMPTY is no valid key.
    bool insert(std::uint64_t key) {
        if ((m_filled.size() + 1) * 2 > m_keys.size()) {
            grow();
        }
        const std::size_t mask = m_keys.size() - 1;
        for (std::size_t slot = hash(key) & mask;; slot = (slot + 1) & mask) {
            if (m_keys[slot] == key) {
                return false;
            }
            if (m_keys[slot] == EMPTY) {
                m_keys[slot] = key;
                m_filled.push_back(slot);
                return true;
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
            keys.push_back(m_keys[slot]);
        }
        // 64 slots hold the few keys of most sets without a rehash.
        m_keys.assign(std::max<std::size_t>(64, m_keys.size() * 2), EMPTY);
        m_filled.clear();
        for (const auto key : keys) {
            insert(key);
        }
    }

    std::vector<std::uint64_t> m_keys;
    std::vector<std::size_t> m_filled;
};

// Division of pixel numbers by the sensor width through a multiplication by its reciprocal: exact for every
// 32-bit numerator, since the reciprocal is rounded up by less than one part in 2^64.
class Divider {
public:
    explicit Divider(std::uint32_t divisor)
        : m_divisor(divisor), m_reciprocal(divisor > 1 ? std::numeric_limits<std::uint64_t>::max() / divisor + 1 : 0) {}

    std::uint32_t quotient(std::uint32_t value) const {
        if (m_divisor == 1) {
            return value;
        }
        return static_cast<std::uint32_t>((static_cast<unsigned __int128>(value) * m_reciprocal) >> 64);
    }

private:
    std::uint32_t m_divisor;
    std::uint64_t m_reciprocal;
};

// The fast search's columns by (key, column order), smallest first, beside the rows' turns to look further. Column
// order puts first slots before second slots, each in raster order (slot * pixels + pixel); a row's turn comes before
// every column of its key. Keys never fall below the last one taken, so items wait in buckets by the highest bit in
// which their key differs from it (a radix heap); those of the last key itself are kept in order. An item that no
// longer matches its column or row is left for the caller to drop when it comes to the top.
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
        return Item{m_last, item.order, item.target};
    }
    void clear() {
        for (auto& bucket : m_buckets) {
            bucket.clear();
        }
        m_current.clear();
        m_count = 0;
        m_last = std::numeric_limits<std::int64_t>::min();
        m_behind = false;
    }
    // Whether a key came below the last one taken.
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
    // Of the last key, in a heap by column order alone.
    struct Current {
        std::int32_t order;
        std::int32_t target;
    };
    static bool laterOrder(const Current& a, const Current& b) { return a.order > b.order; }

    // Both run for every record and every column taken: inlined whole, vector growth included.
    [[gnu::flatten]] void add(const Item& item) {
        ++m_count;
        if (item.key < m_last) {
            // Never so with potentials that hold; the search then falls back to the exact one.
            m_behind = true;
        }
        if (m_last == std::numeric_limits<std::int64_t>::min()) {
            // Nothing taken yet: everything waits in the last bucket until the first is wanted.
            m_buckets[64].push_back(item);
            return;
        }
        if (item.key == m_last) {
            m_current.push_back(Current{static_cast<std::int32_t>(item.order), item.target});
            std::push_heap(m_current.begin(), m_current.end(), laterOrder);
            return;
        }
        m_buckets[bucketOf(item.key)].push_back(item);
    }

    std::size_t bucketOf(std::int64_t key) const {
        return static_cast<std::size_t>(64 - std::countl_zero(static_cast<std::uint64_t>(key ^ m_last)));
    }

    // Makes the items of the least key the current ones.
    [[gnu::flatten]] void settle() {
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
        m_last = least;
        // All of them go to lower buckets.
        m_spare.assign(bucket.begin(), bucket.end());
        bucket.clear();
        for (const Item& item : m_spare) {
            if (item.key == m_last) {
                m_current.push_back(Current{static_cast<std::int32_t>(item.order), item.target});
            } else {
                m_buckets[bucketOf(item.key)].push_back(item);
            }
        }
        m_spare.clear();
        std::make_heap(m_current.begin(), m_current.end(), laterOrder);
    }

    std::int32_t m_pixels;
    std::int64_t m_last = std::numeric_limits<std::int64_t>::min();
    std::size_t m_count = 0;
    std::vector<Item> m_buckets[65];
    std::vector<Current> m_current;
    std::vector<Item> m_spare;
    bool m_behind = false;
};

} // namespace core::hungarian
