// OGG Vorbis through libvorbisfile, reading through the ByteSource.
//
// A chained stream (internet radio starts a new link per song) may change its rate or channel
// count between links. The stream keeps the format it was opened with: channels are mapped onto
// the opened layout (mixed down to mono, or repeated across the extra channels), and samples of a
// link at another rate pass through as they are. The Vorbis comments follow the current link.
#include "decoders/decoder.h"
#include "decoders/probe.h"

#include "bass.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <string>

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
    auto* source = static_cast<ProbeSource*>(handle);
    int64_t target = offset;
    if (whence == SEEK_CUR)
        target += static_cast<int64_t>(source->tell());
    else if (whence == SEEK_END)
        target += source->size();
    return target >= 0 && source->seek(static_cast<uint64_t>(target)) ? 0 : -1;
}

long tellCallback(void* handle) {
    return static_cast<long>(static_cast<ProbeSource*>(handle)->tell());
}

// The first page of a Vorbis stream: "OggS", a page with one segment, the identification header.
bool looksLikeVorbis(const std::string& head) {
    return head.size() >= 35 && head.compare(0, 4, "OggS") == 0 && head[26] == 1
           && head.compare(28, 7, "\x01vorbis") == 0;
}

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

    ProbeSource probe_;
    OggVorbis_File file_{};
    bool opened_ = false;
    int rate_ = 0;
    int channels_ = 0;
    int64_t length_ = -1;
    int link_ = -1;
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
    if (probe_.seekable()) {
        const ogg_int64_t total = ov_pcm_total(&file_, -1);
        length_ = total >= 0 ? total : -1;
    }
    readComments(ov_seekable(&file_) ? 0 : -1);
    link_ = 0;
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

size_t VorbisDecoder::read(float* out, size_t frames) {
    size_t filled = 0;
    int holes = 0;
    while (filled < frames) {
        float** pcm = nullptr;
        int link = 0;
        const int want = static_cast<int>(std::min<size_t>(frames - filled, 4096));
        const long got = ov_read_float(&file_, &pcm, want, &link);
        if (got == OV_HOLE && ++holes < 64)
            continue;  // a gap in the data: carry on after it
        if (got <= 0)
            break;
        if (link != link_) {
            link_ = link;
            readComments(ov_seekable(&file_) ? link : -1);
        }
        const vorbis_info* info = ov_info(&file_, ov_seekable(&file_) ? link : -1);
        const int in = info ? info->channels : channels_;
        float* dst = out + filled * static_cast<size_t>(channels_);
        for (long i = 0; i < got; ++i) {
            if (in == channels_) {
                for (int c = 0; c < channels_; ++c)
                    *dst++ = pcm[c][i];
            } else if (channels_ == 1) {
                float sum = 0;
                for (int c = 0; c < in; ++c)
                    sum += pcm[c][i];
                *dst++ = sum / static_cast<float>(in);
            } else {
                for (int c = 0; c < channels_; ++c)
                    *dst++ = pcm[c % in][i];
            }
        }
        filled += static_cast<size_t>(got);
    }
    return filled;
}

bool VorbisDecoder::seek(int64_t frame) {
    if (!ov_seekable(&file_) || frame < 0 || (length_ >= 0 && frame > length_))
        return false;
    return ov_pcm_seek(&file_, frame) == 0;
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
