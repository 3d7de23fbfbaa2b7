// libbassffmpeg.so: the formats of formats.cpp through FFmpeg, behind the C interface of
// bass_plugin.h. Every entry point catches everything: no exception leaves the library.
#include "bass_plugin.h"
#include "ffdecoder.h"
#include "ffload.h"
#include "formats.h"

#include <new>
#include <vector>

namespace {

using vbassff::FfDecoder;

// A decoder handle is nothing but the FfDecoder pointer cast, and every entry point below relies
// on that.
FfDecoder* self(vbass_plugin_decoder* decoder) {
    return reinterpret_cast<FfDecoder*>(decoder);
}

// Without a loaded FFmpeg every format is still offered but none opens. release() hands ownership
// to the host, and only closeDecoder frees it.
vbass_plugin_decoder* openDecoder(const vbass_plugin_io* io, uint32_t, vbass_plugin_stream* stream) {
    try {
        if (!io || !stream || !vbassff::ffmpegLoaded()) return nullptr;
        return reinterpret_cast<vbass_plugin_decoder*>(FfDecoder::open(*io, stream).release());
    } catch (...) {
        return nullptr;
    }
}

// Any exception while decoding is reported as zero frames read.
size_t readDecoder(vbass_plugin_decoder* decoder, float* out, size_t frames) {
    try {
        return self(decoder)->read(out, frames);
    } catch (...) {
        return 0;
    }
}

int64_t decoderLength(vbass_plugin_decoder* decoder) {
    return self(decoder)->length();
}

int seekDecoder(vbass_plugin_decoder* decoder, int64_t frame) {
    try {
        return self(decoder)->seek(frame) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

const char* decoderTags(vbass_plugin_decoder* decoder, uint32_t type) {
    return self(decoder)->tags(type);
}

void closeDecoder(vbass_plugin_decoder* decoder) {
    delete self(decoder);
}

// plugin.formats points into the formats vector, so a Descriptor must stay where it was built;
// this is why copying is deleted.
struct Descriptor {
    std::vector<vbass_plugin_format> formats;
    vbass_plugin plugin{};

    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor() {
        size_t count = 0;
        const vbassff::FormatRow* const* rows = vbassff::offeredFormats(&count);
        for (size_t i = 0; i < count; ++i) formats.push_back(rows[i]->format);
        plugin.abi = VBASS_PLUGIN_ABI;
        plugin.version = 0x01000000;  // 1.0.0.0
        plugin.format_count = static_cast<uint32_t>(formats.size());
        plugin.formats = formats.data();
        plugin.open = openDecoder;
        plugin.read = readDecoder;
        plugin.length = decoderLength;
        plugin.seek = seekDecoder;
        plugin.tags = decoderTags;
        plugin.close = closeDecoder;
    }
};

} // namespace

// The descriptor is built on the first call. If its constructor throws, this call returns null,
// and C++ retries the initialization on the next call.
extern "C" __attribute__((visibility("default"))) const vbass_plugin* vbass_plugin_entry(void) {
    try {
        static const Descriptor descriptor;
        return &descriptor.plugin;
    } catch (...) {
        return nullptr;
    }
}
