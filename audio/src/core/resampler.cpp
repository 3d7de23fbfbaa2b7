#include "core/resampler.h"

#include <algorithm>
#include <cmath>

namespace vbass {

namespace {

double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-12)
            break;
    }
    return sum;
}

constexpr double kPi = 3.14159265358979323846;
constexpr double kKaiserBeta = 8.6;  // about 90 dB stop band

} // namespace

void Resampler::reset(int channels, double inRate, double outRate, int quality, int64_t start) {
    channels_ = channels > 0 ? channels : 1;
    buf_.clear();
    ended_ = false;
    end_ = INT64_MAX;
    retune(inRate, outRate, quality);
    pos_ = static_cast<double>(start);
    // History before the start is silence, so the first frames see a full filter.
    base_ = start - static_cast<int64_t>(passthrough_ ? 0 : halfTaps());
    buf_.assign(static_cast<size_t>(start - base_) * channels_, 0.0f);
}

void Resampler::retune(double inRate, double outRate, int quality) {
    step_ = inRate / outRate;
    quality_ = std::clamp(quality, 0, 6);
    passthrough_ = inRate == outRate;
    taps_ = passthrough_ ? 0 : quality_ == 0 ? 2 : (size_t{8} << (quality_ - 1));
    if (!passthrough_ && quality_ > 0)
        buildKernel();
    if (buf_.empty())
        return;
    // A longer filter (or leaving pass-through) mid-stream needs more history than was kept:
    // give it silence rather than read before the buffer.
    const int64_t needed = static_cast<int64_t>(std::floor(pos_)) - static_cast<int64_t>(halfTaps());
    if (base_ > needed) {
        buf_.insert(buf_.begin(), static_cast<size_t>(base_ - needed) * channels_, 0.0f);
        base_ = needed;
    }
}

void Resampler::buildKernel() {
    // Cut below the lower Nyquist, leaving a transition band that shrinks as the filter grows.
    double cutoff = std::min(1.0, 1.0 / step_) * (taps_ <= 8 ? 0.90 : taps_ <= 16 ? 0.94 : 0.97);
    if (kernelTaps_ == taps_ && kernelCutoff_ == cutoff)
        return;
    kernelTaps_ = taps_;
    kernelCutoff_ = cutoff;
    phases_ = 256;
    kernel_.assign((phases_ + 1) * taps_, 0.0f);
    const double half = static_cast<double>(taps_) / 2;
    const double norm = besselI0(kKaiserBeta);
    for (int p = 0; p <= phases_; ++p) {
        double frac = static_cast<double>(p) / phases_;
        double sum = 0;
        float* row = &kernel_[p * taps_];
        for (size_t k = 0; k < taps_; ++k) {
            // Tap k reads input frame floor(pos) - half + 1 + k; x is its distance from pos.
            double x = (static_cast<double>(k) - half + 1) - frac;
            double r = x / half;
            double w = std::fabs(r) >= 1 ? 0 : besselI0(kKaiserBeta * std::sqrt(1 - r * r)) / norm;
            double s = x == 0 ? 1 : std::sin(kPi * cutoff * x) / (kPi * cutoff * x);
            row[k] = static_cast<float>(s * w);
            sum += row[k];
        }
        for (size_t k = 0; k < taps_; ++k)
            row[k] = static_cast<float>(row[k] / sum);  // unity gain at DC for every phase
    }
}

size_t Resampler::inputWanted(size_t outFrames) const {
    if (ended_)
        return 0;
    double last = pos_ + step_ * static_cast<double>(outFrames);
    // Interpolation reads one frame past the last position; a straight copy does not, so that
    // pass-through drains the buffer and goes back to decoding into the output.
    int64_t need = static_cast<int64_t>(std::ceil(last)) + static_cast<int64_t>(halfTaps()) + (passthrough_ ? 0 : 1);
    int64_t have = base_ + static_cast<int64_t>(bufferedFrames());
    return need > have ? static_cast<size_t>(need - have) : 0;
}

void Resampler::push(const float* frames, size_t count) {
    if (ended_ || !count)
        return;
    buf_.insert(buf_.end(), frames, frames + count * channels_);
}

size_t Resampler::pending() const {
    const int64_t ahead = base_ + static_cast<int64_t>(bufferedFrames()) - static_cast<int64_t>(std::floor(pos_));
    return ahead > 0 ? static_cast<size_t>(ahead) : 0;
}

void Resampler::passThrough(const float* frames, size_t count) {
    if (ended_ || !count)
        return;
    // The longest filter's half, so that a later retune finds real history rather than silence.
    constexpr size_t kHistory = 128;
    const size_t keep = std::min(count, kHistory);
    const size_t old = std::min(bufferedFrames(), kHistory - keep);
    buf_.erase(buf_.begin(), buf_.end() - static_cast<ptrdiff_t>(old * channels_));
    buf_.insert(buf_.end(), frames + (count - keep) * channels_, frames + count * channels_);
    pos_ += static_cast<double>(count);
    base_ = static_cast<int64_t>(std::floor(pos_)) - static_cast<int64_t>(old + keep);
}

void Resampler::pushEnd() {
    if (ended_)
        return;
    end_ = base_ + static_cast<int64_t>(bufferedFrames());
    ended_ = true;
    buf_.insert(buf_.end(), (halfTaps() + 1) * channels_, 0.0f);
}

size_t Resampler::produce(float* out, size_t maxOut, double limit) {
    const int ch = channels_;
    const double stop = std::min(limit, static_cast<double>(end_));
    const int64_t avail = base_ + static_cast<int64_t>(bufferedFrames());
    size_t n = 0;
    if (passthrough_) {
        // One step per frame: copy the frames as they are, in one block.
        const int64_t i = static_cast<int64_t>(pos_);
        const double room = stop - pos_;
        if (room > 0 && i < avail) {
            n = std::min<size_t>(maxOut, static_cast<size_t>(avail - i));
            if (room < static_cast<double>(n))
                n = static_cast<size_t>(std::ceil(room));
            const float* src = &buf_[static_cast<size_t>(i - base_) * ch];
            std::copy(src, src + n * ch, out);
            pos_ += static_cast<double>(n);
        }
    } else if (quality_ == 0) {
        while (n < maxOut && pos_ < stop) {
            int64_t i = static_cast<int64_t>(std::floor(pos_));
            if (i + 1 >= avail)
                break;
            float f = static_cast<float>(pos_ - static_cast<double>(i));
            const float* a = &buf_[static_cast<size_t>(i - base_) * ch];
            const float* b = a + ch;
            for (int c = 0; c < ch; ++c)
                out[n * ch + c] = a[c] + (b[c] - a[c]) * f;
            pos_ += step_;
            ++n;
        }
    } else {
        const int64_t half = static_cast<int64_t>(halfTaps());
        while (n < maxOut && pos_ < stop) {
            int64_t i = static_cast<int64_t>(std::floor(pos_));
            if (i + half >= avail)
                break;
            double phase = (pos_ - static_cast<double>(i)) * phases_;
            int p = static_cast<int>(phase);
            float mix = static_cast<float>(phase - p);
            const float* k0 = &kernel_[p * taps_];
            const float* k1 = k0 + taps_;
            const float* src = &buf_[static_cast<size_t>(i - half + 1 - base_) * ch];
            float* o = out + n * ch;
            for (int c = 0; c < ch; ++c)
                o[c] = 0;
            for (size_t k = 0; k < taps_; ++k) {
                float w = k0[k] + (k1[k] - k0[k]) * mix;
                const float* s = src + k * ch;
                for (int c = 0; c < ch; ++c)
                    o[c] += s[c] * w;
            }
            pos_ += step_;
            ++n;
        }
    }
    compact();
    return n;
}

void Resampler::compact() {
    // Keep the history the filter needs; drop the rest in large steps to keep this cheap.
    int64_t keepFrom = static_cast<int64_t>(std::floor(pos_)) - static_cast<int64_t>(halfTaps()) - 1;
    int64_t drop = keepFrom - base_;
    if (drop < 4096)
        return;
    drop = std::min<int64_t>(drop, static_cast<int64_t>(bufferedFrames()));
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<ptrdiff_t>(drop * channels_));
    base_ += drop;
}

} // namespace vbass
