#pragma once
// The engine facade the media engine drives the audio engine through. An
// engine object has no state of its own: it holds one reference on the core
// and every operation is one core (or device-manager) call, so several
// engine objects see the same engine.

#include <cstdint>

#include "media/audio/audio_engine/base/AudioTypes.h"
#include "media/audio/audio_engine/core/AudioCapture.h"
#include "media/audio/audio_engine/core/AudioEngineDefines.h"
#include "media/audio/audio_engine/core/AudioRender.h"
#include "media/audio/audio_engine/core/detectors/CVoiceDetectionEx.h"
#include "media/audio/audiodsp/include/ZQEffectRecords.h"

// Effect parameter records, passed on unchanged to the voice-effect module.
struct ZQReverbParam {
    double a, b, c;
    int32_t d;
};
struct AudioProperConfig {};
using ZQVoiceEffectOption = int32_t;
using ZQVoiceBeautifyOption = int32_t;
using AudioLocalCodecType = int32_t;

// Engine objects the facade hands out, declared where they are made (the
// device-test wizard and the audio preview).
class IAudioWizard;
class IAudioPreview;
class IExternProcessor;
class IKaraokeScoreNotify;
struct ScoreTimeRange;
struct ScoreLineInfo;

class IAudioEngine {
public:
    virtual ~IAudioEngine() = default;
    virtual void Destroy() = 0;
    virtual int EnableEngine() = 0;
    virtual int DisableEngine() = 0;
    virtual int SetAudioProfile(AudioEngineFeature_t feature) = 0;
    virtual AudioEngineFeature_t CurAudioProfile() = 0;
    virtual bool IsEngineEnabled() = 0;
    virtual void SetAudioProperConfig(const AudioProperConfig& config) = 0;
    virtual void AddAudioEngineNotify(IAudioEngineNotify* notify) = 0;
    virtual void RemoveAudioEngineNotify(IAudioEngineNotify* notify) = 0;
    virtual IAudioCapture* CreateAudioCapture() = 0;
    virtual IAudioRender* CreateAudioRender() = 0;
    virtual IAudioWizard* CreateAudioWizard() = 0;
    virtual IAudioPreview* CreateAudioPreview() = 0;
    virtual void StartAudioPreview() = 0;
    virtual void StopAudioPreview() = 0;
    virtual bool SetSpeakerVolume(uint32_t volume) = 0;
    virtual int GetSpeakerVolumeRange() = 0;
    virtual int GetSpeakerVolume() = 0;
    virtual bool SetMicrophoneVolume(uint32_t volume) = 0;
    virtual bool SetLoudspeakerStatus(bool on) = 0;
    virtual bool GetLoudspeakerStatus() = 0;
    virtual bool SetVirtualSpeakerVolume(uint32_t percent) = 0;
    virtual bool SetVirtualMicVolume(uint32_t percent) = 0;
    virtual void SetMicMute(bool mute) = 0;
    virtual bool IsMicMute() = 0;
    virtual void SetAudioSourceType(AudioSourceType type) = 0;
    virtual void PushOuterAudioData(const char* pcm, int bytes, int sampleRate, int channels) = 0;
    virtual void EnableAutoGainControl(bool on) = 0;
    virtual void ResetPreProc() = 0;
    virtual void SetVoiceDetectionMode(VoiceDetectionMode mode) = 0;
    virtual void SetVeoMode(ZQVoiceEffectOption option) = 0;
    virtual void SetNewNsOn(bool on) = 0;
    virtual void SetVoiceBeauify(ZQVoiceBeautifyOption option, float pitch, float reverb) = 0;
    virtual void SetVoiceBeauifyEnable(bool on) = 0;
    virtual void EnableReverb(bool on) = 0;
    virtual void SetReverbParam(ZQReverbParam param) = 0;
    virtual void SetReverbPreset(int preset) = 0;
    virtual void EnableReverbEx(bool on) = 0;
    virtual void SetReverbParamEx(ZQReverbExParam param) = 0;
    virtual void SetPlayerMixerCompValue(int ms) = 0;
    virtual void EnableEqualizer(bool on) = 0;
    virtual void EnableCompressor(bool on) = 0;
    virtual void SetEqGains(float* gains, bool preamp) = 0;
    virtual void SetCompressorParam(ZQCprParam param) = 0;
    virtual void SetLimiterEnable(bool on) = 0;
    virtual void SetLimiterParameter(LimiterParam param) = 0;
    virtual void StartLogger(const char* path) = 0;
    virtual void EventLog(const char* text) = 0;
    virtual void StopLogger() = 0;
    virtual bool SetPlaybackModeOn(bool on) = 0;
    virtual bool SetPlayBackVolume(uint32_t volume) = 0;
    virtual bool SetBuildInMicLocation(int location) = 0;
    virtual bool RecoverAudioMode() = 0;
    virtual void SetKaraokeTone(int tone) = 0;
    virtual void SetDisplayTolerate(float a, float b) = 0;
    virtual void EnablePhoneAdaptation(bool on) = 0;
    virtual void EnableMicrophone(bool on) = 0;
    virtual void EnableRenderVolumeVisual(bool on) = 0;
    virtual void EnableCaptureVolumeVisual(bool on) = 0;
    virtual void EnableDenoise(bool on) = 0;
    virtual void SetAudioSaverEncodeType(AudioLocalCodecType type) = 0;
    virtual bool StartAudioSaver(const char* path, AudioSaverMode mode, AudioSaverWfMode wfMode) = 0;
    virtual bool StopAudioSaver() = 0;
    virtual bool CheckPhoneCallState() = 0;
    virtual bool GetHeadSetMode() = 0;
    virtual void NotifyAppCommonEvent(AppCommonEvent event) = 0;
    virtual void GetAudioCaptureAndEncodeStatvoStatInfo(char*& text, int& length) = 0;
    virtual void GetAudioRenderStatvoStatInfo(char*& text, int& length) = 0;
    virtual void GetAudioStreamDecodeStatvoStatInfo(uint32_t streamId, char*& text, int& length) = 0;
    virtual void EnableReleaseWhenCloseMic(bool on) = 0;
    virtual void EnableStereoPlayWhenHeadsetIn(bool on) = 0;
    virtual bool IsDenoiseEnabled() = 0;
    virtual void SetExternalAudioProcessor(IExternalAudioProcessor* processor) = 0;
    virtual void SetExternalCaptureParameter(uint32_t rate, uint32_t channels) = 0;
    virtual void SetExternalRenderParameter(uint32_t rate, uint32_t channels) = 0;
    virtual bool SetExternalProcessor(IExternProcessor* processor) = 0;
    virtual void SetExternalCaptureProcessorParameter(uint32_t rate, uint32_t channels,
                                                      AUDIO_EXTERNAL_PROCESS_MODE mode, uint32_t samplesPerCall) = 0;
    virtual void SetExternalRenderProcessorParameter(uint32_t rate, uint32_t channels, AUDIO_EXTERNAL_PROCESS_MODE mode,
                                                     uint32_t samplesPerCall) = 0;
    virtual void EnableKaraokeScore(bool on) = 0;
    virtual bool SetScoreTimeRange(const ScoreTimeRange* range, int count, signed char* data) = 0;
    virtual void SetLineInfo(ScoreLineInfo* info, int count) = 0;
    virtual bool StartKaraokeScore(IKaraokeScoreNotify* notify) = 0;
    virtual bool PauseKaraokeScore(bool pause) = 0;
    virtual bool StopKaraokeScore() = 0;
    virtual void ResetKaraokeScore(uint32_t value) = 0;
    virtual bool EnableKaraokeScoreEx(bool on) = 0;
    virtual void OnKaraokePause(bool paused) = 0;
    virtual void EnableRenderSpectrum(bool on) = 0;
    virtual void SetRenderSpectrumUpdateIntervalMS(uint32_t ms) = 0;
    virtual void SetRenderSpectrumLen(uint32_t count) = 0;
    virtual void EnableCapturePcmDataCallBack(bool on, int rate, int channels) = 0;
    virtual void EnableRenderPcmDataCallBack(bool on, int rate, int channels) = 0;
    virtual void EnableCaptureVolumeCallBack(bool on) = 0;
    virtual void SetDspExEnable(bool on) = 0;
    virtual void SetDspExReverbEnable(bool on) = 0;
    virtual void SetDspExReverbParam(ZQNreverbFv3Parameter param) = 0;
    virtual void SetDspExLimiterEnable(bool on) = 0;
    virtual void SetDspExLimiterParameter(LimiterParam param) = 0;
    virtual void SetDspExEqEnable(bool on) = 0;
    virtual void SetDspExEqGains(float* gains) = 0;
    virtual void EnableSoundPositionIndication(bool on) = 0;
    virtual void EnableAudioProcessingModule(bool on) = 0;
    virtual void EnableDebugLoopDelay(bool on) = 0;
};

class CAudioEngine final : public IAudioEngine {
public:
    CAudioEngine();
    ~CAudioEngine() override;
    CAudioEngine(const CAudioEngine&) = delete;
    CAudioEngine& operator=(const CAudioEngine&) = delete;

    void Destroy() override { delete this; }
    int EnableEngine() override;
    int DisableEngine() override;
    int SetAudioProfile(AudioEngineFeature_t feature) override;
    AudioEngineFeature_t CurAudioProfile() override;
    bool IsEngineEnabled() override;
    void SetAudioProperConfig(const AudioProperConfig&) override {}
    void AddAudioEngineNotify(IAudioEngineNotify* notify) override;
    void RemoveAudioEngineNotify(IAudioEngineNotify* notify) override;
    IAudioCapture* CreateAudioCapture() override;
    IAudioRender* CreateAudioRender() override;
    // The preview, the wizard, the saver, the karaoke scorer and the external
    // processing hooks: the core's (the wizard and the preview are new
    // objects the caller owns).
    IAudioWizard* CreateAudioWizard() override;
    IAudioPreview* CreateAudioPreview() override;
    void StartAudioPreview() override;
    void StopAudioPreview() override;
    void SetKaraokeTone(int tone) override;
    void SetDisplayTolerate(float below, float above) override;
    void SetAudioSaverEncodeType(AudioLocalCodecType type) override;
    bool StartAudioSaver(const char* path, AudioSaverMode mode, AudioSaverWfMode wfMode) override;
    bool StopAudioSaver() override;
    bool SetExternalProcessor(IExternProcessor* processor) override;
    void SetExternalCaptureProcessorParameter(uint32_t rate, uint32_t channels, AUDIO_EXTERNAL_PROCESS_MODE mode,
                                              uint32_t samplesPerCall) override;
    void SetExternalRenderProcessorParameter(uint32_t rate, uint32_t channels, AUDIO_EXTERNAL_PROCESS_MODE mode,
                                             uint32_t samplesPerCall) override;
    void EnableKaraokeScore(bool on) override;
    bool SetScoreTimeRange(const ScoreTimeRange* range, int count, signed char* data) override;
    void SetLineInfo(ScoreLineInfo* info, int count) override;
    bool StartKaraokeScore(IKaraokeScoreNotify* notify) override;
    bool PauseKaraokeScore(bool pause) override;
    bool StopKaraokeScore() override;
    void ResetKaraokeScore(uint32_t value) override;
    // Sets the process-wide scorer choice and returns the one it replaced.
    bool EnableKaraokeScoreEx(bool on) override;
    void SetDspExEnable(bool on) override;
    void SetDspExReverbEnable(bool on) override;
    void SetDspExReverbParam(ZQNreverbFv3Parameter param) override;
    void SetDspExLimiterEnable(bool on) override;
    void SetDspExLimiterParameter(LimiterParam param) override;
    void SetDspExEqEnable(bool on) override;
    void SetDspExEqGains(float* gains) override;
    bool SetSpeakerVolume(uint32_t volume) override;
    int GetSpeakerVolumeRange() override { return 0; }
    int GetSpeakerVolume() override { return 0; }
    bool SetMicrophoneVolume(uint32_t) override { return true; }
    bool SetLoudspeakerStatus(bool on) override;
    bool GetLoudspeakerStatus() override;
    bool SetVirtualSpeakerVolume(uint32_t percent) override;
    bool SetVirtualMicVolume(uint32_t percent) override;
    void SetMicMute(bool mute) override;
    bool IsMicMute() override;
    void SetAudioSourceType(AudioSourceType type) override;
    void PushOuterAudioData(const char* pcm, int bytes, int sampleRate, int channels) override;
    void EnableAutoGainControl(bool on) override;
    void ResetPreProc() override;
    void SetVoiceDetectionMode(VoiceDetectionMode mode) override;
    // The voice effects: each setting goes to the core's effect module,
    // which the capture path runs on every block.
    void SetVeoMode(ZQVoiceEffectOption option) override;
    void SetNewNsOn(bool on) override;
    void SetVoiceBeauify(ZQVoiceBeautifyOption option, float pitch, float reverb) override;
    void SetVoiceBeauifyEnable(bool on) override;
    void EnableReverb(bool on) override;
    void SetReverbParam(ZQReverbParam p) override;
    void SetReverbPreset(int preset) override;
    void EnableReverbEx(bool on) override;
    void SetReverbParamEx(ZQReverbExParam param) override;
    void SetPlayerMixerCompValue(int ms) override;
    void EnableEqualizer(bool on) override;
    void EnableCompressor(bool on) override;
    void SetEqGains(float* gains, bool preamp) override;
    void SetCompressorParam(ZQCprParam param) override;
    void SetLimiterEnable(bool on) override;
    void SetLimiterParameter(LimiterParam param) override;
    void StartLogger(const char* path) override;
    void EventLog(const char* text) override;
    void StopLogger() override;
    // Handed to the device manager, which applies them once a device is up:
    // they answer true whatever it does with them.
    bool SetPlaybackModeOn(bool on) override;
    bool SetPlayBackVolume(uint32_t volume) override;
    bool SetBuildInMicLocation(int location) override;
    bool RecoverAudioMode() override;
    void EnablePhoneAdaptation(bool on) override;
    void EnableMicrophone(bool) override {}
    void EnableRenderVolumeVisual(bool on) override;
    void EnableCaptureVolumeVisual(bool on) override;
    void EnableDenoise(bool on) override;
    bool CheckPhoneCallState() override;
    bool GetHeadSetMode() override;
    void NotifyAppCommonEvent(AppCommonEvent event) override;
    void GetAudioCaptureAndEncodeStatvoStatInfo(char*& text, int& length) override;
    void GetAudioRenderStatvoStatInfo(char*& text, int& length) override;
    void GetAudioStreamDecodeStatvoStatInfo(uint32_t streamId, char*& text, int& length) override;
    void EnableReleaseWhenCloseMic(bool on) override;
    void EnableStereoPlayWhenHeadsetIn(bool on) override;
    bool IsDenoiseEnabled() override;
    void SetExternalAudioProcessor(IExternalAudioProcessor* processor) override;
    void SetExternalCaptureParameter(uint32_t rate, uint32_t channels) override;
    void SetExternalRenderParameter(uint32_t rate, uint32_t channels) override;
    void OnKaraokePause(bool paused) override;
    void EnableCapturePcmDataCallBack(bool on, int rate, int channels) override;
    void EnableRenderPcmDataCallBack(bool on, int rate, int channels) override;
    void EnableCaptureVolumeCallBack(bool on) override;
    void EnableRenderSpectrum(bool on) override;
    void SetRenderSpectrumUpdateIntervalMS(uint32_t ms) override;
    void SetRenderSpectrumLen(uint32_t count) override;
    void EnableSoundPositionIndication(bool on) override;
    void EnableAudioProcessingModule(bool on) override;
    void EnableDebugLoopDelay(bool on) override;
};

namespace ZQAudio {
AudioStreamFormat GetAudioFormat(int wireCodecId);
bool IsSupportCodec(int wireCodecId);
// length: the bytes at data in, the first coded frame's length out.
int GetDataFrameLength(const AudioStreamFormat& format, const void* data, uint32_t& length);
}  // namespace ZQAudio

// The karaoke delay compensation of every file player (logged).
void SetAudioKaraokeCompValue(int ms);

// The device adaptation values the application was configured with; the
// engine reads them when it is enabled.
void SetAudioAdaptationConfig(int* values, uint32_t count);

// Turns the echo-debug evidence files of the working directory
// ("log_farend.enc", "log_nearend.enc", "log_out.enc") into raw PCM files
// beside them; a pair whose files cannot be opened, or whose codec this
// platform lacks, is skipped. The number of files written.
int DecodeLogAECFile();

// The only way to an engine object. The first two arguments are not read;
// the first non-null log hook stays for the life of the process.
IAudioEngine* CreateAudioEngine(const char*, int, const char* logPath, void (*logFunc)(const char*));
