// The output seam: output drivers in one table, and one opened output that takes interleaved frames
// in the device format.
//
// Contract of an Output:
// - `write` queues frames and returns without waiting for the device: the device's output thread
//   writes no more than `bufferFrames() - delay()` frames at a time and paces itself by `delay()`
//   and `framesPerSecond()`. A short wait inside `write` is allowed, never a busy loop.
// - `delay` answers the frames written but not yet heard, -1 once the output has failed (the sound
//   server went away, the device was unplugged); a failed output is not used again: the device
//   opens a new one.
// - `drop` discards what is queued, so that what comes next is heard at once, and answers how many
//   frames that was (what `delay` would have answered at that moment), -1 once failed.
// - `discard` drops only what is queued beyond the next `keep` frames, so that a change is heard
//   that soon without a gap: what is kept plays on, and the next write follows it. It answers the
//   frames dropped, -1 once failed, kNoDiscard when the output cannot do it (the device then
//   drops everything). An output for which `refillsDiscarded` holds still has the old sound
//   there: the device writes at least as many frames next, at once, silence if nothing plays.
// - `write`, `delay` and `drop` are called by one thread at a time (the device's output thread);
//   `setProperty` may come from any thread at any time. Outputs are opened and destroyed by the
//   thread that calls BASS_Init / BASS_Free, or by the output thread when it reopens a failed one.
//   Destruction closes the device.
// - Failures are reported with BASS_ERROR_* codes; nothing throws.
#pragma once

#include "bass.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vbass {

struct OutputFormat {
    int rate = 44100;   // Hz
    int channels = 2;   // 1 or 2
    int bits = 16;      // 16 (signed) or 8 (unsigned)
    int bytesPerFrame() const { return channels * bits / 8; }
};

class Output;

// Stream properties by the sound servers' names ("application.name", "media.name", ...).
using OutputProperties = std::map<std::string, std::string>;

// What the device asks of an output when it opens it.
struct OutputParams {
    int bufferMs = 1000;  // sound kept queued (BASS_CONFIG_DEV_BUFFER)
    int periodMs = 250;  // how much is written at a time (BASS_CONFIG_UPDATEPERIOD, at most half)
    OutputProperties properties;
    // The failed output a new one replaces, so that it carries on as that one did (device 0 keeps
    // the test hooks it was opened with); null at BASS_Init.
    const Output* previous = nullptr;
};

class Output {
public:
    virtual ~Output() = default;

    virtual bool write(const void* frames, size_t count) = 0;  // false: the output failed
    virtual long delay() = 0;                                  // frames; -1: the output failed
    virtual long drop() = 0;
    static constexpr long kNoDiscard = -2;
    virtual long discard(size_t /*keep*/) { return kNoDiscard; }
    virtual bool refillsDiscarded() const { return false; }
    // The most frames it holds queued; the output thread keeps it nearly full.
    virtual size_t bufferFrames() const = 0;
    // How many frames the output thread writes at a time, given the period asked for: an output
    // for which every write wakes others (a sound server and its client thread) asks for more.
    virtual size_t periodFrames(size_t asked) const { return asked; }
    // How fast `delay` goes down while playing: the rate, on device 0 the rate times its speed;
    // 0 when it does not go down by itself (device 0 at speed 0: everything is heard at once).
    virtual double framesPerSecond() const = 0;
    // Sets or (null value) removes a stream property; outputs without properties ignore it.
    virtual void setProperty(const std::string& /*key*/, const char* /*value*/) {}
    // Whether the device may close it while nothing plays (a stream left open on a sound server
    // keeps both sides waking up; an open PCM keeps the card from others).
    virtual bool closesWhenIdle() const { return true; }
};

// One device an output driver offers, as BASS_GetDeviceInfo lists it.
struct OutputDevice {
    std::string name;    // what a person reads ("PulseAudio sound server", "HDA Intel PCH, ALC...")
    std::string driver;  // what `open` takes: a PCM name, or "" for a sound server's default sink
};

struct OutputDriver {
    const char* name;  // "pipewire", "pulse", "alsa"
    // The devices it offers now (a sound server: one entry while it answers, none otherwise).
    std::vector<OutputDevice> (*list)();
    // Opens `device` (an OutputDevice::driver; "" or "default" is the driver's default). May adjust
    // `format` to what the device accepts. Null with `*error` set on failure.
    std::unique_ptr<Output> (*open)(const std::string& device, OutputFormat& format,
                                    const OutputParams& params, int* error);
};

// The drivers in the order device 1 ("Default") tries them: PipeWire, PulseAudio, ALSA.
const std::vector<OutputDriver>& outputDrivers();

// Device 0: plays in real time without hardware (see bass.h for its test hooks, read from the
// environment here).
std::unique_ptr<Output> openNosound(const OutputFormat& format, const OutputParams& params, int* error);

// The drivers, one file each (outputs/pipewire.cpp, pulse.cpp, alsa.cpp).
extern const OutputDriver kPipewireDriver;
extern const OutputDriver kPulseDriver;
extern const OutputDriver kAlsaDriver;

} // namespace vbass
