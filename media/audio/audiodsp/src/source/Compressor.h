#pragma once
// Stereo feed-forward compressor on float blocks of 100 samples: soft knee,
// automatic make-up gain, linked or independent channels, an optional peak
// detector with hold and a hard clip at +-0.999 in peak mode.

#include "media/audio/audiodsp/src/source/FPreset.h"

class Compressor {
public:
    static constexpr int kBlock = 100;
    static constexpr int kPresets = 7;
    Compressor(float* left, float* right);
    void Compressor_Change(int np, int value);
    void Compressor_Change_Preset(int dgui, int npreset);
    int getpar(int np) const;
    void out(float* left, float* right);
    void cleanup();
    void setSampleRate(int rate) { sampleRate_ = rate; }
    void setLength(int length, float* left, float* right);

    bool clipping() const { return clipping_ != 0; }
    bool limiting() const { return limit_ != 0; }
    float thresholdDb() const { return thresdb_; }
    float kneeDb() const { return knee_; }
    float makeupDb() const { return makeup_; }
    float outputLevel() const { return outlevel_; }
    float leftPeak() const { return lpeak_; }
    float rightPeak() const { return rpeak_; }

private:
    struct Detector {
        float level = 0, levelDb = 0, attack = 1, release = 1;
    };
    float gainFor(float levelDb);
    void follow(Detector& d, float input) const;
    void recompute();

    float* efxoutl_;
    float* efxoutr_;
    int tatt_ = 20, trel_ = 50, tratio_ = 4, toutput_ = -10, tthreshold_ = -24, a_out_ = 1, stereo_ = 0, tknee_ = 30,
        peak_ = 0;
    int clipping_ = 0, limit_ = 0;
    int length_ = kBlock;
    Detector right_, left_;
    float thresdb_ = 0, knee_ = 0, thres_mx_ = 0, kpct_ = 0, ratio_ = 1.0f, kratio_ = 0, makeup_ = 0, makeuplin_ = 1,
          outlevel_ = 1;
    float att_ = 1, rel_ = 1;
    int ltimer_ = 0, rtimer_ = 0, hold_ = 551;
    float rgain_ = 1, rgain_old_ = 1, lgain_ = 1, lgain_old_ = 1, lgain_t_ = 1, rgain_t_ = 1;
    float coeff_kratio_ = 0, coeff_ratio_ = 0, coeff_knee_ = 0, coeff_kk_ = 0;
    float lpeak_ = 0, rpeak_ = 0;
    FPreset presets_;
    int sampleRate_ = 44100;
};
