// The formats this plugin plays: which FFmpeg demuxers and decoders make each one, and which BASS
// content type and tag kind its streams report. All rows are offered without asking FFmpeg, which is
// loaded only when a stream is opened; a row whose demuxer or decoders that FFmpeg lacks claims no
// stream then.
#pragma once

#include "bass_plugin.h"

#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace vbassff {

// Which BASS_TAG_* list a container's metadata is offered as (0: none).
struct FormatRow {
    vbass_plugin_format format;   // ctype, name, extension pattern
    const char* demuxers;         // FFmpeg demuxer names, comma-separated
    AVCodecID codecs[6];          // accepted decoders, AV_CODEC_ID_NONE-terminated
    uint32_t tagType;             // BASS_TAG_OGG, _MP4, _APE, _WMA or 0
};

// Every row, for the plugin's format list. Never null. Needs no FFmpeg.
const FormatRow* const* offeredFormats(size_t* count);

// The rows whose demuxer and decoders exist in the loaded FFmpeg, built once (thread-safe). Never
// null; `count` may be 0.
const FormatRow* const* availableFormats(size_t* count);

// The row available in the loaded FFmpeg that claims `codec` inside the demuxer named `demuxerName`
// (AVInputFormat::name), or null.
const FormatRow* claimingFormat(const char* demuxerName, AVCodecID codec);

} // namespace vbassff
