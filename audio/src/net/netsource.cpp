#include "net/netsource.h"

#include "net/httpdownload.h"
#include "net/icydemux.h"
#include "core/errors.h"

#include <algorithm>
#include <vector>
#include <deque>
#include <mutex>
#include <string>
#include <strings.h>

namespace vbass {

namespace {

using Clock = RingBuffer::Clock;

constexpr size_t kMetaKept = 16;
// The buffer is sized before the bitrate is known: room for the highest common MP3 rate; the
// pre-buffer threshold uses the server's icy-br, else a typical 128 kbit/s.
constexpr int kMaxKbps = 320;
constexpr int kTypicalKbps = 128;
constexpr size_t kMinBuffer = 64 * 1024;
constexpr size_t kMaxBuffer = 64 << 20;

size_t bytesFor(int ms, int kbps)
{
    return size_t(std::max(ms, 0)) * size_t(kbps) / 8;
}

int parseKbps(const std::string& value)
{
    int kbps = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            break;
        kbps = kbps * 10 + (c - '0');
        if (kbps > 100000)
            return 0;
    }
    return (kbps >= 8 && kbps <= 1536) ? kbps : 0;  // "128,128" counts; nonsense does not
}

bool isIcyHeader(const std::string& line)
{
    return line.size() >= 4 && strncasecmp(line.c_str(), "icy-", 4) == 0;
}

// The tag layout: each line NUL-terminated, an empty string after the last. Empty when no line
// passes the filter.
std::string tagBlock(const std::vector<std::string>& lines, bool (*keep)(const std::string&))
{
    std::string block;
    for (const std::string& line : lines) {
        if (keep && !keep(line))
            continue;
        block += line;
        block.push_back('\0');
    }
    if (!block.empty())
        block.push_back('\0');
    return block;
}

} // namespace

struct NetSource::Stream {
    Stream(HttpOptions options, size_t capacity, DownloadProc proc, void* user, bool passHeaders)
        : proc(proc), procUser(user), passHeaders(passHeaders), ring(capacity),
          download(std::move(options), [this](const uint8_t* d, size_t n) { return onBody(d, n); },
                   [this](HttpResult r) { onEnd(r); })
    {
    }

    // start() and cancel() under one lock: a cancel from another thread either comes first, and
    // then no transfer begins, or finds the transfer started and stops it.
    bool start(const std::shared_ptr<Stream>& self)
    {
        std::lock_guard<std::mutex> lock(startMutex);
        if (cancelled)
            return false;
        download.start(self);
        return true;
    }

    void cancel()
    {
        std::lock_guard<std::mutex> lock(startMutex);
        cancelled = true;
        quiet = true;
        ring.cancel();
        download.cancel();
    }

    bool onBody(const uint8_t* data, size_t bytes)
    {
        if (!demux) {
            if (passHeaders && proc && !quiet) {
                std::string block = tagBlock(download.headerLines(), nullptr);
                proc(block.data(), 0, procUser);
            }
            uint64_t metaint = IcyDemux::parseMetaint(download.header("icy-metaint"));
            demux = std::make_unique<IcyDemux>(
                metaint, [this](const uint8_t* d, size_t n) { onAudio(d, n); },
                [this](const std::string& text) { onMetadata(text); });
        }
        demux->feed(data, bytes);
        return !ring.closed();
    }

    void onAudio(const uint8_t* data, size_t bytes)
    {
        if (proc && !quiet)
            proc(data, uint32_t(bytes), procUser);
        ring.write(data, bytes);
    }

    void onMetadata(const std::string& text)
    {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> lock(metaMutex);
            metas.push_back(text);
            if (metas.size() > kMetaKept)
                metas.pop_front();
            call = listener;
        }
        if (call && !quiet)
            call();
    }

    void onEnd(HttpResult)
    {
        if (proc && !quiet)
            proc(nullptr, 0, procUser);
        ring.close();
    }

    DownloadProc proc;
    void* procUser;
    bool passHeaders;
    std::atomic<bool> quiet{false};
    std::mutex startMutex;
    std::atomic<bool> cancelled{false};
    RingBuffer ring;
    std::unique_ptr<IcyDemux> demux;  // made on the download thread when the body starts

    std::mutex metaMutex;
    std::deque<std::string> metas;
    std::function<void()> listener;

    HttpDownload download;  // last: its callbacks use the members above
};

NetSource::NetSource(std::string url, uint64_t offset, const NetConfig& config, DownloadProc proc,
                     void* procUser, bool passHeaders)
    : config_(config)
{
    HttpOptions options;
    options.url = std::move(url);
    options.offset = offset;
    options.connectTimeoutMs = config.timeoutMs;
    options.readTimeoutMs = config.readTimeoutMs;
    size_t capacity = std::clamp(bytesFor(config.bufferMs, kMaxKbps), kMinBuffer, kMaxBuffer);
    stream_ = std::make_shared<Stream>(std::move(options), capacity, proc, procUser, passHeaders);
}

NetSource::~NetSource()
{
    stream_->cancel();
    stream_->download.join();
}

void NetSource::cancel()
{
    stream_->cancel();
}

std::function<void()> NetSource::canceller() const
{
    return [weak = std::weak_ptr<Stream>(stream_)] {
        if (auto stream = weak.lock())
            stream->cancel();
    };
}

NetOpenResult NetSource::open()
{
    HttpDownload& download = stream_->download;
    RingBuffer& ring = stream_->ring;
    if (!stream_->start(stream_))
        return NetOpenResult::Cancelled;
    HttpResult headers = download.waitForHeaders();
    if (headers == HttpResult::Cancelled || stream_->cancelled)
        return NetOpenResult::Cancelled;
    if (headers == HttpResult::TimedOut)
        return NetOpenResult::TimedOut;
    if (headers == HttpResult::HttpError)
        noteCause(BASS_VP_CAUSE_NONE, 0, "HTTP status " + std::to_string(download.status()));
    else if (headers == HttpResult::ConnectFailed && download.osError() != 0)
        noteCause(BASS_VP_CAUSE_SYSTEM, download.osError());
    if (headers != HttpResult::Ok)
        return NetOpenResult::CannotOpen;

    // The header lines are fixed from here on; the tags are made before any reader can ask.
    httpTag_ = tagBlock(download.headerLines(), nullptr);
    icyTag_ = tagBlock(download.headerLines(), isIcyHeader);

    auto timeout = std::chrono::milliseconds(config_.timeoutMs);
    size_t first = ring.waitFor(1, Clock::now() + timeout);
    if (stream_->cancelled)
        return NetOpenResult::Cancelled;
    if (first == 0 && !ring.closed())
        return NetOpenResult::TimedOut;

    int kbps = parseKbps(download.header("icy-br"));
    size_t prebuffer = bytesFor(config_.bufferMs, kbps ? kbps : kTypicalKbps) *
                       size_t(std::clamp(config_.prebufPercent, 0, 100)) / 100;
    // A slow server starts late rather than never: what came within the time-out plays.
    ring.waitFor(std::max<size_t>(prebuffer, 1), Clock::now() + timeout);
    if (stream_->cancelled)
        return NetOpenResult::Cancelled;
    probeDeadline_ = Clock::now() + timeout;
    return NetOpenResult::Ok;
}

void NetSource::startStreaming()
{
    probing_ = false;
}

void NetSource::setMetaListener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> lock(stream_->metaMutex);
    stream_->listener = std::move(listener);
}

const char* NetSource::httpTag() const
{
    return httpTag_.empty() ? nullptr : httpTag_.c_str();
}

const char* NetSource::icyTag() const
{
    return icyTag_.empty() ? nullptr : icyTag_.c_str();
}

const char* NetSource::metaTag() const
{
    std::lock_guard<std::mutex> lock(stream_->metaMutex);
    return stream_->metas.empty() ? nullptr : stream_->metas.back().c_str();
}

std::string NetSource::peek(size_t bytes) const
{
    std::string head(bytes, '\0');
    head.resize(stream_->ring.peek(&head[0], bytes));
    return head;
}

size_t NetSource::read(void* buffer, size_t bytes)
{
    if (bytes == 0)
        return 0;
    for (;;) {
        if (probing_ && probeTimedOut_)
            return 0;
        bool probing = probing_;
        RingBuffer::ReadStatus status;
        size_t got = stream_->ring.read(buffer, bytes, probing ? probeDeadline_ : Clock::time_point::max(), &status);
        if (got > 0) {
            position_ += got;
            return got;
        }
        if (status != RingBuffer::ReadStatus::TimedOut)
            return 0;
        // A read that began while probing and ran into the probe deadline after streaming had
        // started is no time-out: a starved stream waits for data.
        if (probing_)
            probeTimedOut_ = true;
    }
}

bool NetSource::seek(uint64_t offset)
{
    return offset == position_;  // the network goes one way
}

} // namespace vbass
