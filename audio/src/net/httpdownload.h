// One HTTP(S) transfer on a thread of its own, for an internet stream. It asks for ICY metadata,
// follows a bounded number of redirects, keeps the final response's status line and headers, and
// hands the body to a sink as it arrives.
//
// Contract:
// - The body sink and the end sink run on the download thread. The body sink may block (the ring
//   buffer is full); whoever blocks it must unblock it when cancel() is called. It answers false to
//   stop the transfer.
// - Time-outs, in milliseconds: the final response headers must arrive within `connectTimeoutMs`
//   of start(); after that the transfer fails when no body byte comes for `readTimeoutMs` (0: wait
//   as long as the stream lives). Time spent inside the body sink does not count as a stall.
// - cancel() (any thread) ends the transfer at once, even one waiting on a silent peer. join()
//   waits for the thread. The destructor cancels and joins, except on the download thread itself
//   (the last owner may let go from inside a sink): then the thread is left to finish on its own,
//   which it does without touching this object again.
// - Only http and https are fetched, for the first address and every redirect.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vbass {

struct HttpOptions {
    std::string url;
    uint64_t offset = 0;          // first body byte wanted (a Range request when not 0)
    int connectTimeoutMs = 5000;
    int readTimeoutMs = 0;
    long maxRedirects = 10;
};

enum class HttpResult {
    Pending,           // still running
    Ok,                // headers in (waitForHeaders) or body complete (end sink)
    BadAddress,        // not an http(s) address curl can parse
    ConnectFailed,     // name lookup, connection, TLS, or a broken response
    HttpError,         // the final status is not 2xx
    TooManyRedirects,
    TimedOut,
    Cancelled,
    Truncated,         // the server closed before the announced length
};

class HttpDownload {
public:
    using BodySink = std::function<bool(const uint8_t* data, size_t bytes)>;
    using EndSink = std::function<void(HttpResult result)>;

    HttpDownload(HttpOptions options, BodySink body, EndSink end);
    ~HttpDownload();
    HttpDownload(const HttpDownload&) = delete;
    HttpDownload& operator=(const HttpDownload&) = delete;

    // `owner` is held by the download thread until it ends, so whatever the sinks use can live in
    // it and outlast its other owners.
    void start(std::shared_ptr<void> owner = nullptr);
    void cancel();
    void join();  // no-op on the download thread itself

    // Blocks until the final response headers are complete (Ok) or the transfer has failed.
    HttpResult waitForHeaders();

    // The final response, valid once waitForHeaders() answered Ok: the status code and the
    // status line followed by each header line, without line ends.
    int status() const { return status_; }
    // After waitForHeaders() answered ConnectFailed: the errno of the connection (ECONNREFUSED...),
    // 0 when the system gave none (a name that does not resolve, a broken response).
    int osError() const { return osError_; }
    const std::vector<std::string>& headerLines() const { return final_; }
    // The value of the first header named `name` (case-insensitive), trimmed; empty when absent.
    std::string header(const std::string& name) const;

private:
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    void run();
    bool headerLine(std::string line);
    void publishHeaders(HttpResult result);

    HttpOptions options_;
    BodySink body_;
    EndSink end_;
    std::thread thread_;
    std::atomic<bool> cancelled_{false};
    void* multi_ = nullptr;  // CURLM*, set before the thread starts

    // Written by the download thread only; read by others after headersResult_ leaves Pending.
    std::vector<std::string> pending_;  // the response being received
    int pendingStatus_ = 0;
    std::vector<std::string> final_;
    int status_ = 0;
    int osError_ = 0;
    bool bodyFlows_ = false;
    std::chrono::steady_clock::time_point lastData_;

    std::mutex mutex_;
    std::condition_variable headersReady_;
    HttpResult headersResult_ = HttpResult::Pending;
};

} // namespace vbass
