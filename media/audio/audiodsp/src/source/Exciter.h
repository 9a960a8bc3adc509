#pragma once
// Harmonic exciter for 16-bit PCM: thirteen integer parameters (volume, ten
// harmonic amplitudes, low-pass and high-pass cut-offs), presets, and the
// waveshaper doing the work.

#include <memory>
#include <vector>

#include "media/audio/audiodsp/src/source/FPreset.h"
#include "media/audio/audiodsp/src/source/HarmEnhancer.h"

class Exciter {
public:
    static constexpr int kParams = 13;
    static constexpr int kPresets = 5;
    Exciter();
    void setpreset(int npreset);
    void changepar(int npar, int value);
    int getpar(int npar) const;
    void setvolume(int value);
    void sethar(int index, int value);
    void setlpf(int value);
    void sethpf(int value);
    void setData(const int* values);
    void setSampleRate(int rate);
    void setLength(int length);
    void setChannel(int channels);
    void mallocBuffer(int n);
    void out(short* samples);
    void cleanup() { harm_->cleanup(); }

    int preset() const { return preset_; }
    float magnitude(int harmonic) const { return rm_[harmonic]; }
    const HarmEnhancer& enhancer() const { return *harm_; }

private:
    int preset_ = 0;
    float outvolume_ = 0;
    std::vector<float> buffer_;
    int Prm_[10] = {};
    int Pvolume_ = 50, Plpf_ = 8000, Phpf_ = 2500;
    float rm_[10] = {};
    std::unique_ptr<HarmEnhancer> harm_;
    FPreset presets_;
    int sampleRate_ = 44100, length_ = 0, channels_ = 0;
};
