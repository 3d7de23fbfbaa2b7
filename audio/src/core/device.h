// An initialised output device: its Output, the output thread that mixes the playing channels, and
// the SyncThread that runs their callbacks when their points are heard.
//
// The output thread keeps the output nearly full (BASS_CONFIG_DEV_BUFFER) and wakes only to top it
// up (every BASS_CONFIG_UPDATEPERIOD) or when told to; while nothing plays it sleeps. A change that
// must be heard at once (a channel stops, pauses, starts, seeks, changes volume; BASS_Stop) asks for
// a rewind: the output thread drops what the output holds unheard beyond the next few milliseconds
// (Output::discard; everything where the output cannot, or for BASS_Stop), every channel takes back
// what it had rendered for that part (Channel::rewindTo) and the mix is made again from there; the
// channels ramp to a new level, and a paused or stopped one ramps down before it falls silent, so
// the change makes no click and leaves no gap. A failed output is handled the same way, then opened again until it works.
// Thread-safe; lock rules in library.h.
#pragma once

#include "bass.h"
#include "core/syncs.h"
#include "outputs/output.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vbass {

class Channel;

class Device {
public:
    // Opens device `number` of deviceList(). 0 with `*error` set on failure.
    static std::shared_ptr<Device> open(int number, DWORD freq, DWORD flags, int* error);
    ~Device();  // shutdown(), then closes the output
    // Ends the output and sync threads and lets go of the playing channels. BASS_Free calls it
    // before freeing the channels, so no channel's last reference can end on the output thread.
    // Not to be called from the output thread. Idempotent.
    void shutdown();
    bool isOutputThread() const { return std::this_thread::get_id() == threadId_; }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    int number() const { return number_; }
    const OutputFormat& format() const { return format_; }
    DWORD initFlags() const { return flags_; }
    int latencyMs() const;
    // The driver of the output open now ("pipewire", "pulse", an ALSA PCM name, "" for device 0).
    std::string outputName() const;
    SyncThread& syncs() { return syncs_; }

    void addPlaying(const std::shared_ptr<Channel>& channel);
    void removePlaying(const Channel* channel);
    // Removes it only while its play serial is still `serial`: a BASS_ChannelPlay that came in
    // after the caller saw it stop keeps it in.
    void removePlaying(const Channel* channel, uint64_t serial);
    void setRunning(bool running);  // BASS_Start / BASS_Pause and BASS_Stop
    bool running() const;
    // What plays must change at once: drop the queued sound and mix again (see above).
    void requestRewind();
    // Sets a stream property of the output (and of any output opened later).
    void setProperty(const std::string& key, const char* value);

    // Device frames rendered but not yet heard: how far playback positions run ahead of the ear.
    uint64_t lagFrames() const;

private:
    Device(int number, DWORD flags, OutputFormat format, std::unique_ptr<Output> output, std::string name);
    void run();
    // Output thread: `queued` frames of what was rendered are not heard yet; sets heard_ and answers
    // the frames rendered.
    uint64_t hearWith(long queued);
    template <typename Pred>
    void removePlayingIf(const Channel* channel, Pred&& stillStopped);
    void mix(std::vector<std::shared_ptr<Channel>>& playing, size_t frames, bool* allStarved);
    // Renders `channel` into the mix from `offset` on; brings in the channel linked to it when it ends.
    void renderChannel(const std::shared_ptr<Channel>& channel, uint64_t base, size_t offset, size_t frames,
                       bool* starved);
    // Output thread: takes back everything after `cut` from the channels and the syncs; `mixesOn`
    // when the output plays on up to `cut` and the mix goes on from there (Output::discard).
    void rewindTo(uint64_t cut, bool mixesOn);
    // Output thread: the output failed; tell the channels, then open it again until it works.
    void recover();
    bool reopen();
    // Output thread: closes the output after a while with nothing to play (reopened when needed).
    void closeIdle();
    // Frames a rewind leaves queued (Output::discard).
    size_t keepFrames() const;

    const int number_;
    const DWORD flags_;
    const OutputFormat format_;
    SyncThread syncs_;

    // The output: used by the output thread; the pointer changes only under outputMutex_, which
    // setProperty and the readers of its facts also take.
    mutable std::mutex outputMutex_;
    std::unique_ptr<Output> output_;
    std::string outputName_;
    size_t bufferFrames_ = 0;  // of the output last opened
    size_t period_ = 0;  // frames written at a time

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<Channel>> playing_;
    bool running_ = true;
    bool quit_ = false;
    bool rewind_ = false;    // a rewind was asked for
    uint64_t rendered_ = 0;  // device frames mixed so far (written or about to be)

    // Output thread only.
    struct Mixed {
        std::weak_ptr<Channel> channel;
        uint64_t until;  // device frame after the last one it rendered
    };
    std::vector<Mixed> mixed_;  // channels whose rendered frames may still be unheard
    uint64_t heard_ = 0;        // at the last look at the output
    std::vector<float> mix_;
    std::vector<unsigned char> bytes_;

    std::thread thread_;
    std::thread::id threadId_;
};

} // namespace vbass
