#pragma once
// The file player's voice-effect chain: an effect module made on request,
// its settings in the effects library's records, and the processing of one
// 10 ms block of the file's format.

#include <cstdint>
#include <memory>

#include "media/audio/audiodsp/include/AudioDsp.h"

class AudioEffectModule;
namespace zqwebrtc {
class AudioFrame;
}

class PlayerEffects {
public:
    PlayerEffects();
    ~PlayerEffects();
    PlayerEffects(const PlayerEffects&) = delete;
    PlayerEffects& operator=(const PlayerEffects&) = delete;

    void EnableReverbEx(bool on);
    void SetEqualizerEnable(bool on);
    void SetCompressorEnable(bool on);
    void EnableLimiter(bool on);
    void SetReverbParamEx(ReverbExParam p);
    void SetEqGains(const float* gains, bool preamp);
    void SetCompressorParam(CprParam p);
    void SetLimiterParameter(LimiterParameter p);
    void EnableDspEx(bool on);
    void SetDspExReverbEnable(bool on);
    void SetDspExReverbFv3Param(NreverbFv3Parameter p);
    void SetDspExLimiterEnable(bool on);
    // Nine values: ceiling, threshold, pre-gain, release, attack, look-ahead,
    // look-ahead ratio, RMS, stereo link.
    void SetDspExLimiterParameter(const float* nine);
    void SetDspExEqEnable(bool on);
    void SetDspExEqGains(const float* gains);
    void Process(int16_t* data, int samplesPerChannel, int sampleRate, int channels);
    // In place, at the frame's own rate and channel count.
    void Process(zqwebrtc::AudioFrame& frame);
    bool IsNeedProcess();
    bool IsDspExEnabled();

private:
    std::unique_ptr<AudioEffectModule> module_;
};
