// One pass of FFmpeg over the host's bytes: demuxer, decoder and sample converter for the first
// audio stream, handing out whole decoded frames as interleaved floats. FfDecoder builds a fresh
// one to go back to the start, which is the only exact way back for every container.
// Used by one thread at a time; nothing throws out of it.
#pragma once

#include "bass_plugin.h"
#include "formats.h"

#include <cstdint>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct AVStream;
struct SwrContext;

namespace vbassff {

class FfStream {
public:
    static constexpr int64_t kUnknown = INT64_MIN;

    // Reads from `io`'s current position. Null when the content is not one of the available formats
    // or its first frame does not decode; otherwise that first frame is already in frame().
    // `io` must outlive the stream and stay at the same address.
    static std::unique_ptr<FfStream> open(const vbass_plugin_io& io);
    ~FfStream();
    FfStream(const FfStream&) = delete;
    FfStream& operator=(const FfStream&) = delete;

    // Decodes the next frame into frame(); false at the end of the content or when it breaks off.
    bool decodeFrame();
    // Whether the demuxer has read new tags for the stream since the last call (a new link of a
    // chained Ogg stream carries its own comments).
    bool takeTagsUpdate();
    // Empties the stream's tags once they have been read: FFmpeg adds a later link's comments to the
    // values it holds (joined by ";"), so the next link would otherwise read "Old;New".
    void clearStreamTags();
    // Moves the demuxer to a point at or before `frame` (not exact: decode onwards from there).
    // false when it cannot; the caller then starts over with a fresh stream.
    bool seekBefore(int64_t frame);

    // The current decoded frame: `frames` frames of `channels()` floats each, starting at `start`
    // (in frames from the start of the content) when `startKnown`.
    struct Frame {
        const float* samples = nullptr;
        size_t frames = 0;
        int64_t start = 0;
        bool startKnown = false;
    };
    Frame frame() const { return {pending_.data(), pendingFrames_, pendingStart_, pendingKnown_}; }

    const FormatRow& format() const { return *row_; }
    int rate() const { return rate_; }
    int channels() const { return channels_; }
    // The container's length in frames, -1 when unknown; `exact` tells whether it is declared
    // (rather than guessed from the bit rate or from coarse timestamps).
    int64_t declaredLength(bool* exact) const;
    const AVFormatContext& container() const { return *format_; }
    const AVStream& audioStream() const { return *stream_; }

private:
    FfStream() = default;
    bool openContent(const vbass_plugin_io& io);
    // The frame as interleaved floats in pending_.
    bool convert(const AVFrame& frame);
    bool convertSamples(const AVFrame& frame);
    bool framePosition(const AVFrame& frame, int64_t* position) const;

    AVIOContext* avio_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* swr_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVStream* stream_ = nullptr;
    const FormatRow* row_ = nullptr;

    int rate_ = 0;
    int channels_ = 0;
    bool seekable_ = false;
    int64_t firstPts_ = kUnknown;   // timestamp of frame 0, in the stream's time base
    bool timestampsTrusted_ = true;
    bool coarse_ = false;           // the time base is coarser than one sample
    bool draining_ = false;

    std::vector<float> pending_;
    size_t pendingFrames_ = 0;
    int64_t pendingStart_ = 0;
    bool pendingKnown_ = false;
    int64_t nextPos_ = 0;           // position of the frame after pending_, or kUnknown after a seek

    // The input shape swr_ was set up for.
    int swrFormat_ = -1;
    int swrRate_ = 0;
    uint64_t swrLayoutKey_ = 0;
};

} // namespace vbassff
