#include "ffstream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "ffload.h"

namespace vbassff {
namespace {

constexpr int kIoBufferBytes = 64 * 1024;
// Consecutive packets that fail to decode before the content is given up as broken.
constexpr int kMaxBadPackets = 64;
// Bounds on what a content may declare before it is refused as nonsense.
constexpr int kMaxRate = 768000;
constexpr int kMaxChannels = 32;

int readPacket(void* opaque, uint8_t* buffer, int size) {
    auto* io = static_cast<const vbass_plugin_io*>(opaque);
    size_t got = io->read(io->user, buffer, static_cast<size_t>(size));
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int64_t seekIo(void* opaque, int64_t offset, int whence) {
    auto* io = static_cast<const vbass_plugin_io*>(opaque);
    int64_t size = io->size(io->user);
    int64_t target;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size >= 0 ? size : AVERROR(ENOSYS);
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = static_cast<int64_t>(io->tell(io->user)) + offset;
        break;
    case SEEK_END:
        if (size < 0) return AVERROR(ENOSYS);
        target = size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (target < 0) return AVERROR(EINVAL);
    return io->seek(io->user, static_cast<uint64_t>(target)) ? target : AVERROR(EIO);
}

// Demuxers may ask to open further files or addresses (playlists, references); content read
// through a plugin never reaches beyond its own bytes.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// Only the demuxers of the available formats may probe the content.
std::string demuxerWhitelist() {
    size_t count = 0;
    const FormatRow* const* rows = availableFormats(&count);
    std::string list;
    for (size_t i = 0; i < count; ++i) {
        if (!list.empty()) list += ',';
        list += rows[i]->demuxers;
    }
    return list;
}

} // namespace

std::unique_ptr<FfStream> FfStream::open(const vbass_plugin_io& io) {
    std::unique_ptr<FfStream> stream(new FfStream());
    if (!stream->openContent(io)) return nullptr;
    return stream;
}

FfStream::~FfStream() {
    swr_free(&swr_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
    if (avio_) av_freep(&avio_->buffer);
    avio_context_free(&avio_);
}

bool FfStream::openContent(const vbass_plugin_io& io) {
    seekable_ = io.size(io.user) >= 0;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (!buffer) return false;
    avio_ = avio_alloc_context(buffer, kIoBufferBytes, 0, const_cast<vbass_plugin_io*>(&io), readPacket,
                               nullptr, seekable_ ? seekIo : nullptr);
    if (!avio_) {
        av_free(buffer);
        return false;
    }
    avio_->seekable = seekable_ ? AVIO_SEEKABLE_NORMAL : 0;

    format_ = avformat_alloc_context();
    if (!format_) return false;
    format_->pb = avio_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    format_->io_open = refuseNestedOpen;
    std::string whitelist = demuxerWhitelist();
    if (whitelist.empty()) return false;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", whitelist.c_str(), 0);
    int result = avformat_open_input(&format_, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (result < 0) return false;  // avformat_open_input freed format_
    if (avformat_find_stream_info(format_, nullptr) < 0) return false;
    // A live source answers "nothing yet" while the host probes it; that is no end, and libavformat
    // would otherwise never read again after it.
    if (!seekable_) avio_->eof_reached = 0;

    int index = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return false;
    stream_ = format_->streams[index];
    row_ = claimingFormat(format_->iformat->name, stream_->codecpar->codec_id);
    if (!row_) return false;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        if (static_cast<int>(i) != index) format_->streams[i]->discard = AVDISCARD_ALL;
    }

    const AVCodec* codec = avcodec_find_decoder(stream_->codecpar->codec_id);
    codec_ = avcodec_alloc_context3(codec);
    if (!codec_ || avcodec_parameters_to_context(codec_, stream_->codecpar) < 0) return false;
    codec_->pkt_timebase = stream_->time_base;
    codec_->thread_count = 1;  // audio decoders gain nothing from threads, and the host owns threading
    if (avcodec_open2(codec_, codec, nullptr) < 0) return false;
    rate_ = codec_->sample_rate;
    channels_ = codec_->ch_layout.nb_channels;
    if (rate_ <= 0 || rate_ > kMaxRate || channels_ <= 0 || channels_ > kMaxChannels) return false;
    // Raw streams without an index (ADTS, AC-3) stamp frames from a bit-rate guess after a seek.
    timestampsTrusted_ = format_->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
    coarse_ = static_cast<int64_t>(stream_->time_base.num) * rate_ > stream_->time_base.den;

    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_) return false;

    // A content whose first frame does not decode is refused here rather than playing as silence.
    nextPos_ = 0;
    if (!decodeFrame()) return false;
    if (frame_->best_effort_timestamp != AV_NOPTS_VALUE && timestampsTrusted_) {
        firstPts_ = frame_->best_effort_timestamp;
    }
    return true;
}

int64_t FfStream::declaredLength(bool* exact) const {
    *exact = false;
    const AVRational frames = {1, rate_};
    const bool guessed = format_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    if (guessed && !seekable_) return -1;  // a bit-rate guess about a live stream says nothing
    if (stream_->duration != AV_NOPTS_VALUE && stream_->duration > 0) {
        int64_t start = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
        int64_t end = start + stream_->duration;
        // Ogg's last granule position counts the pre-skip, which the decoder drops.
        if (av_match_name("ogg", format_->iformat->name)) {
            end -= av_rescale_q(stream_->codecpar->initial_padding, frames, stream_->time_base);
        }
        int64_t base = firstPts_ != kUnknown ? firstPts_ : start;
        *exact = !guessed && !coarse_;
        return std::max<int64_t>(0, av_rescale_q(end - base, stream_->time_base, frames));
    }
    if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
        return av_rescale(format_->duration, rate_, AV_TIME_BASE);
    }
    return -1;
}

bool FfStream::framePosition(const AVFrame& frame, int64_t* position) const {
    if (!timestampsTrusted_ || firstPts_ == kUnknown || frame.best_effort_timestamp == AV_NOPTS_VALUE) {
        return false;
    }
    int64_t at = av_rescale_q(frame.best_effort_timestamp - firstPts_, stream_->time_base, AVRational{1, rate_});
    if (coarse_ && frame.nb_samples > 0) {
        // Millisecond stamps (ASF) miss the true position by a few samples; the frames of such
        // codecs have one size, so the nearest frame boundary is the exact one.
        int64_t size = frame.nb_samples;
        at = (at >= 0 ? at + size / 2 : at - size / 2) / size * size;
    }
    *position = at;
    return true;
}

bool FfStream::takeTagsUpdate() {
    const bool updated = (stream_->event_flags & AVSTREAM_EVENT_FLAG_METADATA_UPDATED) != 0;
    stream_->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
    return updated;
}

void FfStream::clearStreamTags() {
    av_dict_free(&stream_->metadata);
}

bool FfStream::decodeFrame() {
    pendingFrames_ = 0;
    int bad = 0;
    for (;;) {
        int result = avcodec_receive_frame(codec_, frame_);
        if (result == 0) {
            if (frame_->nb_samples > 0 && convert(*frame_) && pendingFrames_ > 0) {
                int64_t timed = 0;
                pendingKnown_ = true;
                if (framePosition(*frame_, &timed)) {
                    pendingStart_ = timed;
                } else if (nextPos_ != kUnknown) {
                    pendingStart_ = nextPos_;
                } else {
                    pendingKnown_ = false;
                }
                nextPos_ = pendingKnown_ ? pendingStart_ + static_cast<int64_t>(pendingFrames_) : kUnknown;
                return true;
            }
            continue;
        }
        if (result == AVERROR_EOF) return false;
        if (result != AVERROR(EAGAIN)) {
            if (++bad > kMaxBadPackets) return false;
            continue;
        }
        if (draining_) return false;
        result = av_read_frame(format_, packet_);
        if (result < 0) {
            // End of data or a read failure: let the decoder give out what it still holds.
            draining_ = true;
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        if (packet_->stream_index != stream_->index) {
            av_packet_unref(packet_);
            continue;
        }
        result = avcodec_send_packet(codec_, packet_);
        av_packet_unref(packet_);
        if (result < 0 && result != AVERROR(EAGAIN)) {
            if (++bad > kMaxBadPackets) return false;
        } else {
            bad = 0;
        }
    }
}

namespace {

// Float decoders fed damaged data (WavPack's float mode, for one) can produce infinities and NaNs,
// which no later stage of the host should have to survive.
void silenceNonFinite(std::vector<float>& samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(samples[i])) samples[i] = 0.0f;
    }
}

bool isFloatFormat(int format) {
    return format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_FLTP || format == AV_SAMPLE_FMT_DBL ||
           format == AV_SAMPLE_FMT_DBLP;
}

} // namespace

bool FfStream::convert(const AVFrame& frame) {
    if (!convertSamples(frame)) return false;
    if (isFloatFormat(frame.format)) silenceNonFinite(pending_, pendingFrames_ * channels_);
    return true;
}

bool FfStream::convertSamples(const AVFrame& frame) {
    const size_t samples = static_cast<size_t>(frame.nb_samples) * channels_;
    const bool sameShape = frame.sample_rate == rate_ && frame.ch_layout.nb_channels == channels_;
    if (sameShape && frame.format == AV_SAMPLE_FMT_FLT) {
        pending_.resize(samples);
        std::memcpy(pending_.data(), frame.extended_data[0], samples * sizeof(float));
        pendingFrames_ = static_cast<size_t>(frame.nb_samples);
        return true;
    }
    if (sameShape && frame.format == AV_SAMPLE_FMT_FLTP) {
        pending_.resize(samples);
        for (int c = 0; c < channels_; ++c) {
            const float* plane = reinterpret_cast<const float*>(frame.extended_data[c]);
            float* out = pending_.data() + c;
            for (int i = 0; i < frame.nb_samples; ++i) out[static_cast<size_t>(i) * channels_] = plane[i];
        }
        pendingFrames_ = static_cast<size_t>(frame.nb_samples);
        return true;
    }

    uint64_t layoutKey = (static_cast<uint64_t>(frame.ch_layout.nb_channels) << 48) ^
                         (frame.ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame.ch_layout.u.mask : 0);
    if (!swr_ || frame.format != swrFormat_ || frame.sample_rate != swrRate_ || layoutKey != swrLayoutKey_) {
        swr_free(&swr_);
        AVChannelLayout outLayout{};  // av_channel_layout_copy frees what the target held first
        // Same channel count: keep the layout so nothing is remixed; otherwise mix to our count.
        if (frame.ch_layout.nb_channels == channels_) {
            if (av_channel_layout_copy(&outLayout, &frame.ch_layout) < 0) return false;
        } else {
            av_channel_layout_default(&outLayout, channels_);
        }
        // FFmpeg 5.1 takes the input layout as non-const but does not change it.
        int result = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_FLT, rate_,
                                         const_cast<AVChannelLayout*>(&frame.ch_layout),
                                         static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        if (result < 0 || swr_init(swr_) < 0) {
            swr_free(&swr_);
            return false;
        }
        swrFormat_ = frame.format;
        swrRate_ = frame.sample_rate;
        swrLayoutKey_ = layoutKey;
    }
    int capacity = swr_get_out_samples(swr_, frame.nb_samples);
    if (capacity <= 0) return false;
    pending_.resize(static_cast<size_t>(capacity) * channels_);
    auto* out = reinterpret_cast<uint8_t*>(pending_.data());
    int got = swr_convert(swr_, &out, capacity, const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    if (got < 0) return false;
    pendingFrames_ = static_cast<size_t>(got);
    return true;
}

bool FfStream::seekBefore(int64_t frame) {
    if (!seekable_ || !timestampsTrusted_ || firstPts_ == kUnknown || frame <= 0) return false;
    int64_t ts = firstPts_ + av_rescale_q(frame, AVRational{1, rate_}, stream_->time_base);
    if (avformat_seek_file(format_, stream_->index, INT64_MIN, ts, ts, 0) < 0) return false;
    avcodec_flush_buffers(codec_);
    draining_ = false;
    pendingFrames_ = 0;
    nextPos_ = kUnknown;
    return true;
}

} // namespace vbassff
