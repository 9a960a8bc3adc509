#include "media/audio/audiodsp/src/source/Compressor.h"

#include <algorithm>
#include <cmath>

namespace {

// The time step of the smoothing coefficients: one sample at 44100 Hz,
// whatever rate the owner stores.
constexpr float kT = 2.2675737e-5f;

float dB2rap(float dB) { return std::exp(dB * 2.302585f / 20.0f); }
float rap2dB(float rap) { return 20.0f * std::log(rap) / 2.302585f; }

const int kPresetTable[Compressor::kPresets][9] = {
    {-30, 2, -6, 20, 120, 1, 0, 0, 0}, {-26, 4, -8, 20, 120, 1, 10, 0, 0}, {-24, 8, -12, 20, 35, 1, 30, 0, 0},
    {-1, 15, 0, 5, 250, 0, 0, 1, 1},   {-20, 15, -3, 5, 50, 0, 0, 1, 1},   {-3, 2, 0, 5, 50, 1, 0, 1, 0},
    {-60, 2, 0, 10, 500, 1, 0, 1, 1},
};

}  // namespace

Compressor::Compressor(float* left, float* right) : efxoutl_(left), efxoutr_(right) {}

void Compressor::setLength(int length, float* left, float* right) {
    length_ = length;
    efxoutl_ = left;
    efxoutr_ = right;
}

void Compressor::cleanup() {
    lgain_ = rgain_ = lgain_old_ = rgain_old_ = 1.0f;
    lpeak_ = rpeak_ = 0;
    clipping_ = limit_ = 0;
}

void Compressor::recompute() {
    // A ratio or threshold of 0 (the all-zero user presets) divides by zero
    // as the formulas do.
    kratio_ = std::log(ratio_) / 0.693147f;
    knee_ = -kpct_ * thresdb_;
    coeff_kratio_ = 1.0f / kratio_;
    coeff_ratio_ = 1.0f / ratio_;
    coeff_knee_ = 1.0f / knee_;
    coeff_kk_ = knee_ * coeff_kratio_;
    thres_mx_ = thresdb_ + knee_;
    makeup_ = -thresdb_ - coeff_kk_ + thres_mx_ * coeff_ratio_;
    makeuplin_ = dB2rap(makeup_);
    outlevel_ = dB2rap(static_cast<float>(toutput_)) * (a_out_ ? makeuplin_ : 1.0f);
}

void Compressor::Compressor_Change(int np, int value) {
    switch (np) {
        case 1:
            tthreshold_ = value;
            thresdb_ = static_cast<float>(value);
            break;
        case 2:
            tratio_ = value;
            ratio_ = static_cast<float>(value);
            break;
        case 3:
            toutput_ = value;
            break;
        case 4:
            tatt_ = value;
            att_ = kT / (value / 1000.0f + kT);
            left_.attack = right_.attack = att_;
            break;
        case 5:
            trel_ = value;
            rel_ = kT / (value / 1000.0f + kT);
            left_.release = right_.release = rel_;
            break;
        case 6:
            a_out_ = value;
            break;
        case 7:
            tknee_ = value;
            kpct_ = value / 100.1f;
            break;
        case 8:
            stereo_ = value;
            break;
        case 9:
            peak_ = value;
            break;
        default:
            break;
    }
    recompute();
}

void Compressor::Compressor_Change_Preset(int dgui, int npreset) {
    if (dgui && npreset > 2) {
        presets_.ReadPreset(1, npreset - 2);
        for (int n = 0; n < 9; ++n) Compressor_Change(n + 1, pdata[n]);
        return;
    }
    const int row = std::clamp(npreset, 0, kPresets - 1);
    for (int n = 0; n < 9; ++n) Compressor_Change(n + 1, kPresetTable[row][n]);
}

int Compressor::getpar(int np) const {
    switch (np) {
        case 1:
            return tthreshold_;
        case 2:
            return tratio_;
        case 3:
            return toutput_;
        case 4:
            return tatt_;
        case 5:
            return trel_;
        case 6:
            return a_out_;
        case 7:
            return tknee_;
        case 8:
            return stereo_;
        case 9:
            return peak_;
        default:
            return 0;
    }
}

void Compressor::follow(Detector& d, float input) const {
    float att = att_, rel = rel_;
    if (d.level >= 1.0f) {
        att = 1.0f;
        rel = rel_ * 0.1f;
    } else if (d.level >= 0.9f) {
        att = att_ + (1.0f - att_) * (d.level - 0.9f) * 10.0f;
        rel = rel_ / (1.0f + (d.level - 0.9f) * 9.0f);
    }
    const float k = input > d.level ? att : rel;
    d.level = k * input + (1.0f - k) * d.level;
    d.levelDb = rap2dB(d.level);
}

float Compressor::gainFor(float x) {
    const float t = thresdb_;
    float gain;
    if (x < t) {
        gain = outlevel_;
    } else if (x < thres_mx_) {
        const float e = 1.0f + (kratio_ - 1.0f) * (x - t) * coeff_knee_;
        gain = outlevel_ * dB2rap(t + (x - t) / e - x);
    } else {
        gain = outlevel_ * dB2rap(t + coeff_kk_ + (x - thres_mx_) * coeff_ratio_ - x);
        limit_ = 1;
    }
    return std::max(gain, 1e-5f);
}

void Compressor::out(float* efxoutl, float* efxoutr) {
    for (int i = 0; i < kBlock; ++i) {
        float l = efxoutl[i], r = efxoutr[i];
        if (peak_) {
            if (rtimer_ > hold_) {
                rpeak_ *= 0.9998f;
                --rtimer_;
            }
            if (ltimer_ > hold_) {
                lpeak_ *= 0.9998f;
                --ltimer_;
            }
            ++ltimer_;
            ++rtimer_;
            if (rpeak_ < std::fabs(r)) {
                rpeak_ = std::fabs(r);
                rtimer_ = 0;
            }
            if (lpeak_ < std::fabs(l)) {
                lpeak_ = std::fabs(l);
                ltimer_ = 0;
            }
            lpeak_ = std::min(lpeak_, 20.0f);
            rpeak_ = std::min(rpeak_, 20.0f);
        } else {
            lpeak_ = l;
            rpeak_ = r;
        }
        if (stereo_) {
            follow(right_, std::fabs(rpeak_));
            rgain_ = gainFor(right_.levelDb);
            rgain_t_ = 0.4f * rgain_ + 0.6f * rgain_old_;
        }
        const float lin = stereo_ ? std::fabs(lpeak_) : (std::fabs(lpeak_) + std::fabs(rpeak_)) * 0.5f;
        follow(left_, lin);
        lgain_ = gainFor(left_.levelDb);
        lgain_t_ = 0.4f * lgain_ + 0.6f * lgain_old_;

        l *= lgain_t_;
        r *= stereo_ ? rgain_t_ : lgain_t_;
        lgain_old_ = lgain_;
        rgain_old_ = rgain_;
        if (peak_) {
            if (l > 0.999f || l < -0.999f) l = std::clamp(l, -0.999f, 0.999f), clipping_ = 1;
            if (r > 0.999f || r < -0.999f) r = std::clamp(r, -0.999f, 0.999f), clipping_ = 1;
        }
        efxoutl[i] = l;
        efxoutr[i] = r;
    }
}
