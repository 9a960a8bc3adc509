#pragma once
// The voice beautifier's tone-shaping chain on one channel of doubles:
// microphone modeller, three-band exciter with saturation, exciter
// equaliser, peaking equaliser, de-esser, dynamics — each behind its switch.

#include <vector>

#include "media/audio/audiodsp/src/source/AudioEqualizer.h"
#include "media/audio/audiodsp/src/source/AudioExciterFilter.h"
#include "media/audio/audiodsp/src/source/Audio_MicModuler.h"
#include "media/audio/audiodsp/src/source/TunerStages.h"

class AudioTuner {
public:
    int Audio_Tuner_Init(int rate, int blockLength);
    void Audio_Tuner_Release();
    void Audio_Tuner_Start(double* samples, int count);
    void Audio_Tuner_Switch(int on) { tuner_ = on; }
    void Audio_Equalizer_Switch(int on) { equalizer_ = on; }
    void Audio_Limiter_Switch(int on) { limiter_ = on; }
    void Audio_Exciter_Switch(int on) { exciter_ = on; }
    void Audio_DeEssers_Switch(int on) { deesser_ = on; }
    void Audio_ExciterEQ_Switch(int on) { exciterEq_ = on; }
    void Audio_MicModule_Switch(int on) { mic_ = on; }
    void Audio_FilterInv_set(int band, int flag);
    void Audio_gain_set(int index, double gain);
    void Audio_ExciterDrive_Set(int band, double drive);
    void Audio_ExciterWetOrDry_Set(double mix) { saturation_.mix = mix; }
    void Audio_ExciterPreGain_Set(int band, double gain);
    void Audio_ExciterPostGain_Set(int band, double gain);
    void SetMicModuleMode(int on, double lowCutHz, int inverseKind, int modelKind);
    // Moves only the modeller's low cut.
    void SetMicLowCut(double hz) { micModuler_.SetLowCutFreqz(hz); }
    void samplingRateSet(int rate) { rate_ = rate; }
    void Audio_gain_init();
    void Audio_FilterInv_init();
    void Audio_MemoryInit(int blockLength);

    AudioExciterFilter& filterBank() { return bank_; }
    AudioEqualizer& equalizer() { return eq_; }
    AudioDeEssers& deEsser() { return deesser_stage_; }
    const Audio_Exciter& saturation() const { return saturation_; }

private:
    void filter(int slot, const double* in, double* out, int count) { bank_.Audio_Filter(slot, 0, in, out, count); }

    AudioExciterFilter bank_;
    Audio_Exciter saturation_;
    AudioEqualizer eq_;
    AudioDeEssers deesser_stage_;
    Audio_DRC drc_;
    Audio_Limiter limiterStage_;
    Audio_MicModuler micModuler_;
    int tuner_ = 0, equalizer_ = 0, limiter_ = 0, exciter_ = 0, deesser_ = 0, exciterEq_ = 0, mic_ = 0;
    int invert_[3] = {};
    double gains_[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    int rate_ = 0;
    int block_ = 0;
    std::vector<double> work_[7];
};
