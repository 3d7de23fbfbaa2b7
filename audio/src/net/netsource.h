// The byte source of an internet stream: an HttpDownload feeding a RingBuffer through the ICY
// demultiplexer, read by the stream's decoder.
//
// Life of a source:
// 1. open() connects, checks the response and pre-buffers, on the caller's thread. Each of its
//    waits (headers and first byte, filling the pre-buffer) is bounded by `timeoutMs`; cancel()
//    from another thread ends them at once, also a cancel() that came before open() began (then
//    nothing is sent).
// 2. The decoders look at it (through makeRewindable, which lets each row start from the first
//    byte). Meanwhile a read gives up after `timeoutMs` without data, answering 0 from then on, so
//    a stalled server cannot hold the caller.
// 3. startStreaming() (any thread): from then a read blocks until data comes, the download ends
//    (server closed, error, or no data for `readTimeoutMs`), or cancel(); it answers 0 only then.
// read/seek/tell from one thread at a time; everything else from any thread. Metadata blocks become
// the META tag and then call the listener, on the download thread; the listener may free the
// stream. Tag texts stay valid while the source lives (a META text: until 16 newer ones came).
// Destroying the source stops the download at once and calls the DOWNLOADPROC no more.
#pragma once

#include "core/bytesource.h"
#include "net/ringbuffer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace vbass {

struct NetConfig {
    int timeoutMs = 5000;     // connect, headers, first data, pre-buffer
    int readTimeoutMs = 0;    // stall limit while streaming; 0 = none
    int bufferMs = 5000;      // the download buffer, in milliseconds of audio
    int prebufPercent = 75;   // of the buffer, filled before open() returns
};

enum class NetOpenResult { Ok, CannotOpen, TimedOut, Cancelled };

class NetSource final : public ByteSource {
public:
    // The BASS DOWNLOADPROC shape: called on the download thread with the audio bytes (metadata
    // removed), with the response header block and length 0 when `passHeaders`, and with
    // (null, 0) when the download ends.
    using DownloadProc = void (*)(const void* buffer, uint32_t length, void* user);

    NetSource(std::string url, uint64_t offset, const NetConfig& config, DownloadProc proc = nullptr,
              void* procUser = nullptr, bool passHeaders = false);
    ~NetSource() override;

    NetOpenResult open();
    void startStreaming();
    void cancel() override;
    // What cancel() does, callable from any thread as long as the caller likes: once the source is
    // gone it does nothing. For whoever must reach an opening source that another thread owns.
    std::function<void()> canceller() const;

    void setMetaListener(std::function<void()> listener);

    // Tag blocks: series of NUL-terminated strings ended by an empty one; null when absent.
    const char* httpTag() const;  // status line, then each header
    const char* icyTag() const;   // the icy-* headers
    const char* metaTag() const;  // the latest metadata text, one NUL-terminated string
    // The first audio bytes, without taking them; after open() only, before any read.
    std::string peek(size_t bytes) const;

    size_t read(void* buffer, size_t bytes) override;
    bool seek(uint64_t offset) override;
    uint64_t tell() const override { return position_; }
    int64_t size() const override { return -1; }
    bool seekable() const override { return false; }

private:
    struct Stream;  // what the download thread uses; lives on while that thread does
    std::shared_ptr<Stream> stream_;
    NetConfig config_;
    std::string httpTag_;
    std::string icyTag_;

    // Reader side.
    std::atomic<bool> probing_{true};
    bool probeTimedOut_ = false;
    RingBuffer::Clock::time_point probeDeadline_ = RingBuffer::Clock::time_point::max();
    uint64_t position_ = 0;
};

} // namespace vbass
