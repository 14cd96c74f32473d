#pragma once

#include "devices/size.h"
#include "properties/properties.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace dizeze {
struct CoreImage;
} // namespace dizeze

namespace core {

// The camera state that travels with the frames of one capture, collected from a model's properties.
class IImageParameters {
public:
    virtual ~IImageParameters() = default;

    // Whether the frame size is known and the parameters a capture needs hold values.
    virtual bool isComplete() const = 0;
    virtual const Size& getSizeInPixels() const = 0;
    // Runs inside an open properties transaction of the model; may read properties from the camera.
    virtual void updateParameters(const Properties::PropertiesTransaction& transaction) = 0;
    // A new thermal image of the frame's samples, stamped with the current time and these parameters.
    virtual std::shared_ptr<dizeze::CoreImage> createImageFromFrame(const std::vector<std::uint16_t>& frame) const = 0;
    virtual boost::json::object toJsonObject() const = 0;
};

} // namespace core
