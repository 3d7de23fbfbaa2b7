#include "core/device.h"

#include "core/channel.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/library.h"
#include "core/sampleformat.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace vbass {

namespace {

// How long an output stays open with nothing to play.
constexpr int kIdleCloseMs = 2000;
// What a change leaves queued before it: enough that the output never runs dry while the rest is
// mixed again, little enough that the change is heard at once.
constexpr size_t kKeepMs = 20;
// Added to the sleep until a period has been heard.
constexpr double kWakeSlackSeconds = 0.005;

OutputParams outputParams() {
    OutputParams params;
    params.bufferMs = static_cast<int>(configValue(BASS_CONFIG_DEV_BUFFER));
    params.periodMs = std::max(1, std::min(static_cast<int>(configValue(BASS_CONFIG_UPDATEPERIOD)), params.bufferMs / 2));
    params.properties = outputProperties();
    return params;
}

// What a person calls the output of a driver ("alsa" with its PCM).
std::string outputLabel(const std::string& driver, const std::string& device) {
    if (driver == "pipewire")
        return "PipeWire";
    if (driver == "pulse")
        return "PulseAudio";
    return "ALSA \"" + (device.empty() ? std::string("default") : device) + "\"";
}

// Why an output did not open, from the code its driver gave.
std::string failureText(const std::string& label, bool server, int error, const OutputFormat& format) {
    switch (error) {
    case BASS_ERROR_BUSY:
        return label + ": busy (used by another program)";
    case BASS_ERROR_FORMAT:
        return label + ": refuses " + std::to_string(format.rate) + " Hz, " + std::to_string(format.channels)
               + " channel(s), " + std::to_string(format.bits) + " bits";
    case BASS_ERROR_MEM:
        return label + ": out of memory";
    case BASS_ERROR_DRIVER:
        return label + (server ? ": no server answers" : ": cannot be opened");
    default:
        return label + ": not available";
    }
}

// Opens the output of device `number`; device 1 takes the first driver that works. A failure
// notes what was tried and why (BASS_VP_ErrorGetCause).
std::unique_ptr<Output> openOutput(int number, OutputFormat& format, std::string* name, int* error,
                                   const Output* previous = nullptr) {
    OutputParams params = outputParams();
    params.previous = previous;
    if (number == 0) {
        name->clear();
        auto output = openNosound(format, params, error);
        if (!output)
            noteCause(BASS_VP_CAUSE_NONE, 0, "device 0 (\"No sound\"): not available");
        return output;
    }
    if (number == 1) {
        std::string tried;
        for (const OutputDriver& driver : outputDrivers()) {
            OutputFormat attempt = format;
            if (auto output = driver.open("", attempt, params, error)) {
                format = attempt;
                *name = driver.name == std::string("alsa") ? "default" : driver.name;
                return output;
            }
            const bool server = driver.name != std::string("alsa");
            tried += (tried.empty() ? "" : "; ") + failureText(outputLabel(driver.name, ""), server, *error, attempt);
        }
        noteCause(BASS_VP_CAUSE_NONE, 0, tried);
        return nullptr;
    }
    const DeviceEntry entry = deviceEntry(number);
    if (entry.driver < 0) {
        *error = BASS_ERROR_DEVICE;
        noteCause(BASS_VP_CAUSE_NONE, 0, "there is no device " + std::to_string(number));
        return nullptr;
    }
    *name = entry.id;
    const OutputDriver& driver = outputDrivers()[static_cast<size_t>(entry.driver)];
    auto output = driver.open(entry.device, format, params, error);
    if (!output)
        noteCause(BASS_VP_CAUSE_NONE, 0,
                  "device " + std::to_string(number) + " (\"" + entry.name + "\"), "
                      + failureText(outputLabel(driver.name, entry.device), driver.name != std::string("alsa"),
                                    *error, format));
    return output;
}

} // namespace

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
    std::string name;
    std::unique_ptr<Output> output = openOutput(number, format, &name, error);
    if (!output)
        return nullptr;
    return std::shared_ptr<Device>(new Device(number, flags, format, std::move(output), std::move(name)));
}

Device::Device(int number, DWORD flags, OutputFormat format, std::unique_ptr<Output> output, std::string name)
    : number_(number), flags_(flags), format_(format), output_(std::move(output)), outputName_(std::move(name)) {
    const size_t buffer = output_->bufferFrames();
    bufferFrames_ = buffer;
    const int periodMs = outputParams().periodMs;
    period_ = std::clamp<size_t>(output_->periodFrames(static_cast<size_t>(format_.rate)
                                                       * static_cast<size_t>(periodMs) / 1000),
                                 32, std::max<size_t>(32, buffer / 2));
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

int Device::latencyMs() const {
    std::lock_guard<std::mutex> lock(outputMutex_);
    return static_cast<int>(bufferFrames_ * 1000 / static_cast<size_t>(format_.rate));
}

std::string Device::outputName() const {
    std::lock_guard<std::mutex> lock(outputMutex_);
    return outputName_;
}

void Device::setProperty(const std::string& key, const char* value) {
    std::lock_guard<std::mutex> lock(outputMutex_);
    if (output_)
        output_->setProperty(key, value);
}

void Device::addPlaying(const std::shared_ptr<Channel>& channel) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (quit_)
            return;
        if (std::find(playing_.begin(), playing_.end(), channel) == playing_.end()) {
            // Joining others that are playing: heard now, not after what is queued.
            if (!playing_.empty())
                rewind_ = true;
            playing_.push_back(channel);
        }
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
        if (running_ && !running)
            rewind_ = true;
        running_ = running;
    }
    wake_.notify_all();
}

bool Device::running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

void Device::requestRewind() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rewind_ = true;
    }
    wake_.notify_all();
}

uint64_t Device::lagFrames() const {
    uint64_t rendered;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rendered = rendered_;
    }
    return rendered - std::min(syncs_.heard(), rendered);
}

void Device::run() {
    const int channels = format_.channels;
    const SampleType type = format_.bits == 8 ? SampleType::Int8 : SampleType::Int16;
    std::vector<std::shared_ptr<Channel>> playing;
    for (;;) {
        bool rewind;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            auto busy = [&] { return quit_ || rewind_ || (running_ && !playing_.empty()); };
            if (!busy() && output_ && output_->closesWhenIdle()
                && !wake_.wait_for(lock, std::chrono::milliseconds(kIdleCloseMs), busy)) {
                lock.unlock();
                closeIdle();
                lock.lock();
            }
            wake_.wait(lock, busy);
            if (quit_)
                break;
            rewind = rewind_;
            rewind_ = false;
        }
        if (!output_ && !reopen()) {
            recover();
            continue;
        }
        const long delay = output_->delay();
        if (delay < 0) {
            recover();
            continue;
        }
        uint64_t rendered = hearWith(delay);
        const double fps = output_->framesPerSecond();
        size_t refill = 0;  // frames that must be written now, over the old sound (refillsDiscarded)
        if (rewind) {
            // The change is heard after what is kept: the rest is mixed again from there, where
            // the channels ramp to their new level. A stopped device drops everything.
            bool run;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                run = running_;
            }
            long dropped = run ? output_->discard(keepFrames()) : Output::kNoDiscard;
            if (dropped == Output::kNoDiscard) {
                // What the output held when it dropped it is exactly what was not heard.
                dropped = output_->drop();
                if (dropped < 0) {
                    recover();
                    continue;
                }
                hearWith(dropped);
                rewindTo(heard_, false);
                syncs_.setClock(heard_, 0, heard_);
                continue;  // look again: maybe nothing plays any more
            }
            if (dropped < 0) {
                recover();
                continue;
            }
            rewindTo(rendered - std::min<uint64_t>(static_cast<uint64_t>(dropped), rendered), true);
            rendered = hearWith(delay - dropped);
            if (output_->refillsDiscarded())
                refill = static_cast<size_t>(dropped);
            if (refill == 0)
                continue;  // look again: maybe nothing plays any more
        }
        syncs_.setClock(heard_, fps, rendered);

        const size_t buffer = output_->bufferFrames();
        const size_t queued = static_cast<size_t>(rewind ? output_->delay() : delay);
        if (refill == 0 && queued + period_ > buffer && fps > 0) {
            // Full enough: sleep until a period has been heard, unless something changes first
            // (and a little longer, so that an estimate that moves in steps needs no second look).
            const auto wait = std::chrono::duration<double>(static_cast<double>(queued + period_ - buffer) / fps
                                                            + kWakeSlackSeconds);
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, wait, [&] { return quit_ || rewind_ || !running_ || playing_.empty(); });
            continue;
        }
        // Top it up to the full buffer (a whole buffer at the start, about a period afterwards).
        const size_t frames = std::max({refill, period_, buffer > queued ? buffer - queued : 0});
        // Over old sound, the first few milliseconds go out at once, before the rest is mixed:
        // the output reaches the end of what it kept soon.
        size_t piece = refill > 0 ? std::min(frames, keepFrames()) : frames;
        bool allStarved = false, written = true;
        for (size_t left = frames; left > 0 && written; left -= piece, piece = left) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                playing = playing_;
            }
            mix_.assign(piece * static_cast<size_t>(channels), 0.0f);
            mix(playing, piece, &allStarved);
            playing.clear();
            bytes_.resize(piece * static_cast<size_t>(format_.bytesPerFrame()));
            toBytes(mix_.data(), mix_.size(), type, bytes_.data());
            written = output_->write(bytes_.data(), piece);
        }
        if (!written) {
            recover();
            continue;
        }
        // What was just written may end a channel: the syncs learn of it now, not at the next wake.
        const long after = output_->delay();
        if (after < 0) {
            recover();
            continue;
        }
        rendered = hearWith(after);
        syncs_.setClock(heard_, fps, rendered);
        if (allStarved && fps <= 0) {
            // Only starved streams and an unpaced device: don't race through silence.
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, std::chrono::microseconds(period_ * 1000000 / static_cast<size_t>(format_.rate)),
                           [&] { return quit_ || rewind_; });
        }
    }
}

uint64_t Device::hearWith(long queued) {
    uint64_t rendered;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rendered = rendered_;
    }
    heard_ = rendered - std::min<uint64_t>(static_cast<uint64_t>(queued), rendered);
    return rendered;
}

void Device::mix(std::vector<std::shared_ptr<Channel>>& playing, size_t frames, bool* allStarved) {
    uint64_t base;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        base = rendered_;
        rendered_ += frames;
    }
    // Forget channels whose frames have all been heard.
    mixed_.erase(std::remove_if(mixed_.begin(), mixed_.end(),
                                [&](const Mixed& m) { return m.until <= heard_ || m.channel.expired(); }),
                 mixed_.end());
    bool starvedOnly = !playing.empty();
    for (const auto& channel : playing) {
        bool starved = false;
        renderChannel(channel, base, 0, frames, &starved);
        if (!starved)
            starvedOnly = false;
    }
    *allStarved = starvedOnly;
}

void Device::renderChannel(const std::shared_ptr<Channel>& channel, uint64_t base, size_t offset, size_t frames,
                           bool* starved) {
    size_t done = offset;
    RenderResult r;
    do {
        r = channel->render(mix_.data() + done * static_cast<size_t>(format_.channels), frames - done,
                            format_.channels, base + done, heard_);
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
    *starved = r.starved;
    if (r.frames > 0 || done > offset) {
        auto it = std::find_if(mixed_.begin(), mixed_.end(), [&](const Mixed& m) { return m.channel.lock() == channel; });
        if (it == mixed_.end())
            mixed_.push_back({channel, base + done});
        else
            it->until = base + done;
    }
    if (r.ended) {
        const uint64_t endFrame = base + done;
        removePlaying(channel.get(), r.playSerial);
        if (std::shared_ptr<Channel> next = channel->takeNext(); next && next->startLinked(channel, endFrame)) {
            // The linked channel goes on from the very next frame, in this period already.
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!quit_)
                    playing_.push_back(next);
            }
            if (done < frames) {
                bool nextStarved = false;
                renderChannel(next, base, done, frames, &nextStarved);
            }
        }
        if (channel->autoFree()) {
            DWORD handle = channel->handle();
            // After the END syncs (posted before, same due frame), on the sync thread.
            syncs_.post(endFrame, handle, [handle] { freeChannel(handle); });
        }
    } else if (!r.playing) {
        removePlaying(channel.get(), r.playSerial);
    }
}

void Device::rewindTo(uint64_t cut, bool mixesOn) {
    std::vector<std::shared_ptr<Channel>> revived;
    for (const Mixed& m : mixed_) {
        std::shared_ptr<Channel> channel = m.channel.lock();
        if (!channel || m.until <= cut)
            continue;
        switch (channel->rewindTo(cut, mixesOn)) {
        case Channel::Rewound::Revived:
            revived.push_back(channel);
            break;
        case Channel::Rewound::Unstarted:
            removePlaying(channel.get());
            break;
        case Channel::Rewound::Kept:
            break;
        }
    }
    mixed_.clear();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rendered_ = cut;
        for (auto& c : revived)
            if (std::find(playing_.begin(), playing_.end(), c) == playing_.end())
                playing_.push_back(c);
    }
    syncs_.cut(cut);
}

void Device::recover() {
    // What was queued is lost: the channels go on from the last frame known to be heard.
    uint64_t rendered;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rendered = rendered_;
    }
    heard_ = std::min(std::max(heard_, syncs_.heard()), rendered);
    rewindTo(heard_, false);
    for (auto& channel : channelsOf(this))
        for (const SyncDef& sync : channel->takeSyncs(BASS_SYNC_DEV_FAIL)) {
            std::weak_ptr<Channel> weak = channel;
            syncs_.post(0, channel->handle(), [weak, sync] {
                if (auto c = weak.lock())
                    c->runSync(sync);
            });
        }
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_for(lock, std::chrono::milliseconds(VP_REOPEN_INTERVAL_MS), [&] { return quit_; }))
                return;
        }
        if (reopen())
            return;
    }
}

size_t Device::keepFrames() const {
    return static_cast<size_t>(format_.rate) * kKeepMs / 1000;
}

void Device::closeIdle() {
    if (output_->delay() != 0)
        return;  // still playing out what it has: closed at the next idle moment
    std::unique_ptr<Output> closed;
    std::lock_guard<std::mutex> lock(outputMutex_);
    closed = std::move(output_);
}

bool Device::reopen() {
    OutputFormat format = format_;
    std::string name;
    int error = 0;
    std::unique_ptr<Output> output = openOutput(number_, format, &name, &error, output_.get());
    if (!output)
        return false;
    if (format.rate != format_.rate || format.channels != format_.channels || format.bits != format_.bits)
        return false;  // the mix is made for the format it was opened with
    std::unique_ptr<Output> old;
    {
        std::lock_guard<std::mutex> lock(outputMutex_);
        old = std::move(output_);
        output_ = std::move(output);
        outputName_ = std::move(name);
        bufferFrames_ = output_->bufferFrames();
    }
    // A new output starts empty: every frame rendered so far counts as heard.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        heard_ = rendered_;
    }
    syncs_.setClock(heard_, 0, heard_);
    return true;
}

} // namespace vbass
