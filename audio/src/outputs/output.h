// The output seam: one opened audio device that takes interleaved frames in the device format.
//
// Contract:
// - Required: `write` (blocks until the device took every frame, paced by the device: never a
//   busy loop) and `delay` (frames written but not heard yet).
// - Optional, with defaults: `drain` (block until everything written is heard), `drop` (discard
//   what is queued so a stop is heard at once).
// - An Output is used by one thread at a time (the device's output thread); it is opened and
//   destroyed by the thread that calls BASS_Init / BASS_Free. Destruction closes the device.
// - Failures are reported with BASS_ERROR_* codes; nothing throws.
#pragma once

#include "bass.h"

#include <cstddef>
#include <cstdint>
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

class Output {
public:
    virtual ~Output() = default;

    // Required.
    virtual bool write(const void* frames, size_t count) = 0;
    virtual size_t delay() = 0;  // frames

    // Optional.
    virtual void drain() {}
    virtual void drop() {}

    virtual size_t periodFrames() const = 0;  // the block the output thread writes at a time
    virtual int latencyMs() const = 0;        // the device buffer, as BASS_INFO.latency reports it
};

// Device 0: plays in real time without hardware (see bass.h for VP_NOSOUND_CAPTURE and
// VP_NOSOUND_SPEED, read from the environment here).
std::unique_ptr<Output> openNosound(const OutputFormat& format, int bufferMs, int* error);

// An ALSA PCM by name ("default", "null", ...). May adjust `format` to what the device accepts.
std::unique_ptr<Output> openAlsa(const std::string& pcm, OutputFormat& format, int bufferMs, int* error);

struct PcmName {
    std::string name;         // as snd_pcm_open takes it
    std::string description;  // first line of ALSA's description, or the name
};
// The ALSA playback PCMs other than "default", in ALSA's own (stable) order.
std::vector<PcmName> listAlsaPcms();

} // namespace vbass
