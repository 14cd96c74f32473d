#pragma once

#include "devices/deadpixels.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pybind11 {
class module_;
}

namespace python {

// A pixel as scripts name it: 1-based x (column + 1) and y (row + 1), both at least 1.
class PixelCoordinates {
public:
    // Both throw std::invalid_argument for a coordinate of 0.
    PixelCoordinates(unsigned x, unsigned y);
    explicit PixelCoordinates(const core::PixelCoordinates& coordinates);

    // "x == 0" is tested before "y == 0".
    static void validate(unsigned x, unsigned y);

    void setX(unsigned x);
    void setY(unsigned y);
    unsigned getX() const { return m_coordinates.column + 1; }
    unsigned getY() const { return m_coordinates.row + 1; }

    // "[x, y]"
    std::string toString() const;
    const core::PixelCoordinates& getPixelCoordinates() const { return m_coordinates; }

    static void registerWrapper(const pybind11::module_& module);

private:
    core::PixelCoordinates m_coordinates;
};

// Index of the pixel in a row-by-row sample list; throws std::out_of_range
// "Pixel coordinates out of range!" outside the size or past the samples.
std::size_t checkedPixelIndex(const PixelCoordinates& coordinates, std::uint64_t width, std::uint64_t height,
                              std::size_t sampleCount);

} // namespace python
