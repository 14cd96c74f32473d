#pragma once

#include "connection/addressrange.h"

#include <cstdint>

namespace pybind11 {
class module_;
}

namespace python {

// Python's "addressRange"; not registered at import.
class AddressRange {
public:
    explicit AddressRange(const core::connection::AddressRange& range) : m_range(range) {}

    std::uint32_t getFirstAddress() const { return m_range.first; }
    std::uint32_t getLastAddress() const { return m_range.last; }
    // Counted in 64 bits, so the whole address space gives 4294967296.
    std::uint64_t getSize() const { return std::uint64_t{m_range.last} - m_range.first + 1; }

    static void registerWrapper(const pybind11::module_& module);

private:
    core::connection::AddressRange m_range;
};

} // namespace python
