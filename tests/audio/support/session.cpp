#include "support/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vptest {

NosoundSession::NosoundSession(std::string capture, DWORD rate, DWORD flags, const char* speed)
    : capture_(std::move(capture)) {
    setenv("VP_NOSOUND_CAPTURE", capture_.c_str(), 1);
    setenv("VP_NOSOUND_SPEED", speed, 1);
    ok_ = BASS_Init(0, rate, flags | BASS_DEVICE_FREQ, nullptr, nullptr) != FALSE;
    unsetenv("VP_NOSOUND_CAPTURE");
    if (!ok_)
        ADD_FAILURE() << "BASS_Init(0) failed: " << BASS_ErrorGetCode();
}

NosoundSession::~NosoundSession() { finish(); }

void NosoundSession::finish() {
    if (ok_ && !freed_)
        BASS_Free();
    freed_ = true;
}

void Event::set() {
    // Notify under the lock: the waiter may destroy the Event as soon as it sees it set.
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    cv_.notify_all();
}

bool Event::wait(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return set_; });
}

bool Event::isSet() {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
}

bool playToEnd(DWORD handle) {
    Event ended;
    HSYNC sync = BASS_ChannelSetSync(
        handle, BASS_SYNC_END | BASS_SYNC_ONETIME, 0,
        [](HSYNC, DWORD, DWORD, void* user) { static_cast<Event*>(user)->set(); }, &ended);
    if (!sync || !BASS_ChannelPlay(handle, TRUE))
        return false;
    return ended.wait();
}

bool eventually(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool pauseAt(DWORD handle, QWORD position, Event& paused) {
    return BASS_ChannelSetSync(handle, BASS_SYNC_POS | BASS_SYNC_MIXTIME | BASS_SYNC_ONETIME, position,
                               [](HSYNC, DWORD channel, DWORD, void* user) {
                                   BASS_ChannelPause(channel);
                                   static_cast<Event*>(user)->set();
                               },
                               &paused) != 0;
}

} // namespace vptest
