/*
 * Gives Python read access to one camera image held through a shared pointer. The accessors read
 * the record behind that pointer, so copies of a wrapper show the same image and no pixels are
 * copied when one is built. Loading and unpickling both make a new record, fill it completely and
 * only then wrap it, so a failure on the way leaves no half-filled image behind. The pickle
 * functions work by position, which ties the writing and the reading side together.
 */
#include "python/image.h"

#include "dizeze/coreimage.h"
#include "properties/utils.h"
#include "python/bindinghelpers.h"
#include "python/pixelcoordinates.h"
#include "python/registration.h"

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <stdexcept>

namespace py = pybind11;

namespace python {

// Takes a share in the record's ownership. The pointer must not be null, because the accessors
// dereference it without a check.
Image::Image(const std::shared_ptr<dizeze::CoreImage>& image) : m_image(image) {}

// The reference points into the shared record and lives as long as that record does. Python gets a
// new list from each getData call, so changing the list does not reach the image.
const std::vector<std::uint16_t>& Image::data() const {
    return m_image->data;
}

unsigned Image::width() const {
    return m_image->width;
}

unsigned Image::height() const {
    return m_image->height;
}

unsigned short Image::getPixelValue(const PixelCoordinates& coordinates) const {
    // Coordinates count from 1 and samples are stored row by row: x = 3, y = 2 in an image 640
    // wide gives row 1, column 2 and index 1 * 640 + 2 = 642. The sample count goes along because
    // the sides and the vector are separate fields, so the sides alone do not prove that the index
    // exists.
    return m_image->data[checkedPixelIndex(coordinates, m_image->width, m_image->height, m_image->data.size())];
}

void Image::save(const std::filesystem::path& path) const {
    // Every status but SUCCESS ends in the same exception, so the caller does not learn which
    // error it was.
    if (dizeze::CoreImageManager::saveImage(path.string(), *m_image) != dizeze::ImageManagerError::SUCCESS) {
        throw std::runtime_error("Save failed");
    }
}

Image Image::load(const std::filesystem::path& path) {
    // The library fills this new record in place. If loading fails, the exception drops the record
    // with its last pointer.
    auto image = std::make_shared<dizeze::CoreImage>();
    if (dizeze::CoreImageManager::loadImage(path.string(), *image) != dizeze::ImageManagerError::SUCCESS) {
        throw std::runtime_error("Load failed");
    }
    return Image(image);
}

unsigned long long Image::getTimestamp() const {
    return m_image->timestamp;
}

std::string Image::getSensorName() const {
    return m_image->sensorName;
}

std::string Image::getSensorSerial() const {
    return m_image->sensorSerial;
}

std::array<unsigned, 3> Image::getSensorSerialNumber() const {
    return m_image->sensorSerialNumber;
}

double Image::getSensorFrameRate() const {
    return m_image->sensorFrameRate;
}

bool Image::getSensorHorizontalFlip() const {
    return m_image->sensorHorizontalFlip;
}

bool Image::getSensorVerticalFlip() const {
    return m_image->sensorVerticalFlip;
}

double Image::getFpaTemperature() const {
    return m_image->fpaTemperature;
}

double Image::getShutterTemperature() const {
    return m_image->shutterTemperature;
}

double Image::getFpgaTemperature() const {
    return m_image->fpgaTemperature;
}

double Image::getSensorGain() const {
    return m_image->sensorGain;
}

unsigned Image::getSensorInterline() const {
    return m_image->sensorInterline;
}

unsigned Image::getSensorInterframe() const {
    return m_image->sensorInterframe;
}

unsigned Image::getSensorGfid() const {
    return m_image->sensorGfid;
}

unsigned Image::getSensorGsk() const {
    return m_image->sensorGsk;
}

unsigned Image::getSensorVoff1() const {
    return m_image->sensorVoff1;
}

unsigned Image::getSensorVoff2() const {
    return m_image->sensorVoff2;
}

unsigned Image::getSensorTSensitivity() const {
    // Gives exactly 1 or 0, whatever number type the caller goes on to use.
    return m_image->sensorTSensitivity ? 1U : 0U;
}

void Image::registerWrapper(const py::module_& module) {
    genericRegisterType<Image>(module, "Image", [&module]() {
        py::class_<Image>(module, "Image")
            .def("getData", &Image::data)
            .def("save", &Image::save, py::arg("path"))
            .def_static("load", &Image::load, py::arg("path"))
            .def("getWidth", &Image::width)
            .def("getHeight", &Image::height)
            .def("getPixelValue", &Image::getPixelValue, py::arg("pixel coordinates"))
            .def("__repr__", [](const Image& self) { return utils::format("<Image: {} x {}>", self.width(), self.height()); })
            .def("__str__", [](const Image& self) { return utils::format("<Image: {} x {}>", self.width(), self.height()); })
            .def("getTimestamp", &Image::getTimestamp)
            .def("getSensorName", [](const Image& self) { return binding::decodedText(self.getSensorName()); })
            .def("getSensorSerial", [](const Image& self) { return binding::decodedText(self.getSensorSerial()); })
            .def("getSensorSerialNumber", &Image::getSensorSerialNumber)
            .def("getSensorFrameRate", &Image::getSensorFrameRate)
            .def("getSensorHorizontalFlip", &Image::getSensorHorizontalFlip)
            .def("getSensorVerticalFlip", &Image::getSensorVerticalFlip)
            .def("getFpaTemperature", &Image::getFpaTemperature)
            .def("getShutterTemperature", &Image::getShutterTemperature)
            .def("getFpgaTemperature", &Image::getFpgaTemperature)
            .def(py::pickle(
                [](const Image& self) {
                    // The order of these 13 entries is the pickle format, and the function below
                    // reads them by index, so a change here needs the same change there. Gain,
                    // interline, interframe and the other values that have no Python getter are
                    // not stored; an unpickled image has them as a new CoreImage does.
                    return py::make_tuple(self.data(), self.width(), self.height(), self.getTimestamp(),
                                          binding::decodedText(self.getSensorName()),
                                          binding::decodedText(self.getSensorSerial()), self.getSensorSerialNumber(),
                                          self.getSensorFrameRate(), self.getSensorHorizontalFlip(),
                                          self.getSensorVerticalFlip(), self.getFpaTemperature(),
                                          self.getShutterTemperature(), self.getFpgaTemperature());
                },
                [](const py::tuple& state) {
                    // Comes before the first access by index, so that the entries 0 to 12 exist.
                    binding::requireStateSize(state, 13);
                    auto image = std::make_shared<dizeze::CoreImage>();
                    // A sample that does not fit 16 bits, such as 70000, fails the cast with an
                    // error instead of being cut down.
                    image->data = state[0].cast<std::vector<std::uint16_t>>();
                    image->width = state[1].cast<std::uint32_t>();
                    image->height = state[2].cast<std::uint32_t>();
                    // A side of zero beside another describes no samples; no file holds such an image.
                    if (!dizeze::isValidImageSize(image->width, image->height)) {
                        throw std::runtime_error("Invalid state!");
                    }
                    image->timestamp = state[3].cast<std::uint64_t>();
                    image->sensorName = state[4].cast<std::string>();
                    image->sensorSerial = state[5].cast<std::string>();
                    // The array cast needs exactly three numbers; a shorter or longer list is
                    // refused.
                    image->sensorSerialNumber = state[6].cast<std::array<std::uint32_t, 3>>();
                    image->sensorFrameRate = state[7].cast<double>();
                    image->sensorHorizontalFlip = state[8].cast<bool>();
                    image->sensorVerticalFlip = state[9].cast<bool>();
                    image->fpaTemperature = state[10].cast<double>();
                    image->shutterTemperature = state[11].cast<double>();
                    image->fpgaTemperature = state[12].cast<double>();
                    // The wrapper becomes the record's only owner once the local pointer is gone.
                    return Image(image);
                }));
    });
}

} // namespace python
