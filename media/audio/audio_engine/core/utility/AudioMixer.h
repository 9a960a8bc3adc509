#pragma once
// Mixers of 10 ms PCM inputs. All three sum in 32 bits, derive per channel
// the gain that keeps the peak inside 16 bits, move the applied gain towards
// it by at most 1/32 per mix, and saturate what still overflows.
//  - CAudioMixerEx mixes borrowed frames (render sources, record mixer);
//  - CAudioMixer mixes frames it creates and owns;
//  - CAudioBlockMixer mixes equally long byte blocks.

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "media/audio/audio_engine/base/AudioFrame.h"

// The shared gain rule: sums per sample and the smoothed per-channel gain.
class MixGainState {
public:
    // Sums the inputs (each interleaved with `channels`) into the sum buffer and
    // updates the gains; then writes the scaled, saturated output.
    void Mix(const std::vector<const int16_t*>& inputs, int samplesPerChannel, int channels, int16_t* out);
    // Computes sums and gains only (the raw-buffer form applies them later).
    void Sum(const std::vector<const int16_t*>& inputs, int samplesPerChannel, int channels);
    void Apply(int samplesPerChannel, int channels, int16_t* out);
    const std::vector<double>& appliedGains() const { return appliedGains_; }

private:
    std::vector<double> gains_;
    std::vector<double> appliedGains_;
    std::vector<int32_t> mixBuffer_;
};

class CAudioMixerEx {
public:
    CAudioMixerEx(int sampleRate, int samplesPerChannel, int channels);
    void PushFrameToMix(zqwebrtc::AudioFrame* frame);
    void ClearFrame();
    bool GetMixedFrame(void* dst, int dstBytes);
    bool GetMixedFrame(zqwebrtc::AudioFrame* out);
    bool IsFormatChange(int sampleRate, int channels) const;
    const std::vector<double>& appliedGains() const { return gains_.appliedGains(); }

private:
    void adaptChannels();
    int samplesPerChannel_;
    int channels_;
    std::list<zqwebrtc::AudioFrame*> frames_;
    MixGainState gains_;
    int sampleRate_;
};

class CAudioMixer {
public:
    CAudioMixer(int sampleRate, int samplesPerChannel, int channels);
    ~CAudioMixer();
    CAudioMixer(const CAudioMixer&) = delete;
    CAudioMixer& operator=(const CAudioMixer&) = delete;
    // A zeroed frame in the mixer's format, owned and queued by the mixer.
    zqwebrtc::AudioFrame* NewMixFrame();
    bool GetMixedFrame(zqwebrtc::AudioFrame* out);
    void DeleteMixFrame(zqwebrtc::AudioFrame* frame);
    void Clear();
    bool IsFormatChange(int sampleRate, int channels) const;

private:
    int samplesPerChannel_;
    int channels_;
    std::list<zqwebrtc::AudioFrame*> frames_;
    MixGainState gains_;
    int sampleRate_;
};

class IAudioBlockMixer {
public:
    virtual ~IAudioBlockMixer() = default;
    virtual void Destroy() = 0;
    virtual bool Process(const std::vector<const std::string*>& blocks, std::string& out) = 0;
    virtual bool IsFormatChange(int samplesPerChannel, int channels) const = 0;
};

IAudioBlockMixer* CreateAudioBlockMixer(int samplesPerChannel, int channels);
