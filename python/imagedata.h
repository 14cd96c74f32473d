#pragma once

#include "devices/devicekorcommon.h"
#include "devices/imagedata.h"
#include "devices/size.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pybind11 {
class module_;
}

namespace python {

class PixelCoordinates;

// The frame types in the form of the core's enumerations.
struct ImageDataType {
    using Item = core::ImageData::Type;
    static const std::map<Item, core::EnumValueDescription> ALL_ITEMS;
};

// A frame with its size and one sample per pixel, decoded once when it is built.
class ImageData {
public:
    static constexpr core::Size DEFAULT_SIZE{640, 480};

    // Throw std::runtime_error for a bad size, an unknown or undecodable type or a byte count that
    // does not give width x height samples.
    ImageData(const core::ImageData& frame, const core::Size& size);
    explicit ImageData(const core::ImageData& frame);

    unsigned width() const { return static_cast<unsigned>(m_size.width); }
    unsigned height() const { return static_cast<unsigned>(m_size.height); }
    core::ImageData::Type getDataType() const { return m_frame.type; }
    const std::vector<std::uint32_t>& data() const { return m_samples; }
    // Throws std::out_of_range outside the frame.
    unsigned getPixelValue(const PixelCoordinates& coordinates) const;
    const core::ImageData& imageData() const { return m_frame; }
    const core::Size& size() const { return m_size; }

    // "<ImageData: {} x {} {}>"
    std::string toString() const;

    static void registerWrapper(const pybind11::module_& module);

private:
    core::ImageData m_frame;
    core::Size m_size;
    std::vector<std::uint32_t> m_samples;
};

} // namespace python
