// Sample types of channels and devices, and the conversions between them and the float the mixer
// works in. Integer samples map to float as BASS does: 16-bit s -> s / 32768, 8-bit (unsigned) u ->
// (u - 128) / 128; converting back rounds to the nearest and clips.
#pragma once

#include "bass.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vbass {

enum class SampleType { Int8, Int16, Float };

inline SampleType sampleTypeOfFlags(DWORD flags) {
    if (flags & BASS_SAMPLE_FLOAT)
        return SampleType::Float;
    return (flags & BASS_SAMPLE_8BITS) ? SampleType::Int8 : SampleType::Int16;
}

inline int bytesPerSample(SampleType type) {
    return type == SampleType::Float ? 4 : type == SampleType::Int16 ? 2 : 1;
}

inline int16_t toInt16(float x) {
    float s = std::nearbyint(x * 32768.0f);
    return static_cast<int16_t>(s > 32767.0f ? 32767.0f : s < -32768.0f ? -32768.0f : s);
}

inline uint8_t toUint8(float x) {
    float s = std::nearbyint(x * 128.0f) + 128.0f;
    return static_cast<uint8_t>(s > 255.0f ? 255.0f : s < 0.0f ? 0.0f : s);
}

// Rounds samples to what the type can hold, in place, so a channel sounds (and reports through
// BASS_ChannelGetData) exactly as its format allows.
inline void quantize(float* samples, size_t count, SampleType type) {
    if (type == SampleType::Int16) {
        for (size_t i = 0; i < count; ++i)
            samples[i] = toInt16(samples[i]) / 32768.0f;
    } else if (type == SampleType::Int8) {
        for (size_t i = 0; i < count; ++i)
            samples[i] = (toUint8(samples[i]) - 128) / 128.0f;
    }
}

// Writes `count` samples in `type` to `out` (bytesPerSample(type) * count bytes).
inline void toBytes(const float* samples, size_t count, SampleType type, void* out) {
    switch (type) {
    case SampleType::Float:
        std::memcpy(out, samples, count * sizeof(float));
        break;
    case SampleType::Int16: {
        int16_t* o = static_cast<int16_t*>(out);
        for (size_t i = 0; i < count; ++i)
            o[i] = toInt16(samples[i]);
        break;
    }
    case SampleType::Int8: {
        uint8_t* o = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < count; ++i)
            o[i] = toUint8(samples[i]);
        break;
    }
    }
}

} // namespace vbass
