// FFmpeg's libraries are opened when the plugin is first asked to open a stream, not when the host
// loads the plugin: with what they link they map over 20 MB, which a player of MP3s never needs.
//
// Include this instead of FFmpeg's headers: every FFmpeg function the plugin calls is a macro for a
// pointer that ffmpegLoaded() fills. The plugin links no FFmpeg library, so a call that slipped past
// this header fails the link (--no-undefined) instead of loading FFmpeg at start-up.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

// Each function with the library (0 avutil, 1 avcodec, 2 avformat, 3 swresample) that exports it.
#define VBASSFF_FUNCTIONS(X)                                                                        \
    X(0, av_channel_layout_copy) X(0, av_channel_layout_default) X(0, av_channel_layout_uninit)      \
    X(0, av_dict_free) X(0, av_dict_get) X(0, av_dict_set) X(0, av_frame_alloc) X(0, av_frame_free) \
    X(0, av_free) X(0, av_freep) X(0, av_log_get_level) X(0, av_log_set_level) X(0, av_malloc)      \
    X(0, av_match_name) X(0, av_rescale) X(0, av_rescale_q) X(0, av_strcasecmp)                     \
    X(1, av_packet_alloc) X(1, av_packet_free) X(1, av_packet_unref) X(1, avcodec_alloc_context3)   \
    X(1, avcodec_find_decoder) X(1, avcodec_flush_buffers) X(1, avcodec_free_context)               \
    X(1, avcodec_open2) X(1, avcodec_parameters_to_context) X(1, avcodec_receive_frame)             \
    X(1, avcodec_send_packet)                                                                       \
    X(2, av_find_best_stream) X(2, av_find_input_format) X(2, av_read_frame)                        \
    X(2, avformat_alloc_context) X(2, avformat_close_input) X(2, avformat_find_stream_info)         \
    X(2, avformat_open_input) X(2, avformat_seek_file) X(2, avio_alloc_context)                     \
    X(2, avio_context_free)                                                                         \
    X(3, swr_alloc_set_opts2) X(3, swr_convert) X(3, swr_free) X(3, swr_get_out_samples)            \
    X(3, swr_init)

namespace vbassff {

struct FfFunctions {
#define VBASSFF_POINTER(library, name) decltype(&::name) name = nullptr;
    VBASSFF_FUNCTIONS(VBASSFF_POINTER)
#undef VBASSFF_POINTER
};
extern FfFunctions ff;

// Opens the libraries of the major versions the plugin was built against and resolves every
// function, once (thread-safe). False when anything is missing; then no FFmpeg function may be called.
bool ffmpegLoaded();

} // namespace vbassff

#ifndef VBASSFF_LOADER
#define av_channel_layout_copy vbassff::ff.av_channel_layout_copy
#define av_channel_layout_default vbassff::ff.av_channel_layout_default
#define av_channel_layout_uninit vbassff::ff.av_channel_layout_uninit
#define av_dict_free vbassff::ff.av_dict_free
#define av_dict_get vbassff::ff.av_dict_get
#define av_dict_set vbassff::ff.av_dict_set
#define av_frame_alloc vbassff::ff.av_frame_alloc
#define av_frame_free vbassff::ff.av_frame_free
#define av_free vbassff::ff.av_free
#define av_freep vbassff::ff.av_freep
#define av_log_get_level vbassff::ff.av_log_get_level
#define av_log_set_level vbassff::ff.av_log_set_level
#define av_malloc vbassff::ff.av_malloc
#define av_match_name vbassff::ff.av_match_name
#define av_rescale vbassff::ff.av_rescale
#define av_rescale_q vbassff::ff.av_rescale_q
#define av_strcasecmp vbassff::ff.av_strcasecmp
#define av_packet_alloc vbassff::ff.av_packet_alloc
#define av_packet_free vbassff::ff.av_packet_free
#define av_packet_unref vbassff::ff.av_packet_unref
#define avcodec_alloc_context3 vbassff::ff.avcodec_alloc_context3
#define avcodec_find_decoder vbassff::ff.avcodec_find_decoder
#define avcodec_flush_buffers vbassff::ff.avcodec_flush_buffers
#define avcodec_free_context vbassff::ff.avcodec_free_context
#define avcodec_open2 vbassff::ff.avcodec_open2
#define avcodec_parameters_to_context vbassff::ff.avcodec_parameters_to_context
#define avcodec_receive_frame vbassff::ff.avcodec_receive_frame
#define avcodec_send_packet vbassff::ff.avcodec_send_packet
#define av_find_best_stream vbassff::ff.av_find_best_stream
#define av_find_input_format vbassff::ff.av_find_input_format
#define av_read_frame vbassff::ff.av_read_frame
#define avformat_alloc_context vbassff::ff.avformat_alloc_context
#define avformat_close_input vbassff::ff.avformat_close_input
#define avformat_find_stream_info vbassff::ff.avformat_find_stream_info
#define avformat_open_input vbassff::ff.avformat_open_input
#define avformat_seek_file vbassff::ff.avformat_seek_file
#define avio_alloc_context vbassff::ff.avio_alloc_context
#define avio_context_free vbassff::ff.avio_context_free
#define swr_alloc_set_opts2 vbassff::ff.swr_alloc_set_opts2
#define swr_convert vbassff::ff.swr_convert
#define swr_free vbassff::ff.swr_free
#define swr_get_out_samples vbassff::ff.swr_get_out_samples
#define swr_init vbassff::ff.swr_init
#endif
