#pragma once

#include "connection/addressrange.h"

#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <utility>

namespace core::connection {

// Exact address ranges and the keys that occupy each of them. Different ranges never overlap;
// keys that share one exact range share its entry, and an entry lives while it has a key.
template <typename Key, typename Compare = std::less<Key>>
class AddressRangeMap {
public:
    using KeySet = std::set<Key, Compare>;

    // True when the key now occupies every range; false, changing nothing, when one of them only
    // partly overlaps an entry.
    bool addRanges(const AddressRanges& ranges, const Key& key) {
        for (const auto& range : ranges.getRanges()) {
            const auto [begin, end] = findOverlapping(range);
            for (auto entry = begin; entry != end; ++entry) {
                if (entry->first != range) {
                    return false;
                }
            }
        }
        for (const auto& range : ranges.getRanges()) {
            m_entries[range].insert(key);
        }
        return true;
    }

    void removeRanges(const Key& key) {
        for (auto entry = m_entries.begin(); entry != m_entries.end();) {
            entry->second.erase(key);
            entry = entry->second.empty() ? m_entries.erase(entry) : std::next(entry);
        }
    }

    // Every key whose range overlaps one of the given ranges.
    KeySet getOverlap(const AddressRanges& ranges) const {
        KeySet keys;
        for (const auto& range : ranges.getRanges()) {
            const auto [begin, end] = findOverlapping(range);
            for (auto entry = begin; entry != end; ++entry) {
                keys.insert(entry->second.begin(), entry->second.end());
            }
        }
        return keys;
    }

private:
    using Entries = std::map<AddressRange, KeySet>;

    // The entries overlapping the range, found from the lower bound with at most one step back:
    // entries are disjoint, so only the one just before it can begin before the range and reach into it.
    std::pair<typename Entries::const_iterator, typename Entries::const_iterator> findOverlapping(
        const AddressRange& range) const {
        auto begin = m_entries.lower_bound(range);
        if (begin != m_entries.begin() && std::prev(begin)->first.overlaps(range)) {
            --begin;
        }
        if (range.last == std::numeric_limits<std::uint32_t>::max()) {
            return {begin, m_entries.end()};
        }
        const AddressRange after{range.last + 1, range.last + 1};
        return {begin, m_entries.lower_bound(after)};
    }

    Entries m_entries;
};

} // namespace core::connection
