#pragma once

// Only for the capture code's .cpp files: it brings in FFmpeg's headers, whose function types the
// table takes.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <string>

// The FFmpeg functions the capture code calls, with the library that exports each.
#define ZAST_FFMPEG_FUNCTIONS(X)                                                                                 \
    X(AVUTIL, av_dict_free)                                                                                    \
    X(AVUTIL, av_dict_set)                                                                                     \
    X(AVUTIL, av_frame_alloc)                                                                                  \
    X(AVUTIL, av_frame_free)                                                                                   \
    X(AVUTIL, av_image_fill_arrays)                                                                            \
    X(AVUTIL, av_image_get_buffer_size)                                                                        \
    X(AVUTIL, av_log_set_level)                                                                                \
    X(SWSCALE, sws_freeContext)                                                                                \
    X(SWSCALE, sws_getCachedContext)                                                                           \
    X(SWSCALE, sws_scale)                                                                                      \
    X(AVCODEC, av_packet_alloc)                                                                                \
    X(AVCODEC, av_packet_free)                                                                                 \
    X(AVCODEC, av_packet_unref)                                                                                \
    X(AVCODEC, avcodec_alloc_context3)                                                                         \
    X(AVCODEC, avcodec_find_decoder)                                                                           \
    X(AVCODEC, avcodec_free_context)                                                                           \
    X(AVCODEC, avcodec_open2)                                                                                  \
    X(AVCODEC, avcodec_parameters_to_context)                                                                  \
    X(AVCODEC, avcodec_receive_frame)                                                                          \
    X(AVCODEC, avcodec_send_packet)                                                                            \
    X(AVFORMAT, av_find_input_format)                                                                          \
    X(AVFORMAT, av_read_frame)                                                                                 \
    X(AVFORMAT, avformat_close_input)                                                                          \
    X(AVFORMAT, avformat_find_stream_info)                                                                     \
    X(AVFORMAT, avformat_open_input)                                                                           \
    X(AVDEVICE, avdevice_register_all)                                                                         \
    X(AVDEVICE, avdevice_list_input_sources)                                                                   \
    X(AVDEVICE, avdevice_free_list_devices)

namespace core::connection {

// FFmpeg, opened when a capture device is first listed or opened. Linked, its libraries and the
// many they pull in would cost every process that uses this library tens of milliseconds to start.
struct FfmpegLibrary {
#define ZAST_FFMPEG_MEMBER(lib, fn) decltype(&::fn) fn = nullptr;
    ZAST_FFMPEG_FUNCTIONS(ZAST_FFMPEG_MEMBER)
#undef ZAST_FFMPEG_MEMBER
};

// The functions, with the capture devices registered, or nullptr with the reason in `error`.
const FfmpegLibrary* loadFfmpegLibrary(std::string& error);

} // namespace core::connection
