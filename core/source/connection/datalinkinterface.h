#pragma once

#include "devices/imagedata.h"
#include "devices/size.h"
#include "properties/device.h"
#include "properties/result.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

// The seam between a byte transport to a camera core and everything above it. The slot order of
// every interface here is kept: plug-in libraries built elsewhere implement them.

namespace core {
class IStream;
} // namespace core

namespace core::connection {

// A failed read or write carries a ResultDeviceInfo: INFO_NO_CONNECTION when the link is not open or
// the device is gone, INFO_NO_RESPONSE when nothing arrived in time, INFO_TRANSMISSION_FAILED otherwise.
class IDataLinkInterface {
public:
    virtual ~IDataLinkInterface() = default;

    virtual bool isOpened() const = 0;
    // Safe on a closed link.
    virtual void closeConnection() = 0;
    // Largest frame in bytes; a link without a limit gives the largest value of the type.
    virtual std::uint64_t getMaxDataSize() const = 0;
    // Fills the whole span within the timeout or fails; no partial success.
    virtual core::VoidResult read(std::span<unsigned char> data, const std::chrono::nanoseconds& timeout) = 0;
    // Sends every byte within the timeout or fails.
    virtual core::VoidResult write(std::span<const unsigned char> data, const std::chrono::nanoseconds& timeout) = 0;
    // Discards waiting input, so that the next read starts on a fresh response.
    virtual void dropPendingData() = 0;
    // Stays true for the life of the link once the device was seen gone.
    virtual bool isConnectionLost() const = 0;
};

class IDataLinkWithBaudrate : public IDataLinkInterface {
public:
    virtual core::ValueResult<core::Baudrate::Item> getBaudrate() const = 0;
    virtual core::VoidResult setBaudrate(core::Baudrate::Item baudrate) = 0;
};

} // namespace core::connection

namespace core {

// Hands out the camera's video stream; keeps only a weak reference to it.
class IStreamSource {
public:
    virtual ~IStreamSource() = default;

    // The stream already handed out and still alive, or a new one.
    virtual core::ValueResult<std::shared_ptr<IStream>> getOrCreateStream() = 0;
    // The stream already handed out and still alive; fails otherwise.
    virtual core::ValueResult<std::shared_ptr<IStream>> getStream() = 0;
};

// A link with a settable line speed that also provides the video stream; reached through either base.
class IDataLinkWithBaudrateAndStreamSource : public connection::IDataLinkWithBaudrate, public IStreamSource {};

// The video stream of one camera.
class IStream {
public:
    virtual ~IStream() = default;

    virtual core::VoidResult startStream(core::ImageData::Type type) = 0;
    // Afterwards isRunning is false.
    virtual core::VoidResult stopStream() = 0;
    // Told the folder of the module; the default ignores it.
    virtual void setPathToExecutableFolder(const std::string& /*path*/) {}
    virtual bool isRunning() const = 0;
    // Sets the data type and the bytes of the next frame.
    virtual core::VoidResult readImageData(core::ImageData& imageData) = 0;
    // Frame size in pixels, the delivered one once the stream has started.
    virtual core::Size getInputStreamSize() const = 0;
};

} // namespace core
