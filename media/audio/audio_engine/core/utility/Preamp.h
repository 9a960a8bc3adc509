#pragma once
// CPreamp scales 16-bit or 32-bit PCM by a gain with saturation (every volume
// control of the engine); ToneChanger shifts pitch by semitones without
// changing duration, over SoundTouch.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "media/audio/audio_engine/base/AudioFrame.h"

namespace soundtouch {
class SoundTouch;
}

class CPreamp {
public:
    // Clamped to [-20, 20] dB.
    void SetGain(float db);
    // Linear factor; the gain reads -20 dB at or below 0.1.
    void SetScale(float factor);
    float GetGain() const { return gain_; }
    float GetScale() const { return scale_; }
    void SetEnable(bool enable) { enabled_ = enable; }
    bool GetEnable() const { return enabled_; }
    bool IsNeedProcess() const { return enabled_ && active_; }
    bool Process(int16_t* samples, int count);
    bool Process(zqwebrtc::AudioFrame& frame);
    bool Process(int32_t* samples, int count);

private:
    // Volumes are set from API threads while the audio threads process.
    std::atomic<float> gain_{0.0f};
    std::atomic<float> scale_{1.0f};
    std::atomic<bool> enabled_{false};
    std::atomic<bool> active_{false};
};

class ToneChanger {
public:
    explicit ToneChanger(bool shortSequenceSettings);
    ~ToneChanger();
    ToneChanger(const ToneChanger&) = delete;
    ToneChanger& operator=(const ToneChanger&) = delete;

    // Returns the engine's nominal input sequence in frames.
    int SetSemitone(float semitone);
    float GetSemitone() const { return semitone_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool GetEnabled() const { return enabled_; }
    void SetFsAndCh(int sampleRate, int channels);
    bool IsFormatChange(int sampleRate, int channels) const;
    // -1 while disabled; else the bytes appended to output (0 when the engine
    // released nothing yet). At most 6720 interleaved samples per call.
    int Process(const int16_t* samples, int samplesPerChannel, int channels, std::string& output);
    void Flush();
    void Clear();

    static void Int16ToSoundtouchType(const int16_t* in, int count, float* out);
    static void SoundtouchTypeToInt16(const float* in, int count, int16_t* out);

private:
    static constexpr int kWorkSamples = 6720;
    std::unique_ptr<soundtouch::SoundTouch> engine_;
    float semitone_ = 0.0f;
    bool enabled_ = false;
    bool shortSequence_;
    bool quickSeek_ = true;
    int antiAlias_ = 0;
    int sampleRate_ = 0;
    int channels_ = 0;
    float work_[kWorkSamples] = {};
    int16_t out_[kWorkSamples];
};
