#pragma once
// Harmonic waveshaper: a polynomial that is a weighted sum of Chebyshev
// polynomials, so a full-scale sine comes out with exactly the harmonic
// amplitudes asked for; the shaped signal is mixed back onto the dry one.
// Optional band filters (high-pass before, low-pass after) and a limiter,
// usable with 100-sample blocks only.

#include <memory>
#include <vector>

#include "media/audio/audiodsp/src/source/AnalogFilter.h"
#include "media/audio/audiodsp/src/source/Compressor.h"

class HarmEnhancer {
public:
    HarmEnhancer(const float* magnitudes, float highPass, float lowPass, float gain);
    void set_vol(int mode, float gain);
    void set_freqh(int mode, float frequency);
    void set_freql(int mode, float frequency);
    void calcula_mag(const float* magnitudes);
    // Power-series coefficients d of sum c[k] T_k(x) - c[0]/2, n terms.
    static void chebpc(const float* c, float* d, int n);
    void harm_out(float* left, float* right);
    void harm_out_mono(float* samples);
    void setSampleRate(int rate);
    void setLength(int length) { length_ = length; }
    void setChannel(int channels) { channels_ = channels; }
    void setFilter(bool on) { filter_ = on; }
    void setLimiter(bool on) { limit_ = on; }
    void HarmEnhancer_malloc(int n);
    void cleanup();

    float harmonicVolume() const { return vol_; }
    const float* coefficients() const { return p_; }

private:
    float shape(float x) const;
    bool blockFits() const;

    float realvol_;
    float hpffreq_, lpffreq_;
    bool filter_ = false, limit_ = false;
    std::vector<float> inputl_, inputr_;
    float outvol_ = 0.8f;
    float vol_;
    float itm1l_ = 0, itm1r_ = 0, otm1l_ = 0, otm1r_ = 0;
    int length_ = 0, channels_ = 0;
    float p_[11] = {};
    std::unique_ptr<AnalogFilter> hpfl_, hpfr_, lpfl_, lpfr_;
    std::unique_ptr<Compressor> limiter_;
};
