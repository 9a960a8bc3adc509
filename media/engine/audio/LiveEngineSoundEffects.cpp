// Sound-effect presets and the voice changer of the audio engine wrapper.
#include <algorithm>

#include "media/engine/audio/LiveEngineAudioEngine.h"
#include "media/engine/nimbo/INimboServiceManager.h"

namespace {

struct Preset {
    double reverb[9];
    float eq[11];
    float limiter[9];
};

// The settings lists hold the records' values in field order.
template <class T>
ZQReverbExParam reverbExParamOf(const T (&v)[9]) {
    return ZQReverbExParam{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
}

LimiterParam limiterParamOf(const float (&v)[9]) {
    return LimiterParam{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
}

// Presets 1 to 9: reverb (room size, pre-delay, reverberance, HF damping,
// tone low, tone high, wet gain, dry gain, stereo width), the ten band
// gains (the eleventh unused) and the limiter (ceiling, threshold, gain,
// release, attack, look-ahead, look-ahead ratio, RMS, stereo link).
const Preset kPresets[9] = {
    {{80, 26, 60, 20, 30, 40, 4, -2.5, 100}, {0, -4, 0, -2, -1, 0, -1, 4, 2.9f, 1, 1}, {0, -2, 4, 90, 0, 1, 1, 0, 1}},
    {{47, 16, 51, 20, 58, 40, -3, 1, 100},
     {0, -5.7f, 5.5f, -4.6f, -3, -2.8f, -4.2f, 1, 2, -2, 1.8f},
     {0, -2, 4, 90, 0, 0.9f, 1, 0, 1}},
    {{80, 70, 62, 35, 40, 35, -3, 1, 100}, {0, -5.7f, 0, -4.6f, 0, 4, 4, 3, 2, 1, 1.3f}, {0, -2, 4, 90, 0, 1, 1, 0, 1}},
    {{30, 10, 40, 50, 50, 100, -1, 1, 100},
     {0, -10, -3, 4.7f, 3.3f, 0, 3, 2.7f, 1, 1, 0},
     {0, -2, 3, 90, 0, 0.9f, 1, 0, 1}},
    {{53, 25, 60, 35, 40, 35, 1.1, 2, 100},
     {0, -5.7f, -1.5f, -4, 1.33f, 2.7f, 2.3f, 0.6f, 2.1f, 1, 1.3f},
     {0, -2, 3, 90, 0, 1, 1, 0, 1}},
    {{34, 60, 52, 0, 80, 60, 1, 2, 100},
     {0, 2.5f, 2.9f, -1.7f, 0.4f, -2.7f, -2.1f, -0.6f, 0.5f, 2.7f, 1.7f},
     {0, -2, 3, 90, 0, 0.9f, 1, 0, 1}},
    {{63, 18, 49, 39, 80, 60, 1, 1.5, 100},
     {0, -5.7f, 0, 1.5f, -3.3f, -0.2f, -0.1f, 0.6f, 1.5f, 1.9f, 1.9f},
     {0, -2, 3.5f, 90, 0, 0.9f, 1, 0, 1}},
    {{88.4, 31, 40, 50, 60, 46, 1.4, 1, 90},
     {0, -10, -3, 2.8f, 2.05f, 0, 2, 4, 2.9f, 1, 1},
     {0, -2, 4, 90, 0, 0.9f, 1, 0, 1}},
    {{40, 27, 51, 35, 20, 25, 1, 2.5, 100},
     {0, -10, -3, 2.8f, 2.05f, 0, 2, 4, 2.9f, 1, 1},
     {-1, -2, 3, 40, 0, 0, 1, 0, 1}},
};

bool remoteEffect(int32_t profile, YAudioEffectConfig& out) {
    INimboServiceManager* nimbo = INimboServiceManager::instance();
    return nimbo && nimbo->getAudioEffectConfigByType(profile, out);
}

}  // namespace

void LiveEngineAudioEngine::setAudioEffectEnable(const YAudioEffectConfig& config) {
    if (config.useHighProfile) {
        m_pEngine->SetDspExEnable(true);
        m_pEngine->SetDspExReverbEnable(true);
        m_pEngine->SetDspExEqEnable(true);
        m_pEngine->SetDspExLimiterEnable(true);
        m_pEngine->EnableReverbEx(false);
        m_pEngine->EnableEqualizer(false);
        m_pEngine->SetLimiterEnable(false);
    } else {
        m_pEngine->SetDspExEnable(false);
        m_pEngine->EnableReverbEx(true);
        m_pEngine->EnableEqualizer(true);
        m_pEngine->SetLimiterEnable(true);
    }
}

void LiveEngineAudioEngine::setAudioEffectConfig(const YAudioEffectConfig& config) {
    if (config.useHighProfile) {
        // The second chain's reverb takes the leading values of the list.
        ZQNreverbFv3Parameter reverb{};
        for (size_t i = 0; i < sizeof reverb.v / sizeof reverb.v[0]; ++i) reverb.v[i] = config.reverbHigh[i];
        m_pEngine->SetDspExReverbParam(reverb);
        float gains[11];
        std::copy(std::begin(config.eqgainHigh), std::end(config.eqgainHigh), gains);
        m_pEngine->SetDspExEqGains(gains);
        m_pEngine->SetDspExLimiterParameter(limiterParamOf(config.limiterHigh));
    } else {
        m_pEngine->SetReverbParamEx(reverbExParamOf(config.reverbLow));
        float gains[11];
        std::copy(std::begin(config.eqgainLow), std::end(config.eqgainLow), gains);
        m_pEngine->SetEqGains(gains, false);
        m_pEngine->SetLimiterParameter(limiterParamOf(config.limiterLow));
    }
}

void LiveEngineAudioEngine::setSoundEffect(int32_t effect) {
    m_pEngine->SetVeoMode(0);
    if (effect == 0) {
        if (m_bSoundEffectOn) {
            m_pEngine->EnableReverbEx(false);
            m_pEngine->EnableEqualizer(false);
            m_pEngine->SetLimiterEnable(false);
            m_pEngine->SetDspExEnable(false);
            m_bSoundEffectOn = false;
        }
        return;
    }
    YAudioEffectConfig config;
    if (!m_bSoundEffectOn) {
        if (remoteEffect(0, config)) {
            setAudioEffectEnable(config);
        } else {
            m_pEngine->EnableReverbEx(true);
            m_pEngine->EnableEqualizer(true);
            m_pEngine->SetLimiterEnable(true);
        }
        m_bSoundEffectOn = true;
    }
    if (effect < 1 || effect > 9) return;
    if (remoteEffect(effect, config)) {
        setAudioEffectConfig(config);
        return;
    }
    const Preset& p = kPresets[effect - 1];
    m_pEngine->SetReverbParamEx(reverbExParamOf(p.reverb));
    float gains[11];
    std::copy(std::begin(p.eq), std::end(p.eq), gains);
    m_pEngine->SetEqGains(gains, false);
    m_pEngine->SetLimiterParameter(limiterParamOf(p.limiter));
}

void LiveEngineAudioEngine::setVoiceChanger(int32_t changer) {
    m_pEngine->EnableReverbEx(false);
    m_pEngine->EnableEqualizer(false);
    m_pEngine->SetLimiterEnable(false);
    m_pEngine->SetDspExEnable(false);
    m_bSoundEffectOn = false;
    m_pEngine->SetVeoMode(changer);
}
