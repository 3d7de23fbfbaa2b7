// Reading what device 0 captured (VP_NOSOUND_CAPTURE) and measuring tones in it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vptest {

struct Wav {
    int rate = 0;
    int channels = 0;
    int bits = 0;
    std::vector<float> samples;  // interleaved, -1..1 (8-bit unsigned and 16-bit mapped as BASS does)
    size_t frames() const { return channels ? samples.size() / channels : 0; }
    std::vector<float> channel(int c) const;
};

// Reads a PCM WAV (8/16-bit integer or 32-bit float). Empty Wav (rate 0) when unreadable.
Wav readWav(const std::string& path);

// Amplitude (peak) of the sine of `frequency` Hz in `x`, by a Goertzel filter over all of it.
double toneAmplitude(const std::vector<float>& x, int rate, double frequency);
// Frequency by counting rising zero crossings between the first and the last one.
double zeroCrossingFrequency(const std::vector<float>& x, int rate);
// Index of the first / one past the last sample whose magnitude exceeds `threshold`.
size_t firstSound(const std::vector<float>& x, float threshold = 1e-3f);
size_t endOfSound(const std::vector<float>& x, float threshold = 1e-3f);
// Largest sample-to-sample step: a sine of frequency f and amplitude a never steps by more than
// about 2*pi*f*a/rate, so a larger step is a click (a gap or a jump) in the signal.
double largestStep(const std::vector<float>& x, size_t from, size_t to);
// The runs of at least `minFrames` samples between `from` and `to` whose magnitude stays at or
// below `threshold`, as [begin, end) pairs: gaps in a tone that should sound throughout.
std::vector<std::pair<size_t, size_t>> silentRuns(const std::vector<float>& x, size_t from, size_t to,
                                                  size_t minFrames, float threshold = 1e-3f);

} // namespace vptest
