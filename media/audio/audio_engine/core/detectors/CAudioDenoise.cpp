#include "media/audio/audio_engine/core/detectors/CAudioDenoise.h"

#include "media/audio/audio_engine/core/detectors/SpeexPreprocessor.h"

#include "media/audio/audio_engine/base/EngineLog.h"

CAudioDenoise* CreateDenoise(int rate, int channels) { return new CAudioDenoise(rate, channels); }

CAudioDenoise::CAudioDenoise(int rate, int channels) : frameLength_(rate / 100), rate_(rate), channels_(channels) {
    for (int c = 0; c < channels; ++c) {
        SpeexPreprocessState* st = CreateSpeexPreprocessor(frameLength_, rate, 12000, 10, -25);
        if (!st) continue;
        states_.push_back(st);
    }
    OutputDebugInfo("AudioDenoise(%u): create fs=%d, ch=%d", LogTag(this), rate, channels);
}

CAudioDenoise::~CAudioDenoise() {
    for (auto* st : states_) speex_preprocess_state_destroy(st);
}

bool CAudioDenoise::Process(int16_t* samples) {
    if (!samples || states_.size() != static_cast<size_t>(channels_) || channels_ < 1) return false;
    int result = 0;
    if (channels_ == 1) return speex_preprocess_run(states_[0], samples) > 0;
    if (scratch_.size() != static_cast<size_t>(frameLength_)) scratch_.assign(frameLength_, 0);
    for (int c = 0; c < channels_; ++c) {
        for (int i = 0; i < frameLength_; ++i) scratch_[i] = samples[i * channels_ + c];
        result = speex_preprocess_run(states_[c], scratch_.data());
        for (int i = 0; i < frameLength_; ++i) samples[i * channels_ + c] = scratch_[i];
    }
    return result > 0;
}

void CAudioDenoise::EnableAGC(bool enable) {
    int v = enable ? 1 : 0;
    for (auto* st : states_) speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_AGC, &v);
    OutputDebugInfo("AudioDenoise(%u): EnableAGC: %d", LogTag(this), v);
}

void CAudioDenoise::setSuppress(int db) {
    for (auto* st : states_) speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &db);
}

void CAudioDenoise::EnableLightDenoise(bool enable) {
    const int db = enable ? -8 : -25;
    setSuppress(db);
    OutputDebugInfo("AudioDenoise(%u): EnableLightDenoise: %d, %d", LogTag(this), enable ? 1 : 0, db);
}

void CAudioDenoise::SetDenoiseLevel(int level) {
    setSuppress(level == kDenoiseOff ? 0 : level == kDenoiseMedium ? -20 : -25);
    OutputDebugInfo("AudioDenoise(%u): SetDenoiseLevel: %d", LogTag(this), level);
}
