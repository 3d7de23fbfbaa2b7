// Device 0 set up for a test: capture to a WAV, run at the speed asked (0 = as fast as it can).
//
//   vptest::Fixtures fx;
//   vptest::NosoundSession s(fx.path("out.wav"));
//   HSTREAM h = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, 0);
//   ASSERT_TRUE(vptest::playToEnd(h));
//   s.finish();                                   // BASS_Free: the capture is complete
//   vptest::Wav out = vptest::readWav(s.capture());
#pragma once

#include "bass.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace vptest {

class NosoundSession {
public:
    explicit NosoundSession(std::string capture, DWORD rate = 44100, DWORD flags = 0, const char* speed = "0");
    ~NosoundSession();  // finish()
    bool ok() const { return ok_; }
    const std::string& capture() const { return capture_; }
    void finish();  // BASS_Free once

private:
    std::string capture_;
    bool ok_ = false;
    bool freed_ = false;
};

// A one-shot event between a callback and the test.
class Event {
public:
    void set();
    // Waits until set; false after `seconds` (a guard against hangs, not a timing check).
    bool wait(double seconds = 60);
    bool isSet();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};

// Sets an END sync, plays from the start and waits until the END sync fired (hang guard).
bool playToEnd(DWORD handle);

// Polls `done` until it holds, for state that no callback announces; false after `seconds` (a
// guard against hangs, not a timing check).
bool eventually(const std::function<bool()>& done, double seconds = 60);

// Pauses the channel from a one-time MIXTIME sync at byte `position`, so the pause lands on that
// exact sample however fast the device runs, then sets `paused` (which must outlive the firing).
// False when the sync cannot be set.
bool pauseAt(DWORD handle, QWORD position, Event& paused);

// Plays `sine` (a file of a steady sine) on the device initialised now, as a listener would change
// it: ten volume steps between 0.8 and 1.0, a pause, a resume, then a stop. Each change waits until
// the one before was heard (the position moved on). The stream stays (BASS_Free ends it), so that
// the ramp down of the stop is still heard. False with `*why` set when a call failed or the
// playback hung.
bool playWithChanges(const std::string& sine, std::string* why);

// What a listener must not hear in the recording of playWithChanges (left channel): a
// sample-to-sample jump beyond what a sine of `frequency` and `amplitude` steps by, plus what the
// ramps of the changes add; a silent gap other than the pause. "" when clean, else what was found.
std::string changeFaults(const std::vector<float>& left, int rate, double frequency, double amplitude);

} // namespace vptest
