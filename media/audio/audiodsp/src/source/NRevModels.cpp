#include "media/audio/audiodsp/src/source/NRevModels.h"

#include <algorithm>
#include <cmath>

namespace fv3 {

namespace {
// Lengths of the published design at 25 kHz.
constexpr long kComb[6] = {1433, 1601, 1867, 2053, 2251, 2399};
constexpr long kSeries[3] = {347, 113, 37};
constexpr long kOutL[2] = {59, 53};
constexpr long kOutR[2] = {43, 41};
constexpr long kStereoSpread = 23;

float dB2R(float dB) { return std::pow(10.0f, dB / 20.0f); }
}  // namespace

nrev::nrev() { rebuild(); }

long nrev::scaled(long length25k) const {
    return std::max<long>(1, std::lround(length25k * rate_ * factor_ / 25000.0f));
}

void nrev::setSampleRate(float rate) {
    rate_ = rate > 0 ? rate : 48000;
    rebuild();
    if (muteOnChange_) mute();
}

void nrev::setOSFactor(long factor, long) {
    factor_ = std::max<long>(1, factor);
    rebuild();
    if (muteOnChange_) mute();
}

void nrev::setrt60(float seconds) {
    rt60_ = seconds;
    updateGains();
}

void nrev::setPreDelay(float ms) {
    preDelayMs_ = std::max(ms, 0.0f);
    rebuild();
}

// A comb's loop gain that makes its echoes fall 60 dB in the
// reverberation time.
float nrev::combGain(const Comb& c) const {
    const float fs = rate_ * factor_;
    return rt60_ > 0 ? std::pow(10.0f, -3.0f * static_cast<float>(c.d.line.size()) / (rt60_ * fs)) : 0.0f;
}

void nrev::updateGains() {
    for (auto& c : combs_) c.gain = combGain(c);
}

void nrev::rebuild() {
    for (int i = 0; i < 6; ++i) combs_[i].d.resize(scaled(kComb[i]));
    for (int i = 0; i < 3; ++i) series_[i].d.resize(scaled(kSeries[i]));
    for (int i = 0; i < 2; ++i) {
        outL_[i].d.resize(scaled(kOutL[i]));
        outR_[i].d.resize(scaled(kOutR[i]));
    }
    preDelay_.resize(std::lround(preDelayMs_ * rate_ * factor_ / 1000.0f) + 1);
    updateGains();
}

void nrev::mute() {
    auto clear = [](Delay& d) {
        std::fill(d.line.begin(), d.line.end(), 0.0f);
        d.pos = 0;
    };
    clear(preDelay_);
    for (auto& c : combs_) clear(c.d), c.state = 0;
    for (auto& a : series_) clear(a.d);
    for (auto& a : outL_) clear(a.d);
    for (auto& a : outR_) clear(a.d);
    lowpass_ = outLowL_ = outLowR_ = lastL_ = lastR_ = 0;
}

float nrev::allpass(Allpass& a, float x, float g) {
    const float delayed = a.d.read();
    const float v = x + g * delayed;
    a.d.write(v);
    return delayed - g * v;
}

float nrev::comb(Comb& c, float x) const {
    const float delayed = c.d.read();
    c.state = delayed * (1 - damp1_) + c.state * damp1_;
    c.d.write(x + c.gain * c.state);
    return delayed;
}

void nrev::processOne(float inL, float inR, float& outL, float& outR) {
    preDelay_.write((inL + inR) * 0.5f);
    const float x = preDelay_.read();
    float sum = 0;
    for (auto& c : combs_) sum += comb(c, x);
    sum *= 1.0f / 6;
    lowpass_ = sum * (1 - damp2_) + lowpass_ * damp2_;
    float y = lowpass_;
    for (auto& a : series_) y = allpass(a, y, feedback_);
    outputStage(y, y, outL, outR);
}

// Decorrelating all-passes per side, then the output low-pass.
void nrev::outputStage(float l, float r, float& outL, float& outR) {
    for (auto& a : outL_) l = allpass(a, l, feedback_);
    for (auto& a : outR_) r = allpass(a, r, feedback_);
    outLowL_ = l * (1 - damp3_) + outLowL_ * damp3_;
    outLowR_ = r * (1 - damp3_) + outLowR_ * damp3_;
    outL = outLowL_;
    outR = outLowR_;
}

void nrev::processreplace(const float* inL, const float* inR, float* outL, float* outR, long frames) {
    const bool stereo = inR && outR;
    const long up = frames * factor_;
    upL_.resize(static_cast<size_t>(up));
    upR_.resize(static_cast<size_t>(up));
    wetL_.resize(static_cast<size_t>(up));
    wetR_.resize(static_cast<size_t>(up));
    // Raise by linear interpolation from the previous input sample.
    for (long i = 0; i < frames; ++i) {
        const float l = inL[i], r = stereo ? inR[i] : inL[i];
        for (long k = 1; k <= factor_; ++k) {
            const float t = static_cast<float>(k) / factor_;
            upL_[i * factor_ + k - 1] = lastL_ + (l - lastL_) * t;
            upR_[i * factor_ + k - 1] = lastR_ + (r - lastR_) * t;
        }
        lastL_ = l;
        lastR_ = r;
    }
    for (long j = 0; j < up; ++j) processOne(upL_[j], upR_[j], wetL_[j], wetR_[j]);
    const float wet = dB2R(wetDb_), dry = dB2R(dryDb_);
    const float wet1 = wet * (width_ / 2 + 0.5f), wet2 = wet * ((1 - width_) / 2);
    for (long i = 0; i < frames; ++i) {
        float l = 0, r = 0;
        for (long k = 0; k < factor_; ++k) l += wetL_[i * factor_ + k], r += wetR_[i * factor_ + k];
        l /= factor_;
        r /= factor_;
        const float dl = inL[i], dr = stereo ? inR[i] : inL[i];
        outL[i] = wet1 * l + wet2 * r + dry * dl;
        if (stereo) outR[i] = wet1 * r + wet2 * l + dry * dr;
    }
}

nrevb::nrevb() { rebuild(); }

void nrevb::rebuild() {
    nrev::rebuild();
    diffuserL_.d.resize(scaled(kSeries[2] + 5));
    diffuserR_.d.resize(scaled(kSeries[2] + 5 + kStereoSpread));
    for (int i = 0; i < 6; ++i) combsR_[i].d.resize(scaled(kComb[i] + kStereoSpread));
    for (int i = 0; i < 3; ++i) seriesR_[i].d.resize(scaled(kSeries[i] + kStereoSpread));
    preDelayR_.resize(static_cast<long>(preDelay_.line.size()));
    updateGains();
}

void nrevb::updateGains() {
    nrev::updateGains();
    for (auto& c : combsR_) c.gain = combGain(c);
}

void nrevb::mute() {
    nrev::mute();
    for (Delay* d : {&diffuserL_.d, &diffuserR_.d, &preDelayR_}) std::fill(d->line.begin(), d->line.end(), 0.0f);
    for (auto& a : seriesR_) std::fill(a.d.line.begin(), a.d.line.end(), 0.0f);
    for (auto& c : combsR_) std::fill(c.d.line.begin(), c.d.line.end(), 0.0f), c.state = 0;
    lowpassR_ = 0;
}

void nrevb::processOne(float inL, float inR, float& outL, float& outR) {
    preDelay_.write(allpass(diffuserL_, inL, inputAllpass_));
    preDelayR_.write(allpass(diffuserR_, inR, inputAllpass_));
    const float xl = preDelay_.read(), xr = preDelayR_.read();
    float sl = 0, sr = 0;
    for (auto& c : combs_) sl += comb(c, xl);
    for (auto& c : combsR_) sr += comb(c, xr);
    sl *= 1.0f / 6;
    sr *= 1.0f / 6;
    lowpass_ = sl * (1 - damp2_) + lowpass_ * damp2_;
    lowpassR_ = sr * (1 - damp2_) + lowpassR_ * damp2_;
    float l = lowpass_, r = lowpassR_;
    for (auto& a : series_) l = allpass(a, l, feedback_);
    for (auto& a : seriesR_) r = allpass(a, r, feedback_);
    outputStage(l, r, outL, outR);
}

}  // namespace fv3
