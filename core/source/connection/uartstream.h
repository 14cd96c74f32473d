#pragma once

#include "connection/datalinkinterface.h"
#include "connection/datalinkuart.h"
#include "devices/imagedata.h"
#include "devices/size.h"
#include "properties/result.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct SwsContext;

namespace core::connection {

// The video stream of a serial link over the camera's capture device, opened through FFmpeg. It
// runs exactly while the capture input is open. Start, stop and frame reads take the stream's lock.
class DataLinkUart::UartStream : public core::IStream {
public:
    using InputOptions = std::vector<std::pair<std::string, std::string>>;

    static constexpr const char* THREAD_QUEUE_SIZE = "128";

    // The device name is in the input format's own terms; the stream is created not running.
    static core::ValueResult<std::shared_ptr<UartStream>> createStream(const std::string& deviceName,
                                                                      const std::string& inputFormat,
                                                                      core::Size frameSize, unsigned frameRate);
    // The capture input's options for frames of a type, in the order they are given:
    // "Unknown video format!" for a type the stream does not offer.
    static core::ValueResult<InputOptions> getInputOptions(core::ImageData::Type type, core::Size frameSize,
                                                           unsigned frameRate);

    ~UartStream() override;
    UartStream(const UartStream&) = delete;
    UartStream& operator=(const UartStream&) = delete;

    // Callers start a stream only while it is not running. A failed start leaves it not running.
    core::VoidResult startStream(core::ImageData::Type type) override;
    // Always succeeds.
    core::VoidResult stopStream() override;
    bool isRunning() const override;
    core::VoidResult readImageData(core::ImageData& imageData) override;
    core::Size getInputStreamSize() const override;

    // The raw bytes of one captured packet.
    core::VoidResult getFrameData(std::vector<unsigned char>& bytes);
    // One decoded frame as packed RGB, 3 bytes per pixel, written straight into the bytes.
    core::VoidResult getRgbFrameData(std::vector<unsigned char>& bytes);

private:
    UartStream(const std::string& deviceName, const std::string& inputFormat, core::Size frameSize,
               unsigned frameRate);

    core::VoidResult openDecoder();
    core::VoidResult readPacket(std::vector<unsigned char>& bytes);
    core::VoidResult readRgbFrame(std::vector<unsigned char>& bytes);
    core::VoidResult decodeRgbFrame(std::vector<unsigned char>& bytes);
    void close();

    std::string m_deviceName;
    std::string m_inputFormat;
    core::Size m_frameSize;
    unsigned m_frameRate;
    mutable std::mutex m_mutex;
    AVFormatContext* m_input = nullptr;
    AVCodecContext* m_decoderContext = nullptr;
    const AVCodec* m_decoder = nullptr;
    SwsContext* m_scaler = nullptr;
    core::ImageData::Type m_dataType = core::ImageData::Type::PRE_IGC;
};

} // namespace core::connection
