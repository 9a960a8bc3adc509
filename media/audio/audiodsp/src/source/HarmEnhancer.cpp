#include "media/audio/audiodsp/src/source/HarmEnhancer.h"

#include <algorithm>
#include <cmath>

HarmEnhancer::HarmEnhancer(const float* magnitudes, float highPass, float lowPass, float gain)
    : realvol_(gain), hpffreq_(highPass), lpffreq_(lowPass), vol_(2 * gain) {
    hpfl_ = std::make_unique<AnalogFilter>(3, highPass, 1, 0);
    hpfr_ = std::make_unique<AnalogFilter>(3, highPass, 1, 0);
    lpfl_ = std::make_unique<AnalogFilter>(2, lowPass, 1, 0);
    lpfr_ = std::make_unique<AnalogFilter>(2, lowPass, 1, 0);
    limiter_ = std::make_unique<Compressor>(nullptr, nullptr);
    limiter_->Compressor_Change_Preset(0, 4);
    calcula_mag(magnitudes);
}

void HarmEnhancer::set_vol(int mode, float gain) { vol_ = mode == 0 ? 2 * gain : 2 * (realvol_ + gain); }

namespace {
// Mode 0 stores the frequency and sets it; another mode offsets the stored one.
float pairFrequency(int mode, float frequency, float& stored) {
    if (mode == 0) return stored = frequency;
    return stored + frequency;
}
}  // namespace

void HarmEnhancer::set_freqh(int mode, float frequency) {
    const float f = pairFrequency(mode, frequency, hpffreq_);
    hpfl_->setfreq(f);
    hpfr_->setfreq(f);
}

void HarmEnhancer::set_freql(int mode, float frequency) {
    const float f = pairFrequency(mode, frequency, lpffreq_);
    lpfl_->setfreq(f);
    lpfr_->setfreq(f);
}

void HarmEnhancer::chebpc(const float* c, float* d, int n) {
    std::vector<double> dv(static_cast<size_t>(n), 0.0), dd(static_cast<size_t>(n), 0.0);
    dv[0] = c[n - 1];
    for (int j = n - 2; j >= 1; --j) {
        for (int k = n - j; k >= 1; --k) {
            const double sv = dv[k];
            dv[k] = 2.0 * dv[k - 1] - dd[k];
            dd[k] = sv;
        }
        const double sv = dv[0];
        dv[0] = -dd[0] + c[j];
        dd[0] = sv;
    }
    for (int j = n - 1; j >= 1; --j) dv[j] = dv[j - 1] - dd[j];
    dv[0] = -dd[0] + 0.5 * c[0];
    for (int j = 0; j < n; ++j) d[j] = static_cast<float>(dv[j]);
}

void HarmEnhancer::calcula_mag(const float* magnitudes) {
    float norm = 0;
    for (int i = 0; i < 10; ++i) norm += std::fabs(magnitudes[i]);
    if (norm < 1.0f) norm = 1.0f;
    float m[11];
    m[0] = 0;
    for (int k = 1; k <= 10; ++k) m[k] = magnitudes[k - 1] / norm;
    chebpc(m, p_, 11);
}

float HarmEnhancer::shape(float x) const {
    float y = p_[10];
    for (int k = 9; k >= 0; --k) y = y * x + p_[k];
    return y;
}

// The band filters and the limiter work on blocks of 100 samples; with
// shorter work buffers they are skipped rather than run past the end.
bool HarmEnhancer::blockFits() const { return inputl_.size() >= static_cast<size_t>(AnalogFilter::kBlock); }

void HarmEnhancer::harm_out(float* left, float* right) {
    const int n = std::min<int>(length_, static_cast<int>(inputl_.size()));
    const bool filter = filter_ && blockFits(), limit = limit_ && blockFits();
    std::copy(left, left + n, inputl_.begin());
    std::copy(right, right + n, inputr_.begin());
    if (filter) {
        hpfl_->filterout(inputl_.data());
        hpfr_->filterout(inputr_.data());
    }
    if (limit) limiter_->out(inputl_.data(), inputr_.data());
    for (int i = 0; i < n; ++i) {
        inputl_[i] = shape(inputl_[i]);
        inputr_[i] = shape(inputr_[i]);
        // The one-sample histories follow the shaped value; nothing reads them.
        itm1l_ = otm1l_ = inputl_[i];
        itm1r_ = otm1r_ = inputr_[i];
    }
    if (filter) {
        lpfl_->filterout(inputl_.data());
        lpfr_->filterout(inputr_.data());
    }
    for (int i = 0; i < n; ++i) {
        left[i] = outvol_ * (left[i] + vol_ * inputl_[i]);
        right[i] = outvol_ * (right[i] + vol_ * inputr_[i]);
    }
}

void HarmEnhancer::harm_out_mono(float* samples) {
    const int n = std::min<int>(length_, static_cast<int>(inputl_.size()));
    const bool filter = filter_ && blockFits();
    std::copy(samples, samples + n, inputl_.begin());
    if (filter) hpfl_->filterout(inputl_.data());
    for (int i = 0; i < n; ++i) {
        inputl_[i] = shape(inputl_[i]);
        itm1l_ = otm1l_ = inputl_[i];
    }
    if (filter) lpfl_->filterout(inputl_.data());
    for (int i = 0; i < n; ++i) samples[i] = outvol_ * (samples[i] + vol_ * inputl_[i]);
}

void HarmEnhancer::setSampleRate(int rate) {
    limiter_->setSampleRate(rate);
    for (auto* f : {hpfl_.get(), hpfr_.get(), lpfl_.get(), lpfr_.get()}) f->setSampleRate(rate);
    limiter_->Compressor_Change_Preset(0, 4);
}

void HarmEnhancer::HarmEnhancer_malloc(int n) {
    inputl_.assign(static_cast<size_t>(std::max(n, 0)), 0.0f);
    inputr_.assign(static_cast<size_t>(std::max(n, 0)), 0.0f);
}

void HarmEnhancer::cleanup() {
    for (auto* f : {hpfl_.get(), hpfr_.get(), lpfl_.get(), lpfr_.get()}) f->cleanup();
    limiter_->cleanup();
}
