// Streaming sample-rate converter for one channel's interleaved float frames.
//
// Quality follows BASS_ATTRIB_SRC: 0 = linear interpolation, 1..6 = windowed sinc (Kaiser window)
// of 8, 16, 32, 64, 128 and 256 points. At equal rates frames are passed through untouched.
//
// Positions are absolute input frame indices since the last reset: `position()` is where the next
// output frame is taken from, so a caller can stop output exactly at an input position (a sync).
// Not thread-safe: one owner (the channel, under its lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vbass {

class Resampler {
public:
    // Starts afresh at input position `start` with the given formats; keeps no history.
    void reset(int channels, double inRate, double outRate, int quality, int64_t start = 0);
    // Changes rates or quality without losing position (history is kept).
    void retune(double inRate, double outRate, int quality);

    // Input frames still to push before `outFrames` more frames can be produced (0 when enough).
    size_t inputWanted(size_t outFrames) const;
    void push(const float* frames, size_t count);
    // Pass-through without buffering: `count` frames the caller already has as output, taken as
    // pushed and produced at once. Only when passthrough() and nothing pushed is still unproduced
    // (pending() == 0); a short tail is kept as history in case the rates change later.
    void passThrough(const float* frames, size_t count);
    size_t pending() const;  // frames pushed but not yet produced
    // No more input will come: the tail is flushed through the filter.
    void pushEnd();
    bool ended() const { return ended_; }

    // Produces up to `maxOut` frames whose input positions are below `limit`; answers how many.
    size_t produce(float* out, size_t maxOut, double limit);
    double position() const { return pos_; }
    // True once every pushed frame has been output after pushEnd().
    bool drained() const { return ended_ && pos_ >= static_cast<double>(end_); }
    bool passthrough() const { return passthrough_; }
    int64_t endPosition() const { return end_; }  // INT64_MAX until pushEnd()
    double step() const { return step_; }  // input frames per output frame

private:
    void buildKernel();
    size_t halfTaps() const { return taps_ / 2; }
    size_t bufferedFrames() const { return buf_.size() / channels_; }
    void compact();

    int channels_ = 2;
    double step_ = 1.0;       // input frames per output frame
    int quality_ = 0;
    bool passthrough_ = true;
    size_t taps_ = 2;         // filter length in frames (2 for linear)
    int phases_ = 0;
    std::vector<float> kernel_;  // (phases_ + 1) rows of taps_ coefficients
    std::vector<float> buf_;     // buffered input frames, interleaved
    int64_t base_ = 0;           // input position of buf_'s first frame
    double pos_ = 0;             // input position of the next output frame
    int64_t end_ = INT64_MAX;    // input position after the last real frame, once ended
    bool ended_ = false;
    double kernelCutoff_ = 0;
    size_t kernelTaps_ = 0;
};

} // namespace vbass
