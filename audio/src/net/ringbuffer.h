// Bounded byte queue between one producer thread (the download) and one consumer thread (the
// decoder's reads). Both sides block: the producer while the buffer is full, the consumer while it
// is empty. close() ends the data (the consumer still drains what is buffered); cancel() ends both
// sides at once and drops what is buffered. Every wait wakes on close and cancel, so neither thread
// can be left waiting on a peer that went away.
//
// Thread contract: write() from one thread, read() from one other thread; every other call from any
// thread. Sizes are in bytes, deadlines on the steady clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vbass {

class RingBuffer {
public:
    using Clock = std::chrono::steady_clock;

    enum class ReadStatus { Data, End, Cancelled, TimedOut };

    explicit RingBuffer(size_t capacity);

    static constexpr uint64_t kAnyEpoch = ~uint64_t(0);

    // Copies all of `bytes`, waiting for room as needed. Answers how many were queued: fewer than
    // asked only when the buffer was closed or cancelled meanwhile, or (given an `epoch`) reset
    // since that epoch began.
    size_t write(const void* data, size_t bytes, uint64_t epoch = kAnyEpoch);

    // Copies up to `bytes` bytes once at least one is buffered. `*status` tells why 0 came back:
    // End (closed and drained), Cancelled, or TimedOut (the deadline passed with nothing buffered).
    size_t read(void* buffer, size_t bytes, Clock::time_point deadline, ReadStatus* status = nullptr);
    size_t read(void* buffer, size_t bytes, ReadStatus* status = nullptr)
    {
        return read(buffer, bytes, Clock::time_point::max(), status);
    }

    // Copies up to `bytes` of what is buffered without taking it; does not wait.
    size_t peek(void* buffer, size_t bytes) const;
    // Waits until at least `bytes` are buffered (capped at the capacity), the data ends, it is
    // cancelled or the deadline passes; answers the buffered count then.
    size_t waitFor(size_t bytes, Clock::time_point deadline);

    void close(uint64_t epoch = kAnyEpoch);  // no more data; readers drain the rest
    // Drops what is buffered and opens a closed buffer again for a new run of data (a seek); the
    // new epoch is answered. A writer of an older epoch queues nothing more. Not after cancel().
    uint64_t reset();
    uint64_t epoch() const;
    void cancel();  // stop both sides now

    size_t buffered() const;
    size_t capacity() const { return data_.size(); }
    bool closed() const;
    uint64_t totalWritten() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable readable_;
    std::condition_variable writable_;
    std::vector<uint8_t> data_;
    size_t head_ = 0;   // next byte to read
    size_t count_ = 0;  // bytes buffered
    uint64_t total_ = 0;
    bool closed_ = false;
    bool cancelled_ = false;
    uint64_t epoch_ = 0;
};

} // namespace vbass
