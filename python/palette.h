#pragma once

#include "dizeze/palette.h"

#include <string>

namespace pybind11 {
class module_;
}

namespace python {

// Python's "Palette": one dizeze::Palette by value.
class Palette {
public:
    explicit Palette(const dizeze::Palette& palette) : m_palette(palette) {}
    // The YCbCr table is derived from the RGB table.
    Palette(const std::string& name, const dizeze::Palette::Table& rgb) : m_palette(name, rgb) {}

    const dizeze::Palette& paletteData() const { return m_palette; }
    const std::string& getName() const { return m_palette.getName(); }
    void setName(const std::string& name) { m_palette.setName(name); }
    const dizeze::Palette::Table& getRgb() const { return m_palette.getRgb(); }
    const dizeze::Palette::Table& getYCbCr() const { return m_palette.getYCbCr(); }

    // Named after the file's stem; throws std::runtime_error "Read failed." on any failure.
    static Palette load(const std::string& path);
    // Throws std::runtime_error "Save failed." when the file cannot be opened or written.
    void save(const std::string& path) const;

    static void registerWrapper(const pybind11::module_& module);

private:
    dizeze::Palette m_palette;
};

} // namespace python
