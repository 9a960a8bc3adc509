#pragma once
// Pitch shifter (semitones, tempo unchanged) and tempo changer (percent,
// pitch unchanged) over the SoundTouch processor, behind the effect
// interface. Both keep the processor's pipeline between calls, so the first
// blocks return fewer samples than they carry.

#include <vector>

#include "media/audio/audiodsp/include/AudioDsp.h"
#include "media/audio/audiodsp/src/source/StretchSoundTouch.h"

class ImplSoundTouch : public IVoiceChanger {
public:
    ImplSoundTouch();
    int Process(short* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample) override;
    using IDSP::Process;
    void Flush() override;
    bool GetEnabled() override { return enabled_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    bool IsActive() override { return enabled_; }
    void SetSemitone(float semitone) override { semitone_ = semitone; }
    float GetSemitone() const override { return semitone_; }
    int GetAlgoId() const override { return 0; }
    void CreateNewArray(int capacity);

private:
    StretchSoundTouch touch_;
    int lastFrames_ = 0;
    float semitone_ = 0;
    bool enabled_ = false;
    int capacity_ = 0;
    std::vector<float> floatBuffer_;
    std::vector<short> shortBuffer_;
};

class CAudioAccelerate : public IAudioAccelerate {
public:
    CAudioAccelerate();
    int Process(short* data, int samplesPerChannel, int sampleRate, int channels, int bitsPerSample) override;
    using IDSP::Process;
    void Flush() override { touch_.flush(); }
    // The stretch switch.
    bool GetEnabled() override { return stretch_; }
    void SetEnabled(bool enabled) override;
    bool IsActive() override { return true; }
    void SetTempoChange(double change) override;
    void CreateNewArray(int capacity);
    const StretchSoundTouch& Processor() const { return touch_; }

private:
    StretchSoundTouch touch_;
    bool stretch_ = true;
    int sampleRate_ = 0;
    int channels_ = 0;
    int blockFrames_ = 0;
    double tempoChange_ = 0;
    int capacity_ = 0;
    std::vector<float> floatBuffer_;
    std::vector<short> shortBuffer_;
};
