#include "core/channel.h"

#include "core/config.h"
#include "core/device.h"
#include "core/errors.h"
#include "core/library.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vbass {

namespace {

constexpr size_t kInputChunk = 4096;  // frames decoded per decoder call

constexpr DWORD kSyncFlags = BASS_SYNC_MIXTIME | BASS_SYNC_ONETIME | 0x20000000 /* BASS_SYNC_THREAD */;

// How long a change of level takes: a step that long is not heard as a click, and it is short enough
// to pass for immediate.
constexpr double kRampSeconds = 0.005;

// Adds `frames` frames of `chans` channels to `mix` of `devChans` channels. The gains (left, right
// and, for a mono device, the pan-less one) start at `gain` and move by `step` per frame for the
// first `ramp` frames; `gain` is left where the last frame had it.
void mixInto(float* mix, const float* in, size_t frames, int chans, int devChans, float* gain, const float* step,
             size_t ramp) {
    float left = gain[0], right = gain[1], mono = gain[2];
    const float scale = 2.0f / static_cast<float>(chans + chans % 2);
    for (size_t f = 0; f < frames; ++f) {
        if (f < ramp) {
            left += step[0];
            right += step[1];
            mono += step[2];
        }
        const float* s = in + f * chans;
        float* o = mix + f * devChans;
        if (devChans == 1) {
            float sum = 0;
            for (int c = 0; c < chans; ++c)
                sum += s[c];
            o[0] += sum / chans * mono;
        } else if (chans == 1) {
            o[0] += s[0] * left;
            o[1] += s[0] * right;
        } else if (chans == 2) {
            o[0] += s[0] * left;
            o[1] += s[1] * right;
        } else {
            // More channels than the device: even ones to the left, odd ones to the right.
            float l = 0, r = 0;
            for (int c = 0; c < chans; ++c)
                (c % 2 ? r : l) += s[c];
            o[0] += l * scale * left;
            o[1] += r * scale * right;
        }
    }
    gain[0] = left;
    gain[1] = right;
    gain[2] = mono;
}

} // namespace

Channel::Channel(StreamSpec request, std::unique_ptr<Decoder> decoder, std::shared_ptr<Device> device)
    : spec_(std::move(request)),
      decoder_(std::move(decoder)),
      device_(std::move(device)),
      flags_(spec_.flags),
      module_(spec_.module),
      type_(sampleTypeOfFlags(spec_.flags)),
      decChans_(decoder_->channels()),
      chans_((spec_.flags & BASS_SAMPLE_MONO) ? 1 : decoder_->channels()),
      rate_(decoder_->rate()),
      freq_(static_cast<float>(decoder_->rate())),
      srcQuality_(static_cast<int>(configValue(BASS_CONFIG_SRC))) {
    restartAt(0);
}

Channel::~Channel() { stopFeeder(); }

void Channel::stopFeeder() {
    if (!feeder_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(fifoMutex_);
        feederQuit_ = true;
    }
    fifoSpace_.notify_all();
    spec_.source->cancel();  // wakes a read blocked on the network (the destructor comes here alone)
    feeder_.join();
}

double Channel::outputRate() const {
    return decodeOnly() ? static_cast<double>(freq_) : static_cast<double>(device_->format().rate);
}

void Channel::start() {
    if (!spec_.source->mayBlock())
        return;
    // A reader that waits on such a source must not hold mutex_ meanwhile (see decodeAhead). One
    // that can seek is left as it is: seeking would have to drop what was decoded ahead.
    if (decodeOnly()) {
        readAhead_ = !spec_.source->seekable();
        return;
    }
    // A source that may block (network) must not stall the output thread: decode it ahead.
    const size_t ms = configValue(BASS_CONFIG_BUFFER);
    fifoCapacity_ = std::max<size_t>(kInputChunk, static_cast<size_t>(rate_) * ms / 1000) * chans_;
    feederMode_ = true;
    feeder_ = std::thread([this] { feederLoop(); });
}

void Channel::shutdown() {
    // First, before any lock: a thread blocked in a read (BASS_ChannelGetData on a decoding network
    // stream, or the feeder) holds the channel's locks until its read returns.
    spec_.source->cancel();
    bool wasPlaying;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wasPlaying = state_ == State::Playing;
        freed_ = true;
        state_ = State::Stopped;
        fadeOut_ = false;
        next_.reset();
        std::lock_guard<std::mutex> slock(syncMutex_);
        syncsClosed_ = true;
    }
    device_->removePlaying(this);
    // Freed while it plays: what the device holds of it goes too.
    if (wasPlaying && !decodeOnly())
        device_->requestRewind();
    device_->syncs().forget(handle_);
    stopFeeder();
}

void Channel::feederLoop() {
    std::vector<float> buf(kInputChunk * chans_);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(fifoMutex_);
            fifoSpace_.wait(lock, [&] { return feederQuit_ || fifo_.size() < fifoCapacity_; });
            if (feederQuit_)
                return;
        }
        size_t got;
        uint64_t epoch;
        {
            std::lock_guard<std::mutex> lock(decoderMutex_);
            got = decodeDirect(buf.data(), kInputChunk);
            epoch = feederEpoch_;  // changed only under decoderMutex_ (a seek)
        }
        announceTagChange(true);
        std::lock_guard<std::mutex> lock(fifoMutex_);
        if (epoch != feederEpoch_)
            continue;  // decoded at the place a seek left
        fifo_.insert(fifo_.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(got * chans_));
        if (got < kInputChunk) {
            feederEnded_ = true;
            return;
        }
    }
}

void Channel::dropDecodedAhead() {
    bool restartFeeder;
    {
        std::lock_guard<std::mutex> lock(fifoMutex_);
        fifo_.clear();
        ++feederEpoch_;
        restartFeeder = feederMode_ && feederEnded_ && !feederQuit_;
        feederEnded_ = false;
    }
    fifoSpace_.notify_all();
    // A feeder that reached the end has returned (or is returning): the new place needs one again.
    if (restartFeeder) {
        feeder_.join();
        feeder_ = std::thread([this] { feederLoop(); });
    }
}

size_t Channel::decodeDirect(float* out, size_t frames) {
    size_t got;
    if (chans_ == decChans_) {
        got = std::min(frames, decoder_->read(out, frames));
    } else {
        decBuf_.resize(frames * decChans_);
        got = std::min(frames, decoder_->read(decBuf_.data(), frames));
        for (size_t f = 0; f < got; ++f) {
            float sum = 0;
            for (int c = 0; c < decChans_; ++c)
                sum += decBuf_[f * decChans_ + c];
            out[f] = sum / decChans_;
        }
    }
    quantize(out, got * chans_, type_);
    if (decoder_->takeTagsChanged())
        tagsChanged_ = true;
    return got;
}

void Channel::decodeAhead(size_t frames) {
    std::lock_guard<std::mutex> lock(decoderMutex_);
    std::vector<float> buf;
    for (;;) {
        size_t have;
        {
            std::lock_guard<std::mutex> flock(fifoMutex_);
            if (feederEnded_)
                return;
            have = fifo_.size() / chans_;
        }
        if (have >= frames)
            return;
        const size_t want = std::min(frames - have, kInputChunk);
        buf.resize(want * chans_);
        const size_t got = decodeDirect(buf.data(), want);
        std::lock_guard<std::mutex> flock(fifoMutex_);
        fifo_.insert(fifo_.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(got * chans_));
        if (got < want)
            feederEnded_ = true;
    }
}

size_t Channel::readInput(float* out, size_t frames, bool* ended, bool* starved) {
    if (!feederMode_ && !readAhead_) {
        size_t got;
        {
            std::lock_guard<std::mutex> lock(decoderMutex_);
            got = decodeDirect(out, frames);
        }
        // Under mutex_ here: a decoding channel's caller fires them once the pull is done.
        if (!decodeOnly())
            announceTagChange(false);
        *ended = got < frames;
        return got;
    }
    size_t got;
    {
        std::lock_guard<std::mutex> lock(fifoMutex_);
        got = std::min(frames, fifo_.size() / chans_);
        std::copy(fifo_.begin(), fifo_.begin() + static_cast<ptrdiff_t>(got * chans_), out);
        fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<ptrdiff_t>(got * chans_));
        if (got < frames) {
            *ended = feederEnded_;
            *starved = !feederEnded_;
        }
    }
    fifoSpace_.notify_all();
    return got;
}

void Channel::restartAt(int64_t frame) {
    resampler_.reset(chans_, freq_, outputRate(), srcQuality_, frame);
    syncFrom_ = static_cast<double>(frame);
    startFrame_ = frame;
    inputEnded_ = false;
    ended_ = false;
    endFired_ = false;
    stalled_ = false;
    stoppedAtEnd_ = false;
    startedByLink_ = false;
    history_.clear();
    renderedUntil_ = 0;
    replay_.clear();
    replayPos_ = 0;
    replayFired_.clear();
}

size_t Channel::pull(float* out, size_t frames, RenderResult& result) {
    size_t produced = 0;
    while (produced < frames) {
        const double pos = resampler_.position();
        // POS syncs whose frame the next output frame reaches.
        bool fired = false;
        double limit;
        std::unique_lock<std::mutex> slock(syncMutex_);
        for (auto it = syncs_.begin(); it != syncs_.end();) {
            if (it->type == BASS_SYNC_POS && it->frame >= syncFrom_ && static_cast<double>(it->frame) <= pos) {
                result.fired.push_back({produced, *it});
                result.mixtimeStop = result.mixtimeStop || it->mixtime;
                fired = true;
                if (it->onetime) {
                    it = syncs_.erase(it);
                    continue;
                }
            }
            ++it;
        }
        if (fired) {
            syncFrom_ = std::floor(pos) + 1;
            if (result.mixtimeStop)
                break;
        }
        limit = nextPosSync();
        slock.unlock();  // the reads below may wait on the network

        const size_t want = frames - produced;
        bool starved = false;
        // Equal rates: decode straight into the output, up to the next sync point.
        if (resampler_.passthrough() && !resampler_.ended() && resampler_.pending() == 0) {
            const double room = limit - pos;
            const size_t direct = room >= static_cast<double>(want) ? want : static_cast<size_t>(std::ceil(room));
            if (direct > 0) {
                bool ended = false;
                float* to = out + produced * chans_;
                const size_t got = readInput(to, direct, &ended, &starved);
                resampler_.passThrough(to, got);
                produced += got;
                if (ended) {
                    resampler_.pushEnd();
                    inputEnded_ = true;
                }
                if (got > 0) {
                    syncFrom_ = std::max(syncFrom_, std::floor(resampler_.position() - 1) + 1);
                    continue;
                }
                if (starved) {
                    result.starved = true;
                    break;
                }
            }
        }
        for (size_t need = resampler_.inputWanted(want); need > 0 && !resampler_.ended();) {
            const size_t chunk = std::min(need, kInputChunk);
            inBuf_.resize(chunk * chans_);
            bool ended = false;
            size_t got = readInput(inBuf_.data(), chunk, &ended, &starved);
            resampler_.push(inBuf_.data(), got);
            need -= std::min(need, got);
            if (ended) {
                resampler_.pushEnd();
                inputEnded_ = true;
            }
            if (starved)
                break;
        }
        const size_t n = resampler_.produce(out + produced * chans_, want, limit);
        produced += n;
        if (n > 0) {
            syncFrom_ = std::max(syncFrom_, std::floor(resampler_.position() - resampler_.step()) + 1);
            continue;
        }
        if (resampler_.drained()) {
            ended_ = true;
            result.ended = true;
            if (!endFired_) {
                endFired_ = true;
                std::lock_guard<std::mutex> slock(syncMutex_);
                for (auto it = syncs_.begin(); it != syncs_.end();) {
                    if (it->type == BASS_SYNC_END) {
                        result.fired.push_back({produced, *it});
                        if (it->onetime) {
                            it = syncs_.erase(it);
                            continue;
                        }
                    }
                    ++it;
                }
            }
            break;
        }
        if (resampler_.position() >= limit)
            continue;  // at a sync point: fire it at the top
        result.starved = true;
        break;
    }
    result.frames = produced;
    return produced;
}

double Channel::nextPosSync() const {
    double limit = std::numeric_limits<double>::infinity();
    for (const auto& s : syncs_)
        if (s.type == BASS_SYNC_POS && s.frame >= syncFrom_)
            limit = std::min(limit, static_cast<double>(s.frame));
    return limit;
}

RenderResult Channel::render(float* mix, size_t frames, int deviceChannels, uint64_t deviceFrame, uint64_t heard) {
    RenderResult result;
    std::lock_guard<std::mutex> lock(mutex_);
    result.playSerial = playSerial_;
    // Paused or stopped while it played: it goes on for a ramp down to silence first.
    const bool fading = !freed_ && state_ != State::Playing && fadeOut_;
    if (freed_ || (state_ != State::Playing && !fading)) {
        result.playing = false;
        return result;
    }
    aimLevel(fading);
    if (fading)
        frames = std::min(frames, level_.rampLeft);  // none when it is silent already
    const Level start = level_;
    outBuf_.resize(frames * chans_);
    // What a rewind took back plays first, with the syncs that fired in it.
    size_t n = std::min(frames, replayFrames());
    if (n > 0) {
        std::copy_n(replay_.begin() + static_cast<ptrdiff_t>(replayPos_ * chans_), n * chans_, outBuf_.begin());
        auto due = std::stable_partition(replayFired_.begin(), replayFired_.end(),
                                         [&](const RenderResult::Fired& f) { return f.offset >= replayPos_ + n; });
        for (auto it = due; it != replayFired_.end(); ++it)
            result.fired.push_back({it->offset - replayPos_, it->sync});
        replayFired_.erase(due, replayFired_.end());
        replayPos_ += n;
        if (replayFrames() == 0) {
            replay_.clear();
            replayPos_ = 0;
        }
    }
    if (n < frames) {
        RenderResult more;
        n += pull(outBuf_.data() + n * chans_, frames - n, more);
        for (auto& f : more.fired)
            result.fired.push_back({f.offset + (n - more.frames), f.sync});
        result.mixtimeStop = more.mixtimeStop;
        result.ended = more.ended;
        result.starved = more.starved;
    }
    result.frames = n;
    stalled_ = result.starved && n == 0;
    const size_t ramp = std::min(n, level_.rampLeft);
    mixInto(mix, outBuf_.data(), ramp, chans_, deviceChannels, level_.at, level_.step, ramp);
    level_.rampLeft -= ramp;
    if (level_.rampLeft == 0)
        std::copy_n(level_.target, 3, level_.at);  // exact, whatever the rounding of the steps
    mixInto(mix + ramp * static_cast<size_t>(deviceChannels), outBuf_.data() + ramp * chans_, n - ramp, chans_,
            deviceChannels, level_.at, level_.step, 0);
    if (fading && level_.rampLeft == 0) {
        // Faded out: silent from here on, and heard as paused or stopped.
        fadeOut_ = false;
        result.playing = false;
    }

    // Keep it until heard.
    while (!history_.empty()
           && history_.front().deviceFrame + history_.front().frames.size() / static_cast<size_t>(chans_) <= heard)
        history_.pop_front();
    if (n > 0 || result.ended) {
        Block block{deviceFrame, std::vector<float>(outBuf_.begin(), outBuf_.begin() + static_cast<ptrdiff_t>(n * chans_)),
                    {}, result.ended, start, fading};
        for (const auto& f : result.fired)
            if (!f.sync.mixtime)
                block.fired.push_back(f);
        history_.push_back(std::move(block));
        renderedUntil_ = deviceFrame + n;
    }
    if (result.ended) {
        state_ = State::Stopped;
        stoppedAtEnd_ = true;
    }
    return result;
}

size_t Channel::rampFrames() const { return std::max<size_t>(1, static_cast<size_t>(outputRate() * kRampSeconds)); }

void Channel::aimLevel(bool fadeOut) {
    const DWORD gvol = configValue(module_ ? BASS_CONFIG_GVOL_MUSIC : BASS_CONFIG_GVOL_STREAM);
    const float volume = fadeOut ? 0.0f : gain_ * volume_ * static_cast<float>(gvol) / 10000.0f;
    const float target[3] = {volume * std::min(1.0f, 1.0f - pan_), volume * std::min(1.0f, 1.0f + pan_), volume};
    if (!levelSet_) {
        // The first sound of a channel starts at its level (a gapless follower must not dip).
        std::copy_n(target, 3, level_.at);
        std::copy_n(target, 3, level_.target);
        levelSet_ = true;
    }
    if (std::equal(target, target + 3, level_.target))
        return;
    // A new level: ramp to it from where the sound is now. A ramp to silence stops a step short
    // of it, so that the last frame of a fade is still heard (none is lost to a pause).
    const size_t ramp = rampFrames();
    const float steps = static_cast<float>(volume == 0.0f ? ramp + 1 : ramp);
    for (int i = 0; i < 3; ++i) {
        level_.target[i] = target[i];
        level_.step[i] = (target[i] - level_.at[i]) / steps;
    }
    level_.rampLeft = ramp;
}

Channel::Level Channel::Level::after(size_t frames) const {
    Level l = *this;
    if (frames >= rampLeft) {
        std::copy_n(target, 3, l.at);
        l.rampLeft = 0;
    } else {
        for (int i = 0; i < 3; ++i)
            l.at[i] += step[i] * static_cast<float>(frames);
        l.rampLeft -= frames;
    }
    return l;
}

double Channel::heardPosition(uint64_t heard) const {
    double pos = resampler_.position() - static_cast<double>(replayFrames()) * resampler_.step();
    // Frames rendered but not heard yet: ahead of the ear by that much.
    if (renderedUntil_ > heard) {
        size_t inHistory = 0;
        for (const Block& b : history_)
            inHistory += b.frames.size() / static_cast<size_t>(chans_);
        const uint64_t lag = std::min<uint64_t>(renderedUntil_ - heard, inHistory);
        pos -= static_cast<double>(lag) * resampler_.step();
    }
    return std::max(static_cast<double>(startFrame_), pos);
}

Channel::Rewound Channel::rewindTo(uint64_t cut, bool mixesOn) {
    std::shared_ptr<Channel> from;
    Rewound rewound = Rewound::Kept;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (freed_)
            return Rewound::Kept;
        std::vector<float> taken;
        std::vector<RenderResult::Fired> takenFired;
        bool ended = false;
        bool fadeTaken = false;  // the part taken back held the ramp down of a pause or stop
        bool levelTaken = false;
        Level level;             // at the first frame taken back
        while (!history_.empty()) {
            Block& b = history_.back();
            const size_t size = b.frames.size() / static_cast<size_t>(chans_);
            if (b.deviceFrame + size <= cut)
                break;  // heard already (an end at `cut` itself is heard with it)
            const size_t keep = b.deviceFrame >= cut ? 0 : static_cast<size_t>(cut - b.deviceFrame);
            const size_t moved = size - keep;
            // Blocks come off the back: what is already taken shifts behind this block's part.
            for (auto& f : takenFired)
                f.offset += moved;
            for (const auto& f : b.fired)
                if (f.offset >= keep)
                    takenFired.push_back({f.offset - keep, f.sync});
            taken.insert(taken.begin(), b.frames.begin() + static_cast<ptrdiff_t>(keep * chans_), b.frames.end());
            ended = ended || b.ended;
            level = b.level.after(keep);
            levelTaken = true;
            fadeTaken = fadeTaken || b.fading;
            if (keep == 0) {
                history_.pop_back();
            } else {
                b.frames.resize(keep * chans_);
                b.fired.erase(std::remove_if(b.fired.begin(), b.fired.end(),
                                             [&](const RenderResult::Fired& f) { return f.offset >= keep; }),
                              b.fired.end());
                b.ended = false;
                break;
            }
        }
        if (renderedUntil_ > cut)
            renderedUntil_ = cut;
        if (!taken.empty() || !takenFired.empty()) {
            const size_t takenFrames = taken.size() / static_cast<size_t>(chans_);
            for (auto& f : replayFired_)
                takenFired.push_back({f.offset - replayPos_ + takenFrames, f.sync});
            taken.insert(taken.end(), replay_.begin() + static_cast<ptrdiff_t>(replayPos_ * chans_), replay_.end());
            replay_ = std::move(taken);
            replayPos_ = 0;
            replayFired_ = std::move(takenFired);
        }
        if (levelTaken) {
            // Mixed again from `cut`: the level goes on from where it was heard there, so that a
            // change ramps from the sound that was kept.
            level_ = level;
            if (fadeTaken && state_ != State::Playing) {
                fadeOut_ = mixesOn;
                if (!mixesOn)
                    std::fill_n(level_.at, 3, 0.0f);  // cut off: the next play ramps up from silence
            }
        }
        if (fadeOut_ && fadeTaken && state_ != State::Playing) {
            // Its ramp down was dropped: it is mixed again after what was kept.
            rewound = Rewound::Revived;
        } else if (startedByLink_ && linkFrame_ > cut && state_ == State::Playing) {
            // Started by its link in the part that was dropped: wait for the link again.
            state_ = State::Stopped;
            startedByLink_ = false;
            from = linkedFrom_.lock();
            rewound = Rewound::Unstarted;
        } else if (ended && stoppedAtEnd_ && state_ == State::Stopped) {
            // The end it reached was not heard: it plays on to it again.
            state_ = State::Playing;
            stoppedAtEnd_ = false;
            ended_ = false;
            rewound = Rewound::Revived;
        }
    }
    if (from) {
        std::lock_guard<std::mutex> lock(from->mutex_);
        if (!from->freed_ && from->next_.expired())
            from->next_ = shared_from_this();
    }
    return rewound;
}

BOOL Channel::setNext(const std::shared_ptr<Channel>& next) {
    if (decodeOnly())
        return fail(BASS_ERROR_DECODE, FALSE);
    if (next) {
        if (next.get() == this)
            return fail(BASS_ERROR_ILLPARAM, FALSE);
        if (next->decodeOnly())
            return fail(BASS_ERROR_DECODE, FALSE);
        if (next->device_ != device_)
            return fail(BASS_ERROR_DEVICE, FALSE);
        std::lock_guard<std::mutex> lock(next->mutex_);
        if (next->freed_)
            return fail(BASS_ERROR_HANDLE, FALSE);
        if (next->state_ == State::Playing)
            return fail(BASS_ERROR_ALREADY, FALSE);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (freed_)
        return fail(BASS_ERROR_HANDLE, FALSE);
    next_ = next;
    return ok(TRUE);
}

std::shared_ptr<Channel> Channel::takeNext() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Channel> next = next_.lock();
    next_.reset();
    return next;
}

bool Channel::startLinked(const std::shared_ptr<Channel>& from, uint64_t frame) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (freed_ || state_ == State::Playing)
            return false;
        state_ = State::Playing;
        fadeOut_ = false;
        stalled_ = false;
        stoppedAtEnd_ = false;
        startedByLink_ = true;
        linkedFrom_ = from;
        linkFrame_ = frame;
        ++playSerial_;
    }
    return true;
}

void Channel::runSync(const SyncDef& sync) {
    {
        std::lock_guard<std::mutex> lock(syncMutex_);
        if (syncsClosed_)
            return;
        // A removed sync does not fire; a one-time sync was taken off the list when it fired.
        bool armed = sync.onetime || std::any_of(syncs_.begin(), syncs_.end(),
                                                 [&](const SyncDef& s) { return s.handle == sync.handle; });
        if (!armed)
            return;
    }
    sync.proc(sync.handle, handle_, 0, sync.user);
}

std::vector<SyncDef> Channel::takeSyncs(DWORD type) {
    std::lock_guard<std::mutex> lock(syncMutex_);
    std::vector<SyncDef> out;
    if (syncsClosed_)
        return out;
    for (auto it = syncs_.begin(); it != syncs_.end();) {
        if (it->type == type) {
            out.push_back(*it);
            if (it->onetime) {
                it = syncs_.erase(it);
                continue;
            }
        }
        ++it;
    }
    return out;
}

void Channel::fireSyncs(DWORD type, bool inCaller) {
    for (const SyncDef& sync : takeSyncs(type)) {
        if (inCaller && (sync.mixtime || decodeOnly())) {
            runSync(sync);
        } else {
            std::weak_ptr<Channel> weak = weak_from_this();
            device_->syncs().post(0, handle_, [weak, sync] {
                if (auto c = weak.lock())
                    c->runSync(sync);
            });
        }
    }
}

void Channel::announceTagChange(bool inCaller) {
    if (!tagsChanged_.exchange(false))
        return;
    fireSyncs(BASS_SYNC_OGG_CHANGE, inCaller);
    fireSyncs(BASS_SYNC_META, inCaller);
}

BOOL Channel::play(bool restart) {
    if (decodeOnly())
        return fail(BASS_ERROR_DECODE, FALSE);
    if (!device_->running())
        return fail(BASS_ERROR_START, FALSE);
    bool restarted = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (freed_)
            return fail(BASS_ERROR_HANDLE, FALSE);
        // A live stream cannot go back: restart just plays on, as with a blocked stream.
        if (restart && !feederMode_ && spec_.source->seekable()) {
            std::lock_guard<std::mutex> dlock(decoderMutex_);
            if (decoder_->seek(0)) {
                restartAt(0);
                restarted = state_ == State::Playing;
            }
        }
        state_ = State::Playing;
        fadeOut_ = false;  // a fade not mixed yet: the level ramps back from where it is
        stalled_ = false;
        stoppedAtEnd_ = false;
        startedByLink_ = false;
        ++playSerial_;
    }
    device_->addPlaying(shared_from_this());
    if (restarted)
        device_->requestRewind();
    return ok(TRUE);
}

BOOL Channel::pause() {
    if (decodeOnly())
        return fail(BASS_ERROR_DECODE, FALSE);
    uint64_t serial;
    bool fading;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != State::Playing)
            return fail(state_ == State::Paused ? BASS_ERROR_ALREADY : BASS_ERROR_NOPLAY, FALSE);
        state_ = State::Paused;
        startedByLink_ = false;
        serial = playSerial_;
        fading = fadeOut_ = device_->running();
    }
    // A fading channel stays with the device until its ramp is mixed (render then lets it go).
    if (!fading)
        device_->removePlaying(this, serial);
    device_->requestRewind();
    return ok(TRUE);
}

BOOL Channel::stop() {
    uint64_t serial;
    bool wasPlaying, fading;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wasPlaying = state_ == State::Playing;
        state_ = State::Stopped;
        stalled_ = false;
        stoppedAtEnd_ = false;
        startedByLink_ = false;
        serial = playSerial_;
        fading = fadeOut_ = wasPlaying && !decodeOnly() && !autoFree() && device_->running();
    }
    if (!fading)
        device_->removePlaying(this, serial);
    if (wasPlaying && !decodeOnly())
        device_->requestRewind();
    if (autoFree())
        freeChannel(handle_);
    return ok(TRUE);
}

DWORD Channel::isActive() {
    std::lock_guard<std::mutex> lock(mutex_);
    setError(BASS_OK);
    if (decodeOnly())
        return ended_ ? BASS_ACTIVE_STOPPED : BASS_ACTIVE_PLAYING;
    switch (state_) {
    case State::Playing:
        return stalled_ ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING;
    case State::Paused:
        return BASS_ACTIVE_PAUSED;
    default:
        return BASS_ACTIVE_STOPPED;
    }
}

BOOL Channel::setAttribute(DWORD attrib, float value) {
    if (std::isnan(value))
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    bool remix = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!setAttributeLocked(attrib, value))
            return FALSE;
        // The queued sound was mixed at the old level: mix it again, so the change is heard at once.
        remix = (attrib == BASS_ATTRIB_VOL || attrib == BASS_ATTRIB_PAN || attrib == BASS_ATTRIB_VP_GAIN)
                && state_ == State::Playing;
    }
    if (remix)
        device_->requestRewind();
    return ok(TRUE);
}

bool Channel::setAttributeLocked(DWORD attrib, float value) {
    switch (attrib) {
    case BASS_ATTRIB_VOL:
        volume_ = std::clamp(value, 0.0f, 1.0f);
        break;
    case BASS_ATTRIB_PAN:
        pan_ = std::clamp(value, -1.0f, 1.0f);
        break;
    case BASS_ATTRIB_VP_GAIN:
        gainDb_ = std::clamp(value, VP_GAIN_MIN_DB, VP_GAIN_MAX_DB);
        gain_ = std::pow(10.0f, gainDb_ / 20.0f);
        break;
    case BASS_ATTRIB_SRC:
        srcQuality_ = std::clamp(static_cast<int>(value), 0, 6);
        resampler_.retune(freq_, outputRate(), srcQuality_);
        break;
    case BASS_ATTRIB_FREQ:
        if (value != 0 && (value < 100 || value > 384000))
            return fail(BASS_ERROR_ILLPARAM, false);
        freq_ = value == 0 ? static_cast<float>(rate_) : value;
        resampler_.retune(freq_, outputRate(), srcQuality_);
        break;
    default:
        return fail(BASS_ERROR_ILLTYPE, false);
    }
    return true;
}

BOOL Channel::getAttribute(DWORD attrib, float* value) {
    if (!value)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    std::lock_guard<std::mutex> lock(mutex_);
    switch (attrib) {
    case BASS_ATTRIB_VOL:
        *value = volume_;
        break;
    case BASS_ATTRIB_PAN:
        *value = pan_;
        break;
    case BASS_ATTRIB_VP_GAIN:
        *value = gainDb_;
        break;
    case BASS_ATTRIB_SRC:
        *value = static_cast<float>(srcQuality_);
        break;
    case BASS_ATTRIB_FREQ:
        *value = freq_;
        break;
    default:
        return fail(BASS_ERROR_ILLTYPE, FALSE);
    }
    return ok(TRUE);
}

QWORD Channel::getLength(DWORD mode) {
    constexpr QWORD kFail = static_cast<QWORD>(-1);
    if ((mode & 0xffff) != BASS_POS_BYTE)
        return fail(BASS_ERROR_NOTAVAIL, kFail);
    std::lock_guard<std::mutex> lock(decoderMutex_);
    int64_t frames = decoder_->length();
    if (frames < 0)
        return fail(BASS_ERROR_NOTAVAIL, kFail);
    return ok(static_cast<QWORD>(frames) * static_cast<QWORD>(bytesPerFrame()));
}

QWORD Channel::getPosition(DWORD mode) {
    constexpr QWORD kFail = static_cast<QWORD>(-1);
    if ((mode & 0xffff) != BASS_POS_BYTE)
        return fail(BASS_ERROR_NOTAVAIL, kFail);
    const bool heard = !decodeOnly() && !(mode & BASS_POS_DECODE);
    const uint64_t heardFrame = heard ? device_->syncs().heard() : 0;
    std::lock_guard<std::mutex> lock(mutex_);
    // Rendered: what the device has of it, which a rewind may give back (the replay). A channel that
    // does not play stands where it goes on from: its rewind, when due, takes back the unheard rest.
    double pos = resampler_.position() - static_cast<double>(replayFrames()) * resampler_.step();
    if (heard && state_ == State::Playing)
        pos = heardPosition(heardFrame);
    if (inputEnded_)
        pos = std::min(pos, static_cast<double>(resampler_.endPosition()));
    return ok(static_cast<QWORD>(std::max(0.0, std::floor(pos))) * static_cast<QWORD>(bytesPerFrame()));
}

BOOL Channel::setPosition(QWORD pos, DWORD mode) {
    if ((mode & 0xffff) != BASS_POS_BYTE)
        return fail(BASS_ERROR_NOTAVAIL, FALSE);
    const int64_t frame = static_cast<int64_t>(pos / static_cast<QWORD>(bytesPerFrame()));
    bool playing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::lock_guard<std::mutex> dlock(decoderMutex_);
        // A decoder that moves its source itself seeks also while it is decoded ahead.
        const bool alone = decoder_->seeksAlone();
        if ((feederMode_ && !alone) || (!spec_.source->seekable() && !alone))
            return fail(BASS_ERROR_NOTAVAIL, FALSE);
        int64_t length = decoder_->length();
        if (pos > static_cast<QWORD>(INT64_MAX) || (length >= 0 && frame > length) || !decoder_->seek(frame))
            return fail(BASS_ERROR_POSITION, FALSE);
        if (feederMode_ || readAhead_)
            dropDecodedAhead();
        restartAt(frame);
        playing = state_ == State::Playing;
    }
    // Heard at once: what the device holds of the old place goes.
    if (playing && !decodeOnly())
        device_->requestRewind();
    return ok(TRUE);
}

double Channel::bytesToSeconds(QWORD bytes) const {
    return static_cast<double>(bytes / static_cast<QWORD>(bytesPerFrame())) / rate_;
}

QWORD Channel::secondsToBytes(double seconds) const {
    if (!(seconds > 0))
        return 0;
    // Whole frames only; the epsilon keeps 1.0 s at 44100 Hz from becoming 44099 frames.
    double frames = std::floor(seconds * rate_ + 1e-7);
    return static_cast<QWORD>(frames) * static_cast<QWORD>(bytesPerFrame());
}

BOOL Channel::getInfo(BASS_CHANNELINFO* info) {
    if (!info)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    std::memset(info, 0, sizeof *info);
    info->freq = static_cast<DWORD>(rate_);
    info->chans = static_cast<DWORD>(chans_);
    info->flags = flags_ & ~static_cast<DWORD>(BASS_UNICODE);
    info->ctype = decoder_->ctype();
    info->origres = 0;
    info->plugin = spec_.plugin ? spec_.plugin : decoder_->plugin();
    info->sample = 0;
    info->filename = spec_.filename.empty() ? nullptr : spec_.filename.c_str();
    return ok(TRUE);
}

const char* Channel::getTags(DWORD type) {
    const char* tags = spec_.tags ? spec_.tags(type) : nullptr;
    if (!tags) {
        std::lock_guard<std::mutex> lock(decoderMutex_);
        tags = decoder_->tags(type);
        // Decoders that hand out ID3v2 or Vorbis comments leave their pictures to the core.
        if (!tags && type == BASS_TAG_VP_PICTURE) {
            if (!pictureSought_) {
                pictureSought_ = true;
                auto found = std::make_unique<Picture>();
                if (pictureFromId3v2(decoder_->tags(BASS_TAG_ID3V2), found.get())
                    || pictureFromComments(decoder_->tags(BASS_TAG_OGG), found.get()))
                    picture_ = std::move(found);
            }
            tags = picture_ ? picture_->block() : nullptr;
        }
    }
    if (!tags)
        return fail(BASS_ERROR_NOTAVAIL, static_cast<const char*>(nullptr));
    return ok(tags);
}

DWORD Channel::getData(void* buffer, DWORD length) {
    constexpr DWORD kFail = static_cast<DWORD>(-1);
    if (length & BASS_DATA_FFT256)
        return fail(BASS_ERROR_NOTAVAIL, kFail);
    if (!decodeOnly())
        return fail(BASS_ERROR_NOTAVAIL, kFail);
    const SampleType type = (length & BASS_DATA_FLOAT) ? SampleType::Float : type_;
    const DWORD bytes = length & ~static_cast<DWORD>(BASS_DATA_FLOAT | BASS_DATA_FIXED);
    if (bytes == BASS_DATA_AVAILABLE)
        return ok(DWORD{0});
    if (!buffer)
        return fail(BASS_ERROR_ILLPARAM, kFail);
    const size_t frameBytes = static_cast<size_t>(chans_ * bytesPerSample(type));
    const size_t frames = bytes / frameBytes;
    // Float output goes straight into the caller's buffer when it is aligned for floats.
    const bool inPlace = type == SampleType::Float && reinterpret_cast<uintptr_t>(buffer) % alignof(float) == 0;
    size_t done = 0;
    size_t extra = 0;  // decoded ahead beyond the request, after a pull that found too little
    bool ended = false;
    while (done < frames) {
        if (readAhead_) {
            // Wait for the source without mutex_: the download thread calls back meanwhile (META
            // syncs, the DOWNLOADPROC), and those may ask this channel. Up to the next POS sync
            // only, so that sync fires before the read waits for what comes after it.
            size_t ahead = frames - done;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (freed_)
                    break;
                std::lock_guard<std::mutex> slock(syncMutex_);
                const double room = nextPosSync() - resampler_.position();
                if (room < static_cast<double>(ahead))
                    ahead = room > 0 ? static_cast<size_t>(std::ceil(room)) : 0;
            }
            decodeAhead(ahead + extra);
        }
        RenderResult r;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (freed_)
                break;
            char* to = static_cast<char*>(buffer) + done * frameBytes;
            if (inPlace) {
                pull(reinterpret_cast<float*>(to), frames - done, r);
            } else {
                outBuf_.resize((frames - done) * chans_);
                size_t n = pull(outBuf_.data(), frames - done, r);
                toBytes(outBuf_.data(), n * chans_, type, to);
            }
        }
        done += r.frames;
        announceTagChange(true);
        // A decoding channel's syncs all run here, in the caller's thread, at their point.
        for (const auto& f : r.fired)
            runSync(f.sync);
        ended = r.ended;
        if (readAhead_ && r.starved && !r.ended) {
            // Stuck without progress (another reader took the frames, or the pull wanted more than
            // was asked for): decode more than the request next time.
            extra = r.frames > 0 || !r.fired.empty() ? 0 : extra + kInputChunk;
            continue;
        }
        if (r.ended || r.starved || (!r.mixtimeStop && r.frames == 0))
            break;
    }
    if (done == 0 && ended)
        return fail(BASS_ERROR_ENDED, kFail);
    return ok(static_cast<DWORD>(done * frameBytes));
}

HSYNC Channel::setSync(DWORD type, QWORD param, SYNCPROC* proc, void* user) {
    if (!proc)
        return fail(BASS_ERROR_ILLPARAM, HSYNC{0});
    SyncDef sync;
    sync.type = type & ~kSyncFlags;
    sync.mixtime = (type & BASS_SYNC_MIXTIME) != 0;
    sync.onetime = (type & BASS_SYNC_ONETIME) != 0;
    sync.proc = proc;
    sync.user = user;
    switch (sync.type) {
    case BASS_SYNC_POS:
        sync.frame = param / static_cast<QWORD>(bytesPerFrame());
        break;
    case BASS_SYNC_END:
    case BASS_SYNC_META:
    case BASS_SYNC_OGG_CHANGE:
    case BASS_SYNC_DEV_FAIL:
        break;
    default:
        return fail(BASS_ERROR_ILLTYPE, HSYNC{0});
    }
    sync.handle = newSyncHandle();
    std::lock_guard<std::mutex> lock(syncMutex_);
    syncs_.push_back(sync);
    return ok(sync.handle);
}

BOOL Channel::removeSync(HSYNC sync) {
    std::lock_guard<std::mutex> lock(syncMutex_);
    auto it = std::find_if(syncs_.begin(), syncs_.end(), [&](const SyncDef& s) { return s.handle == sync; });
    if (it == syncs_.end())
        return fail(BASS_ERROR_HANDLE, FALSE);
    syncs_.erase(it);
    return ok(TRUE);
}

BOOL Channel::update() { return ok(TRUE); }

} // namespace vbass
