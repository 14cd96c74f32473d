#include "devices/hungarian/fastsearch.h"

#include <algorithm>
#include <limits>

namespace core::hungarian {

namespace {

// The values below were measured on the bench's dead regions (bench/bench_deadpixels.cpp), 640 x 480: each was
// halved and doubled in turn.
//
// A row scans offsets in cost order in steps of at least FIRST_SCAN, the eight neighbours of the dead pixel, then of
// half as many as it scanned so far, each up to a change of cost, so that few steps hold the disk a row needs. 4 or
// 16 took up to a tenth longer.
constexpr std::uint32_t FIRST_SCAN = 8;
// Rows that scanned this many offsets go on through the pyramid: most scattered dead pixels find their replacement
// among them, and a row that did not lies in a region, where the pyramid passes over the used pixels around it
// instead of scanning every offset of a growing disk. 32 or 128 took a few per cent longer or as long.
constexpr std::uint32_t FAR_AFTER = 64;
// Watched pixels whose bound lies further above the row's potential go back to the sorted entries: a row's watch
// list then holds about the pixels it may be given in its next searches, and the pass over it stays short. 64 took
// up to an eighth longer, 256 about as long with longer lists.
constexpr std::int64_t WATCH_RANGE = 128;
// A row reaches its slots up to this far above the key at which it looks; the others wait for its turn. 8 took up
// to a quarter longer in more turns, 32 up to a third longer in records that do not last.
constexpr std::int64_t LOOK_AHEAD = 16;
// A row in the pyramid that holds more entries restarts, with its watch list kept; one that soon holds that many
// again is allowed twice as many, up to the most. Entries are 12 bytes: this bounds a row's memory, and the time it
// spends inserting into them. Half or twice both took up to a sixth longer.
constexpr std::uint32_t RESTART_AFTER = 128;
constexpr std::uint32_t RESTART_MOST = 256;

std::int32_t narrow(std::int64_t bound) {
    // Rounding a lower bound down keeps it one; no pixel's bound lies below 0.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(bound, 0, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

FastSearch::FastSearch(State& state, SearchCounts& counts)
    : m_state(state), m_counts(counts), m_order(state.height, state.width, state.cost, state.shape),
      m_listings(static_cast<std::size_t>(state.root) + 1), m_heap(state.pixels), m_rows(state.rows.size()) {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        m_rows[i].y = state.rows[i].y;
        m_rows[i].x = state.rows[i].x;
        m_rows[i].restartAfter = RESTART_AFTER;
    }
}

FastSearch::~FastSearch() = default;

// The listing cost of a pixel for the row: that of its cheapest neighbour, the position whose expansion in the exact
// search first lists it.
std::int64_t FastSearch::listingCost(const FastRow& of, std::int32_t pixel) {
    State& s = m_state;
    const std::int32_t y = s.yOf(pixel);
    const std::int32_t x = pixel - y * s.width;
    const std::int32_t dr = y - of.y;
    const std::int32_t dc = x - of.x;
    std::int64_t cheapest = INFINITE;
    if (y > 0 && y + 1 < s.height && x > 0 && x + 1 < s.width) {
        const std::int64_t tabled = s.shape.cheapestNeighbour(dr, dc);
        if (tabled >= 0) {
            return tabled;
        }
        for (std::int32_t dy = -1; dy <= 1; ++dy) {
            cheapest = std::min(cheapest, s.cost(dr + dy, dc - 1));
            cheapest = std::min(cheapest, s.cost(dr + dy, dc + 1));
        }
        return std::min({cheapest, s.cost(dr - 1, dc), s.cost(dr + 1, dc)});
    }
    for (std::int32_t dy = -1; dy <= 1; ++dy) {
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
            if ((dy != 0 || dx != 0) && y + dy >= 0 && y + dy < s.height && x + dx >= 0 && x + dx < s.width) {
                cheapest = std::min(cheapest, s.cost(dr + dy, dc + dx));
            }
        }
    }
    return cheapest;
}

// The bound of a pixel's slots: its cost less the larger potential, the second slot's less one.
FastSearch::Entry FastSearch::pixelEntry(std::int64_t cost, std::int32_t pixel) {
    const Column* slots = m_state.slotsOf(pixel);
    const std::int64_t bound = std::min(cost - slots[0].v, cost + 1 - slots[1].v);
    return Entry::pixel(narrow(bound), static_cast<std::uint32_t>(pixel));
}

// Inserts in order, searching from the small end, where most entries go.
void FastSearch::push(FastRow& of, const Entry& entry) {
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
    of.entriesBound = entries.back().bound;
}

// The next offsets in cost order, up to a change of cost; then the scan again, or the pyramid once the row went far.
void FastSearch::scanMore(FastRow& of) {
    State& s = m_state;
    const std::uint32_t step = std::max(FIRST_SCAN, of.scanned / 2);
    std::uint32_t count = 0;
    std::int64_t last = 0;
    for (;;) {
        if (!m_order.find(of.scanned)) {
            of.scanLimit = INFINITE;
            return;
        }
        const OffsetOrder::Offset& offset = m_order[of.scanned];
        if (count >= step && offset.cost != last) {
            break;
        }
        if (offset.cost > FAST_LARGEST_COST) {
            m_off = true;
            return;
        }
        ++of.scanned;
        ++count;
        last = offset.cost;
        const std::int32_t y = of.y + offset.dr;
        const std::int32_t x = of.x + offset.dc;
        if (y >= 0 && y < s.height && x >= 0 && x < s.width && !s.isDead(y * s.width + x)) {
            push(of, pixelEntry(offset.cost, y * s.width + x));
        }
    }
    of.scanLimit = m_order[of.scanned].cost;
    if (of.scanned < FAR_AFTER) {
        push(of, Entry::scan(narrow(of.scanLimit)));
        return;
    }
    if (!m_pyramid) {
        m_pyramid = std::make_unique<Pyramid>(s);
        m_pyramid->build();
    }
    of.inPyramid = true;
    pushNode(of, m_pyramid->top(), 0, 0, 0);
}

void FastSearch::pushNode(FastRow& of, std::uint32_t level, std::int32_t ny, std::int32_t nx, std::uint32_t done) {
    const std::int64_t bound = m_pyramid->bound(level, ny, nx, of.y, of.x, of.scanLimit);
    if (bound < INFINITE) {
        push(of, Entry::node(narrow(bound), static_cast<std::uint32_t>(ny * m_pyramid->width(level) + nx), level,
                             done));
    }
}

// Forgets the sorted entries and starts again from the whole sensor, but for the watched pixels, which stay.
void FastSearch::restart(FastRow& of) {
    of.entries = {};
    of.entriesBound = INFINITE;
    of.watchedAtRestart.clear();
    for (const auto& [cost, pixel] : of.watchPixel) {
        of.watchedAtRestart.push_back(pixel);
    }
    std::sort(of.watchedAtRestart.begin(), of.watchedAtRestart.end());
    of.scanLimit = -INFINITE;
    pushNode(of, m_pyramid->top(), 0, 0, 0);
}

// Makes the cheapest child of a node an entry of its own and keeps the node for the others.
void FastSearch::expandNode(FastRow& of, const Entry& entry, std::int64_t horizon) {
    State& s = m_state;
    const std::uint32_t level = entry.level();
    std::uint32_t done = entry.done();
    const std::int32_t across = m_pyramid->width(level);
    const std::int32_t ny = static_cast<std::int32_t>(entry.ref) / across;
    const std::int32_t nx = static_cast<std::int32_t>(entry.ref) % across;
    m_pyramid->refresh(level, ny, nx, s.search);
    // With its plane fitted anew the node may lie beyond the horizon as a whole: then it waits again.
    if (level > 1) {
        const std::int64_t whole = m_pyramid->bound(level, ny, nx, of.y, of.x, of.scanLimit);
        if (whole - of.keyShift > horizon) {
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
        if ((done >> k & 1) != 0) {
            continue;
        }
        const std::int32_t childY = 2 * ny + static_cast<std::int32_t>(k >> 1);
        const std::int32_t childX = 2 * nx + static_cast<std::int32_t>(k & 1);
        if (childY >= m_pyramid->height(below) || childX >= m_pyramid->width(below)) {
            done |= 1U << k;
            continue;
        }
        if (below == 0) {
            const std::int32_t pixel = childY * s.width + childX;
            const bool elsewhere =
                s.isDead(pixel)
                || (!of.watchedAtRestart.empty()
                    && std::binary_search(of.watchedAtRestart.begin(), of.watchedAtRestart.end(),
                                          static_cast<std::uint32_t>(pixel)));
            const std::int64_t cost = elsewhere ? 0 : s.costAt(of.y, of.x, pixel);
            if (elsewhere || cost < of.scanLimit) {
                done |= 1U << k;
            } else {
                bounds[k] = cost - m_pyramid->potential(pixel);
            }
        } else {
            bounds[k] = m_pyramid->bound(below, childY, childX, of.y, of.x, of.scanLimit);
            if (bounds[k] >= INFINITE) {
                done |= 1U << k;
            }
        }
    }
    std::uint32_t best = 4;
    for (std::uint32_t k = 0; k < 4; ++k) {
        if ((done >> k & 1) == 0 && (best == 4 || bounds[k] < bounds[best])) {
            best = k;
        }
    }
    if (best == 4) {
        return;
    }
    done |= 1U << best;
    const std::int32_t childY = 2 * ny + static_cast<std::int32_t>(best >> 1);
    const std::int32_t childX = 2 * nx + static_cast<std::int32_t>(best & 1);
    if (below == 0) {
        push(of, Entry::pixel(narrow(bounds[best]), static_cast<std::uint32_t>(childY * s.width + childX)));
    } else {
        push(of, Entry::node(narrow(bounds[best]),
                             static_cast<std::uint32_t>(childY * m_pyramid->width(below) + childX), below, 0));
    }
    std::int64_t rest = INFINITE;
    for (std::uint32_t k = 0; k < 4; ++k) {
        if ((done >> k & 1) == 0) {
            rest = std::min(rest, bounds[k]);
        }
    }
    if (rest < INFINITE) {
        push(of, Entry::node(narrow(rest), entry.ref, level, done));
    }
}

// Reaches the slots of the row's watched pixels with a key up to the horizon, and returns the least key of the
// others; a pixel whose bound lies beyond the watch range goes back to the sorted entries.
std::int64_t FastSearch::reachWatched(std::int32_t row, FastRow& of, std::int64_t key) {
    const std::int64_t limit = m_state.row(row).u + WATCH_RANGE;
    const std::int64_t horizon = key + LOOK_AHEAD;
    // The bounds kept are the least of the slots' when last seen; potentials only fall since.
    const std::int64_t within = horizon + of.keyShift;
    std::int64_t keptBound = INFINITE;
    std::int64_t rest = INFINITE;
    auto& bounds = of.watchBound;
    const std::int64_t keyShift = of.keyShift;
    std::size_t count = bounds.size();
    for (std::size_t i = 0; i < count;) {
        const std::int64_t kept = bounds[i];
        if (kept > within) {
            keptBound = std::min(keptBound, kept);
            ++i;
            continue;
        }
        const auto [cost, pixel] = of.watchPixel[i];
        const auto first = static_cast<std::int32_t>(2 * pixel);
        Column* slots = m_state.slotsOf(pixel);
        // Costs and potentials lie within FAST_LARGEST_COST of 0: both bounds fit 32 bits.
        const std::int64_t bound0 = cost - slots[0].v;
        const std::int64_t bound1 = cost + 1 - slots[1].v;
        if (bound0 <= within) {
            reach(row, of, first, slots[0], cost);
        } else {
            rest = std::min(rest, bound0 - keyShift);
        }
        if (bound1 <= within) {
            reach(row, of, first + 1, slots[1], cost + 1);
        } else {
            rest = std::min(rest, bound1 - keyShift);
        }
        const std::int64_t least = std::min(bound0, bound1);
        if (least > limit) {
            push(of, Entry::pixel(static_cast<std::int32_t>(least), pixel));
            --count;
            bounds[i] = bounds[count];
            of.watchPixel[i] = of.watchPixel[count];
            continue;
        }
        bounds[i] = static_cast<std::int32_t>(least);
        ++i;
    }
    bounds.resize(count);
    of.watchPixel.resize(count);
    return std::min(rest, keptBound - of.keyShift);
}

// Looks at what the row's sorted entries hold up to the horizon: pixels, whose slots it reaches at once and which join
// its watch list, and what the pyramid or the scan gives; then queues the row's turn for the rest. False when the
// search has to be exact.
bool FastSearch::lookFurther(std::int32_t row, FastRow& of, std::int64_t key, std::int64_t rest) {
    State& s = m_state;
    const std::int64_t horizon = key + LOOK_AHEAD;
    // Every offset the row may look at now lies in the shape's box.
    s.shape.cover(horizon + of.keyShift);
    while (of.entriesBound - of.keyShift <= horizon) {
        const Entry next = of.entries.back();
        of.entries.pop_back();
        of.entriesBound = of.entries.empty() ? INFINITE : of.entries.back().bound;
        if (next.kind() == Entry::SCAN) {
            scanMore(of);
            if (m_off) {
                return false;
            }
            continue;
        }
        if (next.kind() == Entry::NODE) {
            expandNode(of, next, horizon);
            continue;
        }
        const auto pixel = static_cast<std::int32_t>(next.ref);
        const std::int64_t cost = s.costAt(of.y, of.x, pixel);
        if (cost > FAST_LARGEST_COST) {
            m_off = true;
            return false;
        }
        std::int64_t least = INFINITE;
        Column* slots = s.slotsOf(pixel);
        for (std::int32_t k = 0; k < 2; ++k) {
            const std::int64_t bound = cost + k - slots[k].v;
            least = std::min(least, bound);
            const std::int64_t slotKey = bound - of.keyShift;
            if (slotKey <= horizon) {
                reach(row, of, 2 * pixel + k, slots[k], cost + k);
            } else {
                rest = std::min(rest, slotKey);
            }
        }
        of.watchBound.push_back(static_cast<std::int32_t>(least));
        of.watchPixel.emplace_back(static_cast<std::int32_t>(cost), next.ref);
    }
    rest = std::min(rest, of.entriesBound - of.keyShift);
    // A row with nothing left gets no turn.
    if (rest < INFINITE / 2) {
        of.turnKey = rest;
        of.turnSearch = s.search;
        m_heap.pushTurn(row, rest);
    }
    return true;
}

// The column `joined`, taken at `key`, joins the tree with the row it holds.
bool FastSearch::join(std::int32_t joined, std::int64_t key) {
    State& s = m_state;
    column(joined).treeSearch = s.search;
    m_tree.emplace_back(joined, key);
    const std::int32_t row = column(joined).heldRow();
    FastRow& of = fastRow(row);
    of.keyShift = s.row(row).u - key;
    of.joinPhase = static_cast<std::uint32_t>(m_takenKeys.size());
    if (!of.started) {
        of.started = true;
        push(of, Entry::scan(0));
    }
    if (of.inPyramid && of.size() > of.restartAfter) {
        ++m_counts.restarts;
        if (of.restartAfter == RESTART_MOST) {
            ++m_counts.restartsBeyondMost;
        }
        // A row whose entries keep growing past the limit gets a larger one.
        of.restartAfter = std::min<std::uint32_t>(2 * of.restartAfter, RESTART_MOST);
        restart(of);
    }
    return lookFurther(row, of, key, reachWatched(row, of, key));
}

// The phase in which the exact search takes the row's candidate of this key from its queue.
std::uint32_t FastSearch::phaseOf(const FastRow& of, std::int64_t listingKey) const {
    return static_cast<std::uint32_t>(
        std::lower_bound(m_takenKeys.begin() + of.joinPhase, m_takenKeys.end(), listingKey) - m_takenKeys.begin());
}

// The least key of a live item; drops the items left behind by records that got lower keys and by turns used.
// Inlined into the search's loop, which runs it for every column it takes: a three-hundredth fewer instructions.
[[gnu::always_inline]] inline bool FastSearch::liveTop(std::int64_t& key) {
    const State& s = m_state;
    while (!m_heap.empty()) {
        const ColumnHeap::Item& item = m_heap.top();
        if (item.isTurn()) {
            const FastRow& of = fastRow(item.row());
            if (of.turnSearch == s.search && of.turnKey == item.key) {
                key = item.key;
                return true;
            }
        } else {
            const Column& target = column(item.column());
            if (target.key == item.key && target.recordSearch == s.search && target.treeSearch != s.search) {
                key = item.key;
                return true;
            }
        }
        m_heap.pop();
    }
    return false;
}

void FastSearch::reach(std::int32_t row, const FastRow& of, std::int32_t slot, Column& target,
                       std::int64_t positionCost) {
    const std::uint32_t search = m_state.search;
    if (target.treeSearch == search) {
        return;
    }
    const std::int64_t key = positionCost - of.keyShift - target.v;
    if (target.recordSearch != search || target.key > key) {
        target.recordSearch = search;
        target.key = key;
        target.record = row;
        m_heap.push(slot, key);
        return;
    }
    if (target.key == key && target.record != row) {
        breakTie(row, of, slot, target);
    }
}

// A reach at the key of the record the column keeps: the one the exact search makes first stays.
void FastSearch::breakTie(std::int32_t row, const FastRow& of, std::int32_t slot, Column& target) {
    const std::int32_t pixel = slot >> 1;
    const std::int32_t keptRow = target.record;
    const FastRow& other = fastRow(keptRow);
    ListingCache& cache = m_listings[static_cast<std::size_t>(slot)];
    if (cache.row != keptRow + 1) {
        cache.cost = listingCost(other, pixel);
        cache.row = keptRow + 1;
    }
    const std::int64_t listing = listingCost(of, pixel);
    const std::int64_t listingKey = listing - of.keyShift;
    const std::int64_t otherListingKey = cache.cost - other.keyShift;
    // The phase grows with the candidate's key, from the phase in which the row joined: a row that joined no later
    // with a strictly lower key comes first without looking the phases up.
    if (otherListingKey < listingKey && other.joinPhase <= of.joinPhase) {
        return;
    }
    if (!(listingKey < otherListingKey && of.joinPhase <= other.joinPhase)) {
        const auto mine = std::make_pair(phaseOf(of, listingKey), listingKey);
        const auto theirs = std::make_pair(phaseOf(other, otherListingKey), otherListingKey);
        if (mine > theirs) {
            return;
        }
        if (mine == theirs) {
            m_ties.push_back(Tie{slot, keptRow, target.key});
            return;
        }
    }
    cache.cost = listing;
    cache.row = row + 1;
    target.record = row;
}

// Whether the column taken keeps a record that ties another row's: the record and its key are those of the tie.
bool FastSearch::tied(std::int32_t taken) {
    const Column& target = column(taken);
    return std::any_of(m_ties.begin(), m_ties.end(), [&](const Tie& tie) {
        return tie.column == taken && tie.row == target.record && tie.key == target.key;
    });
}

int FastSearch::augment(std::int32_t r) {
    State& s = m_state;
    ++s.search;
    m_heap.clear();
    m_tree.clear();
    m_takenKeys.clear();
    m_ties.clear();
    column(s.root).hold(r);
    s.row(r).column = s.root;
    if (!join(s.root, 0)) {
        return -1;
    }
    for (;;) {
        std::int64_t key = 0;
        if (!liveTop(key)) {
            return 0;
        }
        const ColumnHeap::Item item = m_heap.top();
        m_heap.pop();
        if (item.isTurn()) {
            const std::int32_t row = item.row();
            FastRow& of = fastRow(row);
            of.turnSearch = 0;
            if (!lookFurther(row, of, key, reachWatched(row, of, key))) {
                return -1;
            }
            continue;
        }
        const std::int32_t taken = item.column();
        if ((!m_ties.empty() && tied(taken)) || m_heap.behind()) {
            return -1;
        }
        m_takenKeys.push_back(key);
        if (column(taken).holdsRow()) {
            if (!join(taken, key)) {
                return -1;
            }
            continue;
        }
        s.augment(m_tree, key, taken);
        return 1;
    }
}

} // namespace core::hungarian
