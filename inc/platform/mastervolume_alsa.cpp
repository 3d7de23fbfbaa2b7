// Master volume on the ALSA mixer of the default control device. On a desktop that device is
// PipeWire or PulseAudio through ALSA's pulse plugin, so this is the volume users see.
#include "platform/mastervolume.h"

#include <alsa/asoundlib.h>

#include <cmath>
#include <mutex>

namespace {

extern "C" void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

class AlsaMasterVolume final : public MasterVolume
{
public:
    ~AlsaMasterVolume() override
    {
        if (m_mixer)
            snd_mixer_close(m_mixer);
    }

    Setup open() override
    {
        // ALSA prints its own diagnostics to stderr (a machine without a sound card gets a page
        // of them); the player reports the failed step by its code instead.
        static std::once_flag quiet;
        std::call_once(quiet, [] { snd_lib_error_set_handler(&ignoreAlsaMessage); });
        if (snd_mixer_open(&m_mixer, 0) < 0) {
            m_mixer = nullptr;
            return Setup::OpenFailed;
        }
        if (snd_mixer_attach(m_mixer, "default") < 0)
            return Setup::AttachFailed;
        if (snd_mixer_selem_register(m_mixer, nullptr, nullptr) < 0)
            return Setup::RegisterFailed;
        if (snd_mixer_load(m_mixer) < 0)
            return Setup::LoadFailed;
        m_element = findPlayback("Master");
        if (!m_element)
            m_element = findPlayback("PCM");
        if (!m_element)
            return Setup::ElementNotFound;
        if (snd_mixer_selem_get_playback_volume_range(m_element, &m_min, &m_max) < 0 || m_max <= m_min)
            return Setup::RangeFailed;
        return Setup::Ok;
    }

    bool level(float* volume) override
    {
        if (!m_element)
            return false;
        // Pick up changes other programs made since the last call.
        snd_mixer_handle_events(m_mixer);
        long raw = 0;
        if (snd_mixer_selem_get_playback_volume(m_element, SND_MIXER_SCHN_FRONT_LEFT, &raw) < 0)
            return false;
        *volume = float(double(raw - m_min) / double(m_max - m_min));
        return true;
    }

    bool setLevel(float volume) override
    {
        if (!m_element)
            return false;
        const long raw = m_min + std::lround(double(volume) * double(m_max - m_min));
        return snd_mixer_selem_set_playback_volume_all(m_element, raw) >= 0;
    }

private:
    snd_mixer_elem_t* findPlayback(const char* name)
    {
        snd_mixer_selem_id_t* id = nullptr;
        snd_mixer_selem_id_alloca(&id);
        snd_mixer_selem_id_set_index(id, 0);
        snd_mixer_selem_id_set_name(id, name);
        snd_mixer_elem_t* element = snd_mixer_find_selem(m_mixer, id);
        return element && snd_mixer_selem_has_playback_volume(element) ? element : nullptr;
    }

    snd_mixer_t* m_mixer = nullptr;
    snd_mixer_elem_t* m_element = nullptr;
    long m_min = 0;
    long m_max = 0;
};

} // namespace

std::unique_ptr<MasterVolume> MasterVolume::create()
{
    return std::make_unique<AlsaMasterVolume>();
}
