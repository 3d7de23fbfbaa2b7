// The decoder seam. A decoder turns the bytes of one ByteSource into interleaved float frames;
// everything else (sample format, volume, position, syncs, resampling, output) is the core's.
//
// Contract:
// - `DecoderKind::open` reads the source from its current position (the core rewinds it first) and
//   answers null when the content is not its format, leaving nothing behind; the core then rewinds
//   and tries the next row. The content decides, never the file name.
// - The source outlives the decoder: the channel owns both and destroys the decoder first.
// - One channel's decoder is called from one thread at a time (the core serialises), so a decoder
//   needs no locks of its own.
// - Nothing throws across this seam; a decoder that fails mid-stream ends the stream.
#pragma once

#include "core/bytesource.h"

#include <cstdint>
#include <memory>

namespace vbass {

struct DecoderParams {
    uint32_t flags = 0;      // the BASS_SAMPLE_*, BASS_STREAM_* and BASS_MUSIC_* flags of the call
    int deviceRate = 44100;  // output rate in Hz; modules render at this rate
};

class Decoder {
public:
    virtual ~Decoder() = default;

    virtual int rate() const = 0;      // Hz
    virtual int channels() const = 0;  // 1 or more, interleaved in `read`
    virtual uint32_t ctype() const = 0;  // BASS_CTYPE_* of the content

    // Decodes up to `frames` frames into `out` (frames * channels() floats, nominal range -1..1).
    // Answers fewer than asked only at the end of the content (0 once it is over).
    virtual size_t read(float* out, size_t frames) = 0;

    // Length in frames, or -1 when unknown (live streams).
    virtual int64_t length() const = 0;
    // Moves to an exact frame. false when the source cannot seek or the frame is past the end.
    virtual bool seek(int64_t frame) = 0;
    // Whether seek() works although the byte source cannot seek (it moves the source itself).
    virtual bool seeksAlone() const { return false; }

    // A tag block in the layout BASS_ChannelGetTags documents for `type` (BASS_TAG_*), owned by the
    // decoder and valid while it lives; null when the content has no such tag.
    virtual const char* tags(uint32_t type) { (void)type; return nullptr; }

    // The HPLUGIN whose code decodes the content, for BASS_CHANNELINFO.plugin; 0 for a built-in row.
    virtual uint32_t plugin() const { return 0; }

    // Whether `read` has passed into content with other tags (a new link of a chained Ogg stream,
    // as internet radio starts one per song) since the last call; the channel then fires its
    // BASS_SYNC_META and BASS_SYNC_OGG_CHANGE syncs.
    bool takeTagsChanged() {
        const bool changed = tagsChanged_;
        tagsChanged_ = false;
        return changed;
    }

protected:
    bool tagsChanged_ = false;
};

// One row of the decoder table (decoders/decoders.cpp).
struct DecoderKind {
    const char* name;   // for logs and tests: "mpg123", "vorbis", "sndfile", "openmpt"
    bool module;        // opened by BASS_MusicLoad rather than BASS_StreamCreateFile
    std::unique_ptr<Decoder> (*open)(ByteSource& source, const DecoderParams& params);
};

// The built-in decoders, in the order they are tried.
const DecoderKind* decoderTable(size_t* count);

} // namespace vbass
