#include "media/audio/audio_engine/core/detectors/AudioAgc.h"

#include "media/audio/audio_engine/core/detectors/SpeexPreprocessor.h"

#include "media/audio/audio_engine/base/EngineLog.h"

namespace ZQAudio {

AudioAgc::AudioAgc(int sampleRate, int channels) : rate_(sampleRate), channels_(channels), frame_(sampleRate / 100) {
    for (int c = 0; c < channels_; ++c) {
        // Gain control off with its level, maximum gain and slopes ready; no
        // dereverberation, voice detection or noise suppression.
        SpeexPreprocessState* st = CreateSpeexPreprocessor(frame_, rate_, 24000, 20, 0);
        if (st) {
            int off = 0;
            speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_DENOISE, &off);
        }
        states_.push_back(st);
    }
    OutputDebugInfo("AudioAgc(%u): create fs=%d, ch=%d", LogTag(this), sampleRate, channels);
}

AudioAgc::~AudioAgc() {
    for (auto* st : states_)
        if (st) speex_preprocess_state_destroy(st);
}

void AudioAgc::EnableAGC(bool enable) {
    int on = enable ? 1 : 0;
    for (auto* st : states_)
        if (st) speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_AGC, &on);
    OutputDebugInfo("AudioAgc(%u): EnableAGC: %d", LogTag(this), on);
}

bool AudioAgc::Process(int16_t* data) {
    if (!data || states_.empty()) return false;
    int result = 0;
    if (channels_ == 1) {
        if (states_[0]) result = speex_preprocess_run(states_[0], data);
        return result > 0;
    }
    if (scratch_.empty()) scratch_.assign(static_cast<size_t>(frame_), 0);
    for (int c = 0; c < channels_; ++c) {
        for (int i = 0; i < frame_; ++i) scratch_[static_cast<size_t>(i)] = data[i * channels_ + c];
        result = states_[static_cast<size_t>(c)]
                     ? speex_preprocess_run(states_[static_cast<size_t>(c)], scratch_.data())
                     : 0;
        for (int i = 0; i < frame_; ++i) data[i * channels_ + c] = scratch_[static_cast<size_t>(i)];
    }
    return result > 0;
}

}  // namespace ZQAudio
