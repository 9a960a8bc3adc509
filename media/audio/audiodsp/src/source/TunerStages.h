#pragma once
// The stages of the tuner chain on one channel of doubles in -1..1: the
// tape-style saturation of the exciter bands, the de-esser, the dynamic
// range control and the peak limiter.

#include <vector>

class Audio_Exciter {
public:
    void Audio_InitTapeSaturation();
    void Audio_SetTapeSaturation(int band, const double knee[2], const double end[2]);
    void Audio_TapeSaturation(int band, double* samples, double postGain, int count);

    struct Band {
        double knee[2] = {-13, -10};
        double end[2] = {0, -6};
        double slope = 4.0 / 13;
        double level = 0;
        double smoothed = 0;
    };
    Band bands[3];
    double mix = 0;
    double preGain[3] = {1, 1, 1};
    double postGain[3] = {1, 1, 1};
};

class AudioDeEssers {
public:
    void init(int rate);
    void ParaSet(int rate, double fc, double fb, double ratio, double depth);
    void SetFcFb(float fc, float fb);
    void SetSampleRate(int rate);
    void Process(double* samples, int count);
    float lastGain() const { return gain_; }

private:
    void coefficients();

    int rate_ = 16000;
    float fc_ = 7500, fb_ = 10000;
    float c_ = 0, d_ = 0;
    static constexpr float kPi = 3.14f;
    float x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
    float eb_ = 0, er_ = 0;
    float A_ = 0, decay_ = 0;
    float R_ = 4, D_ = 0.01f;
    float gain_ = 1;
};

class Audio_DRC {
public:
    static constexpr int kDelay = 215;
    void Init(double rate);
    void Process(double* samples, int count);
    void Release();

private:
    double envelope_ = 0;
    double attack_ = 0, release_ = 0;
    double gain_ = 1;
    std::vector<double> delay_;
    int index_ = 0;
};

class Audio_Limiter {
public:
    static constexpr int kDelay = 50;
    void Init(int unused);
    void Process(double* samples, int count);
    void Release();

private:
    double peak_ = 0;
    double gain_ = 1;
    std::vector<double> delay_;
    int hold_ = 1000;
    int index_ = 0;
};
