/*
 * Ties each playable format to the FFmpeg demuxer names and decoder IDs that make it and to the
 * BASS tag list its streams report, then answers which rows exist and which one claims a stream.
 * The offered list holds every row and calls no FFmpeg; the available list keeps, once, the rows
 * for which the loaded FFmpeg finds at least one demuxer name and one decoder, and claimingFormat
 * searches only that list. Both lists are cached in function-local statics, so the available list
 * is fixed by the FFmpeg present at its first call. Where several rows could claim a stream, the
 * first in kRows order wins.
 */
#include "formats.h"

#include "bass.h"

#include <string>
#include <vector>

#include "ffload.h"

namespace vbassff {
namespace {

// Formats the built-in decoders take (MP3, OGG Vorbis, WAV, AIFF, modules) are deliberately absent.
const FormatRow kRows[] = {
    {{BASS_CTYPE_STREAM_FLAC, "FLAC", "*.flac;*.fla"}, "flac",
     {AV_CODEC_ID_FLAC, AV_CODEC_ID_NONE}, BASS_TAG_OGG},
    {{BASS_CTYPE_STREAM_FLAC_OGG, "Ogg FLAC", "*.oga"}, "ogg",
     {AV_CODEC_ID_FLAC, AV_CODEC_ID_NONE}, BASS_TAG_OGG},
    {{BASS_CTYPE_STREAM_OPUS, "Opus", "*.opus"}, "ogg",
     {AV_CODEC_ID_OPUS, AV_CODEC_ID_NONE}, BASS_TAG_OGG},
    {{BASS_CTYPE_STREAM_SPX, "Speex", "*.spx"}, "ogg",
     {AV_CODEC_ID_SPEEX, AV_CODEC_ID_NONE}, BASS_TAG_OGG},
    {{BASS_CTYPE_STREAM_MP4, "MPEG-4 audio", "*.m4a;*.m4b;*.mp4"}, "mov",
     {AV_CODEC_ID_AAC, AV_CODEC_ID_NONE}, BASS_TAG_MP4},
    {{BASS_CTYPE_STREAM_ALAC, "Apple Lossless", "*.m4a;*.caf"}, "mov,caf",
     {AV_CODEC_ID_ALAC, AV_CODEC_ID_NONE}, BASS_TAG_MP4},
    // MPEG-TS too: the segments of HLS radio, which arrive as one transport stream.
    {{BASS_CTYPE_STREAM_AAC, "AAC", "*.aac;*.adts"}, "aac,mpegts",
     {AV_CODEC_ID_AAC, AV_CODEC_ID_NONE}, 0},
    {{BASS_CTYPE_STREAM_WMA, "Windows Media Audio", "*.wma;*.asf"}, "asf",
     {AV_CODEC_ID_WMAV1, AV_CODEC_ID_WMAV2, AV_CODEC_ID_WMAPRO, AV_CODEC_ID_WMALOSSLESS,
      AV_CODEC_ID_WMAVOICE, AV_CODEC_ID_NONE}, BASS_TAG_WMA},
    {{BASS_CTYPE_STREAM_APE, "Monkey's Audio", "*.ape;*.apl;*.mac"}, "ape",
     {AV_CODEC_ID_APE, AV_CODEC_ID_NONE}, BASS_TAG_APE},
    {{BASS_CTYPE_STREAM_WV, "WavPack", "*.wv"}, "wv",
     {AV_CODEC_ID_WAVPACK, AV_CODEC_ID_NONE}, BASS_TAG_APE},
    {{BASS_CTYPE_STREAM_TTA, "True Audio", "*.tta"}, "tta",
     {AV_CODEC_ID_TTA, AV_CODEC_ID_NONE}, BASS_TAG_APE},
    {{BASS_CTYPE_STREAM_MPC, "Musepack", "*.mpc;*.mpp;*.mp+"}, "mpc,mpc8",
     {AV_CODEC_ID_MUSEPACK7, AV_CODEC_ID_MUSEPACK8, AV_CODEC_ID_NONE}, BASS_TAG_APE},
    {{BASS_CTYPE_STREAM_AC3, "Dolby Digital", "*.ac3"}, "ac3,eac3",
     {AV_CODEC_ID_AC3, AV_CODEC_ID_EAC3, AV_CODEC_ID_NONE}, 0},
};

// Splits a comma-separated list and drops empty pieces: "mov,caf" gives {"mov", "caf"}, "a,,b"
// gives {"a", "b"}, and "" gives nothing. The `<=` lets the piece after the last comma be read.
std::vector<std::string> splitNames(const char* list) {
    std::vector<std::string> names;
    std::string all = list;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(',', start);
        if (end == std::string::npos) end = all.size();
        if (end > start) names.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// A single known name keeps the row, so "mpc,mpc8" survives with only one of its two demuxers.
bool anyDemuxer(const char* demuxers) {
    for (const std::string& name : splitNames(demuxers)) {
        if (av_find_input_format(name.c_str())) return true;
    }
    return false;
}

// Walks up to the AV_CODEC_ID_NONE terminator, which every row's list must hold within its six
// slots.
bool anyDecoder(const AVCodecID* codecs) {
    for (; *codecs != AV_CODEC_ID_NONE; ++codecs) {
        if (avcodec_find_decoder(*codecs)) return true;
    }
    return false;
}

// Keeps kRows order and points into the static table, so the pointers stay valid for the life of
// the library.
std::vector<const FormatRow*> buildAvailable() {
    std::vector<const FormatRow*> rows;
    for (const FormatRow& row : kRows) {
        if (anyDemuxer(row.demuxers) && anyDecoder(row.codecs)) rows.push_back(&row);
    }
    return rows;
}

// The static is built on the first call, and C++ makes that initialization happen once even when
// several threads call together.
const std::vector<const FormatRow*>& available() {
    static const std::vector<const FormatRow*> rows = buildAvailable();
    return rows;
}

const std::vector<const FormatRow*>& offered() {
    static const std::vector<const FormatRow*> rows = [] {
        std::vector<const FormatRow*> all;
        for (const FormatRow& row : kRows) all.push_back(&row);
        return all;
    }();
    return rows;
}

} // namespace

// Both calls read the same static vector, so the count and the pointer agree.
const FormatRow* const* offeredFormats(size_t* count) {
    *count = offered().size();
    return offered().data();
}

const FormatRow* const* availableFormats(size_t* count) {
    *count = available().size();
    return available().data();
}

// An absent codec or one without a decoder fails before any row is scanned.
const FormatRow* claimingFormat(const char* demuxerName, AVCodecID codec) {
    if (codec == AV_CODEC_ID_NONE || !avcodec_find_decoder(codec)) return nullptr;
    for (const FormatRow* row : available()) {
        // FFmpeg names a demuxer by all the names it answers to ("mov,mp4,m4a,..."); any shared one counts.
        bool demuxerMatches = false;
        for (const std::string& name : splitNames(row->demuxers)) {
            // av_match_name looks for one row name inside FFmpeg's comma-separated list, so "mov"
            // matches "mov,mp4,m4a,3gp,3g2,mj2"; the `||` skips the call once a name has matched.
            demuxerMatches = demuxerMatches || av_match_name(name.c_str(), demuxerName) > 0;
        }
        if (!demuxerMatches) continue;
        // AAC inside "mov,mp4,..." reaches the MPEG-4 row, because the AAC row's "aac,mpegts"
        // shares no name with that demuxer.
        for (const AVCodecID* id = row->codecs; *id != AV_CODEC_ID_NONE; ++id) {
            if (*id == codec) return row;
        }
    }
    return nullptr;
}

} // namespace vbassff
