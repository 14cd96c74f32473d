/*
 * Parses and prints address ranges and does set operations on lists of them. Parsing turns a
 * hexadecimal start and a byte count into an inclusive range. Lists of several ranges go through
 * one merge step that sorts them and joins neighbours, and the overlap and containment checks
 * depend on that order: they walk both lists once, side by side, instead of comparing all pairs.
 */
#include "connection/addressrange.h"

#include "properties/utils.h"

#include <algorithm>
#include <limits>

namespace core::connection {

namespace {

constexpr const char* PARSE_ERROR = "Failed to parse addressrange!";

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::string AddressRange::toHexString() const {
    return utils::format("[{} - {}]", addressToHexString(first), addressToHexString(last));
}

std::string AddressRange::addressToHexString(std::uint32_t address) {
    return utils::format("0x{}", utils::justifyRight(utils::numberToHex<unsigned int>(address, false), '0', 8));
}

ValueResult<AddressRange> AddressRange::fromHexString(const std::string& text, std::uint32_t size) {
    std::string digits;
    digits.reserve(text.size());
    // Underscores are dropped wherever they stand, so "0x0000_000C" reads as 0xC.
    std::copy_if(text.begin(), text.end(), std::back_inserter(digits), [](char c) { return c != '_'; });

    if (digits.size() < 2 || digits[0] != '0' || (digits[1] != 'x' && digits[1] != 'X')) {
        return ValueResult<AddressRange>::createError(PARSE_ERROR, "address range does not start with 0x", nullptr);
    }
    std::uint64_t value = 0;
    // A bare "0x" has no digits and is refused here.
    bool valid = digits.size() > 2;
    for (std::size_t i = 2; valid && i < digits.size(); ++i) {
        const int digit = hexDigitValue(digits[i]);
        // A bad digit is -1 and fills the value with ones, but the check below then ends the loop.
        // The value fits 32 bits before each shift, so the 64-bit shift loses nothing.
        value = (value << 4) | static_cast<std::uint64_t>(digit);
        // The limit applies to the value, not the digit count: "0x0000000001" passes,
        // "0x100000000" fails.
        valid = digit >= 0 && value <= std::numeric_limits<std::uint32_t>::max();
    }
    if (!valid) {
        return ValueResult<AddressRange>::createError(PARSE_ERROR, "address range failed to convert to uint32_t",
                                                      nullptr);
    }
    const auto start = static_cast<std::uint32_t>(value);
    // Calculated in 64 bits, so an end past the 32-bit range is seen and not wrapped. Start 0x10
    // with size 4 ends at 0x13.
    const std::uint64_t end = value + size - 1;
    if (size == 0 || end > std::numeric_limits<std::uint32_t>::max()) {
        return AddressRange{start, start};
    }
    return AddressRange{start, static_cast<std::uint32_t>(end)};
}

// A single range needs no merging.
AddressRanges::AddressRanges(const AddressRange& range) : m_ranges{range} {}

AddressRanges::AddressRanges(const std::vector<AddressRange>& ranges) {
    setRanges(ranges);
}

AddressRanges::AddressRanges(const AddressRanges& a, const AddressRanges& b) {
    std::vector<AddressRange> both = a.m_ranges;
    both.insert(both.end(), b.m_ranges.begin(), b.m_ranges.end());
    setRanges(both);
}

void AddressRanges::setRanges(const std::vector<AddressRange>& ranges) {
    if (&ranges != &m_ranges) {
        m_ranges = ranges;
    }
    // After sorting, a range that can be merged stands directly behind the one it joins, so
    // comparing neighbours is enough.
    std::sort(m_ranges.begin(), m_ranges.end());
    std::size_t i = 1;
    while (i < m_ranges.size()) {
        AddressRange& p = m_ranges[i - 1];
        const AddressRange& c = m_ranges[i];
        // The maximum is excluded first, because adding 1 to it would wrap to 0. [0 - 3] and [4 -
        // 7] touch and become [0 - 7].
        const bool touches = p.last != std::numeric_limits<std::uint32_t>::max() && p.last + 1 == c.first;
        // Must come before the merge: [0 - 9] followed by [2 - 3] would otherwise be shortened to
        // [0 - 3].
        if (p.contains(c)) {
            m_ranges.erase(m_ranges.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (c.first <= p.last || touches) {
            p.last = std::max(p.first, c.last);
            // The index stays, so the grown range is compared with its next neighbour too.
            m_ranges.erase(m_ranges.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

bool AddressRanges::overlaps(const AddressRanges& other) const {
    auto a = m_ranges.begin();
    auto b = other.m_ranges.begin();
    while (a != m_ranges.end() && b != other.m_ranges.end()) {
        // The range that ends first is passed over, as later ranges of the other list start even
        // further on. {[0 - 3], [16 - 19]} against {[8 - 9], [18 - 20]} skips [0 - 3], then [8 -
        // 9], and meets at 18.
        if (a->last < b->first) {
            ++a;
        } else if (b->last >= a->first) {
            return true;
        } else {
            ++b;
        }
    }
    return false;
}

bool AddressRanges::contains(const AddressRanges& other) const {
    if (m_ranges.empty() || other.m_ranges.empty()) {
        return false;
    }
    auto a = m_ranges.begin();
    auto b = other.m_ranges.begin();
    while (a != m_ranges.end()) {
        if (a->last < b->first) {
            ++a;
        } else if (b->last < a->first) {
            // The range lies wholly before the current one, and the earlier ones are already ruled
            // out.
            return false;
        } else if (a->contains(*b)) {
            // Only the other list moves on, because this range may hold several of its ranges.
            if (++b == other.m_ranges.end()) {
                return true;
            }
        } else {
            // After a partial overlap the next range starts even later and cannot hold it either,
            // so the walk ends in false.
            ++a;
        }
    }
    return false;
}

bool AddressRanges::operator<(const AddressRanges& other) const {
    if (m_ranges.size() != other.m_ranges.size()) {
        return m_ranges.size() < other.m_ranges.size();
    }
    return m_ranges < other.m_ranges;
}

} // namespace core::connection
