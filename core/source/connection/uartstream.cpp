/*
 * Captures frames from a device through FFmpeg and hands them out either as raw packet bytes or as
 * decoded RGB24 pictures. startStream turns the frame type, size and rate into input options,
 * opens the input and adds a decoder only for POST_COLORING_RGB; readImageData later picks its
 * read path by the type remembered at start. The input, decoder context and scaler are raw
 * pointers behind one mutex: the public methods that touch them lock it, and the private helpers
 * count on it being held. close() releases all three, and a null input is what "not running"
 * means.
 */
#include "connection/uartstream.h"

#include "connection/ffmpeglibrary.h"
#include "properties/logging.h"
#include "properties/utils.h"

#include <cstdint>
#include <cstring>

namespace core::connection {

namespace {

using logging::severityLevel;

// FFmpeg's functions: only called once a stream has loaded them.
const FfmpegLibrary& ff() {
    // The error text is dropped and the pointer is dereferenced unchecked, so a load must have
    // succeeded before. startStream tests that ahead of its own calls, and close() returns before
    // reaching ff() when nothing is open.
    std::string error;
    return *loadFfmpegLibrary(error);
}

core::VoidResult unknownFormatError() {
    return core::VoidResult::createError("Unknown video format!", "", nullptr);
}

// The value is the raw return of the named call, so a read that gives -5 is reported as
// "av_read_frame return is -5".
core::VoidResult acquisitionError(const char* call, int value) {
    return core::VoidResult::createError("Failed frame acquisition!", utils::format("{} return is {}", call, value),
                                         nullptr);
}

core::VoidResult codecError(std::string detail) {
    return core::VoidResult::createError("Failed to open codec", std::move(detail), nullptr);
}

// av_packet_free also drops the packet's reference to its data, so early returns need no unref of
// their own. It nulls only the local copy of the pointer.
struct PacketDeleter {
    void operator()(AVPacket* packet) const { ff().av_packet_free(&packet); }
};
// Freeing a frame releases the buffers it holds references to. The RGB frame in decodeRgbFrame
// merely points into the caller's vector, so those pixels survive it.
struct FrameDeleter {
    void operator()(AVFrame* frame) const { ff().av_frame_free(&frame); }
};
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

} // namespace

DataLinkUart::UartStream::UartStream(const std::string& deviceName, const std::string& inputFormat,
                                     core::Size frameSize, unsigned frameRate)
    : m_deviceName(deviceName), m_inputFormat(inputFormat), m_frameSize(frameSize), m_frameRate(frameRate) {}

DataLinkUart::UartStream::~UartStream() {
    // Takes the lock and releases whatever is open; a destructor cannot return an error, so one
    // could only be logged.
    const auto stopped = stopStream();
    if (!stopped.isOk()) {
        ZAST_LOG(logging::CORE_CONNECTION, severityLevel::WARNING, "Error on stream stopping: {}", stopped);
    }
}

core::ValueResult<std::shared_ptr<DataLinkUart::UartStream>>
DataLinkUart::UartStream::createStream(const std::string& deviceName, const std::string& inputFormat,
                                       core::Size frameSize, unsigned frameRate) {
    // Together with the check on adopted sizes in startStream, this keeps both dimensions of
    // m_frameSize above zero for the whole life of a stream.
    if (frameSize.width <= 0 || frameSize.height <= 0) {
        return core::ValueResult<std::shared_ptr<UartStream>>::createError(
            "Invalid stream size!", utils::format("{}x{}", frameSize.width, frameSize.height), nullptr);
    }
    // The constructor is private, which std::make_shared could not reach, hence the plain new.
    return std::shared_ptr<UartStream>(new UartStream(deviceName, inputFormat, frameSize, frameRate));
}

core::ValueResult<DataLinkUart::UartStream::InputOptions>
DataLinkUart::UartStream::getInputOptions(core::ImageData::Type type, core::Size frameSize, unsigned frameRate) {
    const char* pixelFormat = nullptr;
    switch (type) {
    case core::ImageData::Type::PRE_IGC:
        pixelFormat = "gray16le";
        break;
    // Both types ask the device for the same YUYV pixels; they differ only in whether startStream
    // adds a decoder to turn them into RGB.
    case core::ImageData::Type::POST_COLORING:
    case core::ImageData::Type::POST_COLORING_RGB:
        pixelFormat = "yuyv422";
        break;
    default:
        return core::ValueResult<InputOptions>::createFromError(unknownFormatError());
    }
    // Both factors are positive 32-bit numbers: the product fits 64 bits unsigned.
    const std::uint64_t bufferSize = static_cast<std::uint64_t>(frameSize.width > 0 ? frameSize.width : 0)
                                   * static_cast<std::uint64_t>(frameSize.height > 0 ? frameSize.height : 0) * 4;
    // For 640x480 the buffer is 640 * 480 * 4 = 1228800 bytes, which is two frames, as both pixel
    // formats take 2 bytes per pixel. A negative dimension counts as 0.
    return InputOptions{{"rtbufsize", std::to_string(bufferSize)},
                        {"pixel_format", pixelFormat},
                        {"framerate", std::to_string(frameRate)},
                        {"thread_queue_size", THREAD_QUEUE_SIZE}};
}

core::VoidResult DataLinkUart::UartStream::startStream(core::ImageData::Type type) {
    const std::lock_guard lock(m_mutex);
    // Stored before anything can fail, so after a failed start the reads go by the new type and
    // still report an error, since no input is open.
    m_dataType = type;
    // Callers start only a stopped stream; an input still open would leak under the new one.
    close();
    const auto options = getInputOptions(type, m_frameSize, m_frameRate);
    if (!options.isOk()) {
        return core::VoidResult::createFromError(options);
    }

    std::string libraryError;
    if (loadFfmpegLibrary(libraryError) == nullptr) {
        return core::VoidResult::createError("Failed to open input device!",
                                             utils::format("FFmpeg could not be loaded: {}", libraryError), nullptr);
    }
    // The log level is global to the loaded library, so this silences FFmpeg for its other users
    // in the process too.
    ff().av_log_set_level(AV_LOG_QUIET);

    // Allocated by the first av_dict_set, which copies keys and values. It belongs to this method
    // and must be freed on both ways out below.
    AVDictionary* dictionary = nullptr;
    for (const auto& [key, value] : options.getValue()) {
        ff().av_dict_set(&dictionary, key.c_str(), value.c_str(), 0);
    }
    // Without the named format FFmpeg would probe the device name as a path.
    const AVInputFormat* format = ff().av_find_input_format(m_inputFormat.c_str());
    if (format == nullptr) {
        ff().av_dict_free(&dictionary);
        return core::VoidResult::createError("Failed to open input device!",
                                             utils::format("input format not found: {}", m_inputFormat), nullptr);
    }
    // FFmpeg takes the options it knows and leaves the rest in the dictionary. The leftovers are
    // freed unread, so an option that was not recognised does not fail the start.
    const int opened = ff().avformat_open_input(&m_input, m_deviceName.c_str(), format, &dictionary);
    ff().av_dict_free(&dictionary);
    if (opened < 0) {
        // isRunning, the reads and close() all test this pointer, so it has to be null after a
        // failed open.
        m_input = nullptr;
        return core::VoidResult::createError("Failed to open input device!",
                                             utils::format("avformat_open_input return is {}", opened), nullptr);
    }

    const int info = ff().avformat_find_stream_info(m_input, nullptr);
    // The input is already open here, and without close() the stream would count as running after
    // a failed start.
    if (info < 0) {
        close();
        return core::VoidResult::createError("Failed to retrieve input stream info!",
                                             utils::format("avformat_find_stream_info return is {}", info), nullptr);
    }
    // The device may deliver another size than the one asked for. If 640x480 was requested and the
    // stream reports 384x288, getInputStreamSize returns 384x288 and the next start requests that.
    // A stream without a size leaves the old value in place.
    if (m_input->nb_streams > 0) {
        const AVCodecParameters* parameters = m_input->streams[0]->codecpar;
        if (parameters->width > 0 && parameters->height > 0) {
            m_frameSize = {parameters->width, parameters->height};
        }
    }
    // The other types are delivered as raw packets, so they are ready once the input is open.
    if (type != core::ImageData::Type::POST_COLORING_RGB) {
        return core::VoidResult::createOk();
    }
    const auto decoder = openDecoder();
    // openDecoder may fail with a context already allocated; close() frees it along with the
    // input.
    if (!decoder.isOk()) {
        close();
    }
    return decoder;
}

// Runs under startStream's lock with the input open. An error return leaves what was built so far
// in the members, and the caller has to close().
core::VoidResult DataLinkUart::UartStream::openDecoder() {
    const AVCodecParameters* parameters = m_input->nb_streams > 0 ? m_input->streams[0]->codecpar : nullptr;
    // The RGB picture and its scaler are sized from the decoder: it needs a picture.
    if (parameters == nullptr || parameters->codec_type != AVMEDIA_TYPE_VIDEO || parameters->width <= 0
        || parameters->height <= 0) {
        return codecError("input has no video stream");
    }
    m_decoder = ff().avcodec_find_decoder(parameters->codec_id);
    if (m_decoder == nullptr) {
        return codecError("avcodec_find_decoder return is null");
    }
    m_decoderContext = ff().avcodec_alloc_context3(m_decoder);
    if (m_decoderContext == nullptr) {
        return codecError("avcodec_alloc_context3 return is null");
    }
    // Has to come before avcodec_open2: it gives the decoder the picture size and pixel format,
    // and decodeRgbFrame later reads its output width and height from this context.
    const int copied = ff().avcodec_parameters_to_context(m_decoderContext, parameters);
    if (copied != 0) {
        return codecError(utils::format("avcodec_parameters_to_context return is {}", copied));
    }
    const int opened = ff().avcodec_open2(m_decoderContext, m_decoder, nullptr);
    if (opened != 0) {
        return codecError(utils::format("avcodec_open2 return is {}", opened));
    }
    return core::VoidResult::createOk();
}

void DataLinkUart::UartStream::close() {
    // Nothing is open before a stream loaded FFmpeg.
    if (m_input == nullptr && m_decoderContext == nullptr && m_scaler == nullptr) {
        return;
    }
    // Each of these calls accepts null, so a raw stream without decoder or scaler, or a
    // half-finished start, can be released the same way. The first two also null the pointer they
    // are given.
    ff().avformat_close_input(&m_input);
    ff().avcodec_free_context(&m_decoderContext);
    // The codec is FFmpeg's own static description and is not freed, only forgotten.
    m_decoder = nullptr;
    ff().sws_freeContext(m_scaler);
    // sws_freeContext cannot null the member itself, and a stale pointer would be handed to
    // sws_getCachedContext by the next RGB read.
    m_scaler = nullptr;
}

core::VoidResult DataLinkUart::UartStream::stopStream() {
    // Reads hold this lock while they wait for the device, so a stop takes effect only after the
    // read in progress returns. Stopping twice is harmless, as close() then finds nothing open.
    const std::lock_guard lock(m_mutex);
    close();
    return core::VoidResult::createOk();
}

bool DataLinkUart::UartStream::isRunning() const {
    const std::lock_guard lock(m_mutex);
    return m_input != nullptr;
}

core::Size DataLinkUart::UartStream::getInputStreamSize() const {
    const std::lock_guard lock(m_mutex);
    // The requested size until a start has adopted the one the device reports.
    return m_frameSize;
}

core::VoidResult DataLinkUart::UartStream::readImageData(core::ImageData& imageData) {
    core::VoidResult read;
    {
        const std::lock_guard lock(m_mutex);
        // Type and bytes are filled under one lock, so a restart with another type cannot come
        // between them.
        imageData.type = m_dataType;
        switch (m_dataType) {
        case core::ImageData::Type::PRE_IGC:
        case core::ImageData::Type::POST_COLORING:
            read = readPacket(imageData.data);
            break;
        case core::ImageData::Type::POST_COLORING_RGB:
            read = readRgbFrame(imageData.data);
            break;
        default:
            return unknownFormatError();
        }
    }
    if (!read.isOk()) {
        return read;
    }
    // A packet of size 0 is a successful read for readPacket, but not a usable image here.
    if (imageData.data.empty()) {
        return core::VoidResult::createError("Image data is empty!", "", nullptr);
    }
    return read;
}

// Ignores the type given at start, so an RGB stream yields its undecoded packet here. It takes the
// next packet from the same input as readImageData, which then will not see it.
core::VoidResult DataLinkUart::UartStream::getFrameData(std::vector<unsigned char>& bytes) {
    const std::lock_guard lock(m_mutex);
    return readPacket(bytes);
}

// Needs a stream started with POST_COLORING_RGB; with another type no decoder exists and the read
// fails.
core::VoidResult DataLinkUart::UartStream::getRgbFrameData(std::vector<unsigned char>& bytes) {
    const std::lock_guard lock(m_mutex);
    return readRgbFrame(bytes);
}

// The caller holds the lock; std::mutex is not recursive, so locking here again would hang. On an
// error the caller's bytes stay as they were.
core::VoidResult DataLinkUart::UartStream::readPacket(std::vector<unsigned char>& bytes) {
    if (m_input == nullptr) {
        return core::VoidResult::createError("Stream is not running!", "", nullptr);
    }
    const Packet packet(ff().av_packet_alloc());
    if (!packet) {
        return acquisitionError("av_packet_alloc", AVERROR(ENOMEM));
    }
    const int read = ff().av_read_frame(m_input, packet.get());
    if (read < 0) {
        return acquisitionError("av_read_frame", read);
    }
    // Copied before the lock is given back: a stop may free the device buffers the packet points into.
    bytes.assign(packet->data, packet->data + packet->size);
    ff().av_packet_unref(packet.get());
    return core::VoidResult::createOk();
}

core::VoidResult DataLinkUart::UartStream::readRgbFrame(std::vector<unsigned char>& bytes) {
    if (m_input == nullptr) {
        return core::VoidResult::createError("Stream is not running!", "", nullptr);
    }
    if (m_decoderContext == nullptr) {
        return core::VoidResult::createError("Failed frame acquisition!", "no decoder is open", nullptr);
    }
    const auto read = decodeRgbFrame(bytes);
    // decodeRgbFrame sizes the buffer before it reads, so a failure would otherwise leave a
    // full-sized buffer without a valid picture.
    if (!read.isOk()) {
        bytes.clear();
    }
    return read;
}

core::VoidResult DataLinkUart::UartStream::decodeRgbFrame(std::vector<unsigned char>& bytes) {
    const Frame decoded(ff().av_frame_alloc());
    const Frame rgb(ff().av_frame_alloc());
    const Packet packet(ff().av_packet_alloc());
    if (!decoded || !rgb || !packet) {
        return acquisitionError("av_frame_alloc", AVERROR(ENOMEM));
    }
    const int width = m_decoderContext->width;
    const int height = m_decoderContext->height;
    rgb->width = width;
    rgb->height = height;
    rgb->format = AV_PIX_FMT_RGB24;
    // Alignment 1 means rows without padding: 640x480 gives 640 * 3 * 480 = 921600 bytes.
    const int size = ff().av_image_get_buffer_size(AV_PIX_FMT_RGB24, width, height, 1);
    if (size <= 0) {
        return acquisitionError("av_image_get_buffer_size", size);
    }
    bytes.resize(static_cast<std::size_t>(size));
    // Points the RGB frame's planes into the vector, so the scaler writes there without a copy.
    // The vector must not be resized again before sws_scale.
    ff().av_image_fill_arrays(rgb->data, rgb->linesize, bytes.data(), AV_PIX_FMT_RGB24, width, height, 1);

    const int read = ff().av_read_frame(m_input, packet.get());
    if (read != 0) {
        return acquisitionError("av_read_frame", read);
    }
    const int sent = ff().avcodec_send_packet(m_decoderContext, packet.get());
    // The decoder keeps its own reference to what it needs, so the packet can be let go whether or
    // not sending succeeded.
    ff().av_packet_unref(packet.get());
    if (sent != 0) {
        return acquisitionError("avcodec_send_packet", sent);
    }
    // One packet is expected to give one frame. A decoder that wants more input first makes this
    // read fail instead of looping.
    const int received = ff().avcodec_receive_frame(m_decoderContext, decoded.get());
    if (received != 0) {
        return acquisitionError("avcodec_receive_frame", received);
    }
    // The decoded frame's own geometry is the source, so a frame of another size is scaled, never over-read.
    m_scaler = ff().sws_getCachedContext(m_scaler, decoded->width, decoded->height,
                                         static_cast<AVPixelFormat>(decoded->format), width, height, AV_PIX_FMT_RGB24,
                                         SWS_BICUBIC, nullptr, nullptr, nullptr);
    // The call above reuses the scaler while the geometry is unchanged and otherwise frees it and
    // makes a new one. Its result therefore has to replace the member even when null, or close()
    // would free the old one again.
    if (m_scaler == nullptr) {
        return core::VoidResult::createError("Failed frame acquisition!", "sws_getCachedContext return is null",
                                             nullptr);
    }
    ff().sws_scale(m_scaler, decoded->data, decoded->linesize, 0, decoded->height, rgb->data, rgb->linesize);
    return core::VoidResult::createOk();
}

} // namespace core::connection
