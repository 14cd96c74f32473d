// CoreManager calls of the video stream and the colour conversions.

#include "python/coremanager.h"

#include "connection/datalinkinterface.h"
#include "devices/propertieskor640.h"
#include "devices/propertieskor640v2.h"
#include "devices/propertiespex1280.h"
#include "devices/propertyidlist.h"
#include "dizeze/colorizationworker.h"
#include "dizeze/imagecolorization.h"
#include "properties/propertiestypedaccess_impl.h"
#include "python/coremanagerpex.h"
#include "python/guardedcall.h"
#include "python/image.h"
#include "python/imagedata.h"
#include "python/palette.h"
#include "python/resultexit.h"
#include "python/modelvisit.h"
#include "python/thermalcoretargetproperties.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <stdexcept>
#include <variant>

namespace py = pybind11;

namespace python {

namespace {

using L = core::PropertyIdList;

core::ImageData::Type streamTypeOf(core::VideoFormat::Item format) {
    switch (format) {
    case core::VideoFormat::Item::PRE_IGC:
        return core::ImageData::Type::PRE_IGC;
    case core::VideoFormat::Item::POST_IGC:
        return core::ImageData::Type::POST_IGC;
    default:
        return core::ImageData::Type::POST_COLORING;
    }
}

// count packed pixels as bytes, written by fill straight into the new object's memory, which nothing else can
// see before it is returned.
template <typename Fill>
py::bytes pixelBytes(std::size_t count, Fill&& fill) {
    auto bytes = py::reinterpret_steal<py::bytes>(
        PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(count * sizeof(std::uint32_t))));
    if (!bytes) {
        throw py::error_already_set();
    }
    fill(reinterpret_cast<std::uint32_t*>(PyBytes_AS_STRING(bytes.ptr())));
    return bytes;
}

// The work of ImageColorization::getColorData on the calling thread, which holds the interpreter lock and would
// only wait for a worker: the call's own copies of the palette's colours and of the frame are the only copies.
py::bytes colorize(const Palette& palette, const ImageData& imageData,
                   const core::ImageColorization::PixelFormatFunction& pack, int alpha) {
    const dizeze::Palette::Table rgb = palette.getRgb();
    const core::ImageData frame = imageData.imageData();
    const auto count = core::colorization::pixelCount(frame.type, frame.data.size());
    if (!count) {
        throw std::runtime_error("Invalid image data type!");
    }
    return pixelBytes(*count, [&](std::uint32_t* out) {
        core::colorization::colorData(frame.type, rgb, frame.data.data(), frame.data.size(), pack, alpha, out);
    });
}

py::bytes convertYuyv(const ImageData& imageData, const core::ImageColorization::PixelFormatFunction& pack) {
    if (imageData.imageData().type != core::ImageData::Type::POST_COLORING) {
        verifyVoidResult(
            core::VoidResult::createError("Invalid image data type!", "Expected POST_COLORING/YUYV422 image data."));
    }
    const std::vector<unsigned char> bytes = imageData.imageData().data;
    return pixelBytes(bytes.size() / 2, [&](std::uint32_t* out) {
        core::colorization::yuyv422(bytes.data(), bytes.size(), pack, 255, out);
    });
}

} // namespace

void CoreManager::startStream(core::VideoFormat::Item videoFormat) {
    const auto type = streamTypeOf(videoFormat);
    if (m_stream && m_stream->isRunning() && m_streamType && *m_streamType != type) {
        throw std::runtime_error("Stream is running with another format!");
    }
    talk([&] {
        visitModel(
            *m_properties,
            [&](const auto& model) {
                if (!m_stream) {
                    const auto exclusive = model->createConnectionExclusiveTransactionKor640(false);
                    auto stream =
                        resultToValue(model->getOrCreateStream(exclusive.getConnectionExclusiveTransaction()));
                    stream->setPathToExecutableFolder(moduleFolder());
                    m_stream = std::move(stream);
                }
                const auto exclusive = model->createConnectionExclusiveTransactionKor640(false);
                const auto& transaction = exclusive.getPropertiesTransaction();
                const auto plugin = transaction.template getValue<core::Plugin::Item>(L::PLUGIN_TYPE);
                if (plugin.has_value() && plugin->isOk() && plugin->hasValue()
                    && (plugin->getValue() == core::Plugin::Item::QDJ
                        || plugin->getValue() == core::Plugin::Item::GIGE)) {
                    verifyVoidResult(transaction.setValue(L::VIDEO_FORMAT_CURRENT, videoFormat));
                }
            },
            [&](const pex::ModelPtr& model) { pex::prepareStream(*this, model, videoFormat); });
        // The camera went away on the way, and the connection-lost slot let the stream go.
        if (!m_stream) {
            throw std::runtime_error("Stream is not started!");
        }
        if (m_stream->isRunning()) {
            return;
        }
        verifyVoidResult(m_stream->startStream(type));
        m_streamType = type;
    });
}

ImageData CoreManager::getImageDataFromStream() {
    if (!m_stream) {
        throw std::runtime_error("Stream is not started!");
    }
    core::ImageData frame{core::ImageData::Type::POST_COLORING_RGB, {}};
    verifyVoidResult(m_stream->readImageData(frame));
    return ImageData(frame, m_stream->getInputStreamSize());
}

std::vector<Image> CoreManager::captureImages(int count) {
    const auto captured = talk([&] {
        return visitModel(
            *m_properties,
            [count](const auto& model) {
                const auto exclusive = model->createConnectionExclusiveTransactionKor640(false);
                return resultToValue(exclusive.captureImages(count, core::ProgressController()));
            },
            [](const pex::ModelPtr& /*model*/)
                -> core::PropertiesKor640::ConnectionExclusiveTransactionKor640::CoreImages { pex::refuseCapture(); });
    });
    std::vector<Image> images;
    images.reserve(captured.size());
    for (const auto& image : captured) {
        images.emplace_back(image);
    }
    return images;
}

Image CoreManager::captureImage() {
    const auto images = captureImages(1);
    if (images.empty()) {
        throw py::index_error("no image captured");
    }
    return images.front();
}

bool CoreManager::isValidVideoFormat(core::VideoFormat::Item videoFormat, core::Plugin::Item plugin) const {
    return visitModel(
        *m_properties,
        [&](const auto& model) {
            return std::decay_t<decltype(*model)>::isValidVideoFormat(plugin, videoFormat);
        },
        SAME_BODY);
}

py::bytes CoreManager::colorizeImageDataToArgbWithAlpha(const Palette& palette, const ImageData& imageData,
                                                        int alpha) const {
    return colorize(palette, imageData, &core::ImageColorization::BGRA_PIXEL_FORMAT, alpha);
}

py::bytes CoreManager::colorizeImageDataToBgraWithAlpha(const Palette& palette, const ImageData& imageData,
                                                        int alpha) const {
    return colorize(palette, imageData, &core::ImageColorization::ARGB_PIXEL_FORMAT, alpha);
}

py::bytes CoreManager::colorizeImageDataToArgb(const Palette& palette, const ImageData& imageData) const {
    return colorize(palette, imageData, &core::ImageColorization::BGRA_PIXEL_FORMAT, 255);
}

py::bytes CoreManager::colorizeImageDataToBgra(const Palette& palette, const ImageData& imageData) const {
    return colorize(palette, imageData, &core::ImageColorization::ARGB_PIXEL_FORMAT, 255);
}

py::bytes CoreManager::convertYuyvToBgra(const ImageData& imageData) const {
    return convertYuyv(imageData, &core::ImageColorization::ARGB_PIXEL_FORMAT);
}

py::bytes CoreManager::convertYuyvToArgb(const ImageData& imageData) const {
    return convertYuyv(imageData, &core::ImageColorization::BGRA_PIXEL_FORMAT);
}

} // namespace python
