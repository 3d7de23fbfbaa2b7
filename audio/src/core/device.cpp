#include "core/device.h"

#include "core/channel.h"
#include "core/config.h"
#include "core/library.h"
#include "core/sampleformat.h"

#include <algorithm>
#include <chrono>

namespace vbass {

std::shared_ptr<Device> Device::open(int number, DWORD freq, DWORD flags, int* error) {
    if (!deviceExists(number)) {
        *error = BASS_ERROR_DEVICE;
        return nullptr;
    }
    OutputFormat format;
    format.rate = freq ? static_cast<int>(freq) : 44100;
    format.channels = (flags & BASS_DEVICE_MONO) ? 1 : 2;
    format.bits = (flags & BASS_DEVICE_8BITS) ? 8 : 16;
    if (format.rate < 1000 || format.rate > 384000) {
        *error = BASS_ERROR_FORMAT;
        return nullptr;
    }
    const int bufferMs = static_cast<int>(configValue(BASS_CONFIG_DEV_BUFFER));
    std::unique_ptr<Output> output = number == 0 ? openNosound(format, bufferMs, error)
                                                 : openAlsa(deviceDriver(number), format, bufferMs, error);
    if (!output)
        return nullptr;
    return std::shared_ptr<Device>(new Device(number, flags, format, std::move(output)));
}

Device::Device(int number, DWORD flags, OutputFormat format, std::unique_ptr<Output> output)
    : number_(number), flags_(flags), format_(format), output_(std::move(output)) {
    thread_ = std::thread([this] { run(); });
    threadId_ = thread_.get_id();
}

Device::~Device() { shutdown(); }

void Device::shutdown() {
    std::vector<std::shared_ptr<Channel>> playing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        playing.swap(playing_);
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    syncs_.stop();
}

void Device::addPlaying(const std::shared_ptr<Channel>& channel) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (quit_)
            return;
        if (std::find(playing_.begin(), playing_.end(), channel) == playing_.end())
            playing_.push_back(channel);
    }
    wake_.notify_all();
}

template <typename Pred>
void Device::removePlayingIf(const Channel* channel, Pred&& stillStopped) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stillStopped())
        return;
    playing_.erase(std::remove_if(playing_.begin(), playing_.end(),
                                  [&](const std::shared_ptr<Channel>& c) { return c.get() == channel; }),
                   playing_.end());
}

void Device::removePlaying(const Channel* channel) { removePlayingIf(channel, [] { return true; }); }

void Device::removePlaying(const Channel* channel, uint64_t serial) {
    removePlayingIf(channel, [&] { return channel->playSerial() == serial; });
}

void Device::setRunning(bool running) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = running;
    }
    wake_.notify_all();
}

bool Device::running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

uint64_t Device::lagFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rendered_ - std::min(heard_, rendered_);
}

uint64_t Device::renderedFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rendered_;
}

void Device::run() {
    const size_t period = output_->periodFrames();
    const int channels = format_.channels;
    const SampleType type = format_.bits == 8 ? SampleType::Int8 : SampleType::Int16;
    std::vector<std::shared_ptr<Channel>> playing;
    bool wasActive = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wasActive && (playing_.empty() || !running_)) {
                // Going idle: let what was written be heard, so END syncs come on time.
                lock.unlock();
                output_->drain();
                lock.lock();
                heard_ = rendered_;
                syncs_.setHeard(heard_);
                wasActive = false;
            }
            wake_.wait(lock, [&] { return quit_ || (running_ && !playing_.empty()); });
            if (quit_)
                break;
            playing = playing_;
        }
        wasActive = true;
        mix_.assign(period * channels, 0.0f);
        bool allStarved = false;
        mixPeriod(playing, period, &allStarved);
        playing.clear();

        bytes_.resize(period * static_cast<size_t>(format_.bytesPerFrame()));
        toBytes(mix_.data(), mix_.size(), type, bytes_.data());
        if (!output_->write(bytes_.data(), period)) {
            // The device is gone: wait for the next change rather than spin on errors.
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(100));
        }
        size_t delay = output_->delay();
        uint64_t heard;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            heard_ = rendered_ - std::min<uint64_t>(delay, rendered_);
            heard = heard_;
        }
        syncs_.setHeard(heard);
        if (allStarved && delay == 0) {
            // Only starved streams and an unpaced device: don't race through silence.
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, std::chrono::microseconds(period * 1000000 / format_.rate));
        }
    }
}

void Device::mixPeriod(std::vector<std::shared_ptr<Channel>>& playing, size_t frames, bool* allStarved) {
    uint64_t base;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        base = rendered_;
        rendered_ += frames;
    }
    bool starvedOnly = !playing.empty();
    for (auto& channel : playing) {
        size_t done = 0;
        RenderResult r;
        do {
            r = channel->render(mix_.data() + done * format_.channels, frames - done, format_.channels);
            for (const auto& f : r.fired) {
                if (f.sync.mixtime) {
                    channel->runSync(f.sync);
                } else {
                    std::weak_ptr<Channel> weak = channel;
                    SyncDef sync = f.sync;
                    syncs_.post(base + done + f.offset, channel->handle(), [weak, sync] {
                        if (auto c = weak.lock())
                            c->runSync(sync);
                    });
                }
            }
            done += r.frames;
        } while (r.mixtimeStop && done < frames);
        if (!r.starved)
            starvedOnly = false;
        if (r.ended && channel->autoFree()) {
            DWORD handle = channel->handle();
            // After the END syncs (posted before, same due frame), on the sync thread.
            syncs_.post(base + done, handle, [handle] { freeChannel(handle); });
        }
        if (!r.playing || r.ended)
            removePlaying(channel.get(), r.playSerial);
    }
    *allStarved = starvedOnly;
}

} // namespace vbass
