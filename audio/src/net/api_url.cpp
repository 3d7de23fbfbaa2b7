// BASS_StreamCreateURL: an internet stream is a NetSource (an HLS playlist: an HlsSource) handed to
// the one creation path; the channel answers the network tags from the source and the source fires
// the META syncs.
// BASS_VP_CancelURLOpens: every call still opening is listed, so a cancel can reach it.
#include "bass.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/library.h"
#include "core/streams.h"
#include "core/text.h"
#include "decoders/decoder.h"
#include "decoders/probe.h"
#include "net/hlssource.h"
#include "net/netsource.h"

#include <strings.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <type_traits>
#include <vector>

using namespace vbass;

namespace {

static_assert(std::is_same<DOWNLOADPROC*, NetSource::DownloadProc>::value,
              "NetSource calls the DOWNLOADPROC directly");

bool isHttpAddress(const std::string& url)
{
    return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
}

// Milliseconds as the config keeps them (up to 2^32 - 1), within what an int and the clocks hold.
int millis(DWORD option)
{
    return int(std::min<DWORD>(configValue(option), 24u * 3600 * 1000));
}

NetConfig netConfig()
{
    NetConfig config;
    // The call has to end: no time-out at all is taken as the usual one.
    config.timeoutMs = millis(BASS_CONFIG_NET_TIMEOUT) > 0 ? millis(BASS_CONFIG_NET_TIMEOUT) : NetConfig().timeoutMs;
    config.readTimeoutMs = millis(BASS_CONFIG_NET_READTIMEOUT);
    config.bufferMs = millis(BASS_CONFIG_NET_BUFFER);
    config.prebufPercent = int(configValue(BASS_CONFIG_NET_PREBUF));
    return config;
}

// The calls of BASS_StreamCreateURL between their start and the new channel. Joining the list and
// reading the flag happen under one lock, as do setting the flag and cancelling the list, so a call
// that starts as a cancel comes is either refused or cancelled: it never waits on.
class Openings {
public:
    struct Entry {
        std::function<void()> cancel;  // the source's canceller: safe after the source is gone
        bool cancelled = false;
    };

    // False, leaving `entry` out, while cancelling.
    bool join(Entry* entry)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (refusing_)
            return false;
        entries_.push_back(entry);
        return true;
    }

    // Whether the entry was cancelled meanwhile; after this no cancel reaches it.
    bool leave(Entry* entry)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.erase(std::remove(entries_.begin(), entries_.end(), entry), entries_.end());
        return entry->cancelled;
    }

    void setCancelling(bool cancel)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        refusing_ = cancel;
        if (!cancel)
            return;
        for (Entry* entry : entries_) {
            if (!entry->cancelled)
                entry->cancel();
            entry->cancelled = true;
        }
    }

private:
    std::mutex mutex_;
    bool refusing_ = false;
    std::vector<Entry*> entries_;
};

Openings& openings()
{
    static Openings* list = new Openings;  // never destroyed: a call may still run at exit
    return *list;
}

// Membership of one call in the list, ended on every way out of the call.
class Opening {
public:
    explicit Opening(std::function<void()> cancel) { entry_.cancel = std::move(cancel); }
    ~Opening() { leave(); }
    Opening(const Opening&) = delete;
    Opening& operator=(const Opening&) = delete;

    bool join() { return joined_ = openings().join(&entry_); }
    // Whether a cancel reached the call; from here on none does.
    bool leave()
    {
        if (joined_) {
            cancelled_ = openings().leave(&entry_);
            joined_ = false;
        }
        return cancelled_;
    }

private:
    Openings::Entry entry_;
    bool joined_ = false;
    bool cancelled_ = false;
};

// The reads of an HlsSource that the channel owns, as a source of their own: a decoder opened
// after a seek reads through it.
class HlsView final : public ByteSource {
public:
    explicit HlsView(HlsSource& hls) : hls_(hls) {}
    size_t read(void* buffer, size_t bytes) override
    {
        size_t got = hls_.read(buffer, bytes);
        position_ += got;
        return got;
    }
    bool seek(uint64_t offset) override { return offset == position_; }
    uint64_t tell() const override { return position_; }
    int64_t size() const override { return -1; }
    void cancel() override { hls_.cancel(); }

private:
    HlsSource& hls_;
    uint64_t position_ = 0;
};

// A finished HLS playlist as one finite stream: its length is the playlist's, and a seek starts
// the segment that holds the place, opens a decoder on it and decodes up to the place.
class HlsFiniteDecoder final : public Decoder {
public:
    HlsFiniteDecoder(std::unique_ptr<Decoder> inner, HlsSource& hls, const DecoderParams& params)
        : inner_(std::move(inner)), hls_(hls), params_(params), rate_(inner_->rate()), channels_(inner_->channels()),
          ctype_(inner_->ctype())
    {
    }

    int rate() const override { return rate_; }
    int channels() const override { return channels_; }
    uint32_t ctype() const override { return ctype_; }
    size_t read(float* out, size_t frames) override { return inner_ ? inner_->read(out, frames) : 0; }
    int64_t length() const override { return int64_t(hls_.lengthSeconds() * rate_); }
    bool seeksAlone() const override { return true; }
    const char* tags(uint32_t type) override { return inner_ ? inner_->tags(type) : nullptr; }
    uint32_t plugin() const override { return inner_ ? inner_->plugin() : 0; }

    bool seek(int64_t frame) override
    {
        const std::vector<double>& starts = hls_.segmentStarts();
        if (frame < 0 || frame > length() || starts.empty())
            return false;
        const double seconds = double(frame) / rate_;
        size_t segment = size_t(std::upper_bound(starts.begin(), starts.end(), seconds) - starts.begin());
        segment = segment > 0 ? segment - 1 : 0;
        if (!hls_.restartAt(segment))
            return false;
        // The old decoder holds bytes of the old place: a new one reads from the segment's start.
        std::unique_ptr<ByteSource> view = makeRewindable(std::make_unique<HlsView>(hls_));
        std::unique_ptr<Decoder> fresh = openDecoder(*view, false, params_);
        inner_.reset();
        view_ = std::move(view);
        if (!fresh || fresh->rate() != rate_ || fresh->channels() != channels_)
            return false;  // reads answer the end
        inner_ = std::move(fresh);
        int64_t skip = frame - int64_t(starts[segment] * rate_);
        std::vector<float> scratch(4096 * size_t(channels_));
        while (skip > 0) {
            size_t got = inner_->read(scratch.data(), size_t(std::min<int64_t>(skip, 4096)));
            if (got == 0)
                break;
            skip -= int64_t(got);
        }
        return true;
    }

private:
    std::unique_ptr<Decoder> inner_;
    std::unique_ptr<ByteSource> view_;  // the source of inner_ after a seek; destroyed after it
    HlsSource& hls_;
    DecoderParams params_;
    int rate_;
    int channels_;
    uint32_t ctype_;
};

// A finished HLS playlist gets its length and seeking; other sources play as their decoder does.
void adoptDecoderOf(StreamSpec&, NetSource*) {}
void adoptDecoderOf(StreamSpec& request, HlsSource* hls)
{
    if (!hls->finite())
        return;
    request.adoptDecoder = [hls](std::unique_ptr<Decoder> decoder, const DecoderParams& params) {
        return std::unique_ptr<Decoder>(new HlsFiniteDecoder(std::move(decoder), *hls, params));
    };
}

template <class Source>
HSTREAM openStream(std::unique_ptr<Source> source, const std::string& address, DWORD flags);

HSTREAM createUrlStream(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user)
{
    if (!url)
        return fail(BASS_ERROR_ILLPARAM, HSTREAM{0});
    std::string address = (flags & BASS_UNICODE) ? utf16ToUtf8(reinterpret_cast<const char16_t*>(url)) : url;
    if (!isHttpAddress(address))
        return fail(BASS_ERROR_ILLPARAM, HSTREAM{0});
    // Before any network traffic: without a device the stream could not be made anyway.
    if (!currentDevice())
        return fail(BASS_ERROR_INIT, HSTREAM{0});

    std::unique_ptr<NetSource> net;
    std::unique_ptr<HlsSource> hls;
    if (isHlsAddress(address))
        hls = std::make_unique<HlsSource>(address, netConfig());
    else
        net = std::make_unique<NetSource>(address, offset, netConfig(), proc, user, (flags & BASS_STREAM_STATUS) != 0);
    return net ? openStream(std::move(net), address, flags) : openStream(std::move(hls), address, flags);
}

// Opens `source` and makes the channel that plays it; a server that answers an HLS playlist at an
// address that does not say so gets an HlsSource in its place.
template <class Source>
HSTREAM openStream(std::unique_ptr<Source> source, const std::string& address, DWORD flags)
{
    // Listed until the channel exists: the decoders' first reads wait on the network too.
    Opening opening(source->canceller());
    if (!opening.join())
        return fail(BASS_VP_ERROR_CANCELLED, HSTREAM{0});
    NetOpenResult opened = source->open();
    // A call the cancel reached says so, also when it failed for its own reason at the same time.
    if (opened != NetOpenResult::Ok && opening.leave())
        return fail(BASS_VP_ERROR_CANCELLED, HSTREAM{0});
    switch (opened) {
    case NetOpenResult::Ok: break;
    case NetOpenResult::TimedOut: return fail(BASS_ERROR_TIMEOUT, HSTREAM{0});
    case NetOpenResult::CannotOpen: return fail(BASS_ERROR_FILEOPEN, HSTREAM{0});
    case NetOpenResult::Cancelled: return fail(BASS_VP_ERROR_CANCELLED, HSTREAM{0});
    }
    // Whatever the server calls it: audio never begins with an M3U tag.
    if (std::is_same<Source, NetSource>::value && looksLikeHlsPlaylist(source->peek(8))) {
        if (opening.leave())
            return fail(BASS_VP_ERROR_CANCELLED, HSTREAM{0});
        source.reset();
        return openStream(std::make_unique<HlsSource>(address, netConfig()), address, flags);
    }

    Source* net = source.get();  // owned by the channel, which also owns `tags`
    StreamSpec request;
    request.source = std::move(source);
    // Download-only flags mean nothing to the channel.
    request.flags = flags & ~DWORD(BASS_STREAM_STATUS | BASS_STREAM_RESTRATE | BASS_STREAM_BLOCK);
    request.filename = address;
    request.tags = [net](DWORD type) -> const char* {
        switch (type) {
        case BASS_TAG_HTTP: return net->httpTag();
        case BASS_TAG_ICY: return net->icyTag();
        case BASS_TAG_META: return net->metaTag();
        default: return nullptr;
        }
    };
    // Before the channel's first read for playback: a read that finds the buffer empty then waits.
    request.decoderOpened = [net] { net->startStreaming(); };
    adoptDecoderOf(request, net);
    HSTREAM handle = createStream(std::move(request));
    if (opening.leave()) {
        // Cancelled while the decoders looked (they saw no data) or just after: no stream.
        if (handle)
            freeChannel(handle);
        return fail(BASS_VP_ERROR_CANCELLED, HSTREAM{0});
    }
    if (!handle)
        return 0;  // createStream set the reason
    net->setMetaListener([handle] { fireMetaSyncs(handle); });
    return ok(handle);
}

} // namespace

extern "C" {

HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user)
{
    return guarded(HSTREAM{0}, [&] { return createUrlStream(url, offset, flags, proc, user); });
}

BOOL BASS_VP_CancelURLOpens(BOOL cancel)
{
    return guarded(FALSE, [&] {
        openings().setCancelling(cancel != FALSE);
        return ok(TRUE);
    });
}

} // extern "C"
