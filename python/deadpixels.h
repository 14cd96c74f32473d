#pragma once

#include "devices/deadpixels.h"
#include "python/pixelcoordinates.h"

#include <string>
#include <vector>

namespace pybind11 {
class module_;
}

namespace python {

// One dead pixel with at most two replacements, in Python coordinates.
class DeadPixel {
public:
    DeadPixel(unsigned x, unsigned y);
    explicit DeadPixel(const PixelCoordinates& coordinates);
    explicit DeadPixel(const core::DeadPixel& deadPixel);

    const core::DeadPixel& getDeadPixel() const { return m_deadPixel; }
    PixelCoordinates getPixelCoordinates() const;
    // In their stored, sorted order.
    std::vector<PixelCoordinates> getReplacements() const;
    bool addReplacement(const PixelCoordinates& coordinates);
    bool removeReplacement(const PixelCoordinates& coordinates);
    void clearReplacements();

    // "{}x({})": the coordinates, then the replacements joined by ", ".
    std::string toString() const;

    static void registerWrapper(const pybind11::module_& module);

private:
    core::DeadPixel m_deadPixel;
};

// A sensor's dead-pixel map; the rules of the map are core::DeadPixels' own.
class DeadPixels {
public:
    DeadPixels() = default;
    explicit DeadPixels(core::DeadPixels deadPixels);

    const core::DeadPixels& getDeadPixels() const { return m_deadPixels; }
    std::vector<DeadPixel> getDeadPixelsList() const;
    bool eraseDeadPixel(const PixelCoordinates& coordinates);
    // Throws std::runtime_error with the refusal's general message; the map then stays as it was.
    void insertDeadPixel(const DeadPixel& deadPixel);
    void recomputeReplacements();

    // "<DeadPixels: {}x>"
    std::string toString() const;

    // DeadPixel first, then DeadPixels.
    static void registerWrapper(const pybind11::module_& module);

private:
    core::DeadPixels m_deadPixels;
};

} // namespace python
