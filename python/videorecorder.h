#pragma once

// The Python side of a video recorder: the recording formats and a frame with its display delay.

#include "devices/devicekorcommon.h"
#include "python/imagedata.h"

#include <cstdint>
#include <map>

namespace pybind11 {
class module_;
}

namespace python {

// The recording formats, in the form of the core's enumerations.
struct VideoRecorderType {
    enum class Item : std::int32_t { FFV1_LOSSLESS = 0, RAW_FRAMES = 1 };
    static const std::map<Item, core::EnumValueDescription> ALL_ITEMS;
};

// One frame and how long it is shown.
class FrameWithDelay {
public:
    FrameWithDelay(const ImageData& imageData, std::uint32_t delayInMilliseconds)
        : m_imageData(imageData), m_delayInMilliseconds(delayInMilliseconds) {}

    ImageData getImageData() const { return m_imageData; }
    std::uint32_t getDelayInMilliseconds() const { return m_delayInMilliseconds; }

private:
    ImageData m_imageData;
    std::uint32_t m_delayInMilliseconds;
};

// Declares the enumeration "VideoRecorderType" and the class "FrameWithDelay"; a second call changes nothing.
void registerVideoRecordingWrappers(const pybind11::module_& module);

} // namespace python
