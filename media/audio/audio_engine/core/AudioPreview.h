#pragma once
// Lets a user hear himself: the preview plays the processed microphone back
// on the loudspeaker through rings of 44.1 kHz stereo blocks, the device test
// wizard plays a file (speaker test) or loops captured blocks back (microphone
// test). Both drive an engine object of their own over the shared core: they
// switch its profile, and their end disables it for every holder. Their
// engine object leaves the engine's log folder as it was.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/base/AudioTypes.h"
#include "media/audio/audio_engine/core/AudioEngineDefines.h"

class CCycBuffer;
class CVoiceStage;
class IAudioCapture;
class IAudioEngine;
class IAudioFilePlayer;
class IAudioRender;
class IAudioResamplerEx;
namespace zqwebrtc {
class ThreadWrapper;
}

// The engine object a preview or wizard runs on, set to its profile and
// enabled.
namespace audiotest_engine {
IAudioEngine* Open(AudioEngineFeature_t profile);
void Close(IAudioEngine*& engine);
IAudioRender* CreateRender(IAudioEngine* engine);
IAudioCapture* CreateCapture(IAudioEngine* engine);
void EnableAutoGainControl(IAudioEngine* engine, bool on);
}  // namespace audiotest_engine

class IAudioPreview {
public:
    virtual ~IAudioPreview() = default;
    virtual bool Init() = 0;
    virtual void Uninit() = 0;
    virtual void Destroy() = 0;
    virtual bool StartPreview() = 0;
    virtual void StopPreview() = 0;
    virtual void SetVoiceEffectOption(int32_t option) = 0;
    virtual void SetVoiceBeauify(int32_t option, float pitch, float reverb) = 0;
    virtual void SetVoiceBeauifyEnable(bool enable) = 0;
};

class CAudioPreview final : public IAudioPreview, public IAudioRenderNotify, public IAudioCaptureNotify {
public:
    static constexpr uint32_t kBlockBytes = 1764;  // 10 ms of 44.1 kHz stereo
    CAudioPreview();
    ~CAudioPreview() override;
    CAudioPreview(const CAudioPreview&) = delete;
    CAudioPreview& operator=(const CAudioPreview&) = delete;

    // False only when no engine object could be made.
    bool Init() override;
    void Uninit() override {}
    void Destroy() override { delete this; }
    bool StartPreview() override;
    void StopPreview() override;
    void SetVoiceEffectOption(int32_t option) override;
    void SetVoiceBeauify(int32_t option, float pitch, float reverb) override;
    void SetVoiceBeauifyEnable(bool enable) override;
    bool IsVoiceBeauifyEnabled();
    bool HasVoiceChanger();

    // The core's tap: every processed capture frame.
    void GetCaptureAudioData(const zqwebrtc::AudioFrame& frame);
    bool OnRenderAudioData(void* buffer, unsigned bytes, uint8_t bytesPerSampleFrame, uint16_t flags) override;
    void OnCaptureAudioData(const void* data, uint32_t bytes, uint8_t bytesPerSampleFrame, VADResultKind vad,
                            uint32_t timestamp) override;
    bool OnCaptureVolumeVisual(const uint32_t&) override { return true; }

private:
    static bool ProcessData(void* self);

public:
    // One 10 ms block of 44.1 kHz stereo through the voice changer or the
    // beautifier; a block the effect could not fill yet is silenced.
    void Process(int16_t* block);

private:
    IAudioEngine* engine_ = nullptr;
    IAudioRender* render_ = nullptr;
    IAudioCapture* capture_ = nullptr;
    std::unique_ptr<zqwebrtc::ThreadWrapper> thread_;
    CLock lock_;
    IAudioResamplerEx* upConv_ = nullptr;
    std::atomic<bool> stop_{true}, exited_{true};
    std::unique_ptr<CCycBuffer> in_, out_;
    std::vector<int16_t> block_;
    std::unique_ptr<CVoiceStage> voice_;
};

class IAudioWizard {
public:
    virtual ~IAudioWizard() = default;
    virtual bool Init() = 0;
    virtual void Uninit() = 0;
    virtual void Destroy() = 0;
    virtual bool StartSpeakerWizard(const char* path) = 0;
    virtual void StopSpeakerWizard() = 0;
    virtual bool StartMicrophoneWizard() = 0;
    virtual void StopMicrophoneWizard() = 0;
};

class CAudioWizard final : public IAudioWizard, public IAudioRenderNotify, public IAudioCaptureNotify {
public:
    static constexpr int kSlots = 5;
    static constexpr uint32_t kSlotBytes = 1780;
    CAudioWizard() = default;
    ~CAudioWizard() override;
    CAudioWizard(const CAudioWizard&) = delete;
    CAudioWizard& operator=(const CAudioWizard&) = delete;

    // False only when no engine object could be made.
    bool Init() override;
    void Uninit() override;
    void Destroy() override { delete this; }
    bool StartSpeakerWizard(const char* path) override;
    void StopSpeakerWizard() override;
    bool StartMicrophoneWizard() override;
    void StopMicrophoneWizard() override;

    bool OnRenderAudioData(void* buffer, unsigned bytes, uint8_t bytesPerSampleFrame, uint16_t flags) override;
    void OnCaptureAudioData(const void* data, uint32_t bytes, uint8_t bytesPerSampleFrame, VADResultKind vad,
                            uint32_t timestamp) override;
    bool OnCaptureVolumeVisual(const uint32_t&) override { return true; }
    int Pending();
    // Zero-filled slots with empty indexes; the slots freed.
    void InitBufferSetting();
    void FreeBuffer();

private:
    IAudioEngine* engine_ = nullptr;
    IAudioFilePlayer* player_ = nullptr;
    IAudioRender* render_ = nullptr;
    IAudioCapture* capture_ = nullptr;
    CLock lock_;
    std::vector<std::vector<uint8_t>> slots_;
    int write_ = 0, read_ = 0, pending_ = 0;
};
