// WAV and AIFF through libsndfile, reading the ByteSource through libsndfile's virtual I/O.
// libsndfile also knows FLAC, Ogg and MPEG; those are left to their own rows (and plugins), so this
// row hands libsndfile only content that starts like one of the containers it is meant for.
#include "bass.h"
#include "decoders/decoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vbass {

namespace {

sf_count_t vioLength(void* user) {
    return static_cast<ByteSource*>(user)->size();
}

sf_count_t vioSeek(sf_count_t offset, int whence, void* user) {
    auto* src = static_cast<ByteSource*>(user);
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<int64_t>(src->tell());
    else if (whence == SEEK_END)
        base = src->size();
    int64_t target = base + offset;
    if (target < 0 || !src->seek(static_cast<uint64_t>(target)))
        return -1;
    return target;
}

// libsndfile takes a short read for the end of the file, but a source may deliver in pieces (a
// network, a caller's buffered file): read until the count is complete or the source ends.
sf_count_t vioRead(void* buffer, sf_count_t count, void* user) {
    auto* src = static_cast<ByteSource*>(user);
    char* out = static_cast<char*>(buffer);
    sf_count_t done = 0;
    while (done < count) {
        size_t got = src->read(out + done, static_cast<size_t>(count - done));
        if (got == 0)
            break;
        done += static_cast<sf_count_t>(got);
    }
    return done;
}

sf_count_t vioWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t vioTell(void* user) {
    return static_cast<sf_count_t>(static_cast<ByteSource*>(user)->tell());
}

SF_VIRTUAL_IO g_vio = {vioLength, vioSeek, vioRead, vioWrite, vioTell};

class SndfileDecoder : public Decoder {
public:
    SndfileDecoder(SNDFILE* file, const SF_INFO& info) : file_(file), info_(info) {}
    ~SndfileDecoder() override { sf_close(file_); }

    int rate() const override { return info_.samplerate; }
    int channels() const override { return info_.channels; }
    uint32_t ctype() const override {
        int major = info_.format & SF_FORMAT_TYPEMASK;
        if (major == SF_FORMAT_AIFF)
            return BASS_CTYPE_STREAM_AIFF;
        int sub = info_.format & SF_FORMAT_SUBMASK;
        return (sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE) ? BASS_CTYPE_STREAM_WAV_FLOAT
                                                                   : BASS_CTYPE_STREAM_WAV_PCM;
    }

    size_t read(float* out, size_t frames) override {
        if ((info_.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16) {
            sf_count_t got = sf_readf_float(file_, out, static_cast<sf_count_t>(frames));
            return got > 0 ? static_cast<size_t>(got) : 0;
        }
        // 16-bit PCM, the usual WAV: libsndfile's own conversion goes sample by sample; this one is
        // vectorised. Same scale (s / 32768).
        size_t done = 0;
        while (done < frames) {
            const size_t want = std::min(frames - done, kBlockFrames);
            pcm_.resize(want * static_cast<size_t>(info_.channels));
            sf_count_t got = sf_readf_short(file_, pcm_.data(), static_cast<sf_count_t>(want));
            if (got <= 0)
                break;
            toFloat(pcm_.data(), static_cast<size_t>(got) * static_cast<size_t>(info_.channels),
                    out + done * static_cast<size_t>(info_.channels));
            done += static_cast<size_t>(got);
            if (static_cast<size_t>(got) < want)
                break;
        }
        return done;
    }

    int64_t length() const override { return info_.frames; }

    bool seek(int64_t frame) override {
        if (frame < 0 || frame > info_.frames || !info_.seekable)
            return false;
        return sf_seek(file_, frame, SEEK_SET) == frame;
    }

private:
    static constexpr size_t kBlockFrames = 4096;

    // In fixed runs of 16, which the compiler turns into vector code at the default optimisation.
    static void toFloat(const short* in, size_t count, float* out) {
        constexpr float kScale = 1.0f / 32768.0f;
        size_t i = 0;
        for (; i + 16 <= count; i += 16)
            for (size_t k = 0; k < 16; ++k)
                out[i + k] = static_cast<float>(in[i + k]) * kScale;
        for (; i < count; ++i)
            out[i] = static_cast<float>(in[i]) * kScale;
    }

    SNDFILE* file_;
    SF_INFO info_;
    std::vector<short> pcm_;
};

bool acceptedContainer(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
        return true;
    default:
        return false;
    }
}

// The containers this row takes, by their first bytes: RIFF/RIFX/RF64 (WAV), "riff" (Wave64) and
// FORM (AIFF, AIFF-C). libsndfile would also parse Ogg and run its own MPEG decoder; it never sees those.
bool knownHeader(ByteSource& source) {
    const uint64_t start = source.tell();
    char magic[4] = {};
    size_t got = 0;
    while (got < sizeof magic) {
        const size_t n = source.read(magic + got, sizeof magic - got);
        if (n == 0)
            break;
        got += n;
    }
    if (!source.seek(start) || got < sizeof magic)
        return false;
    for (const char* known : {"RIFF", "RIFX", "RF64", "riff", "FORM"})
        if (std::memcmp(magic, known, sizeof magic) == 0)
            return true;
    return false;
}

} // namespace

std::unique_ptr<Decoder> openSndfile(ByteSource& source, const DecoderParams&) {
    // libsndfile needs to seek around the header; a live stream is not its business.
    if (!source.seekable() || !knownHeader(source))
        return nullptr;
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&g_vio, SFM_READ, &info, &source);
    if (!file)
        return nullptr;
    if (!acceptedContainer(info.format) || info.channels < 1 || info.samplerate < 1 || info.frames < 0) {
        sf_close(file);
        return nullptr;
    }
    return std::make_unique<SndfileDecoder>(file, info);
}

} // namespace vbass
