#pragma once

#include <cstdint>

// Audio presets of the remote configuration, looked up by profile number.
struct YAudioCodecConfig {
    uint32_t codecId = 0;
    uint32_t bitRate = 64000;
    uint32_t sampleRate = 48000;
    uint32_t channels = 2;
    uint32_t aacProfile = 2;  // AAC-LC
};

struct YAudioPreProcConfig {
    uint32_t sceneId = 0;
    uint32_t aec = 0;
    uint32_t agc = 0;
    uint32_t vad = 0;
};

// Sound-effect parameters; only the arrays of one profile are filled.
struct YAudioEffectConfig {
    bool useHighProfile = false;
    uint32_t id = 0;
    float reverbHigh[10] = {};
    float eqgainHigh[11] = {};
    float limiterHigh[9] = {};
    float reverbLow[9] = {};
    float eqgainLow[11] = {};
    float limiterLow[9] = {};
};
