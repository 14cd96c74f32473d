/*
 * Implements two Python value types: a pixel position that counts from 1 outside and from 0
 * inside, and a camera frame decoded into one number per pixel. The frame's constructor does all
 * checking and decoding, so the later calls only read finished samples. Pixel access goes through
 * one shared index function that checks both the sides and the buffer. Unpickling runs the same
 * constructors, so a stored state meets the same checks as a new object.
 */
#include "python/imagedata.h"

#include "properties/utils.h"
#include "python/bindinghelpers.h"
#include "python/pixelcoordinates.h"
#include "python/registration.h"
#include "python/resultexit.h"
#include "python/tablelookup.h"

#include <pybind11/stl.h>

#include <stdexcept>

namespace py = pybind11;

namespace python {

// ---- PixelCoordinates

PixelCoordinates::PixelCoordinates(unsigned x, unsigned y) {
    // Must run before the subtraction, since an unsigned 0 - 1 would wrap to a huge index.
    validate(x, y);
    // The row comes first here, the reverse of the argument order: x = 3, y = 2 is stored as row
    // 1, column 2.
    m_coordinates = core::PixelCoordinates{y - 1, x - 1};
}

PixelCoordinates::PixelCoordinates(const core::PixelCoordinates& coordinates) : m_coordinates(coordinates) {
    // Adding 1 turns the zero-based position into the counted one, so row 0 passes as 1. The check
    // can fail only where the addition wraps round to 0.
    validate(coordinates.column + 1, coordinates.row + 1);
}

// Tests x first, so (0, 0) reports x. Python sees the exception as a ValueError.
void PixelCoordinates::validate(unsigned x, unsigned y) {
    if (x == 0) {
        throw std::invalid_argument(utils::format("x == {}", x));
    }
    if (y == 0) {
        throw std::invalid_argument(utils::format("y == {}", y));
    }
}

void PixelCoordinates::setX(unsigned x) {
    // Throws before the assignment, so a refused x leaves the old position in place.
    validate(x, getY());
    m_coordinates.column = x - 1;
}

void PixelCoordinates::setY(unsigned y) {
    validate(getX(), y);
    m_coordinates.row = y - 1;
}

std::string PixelCoordinates::toString() const {
    return utils::format("[{}, {}]", getX(), getY());
}

std::size_t checkedPixelIndex(const PixelCoordinates& coordinates, std::uint64_t width, std::uint64_t height,
                              std::size_t sampleCount) {
    const auto& pixel = coordinates.getPixelCoordinates();
    // An x equal to the width is still inside: in 640 x 480, x = 640 is column 639, while x = 641
    // is column 640 and is refused. A width or height of 0 refuses every position.
    if (pixel.column >= width || pixel.row >= height) {
        throw std::out_of_range("Pixel coordinates out of range!");
    }
    // Widened before multiplying, because a product such as 65536 * 65536 would wrap to 0 in 32
    // bits.
    const std::uint64_t index = std::uint64_t{pixel.row} * width + pixel.column;
    // Guards the buffer itself, for a caller whose sides promise more samples than it holds.
    if (index >= sampleCount) {
        throw std::out_of_range("Pixel coordinates out of range!");
    }
    return static_cast<std::size_t>(index);
}

void PixelCoordinates::registerWrapper(const py::module_& module) {
    genericRegisterType<PixelCoordinates>(module, "PixelCoordinates", [&module]() {
        py::class_<PixelCoordinates>(module, "PixelCoordinates")
            .def(py::init<unsigned, unsigned>(), py::arg("x"), py::arg("y"))
            .def_property("x", &PixelCoordinates::getX, &PixelCoordinates::setX)
            .def_property("y", &PixelCoordinates::getY, &PixelCoordinates::setY)
            .def("__repr__",
                 [](const PixelCoordinates& self) { return utils::format("<PixelCoordinates: {}>", self.toString()); })
            .def("__str__", &PixelCoordinates::toString)
            .def(py::pickle([](const PixelCoordinates& self) { return py::make_tuple(self.getX(), self.getY()); },
                            [](const py::tuple& state) {
                                binding::requireStateSize(state, 2);
                                return PixelCoordinates(state[0].cast<unsigned>(), state[1].cast<unsigned>());
                            }));
    });
}

// ---- ImageData

const std::map<ImageDataType::Item, core::EnumValueDescription> ImageDataType::ALL_ITEMS{
    {Item::PRE_IGC, {"Pre IGC", "PRE_IGC"}},
    {Item::POST_IGC, {"Post IGC", "POST_IGC"}},
    {Item::POST_COLORING, {"Post coloring", "POST_COLORING"}},
    {Item::POST_COLORING_RGB, {"Post coloring RGB", "POST_COLORING_RGB"}},
};

ImageData::ImageData(const core::ImageData& frame) : ImageData(frame, DEFAULT_SIZE) {}

ImageData::ImageData(const core::ImageData& frame, const core::Size& size) : m_frame(frame), m_size(size) {
    // The sides are signed. Refusing 0 and negative values here keeps the unsigned conversions in
    // width() and height() and the product below meaningful.
    if (m_size.width < 1 || m_size.height < 1) {
        verifyVoidResult(core::VoidResult::createError("Invalid image data size!",
                                                       utils::format("{}x{}", m_size.width, m_size.height)));
    }
    // Later lookups in this table, as in toString, rely on the type being present.
    if (ImageDataType::ALL_ITEMS.count(m_frame.type) == 0) {
        verifyVoidResult(core::VoidResult::createError(
            "Unknown image data type!",
            utils::format("image data type: {}", static_cast<std::uint32_t>(m_frame.type))));
    }
    const auto& bytes = m_frame.data;
    switch (m_frame.type) {
    case core::ImageData::Type::PRE_IGC:
    case core::ImageData::Type::POST_COLORING:
        // Two bytes make one sample, so an odd last byte yields none.
        m_samples.resize(bytes.size() / 2);
        for (std::size_t i = 0; i < m_samples.size(); ++i) {
            // Low byte first: the bytes 0x34, 0x12 give 0x1234, which is 4660.
            m_samples[i] = bytes[2 * i] | (std::uint32_t{bytes[2 * i + 1]} << 8);
        }
        break;
    case core::ImageData::Type::POST_IGC:
        // One byte is one sample, widened to the common 32-bit form.
        m_samples.assign(bytes.begin(), bytes.end());
        break;
    default:
        // POST_COLORING_RGB is in the table and passes the check above, but ends here because it
        // has no decoding.
        verifyVoidResult(core::VoidResult::createError("Not Implemented!"));
    }
    // For 640 x 480 this is 307200 samples: 614400 bytes for the two-byte types, 307200 for
    // POST_IGC.
    const std::uint64_t expected = std::uint64_t(m_size.width) * std::uint64_t(m_size.height);
    if (expected != m_samples.size()) {
        verifyVoidResult(core::VoidResult::createError(
            "Invalid image data size!", utils::format("expected: {} size: {}", expected, m_samples.size())));
    }
}

unsigned ImageData::getPixelValue(const PixelCoordinates& coordinates) const {
    return m_samples[checkedPixelIndex(coordinates, width(), height(), m_samples.size())];
}

std::string ImageData::toString() const {
    return utils::format("<ImageData: {} x {} {}>", width(), height(),
                         tableAt(ImageDataType::ALL_ITEMS, m_frame.type).identifier);
}

void ImageData::registerWrapper(const py::module_& module) {
    // Registered before the class, so that the signature of getDataType can show the enumeration's
    // Python name.
    registerEnum<ImageDataType>(module, "ImageDataType");
    genericRegisterType<ImageData>(module, "ImageData", [&module]() {
        py::class_<ImageData>(module, "ImageData")
            .def("getDataType", &ImageData::getDataType)
            .def("getData", &ImageData::data)
            .def("getWidth", &ImageData::width)
            .def("getHeight", &ImageData::height)
            .def("getPixelValue", &ImageData::getPixelValue, py::arg("pixel coordinates"))
            .def("__repr__", &ImageData::toString)
            .def("__str__", &ImageData::toString)
            .def(py::pickle(
                [](const ImageData& self) {
                    // Stores the raw bytes, not the samples; unpickling decodes them again.
                    return py::make_tuple(self.getDataType(), self.imageData().data, self.width(), self.height());
                },
                [](const py::tuple& state) {
                    // A state of two entries has no size and gets DEFAULT_SIZE; one of four brings
                    // its own.
                    if (state.size() != 2 && state.size() != 4) {
                        throw std::runtime_error("Invalid state!");
                    }
                    core::ImageData frame{state[0].cast<core::ImageData::Type>(), binding::toByteVector(state[1])};
                    if (state.size() == 2) {
                        return ImageData(frame);
                    }
                    // A side above 2147483647 turns negative in this conversion, and the
                    // constructor then refuses it.
                    const core::Size size{static_cast<std::int32_t>(state[2].cast<unsigned>()),
                                          static_cast<std::int32_t>(state[3].cast<unsigned>())};
                    return ImageData(frame, size);
                }));
    });
}

} // namespace python
