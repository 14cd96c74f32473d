/*
 * Holds a list of float pairs for Python and converts it from and to core::SnucTable. getMatrix
 * builds a new table from the current entries on each call.
 */
#pragma once

#include "devices/presetcorrections.h"

#include <utility>
#include <vector>

namespace pybind11 {
class module_;
}

namespace python {

// Python's "SnucTable": the entries of a core::SnucTable.
class SnucMatrix {
public:
    using Entries = std::vector<std::pair<float, float>>;

    SnucMatrix() = default;
    explicit SnucMatrix(const core::SnucTable& table) : m_entries(table.values) {}
    explicit SnucMatrix(Entries entries) : m_entries(std::move(entries)) {}

    // The reference shows later setData calls; copy it to keep a snapshot.
    const Entries& getData() const { return m_entries; }
    void setData(Entries entries) { m_entries = std::move(entries); }
    core::SnucTable getMatrix() const { return core::SnucTable(m_entries); }

    static void registerWrapper(const pybind11::module_& module);

private:
    Entries m_entries;
};

} // namespace python
