#pragma once

#include <utility>
#include <vector>

namespace core {

// The SNUC scale table of a preset: one (lower, upper) pair per entry.
struct SnucTable {
    SnucTable() = default;
    explicit SnucTable(std::vector<std::pair<float, float>> entries) : values(std::move(entries)) {}

    const std::vector<std::pair<float, float>>& getValues() const { return values; }

    std::vector<std::pair<float, float>> values;

    bool operator==(const SnucTable&) const = default;
};

} // namespace core
