#pragma once
// Capture consumers and their manager. The core hands every processed 10 ms
// capture frame to the manager, which passes it, on the capture thread and
// under its lock, to every started consumer; each consumer converts it to
// the format it was opened with, meters it when volume visualisation is on
// and calls its sink.

#include <cstdint>
#include <vector>

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/core/AudioEngineDefines.h"

class CAudioCaptureMgr;
class IAudioResamplerEx;
class IAudioLevel;

class IAudioCapture {
public:
    virtual ~IAudioCapture() = default;
    virtual void Destroy() = 0;
    virtual bool Open(uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample) = 0;
    virtual void Start(IAudioCaptureNotify* sink) = 0;
    virtual void Stop() = 0;
};

class CAudioCapture final : public IAudioCapture {
public:
    explicit CAudioCapture(CAudioCaptureMgr* mgr);
    ~CAudioCapture() override;
    CAudioCapture(const CAudioCapture&) = delete;
    CAudioCapture& operator=(const CAudioCapture&) = delete;

    void Destroy() override { delete this; }
    bool Open(uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample) override;
    void Start(IAudioCaptureNotify* sink) override;
    void Stop() override;

    // One processed capture frame (called by the manager, under its lock).
    void NotifyCaptureData(const void* data, uint32_t samplesPerChannel, uint32_t srcRate, uint32_t srcChannels,
                           VADResultKind vad, uint32_t timestamp);

private:
    CAudioCaptureMgr* mgr_;
    IAudioCaptureNotify* sink_ = nullptr;
    bool started_ = false;  // registered with the manager
    uint32_t rate_ = 0, channels_ = 0;
    std::vector<int16_t> convBuffer_;
    IAudioResamplerEx* converter_ = nullptr;
    IAudioLevel* meter_ = nullptr;
};

class CAudioCaptureMgr {
public:
    CAudioCaptureMgr() = default;
    CAudioCaptureMgr(const CAudioCaptureMgr&) = delete;
    CAudioCaptureMgr& operator=(const CAudioCaptureMgr&) = delete;

    void AddAudioCapture(CAudioCapture* capture);
    void RemoveAudioCapture(CAudioCapture* capture);
    void NotifyAllAudioCapture(const zqwebrtc::AudioFrame& frame);
    void NotifyAllAudioCapture(const void* data, uint32_t samplesPerChannel, uint32_t sampleRate, uint8_t channels,
                               VADResultKind vad, uint32_t timestamp);
    void EnableVolumeVisual(bool enable);
    bool IsVolumeVisual();
    bool IsEmpty();
    int Count();

private:
    CLock lock_;
    std::vector<CAudioCapture*> captures_;
    bool hasConsumers_ = false;
    bool volumeVisual_ = false;
};
