#include "net/hlssource.h"

#include "core/errors.h"
#include "core/id3v2.h"
#include "net/httpdownload.h"
#include "net/ringbuffer.h"
#include "net/tsmetadata.h"

#include <strings.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>

namespace vbass {

namespace {

using Clock = std::chrono::steady_clock;

// Room for several seconds of the highest common radio rates; segments are queued whole.
constexpr size_t kBufferBytes = 4 << 20;

bool startsWith(const std::string& text, const char* prefix)
{
    return strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

std::string trimmed(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t\r\n");
    size_t end = text.find_last_not_of(" \t\r\n");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// "Artist - Title" (or the title alone) of a segment's timed ID3 tag: at the head of packed audio,
// or in the metadata stream of a transport stream.
std::string timedTitle(const std::string& segment)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(segment.data());
    const std::string carried = looksLikeTransportStream(bytes, segment.size())
                                    ? firstTimedMetadata(bytes, segment.size())
                                    : std::string();
    const std::string& tag = carried.empty() ? segment : carried;
    if (id3v2TagSize(reinterpret_cast<const unsigned char*>(tag.data()), tag.size()) == 0)
        return std::string();
    std::string title, artist;
    forEachId3v2Frame(tag.data(), [&](const char* id, const unsigned char* body, size_t size, int) {
        if (std::strcmp(id, "TIT2") == 0 || std::strcmp(id, "TT2") == 0)
            title = id3v2Text(body, size);
        else if (std::strcmp(id, "TPE1") == 0 || std::strcmp(id, "TP1") == 0)
            artist = id3v2Text(body, size);
        return false;
    });
    return title.empty() || artist.empty() ? title : artist + " - " + title;
}

// The value of `name` in an attribute list (NAME=value,NAME="quoted value").
std::string attribute(const std::string& list, const std::string& name)
{
    size_t at = 0;
    while (at < list.size()) {
        size_t eq = list.find('=', at);
        if (eq == std::string::npos)
            break;
        std::string key = trimmed(list.substr(at, eq - at));
        std::string value;
        size_t next;
        if (eq + 1 < list.size() && list[eq + 1] == '"') {
            size_t close = list.find('"', eq + 2);
            if (close == std::string::npos)
                close = list.size();
            value = list.substr(eq + 2, close - eq - 2);
            next = list.find(',', close);
        } else {
            next = list.find(',', eq);
            value = list.substr(eq + 1, (next == std::string::npos ? list.size() : next) - eq - 1);
        }
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return trimmed(value);
        if (next == std::string::npos)
            break;
        at = next + 1;
    }
    return std::string();
}

bool decodableCodec(const std::string& codec)
{
    return startsWith(codec, "mp4a.") || strcasecmp(codec.c_str(), "mp3") == 0
           || strcasecmp(codec.c_str(), "ac-3") == 0 || strcasecmp(codec.c_str(), "ec-3") == 0
           || strcasecmp(codec.c_str(), "opus") == 0 || strcasecmp(codec.c_str(), "flac") == 0;
}

// One whole, bounded fetch; cancel() on `slot` ends it from another thread.
class Fetch {
public:
    // Empty `*body` with false on failure, time-out, a body over `maxBytes` or a cancel.
    static bool run(const std::string& url, size_t maxBytes, int timeoutMs, std::string* body,
                    std::vector<std::string>* headers, std::mutex& slotMutex, HttpDownload*& slot,
                    const std::atomic<bool>& cancelled)
    {
        body->clear();
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool tooLarge = false;
        HttpResult result = HttpResult::Pending;
        HttpOptions options;
        options.url = url;
        options.connectTimeoutMs = timeoutMs;
        options.readTimeoutMs = timeoutMs;
        HttpDownload download(
            options,
            [&](const uint8_t* data, size_t bytes) {
                if (body->size() + bytes > maxBytes) {
                    tooLarge = true;
                    return false;
                }
                body->append(reinterpret_cast<const char*>(data), bytes);
                return true;
            },
            [&](HttpResult r) {
                std::lock_guard<std::mutex> lock(mutex);
                result = r;
                finished = true;
                done.notify_all();
            });
        {
            std::lock_guard<std::mutex> lock(slotMutex);
            if (cancelled)
                return false;
            slot = &download;
            download.start();
        }
        {
            std::unique_lock<std::mutex> lock(mutex);
            done.wait(lock, [&] { return finished; });
        }
        {
            std::lock_guard<std::mutex> lock(slotMutex);
            slot = nullptr;
        }
        download.join();
        if (headers)
            *headers = download.headerLines();
        if (result != HttpResult::Ok || tooLarge || cancelled) {
            body->clear();
            return false;
        }
        return true;
    }
};

// The last media sequence handed on per live playlist address, for the whole process: a stream
// opened again at the address goes on after it. A few addresses are enough for reconnects.
class SequenceMemory {
public:
    bool find(const std::string& url, uint64_t* sequence)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : entries_) {
            if (entry.first == url) {
                *sequence = entry.second;
                return true;
            }
        }
        return false;
    }

    void store(const std::string& url, uint64_t sequence)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto at = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == url; });
        if (at != entries_.end())
            entries_.erase(at);
        entries_.emplace_front(url, sequence);
        if (entries_.size() > 16)
            entries_.pop_back();
    }

private:
    std::mutex mutex_;
    std::deque<std::pair<std::string, uint64_t>> entries_;
};

SequenceMemory& sequenceMemory()
{
    static SequenceMemory* memory = new SequenceMemory;  // never destroyed: streams may run at exit
    return *memory;
}

// The path of an absolute address without "." and ".." segments, so that one playlist has one
// address however its references spell it.
std::string withoutDotSegments(const std::string& address)
{
    size_t scheme = address.find("://");
    size_t pathStart = scheme == std::string::npos ? std::string::npos : address.find('/', scheme + 3);
    if (pathStart == std::string::npos)
        return address;
    size_t pathEnd = address.find_first_of("?#", pathStart);
    if (pathEnd == std::string::npos)
        pathEnd = address.size();
    const std::string path = address.substr(pathStart, pathEnd - pathStart);
    if (path.find("/.") == std::string::npos)
        return address;
    std::vector<std::string> kept;
    size_t at = 1;
    for (;;) {
        size_t slash = path.find('/', at);
        std::string segment = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        const bool last = slash == std::string::npos;
        if (segment == "..") {
            if (!kept.empty())
                kept.pop_back();
            if (last)
                kept.emplace_back();
        } else if (segment == ".") {
            if (last)
                kept.emplace_back();
        } else {
            kept.push_back(segment);
        }
        if (last)
            break;
        at = slash + 1;
    }
    std::string out;
    for (const std::string& segment : kept)
        out += "/" + segment;
    return address.substr(0, pathStart) + (out.empty() ? "/" : out) + address.substr(pathEnd);
}

} // namespace

std::string resolveUri(const std::string& base, const std::string& uri)
{
    if (uri.find("://") != std::string::npos)
        return withoutDotSegments(uri);
    size_t scheme = base.find("://");
    if (scheme == std::string::npos)
        return uri;
    if (!uri.empty() && uri[0] == '/') {
        size_t pathStart = base.find('/', scheme + 3);
        return withoutDotSegments((pathStart == std::string::npos ? base : base.substr(0, pathStart)) + uri);
    }
    std::string path = base.substr(0, base.find_first_of("?#"));
    size_t slash = path.rfind('/');
    return withoutDotSegments(
        (slash == std::string::npos || slash < scheme + 3 ? path + "/" : path.substr(0, slash + 1)) + uri);
}

HlsPlaylist parseHlsPlaylist(const std::string& text, const std::string& base, size_t liveWindow)
{
    HlsPlaylist list;
    // Known before the segments: a live list keeps only its window while it is read.
    if (text.find("#EXT-X-ENDLIST") != std::string::npos)
        liveWindow = 0;
    double seconds = 0;
    std::istringstream lines(text);
    std::string line;
    bool first = true;
    uint64_t sequence = 0;
    std::string title;
    std::string map;
    HlsVariant variant;
    bool variantNext = false;
    while (std::getline(lines, line)) {
        line = trimmed(line);
        if (first) {
            first = false;
            if (line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
                line.erase(0, 3);
            // Some stations leave the header out; their #EXT-X- tags tell what it is.
            if (line == "#EXTM3U") {
                list.valid = true;
                continue;
            }
        }
        if (line.empty())
            continue;
        if (startsWith(line, "#EXT-X-"))
            list.valid = true;
        if (startsWith(line, "#EXT-X-TARGETDURATION:")) {
            list.targetSeconds = std::clamp(atoi(line.c_str() + 22), 1, 3600);
        } else if (startsWith(line, "#EXT-X-MEDIA-SEQUENCE:")) {
            sequence = strtoull(line.c_str() + 22, nullptr, 10);
        } else if (startsWith(line, "#EXTINF:")) {
            size_t comma = line.find(',');
            seconds = std::strtod(line.c_str() + 8, nullptr);
            if (!(seconds >= 0 && seconds < 1e6))
                seconds = 0;
            title = comma == std::string::npos ? std::string() : trimmed(line.substr(comma + 1));
        } else if (startsWith(line, "#EXT-X-MAP:")) {
            std::string uri = attribute(line.substr(11), "URI");
            map = uri.empty() ? std::string() : resolveUri(base, uri);
        } else if (startsWith(line, "#EXT-X-ENDLIST")) {
            list.ended = true;
        } else if (startsWith(line, "#EXT-X-STREAM-INF:")) {
            variant = HlsVariant();
            std::string attributes = line.substr(18);
            variant.bandwidth = strtoull(attribute(attributes, "BANDWIDTH").c_str(), nullptr, 10);
            variant.codecs = attribute(attributes, "CODECS");
            variantNext = true;
        } else if (line[0] != '#') {
            if (variantNext) {
                variant.uri = resolveUri(base, line);
                list.variants.push_back(variant);
                variantNext = false;
                continue;
            }
            HlsSegment segment;
            segment.sequence = sequence++;
            segment.uri = resolveUri(base, line);
            segment.title = title;
            segment.map = map;
            segment.seconds = seconds;
            list.segments.push_back(std::move(segment));
            title.clear();
            seconds = 0;
            if (liveWindow && list.segments.size() >= 2 * liveWindow)
                list.segments.erase(list.segments.begin(), list.segments.end() - liveWindow);
        }
    }
    if (!list.valid)
        return HlsPlaylist();  // text that is no playlist lists nothing
    if (liveWindow && list.segments.size() > liveWindow)
        list.segments.erase(list.segments.begin(), list.segments.end() - liveWindow);
    return list;
}

const HlsVariant* pickVariant(const std::vector<HlsVariant>& variants)
{
    const HlsVariant* best = nullptr;
    for (const HlsVariant& variant : variants) {
        bool audio = true;
        std::istringstream codecs(variant.codecs);
        std::string codec;
        while (std::getline(codecs, codec, ','))
            audio = audio && decodableCodec(trimmed(codec));
        if (audio && (!best || variant.bandwidth > best->bandwidth))
            best = &variant;
    }
    return best;
}

bool isHlsAddress(const std::string& url)
{
    std::string path = url.substr(0, url.find_first_of("?#"));
    return path.size() > 5 && strcasecmp(path.c_str() + path.size() - 5, ".m3u8") == 0;
}

bool looksLikeHlsPlaylist(const std::string& head)
{
    size_t start = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    return head.compare(start, 4, "#EXT") == 0;
}

struct HlsSource::State {
    explicit State(std::string url, int timeoutMs) : url(std::move(url)), timeoutMs(timeoutMs), ring(kBufferBytes) {}

    void cancel()
    {
        std::lock_guard<std::mutex> lock(fetchMutex);
        cancelled = true;
        ring.cancel();
        if (fetching)
            fetching->cancel();
        wake.notify_all();
    }

    bool fetch(const std::string& address, size_t maxBytes, std::string* body,
               std::vector<std::string>* headers = nullptr)
    {
        return Fetch::run(address, maxBytes, timeoutMs, body, headers, fetchMutex, fetching, cancelled);
    }

    // The media playlist the address leads to, through master playlists. Loops and nesting are
    // found by the addresses loaded so far, without recursion; the reason is noted for the caller.
    bool openPlaylist(HlsPlaylist* list)
    {
        std::vector<std::string> loaded;
        std::string address = url;
        for (;;) {
            if (loaded.size() >= size_t(kMaxNesting)) {
                noteCause(BASS_VP_CAUSE_NONE, 0, "the playlists nest too deeply");
                return false;
            }
            loaded.push_back(address);
            std::string text;
            std::vector<std::string> headers;
            if (!fetch(address, kMaxPlaylistBytes, &text, &headers))
                return false;
            *list = parseHlsPlaylist(text, address, kLiveWindow);
            if (!list->valid)
                return false;
            if (list->variants.empty()) {
                mediaUrl = address;
                if (list->ended)
                    keepHeaders(headers, text.size());
                return true;
            }
            const HlsVariant* variant = pickVariant(list->variants);
            if (!variant)
                return false;
            if (std::find(loaded.begin(), loaded.end(), variant->uri) != loaded.end()) {
                noteCause(BASS_VP_CAUSE_NONE, 0, "the playlist refers to itself");
                return false;
            }
            address = variant->uri;
        }
    }

    // The media playlist again; a master playlist in its place is no news.
    bool reloadPlaylist(HlsPlaylist* list)
    {
        std::string text;
        if (!fetch(mediaUrl, kMaxPlaylistBytes, &text))
            return false;
        *list = parseHlsPlaylist(text, mediaUrl, kLiveWindow);
        return list->valid && list->variants.empty();
    }

    // A finished playlist's response headers as BASS_TAG_HTTP has them, with its length.
    void keepHeaders(const std::vector<std::string>& headers, size_t bodyBytes)
    {
        bool length = false;
        for (const std::string& line : headers) {
            httpTag += line;
            httpTag += '\0';
            length = length || startsWith(line, "Content-Length:");
        }
        if (httpTag.empty())
            httpTag = std::string("HTTP/1.1 200 OK") + '\0';
        if (!length)
            httpTag += "Content-Length: " + std::to_string(bodyBytes) + '\0';
        httpTag += '\0';
    }

    // Sleeps up to `ms`, or less when cancelled or (a finished playlist) asked to restart.
    void pause(int ms)
    {
        std::unique_lock<std::mutex> lock(fetchMutex);
        wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return cancelled || restartPending; });
    }

    void setTitle(const std::string& title)
    {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> lock(metaMutex);
            if (title == lastTitle)
                return;
            lastTitle = title;
            std::string escaped = title;
            std::replace(escaped.begin(), escaped.end(), '\'', '`');
            metas.push_back("StreamTitle='" + escaped + "';");
            if (metas.size() > 16)
                metas.pop_front();
            call = listener;
        }
        if (call)
            call();
    }

    // Fetches one segment (with its init section when that changes) into the buffer of `epoch`.
    // Fetched: the segment came, whole or not; Lost: it could not be fetched; Stopped: cancelled,
    // or the buffer moved on to another epoch.
    enum class Queued { Fetched, Lost, Stopped };
    Queued queueSegment(const HlsSegment& segment, uint64_t epoch)
    {
        std::string bytes;
        if (!segment.map.empty() && segment.map != currentMap) {
            if (!fetch(segment.map, kMaxSegmentBytes, &bytes))
                return cancelled || ring.epoch() != epoch ? Queued::Stopped : Queued::Lost;
            if (ring.write(bytes.data(), bytes.size(), epoch) < bytes.size())
                return Queued::Stopped;
            currentMap = segment.map;
            fragmented = true;
        }
        if (!fetch(segment.uri, kMaxSegmentBytes, &bytes))
            return cancelled || ring.epoch() != epoch ? Queued::Stopped : Queued::Lost;
        // Packed audio carries its own titles in a timed ID3 tag at the segment's head; they
        // are nearer the sound than the playlist's.
        const std::string timed = timedTitle(bytes);
        if (!timed.empty())
            setTitle(timed);
        else if (!segment.title.empty())
            setTitle(segment.title);
        if (ring.write(bytes.data(), bytes.size(), epoch) < bytes.size())
            return Queued::Stopped;
        return Queued::Fetched;
    }

    // Live: queues the segments after the last one handed on; false when the stream has ended.
    bool queueNew(const HlsPlaylist& list, bool* gotNew)
    {
        *gotNew = false;
        if (list.segments.empty())
            return !list.ended;
        uint64_t firstSeq = list.segments.front().sequence;
        uint64_t lastSeq = list.segments.back().sequence;
        if (!started) {
            // A live list starts near its live edge, as players do; a stream of the same address
            // that came before goes on after its last segment (a slightly older copy of the list
            // included). Numbers far past the list's mean the station began its count anew.
            next = lastSeq >= firstSeq + 2 ? lastSeq - 2 : firstSeq;
            uint64_t handed = 0;
            if (sequenceMemory().find(url, &handed) && handed < lastSeq + kLiveWindow)
                next = std::max(next, handed + 1);
            started = true;
        }
        next = std::max(next, firstSeq);  // fell behind the window: go on from what is left
        for (const HlsSegment& segment : list.segments) {
            if (segment.sequence < next || cancelled)
                continue;
            Queued queued = queueSegment(segment, RingBuffer::kAnyEpoch);
            if (queued == Queued::Stopped)
                return false;
            // A lost segment is a gap, not the end; either way it is never fetched again.
            next = segment.sequence + 1;
            sequenceMemory().store(url, segment.sequence);
            if (queued == Queued::Fetched)
                *gotNew = true;
        }
        return !list.ended && !cancelled;
    }

    int targetSeconds(int listed)
    {
        if (listed > kMaxTargetSeconds) {
            if (!targetClampNoted) {
                std::fprintf(stderr, "HLS: target duration of %d s taken as %d s (%s)\n", listed,
                             kMaxTargetSeconds, mediaUrl.c_str());
                targetClampNoted = true;
            }
            return kMaxTargetSeconds;
        }
        return std::max(listed, 1);
    }

    void runLive(HlsPlaylist list)
    {
        auto lastNews = Clock::now();
        for (;;) {
            bool gotNew = false;
            const bool more = queueNew(list, &gotNew);
            firstPass = false;
            if (!more)
                break;
            const int target = targetSeconds(list.targetSeconds);
            if (gotNew)
                lastNews = Clock::now();
            else if (Clock::now() - lastNews > std::chrono::seconds(target * kStaleTargets))
                break;  // the station stopped adding segments
            // Reloads come every half target while nothing new came, else after one target; never
            // more than once a second, whatever the station says.
            pause(std::max(1000, gotNew ? target * 1000 : target * 500));
            if (cancelled)
                break;
            HlsPlaylist fresh;
            if (reloadPlaylist(&fresh))
                list = std::move(fresh);
            else
                list.segments.clear();  // nothing new this round; staleness ends it in time
        }
        ring.close();
    }

    // Finished: the segments in order, then the end; a restart begins again at its segment.
    void runFinished(const HlsPlaylist& list)
    {
        size_t index = 0;
        uint64_t epoch = ring.epoch();
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(fetchMutex);
                if (index >= list.segments.size())
                    wake.wait(lock, [this] { return cancelled || restartPending; });
                if (cancelled)
                    break;
                if (restartPending) {
                    index = restartSegment;
                    epoch = ring.epoch();
                    restartPending = false;
                    currentMap.clear();
                }
            }
            if (index >= list.segments.size())
                continue;
            if (queueSegment(list.segments[index], epoch) == Queued::Stopped && cancelled)
                break;
            ++index;
            firstPass = firstPass && index < list.segments.size();
            if (index >= list.segments.size())
                ring.close(epoch);
        }
        ring.close();
    }

    bool restartAt(size_t segment)
    {
        std::lock_guard<std::mutex> lock(fetchMutex);
        if (cancelled || segment >= starts.size())
            return false;
        restartSegment = segment;
        restartPending = true;
        ring.reset();  // under the lock: the fetching thread takes the new epoch with the request
        if (fetching)
            fetching->cancel();
        wake.notify_all();
        return true;
    }

    std::string url;
    std::string mediaUrl;
    int timeoutMs;
    RingBuffer ring;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> firstPass{true};  // the segments listed at the start are still coming
    std::atomic<bool> fragmented{false};  // fMP4 segments (an init section came)
    std::mutex fetchMutex;
    std::condition_variable wake;
    HttpDownload* fetching = nullptr;
    bool restartPending = false;  // under fetchMutex
    size_t restartSegment = 0;

    // Set by open(), read-only afterwards.
    bool finite = false;
    std::vector<double> starts;  // a finished playlist's segments, in seconds
    double length = 0;
    std::string httpTag;

    bool started = false;
    uint64_t next = 0;
    std::string currentMap;
    bool targetClampNoted = false;

    std::mutex metaMutex;
    std::deque<std::string> metas;  // a text stays put while newer ones come
    std::string lastTitle;
    std::function<void()> listener;

    std::thread thread;
};

HlsSource::HlsSource(std::string url, const NetConfig& config)
    : state_(std::make_shared<State>(std::move(url), config.timeoutMs)), config_(config)
{
    state_->mediaUrl = state_->url;
}

HlsSource::~HlsSource()
{
    state_->cancel();
    if (state_->thread.joinable())
        state_->thread.join();
}

void HlsSource::cancel()
{
    state_->cancel();
}

std::function<void()> HlsSource::canceller() const
{
    return [weak = std::weak_ptr<State>(state_)] {
        if (auto state = weak.lock())
            state->cancel();
    };
}

NetOpenResult HlsSource::open()
{
    HlsPlaylist list;
    if (!state_->openPlaylist(&list))
        return state_->cancelled ? NetOpenResult::Cancelled : NetOpenResult::CannotOpen;
    if (list.segments.empty())
        return NetOpenResult::CannotOpen;
    if (list.ended) {
        state_->finite = true;
        for (const HlsSegment& segment : list.segments) {
            state_->starts.push_back(state_->length);
            state_->length += segment.seconds;
        }
        state_->thread = std::thread([state = state_, list = std::move(list)] { state->runFinished(list); });
    } else {
        state_->thread = std::thread([state = state_, list = std::move(list)]() mutable { state->runLive(std::move(list)); });
    }
    // The first segment must come within the time-out, like a stream's first byte.
    size_t first = state_->ring.waitFor(1, Clock::now() + std::chrono::milliseconds(config_.timeoutMs));
    if (state_->cancelled)
        return NetOpenResult::Cancelled;
    if (first == 0)
        return state_->ring.closed() ? NetOpenResult::CannotOpen : NetOpenResult::TimedOut;
    return NetOpenResult::Ok;
}

const char* HlsSource::httpTag() const
{
    return state_->httpTag.empty() ? nullptr : state_->httpTag.c_str();
}

bool HlsSource::finite() const
{
    return state_->finite;
}

const std::vector<double>& HlsSource::segmentStarts() const
{
    return state_->starts;
}

double HlsSource::lengthSeconds() const
{
    return state_->length;
}

bool HlsSource::restartAt(size_t segment)
{
    if (!state_->restartAt(segment))
        return false;
    position_ = 0;
    return true;
}

void HlsSource::setMetaListener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> lock(state_->metaMutex);
    state_->listener = std::move(listener);
}

const char* HlsSource::metaTag() const
{
    std::lock_guard<std::mutex> lock(state_->metaMutex);
    return state_->metas.empty() ? nullptr : state_->metas.back().c_str();
}

size_t HlsSource::read(void* buffer, size_t bytes)
{
    if (bytes == 0)
        return 0;
    size_t got = 0;
    if (!probing_) {
        got = state_->ring.read(buffer, bytes, Clock::time_point::max());
    } else {
        // While the decoders look, a read answers what the station has published: it waits while
        // the segments listed at the start still come, not for new ones, or a decoder that
        // searches far for its sync would wait out the station's next segments. Fragmented MP4
        // is the exception: its reader must see the next fragment's header before it can start.
        const auto deadline = Clock::now() + std::chrono::milliseconds(config_.timeoutMs);
        do {
            got = state_->ring.read(buffer, bytes, Clock::now() + std::chrono::milliseconds(20));
        } while (got == 0 && (state_->firstPass || state_->fragmented) && Clock::now() < deadline);
    }
    position_ += got;
    return got;
}

} // namespace vbass
