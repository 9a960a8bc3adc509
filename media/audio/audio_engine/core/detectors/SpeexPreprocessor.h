#pragma once
// One speexdsp preprocessor as the engine's denoisers set it up: automatic
// gain off (with its target, maximum gain and +12/-60 dB per second slopes
// ready for when it is switched on), no dereverberation, no voice detection,
// denoising on at the given suppression.

#include <speex/speex_preprocess.h>

inline SpeexPreprocessState* CreateSpeexPreprocessor(int frame, int rate, int agcTarget, int agcMaxGainDb,
                                                     int suppressDb) {
    SpeexPreprocessState* st = speex_preprocess_state_init(frame, rate);
    if (!st) return nullptr;
    int off = 0, on = 1, inc = 12, dec = -60;
    float zero = 0;
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_AGC_TARGET, &agcTarget);
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_AGC_MAX_GAIN, &agcMaxGainDb);
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_AGC_INCREMENT, &inc);
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_AGC_DECREMENT, &dec);
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_DEREVERB, &off);
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_VAD, &off);
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_DEREVERB_DECAY, &zero);
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_DEREVERB_LEVEL, &zero);
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppressDb);
    return st;
}
