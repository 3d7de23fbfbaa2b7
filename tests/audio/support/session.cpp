/*
 * Sets up BASS device 0 for a test and gives the test ways to wait on playback. NosoundSession
 * passes the capture path and speed to device 0 through environment variables around BASS_Init.
 * Event is a mutex-guarded flag that BASS sync callbacks set and the test thread waits on, as in
 * playToEnd and pauseAt; eventually polls for state that no callback reports. playWithChanges
 * drives a stream through volume steps, a pause, a resume and a stop. changeFaults then checks the
 * captured left channel for jumps and gaps, using the measures of signal.h.
 */
#include "support/session.h"

#include "support/signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

namespace vptest {

NosoundSession::NosoundSession(std::string capture, DWORD rate, DWORD flags, const char* speed)
    : capture_(std::move(capture)) {
    // The variables are set before BASS_Init, so device 0 can read them while it initialises.
    setenv("VP_NOSOUND_CAPTURE", capture_.c_str(), 1);
    setenv("VP_NOSOUND_SPEED", speed, 1);
    ok_ = BASS_Init(0, rate, flags | BASS_DEVICE_FREQ, nullptr, nullptr) != FALSE;
    // Only the capture path is removed after init, so a later BASS_Init in this process does not
    // write to this session's capture.
    unsetenv("VP_NOSOUND_CAPTURE");
    if (!ok_)
        ADD_FAILURE() << "BASS_Init(0) failed: " << BASS_ErrorGetCode();
}

// finish() is idempotent, so a test that already called it to close the capture loses nothing
// here.
NosoundSession::~NosoundSession() { finish(); }

void NosoundSession::finish() {
    // BASS_Free runs only after a successful init; freed_ is set even after a failed one, so later
    // calls do nothing.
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

// The predicate is checked under the mutex before any sleeping, so a set() that came before wait()
// is not lost. The result is set_ as it stands when the wait ends: true when set in time, false
// after `seconds`.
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
    // The Event lives on this stack frame and the callback gets its address; the ONETIME flag
    // removes the sync once it has fired.
    HSYNC sync = BASS_ChannelSetSync(
        handle, BASS_SYNC_END | BASS_SYNC_ONETIME, 0,
        [](HSYNC, DWORD, DWORD, void* user) { static_cast<Event*>(user)->set(); }, &ended);
    // TRUE restarts the channel from its beginning.
    if (!sync || !BASS_ChannelPlay(handle, TRUE))
        return false;
    return ended.wait();
}

bool eventually(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        // After the deadline `done` is asked once more, so a condition that became true during the
        // last 5 ms sleep still counts.
        if (std::chrono::steady_clock::now() > deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool pauseAt(DWORD handle, QWORD position, Event& paused) {
    // A MIXTIME sync fires in the mixing thread when `position` is processed, not when it is
    // heard, so the pause lands on that byte even at a speed of 0 (as fast as it can).
    return BASS_ChannelSetSync(handle, BASS_SYNC_POS | BASS_SYNC_MIXTIME | BASS_SYNC_ONETIME, position,
                               [](HSYNC, DWORD channel, DWORD, void* user) {
                                   BASS_ChannelPause(channel);
                                   static_cast<Event*>(user)->set();
                               },
                               &paused) != 0;
}

bool playWithChanges(const std::string& sine, std::string* why) {
    HSTREAM h = BASS_StreamCreateFile(FALSE, sine.c_str(), 0, 0, 0);
    if (!h) {
        *why = "BASS_StreamCreateFile failed: " + std::to_string(BASS_ErrorGetCode());
        return false;
    }
    // Seconds of the stream played so far, from its byte position.
    auto heard = [&] { return BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h, BASS_POS_BYTE)); };
    // Waits until `seconds` more have been heard.
    auto hear = [&](double seconds) {
        const double until = heard() + seconds;
        // A 30 s hang guard: for example, at heard() = 1.2 and seconds = 0.3, this waits until the
        // position reaches 1.5.
        return eventually([&] { return heard() >= until; }, 30);
    };
    // FALSE continues from the current position instead of restarting.
    bool ok = BASS_ChannelPlay(h, FALSE) && hear(0.3);
    for (int i = 0; ok && i < 10; ++i)
        ok = BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, i % 2 ? 1.0f : 0.8f) && hear(0.06);
    if (!ok) {
        *why = "playing with volume steps failed or hung";
        // The stream is freed only on this failure path; on success it stays for BASS_Free.
        BASS_StreamFree(h);
        return false;
    }
    ok = BASS_ChannelPause(h);
    // Paused: the position stays; a while of silence follows.
    const double at = heard();
    const auto pausedSince = std::chrono::steady_clock::now();
    // The pause lasts 300 ms of wall time; 5 s is only the hang guard.
    eventually([&] { return std::chrono::steady_clock::now() - pausedSince > std::chrono::milliseconds(300); }, 5);
    // The position may move at most 0.05 s while paused; resume, 0.3 s more heard and the stop
    // must then all succeed.
    ok = ok && heard() < at + 0.05 && BASS_ChannelPlay(h, FALSE) && hear(0.3) && BASS_ChannelStop(h);
    if (!ok)
        *why = "pause, resume or stop failed or hung";
    return ok;
}

std::string changeFaults(const std::vector<float>& left, int rate, double frequency, double amplitude) {
    // With the 0.02 threshold, `from` is the first audible sample and `to` one past the last;
    // silence gives from = size and to = 0.
    const size_t from = firstSound(left, 0.02f), to = endOfSound(left, 0.02f);
    if (from >= to)
        return "nothing was heard";
    // A sine steps by at most 2*pi*f*a/rate per sample; a 5 ms ramp from full level to none adds
    // a/(rate*0.005). Half as much again is margin for the servers' rounding.
    const double allowed = (2 * M_PI * frequency * amplitude / rate + amplitude / (rate * 0.005)) * 1.25;
    std::string faults;
    const double step = largestStep(left, from, to);
    if (step > allowed) {
        // Finds the first sample whose step reaches the largest one, so the report names where the
        // jump is.
        size_t at = from + 1;
        while (at < to && std::fabs(left[at] - left[at - 1]) < step)
            ++at;
        faults += "a jump of " + std::to_string(step) + " at sample " + std::to_string(at)
                  + " (a clean sine steps by at most " + std::to_string(allowed) + "); ";
    }
    // A sine at 0.8 of `amplitude` passes near zero for a sample or two; anything longer is a gap.
    const auto gaps = silentRuns(left, from, to, static_cast<size_t>(rate / 1000), 0.01f);
    if (gaps.size() != 1)
        faults += std::to_string(gaps.size()) + " silent runs of 1 ms or more where only the pause should be; ";
    for (const auto& g : gaps)
        faults += "[" + std::to_string(g.first) + ", " + std::to_string(g.second) + ") ";
    // rate/5 is 200 ms of samples, 8820 at 44100.
    if (gaps.size() == 1 && gaps[0].second - gaps[0].first < static_cast<size_t>(rate / 5))
        faults += "the pause is shorter than 200 ms; ";
    // Empty only when there is exactly one gap, it is at least 200 ms long and no step is above
    // `allowed`. Otherwise `faults` lists every gap found.
    return gaps.size() == 1 && step <= allowed && gaps[0].second - gaps[0].first >= static_cast<size_t>(rate / 5)
               ? ""
               : faults;
}

} // namespace vptest
