// OGG Vorbis through libvorbisfile, reading through the ByteSource.
//
// A chained stream (internet radio starts a new link per song) may change its rate or channel
// count between links. The stream keeps the format it was opened with: channels are mapped onto
// the opened layout (mixed down to mono, or repeated across the extra channels), and a link at
// another rate is converted to the opened rate. The Vorbis comments follow the current link.
#include "core/resampler.h"
#include "decoders/decoder.h"
#include "decoders/probe.h"

#include "bass.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace vbass {
namespace {

size_t readCallback(void* buffer, size_t size, size_t count, void* handle) {
    if (size == 0)
        return 0;
    // libvorbisfile reads a short count with errno set as a read error, so a stale errno from
    // elsewhere must not be left standing at the end of the data.
    errno = 0;
    return static_cast<ProbeSource*>(handle)->read(buffer, size * count) / size;
}

int seekCallback(void* handle, ogg_int64_t offset, int whence) {
    return static_cast<ProbeSource*>(handle)->seekFrom(offset, whence) >= 0 ? 0 : -1;
}

long tellCallback(void* handle) {
    return static_cast<long>(static_cast<ProbeSource*>(handle)->tell());
}

// The first page of a Vorbis stream: "OggS", a page with one segment, the identification header.
bool looksLikeVorbis(const std::string& head) {
    return head.size() >= 35 && head.compare(0, 4, "OggS") == 0 && head[26] == 1
           && head.compare(28, 7, "\x01vorbis") == 0;
}

// Where each link of a seekable file lies, in the file's own frames and in the frames read out.
struct LinkSpan {
    int64_t rawStart, rawFrames;
    int64_t outStart, outFrames;
    int rate;
};

// Links at another rate are converted as the channel converts by default (BASS_ATTRIB_SRC 1).
constexpr int kLinkConversionQuality = 1;

class VorbisDecoder final : public Decoder {
public:
    explicit VorbisDecoder(ByteSource& source) : probe_(source) {}
    ~VorbisDecoder() override {
        if (opened_)
            ov_clear(&file_);
    }

    bool open();

    int rate() const override { return rate_; }
    int channels() const override { return channels_; }
    uint32_t ctype() const override { return BASS_CTYPE_STREAM_OGG; }
    int64_t length() const override { return length_; }

    size_t read(float* out, size_t frames) override;
    bool seek(int64_t frame) override;
    const char* tags(uint32_t type) override;

private:
    void readComments(int link);
    // Sets up reading `link` from its start (or from where a seek put it).
    void enterLink(int link);
    // The current link has ended: what the converter still holds goes out first.
    void finishLink();
    void mapChannels(float** pcm, long frames, float* out) const;
    void drainConverter();
    size_t takePending(float* out, size_t frames);

    ProbeSource probe_;
    OggVorbis_File file_{};
    bool opened_ = false;
    int rate_ = 0;
    int channels_ = 0;
    int64_t length_ = -1;
    std::vector<LinkSpan> links_;  // seekable files only
    int link_ = -1;
    int linkChannels_ = 0;
    bool converting_ = false;  // the current link is at another rate
    bool inputEnded_ = false;
    Resampler converter_;
    std::vector<float> pending_;  // frames ready to go out, at the opened format
    size_t pendingPos_ = 0;       // in floats
    std::vector<float> scratch_;
    // Earlier links' comments stay alive: a caller may still hold the pointer it was given.
    std::deque<std::string> comments_;
    std::string vendor_;
};

bool VorbisDecoder::open() {
    std::string head;
    probe_.peek(0, 64, head);
    if (!looksLikeVorbis(head))
        return false;
    probe_.rewind();
    ov_callbacks callbacks{readCallback, nullptr, nullptr, tellCallback};
    if (probe_.seekable())
        callbacks.seek_func = seekCallback;
    // On failure libvorbisfile clears the struct itself.
    if (ov_open_callbacks(&probe_, &file_, nullptr, 0, callbacks) != 0)
        return false;
    opened_ = true;
    const vorbis_info* info = ov_info(&file_, -1);
    if (!info || info->channels < 1 || info->rate < 1)
        return false;
    rate_ = static_cast<int>(info->rate);
    channels_ = info->channels;
    if (ov_seekable(&file_)) {
        int64_t raw = 0, out = 0;
        for (int i = 0; i < ov_streams(&file_); ++i) {
            const vorbis_info* link = ov_info(&file_, i);
            const ogg_int64_t frames = ov_pcm_total(&file_, i);
            if (!link || link->rate < 1 || frames < 0)
                return false;
            const int linkRate = static_cast<int>(link->rate);
            // The converter puts out one frame per step of rate/rate_ input frames, the last one
            // still inside the link.
            const int64_t converted =
                linkRate == rate_ ? frames : (frames * rate_ + linkRate - 1) / linkRate;
            links_.push_back({raw, frames, out, converted, linkRate});
            raw += frames;
            out += converted;
        }
        length_ = out;
    }
    enterLink(0);
    return true;
}

void VorbisDecoder::readComments(int link) {
    const vorbis_comment* comment = ov_comment(&file_, link);
    std::string block;
    if (comment) {
        for (int i = 0; i < comment->comments; ++i) {
            if (comment->user_comments[i] && comment->comment_lengths[i] > 0)
                block.append(comment->user_comments[i], static_cast<size_t>(comment->comment_lengths[i]));
            block.push_back('\0');
        }
        if (vendor_.empty() && comment->vendor)
            vendor_ = comment->vendor;
    }
    block.push_back('\0');
    // A radio stream may run for days; past a bound the last block is replaced instead.
    if (comments_.size() >= 256)
        comments_.pop_back();
    comments_.push_back(std::move(block));
}

void VorbisDecoder::enterLink(int link) {
    // A live stream knows only its current link (-1); its link numbers still tell changes apart.
    const int infoLink = ov_seekable(&file_) ? link : -1;
    if (link != link_ || comments_.empty()) {
        // The first link's tags are the stream's own, read at the open: no change to announce.
        tagsChanged_ = !comments_.empty();
        readComments(infoLink);
    }
    link_ = link;
    const vorbis_info* info = ov_info(&file_, infoLink);
    linkChannels_ = info ? info->channels : channels_;
    const int linkRate = info ? static_cast<int>(info->rate) : rate_;
    converting_ = linkRate != rate_;
    if (converting_)
        converter_.reset(channels_, linkRate, rate_, kLinkConversionQuality);
}

void VorbisDecoder::finishLink() {
    if (!converting_)
        return;
    converter_.pushEnd();
    drainConverter();
    converting_ = false;
}

void VorbisDecoder::mapChannels(float** pcm, long frames, float* out) const {
    const int in = linkChannels_;
    for (long i = 0; i < frames; ++i) {
        if (in == channels_) {
            for (int c = 0; c < channels_; ++c)
                *out++ = pcm[c][i];
        } else if (channels_ == 1) {
            float sum = 0;
            for (int c = 0; c < in; ++c)
                sum += pcm[c][i];
            *out++ = sum / static_cast<float>(in);
        } else {
            for (int c = 0; c < channels_; ++c)
                *out++ = pcm[c % in][i];
        }
    }
}

void VorbisDecoder::drainConverter() {
    const size_t chunk = 4096;
    for (;;) {
        const size_t at = pending_.size();
        pending_.resize(at + chunk * static_cast<size_t>(channels_));
        const size_t made = converter_.produce(pending_.data() + at, chunk, HUGE_VAL);
        pending_.resize(at + made * static_cast<size_t>(channels_));
        if (made < chunk)
            return;
    }
}

size_t VorbisDecoder::takePending(float* out, size_t frames) {
    const size_t available = (pending_.size() - pendingPos_) / static_cast<size_t>(channels_);
    const size_t n = std::min(frames, available);
    std::copy_n(pending_.data() + pendingPos_, n * static_cast<size_t>(channels_), out);
    pendingPos_ += n * static_cast<size_t>(channels_);
    if (pendingPos_ == pending_.size()) {
        pending_.clear();
        pendingPos_ = 0;
    }
    return n;
}

size_t VorbisDecoder::read(float* out, size_t frames) {
    const size_t ch = static_cast<size_t>(channels_);
    size_t filled = takePending(out, frames);
    int holes = 0;
    while (filled < frames && !inputEnded_) {
        float** pcm = nullptr;
        int link = 0;
        const int want = static_cast<int>(std::min<size_t>(frames - filled, 4096));
        const long got = ov_read_float(&file_, &pcm, want, &link);
        if (got == OV_HOLE && ++holes < 64)
            continue;  // a gap in the data: carry on after it
        if (got <= 0) {
            inputEnded_ = true;
            finishLink();
            filled += takePending(out + filled * ch, frames - filled);
            break;
        }
        if (link != link_) {
            finishLink();
            enterLink(link);
        }
        if (!converting_ && pending_.empty()) {
            mapChannels(pcm, got, out + filled * ch);
            filled += static_cast<size_t>(got);
            continue;
        }
        scratch_.resize(static_cast<size_t>(got) * ch);
        mapChannels(pcm, got, scratch_.data());
        if (converting_) {
            converter_.push(scratch_.data(), static_cast<size_t>(got));
            drainConverter();
        } else {
            pending_.insert(pending_.end(), scratch_.begin(), scratch_.end());
        }
        filled += takePending(out + filled * ch, frames - filled);
    }
    return filled;
}

bool VorbisDecoder::seek(int64_t frame) {
    if (!ov_seekable(&file_) || links_.empty() || frame < 0 || frame > length_)
        return false;
    size_t i = 0;
    while (i + 1 < links_.size() && frame >= links_[i + 1].outStart)
        ++i;
    const LinkSpan& span = links_[i];
    const int64_t into = frame - span.outStart;
    const int64_t raw = span.rate == rate_ ? into : into * span.rate / rate_;
    if (ov_pcm_seek(&file_, span.rawStart + std::min(raw, span.rawFrames)) != 0)
        return false;
    pending_.clear();
    pendingPos_ = 0;
    inputEnded_ = false;
    enterLink(static_cast<int>(i));
    return true;
}

const char* VorbisDecoder::tags(uint32_t type) {
    if (type == BASS_TAG_OGG)
        return comments_.empty() ? nullptr : comments_.back().data();
    if (type == BASS_TAG_VENDOR)
        return vendor_.c_str();
    return nullptr;
}

} // namespace

std::unique_ptr<Decoder> openVorbis(ByteSource& source, const DecoderParams&) {
    auto decoder = std::make_unique<VorbisDecoder>(source);
    if (!decoder->open())
        return nullptr;
    return decoder;
}

} // namespace vbass
