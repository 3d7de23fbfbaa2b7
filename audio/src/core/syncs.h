// Syncs: what BASS_ChannelSetSync registers, and the thread that runs the callbacks of a device.
//
// A sync fires at a point of a channel's stream. MIXTIME syncs run at once on the thread that
// produces the audio (output thread, or the caller of BASS_ChannelGetData). The others are handed
// to the device's SyncThread with the device frame at which their point will be heard, and run
// once the device's heard clock has passed it, on that thread. The output thread reports the clock
// a few times a second (frame heard now, how fast it advances, how far it can go); in between the
// SyncThread runs it on by itself, so a sync fires on time without the output thread waking up.
//
// Contract: SyncThread is thread-safe. Tasks run with no library lock held, so a callback may call
// any entry point, also free its own channel or the device's other channels.
#pragma once

#include "bass.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace vbass {

struct SyncDef {
    HSYNC handle = 0;
    DWORD type = 0;   // BASS_SYNC_* without the flag bits
    uint64_t frame = 0;  // BASS_SYNC_POS: input frame position
    SYNCPROC* proc = nullptr;
    void* user = nullptr;
    bool mixtime = false;
    bool onetime = false;
};

// A handle for a new sync, unique in the process.
HSYNC newSyncHandle();

class SyncThread {
public:
    SyncThread();
    ~SyncThread();  // stop()
    // Drops what is pending and ends the thread after the running task (if called from a task,
    // without waiting for itself). Idempotent.
    void stop();
    SyncThread(const SyncThread&) = delete;
    SyncThread& operator=(const SyncThread&) = delete;

    // Runs `task` once the heard clock reaches `due` (device frames). `channel` marks whose task it is.
    void post(uint64_t due, DWORD channel, std::function<void()> task);
    // The output thread reports the device frame heard now, the frames per second at which that
    // advances while the device plays (0: it does not), and the last frame written (it stops there).
    void setClock(uint64_t heard, double framesPerSecond, uint64_t limit);
    // The frame heard now, run on from the last report.
    uint64_t heard() const;
    // What was written after `frame` was dropped unheard: its tasks go (the channels mix that part
    // again and post them anew), and the clock stands at `frame`.
    void cut(uint64_t frame);
    // Drops the pending tasks of `channel` and waits until none of its tasks runs, unless called
    // from this thread (a callback freeing its own channel must not wait for itself).
    void forget(DWORD channel);
    bool isCurrentThread() const;

private:
    // Shared with the thread, so BASS_Free called from a callback can let its own thread finish
    // after the SyncThread object is gone.
    struct State;
    static void run(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
    std::thread thread_;
    std::thread::id threadId_;
};

} // namespace vbass
