// ALSA playback through snd_pcm, and the list of playback PCMs.
#include "outputs/output.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <mutex>

namespace vbass {

namespace {

// Matches the signature of ALSA's error handler and ignores every message; quietAlsa installs it.
extern "C" void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints its own diagnostics to stderr; the caller gets error codes instead.
void quietAlsa() {
    static std::once_flag once;
    // call_once installs the handler a single time, even when listAlsa and openAlsa race on
    // different threads.
    std::call_once(once, [] { snd_lib_error_set_handler(&ignoreAlsaMessage); });
}

// Errors after which the PCM is gone for good (unplugged, the server behind a plugin went away).
bool isLost(int alsaError) {
    // Recovery cannot help after these codes, so write and delay turn them into a permanent
    // failure through fail().
    return alsaError == -ENODEV || alsaError == -EBADFD || alsaError == -ENOTTY || alsaError == -EIO
           || alsaError == -ESHUTDOWN || alsaError == -ENOENT;
}

// Owns the PCM handle and closes it on destruction; once failed_ is set, write answers false and
// delay and drop answer -1.
class AlsaOutput : public Output {
public:
    AlsaOutput(snd_pcm_t* pcm, const OutputFormat& format, size_t buffer)
        : pcm_(pcm), format_(format), buffer_(buffer) {}
    ~AlsaOutput() override { snd_pcm_close(pcm_); }

    bool write(const void* frames, size_t count) override {
        if (failed_)
            return false;
        const char* p = static_cast<const char*>(frames);
        const size_t frameBytes = static_cast<size_t>(format_.bytesPerFrame());
        // Counts recoveries within this one call: the fourth error gives up, so a device that
        // keeps failing cannot make write spin.
        int recoveries = 0;
        while (count > 0) {
            // snd_pcm_writei may take fewer frames than asked: with 16-bit stereo (4 bytes a
            // frame), count 1024 and n 600 move p by 2400 bytes and leave 424 frames.
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_, p, count);
            if (n < 0) {
                // Underrun after idling, or a suspended device: recover and go on.
                if (isLost(static_cast<int>(n)) || snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0
                    || ++recoveries > 3)
                    return fail();
                continue;
            }
            p += static_cast<size_t>(n) * frameBytes;
            count -= static_cast<size_t>(n);
        }
        return true;
    }

    long delay() override {
        if (failed_)
            return -1;
        snd_pcm_sframes_t d = 0;
        int rc = snd_pcm_delay(pcm_, &d);
        // EPIPE is an underrun and ESTRPIPE a suspend; neither holds queued sound, and the next
        // write recovers through snd_pcm_recover.
        if (rc == -EPIPE || rc == -ESTRPIPE)
            return 0;  // ran dry (or suspended): nothing is waiting to be heard; write recovers
        if (rc < 0)
            return isLost(rc) ? (fail(), -1) : 0;
        return d < 0 ? 0 : static_cast<long>(d);
    }

    long drop() override {
        // The delay is read before the drop, so the answer is what was queued; it also reports a
        // lost device as -1.
        const long dropped = delay();
        if (dropped < 0)
            return -1;
        snd_pcm_drop(pcm_);
        // After snd_pcm_drop the PCM is stopped; prepare makes it writable again, and it starts
        // once a period is queued.
        snd_pcm_prepare(pcm_);
        return dropped;
    }

    size_t bufferFrames() const override { return buffer_; }
    double framesPerSecond() const override { return format_.rate; }

private:
    bool fail() {
        failed_ = true;
        return false;
    }

    snd_pcm_t* pcm_;
    OutputFormat format_;
    size_t buffer_;
    bool failed_ = false;
};

int bassError(int alsaError) {
    // ALSA returns negated errno values, so the switch negates them first.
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

std::unique_ptr<Output> openAlsa(const std::string& device, OutputFormat& format, const OutputParams& params,
                                 int* error) {
    quietAlsa();
    const std::string name = device.empty() ? "default" : device;
    snd_pcm_t* pcm = nullptr;
    int rc = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (rc < 0) {
        *error = rc == -EBUSY ? BASS_ERROR_BUSY : BASS_ERROR_DRIVER;
        return nullptr;
    }
    snd_pcm_format_t sampleFormat = format.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16;
    // The last argument is latency in microseconds: a bufferMs of 1000 asks for 1,000,000.
    rc = snd_pcm_set_params(pcm, sampleFormat, SND_PCM_ACCESS_RW_INTERLEAVED,
                            static_cast<unsigned>(format.channels), static_cast<unsigned>(format.rate),
                            1 /* let ALSA resample */, static_cast<unsigned>(params.bufferMs) * 1000u);
    if (rc < 0) {
        snd_pcm_close(pcm);
        *error = bassError(rc);
        return nullptr;
    }
    snd_pcm_uframes_t buffer = 0, period = 0;
    // If the buffer ALSA chose cannot be read, it is estimated from the request: 44100 Hz and 1000
    // ms give 44100 frames.
    if (snd_pcm_get_params(pcm, &buffer, &period) < 0 || buffer == 0)
        buffer = static_cast<snd_pcm_uframes_t>(format.rate) * static_cast<unsigned>(params.bufferMs) / 1000;
    // Start as soon as one period is queued: after a drop the next block is heard at once.
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    // If the software parameters cannot be read or set, the PCM keeps ALSA's own start threshold.
    if (snd_pcm_sw_params_current(pcm, sw) == 0) {
        // A period of 0 means get_params failed, so the threshold falls back to one frame.
        snd_pcm_sw_params_set_start_threshold(pcm, sw, period ? period : 1);
        snd_pcm_sw_params(pcm, sw);
    }
    return std::make_unique<AlsaOutput>(pcm, format, static_cast<size_t>(buffer));
}

std::vector<OutputDevice> listAlsa() {
    quietAlsa();
    // "default" always leads the list, so the hint named "default" is skipped below to avoid a
    // duplicate.
    std::vector<OutputDevice> list{{"ALSA default", "default"}};
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0)
        return list;
    for (void** h = hints; *h; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* desc = snd_device_name_get_hint(*h, "DESC");
        char* ioid = snd_device_name_get_hint(*h, "IOID");
        // A hint without IOID serves both directions, so it counts as playback.
        bool playback = !ioid || std::string(ioid) == "Output";
        if (name && playback && std::string(name) != "default") {
            std::string d = desc ? desc : name;
            // A description may span several lines, and only the first is kept.
            d = d.substr(0, d.find('\n'));
            list.push_back({d, name});
        }
        free(name);
        free(desc);
        free(ioid);
    }
    snd_device_name_free_hint(hints);
    return list;
}

} // namespace

const OutputDriver kAlsaDriver{"alsa", &listAlsa, &openAlsa};

} // namespace vbass
