#include "media/audio/audiodsp/src/source/Spectrum.h"

#include <algorithm>
#include <cmath>

namespace zqaudio {

Spectrum::Spectrum(int bands) : bands_(std::clamp(bands, 12, 256)) { calculateXscale(); }

Spectrum::~Spectrum() {
    if (cfg_) kiss_fft_free(cfg_);
}

void Spectrum::calculateXscale() {
    for (int i = 0; i <= bands_; ++i)
        edges_[i] = static_cast<float>(std::pow(256.0, static_cast<double>(i) / bands_) - 0.5);
}

int Spectrum::process(const short* samples, int count, int step, float* out, int) {
    if (!samples || count <= 0 || step <= 0) return 0;
    if (!cfg_) {
        cfg_ = kiss_fft_alloc(kPoints, 0, nullptr, nullptr);
        window_ = std::make_unique<CHanningWindow>(kPoints);
        input_.assign(kPoints, kiss_fft_cpx{0, 0});
        output_.assign(kPoints, kiss_fft_cpx{0, 0});
        magnitudes_.assign(kPoints, 0.f);
    }
    bool computed = false;
    for (int i = 0; i < count; i += step) {
        input_[fill_].r = samples[i] / 32768.0f;
        input_[fill_].i = 0;
        if (++fill_ == kPoints) {
            spectrum(out);
            fill_ = 0;
            computed = true;
        }
    }
    return computed ? bands_ : 0;
}

void Spectrum::spectrum(float* out) {
    for (int k = 0; k < kPoints; ++k) input_[k].r = window_->ProcessSample(input_[k].r, k);
    kiss_fft(cfg_, input_.data(), output_.data());
    for (int k = 0; k < kPoints / 2; ++k) {
        const float re = output_[k].r / kPoints, im = output_[k].i / kPoints;
        magnitudes_[k] = std::sqrt(re * re + im * im);
    }
    for (int b = 0; b < bands_; ++b) {
        const float a = edges_[b], e = edges_[b + 1];
        const int lo = static_cast<int>(std::ceil(a)), hi = static_cast<int>(std::floor(e));
        float sum = 0;
        if (hi < lo) {
            sum = (e - a) * magnitudes_[std::clamp(hi, 0, 255)];
        } else {
            if (lo > 0) sum += (lo - a) * magnitudes_[lo - 1];
            for (int k = lo; k < hi; ++k) sum += magnitudes_[k];
            if (hi <= 255) sum += (e - hi) * magnitudes_[hi];
        }
        // Silence has no logarithm: it is the bottom of the scale.
        const double level = sum > 0 ? 20 * std::log10(bands_ / 12.0 * sum) + 40 : 0;
        const int x = static_cast<int>(std::clamp(level, 0.0, 40.0));
        int& h = bars_[b];
        int& c = holds_[b];
        h -= std::max(0, 2 - c);
        if (c > 0) --c;
        if (x > h) {
            h = x;
            c = 2;
        }
        h = std::max(h, 0);
        if (out) out[b] = h / 40.0f;
    }
}

}  // namespace zqaudio
