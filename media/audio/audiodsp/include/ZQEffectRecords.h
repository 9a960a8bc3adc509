#pragma once
// The effect parameter records of the engine's programming interface (the
// engine facade and the file player), laid out as the effects library's own
// records so they pass on unchanged: ReverbExParam, CprParam,
// NreverbFv3Parameter and LimiterParameter, field by field in order; and
// the extended chain's limiter settings, which the effect stage converts.

#include <cstdint>

#include "media/audio/audiodsp/include/AudioDsp.h"

// Reverb: room size, reverberance, damping, tones and stereo width in
// percent, pre-delay in ms, wet and dry gain in dB (-20 to 10; a dry gain
// below -20 mixes no dry signal at all). A value out of range refuses the
// whole record.
struct ZQReverbExParam {
    double roomSize = 0;
    double preDelay = 0;
    double reverberance = 0;
    double hfDamping = 0;
    double toneLow = 0;
    double toneHigh = 0;
    double wetGain = 0;
    double dryGain = 0;
    double stereoWidth = 0;
};
// Compressor: threshold in dB, make-up gain (1 applies it), index into the
// ratio table, knee (1 soft, 3 dB each side), then release and attack in the
// order the compressor takes them.
struct ZQCprParam {
    int32_t threshold = 0;
    int32_t makeupGain = 0;
    int32_t ratio = 0;
    int32_t knee = 0;
    int32_t release = 0;
    int32_t attack = 0;
};
struct ZQNreverbFv3Parameter {
    float v[10] = {};
};
struct ZQLimiterParameter {
    float v[11] = {};
};
// The extended chain's limiter settings: output ceiling, threshold relative
// to it and output gain in dB, release, attack, look-ahead, look-ahead
// ratio, RMS window (0 peak) and stereo link (above 0.5 links the channels).
struct LimiterParam {
    float ceiling = 0;
    float threshold = 0;
    float gain = 0;
    float release = 0;
    float attack = 0;
    float lookahead = 0;
    float lookaheadRatio = 0;
    float rms = 0;
    float stereoLink = 0;
};

inline ReverbExParam ToReverbExParam(const ZQReverbExParam& p) {
    return ReverbExParam{p.roomSize, p.preDelay, p.reverberance, p.hfDamping,  p.toneLow,
                         p.toneHigh, p.wetGain,  p.dryGain,      p.stereoWidth};
}
inline CprParam ToCprParam(const ZQCprParam& p) {
    return CprParam{p.threshold, p.makeupGain, p.ratio, p.knee, p.release, p.attack};
}
inline NreverbFv3Parameter ToNreverbFv3Parameter(const ZQNreverbFv3Parameter& p) {
    return NreverbFv3Parameter{p.v[0], p.v[1], p.v[2], p.v[3], p.v[4], p.v[5], p.v[6], p.v[7], p.v[8], p.v[9]};
}
