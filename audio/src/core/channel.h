// A channel: one decoder turned into the channel's sample format, positions, syncs, resampling to
// its device and mixing. Made by createStream (streams.h); reached through its handle (library.h).
//
// What a playing channel renders is kept until it is heard (its history): when the device drops its
// queue (see device.h), `rewindTo` moves the unheard part back into the channel (its replay), which
// plays again before anything new is decoded. So positions, END and POS syncs and a link to the next
// channel all follow what is heard, not what was mixed ahead.
//
// Threads: entry points call from any thread; the device's output thread calls `render`; a channel
// whose source may block (ByteSource::mayBlock(), e.g. size() == -1) and that plays on a device
// decodes ahead on a feeder thread of its own, so a slow network never stalls the output; while
// that thread has nothing yet the channel plays silence and reports BASS_ACTIVE_STALLED. A decoding
// channel whose source may block and cannot seek (a network stream) is decoded ahead into the same
// buffer by BASS_ChannelGetData itself, holding only decoderMutex_ while it waits, so the threads
// that bring the data and call back meanwhile (the download thread) never wait for the reader.
// Locks: see library.h.
// Units: frames are at the decoder's rate (the channel's own); bytes are in the channel's format.
#pragma once

#include "bass.h"
#include "core/pictures.h"
#include "core/resampler.h"
#include "core/sampleformat.h"
#include "core/streams.h"
#include "core/syncs.h"
#include "decoders/decoder.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vbass {

class Device;

// What one render or pull call produced, and the syncs whose points it passed.
struct RenderResult {
    struct Fired {
        size_t offset;  // output frames into this call
        SyncDef sync;
    };
    size_t frames = 0;
    std::vector<Fired> fired;
    bool mixtimeStop = false;  // stopped at a MIXTIME sync: run it, then call again
    bool ended = false;        // the channel's end was reached (and it stopped)
    bool starved = false;      // no data yet (a network stream waiting for its source)
    bool playing = true;       // false when the channel is not (or no longer) playing
    uint64_t playSerial = 0;   // Channel::playSerial() when this was made
};

class Channel : public std::enable_shared_from_this<Channel> {
public:
    Channel(StreamSpec request, std::unique_ptr<Decoder> decoder, std::shared_ptr<Device> device);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    void setHandle(DWORD handle) { handle_ = handle; }
    DWORD handle() const { return handle_; }
    bool isModule() const { return module_; }
    bool decodeOnly() const { return (flags_ & BASS_STREAM_DECODE) != 0; }
    bool autoFree() const { return (flags_ & BASS_STREAM_AUTOFREE) != 0; }
    const std::shared_ptr<Device>& device() const { return device_; }
    // Counts BASS_ChannelPlay calls, so the output thread drops a channel that stopped only if it
    // was not played again meanwhile (see Device::removePlaying).
    uint64_t playSerial() const { return playSerial_.load(); }

    // Starts the feeder thread where one is needed. Called once, after the handle is set.
    void start();
    // Stops everything that runs for this channel (feeder, pending syncs, a read blocked on its
    // source, whichever thread is in it); the channel answers nothing afterwards. Called by
    // freeChannel.
    void shutdown();

    // Entry-point operations; each sets the thread's error code.
    BOOL play(bool restart);
    BOOL pause();
    BOOL stop();
    DWORD isActive();
    BOOL setAttribute(DWORD attrib, float value);
    BOOL getAttribute(DWORD attrib, float* value);
    QWORD getLength(DWORD mode);
    QWORD getPosition(DWORD mode);
    BOOL setPosition(QWORD pos, DWORD mode);
    double bytesToSeconds(QWORD bytes) const;
    QWORD secondsToBytes(double seconds) const;
    BOOL getInfo(BASS_CHANNELINFO* info);
    const char* getTags(DWORD type);
    DWORD getData(void* buffer, DWORD length);
    HSYNC setSync(DWORD type, QWORD param, SYNCPROC* proc, void* user);
    BOOL removeSync(HSYNC sync);
    BOOL update();

    // Output thread: mixes up to `frames` frames into `mix` (device channels, float), applying
    // volume. Stops early at a MIXTIME sync. `deviceFrame` is the device frame of the first one;
    // history before `heard` (a device frame) is let go.
    RenderResult render(float* mix, size_t frames, int deviceChannels, uint64_t deviceFrame, uint64_t heard);

    // Output thread, after the device dropped everything from device frame `cut` on. The level
    // goes back to where it was at `cut`. When `mixesOn` (the device mixes again from `cut` while
    // what it kept plays), a ramp down of a pause or stop that was dropped is mixed again.
    enum class Rewound {
        Kept,       // state unchanged
        Revived,    // had reached its end, or faded out, in the dropped part: to be mixed again
        Unstarted,  // had been started by its link in the dropped part: waiting for it again
    };
    Rewound rewindTo(uint64_t cut, bool mixesOn);

    // The gapless link (BASS_VP_ChannelSetNext).
    BOOL setNext(const std::shared_ptr<Channel>& next);
    // Output thread, at this channel's end: the linked channel, once.
    std::shared_ptr<Channel> takeNext();
    // Output thread: starts this channel as the one linked to `from`, from device frame `frame`.
    bool startLinked(const std::shared_ptr<Channel>& from, uint64_t frame);

    // Runs a fired sync's callback if the channel and sync still stand (on any thread, no lock).
    void runSync(const SyncDef& sync);
    // The syncs of one type (BASS_SYNC_META, BASS_SYNC_DEV_FAIL) that fire now; one-time ones go.
    std::vector<SyncDef> takeSyncs(DWORD type);
    // Fires the syncs of `type` now: on the device's sync thread, or in the calling thread for a
    // MIXTIME sync or a decoding channel when `inCaller` (no lock of this channel held).
    void fireSyncs(DWORD type, bool inCaller);

private:
    size_t pull(float* out, size_t frames, RenderResult& result);  // under mutex_
    size_t readInput(float* out, size_t frames, bool* ended, bool* starved);  // under mutex_
    size_t decodeDirect(float* out, size_t frames);  // under decoderMutex_
    void dropDecodedAhead();  // under mutex_ and decoderMutex_: a seek of a source read ahead
    // BASS_ChannelGetData of a read-ahead channel: decodes until `frames` frames wait in the fifo
    // or the input ended. Takes decoderMutex_, with no other lock held.
    void decodeAhead(size_t frames);
    // The frame of the next POS sync still to fire in this pass, or infinity. Under mutex_ and
    // syncMutex_.
    double nextPosSync() const;
    bool setAttributeLocked(DWORD attrib, float value);  // under mutex_; sets the error on failure
    void restartAt(int64_t frame);  // under mutex_: positions and resampler from `frame`
    size_t replayFrames() const { return (replay_.size() / static_cast<size_t>(chans_)) - replayPos_; }
    // Under mutex_: the input position of the frame being heard (device frame `heard`).
    double heardPosition(uint64_t heard) const;
    // Under mutex_: aims the level at the channel's volume and pan (silence when `fadeOut`),
    // ramping there over rampFrames() from where it is when that changed.
    void aimLevel(bool fadeOut);
    size_t rampFrames() const;
    void feederLoop();
    void stopFeeder();
    int64_t bytesPerFrame() const { return static_cast<int64_t>(chans_) * bytesPerSample(type_); }
    double outputRate() const;

    DWORD handle_ = 0;
    StreamSpec spec_;
    std::unique_ptr<Decoder> decoder_;
    std::shared_ptr<Device> device_;
    const DWORD flags_;
    const bool module_;
    const SampleType type_;
    const int decChans_;  // channels the decoder delivers
    const int chans_;     // channels of the channel (1 with BASS_SAMPLE_MONO)
    const int rate_;      // the decoder's rate

    std::mutex mutex_;
    enum class State { Stopped, Playing, Paused } state_ = State::Stopped;
    bool freed_ = false;
    std::atomic<uint64_t> playSerial_{0};
    bool stalled_ = false;
    bool inputEnded_ = false;  // the decoder has delivered its last frame
    bool ended_ = false;       // ... and the last frame has been output
    bool endFired_ = false;    // END syncs of this pass are out
    float volume_ = 1.0f;
    float pan_ = 0.0f;
    float gainDb_ = 0.0f;      // BASS_ATTRIB_VP_GAIN
    float gain_ = 1.0f;        // ... as a factor, applied with the volume
    // The level as mixed (left, right, and pan-less for a mono device): where the next frame has
    // it, where it is going, by how much a frame and for how many frames more.
    struct Level {
        float at[3] = {0, 0, 0};
        float target[3] = {0, 0, 0};
        float step[3] = {0, 0, 0};
        size_t rampLeft = 0;
        Level after(size_t frames) const;  // the same, `frames` frames further on
    };
    Level level_;
    bool levelSet_ = false;  // nothing mixed yet: the first frame starts at the level
    bool fadeOut_ = false;   // paused or stopped while playing: the ramp down is still to be mixed
    float freq_;               // BASS_ATTRIB_FREQ: playback rate
    int srcQuality_;
    Resampler resampler_;
    double syncFrom_ = 0;      // POS syncs at or after this frame have not fired in this pass
    int64_t startFrame_ = 0;   // where the current pass started (seek or restart)
    std::vector<float> inBuf_, outBuf_, decBuf_;

    // Rendered frames (output rate, chans_ channels, before volume) not known to be heard yet.
    struct Block {
        uint64_t deviceFrame;  // of the first frame
        std::vector<float> frames;
        std::vector<RenderResult::Fired> fired;  // syncs that fire when heard, by frame in the block
        bool ended;                              // the channel's end came after the last frame
        Level level;                             // at the first frame, with the ramp it was mixed with
        bool fading;                             // mixed as the ramp down of a pause or stop
    };
    std::deque<Block> history_;
    uint64_t renderedUntil_ = 0;  // device frame after the last one rendered (0: none since a restart)
    // Taken back by a rewind: played before anything new.
    std::vector<float> replay_;
    size_t replayPos_ = 0;                         // frames of replay_ already played again
    std::vector<RenderResult::Fired> replayFired_;  // by frame of replay_
    bool stoppedAtEnd_ = false;  // stopped because the end was reached, not by a call

    // The link: `next_` follows this one; `linkedFrom_` was followed by this one at `linkFrame_`.
    std::weak_ptr<Channel> next_;
    std::weak_ptr<Channel> linkedFrom_;
    uint64_t linkFrame_ = 0;
    bool startedByLink_ = false;

    std::mutex decoderMutex_;
    // The decoder passed into other tags (decodeDirect); the META and OGG_CHANGE syncs are owed.
    std::atomic<bool> tagsChanged_{false};
    // Fires them when owed; `inCaller` as for fireSyncs.
    void announceTagChange(bool inCaller);
    // The picture found in the decoder's tag blocks, looked for once (under decoderMutex_).
    std::unique_ptr<Picture> picture_;
    bool pictureSought_ = false;

    // The syncs, under a leaf lock of their own: the download thread fires META syncs with no other
    // lock, so it never waits for a reader that holds mutex_ while waiting for that thread's data.
    std::mutex syncMutex_;
    std::vector<SyncDef> syncs_;
    bool syncsClosed_ = false;  // freed: none fires any more

    // Feeder (network streams that play): decoded frames ahead of the output.
    std::mutex fifoMutex_;
    std::condition_variable fifoSpace_;
    std::deque<float> fifo_;
    size_t fifoCapacity_ = 0;  // samples
    bool feederEnded_ = false;
    bool feederQuit_ = false;
    uint64_t feederEpoch_ = 0;  // under decoderMutex_ and fifoMutex_: a seek's count
    bool feederMode_ = false;  // set once by start(), before the channel is shared
    bool readAhead_ = false;   // likewise: a decoding channel that decodes ahead (decodeAhead)
    std::thread feeder_;
};

} // namespace vbass
