// The one way a channel is made: a byte source and the caller's flags go through the decoder table
// (then the registered decoder kinds) and become a channel with a handle. Files, memory, network
// streams and plugins all come through here. A live source (no seeking) is wrapped by
// makeRewindable (decoders/probe.h) first, so each row sees it from its first byte.
//
// Contract: thread-safe; sets the calling thread's error code (BASS_OK or the reason) and answers the
// new handle or 0. Errors: BASS_ERROR_INIT (no BASS_Init), BASS_ERROR_FILEFORM (no decoder takes the
// content), BASS_ERROR_ILLPARAM (bad flags). The channel owns the source from then on.
#pragma once

#include "bass.h"
#include "core/bytesource.h"

#include <functional>
#include <memory>
#include <string>

namespace vbass {

class Decoder;
struct DecoderParams;

struct StreamSpec {
    std::unique_ptr<ByteSource> source;
    DWORD flags = 0;          // BASS_SAMPLE_*, BASS_STREAM_*, BASS_MUSIC_* of the call
    bool module = false;      // BASS_MusicLoad: only the `module` rows are tried, else only the others
    std::string filename;     // UTF-8, for BASS_CHANNELINFO.filename; may be empty
    HPLUGIN plugin = 0;       // for BASS_CHANNELINFO.plugin; 0: the decoder's (Decoder::plugin)
    int renderRate = 0;       // modules: rate to render at in Hz, 0 = the device's
    // Tag blocks the channel answers before asking its decoder (a network stream's HTTP and ICY
    // headers and its BASS_TAG_META). Called from any thread; null answers fall through to the
    // decoder. The block must stay valid until the next call with the same type.
    std::function<const char*(DWORD type)> tags;
    // Called once a decoder has taken the source, before the channel reads it for playback: a live
    // source answers "nothing yet" as an end only while decoders probe it.
    std::function<void()> decoderOpened;
    // Called with the decoder that took the source, before the channel is made; answers the
    // decoder the channel uses (one that wraps it: a source that knows its own length and seeks).
    std::function<std::unique_ptr<Decoder>(std::unique_ptr<Decoder>, const DecoderParams&)> adoptDecoder;
};

// Handle of the new channel, or 0 with the error set.
DWORD createStream(StreamSpec request);

// The first decoder row (of the module rows, or of the others) that takes `source`, or null. A
// live source must be rewindable (makeRewindable) for the rows after the first.
std::unique_ptr<Decoder> openDecoder(ByteSource& source, bool module, const DecoderParams& params);

// Fires the BASS_SYNC_META syncs of `handle` (a network stream got new metadata). Safe from any
// thread; does nothing for a handle that is gone.
void fireMetaSyncs(DWORD handle);

} // namespace vbass
