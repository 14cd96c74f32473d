#pragma once

#include "properties/result.h"

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

namespace core::connection {

// Inclusive stretch of 32-bit camera addresses; ordered by (first, last).
struct AddressRange {
    std::uint32_t first;
    std::uint32_t last;

    bool contains(std::uint32_t address) const { return first <= address && address <= last; }
    bool contains(const AddressRange& other) const { return contains(other.first) && contains(other.last); }
    bool overlaps(const AddressRange& other) const { return other.first <= last && other.last >= first; }

    // "[0x0000000C - 0x0000000F]"
    std::string toHexString() const;
    // "0x" and exactly eight upper-case hexadecimal digits.
    static std::string addressToHexString(std::uint32_t address);
    // The range of size bytes from the parsed start; a size of 0 or an end past 0xFFFFFFFF gives one byte.
    static ValueResult<AddressRange> fromHexString(const std::string& text, std::uint32_t size);

    auto operator<=>(const AddressRange&) const = default;
};

// Sorted list of ranges in which no range lies in, overlaps or touches another.
class AddressRanges {
public:
    AddressRanges() = default;
    explicit AddressRanges(const AddressRange& range);
    explicit AddressRanges(const std::vector<AddressRange>& ranges);
    // The union of both lists.
    AddressRanges(const AddressRanges& a, const AddressRanges& b);

    // The list's own vector may be given.
    void setRanges(const std::vector<AddressRange>& ranges);
    const std::vector<AddressRange>& getRanges() const { return m_ranges; }

    bool overlaps(const AddressRanges& other) const;
    // Every range of the other list lies inside one range of this list; false when either is empty.
    bool contains(const AddressRanges& other) const;

    // Fewer ranges first, then range by range.
    bool operator<(const AddressRanges& other) const;
    bool operator==(const AddressRanges& other) const = default;

private:
    std::vector<AddressRange> m_ranges;
};

} // namespace core::connection
