#pragma once
// Level meters on a 0..100 scale, updated every eleventh 10 ms block:
// AudioVolume measures RMS (-55 dBFS and below is 0, full scale 100, smoothed
// by 0.8); AudioLevel shows the decaying peak in steps of 10.

#include <cstdint>

#include "media/audio/audio_engine/core/utility/WebRtcRmsLevel.h"

class IAudioLevel {
public:
    virtual ~IAudioLevel() = default;
    virtual void Reset() = 0;
    // True when a new level is ready. With 4 bytes per sample frame (stereo)
    // the RMS meter measures the first channel only.
    virtual bool ComputeLevel(const void* pcm, unsigned bytes, uint8_t bytesPerSampleFrame) = 0;
    virtual unsigned GetLevel() = 0;
};

IAudioLevel* CreateAudioLevel(bool rms);

class AudioVolume final : public IAudioLevel {
public:
    void Reset() override { rms_.Reset(); }
    bool ComputeLevel(const void* pcm, unsigned bytes, uint8_t bytesPerSampleFrame) override;
    unsigned GetLevel() override { return level_; }

private:
    int maxLevel_ = 100;
    int rangeDb_ = 55;
    float smoothing_ = 0.8f;
    webrtc::RMSLevel rms_;
    unsigned level_ = 0;
    int16_t calls_ = 0;
};

class AudioLevel final : public IAudioLevel {
public:
    void Reset() override { peak_ = calls_ = index_ = lastPeak_ = 0; }
    bool ComputeLevel(const void* pcm, unsigned bytes, uint8_t bytesPerSampleFrame) override;
    unsigned GetLevel() override { return index_ * 10u; }

private:
    int16_t peak_ = 0;
    int16_t calls_ = 0;
    uint8_t index_ = 0;
    int16_t lastPeak_ = 0;
};
