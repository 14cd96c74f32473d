#pragma once

// Generic containers of the replacement assignment, internal to it (devices/hungarian.cpp and the units beside this
// file); none knows a search. Each keeps only what its owner put in, with the time and memory given beside it.
// - ZeroMemory: zero bytes, mapped from the system when large, so that it gives memory only to pages written.
// - PagedArray: an array that reads as zeros and uses memory only for the pages written, so that what the
//   assignment keeps per pixel costs as much as the part of the sensor its searches look at.
// - PairSet: a set of 64-bit keys that empties in the time of what was added.
// - Divider: the division of pixel numbers by the sensor width, by a multiplication.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace core::hungarian {

// Zero bytes. Large ones come from the system in whole pages of their own, which it gives memory as they are first
// written; small ones from the heap. A call to the system, or to the heap, and a clear of what the heap gives; memory
// as the pages are written. Throws std::bad_alloc when neither gives the bytes.
class ZeroMemory {
public:
    // Bytes to be written soon (`dense`) are filled at once where the system can, rather than a page at a time.
    ZeroMemory(std::size_t bytes, bool dense);
    ~ZeroMemory();
    ZeroMemory(ZeroMemory&& other) noexcept : m_data(other.m_data), m_bytes(other.m_bytes) { other.m_data = nullptr; }
    ZeroMemory& operator=(ZeroMemory&&) = delete;

    void* data() const { return m_data; }

private:
    // 256 KB, 64 pages: about where a mapping of its own (two system calls and a fault per page written) costs as
    // much as the heap's clearing of the bytes; the small arrays of a small sensor stay on the heap.
    static constexpr std::size_t MAPPED = std::size_t{1} << 18;

    void* m_data;
    std::size_t m_bytes;
};

// Values that read as T{} (all zero) until written. Memory comes in pages of 2^PAGE_BITS values at the first
// mutable access to one, cut from blocks of up to BLOCK_PAGES pages in the order they are first written, so that
// only a block's last pages may wait unused; the directory keeps one pointer per page, and uses memory only where
// it is written. An array of up to FLAT_MOST bytes is one mapping of zero pages instead, which the system gives
// memory as they are written, and is read without the directory. An access takes constant time; memory is the pages
// written, and the address space of the directory (a pointer per page) or of the flat array.
template <typename T, unsigned PAGE_BITS>
class PagedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);

public:
    static constexpr std::size_t PAGE = std::size_t{1} << PAGE_BITS;
    // Holds the columns of a 640 x 480 sensor (614,401 of 32 bytes, 19.7 MB) with room: no more address space than a
    // large region's searches take anyway. Read without the directory, the searches of a dead band there take a
    // twenty-fifth fewer instructions.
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
            page = firstWrite(at >> PAGE_BITS);
        }
        return page[at & (PAGE - 1)];
    }

    // Reads without writing a page.
    const T& peek(std::size_t at) const {
        static const T zero{};
        if (m_flat != nullptr) [[likely]] {
            return m_flat[at];
        }
        const T* page = pages()[at >> PAGE_BITS];
        return page != nullptr ? page[at & (PAGE - 1)] : zero;
    }

private:
    // A block is a mapping of its own, which the system fills at once: 64 pages hold a few lines of a region's columns
    // (1 MB) in one call.
    static constexpr std::size_t BLOCK_PAGES = 64;

    static constexpr bool flat(std::size_t size) { return size <= FLAT_MOST / sizeof(T); }
    T** pages() const { return static_cast<T**>(m_directory.data()); }

    // Out of line, so that the accesses inlined everywhere stay short: a hundred-and-fiftieth fewer instructions.
    [[gnu::noinline]] T* firstWrite(std::size_t number) {
        if (m_blocks.empty() || m_blockPagesUsed == m_blockPages) {
            m_blocks.emplace_back(m_blockPages * PAGE * sizeof(T), true);
            m_blockPagesUsed = 0;
        }
        T* page = static_cast<T*>(m_blocks.back().data()) + m_blockPagesUsed++ * PAGE;
        pages()[number] = page;
        return page;
    }

    ZeroMemory m_directory; // or the whole array, when flat
    T* m_flat;
    std::size_t m_blockPages; // no more than the array has
    std::vector<ZeroMemory> m_blocks;
    std::size_t m_blockPagesUsed = 0; // of the last block
};

// A set of 64-bit keys emptied in the time of what was added; open addressing with linear probing, at most half
// full so that probes stay short.
// An insert takes expected constant time, amortized over the growths; memory is 24 to 40 bytes per key held at the
// most, kept across clears.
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
    // A multiply between two folds, as in common 64-bit finalizers: the high half (a row) reaches the low bits that
    // pick the slot.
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

// Division of pixel numbers by the sensor width through a multiplication by its reciprocal, in constant time: exact
// for every 32-bit numerator, since the reciprocal is rounded up by less than one part in 2^64.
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

} // namespace core::hungarian
