#include "media/audio/audiodsp/src/source/AudioTuner.h"

#include <algorithm>

int AudioTuner::Audio_Tuner_Init(int rate, int blockLength) {
    rate_ = rate;
    tuner_ = 1;
    equalizer_ = 0;
    limiter_ = 1;
    exciter_ = 0;
    deesser_ = 0;
    exciterEq_ = 0;
    mic_ = 0;
    Audio_MemoryInit(blockLength);
    Audio_gain_init();
    Audio_FilterInv_init();
    bank_.Audio_Filter_Init(rate);
    eq_.Audio_Equalizer_init(rate);
    drc_.Init(rate);
    limiterStage_.Init(rate);
    saturation_.Audio_InitTapeSaturation();
    deesser_stage_.init(rate);
    micModuler_.Init(rate);
    return 0;
}

void AudioTuner::Audio_Tuner_Release() {
    for (auto& w : work_) w = {};
    limiterStage_.Release();
    drc_.Release();
    micModuler_.Release();
}

void AudioTuner::Audio_MemoryInit(int blockLength) {
    block_ = std::max(blockLength, 0);
    for (auto& w : work_) w.assign(static_cast<size_t>(block_), 0.0);
}

void AudioTuner::Audio_gain_init() { std::fill(std::begin(gains_), std::end(gains_), 1.0); }
void AudioTuner::Audio_FilterInv_init() { std::fill(std::begin(invert_), std::end(invert_), 0); }

void AudioTuner::Audio_FilterInv_set(int band, int flag) {
    if (band >= 0 && band < 3) invert_[band] = flag;
}

void AudioTuner::Audio_gain_set(int index, double gain) {
    if (index >= 0 && index < 10) gains_[index] = gain;
}

void AudioTuner::Audio_ExciterDrive_Set(int band, double drive) {
    const double knee[2] = {-16, 1.5 * drive - 21}, end[2] = {0, -6};
    saturation_.Audio_SetTapeSaturation(band, knee, end);
}

void AudioTuner::Audio_ExciterPreGain_Set(int band, double gain) {
    if (band >= 0 && band < 3) saturation_.preGain[band] = gain;
}

void AudioTuner::Audio_ExciterPostGain_Set(int band, double gain) {
    if (band >= 0 && band < 3) saturation_.postGain[band] = gain;
}

void AudioTuner::SetMicModuleMode(int on, double lowCutHz, int inverseKind, int modelKind) {
    mic_ = on;
    micModuler_.SetLowCutFreqz(lowCutHz);
    micModuler_.MicInverseSwitch(inverseKind, rate_);
    micModuler_.MicModulerSwitch(modelKind, rate_);
}

void AudioTuner::Audio_Tuner_Start(double* x, int count) {
    if (tuner_ != 1 || !x || count < 1) return;
    count = std::min(count, block_);  // the work buffers hold one block
    double* low = work_[0].data();
    double* up = work_[1].data();
    double* b0 = work_[2].data();
    double* b1 = work_[3].data();
    double* b2 = work_[4].data();
    if (mic_ == 1) micModuler_.Process(x, count);
    if (exciter_ == 1) {
        auto sign = [this](int band) { return invert_[band] == 1 ? -1.0 : 1.0; };
        filter(2, x, low, count);
        filter(6, low, b0, count);
        filter(7, low, low, count);
        for (int i = 0; i < count; ++i) b0[i] = sign(0) * saturation_.preGain[0] * (b0[i] + low[i]);
        filter(3, x, up, count);
        filter(4, up, b1, count);
        filter(5, up, b2, count);
        for (int i = 0; i < count; ++i) {
            b1[i] *= sign(1) * saturation_.preGain[1];
            b2[i] *= sign(2) * saturation_.preGain[2];
        }
        saturation_.Audio_TapeSaturation(0, b0, saturation_.postGain[0], count);
        saturation_.Audio_TapeSaturation(1, b1, saturation_.postGain[1], count);
        saturation_.Audio_TapeSaturation(2, b2, saturation_.postGain[2], count);
        for (int i = 0; i < count; ++i) x[i] = saturation_.mix * b0[i] + b1[i] + b2[i];
        filter(8, x, x, count);
    }
    if (exciterEq_ == 1) {
        filter(9, x, low, count);
        filter(11, low, b0, count);
        filter(12, low, b1, count);
        filter(10, x, up, count);
        filter(13, up, b2, count);
        filter(14, up, up, count);
        for (int i = 0; i < count; ++i) x[i] = gains_[0] * (b0[i] + b1[i]) + gains_[1] * b2[i] + gains_[2] * up[i];
    }
    if (equalizer_ == 1)
        for (int band = 0; band < 3; ++band) eq_.Audio_Equalizer(0, band, x, count);
    if (deesser_ == 1) deesser_stage_.Process(x, count);
    if (limiter_ == 1) {
        drc_.Process(x, count);
        limiterStage_.Process(x, count);
    }
}
