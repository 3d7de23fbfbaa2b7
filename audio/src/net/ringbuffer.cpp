/*
 * Keeps the bytes in a fixed circular array, with head_ marking the oldest byte and count_ the
 * number held, all under one mutex; writers wait on writable_ and readers on readable_, and each
 * change of state notifies the other side (close, cancel and reset notify both). An epoch counter,
 * raised by reset(), lets a writer tagged with an older epoch stop instead of filling the buffer
 * with stale data.
 */
#include "net/ringbuffer.h"

#include <algorithm>
#include <cstring>

namespace vbass {

namespace {

// wait_until with time_point::max() would overflow inside the clock conversion.
template <class Pred>
void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
               RingBuffer::Clock::time_point deadline, Pred ready)
{
    if (deadline == RingBuffer::Clock::time_point::max())
        cv.wait(lock, ready);
    else
        cv.wait_until(lock, deadline, ready);
}

} // namespace

// A capacity of 0 is raised to 1 so the modulo arithmetic never divides by zero.
RingBuffer::RingBuffer(size_t capacity) : data_(std::max<size_t>(capacity, 1)) {}

size_t RingBuffer::write(const void* data, size_t bytes, uint64_t epoch)
{
    auto in = static_cast<const uint8_t*>(data);
    size_t done = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (done < bytes) {
        const auto stale = [&] { return epoch != kAnyEpoch && epoch != epoch_; };
        writable_.wait(lock, [&] { return closed_ || cancelled_ || stale() || count_ < data_.size(); });
        if (closed_ || cancelled_ || stale())
            break;
        // The free region starts count_ bytes past head_, wrapping around; each run stops at the
        // array end so one memcpy is enough. With capacity 8, head 6 and count 1, the tail is 7
        // and at most 1 byte is copied before the next pass wraps to index 0.
        size_t tail = (head_ + count_) % data_.size();
        size_t run = std::min({bytes - done, data_.size() - count_, data_.size() - tail});
        std::memcpy(&data_[tail], in + done, run);
        count_ += run;
        total_ += run;
        done += run;
        readable_.notify_all();
    }
    return done;
}

size_t RingBuffer::peek(void* buffer, size_t bytes) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto out = static_cast<uint8_t*>(buffer);
    size_t done = std::min(bytes, count_);
    for (size_t i = 0; i < done; ++i)
        out[i] = data_[(head_ + i) % data_.size()];
    return done;
}

size_t RingBuffer::read(void* buffer, size_t bytes, Clock::time_point deadline, ReadStatus* status)
{
    ReadStatus dummy;
    ReadStatus& st = status ? *status : dummy;
    std::unique_lock<std::mutex> lock(mutex_);
    waitUntil(readable_, lock, deadline, [this] { return cancelled_ || closed_ || count_ > 0; });
    // Cancel wins over buffered data; cancel() also empties count_, so nothing that was queued is
    // handed out after it.
    if (cancelled_) {
        st = ReadStatus::Cancelled;
        return 0;
    }
    if (count_ == 0) {
        st = closed_ ? ReadStatus::End : ReadStatus::TimedOut;
        return 0;
    }
    auto out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < bytes && count_ > 0) {
        size_t run = std::min({bytes - done, count_, data_.size() - head_});
        std::memcpy(out + done, &data_[head_], run);
        head_ = (head_ + run) % data_.size();
        count_ -= run;
        done += run;
    }
    writable_.notify_all();
    st = ReadStatus::Data;
    return done;
}

size_t RingBuffer::waitFor(size_t bytes, Clock::time_point deadline)
{
    // Capped so that a request above the capacity cannot wait for a count the buffer can never
    // hold.
    bytes = std::min(bytes, data_.size());
    std::unique_lock<std::mutex> lock(mutex_);
    waitUntil(readable_, lock, deadline, [&] { return cancelled_ || closed_ || count_ >= bytes; });
    return count_;
}

void RingBuffer::close(uint64_t epoch)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (epoch != kAnyEpoch && epoch != epoch_)
        return;
    closed_ = true;
    readable_.notify_all();
    writable_.notify_all();
}

void RingBuffer::cancel()
{
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    count_ = 0;
    readable_.notify_all();
    writable_.notify_all();
}

uint64_t RingBuffer::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // reset leaves cancelled_ as it is, so a cancelled buffer stays cancelled; head_ need not
    // move, since count_ is 0.
    count_ = 0;
    closed_ = false;
    ++epoch_;
    readable_.notify_all();
    writable_.notify_all();
    return epoch_;
}

uint64_t RingBuffer::epoch() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return epoch_;
}

size_t RingBuffer::buffered() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

bool RingBuffer::closed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_ || cancelled_;
}

uint64_t RingBuffer::totalWritten() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
}

} // namespace vbass
