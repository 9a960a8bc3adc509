#include "media/audio/audiodsp/src/source/TunerStages.h"

#include <cmath>

void Audio_Exciter::Audio_InitTapeSaturation() {
    const double knee[2] = {-13, -10}, end[2] = {0, -6};
    for (int b = 0; b < 3; ++b) {
        Audio_SetTapeSaturation(b, knee, end);
        bands[b].smoothed = 0;
        preGain[b] = postGain[b] = 1;
    }
}

void Audio_Exciter::Audio_SetTapeSaturation(int band, const double knee[2], const double end[2]) {
    if (band < 0 || band > 2) return;
    Band& b = bands[band];
    b.knee[0] = knee[0];
    b.knee[1] = knee[1];
    b.end[0] = end[0];
    b.end[1] = end[1];
    b.slope = (end[1] - knee[1]) / (end[0] - knee[0]);
}

void Audio_Exciter::Audio_TapeSaturation(int band, double* s, double post, int count) {
    if (band < 0 || band > 2) return;
    Band& b = bands[band];
    for (int i = 0; i < count; ++i) {
        const double L = 10 * std::log10(s[i] * s[i]);
        b.level = L;
        const double t = L > b.knee[0] ? (L - b.knee[0]) * b.slope + b.knee[1] - L : b.knee[1] - b.knee[0];
        const double G = std::pow(10.0, t / 20);
        b.smoothed = 0.5 * G + 0.5 * b.smoothed;
        s[i] = b.smoothed * s[i] * post;
    }
}

void AudioDeEssers::coefficients() {
    const float t = std::tan(fb_ * kPi / rate_);
    c_ = (t - 1) / (t + 1);
    d_ = -std::cos(fc_ * 6.28f / rate_);
}

void AudioDeEssers::init(int rate) {
    rate_ = rate > 0 ? rate : 16000;
    fc_ = 7500;
    fb_ = 10000;
    coefficients();
    x1_ = x2_ = y1_ = y2_ = eb_ = er_ = 0;
    R_ = 4;
    D_ = 0.01f;
    A_ = static_cast<float>(1 - std::exp(-2200.0 / rate_));
    decay_ = static_cast<float>(1 - std::exp(-22.0 / rate_));
}

void AudioDeEssers::ParaSet(int rate, double fc, double fb, double ratio, double depth) {
    rate_ = rate > 0 ? rate : rate_;
    fc_ = static_cast<float>(fc);
    fb_ = static_cast<float>(fb);
    R_ = static_cast<float>(ratio);
    D_ = static_cast<float>(depth);
    coefficients();
    x1_ = x2_ = y1_ = y2_ = 0;
}

void AudioDeEssers::SetFcFb(float fc, float fb) {
    fc_ = fc;
    fb_ = fb;
    coefficients();
}

void AudioDeEssers::SetSampleRate(int rate) {
    rate_ = rate > 0 ? rate : rate_;
    coefficients();
}

void AudioDeEssers::Process(double* samples, int count) {
    for (int i = 0; i < count; ++i) {
        const float u = static_cast<float>(samples[i]);
        const float ap = -c_ * u + (1 - c_) * d_ * x1_ + x2_ - (1 - c_) * d_ * y1_ + c_ * y2_;
        x2_ = x1_;
        x1_ = u;
        y2_ = y1_;
        y1_ = ap;
        const float bp = (u - ap) / 2, rest = (u + ap) / 2;
        eb_ = A_ * bp * bp + (1 - decay_) * eb_;
        er_ = A_ * rest * rest + (1 - decay_) * er_;
        float g = 1;
        if (eb_ >= 1e-5f && R_ != 1) {
            const float q = er_ / eb_;
            if (q <= R_) g = (D_ * R_ - 1) / (R_ - 1) + (1 - D_) / (R_ - 1) * q;
        }
        gain_ = g;
        samples[i] = rest + 0.5f * bp * g;
    }
}

// Stores x in a delay line of the given used length and returns the value
// it replaces, written that many samples ago.
static double DelayPush(std::vector<double>& line, int& index, int length, double x) {
    const double delayed = line[static_cast<size_t>(index)];
    line[static_cast<size_t>(index)] = x;
    index = (index + 1) % length;
    return delayed;
}

void Audio_DRC::Init(double rate) {
    envelope_ = 0;
    attack_ = 1 - std::exp(-440.0 / rate);
    release_ = 1 - std::exp(-44.0 / rate);
    gain_ = 1;
    delay_.assign(441, 0.0);
    index_ = 0;
}

void Audio_DRC::Process(double* samples, int count) {
    if (delay_.empty()) return;
    for (int i = 0; i < count; ++i) {
        const double x = samples[i];
        const double v = std::fabs(x);
        envelope_ = v > envelope_ ? v * attack_ + envelope_ * (1 - attack_) : envelope_ * (1 - release_);
        double target = 1;
        if (envelope_ > 0.5)
            target = 0.1094 / envelope_ + 0.6016;
        else if (envelope_ > 0.178)
            target = 0.0573 / envelope_ + 0.7045;
        gain_ = 0.01 * target + 0.99 * gain_;
        samples[i] = gain_ * DelayPush(delay_, index_, kDelay, x);
    }
}

void Audio_DRC::Release() { delay_ = {}; }

void Audio_Limiter::Init(int) {
    peak_ = 0;
    gain_ = 1;
    delay_.assign(128, 0.0);
    hold_ = 1000;
    index_ = 0;
}

void Audio_Limiter::Process(double* samples, int count) {
    if (delay_.empty()) return;
    for (int i = 0; i < count; ++i) {
        const double x = samples[i];
        const double v = std::fabs(x);
        peak_ = v > peak_ ? v : peak_ * 0.99992;
        double target = peak_ > 0.9 ? 0.9 / peak_ : 1;
        if (v > 0.9) {
            hold_ = 1000;
        } else if (--hold_ < 0) {
            hold_ = 0;
            target = 1;
        }
        gain_ = 0.08 * target + 0.92 * gain_;
        samples[i] = gain_ * DelayPush(delay_, index_, kDelay, x);
    }
}

void Audio_Limiter::Release() { delay_ = {}; }
