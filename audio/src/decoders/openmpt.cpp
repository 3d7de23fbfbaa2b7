// Tracker modules (MOD, MTM, S3M, XM, IT, and MO3 and UMX around them) through libopenmpt,
// rendered as stereo float at the device rate, played once to the end of the song.
//
// libopenmpt plays many more formats; only those the published interface names are taken, so a
// module row never claims a file the original library would refuse.
#include "decoders/decoder.h"
#include "decoders/probe.h"

#include "bass.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace vbass {
namespace {

// Modules are loaded whole; a larger "module" is not believed.
constexpr uint64_t kMaxModuleBytes = 256u * 1024 * 1024;

std::string metadata(openmpt_module* module, const char* key) {
    const char* value = openmpt_module_get_metadata(module, key);
    std::string text = value ? value : "";
    openmpt_free_string(value);
    return text;
}

uint32_t ctypeOf(openmpt_module* module) {
    // libopenmpt names the Soundtracker and other early MOD variants apart; they are all MOD here.
    static const struct { const char* type; uint32_t ctype; } kTypes[] = {
        {"mod", BASS_CTYPE_MUSIC_MOD},  {"stk", BASS_CTYPE_MUSIC_MOD}, {"m15", BASS_CTYPE_MUSIC_MOD},
        {"st26", BASS_CTYPE_MUSIC_MOD}, {"ice", BASS_CTYPE_MUSIC_MOD}, {"nst", BASS_CTYPE_MUSIC_MOD},
        {"pt36", BASS_CTYPE_MUSIC_MOD}, {"wow", BASS_CTYPE_MUSIC_MOD}, {"mtm", BASS_CTYPE_MUSIC_MTM},
        {"s3m", BASS_CTYPE_MUSIC_S3M},  {"xm", BASS_CTYPE_MUSIC_XM},   {"it", BASS_CTYPE_MUSIC_IT},
        {"mptm", BASS_CTYPE_MUSIC_IT},
    };
    const std::string type = metadata(module, "type");
    for (const auto& row : kTypes)
        if (type == row.type)
            return row.ctype | (metadata(module, "container") == "mo3" ? BASS_CTYPE_MUSIC_MO3 : 0);
    return 0;
}

bool readAll(ProbeSource& source, std::vector<char>& data) {
    const int64_t size = source.size();
    if (size > static_cast<int64_t>(kMaxModuleBytes))
        return false;
    data.resize(size >= 0 ? static_cast<size_t>(size) : 0);
    size_t filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (size >= 0 || data.size() >= kMaxModuleBytes)
                break;
            data.resize(std::min<size_t>(kMaxModuleBytes, std::max<size_t>(65536, data.size() * 2)));
        }
        const size_t got = source.read(data.data() + filled, data.size() - filled);
        if (got == 0)
            break;
        filled += got;
    }
    data.resize(filled);
    return !data.empty();
}

class OpenmptDecoder final : public Decoder {
public:
    ~OpenmptDecoder() override {
        if (module_)
            openmpt_module_destroy(module_);
    }

    bool open(ByteSource& source, const DecoderParams& params);

    int rate() const override { return rate_; }
    int channels() const override { return 2; }
    uint32_t ctype() const override { return ctype_; }
    int64_t length() const override { return length_; }

    size_t read(float* out, size_t frames) override;
    bool seek(int64_t frame) override;
    const char* tags(uint32_t type) override;

private:
    void applyFlags(uint32_t flags);

    openmpt_module* module_ = nullptr;
    int rate_ = 44100;
    uint32_t ctype_ = 0;
    int64_t length_ = 0;
    std::string name_, message_;
};

bool OpenmptDecoder::open(ByteSource& source, const DecoderParams& params) {
    ProbeSource probe(source);
    std::string head;
    probe.peek(0, openmpt_probe_file_header_get_recommended_size(), head);
    const int64_t size = probe.size();
    const int verdict =
        size >= 0 ? openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, head.data(), head.size(),
                                              static_cast<uint64_t>(size), openmpt_log_func_silent, nullptr,
                                              openmpt_error_func_ignore, nullptr, nullptr, nullptr)
                  : openmpt_probe_file_header_without_filesize(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, head.data(),
                                                               head.size(), openmpt_log_func_silent, nullptr,
                                                               openmpt_error_func_ignore, nullptr, nullptr, nullptr);
    // "Want more data" on a header this long means a file too short to be a module.
    if (verdict != OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS)
        return false;
    probe.rewind();
    std::vector<char> data;
    if (!readAll(probe, data))
        return false;

    const bool amiga = (params.flags & BASS_MUSIC_PT1MOD) != 0;
    const openmpt_module_initial_ctl ctls[] = {
        {"play.at_end", "stop"},
        {"seek.sync_samples", "1"},
        {"render.resampler.emulate_amiga", amiga ? "1" : "0"},
        {nullptr, nullptr},
    };
    module_ = openmpt_module_create_from_memory2(data.data(), data.size(), openmpt_log_func_silent, nullptr,
                                                 openmpt_error_func_ignore, nullptr, nullptr, nullptr, ctls);
    if (!module_)
        return false;
    ctype_ = ctypeOf(module_);
    if (ctype_ == 0)
        return false;
    rate_ = std::clamp(params.deviceRate, 8000, 192000);
    openmpt_module_set_repeat_count(module_, 0);
    applyFlags(params.flags);
    length_ = std::llround(openmpt_module_get_duration_seconds(module_) * rate_);
    name_ = metadata(module_, "title");
    message_ = metadata(module_, "message");
    return true;
}

// How the module flags map onto libopenmpt:
// - BASS_MUSIC_NONINTER: filter length 1 (no interpolation); default: 2 (linear);
//   BASS_MUSIC_SINCINTER: 8 (windowed sinc).
// - No ramping flag: ramping off. BASS_MUSIC_RAMP (ramp every volume change): strength 1, the
//   shortest ramps. BASS_MUSIC_RAMPS (ramp only where a click would be heard): libopenmpt's own
//   default, which keeps attacks sharp and smooths the rest.
// - BASS_MUSIC_PT1MOD: libopenmpt's Amiga resampler (set at creation), the nearest it has to
//   ProTracker playback; it only affects Amiga formats and overrides the interpolation.
// - BASS_MUSIC_SURROUND, BASS_MUSIC_SURROUND2 and BASS_MUSIC_FT2MOD have no libopenmpt
//   counterpart: they are accepted without effect.
void OpenmptDecoder::applyFlags(uint32_t flags) {
    int filter = 2;
    if (flags & BASS_MUSIC_NONINTER)
        filter = 1;
    else if (flags & BASS_MUSIC_SINCINTER)
        filter = 8;
    openmpt_module_set_render_param(module_, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, filter);
    int ramping = 0;
    if (flags & BASS_MUSIC_RAMPS)
        ramping = -1;
    else if (flags & BASS_MUSIC_RAMP)
        ramping = 1;
    openmpt_module_set_render_param(module_, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, ramping);
}

size_t OpenmptDecoder::read(float* out, size_t frames) {
    size_t filled = 0;
    while (filled < frames) {
        const size_t got = openmpt_module_read_interleaved_float_stereo(module_, rate_, frames - filled, out + 2 * filled);
        if (got == 0)
            break;
        filled += got;
    }
    return filled;
}

bool OpenmptDecoder::seek(int64_t frame) {
    if (frame < 0 || frame > length_)
        return false;
    // libopenmpt lands on a row start, which may lie after the time asked for: step back until it
    // lands before it, then render the rest of the way.
    const double target = static_cast<double>(frame) / rate_;
    double landed = openmpt_module_set_position_seconds(module_, target);
    for (double back = landed - target + 0.001; landed > target && back < 2 * target + 1; back *= 2)
        landed = openmpt_module_set_position_seconds(module_, std::max(0.0, target - back));
    int64_t skip = frame - std::llround(landed * rate_);
    float scratch[2 * 1024];
    while (skip > 0) {
        const size_t got = read(scratch, static_cast<size_t>(std::min<int64_t>(skip, 1024)));
        if (got == 0)
            break;
        skip -= static_cast<int64_t>(got);
    }
    return true;
}

const char* OpenmptDecoder::tags(uint32_t type) {
    if (type == BASS_TAG_MUSIC_NAME)
        return name_.c_str();
    if (type == BASS_TAG_MUSIC_MESSAGE)
        return message_.empty() ? nullptr : message_.c_str();
    return nullptr;
}

} // namespace

std::unique_ptr<Decoder> openOpenmpt(ByteSource& source, const DecoderParams& params) {
    auto decoder = std::make_unique<OpenmptDecoder>();
    if (!decoder->open(source, params))
        return nullptr;
    return decoder;
}

} // namespace vbass
