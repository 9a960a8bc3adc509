#pragma once
// The voice changer: thirteen character voices, each a short chain of
// stages (echo, phaser, pitch, reverb, tremolo, a fixed equaliser curve)
// made at first use after an option change.

#include <memory>

#include "media/audio/audiodsp/include/AudioDsp.h"

class EffectEcho;
class EffectPhaser;
class EffectTremolo;
class ImplSoundTouch;
class CEqualizer;
class EReverbEx;

class VoiceChangerToolbox : public IVoiceChangerToolbox {
public:
    VoiceChangerToolbox(int sampleRate, int channels);
    ~VoiceChangerToolbox() override;
    int Process(short* samples, short* count) override;
    bool SetVoiceEffectOption(VoiceEffectOption option) override;
    static float _getSemitone(int option);
    static const ReverbExParam m_VoiceChangerReverbParams;

private:
    void dropStages();

    int sampleRate_;
    int channels_;
    VoiceEffectOption option_{};
    std::unique_ptr<EffectEcho> echo_;
    std::unique_ptr<EffectPhaser> phaser_;
    std::unique_ptr<ImplSoundTouch> pitch_;
    std::unique_ptr<CEqualizer> equalizer_;
    std::unique_ptr<EReverbEx> reverb_;
    std::unique_ptr<EffectTremolo> tremolo_;
};
