#include "core/streams.h"

#include "core/channel.h"
#include "core/decoderregistry.h"
#include "core/device.h"
#include "core/errors.h"
#include "core/library.h"
#include "decoders/probe.h"

#include <cstring>

namespace vbass {

namespace {

bool plausible(const Decoder& d) {
    return d.rate() >= 1000 && d.rate() <= 768000 && d.channels() >= 1 && d.channels() <= 32;
}

// Whether `head` (the first bytes of the content) begins as a format the built-in decoders play:
// content that does so and still opens nowhere is damaged rather than unknown.
bool looksLikeAudio(const unsigned char* head, size_t size) {
    auto starts = [&](const char* magic, size_t at = 0) {
        const size_t length = std::strlen(magic);
        return size >= at + length && std::memcmp(head + at, magic, length) == 0;
    };
    if ((starts("RIFF") && starts("WAVE", 8)) || (starts("FORM") && (starts("AIFF", 8) || starts("AIFC", 8)))
        || starts("fLaC") || starts("OggS") || starts("ID3"))
        return true;
    // An MPEG audio frame header: the sync, and no reserved version, layer, bit rate or sample rate.
    return size >= 4 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 && (head[1] & 0x18) != 0x08
           && (head[1] & 0x06) != 0 && (head[2] & 0xF0) != 0xF0 && (head[2] & 0x0C) != 0x0C;
}

// Notes why no decoder took the content: damaged when it looks like audio, else unknown.
void noteFormatCause(ByteSource& source) {
    unsigned char head[12] = {};
    size_t got = 0;
    if (source.seek(0) || source.tell() == 0) {
        while (got < sizeof head) {
            const size_t read = source.read(head + got, sizeof head - got);
            if (read == 0)
                break;
            got += read;
        }
    }
    noteCause(looksLikeAudio(head, got) ? BASS_VP_CAUSE_DAMAGED : BASS_VP_CAUSE_UNKNOWN, 0);
}

} // namespace

std::unique_ptr<Decoder> openDecoder(ByteSource& source, bool module, const DecoderParams& params) {
    for (const DecoderKind* kind : decoderKinds()) {
        if (kind->module != module)
            continue;
        // A live source may be unable to rewind after a failed attempt; then no other row can try.
        if (!source.seek(0) && source.tell() != 0)
            break;
        std::unique_ptr<Decoder> decoder = kind->open(source, params);
        if (decoder && plausible(*decoder))
            return decoder;
    }
    return nullptr;
}

DWORD createStream(StreamSpec request) {
    return guarded(DWORD{0}, [&]() -> DWORD {
        std::shared_ptr<Device> device = currentDevice();
        if (!device)
            return fail(BASS_ERROR_INIT, DWORD{0});
        if (!request.source)
            return fail(BASS_ERROR_FILEOPEN, DWORD{0});
        request.flags &= ~static_cast<DWORD>(BASS_UNICODE);
        // A row that looks and refuses has read from the source; a live one must replay that to the next.
        request.source = makeRewindable(std::move(request.source));
        DecoderParams params;
        params.flags = request.flags;
        params.deviceRate = request.renderRate > 0 ? request.renderRate : device->format().rate;
        std::unique_ptr<Decoder> decoder = openDecoder(*request.source, request.module, params);
        if (!decoder) {
            noteFormatCause(*request.source);
            return fail(BASS_ERROR_FILEFORM, DWORD{0});
        }
        if (request.decoderOpened)
            request.decoderOpened();
        if (request.adoptDecoder)
            decoder = request.adoptDecoder(std::move(decoder), params);
        auto channel = std::make_shared<Channel>(std::move(request), std::move(decoder), device);
        channel->start();
        DWORD handle = addChannel(channel);
        if (!handle)
            return fail(BASS_ERROR_INIT, DWORD{0});  // the device was freed meanwhile
        return ok(handle);
    });
}

void fireMetaSyncs(DWORD handle) {
    if (std::shared_ptr<Channel> channel = findChannel(handle))
        channel->fireSyncs(BASS_SYNC_META, true);
}

} // namespace vbass
