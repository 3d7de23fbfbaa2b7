// ALSA playback through snd_pcm (blocking writes), and the list of playback PCMs.
#include "outputs/output.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <mutex>

namespace vbass {

namespace {

extern "C" void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints its own diagnostics to stderr; the caller gets error codes instead.
void quietAlsa() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&ignoreAlsaMessage); });
}

class AlsaOutput : public Output {
public:
    AlsaOutput(snd_pcm_t* pcm, const OutputFormat& format, size_t period, size_t buffer)
        : pcm_(pcm), format_(format), period_(period), buffer_(buffer) {}
    ~AlsaOutput() override { snd_pcm_close(pcm_); }

    bool write(const void* frames, size_t count) override {
        const char* p = static_cast<const char*>(frames);
        const size_t frameBytes = static_cast<size_t>(format_.bytesPerFrame());
        int failures = 0;
        while (count > 0) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_, p, count);
            if (n < 0) {
                // Underrun after idling, or a suspended device: recover and go on.
                if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0 || ++failures > 3)
                    return false;
                continue;
            }
            p += static_cast<size_t>(n) * frameBytes;
            count -= static_cast<size_t>(n);
        }
        return true;
    }

    size_t delay() override {
        snd_pcm_sframes_t d = 0;
        if (snd_pcm_delay(pcm_, &d) < 0 || d < 0)
            return 0;
        return static_cast<size_t>(d);
    }

    void drain() override {
        snd_pcm_drain(pcm_);
        snd_pcm_prepare(pcm_);
    }

    void drop() override {
        snd_pcm_drop(pcm_);
        snd_pcm_prepare(pcm_);
    }

    size_t periodFrames() const override { return period_; }
    int latencyMs() const override { return static_cast<int>(buffer_ * 1000 / format_.rate); }

private:
    snd_pcm_t* pcm_;
    OutputFormat format_;
    size_t period_;
    size_t buffer_;
};

int bassError(int alsaError) {
    switch (-alsaError) {
    case EBUSY:
        return BASS_ERROR_BUSY;
    case EINVAL:
        return BASS_ERROR_FORMAT;
    case ENOMEM:
        return BASS_ERROR_MEM;
    default:
        return BASS_ERROR_DRIVER;
    }
}

} // namespace

std::unique_ptr<Output> openAlsa(const std::string& name, OutputFormat& format, int bufferMs, int* error) {
    quietAlsa();
    snd_pcm_t* pcm = nullptr;
    int rc = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (rc < 0) {
        *error = rc == -EBUSY ? BASS_ERROR_BUSY : BASS_ERROR_DRIVER;
        return nullptr;
    }
    snd_pcm_format_t sampleFormat = format.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16;
    rc = snd_pcm_set_params(pcm, sampleFormat, SND_PCM_ACCESS_RW_INTERLEAVED,
                            static_cast<unsigned>(format.channels), static_cast<unsigned>(format.rate),
                            1 /* let ALSA resample */, static_cast<unsigned>(bufferMs) * 1000u);
    if (rc < 0) {
        snd_pcm_close(pcm);
        *error = bassError(rc);
        return nullptr;
    }
    snd_pcm_uframes_t buffer = 0, period = 0;
    if (snd_pcm_get_params(pcm, &buffer, &period) < 0 || period == 0) {
        period = static_cast<snd_pcm_uframes_t>(format.rate) * bufferMs / 4000;
        buffer = period * 4;
    }
    return std::make_unique<AlsaOutput>(pcm, format, static_cast<size_t>(period), static_cast<size_t>(buffer));
}

std::vector<PcmName> listAlsaPcms() {
    quietAlsa();
    std::vector<PcmName> list;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0)
        return list;
    for (void** h = hints; *h; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* desc = snd_device_name_get_hint(*h, "DESC");
        char* ioid = snd_device_name_get_hint(*h, "IOID");
        bool playback = !ioid || std::string(ioid) == "Output";
        if (name && playback && std::string(name) != "default") {
            std::string d = desc ? desc : name;
            d = d.substr(0, d.find('\n'));
            list.push_back({name, d});
        }
        free(name);
        free(desc);
        free(ioid);
    }
    snd_device_name_free_hint(hints);
    return list;
}

} // namespace vbass
