#pragma once
// The echo-canceller modules the platform processing module switches between
// frame by frame: HardwareAec leaves echo to the sound device and converts,
// detects and denoises the microphone at 32 kHz mono; SoftwareAec runs the
// processing module against the loudspeaker signal.

#include <cstdint>
#include <memory>
#include <string>

#include "media/audio/audio_engine/base/AudioFrame.h"
#include "media/audio/audio_engine/core/apm/AecFileWriter.h"
#include "media/audio/audio_engine/core/apm/AudioKalaok.h"
#include "media/audio/audio_engine/core/detectors/CAudioDenoise.h"
#include "media/audio/audio_engine/core/detectors/CVoiceDetectionEx.h"
#include "media/audio/audio_engine/webrtc/modules/audio_processing/AudioProcessingImpl.h"

class IAudioResamplerEx;

enum PlatFormFsChSel { kPlatFormFsChProcessing = 0 };

class AecModule {
public:
    virtual ~AecModule() = default;
    virtual void ProcessCaptureAudio(zqwebrtc::AudioFrame& frame, bool linkMic, bool renderEmpty) = 0;
    virtual void ProcessRenderAudio(zqwebrtc::AudioFrame& frame, bool linkMic) = 0;
    virtual bool SetVadMode(VoiceDetectionMode mode) = 0;
    virtual bool SetFsAndCh(unsigned, unsigned, PlatFormFsChSel) { return true; }
    virtual bool GetFsAndCh(unsigned&, unsigned&, PlatFormFsChSel) { return false; }
    virtual bool IsSoftAecEnabled() { return false; }
    virtual bool EnableAGC(bool enable) = 0;
    virtual bool EnableDenoise(bool enable) = 0;
    virtual bool IsKalaokEnabled() { return false; }
    virtual bool EnableKalaok(bool) { return false; }
    virtual int32_t GetKalaokDelay() { return -1; }
    virtual bool NotifySpeekerRouting() { return true; }
    virtual bool ResetPreProc(unsigned) { return true; }
    virtual void SetNewNsOn(bool) {}
    virtual void EnableLogSoftAecData(bool, const char*) {}
    // Headset (1) or loudspeaker (0), for the frames that follow.
    virtual void SetHeadsetMode(int) {}

protected:
    int fs_ = 0;
    int channels_ = 0;
};

// Converts a frame in place to rate/100 samples of the given format with a
// converter kept for the frame's format; false when it cannot.
bool ConvertFrame(IAudioResamplerEx*& converter, zqwebrtc::AudioFrame& frame, int rate, int channels,
                  const char* place);

// What the two hardware modules share: the voice detector made for the
// frame's format with the stored mode, and the capture converter.
class HardwareAecBase : public AecModule {
public:
    ~HardwareAecBase() override;
    // The render side is the sound device's business.
    void ProcessRenderAudio(zqwebrtc::AudioFrame&, bool) override {}
    // -1 is refused; the mode waits for the detector made on the first frame.
    bool SetVadMode(VoiceDetectionMode mode) override;

protected:
    explicit HardwareAecBase(const char* name) : name_(name) {}
    void detectVoice(zqwebrtc::AudioFrame& frame);
    const char* name_;
    int vadMode_ = 1;
    std::unique_ptr<CVoiceDetectionEx> vad_;
    IAudioResamplerEx* resampler_ = nullptr;
};

class HardwareAec : public HardwareAecBase {
public:
    HardwareAec();
    ~HardwareAec() override;
    void ProcessCaptureAudio(zqwebrtc::AudioFrame& frame, bool linkMic, bool renderEmpty) override;
    bool EnableAGC(bool enable) override;
    bool EnableDenoise(bool enable) override;
    void SetHeadsetMode(int mode) override { headsetNow_ = mode; }

private:
    void updateDenoiseLevel();
    CAudioDenoise* denoise_ = nullptr;
    bool agcOn_ = true;
    int headsetNow_ = 0;
    int headsetMode_ = -1;
    bool denoiseApplied_ = true;
    bool denoiseWanted_ = true;
};

AecModule* CreateHardwareAec();

class IAudioDenoiseEx;
namespace ZQAudio {
class WebrtcAgc;
}

// An alternative to HardwareAec (nothing creates it by default): voice
// activity on the frame as it comes, then 32 kHz mono, the own noise
// suppressor and adaptive digital gain, each created when switched on.
class HardWareAecV1 : public HardwareAecBase {
public:
    HardWareAecV1();
    ~HardWareAecV1() override;
    void ProcessCaptureAudio(zqwebrtc::AudioFrame& frame, bool linkMic, bool renderEmpty) override;
    bool EnableAGC(bool enable) override;
    bool EnableDenoise(bool enable) override;

private:
    IAudioDenoiseEx* ns_ = nullptr;
    std::unique_ptr<ZQAudio::WebrtcAgc> agc_;
    bool agcOn_ = false;
    bool denoiseOn_ = false;
};

class SoftwareAec : public AecModule {
public:
    SoftwareAec();
    ~SoftwareAec() override;
    void ProcessCaptureAudio(zqwebrtc::AudioFrame& frame, bool linkMic, bool renderEmpty) override;
    void ProcessRenderAudio(zqwebrtc::AudioFrame& frame, bool linkMic) override;
    bool SetVadMode(VoiceDetectionMode mode) override;
    bool SetFsAndCh(unsigned rate, unsigned channels, PlatFormFsChSel sel) override;
    bool GetFsAndCh(unsigned& rate, unsigned& channels, PlatFormFsChSel sel) override;
    bool IsSoftAecEnabled() override { return true; }
    bool EnableAGC(bool enable) override;
    bool EnableDenoise(bool enable) override;
    bool NotifySpeekerRouting() override;
    bool ResetPreProc(unsigned hangover) override;
    void SetNewNsOn(bool on) override;
    bool IsKalaokEnabled() override { return kalaok_.IsEnabled(); }
    bool EnableKalaok(bool enable) override { return kalaok_.SetEnable(enable); }
    int32_t GetKalaokDelay() override { return static_cast<int32_t>(kalaok_.GetDelay()); }
    // Echo-debug evidence under <directory>audiorec/; without a directory the
    // engine's log folder (the one it was created with), and nothing when none
    // is set.
    void EnableLogSoftAecData(bool enable, const char* directory) override;
    CAecFileWriter* dataWriter() const { return writer_.get(); }

    zqwebrtc::AudioProcessingImpl* processing() const { return apm_.get(); }

private:
    IAudioResamplerEx* captureResampler_ = nullptr;
    IAudioResamplerEx* renderResampler_ = nullptr;
    std::unique_ptr<zqwebrtc::AudioProcessingImpl> apm_;
    AudioKalaok kalaok_;
    std::unique_ptr<CAecFileWriter> writer_;
    bool denoiseOn_ = true;
    bool agcOn_ = true;
};
