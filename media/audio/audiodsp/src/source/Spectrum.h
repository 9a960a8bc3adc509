#pragma once
// Bar heights of a level display: logarithmically spaced bands of a 512-point
// spectrum, each 0 to 1 on a 40 dB scale, with a short hold and a fall.

#include <memory>
#include <vector>

#include <kissfft/kiss_fft.h>

#include "media/audio/audio_engine/karaoke/pitch/HanningWindow.h"

namespace zqaudio {

class Spectrum {
public:
    static constexpr int kPoints = 512;

    explicit Spectrum(int bands);
    ~Spectrum();
    Spectrum(const Spectrum&) = delete;
    Spectrum& operator=(const Spectrum&) = delete;

    // Takes every step-th sample; writes the bands into out each time a window
    // fills. The band count when a spectrum was computed, else 0.
    int process(const short* samples, int count, int step, float* out, int bands);
    void calculateXscale();
    void flush() { fill_ = 0; }
    int bands() const { return bands_; }

private:
    void spectrum(float* out);

    kiss_fft_cfg cfg_ = nullptr;
    std::unique_ptr<CHanningWindow> window_;
    std::vector<kiss_fft_cpx> input_;
    std::vector<kiss_fft_cpx> output_;
    std::vector<float> magnitudes_;
    int fill_ = 0;
    float edges_[257] = {};
    int bars_[257] = {};
    int holds_[257] = {};
    int bands_;
};

}  // namespace zqaudio
