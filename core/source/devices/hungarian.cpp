#include "devices/hungarian.h"

#include "properties/utils.h"

#include <boost/heap/fibonacci_heap.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/mman.h>


namespace core {

namespace {

constexpr std::int32_t NONE = -1;
constexpr std::int64_t INFINITE = std::numeric_limits<std::int64_t>::max() / 4;
// Costs the fast search takes; then every bound and potential lies between -LARGEST_COST and 2 LARGEST_COST + 1:
// a free column's potential is 0, a row's is at least 0 and at most its cost at any free column.
constexpr std::int64_t LARGEST_COST = std::int64_t{1} << 29;
// The largest table of offsets whose cheapest neighbours are kept, in 4 bytes each (a 1448 x 1448 sensor).
constexpr std::int64_t REACH_TABLE_LIMIT = std::int64_t{1} << 23;

// An array of trivial values that starts as zero bytes; the system gives it pages as they are first written, so
// that a large sensor of which the search sees little costs little.
template <typename T>
class LazyArray {
public:
    explicit LazyArray(std::size_t size) : m_bytes(std::max<std::size_t>(size, 1) * sizeof(T)) {
        void* data = ::mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED) {
            throw std::bad_alloc();
        }
        m_data = static_cast<T*>(data);
    }
    ~LazyArray() { ::munmap(m_data, m_bytes); }
    LazyArray(const LazyArray&) = delete;
    LazyArray& operator=(const LazyArray&) = delete;

    T& operator[](std::size_t at) { return m_data[at]; }
    const T& operator[](std::size_t at) const { return m_data[at]; }

private:
    std::size_t m_bytes;
    T* m_data;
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
        m_keys.assign(std::max<std::size_t>(64, m_keys.size() * 2), EMPTY);
        m_filled.clear();
        for (const auto key : keys) {
            insert(key);
        }
    }

    std::vector<std::uint64_t> m_keys;
    std::vector<std::size_t> m_filled;
};

using CostFunction = std::function<long(int, int)>;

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

// Whether a neighbour of the offset, one step towards the dead pixel, costs no more. When every offset has one,
// the best-first search around a dead pixel expands the positions in the order of their cost, also where the
// sensor's edges cut it off, and finds each pixel first from its cheapest neighbour.
bool hasCheaperInward(const CostFunction& cost, std::int32_t dr, std::int32_t dc, std::int64_t value) {
    const std::int32_t sr = dr > 0 ? 1 : (dr < 0 ? -1 : 0);
    const std::int32_t sc = dc > 0 ? 1 : (dc < 0 ? -1 : 0);
    return (sr != 0 && cost(dr - sr, dc) <= value) || (sc != 0 && cost(dr, dc - sc) <= value)
        || (sr != 0 && sc != 0 && cost(dr - sr, dc - sc) <= value);
}

// What the whole table of offsets tells about the cost: whether it grows away from the dead pixel and lies within
// what the fast search takes, its value there, and the largest k with cost(dr, dc) >= cost(0, 0) + k (dr^2 + dc^2)
// everywhere.
struct CostShape {
    bool growing = true;
    std::int64_t origin = 0;
    double curvature = 0;
    // For each offset, the least cost of its eight neighbours, for the pixels off the sensor's edges, whose
    // neighbours all lie within the table. Empty for a sensor too large for it.
    std::vector<std::int32_t> reach;

    static CostShape of(std::int32_t height, std::int32_t width, const CostFunction& cost) {
        CostShape shape;
        shape.origin = cost(0, 0);
        shape.growing = shape.origin >= 0 && shape.origin <= LARGEST_COST;
        shape.curvature = std::numeric_limits<double>::infinity();
        const std::int32_t stride = 2 * width - 1;
        const bool tabled = static_cast<std::int64_t>(2 * height - 1) * stride <= REACH_TABLE_LIMIT;
        if (tabled) {
            shape.reach.assign(static_cast<std::size_t>(2 * height - 1) * static_cast<std::size_t>(stride),
                               std::numeric_limits<std::int32_t>::max());
        }
        // Four rows of costs at a time (the one before, this one, the next and the one filled ahead), each with the
        // least of every three neighbouring values of it.
        std::vector<std::int32_t> rows(static_cast<std::size_t>(4 * stride));
        std::vector<std::int32_t> across(static_cast<std::size_t>(4 * stride));
        const auto rowOf = [&](std::vector<std::int32_t>& values, std::int32_t dr) {
            return values.data() + static_cast<std::size_t>(dr & 3) * static_cast<std::size_t>(stride);
        };
        const auto fill = [&](std::int32_t dr) {
            std::int32_t* values = rowOf(rows, dr);
            for (std::int32_t dc = 1 - width; dc < width; ++dc) {
                const std::int64_t value = cost(dr, dc);
                shape.growing = shape.growing && value >= 0 && value <= LARGEST_COST;
                values[dc + width - 1] = static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, LARGEST_COST));
            }
            std::int32_t* least = rowOf(across, dr);
            for (std::int32_t c = 1; c + 1 < stride; ++c) {
                least[c] = std::min({values[c - 1], values[c], values[c + 1]});
            }
        };
        fill(1 - height);
        if (height > 1) {
            fill(2 - height);
        }
        for (std::int32_t dr = 1 - height; dr < height; ++dr) {
            if (dr + 2 < height) {
                fill(dr + 2);
            }
            const std::int32_t* here = rowOf(rows, dr);
            const std::int32_t sr = dr > 0 ? 1 : (dr < 0 ? -1 : 0);
            const std::int32_t* inner = rowOf(rows, dr - sr);
            for (std::int32_t dc = 1 - width; dc < width; ++dc) {
                const std::int32_t value = here[dc + width - 1];
                if (dr == 0 && dc == 0) {
                    continue;
                }
                const std::int32_t sc = dc > 0 ? 1 : (dc < 0 ? -1 : 0);
                const bool inward = (sc != 0 && here[dc - sc + width - 1] <= value)
                                 || (sr != 0 && inner[dc + width - 1] <= value)
                                 || (sr != 0 && sc != 0 && inner[dc - sc + width - 1] <= value);
                shape.growing = shape.growing && inward;
                const double distance = static_cast<double>(dr) * dr + static_cast<double>(dc) * dc;
                const double rise = static_cast<double>(value - shape.origin);
                if (rise < shape.curvature * distance) {
                    shape.curvature = rise / distance;
                }
            }
            if (tabled && dr > 1 - height && dr + 1 < height) {
                const std::int32_t* above = rowOf(across, dr - 1);
                const std::int32_t* below = rowOf(across, dr + 1);
                std::int32_t* reach = shape.reach.data()
                                    + static_cast<std::size_t>(dr + height - 1) * static_cast<std::size_t>(stride);
                for (std::int32_t c = 1; c + 1 < stride; ++c) {
                    reach[c] = std::min({above[c], below[c], here[c - 1], here[c + 1]});
                }
            }
        }
        if (!std::isfinite(shape.curvature)) {
            shape.curvature = 0;
        }
        // Rounded down, so that the bound it gives holds.
        shape.curvature = std::max(0.0, shape.curvature * (1 - 1e-12));
        if (!shape.growing) {
            shape.reach = {};
        }
        return shape;
    }
};

// The offsets from a dead pixel in the order of their cost, found by a best-first search from the dead pixel
// as far as asked for.
class OffsetOrder {
public:
    struct Offset {
        std::int64_t cost;
        std::int32_t dr;
        std::int32_t dc;
    };

    OffsetOrder(std::int32_t height, std::int32_t width, const CostFunction& cost)
        : m_height(height), m_width(width), m_cost(cost),
          m_seen((static_cast<std::size_t>(2 * height - 1) * static_cast<std::size_t>(2 * width - 1) + 63) / 64) {}

    // Whether the offset at `index` exists, finding it if needed; sets `descent` when the cost falls somewhere
    // on the way out from the dead pixel.
    bool reach(std::size_t index, bool& descent) {
        if (m_offsets.empty() && m_frontier.empty()) {
            see(0, 0);
            m_frontier.push_back(Offset{m_cost(0, 0), 0, 0});
            if (m_frontier.back().cost < 0 || m_frontier.back().cost > LARGEST_COST) {
                descent = true;
            }
        }
        while (m_offsets.size() <= index) {
            if (m_frontier.empty()) {
                return false;
            }
            std::pop_heap(m_frontier.begin(), m_frontier.end(), later);
            const Offset offset = m_frontier.back();
            m_frontier.pop_back();
            m_offsets.push_back(offset);
            for (std::int32_t dr = -1; dr <= 1; ++dr) {
                for (std::int32_t dc = -1; dc <= 1; ++dc) {
                    const std::int32_t r = offset.dr + dr;
                    const std::int32_t c = offset.dc + dc;
                    if ((dr == 0 && dc == 0) || r <= -m_height || r >= m_height || c <= -m_width || c >= m_width
                        || !see(r, c)) {
                        continue;
                    }
                    const std::int64_t value = m_cost(r, c);
                    if (value < 0 || value > LARGEST_COST || !hasCheaperInward(m_cost, r, c, value)) {
                        descent = true;
                    }
                    m_frontier.push_back(Offset{value, r, c});
                    std::push_heap(m_frontier.begin(), m_frontier.end(), later);
                }
            }
        }
        return true;
    }

    const Offset& operator[](std::size_t index) const { return m_offsets[index]; }

private:
    static bool later(const Offset& a, const Offset& b) { return a.cost > b.cost; }

    bool see(std::int32_t dr, std::int32_t dc) {
        const auto at = static_cast<std::size_t>((dr + m_height - 1) * (2 * m_width - 1) + dc + m_width - 1);
        const std::uint64_t bit = std::uint64_t{1} << (at % 64);
        const bool fresh = (m_seen[at / 64] & bit) == 0;
        m_seen[at / 64] |= bit;
        return fresh;
    }

    std::int32_t m_height;
    std::int32_t m_width;
    const CostFunction& m_cost;
    std::vector<std::uint64_t> m_seen; // one bit per offset
    std::vector<Offset> m_offsets;
    std::vector<Offset> m_frontier;
};

// A column of the assignment: one slot of a healthy pixel, or the root. Slot s of pixel p is column 2p + s,
// so that both slots of a pixel share a cache line.
struct Column {
    std::int64_t v;
    std::int64_t key;           // of the record in the current search
    std::uint32_t recordSearch; // search in which the column got its record
    std::uint32_t usedSearch;   // search in which the column joined the tree
    std::int32_t held;          // the row it holds, plus one; 0 for none
    // The record's row; TIED is set when an equal record of another row came at the same candidate key in the
    // same phase. The record was reached from the column that row holds, which stays so during the search.
    std::uint32_t recordRow;
};
constexpr std::uint32_t TIED = 1U << 31;

// The cost of the first position whose expansion lists a column's pixel, for one row.
struct ReachCache {
    std::int64_t reach;
    std::int32_t row; // plus one; 0 while none is known
};

// Columns by (key, column number), smallest first: first slots before second slots, each in raster order; a row's
// turn to look further comes before every column of its key. Keys never fall below the last one taken, so items
// wait in buckets by the highest bit in which their key differs from it (a radix heap); those of the last key itself
// are kept in order. A record that gets a lower key is pushed again; entries that no longer match their column are
// dropped when they come to the top.
class ColumnHeap {
public:
    explicit ColumnHeap(std::int32_t pixels) : m_pixels(pixels) {}

    struct Item {
        std::int64_t key;
        std::int64_t order;
        std::int32_t column;
    };

    bool empty() {
        settle();
        return m_current.empty();
    }
    // Only when not empty.
    Item top() const {
        const Current& item = m_current.front();
        return Item{m_last, item.order, item.column};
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
    void pushRow(std::int32_t row, std::int64_t key) { add(Item{key, -1, -1 - row}); }
    void pop() {
        std::pop_heap(m_current.begin(), m_current.end(), laterOrder);
        m_current.pop_back();
        --m_count;
    }

private:
    // Of the last key, in a heap by column number alone.
    struct Current {
        std::int32_t order;
        std::int32_t column;
    };
    static bool laterOrder(const Current& a, const Current& b) { return a.order > b.order; }

    void add(const Item& item) {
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
            m_current.push_back(Current{static_cast<std::int32_t>(item.order), item.column});
            std::push_heap(m_current.begin(), m_current.end(), laterOrder);
            return;
        }
        m_buckets[bucketOf(item.key)].push_back(item);
    }

    std::size_t bucketOf(std::int64_t key) const {
        return static_cast<std::size_t>(64 - std::countl_zero(static_cast<std::uint64_t>(key ^ m_last)));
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
        m_last = least;
        // All of them go to lower buckets.
        m_spare.assign(bucket.begin(), bucket.end());
        bucket.clear();
        for (const Item& item : m_spare) {
            if (item.key == m_last) {
                m_current.push_back(Current{static_cast<std::int32_t>(item.order), item.column});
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

// What a row may still look at, smallest bound first: healthy pixels (one or both slots, with a lower bound of
// their cost less their columns' potentials), the rest of the offsets in cost order, or a part of the sensor.
// Bounds hold for good since potentials only fall.
struct Entry {
    std::int32_t bound;
    std::uint32_t ref;  // pixel, or node
    std::uint32_t tag;  // kind, then the children of a node already taken out and its level
};

std::int32_t narrow(std::int64_t bound) {
    // Rounding a lower bound down keeps it one; no slot's bound lies below 0.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(bound, 0, std::numeric_limits<std::int32_t>::max()));
}
constexpr std::uint32_t PIXEL = 0;
constexpr std::uint32_t MORE = 1;
constexpr std::uint32_t NODE = 2;

// A row in the pyramid that holds more entries starts again from the whole sensor; one that soon holds that many
// again is allowed twice as many, up to the most.
constexpr std::uint32_t RESTART_AFTER = 128;
constexpr std::uint32_t RESTART_MOST = 256;

struct Row {
    std::int64_t u = 0;
    std::int64_t offset = 0;       // in the current search: u + v of the root less the deltas before joining
    std::int64_t scanLimit = -INFINITE; // every offset cheaper was looked at in cost order
    std::int32_t y = 0;
    std::int32_t x = 0;
    std::int32_t column = NONE;
    std::uint32_t joinPhase = 0;
    std::uint32_t scanned = 0;     // offsets looked at in cost order
    bool started = false;
    bool far = false;              // searches the pyramid
    std::uint32_t pendingSearch = 0; // search in which `pending` holds
    std::int64_t pending = 0;      // key at which the row looks further, in that search
    // Healthy pixels near the row's potential, looked at each time the row joins a search: the least bound of the
    // slots of each when last seen, apart from its cost and number, so that a pass over the bounds reads little.
    std::vector<std::int32_t> nearBound;
    std::vector<std::pair<std::int32_t, std::uint32_t>> nearPixel;
    std::vector<Entry> entries;    // the rest of the sensor, largest bound first
    std::vector<std::uint32_t> kept; // near pixels when the row last started again, which the pyramid leaves out
    std::uint32_t restartAfter = RESTART_AFTER; // entries beyond which the row starts again
    std::int64_t restBound = INFINITE; // of the last of `entries`

    std::size_t size() const { return nearBound.size() + entries.size(); }
};

// A pyramid over the sensor: node (level, r, c) covers the pixels of rows r * 2^level to (r + 1) * 2^level - 1
// and the same columns. Each node keeps a plane over its pixels that lies above the potential of each healthy
// one (the larger of the first slot's and the second slot's less one); a plane stays above as potentials fall.
class Pyramid {
public:
    struct Plane {
        double base = -std::numeric_limits<double>::infinity(); // at the node's first pixel; -inf: none healthy
        double rise = 0;                                         // per row
        double run = 0;                                          // per column
    };

    Pyramid(std::int32_t height, std::int32_t width, CostShape shape)
        : m_height(height), m_width(width), m_shape(shape) {}

    void build(const std::vector<std::uint8_t>& dead, LazyArray<Column>& columns) {
        std::int32_t rows = m_height;
        std::int32_t cols = m_width;
        m_levels.emplace_back(); // the pixels themselves
        m_stamps.emplace_back();
        m_rows.push_back(rows);
        m_columns.push_back(cols);
        while (rows > 1 || cols > 1) {
            rows = (rows + 1) / 2;
            cols = (cols + 1) / 2;
            m_levels.emplace_back(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
            m_stamps.emplace_back(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), 0);
            m_rows.push_back(rows);
            m_columns.push_back(cols);
            const auto level = static_cast<std::uint32_t>(m_levels.size() - 1);
            for (std::int32_t r = 0; r < rows; ++r) {
                for (std::int32_t c = 0; c < cols; ++c) {
                    refresh(level, r, c, dead, columns, 0);
                }
            }
        }
    }

    std::uint32_t top() const { return static_cast<std::uint32_t>(m_levels.size() - 1); }
    std::int32_t rows(std::uint32_t level) const { return m_rows[level]; }
    std::int32_t columns(std::uint32_t level) const { return m_columns[level]; }

    static std::int64_t potential(LazyArray<Column>& columns, std::int32_t pixel) {
        return std::max(columns[static_cast<std::size_t>(2 * pixel)].v,
                        columns[static_cast<std::size_t>(2 * pixel + 1)].v - 1);
    }

    // Fits the node's plane anew to its children's planes, or to its pixels.
    void refresh(std::uint32_t level, std::int32_t r, std::int32_t c, const std::vector<std::uint8_t>& dead,
                 LazyArray<Column>& columns, std::uint32_t search) {
        auto& stamp = m_stamps[level][static_cast<std::size_t>(r * m_columns[level] + c)];
        if (stamp == search && search != 0) {
            return;
        }
        stamp = search;
        constexpr double NONE_HEALTHY = -std::numeric_limits<double>::infinity();
        Plane plane;
        double value[2][2];
        bool present[2][2];
        if (level == 1) {
            for (std::int32_t a = 0; a < 2; ++a) {
                for (std::int32_t b = 0; b < 2; ++b) {
                    const std::int32_t y = 2 * r + a;
                    const std::int32_t x = 2 * c + b;
                    present[a][b] = y < m_height && x < m_width && dead[static_cast<std::size_t>(y * m_width + x)] == 0;
                    if (present[a][b]) {
                        value[a][b] = static_cast<double>(potential(columns, y * m_width + x));
                    }
                }
            }
            fitSlopes(plane, value, present, 1.0, 1.0);
            for (std::int32_t a = 0; a < 2; ++a) {
                for (std::int32_t b = 0; b < 2; ++b) {
                    if (present[a][b]) {
                        plane.base = std::max(plane.base, value[a][b] - plane.rise * a - plane.run * b);
                    }
                }
            }
            m_levels[level][static_cast<std::size_t>(r * m_columns[level] + c)] = plane;
            return;
        }
        const std::uint32_t below = level - 1;
        const std::int32_t half = 1 << below;
        const Plane* child[2][2];
        std::int32_t lastRow[2];
        std::int32_t lastColumn[2];
        for (std::int32_t a = 0; a < 2; ++a) {
            lastRow[a] = std::min(half, m_height - (2 * r + a) * half) - 1;
            lastColumn[a] = std::min(half, m_width - (2 * c + a) * half) - 1;
        }
        for (std::int32_t a = 0; a < 2; ++a) {
            for (std::int32_t b = 0; b < 2; ++b) {
                const std::int32_t childRow = 2 * r + a;
                const std::int32_t childColumn = 2 * c + b;
                present[a][b] = false;
                if (childRow < m_rows[below] && childColumn < m_columns[below]) {
                    child[a][b] = &m_levels[below][static_cast<std::size_t>(childRow * m_columns[below] + childColumn)];
                    present[a][b] = child[a][b]->base != NONE_HEALTHY;
                }
                if (present[a][b]) {
                    // At the child's middle.
                    value[a][b] = child[a][b]->base + child[a][b]->rise * (lastRow[a] / 2.0)
                                + child[a][b]->run * (lastColumn[b] / 2.0);
                }
            }
        }
        // The middles of two children side by side lie this far apart.
        const double across = half + (lastRow[1] - lastRow[0]) / 2.0;
        const double along = half + (lastColumn[1] - lastColumn[0]) / 2.0;
        fitSlopes(plane, value, present, across, along);
        for (std::int32_t a = 0; a < 2; ++a) {
            for (std::int32_t b = 0; b < 2; ++b) {
                if (!present[a][b]) {
                    continue;
                }
                // The difference of two planes over the child is largest at one of its corners.
                const Plane& inner = *child[a][b];
                plane.base = std::max(plane.base, inner.base - plane.rise * (a * half) - plane.run * (b * half)
                                                      + std::max(0.0, (inner.rise - plane.rise) * lastRow[a])
                                                      + std::max(0.0, (inner.run - plane.run) * lastColumn[b]));
            }
        }
        m_levels[level][static_cast<std::size_t>(r * m_columns[level] + c)] = plane;
    }

    // The slopes from the differences between neighbouring children.
    static void fitSlopes(Plane& plane, const double (&value)[2][2], const bool (&present)[2][2], double across,
                          double along) {
        double rise = 0;
        double run = 0;
        int rises = 0;
        int runs = 0;
        for (std::int32_t k = 0; k < 2; ++k) {
            if (present[0][k] && present[1][k]) {
                rise += value[1][k] - value[0][k];
                ++rises;
            }
            if (present[k][0] && present[k][1]) {
                run += value[k][1] - value[k][0];
                ++runs;
            }
        }
        plane.rise = rises > 0 ? rise / (rises * across) : 0;
        plane.run = runs > 0 ? run / (runs * along) : 0;
    }

    // A lower bound of the slots' cost less potential for the dead pixel at (y, x), over the node's pixels whose
    // cost is at least `scanLimit`; INFINITE when it has no healthy pixel.
    std::int64_t bound(std::uint32_t level, std::int32_t r, std::int32_t c, std::int32_t y, std::int32_t x,
                       std::int64_t scanLimit) const {
        const Plane& plane = m_levels[level][static_cast<std::size_t>(r * m_columns[level] + c)];
        if (plane.base == -std::numeric_limits<double>::infinity()) {
            return INFINITE;
        }
        const std::int32_t top = r << level;
        const std::int32_t left = c << level;
        const std::int32_t lastRow = std::min(1 << level, m_height - top) - 1;
        const std::int32_t lastColumn = std::min(1 << level, m_width - left) - 1;
        const double k = m_shape.curvature;
        // The least of k (p - d)^2 - slope d for d from 0 to last.
        const auto least = [k](double p, double slope, std::int32_t last) {
            double d = 0;
            if (k > 0) {
                d = std::clamp(p + slope / (2 * k), 0.0, static_cast<double>(last));
            } else if (slope > 0) {
                d = last;
            }
            return k * (p - d) * (p - d) - slope * d;
        };
        double value = static_cast<double>(m_shape.origin) + least(y - top, plane.rise, lastRow)
                     + least(x - left, plane.run, lastColumn) - plane.base;
        if (scanLimit > -INFINITE) {
            const double highest =
                plane.base + std::max(0.0, plane.rise * lastRow) + std::max(0.0, plane.run * lastColumn);
            value = std::max(value, static_cast<double>(scanLimit) - highest);
        }
        // Rounded down with room for the rounding of the planes.
        value -= 1 + std::abs(value) * 1e-9;
        if (value >= static_cast<double>(INFINITE)) {
            return INFINITE;
        }
        if (value <= static_cast<double>(-INFINITE)) {
            return -INFINITE;
        }
        return static_cast<std::int64_t>(std::floor(value));
    }

private:
    std::int32_t m_height;
    std::int32_t m_width;
    CostShape m_shape;
    std::vector<std::vector<Plane>> m_levels;
    std::vector<std::vector<std::uint32_t>> m_stamps; // search of the last refresh
    std::vector<std::int32_t> m_rows;
    std::vector<std::int32_t> m_columns;
};

// Candidate of the exact search: a position queued for a row of the search tree.
struct Edge {
    std::int64_t key;
    std::int32_t row;
    std::int32_t position;
};

struct EdgeCompare {
    bool operator()(const Edge& a, const Edge& b) const { return a.key > b.key; }
};

// The cheapest way found so far to reach a column in the exact search.
struct SemiEdge {
    std::int64_t key;
    std::int64_t sequence;
    std::int64_t order; // the column's number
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

// Rows that looked at this many offsets in cost order go on through the pyramid.
constexpr std::uint32_t FAR_AFTER = 64;
constexpr std::uint32_t FIRST_SCAN = 8;
// Near pixels whose bound lies further above the row's potential go back to the sorted entries.
constexpr std::int64_t NEAR_RANGE = 128;
// Near slots are recorded up to this far above the key at which the row looks; the others wait for the row's turn.
constexpr std::int64_t NEAR_MARGIN = 16;

// Shortest augmenting paths with row and column potentials. Each row finds its columns by a best-first search
// around its dead pixel instead of a cost matrix: first over the offsets in cost order, then, once it went
// further, over a pyramid of the sensor that bounds the potentials of its parts, so that a row deep inside a
// dead region passes over the used pixels around it.
//
// Each augmentation runs a fast search on the rows' kept entries: it takes the same columns with the same keys
// and records as the exact search, which expands the positions of every row in the order of their cost alone,
// since every slot whose key could be the smallest is looked at before a column is taken, and a column keeps the
// record of the lowest key that the exact search meets first: the phase in which the candidate that reaches it
// leaves the queue, then that candidate's key. Where two rows meet a column at the same key from candidates of
// the same key in one phase, the order depends on the candidate queue; when such a column is taken, or the cost
// does not grow away from the dead pixel, the augmentation runs as the exact search instead.
class Assignment {
public:
    Assignment(std::int32_t height, std::int32_t width, const std::vector<SimplePixel>& deadPixels,
               const CostFunction& cost)
        : m_cost(cost), m_height(height), m_width(width), m_pixels(height * width), m_root(2 * m_pixels),
          m_dead(static_cast<std::size_t>(m_pixels), 0), m_byWidth(static_cast<std::uint32_t>(width)),
          m_order(height, width, cost),
          m_columns(static_cast<std::size_t>(m_root) + 1), m_reaches(static_cast<std::size_t>(m_root) + 1),
          m_columnHeap(m_pixels), m_rows(deadPixels.size()) {
        for (std::size_t i = 0; i < deadPixels.size(); ++i) {
            m_rows[i].y = deadPixels[i].row;
            m_rows[i].x = deadPixels[i].column;
            m_dead[static_cast<std::size_t>(deadPixels[i].row * width + deadPixels[i].column)] = 1;
        }
    }

    // Each row's pixel, or nothing when a search runs dry.
    std::vector<std::int32_t> run() {
        const auto rowCount = static_cast<std::int32_t>(m_rows.size());
        for (std::int32_t r = 0; r < rowCount; ++r) {
            const int fast = m_descent ? -1 : fastAugment(r);
            if (fast == 0) {
                return {};
            }
            if (fast < 0 && !exactAugment(r)) {
                return {};
            }
        }
        std::vector<std::int32_t> result;
        result.reserve(m_rows.size());
        for (const auto& row : m_rows) {
            result.push_back(row.column >> 1);
        }
        return result;
    }

private:
    Column& column(std::int32_t number) { return m_columns[static_cast<std::size_t>(number)]; }
    ReachCache& reachCache(std::int32_t number) { return m_reaches[static_cast<std::size_t>(number)]; }
    Row& row(std::int32_t number) { return m_rows[static_cast<std::size_t>(number)]; }
    bool isDead(std::int32_t pixel) const { return m_dead[static_cast<std::size_t>(pixel)] != 0; }

    std::int64_t costAt(const Row& of, std::int32_t pixel) const {
        const auto y = static_cast<std::int32_t>(m_byWidth.quotient(static_cast<std::uint32_t>(pixel)));
        return m_cost(y - of.y, pixel - y * m_width - of.x);
    }

    // The cost of the first position whose expansion lists the pixel: its cheapest neighbour.
    std::int64_t reachOf(const Row& of, std::int32_t pixel) const {
        const auto y = static_cast<std::int32_t>(m_byWidth.quotient(static_cast<std::uint32_t>(pixel)));
        const std::int32_t x = pixel - y * m_width;
        const std::int32_t dr = y - of.y;
        const std::int32_t dc = x - of.x;
        std::int64_t reach = INFINITE;
        if (y > 0 && y + 1 < m_height && x > 0 && x + 1 < m_width) {
            if (!m_reach.empty()) {
                return m_reach[static_cast<std::size_t>(dr + m_height - 1) * static_cast<std::size_t>(2 * m_width - 1)
                               + static_cast<std::size_t>(dc + m_width - 1)];
            }
            for (std::int32_t dy = -1; dy <= 1; ++dy) {
                reach = std::min<std::int64_t>(reach, m_cost(dr + dy, dc - 1));
                reach = std::min<std::int64_t>(reach, m_cost(dr + dy, dc + 1));
            }
            return std::min({reach, static_cast<std::int64_t>(m_cost(dr - 1, dc)),
                             static_cast<std::int64_t>(m_cost(dr + 1, dc))});
        }
        for (std::int32_t dy = -1; dy <= 1; ++dy) {
            for (std::int32_t dx = -1; dx <= 1; ++dx) {
                if ((dy != 0 || dx != 0) && y + dy >= 0 && y + dy < m_height && x + dx >= 0 && x + dx < m_width) {
                    reach = std::min<std::int64_t>(reach, m_cost(dr + dy, dc + dx));
                }
            }
        }
        return reach;
    }

    // The bound of a pixel's slots for a row: its cost less the larger potential, the second slot's less one.
    Entry pixelEntry(std::int64_t cost, std::int32_t pixel) {
        const std::int64_t bound = std::min(cost - column(2 * pixel).v, cost + 1 - column(2 * pixel + 1).v);
        return Entry{narrow(bound), static_cast<std::uint32_t>(pixel), PIXEL};
    }

    // Inserts in order, searching from the small end, where most entries go.
    static void push(Row& of, const Entry& entry) {
        auto& entries = of.entries;
        std::size_t high = entries.size();
        std::size_t step = 1;
        while (high > 0 && entries[high - 1].bound < entry.bound) {
            const std::size_t low = high > step ? high - step : 0;
            if (entries[low].bound < entry.bound) {
                high = low;
                step *= 2;
                continue;
            }
            // entries[low] >= entry > entries[high - 1]: the place lies between.
            high = static_cast<std::size_t>(
                std::upper_bound(entries.begin() + static_cast<std::ptrdiff_t>(low) + 1,
                                 entries.begin() + static_cast<std::ptrdiff_t>(high), entry,
                                 [](const Entry& a, const Entry& b) { return a.bound > b.bound; })
                - entries.begin());
            break;
        }
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(high), entry);
        of.restBound = entries.back().bound;
    }

    // The next offsets in cost order, up to a change of cost; then the rest, or the pyramid once the row went far.
    void scanMore(Row& of) {
        const std::uint32_t target = std::max(FIRST_SCAN, of.scanned / 2);
        std::uint32_t count = 0;
        std::int64_t last = 0;
        for (;;) {
            if (!m_order.reach(of.scanned, m_descent)) {
                of.scanLimit = INFINITE;
                return;
            }
            const OffsetOrder::Offset& offset = m_order[of.scanned];
            if (count >= target && offset.cost != last) {
                break;
            }
            ++of.scanned;
            ++count;
            last = offset.cost;
            const std::int32_t y = of.y + offset.dr;
            const std::int32_t x = of.x + offset.dc;
            if (y >= 0 && y < m_height && x >= 0 && x < m_width && !isDead(y * m_width + x)) {
                push(of, pixelEntry(offset.cost, y * m_width + x));
            }
        }
        of.scanLimit = m_order[of.scanned].cost;
        if (of.scanned < FAR_AFTER) {
            push(of, Entry{narrow(of.scanLimit), 0, MORE});
            return;
        }
        if (!m_pyramid) {
            CostShape shape = CostShape::of(m_height, m_width, m_cost);
            if (!shape.growing) {
                m_descent = true;
                return;
            }
            m_reach = std::move(shape.reach);
            m_pyramid = std::make_unique<Pyramid>(m_height, m_width, shape);
            m_pyramid->build(m_dead, m_columns);
        }
        of.far = true;
        pushNode(of, m_pyramid->top(), 0, 0, 0);
    }

    void pushNode(Row& of, std::uint32_t level, std::int32_t r, std::int32_t c, std::uint32_t taken) {
        const std::int64_t bound = m_pyramid->bound(level, r, c, of.y, of.x, of.scanLimit);
        if (bound < INFINITE) {
            push(of, Entry{narrow(bound), static_cast<std::uint32_t>(r * m_pyramid->columns(level) + c),
                           NODE | taken << 2 | level << 8});
        }
    }

    // Forgets the sorted entries and starts again from the whole sensor, but for the near pixels, which stay.
    void restart(Row& of) {
        of.entries = {};
        of.restBound = INFINITE;
        of.kept.clear();
        for (const auto& [cost, pixel] : of.nearPixel) {
            of.kept.push_back(pixel);
        }
        std::sort(of.kept.begin(), of.kept.end());
        of.scanLimit = -INFINITE;
        pushNode(of, m_pyramid->top(), 0, 0, 0);
    }

    // Takes the cheapest child out of a node and keeps the node for the others.
    void expandNode(Row& of, const Entry& entry, std::int64_t reach) {
        const std::uint32_t level = entry.tag >> 8;
        std::uint32_t taken = (entry.tag >> 2) & 15;
        const std::int32_t width = m_pyramid->columns(level);
        const std::int32_t r = static_cast<std::int32_t>(entry.ref) / width;
        const std::int32_t c = static_cast<std::int32_t>(entry.ref) % width;
        m_pyramid->refresh(level, r, c, m_dead, m_columns, m_search);
        // With its plane fitted anew the node may lie out of reach as a whole: then it waits again.
        if (level > 1) {
            const std::int64_t whole = m_pyramid->bound(level, r, c, of.y, of.x, of.scanLimit);
            if (whole - of.offset > reach) {
                if (whole < INFINITE) {
                    push(of, Entry{narrow(whole), entry.ref, entry.tag});
                }
                return;
            }
        }
        const std::uint32_t below = level - 1;
        std::int64_t bounds[4];
        for (std::uint32_t k = 0; k < 4; ++k) {
            bounds[k] = INFINITE;
            if ((taken >> k & 1) != 0) {
                continue;
            }
            const std::int32_t childRow = 2 * r + static_cast<std::int32_t>(k >> 1);
            const std::int32_t childColumn = 2 * c + static_cast<std::int32_t>(k & 1);
            if (childRow >= m_pyramid->rows(below) || childColumn >= m_pyramid->columns(below)) {
                taken |= 1U << k;
                continue;
            }
            if (below == 0) {
                const std::int32_t pixel = childRow * m_width + childColumn;
                const bool elsewhere =
                    isDead(pixel)
                    || (!of.kept.empty()
                        && std::binary_search(of.kept.begin(), of.kept.end(), static_cast<std::uint32_t>(pixel)));
                const std::int64_t cost = elsewhere ? 0 : costAt(of, pixel);
                if (elsewhere || cost < of.scanLimit) {
                    taken |= 1U << k;
                } else {
                    bounds[k] = cost - Pyramid::potential(m_columns, pixel);
                }
            } else {
                bounds[k] = m_pyramid->bound(below, childRow, childColumn, of.y, of.x, of.scanLimit);
                if (bounds[k] >= INFINITE) {
                    taken |= 1U << k;
                }
            }
        }
        std::uint32_t best = 4;
        for (std::uint32_t k = 0; k < 4; ++k) {
            if ((taken >> k & 1) == 0 && (best == 4 || bounds[k] < bounds[best])) {
                best = k;
            }
        }
        if (best == 4) {
            return;
        }
        taken |= 1U << best;
        const std::int32_t childRow = 2 * r + static_cast<std::int32_t>(best >> 1);
        const std::int32_t childColumn = 2 * c + static_cast<std::int32_t>(best & 1);
        if (below == 0) {
            push(of, Entry{narrow(bounds[best]), static_cast<std::uint32_t>(childRow * m_width + childColumn), PIXEL});
        } else {
            push(of, Entry{narrow(bounds[best]),
                           static_cast<std::uint32_t>(childRow * m_pyramid->columns(below) + childColumn),
                           NODE | below << 8});
        }
        std::int64_t rest = INFINITE;
        for (std::uint32_t k = 0; k < 4; ++k) {
            if ((taken >> k & 1) == 0) {
                rest = std::min(rest, bounds[k]);
            }
        }
        if (rest < INFINITE) {
            push(of, Entry{narrow(rest), entry.ref, NODE | taken << 2 | level << 8});
        }
    }

    // Records the slots of the row's near pixels with a key up to `key` and a margin, and returns the least key of
    // the others; a pixel that lies far above the row's potential goes back to the sorted entries.
    std::int64_t recordNear(std::int32_t number, Row& of, std::int64_t key) {
        const std::int64_t limit = of.u + NEAR_RANGE;
        const std::int64_t reach = key + NEAR_MARGIN;
        // The bounds kept are the least of the slots' when last seen; potentials only fall since.
        const std::int64_t within = reach + of.offset;
        std::int64_t restBound = INFINITE;
        std::int64_t rest = INFINITE;
        auto& bounds = of.nearBound;
        const std::int64_t offset = of.offset;
        std::size_t count = bounds.size();
        for (std::size_t i = 0; i < count;) {
            const std::int64_t kept = bounds[i];
            if (kept > within) {
                restBound = std::min(restBound, kept);
                ++i;
                continue;
            }
            const auto [cost, pixel] = of.nearPixel[i];
            const auto first = static_cast<std::int32_t>(2 * pixel);
            // Costs and potentials lie within 2^29 of 0: both bounds fit 32 bits.
            const std::int64_t bound0 = cost - column(first).v;
            const std::int64_t bound1 = cost + 1 - column(first + 1).v;
            if (bound0 <= within) {
                record(number, of, first, cost);
            } else {
                rest = std::min(rest, bound0 - offset);
            }
            if (bound1 <= within) {
                record(number, of, first + 1, cost + 1);
            } else {
                rest = std::min(rest, bound1 - offset);
            }
            const std::int64_t least = std::min(bound0, bound1);
            if (least > limit) {
                push(of, Entry{static_cast<std::int32_t>(least), pixel, PIXEL});
                --count;
                bounds[i] = bounds[count];
                of.nearPixel[i] = of.nearPixel[count];
                continue;
            }
            bounds[i] = static_cast<std::int32_t>(least);
            ++i;
        }
        bounds.resize(count);
        of.nearPixel.resize(count);
        return std::min(rest, restBound - of.offset);
    }

    // Takes what the row's sorted entries hold up to the key: near pixels, recorded at once, and what the pyramid
    // or the offsets give; then queues the row's turn for the rest. False when the search has to be exact.
    bool lookFurther(std::int32_t number, Row& of, std::int64_t key, std::int64_t rest) {
        const std::int64_t reach = key + NEAR_MARGIN;
        while (of.restBound - of.offset <= reach) {
            const Entry next = of.entries.back();
            of.entries.pop_back();
            of.restBound = of.entries.empty() ? INFINITE : of.entries.back().bound;
            const std::uint32_t kind = next.tag & 3;
            if (kind == MORE) {
                scanMore(of);
                if (m_descent) {
                    return false;
                }
                continue;
            }
            if (kind == NODE) {
                expandNode(of, next, reach);
                continue;
            }
            const auto pixel = static_cast<std::int32_t>(next.ref);
            const std::int64_t cost = costAt(of, pixel);
            std::int64_t least = INFINITE;
            for (std::int32_t slot = 2 * pixel; slot < 2 * pixel + 2; ++slot) {
                const std::int64_t bound = cost + (slot & 1) - column(slot).v;
                least = std::min(least, bound);
                const std::int64_t slotKey = bound - of.offset;
                if (slotKey <= reach) {
                    record(number, of, slot, cost + (slot & 1));
                } else {
                    rest = std::min(rest, slotKey);
                }
            }
            of.nearBound.push_back(static_cast<std::int32_t>(least));
            of.nearPixel.emplace_back(static_cast<std::int32_t>(cost), next.ref);
        }
        rest = std::min(rest, of.restBound - of.offset);
        if (rest < INFINITE / 2) {
            of.pending = rest;
            of.pendingSearch = m_search;
            m_columnHeap.pushRow(number, rest);
        }
        return true;
    }

    bool join(std::int32_t number, std::int64_t total) {
        Column& joined = column(number);
        joined.usedSearch = m_search;
        m_used.emplace_back(number, total);
        const std::int32_t held = joined.held - 1;
        Row& of = row(held);
        // u + v of the root stays as it is now while the row is in the tree.
        of.offset = of.u + column(m_root).v - total;
        of.joinPhase = static_cast<std::uint32_t>(m_takenKeys.size());
        if (!of.started) {
            of.started = true;
            push(of, Entry{0, 0, MORE});
        }
        if (of.far && of.size() > of.restartAfter) {
            // A row whose entries keep growing past the limit gets a larger one.
            of.restartAfter = std::min<std::uint32_t>(2 * of.restartAfter, RESTART_MOST);
            restart(of);
        }
        const std::int64_t key = total - column(m_root).v;
        return lookFurther(held, of, key, recordNear(held, of, key));
    }

    // The phase in which the exact search takes the row's candidate of this key from its queue.
    std::int64_t phaseOf(const Row& of, std::int64_t reachKey) const {
        return std::lower_bound(m_takenKeys.begin() + of.joinPhase, m_takenKeys.end(), reachKey) - m_takenKeys.begin();
    }

    // The smallest key of a live record; drops the entries left behind by records that got lower keys.
    bool columnTop(std::int64_t& key) {
        while (!m_columnHeap.empty()) {
            const ColumnHeap::Item& item = m_columnHeap.top();
            if (item.column < 0) {
                const Row& of = row(-1 - item.column);
                if (of.pendingSearch == m_search && of.pending == item.key) {
                    key = item.key;
                    return true;
                }
            } else {
                const Column& target = column(item.column);
                if (target.key == item.key && target.recordSearch == m_search && target.usedSearch != m_search) {
                    key = item.key;
                    return true;
                }
            }
            m_columnHeap.pop();
        }
        return false;
    }

    void record(std::int32_t number, const Row& of, std::int32_t slot, std::int64_t positionCost) {
        Column& target = column(slot);
        if (target.usedSearch == m_search) {
            return;
        }
        const std::int64_t key = positionCost - of.offset - target.v;
        if (target.recordSearch != m_search || target.key > key) {
            target.recordSearch = m_search;
            target.key = key;
            target.recordRow = static_cast<std::uint32_t>(number);
            m_columnHeap.push(slot, key);
            return;
        }
        if (target.key == key && target.recordRow != static_cast<std::uint32_t>(number)) {
            recordTie(number, of, slot, target);
        }
    }

    // A record of the same key as the one the column keeps: the one the exact search meets first stays.
    [[gnu::noinline]] void recordTie(std::int32_t number, const Row& of, std::int32_t slot, Column& target) {
        const std::int32_t pixel = slot >> 1;
        const auto keptRow = static_cast<std::int32_t>(target.recordRow & ~TIED);
        if (keptRow == number) {
            return;
        }
        const Row& other = row(keptRow);
        ReachCache& cache = reachCache(slot);
        if (cache.row != keptRow + 1) {
            cache.reach = reachOf(other, pixel);
            cache.row = keptRow + 1;
        }
        const std::int64_t reach = reachOf(of, pixel);
        const std::int64_t reachKey = reach - of.offset;
        const std::int64_t otherReachKey = cache.reach - other.offset;
        // The phase grows with the candidate's key, from the phase in which the row joined: a row that joined no
        // later with a strictly lower key comes first without looking the phases up.
        if (otherReachKey < reachKey && other.joinPhase <= of.joinPhase) {
            return;
        }
        if (!(reachKey < otherReachKey && of.joinPhase <= other.joinPhase)) {
            const auto mine = std::make_pair(phaseOf(of, reachKey), reachKey);
            const auto theirs = std::make_pair(phaseOf(other, otherReachKey), otherReachKey);
            if (mine > theirs) {
                return;
            }
            if (mine == theirs) {
                target.recordRow |= TIED;
                return;
            }
        }
        cache.reach = reach;
        cache.row = number + 1;
        target.recordRow = static_cast<std::uint32_t>(number);
    }

    // 1 when it augmented, 0 when the search ran dry, -1 when it cannot tell the exact result, with no potential
    // changed.
    int fastAugment(std::int32_t r) {
        ++m_search;
        m_columnHeap.clear();
        m_used.clear();
        m_takenKeys.clear();
        const std::int64_t rootV = column(m_root).v;
        column(m_root).held = r + 1;
        row(r).column = m_root;
        if (!join(m_root, 0)) {
            return -1;
        }
        for (;;) {
            std::int64_t topKey = 0;
            if (!columnTop(topKey)) {
                return 0;
            }
            const std::int32_t taken = m_columnHeap.top().column;
            m_columnHeap.pop();
            if (taken < 0) {
                const std::int32_t number = -1 - taken;
                Row& of = row(number);
                of.pendingSearch = 0;
                if (!lookFurther(number, of, topKey, recordNear(number, of, topKey))) {
                    return -1;
                }
                continue;
            }
            if ((column(taken).recordRow & TIED) != 0 || m_columnHeap.behind()) {
                return -1;
            }
            m_takenKeys.push_back(topKey);
            const std::int64_t total = topKey + rootV;
            if (column(taken).held != 0) {
                if (!join(taken, total)) {
                    return -1;
                }
                continue;
            }
            for (const auto& [c, joined] : m_used) {
                Column& used = column(c);
                const std::int64_t moved = total - joined;
                row(used.held - 1).u += moved;
                used.v -= moved;
            }
            augmentTo(taken);
            return 1;
        }
    }

    void augmentTo(std::int32_t taken) {
        for (std::int32_t c = taken;;) {
            const std::int32_t w = row(static_cast<std::int32_t>(column(c).recordRow & ~TIED)).column;
            column(c).held = column(w).held;
            row(column(c).held - 1).column = c;
            c = w;
            if (w == m_root) {
                break;
            }
        }
        column(m_root).held = 0;
    }

    // The exact search: every row expands its positions (pixel, or pixel plus the pixel count for a second
    // slot) from its own one in cost order, listing each position's pixel and its neighbours as candidates.
    bool exactAugment(std::int32_t r) {
        ++m_search;
        m_used.clear();
        m_candidates.clear();
        m_columnQueue.clear();
        m_visited.clear();
        if (m_handles.empty()) {
            m_handles.resize(static_cast<std::size_t>(m_root) + 1);
        }
        const auto queueEdge = [&](std::int32_t number, std::int32_t position, std::int64_t positionCost) {
            const std::uint64_t pair =
                (static_cast<std::uint64_t>(number) << 32) | static_cast<std::uint32_t>(position);
            if (m_visited.insert(pair)) {
                m_candidates.push(Edge{positionCost - row(number).u - column(m_root).v, number, position});
            }
        };
        column(m_root).held = r + 1;
        row(r).column = m_root;
        std::int32_t j0 = m_root;
        for (;;) {
            column(j0).usedSearch = m_search;
            m_used.emplace_back(j0, 0);
            const std::int32_t i0 = column(j0).held - 1;
            queueEdge(i0, row(i0).y * m_width + row(i0).x, m_cost(0, 0));
            while (!m_candidates.empty()
                   && (m_columnQueue.empty() || m_candidates.top().key <= m_columnQueue.top().key)) {
                const Edge edge = m_candidates.top();
                Row& of = row(edge.row);
                const std::int32_t pixel = edge.position % m_pixels;
                const std::int32_t y = pixel / m_width;
                const std::int32_t x = pixel % m_width;
                const auto visit = [&](std::int32_t candidate, std::int32_t slot) {
                    const std::int64_t positionCost = costAt(of, candidate) + slot;
                    queueEdge(edge.row, candidate + slot * m_pixels, positionCost);
                    if (isDead(candidate)) {
                        return;
                    }
                    const std::int32_t number = 2 * candidate + slot;
                    Column& target = column(number);
                    if (target.usedSearch == m_search) {
                        return;
                    }
                    const std::int64_t key = positionCost - of.u - column(m_root).v - target.v;
                    const SemiEdge semi{key, m_sequence, static_cast<std::int64_t>(slot) * m_pixels + candidate,
                                        edge.row, number};
                    auto& handle = m_handles[static_cast<std::size_t>(number)];
                    if (target.recordSearch != m_search) {
                        target.recordSearch = m_search;
                        handle = m_columnQueue.push(semi);
                        target.recordRow = static_cast<std::uint32_t>(edge.row);
                    } else if ((*handle).key > key) {
                        m_columnQueue.increase(handle, semi);
                        target.recordRow = static_cast<std::uint32_t>(edge.row);
                    }
                };
                std::int32_t neighbours[8];
                std::int32_t count = 0;
                for (std::int32_t dy = -1; dy <= 1; ++dy) {
                    for (std::int32_t dx = -1; dx <= 1; ++dx) {
                        if ((dy != 0 || dx != 0) && y + dy >= 0 && y + dy < m_height && x + dx >= 0
                            && x + dx < m_width) {
                            neighbours[count++] = pixel + dy * m_width + dx;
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
                // A cost that grows away from the dead pixel never queues a cheaper candidate than the one
                // expanded; should another cost do so, the expanded edge stays and expands again to no effect.
                const Edge& top = m_candidates.top();
                if (top.row == edge.row && top.position == edge.position) {
                    m_candidates.pop();
                }
            }
            if (m_columnQueue.empty()) {
                return false;
            }
            const SemiEdge taken = m_columnQueue.top();
            m_columnQueue.pop();
            const std::int64_t delta = costAt(row(taken.row), taken.column >> 1) + (taken.column & 1)
                                     - row(taken.row).u - column(taken.column).v;
            for (const auto& [c, joined] : m_used) {
                row(column(c).held - 1).u += delta;
                column(c).v -= delta;
            }
            ++m_sequence;
            if (column(taken.column).held != 0) {
                j0 = taken.column;
                continue;
            }
            augmentTo(taken.column);
            return true;
        }
    }

    const CostFunction& m_cost;
    std::int32_t m_height;
    std::int32_t m_width;
    std::int32_t m_pixels;
    std::int32_t m_root;
    std::vector<std::uint8_t> m_dead;
    Divider m_byWidth;
    OffsetOrder m_order;
    LazyArray<Column> m_columns;
    LazyArray<ReachCache> m_reaches;
    ColumnHeap m_columnHeap;
    std::vector<Row> m_rows;
    std::unique_ptr<Pyramid> m_pyramid;
    std::vector<std::int32_t> m_reach; // cheapest neighbour of each offset, once the pyramid is built
    bool m_descent = false;
    std::uint32_t m_search = 0;
    std::vector<std::pair<std::int32_t, std::int64_t>> m_used; // with the sum of the deltas when it joined
    std::vector<std::int64_t> m_takenKeys; // key of the column taken in each phase of the search

    CandidateQueue m_candidates;
    ColumnQueue m_columnQueue;
    PairSet m_visited; // (row, position) pairs queued in this search
    std::vector<ColumnQueue::handle_type> m_handles;
    std::int64_t m_sequence = 0;
};

} // namespace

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
    for (const auto& pixel : deadPixels) {
        if (pixel.row < 0 || pixel.row >= height || pixel.column < 0 || pixel.column >= width) {
            throw std::out_of_range(
                utils::format("dead pixel outside the sensor: [r:{}, c:{}]", pixel.row, pixel.column));
        }
    }
    std::vector<std::int32_t> dead; // linear indexes, sorted, distinct
    dead.reserve(deadPixels.size());
    for (const auto& pixel : deadPixels) {
        dead.push_back(pixel.row * width + pixel.column);
    }
    std::sort(dead.begin(), dead.end());
    dead.erase(std::unique(dead.begin(), dead.end()), dead.end());
    const std::int64_t healthyCount = pixelCount - static_cast<std::int64_t>(dead.size());
    if (static_cast<std::int64_t>(deadPixels.size()) > 2 * healthyCount) {
        return {};
    }

    Assignment assignment(height, width, deadPixels, cost);
    const auto pixels = assignment.run();
    if (pixels.empty()) {
        return {};
    }
    std::vector<SimplePixel> result;
    result.reserve(pixels.size());
    for (const auto pixel : pixels) {
        result.push_back(SimplePixel{pixel / width, pixel % width});
    }
    return result;
}

} // namespace core
