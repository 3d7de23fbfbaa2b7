#include "core/syncs.h"

#include <atomic>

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
    uint64_t heard = 0;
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

void SyncThread::setHeard(uint64_t frame) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (frame <= state_->heard)
            return;
        state_->heard = frame;
    }
    state_->wake.notify_all();
}

uint64_t SyncThread::heard() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->heard;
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
        s->wake.wait(lock, [&] { return s->quit || (!s->pending.empty() && s->pending.begin()->first <= s->heard); });
        if (s->quit)
            break;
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
