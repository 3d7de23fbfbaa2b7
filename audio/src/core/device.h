// An initialised output device: its Output, the output thread that mixes the playing channels, and
// the SyncThread that runs their callbacks when their points are heard.
//
// The output thread sleeps on a condition variable while nothing plays (or the device is paused
// by BASS_Pause/BASS_Stop) and otherwise blocks in Output::write, so it never spins. When the last
// channel stops it lets the output drain, so END syncs of what was just played fire on time.
// Thread-safe; lock rules in library.h.
#pragma once

#include "bass.h"
#include "core/syncs.h"
#include "outputs/output.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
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
    int latencyMs() const { return output_->latencyMs(); }
    SyncThread& syncs() { return syncs_; }

    void addPlaying(const std::shared_ptr<Channel>& channel);
    void removePlaying(const Channel* channel);
    // Removes it only while its play serial is still `serial`: a BASS_ChannelPlay that came in
    // after the caller saw it stop keeps it in.
    void removePlaying(const Channel* channel, uint64_t serial);
    void setRunning(bool running);  // BASS_Start / BASS_Pause and BASS_Stop
    bool running() const;

    // Device frames rendered but not yet heard: how far playback positions run ahead of the ear.
    uint64_t lagFrames() const;
    // The device frame that the next rendered frame will become (for due times of syncs).
    uint64_t renderedFrames() const;

private:
    Device(int number, DWORD flags, OutputFormat format, std::unique_ptr<Output> output);
    void run();
    template <typename Pred>
    void removePlayingIf(const Channel* channel, Pred&& stillStopped);
    void mixPeriod(std::vector<std::shared_ptr<Channel>>& playing, size_t frames, bool* allStarved);

    const int number_;
    const DWORD flags_;
    const OutputFormat format_;
    std::unique_ptr<Output> output_;
    SyncThread syncs_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<Channel>> playing_;
    bool running_ = true;
    bool quit_ = false;
    uint64_t rendered_ = 0;  // device frames mixed so far (written or about to be)
    uint64_t heard_ = 0;
    std::vector<float> mix_;
    std::vector<unsigned char> bytes_;
    std::thread thread_;
    std::thread::id threadId_;
};

} // namespace vbass
