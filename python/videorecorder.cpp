/*
 * Holds the display and identifier texts of the recording formats and hands the formats and the
 * frame class to Python through the shared registration helpers.
 */
#include "python/videorecorder.h"

#include "python/registration.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace python {

const std::map<VideoRecorderType::Item, core::EnumValueDescription> VideoRecorderType::ALL_ITEMS{
    {Item::FFV1_LOSSLESS, {"FFV1 Lossless", "FFV1_LOSSLESS"}},
    {Item::RAW_FRAMES, {"Raw Frames", "RAW_FRAMES"}},
};

void registerVideoRecordingWrappers(const py::module_& module) {
    registerEnum<VideoRecorderType>(module, "VideoRecorderType");
    // No constructor is bound, so Python can read a frame but not build one.
    genericRegisterType<FrameWithDelay>(module, "FrameWithDelay", [&module]() {
        py::class_<FrameWithDelay>(module, "FrameWithDelay")
            .def("getImageData", &FrameWithDelay::getImageData)
            .def("getDelayInMilliseconds", &FrameWithDelay::getDelayInMilliseconds);
    });
}

} // namespace python
