#include "net/httpdownload.h"

#include "core/dynlib.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace vbass {

namespace {

using Clock = std::chrono::steady_clock;

// Bounds on what a hostile server can make us keep.
constexpr size_t kMaxHeaderLines = 200;
constexpr size_t kMaxHeaderBytes = 64 * 1024;

// The libcurl calls used, each named once: the table of pointers is declared and resolved from
// this list.
// clang-format off
#define VP_CURL_ENTRY_POINTS(X) \
    X(global_init) \
    X(easy_init) \
    X(easy_setopt) \
    X(easy_cleanup) \
    X(easy_getinfo) \
    X(slist_append) \
    X(slist_free_all) \
    X(multi_init) \
    X(multi_add_handle) \
    X(multi_remove_handle) \
    X(multi_perform) \
    X(multi_poll) \
    X(multi_wakeup) \
    X(multi_info_read) \
    X(multi_cleanup)
// clang-format on

// libcurl, opened at the first download rather than with the library: it brings a TLS stack and
// a dozen other libraries whose loading would cost every program start, even one that never
// streams from the network.
struct Curl {
#define X(name) decltype(&::curl_##name) name;
    VP_CURL_ENTRY_POINTS(X)
#undef X
};

// Null when libcurl cannot be loaded; then every download fails to connect.
const Curl* curl()
{
    static const Curl* loaded = [] () -> const Curl* {
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        static Curl c;
        bool ok = true;
#define X(name) ok = ok && resolve(library, "curl_" #name, c.name);
        VP_CURL_ENTRY_POINTS(X)
#undef X
        // Kept loaded for good: its global state lives until the process ends.
        if (!ok || c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return nullptr;
        return &c;
    }();
    return loaded;
}

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

std::string trimmed(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// "HTTP/1.1 404 Not Found" and "ICY 200 OK" both carry the code after the first space.
int statusCode(const std::string& line)
{
    size_t space = line.find(' ');
    if (space == std::string::npos || line.size() < space + 4)
        return 0;
    int code = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(line[i])))
            return 0;
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

bool followsRedirect(int status)
{
    return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 ||
           status == 308;
}

HttpResult resultOf(CURLcode code)
{
    switch (code) {
    case CURLE_OK: return HttpResult::Ok;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return HttpResult::BadAddress;
    case CURLE_TOO_MANY_REDIRECTS: return HttpResult::TooManyRedirects;
    case CURLE_OPERATION_TIMEDOUT: return HttpResult::TimedOut;
    case CURLE_PARTIAL_FILE: return HttpResult::Truncated;
    default: return HttpResult::ConnectFailed;
    }
}

} // namespace

HttpDownload::HttpDownload(HttpOptions options, BodySink body, EndSink end)
    : options_(std::move(options)), body_(std::move(body)), end_(std::move(end))
{
}

HttpDownload::~HttpDownload()
{
    cancel();
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id())
        thread_.detach();  // the thread's last act was to drop its owner; it returns now
    join();
    if (multi_)
        curl()->multi_cleanup(static_cast<CURLM*>(multi_));
}

void HttpDownload::start(std::shared_ptr<void> owner)
{
    multi_ = curl() ? curl()->multi_init() : nullptr;
    thread_ = std::thread([this, owner]() mutable {
        run();
        owner.reset();  // may destroy this object: nothing of it is used after this line
    });
}

void HttpDownload::join()
{
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void HttpDownload::cancel()
{
    cancelled_ = true;
    if (multi_)
        curl()->multi_wakeup(static_cast<CURLM*>(multi_));
}

HttpResult HttpDownload::waitForHeaders()
{
    std::unique_lock<std::mutex> lock(mutex_);
    headersReady_.wait(lock, [this] { return headersResult_ != HttpResult::Pending; });
    return headersResult_;
}

std::string HttpDownload::header(const std::string& name) const
{
    for (size_t i = 1; i < final_.size(); ++i) {
        const std::string& line = final_[i];
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon != name.size())
            continue;
        if (startsWithNoCase(line, name.c_str()))
            return trimmed(line.substr(colon + 1));
    }
    return {};
}

void HttpDownload::publishHeaders(HttpResult result)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (headersResult_ != HttpResult::Pending)
        return;
    headersResult_ = result;
    headersReady_.notify_all();
}

size_t HttpDownload::onHeader(char* data, size_t size, size_t count, void* self)
{
    size_t bytes = size * count;
    std::string line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return static_cast<HttpDownload*>(self)->headerLine(std::move(line)) ? bytes : 0;
}

bool HttpDownload::headerLine(std::string line)
{
    if (cancelled_)
        return false;
    if (bodyFlows_)
        return true;  // trailers
    if (startsWithNoCase(line, "HTTP/") || startsWithNoCase(line, "ICY ")) {
        pending_.clear();
        pendingStatus_ = statusCode(line);
        pending_.push_back(std::move(line));
        return true;
    }
    if (!line.empty()) {
        size_t total = 0;
        for (const auto& l : pending_)
            total += l.size() + 1;
        if (pending_.size() < kMaxHeaderLines && total + line.size() < kMaxHeaderBytes)
            pending_.push_back(std::move(line));
        return true;
    }
    // A blank line ends one response's headers; informational ones and redirects curl will
    // follow are not the response we stream from.
    if (pendingStatus_ >= 100 && pendingStatus_ < 200)
        return true;
    bool hasLocation = std::any_of(pending_.begin(), pending_.end(),
                                   [](const std::string& l) { return startsWithNoCase(l, "location:"); });
    if (followsRedirect(pendingStatus_) && hasLocation)
        return true;
    final_ = std::move(pending_);
    status_ = pendingStatus_;
    if (status_ < 200 || status_ > 299) {
        publishHeaders(HttpResult::HttpError);
        return false;
    }
    bodyFlows_ = true;
    lastData_ = Clock::now();
    publishHeaders(HttpResult::Ok);
    return true;
}

size_t HttpDownload::onBody(char* data, size_t size, size_t count, void* self)
{
    auto* me = static_cast<HttpDownload*>(self);
    size_t bytes = size * count;
    if (me->cancelled_)
        return 0;
    if (!me->bodyFlows_)
        return bytes;  // the body of a redirect
    bool more = me->body_(reinterpret_cast<const uint8_t*>(data), bytes);
    me->lastData_ = Clock::now();
    return more && !me->cancelled_ ? bytes : 0;
}

void HttpDownload::run()
{
    CURLM* multi = static_cast<CURLM*>(multi_);
    const Curl* api = curl();
    CURL* easy = multi ? api->easy_init() : nullptr;
    if (!easy) {
        publishHeaders(HttpResult::ConnectFailed);
        end_(HttpResult::ConnectFailed);
        return;
    }
    curl_slist* request = api->slist_append(nullptr, "Icy-MetaData: 1");
    // SHOUTcast v1 servers answer "ICY 200 OK", which curl otherwise takes for HTTP/0.9.
    curl_slist* aliases = api->slist_append(nullptr, "ICY 200 OK");

    api->easy_setopt(easy, CURLOPT_URL, options_.url.c_str());
    api->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    api->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    api->easy_setopt(easy, CURLOPT_MAXREDIRS, options_.maxRedirects);
    api->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(options_.connectTimeoutMs));
    api->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(easy, CURLOPT_HTTPHEADER, request);
    api->easy_setopt(easy, CURLOPT_HTTP200ALIASES, aliases);
    api->easy_setopt(easy, CURLOPT_USERAGENT, "BASS/2.4");
    api->easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpDownload::onHeader);
    api->easy_setopt(easy, CURLOPT_HEADERDATA, this);
    api->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpDownload::onBody);
    api->easy_setopt(easy, CURLOPT_WRITEDATA, this);
    if (options_.offset > 0)
        api->easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, curl_off_t(options_.offset));
    api->multi_add_handle(multi, easy);

    const auto headerDeadline = Clock::now() + std::chrono::milliseconds(options_.connectTimeoutMs);
    HttpResult result = HttpResult::Pending;
    for (;;) {
        int running = 0;
        if (api->multi_perform(multi, &running) != CURLM_OK) {
            result = HttpResult::ConnectFailed;
            break;
        }
        if (running == 0)
            break;
        if (cancelled_) {
            result = HttpResult::Cancelled;
            break;
        }
        auto deadline = Clock::time_point::max();
        if (!bodyFlows_)
            deadline = headerDeadline;
        else if (options_.readTimeoutMs > 0)
            deadline = lastData_ + std::chrono::milliseconds(options_.readTimeoutMs);
        auto now = Clock::now();
        if (now >= deadline) {
            result = HttpResult::TimedOut;
            break;
        }
        // curl wants to be called back at least every second for its own timers.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        int waitMs = static_cast<int>(std::clamp<long long>(wait + 1, 1, 1000));
        api->multi_poll(multi, nullptr, 0, waitMs, nullptr);
    }
    if (result == HttpResult::Pending) {
        int left = 0;
        CURLMsg* msg = api->multi_info_read(multi, &left);
        result = (msg && msg->msg == CURLMSG_DONE) ? resultOf(msg->data.result) : HttpResult::ConnectFailed;
        if (cancelled_)
            result = HttpResult::Cancelled;
        long osError = 0;
        if (result == HttpResult::ConnectFailed && api->easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError) == CURLE_OK)
            osError_ = static_cast<int>(osError);
    }
    api->multi_remove_handle(multi, easy);
    api->easy_cleanup(easy);
    api->slist_free_all(request);
    api->slist_free_all(aliases);

    // A transfer that ended without a final response (or with an error status, already
    // published) tells waitForHeaders() why.
    publishHeaders(result == HttpResult::Ok || result == HttpResult::Truncated ? HttpResult::ConnectFailed
                                                                               : result);
    end_(result);
}

} // namespace vbass
