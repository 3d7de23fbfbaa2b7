// BASS_StreamCreateURL: an internet stream is a NetSource handed to the one creation path; the
// channel answers the network tags from the source and the source fires the META syncs.
#include "bass.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/library.h"
#include "core/streams.h"
#include "core/text.h"
#include "net/netsource.h"

#include <strings.h>

#include <algorithm>
#include <type_traits>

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

    auto source = std::make_unique<NetSource>(address, offset, netConfig(), proc, user,
                                              (flags & BASS_STREAM_STATUS) != 0);
    switch (source->open()) {
    case NetOpenResult::Ok: break;
    case NetOpenResult::TimedOut: return fail(BASS_ERROR_TIMEOUT, HSTREAM{0});
    case NetOpenResult::CannotOpen: return fail(BASS_ERROR_FILEOPEN, HSTREAM{0});
    }

    NetSource* net = source.get();  // owned by the channel, which also owns `tags`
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
    HSTREAM handle = createStream(std::move(request));
    if (!handle)
        return 0;  // createStream set the reason
    net->startStreaming();
    net->setMetaListener([handle] { fireMetaSyncs(handle); });
    return ok(handle);
}

} // namespace

extern "C" {

HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user)
{
    return guarded(HSTREAM{0}, [&] { return createUrlStream(url, offset, flags, proc, user); });
}

} // extern "C"
