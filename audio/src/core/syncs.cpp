#include "core/syncs.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace vbass {

HSYNC newSyncHandle() {
    static std::atomic<HSYNC> next{0x5C000001};
    HSYNC h = next++;
    return h ? h : next++;
}

struct SyncThread::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    struct Task {
        DWORD channel;
        std::function<void()> run;
    };
    std::multimap<uint64_t, Task> pending;  // by due frame, then posting order
    // The clock: `heard` at `at`, advancing at `rate` frames per second up to `limit`.
    uint64_t heard = 0;
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
    double rate = 0;
    uint64_t limit = 0;
    uint64_t heardNow() const {
        if (rate <= 0 || limit <= heard)
            return heard;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count();
        const double frames = seconds * rate;
        return frames >= static_cast<double>(limit - heard) ? limit : heard + static_cast<uint64_t>(frames);
    }
    // When the clock reaches `due`, if it ever does without a new report.
    bool reachTime(uint64_t due, std::chrono::steady_clock::time_point* when) const {
        if (rate <= 0 || due > limit)
            return false;
        *when = at + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(static_cast<double>(due - heard) / rate));
        return true;
    }
    DWORD running = 0;  // channel of the task being run, 0 when none
    bool quit = false;
};

SyncThread::SyncThread() : state_(std::make_shared<State>()) {
    std::thread thread(&SyncThread::run, state_);
    threadId_ = thread.get_id();
    thread_ = std::move(thread);
}

SyncThread::~SyncThread() { stop(); }

void SyncThread::stop() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->quit = true;
        state_->pending.clear();
    }
    state_->wake.notify_all();
    if (isCurrentThread())
        thread_.detach();  // freed from one of our callbacks: the loop ends when it returns
    else
        thread_.join();
}

void SyncThread::post(uint64_t due, DWORD channel, std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->quit)
            return;
        state_->pending.emplace(due, State::Task{channel, std::move(task)});
    }
    state_->wake.notify_all();
}

void SyncThread::setClock(uint64_t heard, double framesPerSecond, uint64_t limit) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Never back: a report may lag behind the clock run on by itself.
        state_->heard = std::max(heard, state_->heardNow());
        state_->at = std::chrono::steady_clock::now();
        state_->rate = framesPerSecond;
        state_->limit = std::max(limit, state_->heard);
        // With nothing due the thread has nothing to look at again: it sleeps through reports.
        if (state_->pending.empty())
            return;
    }
    state_->wake.notify_all();
}

uint64_t SyncThread::heard() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->heardNow();
}

void SyncThread::cut(uint64_t frame) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->pending.erase(state_->pending.upper_bound(frame), state_->pending.end());
        state_->heard = frame;
        state_->at = std::chrono::steady_clock::now();
        state_->limit = state_->heard;
    }
    state_->wake.notify_all();
}

void SyncThread::forget(DWORD channel) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    auto& pending = state_->pending;
    for (auto it = pending.begin(); it != pending.end();)
        it = it->second.channel == channel ? pending.erase(it) : std::next(it);
    if (isCurrentThread())
        return;
    state_->idle.wait(lock, [&] { return state_->running != channel; });
}

bool SyncThread::isCurrentThread() const { return std::this_thread::get_id() == threadId_; }

void SyncThread::run(std::shared_ptr<State> s) {
    std::unique_lock<std::mutex> lock(s->mutex);
    for (;;) {
        if (s->quit)
            break;
        if (s->pending.empty() || s->pending.begin()->first > s->heardNow()) {
            std::chrono::steady_clock::time_point when;
            if (!s->pending.empty() && s->reachTime(s->pending.begin()->first, &when))
                s->wake.wait_until(lock, when);
            else
                s->wake.wait(lock);
            continue;  // look again: woken by a report, a post, a cut or the time
        }
        auto it = s->pending.begin();
        State::Task task = std::move(it->second);
        s->pending.erase(it);
        s->running = task.channel;
        lock.unlock();
        task.run();
        task.run = nullptr;  // let go of what the task holds before reporting idle
        lock.lock();
        s->running = 0;
        s->idle.notify_all();
    }
}

} // namespace vbass
