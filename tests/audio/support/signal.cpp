/*
 * Turns a captured WAV into floats and measures tones in them. readWav walks the RIFF chunks,
 * takes the format from "fmt " and decodes "data" into interleaved samples in -1..1; Wav::channel
 * then pulls out one channel. The other functions take such a channel: toneAmplitude and
 * zeroCrossingFrequency measure a sine, and firstSound, endOfSound, largestStep and silentRuns
 * find where sound starts and ends, where it jumps and where it drops out.
 */
#include "support/signal.h"

#include "support/fixtures.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vptest {

namespace {
// Reads an unsigned little-endian integer of 1 to 4 bytes, last byte first: {0x34, 0x12} gives
// 0x1234.
uint32_t le(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
} // namespace

// `c` must be below `channels`; frame f of channel c sits at index f * channels + c.
std::vector<float> Wav::channel(int c) const {
    std::vector<float> out;
    out.reserve(frames());
    for (size_t f = 0; f < frames(); ++f)
        out.push_back(samples[f * channels + c]);
    return out;
}

Wav readWav(const std::string& path) {
    Wav wav;
    std::vector<unsigned char> d = readFile(path);
    // A file that is too short or not RIFF/WAVE gives a Wav whose rate, channels and bits are all
    // 0.
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) || std::memcmp(d.data() + 8, "WAVE", 4))
        return wav;
    int format = 0;
    for (size_t p = 12; p + 8 <= d.size();) {
        // A chunk is an id of 4 bytes, a size of 4 bytes, then its body.
        uint32_t size = le(&d[p + 4], 4);
        const unsigned char* body = &d[p + 8];
        // Clamps the body to the bytes actually present, so a truncated data chunk still yields
        // the samples it holds.
        size_t avail = std::min<size_t>(size, d.size() - p - 8);
        if (!std::memcmp(&d[p], "fmt ", 4) && avail >= 16) {
            format = static_cast<int>(le(body, 2));
            wav.channels = static_cast<int>(le(body + 2, 2));
            wav.rate = static_cast<int>(le(body + 4, 4));
            // Bits per sample sit at body offset 14, after the format, channels, rate, byte rate
            // and block align.
            wav.bits = static_cast<int>(le(body + 14, 2));
        } else if (!std::memcmp(&d[p], "data", 4) && wav.channels) {
            const int bytes = wav.bits / 8;
            for (size_t i = 0; i + bytes <= avail; i += bytes) {
                // Format 3 is IEEE float. Other sizes, such as 24-bit, add no samples.
                if (format == 3 && bytes == 4) {
                    float f;
                    std::memcpy(&f, body + i, 4);
                    wav.samples.push_back(f);
                } else if (bytes == 2) {
                    wav.samples.push_back(static_cast<int16_t>(le(body + i, 2)) / 32768.0f);
                } else if (bytes == 1) {
                    // 8-bit samples are unsigned with 128 as zero: 0 maps to -1.0 and 255 to about
                    // 0.99.
                    wav.samples.push_back((static_cast<int>(body[i]) - 128) / 128.0f);
                }
            }
        }
        // Chunks of odd size are followed by a pad byte.
        p += 8 + size + (size & 1);
    }
    return wav;
}

double toneAmplitude(const std::vector<float>& x, int rate, double frequency) {
    if (x.empty())
        return 0;
    // Goertzel recurrence at angular step w per sample. It is exact when `frequency` falls on a
    // whole number of cycles over x.
    const double w = 2 * M_PI * frequency / rate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float v : x) {
        double s0 = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The squared magnitude of the DFT term at `frequency`.
    double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // A sine of peak A has magnitude N*A/2, so 2*|X|/N returns A; for example, 0.5 for a 0.5 tone.
    return 2 * std::sqrt(std::max(0.0, power)) / static_cast<double>(x.size());
}

double zeroCrossingFrequency(const std::vector<float>& x, int rate) {
    // The first rising crossing only starts the count, so `count` is the number of whole cycles
    // between the first and the last crossing.
    long first = -1, last = -1, count = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            if (first < 0)
                first = static_cast<long>(i);
            else
                ++count;
            last = static_cast<long>(i);
        }
    }
    if (count == 0)
        return 0;
    // For example, 10 cycles between samples 100 and 1100 at 44100 Hz give 10*44100/1000 = 441 Hz.
    // Fewer than two crossings give 0.
    return static_cast<double>(count) * rate / static_cast<double>(last - first);
}

size_t firstSound(const std::vector<float>& x, float threshold) {
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold)
            return i;
    // All-quiet input gives x.size(), and endOfSound gives 0, so from >= to marks silence.
    return x.size();
}

size_t endOfSound(const std::vector<float>& x, float threshold) {
    for (size_t i = x.size(); i > 0; --i)
        if (std::fabs(x[i - 1]) > threshold)
            return i;
    return 0;
}

double largestStep(const std::vector<float>& x, size_t from, size_t to) {
    double m = 0;
    // `to` is clamped to x.size(), and the step into `from` itself is not counted.
    for (size_t i = from + 1; i < to && i < x.size(); ++i)
        m = std::max(m, static_cast<double>(std::fabs(x[i] - x[i - 1])));
    return m;
}

std::vector<std::pair<size_t, size_t>> silentRuns(const std::vector<float>& x, size_t from, size_t to,
                                                  size_t minFrames, float threshold) {
    std::vector<std::pair<size_t, size_t>> runs;
    to = std::min(to, x.size());
    for (size_t i = from; i < to;) {
        if (std::fabs(x[i]) > threshold) {
            ++i;
            continue;
        }
        size_t j = i;
        // Extends the run to the first loud sample, or to `to`, which closes a run that reaches
        // the end.
        while (j < to && std::fabs(x[j]) <= threshold)
            ++j;
        // Runs shorter than minFrames, such as the zero crossings of a sine, are skipped.
        if (j - i >= minFrames)
            runs.emplace_back(i, j);
        i = j;
    }
    return runs;
}

} // namespace vptest
