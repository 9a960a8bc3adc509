#pragma once
// The effect parameter records of the engine's programming interface (the
// engine facade and the file player), laid out as the effects library's own
// records so they pass on unchanged: ReverbExParam, CprParam,
// NreverbFv3Parameter and LimiterParameter, field by field in order; and
// the extended chain's limiter settings, which the effect stage converts.

#include <cstdint>

#include "media/audio/audiodsp/include/AudioDsp.h"

struct ZQReverbExParam {
    double v[9] = {};
};
struct ZQCprParam {
    int32_t v[6] = {};
};
struct ZQNreverbFv3Parameter {
    float v[10] = {};
};
struct ZQLimiterParameter {
    float v[11] = {};
};
// The extended chain's limiter settings: ceiling, threshold, pre-gain,
// release, attack, look-ahead, look-ahead ratio, RMS and stereo link.
struct LimiterParam {
    float v[9];
};

inline ReverbExParam ToReverbExParam(const ZQReverbExParam& p) {
    return ReverbExParam{p.v[0], p.v[1], p.v[2], p.v[3], p.v[4], p.v[5], p.v[6], p.v[7], p.v[8]};
}
inline CprParam ToCprParam(const ZQCprParam& p) { return CprParam{p.v[0], p.v[1], p.v[2], p.v[3], p.v[4], p.v[5]}; }
inline NreverbFv3Parameter ToNreverbFv3Parameter(const ZQNreverbFv3Parameter& p) {
    return NreverbFv3Parameter{p.v[0], p.v[1], p.v[2], p.v[3], p.v[4], p.v[5], p.v[6], p.v[7], p.v[8], p.v[9]};
}
