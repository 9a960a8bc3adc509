#pragma once
// Render sources and the render manager. A source pulls 10 ms from its
// producer, converts it to the device format, applies its volume, fade-in
// and mute and meters it; the manager pulls every started source under its
// lock once per device callback, mixes the frames and applies the virtual
// speaker volume.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/core/AudioEngineDefines.h"

class CAudioRenderMgr;
class CAudioMixerEx;
class CPreamp;
class IAudioLevel;
class IAudioResamplerEx;

class IAudioRender {
public:
    virtual ~IAudioRender() = default;
    virtual void Destroy() = 0;
    virtual bool Open(unsigned fs, unsigned ch, unsigned bitsPerSample, unsigned fadeInMs) = 0;
    virtual void Start(IAudioRenderNotify* notify) = 0;
    virtual void Stop() = 0;
    virtual void Pause(bool paused) = 0;
    virtual void SetVolume(unsigned percent) = 0;
    virtual void SetMute(bool mute) = 0;
};

class CAudioRender final : public IAudioRender {
public:
    explicit CAudioRender(CAudioRenderMgr* mgr);
    ~CAudioRender() override;
    CAudioRender(const CAudioRender&) = delete;
    CAudioRender& operator=(const CAudioRender&) = delete;

    void Destroy() override { delete this; }
    bool Open(unsigned fs, unsigned ch, unsigned bitsPerSample, unsigned fadeInMs) override;
    void Start(IAudioRenderNotify* notify) override;
    void Stop() override;
    void Pause(bool paused) override { paused_.store(paused); }
    void SetVolume(unsigned percent) override;
    void SetMute(bool mute) override { mute_.store(mute); }

    // The source's frame in the device format, or null when it delivered nothing.
    zqwebrtc::AudioFrame* GetAudio(unsigned fs, unsigned ch, unsigned samplesPerChannel, uint16_t flags);
    unsigned GetSampleRate() const { return fs_; }
    unsigned GetChannels() const { return ch_; }
    bool IsStarted() const { return notify_ != nullptr; }

    // The level step on a given frame: meters it and reports a new level to the producer.
    void NotifyVolumeInfo(const zqwebrtc::AudioFrame& frame, unsigned samplesPerChannel);
    // Linear fade-in over raw PCM; sample frames whose gain reached 1 stay as they are.
    static void ScaleFadeInPCM(int16_t* data, unsigned frames, unsigned channels, double startGain, double endGain);
    void ProcessFadeIn(int16_t* data, unsigned frames, unsigned channels);

private:
    bool fill(zqwebrtc::AudioFrame& frame, unsigned n, uint16_t flags);

    CAudioRenderMgr* mgr_;
    IAudioRenderNotify* notify_ = nullptr;
    IAudioResamplerEx* converter_ = nullptr;
    unsigned fs_ = 0, ch_ = 0;
    unsigned frameBytes_ = 0;
    std::vector<int16_t> convBuffer_;
    std::unique_ptr<CPreamp> gain_;
    std::atomic<unsigned> volume_{100};
    std::unique_ptr<IAudioLevel> meter_;
    unsigned level_ = 0;
    double fadeGain_ = 0;
    unsigned fadeBytes_ = 0;
    std::atomic<bool> mute_{false}, paused_{false};
    zqwebrtc::AudioFrame frame_;
};

class CAudioRenderMgr {
public:
    CAudioRenderMgr();
    ~CAudioRenderMgr();
    CAudioRenderMgr(const CAudioRenderMgr&) = delete;
    CAudioRenderMgr& operator=(const CAudioRenderMgr&) = delete;

    void AddAudioRender(CAudioRender* render);
    void RemoveAudioRender(CAudioRender* render);
    // The device pull: false (dst untouched) when no source is registered.
    bool GetAudio(void* dst, unsigned samplesPerChannel, uint8_t bytesPerSample, uint8_t ch, unsigned fs,
                  uint16_t flags);
    bool IsEmpty();
    int Count();
    unsigned GetMaxAudioRenderSampleRate();
    bool SetVirtualSpeakerVolume(unsigned percent);
    unsigned GetVirtualSpeakerVolume();
    void EnableVolumeVisual(bool enable);
    bool IsVolumeVisual();

private:
    std::vector<CAudioRender*> renders_;
    std::unique_ptr<CAudioMixerEx> mixer_;
    std::unique_ptr<CPreamp> speaker_;
    std::atomic<float> speakerScale_{1.0f};
    CLock lock_;
    std::atomic<bool> volumeVisual_{false};
};
